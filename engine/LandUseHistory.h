#pragma once

#include "model/ModelState.h"

namespace orvane {

// Draws the initial age of every cell, uniform from 1 to maxAge, from the
// run's generator.
void drawInitialAges(const Parameters& parameters, Grids& grids, RunResources& resources);

// The yearly update after an accepted year: a cell that kept its type grows
// one year older, one that changed is 1, a cell without age gets -9999.
void advanceAges(const Parameters& parameters, Grids& grids, const RunResources& resources);

} // namespace orvane
