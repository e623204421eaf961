#include "runner/TerminalFrontend.h"

#include "model/Log.h"
#include "run/Simulation.h"

#include <unistd.h>

namespace orvane {

TerminalFrontend::TerminalFrontend(const ModelState& state, std::vector<std::string> arguments, bool fileCheck,
                                   bool quiet, std::FILE* out)
    : state_(state), arguments_(std::move(arguments)), fileCheck_(fileCheck), quiet_(quiet),
      terminal_(::isatty(::fileno(out)) == 1), out_(out)
{
}

void TerminalFrontend::setStatusText(const std::string& text)
{
    bool iterationNumber = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (iterationNumber) return; // shown with the deviations at the next display
    status_ = text;
    draw(true);
}

void TerminalFrontend::setYearBarPosition(int)
{
    if (quiet_ || state_.yearIndex < 1) return;
    int years = state_.endYear - state_.startYear;
    finishLine();
    std::fprintf(out_, "year %d of %d (%d): accepted after %d iterations\n", state_.yearIndex, years,
                 state_.startYear + state_.yearIndex, state_.iterationCount);
    std::fflush(out_);
}

void TerminalFrontend::processMessages() { draw(false); }

void TerminalFrontend::draw(bool force)
{
    if (quiet_) return;
    auto now = std::chrono::steady_clock::now();
    bool iterating = status_ == "Calculating preference maps...." && state_.iterationCount > 0;
    std::string line;
    int years = state_.endYear - state_.startYear;
    if (state_.yearIndex >= 1 && years > 0)
        line = "year " + std::to_string(state_.yearIndex) + " of " + std::to_string(years) + ": ";
    if (iterating) {
        char text[160];
        std::snprintf(text, sizeof text, "iteration %d, average deviation %.3f (limit %.3f), largest %.3f (limit %.3f)",
                      state_.iterationCount, averageDeviation(state_), double(state_.maxAverageDeviation),
                      double(state_.maxDeviation), double(state_.maxIndividualDeviation));
        line += text;
    } else {
        line += status_;
    }
    if (terminal_) {
        if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
        std::fprintf(out_, "\r\033[K%s", line.c_str());
        lineOpen_ = true;
    } else {
        // Plain lines: every status change, and the iterations every 10 seconds.
        if (!force && (!iterating || now - lastDraw_ < std::chrono::seconds(10))) return;
        std::fprintf(out_, "%s\n", line.c_str());
    }
    lastDraw_ = now;
    std::fflush(out_);
}

void TerminalFrontend::finishLine()
{
    if (lineOpen_) {
        std::fprintf(out_, "\r\033[K");
        lineOpen_ = false;
    }
}

void TerminalFrontend::showFinishedBox()
{
    if (quiet_) return;
    finishLine();
    std::fprintf(out_, "Calculations finished\n");
    std::fflush(out_);
}

void TerminalFrontend::showErrorBox(const std::string& message, bool logged)
{
    // Printed even with --quiet: it may be the only account of the error.
    finishLine();
    std::fprintf(out_, "orvane-run: Error: %s\n", message.empty() ? "run failed" : message.c_str());
    if (logged) std::fprintf(out_, "see %s for details\n", logFileName);
    std::fflush(out_);
}

void TerminalFrontend::showWarning(const std::string& message)
{
    finishLine();
    std::fprintf(out_, "orvane-run: warning: %s\n", message.c_str());
    std::fflush(out_);
}

} // namespace orvane
