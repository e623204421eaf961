#pragma once

#include "engine/AllocationCache.h"
#include "model/ModelState.h"

namespace orvane {

// Once per year: direction of each type's demand, the count of unchanged
// demands and the starting step of each demand type.
void setDemandDirections(const Parameters& parameters, const Tables& tables, YearState& year,
                         RunResources& resources);

// After every allocation pass: areas against demand, iteration variables,
// deviations, the iteration line of the log and the convergence indicator.
// Areas are whole-cell counts times cellArea, in double: the counts the pass
// left, or a sweep over newLandUse when it was not made by a pass.
void balanceDemand(const Parameters& parameters, const Tables& tables, const Grids& grids, YearState& year,
                   RunResources& resources, AllocationCache& cache);

// One draw of the process-wide generator modulo n; 0 (and no draw) for n 0.
int randomBelow(RunResources& resources, int n);

} // namespace orvane
