#pragma once

#include "model/ModelState.h"

namespace orvane {

// Draws the initial age of every cell, uniform from 1 to maxAge, from the
// run's generator.
void drawInitialAges(ModelState& state);

// The yearly update after an accepted year: a cell that kept its type grows
// one year older, one that changed is 1, a cell without age gets -9999.
void advanceAges(ModelState& state);

} // namespace orvane
