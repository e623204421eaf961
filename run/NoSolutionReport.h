#pragma once

#include "model/ModelState.h"
#include "run/Simulation.h"

#include <string>

namespace orvane {

// A year without solution: the diagnosis, when there is one, in the log and
// in diagnosis.txt, then the last line of the log, then, with reportFile,
// the report named after the time of day that tells when and which program
// failed. Returns the no-solution ending with the diagnosis; its message
// says when the report or the diagnosis file could not be written. Reads
// the time of day for the report.
RunOutcome reportNoSolution(RunResources& resources, bool reportFile, const std::string& programPath,
                            const std::string& diagnosis = {});

// The same at a given time of day (hours 0 to 23, minutes 0 to 59).
RunOutcome reportNoSolutionAt(RunResources& resources, bool reportFile, const std::string& programPath, int hours,
                              int minutes, const std::string& diagnosis = {});

// The file that holds the diagnosis of the last year without solution.
inline constexpr const char* diagnosisFileName = "diagnosis.txt";

// Name of the report file of a failure at hours:minutes, "error%2d%02d.txt".
std::string noSolutionReportName(int hours, int minutes);

} // namespace orvane
