/*
 * Reads the items of main.1 in their fixed order, lets --set overrides change them by key, echoes
 * them to the log, checks them against the model's capacities and stores them in Parameters.
 * readMainParameters runs these steps in that order and throws an Error listing every fault found.
 * The keys table maps each key name to a member of MainParameterItems. findKey,
 * applyParameterOverrides, parameterOverrideKeys and parameterValues all walk that table, so a key
 * entered there is understood by each of them. parameterOverridesProblem runs the read and
 * override steps on a study folder to report override problems before a run.
 */
#include "io/MainParameters.h"

#include "io/Folders.h"
#include "io/Numbers.h"
#include "io/TextFile.h"
#include "model/Error.h"
#include "model/Log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

void seedRandomFromClock(RunResources& resources)
{
    // std::time counts whole seconds, so two runs started within the same second get the same
    // sequence.
    resources.random.seed(static_cast<std::mt19937::result_type>(std::time(nullptr)));
}

namespace {

// The label each read carries: item(10, "demand type of land-use type", 3) gives "item 10 (demand
// type of land-use type 3)".
std::string item(int number, const char* name) { return "item " + std::to_string(number) + " (" + name + ")"; }
std::string item(int number, const char* name, int index)
{
    return "item " + std::to_string(number) + " (" + name + " " + std::to_string(index) + ")";
}

// The largest demand type, and 0 when all are 0 or below.
int largestDemandType(const std::vector<int>& demandTypes)
{
    // Starting at 0 makes an empty or all-negative list give 0; the echo reports this plus one as
    // the number of demand types.
    int largest = 0;
    for (int demandType : demandTypes)
        if (demandType > largest) largest = demandType;
    return largest;
}

} // namespace

float usableIterationSeed(float read)
{
    // Values from 0.001 to 0.1 are kept and any other becomes 0.05: 0.02 stays, 0.5 and 0 become
    // 0.05.
    return double(read) < 0.001 || double(read) > 0.1 ? 0.05f : read;
}

MainParameterItems readMainParameterItems(NumberFile& in)
{
    // The items are read strictly in main.1's order, and each list takes its length from a count
    // read before it. Item 22 is read only with history mode 1 or above and item 25 only with the
    // location-specific switch on; otherwise the later items move up.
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
    // Without random ages, maxAge keeps the default of MainParameterItems.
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
    // Demand types are numbered from 0, so their count is the largest plus one.
    logPrintf(log, "\n number of demand types: %d", largestDemandType(p.demandTypeOf) + 1);
    logPrintf(log, "\n elasticity of land use types: ");
    for (float value : p.elasticity) logPrintf(log, "%3.2f ", double(value));

    logPrintf(log, "\n iteration mode: ");
    // Any iteration mode other than 0 is echoed as absolute.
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
        // History mode 2 adds "randomizer"; modes 1 and 2 both print the maximum age.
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
    // The seed is echoed as it will be used, after usableIterationSeed.
    logPrintf(log, "\nseed for iteration: %f ", double(usableIterationSeed(p.iterationSeed)));
}

std::string checkMainParameters(const MainParameterItems& p, bool largeGrids)
{
    // Values that would index outside a table, divide by zero or overrun a
    // capacity, in the order of the items.
    std::vector<std::string> refusals;
    // Each refusal is a value that would index outside a table, divide by zero or overrun a
    // capacity. All of them are gathered rather than stopping at the first.
    if (p.numLandUseTypes < 1) refusals.push_back("number of land-use types below 1");
    if (p.numDrivers < 1) refusals.push_back("number of driving factors below 1");
    if (p.numRows < 1) refusals.push_back("number of rows below 1");
    if (p.numCols < 1) refusals.push_back("number of columns below 1");
    if (!(p.cellArea > 0.0)) refusals.push_back("cell area not above 0");
    // Demand types index tables of maxDemandTypes entries.
    for (std::size_t t = 0; t < p.demandTypeOf.size(); ++t)
        if (p.demandTypeOf[t] < 0 || p.demandTypeOf[t] >= maxDemandTypes)
            refusals.push_back(format("demand type %d of land-use type %zu outside 0 to 9", p.demandTypeOf[t], t));
    // The difference is taken in long long so that extreme years cannot overflow int.
    const long long years = static_cast<long long>(p.endYear) - p.startYear;
    if (years > maxYearIndex) refusals.push_back(format("%lld simulated years, more than 100", years));
    if (p.numChangingDrivers > maxChangingDrivers)
        refusals.push_back(format("%d changing drivers, more than 24", p.numChangingDrivers));
    // Changing drivers are driver numbers, so they must lie in 0..numDrivers-1.
    for (int driver : p.changingDrivers)
        if (driver < 0 || driver >= p.numDrivers)
            refusals.push_back(format("changing driver %d outside 0 to %d", driver, p.numDrivers - 1));
    if (p.regionSpecificRegression == 1 && p.numRegions < 1)
        refusals.push_back("region-specific regression with a number of regions below 1");
    if (p.historyMode >= 1 && p.maxAge < 1)
        refusals.push_back(format("maximum age %d below 1 with random ages", p.maxAge));

    // The capacities of the model, named for the message.
    std::vector<std::string> exceeded;
    // Takes long long so every count compares without overflow and prints with %lld.
    auto limit = [&](long long value, long long largest, const char* what) {
        if (value > largest) exceeded.push_back(format("%lld %s, at most %lld", value, what, largest));
    };
    limit(p.numLandUseTypes, maxLandUseTypes, "land-use types");
    limit(p.numRegions, maxRegions, "regions");
    limit(p.maxFactorsPerEquation, maxTermsPerEquation, "factors in one equation");
    limit(p.numDrivers, maxDrivers, "driving factors");
    // Marks where the grid limits begin, so gridTooLarge is true only when rows or columns were
    // exceeded and the --large-grids hint is shown only then.
    const std::size_t beforeGrid = exceeded.size();
    // With large grids, rows and columns are limited by memory alone.
    if (!largeGrids) {
        limit(p.numRows, maxRows, "rows");
        limit(p.numCols, maxCols, "columns");
    }
    const bool gridTooLarge = exceeded.size() > beforeGrid;
    // The grid layers: the driving factors, then one neighbourhood layer and
    // one location-specific layer per type when these are on.
    const int withOneSet = p.numDrivers + p.numLandUseTypes;
    // Each switch adds one layer per type: 20 drivers and 8 types give 28 layers with one switch
    // on and 36 with both, each compared with maxLayers.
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
    // Refusals come first, one per line, then all capacity overruns in one line.
    for (const std::string& problem : refusals) text += "\n ERROR in main.1: " + problem;
    if (!exceeded.empty()) {
        text += "\n MAXIMUM DIMENSIONS of attribute file EXCEEDED -- Exit (main.1: ";
        for (std::size_t i = 0; i < exceeded.size(); ++i) text += (i > 0 ? "; " : "") + exceeded[i];
        text += ")";
        if (gridTooLarge)
            text += "\n larger grids run with --large-grids (in the window: Mode > Large grids), as far as memory "
                    "allows";
    }
    // An empty text means main.1 passed every check.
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
    // Kept so the number of demand types is maxDemandType + 1.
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
    // The stored seed is the one that will be used, not the one read.
    s.iterationSeed = usableIterationSeed(p.iterationSeed);
}

namespace {

// The keys of --set and of run.json: an item of main.1 by its meaning, in
// the order of main.1. A list item holds one value per land-use type or per
// changing driver, and its key takes the index: elasticity.3.
using Scalar = std::variant<int MainParameterItems::*, float MainParameterItems::*, double MainParameterItems::*>;
using List = std::variant<std::vector<int> MainParameterItems::*, std::vector<float> MainParameterItems::*>;
// Land-use types are indexed from 0 and changing drivers from 1, both in keys and in messages.
enum class Index { type, changingDriver };
struct ScalarKey {
    const char* name;
    Scalar item;
};
struct ListKey {
    const char* name;
    Index index;
    List item;
};
using Key = std::variant<ScalarKey, ListKey>;

// The order follows main.1 and sets the order of parameterValues. "changing.drivers" is a scalar
// found by exact match, so it is never taken for the list "changing.driver".
const Key keys[] = {
    ScalarKey{"types", &MainParameterItems::numLandUseTypes},
    ScalarKey{"regions", &MainParameterItems::numRegions},
    ScalarKey{"factors.per.equation", &MainParameterItems::maxFactorsPerEquation},
    ScalarKey{"drivers", &MainParameterItems::numDrivers},
    ScalarKey{"rows", &MainParameterItems::numRows},
    ScalarKey{"columns", &MainParameterItems::numCols},
    ScalarKey{"cell.area", &MainParameterItems::cellArea},
    ScalarKey{"xll.corner", &MainParameterItems::xllCorner},
    ScalarKey{"yll.corner", &MainParameterItems::yllCorner},
    ListKey{"demand.type", Index::type, &MainParameterItems::demandTypeOf},
    ListKey{"elasticity", Index::type, &MainParameterItems::elasticity},
    ScalarKey{"iteration.mode", &MainParameterItems::iterationMode},
    ScalarKey{"max.average.deviation", &MainParameterItems::maxAverageDeviation},
    ScalarKey{"max.individual.deviation", &MainParameterItems::maxIndividualDeviation},
    ScalarKey{"year.start", &MainParameterItems::startYear},
    ScalarKey{"year.end", &MainParameterItems::endYear},
    ScalarKey{"changing.drivers", &MainParameterItems::numChangingDrivers},
    ListKey{"changing.driver", Index::changingDriver, &MainParameterItems::changingDrivers},
    ScalarKey{"output.switch", &MainParameterItems::outputSwitch},
    ScalarKey{"region.specific.regression", &MainParameterItems::regionSpecificRegression},
    ScalarKey{"history.mode", &MainParameterItems::historyMode},
    ScalarKey{"max.age", &MainParameterItems::maxAge},
    ScalarKey{"neighbourhood.switch", &MainParameterItems::neighborhoodSwitch},
    ScalarKey{"location.specific.switch", &MainParameterItems::locationSpecificSwitch},
    ListKey{"location.specific.weight", Index::type, &MainParameterItems::locationSpecificWeight},
    ScalarKey{"iteration.seed", &MainParameterItems::iterationSeed},
};

// The overload is chosen by the member's type, so each key is parsed as its item's type.
bool parseAs(std::string_view text, int& value) { return parseInt(text, value); }
bool parseAs(std::string_view text, float& value) { return parseFloat(text, value); }
bool parseAs(std::string_view text, double& value) { return parseDouble(text, value); }
const char* kindOfValue(int) { return "an integer"; }
const char* kindOfValue(float) { return "a number"; }
const char* kindOfValue(double) { return "a number"; }

// A key taken apart: the item it names and, for a list, the index.
struct KeyFound {
    // On success exactly one of scalar and list is set; otherwise both are null and problem says
    // why.
    const ScalarKey* scalar = nullptr;
    const ListKey* list = nullptr;
    long long index = 0;
    std::string problem;
};

KeyFound findKey(const std::string& key)
{
    KeyFound found;
    // Scalars must match the whole key.
    for (const Key& any : keys)
        if (const ScalarKey* k = std::get_if<ScalarKey>(&any); k && key == k->name) found.scalar = k;
    if (found.scalar) return found;
    for (const Key& any : keys) {
        const ListKey* list = std::get_if<ListKey>(&any);
        if (!list) continue;
        const ListKey& k = *list;
        const std::size_t length = std::string(k.name).size();
        // A list key is its name alone or its name followed by '.': "elasticity.3" matches
        // elasticity, "elasticityX" does not, and "elasticity" falls to the "needs .N" message
        // below.
        if (key.compare(0, length, k.name) != 0 || (key.size() > length && key[length] != '.')) continue;
        const char* what = k.index == Index::type ? "the land-use type, from 0" : "the changing driver, from 1";
        if (key.size() <= length + 1) {
            found.problem = std::string(k.name) + " needs .N, " + what;
            return found;
        }
        const std::string index = key.substr(length + 1);
        // Only plain digits, at most nine of them, so stoll cannot overflow and "elasticity.-1" is
        // refused.
        if (index.size() > 9 || index.find_first_not_of("0123456789") != std::string::npos) {
            found.problem = index + " is no index (.N, " + what + ")";
            return found;
        }
        found.list = &k;
        found.index = std::stoll(index);
        return found;
    }
    found.problem = "no item of main.1 has the key " + key;
    return found;
}

std::string valueProblem(const KeyFound& found, const std::string& value)
{
    // sample is a default value of the item's type; only its type matters, choosing the parse and
    // the wording.
    auto check = [&](auto sample) {
        return parseAs(value, sample) ? std::string() : value + " is not " + kindOfValue(sample);
    };
    if (found.scalar)
        return std::visit([&](auto member) { return check(MainParameterItems{}.*member); }, found.scalar->item);
    // For a list the element type is taken from the vector's value_type.
    return std::visit([&](auto member) { return check(typename std::decay_t<decltype(MainParameterItems{}.*member)>::value_type{}); },
                      found.list->item);
}

std::string named(const ParameterOverride& o) { return "--set " + o.key + "=" + o.value + ": "; }

} // namespace

std::vector<std::string> parameterOverrideKeys()
{
    std::vector<std::string> names;
    for (const Key& any : keys)
        std::visit(
            [&](const auto& k) {
                // List keys are shown with .N standing for the index.
                if constexpr (std::is_same_v<std::decay_t<decltype(k)>, ListKey>)
                    names.push_back(std::string(k.name) + ".N");
                else
                    names.push_back(k.name);
            },
            any);
    return names;
}

std::string parameterOverrideProblem(const ParameterOverride& o)
{
    const KeyFound found = findKey(o.key);
    if (!found.problem.empty()) return found.problem;
    // Index 0 is refused only for changing drivers. Upper bounds depend on the counts after the
    // overrides, so applyParameterOverrides checks them.
    if (found.list && found.list->index == Index::changingDriver && found.index < 1)
        return "the changing drivers count from 1";
    return valueProblem(found, o.value);
}

void applyParameterOverrides(MainParameterItems& items, const std::vector<ParameterOverride>& overrides)
{
    // What main.1 held of the items it reads only at times.
    const bool maxAgeRead = items.historyMode >= 1;
    // The scalars first, as they decide the lengths of the lists; the values
    // of the lists by item and index, the last one given counting.
    std::map<std::pair<const ListKey*, long long>, const ParameterOverride*> listValues;
    // Scalars are set in the order given, so a later value for the same key wins. List values are
    // only collected, by item and index, to be written once the counts are final.
    for (const ParameterOverride& o : overrides) {
        const std::string problem = parameterOverrideProblem(o);
        if (!problem.empty()) throw Error("\n " + named(o) + problem, mainParameterFileName);
        const KeyFound found = findKey(o.key);
        if (found.scalar)
            std::visit([&](auto member) { parseAs(o.value, items.*member); }, found.scalar->item);
        else
            listValues[{found.list, found.index}] = &o;
    }
    // Turning on random ages by --set needs a maximum age given by --set too.
    if (items.historyMode >= 1 && !maxAgeRead) {
        bool given = false;
        for (const ParameterOverride& o : overrides) given = given || o.key == "max.age";
        if (!given)
            throw Error("\n --set history.mode=" + std::to_string(items.historyMode) +
                                      ": main.1 gives no maximum age; give it with --set max.age=A",
                                  mainParameterFileName);
    }
    for (const Key& any : keys) {
        const ListKey* list = std::get_if<ListKey>(&any);
        if (!list) continue;
        const ListKey& k = *list;
        const bool typed = k.index == Index::type;
        // Lengths come from the counts after overrides, so --set types=6 makes the type lists six
        // long.
        int length = typed ? items.numLandUseTypes : items.numChangingDrivers;
        // With the location-specific addition off, its weights have length 0 and any weight given
        // is refused.
        const bool switchedOff =
            k.item == List(&MainParameterItems::locationSpecificWeight) && items.locationSpecificSwitch < 1;
        if (switchedOff) length = 0;
        length = std::max(length, 0);
        const int first = typed ? 0 : 1;
        for (const auto& [place, o] : listValues) {
            // An index at or beyond the length is refused: with 5 types, elasticity.5 gives 5 - 0
            // = 5, not below 5, and the message says 0 to 4; with 2 changing drivers,
            // changing.driver.3 gives 2 and the message says 1 to 2.
            if (place.first != &k || place.second - first < length) continue;
            if (switchedOff)
                throw Error("\n " + named(*o) + "the location-specific addition is off in this run " +
                                "(location.specific.switch)",
                            mainParameterFileName);
            const std::string range = length == 0 ? std::string("it has none")
                                      : typed       ? format("0 to %d", length - 1)
                                                    : format("1 to %d", length);
            throw Error("\n " + named(*o) +
                            format("no %s %lld in this run (%s)", typed ? "land-use type" : "changing driver",
                                   place.second, range.c_str()),
                        mainParameterFileName);
        }
        std::visit(
            [&](auto member) {
                auto& list = items.*member;
                // Values the run needs that main.1 does not hold must be given.
                for (long long i = static_cast<long long>(list.size()); i < length; ++i)
                    if (!listValues.count({&k, i + first}))
                        throw Error("\n " + format("--set: main.1 holds no %s.%lld for this run; give it with "
                                                     "--set %s.%lld=VALUE",
                                                     k.name, i + first, k.name, i + first),
                                              mainParameterFileName);
                // Shrinking a count drops main.1's values beyond it; growing it fills the new
                // places from the overrides written next.
                list.resize(std::size_t(length));
                for (const auto& [place, o] : listValues)
                    if (place.first == &k) parseAs(o->value, list[std::size_t(place.second - first)]);
            },
            k.item);
    }
}

std::string parameterOverridesProblem(const std::vector<ParameterOverride>& overrides, const std::string& studyFolder)
{
    // A RunResources is built only so that main.1 is looked for in the given study folder.
    RunResources study;
    study.studyFolder = studyFolder;
    NumberFile in(mainParameterFileName, studyPath(study, mainParameterFileName));
    // A missing main.1 and a faulty one return no problem here, leaving them to the run's own
    // messages.
    if (!in.open()) return std::string();
    MainParameterItems items;
    try {
        items = readMainParameterItems(in);
    } catch (const Error&) {
        return std::string(); // the run says what is wrong with main.1
    }
    try {
        applyParameterOverrides(items, overrides);
    } catch (const Error& error) {
        // Only the first override problem is returned, as applyParameterOverrides throws on it.
        return error.message();
    }
    return std::string();
}

std::string parameterOverridesText(const std::vector<ParameterOverride>& overrides)
{
    std::string text;
    // Joined for the log as "types=5, elasticity.2=0.3".
    for (const ParameterOverride& o : overrides) text += (text.empty() ? "" : ", ") + o.key + "=" + o.value;
    return text;
}

namespace {

// The items as the run uses them, by their keys, in the order of main.1.
std::vector<ParameterValue> parameterValues(const MainParameterItems& p)
{
    std::vector<ParameterValue> values;
    auto whole = [&](const std::string& key, long long value) { values.push_back({key, double(value), true}); };
    auto decimal = [&](const std::string& key, double value) { values.push_back({key, value, false}); };
    // A float item as its shortest decimal, so that 0.8 reads 0.8.
    auto single = [&](const std::string& key, float value) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        decimal(key, std::strtod(std::string(text, end).c_str(), nullptr));
    };
    // int items are marked whole, while float and double items are stored as decimals.
    auto put = [&](const std::string& key, auto value) {
        if constexpr (std::is_same_v<decltype(value), int>) whole(key, value);
        else if constexpr (std::is_same_v<decltype(value), float>) single(key, value);
        else decimal(key, value);
    };
    for (const Key& any : keys) {
        if (const ScalarKey* k = std::get_if<ScalarKey>(&any)) {
            // The maximum age is an item of main.1 only with ages kept.
            if (k->item == Scalar(&MainParameterItems::maxAge) && p.historyMode < 1) continue;
            std::visit([&](auto member) { put(k->name, p.*member); }, k->item);
            continue;
        }
        const ListKey& k = std::get<ListKey>(any);
        // Keys carry the index as --set takes it: the first changing driver is changing.driver.1
        // and the first elasticity is elasticity.0.
        const std::size_t first = k.index == Index::type ? 0 : 1;
        std::visit(
            [&](auto member) {
                const auto& list = p.*member;
                for (std::size_t i = 0; i < list.size(); ++i) put(format("%s.%zu", k.name, i + first), list[i]);
            },
            k.item);
    }
    return values;
}

} // namespace

void readMainParameters(Parameters& s, RunResources& resources, bool largeGrids,
                        const std::vector<ParameterOverride>& overrides)
{
    // The start time is logged before main.1 is opened.
    readClock(resources);
    logPrintf(resources, "-- Start of simulation at: %2d:%02d:%02d.%02d -- \n\n\n", resources.clockReading.hours,
              resources.clockReading.minutes, resources.clockReading.seconds, resources.clockReading.hundredths);
    logPrintf(resources, " demand file used: %s\n region file used: %s\n", resources.demandFileName.c_str(), resources.regionFileName.c_str());

    // A missing main.1 writes nothing to the log.
    NumberFile in(mainParameterFileName, studyPath(resources, mainParameterFileName));
    // Thrown unlogged, in keeping with a missing main.1 writing nothing to the log.
    if (!in.open()) throw Error::unlogged("no file: main.1 (the main parameter file cannot be opened)", mainParameterFileName);
    MainParameterItems items = readMainParameterItems(in);
    // Overrides are applied before the echo, so the log shows the values the run uses, and they
    // are also listed as given.
    if (!overrides.empty()) {
        applyParameterOverrides(items, overrides);
        logPrintf(resources, " parameters set for this run: %s\n", parameterOverridesText(overrides).c_str());
    }
    echoMainParameters(resources, items);
    // Storing and recording the values used come before the check, so parametersUsed is filled
    // even when the check throws.
    storeMainParameters(s, items);
    resources.parametersUsed = parameterValues(items);
    const std::string faults = checkMainParameters(items, largeGrids);
    // All faults found are thrown together in one Error naming main.1.
    if (!faults.empty()) throw Error(faults, mainParameterFileName);

    // The cell side of the grid headers.
    s.gridCellSize = static_cast<float>(std::sqrt(s.cellArea) * 100.0);
    logPrintf(resources, "\n gridsize: %f \n\n", double(s.gridCellSize));
}

} // namespace orvane
