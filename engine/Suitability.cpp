#include "engine/Suitability.h"

namespace orvane {

void calculateSuitability(ModelState&) {}

} // namespace orvane
