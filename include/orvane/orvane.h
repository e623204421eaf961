#pragma once

// Orvane's library interface: a study opened from its folder, run with
// options of its own into a folder of its own, with its results as data.
//
//   orvane::Study study("examples/basic");
//   orvane::RunOptions options;
//   options.demand = "demand.in1";
//   options.region = "region.fil";
//   options.output = "out/scenario-a";
//   options.set = {{"elasticity.3", "0.8"}};
//   const orvane::RunResult result = study.run(options);
//
// A run writes the files orvane-run writes, byte for byte, and its result
// holds what its run.json holds. Runs of one study, or of several, may go at
// the same time into different output folders.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The version of the library, "2.0".
std::string version();

enum class RunMode {
    simulation,               // allocate every year
    calculateProbabilityMaps, // write the suitability maps of the first year and stop
    prepareProbabilityMaps,   // write the suitability maps of every year, without allocation
    metaModel,                // allocate on prepared suitability maps
};

// One item of main.1 replaced for a run, by its key (docs/files.md):
// {"elasticity.3", "0.8"}, {"year.end", "2020"}.
struct Setting {
    std::string key;
    std::string value;
};

struct RunOptions {
    // The demand file and the region map, relative to the study folder
    // unless absolute. Both are needed.
    std::string demand;
    std::string region;
    // The folder every output goes to, made when missing; relative paths
    // are taken from the working directory of the process. Empty: the study
    // folder.
    std::string output;
    // The location regressions in place of the study's alloc1.reg.
    std::string regression;
    std::vector<Setting> set;
    std::optional<std::uint32_t> seed;
    // The threads of the run's loops; 0: ORVANE_THREADS, or the cores. The
    // results are the same for any count.
    int threads = 0;
    RunMode mode = RunMode::simulation;
    bool fileCheck = false;
    bool largeGrids = false;
    bool geotiff = false;
    // The study's reference system, as GDAL reads it; empty: the inputs'.
    std::string crs;
};

enum class Ending {
    completed,
    noSolution, // a year whose passes did not meet its demand
    failed,     // an input or an output that failed; message says which
    stopped,    // a stop asked for by the observer
};

// The areas of a land-use type in an accepted year.
struct TypeArea {
    int type = 0;
    std::string name;
    double demand = 0.0;
    double allocated = 0.0;
};

// An accepted year.
struct YearResult {
    int year = 0;  // calendar year
    int index = 0; // from 1
    int passes = 0;
    double averageDeviation = 0.0;
    double averageLimit = 0.0;
    double largestDeviation = 0.0;
    double largestLimit = 0.0;
    std::vector<TypeArea> types;
    std::vector<std::string> warnings;
};

struct RunResult {
    Ending ending = Ending::failed;
    // Why a run failed or had no solution; empty when it completed.
    std::string message;
    // The file and place a failure concerns, when one file does.
    std::string file;
    std::optional<int> line, row, column;
    std::vector<YearResult> years;
    // The warnings about the inputs before the first year.
    std::vector<std::string> warnings;
    // Where the outputs and run.json are.
    std::string outputFolder;
};

// What a front end sees of a run while it goes, on the run's thread. The
// defaults do nothing.
class RunProgress {
public:
    virtual ~RunProgress() = default;
    virtual void yearStarted(int /*year*/, int /*index*/) {}
    virtual void passes(int /*year*/, int /*pass*/, double /*averageDeviation*/, double /*largestDeviation*/) {}
    virtual void yearAccepted(int /*year*/, int /*passes*/) {}
    virtual void warning(const std::string& /*message*/) {}
    // Asked at the run's checkpoints: true ends the run as stopped.
    virtual bool stopRequested() { return false; }
};

// A study: a folder with main.1 and the files it names. Opening it checks
// only that the folder is there; a run reads and checks the rest.
class Study {
public:
    // Throws std::invalid_argument when folder is not a folder.
    explicit Study(std::string folder);
    const std::string& folder() const { return folder_; }

    // Runs the study with options; progress, when given, sees it go. Every
    // ending is a result, failures included.
    RunResult run(const RunOptions& options, RunProgress* progress = nullptr) const;

private:
    std::string folder_;
};

} // namespace orvane
