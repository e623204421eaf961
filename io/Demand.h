#pragma once

#include "model/ModelState.h"

namespace orvane {

// The demand file.
void readDemand(const Parameters& parameters, Tables& tables, RunResources& resources);

} // namespace orvane
