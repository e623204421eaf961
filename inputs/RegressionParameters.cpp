/*
 * Both regression readers here take the state and leave it unchanged.
 */
#include "inputs/RegressionParameters.h"

namespace orvane {

void readRegressionParameters(ModelState&) {}

void readNeighborhoodRegression(ModelState&) {}

} // namespace orvane
