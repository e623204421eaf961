#pragma once

#include "run/RunObserver.h"

class TForm1;

// How a run started from the window shows on it: each event of the run lands
// on the window's controls, and at the run's checkpoints the window processes
// its pending events, which is how Stop, Pause and the menus act during a
// run. The run executes on the window's thread.
class WindowFrontend : public orvane::RunObserver {
public:
    explicit WindowFrontend(TForm1& form) : form_(form) {}

    void runStarted() override;
    void loading() override;
    void inputsLoaded() override;
    void yearStarted(const orvane::YearOfRun& year) override;
    void computingSuitability(const orvane::YearOfRun& year, int averageLimitMark) override;
    void iterationProgress(const orvane::IterationProgress& progress) override;
    void yearAccepted(const orvane::YearAccepted& accepted) override;
    void runFinished(bool autonomousChange) override;
    void warning(const std::string& message) override;

    void holdWhilePaused() override;
    bool stopRequested() override;
    std::string programPath() const override;

private:
    TForm1& form_;
};
