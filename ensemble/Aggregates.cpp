// The aggregates of an ensemble: counts per cell, type and year, the areas
// and the scores of each member, written as maps, CSV and summary.json.

#include "orvane/compare.h"
#include "orvane/ensemble.h"
#include "orvane/maps.h"

#include "ensemble/Text.h"
#include "model/Json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// The figures of a member against the observed map.
struct Scores {
    // The figure of merit and kappa stay optional as the comparison gives them. In write, an
    // absent or non-finite one is left out of its spread, while the two disagreements always enter
    // theirs.
    std::optional<double> figureOfMerit;
    std::optional<double> kappa;
    double quantityDisagreement = 0.0;
    double allocationDisagreement = 0.0;
};

// Minimum, quartiles, maximum and mean of values; the quartiles by linear
// interpolation between the order statistics (Hyndman and Fan's type 7, as
// R's quantile and NumPy's percentile give them by default).
struct Spread {
    double minimum = 0, lowerQuartile = 0, median = 0, upperQuartile = 0, maximum = 0, mean = 0;
};

// Takes values sorted ascending, never empty, and p in [0, 1]. h = (n - 1) * p is the position
// between the order statistics at floor(h) and the next one. For {1, 2, 3, 4} and p = 0.25: h =
// 0.75, low 0, high 1, giving 1 + 0.75 * (2 - 1) = 1.75. high is capped at the last index, so p =
// 1 reads no further than the last value.
double quantile(const std::vector<double>& sorted, double p)
{
    const double h = double(sorted.size() - 1) * p;
    const std::size_t low = std::size_t(std::floor(h));
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (h - double(low)) * (sorted[high] - sorted[low]);
}

// The values come by value, so sorting leaves the caller's vector as it was. An empty input gives
// a Spread of zeros. For a single value, every figure equals it, because h is 0.
Spread spreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.minimum = values.front();
    s.lowerQuartile = quantile(values, 0.25);
    s.median = quantile(values, 0.5);
    s.upperQuartile = quantile(values, 0.75);
    s.maximum = values.back();
    // Summed in the order of the values, so that the order in which the
    // members came plays no part.
    double sum = 0;
    for (double v : values) sum += v;
    s.mean = sum / double(values.size());
    return s;
}

// The keys are those of the spread columns of areas.csv. Each figure passes through jsonNumber.
Json spreadJson(const Spread& s)
{
    return {{"min", jsonNumber(s.minimum)}, {"q1", jsonNumber(s.lowerQuartile)}, {"median", jsonNumber(s.median)},
            {"q3", jsonNumber(s.upperQuartile)}, {"max", jsonNumber(s.maximum)}, {"mean", jsonNumber(s.mean)}};
}

// A name for a CSV cell: quoted when it holds a comma or a quote.
std::string csvText(const std::string& text)
{
    // A newline also forces quoting. Inner quotes are doubled: a"b becomes "a""b".
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The counts of one scenario, summed by add over its members. The three count vectors are flat.
// The constructor sizes them from the scenario's years, the study's types and the cells of the
// initial map, and their sizes never change after that.
struct ScenarioCounts {
    std::vector<int> years;
    // members[year][type][cell]: how many members hold type in the cell.
    std::vector<std::uint32_t> holds;
    // changed[year][cell]: how many members changed the cell since the start.
    std::vector<std::uint32_t> changed;
    // inside[cell]: how many members simulated the cell (it is within their
    // study area).
    std::vector<std::uint32_t> inside;
    // The areas of each member's years: member -> year -> area of each type.
    std::map<int, std::map<int, std::vector<double>>> areas;
    // Only members scored against an observed map have an entry here.
    std::map<int, Scores> scores;
};

} // namespace

// Shared by every add. mutex guards the sums in scenarios and the set added. The Ensemble is held
// by reference and must outlive the Aggregates. types and cells are fixed at construction.
struct Aggregates::State {
    const Ensemble& ensemble;
    Map<std::int32_t> initial;
    int types = 0;
    std::size_t cells = 0;
    std::vector<ScenarioCounts> scenarios;
    // The members summed so far. It catches a second add of one member, and its size is the
    // completed count in summary.json.
    std::set<int> added;
    std::mutex mutex;

    explicit State(const Ensemble& e) : ensemble(e) {}
};

// The study's cov_all.0 sets the grid every member's map must match, and the start against which
// change is counted. A scenario's years are the plan's years if it gives any. Otherwise they are
// each year after the scenario's start through its end: start 2000 and end 2003 give 2001, 2002
// and 2003. Either way they are sorted and deduplicated.
Aggregates::Aggregates(const Ensemble& ensemble) : state_(std::make_unique<State>(ensemble))
{
    State& s = *state_;
    const StudyDescription& study = ensemble.description();
    s.initial = readStudyMap(ensemble.study(), "cov_all.0");
    s.types = int(study.types.size());
    s.cells = s.initial.cells.size();
    for (std::size_t i = 0; i < ensemble.plan().scenarios.size(); ++i) {
        std::vector<int> years = ensemble.plan().years;
        if (years.empty())
            for (int y = ensemble.startYear(int(i)) + 1; y <= ensemble.endYear(int(i)); ++y) years.push_back(y);
        std::sort(years.begin(), years.end());
        years.erase(std::unique(years.begin(), years.end()), years.end());
        ScenarioCounts counts;
        counts.years = years;
        // Years × types × cells counters. For example, 3 years, 4 types and 1000 cells make 12000.
        counts.holds.assign(years.size() * std::size_t(s.types) * s.cells, 0);
        counts.changed.assign(years.size() * s.cells, 0);
        counts.inside.assign(s.cells, 0);
        s.scenarios.push_back(std::move(counts));
    }
}

Aggregates::~Aggregates() = default;

// May run for several members at once. The member's maps are read and counted into local vectors
// without the lock, and only the summing is locked. A member that has not completed, or whose map
// is off the study's grid, throws before anything is summed.
void Aggregates::add(int member)
{
    State& s = *state_;
    const Ensemble& ensemble = s.ensemble;
    const std::string folder = ensemble.memberFolder(member);
    const RunResult run = openRun(folder);
    if (run.ending != Ending::completed)
        throw StudyError("member " + std::to_string(member) + " in " + folder + " has not completed", folder);
    const int startYear = ensemble.startYear(ensemble.scenarioOf(member));

    // Read and counted apart from the others, then added under the lock.
    ScenarioCounts own;
    // Only the scenario's years and the vector sizes are read here, and add never changes either
    // of them.
    const ScenarioCounts& shape = s.scenarios[std::size_t(ensemble.scenarioOf(member))];
    own.years = shape.years;
    std::vector<std::uint32_t> holds(shape.holds.size(), 0), changed(shape.changed.size(), 0),
        inside(shape.inside.size(), 0);
    for (std::size_t y = 0; y < shape.years.size(); ++y) {
        const Map<std::int32_t> map = landUseMap(run, shape.years[y]);
        if (map.cells.size() != s.cells)
            throw StudyError("member " + std::to_string(member) + ": the land-use map of " +
                                 std::to_string(shape.years[y]) + " is not of the study's grid",
                             folder);
        for (std::size_t i = 0; i < s.cells; ++i) {
            const std::int32_t type = map.cells[i];
            // A cell is skipped when the member's map holds no data there or holds a type outside
            // [0, types). The cell's row is i / columns and its column is i % columns: with 100
            // columns, i = 250 is row 2, column 50.
            if (map.isNoData(int(i / std::size_t(map.frame.columns)), int(i % std::size_t(map.frame.columns))) ||
                type < 0 || type >= s.types)
                continue;
            // A member counts as simulating a cell once: when the cell holds a valid type in the
            // first of the scenario's years.
            if (y == 0) inside[i] = 1;
            ++holds[(y * std::size_t(s.types) + std::size_t(type)) * s.cells + i];
            // Change is measured against the initial map, not the year before. A cell that changes
            // and changes back is not counted in the later year.
            if (type != s.initial.cells[i]) ++changed[y * s.cells + i];
        }
    }
    // Areas are taken from every year the run reports, not only the scenario's years. A type
    // missing from a year stays at 0, and types out of range are ignored.
    std::map<int, std::vector<double>> areas;
    for (const YearResult& year : run.years) {
        std::vector<double> area(std::size_t(s.types), 0.0);
        for (const TypeArea& t : year.types)
            if (t.type >= 0 && t.type < s.types) area[std::size_t(t.type)] = t.allocated;
        areas[year.year] = std::move(area);
    }
    std::optional<Scores> scores;
    // The simulated map is named by years since the scenario's start: an observed year of 2010 and
    // a start of 2000 give cov_all.10. The comparison uses the region of the member's scenario.
    if (const auto& observed = ensemble.plan().observed) {
        const int index = observed->year - startYear;
        const std::string simulated = (fs::path(folder) / ("cov_all." + std::to_string(index))).string();
        CompareOptions options;
        options.folder = ensemble.study().folder();
        options.initial = "cov_all.0";
        options.region = ensemble.plan().scenarios[std::size_t(ensemble.scenarioOf(member))].region;
        const CompareResult result = compare(observed->map, simulated, options);
        scores = Scores{result.figureOfMerit, result.kappa, result.quantityDisagreement, result.allocationDisagreement};
    }

    // The duplicate check comes before any summing, so a second add of a member throws and changes
    // nothing.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.added.insert(member).second)
        throw std::logic_error("member " + std::to_string(member) + " added to the aggregates twice");
    ScenarioCounts& counts = s.scenarios[std::size_t(ensemble.scenarioOf(member))];
    for (std::size_t i = 0; i < holds.size(); ++i) counts.holds[i] += holds[i];
    for (std::size_t i = 0; i < changed.size(); ++i) counts.changed[i] += changed[i];
    for (std::size_t i = 0; i < inside.size(); ++i) counts.inside[i] += inside[i];
    counts.areas[member] = std::move(areas);
    if (scores) counts.scores[member] = *scores;
}

// Writes, for each scenario, a folder aggregates/<name> under the plan's output, holding the
// probability and change maps, areas.csv and, with an observed map, scores.csv. It then writes
// summary.json. It takes no lock, so no add may run at the same time.
void Aggregates::write(const std::vector<MemberOutcome>& notCompleted) const
{
    const State& s = *state_;
    const Ensemble& ensemble = s.ensemble;
    const EnsemblePlan& plan = ensemble.plan();
    const StudyDescription& study = ensemble.description();
    Json scenarios = Json::array();
    for (std::size_t k = 0; k < plan.scenarios.size(); ++k) {
        const Scenario& scenario = plan.scenarios[k];
        const ScenarioCounts& counts = s.scenarios[k];
        const std::string relative = "aggregates/" + scenario.name;
        const fs::path folder = fs::path(plan.output) / relative;
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) throw StudyError("cannot make " + folder.string() + ": " + error.message(), folder.string());

        Json members = Json::array();
        // The members are the keys of areas, so they come in ascending order, one for each member
        // added to this scenario.
        for (const auto& [member, areas] : counts.areas) members.push_back(member);

        // One float map is reused for every file. It takes the initial map's frame, and -9999
        // marks a cell no member simulated.
        Map<float> share;
        share.frame = s.initial.frame;
        share.noData = -9999.0f;
        share.cells.assign(s.cells, -9999.0f);
        Json probability = Json::array();
        Json changed = Json::array();
        for (std::size_t y = 0; y < counts.years.size(); ++y) {
            const int year = counts.years[y];
            for (int t = 0; t < s.types; ++t) {
                const std::uint32_t* holds = &counts.holds[(y * std::size_t(s.types) + std::size_t(t)) * s.cells];
                for (std::size_t i = 0; i < s.cells; ++i)
                    share.cells[i] = counts.inside[i] ? float(double(holds[i]) / double(counts.inside[i])) : -9999.0f;
                // For example, type 2 in 2010 gives probability_2_2010.tif. The file paths
                // recorded in the JSON are relative to the plan's output.
                const std::string name = "probability_" + std::to_string(t) + "_" + std::to_string(year) + ".tif";
                writeMap(share, (folder / name).string());
                probability.push_back({{"type", t}, {"year", year}, {"file", relative + "/" + name}});
            }
            // The changed share is divided by the same count of simulating members as the
            // probabilities.
            const std::uint32_t* change = &counts.changed[y * s.cells];
            for (std::size_t i = 0; i < s.cells; ++i)
                share.cells[i] = counts.inside[i] ? float(double(change[i]) / double(counts.inside[i])) : -9999.0f;
            const std::string name = "changed_" + std::to_string(year) + ".tif";
            writeMap(share, (folder / name).string());
            changed.push_back({{"year", year}, {"file", relative + "/" + name}});
        }

        // The areas of every accepted year of the members, each type's
        // spread over them.
        std::set<int> years;
        // The union of the years every member reported. A year only some members reached gets
        // fewer values, and the members column says how many.
        for (const auto& [member, areas] : counts.areas)
            for (const auto& [year, area] : areas) years.insert(year);
        Json areas = Json::array();
        std::string areasCsv = "type,name,year,members,min,q1,median,q3,max,mean\n";
        for (int t = 0; t < s.types; ++t)
            for (int year : years) {
                std::vector<double> values;
                for (const auto& [member, memberAreas] : counts.areas) {
                    const auto found = memberAreas.find(year);
                    if (found != memberAreas.end()) values.push_back(found->second[std::size_t(t)]);
                }
                const Spread spread = spreadOf(values);
                const std::string& typeName = study.types[std::size_t(t)].name;
                Json entry = {{"type", t}, {"name", typeName}, {"year", year}, {"members", values.size()}};
                const Json figures = spreadJson(spread);
                // The spread's figures join the entry after its type, name, year and members.
                for (const auto& [key, value] : figures.items()) entry[key] = value;
                areas.push_back(std::move(entry));
                areasCsv += std::to_string(t) + "," + csvText(typeName) + "," + std::to_string(year) + "," +
                            std::to_string(values.size()) + "," + shortestText(spread.minimum) + "," +
                            shortestText(spread.lowerQuartile) + "," + shortestText(spread.median) + "," +
                            shortestText(spread.upperQuartile) + "," + shortestText(spread.maximum) + "," +
                            shortestText(spread.mean) + "\n";
            }
        writeWhole((folder / "areas.csv").string(), areasCsv);

        Json scenarioJson = {{"name", scenario.name},
                             {"demand", scenario.demand},
                             {"region", scenario.region},
                             {"members", std::move(members)},
                             {"years", counts.years},
                             {"probability", std::move(probability)},
                             {"changed", std::move(changed)},
                             {"areas_file", relative + "/areas.csv"},
                             {"areas", std::move(areas)}};
        // Each member's row lists its replicate. An absent figure is written through csvNumber.
        if (plan.observed) {
            std::string csv = "member,replicate,figure_of_merit,kappa,quantity_disagreement,allocation_disagreement\n";
            std::vector<double> merit, kappa, quantity, allocation;
            for (const auto& [member, score] : counts.scores) {
                csv += std::to_string(member) + "," + std::to_string(ensemble.replicateOf(member)) + "," +
                       csvNumber(score.figureOfMerit) + "," + csvNumber(score.kappa) + "," +
                       csvNumber(score.quantityDisagreement) + "," + csvNumber(score.allocationDisagreement) + "\n";
                if (score.figureOfMerit && std::isfinite(*score.figureOfMerit)) merit.push_back(*score.figureOfMerit);
                if (score.kappa && std::isfinite(*score.kappa)) kappa.push_back(*score.kappa);
                quantity.push_back(score.quantityDisagreement);
                allocation.push_back(score.allocationDisagreement);
            }
            writeWhole((folder / "scores.csv").string(), csv);
            scenarioJson["scores_file"] = relative + "/scores.csv";
            scenarioJson["scores"] = {{"observed", plan.observed->map},
                                      {"year", plan.observed->year},
                                      {"figure_of_merit", spreadJson(spreadOf(merit))},
                                      {"kappa", spreadJson(spreadOf(kappa))},
                                      {"quantity_disagreement", spreadJson(spreadOf(quantity))},
                                      {"allocation_disagreement", spreadJson(spreadOf(allocation))}};
        } else {
            // Explicit nulls, so every scenario in summary.json carries both keys.
            scenarioJson["scores_file"] = nullptr;
            scenarioJson["scores"] = nullptr;
        }
        scenarios.push_back(std::move(scenarioJson));
    }
    Json missing = Json::array();
    for (const MemberOutcome& outcome : notCompleted) {
        missing.push_back(
            {{"member", outcome.index}, {"ending", endingName(outcome.ending)}, {"message", outcome.message}});
    }
    // members is the ensemble's total. completed is the count added over all scenarios.
    // not_completed is the caller's list as given.
    const Json summary = {{"orvane", ORVANE_VERSION},
                          {"plan", plan.file},
                          {"study", plan.study},
                          {"seed", plan.seed},
                          {"members", ensemble.members()},
                          {"completed", s.added.size()},
                          {"not_completed", std::move(missing)},
                          {"scenarios", std::move(scenarios)}};
    writeWhole((fs::path(plan.output) / "summary.json").string(), jsonText(summary));
}

} // namespace orvane
