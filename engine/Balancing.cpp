#include "engine/Balancing.h"

namespace orvane {

void setDemandDirections(ModelState&) {}

void balanceDemand(ModelState&) {}

int randomBelow(ModelState& state, int n)
{
    if (n == 0) return 0;
    return int(state.random() % unsigned(n));
}

} // namespace orvane
