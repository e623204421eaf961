/*
 * Fits the regression equations of a land-use study and returns the figures, reports and
 * regression file texts. The FitPreparation constructor checks the options, reads the study and
 * checks the drivers and kept types against it, so these errors arise before any fitting; fit then
 * runs fitPrepared exactly once on the state kept in FitPreparation::State. fitPrepared fits the
 * types on the drivers and, with the neighbourhood option, again on the neighbourhood layers of
 * the types. figuresOf turns each FitOutcome into FitFigures holding the entry each type would
 * take in its regression file, and regressionText renders those files only when no type failed to
 * converge or has too many terms.
 */
#include "orvane/fit.h"

#include "api/Support.h"
#include "fit/Fitting.h"
#include "fit/Output.h"
#include "fit/Study.h"
#include "io/RegressionParameters.h"
#include "io/StudyFiles.h"
#include "model/Error.h"
#include "model/ModelState.h"
#include "run/Memory.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace orvane {

namespace {

// AIC, and any value the switch does not list, fall through to stepwise AIC after the switch.
Selection selectionOf(SelectionRule rule)
{
    switch (rule) {
    case SelectionRule::all: return Selection::all;
    case SelectionRule::lr: return Selection::likelihoodRatio;
    case SelectionRule::aic: break;
    }
    return Selection::stepwiseAic;
}

// Joins the types with commas, so {1, 4, 7} gives "1, 4, 7" and an empty list gives an empty text.
std::string typesText(const std::vector<int>& types)
{
    std::string text;
    for (std::size_t i = 0; i < types.size(); ++i) text += (i ? ", " : "") + std::to_string(types[i]);
    return text;
}

// The options that are wrong whatever the study.
void checkOptions(const FitOptions& options)
{
    // The interval is open: 0 and 1 are both rejected.
    auto probability = [](double p) { return p > 0.0 && p < 1.0; };
    if (!probability(options.pEnter) || !probability(options.pRemove))
        throw OptionError("the thresholds of the likelihood-ratio test need probabilities between 0 and 1");
    // Equal thresholds are allowed; only an entry threshold above the removal threshold fails.
    if (options.pEnter > options.pRemove) throw OptionError("--p-enter must not exceed --p-remove");
    // Written as a negated test so that a NaN distance fails as well.
    if (!(options.minDistance >= 0.0) || options.minDistance > 1000.0)
        throw OptionError("the least distance between the cells of the sample needs a distance in cells from 0 to "
                          "1000");
    // 0 leaves the count of threads to the default.
    if (options.threads < 0 || options.threads > 256)
        throw OptionError("the fits need 1 to 256 threads (0: the default)");
}

} // namespace

// The state carried from the constructor to fit: the checked options, the study folder, the loaded
// study, the warnings of the neighbourhood layers and the candidate drivers.
struct FitPreparation::State {
    FitOptions options;
    std::string folder;
    // The state of a study is large: on the heap.
    std::unique_ptr<ModelState> model = std::make_unique<ModelState>();
    std::vector<std::string> layerWarnings;
    std::vector<int> drivers;
    // Set by fit, which refuses a second call.
    bool fitted = false;

    void progress(const std::string& text) const
    {
        if (options.progress) options.progress(text);
    }
};

// The options are checked before the study is read, and the count of threads is set before
// loadStudy, which works out the layers on those threads.
FitPreparation::FitPreparation(const Study& study, FitOptions options) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.options = std::move(options);
    s.folder = study.folder();
    checkOptions(s.options);
    ModelState& state = *s.model;
    // The neighbourhood layers and the GeoTIFF maps are worked out on the
    // threads of the fits.
    state.threads.setCount(s.options.threads);
    state.studyFolder = s.folder;
    try {
        s.progress("reading the study");
        s.layerWarnings = loadStudy(state, s.options.landUse, s.options.region, s.options.neighbourhood,
                                    s.options.largeGrids, [](std::uint64_t neededBytes, int numRows, int numCols) {
                                        checkRunMemory(neededBytes, availableMemoryBytes(), numRows, numCols);
                                    });
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }

    // What the options name must exist in this study.
    if (s.options.drivers) {
        // The drivers asked for are sorted and freed of repeats before the range test, so {3, 1,
        // 3} becomes {1, 3}.
        s.drivers = *s.options.drivers;
        std::sort(s.drivers.begin(), s.drivers.end());
        s.drivers.erase(std::unique(s.drivers.begin(), s.drivers.end()), s.drivers.end());
        for (int d : s.drivers)
            if (d < 0 || d >= state.numDrivers)
                throw OptionError("no driver " + std::to_string(d) + " in this study (main.1 gives drivers 0 to " +
                                  std::to_string(state.numDrivers - 1) + ")");
    } else {
        // With no drivers named, every driver of the study is a candidate.
        for (int d = 0; d < state.numDrivers; ++d) s.drivers.push_back(d);
    }
    // Kept types are only range-checked; a repeat does no harm, since figuresOf looks them up with
    // find.
    for (int k : s.options.keep)
        if (k < 0 || k >= state.numLandUseTypes)
            throw OptionError("--keep " + std::to_string(k) + ": no such land-use type (main.1 gives 0 to " +
                              std::to_string(state.numLandUseTypes - 1) + ")");
}

// The moves are defaulted, so a moved-from FitPreparation holds no state and its other members
// must not be called.
FitPreparation::~FitPreparation() = default;
FitPreparation::FitPreparation(FitPreparation&&) noexcept = default;
FitPreparation& FitPreparation::operator=(FitPreparation&&) noexcept = default;

// These counts come from the study read by the constructor.
int FitPreparation::landUseTypes() const { return state_->model->numLandUseTypes; }

int FitPreparation::drivers() const { return state_->model->numDrivers; }

// The study's own input files come first, then the land-use and region maps from the options, then
// the projection files that addProjectionFiles appends after those two.
std::vector<std::string> FitPreparation::inputFiles() const
{
    const State& s = *state_;
    std::vector<std::string> own = {commandPath(s.folder, s.options.landUse),
                                    commandPath(s.folder, s.options.region)};
    addProjectionFiles(own);
    std::vector<std::string> inputs = studyInputFiles(*s.model, *s.model);
    inputs.insert(inputs.end(), own.begin(), own.end());
    return inputs;
}

namespace {

// For example "driver 4", or "neighbourhood of type 2" when fitting the layers.
std::string variableName(Variables variables, int variable)
{
    return (variables == Variables::drivers ? "driver " : "neighbourhood of type ") + std::to_string(variable);
}

// The figures of an outcome, with the entries of its regression file.
FitFigures figuresOf(const FitOutcome& outcome, const StudyMaps& maps, Variables variables,
                     const ModelState& state, const std::vector<int>& keep)
{
    const bool ofNeighbourhood = variables == Variables::neighbourhoods;
    FitFigures figures;
    figures.changeableCells = outcome.changeableCells;
    figures.missingCells = outcome.missingCells;
    figures.usableCells = outcome.usableCells;
    for (const std::int32_t cell : outcome.sample) {
        // The sample holds row-major cell indexes: with 100 columns, cell 1234 is row 12, column
        // 34.
        figures.sampleRows.push_back(int(cell / maps.numCols));
        figures.sampleColumns.push_back(int(cell % maps.numCols));
    }
    figures.variables = outcome.drivers;
    figures.notes = outcome.notes;
    figures.warnings = outcome.warnings;
    figures.maxTerms = maxTermsPerEquation;
    for (const TypeFit& t : outcome.types) {
        FittedType type;
        type.type = t.type;
        // A type outside the list of names keeps an empty name.
        if (std::size_t(t.type) < state.gis.typeNames.size()) type.name = state.gis.typeNames[std::size_t(t.type)];
        type.fittable = t.fittable;
        type.converged = t.converged;
        type.problem = t.problem;
        type.warning = t.warning;
        type.constant = t.constant;
        type.constantStandardError = t.constantStandardError;
        for (const TermEstimate& term : t.terms)
            type.terms.push_back({term.driver, variableName(variables, term.driver), term.coefficient,
                                  term.standardError, term.z, term.p});
        type.covariance = t.covariance;
        type.sampleCells = t.sampleCells;
        type.presencesInSample = t.presencesInSample;
        type.presencesChangeable = t.presencesChangeable;
        type.auc = t.auc;
        type.pseudoR2 = t.pseudoR2;
        type.aic = t.aic;
        type.iterations = t.iterations;
        for (const RocPoint& point : t.curve) type.curve.push_back({point.falsePositiveRate, point.truePositiveRate});

        // Its entry: copied from the file as it stands, the constant alone,
        // or the fit's equation.
        if (std::find(keep.begin(), keep.end(), t.type) != keep.end()) {
            type.kept = true;
            RegressionEntry entry;
            entry.constant =
                ofNeighbourhood ? state.neighborhoodConstant[0][t.type] : state.regressionConstant[0][t.type];
            const int count =
                ofNeighbourhood ? state.neighborhoodFactorCount[0][t.type] : state.regressionFactorCount[0][t.type];
            for (int k = 0; k < count; ++k) {
                entry.coefficients.push_back(ofNeighbourhood ? state.neighborhoodCoefficient[0][t.type][k]
                                                             : state.regressionCoefficient[0][t.type][k]);
                // alloc2.reg names the type; the tables hold its layer.
                entry.variables.push_back(ofNeighbourhood ? state.neighborhoodFactor[0][t.type][k] - state.numDrivers
                                                          : state.regressionFactor[0][t.type][k]);
            }
            type.entry = std::move(entry);
        } else if (!t.fittable) {
            type.entry = RegressionEntry{t.constant, {}, {}};
        } else if (!t.converged) {
            figures.failedTypes.push_back(t.type);
        } else {
            // An equation with more terms than the file takes still gets its entry, but the type
            // is listed so that no regression file is written.
            if (int(t.terms.size()) > maxTermsPerEquation) {
                type.tooManyTerms = true;
                figures.tooLongTypes.push_back(t.type);
            }
            const Equation equation = equationOf(t);
            type.entry = RegressionEntry{equation.constant, equation.coefficients, equation.drivers};
        }
        figures.types.push_back(std::move(type));
    }
    return figures;
}

// Only types with an entry go into the file, so failed types are left out.
std::string regressionText(const FitFigures& figures, int blocks)
{
    std::vector<Equation> equations;
    for (const FittedType& type : figures.types)
        if (type.entry) equations.push_back({type.type, type.entry->constant, type.entry->coefficients,
                                             type.entry->variables});
    return regressionFileText(equations, blocks);
}

} // namespace

namespace {

// Declared here so that FitPreparation::fit can call it before its definition below.
FitResult fitPrepared(const FitOptions& options, const std::string& folder, ModelState& state,
                      const std::vector<std::string>& layerWarnings, const std::vector<int>& drivers);

} // namespace

FitResult FitPreparation::fit()
{
    State& s = *state_;
    // The flag is set before fitting, so a fit that throws cannot be retried on the same
    // preparation.
    if (s.fitted) throw std::logic_error("a FitPreparation fits once");
    s.fitted = true;
    try {
        return fitPrepared(s.options, s.folder, *s.model, s.layerWarnings, s.drivers);
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
}

namespace {

FitResult fitPrepared(const FitOptions& options, const std::string& folder, ModelState& state,
                      const std::vector<std::string>& layerWarnings, const std::vector<int>& drivers)
{

    // The entries kept come from the regression files as they stand.
    if (!options.keep.empty()) {
        const std::string kept = "--keep " + typesText(options.keep);
        // Each file to copy from is checked first, so the message names the missing file;
        // alloc2.reg is needed only with the neighbourhood option.
        for (const char* file : {"alloc1.reg", "alloc2.reg"}) {
            if (std::string(file) == "alloc2.reg" && !options.neighbourhood) continue;
            const std::string path = commandPath(folder, file);
            if (!std::filesystem::exists(path))
                throw StudyError(kept + ": there is no " + file + " to copy the entry from (without --keep, a type " +
                                     "that cannot be fitted gets a constant-only entry)",
                                 path);
        }
        try {
            // The current regression tables are read into the study state, where figuresOf later
            // takes the kept entries; an error of the reader is rethrown under the --keep text
            // with its file and place.
            readRegressionParameters(state, state, state);
            if (options.neighbourhood) readNeighborhoodRegression(state, state, state);
        } catch (const Error& error) {
            throw StudyError(kept + " copies from the current regression files: " + error.message(), error.file(),
                             error.place().line, error.place().row, error.place().column);
        }
    }

    const auto progress = [&options](const std::string& text) {
        if (options.progress) options.progress(text);
    };
    // The fit settings copy the options; the drivers checked by the constructor are the
    // candidates.
    FitSettings settings;
    settings.candidates = drivers;
    settings.selection = selectionOf(options.selection);
    settings.sampleSize = std::size_t(options.sample);
    settings.seed = options.seed;
    settings.minDistance = options.minDistance;
    settings.balanced = options.balanced;
    settings.pEnter = options.pEnter;
    settings.pRemove = options.pRemove;
    settings.rocCurves = options.rocCurves;
    settings.threads = options.threads;
    const StudyMaps maps = studyMaps(state);
    const FitOutcome outcome = fitStudy(maps, settings, progress);
    for (const std::string& note : outcome.notes) progress("note: " + note);
    for (const std::string& warning : outcome.warnings) progress("warning: " + warning);

    // The neighbourhood regressions: the same fits on the neighbourhood
    // layers of the types, every type a candidate.
    FitOutcome neighbourhoodOutcome;
    // The layers are built from the study whether or not the neighbourhood regressions run.
    const StudyMaps layers = neighbourhoodMaps(state);
    if (options.neighbourhood) {
        // The layer fits reuse the sample size, seed, selection and thresholds of the driver fits;
        // only the candidates, the name of the variables and the sum-to-one rule differ.
        FitSettings layerSettings = settings;
        layerSettings.candidates.clear();
        layerSettings.variableName = "neighbourhood layer of type";
        layerSettings.variablesSumToOne = true;
        for (int t = 0; t < state.numLandUseTypes; ++t) layerSettings.candidates.push_back(t);
        progress("neighbourhood regressions");
        neighbourhoodOutcome = fitStudy(layers, layerSettings, progress);
        // The warnings of the study's settings of these layers come first.
        neighbourhoodOutcome.warnings.insert(neighbourhoodOutcome.warnings.begin(), layerWarnings.begin(),
                                             layerWarnings.end());
        for (const std::string& note : neighbourhoodOutcome.notes) progress("note (neighbourhood): " + note);
        for (const std::string& warning : neighbourhoodOutcome.warnings)
            progress("warning (neighbourhood): " + warning);
    }

    FitResult result;
    // The same kept types apply to both sets, so a kept type copies both its location entry and
    // its neighbourhood entry.
    result.locations = figuresOf(outcome, maps, Variables::drivers, state, options.keep);
    if (options.neighbourhood)
        result.neighbourhood =
            figuresOf(neighbourhoodOutcome, layers, Variables::neighbourhoods, state, options.keep);

    if (options.sampleCsv) result.sampleCsv = sampleCsvText(maps, outcome.sample);
    // The JSON takes the neighbourhood outcome only when it was fitted.
    result.json = fitJsonText(outcome, options.seed, options.neighbourhood ? &neighbourhoodOutcome : nullptr);
    const Selection selection = selectionOf(options.selection);
    // The two reports are joined with a blank line between them.
    result.report = fitReportText(outcome, options.seed, selection, state.gis.typeNames, Variables::drivers,
                                  options.pEnter, options.pRemove);
    if (options.neighbourhood)
        result.report += "\n\n" + fitReportText(neighbourhoodOutcome, options.seed, selection, state.gis.typeNames,
                                                Variables::neighbourhoods, options.pEnter, options.pRemove);

    // The regression files, unless a type keeps either from being written.
    auto writable = [](const FitFigures& figures) {
        return figures.failedTypes.empty() && figures.tooLongTypes.empty();
    };
    // Both sets must be writable; otherwise neither regression text is set and both stay empty.
    if (writable(result.locations) && (!result.neighbourhood || writable(*result.neighbourhood))) {
        // One block per region when the study asks for region-specific regressions and has
        // regions, else one block; with the setting at 1 and 3 regions, 3 blocks.
        const int blocks = state.regionSpecificRegression >= 1 && state.numRegions >= 1 ? state.numRegions : 1;
        result.regressionText = regressionText(result.locations, blocks);
        if (result.neighbourhood) result.neighbourhoodRegressionText = regressionText(*result.neighbourhood, blocks);
    }
    return result;
}

} // namespace

// Prepares and fits in one call; the preparation's checks throw here just as they would in the
// constructor.
FitResult fit(const Study& study, const FitOptions& options)
{
    FitPreparation preparation(study, options);
    return preparation.fit();
}

} // namespace orvane
