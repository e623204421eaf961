// orvane-compare: how well a simulated land-use map matches the map observed
// in the same year, and, given the map at the start, the changes each shows.

#include "command/Command.h"
#include "command/CommandLine.h"
#include "comparer/OutcomePicture.h"
#include "orvane/compare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#ifndef ORVANE_VERSION
// The version given to CommandLine when the build defines none.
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

// These helpers go through the file-level command, which main replaces with the parsed command
// line's command before any of them is called.
int usageError(const std::string& problem) { return command.usageError(problem); }

int failure(const std::string& problem) { return command.failure(problem); }

bool writeText(const std::string& fileName, const std::string& text) { return command.writeText(fileName, text); }

} // namespace

int main(int argc, char** argv)
{
    std::string directory;
    bool quiet = false;
    orvane::CompareOptions options;
    std::string reference, simulated;
    std::string jsonOut, csvOut, mapOut, pictureOut;
    std::vector<std::string> positional;
    using Spelling = const std::string&;
    using Value = const std::string&;
    // The model's limits bound --types and the largest block factor, which is the longer of the
    // model's rows and columns.
    const orvane::ModelLimits limits = orvane::modelLimits();
    const int largestFactor = std::max(limits.rows, limits.columns);

    orvane::CommandLine line("orvane-compare", ORVANE_VERSION, "compare a simulated land-use map with an observed one",
                             usage, description, exitStatuses, 22);
    line.option("-C", "DIR", "needs a directory", "work in DIR instead of the current directory", directory);
    line.flag("-q,--quiet", quiet, "no progress on stderr");
    const std::string typesNeeded =
        "needs a number of land-use types from 1 to " + std::to_string(limits.landUseTypes);
    // Each option callback gets the spelling used and the value, and returns an empty string to
    // accept it, or the message that parsing reports: here the spelling followed by the range of
    // types.
    line.option("--types", "T", typesNeeded, "the number of land-use types (outside a study)",
                [&](Spelling as, Value value) {
                    unsigned long long types = 0;
                    // The value is parsed as an unsigned 64-bit count and range-checked before it
                    // is narrowed to int, so 0 and anything above the model's limit are refused.
                    if (!orvane::parseCount(value.c_str(), types) || types < 1 ||
                        types > unsigned(limits.landUseTypes))
                        return as + " " + typesNeeded;
                    options.types = int(types);
                    return std::string();
                });
    line.option("--initial", "MAP", "needs a map", "the map observed at the start: three-map comparison",
                options.initial);
    line.option("--region", "FILE", "needs a region map",
                "compare only the cells of the study area of this region\nmap (codes above -9999)", options.region);
    line.flag("--exclude-fixed", options.excludeFixed,
              "with --region: leave out the fixed cells (codes -9998 to\n-9900) as well");
    const std::string factorsNeeded =
        "needs factors from 1 to " + std::to_string(largestFactor) + " separated by commas";
    line.option("--resolutions", "LIST", factorsNeeded,
                "the agreement in blocks of f x f cells for each factor f\nof the list, separated by commas (1,2,4,8)",
                [&](Spelling as, Value value) {
                    // parseNumberList fills options.resolutions with factors from 1 to
                    // largestFactor, or the whole list is refused.
                    if (!orvane::parseNumberList(value, 1, largestFactor, options.resolutions))
                        return as + " " + factorsNeeded;
                    return std::string();
                },
                true);
    line.flag("--large-grids", options.largeGrids,
              "take grids beyond 1440 rows and 1070 columns, as far as\nmemory allows (refused at once when it does not)");
    line.option("--json", "FILE", "needs a file", "write the figures as JSON", jsonOut);
    line.option("--csv", "FILE", "needs a file", "write the figures per type as CSV", csvOut);
    line.option("--map", "FILE", "needs a file",
                "with --initial: write the outcome of each cell as a map\n(0 correct rejection, 1 hit, 2 wrong hit, 3 "
                "miss, 4 false\nalarm, -9999 not compared); a GeoTIFF when FILE ends in .tif",
                mapOut);
    line.option("--picture", "FILE", "needs a file", "with --initial: draw that map with a legend as a PNG",
                [&](Spelling as, Value value) {
                    // Refused at parse time in a build without drawing, before any map is read.
                    if (!outcomePicturesAvailable())
                        return as + ": this build of orvane-compare has no QtGui to draw with";
                    pictureOut = value;
                    return std::string();
                });
    line.positionals(positional, {{"REFERENCE", "the land-use map observed"},
                                  {"SIMULATED", "the land-use map simulated for the same year"}});
    // parse returns a status when the program must stop at once, as for a wrong option; otherwise
    // it goes on with positional filled.
    if (const std::optional<int> status = line.parse(argc, argv)) return *status;
    command = line.command();

    // Exactly two positionals are required: the reference map first, then the simulated map.
    if (positional.size() < 2) return usageError("a reference map and a simulated map are needed");
    if (positional.size() > 2) return usageError("too many arguments: " + positional[2]);
    reference = positional[0];
    simulated = positional[1];
    // Options that depend on another option are checked here, once every option is known.
    if (options.excludeFixed && options.region.empty()) return usageError("--exclude-fixed needs --region");
    if (options.initial.empty() && !mapOut.empty()) return usageError("--map needs --initial");
    if (options.initial.empty() && !pictureOut.empty()) return usageError("--picture needs --initial");

    // The maps are read from the study folder by path: the working
    // directory of the process stays as it is. The files the command line
    // names are taken from the study folder; the map of outcomes is written
    // there by the writers of the library, which find it themselves.
    if (!directory.empty() && !command.canEnter(directory)) return exitFatal;
    // The outputs this program writes itself get the folder prefix; the --map name stays bare for
    // writeOutcomeMap, and mapPath, with the prefix, serves only the clash check.
    for (std::string* path : {&jsonOut, &csvOut, &pictureOut}) *path = orvane::inFolder(directory, *path);
    const std::string mapPath = orvane::inFolder(directory, mapOut);

    auto progress = [&](const std::string& text) {
        if (!quiet) std::fprintf(stderr, "orvane-compare: %s\n", text.c_str());
    };

    options.folder = directory;
    // The outcome grid is asked for only when the map or the picture needs it.
    options.outcomeMap = !mapOut.empty() || !pictureOut.empty();
    options.progress = progress;
    orvane::CompareResult result;
    // Any exception from reading or comparing ends the program through failure, with its message.
    try {
        result = orvane::compare(reference, simulated, options);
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
        // An empty result means no output path is an input file or another output; otherwise the
        // message is reported as a command-line error before anything is written.
        const std::string clash = orvane::outputOverInput(outputs, result.inputFiles);
        if (!clash.empty()) return usageError(clash);
    }

    bool written = true;
    // Each write is attempted even after an earlier one failed, because writeText is called before
    // written is tested by &&.
    if (!jsonOut.empty()) written = writeText(jsonOut, result.json) && written;
    if (!csvOut.empty()) written = writeText(csvOut, result.csv) && written;
    // A failure of the map writer is reported and remembered in written instead of ending the
    // program at once.
    if (!mapOut.empty()) {
        try {
            orvane::writeOutcomeMap(result, mapOut);
            progress("wrote " + mapOut);
        } catch (const std::exception& failed) {
            std::fprintf(stderr, "orvane-compare: cannot write %s\n", failed.what());
            written = false;
        }
    }
    if (!pictureOut.empty()) {
        // The drawing session is opened only when a picture is asked for, and closed right after
        // it.
        startOutcomePictures(argc, argv);
        if (!writeOutcomePicture(pictureOut, result.outcomes,
                                 "changes from " + options.initial + ": " + simulated + " against " + reference)) {
            std::fprintf(stderr, "orvane-compare: cannot write %s\n", pictureOut.c_str());
            written = false;
        } else {
            progress("wrote " + pictureOut);
        }
        finishOutcomePictures();
    }

    // The table is printed whenever the comparison succeeded, even when a file could not be
    // written; the exit status then reports that failure.
    std::fputs(result.table.c_str(), stdout);
    return written ? exitNormal : exitFatal;
}
