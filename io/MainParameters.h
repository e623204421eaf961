#pragma once

#include "model/ModelState.h"

#include <string>
#include <vector>

namespace orvane {

class NumberFile;

inline constexpr const char* mainParameterFileName = "main.1";

// The 26 items of main.1 as they stand in the file, before any check. Lists
// hold every value read, also beyond the capacities of the model.
struct MainParameterItems {
    int numLandUseTypes = 0;
    int numRegions = 0;
    int maxFactorsPerEquation = 0;
    int numDrivers = 0;
    int numRows = 0;
    int numCols = 0;
    double cellArea = 0.0;
    double xllCorner = 0.0;
    double yllCorner = 0.0;
    std::vector<int> demandTypeOf;
    std::vector<float> elasticity;
    int iterationMode = 0;
    float maxAverageDeviation = 0.0f;
    float maxIndividualDeviation = 0.0f;
    int startYear = 0;
    int endYear = 0;
    int numChangingDrivers = 0;
    std::vector<int> changingDrivers;
    int outputSwitch = 0;
    int regionSpecificRegression = 0;
    int historyMode = 0;
    int maxAge = 0; // read only with random ages (historyMode 1 or more)
    int neighborhoodSwitch = 0;
    int locationSpecificSwitch = 0;
    std::vector<float> locationSpecificWeight; // read only when the switch is 1 or more
    float iterationSeed = 0.0f;                // as read
};

// Reads main.1: writes the start time and the two file names to the log,
// then reads, echoes and checks the items and stores them in the state with
// the derived maxDemandType and gridCellSize. A missing main.1, a missing or
// malformed item, values the model cannot use and dimensions beyond its
// capacities take the fatal path; with largeGrids the rows and columns may
// pass maxRows and maxCols. The generator is not touched: the run seeds it
// from the clock when historyMode is 2.
void readMainParameters(Parameters& parameters, RunResources& resources, bool largeGrids = false);

// The steps of readMainParameters.
MainParameterItems readMainParameterItems(NumberFile& file);
void echoMainParameters(RunResources& log, const MainParameterItems& items);
// The text of the fatal message for the items, or "" when the model can use
// them: each value it cannot use, then the capacities exceeded.
std::string checkMainParameters(const MainParameterItems& items, bool largeGrids = false);
void storeMainParameters(Parameters& parameters, const MainParameterItems& items);

// The starting step of the balancing for a value read: 0.05 in place of a
// value outside 0.001 to 0.1 (both bounds inclusive, compared in double).
float usableIterationSeed(float read);

// Seeds the process-wide generator with the calendar time in seconds.
void seedRandomFromClock(RunResources& resources);

} // namespace orvane
