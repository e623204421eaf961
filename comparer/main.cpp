// orvane-compare: how well a simulated land-use map matches the map observed
// in the same year, and, given the map at the start, the changes each shows.

#include "command/Command.h"
#include "command/CommandLine.h"
#include "compare/Comparison.h"
#include "compare/Maps.h"
#include "compare/Output.h"
#include "comparer/OutcomePicture.h"
#include "io/FileWriting.h"
#include "io/GdalRaster.h"
#include "io/LandUseTypes.h"
#include "io/RasterFile.h"
#include "model/Error.h"
#include "model/ModelState.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "2.0"
#endif

namespace {

using orvane::exitFatal;
using orvane::exitNormal;

const char* usage = "usage: orvane-compare [options] REFERENCE SIMULATED\n";

const char* description =
    "Compares the simulated land-use map SIMULATED with the map REFERENCE observed\n"
    "in the same year: the confusion matrix, agreement and kappa statistics, the\n"
    "quantity and allocation disagreements and the figures per type; with\n"
    "--initial, the changes from the initial map in each (hits, misses, wrong hits,\n"
    "false alarms) and the figure of merit. The table goes to stdout.\n"
    "\n"
    "In a study (main.1 in the working directory) the maps have main.1's grid and\n"
    "types; elsewhere --types gives the number of types and the grid is the one of\n"
    "REFERENCE's own header. Cells compared hold a land-use type in every map.\n";

const char* exitStatuses = "exit status: 0 compared, 1 error (a file, or no cell to compare), 64 wrong\n"
                           "command line.\n";

// The command, with its usage once the command line is declared.
orvane::Command command{"orvane-compare", ""};

int usageError(const std::string& problem) { return command.usageError(problem); }

int failure(const std::string& problem) { return command.failure(problem); }

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool writeText(const std::string& fileName, const std::string& text) { return command.writeText(fileName, text); }

} // namespace

int main(int argc, char** argv)
{
    std::string directory;
    bool quiet = false;
    orvane::ComparisonFiles files;
    std::vector<int> resolutions;
    std::string jsonOut, csvOut, mapOut, pictureOut;
    std::vector<std::string> positional;
    using Spelling = const std::string&;
    using Value = const std::string&;
    const int largestFactor = std::max(orvane::maxRows, orvane::maxCols);

    orvane::CommandLine line("orvane-compare", ORVANE_VERSION, usage, description, exitStatuses, 22);
    line.option("-C", "DIR", "needs a directory", "work in DIR instead of the current directory", directory);
    line.flag("-q,--quiet", quiet, "no progress on stderr");
    const std::string typesNeeded =
        orvane::format("needs a number of land-use types from 1 to %d", orvane::maxLandUseTypes);
    line.option("--types", "T", typesNeeded, "the number of land-use types (outside a study)",
                [&](Spelling as, Value value) {
                    unsigned long long types = 0;
                    if (!orvane::parseCount(value.c_str(), types) || types < 1 ||
                        types > unsigned(orvane::maxLandUseTypes))
                        return as + " " + typesNeeded;
                    files.numTypes = int(types);
                    return std::string();
                });
    line.option("--initial", "MAP", "needs a map", "the map observed at the start: three-map comparison",
                files.initial);
    line.option("--region", "FILE", "needs a region map",
                "compare only the cells of the study area of this region\nmap (codes above -9999)", files.region);
    line.flag("--exclude-fixed", files.excludeFixed,
              "with --region: leave out the fixed cells (codes -9998 to\n-9900) as well");
    const std::string factorsNeeded =
        orvane::format("needs factors from 1 to %d separated by commas", largestFactor);
    line.option("--resolutions", "LIST", factorsNeeded,
                "the agreement in blocks of f x f cells for each factor f\nof the list, separated by commas (1,2,4,8)",
                [&](Spelling as, Value value) {
                    if (!orvane::parseNumberList(value, 1, largestFactor, resolutions)) return as + " " + factorsNeeded;
                    return std::string();
                },
                true);
    line.flag("--large-grids", files.largeGrids,
              "take grids beyond 1440 rows and 1070 columns, as far as\nmemory allows (refused at once when it does not)");
    line.option("--json", "FILE", "needs a file", "write the figures as JSON", jsonOut);
    line.option("--csv", "FILE", "needs a file", "write the figures per type as CSV", csvOut);
    line.option("--map", "FILE", "needs a file",
                "with --initial: write the outcome of each cell as a map\n(0 correct rejection, 1 hit, 2 wrong hit, 3 "
                "miss, 4 false\nalarm, -9999 not compared); a GeoTIFF when FILE ends in .tif",
                mapOut);
    line.option("--picture", "FILE", "needs a file", "with --initial: draw that map with a legend as a PNG",
                [&](Spelling as, Value value) {
                    if (!outcomePicturesAvailable())
                        return as + ": this build of orvane-compare has no QtGui to draw with";
                    pictureOut = value;
                    return std::string();
                });
    line.positionals(positional);
    if (const std::optional<int> status = line.parse(argc, argv)) return *status;
    command = line.command();

    if (positional.size() < 2) return usageError("a reference map and a simulated map are needed");
    if (positional.size() > 2) return usageError("too many arguments: " + positional[2]);
    files.reference = positional[0];
    files.simulated = positional[1];
    if (files.excludeFixed && files.region.empty()) return usageError("--exclude-fixed needs --region");
    if (files.initial.empty() && !mapOut.empty()) return usageError("--map needs --initial");
    if (files.initial.empty() && !pictureOut.empty()) return usageError("--picture needs --initial");

    // The maps are read from the study folder by path: the working
    // directory of the process stays as it is. The files the command line
    // names are taken from the study folder; the map of outcomes is written
    // there by the writers of a run, which find it themselves.
    if (!directory.empty() && !command.canEnter(directory)) return exitFatal;
    for (std::string* path : {&jsonOut, &csvOut, &pictureOut}) *path = orvane::inFolder(directory, *path);
    const std::string mapPath = orvane::inFolder(directory, mapOut);

    auto progress = [&](const std::string& text) {
        if (!quiet) std::fprintf(stderr, "orvane-compare: %s\n", text.c_str());
    };

    static orvane::ModelState state;
    state.studyFolder = directory;
    static orvane::LoadedMaps maps;
    orvane::Comparison comparison;
    orvane::IntGrid outcome;
    try {
        progress("reading the maps");
        orvane::loadComparedMaps(state, files, maps, orvane::checkMemory,
                                 mapOut.empty() && pictureOut.empty() ? 0 : 1);
        for (const std::string& warning : state.pendingWarnings) progress("warning: " + warning);
        comparison = orvane::compareMaps(maps.compared(), resolutions);
        progress(orvane::format("compared %lld cells of %d land-use types", static_cast<long long>(comparison.cells),
                                comparison.numTypes));
        if (!mapOut.empty() || !pictureOut.empty()) orvane::changeOutcomeMap(maps.compared(), outcome);
    } catch (const std::exception& ended) {
        return failure(ended.what());
    }

    // No output may replace a map compared or an input of the study, nor
    // another output.
    {
        std::vector<orvane::OutputFile> outputs;
        if (!jsonOut.empty()) outputs.push_back({"--json", jsonOut});
        if (!csvOut.empty()) outputs.push_back({"--csv", csvOut});
        if (!mapOut.empty()) outputs.push_back({"--map", mapPath});
        if (!pictureOut.empty()) outputs.push_back({"--picture", pictureOut});
        std::vector<std::string> inputs = {orvane::inFolder(directory, files.reference),
                                           orvane::inFolder(directory, files.simulated)};
        if (!files.initial.empty()) inputs.push_back(orvane::inFolder(directory, files.initial));
        if (!files.region.empty()) inputs.push_back(orvane::inFolder(directory, files.region));
        orvane::addProjectionFiles(inputs);
        if (maps.inStudy) {
            const std::vector<std::string> study = orvane::studyInputFiles(state, state);
            inputs.insert(inputs.end(), study.begin(), study.end());
        } else {
            inputs.push_back(orvane::inFolder(directory, orvane::landUseTypesFileName));
        }
        const std::string clash = orvane::outputOverInput(outputs, inputs);
        if (!clash.empty()) return usageError(clash);
    }

    orvane::ComparisonLabels labels;
    labels.reference = files.reference;
    labels.simulated = files.simulated;
    labels.initial = files.initial;
    labels.region = files.region;
    labels.excludeFixed = files.excludeFixed;
    labels.typeNames = state.gis.typeNames;

    bool written = true;
    if (!jsonOut.empty()) written = writeText(jsonOut, orvane::comparisonJsonText(comparison, labels)) && written;
    if (!csvOut.empty()) written = writeText(csvOut, orvane::perTypeCsvText(comparison, labels)) && written;
    if (!mapOut.empty()) {
        orvane::WriteResult result;
        std::string failedFile = mapOut;
        if (endsWith(mapOut, ".tif"))
            result = orvane::writeGeoTiff(state, mapOut, outcome, orvane::ValueFormat::age, failedFile);
        else
            result = orvane::writeRasterFile(state, mapOut, outcome, orvane::ValueFormat::landUse);
        if (!result) {
            std::fprintf(stderr, "orvane-compare: cannot write %s\n",
                         orvane::describeWriteFailure(failedFile, result).c_str());
            written = false;
        } else {
            progress("wrote " + mapOut);
        }
    }
    if (!pictureOut.empty()) {
        startOutcomePictures(argc, argv);
        if (!writeOutcomePicture(pictureOut, outcome,
                                 "changes from " + files.initial + ": " + files.simulated + " against " +
                                     files.reference)) {
            std::fprintf(stderr, "orvane-compare: cannot write %s\n", pictureOut.c_str());
            written = false;
        } else {
            progress("wrote " + pictureOut);
        }
        finishOutcomePictures();
    }

    std::fputs(orvane::comparisonTableText(comparison, labels).c_str(), stdout);
    return written ? exitNormal : exitFatal;
}
