#pragma once

#include "model/ModelState.h"

namespace orvane {

// Suitability of every cell for every land-use type.
void calculateSuitability(const Parameters& parameters, const RunModes& modes, const Tables& tables, Grids& grids,
                          const RunResources& resources);

} // namespace orvane
