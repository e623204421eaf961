#pragma once

// The events of a run and the questions it asks of whatever watches it: a
// front end passes an observer to Study::run (orvane/orvane.h).

#include <string>

namespace orvane {

// A year of the run: its index (1 for the first simulated year) and the
// number of years the run simulates.
struct YearOfRun {
    int index = 0;
    int years = 0;
    int calendarYear = 0;
};

// Where the iterations of a year stand at a display point.
struct IterationProgress {
    YearOfRun year;
    int iteration = 0;
    // Average deviation (unrounded) and largest deviation of the latest
    // pass, with the limits main.1 sets for them.
    double averageDeviation = 0.0;
    double largestDeviation = 0.0;
    double averageLimit = 0.0;
    double largestLimit = 0.0;
    // 10 x ln(100 x average deviation) - 10, truncated toward zero.
    int convergenceIndicator = 0;
    // The average deviation is below its limit and only the largest one
    // keeps the year going.
    bool onlyLargestDeviationAbove = false;
};

// A year whose iterations ended without running out of passes.
struct YearAccepted {
    YearOfRun year;
    int iterations = 0;
    // Share of the run's years done, in percent (integer division).
    int progressPercent = 0;
};

// What a run tells, and asks of, whatever watches it: the desktop window or
// the terminal of orvane-run. Every call is made on the thread of the run,
// outside the inner loop of the allocation, in the order listed. The
// defaults do nothing, so that an observer overrides only what it shows.
// How a run ends is its result (run/Simulation.h), not an event.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // ---- events -------------------------------------------------------------
    // The run's inputs are taken.
    virtual void runStarted() {}
    // log.fil is open; the inputs of the whole run are read next.
    virtual void loading() {}
    // The inputs of the whole run are read; the years follow.
    virtual void inputsLoaded() {}
    // A year begins: its inputs are brought up to date next.
    virtual void yearStarted(const YearOfRun&) {}
    // The suitability maps of the year are computed next. averageLimitMark
    // is the average deviation limit on the scale of the convergence
    // indicator in percentage mode, 1 in absolute mode.
    virtual void computingSuitability(const YearOfRun&, int /*averageLimitMark*/) {}
    // Every display interval of passes during the iterations of a year.
    virtual void iterationProgress(const IterationProgress&) {}
    virtual void yearAccepted(const YearAccepted&) {}
    // The last year is done, the grids released and the log closed.
    // autonomousChange: the change matrix held an autonomous change.
    virtual void runFinished(bool /*autonomousChange*/) {}
    // A warning about an input that the run goes on with; the log has it too.
    virtual void warning(const std::string& /*message*/) {}

    // ---- questions ----------------------------------------------------------
    // Asked at the run's checkpoints: after loading() and yearStarted(), and
    // after every iterationProgress(). The observer may hold the run here
    // for as long as it is paused, then tells whether a stop was asked for
    // since the checkpoint before.
    virtual void holdWhilePaused() {}
    virtual bool stopRequested() { return false; }
    // Full path of the running program, for the no-solution report.
    virtual std::string programPath() const;
};

} // namespace orvane
