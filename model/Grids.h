#pragma once

#include "model/ModelState.h"

namespace orvane {

// Number of driverLayers slots a run needs: the driving factors from
// lowestDriverNumber on, plus one neighbourhood layer per type when the
// neighbourhood is on, plus one location-specific layer per type when that
// addition is on outside a meta-model run.
int computeLayerCount(const Parameters& parameters, const RunModes& modes);

// Allocates every grid of the run, zero-filled; on failure throws an
// Error with "Make_mat out of memory\n" after trying every allocation.
void allocateGrids(const Parameters& parameters, const RunModes& modes, Grids& grids);

// Frees every grid that allocateGrids allocated in this run.
void releaseGrids(Grids& grids);

} // namespace orvane
