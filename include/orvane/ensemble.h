#pragma once

// Ensembles of runs of one study: scenarios, replicates and what varies
// between them, read from a plan (a TOML file); the members drawn from it,
// run in a pool of one process, and their aggregates.
//
//   const orvane::EnsemblePlan plan = orvane::readPlan("plan.toml");
//   orvane::Ensemble ensemble(plan);
//   orvane::runEnsemble(ensemble);            // members, then aggregates
//
// Every member is a run into OUTPUT/members/NNNNN/, beside its run.json a
// member.json with the values drawn for it. The members of a plan and its
// seed are the same whatever runs them: the draws of member i depend on the
// plan and i alone.

#include "orvane/orvane.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// How a varied item of main.1 is drawn for each member.
struct Distribution {
    enum class Kind { uniform, normal, triangular, list };
    Kind kind = Kind::uniform;
    // uniform: low, high; normal: mean, sd; triangular: low, mode, high.
    double low = 0.0, high = 0.0, mean = 0.0, sd = 0.0, mode = 0.0;
    // list: one of the values, each as likely.
    std::vector<std::string> values;
};

struct VariedSetting {
    std::string key; // as --set takes it: "elasticity.3"
    Distribution distribution;
};

// A scenario: a demand file and a region map of the study, and items of
// main.1 replaced for all its members.
struct Scenario {
    std::string name;
    std::string demand;
    std::string region;
    std::vector<Setting> set;
};

// A map to score the members against: a land-use map of the calendar year
// given, in the study's grid.
struct ObservedMap {
    std::string map; // absolute
    int year = 0;
};

// A key searched by a calibration, within [low, high].
struct CalibrationKey {
    std::string key;
    double low = 0.0;
    double high = 0.0;
    std::optional<double> start; // none: the middle of the range
};

struct CalibrationPlan {
    std::vector<CalibrationKey> keys;
    // A figure of orvane-compare: "figure_of_merit" (the default), "kappa",
    // "agreement", "kappa_location", "kappa_histo" (larger is better),
    // "quantity_disagreement", "allocation_disagreement" (smaller is better).
    std::string objective = "figure_of_merit";
    // The most runs the search makes.
    int budget = 60;
    // The scenario whose demand and region the runs take (its name); empty:
    // the first.
    std::string scenario;
    // A second observed map the best values are scored against, not
    // searched on (cross-validation).
    std::optional<ObservedMap> validation;
};

struct EnsemblePlan {
    // The plan's file, and the folder its relative paths are taken from.
    std::string file;
    std::string folder;
    // Its text, as read.
    std::string text;
    // The study folder and the output folder, absolute.
    std::string study;
    std::string output;
    std::uint64_t seed = 0;
    int replicates = 1;
    // The threads of each member's run, and the members run at once in a
    // process (0: as many as the cores allow for threads each).
    int threads = 1;
    int concurrent = 0;
    std::vector<Scenario> scenarios;
    // Each member's run gets a seed of its own drawn from the plan.
    bool varySeed = true;
    // orvane-fit's JSON: each member's location regressions drawn from the
    // normal distribution of each type's fit (its coefficients and
    // covariance); empty: the study's alloc1.reg for every member.
    std::string coefficients;
    std::vector<VariedSetting> varied;
    std::optional<ObservedMap> observed;
    // The calendar years whose maps are aggregated; empty: every year.
    std::vector<int> years;
    // The members write their maps as GeoTIFFs too.
    bool geotiff = false;
    std::optional<CalibrationPlan> calibration;
};

// Reads and checks a plan. Relative paths are taken from the plan's folder;
// output, when given, replaces the plan's output folder (--output), and is
// taken from the working directory. Throws StudyError naming the file, and
// the line where one is to blame.
EnsemblePlan readPlan(const std::string& file, const std::string& output = {});

// The plan of the ensemble whose output folder is output: the copy it keeps
// (OUTPUT/plan.toml), its relative paths taken from the folder of the plan
// it was made from. Throws StudyError when output holds no ensemble.
EnsemblePlan readPlanOfOutput(const std::string& output);

// A run of the ensemble: its options, and member.json's text.
struct MemberJob {
    int index = 0;
    RunOptions options;
    // The location regressions drawn for it, as alloc1.reg's text; empty:
    // the study's own. The run reads them from alloc1.reg in its folder.
    std::string regression;
    // member.json: the index, scenario, replicate and the values drawn.
    std::string json;
};

// A job as text (JSON), and back: what a process sends another to run.
// Throws StudyError on text that is not a job.
std::string jobText(const MemberJob& job);
MemberJob jobOfText(const std::string& text);

// The members of a plan: scenarios x replicates, numbered scenario by
// scenario from 0.
class Ensemble {
public:
    // Reads what the draws need (the fit's JSON, the study's main.1);
    // throws StudyError on a plan the study cannot take.
    explicit Ensemble(EnsemblePlan plan);
    ~Ensemble();
    Ensemble(Ensemble&&) noexcept;

    const EnsemblePlan& plan() const;
    const Study& study() const;
    // The study's main.1 and types.csv.
    const StudyDescription& description() const;
    int members() const;
    // The first and last calendar years of a scenario's runs: main.1's,
    // or those its settings give (year.start, year.end).
    int startYear(int scenario) const;
    int endYear(int scenario) const;
    // The scenario (index into plan().scenarios) and replicate of a member.
    int scenarioOf(int member) const;
    int replicateOf(int member) const;
    // The folder of a member: OUTPUT/members/NNNNN.
    std::string memberFolder(int member) const;
    // The job of member, the same for the same plan wherever it is drawn.
    MemberJob job(int member) const;
    // Whether the member's folder holds a completed run of exactly this job
    // (its member.json and a run.json whose ending is completed).
    bool completed(int member) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// How a member's run ended.
struct MemberOutcome {
    int index = 0;
    Ending ending = Ending::failed;
    std::string message;
    // Found completed and not run again.
    bool skipped = false;
};

// Runs jobs in one process, up to concurrent at once, each with the
// threads its options give. The raster inputs of the study are read once and
// shared read-only by every run of the pool: a run pays for its own years
// only. finished is called for each job as it ends, one call at a time, in
// the order they end.
class MemberPool {
public:
    MemberPool(const Study& study, int concurrent);
    ~MemberPool();
    MemberPool(const MemberPool&) = delete;
    MemberPool& operator=(const MemberPool&) = delete;

    // Runs one job on the calling thread; writes member.json and the drawn
    // alloc1.reg into its folder first.
    MemberOutcome run(const MemberJob& job, RunObserver* observer = nullptr);
    // Runs every job, concurrent at a time.
    void runAll(const std::vector<MemberJob>& jobs, const std::function<void(const MemberOutcome&)>& finished);
    int concurrent() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The aggregates of an ensemble, taken member by member in any order, in
// memory of the size of the grids times the types of the years aggregated.
class Aggregates {
public:
    explicit Aggregates(const Ensemble& ensemble);
    ~Aggregates();
    Aggregates(const Aggregates&) = delete;
    Aggregates& operator=(const Aggregates&) = delete;

    // Adds a completed member from its folder: its year maps, its areas and,
    // with an observed map, its scores. Adding a member twice is an error.
    void add(int member);
    // Writes OUTPUT/aggregates/SCENARIO/ and OUTPUT/summary.json, which
    // also lists the members that did not complete, with their endings. The
    // bytes depend on the members added, not on their order.
    void write(const std::vector<MemberOutcome>& notCompleted = {}) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct EnsembleResult {
    int members = 0;
    int ran = 0;
    int skipped = 0;
    // The members that did not complete, in the order of their numbers.
    std::vector<MemberOutcome> notCompleted;
    // 0 when every member completed; 2 when some had a year without
    // solution (or did not run); 1 when some failed.
    int exitStatus() const;
    // The result as JSON: members, ran, skipped, not_completed (member,
    // ending, message) and exit_status.
    std::string json() const;
};

// Makes the output folder of the ensemble, or checks that the one there was
// made by the same plan (OUTPUT/plan.toml, its copy): a folder holding the
// members of another plan is refused, so that no member of it is mixed
// with or replaced by another's.
void prepareOutput(const Ensemble& ensemble);

// What runs a list of jobs, telling finished of each as it ends, one call
// at a time; none: a MemberPool of the process.
using JobsRunner =
    std::function<void(const std::vector<MemberJob>& jobs, const std::function<void(const MemberOutcome&)>& finished)>;

// Runs every member not yet completed (with runJobs, else a MemberPool of
// the plan's concurrent runs), then writes the aggregates of all the
// completed ones; the members go in order of their number. progress, when
// given, is told of each member as it ends, or as it is found completed
// (skipped), one call at a time.
EnsembleResult runEnsemble(const Ensemble& ensemble, const JobsRunner& runJobs = {},
                           const std::function<void(const MemberOutcome&)>& progress = {});

// The members a process runs at once for plan: its concurrent, else as many
// as the cores allow for its threads each.
int concurrentRuns(const EnsemblePlan& plan);

// Writes the aggregates of the completed members of an ensemble whose
// members ran elsewhere (a Slurm job array); the result lists those that
// did not complete.
EnsembleResult reduceEnsemble(const Ensemble& ensemble);

// A summary of an ensemble's output folder, as summary.json tells it, for a
// front end that shows it.
struct AreaEnvelope {
    int type = 0;
    std::string name;
    int year = 0;
    double minimum = 0.0, lowerQuartile = 0.0, median = 0.0, upperQuartile = 0.0, maximum = 0.0;
};
struct ScenarioSummary {
    std::string name;
    std::vector<int> members;
    std::vector<int> years;
    // OUTPUT-relative paths of the probability maps by (type, year), and of
    // the maps of change by year.
    struct MapFile {
        int type = 0; // 0 for a map of change
        int year = 0;
        std::string file;
    };
    std::vector<MapFile> probability;
    std::vector<MapFile> changed;
    std::vector<AreaEnvelope> areas;
};
struct EnsembleSummary {
    std::string folder;
    std::string study;
    std::vector<ScenarioSummary> scenarios;
};
// Throws StudyError when folder holds no summary.json that reads.
EnsembleSummary openEnsemble(const std::string& folder);

} // namespace orvane
