#pragma once

#include "model/ModelState.h"

namespace orvane {

// Files written for a simulated year.
void writeYearOutputs(ModelState& state);

} // namespace orvane
