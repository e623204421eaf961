/*
 * Compares a reference land-use map with a simulated one, optionally against an initial map and
 * within a region, and turns the comparison into a CompareResult with its figures, per-type
 * agreement, change outcomes, text reports and the list of input files. compare first rejects
 * options that are wrong whatever the files hold, then compareFiles loads the maps into a
 * heap-held ModelState, runs compareMaps and copies the figures out. Errors of the model's Error
 * type are rethrown through studyErrorOf. When an outcome map is asked for, the result keeps a
 * shared CompareGrid, so that writeOutcomeMap can later write the grid with the header and
 * reference system the maps were read with; writeOutcomeMap therefore needs a result of compare
 * made with outcomeMap set.
 */
#include "orvane/compare.h"

#include "api/Support.h"
#include "compare/Comparison.h"
#include "compare/Maps.h"
#include "compare/Output.h"
#include "io/FileWriting.h"
#include "io/GdalRaster.h"
#include "io/LandUseTypes.h"
#include "io/RasterFile.h"
#include "io/StudyFiles.h"
#include "model/Error.h"
#include "model/ModelState.h"
#include "run/Memory.h"

#include <algorithm>
#include <stdexcept>

namespace orvane {

// These asserts tie the public count of outcomes and the numbering of ChangeOutcome to the order
// in which figuresOf fills outcomeCounts: index 0 is correct rejections, then hits, wrong hits,
// misses and false alarms.
static_assert(outcomeKinds == changeOutcomeCount);
static_assert(int(ChangeOutcome::correctRejection) == 0 && int(ChangeOutcome::hit) == 1 &&
              int(ChangeOutcome::wrongHit) == 2 && int(ChangeOutcome::miss) == 3 &&
              int(ChangeOutcome::falseAlarm) == 4);

// The state the maps were read with: their grid, header and reference
// system, which the writers of maps take.
struct CompareGrid {
    // The state sits inside a struct that compareFiles holds by shared_ptr, so every CompareResult
    // given that grid points at this one ModelState.
    std::unique_ptr<ModelState> state = std::make_unique<ModelState>();
};

namespace {

// The size test comes first, so the offset passed to compare never goes below zero; an empty tail
// matches any text.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Copies the figures of the comparison into the public result, type by type; a type with no name,
// or an empty one, is labelled by its index, so three types with two names give "type 2" for the
// third.
void figuresOf(const Comparison& comparison, const std::vector<std::string>& typeNames, CompareResult& result)
{
    result.types = comparison.numTypes;
    result.cells = comparison.cells;
    result.confusion = comparison.confusion;
    result.agreement = comparison.agreement;
    result.expectedAgreement = comparison.expectedAgreement;
    result.maximumAgreement = comparison.maximumAgreement;
    result.kappa = comparison.kappa;
    result.kappaLocation = comparison.kappaLocation;
    result.kappaHisto = comparison.kappaHisto;
    result.quantityDisagreement = comparison.quantityDisagreement;
    result.allocationDisagreement = comparison.allocationDisagreement;
    result.exchange = comparison.exchange;
    result.shift = comparison.shift;
    for (std::size_t t = 0; t < comparison.types.size(); ++t) {
        const TypeFigures& figures = comparison.types[t];
        TypeAgreement type;
        type.type = int(t);
        type.name = t < typeNames.size() && !typeNames[t].empty() ? typeNames[t] : "type " + std::to_string(t);
        type.referenceShare = figures.referenceShare;
        type.simulatedShare = figures.simulatedShare;
        type.quantity = figures.quantity;
        type.allocation = figures.allocation;
        type.producersAccuracy = figures.producersAccuracy;
        type.usersAccuracy = figures.usersAccuracy;
        result.perType.push_back(std::move(type));
    }
    result.withInitial = comparison.withInitial;
    const ChangeCounts& change = comparison.change;
    // The order of the counts follows the ChangeOutcome numbering that the asserts at the top
    // check.
    result.outcomeCounts = {change.correctRejections, change.hits, change.wrongHits, change.misses,
                            change.falseAlarms};
    result.figureOfMerit = comparison.figureOfMerit;
    result.nullAgreement = comparison.nullAgreement;
    for (const TransitionMerit& t : comparison.transitions)
        result.transitions.push_back({t.from, t.to, t.hits, t.misses, t.wrongHits, t.falseAlarms, t.figureOfMerit});
    for (const ResolutionAgreement& r : comparison.resolutions)
        result.resolutions.push_back({r.factor, r.agreement, r.quantityDisagreement, r.allocationDisagreement});
}

// The flow: fill ComparisonFiles from the options, load the maps with a memory check, compare
// them, optionally build the outcome grid, then copy the figures, gather the input files and
// render the table, JSON and CSV texts under the display labels.
CompareResult compareFiles(const std::string& reference, const std::string& simulated,
                           const CompareOptions& options)
{
    // Wraps the optional callback so that the steps below can report without testing for it each
    // time.
    const auto progress = [&options](const std::string& text) {
        if (options.progress) options.progress(text);
    };
    ComparisonFiles files;
    files.reference = reference;
    files.simulated = simulated;
    files.initial = options.initial;
    files.region = options.region;
    files.numTypes = options.types;
    files.excludeFixed = options.excludeFixed;
    files.largeGrids = options.largeGrids;

    auto grid = std::make_shared<CompareGrid>();
    ModelState& state = *grid->state;
    state.studyFolder = options.folder;
    // The grids are large: on the heap, for the call alone.
    const auto maps = std::make_unique<LoadedMaps>();
    progress("reading the maps");
    // The callback gets the bytes the loader needs and the grid size, and checkRunMemory weighs
    // them against the memory available; the last argument is 1 only when an outcome map is
    // wanted.
    loadComparedMaps(
        state, files, *maps,
        [](std::uint64_t neededBytes, int numRows, int numCols) {
            checkRunMemory(neededBytes, availableMemoryBytes(), numRows, numCols);
        },
        options.outcomeMap ? 1 : 0);
    CompareResult result;
    // Each load warning goes both to the progress callback, prefixed "warning: ", and into the
    // result.
    for (const std::string& warning : state.pendingWarnings) {
        progress("warning: " + warning);
        result.warnings.push_back(warning);
    }
    const Comparison comparison = compareMaps(maps->compared(), options.resolutions);
    progress(format("compared %lld cells of %d land-use types", static_cast<long long>(comparison.cells),
                    comparison.numTypes));
    // The outcome grid is copied into the result row by row, and the shared grid is kept only
    // here, so writeOutcomeMap refuses a result made without an outcome map.
    if (options.outcomeMap) {
        IntGrid outcome;
        changeOutcomeMap(maps->compared(), outcome);
        result.outcomes.rows = outcome.rows();
        result.outcomes.columns = outcome.cols();
        result.outcomes.cells.assign(outcome.data(), outcome.data() + outcome.size());
        result.grid = grid;
    }

    figuresOf(comparison, state.gis.typeNames, result);
    result.inStudy = maps->inStudy;
    const std::string& folder = options.folder;
    std::vector<std::string>& inputs = result.inputFiles;
    // Input files in order: reference, simulated, then the initial and region maps when given, the
    // projection files, and last either the study's own inputs or, for maps outside a study, the
    // land-use types file.
    inputs = {commandPath(folder, reference), commandPath(folder, simulated)};
    if (!options.initial.empty()) inputs.push_back(commandPath(folder, options.initial));
    if (!options.region.empty()) inputs.push_back(commandPath(folder, options.region));
    addProjectionFiles(inputs);
    if (maps->inStudy) {
        const std::vector<std::string> study = studyInputFiles(state, state);
        inputs.insert(inputs.end(), study.begin(), study.end());
    } else {
        inputs.push_back(commandPath(folder, landUseTypesFileName));
    }

    ComparisonLabels labels;
    // A label falls back to the path given when no display name is set; an unset initial or region
    // with no name stays empty.
    const auto named = [](const std::string& name, const std::string& given) { return name.empty() ? given : name; };
    labels.reference = named(options.referenceName, reference);
    labels.simulated = named(options.simulatedName, simulated);
    labels.initial = named(options.initialName, options.initial);
    labels.region = named(options.regionName, options.region);
    labels.excludeFixed = options.excludeFixed;
    labels.typeNames = state.gis.typeNames;
    result.table = comparisonTableText(comparison, labels);
    result.json = comparisonJsonText(comparison, labels);
    result.csv = perTypeCsvText(comparison, labels);
    return result;
}

} // namespace

CompareResult compare(const std::string& reference, const std::string& simulated, const CompareOptions& options)
{
    // These checks run before any file is read, so a bad combination of options fails at once.
    if (options.excludeFixed && options.region.empty()) throw OptionError("--exclude-fixed needs --region");
    if (options.outcomeMap && options.initial.empty()) throw OptionError("the outcome map needs an initial map");
    for (int factor : options.resolutions)
        if (factor < 1) throw OptionError("a resolution needs a factor of 1 or more");
    // Errors of the model are rethrown as study errors; other exceptions pass through unchanged.
    try {
        return compareFiles(reference, simulated, options);
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
}

void writeOutcomeMap(const CompareResult& result, const std::string& file)
{
    // A result qualifies only when it holds both the shared grid and the outcome cells.
    if (!result.grid || result.outcomes.cells.empty())
        throw std::invalid_argument("the comparison holds no outcome map");
    const ModelState& state = *result.grid->state;
    try {
        IntGrid outcome;
        // The grid is rebuilt at the stored size, which compareFiles took from the outcome grid,
        // so the cells fill it exactly.
        if (!outcome.allocate(result.outcomes.rows, result.outcomes.columns))
            throw StudyError(format("no memory for a grid of %d x %d cells", result.outcomes.rows,
                                    result.outcomes.columns),
                             file);
        std::copy(result.outcomes.cells.begin(), result.outcomes.cells.end(), outcome.data());
        WriteResult written;
        // writeGeoTiff is handed this name as well and can set it to the file that failed, which
        // the error message then names.
        std::string failedFile = file;
        // Only a name ending in ".tif", in that letter case, goes to the GeoTIFF writer; any other
        // name gets the raster text writer.
        if (endsWith(file, ".tif"))
            written = writeGeoTiff(state, file, outcome, ValueFormat::age, failedFile);
        else
            written = writeRasterFile(state, file, outcome, ValueFormat::landUse);
        if (!written) throw StudyError(describeWriteFailure(failedFile, written), failedFile);
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
}

} // namespace orvane
