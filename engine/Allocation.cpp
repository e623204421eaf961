#include "engine/Allocation.h"

namespace orvane {

void prepareAllocation(ModelState&) {}

void allocateCells(ModelState&) {}

} // namespace orvane
