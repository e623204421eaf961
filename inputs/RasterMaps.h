#pragma once

#include "model/ModelState.h"

namespace orvane {

// Raster inputs read by the run: land-use map, region map, driving factors and location-specific layers.
void readLandUseMap(ModelState& state);
void readRegionMap(ModelState& state);
void readDriverLayers(ModelState& state);
void readLocationSpecificLayers(ModelState& state);

} // namespace orvane
