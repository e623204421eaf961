// orvane-run: the headless runner for batches and servers.

#include "command/Command.h"
#include "command/CommandLine.h"
#include "orvane/orvane.h"
#include "runner/TerminalFrontend.h"
#include "orvane/processes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifndef ORVANE_VERSION
// Used when the build does not define ORVANE_VERSION.
#define ORVANE_VERSION "2.0"
#endif

namespace {

const char* usage = "usage: orvane-run [options] DEMAND REGION [MODE]\n"
                    "       orvane-run [options] --demand FILE --region FILE [MODE]\n"
                    "       orvane-run --check [--json] [options] DEMAND REGION\n";

const char* description =
    "Runs a land-use simulation of the study in the working directory (or -C DIR),\n"
    "writing into the same folder (or --output DIR): DEMAND is the demand file\n"
    "(demand.in\?\?), REGION the region map (regi*.*), both in the study folder.\n"
    "MODE \"1\" makes a meta-model run, \"2\" prepares probability maps.\n";

const char* exitStatuses =
    "exit status: 0 finished, 1 error (see log.fil), 2 a year without solution,\n"
    "64 wrong command line. With --check: 0 every year can be met, 1 an input\n"
    "error, 2 some year cannot be met.\n";

} // namespace

int main(int argc, char** argv)
{
    // MPI, when mpirun (or srun) started the program, or when asked.
    bool distributed = false;
    // --distributed is looked for by hand because Processes is built from argc and argv before the
    // command line is parsed. The flag is registered again below, so the parser accepts it.
    for (int k = 1; k < argc; ++k)
        if (std::string(argv[k]) == "--distributed") distributed = true;
    orvane::Processes processes(argc, argv, distributed);

    std::vector<std::string> positional;
    std::string directory;
    std::string output;
    std::string demand, region, regression;
    bool quiet = false;
    int threads = 0;
    bool fileCheck = false;
    bool largeGrids = false;
    bool geotiff = false;
    std::string crs;
    bool calculate = false, prepare = false, metaModel = false;
    bool check = false;
    bool json = false;
    std::vector<orvane::Setting> overrides;
    std::optional<std::uint32_t> seed;

    orvane::CommandLine line("orvane-run", ORVANE_VERSION, "run a land-use simulation of a study", usage, description,
                             exitStatuses, 33);
    line.option("-C", "DIR", "needs a directory",
                "the study folder: run in DIR instead of the current\ndirectory; the paths below are taken from DIR",
                directory);
    line.option("--output", "DIR", "needs a directory",
                "write every output into DIR (made when missing), never\ninto the study folder, which may then be read-only",
                output);
    line.option("--demand", "FILE", "needs a file", "the demand file, in place of DEMAND", demand);
    line.option("--region", "FILE", "needs a file", "the region map, in place of REGION", region);
    line.option("--regression", "FILE", "needs a file", "the location regressions, in place of alloc1.reg", regression);
    line.flag("-q,--quiet", quiet, "no progress on stderr");
    line.option("-j,--threads", "N", "needs a number of threads",
                "use N threads (default: ORVANE_THREADS or all cores);\nthe results are the same for any N",
                [&](const std::string&, const std::string& value) {
                    // With base 10, "4x" leaves end on 'x' and "" leaves it at the start, and both
                    // are refused. So are 0 and anything above 256, which means the default of 0
                    // comes only from leaving the option out.
                    char* end = nullptr;
                    const long n = std::strtol(value.c_str(), &end, 10);
                    if (end == value.c_str() || *end != '\0' || n < 1 || n > 256)
                        return "not a number of threads: " + value;
                    threads = int(n);
                    // An empty string accepts the value; any other text is the problem reported.
                    return std::string();
                });
    line.flag("--calculate-probability-maps", calculate, "write the suitability maps of the first year and stop");
    line.flag("--prepare-probability-maps", prepare, "write the suitability maps of every year, no allocation");
    line.flag("--meta-model", metaModel, "read prepared suitability maps (prob1_T.N)");
    line.flag("--file-check", fileCheck, "check the driving factors for missing values first");
    line.flag("--large-grids", largeGrids,
              "take grids beyond 1440 rows and 1070 columns, as far\nas memory allows (refused at once when it does not)");
    line.flag("--distributed", distributed,
              "share the run between the processes of mpirun, each\nreading and computing a block of rows; the outputs are\nthose of one process (on by itself under mpirun)");
    line.flag("--geotiff", geotiff, "also write every map as a GeoTIFF, NAME.tif");
    line.option("--crs", "DEFINITION", "needs a reference system",
                "the study's coordinate reference system, as GDAL\nreads it (EPSG:32631, WKT, a WKT file); by default\n"
                "the first input's that has one",
                crs);
    line.option("--set", "KEY=VALUE", "needs KEY=VALUE",
                "use VALUE for the item KEY of main.1 in this run, as if\nmain.1 held it (elasticity.3=0.8, year.end=2020; the\n"
                "keys are in docs/files.md); may be given more than once",
                [&](const std::string&, const std::string& text) {
                    // The split is at the first '=', so "key=a=b" sets key to "a=b". Only the
                    // item's own form is checked here; the study's main.1 is checked after
                    // parsing.
                    const std::size_t equals = text.find('=');
                    if (equals == std::string::npos) return "--set needs KEY=VALUE, not " + text;
                    const orvane::Setting item{text.substr(0, equals), text.substr(equals + 1)};
                    const std::string problem = orvane::settingProblem(item);
                    if (!problem.empty()) return "--set " + problem;
                    overrides.push_back(item);
                    return std::string();
                },
                true);
    line.option("--seed", "N", "needs a whole number from 0 to 4294967295",
                "seed the run's random generator with N (default 5489,\nthe generator's own); the same seed, the same run",
                [&](const std::string&, const std::string& value) {
                    unsigned long long n = 0;
                    // Values above 4294967295 are refused, so the cast to 32 bits below keeps the
                    // number exact.
                    if (!orvane::parseCount(value.c_str(), n) || n > 4294967295ull)
                        return "--seed needs a whole number from 0 to 4294967295, not " + value;
                    seed = std::uint32_t(n);
                    return std::string();
                });
    line.flag("--check", check,
              "read and check every input, print the smallest and\nlargest area each year can give each type against\n"
              "its demand, and write no file; later years assume\nthe land use of the first year, with grown ages");
    line.flag("--json", json, "with --check: print the check as JSON");
    line.positionals(positional,
                     {{"DEMAND", "the demand file (demand.in\?\?), in the study folder"},
                      {"REGION", "the region map (regi*.*), in the study folder"},
                      {"MODE", "\"1\": a meta-model run; \"2\": prepare the\nprobability maps of every year"}});
    // A status means parsing ends the program here.
    if (const std::optional<int> status = line.parse(argc, argv)) return *status;
    const orvane::Command command = line.command();
    auto usageError = [&](const std::string& problem) { return command.usageError(problem); };

    // Given more than one mode flag, the run is refused: 1, 2 and 3 each select one mode.
    if (int(calculate) + int(prepare) + int(metaModel) > 1) return usageError("the run modes exclude each other");
    const int mode = calculate ? 1 : prepare ? 2 : metaModel ? 3 : 0; // 1 calculate, 2 prepare, 3 meta-model
    // DEMAND and REGION come first among the arguments, unless --demand and
    // --region give them; what follows is the mode.
    std::size_t next = 0;
    // Only the files the options leave empty are filled, in order, from the positionals. For
    // example, --demand d.in regi.asc 1 takes regi.asc as the region and leaves "1" as the mode.
    for (std::string* file : {&demand, &region}) {
        if (!file->empty()) continue;
        if (next >= positional.size()) return usageError("a demand file and a region file are needed");
        *file = positional[next++];
    }
    const std::vector<std::string> modeArgument(positional.begin() + std::ptrdiff_t(next), positional.end());
    if (modeArgument.size() > 1) return usageError("too many arguments");
    if (json && !check) return usageError("--json goes with --check");
    // --check is refused with the probability-map modes, whether they come from a flag or from
    // MODE "2". A meta-model run, by --meta-model or MODE "1", can still be checked.
    if (check && (mode == 1 || mode == 2 || (modeArgument.size() == 1 && modeArgument[0] == "2")))
        return usageError("--check checks the inputs of an allocation run, not the probability maps");

    // The study is read from its folder by path: the working directory of
    // the process stays as it is.
    if (!directory.empty() && !command.canEnter(directory)) return orvane::exitFatal;
    const orvane::Study study(directory);
    // What the overrides say against this study's main.1 (an index beyond
    // its types, a value it lacks) is a wrong command line too.
    if (!overrides.empty()) {
        // Only the overrides are checked against the study's own main.1 here, once its folder is
        // known.
        const std::string problem = study.settingsProblem(overrides);
        if (!problem.empty()) return usageError(problem);
    }

    orvane::RunOptions options;
    options.threads = threads;
    // Like DEMAND and REGION, a relative --output is taken from the study
    // folder.
    options.output = orvane::inFolder(directory, output);
    options.demand = demand;
    options.region = region;
    options.regression = regression;
    options.calculateProbabilityMaps = mode == 1;
    options.prepareProbabilityMaps = mode == 2;
    options.metaModel = mode == 3;
    // Runs after the mode flags, so MODE only adds a mode: "1" sets metaModel, "2"
    // prepareProbabilityMaps, and other text sets neither.
    if (modeArgument.size() == 1) orvane::applyModeArgument(options, modeArgument[0]);
    options.fileCheck = fileCheck;
    options.largeGrids = largeGrids;
    // A year without solution leaves a report file, so present tells it as an error only when no
    // report was written.
    options.noSolutionReport = true;
    options.set = overrides;
    options.seed = seed;
    options.geotiff = geotiff;
    options.crs = crs;

    // Under mpirun the processes share the run; the first speaks for all.
    options.distributed = distributed || processes.count() > 1;
    // Only the leading process shows anything. The others run without a front end, and a check
    // error there turns silently into exitFatal.
    if (!processes.leads()) {
        if (!check) return study.run(options).exitStatus;
        try {
            return study.check(options).exitStatus;
        } catch (const orvane::StudyError&) {
            return orvane::exitFatal;
        }
    }

    // Progress and errors go to stderr, so stdout carries only the table or JSON of --check.
    orvane::TerminalFrontend frontend(quiet, stderr);
    if (check) {
        try {
            const orvane::CheckResult result = study.check(options, &frontend);
            // Clears the progress line on stderr before the check's output.
            frontend.finishLine();
            std::fputs((json ? result.json : result.table).c_str(), stdout);
            std::fflush(stdout);
            return result.exitStatus;
        } catch (const orvane::StudyError& error) {
            frontend.finishLine();
            std::fprintf(stderr, "orvane-run: Error: %s\n", error.what());
            return orvane::exitFatal;
        }
    }
    // present prints how the run ended and returns the exit status of the program.
    return frontend.present(study.run(options, &frontend));
}
