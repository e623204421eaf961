#pragma once

#include "model/Codes.h"
#include "model/Error.h"
#include "model/ModelState.h"
#include "run/RunObserver.h"
#include "run/RunRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What the front end that starts a run gives it.
struct RunInputs {
    // The folder of the study, whose main.1 and other inputs the run reads
    // ("" for the working directory), and the folder the run writes every
    // output into ("" for the study folder), which it creates when missing.
    // The demand file and the region map are named relative to the study
    // folder, unless their paths are absolute.
    std::string studyFolder;
    std::string outputFolder;
    std::string demandFile;
    std::string regionFile;
    // The location regressions to use instead of the study's alloc1.reg
    // (orvane-run --regression), relative to the study folder unless
    // absolute; empty: alloc1.reg.
    std::string regressionFile;
    // The run modes, from the Mode menu or the options of orvane-run, and
    // the mode argument of a command line (applyModeArgument).
    bool calculateProbabilityMaps = false;
    bool prepareProbabilityMaps = false;
    bool metaModel = false;
    // Check the driving factors for missing values in the first year.
    bool fileCheck = false;
    // Take grids beyond 1440 rows and 1070 columns, as far as memory allows.
    bool largeGrids = false;
    // A year without solution leaves a report file (a run started with
    // command-line arguments) rather than only telling the user.
    bool noSolutionReportFile = false;
    // Items of main.1 replaced for this run, without touching the file
    // (orvane-run --set); checked as the items read are.
    std::vector<ParameterOverride> parameterOverrides;
    // The seed of the run's generator (orvane-run --seed); none: the default
    // seed of std::mt19937, or the clock with history mode 2.
    std::optional<std::uint32_t> randomSeed;
    // The number of threads of the run's row-parallel loops and GeoTIFF
    // reads (orvane-run -j); 0: the default, ORVANE_THREADS or the number of
    // cores. The outputs are the same for any number.
    int threads = 0;
    // Raster inputs given in memory in place of their files in the study
    // folder, by the names of those files (io/GridsInMemory.h); their cells
    // must stay alive for the whole run.
    // The processes that share the run, each holding a block of rows
    // (model/Ranks.h); rank 0 writes the files. Default: one process.
    const Ranks* ranks = &oneProcess();
    std::vector<GridInMemory> grids;
    // A completed simulation hands its last land-use and age grids (those
    // of its last map, cov_all.N and age.N) to its result rather than
    // releasing them.
    bool keepLastMaps = false;
};

// The mode argument of a command line DEMAND REGION [MODE]: exactly "1"
// adds the meta-model run, exactly "2" the preparation of probability maps;
// any other text adds neither.
void applyModeArgument(RunInputs& inputs, const std::string& argument);

// How a run ended.
enum class RunEnding {
    completed,     // the last year is done, the grids released, the log closed
    influenceOnly, // the influence maps of the first year are written; the run is done
    failed,        // an Error ended the run
    noSolution,    // a year without solution, or a stop request
};

// The result of a run. Every ending but completed has left the log closed
// with its last words; the grids are released only on completion.
struct RunOutcome {
    RunEnding ending = RunEnding::completed;
    // What to tell the user: the error, or the no-solution text; empty
    // otherwise.
    std::string message;
    // log.fil holds the message (it could be created and written to).
    bool logged = false;
    // The file and place a failure concerns, when one file does.
    std::string file;
    ErrorPlace place;
    // The no-solution report written, empty when none was.
    std::string reportFile;
    // Why the year had no solution, as lines of text (engine/Diagnosis.h),
    // and the file that holds it; empty for other endings.
    std::string diagnosis;
    std::string diagnosisFile;
    // What the run did, as its run.json holds it (run/RunRecord.h): empty
    // for a run refused before it began.
    RunRecord record;
    // With RunInputs::keepLastMaps, the grids of the last maps a completed
    // simulation wrote, and that map's year index; unallocated otherwise.
    IntGrid lastLandUse;
    IntGrid lastAges;
    int lastYearIndex = 0;
};

// The exit status (model/Codes.h) of a program whose run ended so.
int exitStatusOf(RunEnding ending);

// Drives a simulation from its start to its last year, telling observer
// what it does and asking it, at its checkpoints, whether to stop. An Error
// met at any depth ends the run: it is written to the log, the log is
// closed, and it comes back as the result, as do the no-solution and the
// influence-only endings. Holds the working directory for the run
// (run/RunLock.h); a refused run writes nothing.
RunOutcome runSimulation(ModelState& state, const RunInputs& inputs, RunObserver& observer);

// Puts what the front end gave for a run into a state cleared for it:
// the folders and file names, the grids in memory, the run modes, the thread count, and the start
// of the year count; clears the pending warnings.
void takeRunInputs(ModelState& state, const RunInputs& inputs);

// The ending of a run by an Error: writes its log text as the last words of
// the log (or, for an unlogged one, only closes the log).
RunOutcome endWithError(RunResources& resources, const Error& error);

// Zeroes the iteration variables of every type and region in use, their
// counts of resets, and the iteration count.
void resetIterationVariables(const Parameters& parameters, YearState& year);

// A stop request: iterationCount 20000 and yearIndex the last year index.
void requestStop(const Parameters& parameters, YearState& year);

// Passes between two progress displays, from the size of the grid.
int computeDisplayInterval(const Parameters& parameters);

// The average deviation limit on the scale of the convergence indicator:
// ln(maxAverageDeviation x 100) x 10 - 11, truncated, in percentage mode;
// 1 in absolute mode.
int averageLimitMark(const Parameters& parameters);

// totalDeviation / (numLandUseTypes x regions in use), not rounded to float.
double averageDeviation(const Parameters& parameters, const YearState& year);

// Whether the iteration loop makes another pass (the acceptance test).
bool needsAnotherPass(const Parameters& parameters, const YearState& year);

} // namespace orvane
