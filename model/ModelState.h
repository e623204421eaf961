#pragma once

#include "model/Codes.h"
#include "model/GisSettings.h"
#include "model/Grid.h"

#include <cstdint>
#include <cstdio>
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

// The plain data of the model: dimensions, parameters, run-mode flags,
// tables, the state of the year and its iterations, the clock reading and the
// pseudo-random generator. Every field is a value; a value-initialised
// ModelData is the state of a process that has not run yet, and every run
// starts from it (clearForNewRun), so that a run gives the same results
// whatever ran before it in the process.
struct ModelData {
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

    // Parameters per land-use type and run control, from main.1.
    int demandTypeOf[maxLandUseTypes] = {};
    int maxDemandType = 0;
    float elasticity[maxLandUseTypes] = {};
    float locationSpecificWeight[maxLandUseTypes] = {};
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

    // Run-mode flags (menus or command line).
    int calculateProbabilityMode = 0;
    int prepareProbabilityMode = 0;
    int metaModelMode = 0;
    int fileCheckEnabled = 0;
    int lowestDriverNumber = 0;

    // Regression parameters [region][type][term].
    double regressionConstant[maxRegions][maxLandUseTypes] = {};
    int regressionFactorCount[maxRegions][maxLandUseTypes] = {};
    int regressionFactor[maxRegions][maxLandUseTypes][maxTermsPerEquation] = {};
    float regressionCoefficient[maxRegions][maxLandUseTypes][maxTermsPerEquation] = {};
    double neighborhoodConstant[maxRegions][maxLandUseTypes] = {};
    int neighborhoodFactorCount[maxRegions][maxLandUseTypes] = {};
    int neighborhoodFactor[maxRegions][maxLandUseTypes][maxTermsPerEquation] = {};
    float neighborhoodCoefficient[maxRegions][maxLandUseTypes][maxTermsPerEquation] = {};

    // Conversion rules and demand.
    int conversionMatrix[maxLandUseTypes][maxLandUseTypes] = {};
    int autonomousChangePresent = 0;
    double demand[maxRegions][maxLandUseTypes][numYearIndices] = {};

    // Year and iteration state.
    int yearIndex = 0;
    int iterationCount = 0;
    float iterationVariable[maxRegions][maxLandUseTypes] = {};
    float iterationStep[maxRegions][maxDemandTypes] = {};
    int demandDirection[maxRegions][maxLandUseTypes] = {};
    int unchangedDemandCount[maxRegions] = {};
    float maxDeviation = 0.0f;
    float totalDeviation = 0.0f;
    int convergenceIndicator = 0;
    double allocatedArea[numYearIndices][maxLandUseTypes] = {};
    int regionCellCount[maxRegions] = {};
    float initialFraction[maxLandUseTypes] = {};
    float neighborhoodWeight[maxLandUseTypes] = {};
    int progressPercent = 0;
    // Set by a stop request; a stop outside the iterations ends the run at
    // the start of the next year, as a stop during the iterations does.
    bool stopRequested = false;

    ClockReading clockReading;

    // The pseudo-random generator of the run: default seed unless
    // historyMode 2 seeds it from the clock. One draw is one 32-bit output.
    std::mt19937 random;
};

// All data of the model (ModelData) with the grids, the resources of a run
// and what the front end chose for it. The application owns one for the life
// of the process; every step of a run takes it by reference.
struct ModelState : ModelData {
    // Grids. The type grids: suitability[t] in slots 0..9, then newLandUse
    // (slot 10), landUse (11), regionGrid (12) and ageGrid (13).
    FloatGrid suitability[maxLandUseTypes];
    IntGrid newLandUse;
    IntGrid landUse;
    IntGrid regionGrid;
    IntGrid ageGrid;
    // Driving factors, then neighbourhood layers, then location-specific
    // layers; the first layerCount slots are allocated.
    FloatGrid driverLayers[maxLayers];
    int layerCount = 0;
    // Number of suitability grids allocated with the grids of the run.
    int suitabilityCount = 0;

    // Run resources.
    std::FILE* logFile = nullptr;
    std::string regionFileName;
    std::string demandFileName;
    std::string editFileName;

    // Warnings about inputs that the run goes on with: the readers log each
    // and leave it here, and the run passes them on to whatever watches it.
    std::vector<std::string> pendingWarnings;

    // Reference system, type names and colours, GeoTIFF outputs.
    GisSettings gis;

    ModelState();
    ModelState(const ModelState&) = delete;
    ModelState& operator=(const ModelState&) = delete;
    ~ModelState();
};

// Starts a run afresh: releases the grids of an earlier run and clears
// every field of ModelData, keeping the run-mode
// flags (calculateProbabilityMode, prepareProbabilityMode, metaModelMode,
// fileCheckEnabled) that the front end set for this run. The file names,
// the log, editFileName and the pending warnings are left as they are.
void clearForNewRun(ModelState& state);

// Number of regions in use: numRegions with region-specific regression, else 1.
int regionsInUse(const ModelState& state);
// The regions in use that the tables hold room for.
int regionsCounted(const ModelState& state);

// Slot of the neighbourhood layer of type t, and of the location-specific layer of type t.
int neighborhoodLayerSlot(const ModelState& state, int t);
int locationSpecificLayerSlot(const ModelState& state, int t);

} // namespace orvane
