#pragma once

#include <QWidget>

// A horizontal track bar without a slider that shows a selection range on its
// channel, tick marks below it at every unit, and its position as a marker
// above the channel. It only displays; the user cannot move it.
class TTrackBar : public QWidget {
    Q_OBJECT

public:
    explicit TTrackBar(QWidget* parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }

    void setPosition(int position);
    void setSelEnd(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int xOf(int value) const;

    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    const int selStart_ = 0;
    int selEnd_ = 0;
};
