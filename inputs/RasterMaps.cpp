/*
 * Each of the four raster-input readers here takes the state and does nothing.
 */
#include "inputs/RasterMaps.h"

namespace orvane {

void readLandUseMap(ModelState&) {}

void readRegionMap(ModelState&) {}

void readDriverLayers(ModelState&) {}

void readLocationSpecificLayers(ModelState&) {}

} // namespace orvane
