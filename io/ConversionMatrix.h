#pragma once

#include "model/ModelState.h"

namespace orvane {

// The conversion matrix allow.txt.
void readConversionMatrix(ModelState& state);
void findLowestDriverNumber(ModelState& state);

} // namespace orvane
