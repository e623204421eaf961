/*
 * Implements the library interface over the model core. Each call builds its own heap ModelState,
 * reads only the study files it needs, and turns the core's Error into StudyError. Runs and input
 * checks turn RunOptions into RunInputs, optionally spread over the MPI world ranks. They then
 * read the core's JSON run record or check report back into typed results. openRun parses a saved
 * run.json the same way as run does. parametersText rewrites main.1's values in place, keeping
 * every separator and note.
 */
#include "orvane/orvane.h"

#include "distributed/MpiRanks.h"

#include "orvane/maps.h"

#include "api/Support.h"
#include "io/ConversionMatrix.h"
#include "io/Demand.h"
#include "io/Folders.h"
#include "io/GridsInMemory.h"
#include "io/InputFile.h"
#include "io/LandUseTypes.h"
#include "io/MainParameters.h"
#include "io/Numbers.h"
#include "io/TextFile.h"
#include "model/Error.h"
#include "model/Json.h"
#include "model/Log.h"
#include "model/ModelState.h"
#include "run/InputCheck.h"
#include "run/RunObserver.h"
#include "run/RunRecord.h"
#include "run/Simulation.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace orvane {

// Failed falls out of the switch to the shared return, so a value outside the enum is also named
// "failed".
const char* endingName(Ending ending)
{
    switch (ending) {
    case Ending::completed: return "completed";
    case Ending::noSolution: return "no_solution";
    case Ending::stopped: return "stopped";
    case Ending::failed: break;
    }
    return "failed";
}

namespace {

// Reverses endingName for the three named endings only. "failed" and any unknown status text both
// give Ending::failed.
Ending endingOf(const std::string& status)
{
    for (const Ending ending : {Ending::completed, Ending::noSolution, Ending::stopped})
        if (status == endingName(ending)) return ending;
    return Ending::failed;
}

// Copies the options field by field. Overrides keep their given order, so a later setting of a key
// comes after an earlier one.
RunInputs inputsOf(const std::string& folder, const RunOptions& options)
{
    RunInputs inputs;
    inputs.studyFolder = folder;
    inputs.outputFolder = options.output;
    inputs.demandFile = options.demand;
    inputs.regionFile = options.region;
    inputs.regressionFile = options.regression;
    inputs.calculateProbabilityMaps = options.calculateProbabilityMaps;
    inputs.prepareProbabilityMaps = options.prepareProbabilityMaps;
    inputs.metaModel = options.metaModel;
    inputs.fileCheck = options.fileCheck;
    inputs.largeGrids = options.largeGrids;
    inputs.noSolutionReportFile = options.noSolutionReport;
    for (const Setting& setting : options.set) inputs.parameterOverrides.push_back({setting.key, setting.value});
    inputs.randomSeed = options.seed;
    inputs.threads = options.threads;
    inputs.keepLastMaps = options.keepLastMaps;
    for (const GridInput& grid : options.grids) {
        GridInMemory given;
        given.name = grid.name;
        given.rows = grid.rows;
        given.cols = grid.columns;
        // int32 and float32 map directly; any other cell type becomes float64.
        given.type = grid.type == GridInput::CellType::int32     ? GridInMemory::CellType::int32
                     : grid.type == GridInput::CellType::float32 ? GridInMemory::CellType::float32
                                                                 : GridInMemory::CellType::float64;
        given.cells = grid.cells;
        given.noData = grid.noData;
        inputs.grids.push_back(std::move(given));
    }
    return inputs;
}

// Only the GIS output choices are set here; everything else is read later by the run or check
// itself.
std::unique_ptr<ModelState> stateFor(const RunOptions& options)
{
    // The state of a run is large: it lives on the heap, one per run.
    auto state = std::make_unique<ModelState>();
    state->gis.geotiffOutputs = options.geotiff;
    state->gis.crsDefinition = options.crs;
    return state;
}

// A null value becomes nullopt; get<int> throws json's type error on any other non-integer.
std::optional<int> optionalInt(const Json& value)
{
    if (value.is_null()) return std::nullopt;
    return value.get<int>();
}

std::optional<double> optionalDouble(const Json& value)
{
    if (value.is_null()) return std::nullopt;
    return value.get<double>();
}

// The years and ending of a run.json's text, as a result; throws
// json's exceptions on text that is not one.
RunResult resultOfRecord(const Json& record)
{
    RunResult result;
    const Json& inputs = record.at("inputs");
    result.studyFolder = inputs.at("study_folder").get<std::string>();
    result.demand = inputs.at("demand").get<std::string>();
    result.region = inputs.at("region").get<std::string>();
    result.mode = inputs.at("mode").get<std::string>();
    result.started = record.at("timings").at("started").get<std::string>();
    if (inputs.contains("grids")) result.grids = inputs.at("grids").get<std::vector<std::string>>();
    // Only numeric parameters are kept; non-numeric entries are dropped.
    for (const auto& [key, value] : inputs.at("parameters").items())
        if (value.is_number()) result.parameters[key] = value.get<double>();
    for (const auto& [key, value] : inputs.at("overrides").items()) result.set.push_back({key, value.get<std::string>()});
    result.largeGrids = inputs.at("large_grids").get<bool>();
    for (const Json& warning : record.at("warnings")) result.warnings.push_back(warning.get<std::string>());
    for (const Json& y : record.at("years")) {
        YearResult year;
        year.year = y.at("year").get<int>();
        year.index = y.at("index").get<int>();
        year.passes = y.at("passes").get<int>();
        // A null deviation or limit, as in a year without them, reads as 0.
        year.averageDeviation = optionalDouble(y.at("average_deviation")).value_or(0.0);
        year.averageLimit = optionalDouble(y.at("average_limit")).value_or(0.0);
        year.largestDeviation = optionalDouble(y.at("largest_deviation")).value_or(0.0);
        year.largestLimit = optionalDouble(y.at("largest_limit")).value_or(0.0);
        for (const Json& t : y.at("types"))
            year.types.push_back({t.at("type").get<int>(), t.at("name").get<std::string>(),
                                  optionalDouble(t.at("demand")).value_or(0.0),
                                  optionalDouble(t.at("allocated")).value_or(0.0)});
        for (const Json& warning : y.at("warnings")) year.warnings.push_back(warning.get<std::string>());
        result.years.push_back(std::move(year));
    }
    const Json& ending = record.at("ending");
    if (ending.is_null()) {
        // A run that is going on, or one that ended without saying so.
        result.ending = Ending::failed;
        result.message = "the run has not ended";
    } else {
        result.ending = endingOf(ending.at("status").get<std::string>());
        result.message = ending.at("message").get<std::string>();
        if (!ending.at("file").is_null()) result.file = ending.at("file").get<std::string>();
        const Json& place = ending.at("place");
        result.line = optionalInt(place.at("line"));
        result.row = optionalInt(place.at("row"));
        result.column = optionalInt(place.at("column"));
    }
    // completed gives 0, failed gives 1, and no_solution or stopped give 2.
    result.exitStatus = result.ending == Ending::completed ? 0 : result.ending == Ending::failed ? 1 : 2;
    return result;
}

// Parses the JSON of an input check. The table and the JSON text are kept verbatim beside the
// parsed fields. A parse or field error leaves as json's exception, not as Error.
CheckResult checkResultOf(const std::string& json, const std::string& table, int exitStatus)
{
    const Json check = Json::parse(json);
    CheckResult result;
    result.feasible = check.at("feasible").get<bool>();
    result.cellArea = check.at("cell_area").get<double>();
    for (const Json& message : check.at("messages")) result.messages.push_back(message.get<std::string>());
    for (const Json& y : check.at("years")) {
        YearCheck year;
        year.year = y.at("year").get<int>();
        year.index = y.at("index").get<int>();
        year.feasible = y.at("feasible").get<bool>();
        year.studyArea = y.at("study_area").get<double>();
        year.demandSum = y.at("demand_sum").get<double>();
        year.sumTolerance = y.at("sum_tolerance").get<double>();
        year.sumStatus = y.at("sum_status").get<std::string>();
        for (const Json& d : y.at("demand_types")) {
            DemandTypeCheck type;
            type.demandType = d.at("demand_type").get<int>();
            type.types = d.at("types").get<std::vector<int>>();
            type.names = d.at("names").get<std::vector<std::string>>();
            type.demand = d.at("demand").get<double>();
            // Unlike the demand figures of a run result, smallest and largest stay optional rather
            // than defaulting to 0.
            type.smallest = optionalDouble(d.at("smallest"));
            type.largest = optionalDouble(d.at("largest"));
            type.tolerance = d.at("tolerance").get<double>();
            type.status = d.at("status").get<std::string>();
            year.demandTypes.push_back(std::move(type));
        }
        result.years.push_back(std::move(year));
    }
    result.table = table;
    result.json = json;
    result.exitStatus = exitStatus;
    return result;
}

} // namespace

std::string version() { return ORVANE_VERSION; }

ModelLimits modelLimits() { return {maxLandUseTypes, maxRows, maxCols}; }

// Parses the argument into a scratch RunInputs and ORs its two mode flags into options. A mode
// argument can only switch modes on, never off, and whatever else the parse sets is discarded.
void applyModeArgument(RunOptions& options, const std::string& argument)
{
    RunInputs inputs;
    applyModeArgument(inputs, argument);
    options.metaModel = options.metaModel || inputs.metaModel;
    options.prepareProbabilityMaps = options.prepareProbabilityMaps || inputs.prepareProbabilityMaps;
}

// Returns an empty string when the setting is acceptable; otherwise the problem is prefixed with
// "key=value: ".
std::string settingProblem(const Setting& setting)
{
    const std::string problem = parameterOverrideProblem({setting.key, setting.value});
    return problem.empty() ? problem : setting.key + "=" + setting.value + ": " + problem;
}

// An empty folder means the current directory. The folder is checked only here: stat must succeed
// and name a directory, else invalid_argument.
Study::Study(std::string folder) : folder_(std::move(folder))
{
    struct stat info {};
    if (::stat(folder_.empty() ? "." : folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw std::invalid_argument("no study folder " + folder_);
}

// The first setting that is faulty on its own is reported. Only when each passes are they checked
// together against the study folder.
std::string Study::settingsProblem(const std::vector<Setting>& settings) const
{
    std::vector<ParameterOverride> overrides;
    for (const Setting& setting : settings) {
        const std::string problem = settingProblem(setting);
        if (!problem.empty()) return problem;
        overrides.push_back({setting.key, setting.value});
    }
    return parameterOverridesProblem(overrides, folder_);
}

namespace {

// A study's main.1 read into state, the study folder its folder.
void readStudyParameters(ModelState& state, const std::string& folder)
{
    // Both folders point at the study, so any file the reader resolves is looked for there.
    state.studyFolder = folder;
    state.outputFolder = folder;
    // With no log open, the reader writes nothing.
    readMainParameters(state, state);
}

} // namespace

// The public limits must equal the core's, or the build fails.
static_assert(limits::landUseTypes == maxLandUseTypes);
static_assert(limits::years == maxYearIndex);

// count is checked to lie in 0 to the limit before anything is read. readLandUseTypes reads as
// many types as numLandUseTypes says, so it is set first.
std::vector<LandUseType> landUseTypes(const std::string& folder, int count)
{
    if (count < 0 || count > limits::landUseTypes)
        throw StudyError(std::to_string(count) + " land-use types, where the model takes 0 to " +
                         std::to_string(limits::landUseTypes));
    auto state = std::make_unique<ModelState>();
    state->studyFolder = folder;
    state->outputFolder = folder;
    state->numLandUseTypes = count;
    try {
        readLandUseTypes(*state, *state);
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
    std::vector<LandUseType> types;
    for (int t = 0; t < count; ++t)
        types.push_back({t, state->gis.typeNames.at(std::size_t(t)), state->gis.typeColours.at(std::size_t(t))});
    return types;
}

// main.1 is read before the land-use types because it sets numLandUseTypes, which the type reader
// uses.
StudyDescription Study::describe() const
{
    auto state = std::make_unique<ModelState>();
    try {
        readStudyParameters(*state, folder_);
        readLandUseTypes(*state, *state);
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
    const ModelState& s = *state;
    StudyDescription description;
    description.rows = s.numRows;
    description.columns = s.numCols;
    description.cellSize = double(s.gridCellSize);
    description.west = s.xllCorner;
    description.south = s.yllCorner;
    description.cellArea = s.cellArea;
    description.startYear = s.startYear;
    description.endYear = s.endYear;
    description.averageLimit = double(s.maxAverageDeviation);
    description.largestLimit = double(s.maxIndividualDeviation);
    for (int t = 0; t < s.numLandUseTypes; ++t)
        description.types.push_back(
            {t, s.gis.typeNames.at(std::size_t(t)), s.gis.typeColours.at(std::size_t(t))});
    // The number of regression blocks in use, as the study's parameters give it.
    description.regressionBlocks = regionsInUse(s);
    return description;
}

namespace {

// The key of each value main.1 holds, in the order of the file: the keys
// of the items in their order, a list item once for each value read (from
// .0, or .1 for the changing drivers), the maximum age only when main.1
// holds it.
std::vector<std::string> keysOfValues(const MainParameterItems& items)
{
    // Maps each list base to its item count and the index of its first item. For example, three
    // elasticities give elasticity.0 to elasticity.2, while two changing drivers give
    // changing.driver.1 and changing.driver.2.
    const std::map<std::string, std::pair<std::size_t, int>> lists = {
        {"demand.type", {items.demandTypeOf.size(), 0}},
        {"elasticity", {items.elasticity.size(), 0}},
        {"changing.driver", {items.changingDrivers.size(), 1}},
        {"location.specific.weight", {items.locationSpecificWeight.size(), 0}},
    };
    std::vector<std::string> keys;
    for (const std::string& name : parameterOverrideKeys()) {
        // A key ending in ".N" stands for a whole list. Its base must be one of the four above, or
        // lists.at throws out_of_range.
        if (name.size() > 2 && name.compare(name.size() - 2, 2, ".N") == 0) {
            const std::string base = name.substr(0, name.size() - 2);
            const auto& [count, first] = lists.at(base);
            for (std::size_t i = 0; i < count; ++i) keys.push_back(base + "." + std::to_string(i + std::size_t(first)));
            continue;
        }
        // max.age appears only when historyMode is 1 or more.
        if (name == "max.age" && items.historyMode < 1) continue;
        keys.push_back(name);
    }
    return keys;
}

// A setting's key as keysOfValues names it: the index of a list item
// without leading zeros ("elasticity.03" is "elasticity.3").
std::string keyOfValue(const std::string& key)
{
    // Only a key whose part after the last dot is all digits is changed. "max.age" and
    // "demand.type." come back as they are.
    const std::size_t dot = key.rfind('.');
    if (dot == std::string::npos || dot + 1 == key.size() ||
        key.find_first_not_of("0123456789", dot + 1) != std::string::npos)
        return key;
    const std::size_t digits = key.find_first_not_of('0', dot + 1);
    // An index of zeros only, such as "elasticity.00", becomes "elasticity.0".
    return key.substr(0, dot + 1) + (digits == std::string::npos ? "0" : key.substr(digits));
}

} // namespace

// Validates the settings, then reads main.1 both as raw text and as parsed items. Every key must
// exist and the item set must stay unchanged. The text is then rewritten token by token.
std::string Study::parametersText(const std::vector<Setting>& settings) const
{
    const std::string problem = settingsProblem(settings);
    if (!problem.empty()) throw OptionError(problem);
    auto state = std::make_unique<ModelState>();
    state->studyFolder = folder_;
    const std::string path = studyPath(*state, mainParameterFileName);
    std::string text;
    MainParameterItems items;
    try {
        // A false return from readInputFile means the file is missing or unreadable; this becomes
        // a StudyError naming the path.
        if (!readInputFile(mainParameterFileName, parameterFileSizeLimit, text, path))
            throw StudyError("no file " + path + ": the main parameter file cannot be read", path);
        NumberFile in(mainParameterFileName, path);
        in.open();
        items = readMainParameterItems(in);
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
    const std::vector<std::string> keys = keysOfValues(items);

    // The value of each key, the last setting of a key counting; a setting
    // whose item main.1 does not hold, or that would add or drop items,
    // cannot be written in place.
    std::map<std::string, std::string> values;
    // Keys are normalised, so "elasticity.03" and "elasticity.3" write the same value. Map
    // assignment lets the last one win.
    for (const Setting& setting : settings) {
        const std::string key = keyOfValue(setting.key);
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            throw OptionError(setting.key + "=" + setting.value + ": main.1 holds no such item to write it in");
        values[key] = setting.value;
    }
    // Applies the settings to a copy of the parsed items and returns the keys the result would
    // hold. Core errors become OptionError.
    auto keysWith = [&](const std::vector<Setting>& given) {
        MainParameterItems applied = items;
        std::vector<ParameterOverride> overrides;
        for (const Setting& s : given) overrides.push_back({s.key, s.value});
        try {
            applyParameterOverrides(applied, overrides);
        } catch (const Error& error) {
            throw OptionError(error.message());
        }
        return keysOfValues(applied);
    };
    // When all settings together change the key list, each one is tried alone so the message can
    // name the culprits. A setting that throws alone is counted as changing.
    if (keysWith(settings) != keys) {
        std::string named;
        for (const Setting& setting : settings) {
            bool changes = true;
            try {
                changes = keysWith({setting}) != keys;
            } catch (const OptionError&) {
                // Applied alone it lacks a value another setting gives.
            }
            if (changes) named += (named.empty() ? "" : ", ") + setting.key + "=" + setting.value;
        }
        // If no single setting changes the keys and only their combination does, the message names
        // "the settings".
        throw OptionError((named.empty() ? std::string("the settings") : named) +
                          ": changes which items main.1 holds, so it cannot be written in place");
    }

    // The tokens of the file, in order: the first ones are the values of
    // the keys; what follows them (notes) and every separator stay.
    std::string written;
    std::size_t at = 0;
    // Each key takes the next whitespace-separated token from at, and the text between tokens is
    // copied unchanged. For example, "  10 0.5\n" with the second key set to 0.7 becomes "  10
    // 0.7\n".
    for (const std::string& key : keys) {
        std::size_t begin = at;
        while (begin < text.size() && isSpace(text[begin])) ++begin;
        std::size_t end = begin;
        while (end < text.size() && !isSpace(text[end])) ++end;
        // A file with fewer tokens than keys cannot be rewritten.
        if (begin == end) throw StudyError(path + " ends before its item " + key, path);
        written.append(text, at, begin - at);
        const auto found = values.find(key);
        written += found != values.end() ? found->second : text.substr(begin, end - begin);
        at = end;
    }
    // Everything after the last value, such as trailing notes, is copied unchanged.
    written.append(text, at, std::string::npos);
    return written;
}

// Reads main.1 with the options' overrides and grid size, as a run would. It then lists the raster
// files the run would read. Meta-model mode first looks up the lowest driver number.
std::vector<std::string> Study::rasterInputs(const RunOptions& options) const
{
    auto state = std::make_unique<ModelState>();
    const RunInputs inputs = inputsOf(folder_, options);
    try {
        state->studyFolder = folder_;
        state->outputFolder = folder_;
        readMainParameters(*state, *state, options.largeGrids, inputs.parameterOverrides);
        state->regionFileName = options.region;
        state->metaModelMode = options.metaModel ? 1 : 0;
        if (options.metaModel) findLowestDriverNumber(*state, *state, *state);
        return rasterInputsOfRun(*state, *state, *state);
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
}

// Sums the demand over all regression blocks in use, giving one row per year from startYear to
// endYear inclusive. For example, 2000 to 2002 gives 3 rows of numLandUseTypes values each.
std::vector<std::vector<double>> Study::demand(const std::string& demandFile) const
{
    auto state = std::make_unique<ModelState>();
    try {
        readStudyParameters(*state, folder_);
        state->demandFileName = demandFile;
        readDemand(*state, *state, *state);
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
    const ModelState& s = *state;
    const int blocks = regionsInUse(s);
    std::vector<std::vector<double>> demand;
    for (int y = 0; y <= s.endYear - s.startYear; ++y) {
        std::vector<double> row(std::size_t(s.numLandUseTypes), 0.0);
        for (int b = 0; b < blocks; ++b)
            for (int k = 0; k < s.numLandUseTypes; ++k) row[std::size_t(k)] += s.demand[b][k][y];
        demand.push_back(std::move(row));
    }
    return demand;
}

// Runs the simulation with the given observer, or a silent one, and builds the result. Fields
// taken from the record are then overwritten by the outcome's exit status, message and place.
RunResult Study::run(const RunOptions& options, RunObserver* observer) const
{
    RunInputs inputs = inputsOf(folder_, options);
    // A run shared by the processes of MPI: the ranks of MPI_COMM_WORLD.
    const std::unique_ptr<Ranks> world = options.distributed ? worldRanks() : nullptr;
    if (world) inputs.ranks = world.get();
    auto state = stateFor(options);
    RunObserver quiet;
    RunOutcome outcome = runSimulation(*state, inputs, observer ? *observer : quiet);

    const RunRecord& record = outcome.record;
    RunResult result;
    if (record.ending) {
        // The record goes through its own JSON text, the same parsing openRun applies to a saved
        // run.json.
        result = resultOfRecord(Json::parse(runRecordJson(*state, record)));
    } else {
        // A run refused before it began has no record.
        result.ending = outcome.ending == RunEnding::completed || outcome.ending == RunEnding::influenceOnly
                            ? Ending::completed
                            : Ending::failed;
    }
    result.exitStatus = exitStatusOf(outcome.ending);
    result.firstYearMapsOnly = outcome.ending == RunEnding::influenceOnly;
    result.message = outcome.message;
    result.file = outcome.file;
    result.line = outcome.place.line;
    result.row = outcome.place.row;
    result.column = outcome.place.column;
    // The record's output folder comes first, then the one in options, and otherwise the study
    // folder.
    result.outputFolder = !record.outputFolder.empty() ? record.outputFolder
                          : options.output.empty()     ? folder_
                                                       : options.output;
    result.logFile = commandPath(result.outputFolder, logFileName);
    result.logged = outcome.logged;
    result.reportFile = outcome.reportFile;
    result.diagnosis = outcome.diagnosis;
    result.diagnosisFile = outcome.diagnosisFile;
    // Last maps are returned only when both grids exist.
    if (outcome.lastLandUse.allocated() && outcome.lastAges.allocated()) {
        // The grids' cells change owner: no copy.
        auto last = std::make_shared<LastMaps>();
        // For example, start year 2000 and last year index 5 give 2005.
        last->year = state->startYear + outcome.lastYearIndex;
        last->frame.rows = outcome.lastLandUse.rows();
        last->frame.columns = outcome.lastLandUse.cols();
        last->frame.cellSize = double(state->gridCellSize);
        last->frame.west = state->xllCorner;
        last->frame.south = state->yllCorner;
        last->frame.crs = state->gis.studyCrs;
        // detach hands over the buffers, which std::free releases when the last shared_ptr copy
        // goes.
        last->landUse = std::shared_ptr<const std::int32_t>(outcome.lastLandUse.detach(), std::free);
        last->ages = std::shared_ptr<const std::int32_t>(outcome.lastAges.detach(), std::free);
        result.lastMaps = std::move(last);
    }
    return result;
}

// Like run, but it only checks the inputs. The JSON and the table come from the same check, and
// core errors become StudyError.
CheckResult Study::check(const RunOptions& options, RunObserver* observer) const
{
    RunInputs inputs = inputsOf(folder_, options);
    // A check shared by the processes of MPI, as their run would be.
    const std::unique_ptr<Ranks> world = options.distributed ? worldRanks() : nullptr;
    if (world) inputs.ranks = world.get();
    auto state = stateFor(options);
    RunObserver quiet;
    try {
        const InputCheck check = checkInputs(*state, inputs, observer ? *observer : quiet);
        return checkResultOf(inputCheckJson(*state, *state, check), inputCheckTable(*state, *state, check),
                             exitStatusOf(check));
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
}

// Reads run.json from a folder written by an earlier run. The folder is resolved as commandPath
// does, and an empty folder is reported as ".".
RunResult openRun(const std::string& folder)
{
    const std::string path = commandPath(folder, runRecordFileName);
    try {
        std::string text;
        // A record far larger than any run's is not one.
        if (!readInputFile(path, std::uintmax_t(1) << 30, text)) throw StudyError("no " + path, path);
        RunResult result = resultOfRecord(Json::parse(text));
        result.outputFolder = folder.empty() ? "." : folder;
        result.logFile = commandPath(folder, logFileName);
        // A saved record is taken to have a log beside it, in the same folder.
        result.logged = true;
        return result;
    } catch (const Error& error) {
        throw studyErrorOf(error);
    } catch (const Json::exception& error) {
        // Text that is not JSON, or lacks a field resultOfRecord needs, becomes a StudyError
        // naming the path.
        throw StudyError(path + " is not the record of a run (" + error.what() + ")", path);
    }
}

} // namespace orvane
