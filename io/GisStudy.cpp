/*
 * Prepares the GIS side of a run and writes the GIS files that go beside a written grid. Preparing
 * clears the warnings already given, starts the reference system and reads the land-use types.
 * Both grid types go through one template that writes the projection file and, when GeoTIFF
 * outputs are on, the GeoTIFF, and throws an Error when a write fails.
 */
#include "io/GisStudy.h"

#include "io/GdalRaster.h"
#include "io/LandUseTypes.h"
#include "io/ReferenceSystem.h"
#include "model/Error.h"

namespace orvane {

namespace {

template <class T>
void writeForms(ModelState& s, const std::string& fileName, const Grid<T>& grid, ValueFormat valueFormat)
{
    std::string failed;
    WriteResult written = writtenByLeadRank(s, [&] { return writeProjectionFileBeside(s, fileName, failed); });
    // With several ranks, the failure text set on rank 0 is broadcast to the others, so their
    // messages name the same reason.
    if (!s.ranks->single()) s.ranks->broadcast(failed, 0);
    // The GeoTIFF is tried only after the projection step succeeded and only when GeoTIFF outputs
    // are on; its failure text goes into the same string.
    if (written && s.gis.geotiffOutputs) written = writeGeoTiff(s, fileName + ".tif", grid, valueFormat, failed);
    if (!written)
        throw Error(format("\n not able to write file %s\n", describeWriteFailure(failed, written).c_str()), failed);
}

} // namespace

void prepareGisStudy(ModelState& s)
{
    s.gis.warningsGiven.clear();
    startReferenceSystem(s);
    readLandUseTypes(s, s);
}

void writeGisForms(ModelState& s, const std::string& fileName, const IntGrid& grid, ValueFormat format)
{
    writeForms(s, fileName, grid, format);
}

void writeGisForms(ModelState& s, const std::string& fileName, const FloatGrid& grid, ValueFormat format)
{
    writeForms(s, fileName, grid, format);
}

} // namespace orvane
