#pragma once

#include "orvane/orvane.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace orvane {

// The front end of the headless runner: the run's progress on out (stderr),
// redrawn in place on a terminal, at most every redrawInterval for the
// iterations, and as plain lines otherwise; then the run's result.
class TerminalFrontend : public RunObserver {
public:
    static constexpr std::chrono::milliseconds redrawInterval{250};
    // Between two lines of iteration progress when out is not a terminal.
    static constexpr std::chrono::seconds plainLineInterval{10};

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    TerminalFrontend(bool quiet, std::FILE* out);
    // As above, with out taken as a terminal or not whatever it is, and the
    // time read from clock.
    TerminalFrontend(bool quiet, std::FILE* out, bool terminal, Clock clock);

    void loading() override;
    void yearStarted(const YearOfRun& year) override;
    void computingSuitability(const YearOfRun& year, int averageLimitMark) override;
    void iterationProgress(const IterationProgress& progress) override;
    void yearAccepted(const YearAccepted& accepted) override;
    void warning(const std::string& message) override;

    // Tells how the run ended and returns the exit status of the program.
    // An error is told even when quiet: it may be the only account of it.
    int present(const RunResult& result);

    // Ends the progress line before other output.
    void finishLine();

private:
  // Shows line as the run's progress; an update (iteration progress) is
  // left out when it comes too soon after the last one shown.
  void show(const std::string& line, bool update);

  bool quiet_;
  bool terminal_;
  std::FILE* out_;
  Clock clock_;
  bool lineOpen_ = false;
  bool shown_ = false;
  std::chrono::steady_clock::time_point lastShown_{};
};

} // namespace orvane
