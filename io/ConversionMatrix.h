#pragma once

#include "model/ModelState.h"

namespace orvane {

// The conversion matrix allow.txt.
void readConversionMatrix(const Parameters& parameters, Tables& tables, RunResources& resources);
void findLowestDriverNumber(const Parameters& parameters, RunModes& modes, RunResources& resources);

} // namespace orvane
