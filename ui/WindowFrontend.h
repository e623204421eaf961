#pragma once

#include "orvane/events.h"

#include <string>

class TForm1;

// How a run started from the window shows on it: each event of the run
// lands on the window's controls. The run executes on a thread of its own
// (WindowRun), which queues its events to the window's thread; these
// functions are called there, in the order of the run, with copies of what
// the run told.
class WindowFrontend {
public:
    explicit WindowFrontend(TForm1& form) : form_(form) {}

    void runStarted();
    void loading();
    void inputsLoaded();
    void yearStarted(const orvane::YearOfRun& year);
    void computingSuitability(const orvane::YearOfRun& year, int averageLimitMark);
    void iterationProgress(const orvane::IterationProgress& progress);
    void yearAccepted(const orvane::YearAccepted& accepted);
    void runFinished(bool autonomousChange);
    void warning(const std::string& message);

private:
    TForm1& form_;
};
