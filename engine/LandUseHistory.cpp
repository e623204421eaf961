#include "engine/LandUseHistory.h"

namespace orvane {

void updateLandUseHistory(ModelState&) {}

} // namespace orvane
