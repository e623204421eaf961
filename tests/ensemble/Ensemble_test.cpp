// Ensembles: the members drawn, their runs against orvane-run's, the
// aggregates against a plain recount of the members' maps, and the same
// bytes whatever runs them: a pool of one or two, the ranks of mpirun, Slurm
// array tasks, and an ensemble killed and resumed.

#include "orvane/ensemble.h"
#include "orvane/maps.h"
#include "model/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Every test gets its own folder under the system temp directory, named after the test and this
// process's id so two test processes never share one. The folder is emptied first, so output left
// from an earlier run with the same id cannot be mistaken for output of this one.
fs::path scratch(const std::string& name)
{
    const fs::path folder = fs::temp_directory_path() / ("orvane-ensemble-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Wraps a path in single quotes so the shell command lines built below keep a path with spaces as
// one argument.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The example study, three simulated years, two scenarios of five
// replicates, one elasticity drawn, scored against the observed map of its
// third year (the example's observed.5 stands for it).
std::string smallPlan(const std::string& extra = {})
{
    // With two scenarios of five replicates the plan has ten members, 0 to 9. The output "out" is
    // relative and resolves beside the plan file, as the member folders checked in the first test
    // show. The extra text is appended after the [observed] table, so a caller can add further
    // tables or keys to the plan.
    return "study = \"" + test::exampleStudy().string() + "\"\n" + R"(output = "out"
seed = 2024
replicates = 5
[[scenarios]]
name = "base"
demand = "demand.in1"
set = { "year.end" = "2013" }
[[scenarios]]
name = "sticky"
demand = "demand.in1"
region = "region.fil"
set = { "year.end" = "2013", "elasticity.3" = 0.95 }
[vary.set]
"elasticity.1" = { uniform = [0.1, 0.6] }
[observed]
map = ")" + (test::exampleStudy() / "observed.5").string() +
           R"("
year = 2013
)" + extra;
}

// Every file under folder (aggregates/, summary.json), by its path there.
std::map<std::string, std::string> filesUnder(const fs::path& folder)
{
    // Keys are paths relative to folder, so two folders with the same layout give equal keys, and
    // the std::map keeps them in name order. Values are the whole contents of each file, compared
    // as raw bytes.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = test::readFile(entry.path());
    return files;
}

// The aggregates of an ensemble's output folder, and the maps and tables of
// each member (not its log and run record, which tell times).
std::map<std::string, std::string> ensembleOutputs(const fs::path& out)
{
    // Takes everything under aggregates/ plus summary.json, then from each member folder only the
    // maps, age grids, areas, member.json and regression file. The member logs and run records are
    // left out because they carry times and so differ between two otherwise identical runs.
    std::map<std::string, std::string> files = filesUnder(out / "aggregates");
    files["summary.json"] = test::readFile(out / "summary.json");
    for (const auto& member : fs::directory_iterator(out / "members"))
        for (const auto& entry : fs::directory_iterator(member.path())) {
            const std::string name = entry.path().filename().string();
            // rfind with a start position of 0 can only match at the very beginning, so this is a
            // prefix test: "cov_all.3" is kept, while a name that merely contains "cov_all." is
            // not.
            if (name.rfind("cov_all.", 0) == 0 || name.rfind("age.", 0) == 0 || name == "landarea.txt" ||
                name == "member.json" || name == "alloc1.reg")
                files["members/" + member.path().filename().string() + "/" + name] = test::readFile(entry.path());
        }
    return files;
}

void expectSameFiles(const std::map<std::string, std::string>& expected,
                     const std::map<std::string, std::string>& actual)
{
    // Comparing the counts first makes a file present only in actual fail the test, since the loop
    // below only walks the names in expected. EXPECT_TRUE on == reports just the file's name, so a
    // failure does not print two whole maps.
    ASSERT_EQ(expected.size(), actual.size());
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        ASSERT_NE(found, actual.end()) << name;
        EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
}

// The environment text goes before the program, so an assignment such as SLURM_ARRAY_TASK_ID=abc
// applies to that one command only. With an empty environment the command simply starts with a
// space.
test::ProcessResult ensembleCommand(const std::string& arguments, const std::string& environment = {})
{
    return test::runCommand(environment + " " + quoted(ORVANE_ENSEMBLE_PATH) + " " + arguments);
}

// One land-use map's cells, read from its text grid as plain numbers after
// the six lines of its header.
std::vector<int> cellsOfTextGrid(const fs::path& file)
{
    // The first six lines, the grid's header, are read and thrown away. Then integers are read
    // until the end of the file, or until the first token that is not a number.
    std::ifstream in(file);
    std::string line;
    for (int header = 0; header < 6; ++header) std::getline(in, line);
    std::vector<int> cells;
    int value = 0;
    while (in >> value) cells.push_back(value);
    // Every grid of the example study holds 8000 cells. EXPECT is used rather than ASSERT because
    // gtest's ASSERT cannot return from a function that returns a value.
    EXPECT_EQ(cells.size(), 8000u) << file;
    return cells;
}

// The quartiles as R's and NumPy's default (linear between order
// statistics), worked out apart from the library.
double quantileOf(std::vector<double> values, double p)
{
    // values is taken by copy, so sorting it here leaves the caller's vector in its order.
    std::sort(values.begin(), values.end());
    // Worked example with five values: p = 0.25 gives position 1.0, which is exactly the second
    // smallest value; p = 0.3 gives position 1.2, which is 0.8 of values[1] plus 0.2 of values[2].
    const double position = p * double(values.size() - 1);
    const std::size_t below = std::size_t(position);
    // At p = 1, position equals the last index and there is no next value to blend with, so the
    // largest value is returned directly.
    if (below + 1 >= values.size()) return values.back();
    return values[below] * (1.0 - (position - double(below))) + values[below + 1] * (position - double(below));
}

} // namespace

TEST(Ensemble, MemberDrawsDependOnThePlanAndTheMemberAlone)
{
    const fs::path folder = scratch("draws");
    test::writeFile(folder / "plan.toml", smallPlan());
    // Two Ensembles are read from the same file, and each member's job must come out the same from
    // both. This shows the draws depend on the plan and the member number only, not on which
    // object or process asks.
    const Ensemble one(readPlan((folder / "plan.toml").string()));
    const Ensemble two(readPlan((folder / "plan.toml").string()));
    ASSERT_EQ(one.members(), 10);
    std::set<std::string> drawn;
    for (int m = 0; m < one.members(); ++m) {
        const MemberJob a = one.job(m), b = two.job(m);
        EXPECT_EQ(a.json, b.json);
        EXPECT_EQ(jobText(a), jobText(b));
        // As text and back, as rank 0 sends it.
        EXPECT_EQ(jobText(jobOfText(jobText(a))), jobText(a));
        // Member folders are "0000" followed by the member number. That gives the five-character
        // names 00000 to 00009 that the other tests use, for as long as the number has one digit.
        EXPECT_EQ(a.options.output, (folder / "out" / "members").string() + "/0000" + std::to_string(m));
        ASSERT_TRUE(a.options.seed.has_value());
        std::string elasticity;
        for (const Setting& s : a.options.set)
            if (s.key == "elasticity.1") elasticity = s.value;
        const double value = std::stod(elasticity);
        EXPECT_GE(value, 0.1);
        EXPECT_LT(value, 0.6);
        drawn.insert(elasticity);
    }
    EXPECT_EQ(drawn.size(), 10u) << "every member draws its own value";
    // Members are numbered scenario by scenario: 0 to 4 are "base" and 5 to 9 are "sticky". Member
    // 6 is therefore scenario 1, replicate 1.
    EXPECT_EQ(one.scenarioOf(6), 1);
    EXPECT_EQ(one.replicateOf(6), 1);

    // Another key varied, or another number of replicates, leaves the draws
    // of the first key of every member as they were.
    test::writeFile(folder / "other.toml",
                    smallPlan("[vary.set.\"elasticity.2\"]\ntriangular = [0.1, 0.2, 0.4]\n"));
    // The second plan adds a triangular draw of elasticity.2 after the first key. Each member's
    // elasticity.1 and seed must still equal the first plan's, and its new draw must lie between
    // the triangle's ends, 0.1 and 0.4.
    const Ensemble more(readPlan((folder / "other.toml").string()));
    for (int m = 0; m < one.members(); ++m) {
        const Json a = Json::parse(one.job(m).json), b = Json::parse(more.job(m).json);
        EXPECT_EQ(a["drawn"]["elasticity.1"], b["drawn"]["elasticity.1"]);
        EXPECT_EQ(a["seed"], b["seed"]);
        const double e2 = std::stod(b["drawn"]["elasticity.2"].get<std::string>());
        EXPECT_GE(e2, 0.1);
        EXPECT_LE(e2, 0.4);
    }
    // Ten members means 9 is the last valid number, so asking for member 10 throws.
    EXPECT_THROW(one.job(10), OptionError);
}

TEST(Ensemble, DistributionsHaveTheirMomentsOverManyMembers)
{
    const fs::path folder = scratch("moments");
    test::writeFile(folder / "plan.toml", "study = \"" + test::exampleStudy().string() + R"("
replicates = 4000
seed = 5
[[scenarios]]
name = "a"
demand = "demand.in1"
[vary.set]
"elasticity.0" = { uniform = [0.2, 0.6] }
"elasticity.1" = { normal = [0.5, 0.1] }
"elasticity.2" = { triangular = [0.0, 0.3, 0.9] }
"elasticity.3" = { list = [0.1, 0.7, "0.9"] }
)");
    // One scenario with 4000 replicates gives 4000 members. Every member carries one draw of each
    // of the four keys, read back below from the "drawn" object of its job text.
    const Ensemble ensemble(readPlan((folder / "plan.toml").string()));
    std::map<std::string, std::vector<double>> values;
    for (int m = 0; m < ensemble.members(); ++m) {
        const Json drawn = Json::parse(ensemble.job(m).json)["drawn"];
        for (const auto& [key, value] : drawn.items()) values[key].push_back(std::stod(value.get<std::string>()));
    }
    struct Expected {
        const char* key;
        double mean, variance, low, high;
    };
    // The triangular (a, c, b): mean (a + b + c) / 3, variance (a² + b² + c²
    // - ab - ac - bc) / 18. The list: each of three values a third of the
    // time.
    const double listMean = (0.1 + 0.7 + 0.9) / 3;
    // The list has three entries, one of them written as the string "0.9", and each is expected a
    // third of the time. The mean is 1.7 / 3 ≈ 0.567, and the variance is the mean squared
    // distance from that mean.
    const double listVariance = ((0.1 - listMean) * (0.1 - listMean) + (0.7 - listMean) * (0.7 - listMean) +
                                 (0.9 - listMean) * (0.9 - listMean)) /
                                3;
    // Uniform on [0.2, 0.6]: mean 0.4, variance 0.4² / 12 ≈ 0.0133. Normal with standard deviation
    // 0.1: variance 0.01, and its bounds of -1 and 2 are only a coarse check. Triangular (0, 0.3,
    // 0.9): mean 1.2 / 3 = 0.4, variance (0.81 + 0.09 - 0.27) / 18 = 0.035.
    const std::vector<Expected> expected = {
        {"elasticity.0", 0.4, 0.4 * 0.4 / 12, 0.2, 0.6},
        {"elasticity.1", 0.5, 0.01, -1, 2},
        {"elasticity.2", 0.4, (0.81 + 0.09 - 0.27) / 18, 0.0, 0.9},
        {"elasticity.3", listMean, listVariance, 0.1, 0.9},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        const std::vector<double>& v = values[e.key];
        ASSERT_EQ(v.size(), 4000u);
        double sum = 0, squares = 0;
        for (double x : v) {
            EXPECT_GE(x, e.low);
            EXPECT_LE(x, e.high);
            sum += x;
        }
        const double mean = sum / double(v.size());
        for (double x : v) squares += (x - mean) * (x - mean);
        // The sample variance divides by n - 1.
        const double variance = squares / double(v.size() - 1);
        // Five standard errors of the mean, and 10 % of the variance.
        EXPECT_NEAR(mean, e.mean, 5 * std::sqrt(e.variance / double(v.size())));
        // Worked tolerance for the uniform key: five standard errors of the mean are 5 × √(0.0133
        // / 4000) ≈ 0.0091.
        EXPECT_NEAR(variance, e.variance, 0.1 * e.variance);
    }
    // The set holds only 0.1, 0.7 and 0.9, so the string entry "0.9" is drawn as the same number
    // as its neighbours. std::stod of "0.9" and the literal 0.9 give the same double.
    std::set<double> listed(values["elasticity.3"].begin(), values["elasticity.3"].end());
    EXPECT_EQ(listed, (std::set<double>{0.1, 0.7, 0.9}));
}

TEST(Ensemble, CoefficientsAreDrawnFromEachTypesFit)
{
    // A fit of two types: type 0 with a constant and one driver, correlated;
    // type 1 not fitted (taken as it is).
    const fs::path folder = scratch("coefficients");
    // The study has five types, and the fit gives an entry for each of them. Type 0's covariance
    // gives the constant and the slope a correlation of -0.018 / √(0.04 × 0.01) = -0.9, so the
    // draws must follow that correlation as well as the two variances.
    test::writeFile(folder / "fit.json", R"({"types": [
  {"type": 0, "constant": -1.5, "terms": [{"driver": 2, "coefficient": 0.75}], "converged": true,
   "covariance": [[0.04, -0.018], [-0.018, 0.01]]},
  {"type": 1, "constant": 0.25, "terms": [], "converged": false, "covariance": []},
  {"type": 2, "constant": 0.5, "terms": [], "converged": false, "covariance": []},
  {"type": 3, "constant": 0.5, "terms": [], "converged": false, "covariance": []},
  {"type": 4, "constant": 0.5, "terms": [], "converged": false, "covariance": []}]})");
    test::writeFile(folder / "plan.toml", "study = \"" + test::exampleStudy().string() + R"("
replicates = 3000
[[scenarios]]
name = "a"
demand = "demand.in1"
[vary]
coefficients = "fit.json"
)");
    const Ensemble ensemble(readPlan((folder / "plan.toml").string()));
    double sum[2] = {0, 0}, products[3] = {0, 0, 0};
    std::vector<std::array<double, 2>> draws;
    for (int m = 0; m < ensemble.members(); ++m) {
        const MemberJob job = ensemble.job(m);
        // Each member gets its own drawn regression file inside its own output folder, and its
        // options point the run at that file.
        EXPECT_EQ(job.options.regression, job.options.output + "/alloc1.reg");
        const Json coefficients = Json::parse(job.json)["coefficients"];
        ASSERT_EQ(coefficients.size(), 5u);
        const double constant = coefficients[0]["constant"].get<double>();
        const double slope = coefficients[0]["terms"][0]["coefficient"].get<double>();
        EXPECT_EQ(coefficients[1]["constant"].get<double>(), 0.25);
        // alloc1.reg as the run reads it: type, constant, count, then
        // coefficient and driver; the coefficient as the float written.
        std::istringstream reg(job.regression);
        int type = -1, count = -1, driver = -1;
        double c = 0;
        float b = 0;
        reg >> type >> c >> count >> b >> driver;
        EXPECT_EQ(type, 0);
        EXPECT_EQ(c, constant);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(b, float(slope));
        EXPECT_EQ(driver, 2);
        // Type 1 did not converge, so its line is its fitted constant exactly, 0.25, with no terms
        // at all.
        reg >> type >> c >> count;
        EXPECT_EQ(type, 1);
        EXPECT_EQ(c, 0.25);
        EXPECT_EQ(count, 0);
        draws.push_back({constant, slope});
        sum[0] += constant, sum[1] += slope;
    }
    const double n = double(draws.size());
    const double mean[2] = {sum[0] / n, sum[1] / n};
    for (const auto& d : draws) {
        products[0] += (d[0] - mean[0]) * (d[0] - mean[0]);
        products[1] += (d[0] - mean[0]) * (d[1] - mean[1]);
        products[2] += (d[1] - mean[1]) * (d[1] - mean[1]);
    }
    EXPECT_NEAR(mean[0], -1.5, 5 * std::sqrt(0.04 / n));
    EXPECT_NEAR(mean[1], 0.75, 5 * std::sqrt(0.01 / n));
    // The three products are the sample variances and covariance of the 3000 draws. Each must land
    // within 10 % of the fit's matrix entry.
    EXPECT_NEAR(products[0] / (n - 1), 0.04, 0.004);
    EXPECT_NEAR(products[1] / (n - 1), -0.018, 0.002);
    EXPECT_NEAR(products[2] / (n - 1), 0.01, 0.001);

    // A fit that lacks a type of the study, or the covariance of a type,
    // cannot be drawn from.
    test::writeFile(folder / "lacking.json", R"({"types": [
  {"type": 0, "constant": -1.5, "terms": [], "converged": false, "covariance": []}]})");
    std::string lacking = test::readFile(folder / "plan.toml");
    // "fit.json" has 8 characters. Its first occurrence in the plan is the coefficients key, which
    // is swapped for the file that has only type 0.
    lacking.replace(lacking.find("fit.json"), 8, "lacking.json");
    test::writeFile(folder / "lacking.toml", lacking);
    try {
        Ensemble again(readPlan((folder / "lacking.toml").string()));
        ADD_FAILURE() << "taken";
    } catch (const StudyError& error) {
        EXPECT_TRUE(test::contains(error.what(), "lacking.json: type 1 of the study has no entry")) << error.what();
    }
    // fit.json is overwritten with a converged type that has no "covariance" key. The plan that
    // still names this file must be refused, with a message naming both the file and the missing
    // matrix.
    test::writeFile(folder / "fit.json",
                    R"({"types": [{"type": 0, "constant": -1.5, "terms": [], "converged": true}]})");
    try {
        Ensemble again(readPlan((folder / "plan.toml").string()));
        ADD_FAILURE() << "taken";
    } catch (const StudyError& error) {
        EXPECT_TRUE(test::contains(error.what(), "fit.json")) << error.what();
        EXPECT_TRUE(test::contains(error.what(), "no covariance matrix")) << error.what();
    }
}

TEST(Ensemble, AMemberIsTheRunOfOrvaneRunWithItsValues)
{
    const fs::path folder = scratch("twin");
    test::writeFile(folder / "fit.json", R"({"types": [
  {"type": 0, "constant": -3.2, "terms": [{"driver": 0, "coefficient": 3.0}, {"driver": 1, "coefficient": 0.9}],
   "converged": true, "covariance": [[0.01, 0, 0], [0, 0.01, 0], [0, 0, 0.01]]},
  {"type": 1, "constant": -1.6, "terms": [{"driver": 0, "coefficient": 1.2}, {"driver": 1, "coefficient": 0.3}],
   "converged": true, "covariance": [[0.02, 0.001, 0], [0.001, 0.01, 0], [0, 0, 0.01]]},
  {"type": 2, "constant": -0.6, "terms": [{"driver": 0, "coefficient": -0.8}, {"driver": 2, "coefficient": 0.25}],
   "converged": true, "covariance": [[0.01, 0, 0], [0, 0.01, 0], [0, 0, 0.01]]},
  {"type": 3, "constant": 1.4, "terms": [{"driver": 0, "coefficient": -2.6}], "converged": true,
   "covariance": [[0.01, 0], [0, 0.01]]},
  {"type": 4, "constant": 1.8, "terms": [], "converged": false, "covariance": []}]})");
    std::string text = smallPlan();
    // "[vary.set]" has 10 characters. The coefficients line is inserted just before it, in a
    // [vary] table of its own, so both the coefficients and elasticity.1 are drawn.
    text.replace(text.find("[vary.set]"), 10, "[vary]\ncoefficients = \"fit.json\"\n[vary.set]");
    test::writeFile(folder / "plan.toml", text);
    const Ensemble ensemble(readPlan((folder / "plan.toml").string()));
    MemberPool pool(ensemble.study(), 1);
    // Member 4 is the last replicate of the first scenario.
    const MemberJob job = ensemble.job(4);
    const MemberOutcome outcome = pool.run(job);
    ASSERT_EQ(outcome.ending, Ending::completed) << outcome.message;
    // member.json is written with exactly the job's text. That is what lets the GeoTIFF test below
    // rebuild a member from this file alone.
    EXPECT_EQ(test::readFile(fs::path(job.options.output) / "member.json"), job.json);

    // The twin run gets the member's seed, its drawn regression file and every one of its
    // settings. Its output must then match the member's byte for byte.
    std::string arguments = "-q -C " + quoted(test::exampleStudy()) + " --output " + quoted(folder / "twin") +
                            " --seed " + std::to_string(*job.options.seed) + " --regression " +
                            quoted(fs::path(job.options.output) / "alloc1.reg");
    for (const Setting& s : job.options.set) arguments += " --set " + s.key + "=" + s.value;
    const test::ProcessResult twin =
        test::runCommand(quoted(ORVANE_RUN_PATH) + " " + arguments + " demand.in1 region.fil");
    ASSERT_EQ(twin.exitStatus, 0) << twin.output;
    for (const char* name : {"cov_all.1", "cov_all.2", "cov_all.3", "age.3", "landarea.txt"})
        EXPECT_EQ(test::readFile(folder / "twin" / name), test::readFile(fs::path(job.options.output) / name)) << name;
}

TEST(Ensemble, AggregatesMatchAPlainRecountOfTheMembersMaps)
{
    const fs::path folder = scratch("recount");
    test::writeFile(folder / "plan.toml", smallPlan());
    const Ensemble ensemble(readPlan((folder / "plan.toml").string()));
    // runEnsemble runs in this process. ran counts the members it actually ran, all ten here,
    // since the folder was empty.
    const EnsembleResult result = runEnsemble(ensemble);
    ASSERT_EQ(result.exitStatus(), 0) << result.json();
    EXPECT_EQ(result.ran, 10);
    const fs::path out = folder / "out";
    const std::vector<int> initial = cellsOfTextGrid(test::exampleStudy() / "cov_all.0");
    const std::vector<int> observed = cellsOfTextGrid(test::exampleStudy() / "observed.5");

    const EnsembleSummary summary = openEnsemble(out.string());
    ASSERT_EQ(summary.scenarios.size(), 2u);
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const ScenarioSummary& scenario = summary.scenarios[std::size_t(s)];
        EXPECT_EQ(scenario.members, (std::vector<int>{5 * s, 5 * s + 1, 5 * s + 2, 5 * s + 3, 5 * s + 4}));
        EXPECT_EQ(scenario.years, (std::vector<int>{2011, 2012, 2013}));
        // Three years times the five types of the study give fifteen probability maps per
        // scenario.
        ASSERT_EQ(scenario.probability.size(), 3u * 5u);
        for (const ScenarioSummary::MapFile& file : scenario.probability) {
            const Map<float> map = readFloatMap((out / file.file).string());
            // The maps of the years 2011 to 2013 are cov_all.1 to cov_all.3, so the file index is
            // the year minus 2010.
            const int index = file.year - 2010;
            std::vector<std::vector<int>> members;
            for (int m : scenario.members)
                members.push_back(cellsOfTextGrid(out / "members" / ("0000" + std::to_string(m)) /
                                                  ("cov_all." + std::to_string(index))));
            ASSERT_EQ(map.cells.size(), initial.size());
            for (std::size_t i = 0; i < initial.size(); ++i) {
                int holds = 0;
                // A cell's probability is the share of the scenario's five members whose cell
                // holds the type. For example, three of five holding it gives 0.6.
                for (const auto& cells : members) holds += cells[i] == file.type;
                if (members[0][i] < 0) {
                    // Where member 0's cell is negative (outside the study), the aggregate must
                    // hold the no-data value -9999 instead of a share.
                    EXPECT_EQ(map.cells[i], -9999.0f) << i;
                    continue;
                }
                // As written with 7 decimals.
                EXPECT_NEAR(map.cells[i], holds / 5.0, 0.6e-7) << file.file << " cell " << i;
            }
        }
        for (const ScenarioSummary::MapFile& file : scenario.changed) {
            const Map<float> map = readFloatMap((out / file.file).string());
            std::vector<std::vector<int>> members;
            for (int m : scenario.members)
                members.push_back(cellsOfTextGrid(out / "members" / ("0000" + std::to_string(m)) /
                                                  ("cov_all." + std::to_string(file.year - 2010))));
            // A changed map gives the share of members whose cell differs from the initial map
            // cov_all.0. Cells that are negative in the initial map are not checked.
            for (std::size_t i = 0; i < initial.size(); ++i) {
                if (initial[i] < 0) continue;
                int changed = 0;
                for (const auto& cells : members) changed += cells[i] != initial[i];
                EXPECT_NEAR(map.cells[i], changed / 5.0, 0.6e-7) << file.file << " cell " << i;
            }
        }
        // The areas against each member's landarea.txt (a row per year, a
        // column per type).
        for (const AreaEnvelope& area : scenario.areas) {
            // Each member's landarea.txt has one row per year, counted from the initial year, so
            // the row index is year - 2010. The column is the type.
            std::vector<double> values;
            for (int m : scenario.members) {
                std::istringstream rows(test::readFile(out / "members" / ("0000" + std::to_string(m)) / "landarea.txt"));
                std::string line;
                // Blank lines are skipped without being counted. Rows before the wanted one are
                // passed over by y++, and the loop ends right after the wanted row is read. For
                // 2012, rows 0 and 1 are passed and row 2 is taken.
                for (int y = 0; y <= area.year - 2010 && std::getline(rows, line);) {
                    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
                    if (y++ < area.year - 2010) continue;
                    std::istringstream cells(line);
                    std::vector<double> row;
                    double v = 0;
                    while (cells >> v) row.push_back(v);
                    values.push_back(row.at(std::size_t(area.type)));
                }
            }
            // Exactly one value per member: five, or the row was missing somewhere.
            ASSERT_EQ(values.size(), 5u) << area.year;
            EXPECT_NEAR(area.minimum, quantileOf(values, 0), 1e-9);
            EXPECT_NEAR(area.lowerQuartile, quantileOf(values, 0.25), 1e-9);
            EXPECT_NEAR(area.median, quantileOf(values, 0.5), 1e-9);
            EXPECT_NEAR(area.upperQuartile, quantileOf(values, 0.75), 1e-9);
            EXPECT_NEAR(area.maximum, quantileOf(values, 1), 1e-9);
        }
    }
    // The figure of merit of member 0 against the observed map, from the
    // counts of its cells: hits / (hits + misses + wrong hits + false
    // alarms).
    const std::vector<int> simulated = cellsOfTextGrid(out / "members" / "00000" / "cov_all.3");
    // Member 0's 2013 map is compared with the observed map. A cell counts only if all three of
    // initial, observed and simulated are inside the study.
    double hits = 0, misses = 0, wrong = 0, falseAlarms = 0;
    for (std::size_t i = 0; i < initial.size(); ++i) {
        if (initial[i] < 0 || observed[i] < 0 || simulated[i] < 0) continue;
        const bool reference = observed[i] != initial[i], model = simulated[i] != initial[i];
        // A change in both maps is a hit if they agree on the new type and a wrong hit if they do
        // not. A change only in the observed map is a miss, and a change only in the simulated map
        // is a false alarm.
        if (reference && model) (observed[i] == simulated[i] ? hits : wrong) += 1;
        else if (reference) misses += 1;
        else if (model) falseAlarms += 1;
    }
    const std::string scores = test::readFile(out / "aggregates" / "base" / "scores.csv");
    std::istringstream lines(scores);
    std::string header, first;
    std::getline(lines, header);
    std::getline(lines, first);
    EXPECT_EQ(header, "member,replicate,figure_of_merit,kappa,quantity_disagreement,allocation_disagreement");
    // The figure of merit is the third column. The search skips past the member and replicate
    // fields, and stod stops at the comma that follows the number. The first data row of base's
    // scores is taken to be member 0's.
    const double merit = std::stod(first.substr(first.find(',', first.find(',') + 1) + 1));
    EXPECT_NEAR(merit, hits / (hits + misses + wrong + falseAlarms), 1e-12) << first;
}

TEST(Ensemble, SameBytesForAPoolOfOneOrTwoAndAfterAResume)
{
    const fs::path folder = scratch("same");
    test::writeFile(folder / "plan.toml", smallPlan());
    const std::string plan = quoted(folder / "plan.toml");
    // The same plan is run twice, once by a pool of two and once by a pool of one, into separate
    // folders. The two folders must hold the same bytes.
    const test::ProcessResult two = ensembleCommand("-q --concurrent 2 --output " + quoted(folder / "two") + " " + plan);
    ASSERT_EQ(two.exitStatus, 0) << two.output;
    const test::ProcessResult one = ensembleCommand("-q --concurrent 1 --output " + quoted(folder / "one") + " " + plan);
    ASSERT_EQ(one.exitStatus, 0) << one.output;
    const std::map<std::string, std::string> expected = ensembleOutputs(folder / "two");
    expectSameFiles(expected, ensembleOutputs(folder / "one"));

    // A member cut short as a kill leaves it (its record of an unfinished
    // run, a year map missing), another never begun, the aggregates gone:
    // started again, only those two run, and every byte is as before.
    const fs::path cut = folder / "one" / "members" / "00002";
    // The run record of member 2 is edited to read failed ("status": "completed" is 21
    // characters), and its 2013 map is removed. Member 4 is removed entirely, and so are the
    // aggregates and summary.json.
    std::string record = test::readFile(cut / "run.json");
    record.replace(record.find("\"status\": \"completed\""), 21, "\"status\": \"failed\"");
    test::writeFile(cut / "run.json", record);
    fs::remove(cut / "cov_all.3");
    fs::remove_all(folder / "one" / "members" / "00004");
    fs::remove_all(folder / "one" / "aggregates");
    fs::remove(folder / "one" / "summary.json");
    const test::ProcessResult resumed =
        ensembleCommand("--json --output " + quoted(folder / "one") + " " + plan, "");
    ASSERT_EQ(resumed.exitStatus, 0) << resumed.output;
    // Only the two damaged members run again and the other eight are skipped. The rebuilt
    // aggregates must then equal the undamaged run's.
    EXPECT_TRUE(test::contains(resumed.output, "\"ran\": 2")) << resumed.output;
    EXPECT_TRUE(test::contains(resumed.output, "\"skipped\": 8")) << resumed.output;
    expectSameFiles(expected, ensembleOutputs(folder / "one"));
}

TEST(Ensemble, AnEnsembleKilledAndStartedAgainEndsAsOneNeverStopped)
{
    const fs::path folder = scratch("killed");
    test::writeFile(folder / "plan.toml", smallPlan());
    const std::string plan = quoted(folder / "plan.toml");
    // A whole run without interruption gives the bytes the resumed run must reach.
    ASSERT_EQ(ensembleCommand("-q --output " + quoted(folder / "whole") + " " + plan).exitStatus, 0);

    const fs::path out = folder / "killed";
    // The trailing "& echo $!" starts the ensemble in the background and prints its process id,
    // which is all the output of this command.
    const std::string background = quoted(ORVANE_ENSEMBLE_PATH) + " -q --concurrent 2 --output " + quoted(out) +
                                   " " + plan + " > /dev/null 2>&1 & echo $!";
    const test::ProcessResult started = test::runCommand(background);
    const int pid = std::stoi(started.output);
    // Killed once its first member has completed.
    for (int wait = 0; wait < 6000 && !fs::exists(out / "members" / "00000" / "run.json"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first wait, just above, is for member 0's run.json to appear. This loop then waits until
    // that record reads completed. openRun can throw while the record is absent or half written,
    // so that error just means trying again. Each wait is bounded at about 60 seconds.
    for (int wait = 0; wait < 6000; ++wait) {
        try {
            if (openRun((out / "members" / "00000").string()).ending == Ending::completed) break;
        } catch (const StudyError&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // kill -9 gives the ensemble no chance to clean up or finish writing.
    test::runCommand("kill -9 " + std::to_string(pid));
    // kill with signal 0 only tests whether the process still exists. This waits up to 5 seconds
    // for it to be gone before resuming in the same folder.
    for (int wait = 0; wait < 500 && ::kill(pid, 0) == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(out / "summary.json")) << "killed before the end";

    // The resumed run uses the default pool size, not the pool of two it was killed with. It must
    // still end with the bytes of the uninterrupted run.
    const test::ProcessResult resumed = ensembleCommand("-q --output " + quoted(out) + " " + plan);
    ASSERT_EQ(resumed.exitStatus, 0) << resumed.output;
    expectSameFiles(ensembleOutputs(folder / "whole"), ensembleOutputs(out));
}

TEST(Ensemble, SlurmArrayTasksAndTheirReductionGiveTheLocalBytes)
{
    const fs::path folder = scratch("slurm");
    test::writeFile(folder / "plan.toml", smallPlan());
    const std::string plan = quoted(folder / "plan.toml");
    ASSERT_EQ(ensembleCommand("-q --output " + quoted(folder / "local") + " " + plan).exitStatus, 0);

    // The script sbatch would run, each task with its SLURM_ARRAY_TASK_ID.
    const test::ProcessResult written =
        ensembleCommand("--output " + quoted(folder / "array") + " " + plan + " --slurm " + quoted(folder / "job.sh"));
    // With --slurm, the command writes the batch script instead of running the members. The array
    // covers 0 to 9, one task per member.
    ASSERT_EQ(written.exitStatus, 0) << written.output;
    const std::string script = test::readFile(folder / "job.sh");
    EXPECT_TRUE(test::contains(script, "#SBATCH --array=0-9\n")) << script;
    EXPECT_TRUE(test::contains(script, "--member \"$SLURM_ARRAY_TASK_ID\"")) << script;
    // The tasks are run from 9 down to 0 through sh, each one with its own SLURM_ARRAY_TASK_ID, as
    // the array would run them. The reduce below must then give the local bytes whatever order the
    // members finished in.
    for (int task = 9; task >= 0; --task) {
        const test::ProcessResult ran =
            test::runCommand("SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " sh " + quoted(folder / "job.sh"));
        ASSERT_EQ(ran.exitStatus, 0) << ran.output;
    }
    // Array tasks write only their members. No summary exists until reduce is run.
    EXPECT_FALSE(fs::exists(folder / "array" / "summary.json"));
    // A task run again finds its member completed.
    const test::ProcessResult again = ensembleCommand("--json --member 3 --output " + quoted(folder / "array") + " " + plan);
    // Running member 3 again finds it already complete, so it is skipped and not recomputed.
    EXPECT_TRUE(test::contains(again.output, "\"skipped\": 1")) << again.output;

    // reduce builds the aggregates and the summary from the members already in the folder. Its
    // output must equal the local run's.
    const test::ProcessResult reduced = ensembleCommand("-q reduce " + quoted(folder / "array"));
    ASSERT_EQ(reduced.exitStatus, 0) << reduced.output;
    expectSameFiles(ensembleOutputs(folder / "local"), ensembleOutputs(folder / "array"));

    // A member missing: reduce says which, and exits 2.
    fs::remove_all(folder / "array" / "members" / "00001");
    const test::ProcessResult missing = ensembleCommand("reduce " + quoted(folder / "array"));
    // With member 1's folder gone, reduce names the member and exits with status 2, not 0 or 1.
    EXPECT_EQ(missing.exitStatus, 2) << missing.output;
    EXPECT_TRUE(test::contains(missing.output, "member 1: no solution: not run")) << missing.output;
}

#ifdef ORVANE_MPIEXEC
// OpenMPI's own library leaks under LeakSanitizer: the ranks run without
// its leak check.
const std::string mpiEnvironment =
    "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 ASAN_OPTIONS=detect_leaks=0";

// The local run gives the reference bytes. Three ranks under mpirun must then run all ten members
// between them and write the same files.
TEST(Ensemble, ThreeRanksOfMpirunGiveTheLocalBytes)
{
    const fs::path folder = scratch("mpi");
    test::writeFile(folder / "plan.toml", smallPlan());
    const std::string plan = quoted(folder / "plan.toml");
    ASSERT_EQ(ensembleCommand("-q --output " + quoted(folder / "local") + " " + plan).exitStatus, 0);
    const test::ProcessResult ranks =
        test::runCommand(mpiEnvironment + " " + quoted(ORVANE_MPIEXEC) + " --oversubscribe -np 3 " +
                         quoted(ORVANE_ENSEMBLE_PATH) + " --json --output " + quoted(folder / "ranks") + " " + plan);
    ASSERT_EQ(ranks.exitStatus, 0) << ranks.output;
    EXPECT_TRUE(test::contains(ranks.output, "\"ran\": 10")) << ranks.output;
    expectSameFiles(ensembleOutputs(folder / "local"), ensembleOutputs(folder / "ranks"));
    // What handing out cost rank 0: the jobs it sent to the other ranks, and
    // a time per job.
    const Json outcome = Json::parse(ranks.output.substr(ranks.output.find('{'), ranks.output.rfind('}') + 1 -
                                                                                    ranks.output.find('{')));
    ASSERT_TRUE(outcome.contains("coordinator")) << ranks.output;
    const int sent = outcome["coordinator"]["jobs"].get<int>();
    // Rank 0 sends between 1 and 10 of the jobs to the other ranks, and reports a positive time
    // per job.
    EXPECT_GE(sent, 1);
    EXPECT_LE(sent, 10);
    EXPECT_GT(outcome["coordinator"]["seconds_per_job"].get<double>(), 0.0);
}

TEST(Ensemble, ARankKilledAndTheEnsembleResumedGiveTheLocalBytes)
{
    const fs::path folder = scratch("mpi-killed");
    test::writeFile(folder / "plan.toml", smallPlan());
    const std::string plan = quoted(folder / "plan.toml");
    ASSERT_EQ(ensembleCommand("-q --output " + quoted(folder / "local") + " " + plan).exitStatus, 0);

    const fs::path out = folder / "ranks";
    // "& echo $!" prints the process id of the background mpirun, and --concurrent 1 makes each
    // rank run one member at a time. The loop below waits up to about 60 seconds for member 0 to
    // complete.
    const test::ProcessResult started =
        test::runCommand(mpiEnvironment + " " + quoted(ORVANE_MPIEXEC) + " --oversubscribe -np 3 " +
                         quoted(ORVANE_ENSEMBLE_PATH) + " -q --concurrent 1 --output " + quoted(out) + " " + plan +
                         " > /dev/null 2>&1 & echo $!");
    const int launcher = std::stoi(started.output);
    for (int wait = 0; wait < 6000; ++wait) {
        try {
            if (openRun((out / "members" / "00000").string()).ending == Ending::completed) break;
        } catch (const StudyError&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The newest rank of this ensemble, killed: mpirun then ends the others.
    test::runCommand("pkill -9 -n -f '" + std::string("orvane-ensemble -q --concurrent 1 --output ") + out.string() + "'");
    // The kill just above uses pkill -n, which picks the newest process whose full command line
    // (-f) matches this ensemble's arguments. This loop then gives mpirun up to 30 seconds to stop
    // on its own, and whatever is left of it is then killed outright.
    for (int wait = 0; wait < 3000 && ::kill(launcher, 0) == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    test::runCommand("kill -9 " + std::to_string(launcher) + " 2>/dev/null");

    // Resumed with three ranks and the default pool size, the damaged run must still reach the
    // local bytes.
    const test::ProcessResult resumed =
        test::runCommand(mpiEnvironment + " " + quoted(ORVANE_MPIEXEC) + " --oversubscribe -np 3 " +
                         quoted(ORVANE_ENSEMBLE_PATH) + " -q --output " + quoted(out) + " " + plan);
    ASSERT_EQ(resumed.exitStatus, 0) << resumed.output;
    expectSameFiles(ensembleOutputs(folder / "local"), ensembleOutputs(out));
}
#endif

TEST(Ensemble, TheCommandRefusesWhatItCannotTake)
{
    const fs::path folder = scratch("refused");
    test::writeFile(folder / "plan.toml", smallPlan());
    test::writeFile(folder / "other.toml", smallPlan("[vary]\nseed = false\n"));
    std::string other = smallPlan();
    // "seed = 2024" has 11 characters. Replacing it gives a second plan that differs from the
    // first in its seed only.
    other.replace(other.find("seed = 2024"), 11, "seed = 7");
    test::writeFile(folder / "other.toml", other);
    const std::string plan = quoted(folder / "plan.toml");
    struct Case {
        std::string arguments;
        int status;
        const char* says;
    };
    // Each case gives its arguments, the exit status expected (64 for wrong use of the command, 1
    // for input it cannot read or take), and a piece of the message expected.
    const std::vector<Case> cases = {
        {"", 64, "a plan is needed"},
        {plan + " extra", 64, "too many arguments: extra"},
        {plan + " --member 10", 64, "the plan has members 0 to 9"},
        {plan + " --member x", 64, "--member needs a member's number"},
        {plan + " --member 1 --slurm job.sh", 64, "--member and --slurm go apart"},
        {"reduce", 64, "reduce needs the ensemble's output folder"},
        {"reduce " + quoted(folder), 1, "is not the output folder of an ensemble"},
        {quoted(folder / "none.toml"), 1, "none.toml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const test::ProcessResult result = ensembleCommand(c.arguments);
        EXPECT_EQ(result.exitStatus, c.status) << result.output;
        EXPECT_TRUE(test::contains(result.output, c.says)) << result.output;
    }
    // The members of one plan are never mixed with another's.
    ASSERT_EQ(ensembleCommand("-q --member 0 " + plan).exitStatus, 0);
    // Member 0 of plan.toml was just written to folder/out, since the plan's relative output
    // resolves beside it. other.toml resolves to the same folder, so its member 0 must be refused
    // rather than mixed in.
    const test::ProcessResult mixed =
        ensembleCommand("--member 0 --output " + quoted(folder / "out") + " " + quoted(folder / "other.toml"));
    EXPECT_EQ(mixed.exitStatus, 1) << mixed.output;
    EXPECT_TRUE(test::contains(mixed.output, "holds the members of another plan")) << mixed.output;
    // A task of an array whose index is not a member's number.
    const test::ProcessResult task = ensembleCommand(plan, "SLURM_ARRAY_TASK_ID=abc");
    // An array index that is not a number is refused as wrong use, status 64.
    EXPECT_EQ(task.exitStatus, 64) << task.output;
}

TEST(Ensemble, TheBundledPlanGivesTheFiguresTheManualQuotes)
{
    const fs::path folder = scratch("bundled");
    const fs::path plan = fs::path(ORVANE_SOURCE_DIR) / "examples" / "ensemble" / "plan.toml";
    const test::ProcessResult ran = ensembleCommand("-q --output " + quoted(folder / "out") + " " + quoted(plan));
    ASSERT_EQ(ran.exitStatus, 0) << ran.output;
    const Json summary = Json::parse(test::readFile(folder / "out" / "summary.json"));
    const Json& trend = summary["scenarios"][0];
    ASSERT_EQ(trend["name"], "trend");
    const Json& merit = trend["scores"]["figure_of_merit"];
    // Rounds a value to the given number of decimals, so the figures can be compared with the
    // manual's. For example, 0.41449 × 1000 = 414.49, which rounds to 414 and gives 0.414.
    auto shown = [](double value, int digits) { return std::round(value * std::pow(10, digits)) / std::pow(10, digits); };
    EXPECT_EQ(shown(merit["min"].get<double>(), 3), 0.414);
    EXPECT_EQ(shown(merit["median"].get<double>(), 3), 0.429);
    EXPECT_EQ(shown(merit["max"].get<double>(), 3), 0.495);
    bool found = false;
    for (const Json& area : trend["areas"])
        if (area["type"] == 3 && area["year"] == 2015) {
            // For type 3 in 2015, the lowest and highest areas over the members must be the whole
            // numbers the manual quotes.
            found = true;
            EXPECT_EQ(area["min"].get<double>(), 1486);
            EXPECT_EQ(area["max"].get<double>(), 1505);
        }
    EXPECT_TRUE(found);
    const std::string guide = test::readFile(fs::path(ORVANE_SOURCE_DIR) / "docs" / "guide" / "ensembles.md");
    EXPECT_TRUE(test::contains(guide, "run from 0.414 to 0.495 (median 0.429)"));
    EXPECT_TRUE(test::contains(guide, "2015 from 1486 to 1505 ha"));
    // The manual shows the plan as it is.
    std::string text = test::readFile(plan);
    // Everything in the bundled plan from "study = " onward must appear in the guide verbatim,
    // inside a toml code fence.
    text = text.substr(text.find("study = "));
    EXPECT_TRUE(test::contains(guide, "```toml\n" + text + "```")) << "the manual's plan differs from " << plan;
}

TEST(Ensemble, AStudyOfGeoTiffsGivesItsMembersAndAggregatesItsReferenceSystem)
{
    // Without GDAL's command-line tools, neither the GeoTIFF study can be made nor its aggregates
    // be read.
    if (!test::gdalToolsPresent()) GTEST_SKIP() << "GDAL's tools (gdal-bin) are not installed";
    const fs::path folder = scratch("geotiff");
    test::copyExampleAsGeoTiffs(folder / "study", "EPSG:32631");
    std::string text = smallPlan();
    text.replace(text.find(test::exampleStudy().string()), test::exampleStudy().string().size(),
                 (folder / "study").string());
    // "replicates = 5" has 14 characters. With 2 replicates, each scenario has two members, and
    // members 0 and 1 are base.
    text.replace(text.find("replicates = 5"), 14, "replicates = 2");
    test::writeFile(folder / "plan.toml", text);
    const test::ProcessResult ran = ensembleCommand("-q " + quoted(folder / "plan.toml"));
    ASSERT_EQ(ran.exitStatus, 0) << ran.output;

    // A member given the GeoTIFFs from memory maps as orvane-run does from
    // the files.
    const Json member = Json::parse(test::readFile(folder / "out" / "members" / "00001" / "member.json"));
    // The twin run is rebuilt from member.json alone, using its seed and each setting under "set".
    // The run must read the GeoTIFF files to the same maps the ensemble held in memory.
    std::string arguments = "-q -C " + quoted(folder / "study") + " --output " + quoted(folder / "twin") + " --seed " +
                            std::to_string(member["seed"].get<std::uint32_t>());
    for (const auto& [key, value] : member["set"].items()) arguments += " --set " + key + "=" + value.get<std::string>();
    const test::ProcessResult twin = test::runCommand(quoted(ORVANE_RUN_PATH) + " " + arguments + " demand.in1 region.fil");
    ASSERT_EQ(twin.exitStatus, 0) << twin.output;
    for (const char* name : {"cov_all.3", "age.3", "landarea.txt"})
        EXPECT_EQ(test::readFile(folder / "twin" / name), test::readFile(folder / "out" / "members" / "00001" / name))
            << name;

    // GDAL reads the study's system from an aggregate, and the share of a
    // cell as the recount gives it.
    const fs::path map = folder / "out" / "aggregates" / "base" / "probability_2_2013.tif";
    // gdalsrsinfo reads the reference system from the aggregate GeoTIFF. It must be the EPSG:32631
    // the study was copied with.
    const test::ProcessResult info = test::runCommand("gdalsrsinfo -o epsg " + quoted(map));
    EXPECT_TRUE(test::contains(info.output, "EPSG:32631")) << info.output;
    const test::ProcessResult location =
        test::runCommand("gdallocationinfo -valonly " + quoted(map) + " 50 40");
    const std::vector<int> a = cellsOfTextGrid(folder / "out" / "members" / "00000" / "cov_all.3");
    const std::vector<int> b = cellsOfTextGrid(folder / "out" / "members" / "00001" / "cov_all.3");
    const std::size_t cell = 40 * 100 + 50;
    ASSERT_GE(a[cell], 0);
    // The probability of type 2 in 2013 is the share of base's two members that hold it. For
    // example, one of the two gives 0.5.
    EXPECT_NEAR(std::stod(location.output), ((a[cell] == 2) + (b[cell] == 2)) / 2.0, 1e-7) << location.output;
}
