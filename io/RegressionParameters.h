#pragma once

#include "model/ModelState.h"

namespace orvane {

// Regression parameters of the location (alloc1.reg) and neighbourhood (alloc2.reg) regressions.
void readRegressionParameters(const Parameters& parameters, Tables& tables, RunResources& resources);
void readNeighborhoodRegression(const Parameters& parameters, Tables& tables, RunResources& resources);

} // namespace orvane
