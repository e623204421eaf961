#include "run/YearSteps.h"

#include "engine/LandUseHistory.h"
#include "engine/Suitability.h"
#include "io/ConversionMatrix.h"
#include "io/Demand.h"
#include "io/GisStudy.h"
#include "io/GridsInMemory.h"
#include "io/MainParameters.h"
#include "io/RasterMaps.h"
#include "io/RegressionParameters.h"
#include "model/Grids.h"
#include "run/Distributed.h"
#include "run/Memory.h"

namespace orvane {

void loadRunInputs(ModelState& s, const std::function<void(ModelState&)>& initialAges)
{
    Parameters& parameters = s;
    RunModes& modes = s;
    Tables& tables = s;
    RunResources& resources = s;
    readMainParameters(parameters, resources, modes.largeGrids, modes.parameterOverrides);
    prepareGisStudy(s);
    // Random initial ages of historyMode 2 differ from run to run, unless
    // the run is given its seed.
    if (s.historyMode == 2 && !modes.randomSeed) seedFromClockOfRanks(s);
    if (s.metaModelMode == 1) findLowestDriverNumber(parameters, modes, resources);
    // A grid given in memory must name an input the run reads, before any
    // is read.
    checkGridsInMemory(parameters, modes, resources);
    if (!s.ranks->single() && !s.gridsInMemory.empty())
        throw Error::unlogged("a run shared by ranks reads its raster inputs from their files: grids given in memory "
                              "are for a run of one process");
    // In a run shared by ranks each holds a block of rows, and its memory
    // is checked against its own machine's.
    splitRowsOverRanks(s);
    collectively(*s.ranks, [&] {
        checkRunMemory(runMemoryBytes(parameters, modes), availableMemoryBytes(), s.numRows, s.numCols);
        allocateGrids(parameters, modes, s);
    });
    initialAges(s);
    readDriverLayers(s);
    readDemand(parameters, tables, resources);
    readRegressionParameters(parameters, tables, resources);
    if (s.neighborhoodSwitch > 0) readNeighborhoodRegression(parameters, tables, resources);
    readConversionMatrix(parameters, tables, resources);
    readRegionMap(s);
}

void updateLandUseHistory(ModelState& s)
{
    if (s.yearIndex != 0) {
        advanceAges(s, s, s);
    } else if (s.historyMode > 0) {
        drawInitialAges(s, s, s);
        writeInitialAges(s);
    } else if (s.historyMode == 0) {
        readInitialAges(s);
    }
}

void suitabilityOfYear(ModelState& s)
{
    if (s.metaModelMode == 1) readPreparedSuitability(s);
    calculateSuitability(s, s, s, s, s);
}

} // namespace orvane
