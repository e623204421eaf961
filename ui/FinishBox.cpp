/*
 * Builds the modal boxes that end or hold a run: a fixed-size base with a sunken frame, a centred
 * label and a default OK that accepts; the Error box resizes itself to each message, and the Pause
 * box adds a Stop that closes with its own result. Each box centres itself on its screen whenever
 * it is shown.
 */
#include "ui/FinishBox.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {
// The name of a run's log in its folder (RunResult::logFile).
const char* const runLogName = "log.fil";
} // namespace

void centreOnScreen(QWidget* window)
{
    // With no screen yet, the window keeps its place.
    const QScreen* screen = window->screen();
    if (!screen) return;
    // The frame geometry includes the window decorations, so the whole window is centred, not just
    // its client area.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

Tfinishbox::Tfinishbox(QWidget* parent) : Tfinishbox(parent, QSize(166, 108))
{
    setWindowTitle("Finished");
    Bevel1->setGeometry(8, 8, 150, 56);
    Label1->setText("Calculations finished");
    Label1->setGeometry(12, 20, 142, 32);
}

Tfinishbox::Tfinishbox(QWidget* parent, QSize clientSize) : QDialog(parent)
{
    setFixedSize(clientSize);
    setModal(true);

    Bevel1 = new QFrame(this);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Label1 = new QLabel(this);
    Label1->setAlignment(Qt::AlignCenter);
    OKBtn = new QPushButton("OK", this);
    OKBtn->setDefault(true);
    // OK sits centred 33 pixels above the bottom edge; for the width of 166 it lands at x 45.
    OKBtn->setGeometry((clientSize.width() - 75) / 2, clientSize.height() - 33, 75, 25);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void Tfinishbox::showEvent(QShowEvent* event)
{
    centreOnScreen(this);
    QDialog::showEvent(event);
}

Terrorbox::Terrorbox(QWidget* parent) : Tfinishbox(parent, QSize(171, 110))
{
    setWindowTitle("Error");
    Bevel1->setGeometry(8, 8, 155, 60);
    Label1->setText("Error");
    QFont large = Label1->font();
    large.setPointSize(14);
    large.setBold(true);
    Label1->setFont(large);
    Label1->setGeometry(12, 12, 147, 28);
    Label2 = new QLabel(this);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    // The first layout is done here: an empty logged message shows only "log.fil ends with it." at
    // width 171.
    setMessage(QString(), true);
}

void Terrorbox::setMessage(const QString& message, bool logged)
{
    setToolTip(message);
    QString text = message;
    if (logged) text += QString(text.isEmpty() ? "" : "\n\n") + QString("%1 ends with it.").arg(runLogName);
    Label2->setText(text);
    int width = 171;
    int textHeight = 20;
    if (!text.isEmpty()) {
        // A diagnosis of many lines gets the room of a text window.
        const bool wide = text.size() > 400;
        // Only the message's own width counts, not the log note; a 200-pixel line gives 240,
        // raised to 300. More than 400 characters of text takes 760 and aligns to the top left.
        width = wide ? 760 : std::clamp(Label2->fontMetrics().horizontalAdvance(message) + 40, 300, 560);
        Label2->setAlignment(wide ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignCenter);
        textHeight = std::max(20, Label2->heightForWidth(width - 24));
    }
    // Forty-two pixels lie above the text and 48 below it, so a text height of 20 gives 110, the
    // constructor's size.
    const int height = 42 + textHeight + 48;
    setFixedSize(width, height);
    Bevel1->setGeometry(8, 8, width - 16, textHeight + 40);
    Label1->setGeometry(12, 12, width - 24, 28);
    Label2->setGeometry(12, 42, width - 24, textHeight);
    OKBtn->move((width - 75) / 2, height - 33);
}

// The base constructor gives the 166 by 108 size, so Stop lands at x 85 and OK moves to the left
// edge.
Tpausebox::Tpausebox(QWidget* parent) : Tfinishbox(parent)
{
    setWindowTitle("Pause");
    Label1->setText("Calculations paused");
    OKBtn->setText("Continue");
    OKBtn->move(6, height() - 33);
    StopBtn = new QPushButton("Stop", this);
    StopBtn->setGeometry(width() - 81, height() - 33, 75, 25);
    connect(StopBtn, &QPushButton::clicked, this, [this] { done(stopped); });
}
