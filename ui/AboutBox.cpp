/*
 * Builds a fixed-size modal dialog with every child placed at absolute coordinates: a sunken frame
 * holds the program picture, name, version, year and a wrapped description, and the OK button
 * below it closes the dialog by accepting it. Each time the dialog is shown, it is centred on the
 * screen before the base class handles the show event.
 */
#include "ui/AboutBox.h"

#include "ui/FinishBox.h"
#include "ui/Pictures.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About Orvane");
    // The fixed size fits the geometry below. The frame spans 8 + 282 = 290 of the 298 pixels
    // across, and the OK row ends at 178 + 25 = 203, which leaves 10 of the 213 pixels below it.
    setFixedSize(298, 213);
    setModal(true);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 282, 161);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setPixmap(programIcon());
    ProgramIcon->setGeometry(8, 8, 65, 57);
    ProgramIcon->setAlignment(Qt::AlignCenter);

    ProductName = new QLabel("Orvane", Panel1);
    QFont large = ProductName->font();
    large.setPointSize(12);
    large.setBold(true);
    ProductName->setFont(large);
    ProductName->setGeometry(88, 16, 180, 24);

    Version = new QLabel("Version Orvane 2.0", Panel1);
    Version->setGeometry(88, 44, 180, 16);

    Copyright = new QLabel("2026", Panel1);
    Copyright->setGeometry(8, 80, 264, 16);

    Comments = new QLabel("Land-use change allocation on raster maps, "
                          "driven by suitability, conversion rules and demand.",
                          Panel1);
    Comments->setWordWrap(true);
    Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Comments->setGeometry(8, 104, 264, 48);

    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    // An x of 111 centres the 75-pixel button in the 298-pixel dialog, since (298 − 75) / 2 =
    // 111.5.
    OKButton->setGeometry(111, 178, 75, 25);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    centreOnScreen(this);
    QDialog::showEvent(event);
}
