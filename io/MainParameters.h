#pragma once

#include "model/ModelState.h"

namespace orvane {

inline constexpr const char* mainParameterFileName = "main.1";

// Reads main.1, echoes every item to the log, refuses dimensions beyond the
// capacities of the model and derives maxDemandType and gridCellSize.
void readMainParameters(ModelState& state);

// Seeds the process-wide generator with the calendar time in seconds.
void seedRandomFromClock(ModelState& state);

} // namespace orvane
