#pragma once

#include "model/ModelState.h"

#include <cstdint>

namespace orvane {

// Raster inputs read by the run: land-use map, region map, driving factors and location-specific layers.
void readLandUseMap(ModelState& state);

// The share of a land-use type in the year's map, from whole counts of its
// cells and of the cells holding a type (below 2^24 cells it is the float
// quotient the counts always gave); 0 for a map without any.
float typeShare(std::int64_t cells, std::int64_t total);
void readRegionMap(ModelState& state);
void readDriverLayers(ModelState& state);
void readLocationSpecificLayers(ModelState& state);

// The initial ages of age.0, read into ageGrid, or written from it when they
// are drawn at random.
void readInitialAges(ModelState& state);
void writeInitialAges(ModelState& state);
// The .prj and GeoTIFF of the age.0 written, once the inputs have settled
// the study's reference system.
void writeInitialAgeGisForms(ModelState& state);

// The suitability maps prob1_T.N of the year, prepared by an earlier run, read
// into the suitability grids in a meta-model run.
void readPreparedSuitability(ModelState& state);

} // namespace orvane
