#include "engine/AutonomousChange.h"

namespace orvane {

void applyAutonomousChange(ModelState&) {}

} // namespace orvane
