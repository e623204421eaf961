#include "inputs/DriverUpdate.h"

namespace orvane {

void updateChangingDrivers(ModelState&) {}

} // namespace orvane
