// A calibration: the plan's [calibrate] keys searched by a parallel compass
// search for the runs that best match the observed map (orvane/ensemble.h).

#include "orvane/compare.h"
#include "orvane/ensemble.h"

#include "ensemble/Text.h"
#include "model/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <stdexcept>

namespace orvane {

namespace fs = std::filesystem;

// Maps each name of calibrationFigures to its field. Any other name throws, so a wrong objective
// fails at the first score.
std::optional<double> CalibrationScores::figure(const std::string& name) const
{
    if (name == "figure_of_merit") return figureOfMerit;
    if (name == "kappa") return kappa;
    if (name == "agreement") return agreement;
    if (name == "kappa_location") return kappaLocation;
    if (name == "kappa_histo") return kappaHisto;
    if (name == "quantity_disagreement") return quantityDisagreement;
    if (name == "allocation_disagreement") return allocationDisagreement;
    throw std::invalid_argument("no figure of a comparison is named " + name);
}

// This order fixes the figure columns of trajectory.csv and the keys of every scores object. It
// must hold each name that figure knows.
const std::vector<std::string>& calibrationFigures()
{
    static const std::vector<std::string> names = {"figure_of_merit",       "kappa",
                                                   "agreement",             "kappa_location",
                                                   "kappa_histo",           "quantity_disagreement",
                                                   "allocation_disagreement"};
    return names;
}

// Only the two disagreements are minimised. Every other name, including an unknown one, counts as
// maximised.
bool objectiveMaximised(const std::string& objective)
{
    return objective != "quantity_disagreement" && objective != "allocation_disagreement";
}

// Returns 0 when a best was found. Without one, it returns 2 if any candidate ended with no
// solution, and 1 otherwise.
int CalibrationResult::exitStatus() const
{
    if (best) return 0;
    for (const CalibrationCandidate& candidate : trajectory)
        if (candidate.ending == Ending::noSolution) return 2;
    return 1;
}

namespace {

// A value given to a run, as a JSON number: the text reads as one.
Json valueJson(const std::string& text) { return Json::parse(text); }

// Each key maps to its value parsed as JSON. The values here are the texts SearchedKey::text
// gives, so they parse as numbers.
Json valuesJson(const std::vector<Setting>& values)
{
    Json json = Json::object();
    for (const Setting& value : values) json[value.key] = valueJson(value.value);
    return json;
}

// Every figure appears; an absent one goes through jsonNumber.
Json scoresJson(const CalibrationScores& scores)
{
    Json json = Json::object();
    for (const std::string& name : calibrationFigures()) json[name] = jsonNumber(scores.figure(name));
    return json;
}

} // namespace

std::string CalibrationResult::json() const
{
    Json bestJson = nullptr;
    if (best) {
        // best indexes the trajectory directly, because each candidate's index is its position in
        // it.
        const CalibrationCandidate& b = trajectory[std::size_t(*best)];
        bestJson = {{"candidate", b.index},
                    {"generation", b.generation},
                    {"values", valuesJson(b.values)},
                    {"objective", jsonNumber(b.objective)},
                    {"scores", scoresJson(b.scores)}};
    }
    const Json json = {{"runs", runs},
                       {"generations", generations},
                       {"step", step},
                       {"best", std::move(bestJson)},
                       {"validation", validation ? scoresJson(*validation) : Json(nullptr)},
                       {"exit_status", exitStatus()}};
    return jsonText(json);
}

std::string calibrationFolder(const EnsemblePlan& plan) { return (fs::path(plan.output) / "calibration").string(); }

namespace {

// The step of the search at its start, and the smallest it polls with, in
// the ranges scaled to [0, 1].
constexpr double firstStep = 0.25;
// Starting from 0.25, eight halvings reach 1/1024. The search still polls at 1/1024 and stops when
// the next halving falls below it.
constexpr double smallestStep = 1.0 / 1024.0;

// A key of the search as the runs take it.
struct SearchedKey {
    // The key's name, its range low to high, and its optional start.
    CalibrationKey key;
    // An item of main.1 that holds an integer: its values are whole numbers
    // within the range.
    bool integral = false;
    // The decimals a value is rounded to: enough to tell apart two points
    // the smallest step apart.
    int decimals = 0;

    // The value of x in [0, 1], as the text given to the run.
    std::string text(double x) const
    {
        // x = 0 gives low and x = 1 gives high. For example, low 10, high 20 and x 0.35 give 13.5.
        const double value = key.low + x * (key.high - key.low);
        if (integral) {
            // Rounded to the nearest whole number, then held to the whole numbers inside the
            // range. For [0.5, 3.7] and x = 0, 0.5 rounds to 1, which lies within [1, 3].
            const double whole = std::clamp(std::round(value), std::ceil(key.low), std::floor(key.high));
            return std::to_string(static_cast<long long>(whole));
        }
        // Rounded to its decimals, then in the fewest digits that read back
        // to the value rounded, so that 0.35 is given as 0.35.
        char fixed[400];
        // If to_chars fails, rounded keeps the unrounded value.
        const auto [end, error] = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed, decimals);
        double rounded = value;
        if (error == std::errc()) std::from_chars(fixed, end, rounded);
        // The clamp is needed because rounding can carry a value just past a bound.
        return shortestText(std::clamp(rounded, key.low, key.high));
    }
};

// The key is taken as an integer when settingProblem refuses the value 0.5 for it. A range with no
// whole number in it then throws.
SearchedKey searchedKey(const EnsemblePlan& plan, const CalibrationKey& key)
{
    SearchedKey searched;
    searched.key = key;
    // An integer item refuses a fraction.
    searched.integral = !settingProblem({key.key, "0.5"}).empty();
    if (searched.integral && std::ceil(key.low) > std::floor(key.high))
        throw StudyError(plan.file + ": [calibrate] " + key.key + " holds an integer, and its range [" +
                             shortestText(key.low) + ", " + shortestText(key.high) + "] holds none",
                         plan.file);
    // The spacing is the range times the smallest step, and decimals is ceil(-log10(spacing)) + 1.
    // For [0, 1]: spacing ≈ 0.000977, -log10 ≈ 3.01, ceil gives 4, so 5 decimals. A range of 10^6
    // gives -1, clamped to 0.
    const double spacing = (key.high - key.low) * smallestStep;
    searched.decimals = std::clamp(int(std::ceil(-std::log10(spacing))) + 1, 0, 340);
    return searched;
}

// The calendar years a run of settings simulates: main.1's start and end,
// as the settings give them.
std::pair<int, int> simulatedYears(const StudyDescription& study, const std::vector<Setting>& settings)
{
    // Starts from the study's years. A setting overrides them only when its whole value reads as
    // an integer, and a later setting wins over an earlier one.
    int start = study.startYear, end = study.endYear;
    for (const Setting& setting : settings) {
        int value = 0;
        const auto [ptr, error] =
            std::from_chars(setting.value.data(), setting.value.data() + setting.value.size(), value);
        if (error != std::errc() || ptr != setting.value.data() + setting.value.size()) continue;
        if (setting.key == "year.start") start = value;
        if (setting.key == "year.end") end = value;
    }
    return {start, end};
}

void checkYear(const EnsemblePlan& plan, const ObservedMap& observed, const char* where, std::pair<int, int> years)
{
    // The start year itself is the initial map and is refused. Start 2000 and end 2010 accept 2001
    // to 2010.
    if (observed.year <= years.first || observed.year > years.second)
        throw StudyError(plan.file + ": " + where + " year " + std::to_string(observed.year) +
                             " is not a year the calibration's runs simulate (" + std::to_string(years.first + 1) +
                             " to " + std::to_string(years.second) + ")",
                         plan.file);
}

// set is a copy. Every setting with the value's key takes the new value, and a key set does not
// hold is appended.
std::vector<Setting> withValues(std::vector<Setting> set, const std::vector<Setting>& values)
{
    for (const Setting& value : values) {
        bool replaced = false;
        for (Setting& setting : set)
            if (setting.key == value.key) setting.value = value.value, replaced = true;
        if (!replaced) set.push_back(value);
    }
    return set;
}

CalibrationScores scoresOf(const CompareResult& result)
{
    CalibrationScores scores;
    scores.figureOfMerit = result.figureOfMerit;
    scores.kappa = result.kappa;
    scores.agreement = result.agreement;
    scores.kappaLocation = result.kappaLocation;
    scores.kappaHisto = result.kappaHisto;
    scores.quantityDisagreement = result.quantityDisagreement;
    scores.allocationDisagreement = result.allocationDisagreement;
    return scores;
}

// A calibration under way: its plan, its outputs and its candidates.
class Search {
public:
    // Needs a plan with [calibrate] and [observed]. The searched scenario is the last one named as
    // in [calibrate], otherwise the first. The seed must fit a 32-bit run seed. runJobs and
    // progress are held by reference and must outlive run; calibrate keeps them alive.
    Search(const Ensemble& ensemble, const JobsRunner& runJobs,
           const std::function<void(const CalibrationCandidate&)>& progress)
        : ensemble_(ensemble), plan_(ensemble.plan()), runJobs_(runJobs), progress_(progress)
    {
        if (!plan_.calibration)
            throw StudyError(plan_.file + ": the plan has no [calibrate]: a calibration needs [calibrate] with keys = "
                                          "{ \"KEY\" = { range = [LOW, HIGH] } } and an [observed] map",
                             plan_.file);
        calibration_ = &*plan_.calibration;
        if (!plan_.observed)
            throw StudyError(plan_.file + ": a calibration needs [observed]: the map it is scored against", plan_.file);
        scenario_ = &plan_.scenarios.front();
        for (const Scenario& scenario : plan_.scenarios)
            if (scenario.name == calibration_->scenario) scenario_ = &scenario;
        if (plan_.seed > std::numeric_limits<std::uint32_t>::max())
            throw StudyError(plan_.file + ": seed = " + std::to_string(plan_.seed) +
                                 ": a calibration's runs take the plan's seed as their run seed, which is below "
                                 "4294967296",
                             plan_.file);
        for (const CalibrationKey& key : calibration_->keys) keys_.push_back(searchedKey(plan_, key));
        folder_ = calibrationFolder(plan_);
    }

    CalibrationResult run()
    {
        checkPlan();
        prepareFolder();
        std::vector<double> x;
        // A key's start is scaled into [0, 1]; a key without one starts in the middle. For
        // example, low 0, high 10 and start 2 give 0.2.
        for (const SearchedKey& key : keys_)
            x.push_back(key.key.start ? (*key.key.start - key.key.low) / (key.key.high - key.key.low) : 0.5);

        // Generation 0: the start, its poll and as many points spread over
        // the ranges; then the poll of the best.
        std::vector<std::vector<double>> points = {x};
        double step = firstStep;
        for (const std::vector<double>& p : poll(x, step)) points.push_back(p);
        // With 3 keys, generation 0 holds 1 + up to 6 poll points + 6 spread points = 13 points,
        // before duplicates and the budget cut it.
        for (const std::vector<double>& p : spread(2 * keys_.size())) points.push_back(p);
        while (true) {
            const std::optional<int> before = result_.best;
            evaluate(points);
            // A generation improves when its best is better than the best
            // before it; the start (candidate 0) is no improvement.
            const bool improved = result_.best && result_.best != before && *result_.best != 0;
            if (!improved) step /= 2;
            // The check comes after the halving, so the loop ends once the budget is spent or the
            // step has been halved past 1/1024.
            if (step < smallestStep || result_.runs >= calibration_->budget) break;
            // The poll centres on the best's scaled point, or on the start while no candidate has
            // an objective. A poll whose points were all run before adds no run, and the step
            // simply halves.
            points = poll(result_.best ? xOf_[std::size_t(*result_.best)] : x, step);
        }
        result_.step = step;
        finish();
        // result_ is moved out, so run is called once per Search.
        return std::move(result_);
    }

private:
    // Checks what can be checked before a run: the keys against the study's
    // main.1, the observed maps and their years.
    void checkPlan()
    {
        // Before any run, the scenario's settings are checked with the start values and with every
        // key at its low and at its high. The option text is built from the start values, the
        // observed years are checked against the years those values simulate, and the maps are
        // read.
        const Study& study = ensemble_.study();
        std::vector<Setting> startValues;
        for (const SearchedKey& key : keys_)
            startValues.push_back(
                {key.key.key, key.text(key.key.start ? (*key.key.start - key.key.low) / (key.key.high - key.key.low)
                                                     : 0.5)});
        // Only the all-low and all-high corners are checked, not mixes of the two.
        for (const std::vector<Setting>& values : {startValues, valuesAt(0.0), valuesAt(1.0)}) {
            const std::string problem = study.settingsProblem(withValues(scenario_->set, values));
            if (!problem.empty())
                throw StudyError(plan_.file + ": [calibrate] keys, scenario " + scenario_->name + ": " + problem,
                                 plan_.file);
        }
        try {
            study.parametersText(startValues);
        } catch (const OptionError& error) {
            throw StudyError(plan_.file + ": [calibrate] keys: " + error.what(), plan_.file);
        }
        const auto years = simulatedYears(ensemble_.description(), withValues(scenario_->set, startValues));
        checkYear(plan_, *plan_.observed, "[observed]", years);
        if (calibration_->validation) checkYear(plan_, *calibration_->validation, "[calibrate.validation]", years);
        // The maps read as a comparison reads them, so that a faulty one is
        // told before any run.
        compare(plan_.observed->map, plan_.observed->map, compareOptions());
        if (calibration_->validation)
            compare(calibration_->validation->map, calibration_->validation->map, compareOptions());
    }

    // Every key takes the same scaled x.
    std::vector<Setting> valuesAt(double x) const
    {
        std::vector<Setting> values;
        for (const SearchedKey& key : keys_) values.push_back({key.key.key, key.text(x)});
        return values;
    }

    CompareOptions compareOptions() const
    {
        CompareOptions options;
        options.folder = ensemble_.study().folder();
        options.initial = "cov_all.0";
        options.region = scenario_->region;
        return options;
    }

    void prepareFolder()
    {
        std::error_code error;
        // An existing folder that is not empty is refused, so one calibration never writes over
        // another. plan.toml keeps the plan's text beside the results.
        if (fs::exists(folder_, error) && !fs::is_empty(folder_, error))
            throw StudyError(folder_ + " holds an earlier calibration: give another output folder (--output), or "
                                       "remove it",
                             folder_);
        fs::create_directories(fs::path(folder_) / "candidates", error);
        if (error) throw StudyError("cannot make " + folder_ + ": " + error.message(), folder_);
        writeWhole((fs::path(folder_) / "plan.toml").string(), plan_.text);
    }

    // The poll of centre: one step up, then down, along each key in turn; a
    // point beyond the range is taken at its bound, and one that does not
    // move is left out.
    std::vector<std::vector<double>> poll(const std::vector<double>& centre, double step) const
    {
        // Up to 2n points. For centre {0.5, 0.9} and step 0.25, it gives {0.75, 0.9}, {0.25, 0.9},
        // {0.5, 1.0} (1.15 clamped) and {0.5, 0.65}. At a centre of 1.0, the upward point is
        // dropped.
        std::vector<std::vector<double>> points;
        for (std::size_t i = 0; i < centre.size(); ++i)
            for (double direction : {1.0, -1.0}) {
                std::vector<double> p = centre;
                p[i] = std::clamp(centre[i] + direction * step, 0.0, 1.0);
                if (p[i] != centre[i]) points.push_back(std::move(p));
            }
        return points;
    }

    // The first count points of the Halton sequence in as many dimensions
    // as keys (the radical inverses of 1, 2, ... in the bases 2, 3, 5, ...,
    // one prime a key): points spread evenly over [0, 1]^n, the same for
    // every search.
    std::vector<std::vector<double>> spread(std::size_t count) const
    {
        std::vector<int> bases;
        // The first n primes, found by trial division by the primes already found.
        for (int candidate = 2; bases.size() < keys_.size(); ++candidate) {
            bool prime = true;
            for (int b : bases) prime = prime && candidate % b != 0;
            if (prime) bases.push_back(candidate);
        }
        std::vector<std::vector<double>> points;
        for (std::size_t j = 1; j <= count; ++j) {
            std::vector<double> p;
            for (int base : bases) {
                double x = 0.0, digit = 1.0 / base;
                // The digits of j in the base are read after the point. j = 6 in base 2 is 110, so
                // it gives 0.011 = 0.375. j = 5 in base 3 is 12, so it gives 2/3 + 1/9 ≈ 0.778. j
                // starts at 1, so the origin is never among the points.
                for (std::size_t k = j; k > 0; k /= std::size_t(base), digit /= base)
                    x += double(k % std::size_t(base)) * digit;
                p.push_back(x);
            }
            points.push_back(std::move(p));
        }
        return points;
    }

    std::string candidateFolder(int index) const
    {
        return (fs::path(folder_) / "candidates" / memberName(index)).string();
    }

    // Each candidate runs in its own folder under candidates, with the plan's seed and the
    // scenario's settings overlaid with its values.
    MemberJob jobOf(const CalibrationCandidate& candidate) const
    {
        MemberJob job;
        job.index = candidate.index;
        RunOptions& options = job.options;
        options.demand = scenario_->demand;
        options.region = scenario_->region;
        options.output = candidateFolder(candidate.index);
        options.threads = plan_.threads;
        options.geotiff = plan_.geotiff;
        options.seed = std::uint32_t(plan_.seed);
        options.set = withValues(scenario_->set, candidate.values);
        Json set = Json::object();
        for (const Setting& setting : options.set) set[setting.key] = setting.value;
        const Json json = {{"orvane", ORVANE_VERSION},
                           {"candidate", candidate.index},
                           {"generation", candidate.generation},
                           {"scenario", scenario_->name},
                           {"demand", scenario_->demand},
                           {"region", scenario_->region},
                           {"seed", *options.seed},
                           {"values", valuesJson(candidate.values)},
                           {"set", std::move(set)}};
        job.json = jsonText(json);
        return job;
    }

    // Runs the points not run before, as far as the budget goes, scores
    // them and takes the best.
    void evaluate(const std::vector<std::vector<double>>& points)
    {
        std::vector<MemberJob> jobs;
        // Each new candidate's index is its position in the trajectory. Points whose texts were
        // seen before are skipped, so two scaled points that round to the same values share one
        // run. No job is added once the runs would reach the budget.
        const int first = int(result_.trajectory.size());
        for (const std::vector<double>& p : points) {
            if (result_.runs + int(jobs.size()) >= calibration_->budget) break;
            std::vector<std::string> texts;
            CalibrationCandidate candidate;
            for (std::size_t i = 0; i < keys_.size(); ++i) {
                texts.push_back(keys_[i].text(p[i]));
                candidate.values.push_back({keys_[i].key.key, texts.back()});
            }
            if (!seen_.emplace(texts, first + int(jobs.size())).second) continue;
            candidate.index = first + int(jobs.size());
            candidate.generation = result_.generations;
            jobs.push_back(jobOf(candidate));
            result_.trajectory.push_back(std::move(candidate));
            xOf_.push_back(p);
        }
        // With nothing new, neither the generation nor the run count advances.
        if (jobs.empty()) return;
        ++result_.generations;
        result_.runs += int(jobs.size());

        std::vector<MemberOutcome> outcomes(jobs.size());
        // An outcome outside this batch is ignored. A slot no outcome fills is found below,
        // because its index does not match its candidate's.
        auto finished = [&](const MemberOutcome& outcome) {
            if (outcome.index >= first && outcome.index < first + int(jobs.size()))
                outcomes[std::size_t(outcome.index - first)] = outcome;
        };
        // The caller's runner is used if one was given. Otherwise a MemberPool is made once and
        // reused by later generations.
        if (runJobs_) {
            runJobs_(jobs, finished);
        } else {
            if (!pool_) pool_ = std::make_unique<MemberPool>(ensemble_.study(), concurrentRuns(plan_));
            pool_->runAll(jobs, finished);
        }

        // Scored in candidate order, so that the first of equals wins.
        const std::optional<int> before = result_.best;
        std::optional<int> failed;
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            CalibrationCandidate& candidate = result_.trajectory[std::size_t(first) + k];
            candidate.ending = outcomes[k].ending;
            candidate.message = outcomes[k].message;
            if (outcomes[k].index != candidate.index) {
                candidate.ending = Ending::failed;
                candidate.message = "the run did not report its end";
            }
            if (candidate.ending == Ending::completed) {
                candidate.scores = score(candidate.index, *plan_.observed, "[observed]");
                candidate.objective = candidate.scores.figure(calibration_->objective);
                // A non-finite objective is dropped, so it can never be the best.
                if (candidate.objective && !std::isfinite(*candidate.objective)) candidate.objective.reset();
                if (better(candidate)) result_.best = candidate.index;
            } else if (candidate.ending == Ending::failed && !failed) {
                failed = candidate.index;
            }
        }
        writeTrajectory();
        // Only the best run so far keeps its folder, and a failed one, with
        // what it left.
        for (std::size_t k = 0; k < jobs.size(); ++k)
            if (result_.best != first + int(k) && result_.trajectory[std::size_t(first) + k].ending != Ending::failed)
                removeFolder(first + int(k));
        if (before && result_.best != before) removeFolder(*before);
        if (progress_)
            for (std::size_t k = 0; k < jobs.size(); ++k) progress_(result_.trajectory[std::size_t(first) + k]);
        // The first failure in candidate order is reported. This happens after trajectory.csv and
        // the progress calls, so both already hold the batch.
        if (failed) {
            // A run that fails fails every candidate alike, or the plan's
            // ranges hold values the study cannot take: the search stops.
            const CalibrationCandidate& candidate = result_.trajectory[std::size_t(*failed)];
            throw StudyError("candidate " + std::to_string(candidate.index) + " (" + valuesText(candidate.values) +
                                 ") failed: " + candidate.message + " (its folder " + candidateFolder(candidate.index) +
                                 " is kept)",
                             candidateFolder(candidate.index));
        }
    }

    // The comparison is strict, so a tie keeps the earlier candidate. The first candidate with an
    // objective becomes the best.
    bool better(const CalibrationCandidate& candidate) const
    {
        if (!candidate.objective) return false;
        if (!result_.best) return true;
        const std::optional<double>& best = result_.trajectory[std::size_t(*result_.best)].objective;
        return objectiveMaximised(calibration_->objective) ? *candidate.objective > *best
                                                          : *candidate.objective < *best;
    }

    // The scores of a completed run against a map of the year it observes.
    CalibrationScores score(const std::string& folder, const ObservedMap& observed, const char* where) const
    {
        const RunResult run = openRun(folder);
        // The years are taken from the run's own run.json parameters, so a calibrated start year
        // is respected. A start of 2000 and an observed year of 2010 read cov_all.10.
        const auto start = run.parameters.find("year.start");
        const auto end = run.parameters.find("year.end");
        if (start == run.parameters.end() || end == run.parameters.end())
            throw StudyError(folder + ": its run.json tells no start and end year", folder);
        checkYear(plan_, observed, where, {int(start->second), int(end->second)});
        const std::string simulated =
            (fs::path(folder) / ("cov_all." + std::to_string(observed.year - int(start->second)))).string();
        return scoresOf(compare(observed.map, simulated, compareOptions()));
    }
    CalibrationScores score(int candidate, const ObservedMap& observed, const char* where) const
    {
        return score(candidateFolder(candidate), observed, where);
    }

    static std::string valuesText(const std::vector<Setting>& values)
    {
        std::string text;
        for (const Setting& value : values) text += (text.empty() ? "" : " ") + value.key + "=" + value.value;
        return text;
    }

    void removeFolder(int candidate) const
    {
        // A folder that cannot be removed costs room, not the result.
        std::error_code ignored;
        // A removal error is ignored.
        fs::remove_all(candidateFolder(candidate), ignored);
    }

    void writeTrajectory() const
    {
        // The columns are candidate, generation, each key's value, ending, objective, then each
        // figure. The figures are left empty unless the run completed. trajectory.csv is rewritten
        // whole after each generation.
        std::string csv = "candidate,generation";
        for (const SearchedKey& key : keys_) csv += "," + key.key.key;
        csv += ",ending,objective";
        for (const std::string& name : calibrationFigures()) csv += "," + name;
        csv += "\n";
        for (const CalibrationCandidate& candidate : result_.trajectory) {
            csv += std::to_string(candidate.index) + "," + std::to_string(candidate.generation);
            for (const Setting& value : candidate.values) (csv += ',') += value.value;
            ((csv += ',') += endingName(candidate.ending)) += ',';
            csv += csvNumber(candidate.objective);
            for (const std::string& name : calibrationFigures()) {
                csv += ',';
                if (candidate.ending == Ending::completed) csv += csvNumber(candidate.scores.figure(name));
            }
            csv += "\n";
        }
        writeWhole((fs::path(folder_) / "trajectory.csv").string(), csv);
    }

    // The best run's folder becomes best/, scored against the validation
    // map; main.1 and best.json are written.
    void finish()
    {
        const fs::path candidates = fs::path(folder_) / "candidates";
        // A failure throws before this point, so its kept folder survives. Without a best, the
        // candidates folder goes.
        if (!result_.best) {
            std::error_code ignored;
            fs::remove_all(candidates, ignored);
            return;
        }
        const CalibrationCandidate& best = result_.trajectory[std::size_t(*result_.best)];
        const std::string bestFolder = (fs::path(folder_) / "best").string();
        std::error_code error;
        // best/ is the best candidate's folder renamed. The validation score is read from it.
        fs::rename(candidateFolder(best.index), bestFolder, error);
        if (error)
            throw StudyError("cannot rename " + candidateFolder(best.index) + " to " + bestFolder + ": " +
                                 error.message(),
                             bestFolder);
        fs::remove_all(candidates, error);
        if (calibration_->validation)
            result_.validation = score(bestFolder, *calibration_->validation, "[calibrate.validation]");

        std::string parameters;
        try {
            // main.1 holds the study's options with the best values only, not the scenario's other
            // settings.
            parameters = ensemble_.study().parametersText(best.values);
        } catch (const OptionError& e) {
            throw StudyError(plan_.file + ": [calibrate] keys: " + e.what(), plan_.file);
        }
        writeWhole((fs::path(folder_) / "main.1").string(), parameters);

        Json keys = Json::array();
        for (const SearchedKey& key : keys_)
            keys.push_back({{"key", key.key.key},
                            {"low", key.key.low},
                            {"high", key.key.high},
                            {"start", key.key.start ? Json(*key.key.start) : Json(nullptr)},
                            {"integer", key.integral}});
        auto observedJson = [](const ObservedMap& observed) {
            return Json{{"map", observed.map}, {"year", observed.year}};
        };
        Json validation = nullptr;
        if (calibration_->validation) {
            validation = observedJson(*calibration_->validation);
            // result_.validation was scored just above whenever validation exists.
            validation["objective"] = jsonNumber(result_.validation->figure(calibration_->objective));
            validation["scores"] = scoresJson(*result_.validation);
        }
        const Json json = {
            {"orvane", ORVANE_VERSION},
            {"plan", plan_.file},
            {"study", plan_.study},
            {"scenario", scenario_->name},
            {"seed", std::uint32_t(plan_.seed)},
            {"method",
             {{"name", "compass search"},
              {"description", "a parallel compass search on the ranges scaled to [0, 1]: the 2n points one step "
                              "from the best along each key run at once, the step halved when none is better"},
              {"reference", "Kolda, Lewis and Torczon, Optimization by direct search: new perspectives on some "
                            "classical and modern methods, SIAM Review 45(3), 385-482, 2003"},
              {"first_step", firstStep},
              {"smallest_step", smallestStep},
              {"last_step", result_.step}}},
            {"keys", std::move(keys)},
            {"objective", calibration_->objective},
            {"maximised", objectiveMaximised(calibration_->objective)},
            {"budget", calibration_->budget},
            {"runs", result_.runs},
            {"generations", result_.generations},
            {"candidate", best.index},
            {"generation", best.generation},
            {"values", valuesJson(best.values)},
            {"objective_value", jsonNumber(best.objective)},
            {"scores", scoresJson(best.scores)},
            {"observed", observedJson(*plan_.observed)},
            {"validation", std::move(validation)},
            {"main", "main.1"},
            {"best_run", "best"}};
        writeWhole((fs::path(folder_) / "best.json").string(), jsonText(json));
    }

    const Ensemble& ensemble_;
    const EnsemblePlan& plan_;
    const JobsRunner& runJobs_;
    const std::function<void(const CalibrationCandidate&)>& progress_;
    const CalibrationPlan* calibration_ = nullptr;
    const Scenario* scenario_ = nullptr;
    std::vector<SearchedKey> keys_;
    std::string folder_;
    std::unique_ptr<MemberPool> pool_;
    CalibrationResult result_;
    // The scaled point of each candidate, and the candidate of each point's
    // values.
    std::vector<std::vector<double>> xOf_;
    // seen_ maps the value texts of each run candidate to its index, across all generations.
    std::map<std::vector<std::string>, int> seen_;
};

} // namespace

CalibrationResult calibrate(const Ensemble& ensemble, const JobsRunner& runJobs,
                            const std::function<void(const CalibrationCandidate&)>& progress)
{
    return Search(ensemble, runJobs, progress).run();
}

} // namespace orvane
