#pragma once

#include "model/ModelState.h"

namespace orvane {

// Works out, once per year, everything the allocation pass needs that cannot
// change within the year. The run calls it before the first pass of a year.
void prepareAllocation(ModelState& state);

// One allocation pass over the grid into newLandUse.
void allocateCells(ModelState& state);

} // namespace orvane
