#include "outputs/YearOutputs.h"

namespace orvane {

void writeYearOutputs(ModelState&) {}

} // namespace orvane
