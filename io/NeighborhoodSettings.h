#pragma once

#include "model/ModelState.h"
#include "model/NeighborhoodKernels.h"

namespace orvane {

// Reads neighmat.txt: the weight of the neighbourhood term of each type (into
// neighborhoodWeight), then one square kernel per type, echoing everything to
// the log. A kernel reaches at most 24 cells. A missing or faulty file throws an
// Error.
NeighborhoodKernels readNeighborhoodSettings(const Parameters& parameters, Tables& tables, RunResources& resources);

} // namespace orvane
