#include "fit/Study.h"

#include "engine/Neighborhood.h"
#include "io/LandUseTypes.h"
#include "io/MainParameters.h"
#include "io/NeighborhoodSettings.h"
#include "io/RasterFile.h"
#include "io/RasterMaps.h"
#include "model/Error.h"
#include "model/Grids.h"

#include <cstdint>
#include <limits>

namespace orvane {

namespace {

// The share of each type among the cells that hold a type, as the reader of
// cov_all.N computes it (9 for a type without cells); the neighbourhood
// layers divide by it.
void storeInitialFractions(ModelState& s)
{
    std::int64_t count[maxLandUseTypes] = {};
    std::int64_t total = 0;
    for (std::size_t i = 0; i < s.landUse.size(); ++i) {
        const int type = s.landUse.data()[i];
        if (type >= 0 && type < s.numLandUseTypes) {
            ++count[type];
            ++total;
        }
    }
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        s.initialFraction[t] = typeShare(count[t], total);
        if (s.initialFraction[t] == 0.0f) s.initialFraction[t] = 9.0f;
    }
}

} // namespace

std::vector<std::string> loadStudy(ModelState& s, const std::string& landUseFile, const std::string& regionFile,
                                   bool neighbourhood, bool largeGrids, const MemoryCheck& checkMemory)
{
    std::vector<std::string> layerWarnings;
    s.largeGrids = largeGrids;
    readMainParameters(s, s, largeGrids);
    // The neighbourhood layers have their slots only with the switch on.
    if (neighbourhood && s.neighborhoodSwitch <= 0) s.neighborhoodSwitch = 1;
    s.lowestDriverNumber = 0;
    s.yearIndex = 1;
    const std::uint64_t cells = std::uint64_t(s.numRows) * std::uint64_t(s.numCols);
    // The run's grids, and the list of the usable changeable cells.
    if (checkMemory) checkMemory(runMemoryBytes(s, s) + cells * sizeof(std::int32_t), s.numRows, s.numCols);
    if (cells > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        throw Error(format("\n ERROR: grids of %d x %d cells, beyond the %d cells that a fit numbers (main.1)\n",
                           s.numRows, s.numCols, std::numeric_limits<std::int32_t>::max()),
                    mainParameterFileName);
    allocateGrids(s, s, s);
    readDriverLayers(s);
    s.regionFileName = regionFile;
    readRegionMap(s);
    // The map of the first year goes through the run's own reader, with its
    // check of the types; another map is read as a raster of the study.
    if (landUseFile == "cov_all.0") {
        readLandUseMap(s);
    } else {
        if (!readRasterFile(s, landUseFile, s.landUse)) throw Error(format("no file: %s", landUseFile.c_str()), landUseFile);
        storeInitialFractions(s);
    }
    readLandUseTypes(s, s);
    if (neighbourhood) {
        const NeighborhoodKernels kernels = readNeighborhoodSettings(s, s, s);
        // A kernel that weighs the cell itself makes its type's layer hold
        // the cell's own type: a regression on it explains the type by
        // itself.
        for (std::size_t t = 0; t < kernels.ofType.size(); ++t)
            for (const KernelEntry& entry : kernels.ofType[t])
                if (entry.rowOffset == 0 && entry.colOffset == 0)
                    layerWarnings.push_back(format(
                        "neighmat.txt: the kernel of land-use type %zu includes the centre cell (weight %g): its "
                        "neighbourhood layer holds the cell's own type, so an AUC near 1 of a regression on it is "
                        "circular",
                        t, double(entry.weight)));
        calculateNeighborhood(s, s, s, s, s, kernels);
    }
    return layerWarnings;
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

StudyMaps neighbourhoodMaps(const ModelState& s)
{
    StudyMaps maps = studyMaps(s);
    maps.drivers.clear();
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        const int slot = neighborhoodLayerSlot(s, s, t);
        maps.drivers.push_back(slot >= 0 && slot < maxLayers && s.driverLayers[slot].allocated() ? &s.driverLayers[slot]
                                                                                                 : nullptr);
    }
    return maps;
}

} // namespace orvane
