#pragma once

#include "model/Codes.h"
#include "model/GisSettings.h"
#include "model/Grid.h"
#include "model/GridInMemory.h"
#include "model/Ranks.h"
#include "model/Threads.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace orvane {

// Capacities of the model. Every table of ModelState is sized by them.
inline constexpr int maxLandUseTypes = 10;
inline constexpr int maxRegions = 1;
inline constexpr int maxTermsPerEquation = 24;
inline constexpr int maxDrivers = 106;
inline constexpr int maxLayers = 106;
// The grid limits of main.1; a run with large grids (RunModes::largeGrids)
// takes any grid that fits in memory.
inline constexpr int maxRows = 1440;
inline constexpr int maxCols = 1070;
inline constexpr int maxChangingDrivers = 24;
inline constexpr int maxYearIndex = 100;
inline constexpr int numYearIndices = maxYearIndex + 1;
inline constexpr int maxDemandTypes = 10;
inline constexpr int maxIterations = 20000;


struct ClockReading {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int hundredths = 0;
};

// The parts of the model's data, each with one owner. Every field is a value;
// a value-initialised part is the state of a process that has not run yet.

// The rows of the study's grid that a process holds: every row in a run of
// one process, a block of whole rows in a run split over ranks
// (model/Ranks.h). Rows are counted from 0 in the study's grid.
struct RowBlock {
    int first = 0;
    // -1: every row of the grid, whatever numRows is.
    int rows = -1;
};

// What main.1 sets, and what is derived from it (maxDemandType,
// gridCellSize). Written once, by readMainParameters, then only read;
// the block of rows held is set by the run before the grids are made.
struct Parameters {
    // Dimensions and georeference.
    int numLandUseTypes = 0;
    int numRegions = 0;
    int maxFactorsPerEquation = 0;
    int numDrivers = 0;
    int numRows = 0;
    int numCols = 0;
    double cellArea = 0.0;
    float gridCellSize = 0.0f;
    // The corner is held as main.1 states it, for the grid headers.
    double xllCorner = 0.0;
    double yllCorner = 0.0;

    // Per land-use type.
    int demandTypeOf[maxLandUseTypes] = {};
    int maxDemandType = 0;
    float elasticity[maxLandUseTypes] = {};
    float locationSpecificWeight[maxLandUseTypes] = {};

    // Convergence, years, switches.
    int iterationMode = 0;
    float maxAverageDeviation = 0.0f;
    float maxIndividualDeviation = 0.0f;
    int startYear = 0;
    int endYear = 0;
    int numChangingDrivers = 0;
    int changingDrivers[maxChangingDrivers] = {};
    int outputSwitch = 0;
    int regionSpecificRegression = 0;
    int historyMode = 0;
    int maxAge = 0;
    int neighborhoodSwitch = 0;
    int locationSpecificSwitch = 0;
    float iterationSeed = 0.0f;

    // The rows this process holds; numRows stays the study's.
    RowBlock block;
    int rowsHeld() const { return block.rows < 0 ? numRows : block.rows; }
    int firstRowHeld() const { return block.rows < 0 ? 0 : block.first; }
    // Whether this process holds every row of the grid.
    bool holdsWholeGrid() const { return rowsHeld() == numRows; }
};

// How the front end asked for the run to be made (menus or command line),
// and the lowest driving factor a meta-model run holds.
// One item of main.1 replaced for a run (orvane-run --set KEY=VALUE), as
// written; io/MainParameters.h applies it.
struct ParameterOverride {
    std::string key;
    std::string value;
};

// An item of main.1 as a run used it (after its overrides), by the key of
// ParameterOverride: "elasticity.3", 0.8. Whole-number items are integer.
struct ParameterValue {
    std::string key;
    double value = 0.0;
    bool integer = false;
};

struct RunModes {
    int calculateProbabilityMode = 0;
    int prepareProbabilityMode = 0;
    int metaModelMode = 0;
    // Also the error indicator of the file check while it runs.
    int fileCheckEnabled = 0;
    int lowestDriverNumber = 0;
    // Grids beyond maxRows x maxCols are taken, as far as memory allows.
    bool largeGrids = false;
    // Items of main.1 replaced for this run, in the order given.
    std::vector<ParameterOverride> parameterOverrides;
    // The seed of the generator for this run; none: the default seed, or
    // the clock with historyMode 2.
    std::optional<std::uint32_t> randomSeed;
};

// The tables read from the input files other than main.1 and the maps.
struct Tables {
    // Regression parameters [region][type][term] of alloc1.reg and alloc2.reg.
    double regressionConstant[maxRegions][maxLandUseTypes] = {};
    int regressionFactorCount[maxRegions][maxLandUseTypes] = {};
    int regressionFactor[maxRegions][maxLandUseTypes][maxTermsPerEquation] = {};
    float regressionCoefficient[maxRegions][maxLandUseTypes][maxTermsPerEquation] = {};
    double neighborhoodConstant[maxRegions][maxLandUseTypes] = {};
    int neighborhoodFactorCount[maxRegions][maxLandUseTypes] = {};
    int neighborhoodFactor[maxRegions][maxLandUseTypes][maxTermsPerEquation] = {};
    float neighborhoodCoefficient[maxRegions][maxLandUseTypes][maxTermsPerEquation] = {};
    // The weights of the neighbourhood term, from neighmat.txt.
    float neighborhoodWeight[maxLandUseTypes] = {};

    // Conversion rules (allow.txt) and demand (the demand file).
    int conversionMatrix[maxLandUseTypes][maxLandUseTypes] = {};
    // Set by allow.txt's autonomous codes, and by the allocation pass when a
    // driving factor's value acts as one.
    int autonomousChangePresent = 0;
    double demand[maxRegions][maxLandUseTypes][numYearIndices] = {};

    // Cells of each region, counted when the region map is read.
    std::int64_t regionCellCount[maxRegions] = {};
};

// The state of the year and of its iterations.
struct YearState {
    int yearIndex = 0;
    int iterationCount = 0;
    // Shares of the types in the year's land-use map.
    float initialFraction[maxLandUseTypes] = {};
    float iterationVariable[maxRegions][maxLandUseTypes] = {};
    float iterationStep[maxRegions][maxDemandTypes] = {};
    // Times the balancing set an iteration variable back to 0 after it
    // passed +-1.5, in the iterations of the year.
    int iterationVariableResets[maxRegions][maxLandUseTypes] = {};
    int demandDirection[maxRegions][maxLandUseTypes] = {};
    int unchangedDemandCount[maxRegions] = {};
    float maxDeviation = 0.0f;
    float totalDeviation = 0.0f;
    int convergenceIndicator = 0;
    // The areas of the accepted pass of every year so far.
    double allocatedArea[numYearIndices][maxLandUseTypes] = {};
    int progressPercent = 0;
    // Set by a stop request; a stop outside the iterations ends the run at
    // the start of the next year, as a stop during the iterations does.
    bool stopRequested = false;
};

// The grids of a run. The type grids: suitability[t] in slots 0..9, then
// newLandUse (slot 10), landUse (11), regionGrid (12) and ageGrid (13).
struct Grids {
    FloatGrid suitability[maxLandUseTypes];
    IntGrid newLandUse;
    IntGrid landUse;
    IntGrid regionGrid;
    IntGrid ageGrid;
    // A process that holds a block of rows: the rows of the land use and
    // the region codes next to its block, as far as the neighbourhood
    // reaches (run/Distributed.h); unallocated in a run of one process.
    IntGrid landUseAbove, landUseBelow;
    IntGrid regionAbove, regionBelow;
    // Driving factors, then neighbourhood layers, then location-specific
    // layers; the first layerCount slots are allocated.
    FloatGrid driverLayers[maxLayers];
    int layerCount = 0;
    // Number of suitability grids allocated with the grids of the run.
    int suitabilityCount = 0;
};

// The resources of a run: its log, its pseudo-random generator and clock
// reading, its threads, the files the front end named, the warnings on its
// inputs and its GIS settings. A step that writes the log, draws a number or
// runs a row-parallel loop takes them.
struct RunResources {
    std::FILE* logFile = nullptr;
    // The errno of the first write to the log that failed; 0 while every
    // write has reached the log's buffer.
    int logError = 0;

    // The pseudo-random generator of the run: default seed unless
    // historyMode 2 seeds it from the clock. One draw is one 32-bit output.
    std::mt19937 random;
    ClockReading clockReading;

    // The threads of the run's row-parallel loops and of its GeoTIFF
    // reads, and their workers (RunInputs::threads; the default count for
    // a state that no run has set).
    RunThreads threads;

    // The processes that share the run (model/Ranks.h) and the block of
    // rows of each, in rank order; one process holds every row.
    const Ranks* ranks = &oneProcess();
    std::vector<RowBlock> rankBlocks;

    std::string regionFileName;
    std::string demandFileName;
    // The location regressions, when not the study's alloc1.reg.
    std::string regressionFileName;
    std::string editFileName;

    // The folder the run reads its study from, and the folder it writes its
    // outputs into (io/Folders.h); empty: the working directory. Without an
    // output folder of its own a run writes into its study folder.
    std::string studyFolder;
    std::string outputFolder;
    // The raster inputs given in memory in place of their files in the
    // study folder (RunInputs::grids).
    std::vector<GridInMemory> gridsInMemory;

    // The items of main.1 the run uses, in the order of the file.
    std::vector<ParameterValue> parametersUsed;

    // Warnings about inputs that the run goes on with: the readers log each
    // and leave it here, and the run passes them on to whatever watches it.
    std::vector<std::string> pendingWarnings;

    // Reference system, type names and colours, GeoTIFF outputs.
    GisSettings gis;
};

// The plain data of the model: its parameters, modes, tables and year.
// Every run starts from a value-initialised ModelData (clearForNewRun), so
// that a run gives the same results whatever ran before it in the process.
struct ModelData : Parameters, RunModes, Tables, YearState {};

// All of the model's data: ModelData, the grids and the resources of a run.
// A program owns one for the life of the process; runs with states of their
// own may go at the same time on threads of one process, as nothing a run
// uses is shared with another. A step takes the parts it uses, the parts it
// only reads as const, so that its signature shows what it reads and what it
// writes; a ModelState converts to each.
struct ModelState : ModelData, Grids, RunResources {
    ModelState();
    ModelState(const ModelState&) = delete;
    ModelState& operator=(const ModelState&) = delete;
    ~ModelState();
};

// Starts a run afresh: releases the grids of an earlier run, clears every
// field of ModelData, keeping the run-mode flags (calculateProbabilityMode,
// prepareProbabilityMode, metaModelMode, fileCheckEnabled, largeGrids) that the front
// end set for this run, and gives the generator its default seed and the
// clock reading zero. The file names, the log, editFileName, the pending
// warnings and the GIS settings are left as they are.
void clearForNewRun(ModelState& state);

// Number of regions in use: numRegions with region-specific regression, else 1.
int regionsInUse(const Parameters& parameters);
// The regions in use that the tables hold room for.
int regionsCounted(const Parameters& parameters);

// Slot of the neighbourhood layer of type t, and of the location-specific layer of type t.
int neighborhoodLayerSlot(const Parameters& parameters, const RunModes& modes, int t);
int locationSpecificLayerSlot(const Parameters& parameters, int t);

} // namespace orvane
