#include "ui/WindowFrontend.h"

#include "ui/Main_source.h"
#include "ui/PerformanceGraph.h"
#include "ui/TrackBar.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <cstdio>

namespace {

// The chart's colours, 0x00BBGGRR as Windows colour values are written: a
// red mark at the start of each year, a yellow line for the convergence.
constexpr unsigned yearMarkColour = 255;
constexpr unsigned convergenceColour = 65535;

QColor colourOf(unsigned colour) { return QColor(int(colour & 0xff), int((colour >> 8) & 0xff), int((colour >> 16) & 0xff)); }

QString yearAndIteration(const orvane::YearOfRun& year, int iteration)
{
    return QString("year %1, iteration %2").arg(year.calendarYear).arg(iteration);
}

} // namespace

void WindowFrontend::runStarted()
{
    form_.warninglabel->clear();
    form_.warninglabel->setToolTip(QString());
    form_.BitBtn1->setVisible(true);
    form_.pausebutton->setVisible(true);
    form_.YearBar->setValue(0);
    form_.PerformanceGraph1->Clear();
}

void WindowFrontend::loading()
{
    form_.bbar->showMessage("Loading...");
}

void WindowFrontend::inputsLoaded()
{
    form_.PerformanceGraph1->setVisible(true);
}

void WindowFrontend::yearStarted(const orvane::YearOfRun& year)
{
    form_.bbar->showMessage("Updating input information...");
    form_.PerformanceGraph1->DataPoint(colourOf(yearMarkColour), 100.0);
    form_.PerformanceGraph1->MarkStep(QString::number(year.calendarYear));
    form_.PerformanceGraph1->Update();
    form_.chartStepped();
}

void WindowFrontend::computingSuitability(const orvane::YearOfRun&, int averageLimitMark)
{
    form_.Iterbar->setPosition(averageLimitMark);
    form_.bbar->showMessage("Calculating preference maps....");
}

void WindowFrontend::iterationProgress(const orvane::IterationProgress& progress)
{
    form_.maxdevlabel->setVisible(progress.onlyLargestDeviationAbove);
    form_.Iterbar->setSelEnd(progress.convergenceIndicator);
    form_.PerformanceGraph1->DataPoint(colourOf(convergenceColour), double(progress.convergenceIndicator) + 1.0);
    form_.PerformanceGraph1->Update();
    form_.chartStepped();
    form_.bbar->showMessage(yearAndIteration(progress.year, progress.iteration));
}

void WindowFrontend::yearAccepted(const orvane::YearAccepted& accepted)
{
    form_.YearBar->setValue(accepted.progressPercent);
    // The count the year ended with, which the last display may not have shown.
    form_.bbar->showMessage(yearAndIteration(accepted.year, accepted.iterations));
}

void WindowFrontend::runFinished(bool autonomousChange)
{
    form_.pausebutton->setVisible(false);
    form_.Button4->setVisible(true);
    form_.BitBtn1->setVisible(false);
    form_.maxdevlabel->setVisible(false);
    // The chart stays, with the run's years, until the next run starts.
    if (autonomousChange) form_.Image3->setVisible(true);
    QApplication::beep();
}

// A warning stays at the right of the status bar until the next one, and
// joins the others of the run in its tool tip; it goes to stderr too, as
// the runner's do, and the log has it.
void WindowFrontend::warning(const std::string& message)
{
    const QString text = QString::fromLocal8Bit(message.c_str());
    form_.warninglabel->setText(text);
    const QString earlier = form_.warninglabel->toolTip();
    form_.warninglabel->setToolTip(earlier.isEmpty() ? text : earlier + "\n" + text);
    std::fprintf(stderr, "orvane: warning: %s\n", message.c_str());
}
