#pragma once

#include "model/ModelState.h"

namespace orvane {

// Neighbourhood configuration and layers.
void calculateNeighborhood(ModelState& state);

} // namespace orvane
