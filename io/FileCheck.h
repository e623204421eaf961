#pragma once

#include "model/ModelState.h"

namespace orvane {

// Check of the driving-factor maps for missing values inside the study area.
void checkInputFiles(ModelState& state);

} // namespace orvane
