#include "run/NoSolutionReport.h"

#include "io/FileWriting.h"
#include "model/Fatal.h"
#include "model/Frontend.h"
#include "model/Log.h"

#include <string>

namespace orvane {

namespace {
constexpr const char* noSolutionText = "no solution; program terminated";
} // namespace

std::string noSolutionReportName(int hours, int minutes) { return format("error%2d%02d.txt", hours, minutes); }

void reportNoSolution(ModelState& state)
{
    readClock(state);
    reportNoSolutionAt(state, state.clockReading.hours, state.clockReading.minutes);
}

void reportNoSolutionAt(ModelState& state, int hours, int minutes)
{
    const bool logged = finishLog(state, "\nERROR: no solution; program terminated");

    Frontend& frontend = *state.frontend;
    if (!frontend.arguments().empty()) {
        // An unattended run leaves a report named after the time of the
        // failure; the report and the beep are its only signals besides the log.
        const std::string name = noSolutionReportName(hours, minutes);
        const std::string report = "ERROR REPORT\n\n" + format("error at: %2d:%02d\n", hours, minutes) +
                                   "directory of error: " + frontend.programPath();
        const WriteResult written = replaceFile(name, report);
        if (!written) {
            std::string message = std::string(noSolutionText) + " (the report " + name +
                                  " cannot be created: " + written.reason() + ")";
            frontend.showErrorBox(message, logged);
            throw RunEnded(RunEnding::noSolution, exitNoSolution, message);
        }
        frontend.beep(1800, 2800);
    } else {
        frontend.showErrorBox(noSolutionText, logged);
    }
    throw RunEnded(RunEnding::noSolution, exitNoSolution, noSolutionText);
}

} // namespace orvane
