// orvane-fit: fits the location regressions (alloc1.reg) from the maps of
// the study and says how good they are.

#include "command/Command.h"
#include "command/CommandLine.h"
#include "fitter/RocPlot.h"
#include "orvane/fit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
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

// Joins type numbers for a message, e.g. {2, 5} gives "2, 5"; an empty list gives an empty string.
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
    // These defaults hold unless an option below overwrites them; sampleSize 0 stands for the
    // default draw that the fit itself chooses.
    std::string landUseFile = "cov_all.0";
    std::string regionFile = "region.fil";
    unsigned long long sampleSize = 0;
    unsigned long long seed = 1;
    double minDistance = 0.0;
    double pEnter = 0.05;
    double pRemove = 0.10;
    bool balanced = false;
    orvane::SelectionRule selection = orvane::SelectionRule::aic;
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
        // The bounds are inclusive, so with least 1, "--threads 0" is refused; into is left
        // untouched on a refusal.
        if (!orvane::parseCount(value.c_str(), n) || n < least || n > most) return false;
        into = n;
        return true;
    };
    // A decimal number written whole, or false.
    auto number = [](const std::string& value, double& into) {
        char* end = nullptr;
        into = std::strtod(value.c_str(), &end);
        // Any character after the number, as in "0.5x", makes the value refused.
        return *end == '\0';
    };
    using Spelling = const std::string&;
    using Value = const std::string&;

    orvane::CommandLine line("orvane-fit", ORVANE_VERSION, "fit the location regressions of a study", usage,
                             description, exitStatuses, 22);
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
                    // ~0ull as the upper bound leaves every count from 1 upward accepted.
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
                    // The negated test also turns away NaN, which fails every comparison, so only
                    // a real distance above 0 and at most 1000 passes.
                    if (!number(value, minDistance) || !(minDistance > 0.0) || minDistance > 1000.0)
                        return as + " needs a distance in cells above 0 (at most 1000)";
                    return std::string();
                });
    line.flag("--balanced", balanced, "fit each type on as many absences as presences");
    line.option("--select", "RULE", "needs a rule: aic, lr or all",
                "aic: drivers per type stepwise by AIC (default);\nlr: stepwise by the likelihood-ratio test;\n"
                "all: every candidate driver",
                [&](Spelling, Value value) {
                    if (value == "all") selection = orvane::SelectionRule::all;
                    else if (value == "aic") selection = orvane::SelectionRule::aic;
                    else if (value == "lr") selection = orvane::SelectionRule::lr;
                    else return "unknown selection rule " + value + " (aic, lr or all)";
                    return std::string();
                });
    // Builds a handler bound by reference to the variable given; pEnter, pRemove and number all
    // live until main returns, so the references stay valid while parsing.
    auto probability = [&](double& p) {
        return [&number, &p](Spelling as, Value value) {
            // Both ends are excluded: 0 and 1 are refused, as is anything not written wholly as a
            // number.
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
                    // Clearing first makes a repeated --drivers replace the earlier list;
                    // driversGiven separates a given list from the default of all drivers.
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
                    // Each --keep appends, so the list keeps every type given, in order,
                    // duplicates included.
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
                    // Checked while parsing, so a build without QtGui refuses --plots before the
                    // study is read or anything is fitted.
                    if (!rocPlotsAvailable()) return as + ": this build of orvane-fit has no QtGui to draw with";
                    plotDirectory = value;
                    return std::string();
                });
    // A status means parsing ended the program itself, for instance on a usage error; none means
    // the run goes on.
    if (const std::optional<int> status = line.parse(argc, argv)) return *status;
    command = line.command();

    // Equal thresholds are allowed; only an entry threshold above the removal threshold is
    // refused.
    if (pEnter > pRemove) return usageError("--p-enter must not exceed --p-remove");

    // The study is read from its folder by path: the working directory of
    // the process stays as it is. The files the command line names are
    // taken from the study folder.
    if (!directory.empty() && !command.canEnter(directory)) return exitFatal;
    // The outputs are resolved against the study folder before the clash and existence checks, so
    // those checks see the paths that will actually be written.
    for (std::string* path : {&output, &sampleOut, &jsonOut, &reportOut, &plotDirectory})
        *path = orvane::inFolder(directory, *path);

    auto progress = [&](const std::string& text) {
        if (!quiet) std::fprintf(stderr, "orvane-fit: %s\n", text.c_str());
    };

    orvane::FitOptions options;
    options.landUse = landUseFile;
    options.region = regionFile;
    options.sample = sampleSize;
    options.seed = seed;
    options.minDistance = minDistance;
    options.balanced = balanced;
    options.selection = selection;
    options.pEnter = pEnter;
    options.pRemove = pRemove;
    if (driversGiven) options.drivers = drivers;
    options.keep = keep;
    options.neighbourhood = neighbourhood;
    // The neighbourhood layers and the GeoTIFF maps are worked out on the
    // threads of -j, as the fits are.
    options.threads = threads;
    options.largeGrids = largeGrids;
    options.rocCurves = !plotDirectory.empty();
    options.sampleCsv = !sampleOut.empty();
    options.progress = progress;

    // The study, read, and what the command line names checked against it.
    std::optional<orvane::FitPreparation> preparation;
    try {
        // Reading the study can fail in two ways: a wrong option value becomes a usage error (exit
        // 64), and any other exception is a failure (exit 1).
        preparation.emplace(orvane::Study(directory), options);
    } catch (const orvane::OptionError& wrong) {
        return usageError(wrong.what());
    } catch (const std::exception& ended) {
        return failure(ended.what());
    }

    // The neighbourhood regressions always go to alloc2.reg in the study folder; no option renames
    // them.
    const std::string neighbourhoodOutput = orvane::inFolder(directory, "alloc2.reg");

    // No output may replace what the study or this command reads, nor
    // another output.
    {
        std::vector<orvane::OutputFile> outputs = {{"--output", output, true}};
        if (neighbourhood) outputs.push_back({"--neighbourhood", neighbourhoodOutput, true});
        if (!sampleOut.empty()) outputs.push_back({"--sample-out", sampleOut});
        if (!jsonOut.empty()) outputs.push_back({"--json", jsonOut});
        if (!reportOut.empty()) outputs.push_back({"--report", reportOut});
        // Every plot file that could be drawn is listed, for each type and with --neighbourhood
        // for both kinds, so no plot can replace an input or another output.
        if (!plotDirectory.empty())
            for (int t = 0; t < preparation->landUseTypes(); ++t) {
                outputs.push_back({"--plots", plotDirectory + "/roc_type_" + std::to_string(t) + ".png"});
                if (neighbourhood)
                    outputs.push_back(
                        {"--plots", plotDirectory + "/roc_neighbourhood_type_" + std::to_string(t) + ".png"});
            }
        const std::string clash = orvane::outputOverInput(outputs, preparation->inputFiles());
        if (!clash.empty()) return usageError(clash);
    }
    // Only the regression files need --force; they are checked before the fit, so a refusal comes
    // before the fitting work starts.
    if (!force && std::filesystem::exists(output))
        return failure(output + " exists; --force replaces it, --output writes elsewhere");
    if (neighbourhood && !force && std::filesystem::exists(neighbourhoodOutput))
        return failure(neighbourhoodOutput + " exists; --force replaces it");

    orvane::FitResult result;
    try {
        result = preparation->fit();
    } catch (const std::exception& ended) {
        return failure(ended.what());
    }

    // Each write is attempted even after an earlier one fails, because writeText is evaluated
    // before the && with written; any failure leaves written false.
    bool written = true;
    if (!sampleOut.empty()) written = writeText(sampleOut, result.sampleCsv) && written;
    if (!jsonOut.empty()) written = writeText(jsonOut, result.json) && written;
    if (!reportOut.empty()) written = writeText(reportOut, result.report) && written;

    if (!plotDirectory.empty()) {
        startRocPlots(argc, argv);
        std::error_code error;
        // The error_code overload keeps a failure to create the folder from throwing; the plot
        // writes then fail and are reported one by one.
        std::filesystem::create_directories(plotDirectory, error);
        auto plot = [&](const orvane::FitFigures& fitted, const std::string& kind, const std::string& label) {
            for (const orvane::FittedType& t : fitted.types) {
                // Types whose fit did not converge get no plot, so fewer files than the names
                // listed for the clash check may appear.
                if (!t.converged) continue;
                // For example, plotDirectory "out", kind "type_" and type 3 give
                // "out/roc_type_3.png", the same name listed for the clash check.
                const std::string name = plotDirectory + "/roc_" + kind + std::to_string(t.type) + ".png";
                const std::string typeName = t.name.empty() ? "" : " (" + t.name + ")";
                char auc[32];
                std::snprintf(auc, sizeof auc, "%.4f", t.auc);
                if (!writeRocPlot(name, t.curve,
                                  label + "land-use type " + std::to_string(t.type) + typeName + ": AUC " + auc)) {
                    std::fprintf(stderr, "orvane-fit: cannot write %s\n", name.c_str());
                    written = false;
                }
            }
        };
        plot(result.locations, "type_", "");
        if (result.neighbourhood) plot(*result.neighbourhood, "neighbourhood_type_", "neighbourhood, ");
        finishRocPlots();
    }

    // What each entry of a file is, and the types that keep it from being
    // written.
    auto tell = [&](const orvane::FitFigures& fitted, bool ofNeighbourhood) {
        const char* what = ofNeighbourhood ? " (neighbourhood)" : "";
        for (const orvane::FittedType& t : fitted.types) {
            if (t.kept) continue;
            // Written straight to stderr rather than through progress, so --quiet does not hide
            // that the entry is only a constant.
            if (!t.fittable) {
                // Said even with --quiet: the entry is not a fit.
                char constant[32];
                std::snprintf(constant, sizeof constant, "%.6g", t.constant);
                std::fprintf(stderr,
                             "orvane-fit: warning: land-use type %d%s cannot be fitted (%s): its entry in %s is the "
                             "constant %s alone; --keep %d copies an existing entry instead\n",
                             t.type, what, t.problem.c_str(), ofNeighbourhood ? "alloc2.reg" : "alloc1.reg", constant,
                             t.type);
                continue;
            }
            if (!t.converged) {
                progress("land-use type " + std::to_string(t.type) + what + ": fit failed: " + t.problem);
                continue;
            }
            // Lines longer than 159 characters are cut off by snprintf rather than overflowing the
            // buffer.
            char line[160];
            std::snprintf(line, sizeof line, "land-use type %d%s: %zu terms, AUC %.4f, pseudo-R2 %.4f", t.type, what,
                          t.terms.size(), t.auc, t.pseudoR2);
            progress(line);
            if (!t.warning.empty())
                progress("warning: land-use type " + std::to_string(t.type) + what + ": " + t.warning);
        }
    };
    // Gives the first reason to refuse: failed types take precedence over equations with too many
    // terms; an empty string means the file may be written.
    auto refusal = [&](const orvane::FitFigures& fitted, const std::string& fileName, const std::string& notWritten) {
        if (!fitted.failedTypes.empty())
            return "the fit of land-use type " + typesText(fitted.failedTypes) + " in " + fileName +
                   " failed (see the report or the JSON); " + notWritten + " not written";
        if (!fitted.tooLongTypes.empty())
            return "the equation of land-use type " + typesText(fitted.tooLongTypes) + " in " + fileName +
                   " has more than " + std::to_string(fitted.maxTerms) +
                   " terms; --drivers narrows the candidates; " + notWritten + " not written";
        return std::string();
    };
    tell(result.locations, false);
    if (result.neighbourhood) tell(*result.neighbourhood, true);
    const std::string notWritten = neighbourhood ? output + " and " + neighbourhoodOutput : output;
    std::string refused = refusal(result.locations, "alloc1.reg", notWritten);
    // The neighbourhood fit is checked only when the location fit passes; either refusal names
    // both files, since neither is written.
    if (refused.empty() && result.neighbourhood) refused = refusal(*result.neighbourhood, "alloc2.reg", notWritten);
    // By now the sample, JSON, report and plots have already been written, so a refused fit still
    // leaves those for inspection.
    if (!refused.empty()) return failure(refused);
    // A failed side output stops the run before any regression file is written.
    if (!written) return exitFatal;

    // alloc1.reg is written before alloc2.reg, so when the second write fails, the first file
    // remains on disk.
    if (!writeText(output, result.regressionText)) return exitFatal;
    progress("wrote " + output);
    if (neighbourhood) {
        if (!writeText(neighbourhoodOutput, result.neighbourhoodRegressionText)) return exitFatal;
        progress("wrote " + neighbourhoodOutput);
    }
    return exitNormal;
}
