// orvane-run: the headless runner for batches and servers.

#include "command/Command.h"
#include "engine/Parallel.h"
#include "model/ModelState.h"
#include "run/InputCheck.h"
#include "run/Simulation.h"
#include "runner/TerminalFrontend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "2.0"
#endif

namespace {


const char* usageText =
    "usage: orvane-run [options] DEMAND REGION [MODE]\n"
    "       orvane-run --check [--json] [options] DEMAND REGION\n"
    "\n"
    "Runs a land-use simulation in the working directory: DEMAND is the demand\n"
    "file (demand.in\?\?), REGION the region map (regi*.*). MODE \"1\" makes a\n"
    "meta-model run, \"2\" prepares probability maps.\n"
    "\n"
    "options:\n"
    "  -C DIR                         run in DIR instead of the current directory\n"
    "  -q, --quiet                    no progress on stderr\n"
    "  -j, --threads N                use N threads (default: ORVANE_THREADS or all cores);\n"
    "                                 the results are the same for any N\n"
    "  --calculate-probability-maps   write the suitability maps of the first year and stop\n"
    "  --prepare-probability-maps     write the suitability maps of every year, no allocation\n"
    "  --meta-model                   read prepared suitability maps (prob1_T.N)\n"
    "  --file-check                   check the driving factors for missing values first\n"
    "  --large-grids                  take grids beyond 1440 rows and 1070 columns, as far\n"
    "                                 as memory allows (refused at once when it does not)\n"
    "  --geotiff                      also write every map as a GeoTIFF, NAME.tif\n"
    "  --crs DEFINITION               the study's coordinate reference system, as GDAL\n"
    "                                 reads it (EPSG:32631, WKT, a WKT file); by default\n"
    "                                 the first input's that has one\n"
    "  --check                        read and check every input, print the smallest and\n"
    "                                 largest area each year can give each type against\n"
    "                                 its demand, and write no file; later years assume\n"
    "                                 the land use of the first year, with grown ages\n"
    "  --json                         with --check: print the check as JSON\n"
    "  --help                         show this help\n"
    "  --version                      show the version\n"
    "\n"
    "exit status: 0 finished, 1 error (see log.fil), 2 a year without solution,\n"
    "64 wrong command line. With --check: 0 every year can be met, 1 an input\n"
    "error, 2 some year cannot be met.\n";

const orvane::Command command{"orvane-run", usageText};

int usageError(const std::string& problem) { return command.usageError(problem); }

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    std::string directory;
    bool quiet = false;
    int threads = 0;
    bool fileCheck = false;
    bool largeGrids = false;
    bool geotiff = false;
    std::string crs;
    int mode = 0; // 1 calculate, 2 prepare, 3 meta-model
    bool check = false;
    bool json = false;
    bool optionsDone = false;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg == "--help") {
            std::fputs(usageText, stdout);
            return 0;
        } else if (!optionsDone && arg == "--version") {
            std::printf("orvane-run %s\n", ORVANE_VERSION);
            return 0;
        } else if (!optionsDone && arg == "-C") {
            if (++i >= argc) return usageError("-C needs a directory");
            directory = argv[i];
        } else if (!optionsDone && (arg == "-j" || arg == "--threads")) {
            if (++i >= argc) return usageError(arg + " needs a number of threads");
            char* end = nullptr;
            long n = std::strtol(argv[i], &end, 10);
            if (end == argv[i] || *end != '\0' || n < 1 || n > 256)
                return usageError(std::string("not a number of threads: ") + argv[i]);
            threads = int(n);
        } else if (!optionsDone && (arg == "-q" || arg == "--quiet")) {
            quiet = true;
        } else if (!optionsDone && arg == "--calculate-probability-maps") {
            if (mode != 0 && mode != 1) return usageError("the run modes exclude each other");
            mode = 1;
        } else if (!optionsDone && arg == "--prepare-probability-maps") {
            if (mode != 0 && mode != 2) return usageError("the run modes exclude each other");
            mode = 2;
        } else if (!optionsDone && arg == "--meta-model") {
            if (mode != 0 && mode != 3) return usageError("the run modes exclude each other");
            mode = 3;
        } else if (!optionsDone && arg == "--file-check") {
            fileCheck = true;
        } else if (!optionsDone && arg == "--large-grids") {
            largeGrids = true;
        } else if (!optionsDone && arg == "--check") {
            check = true;
        } else if (!optionsDone && arg == "--json") {
            json = true;
        } else if (!optionsDone && arg == "--geotiff") {
            geotiff = true;
        } else if (!optionsDone && arg == "--crs") {
            if (++i >= argc || argv[i][0] == '\0') return usageError("--crs needs a reference system");
            crs = argv[i];
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) return usageError("a demand file and a region file are needed");
    if (positional.size() > 3) return usageError("too many arguments");
    if (json && !check) return usageError("--json goes with --check");
    if (check && (mode == 1 || mode == 2 || (positional.size() == 3 && positional[2] == "2")))
        return usageError("--check checks the inputs of an allocation run, not the probability maps");

    if (!directory.empty() && !command.enter(directory)) return orvane::exitFatal;

    if (threads > 0) orvane::setThreadCount(threads);

    orvane::RunInputs inputs;
    inputs.demandFile = positional[0];
    inputs.regionFile = positional[1];
    inputs.calculateProbabilityMaps = mode == 1;
    inputs.prepareProbabilityMaps = mode == 2;
    inputs.metaModel = mode == 3;
    if (positional.size() == 3) orvane::applyModeArgument(inputs, positional[2]);
    inputs.fileCheck = fileCheck;
    inputs.largeGrids = largeGrids;
    inputs.noSolutionReportFile = true;

    static orvane::ModelState state;
    state.gis.geotiffOutputs = geotiff;
    state.gis.crsDefinition = crs;
    orvane::TerminalFrontend frontend(quiet, stderr);
    if (check) {
        try {
            const orvane::InputCheck result = orvane::checkInputs(state, inputs, frontend);
            frontend.finishLine();
            const std::string text = json ? orvane::inputCheckJson(state, state, result)
                                          : orvane::inputCheckTable(state, state, result);
            std::fputs(text.c_str(), stdout);
            std::fflush(stdout);
            return orvane::exitStatusOf(result);
        } catch (const orvane::Error& error) {
            frontend.finishLine();
            std::fprintf(stderr, "orvane-run: Error: %s\n", error.message().c_str());
            return orvane::exitFatal;
        }
    }
    return frontend.present(orvane::runSimulation(state, inputs, frontend));
}
