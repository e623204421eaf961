#include "engine/Neighborhood.h"

namespace orvane {

void calculateNeighborhood(ModelState&) {}

} // namespace orvane
