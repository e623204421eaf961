#pragma once

#include "model/ModelState.h"

#include <functional>

namespace orvane {

// Steps of a run that join a computation of the engine to the files it
// needs or leaves.

// The inputs of a whole run, read in the run's order: main.1 and the GIS
// settings, the generator seeded from the clock for drawn ages
// (historyMode 2), the names of the grids given in memory checked against
// the raster inputs of the run (io/GridsInMemory.h), the memory the study needs checked against what there
// is, the grids allocated, then initialAges puts the ages of year 0 in
// place, and the driving factors, the demand, the regressions, allow.txt and
// the region map follow.
void loadRunInputs(ModelState& state, const std::function<void(ModelState&)>& initialAges);

// The land-use history: with yearIndex 0 the initial ages, read from age.0
// (historyMode 0) or drawn at random and written to age.0 (historyMode 1 or
// more; a negative mode leaves them 0); in a simulated year the ages
// advanced after the accepted allocation.
void updateLandUseHistory(ModelState& state);

// The suitability maps of the year: in a meta-model run the maps prepared by
// an earlier run are read first, then combined with the neighbourhood term
// when it is on; otherwise they are computed from the regressions.
void suitabilityOfYear(ModelState& state);

} // namespace orvane
