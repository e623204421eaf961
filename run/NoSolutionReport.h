#pragma once

#include "model/ModelState.h"

namespace orvane {

// A year without solution: the log line, then the report file (command-line
// runs) or the Error box, and the end of the run with the no-solution status.
// Reads the time of day for the report's name and content.
[[noreturn]] void reportNoSolution(ModelState& state);

// The same at a given time of day (hours 0 to 23, minutes 0 to 59).
[[noreturn]] void reportNoSolutionAt(ModelState& state, int hours, int minutes);

// Name of the report file of a failure at hours:minutes, "error%2d%02d.txt".
std::string noSolutionReportName(int hours, int minutes);

} // namespace orvane
