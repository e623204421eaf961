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

// The keys of an override (model/ModelState.h: ParameterOverride) name
// the items by their meaning (docs/files.md), with ".N" for the value of
// land-use type N (from 0) of a per-type item, or the N-th changing driver
// (from 1): "elasticity.3", "year.end", "changing.driver.1".

// What is wrong with an override whatever main.1 holds (a key that names
// no item, a value that is not what the item holds, an index that is no
// number), or "".
std::string parameterOverrideProblem(const ParameterOverride& override);

// Puts the overrides, in their order, in place of the items read, before
// the items are echoed and checked as ever. A count given anew (types,
// changing.drivers) takes as many values of its lists as it says; the values
// main.1 does not hold, and those of an item main.1 leaves out (max.age,
// location.specific.weight.N) that an override brings in, must be given.
// Throws an unlogged Error naming the override when it cannot be applied.
void applyParameterOverrides(MainParameterItems& items, const std::vector<ParameterOverride>& overrides);

// What applyParameterOverrides would say against the main.1 of the working
// directory, or "" (also when main.1 cannot be read: the run says so).
std::string parameterOverridesProblem(const std::vector<ParameterOverride>& overrides, const std::string& studyFolder = {});

// "KEY=VALUE, KEY=VALUE": the overrides as the log lists them.
std::string parameterOverridesText(const std::vector<ParameterOverride>& overrides);

// Reads main.1: writes the start time and the two file names to the log,
// then reads, echoes and checks the items and stores them in the state with
// the derived maxDemandType and gridCellSize. The overrides of the run
// replace items read (applyParameterOverrides); when there are any, a line
// of the log lists them before the echo, which shows the values used. A missing main.1, a missing or
// malformed item, values the model cannot use and dimensions beyond its
// capacities take the fatal path; with largeGrids the rows and columns may
// pass maxRows and maxCols. The generator is not touched: the run seeds it
// from the clock when historyMode is 2.
void readMainParameters(Parameters& parameters, RunResources& resources, bool largeGrids = false,
                        const std::vector<ParameterOverride>& overrides = {});

// The steps of readMainParameters.
MainParameterItems readMainParameterItems(NumberFile& file);
// Every key of --set, in the order of the items of main.1 (".N" written as
// such).
std::vector<std::string> parameterOverrideKeys();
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
