#include "io/MainParameters.h"

#include "io/TextFile.h"
#include "model/Fatal.h"
#include "model/Log.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace orvane {

void seedRandomFromClock(ModelState& state)
{
    state.random.seed(static_cast<std::mt19937::result_type>(std::time(nullptr)));
}

namespace {
std::string item(int number, const char* name) { return "item " + std::to_string(number) + " (" + name + ")"; }
std::string item(int number, const char* name, int index)
{
    return "item " + std::to_string(number) + " (" + name + " " + std::to_string(index) + ")";
}
} // namespace

void readMainParameters(ModelState& s)
{
    // Problems that the spine refuses besides the dimension limits: values
    // that would index outside a table, divide by zero or overrun a capacity.
    std::vector<std::string> refusals;
    bool dimensionError = false;

    // 1-2: start time and file names.
    readClock(s);
    logPrintf(s, "-- Start of simulation at: %2d:%02d:%02d.%02d -- \n\n\n", s.clockReading.hours,
              s.clockReading.minutes, s.clockReading.seconds, s.clockReading.hundredths);
    logPrintf(s, " demand file used: %s\n region file used: %s\n", s.demandFileName.c_str(), s.regionFileName.c_str());

    // 3: open main.1. A missing file writes nothing to the log.
    NumberFile in(s, mainParameterFileName);
    if (!in.open()) fatalErrorWithoutLog(s, "no file: main.1 (the main parameter file cannot be opened)");

    // 4-6: dimensions.
    s.numLandUseTypes = in.readInt(item(1, "number of land-use types"));
    s.numRegions = in.readInt(item(2, "number of regions"));
    s.maxFactorsPerEquation = in.readInt(item(3, "number of factors in one equation"));
    s.numDrivers = in.readInt(item(4, "total number of driving factors"));
    logPrintf(s,
              " number of cover types: %d\n number of regions: %d\n number of factors in 1 equation: %d\n total "
              "number of factors: %d\n",
              s.numLandUseTypes, s.numRegions, s.maxFactorsPerEquation, s.numDrivers);
    s.numRows = in.readInt(item(5, "number of rows"));
    s.numCols = in.readInt(item(6, "number of columns"));
    logPrintf(s, " grid specification (rows, columns): %d, %d\n", s.numRows, s.numCols);
    // The limits exceeded, named for the message.
    std::vector<std::string> exceeded;
    auto limit = [&](long long value, long long largest, const char* what) {
        if (value > largest) exceeded.push_back(format("%lld %s, at most %lld", value, what, largest));
    };
    limit(s.numLandUseTypes, maxLandUseTypes, "land-use types");
    limit(s.numRegions, maxRegions, "regions");
    limit(s.maxFactorsPerEquation, maxTermsPerEquation, "factors in one equation");
    limit(s.numDrivers, maxDrivers, "driving factors");
    limit(s.numRows, maxRows, "rows");
    limit(s.numCols, maxCols, "columns");
    if (!exceeded.empty()) dimensionError = true;
    if (s.numLandUseTypes < 1) refusals.push_back("number of land-use types below 1");
    if (s.numDrivers < 1) refusals.push_back("number of driving factors below 1");
    if (s.numRows < 1) refusals.push_back("number of rows below 1");
    if (s.numCols < 1) refusals.push_back("number of columns below 1");

    // 7-8: cell area and corner.
    s.cellArea = in.readDouble(item(7, "cell area"));
    logPrintf(s, " cellsize: %15.10lf\n", s.cellArea);
    if (!(s.cellArea > 0.0)) refusals.push_back("cell area not above 0");
    s.xllCorner = in.readDouble(item(8, "x coordinate of the lower-left corner"));
    s.yllCorner = in.readDouble(item(9, "y coordinate of the lower-left corner"));
    logPrintf(s, " xll and yll coordinates: %f, %f", s.xllCorner, s.yllCorner);

    // 9-10: demand types. Values beyond the 10 entries are read and echoed, not stored.
    logPrintf(s, "\n land use/demand use types: ");
    s.maxDemandType = 0;
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        int demandType = in.readInt(item(10, "demand type of land-use type", t));
        if (t < maxLandUseTypes) s.demandTypeOf[t] = demandType;
        logPrintf(s, "%d ", demandType);
        if (demandType > s.maxDemandType) s.maxDemandType = demandType;
        if (demandType < 0 || demandType >= maxDemandTypes)
            refusals.push_back(format("demand type %d of land-use type %d outside 0 to 9", demandType, t));
    }
    logPrintf(s, "\n number of demand types: %d", s.maxDemandType + 1);

    // 11: elasticities.
    logPrintf(s, "\n elasticity of land use types: ");
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        float value = in.readFloat(item(11, "elasticity of land-use type", t));
        if (t < maxLandUseTypes) s.elasticity[t] = value;
        logPrintf(s, "%3.2f ", double(value));
    }

    // 12-14: iteration mode and limits.
    s.iterationMode = in.readInt(item(12, "iteration mode"));
    s.maxAverageDeviation = in.readFloat(item(13, "maximum average deviation"));
    s.maxIndividualDeviation = in.readFloat(item(14, "maximum individual deviation"));
    logPrintf(s, "\n iteration mode: ");
    logPrintf(s, "%s", s.iterationMode == 0 ? "percentage" : "absolute");
    logPrintf(s, "\n maximum average difference in demand allowed: %f", double(s.maxAverageDeviation));
    logPrintf(s, "\n maximum individual difference in demand allowed: %f", double(s.maxIndividualDeviation));

    // 13: years.
    s.startYear = in.readInt(item(15, "start year"));
    s.endYear = in.readInt(item(16, "end year"));
    logPrintf(s, "\n start: %d end: %d \n", s.startYear, s.endYear);
    if (static_cast<long long>(s.endYear) - s.startYear > maxYearIndex)
        refusals.push_back(format("%lld simulated years, more than 100",
                                  static_cast<long long>(s.endYear) - s.startYear));

    // 14: changing drivers. More than 24 are read and echoed, not stored.
    s.numChangingDrivers = in.readInt(item(17, "number of changing drivers"));
    logPrintf(s, " changing driver numbers: ");
    if (s.numChangingDrivers > maxChangingDrivers)
        refusals.push_back(format("%d changing drivers, more than 24", s.numChangingDrivers));
    for (int i = 0; i < s.numChangingDrivers; ++i) {
        int driver = in.readInt(item(18, "changing driver", i + 1));
        if (i < maxChangingDrivers) s.changingDrivers[i] = driver;
        logPrintf(s, "%d ", driver);
        if (driver < 0 || driver >= s.numDrivers)
            refusals.push_back(format("changing driver %d outside 0 to %d", driver, s.numDrivers - 1));
    }

    // 15-16: switches.
    s.outputSwitch = in.readInt(item(19, "output switch"));
    logPrintf(s, "\n output switch: %d\n", s.outputSwitch);
    s.regionSpecificRegression = in.readInt(item(20, "region specific regression switch"));
    logPrintf(s, " region specific regression switch: %d\n", s.regionSpecificRegression);
    if (s.regionSpecificRegression == 1 && s.numRegions < 1)
        refusals.push_back("region-specific regression with a number of regions below 1");

    // 17: land-use history.
    s.historyMode = in.readInt(item(21, "land-use history mode"));
    logPrintf(s, " random calculation of land use history: ");
    if (s.historyMode >= 1) {
        s.maxAge = in.readInt(item(22, "maximum age"));
        if (s.historyMode == 2) {
            seedRandomFromClock(s);
            logPrintf(s, "randomizer ");
        }
        logPrintf(s, "on   - maximum age: %d\n", s.maxAge);
        if (s.maxAge < 1) refusals.push_back(format("maximum age %d below 1 with random ages", s.maxAge));
    } else {
        logPrintf(s, "off\n");
    }

    // 18: neighbourhood.
    s.neighborhoodSwitch = in.readInt(item(23, "neighborhood switch"));
    logPrintf(s, " neighborhood functions: ");
    if (s.neighborhoodSwitch >= 1) {
        logPrintf(s, "on\n");
        if (s.numDrivers + s.numLandUseTypes > maxLayers) {
            dimensionError = true;
            exceeded.push_back(format("%d grid layers for the driving factors and the neighbourhood layers, at most %d",
                                      s.numDrivers + s.numLandUseTypes, maxLayers));
        }
    } else {
        logPrintf(s, "off\n");
    }

    // 19: location-specific addition.
    logPrintf(s, " location specific addition: ");
    s.locationSpecificSwitch = in.readInt(item(24, "location specific switch"));
    if (s.locationSpecificSwitch >= 1) {
        logPrintf(s, "on, weights: ");
        for (int t = 0; t < s.numLandUseTypes; ++t) {
            float weight = in.readFloat(item(25, "location specific weight of land-use type", t));
            if (t < maxLandUseTypes) s.locationSpecificWeight[t] = weight;
            logPrintf(s, "%3.2f ", double(weight));
        }
        if (s.numDrivers + s.numLandUseTypes > maxLayers) {
            dimensionError = true;
            exceeded.push_back(format("%d grid layers for the driving factors and the location-specific layers, at "
                                      "most %d",
                                      s.numDrivers + s.numLandUseTypes, maxLayers));
        }
    } else {
        logPrintf(s, "off");
    }

    // 20: starting step of the balancing, both bounds inclusive in double.
    s.iterationSeed = in.readFloat(item(26, "seed for iteration"));
    if (double(s.iterationSeed) < 0.001 || double(s.iterationSeed) > 0.1) s.iterationSeed = 0.05f;
    logPrintf(s, "\nseed for iteration: %f ", double(s.iterationSeed));

    // 21: last dimension check; stop on any error recorded.
    if (s.neighborhoodSwitch >= 1 && s.locationSpecificSwitch >= 1 &&
        s.numDrivers + 2 * s.numLandUseTypes > maxLayers) {
        dimensionError = true;
        exceeded.push_back(format("%d grid layers for the driving factors, the neighbourhood and the location-specific "
                                  "layers, at most %d",
                                  s.numDrivers + 2 * s.numLandUseTypes, maxLayers));
    }
    if (!refusals.empty() || dimensionError) {
        std::string text;
        for (const std::string& problem : refusals) text += "\n ERROR in main.1: " + problem;
        if (dimensionError) {
            text += "\n MAXIMUM DIMENSIONS of attribute file EXCEEDED -- Exit (main.1: ";
            for (std::size_t i = 0; i < exceeded.size(); ++i) text += (i > 0 ? "; " : "") + exceeded[i];
            text += ")";
        }
        fatalError(s, text);
    }

    // 22: cell size of the grid headers.
    s.gridCellSize = static_cast<float>(std::sqrt(s.cellArea) * 100.0);
    logPrintf(s, "\n gridsize: %f \n\n", double(s.gridCellSize));
}

} // namespace orvane
