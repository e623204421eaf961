#include "fit/Study.h"

#include "io/LandUseTypes.h"
#include "io/MainParameters.h"
#include "io/RasterFile.h"
#include "io/RasterMaps.h"
#include "model/Fatal.h"
#include "model/Grids.h"

namespace orvane {

void loadStudy(ModelState& s, const std::string& landUseFile, const std::string& regionFile)
{
    readMainParameters(s);
    s.lowestDriverNumber = 0;
    s.yearIndex = 1;
    allocateGrids(s);
    readDriverLayers(s);
    s.regionFileName = regionFile;
    readRegionMap(s);
    if (!readRasterFile(s, landUseFile, s.landUse)) fatalError(s, format("no file: %s", landUseFile.c_str()));
    readLandUseTypes(s);
}

StudyMaps studyMaps(const ModelState& s)
{
    StudyMaps maps;
    maps.numRows = s.numRows;
    maps.numCols = s.numCols;
    maps.numLandUseTypes = s.numLandUseTypes;
    maps.landUse = &s.landUse;
    maps.region = &s.regionGrid;
    for (int n = 0; n < s.numDrivers; ++n) maps.drivers.push_back(&s.driverLayers[n]);
    return maps;
}

} // namespace orvane
