#pragma once

#include "model/ModelState.h"

namespace orvane {

// Yearly replacement of the changing driving factors: the values of
// sc1grN.Y read into the layers, then written over sc1grN.fil. A yearly map
// given in memory (GridsInMemory.h) is taken from there, and its copy
// sc1grN.fil is a text grid of its values (ValueFormat::exact).
void updateChangingDrivers(ModelState& state);

// The values of the year's sc1grN.Y read into the layers, as
// updateChangingDrivers reads them, with no file written.
void readChangingDrivers(ModelState& state);

} // namespace orvane
