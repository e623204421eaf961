#pragma once

#include "model/ModelState.h"

namespace orvane {

// Conversions that happen by themselves after a given age.
void applyAutonomousChange(const Parameters& parameters, const RunModes& modes, const Tables& tables, Grids& grids);

} // namespace orvane
