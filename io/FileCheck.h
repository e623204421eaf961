#pragma once

#include "model/ModelState.h"

namespace orvane {

// Check of the driving-factor maps for missing values inside the study area.
void checkInputFiles(ModelState& state);

// Without the check, at the start of the first simulated year: a warning for
// each driving factor that holds -9999 inside the study area, naming it with
// the number of such cells and the first of them. One pass over each factor.
void warnAboutMissingValues(ModelState& state);

} // namespace orvane
