#pragma once

#include "model/ModelState.h"

#include <string>
#include <vector>

namespace orvane::bench {

// A synthetic study area at the limits of the model, built in memory: 1440 x
// 1070 cells of which about a fifth lie outside the study area and a few
// percent are fixed (protected areas), 10 land-use types in patches, 86
// smooth driving factors (three of them hold conversion codes), regressions
// of up to 24 terms, neighbourhood and location-specific components, ages
// 1 to 25, conversion codes of every kind (open, forbidden, age rules,
// autonomous change, codes governed by driving factors), elasticities below,
// at and above 1 and a demand that grows for some types and shrinks for
// others. With the neighbourhood and location-specific layers the run holds
// all 106 grid layers. The same area is built every time.
//
// Sets every parameter and table, allocates the grids and fills the driving
// factors, location-specific layers, regions, land use, ages, initial
// fractions and the demand of year indices 0 and 1; yearIndex is 1. The
// neighbourhood layers and the suitability are left to the engine.
//
// Other shapes give areas of the same kind at other sizes (the size sweep):
// the rows, the columns and the driving factors (at least 8), with or
// without the location-specific layers. The default shape is the one above.
//
// hardestAllocation gives the area that makes the allocation pass work at
// every cell: the whole grid lies in the study area (no cell outside, none
// fixed), every elasticity is below 1, so that no cell is held, and every
// conversion from one type to another is governed by a driving factor or by
// the age of the cell: codes 2 to 9 name driving factors 2 to 9, zoning
// maps of 0 and 1, and codes 103 to 115 and -103 to -115 open a conversion
// from an age or up to one. A type may always stay (code 1 on the
// diagonal), so that every cell has an open type. No autonomous change. It
// needs at least 12 driving factors.
struct StudyShape {
    int rows = maxRows;
    int cols = maxCols;
    int drivers = 86;
    bool locationSpecific = true;
    bool hardestAllocation = false;
};
void buildStudyArea(ModelState& state, const StudyShape& shape = StudyShape{});

// The content of neighmat.txt with the same kernel size for every type:
// weights that fall off with the distance from the centre, none of them 0.
struct NeighborhoodSettings {
    int kernelSize = 0;
    std::string text;
    // The weights as they are read from the text, per type, row by row.
    std::vector<std::vector<float>> kernels;
};
NeighborhoodSettings neighborhoodSettings(const ModelState& state, int kernelSize);

// Writes the study area as the input files of a run into the working
// directory: main.1, demand.in1 (year indices 0 to endYear - startYear, each
// later year changing the demand as much as year 1 did, so that every year
// has a change to allocate and the demand still fills the area: up to 20
// years), alloc1.reg, alloc2.reg, allow.txt, neighmat.txt (settings.text),
// region.fil, cov_all.0 and sc1grN.fil, every value in
// enough digits to read back the same. Ages are drawn by the run.
void writeStudyFiles(const ModelState& state, const NeighborhoodSettings& settings);

// Number of cells of each class, for the report.
struct AreaSummary {
    long allocated = 0;
    long fixed = 0;
    long outside = 0;
};
AreaSummary summarizeArea(const ModelState& state);

} // namespace orvane::bench
