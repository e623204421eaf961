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

#include "orvane/events.h"

#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {

// The version of the library, "2.0".
std::string version();

// One item of main.1 replaced for a run, by its key (docs/files.md):
// {"elasticity.3", "0.8"}, {"year.end", "2020"}.
struct Setting {
    std::string key;
    std::string value;
};

// A raster input of the study given in memory in place of its file:
// wherever a run (or a check) would read the file of that name from the
// study folder, it takes the grid instead, with the checks of the file.
//
//   std::vector<std::int32_t> landUse = ...;   // 80 x 100 cells
//   options.grids.push_back({"cov_all.0", 80, 100, orvane::GridInput::CellType::int32,
//                            landUse.data(), -9999.0});
struct GridInput {
    enum class CellType { int32, float32, float64 };

    // The name of the file it stands for, as main.1 and the run name it:
    // "cov_all.0", the region map as RunOptions::region names it,
    // "sc1gr3.fil", the yearly "sc1gr2.4" of a changing driver, "age.0",
    // "locspec1.fil". A name that the run does not read (by main.1 and the
    // run modes) is an error naming it, once main.1 is read and before any
    // map is.
    std::string name;
    // Must be main.1's rows and columns; the grid has main.1's corner and
    // cell size.
    int rows = 0;
    int columns = 0;
    CellType type = CellType::float64;
    // rows x columns cells of type, row by row from the northern row, each
    // row from the west. Not copied: the caller keeps them alive and
    // unchanged for the whole call of run or check.
    const void* cells = nullptr;
    // The value of the cells without data, which become the model's -9999
    // (NaN: the NaN cells); none: every cell is a value. The cells are then
    // checked as a file's values are: a land-use, region or age map takes
    // integers, a driving factor finite numbers within the range of a
    // float, and the errors name the grid, its row and column.
    std::optional<double> noData;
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
    // The run modes; none: a simulation that allocates every year.
    // calculateProbabilityMaps writes the suitability maps of the first year
    // and stops; prepareProbabilityMaps writes those of every year, without
    // allocation; metaModel allocates on prepared suitability maps.
    bool calculateProbabilityMaps = false;
    bool prepareProbabilityMaps = false;
    bool metaModel = false;
    // Check the driving factors for missing values in the first year.
    bool fileCheck = false;
    bool largeGrids = false;
    bool geotiff = false;
    // The study's reference system, as GDAL reads it; empty: the inputs'.
    std::string crs;
    // A year without solution also leaves its report in a file, as
    // orvane-run's runs do.
    bool noSolutionReport = false;
    // A completed simulation keeps its last land-use and age maps in memory
    // for its result (RunResult::lastMaps), handed over without a copy.
    bool keepLastMaps = false;
    // Raster inputs given in memory in place of their files (GridInput).
    // When a changing driver's yearly map is given, the run's yearly copy
    // sc1grN.fil in the output folder is a text grid of its values.
    std::vector<GridInput> grids;
    // Share the run between the processes that MPI started
    // (orvane/processes.h): each reads and computes a block of whole rows,
    // balanced by the cells of the study area, and the first writes the
    // outputs, which are byte for byte those of one process. Every process
    // calls run with the same options; each gets the same result. Without
    // MPI, or with one process, a run of one process.
    bool distributed = false;
};

// The mode argument of a command line DEMAND REGION [MODE]: exactly "1"
// adds the meta-model run, exactly "2" the preparation of probability maps;
// any other text adds neither.
void applyModeArgument(RunOptions& options, const std::string& argument);

// Whether an item of main.1 may be replaced so, whatever the study: an empty
// text when it may, else "KEY=VALUE: " and what is wrong.
std::string settingProblem(const Setting& setting);

enum class Ending {
    completed,
    noSolution, // a year whose passes did not meet its demand
    failed,     // an input or an output that failed; message says which
    stopped,    // a stop asked for by the observer
};

// The ending as run.json and every JSON output name it: "completed",
// "no_solution", "failed", "stopped".
const char* endingName(Ending ending);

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
    // The exit status of a program whose run ended so: 0 completed, 1
    // failed, 2 no solution or stopped.
    int exitStatus = 1;
    // The run wrote the suitability maps of its first year only (the
    // calculation of probability maps).
    bool firstYearMapsOnly = false;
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
    // log.fil, and whether it holds the message (it could be written).
    std::string logFile;
    bool logged = false;
    // A year without solution: its report file when one was written, and
    // why the year had no solution, as lines of text, with the file that
    // holds them.
    std::string reportFile;
    std::string diagnosis;
    std::string diagnosisFile;
    // What the run's record tells of its inputs: the study folder, the
    // demand file and region map as given, the mode ("simulation",
    // "calculate_probability_maps", "prepare_probability_maps",
    // "meta_model") and when it started (local time, ISO 8601). Empty for a
    // run refused before it began.
    std::string studyFolder;
    std::string demand;
    std::string region;
    std::string mode;
    std::string started;
    // The raster inputs the run took from memory (RunOptions::grids), by
    // the names of their files.
    std::vector<std::string> grids;
    // The items of main.1 the run used, its settings applied, by their keys
    // (docs/files.md): {"types", 5}, {"year.start", 2010}, {"cell.area", 1}.
    std::map<std::string, double> parameters;
    // The settings the run was given (RunOptions::set), and whether it took
    // grids beyond the model's limits.
    std::vector<Setting> set;
    bool largeGrids = false;
    // With RunOptions::keepLastMaps, the last maps of a completed
    // simulation as the run left them in memory (orvane/maps.h); none
    // otherwise, and for a result read back by openRun.
    std::shared_ptr<const struct LastMaps> lastMaps;
};

// The years and the ending of the run whose output folder is folder, as its
// run.json holds them; throws StudyError when it holds none that reads.
RunResult openRun(const std::string& folder);

// The smallest and largest area a year can give a demand type against its
// demand, as orvane-run --check prints them.
struct DemandTypeCheck {
    int demandType = 0;
    std::vector<int> types;
    std::vector<std::string> names;
    double demand = 0.0;
    std::optional<double> smallest, largest; // none: not finite
    double tolerance = 0.0;
    std::string status;
};

struct YearCheck {
    int year = 0;  // calendar year
    int index = 0; // from 1
    bool feasible = true;
    double studyArea = 0.0;
    double demandSum = 0.0;
    double sumTolerance = 0.0;
    std::string sumStatus;
    std::vector<DemandTypeCheck> demandTypes;
};

struct CheckResult {
    // Every year can be met, as far as its bounds show.
    bool feasible = true;
    double cellArea = 0.0;
    std::vector<YearCheck> years;
    // The problems and warnings, in sentences.
    std::vector<std::string> messages;
    // The check as orvane-run --check prints it, and as --json does.
    std::string table;
    std::string json;
    // 0 when every year can be met, 2 when some year cannot.
    int exitStatus = 0;
};

// An input that cannot be used, and where: the file and, when known, the
// line, row and column.
class StudyError : public std::runtime_error {
public:
    explicit StudyError(const std::string& message, std::string file = {}, std::optional<int> line = {},
                        std::optional<int> row = {}, std::optional<int> column = {})
        : std::runtime_error(message), file(std::move(file)), line(line), row(row), column(column)
    {
    }
    std::string file;
    std::optional<int> line, row, column;
};

// An option that cannot be taken, whatever the inputs or for the study at
// hand (a driver or a type it lacks): what a command reports as a wrong
// command line. file is empty.
class OptionError : public StudyError {
public:
    using StudyError::StudyError;
};

// The limits of the model: the land-use types it takes, and the rows and
// columns of its grids (which large grids may pass).
struct ModelLimits {
    int landUseTypes = 0;
    int rows = 0;
    int columns = 0;
};
ModelLimits modelLimits();

// A land-use type of a study: its code, its name (from types.csv, else
// "type N") and its colour as 0xRRGGBB.
struct LandUseType {
    int code = 0;
    std::string name;
    std::uint32_t colour = 0;
};

// The names and colours of count land-use types as the folder's types.csv
// gives them, and "type N" with a colour of its own for a type it leaves
// out or without the file. Throws StudyError naming types.csv when a line
// cannot be used or names a type beyond count, and when count is beyond the
// model's limit (limits::landUseTypes).
std::vector<LandUseType> landUseTypes(const std::string& folder, int count);

// The limits of the model: the most land-use types of a study, and the most
// years a run simulates after its start year.
namespace limits {
inline constexpr int landUseTypes = 10;
inline constexpr int years = 100;
} // namespace limits

// What a study's main.1 and types.csv say, for a front end that shows the
// study and its runs.
struct StudyDescription {
    // The grid: its rows and columns, the size of a cell and the lower-left
    // corner in the units of its reference system; the area of a cell.
    int rows = 0;
    int columns = 0;
    double cellSize = 0.0;
    double west = 0.0;
    double south = 0.0;
    double cellArea = 0.0;
    int startYear = 0;
    int endYear = 0;
    // The maximum average and largest deviation of the allocated areas from
    // the demand.
    double averageLimit = 0.0;
    double largestLimit = 0.0;
    std::vector<LandUseType> types;
    // The blocks of equations of alloc1.reg: one per region with
    // region-specific regressions, else one.
    int regressionBlocks = 1;
};

// A study: a folder with main.1 and the files it names. Opening it checks
// only that the folder is there; a run reads and checks the rest.
class Study {
public:
    // Throws std::invalid_argument when folder is not a folder.
    explicit Study(std::string folder);
    const std::string& folder() const { return folder_; }

    // Runs the study with options; observer, when given, sees it go (on the
    // run's thread) and may pause or stop it. Every ending is a result,
    // failures included.
    RunResult run(const RunOptions& options, RunObserver* observer = nullptr) const;

    // Reads and checks every input of the run options describe, and works
    // out the bounds of every year; writes no file. Throws StudyError on an
    // input the run could not use.
    CheckResult check(const RunOptions& options, RunObserver* observer = nullptr) const;

    // What is wrong with settings against this study's main.1 (an index
    // beyond its types, an item it lacks), naming the key; empty when
    // nothing is. settingProblem's checks come first.
    std::string settingsProblem(const std::vector<Setting>& settings) const;

    // The text of the study's main.1 with the items of settings written in
    // place of the values it holds (each value as given, the last one of a
    // key counting), and every other byte as it was: its spacing, its line
    // ends, its notes after the last item. Throws StudyError naming main.1
    // when it cannot be read, and OptionError naming the key when a setting
    // cannot be applied (settingsProblem) or would change which items
    // main.1 holds (types, changing.drivers, history.mode,
    // location.specific.switch given a value that adds or drops items, or
    // an item main.1 leaves out): such a main.1 is written by hand.
    std::string parametersText(const std::vector<Setting>& settings) const;

    // Reads main.1 and types.csv. Throws StudyError when either cannot be
    // used.
    StudyDescription describe() const;

    // The names of the raster inputs a run with options reads from the
    // study folder (main.1 with the options' settings): "cov_all.0",
    // "age.0" when the ages are read, the region map, the driving factors
    // "sc1grN.fil" and the yearly maps of the changing ones, "locspecT.fil";
    // what RunOptions::grids may stand in for. Throws StudyError when
    // main.1 cannot be used.
    std::vector<std::string> rasterInputs(const RunOptions& options) const;

    // The demand of a demand file of the study for each year from the start
    // year (index 0) and each land-use type, summed over the regions. Throws
    // StudyError when main.1 or the file cannot be used.
    std::vector<std::vector<double>> demand(const std::string& demandFile) const;

private:
    std::string folder_;
};

} // namespace orvane
