/*
 * Ends a year without solution by building the no-solution outcome, putting any diagnosis into the
 * log and diagnosis.txt, closing the log with its fixed last line and, when asked, leaving a
 * report file named after the time of day. reportNoSolution reads the clock and hands its hours
 * and minutes to reportNoSolutionAt, which does all the work. Each file is written through
 * writtenByLeadRank. A write that fails does not end the call: its reason is appended to the
 * outcome's message.
 */
#include "run/NoSolutionReport.h"

#include "io/Folders.h"
#include "io/FileWriting.h"
#include "model/Error.h"
#include "model/Log.h"

#include <string>

namespace orvane {

namespace {
constexpr const char* noSolutionText = "no solution; program terminated";
} // namespace

// %2d pads the hour with a space, not a zero, so 9:05 gives "error 905.txt" and 14:30 gives
// "error1430.txt".
std::string noSolutionReportName(int hours, int minutes) { return format("error%2d%02d.txt", hours, minutes); }

RunOutcome reportNoSolution(RunResources& state, bool reportFile, const std::string& programPath,
                            const std::string& diagnosis)
{
    readClock(state);
    return reportNoSolutionAt(state, reportFile, programPath, state.clockReading.hours, state.clockReading.minutes,
                              diagnosis);
}

RunOutcome reportNoSolutionAt(RunResources& state, bool reportFile, const std::string& programPath, int hours,
                              int minutes, const std::string& diagnosis)
{
    RunOutcome outcome;
    outcome.ending = RunEnding::noSolution;
    outcome.message = noSolutionText;
    outcome.diagnosis = diagnosis;
    // An empty diagnosis writes neither the log line nor diagnosis.txt, and outcome.diagnosisFile
    // stays unset.
    if (!diagnosis.empty()) {
        // The diagnosis stands before the last line, which stays the same.
        logWrite(state, "\n" + diagnosis);
        const std::string path = outputPath(state, diagnosisFileName);
        const WriteResult written =
            writtenByLeadRank(state, [&] { return replaceFile(diagnosisFileName, diagnosis, path); });
        if (written)
            outcome.diagnosisFile = path;
        else
            outcome.message += std::string(" (") + diagnosisFileName + " cannot be created: " + written.reason() + ")";
    }
    // Runs whether or not diagnosis.txt could be written; outcome.logged keeps whether finishing
    // the log succeeded.
    outcome.logged = finishLog(state, "\nERROR: no solution; program terminated");
    // Without reportFile the outcome goes back with no report path and no report note in its
    // message.
    if (!reportFile) return outcome;

    // An unattended run leaves a report named after the time of the failure.
    const std::string name = noSolutionReportName(hours, minutes);
    const std::string report =
        "ERROR REPORT\n\n" + format("error at: %2d:%02d\n", hours, minutes) + "directory of error: " + programPath;
    const std::string path = outputPath(state, name);
    const WriteResult written = writtenByLeadRank(state, [&] { return replaceFile(name, report, path); });
    if (written)
        outcome.reportFile = path;
    else
        outcome.message += " (the report " + name + " cannot be created: " + written.reason() + ")";
    return outcome;
}

} // namespace orvane
