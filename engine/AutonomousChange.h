#pragma once

#include "model/ModelState.h"

namespace orvane {

// Conversions that happen by themselves after a given age.
void applyAutonomousChange(ModelState& state);

} // namespace orvane
