#pragma once

#include <QColor>
#include <QWidget>

#include <deque>
#include <vector>

// A strip chart that scrolls to the left. Points added with DataPoint belong
// to the current step; Update closes the step, moves the chart on by
// StepSize pixels and draws, for each point, a line in its colour from the
// value of that colour at the previous step (0 when it had none) to the new
// value. The vertical scale runs from 0 to Scale, and grows to the next
// multiple of Gradient while a larger value is in view.
class TPerformanceGraph : public QWidget {
    Q_OBJECT

public:
    explicit TPerformanceGraph(QWidget* parent = nullptr);

    void DataPoint(const QColor& colour, double value);
    void Update();

    // A point of a step: its colour and value.
    struct Point {
        QRgb colour;
        double value;
    };
    using Step = std::vector<Point>;

    // The points of the latest step, in the order they were added.
    const Step& LatestStep() const { return steps_.back(); }

    // The top of the vertical scale now in use.
    double Scale() const { return scale_; }
    // Number of steps made since the chart was created.
    int Updates() const { return updates_; }

    // Settings of the chart.
    static constexpr int StepSize = 2;
    static constexpr double BaseScale = 100.0;
    static constexpr double Gradient = 100.0;
    static constexpr int PenWidth = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int visibleSteps() const;
    void updateScale();
    int yOf(double value) const;

    std::deque<Step> steps_;
    Step current_;
    double scale_ = BaseScale;
    int updates_ = 0;
};
