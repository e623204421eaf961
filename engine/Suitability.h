#pragma once

#include "model/ModelState.h"

namespace orvane {

// Suitability of every cell for every land-use type.
void calculateSuitability(ModelState& state);

} // namespace orvane
