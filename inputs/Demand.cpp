#include "inputs/Demand.h"

namespace orvane {

void readDemand(ModelState&) {}

} // namespace orvane
