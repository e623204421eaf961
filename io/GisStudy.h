#pragma once

#include "io/RasterFile.h"
#include "model/ModelState.h"

#include <string>

namespace orvane {

// The GIS side of a run: its reference system, the names and colours of its
// types, and the GIS forms of the maps it writes.

// At the start of a run, once main.1 is read: the reference system of
// --crs (ReferenceSystem.h) and the types of types.csv (LandUseTypes.h).
void prepareGisStudy(ModelState& state);

// After the text grid fileName is written: the .prj beside it when the
// study has a reference system, and fileName.tif when GeoTIFF outputs are
// on. A failure throws an Error naming the file and the reason.
void writeGisForms(ModelState& state, const std::string& fileName, const IntGrid& grid, ValueFormat format);
void writeGisForms(ModelState& state, const std::string& fileName, const FloatGrid& grid, ValueFormat format);

} // namespace orvane
