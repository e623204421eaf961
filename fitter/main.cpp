// orvane-fit: fits the location regressions (alloc1.reg) from the maps of
// the study and says how good they are.

#include "command/Command.h"
#include "engine/Parallel.h"
#include "fit/Fitting.h"
#include "fit/Output.h"
#include "fit/Study.h"
#include "fitter/RocPlot.h"
#include "io/FileWriting.h"
#include "io/RegressionParameters.h"
#include "model/Codes.h"
#include "model/Error.h"
#include "model/ModelState.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "2.0"
#endif

namespace {

using orvane::exitFatal;
using orvane::exitNormal;

const char* usageText =
    "usage: orvane-fit [options]\n"
    "\n"
    "Fits the location regressions of the study in the working directory: per\n"
    "land-use type a logistic regression of its presence on the driving factors\n"
    "sc1grN.fil, over the cells an allocation can change (region code 0 and a\n"
    "land-use type), and writes them as alloc1.reg.\n"
    "\n"
    "options:\n"
    "  -C DIR              work in DIR instead of the current directory\n"
    "  -q, --quiet         no progress on stderr\n"
    "  -j, --threads N     fit on N threads (default: ORVANE_THREADS or all cores);\n"
    "                      the results are the same for any N\n"
    "  --land-use FILE     the land-use map (default cov_all.0)\n"
    "  --region FILE       the region map (default region.fil)\n"
    "  --sample N          cells to draw (default all, or 100000 when there are more)\n"
    "  --seed S            seed of the draw (default 1); the same seed, the same result\n"
    "  --min-distance D    no two cells of the sample closer than D cells\n"
    "  --balanced          fit each type on as many absences as presences\n"
    "  --select RULE       aic: drivers per type stepwise by AIC (default);\n"
    "                      lr: stepwise by the likelihood-ratio test;\n"
    "                      all: every candidate driver\n"
    "  --p-enter P         with --select lr: a driver enters when p < P (default 0.05)\n"
    "  --p-remove P        with --select lr: a driver leaves when p > P (default 0.10)\n"
    "  --drivers LIST      candidate driver numbers, separated by commas (default all)\n"
    "  --keep K            copy the entry of type K unchanged from the current\n"
    "                      alloc1.reg (and alloc2.reg with --neighbourhood; may be\n"
    "                      given more than once); without it, a type that cannot be\n"
    "                      fitted gets a constant-only entry, with a warning\n"
    "  --large-grids       take grids beyond 1440 rows and 1070 columns, as far as\n"
    "                      memory allows (refused at once when it does not)\n"
    "  --output FILE       write the regressions to FILE (default alloc1.reg)\n"
    "  --force             replace an existing regression file\n"
    "  --neighbourhood     also fit the neighbourhood regressions, alloc2.reg, on the\n"
    "                      neighbourhood layers of neighmat.txt and the land-use map\n"
    "  --sample-out FILE   write the sample as CSV: row,col,type,d0,d1,...\n"
    "  --json FILE         write the figures of the fit as JSON\n"
    "  --report FILE       write a readable report of the fit\n"
    "  --plots DIR         draw the ROC curve of each type as DIR/roc_type_K.png\n"
    "                      (and DIR/roc_neighbourhood_type_K.png)\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "\n"
    "exit status: 0 written, 1 error (a file, or a type whose fit failed; then no\n"
    "regression file is written), 64 wrong command line.\n";

const orvane::Command command{"orvane-fit", usageText};

int usageError(const std::string& problem) { return command.usageError(problem); }

int failure(const std::string& problem) { return command.failure(problem); }

bool writeText(const std::string& fileName, const std::string& text) { return command.writeText(fileName, text); }

std::string typesText(const std::vector<int>& types)
{
    std::string text;
    for (std::size_t i = 0; i < types.size(); ++i) text += (i ? ", " : "") + std::to_string(types[i]);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::string directory;
    bool quiet = false;
    int threads = 0;
    std::string landUseFile = "cov_all.0";
    std::string regionFile = "region.fil";
    unsigned long long sampleSize = 0;
    unsigned long long seed = 1;
    double minDistance = 0.0;
    double pEnter = 0.05;
    double pRemove = 0.10;
    bool balanced = false;
    orvane::Selection selection = orvane::Selection::stepwiseAic;
    std::vector<int> drivers;
    bool driversGiven = false;
    std::vector<int> keep;
    std::string output = "alloc1.reg";
    bool force = false;
    bool neighbourhood = false;
    bool largeGrids = false;
    std::string sampleOut, jsonOut, reportOut, plotDirectory;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The value of the option: the next argument, not empty.
        auto value = [&](std::string& into) {
            if (++i >= argc || argv[i][0] == '\0') return false;
            into = argv[i];
            return true;
        };
        std::string text;
        if (arg == "--help") {
            std::fputs(usageText, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("orvane-fit %s\n", ORVANE_VERSION);
            return 0;
        } else if (arg == "-C") {
            if (!value(directory)) return usageError("-C needs a directory");
        } else if (arg == "-j" || arg == "--threads") {
            unsigned long long n = 0;
            if (!value(text) || !orvane::parseCount(text.c_str(), n) || n < 1 || n > 256)
                return usageError(arg + " needs a number of threads from 1 to 256");
            threads = int(n);
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "--land-use") {
            if (!value(landUseFile)) return usageError("--land-use needs a file");
        } else if (arg == "--region") {
            if (!value(regionFile)) return usageError("--region needs a file");
        } else if (arg == "--sample") {
            if (!value(text) || !orvane::parseCount(text.c_str(), sampleSize) || sampleSize == 0)
                return usageError("--sample needs a number of cells above 0");
        } else if (arg == "--seed") {
            if (!value(text) || !orvane::parseCount(text.c_str(), seed))
                return usageError("--seed needs a whole number");
        } else if (arg == "--min-distance") {
            char* end = nullptr;
            if (!value(text) || (minDistance = std::strtod(text.c_str(), &end), *end != '\0') ||
                !(minDistance > 0.0) || minDistance > 1000.0)
                return usageError("--min-distance needs a distance in cells above 0 (at most 1000)");
        } else if (arg == "--balanced") {
            balanced = true;
        } else if (arg == "--select") {
            if (!value(text)) return usageError("--select needs a rule: aic, lr or all");
            if (text == "all") selection = orvane::Selection::all;
            else if (text == "aic") selection = orvane::Selection::stepwiseAic;
            else if (text == "lr") selection = orvane::Selection::likelihoodRatio;
            else return usageError("unknown selection rule " + text + " (aic, lr or all)");
        } else if (arg == "--p-enter" || arg == "--p-remove") {
            double& p = arg == "--p-enter" ? pEnter : pRemove;
            char* end = nullptr;
            if (!value(text) || (p = std::strtod(text.c_str(), &end), *end != '\0') || !(p > 0.0) ||
                !(p < 1.0))
                return usageError(arg + " needs a probability between 0 and 1");
        } else if (arg == "--drivers") {
            if (!value(text) || !orvane::parseNumberList(text, 0, 100000, drivers))
                return usageError("--drivers needs driver numbers separated by commas");
            driversGiven = true;
        } else if (arg == "--keep") {
            unsigned long long k = 0;
            if (!value(text) || !orvane::parseCount(text.c_str(), k) || k > 1000)
                return usageError("--keep needs a land-use type");
            keep.push_back(int(k));
        } else if (arg == "--output") {
            if (!value(output)) return usageError("--output needs a file");
        } else if (arg == "--neighbourhood" || arg == "--neighborhood") {
            neighbourhood = true;
        } else if (arg == "--force") {
            force = true;
        } else if (arg == "--large-grids") {
            largeGrids = true;
        } else if (arg == "--sample-out") {
            if (!value(sampleOut)) return usageError("--sample-out needs a file");
        } else if (arg == "--json") {
            if (!value(jsonOut)) return usageError("--json needs a file");
        } else if (arg == "--plots") {
            if (!value(plotDirectory)) return usageError("--plots needs a directory");
            if (!rocPlotsAvailable()) return usageError("--plots: this build of orvane-fit has no QtGui to draw with");
        } else if (arg == "--report") {
            if (!value(reportOut)) return usageError("--report needs a file");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            return usageError("unexpected argument " + arg);
        }
    }

    if (pEnter > pRemove) return usageError("--p-enter must not exceed --p-remove");

    if (!directory.empty() && !command.enter(directory)) return exitFatal;

    if (threads > 0) orvane::setThreadCount(threads);

    auto progress = [&](const std::string& text) {
        if (!quiet) std::fprintf(stderr, "orvane-fit: %s\n", text.c_str());
    };

    static orvane::ModelState state;
    std::vector<std::string> layerWarnings;
    try {
        progress("reading the study");
        layerWarnings = orvane::loadStudy(state, landUseFile, regionFile, neighbourhood, largeGrids, orvane::checkMemory);
    } catch (const std::exception& ended) {
        return failure(ended.what());
    }

    // What the command line names must exist in this study.
    std::sort(drivers.begin(), drivers.end());
    drivers.erase(std::unique(drivers.begin(), drivers.end()), drivers.end());
    for (int d : drivers)
        if (d >= state.numDrivers)
            return usageError("no driver " + std::to_string(d) + " in this study (main.1 gives drivers 0 to " +
                              std::to_string(state.numDrivers - 1) + ")");
    if (!driversGiven)
        for (int d = 0; d < state.numDrivers; ++d) drivers.push_back(d);
    for (int k : keep)
        if (k >= state.numLandUseTypes)
            return usageError("--keep " + std::to_string(k) + ": no such land-use type (main.1 gives 0 to " +
                              std::to_string(state.numLandUseTypes - 1) + ")");

    const std::string neighbourhoodOutput = "alloc2.reg";

    // No output may replace what the study or this command reads, nor
    // another output.
    {
        std::vector<orvane::OutputFile> outputs = {{"--output", output, true}};
        if (neighbourhood) outputs.push_back({"--neighbourhood", neighbourhoodOutput, true});
        if (!sampleOut.empty()) outputs.push_back({"--sample-out", sampleOut});
        if (!jsonOut.empty()) outputs.push_back({"--json", jsonOut});
        if (!reportOut.empty()) outputs.push_back({"--report", reportOut});
        if (!plotDirectory.empty())
            for (int t = 0; t < state.numLandUseTypes; ++t) {
                outputs.push_back({"--plots", plotDirectory + "/roc_type_" + std::to_string(t) + ".png"});
                if (neighbourhood)
                    outputs.push_back(
                        {"--plots", plotDirectory + "/roc_neighbourhood_type_" + std::to_string(t) + ".png"});
            }
        std::vector<std::string> ownInputs = {landUseFile, regionFile};
        orvane::addProjectionFiles(ownInputs);
        std::vector<std::string> inputs = orvane::studyInputFiles(state);
        inputs.insert(inputs.end(), ownInputs.begin(), ownInputs.end());
        const std::string clash = orvane::outputOverInput(outputs, inputs);
        if (!clash.empty()) return usageError(clash);
    }
    if (!force && std::filesystem::exists(output))
        return failure(output + " exists; --force replaces it, --output writes elsewhere");
    if (neighbourhood && !force && std::filesystem::exists(neighbourhoodOutput))
        return failure(neighbourhoodOutput + " exists; --force replaces it");

    // The entries kept come from the regression files as they stand.
    if (!keep.empty()) {
        const std::string kept = "--keep " + typesText(keep);
        for (const char* file : {"alloc1.reg", "alloc2.reg"}) {
            if (file == neighbourhoodOutput && !neighbourhood) continue;
            if (!std::filesystem::exists(file))
                return failure(kept + ": there is no " + file + " to copy the entry from (without --keep, a type " +
                               "that cannot be fitted gets a constant-only entry)");
        }
        try {
            orvane::readRegressionParameters(state, state, state);
            if (neighbourhood) orvane::readNeighborhoodRegression(state, state, state);
        } catch (const std::exception& ended) {
            return failure(kept + " copies from the current regression files: " + ended.what());
        }
    }

    orvane::FitSettings settings;
    settings.candidates = drivers;
    settings.selection = selection;
    settings.sampleSize = std::size_t(sampleSize);
    settings.seed = seed;
    settings.minDistance = minDistance;
    settings.balanced = balanced;
    settings.pEnter = pEnter;
    settings.pRemove = pRemove;
    settings.rocCurves = !plotDirectory.empty();
    const orvane::StudyMaps maps = orvane::studyMaps(state);
    const orvane::FitOutcome outcome = orvane::fitStudy(maps, settings, progress);
    for (const std::string& note : outcome.notes) progress("note: " + note);
    for (const std::string& warning : outcome.warnings) progress("warning: " + warning);

    // The neighbourhood regressions: the same fits on the neighbourhood
    // layers of the types, every type a candidate.
    orvane::FitOutcome neighbourhoodOutcome;
    const orvane::StudyMaps layers = orvane::neighbourhoodMaps(state);
    if (neighbourhood) {
        orvane::FitSettings layerSettings = settings;
        layerSettings.candidates.clear();
        layerSettings.variableName = "neighbourhood layer of type";
        layerSettings.variablesSumToOne = true;
        for (int t = 0; t < state.numLandUseTypes; ++t) layerSettings.candidates.push_back(t);
        progress("neighbourhood regressions");
        neighbourhoodOutcome = orvane::fitStudy(layers, layerSettings, progress);
        // The warnings of the study's settings of these layers come first.
        neighbourhoodOutcome.warnings.insert(neighbourhoodOutcome.warnings.begin(), layerWarnings.begin(),
                                             layerWarnings.end());
        for (const std::string& note : neighbourhoodOutcome.notes) progress("note (neighbourhood): " + note);
        for (const std::string& warning : neighbourhoodOutcome.warnings)
            progress("warning (neighbourhood): " + warning);
    }

    bool written = true;
    if (!sampleOut.empty()) written = writeText(sampleOut, orvane::sampleCsvText(maps, outcome.sample)) && written;
    if (!jsonOut.empty()) {
        const std::string json =
            orvane::fitJsonText(outcome, seed, neighbourhood ? &neighbourhoodOutcome : nullptr);
        written = writeText(jsonOut, json) && written;
    }
    if (!reportOut.empty()) {
        std::string report = orvane::fitReportText(outcome, seed, selection, state.gis.typeNames,
                                                   orvane::Variables::drivers, pEnter, pRemove);
        if (neighbourhood)
            report += "\n\n" + orvane::fitReportText(neighbourhoodOutcome, seed, selection, state.gis.typeNames,
                                                    orvane::Variables::neighbourhoods, pEnter, pRemove);
        written = writeText(reportOut, report) && written;
    }

    if (!plotDirectory.empty()) {
        startRocPlots(argc, argv);
        std::error_code error;
        std::filesystem::create_directories(plotDirectory, error);
        auto plot = [&](const orvane::FitOutcome& fitted, const std::string& kind, const std::string& label) {
            for (const orvane::TypeFit& t : fitted.types) {
                if (!t.converged) continue;
                const std::string name = plotDirectory + "/roc_" + kind + std::to_string(t.type) + ".png";
                const std::string typeName = std::size_t(t.type) < state.gis.typeNames.size()
                                                 ? " (" + state.gis.typeNames[std::size_t(t.type)] + ")"
                                                 : "";
                char auc[32];
                std::snprintf(auc, sizeof auc, "%.4f", t.auc);
                if (!writeRocPlot(name, t.curve,
                                  label + "land-use type " + std::to_string(t.type) + typeName + ": AUC " + auc)) {
                    std::fprintf(stderr, "orvane-fit: cannot write %s\n", name.c_str());
                    written = false;
                }
            }
        };
        plot(outcome, "type_", "");
        if (neighbourhood) plot(neighbourhoodOutcome, "neighbourhood_type_", "neighbourhood, ");
        finishRocPlots();
    }

    // The equations of each file, or the types that keep it from being
    // written.
    struct Problems {
        std::vector<int> failed, tooLong;
    };
    auto collect = [&](const orvane::FitOutcome& fitted, bool ofNeighbourhood, std::vector<orvane::Equation>& equations,
                       Problems& problems) {
        const char* what = ofNeighbourhood ? " (neighbourhood)" : "";
        for (const orvane::TypeFit& t : fitted.types) {
            if (std::find(keep.begin(), keep.end(), t.type) != keep.end()) {
                orvane::Equation e;
                e.type = t.type;
                e.constant = ofNeighbourhood ? state.neighborhoodConstant[0][t.type] : state.regressionConstant[0][t.type];
                const int count = ofNeighbourhood ? state.neighborhoodFactorCount[0][t.type]
                                                  : state.regressionFactorCount[0][t.type];
                for (int k = 0; k < count; ++k) {
                    e.coefficients.push_back(ofNeighbourhood ? state.neighborhoodCoefficient[0][t.type][k]
                                                             : state.regressionCoefficient[0][t.type][k]);
                    // alloc2.reg names the type; the tables hold its layer.
                    e.drivers.push_back(ofNeighbourhood ? state.neighborhoodFactor[0][t.type][k] - state.numDrivers
                                                        : state.regressionFactor[0][t.type][k]);
                }
                equations.push_back(e);
                continue;
            }
            if (!t.fittable) {
                // Said even with --quiet: the entry is not a fit.
                char constant[32];
                std::snprintf(constant, sizeof constant, "%.6g", t.constant);
                std::fprintf(stderr,
                             "orvane-fit: warning: land-use type %d%s cannot be fitted (%s): its entry in %s is the "
                             "constant %s alone; --keep %d copies an existing entry instead\n",
                             t.type, what, t.problem.c_str(), ofNeighbourhood ? "alloc2.reg" : "alloc1.reg", constant,
                             t.type);
                orvane::Equation e;
                e.type = t.type;
                e.constant = t.constant;
                equations.push_back(e);
                continue;
            }
            if (!t.converged) {
                problems.failed.push_back(t.type);
                progress("land-use type " + std::to_string(t.type) + what + ": fit failed: " + t.problem);
                continue;
            }
            if (int(t.terms.size()) > orvane::maxTermsPerEquation) problems.tooLong.push_back(t.type);
            char line[160];
            std::snprintf(line, sizeof line, "land-use type %d%s: %zu terms, AUC %.4f, pseudo-R2 %.4f", t.type, what,
                          t.terms.size(), t.auc, t.pseudoR2);
            progress(line);
            if (!t.warning.empty())
                progress("warning: land-use type " + std::to_string(t.type) + what + ": " + t.warning);
            equations.push_back(orvane::equationOf(t));
        }
    };
    auto refusal = [&](const Problems& problems, const std::string& fileName, const std::string& notWritten) {
        if (!problems.failed.empty())
            return "the fit of land-use type " + typesText(problems.failed) + " in " + fileName +
                   " failed (see the report or the JSON); " + notWritten + " not written";
        if (!problems.tooLong.empty())
            return "the equation of land-use type " + typesText(problems.tooLong) + " in " + fileName +
                   " has more than " + std::to_string(orvane::maxTermsPerEquation) +
                   " terms; --drivers narrows the candidates; " + notWritten + " not written";
        return std::string();
    };
    std::vector<orvane::Equation> equations, neighbourhoodEquations;
    Problems problems, neighbourhoodProblems;
    collect(outcome, false, equations, problems);
    if (neighbourhood) collect(neighbourhoodOutcome, true, neighbourhoodEquations, neighbourhoodProblems);
    const std::string notWritten = neighbourhood ? output + " and " + neighbourhoodOutput : output;
    std::string refused = refusal(problems, "alloc1.reg", notWritten);
    if (refused.empty() && neighbourhood) refused = refusal(neighbourhoodProblems, "alloc2.reg", notWritten);
    if (!refused.empty()) return failure(refused);
    if (!written) return exitFatal;

    const int blocks = state.regionSpecificRegression >= 1 && state.numRegions >= 1 ? state.numRegions : 1;
    if (!writeText(output, orvane::regressionFileText(equations, blocks))) return exitFatal;
    progress("wrote " + output);
    if (neighbourhood) {
        if (!writeText(neighbourhoodOutput, orvane::regressionFileText(neighbourhoodEquations, blocks)))
            return exitFatal;
        progress("wrote " + neighbourhoodOutput);
    }
    return exitNormal;
}
