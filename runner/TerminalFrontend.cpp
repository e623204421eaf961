/*
 * Shows a run's progress and its result on a stream, as the RunObserver of the headless runner.
 * Every progress message goes through show: on a terminal it redraws one line in place and leaves
 * lineOpen_ set, and elsewhere it prints whole lines. Iteration updates are dropped when they come
 * sooner than the interval after lastShown_. Output that must stay on screen (an accepted year, a
 * warning, the result) first calls finishLine, so it never lands on the end of an open progress
 * line. quiet_ hides progress and accepted years but not warnings or errors.
 */
#include "runner/TerminalFrontend.h"

#include <unistd.h>

namespace orvane {

namespace {

// Before the first year (index or count below 1) there is no prefix; index 3 of 10 gives "year 3
// of 10: ".
std::string yearText(const YearOfRun& year)
{
    if (year.index < 1 || year.years < 1) return {};
    return "year " + std::to_string(year.index) + " of " + std::to_string(year.years) + ": ";
}

} // namespace

// Output that is piped or redirected is not a tty, so it gets plain lines; the steady clock is not
// moved by changes to the wall clock.
TerminalFrontend::TerminalFrontend(bool quiet, std::FILE* out)
    : TerminalFrontend(quiet, out, ::isatty(::fileno(out)) == 1, [] { return std::chrono::steady_clock::now(); })
{
}

TerminalFrontend::TerminalFrontend(bool quiet, std::FILE* out, bool terminal, Clock clock)
    : quiet_(quiet), terminal_(terminal), out_(out), clock_(std::move(clock))
{
}

void TerminalFrontend::loading()
{
    show("Loading...", false);
}

void TerminalFrontend::yearStarted(const YearOfRun& year)
{
    show(yearText(year) + "Updating input information...", false);
}

void TerminalFrontend::computingSuitability(const YearOfRun& year, int)
{
    show(yearText(year) + "Calculating preference maps....", false);
}

void TerminalFrontend::iterationProgress(const IterationProgress& p)
{
    // snprintf cuts a longer text at 159 characters rather than writing past the buffer.
    char text[160];
    std::snprintf(text, sizeof text, "iteration %d, average deviation %.3f (limit %.3f), largest %.3f (limit %.3f)",
                  p.iteration, p.averageDeviation, p.averageLimit, p.largestDeviation, p.largestLimit);
    show(yearText(p.year) + text, true);
}

void TerminalFrontend::yearAccepted(const YearAccepted& accepted)
{
    // Unlike warnings, accepted years are hidden by quiet.
    if (quiet_) return;
    finishLine();
    std::fprintf(out_, "year %d of %d (%d): accepted after %d iterations\n", accepted.year.index, accepted.year.years,
                 accepted.year.calendarYear, accepted.iterations);
    std::fflush(out_);
}

void TerminalFrontend::warning(const std::string& message)
{
    finishLine();
    std::fprintf(out_, "orvane-run: warning: %s\n", message.c_str());
    std::fflush(out_);
}

void TerminalFrontend::show(const std::string& line, bool update)
{
    if (quiet_) return;
    const auto now = clock_();
    // Nothing has been shown yet, so the first message is never skipped. Lines that are not
    // updates ignore soon, but they still move lastShown_: an iteration update within 250 ms of a
    // year start on a terminal is dropped.
    const bool soon = shown_ && now - lastShown_ < (terminal_ ? std::chrono::milliseconds(redrawInterval)
                                                              : std::chrono::milliseconds(plainLineInterval));
    if (update && soon) return;
    if (terminal_) {
        // \r goes back to the start of the line and \033[K erases what follows, so a shorter line
        // leaves no tail of a longer one.
        std::fprintf(out_, "\r\033[K%s", line.c_str());
        lineOpen_ = true;
    } else {
        std::fprintf(out_, "%s\n", line.c_str());
    }
    shown_ = true;
    lastShown_ = now;
    std::fflush(out_);
}

void TerminalFrontend::finishLine()
{
    if (lineOpen_) {
        // Erases the progress line rather than ending it with a newline, so the next output takes
        // its place.
        std::fprintf(out_, "\r\033[K");
        lineOpen_ = false;
    }
}

int TerminalFrontend::present(const RunResult& result)
{
    finishLine();
    // Where the outputs are: the run's output folder, when it has one.
    const std::string& folder = result.outputFolder;
    const bool inFolder = !folder.empty() && folder != ".";
    // A no-solution or stop ending that wrote its report file is not told as an error here.
    const bool told = result.ending == Ending::failed ||
                      ((result.ending == Ending::noSolution || result.ending == Ending::stopped) &&
                       result.reportFile.empty());
    if (told) {
        // "run failed" stands in for an empty message.
        std::fprintf(out_, "orvane-run: Error: %s\n", result.message.empty() ? "run failed" : result.message.c_str());
        if (result.logged) std::fprintf(out_, "see %s for details\n", result.logFile.c_str());
    }
    // Why a year had no solution is told even when quiet, as errors are.
    if ((result.ending == Ending::noSolution || result.ending == Ending::stopped) && !result.diagnosis.empty())
        std::fputs(result.diagnosis.c_str(), out_);
    else if (!quiet_ && result.firstYearMapsOnly) {
        std::fprintf(out_, "Calculations finished\n");
    } else if (!quiet_ && result.ending == Ending::completed) {
        std::fprintf(out_, "orvane-run: finished; the maps and log.fil are in %s\n",
                     inFolder ? folder.c_str() : "the working directory");
    }
    std::fflush(out_);
    // The status comes from the result unchanged.
    return result.exitStatus;
}

} // namespace orvane
