#pragma once

#include "model/ModelState.h"

namespace orvane {

// Initial ages and their yearly update.
void updateLandUseHistory(ModelState& state);

} // namespace orvane
