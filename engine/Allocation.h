#pragma once

#include "engine/AllocationCache.h"
#include "model/ModelState.h"

#include <cstddef>

namespace orvane {

// The score that forbids a type: a cell's best score starts at it and only a
// strictly greater score replaces it, so a forbidden type is never chosen.
inline constexpr float forbiddenScore = -3.0f;

// Works out, once per year, everything the allocation pass needs that cannot
// change within the year: the class of every cell, its current type, the
// types open to it under the conversion codes, ages and driving factors, the
// elasticity holds and the unchanged-demand keep. Writes the cells that no
// pass of the year changes into newLandUse and counts them. The run calls it
// after the year's suitability and before the first pass; it must be called
// again whenever any of these inputs change.
//
// Throws an Error when an allocated cell holds a land use that is not a
// land-use type, or a region code that is not a region of the model.
void prepareAllocation(const Parameters& parameters, const RunModes& modes, const Tables& tables,
                       const YearState& year, Grids& grids, const RunResources& resources, AllocationCache& cache);

// One allocation pass over the grid into newLandUse: every allocated cell
// takes the open type of highest score (suitability + iteration variable,
// plus the elasticity bonus of the current type). Counts the cells of each
// type for the balancing. Rows are split between threads; the result does
// not depend on their number. Throws an Error with "too many
// constraints" at the first cell, in row order, for which no type is open.
// Prepares the cache first when it was not prepared for this grid. Leaves
// cache.autonomousCodeMet set when the pass met a cell's autonomous code.
void allocateCells(const Parameters& parameters, const RunModes& modes, const Tables& tables, const YearState& year,
                   Grids& grids, const RunResources& resources, AllocationCache& cache);

// Counts the cells of each type in newLandUse by a sweep over the grid, into
// the counts that allocateCells leaves for the balancing. For a newLandUse
// that was not made by a pass.
void countAllocatedCells(const Parameters& parameters, const Grids& grids, const RunResources& resources,
                         AllocationCache& cache);

// Region index of a cell for the balancing's counts: 0 without
// region-specific regression, otherwise the region code, a fixed cell
// counting for its region (code + 9998). May lie outside the regions in use.
int balancingRegionIndex(const Parameters& parameters, int regionCode);

// The code in effect at a cell for conversion code `code`: the value of
// driving factor `code` there, truncated toward zero, for codes 2 to 99;
// the code itself otherwise. The cell is an index into the grids' buffers.
int conversionCodeAt(const RunModes& modes, const Grids& grids, int code, std::size_t cell);

} // namespace orvane
