#include "io/YearOutputs.h"

#include "io/Folders.h"
#include "io/GisStudy.h"
#include "io/RasterFile.h"
#include "model/Error.h"

#include <string>

namespace orvane {

namespace {

// One line per year index of the run, one value per type: the demand of
// year index 0 summed over the regions in use, then the accepted areas.
// Rows of years not yet simulated show what allocatedArea holds for them.
void writeLandArea(ModelState& s)
{
    constexpr const char* fileName = "landarea.txt";
    std::string text;
    int lastYear = s.endYear - s.startYear;
    if (lastYear > maxYearIndex) lastYear = maxYearIndex;
    const int regions = regionsInUse(s);
    for (int y = 0; y <= lastYear; ++y) {
        for (int k = 0; k < s.numLandUseTypes; ++k) {
            double area = 0.0;
            if (y == 0) {
                for (int r = 0; r < regions && r < maxRegions; ++r) area += s.demand[r][k][0];
            } else {
                area = s.allocatedArea[y][k];
            }
            text += format("%12.4lf\t", area);
        }
        text += "\n";
    }
    const WriteResult written =
        writtenByLeadRank(s, [&] { return replaceFile(fileName, text, outputPath(s, fileName)); });
    if (!written) throw Error("\n not able to make file " + describeWriteFailure(fileName, written), fileName);
}

// A land-use, age or suitability map; a failure names the file and the reason.
void writeMap(ModelState& s, const std::string& name, const auto& grid, ValueFormat valueFormat)
{
    const WriteResult written = writeRasterFile(s, name, grid, valueFormat);
    if (!written)
        throw Error(format("\n not able to write file %s\n", describeWriteFailure(name, written).c_str()), name);
    writeGisForms(s, name, grid, valueFormat);
}

// The influence maps carry the index of the land-use map they were computed
// from: the map of the year before.
void writeInfluenceMaps(ModelState& s)
{
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        std::string name = format("infl_%d.%d", t, s.yearIndex - 1);
        const WriteResult written =
            writeRasterFile(s, name, s.driverLayers[neighborhoodLayerSlot(s, s, t)], ValueFormat::influence);
        if (!written)
            throw Error(
                format("\n not able to write file influence file %s\n", describeWriteFailure(name, written).c_str()),
                name);
        writeGisForms(s, name, s.driverLayers[neighborhoodLayerSlot(s, s, t)], ValueFormat::influence);
    }
}

} // namespace

void writeYearOutputs(ModelState& s)
{
    // The influence-only run writes its influence maps and nothing else: at
    // that point no land use has been allocated, and a land-use map, an age
    // map or a table of areas would only overwrite the results of a real run.
    if (s.neighborhoodSwitch == 2) {
        writeInfluenceMaps(s);
        return;
    }

    if (s.autonomousChangePresent == 1) writeLandArea(s);

    if (s.calculateProbabilityMode == 0 && s.prepareProbabilityMode == 0) {
        writeMap(s, format("cov_all.%d", s.yearIndex), s.newLandUse, ValueFormat::landUse);
        writeMap(s, format("age.%d", s.yearIndex), s.ageGrid, ValueFormat::age);
        if (s.neighborhoodSwitch > 1) writeInfluenceMaps(s);
    }
    if (s.calculateProbabilityMode == 1 || s.prepareProbabilityMode == 1) {
        for (int t = 0; t < s.numLandUseTypes; ++t) {
            writeMap(s, format("prob1_%d.%d", t, s.yearIndex), s.suitability[t], ValueFormat::probability);
        }
    }
}

} // namespace orvane
