#include "io/MainParameters.h"

#include "io/TextFile.h"
#include "model/Error.h"
#include "model/Log.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace orvane {

void seedRandomFromClock(RunResources& resources)
{
    resources.random.seed(static_cast<std::mt19937::result_type>(std::time(nullptr)));
}

namespace {

std::string item(int number, const char* name) { return "item " + std::to_string(number) + " (" + name + ")"; }
std::string item(int number, const char* name, int index)
{
    return "item " + std::to_string(number) + " (" + name + " " + std::to_string(index) + ")";
}

// The largest demand type, and 0 when all are 0 or below.
int largestDemandType(const std::vector<int>& demandTypes)
{
    int largest = 0;
    for (int demandType : demandTypes)
        if (demandType > largest) largest = demandType;
    return largest;
}

} // namespace

float usableIterationSeed(float read)
{
    return double(read) < 0.001 || double(read) > 0.1 ? 0.05f : read;
}

MainParameterItems readMainParameterItems(NumberFile& in)
{
    MainParameterItems p;
    p.numLandUseTypes = in.readInt(item(1, "number of land-use types"));
    p.numRegions = in.readInt(item(2, "number of regions"));
    p.maxFactorsPerEquation = in.readInt(item(3, "number of factors in one equation"));
    p.numDrivers = in.readInt(item(4, "total number of driving factors"));
    p.numRows = in.readInt(item(5, "number of rows"));
    p.numCols = in.readInt(item(6, "number of columns"));
    p.cellArea = in.readDouble(item(7, "cell area"));
    p.xllCorner = in.readDouble(item(8, "x coordinate of the lower-left corner"));
    p.yllCorner = in.readDouble(item(9, "y coordinate of the lower-left corner"));
    for (int t = 0; t < p.numLandUseTypes; ++t)
        p.demandTypeOf.push_back(in.readInt(item(10, "demand type of land-use type", t)));
    for (int t = 0; t < p.numLandUseTypes; ++t)
        p.elasticity.push_back(in.readFloat(item(11, "elasticity of land-use type", t)));
    p.iterationMode = in.readInt(item(12, "iteration mode"));
    p.maxAverageDeviation = in.readFloat(item(13, "maximum average deviation"));
    p.maxIndividualDeviation = in.readFloat(item(14, "maximum individual deviation"));
    p.startYear = in.readInt(item(15, "start year"));
    p.endYear = in.readInt(item(16, "end year"));
    p.numChangingDrivers = in.readInt(item(17, "number of changing drivers"));
    for (int i = 0; i < p.numChangingDrivers; ++i)
        p.changingDrivers.push_back(in.readInt(item(18, "changing driver", i + 1)));
    p.outputSwitch = in.readInt(item(19, "output switch"));
    p.regionSpecificRegression = in.readInt(item(20, "region specific regression switch"));
    p.historyMode = in.readInt(item(21, "land-use history mode"));
    if (p.historyMode >= 1) p.maxAge = in.readInt(item(22, "maximum age"));
    p.neighborhoodSwitch = in.readInt(item(23, "neighborhood switch"));
    p.locationSpecificSwitch = in.readInt(item(24, "location specific switch"));
    if (p.locationSpecificSwitch >= 1)
        for (int t = 0; t < p.numLandUseTypes; ++t)
            p.locationSpecificWeight.push_back(in.readFloat(item(25, "location specific weight of land-use type", t)));
    p.iterationSeed = in.readFloat(item(26, "seed for iteration"));
    // Anything after item 26 is the modeller's notes.
    return p;
}

void echoMainParameters(RunResources& log, const MainParameterItems& p)
{
    logPrintf(log,
              " number of cover types: %d\n number of regions: %d\n number of factors in 1 equation: %d\n total "
              "number of factors: %d\n",
              p.numLandUseTypes, p.numRegions, p.maxFactorsPerEquation, p.numDrivers);
    logPrintf(log, " grid specification (rows, columns): %d, %d\n", p.numRows, p.numCols);
    logPrintf(log, " cellsize: %15.10lf\n", p.cellArea);
    logPrintf(log, " xll and yll coordinates: %f, %f", p.xllCorner, p.yllCorner);

    logPrintf(log, "\n land use/demand use types: ");
    for (int demandType : p.demandTypeOf) logPrintf(log, "%d ", demandType);
    logPrintf(log, "\n number of demand types: %d", largestDemandType(p.demandTypeOf) + 1);
    logPrintf(log, "\n elasticity of land use types: ");
    for (float value : p.elasticity) logPrintf(log, "%3.2f ", double(value));

    logPrintf(log, "\n iteration mode: ");
    logPrintf(log, "%s", p.iterationMode == 0 ? "percentage" : "absolute");
    logPrintf(log, "\n maximum average difference in demand allowed: %f", double(p.maxAverageDeviation));
    logPrintf(log, "\n maximum individual difference in demand allowed: %f", double(p.maxIndividualDeviation));
    logPrintf(log, "\n start: %d end: %d \n", p.startYear, p.endYear);

    logPrintf(log, " changing driver numbers: ");
    for (int driver : p.changingDrivers) logPrintf(log, "%d ", driver);
    logPrintf(log, "\n output switch: %d\n", p.outputSwitch);
    logPrintf(log, " region specific regression switch: %d\n", p.regionSpecificRegression);

    logPrintf(log, " random calculation of land use history: ");
    if (p.historyMode >= 1) {
        if (p.historyMode == 2) logPrintf(log, "randomizer ");
        logPrintf(log, "on   - maximum age: %d\n", p.maxAge);
    } else {
        logPrintf(log, "off\n");
    }
    logPrintf(log, " neighborhood functions: %s", p.neighborhoodSwitch >= 1 ? "on\n" : "off\n");
    logPrintf(log, " location specific addition: ");
    if (p.locationSpecificSwitch >= 1) {
        logPrintf(log, "on, weights: ");
        for (float weight : p.locationSpecificWeight) logPrintf(log, "%3.2f ", double(weight));
    } else {
        logPrintf(log, "off");
    }
    logPrintf(log, "\nseed for iteration: %f ", double(usableIterationSeed(p.iterationSeed)));
}

std::string checkMainParameters(const MainParameterItems& p, bool largeGrids)
{
    // Values that would index outside a table, divide by zero or overrun a
    // capacity, in the order of the items.
    std::vector<std::string> refusals;
    if (p.numLandUseTypes < 1) refusals.push_back("number of land-use types below 1");
    if (p.numDrivers < 1) refusals.push_back("number of driving factors below 1");
    if (p.numRows < 1) refusals.push_back("number of rows below 1");
    if (p.numCols < 1) refusals.push_back("number of columns below 1");
    if (!(p.cellArea > 0.0)) refusals.push_back("cell area not above 0");
    for (std::size_t t = 0; t < p.demandTypeOf.size(); ++t)
        if (p.demandTypeOf[t] < 0 || p.demandTypeOf[t] >= maxDemandTypes)
            refusals.push_back(format("demand type %d of land-use type %zu outside 0 to 9", p.demandTypeOf[t], t));
    const long long years = static_cast<long long>(p.endYear) - p.startYear;
    if (years > maxYearIndex) refusals.push_back(format("%lld simulated years, more than 100", years));
    if (p.numChangingDrivers > maxChangingDrivers)
        refusals.push_back(format("%d changing drivers, more than 24", p.numChangingDrivers));
    for (int driver : p.changingDrivers)
        if (driver < 0 || driver >= p.numDrivers)
            refusals.push_back(format("changing driver %d outside 0 to %d", driver, p.numDrivers - 1));
    if (p.regionSpecificRegression == 1 && p.numRegions < 1)
        refusals.push_back("region-specific regression with a number of regions below 1");
    if (p.historyMode >= 1 && p.maxAge < 1)
        refusals.push_back(format("maximum age %d below 1 with random ages", p.maxAge));

    // The capacities of the model, named for the message.
    std::vector<std::string> exceeded;
    auto limit = [&](long long value, long long largest, const char* what) {
        if (value > largest) exceeded.push_back(format("%lld %s, at most %lld", value, what, largest));
    };
    limit(p.numLandUseTypes, maxLandUseTypes, "land-use types");
    limit(p.numRegions, maxRegions, "regions");
    limit(p.maxFactorsPerEquation, maxTermsPerEquation, "factors in one equation");
    limit(p.numDrivers, maxDrivers, "driving factors");
    const std::size_t beforeGrid = exceeded.size();
    if (!largeGrids) {
        limit(p.numRows, maxRows, "rows");
        limit(p.numCols, maxCols, "columns");
    }
    const bool gridTooLarge = exceeded.size() > beforeGrid;
    // The grid layers: the driving factors, then one neighbourhood layer and
    // one location-specific layer per type when these are on.
    const int withOneSet = p.numDrivers + p.numLandUseTypes;
    if (p.neighborhoodSwitch >= 1 && withOneSet > maxLayers)
        exceeded.push_back(format("%d grid layers for the driving factors and the neighbourhood layers, at most %d",
                                  withOneSet, maxLayers));
    if (p.locationSpecificSwitch >= 1 && withOneSet > maxLayers)
        exceeded.push_back(format("%d grid layers for the driving factors and the location-specific layers, at most "
                                  "%d",
                                  withOneSet, maxLayers));
    const int withBoth = p.numDrivers + 2 * p.numLandUseTypes;
    if (p.neighborhoodSwitch >= 1 && p.locationSpecificSwitch >= 1 && withBoth > maxLayers)
        exceeded.push_back(format("%d grid layers for the driving factors, the neighbourhood and the location-specific "
                                  "layers, at most %d",
                                  withBoth, maxLayers));

    std::string text;
    for (const std::string& problem : refusals) text += "\n ERROR in main.1: " + problem;
    if (!exceeded.empty()) {
        text += "\n MAXIMUM DIMENSIONS of attribute file EXCEEDED -- Exit (main.1: ";
        for (std::size_t i = 0; i < exceeded.size(); ++i) text += (i > 0 ? "; " : "") + exceeded[i];
        text += ")";
        if (gridTooLarge)
            text += "\n larger grids run with --large-grids (in the window: Mode > Large grids), as far as memory "
                    "allows";
    }
    return text;
}

void storeMainParameters(Parameters& s, const MainParameterItems& p)
{
    s.numLandUseTypes = p.numLandUseTypes;
    s.numRegions = p.numRegions;
    s.maxFactorsPerEquation = p.maxFactorsPerEquation;
    s.numDrivers = p.numDrivers;
    s.numRows = p.numRows;
    s.numCols = p.numCols;
    s.cellArea = p.cellArea;
    s.xllCorner = p.xllCorner;
    s.yllCorner = p.yllCorner;
    // Lists beyond the capacities are only read and echoed: the check has
    // refused them.
    for (std::size_t t = 0; t < p.demandTypeOf.size() && t < std::size_t(maxLandUseTypes); ++t) {
        s.demandTypeOf[t] = p.demandTypeOf[t];
        s.elasticity[t] = p.elasticity[t];
    }
    s.maxDemandType = largestDemandType(p.demandTypeOf);
    s.iterationMode = p.iterationMode;
    s.maxAverageDeviation = p.maxAverageDeviation;
    s.maxIndividualDeviation = p.maxIndividualDeviation;
    s.startYear = p.startYear;
    s.endYear = p.endYear;
    s.numChangingDrivers = p.numChangingDrivers;
    for (std::size_t i = 0; i < p.changingDrivers.size() && i < std::size_t(maxChangingDrivers); ++i)
        s.changingDrivers[i] = p.changingDrivers[i];
    s.outputSwitch = p.outputSwitch;
    s.regionSpecificRegression = p.regionSpecificRegression;
    s.historyMode = p.historyMode;
    // Items not in the file keep what the state holds.
    if (p.historyMode >= 1) s.maxAge = p.maxAge;
    s.neighborhoodSwitch = p.neighborhoodSwitch;
    s.locationSpecificSwitch = p.locationSpecificSwitch;
    for (std::size_t t = 0; t < p.locationSpecificWeight.size() && t < std::size_t(maxLandUseTypes); ++t)
        s.locationSpecificWeight[t] = p.locationSpecificWeight[t];
    s.iterationSeed = usableIterationSeed(p.iterationSeed);
}

void readMainParameters(Parameters& s, RunResources& resources, bool largeGrids)
{
    readClock(resources);
    logPrintf(resources, "-- Start of simulation at: %2d:%02d:%02d.%02d -- \n\n\n", resources.clockReading.hours,
              resources.clockReading.minutes, resources.clockReading.seconds, resources.clockReading.hundredths);
    logPrintf(resources, " demand file used: %s\n region file used: %s\n", resources.demandFileName.c_str(), resources.regionFileName.c_str());

    // A missing main.1 writes nothing to the log.
    NumberFile in(mainParameterFileName);
    if (!in.open()) throw Error::unlogged("no file: main.1 (the main parameter file cannot be opened)", mainParameterFileName);
    const MainParameterItems items = readMainParameterItems(in);
    echoMainParameters(resources, items);
    storeMainParameters(s, items);
    const std::string faults = checkMainParameters(items, largeGrids);
    if (!faults.empty()) throw Error(faults, mainParameterFileName);

    // The cell side of the grid headers.
    s.gridCellSize = static_cast<float>(std::sqrt(s.cellArea) * 100.0);
    logPrintf(resources, "\n gridsize: %f \n\n", double(s.gridCellSize));
}

} // namespace orvane
