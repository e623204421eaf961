#pragma once

#include "model/ModelState.h"

namespace orvane {

// The demand file.
void readDemand(ModelState& state);

} // namespace orvane
