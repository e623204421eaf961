#include "ui/WindowFrontend.h"

#include "model/Fatal.h"

#include "ui/FileListBox.h"
#include "ui/FinishBox.h"
#include "ui/Main_source.h"
#include "ui/PerformanceGraph.h"
#include "ui/TrackBar.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <cstdio>

namespace {

// A colour of the run, 0x00BBGGRR, as Windows colour values are written.
QColor colourOf(unsigned colour) { return QColor(int(colour & 0xff), int((colour >> 8) & 0xff), int((colour >> 16) & 0xff)); }

} // namespace

std::vector<std::string> WindowFrontend::arguments() const { return form_.arguments(); }

std::string WindowFrontend::selectedDemandFile() const
{
    return QFile::encodeName(form_.FileListBox2->selectedFile()).toStdString();
}

std::string WindowFrontend::selectedRegionFile() const
{
    return QFile::encodeName(form_.FileListBox1->selectedFile()).toStdString();
}

bool WindowFrontend::fileCheckOnChecked() const { return form_.FileCheckon1->isChecked(); }

std::string WindowFrontend::programPath() const
{
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

void WindowFrontend::setVisible(orvane::Control control, bool visible)
{
    QWidget* widget = nullptr;
    switch (control) {
    case orvane::Control::pausebutton: widget = form_.pausebutton; break;
    case orvane::Control::Image3: widget = form_.Image3; break;
    case orvane::Control::BitBtn1: widget = form_.BitBtn1; break;
    case orvane::Control::Button4: widget = form_.Button4; break;
    case orvane::Control::maxdevlabel: widget = form_.maxdevlabel; break;
    case orvane::Control::PerformanceGraph1: widget = form_.PerformanceGraph1; break;
    }
    if (widget) widget->setVisible(visible);
}

void WindowFrontend::setStatusText(const std::string& text)
{
    form_.bbar->showMessage(QString::fromLocal8Bit(text.c_str()));
}

void WindowFrontend::setYearBarPosition(int position) { form_.YearBar->setValue(position); }

void WindowFrontend::setIterbarPosition(int position) { form_.Iterbar->setPosition(position); }

void WindowFrontend::setIterbarSelectionEnd(int position) { form_.Iterbar->setSelEnd(position); }

void WindowFrontend::chartDataPoint(unsigned colour, double value)
{
    form_.PerformanceGraph1->DataPoint(colourOf(colour), value);
}

void WindowFrontend::chartUpdate()
{
    form_.PerformanceGraph1->Update();
    form_.chartStepped();
}

void WindowFrontend::processMessages() { QCoreApplication::processEvents(); }

void WindowFrontend::showFinishedBox() { form_.finishbox->exec(); }

void WindowFrontend::showErrorBox(const std::string& message, bool logged)
{
    form_.errorbox->setMessage(QString::fromLocal8Bit(message.c_str()), logged);
    form_.errorbox->exec();
}

// The window has no place of its own for warnings yet: they go to the log
// and to stderr, as the runner's do.
void WindowFrontend::showWarning(const std::string& message)
{
    std::fprintf(stderr, "orvane: warning: %s\n", message.c_str());
}

void WindowFrontend::beep(int, int) { QApplication::beep(); }

void WindowFrontend::terminate() { form_.endProgram(orvane::exitNormal); }
