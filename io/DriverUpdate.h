#pragma once

#include "model/ModelState.h"

namespace orvane {

// Yearly replacement of the changing driving factors.
void updateChangingDrivers(ModelState& state);

} // namespace orvane
