#pragma once

#include "model/ModelState.h"

namespace orvane {

// Regression parameters of the location (alloc1.reg) and neighbourhood (alloc2.reg) regressions.
void readRegressionParameters(ModelState& state);
void readNeighborhoodRegression(ModelState& state);

} // namespace orvane
