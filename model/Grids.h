#pragma once

#include "model/ModelState.h"

#include <cstdint>

namespace orvane {

// Number of driverLayers slots a run needs: the driving factors from
// lowestDriverNumber on, plus one neighbourhood layer per type when the
// neighbourhood is on, plus one location-specific layer per type when that
// addition is on outside a meta-model run.
int computeLayerCount(const Parameters& parameters, const RunModes& modes);

// The memory a run needs, in bytes: its grids and layers as
// allocateGrids allocates them, and the allocation engine's word per cell.
std::uint64_t runMemoryBytes(const Parameters& parameters, const RunModes& modes);

// Allocates every grid of the run, zero-filled; on failure throws an
// Error with "Make_mat out of memory\n" after trying every allocation.
void allocateGrids(const Parameters& parameters, const RunModes& modes, Grids& grids);

// Frees every grid that allocateGrids allocated in this run.
void releaseGrids(Grids& grids);

} // namespace orvane
