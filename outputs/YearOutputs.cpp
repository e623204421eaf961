#include "outputs/YearOutputs.h"

#include "inputs/RasterFile.h"
#include "model/Fatal.h"

#include <cstdio>

namespace orvane {

namespace {

// One line per year index of the run, one value per type: the demand of
// year index 0 summed over the regions in use, then the accepted areas.
// Rows of years not yet simulated show what allocatedArea holds for them.
void writeLandArea(ModelState& s)
{
    std::FILE* file = std::fopen("landarea.txt", "w");
    if (!file) fatalError(s, "\n not able to make file landarea.txt");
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
            std::fprintf(file, "%12.4lf\t", area);
        }
        std::fprintf(file, "\n");
    }
    std::fclose(file);
}

// The influence maps carry the index of the land-use map they were computed
// from: the map of the year before.
void writeInfluenceMaps(ModelState& s)
{
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        std::string name = format("infl_%d.%d", t, s.yearIndex - 1);
        if (!writeRasterFile(s, name, s.driverLayers[neighborhoodLayerSlot(s, t)], ValueFormat::influence))
            fatalError(s, "\n not able to write file influence file \n");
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
        std::string landUseName = format("cov_all.%d", s.yearIndex);
        if (!writeRasterFile(s, landUseName, s.newLandUse, ValueFormat::landUse))
            fatalError(s, "\n not able to write file \n");
        std::string ageName = format("age.%d", s.yearIndex);
        if (!writeRasterFile(s, ageName, s.ageGrid, ValueFormat::age))
            fatalError(s, format("\n not able to write file %s\n", ageName.c_str()));
        if (s.neighborhoodSwitch > 1) writeInfluenceMaps(s);
    }
    if (s.calculateProbabilityMode == 1 || s.prepareProbabilityMode == 1) {
        for (int t = 0; t < s.numLandUseTypes; ++t) {
            std::string name = format("prob1_%d.%d", t, s.yearIndex);
            if (!writeRasterFile(s, name, s.suitability[t], ValueFormat::probability))
                fatalError(s, "\n not able to write file \n");
        }
    }
}

} // namespace orvane
