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
    // Under mpirun, what handing out cost rank 0: the members it handed to
    // the other ranks, and the seconds it spent making and sending their
    // jobs and taking in the ranks' messages, its waits left out (0
    // members: none handed out).
    int coordinatedJobs = 0;
    double coordinatorSeconds = 0.0;
    // 0 when every member completed; 2 when some had a year without
    // solution (or did not run); 1 when some failed.
    int exitStatus() const;
    // The result as JSON: members, ran, skipped, not_completed (member,
    // ending, message) and exit_status; with members handed to other ranks,
    // coordinator (jobs, seconds_per_job).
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

// Calibration: the plan's [calibrate] keys searched within their ranges
// for the runs that best match the observed map.
//
//   const orvane::Ensemble ensemble(orvane::readPlan("plan.toml"));
//   const orvane::CalibrationResult result = orvane::calibrate(ensemble);
//
// The method is a parallel compass search (a pattern search; Kolda, Lewis
// and Torczon, "Optimization by direct search: new perspectives on some
// classical and modern methods", SIAM Review 45(3), 2003, section 3.1;
// Torczon, SIAM J. Optim. 7(1), 1997), which asks nothing of the objective
// but its values, and so suits the piecewise-constant figures of a map
// comparison. The keys are scaled to [0, 1] (LOW to HIGH). Generation 0 is
// the start (each key's start, else the middle of its range), the 2n
// points one step (0.25) away from it along each key, up then down, in the
// order of the keys' names, and 2n points spread over the ranges (the
// first of the Halton sequence in bases 2, 3, 5, ...), so that the search
// sets out from the best of them; each later generation polls the 2n points
// one step away from the best candidate so far. A point beyond the range is taken at its
// bound. A candidate that scores strictly better than the best so far
// becomes the best (the first of equals, in candidate order); a generation
// that brings none halves the step. The search ends when the step falls
// below 1/1024 of the ranges or the budget of runs is spent; a point
// already run is not run again. The candidates of a generation go together
// to runJobs, so that they run at once; their order, and so the search, is
// the same whatever runs them.
//
// Every candidate runs the scenario of [calibrate] scenario (else the
// first) with its set, the candidate's values written in, and the plan's
// seed as its run seed, the same for every candidate, so that two
// candidates differ only by their values. [vary], replicates and the
// coefficients are not used. A value is given to the run as text, in the
// fewest digits that tell apart the points the search can reach.

// The figures of a candidate's map against the observed map (orvane::compare
// with the study's cov_all.0 as the initial map and the scenario's region).
struct CalibrationScores {
    std::optional<double> figureOfMerit;
    std::optional<double> kappa;
    double agreement = 0.0;
    std::optional<double> kappaLocation;
    std::optional<double> kappaHisto;
    double quantityDisagreement = 0.0;
    double allocationDisagreement = 0.0;

    // The figure of that name ("figure_of_merit", ... as
    // CalibrationPlan::objective names them); none for a figure that is
    // 0 / 0. Throws std::invalid_argument on another name.
    std::optional<double> figure(const std::string& name) const;
};

// The names of the figures, in the order of the columns of trajectory.csv.
const std::vector<std::string>& calibrationFigures();

// Whether an objective is to be made larger (all but the two
// disagreements).
bool objectiveMaximised(const std::string& objective);

struct CalibrationCandidate {
    // From 0, in the order of the search; its folder while it runs is
    // OUTPUT/calibration/candidates/NNNNN.
    int index = 0;
    int generation = 0;
    // The values of the keys (CalibrationPlan::keys, in their order), as
    // given to the run.
    std::vector<Setting> values;
    Ending ending = Ending::failed;
    std::string message;
    // When the run completed: its figures, and the objective's value (none
    // when the figure is 0 / 0, which is never better than another).
    CalibrationScores scores;
    std::optional<double> objective;
};

struct CalibrationResult {
    // Every candidate run, in order.
    std::vector<CalibrationCandidate> trajectory;
    // The best candidate (an index into trajectory); none when no run
    // completed with a value of the objective.
    std::optional<int> best;
    // The runs made (at most the budget) and the generations.
    int runs = 0;
    int generations = 0;
    // The step of the search when it ended, in the scaled ranges.
    double step = 0.0;
    // With [calibrate.validation]: the best run scored against its map.
    std::optional<CalibrationScores> validation;
    // 0 with a best candidate; without one, 2 (no run completed, for want
    // of a solution) or 1.
    int exitStatus() const;
    // The outcome as JSON: runs, generations, best (candidate, values,
    // objective), validation and exit_status.
    std::string json() const;
};

// The folder of a calibration's outputs: OUTPUT/calibration.
std::string calibrationFolder(const EnsemblePlan& plan);

// Runs the calibration of the plan's [calibrate] (StudyError when it has
// none) and writes OUTPUT/calibration/: trajectory.csv (written again after
// every generation), best.json, main.1 (the study's main.1 with the best
// values written in, Study::parametersText), and best/, the folder of the
// best run; the other candidates' folders are removed once each
// generation is scored. A folder already holding a calibration is refused,
// so that none is replaced. runJobs runs each generation's jobs, else a
// MemberPool of the plan's concurrent runs; progress, when given, is told
// of each candidate once its generation is scored, in candidate order.
// Throws StudyError on a plan the study cannot take (a key main.1 lacks, a
// year of the observed maps that the runs do not simulate), on a candidate
// whose run failed, and on outputs that cannot be written.
CalibrationResult calibrate(const Ensemble& ensemble, const JobsRunner& runJobs = {},
                            const std::function<void(const CalibrationCandidate&)>& progress = {});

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
