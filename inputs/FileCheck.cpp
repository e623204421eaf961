#include "inputs/FileCheck.h"

namespace orvane {

void checkInputFiles(ModelState&) {}

} // namespace orvane
