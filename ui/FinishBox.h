#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// Shows the dialog in the middle of the screen of its parent. The dialogs of
// the window call it when they are shown.
void centreOnScreen(QWidget* window);

// The Finished box: "Calculations finished" and OK. The Error and Pause boxes
// are built on it.
class Tfinishbox : public QDialog {
    Q_OBJECT

public:
    explicit Tfinishbox(QWidget* parent = nullptr);

    QFrame* Bevel1;
    QLabel* Label1;
    QPushButton* OKBtn;

protected:
    Tfinishbox(QWidget* parent, QSize clientSize);
    void showEvent(QShowEvent* event) override;
};

// The Error box, shown at every fatal ending of a run: it shows the reason,
// and names log.fil when the log holds it too.
class Terrorbox : public Tfinishbox {
    Q_OBJECT

public:
    explicit Terrorbox(QWidget* parent = nullptr);

    // What went wrong, and whether log.fil holds it. The box grows to fit
    // the text; the message is also its tool tip.
    void setMessage(const QString& message, bool logged);

    QLabel* Label2;
};

// The Pause box: the run waits until "Continue" is pressed, or ends when
// "Stop" is: the window behind the modal box takes no click, so the box
// offers Stop itself.
class Tpausebox : public Tfinishbox {
    Q_OBJECT

public:
    // What exec() returns when the box was closed by "Stop".
    static constexpr int stopped = 2;

    explicit Tpausebox(QWidget* parent = nullptr);

    QPushButton* StopBtn;
};
