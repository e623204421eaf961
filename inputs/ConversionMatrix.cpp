/*
 * Empty bodies for the conversion-matrix steps: both calls leave the state unchanged.
 */
#include "inputs/ConversionMatrix.h"

namespace orvane {

void readConversionMatrix(ModelState&) {}

void findLowestDriverNumber(ModelState&) {}

} // namespace orvane
