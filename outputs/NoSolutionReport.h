#pragma once

#include "model/ModelState.h"

namespace orvane {

// A year without solution: the log line, then the report file (command-line
// runs) or the Error box, and the end of the run with the no-solution status.
[[noreturn]] void reportNoSolution(ModelState& state);

} // namespace orvane
