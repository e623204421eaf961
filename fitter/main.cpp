// orvane-fit: fits the location regressions (alloc1.reg) from the maps of
// the study and says how good they are.

#include "command/Command.h"
#include "command/CommandLine.h"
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "2.0"
#endif

namespace {

using orvane::exitFatal;
using orvane::exitNormal;

const char* usage = "usage: orvane-fit [options]\n";

const char* description =
    "Fits the location regressions of the study in the working directory: per\n"
    "land-use type a logistic regression of its presence on the driving factors\n"
    "sc1grN.fil, over the cells an allocation can change (region code 0 and a\n"
    "land-use type), and writes them as alloc1.reg.\n";

const char* exitStatuses = "exit status: 0 written, 1 error (a file, or a type whose fit failed; then no\n"
                           "regression file is written), 64 wrong command line.\n";

// The command, with its usage once the command line is declared.
orvane::Command command{"orvane-fit", ""};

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

    // A whole number from least to most, or false.
    auto count = [](const std::string& value, unsigned long long least, unsigned long long most,
                    unsigned long long& into) {
        unsigned long long n = 0;
        if (!orvane::parseCount(value.c_str(), n) || n < least || n > most) return false;
        into = n;
        return true;
    };
    // A decimal number written whole, or false.
    auto number = [](const std::string& value, double& into) {
        char* end = nullptr;
        into = std::strtod(value.c_str(), &end);
        return *end == '\0';
    };
    using Spelling = const std::string&;
    using Value = const std::string&;

    orvane::CommandLine line("orvane-fit", ORVANE_VERSION, usage, description, exitStatuses, 22);
    line.option("-C", "DIR", "needs a directory", "work in DIR instead of the current directory", directory);
    line.flag("-q,--quiet", quiet, "no progress on stderr");
    line.option("-j,--threads", "N", "needs a number of threads from 1 to 256",
                "fit on N threads (default: ORVANE_THREADS or all cores);\nthe results are the same for any N",
                [&](Spelling as, Value value) {
                    unsigned long long n = 0;
                    if (!count(value, 1, 256, n)) return as + " needs a number of threads from 1 to 256";
                    threads = int(n);
                    return std::string();
                });
    line.option("--land-use", "FILE", "needs a file", "the land-use map (default cov_all.0)", landUseFile);
    line.option("--region", "FILE", "needs a file", "the region map (default region.fil)", regionFile);
    line.option("--sample", "N", "needs a number of cells above 0",
                "cells to draw (default all, or 100000 when there are more)", [&](Spelling as, Value value) {
                    if (!count(value, 1, ~0ull, sampleSize)) return as + " needs a number of cells above 0";
                    return std::string();
                });
    line.option("--seed", "S", "needs a whole number", "seed of the draw (default 1); the same seed, the same result",
                [&](Spelling as, Value value) {
                    if (!count(value, 0, ~0ull, seed)) return as + " needs a whole number";
                    return std::string();
                });
    line.option("--min-distance", "D", "needs a distance in cells above 0 (at most 1000)",
                "no two cells of the sample closer than D cells", [&](Spelling as, Value value) {
                    if (!number(value, minDistance) || !(minDistance > 0.0) || minDistance > 1000.0)
                        return as + " needs a distance in cells above 0 (at most 1000)";
                    return std::string();
                });
    line.flag("--balanced", balanced, "fit each type on as many absences as presences");
    line.option("--select", "RULE", "needs a rule: aic, lr or all",
                "aic: drivers per type stepwise by AIC (default);\nlr: stepwise by the likelihood-ratio test;\n"
                "all: every candidate driver",
                [&](Spelling, Value value) {
                    if (value == "all") selection = orvane::Selection::all;
                    else if (value == "aic") selection = orvane::Selection::stepwiseAic;
                    else if (value == "lr") selection = orvane::Selection::likelihoodRatio;
                    else return "unknown selection rule " + value + " (aic, lr or all)";
                    return std::string();
                });
    auto probability = [&](double& p) {
        return [&number, &p](Spelling as, Value value) {
            if (!number(value, p) || !(p > 0.0) || !(p < 1.0)) return as + " needs a probability between 0 and 1";
            return std::string();
        };
    };
    line.option("--p-enter", "P", "needs a probability between 0 and 1",
                "with --select lr: a driver enters when p < P (default 0.05)", probability(pEnter));
    line.option("--p-remove", "P", "needs a probability between 0 and 1",
                "with --select lr: a driver leaves when p > P (default 0.10)", probability(pRemove));
    line.option("--drivers", "LIST", "needs driver numbers separated by commas",
                "candidate driver numbers, separated by commas (default all)", [&](Spelling as, Value value) {
                    drivers.clear();
                    if (!orvane::parseNumberList(value, 0, 100000, drivers))
                        return as + " needs driver numbers separated by commas";
                    driversGiven = true;
                    return std::string();
                });
    line.option("--keep", "K", "needs a land-use type",
                "copy the entry of type K unchanged from the current\nalloc1.reg (and alloc2.reg with --neighbourhood; may be\n"
                "given more than once); without it, a type that cannot be\nfitted gets a constant-only entry, with a warning",
                [&](Spelling as, Value value) {
                    unsigned long long k = 0;
                    if (!count(value, 0, 1000, k)) return as + " needs a land-use type";
                    keep.push_back(int(k));
                    return std::string();
                },
                true);
    line.flag("--large-grids", largeGrids,
              "take grids beyond 1440 rows and 1070 columns, as far as\nmemory allows (refused at once when it does not)");
    line.option("--output", "FILE", "needs a file", "write the regressions to FILE (default alloc1.reg)", output);
    line.flag("--force", force, "replace an existing regression file");
    line.flag("--neighbourhood,--neighborhood", neighbourhood,
              "also fit the neighbourhood regressions, alloc2.reg, on the\nneighbourhood layers of neighmat.txt and the "
              "land-use map");
    line.option("--sample-out", "FILE", "needs a file", "write the sample as CSV: row,col,type,d0,d1,...", sampleOut);
    line.option("--json", "FILE", "needs a file", "write the figures of the fit as JSON", jsonOut);
    line.option("--report", "FILE", "needs a file", "write a readable report of the fit", reportOut);
    line.option("--plots", "DIR", "needs a directory",
                "draw the ROC curve of each type as DIR/roc_type_K.png\n(and DIR/roc_neighbourhood_type_K.png)",
                [&](Spelling as, Value value) {
                    if (!rocPlotsAvailable()) return as + ": this build of orvane-fit has no QtGui to draw with";
                    plotDirectory = value;
                    return std::string();
                });
    if (const std::optional<int> status = line.parse(argc, argv)) return *status;
    command = line.command();

    if (pEnter > pRemove) return usageError("--p-enter must not exceed --p-remove");

    // The study is read from its folder by path: the working directory of
    // the process stays as it is. The files the command line names are
    // taken from the study folder.
    if (!directory.empty() && !command.canEnter(directory)) return exitFatal;
    for (std::string* path : {&output, &sampleOut, &jsonOut, &reportOut, &plotDirectory})
        *path = orvane::inFolder(directory, *path);

    auto progress = [&](const std::string& text) {
        if (!quiet) std::fprintf(stderr, "orvane-fit: %s\n", text.c_str());
    };

    static orvane::ModelState state;
    // The neighbourhood layers and the GeoTIFF maps are worked out on the
    // threads of -j, as the fits are.
    state.threads.setCount(threads);
    state.studyFolder = directory;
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

    const std::string neighbourhoodOutput = orvane::inFolder(directory, "alloc2.reg");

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
        std::vector<std::string> ownInputs = {orvane::inFolder(directory, landUseFile),
                                              orvane::inFolder(directory, regionFile)};
        orvane::addProjectionFiles(ownInputs);
        std::vector<std::string> inputs = orvane::studyInputFiles(state, state);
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
            if (std::string(file) == "alloc2.reg" && !neighbourhood) continue;
            if (!std::filesystem::exists(orvane::inFolder(directory, file)))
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
    settings.threads = threads;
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
