#pragma once

#include "model/ModelState.h"
#include "model/NeighborhoodKernels.h"

namespace orvane {

// Computes the neighbourhood layer of every type from the land use of the
// year and the kernels.
void calculateNeighborhood(const Parameters& parameters, const RunModes& modes, const YearState& year, Grids& grids,
                           const RunResources& resources, const NeighborhoodKernels& kernels);

} // namespace orvane
