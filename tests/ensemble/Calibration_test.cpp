// Calibrations: main.1 written with settings, the search against the
// documented compass search, the recovery of the elasticities of a run from
// its own map, the outputs the same whatever runs them, cross-validation,
// and the faults of orvane-calibrate.

#include "orvane/compare.h"
#include "orvane/ensemble.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

fs::path scratch(const std::string& name)
{
    const fs::path folder =
        fs::temp_directory_path() / ("orvane-calibration-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The example's main.1 as a modeller might keep it: Windows line ends,
// tabs and runs of blanks, and notes after the last item that hold numbers
// of their own.
const std::string oddMain = "5 1 3 5\r\n"
                            "80\t100\r\n"
                            "1.0   512000.0 4205000.0\r\n"
                            "0 1 2 3 4\r\n"
                            "0.6 0.2  0.3 0.5 1.0\r\n"
                            "0 0.5 2.0\r\n"
                            "2010 2025\r\n"
                            "1 2\r\n"
                            "1 0\r\n"
                            "1 20\r\n"
                            "1\r\n"
                            "0\r\n"
                            "0.05\r\n"
                            "notes: elasticity 0.6 of 2009, 1 20 kept\r\n";

// A copy of the example study whose main.1 is text.
fs::path studyWithMain(const fs::path& folder, const std::string& text)
{
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(test::exampleStudy()))
        fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
    test::writeFile(folder / "main.1", text);
    return folder;
}

// The items of main.1 as a run uses them, by their keys: a run whose demand
// file is missing reads main.1, applies set, records the items and fails.
std::map<std::string, double> parametersRead(const fs::path& study, const std::vector<Setting>& set,
                                             const fs::path& output)
{
    RunOptions options;
    options.demand = "absent.in1";
    options.region = "region.fil";
    options.output = output.string();
    options.set = set;
    const RunResult result = Study(study.string()).run(options);
    EXPECT_EQ(result.ending, Ending::failed);
    EXPECT_TRUE(test::contains(result.message, "absent.in1")) << result.message;
    return result.parameters;
}

std::string planText(const fs::path& output, unsigned long long seed, const std::string& set, const std::string& observed,
                     const std::string& calibrate)
{
    return "study = \"" + test::exampleStudy().string() + "\"\noutput = \"" + output.string() +
           "\"\nseed = " + std::to_string(seed) + "\n[[scenarios]]\nname = \"base\"\ndemand = \"demand.in1\"\nset = " +
           set + "\n" + observed + calibrate;
}

// A run of the example with settings and seed 7 into folder, completed.
void runTruth(const fs::path& folder, const std::vector<Setting>& set)
{
    RunOptions options = test::runOptionsInto(folder, 1);
    options.seed = 7;
    options.set = set;
    const RunResult result = Study(test::exampleStudy().string()).run(options);
    ASSERT_EQ(result.ending, Ending::completed) << result.message;
}

CompareOptions exampleComparison()
{
    CompareOptions options;
    options.folder = test::exampleStudy().string();
    options.initial = "cov_all.0";
    options.region = "region.fil";
    return options;
}

// trajectory.csv as rows of cells by column name.
std::vector<std::map<std::string, std::string>> readCsv(const fs::path& file)
{
    std::istringstream in(test::readFile(file));
    std::string line;
    std::vector<std::string> names;
    std::getline(in, line);
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, ',');) names.push_back(name);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        std::map<std::string, std::string> row;
        std::size_t column = 0, at = 0;
        while (true) {
            const std::size_t comma = line.find(',', at);
            if (column < names.size()) row[names[column]] = line.substr(at, comma - at);
            ++column;
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        EXPECT_EQ(column, names.size()) << line;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The row of the best candidate, found anew: the largest objective, the
// first of equals.
const std::map<std::string, std::string>* bestRow(const std::vector<std::map<std::string, std::string>>& rows)
{
    const std::map<std::string, std::string>* best = nullptr;
    for (const auto& row : rows) {
        if (row.at("objective").empty()) continue;
        if (!best || std::stod(row.at("objective")) > std::stod(best->at("objective"))) best = &row;
    }
    return best;
}

std::string calibrateCommand() { return ORVANE_CALIBRATE_PATH; }

} // namespace

TEST(StudyParametersText, WritesTheItemsInPlaceAndKeepsEveryOtherByte)
{
    const fs::path folder = scratch("text");
    const Study study(studyWithMain(folder / "study", oddMain).string());
    auto with = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::vector<Setting> set;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, oddMain},
        {"an elasticity", {{"elasticity.1", "0.35"}}, with(oddMain, "0.6 0.2  0.3", "0.6 0.35  0.3")},
        {"the first and the last of a list",
         {{"elasticity.0", "0.125"}, {"elasticity.4", "0.75"}},
         with(oddMain, "0.6 0.2  0.3 0.5 1.0", "0.125 0.2  0.3 0.5 0.75")},
        {"a key given twice, once with a leading zero",
         {{"elasticity.03", "0.9"}, {"elasticity.3", "0.8"}},
         with(oddMain, "0.3 0.5 1.0", "0.3 0.8 1.0")},
        {"items on the lines of others",
         {{"year.end", "2012"}, {"cell.area", "2.5"}, {"rows", "80"}},
         with(with(oddMain, "2010 2025", "2010 2012"), "1.0   512000.0", "2.5   512000.0")},
        {"the maximum age, held with random ages", {{"max.age", "30"}}, with(oddMain, "1 20\r\n", "1 30\r\n")},
        {"a changing driver, counted from 1", {{"changing.driver.1", "3"}}, with(oddMain, "1 2\r\n", "1 3\r\n")},
        {"a history mode that keeps the maximum age", {{"history.mode", "2"}}, with(oddMain, "1 20\r\n", "2 20\r\n")},
        {"the last item, before the notes", {{"iteration.seed", "0.01"}},
         with(oddMain, "0.05\r\nnotes", "0.01\r\nnotes")},
        {"a count given as it is", {{"types", "5"}}, oddMain},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = study.parametersText(c.set);
        EXPECT_EQ(text, c.expected);
        // The reader takes the text as a run takes the settings.
        const fs::path written = studyWithMain(folder / ("written-" + std::to_string(index)), text);
        const auto fromText = parametersRead(written, {}, folder / ("run-text-" + std::to_string(index)));
        const auto fromSet = parametersRead(study.folder(), c.set, folder / ("run-set-" + std::to_string(index)));
        EXPECT_FALSE(fromSet.empty());
        EXPECT_EQ(fromText, fromSet);
        ++index;
    }
    // main.1 itself is left as it was.
    EXPECT_EQ(test::readFile(folder / "study" / "main.1"), oddMain);
}

TEST(StudyParametersText, RefusesWhatCannotBeWrittenInPlace)
{
    const fs::path folder = scratch("text-refused");
    const Study study(studyWithMain(folder / "study", oddMain).string());
    struct Case {
        const char* what;
        std::vector<Setting> set;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a weight main.1 leaves out", {{"location.specific.weight.0", "1"}}, "location.specific.weight.0"},
        {"a type beyond main.1's", {{"elasticity.7", "0.5"}}, "elasticity.7"},
        {"fewer types", {{"types", "4"}}, "types=4: changes which items main.1 holds"},
        {"no maximum age any more", {{"history.mode", "0"}}, "history.mode=0: changes which items"},
        {"no changing driver any more", {{"changing.drivers", "0"}}, "changing.drivers=0: changes which items"},
        {"a value that is not a number", {{"elasticity.1", "high"}}, "high is not a number"},
        {"a fraction for an integer", {{"year.end", "2012.5"}}, "is not an integer"},
        {"a key of no item", {{"elasticity", "0.5"}}, "elasticity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            study.parametersText(c.set);
            ADD_FAILURE() << "written";
        } catch (const OptionError& error) {
            EXPECT_TRUE(test::contains(error.what(), c.message)) << error.what();
        }
    }
    // A study without main.1 is a fault of the study, not of the settings.
    fs::remove(folder / "study" / "main.1");
    try {
        study.parametersText({{"elasticity.1", "0.5"}});
        ADD_FAILURE() << "written";
    } catch (const OptionError& error) {
        ADD_FAILURE() << error.what();
    } catch (const StudyError& error) {
        EXPECT_TRUE(test::contains(error.what(), "main.1")) << error.what();
    }
}

// The elasticities of types 1 and 3 of a run of two years are found again
// from its map of the second year, starting far from them: the best
// candidate's figure of merit is at least that of the run's own values
// minus 0.01, within a budget of 40 runs. The candidates of each generation
// go to the runner together.
TEST(Calibration, RecoversTheElasticitiesOfARunFromItsMap)
{
    const fs::path folder = scratch("recovery");
    const std::vector<Setting> truth = {{"elasticity.1", "0.37"}, {"elasticity.3", "0.62"}};
    runTruth(folder / "truth", {{"year.end", "2012"}, truth[0], truth[1]});
    const std::string observed = (folder / "truth" / "cov_all.2").string();
    test::writeFile(folder / "plan.toml",
                    planText(folder / "out", 7, "{ \"year.end\" = \"2012\" }",
                             "[observed]\nmap = \"" + observed + "\"\nyear = 2012\n",
                             "[calibrate]\nbudget = 40\nkeys = { \"elasticity.1\" = { range = [0.05, 0.95], start = "
                             "0.8 }, \"elasticity.3\" = { range = [0.05, 0.95], start = 0.8 } }\n"));
    const Ensemble ensemble(readPlan((folder / "plan.toml").string()));
    // The run of the true values scored as the candidates are.
    const CompareResult reference = compare(observed, (folder / "truth" / "cov_all.2").string(), exampleComparison());
    ASSERT_TRUE(reference.figureOfMerit);

    MemberPool pool(ensemble.study(), 2);
    std::vector<std::size_t> batches;
    const CalibrationResult result = calibrate(
        ensemble, [&](const std::vector<MemberJob>& jobs, const std::function<void(const MemberOutcome&)>& finished) {
            batches.push_back(jobs.size());
            pool.runAll(jobs, finished);
        });

    ASSERT_TRUE(result.best);
    const CalibrationCandidate& best = result.trajectory[std::size_t(*result.best)];
    ASSERT_TRUE(best.objective);
    EXPECT_GE(*best.objective, *reference.figureOfMerit - 0.01);
    EXPECT_LE(result.runs, 40);
    EXPECT_EQ(result.runs, int(result.trajectory.size()));
    // Generation 0: the start, its poll and as many spread points.
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches[0], 9u);
    EXPECT_EQ(int(batches.size()), result.generations);
    for (std::size_t g = 0; g < batches.size(); ++g)
        EXPECT_EQ(batches[g], std::size_t(std::count_if(result.trajectory.begin(), result.trajectory.end(),
                                                        [&](const CalibrationCandidate& c) {
                                                            return c.generation == int(g);
                                                        })));
    std::printf("recovery: figure of merit %.4f (the true values: %.4f) after %d runs in %d generations\n",
                *best.objective, *reference.figureOfMerit, result.runs, result.generations);
    for (std::size_t k = 0; k < truth.size(); ++k)
        std::printf("recovery: %s = %s, true %s, off by %.4f\n", truth[k].key.c_str(), best.values[k].value.c_str(),
                    truth[k].value.c_str(), std::fabs(std::stod(best.values[k].value) - std::stod(truth[k].value)));
}

// The candidates follow the documented search: generation 0 holds the start,
// the points a quarter of the ranges away along each key, and the first
// points of the Halton sequence; each later candidate is one step away from
// the best before its generation along one key, the step halved after a
// generation that found nothing better and kept otherwise.
TEST(Calibration, SearchesAsACompassSearch)
{
    const fs::path folder = scratch("method");
    runTruth(folder / "truth", {{"year.end", "2011"}, {"elasticity.1", "0.43"}, {"elasticity.2", "0.33"}});
    test::writeFile(folder / "plan.toml",
                    planText(folder / "out", 7, "{ \"year.end\" = \"2011\" }",
                             "[observed]\nmap = \"" + (folder / "truth" / "cov_all.1").string() + "\"\nyear = 2011\n",
                             "[calibrate]\nbudget = 24\nkeys = { \"elasticity.2\" = { range = [0, 2], start = 1.5 }, "
                             "\"elasticity.1\" = { range = [0, 1] } }\n"));
    const Ensemble ensemble(readPlan((folder / "plan.toml").string()));
    // Once a generation is scored, only the best run so far keeps its
    // folder.
    const fs::path candidates = folder / "out" / "calibration" / "candidates";
    int told = 0;
    const CalibrationResult result = calibrate(ensemble, {}, [&](const CalibrationCandidate& candidate) {
        EXPECT_EQ(candidate.index, told++);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(candidates)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left.size(), 1u) << candidate.index;
    });
    EXPECT_EQ(told, result.runs);
    ASSERT_TRUE(result.best);
    const auto& t = result.trajectory;
    // In the order of the keys' names: elasticity.1 (start: the middle),
    // then elasticity.2; scaled to [0, 1] by their ranges.
    auto scaled = [](const CalibrationCandidate& c) {
        return std::vector<double>{std::stod(c.values[0].value), std::stod(c.values[1].value) / 2.0};
    };
    const std::vector<std::vector<double>> first = {
        {0.5, 0.75}, {0.75, 0.75}, {0.25, 0.75}, {0.5, 1.0}, {0.5, 0.5},
        // Halton, bases 2 and 3.
        {0.5, 1.0 / 3}, {0.25, 2.0 / 3}, {0.75, 1.0 / 9}, {0.125, 4.0 / 9}};
    ASSERT_GE(t.size(), first.size());
    for (std::size_t k = 0; k < first.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(t[k].generation, 0);
        EXPECT_EQ(t[k].values[0].key, "elasticity.1");
        for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(scaled(t[k])[i], first[k][i], 1e-4);
    }
    EXPECT_EQ(t[first.size()].generation, 1);

    // Each generation replayed from the scores of the ones before.
    auto better = [&](std::size_t a, std::size_t b) {
        return t[a].objective && (!t[b].objective || *t[a].objective > *t[b].objective);
    };
    double step = 0.25;
    std::size_t bestSoFar = 0;
    for (std::size_t k = 0; k < first.size(); ++k)
        if (better(k, bestSoFar)) bestSoFar = k;
    bool improved = bestSoFar != 0;
    std::size_t k = first.size();
    for (int generation = 1; k < t.size(); ++generation) {
        SCOPED_TRACE(generation);
        if (!improved) step /= 2;
        const std::vector<double> centre = scaled(t[bestSoFar]);
        const std::size_t before = bestSoFar;
        // The generation's candidates: along one key, at most a step away (a
        // bound can cut the step), one of them exactly; a generation whose
        // poll was all run before is skipped with its step halved.
        std::vector<std::size_t> members;
        for (; k < t.size() && t[k].generation == generation; ++k) members.push_back(k);
        ASSERT_FALSE(members.empty());
        bool fullStep = false;
        for (std::size_t m : members) {
            const std::vector<double> p = scaled(t[m]);
            const double d0 = std::fabs(p[0] - centre[0]), d1 = std::fabs(p[1] - centre[1]);
            EXPECT_TRUE(d0 < 1e-4 || d1 < 1e-4) << "candidate " << m;
            const double d = std::max(d0, d1);
            EXPECT_GT(d, 0.0) << "candidate " << m;
            if (std::fabs(d - step) < 1e-4) fullStep = true;
            EXPECT_LE(d, step + 1e-4) << "candidate " << m;
            if (better(m, bestSoFar)) bestSoFar = m;
        }
        // A poll whose points had all run before halved the step without a
        // generation of its own.
        auto ranBefore = [&](const std::vector<double>& p) {
            for (std::size_t m = 0; m < members.front(); ++m) {
                const std::vector<double> q = scaled(t[m]);
                if (std::fabs(p[0] - q[0]) < 1e-4 && std::fabs(p[1] - q[1]) < 1e-4) return true;
            }
            return false;
        };
        while (!fullStep && step > 1.0 / 1024) {
            for (std::size_t i = 0; i < 2; ++i)
                for (double direction : {1.0, -1.0}) {
                    std::vector<double> p = centre;
                    p[i] = std::clamp(centre[i] + direction * step, 0.0, 1.0);
                    if (p[i] != centre[i]) {
                        EXPECT_TRUE(ranBefore(p)) << "a poll point of step " << step;
                    }
                }
            step /= 2;
            for (std::size_t m : members) {
                const std::vector<double> p = scaled(t[m]);
                const double d = std::max(std::fabs(p[0] - centre[0]), std::fabs(p[1] - centre[1]));
                if (std::fabs(d - step) < 1e-4) fullStep = true;
            }
        }
        EXPECT_TRUE(fullStep);
        improved = bestSoFar != before;
    }
    EXPECT_EQ(*result.best, int(bestSoFar));
    EXPECT_LE(result.runs, 24);
}

// The same plan, run twice with other numbers of runs at once, gives the
// same trajectory.csv, best.json and main.1; the outputs hold what they say.
TEST(Calibration, GivesTheSameOutputsWhateverRunsIt)
{
    const fs::path folder = scratch("same");
    runTruth(folder / "truth", {{"year.end", "2011"}, {"elasticity.1", "0.43"}});
    const std::string observed = (folder / "truth" / "cov_all.1").string();
    test::writeFile(folder / "plan.toml",
                    planText(folder / "planned", 7, "{ \"year.end\" = \"2011\" }",
                             "[observed]\nmap = \"" + observed + "\"\nyear = 2011\n",
                             "[calibrate]\nbudget = 12\nkeys = { \"elasticity.1\" = { range = [0.05, 0.95], start = "
                             "0.9 }, \"elasticity.0\" = { range = [0.1, 0.9], start = 0.6 } }\n"));
    std::map<std::string, std::string> firstOutputs;
    for (const auto& [output, concurrent] : std::vector<std::pair<std::string, int>>{{"one", 1}, {"three", 3}}) {
        SCOPED_TRACE(output);
        // The second run tells its outcome as JSON on stdout; -q leaves
        // stderr empty.
        const bool json = concurrent == 3;
        const test::ProcessResult run = test::runCommand(
            calibrateCommand() + " -q" + (json ? " --json" : "") + " --concurrent " + std::to_string(concurrent) +
            " --output " + (folder / output).string() + " " + (folder / "plan.toml").string());
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        if (!json) {
            EXPECT_EQ(run.output, "");
        }
        const fs::path calibration = folder / output / "calibration";
        std::map<std::string, std::string> outputs;
        for (const char* name : {"trajectory.csv", "best.json", "main.1"}) outputs[name] = test::readFile(calibration / name);
        if (firstOutputs.empty()) {
            firstOutputs = outputs;
        } else {
            EXPECT_EQ(outputs, firstOutputs);
        }

        // Only the best run's folder is left, as best/.
        EXPECT_FALSE(fs::exists(calibration / "candidates"));
        const RunResult bestRun = openRun((calibration / "best").string());
        EXPECT_EQ(bestRun.ending, Ending::completed);
        const Json best = Json::parse(outputs["best.json"]);
        const Json member = Json::parse(test::readFile(calibration / "best" / "member.json"));
        EXPECT_EQ(member.at("candidate"), best.at("candidate"));
        EXPECT_EQ(member.at("seed").get<int>(), 7);
        EXPECT_EQ(best.at("budget").get<int>(), 12);
        EXPECT_EQ(best.at("runs").get<int>(), 12);
        EXPECT_EQ(best.at("method").at("name").get<std::string>(), "compass search");
        if (json) {
            const Json outcome = Json::parse(run.output);
            EXPECT_EQ(outcome.at("runs"), best.at("runs"));
            EXPECT_EQ(outcome.at("generations"), best.at("generations"));
            EXPECT_EQ(outcome.at("best").at("candidate"), best.at("candidate"));
            EXPECT_EQ(outcome.at("best").at("values"), best.at("values"));
            EXPECT_EQ(outcome.at("best").at("scores"), best.at("scores"));
            EXPECT_TRUE(outcome.at("validation").is_null());
            EXPECT_EQ(outcome.at("exit_status").get<int>(), 0);
        }

        // The best is the first of the largest figures of the trajectory,
        // and its scores are those of its map against the observed one.
        const auto rows = readCsv(calibration / "trajectory.csv");
        ASSERT_EQ(rows.size(), 12u);
        const auto* row = bestRow(rows);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->at("candidate"), std::to_string(best.at("candidate").get<int>()));
        EXPECT_EQ(std::stod(row->at("elasticity.1")), best.at("values").at("elasticity.1").get<double>());
        EXPECT_EQ(std::stod(row->at("elasticity.0")), best.at("values").at("elasticity.0").get<double>());
        const CompareResult again =
            compare(observed, (calibration / "best" / "cov_all.1").string(), exampleComparison());
        EXPECT_EQ(best.at("scores").at("figure_of_merit").get<double>(), *again.figureOfMerit);
        EXPECT_EQ(best.at("scores").at("kappa").get<double>(), *again.kappa);
        EXPECT_EQ(best.at("scores").at("allocation_disagreement").get<double>(), again.allocationDisagreement);
        EXPECT_EQ(std::stod(row->at("objective")), *again.figureOfMerit);
        EXPECT_EQ(bestRun.parameters.at("elasticity.1"), std::stod(row->at("elasticity.1")));

        // main.1: the study's, with the best values written in.
        const std::string main = test::readFile(test::exampleStudy() / "main.1");
        EXPECT_EQ(outputs["main.1"], Study(test::exampleStudy().string())
                                         .parametersText({{"elasticity.0", row->at("elasticity.0")},
                                                          {"elasticity.1", row->at("elasticity.1")}}));
        EXPECT_NE(outputs["main.1"], main);
    }

    // A folder holding a calibration is refused, and keeps it.
    const test::ProcessResult again = test::runCommand(calibrateCommand() + " -q --output " + (folder / "one").string() +
                                                       " " + (folder / "plan.toml").string());
    EXPECT_EQ(again.exitStatus, 1) << again.output;
    EXPECT_TRUE(test::contains(again.output, "holds an earlier calibration")) << again.output;
    EXPECT_EQ(test::readFile(folder / "one" / "calibration" / "best.json"), firstOutputs["best.json"]);
    EXPECT_EQ(test::readFile(folder / "one" / "calibration" / "trajectory.csv"), firstOutputs["trajectory.csv"]);
}

// The best run scored against an observed map of another year: the score
// best.json gives is orvane::compare's of the best run's map of that year.
TEST(Calibration, ScoresTheBestRunAgainstTheValidationMap)
{
    const fs::path folder = scratch("validation");
    runTruth(folder / "truth", {{"year.end", "2012"}, {"elasticity.1", "0.43"}});
    const std::string validation = (folder / "truth" / "cov_all.2").string();
    test::writeFile(folder / "plan.toml",
                    planText(folder / "out", 7, "{ \"year.end\" = \"2012\" }",
                             "[observed]\nmap = \"" + (folder / "truth" / "cov_all.1").string() + "\"\nyear = 2011\n",
                             "[calibrate]\nbudget = 6\nobjective = \"kappa\"\nkeys = { \"elasticity.1\" = { range = "
                             "[0.1, 0.9], start = 0.2 } }\n[calibrate.validation]\nmap = \"" +
                                 validation + "\"\nyear = 2012\n"));
    const Ensemble ensemble(readPlan((folder / "plan.toml").string()));
    const CalibrationResult result = calibrate(ensemble);
    ASSERT_TRUE(result.best);
    ASSERT_TRUE(result.validation);
    const fs::path calibration = folder / "out" / "calibration";
    const CompareResult expected = compare(validation, (calibration / "best" / "cov_all.2").string(), exampleComparison());
    const Json best = Json::parse(test::readFile(calibration / "best.json"));
    const Json& scores = best.at("validation").at("scores");
    EXPECT_EQ(best.at("validation").at("year").get<int>(), 2012);
    EXPECT_EQ(best.at("validation").at("objective").get<double>(), *expected.kappa);
    EXPECT_EQ(scores.at("figure_of_merit").get<double>(), *expected.figureOfMerit);
    EXPECT_EQ(scores.at("kappa").get<double>(), *expected.kappa);
    EXPECT_EQ(scores.at("agreement").get<double>(), expected.agreement);
    EXPECT_EQ(scores.at("kappa_location").get<double>(), *expected.kappaLocation);
    EXPECT_EQ(scores.at("kappa_histo").get<double>(), *expected.kappaHisto);
    EXPECT_EQ(scores.at("quantity_disagreement").get<double>(), expected.quantityDisagreement);
    EXPECT_EQ(scores.at("allocation_disagreement").get<double>(), expected.allocationDisagreement);
    EXPECT_EQ(result.validation->kappa, expected.kappa);
    // Against the map the search scored on, the figures differ.
    const CompareResult searched =
        compare((folder / "truth" / "cov_all.1").string(), (calibration / "best" / "cov_all.1").string(),
                exampleComparison());
    EXPECT_EQ(best.at("scores").at("kappa").get<double>(), *searched.kappa);
    EXPECT_NE(*searched.kappa, *expected.kappa);
}

TEST(CalibrateCommand, RefusesBadInputsWithClearMessages)
{
    const fs::path folder = scratch("faults");
    const fs::path observed = test::exampleStudy() / "observed.5";
    const std::string set = "{ \"year.end\" = \"2015\" }";
    const std::string observedTable = "[observed]\nmap = \"" + observed.string() + "\"\nyear = 2015\n";
    const std::string keys = "[calibrate]\nbudget = 3\nkeys = { \"elasticity.1\" = { range = [0, 1] } }\n";
    struct Case {
        const char* what;
        std::string plan;      // empty: no plan written
        std::string arguments; // PLAN stands for the plan's path
        int status;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"no [calibrate]", planText(folder / "out", 7, set, observedTable, ""), "PLAN", 1,
         {"PLAN", "no [calibrate]"}},
        {"no [observed]", planText(folder / "out", 7, set, "", keys), "PLAN", 1, {"PLAN", "needs [observed]"}},
        {"a key main.1 lacks",
         planText(folder / "out", 7, set, observedTable,
                  "[calibrate]\nkeys = { \"elasticity.7\" = { range = [0, 1] } }\n"),
         "PLAN", 1, {"PLAN", "elasticity.7", "no land-use type 7"}},
        {"an item main.1 leaves out",
         planText(folder / "out", 7, set, observedTable,
                  "[calibrate]\nkeys = { \"location.specific.weight.1\" = { range = [0, 1] } }\n"),
         "PLAN", 1, {"PLAN", "location.specific.weight.1"}},
        {"an observed year the runs do not simulate",
         planText(folder / "out", 7, "{ \"year.end\" = \"2012\" }", observedTable, keys), "PLAN", 1,
         {"PLAN", "[observed]: 2015 is not a simulated year of scenario base (2011 to 2012)"}},
        {"an observed map that is not there",
         planText(folder / "out", 7, set, "[observed]\nmap = \"absent.5\"\nyear = 2015\n", keys), "PLAN", 1,
         {"absent.5"}},
        {"no plan", "", "", 64, {"a plan is needed"}},
        {"two plans", "", "PLAN PLAN", 64, {"too many arguments"}},
        {"no runs at once", "", "--concurrent 0 PLAN", 64, {"--concurrent"}},
        {"an unknown option", "", "--members 3 PLAN", 64, {"--members"}},
        {"a plan that is not there", "", "PLAN", 1, {"PLAN"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path plan = folder / ("plan-" + std::to_string(index++) + ".toml");
        if (!c.plan.empty()) test::writeFile(plan, c.plan);
        std::string arguments = c.arguments;
        for (std::size_t at; (at = arguments.find("PLAN")) != std::string::npos;) arguments.replace(at, 4, plan.string());
        const test::ProcessResult run = test::runCommand(calibrateCommand() + " -q " + arguments);
        EXPECT_EQ(run.exitStatus, c.status) << run.output;
        for (std::string message : c.messages) {
            if (message == "PLAN") message = plan.string();
            EXPECT_TRUE(test::contains(run.output, message)) << run.output;
        }
        // A plan refused before its runs leaves no calibration behind.
        EXPECT_FALSE(fs::exists(folder / "out" / "calibration"));
    }

    // A seed beyond those of a run is refused.
    const fs::path plan = folder / "seed.toml";
    test::writeFile(plan, planText(folder / "out", 4294967296ULL, set, observedTable, keys));
    const test::ProcessResult run = test::runCommand(calibrateCommand() + " -q " + plan.string());
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_TRUE(test::contains(run.output, "seed = 4294967296")) << run.output;
}

// An item that holds an integer is searched on whole numbers within its
// range, none run twice.
TEST(Calibration, SearchesAnIntegerItemOnWholeNumbers)
{
    const fs::path folder = scratch("integer");
    test::writeFile(folder / "plan.toml",
                    planText(folder / "out", 7, "{ \"year.end\" = \"2011\" }",
                             "[observed]\nmap = \"" + (test::exampleStudy() / "observed.5").string() +
                                 "\"\nyear = 2011\n",
                             "[calibrate]\nbudget = 8\nkeys = { \"max.age\" = { range = [1.5, 30.2], start = 2 } }\n"));
    const CalibrationResult result = calibrate(Ensemble(readPlan((folder / "plan.toml").string())));
    ASSERT_TRUE(result.best);
    std::vector<std::string> values;
    for (const CalibrationCandidate& candidate : result.trajectory) {
        const std::string& value = candidate.values.at(0).value;
        EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << value;
        EXPECT_GE(std::stoi(value), 2);
        EXPECT_LE(std::stoi(value), 30);
        EXPECT_EQ(std::count(values.begin(), values.end(), value), 0) << value;
        values.push_back(value);
    }
    // Generation 0: the start, a quarter of the range up (9.175) and the
    // first Halton point (15.85); the poll down (1.5, at the bound) and the
    // second Halton point (8.675) round to values already run.
    std::vector<std::string> first;
    for (const CalibrationCandidate& candidate : result.trajectory)
        if (candidate.generation == 0) first.push_back(candidate.values.at(0).value);
    EXPECT_EQ(first, (std::vector<std::string>{"2", "9", "16"}));
    const Json best = Json::parse(test::readFile(folder / "out" / "calibration" / "best.json"));
    EXPECT_TRUE(best.at("keys").at(0).at("integer").get<bool>());
    EXPECT_TRUE(best.at("values").at("max.age").is_number_integer());
}

// Candidates that end without a solution are never the best; when none
// completes, no best is written and the status is 2. A run that fails stops
// the search with status 1, and keeps its folder.
TEST(CalibrateCommand, TellsOfCandidatesThatDoNotComplete)
{
    const fs::path folder = scratch("endings");
    const std::string observed =
        "[observed]\nmap = \"" + (test::exampleStudy() / "observed.5").string() + "\"\nyear = 2012\n";
    // Elasticity 1 of type 1 leaves the second year of the example without
    // a solution.
    test::writeFile(folder / "unsolved.toml",
                    planText(folder / "unsolved", 7, "{ \"year.end\" = \"2012\", \"elasticity.1\" = \"1\" }",
                             observed,
                             "[calibrate]\nbudget = 2\nkeys = { \"elasticity.3\" = { range = [0.1, 0.9] } }\n"));
    const test::ProcessResult unsolved = test::runCommand(calibrateCommand() + " -q " + (folder / "unsolved.toml").string());
    EXPECT_EQ(unsolved.exitStatus, 2) << unsolved.output;
    EXPECT_TRUE(test::contains(unsolved.output, "no candidate completed")) << unsolved.output;
    const fs::path calibration = folder / "unsolved" / "calibration";
    const auto rows = readCsv(calibration / "trajectory.csv");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.at("ending"), "no_solution");
        EXPECT_EQ(row.at("objective"), "");
        EXPECT_EQ(row.at("kappa"), "");
    }
    for (const char* name : {"best.json", "main.1", "best", "candidates"})
        EXPECT_FALSE(fs::exists(calibration / name)) << name;

    // A maximum age of 0 with random ages is refused by the run.
    test::writeFile(folder / "failing.toml",
                    planText(folder / "failing", 7, "{ \"year.end\" = \"2012\" }", observed,
                             "[calibrate]\nbudget = 5\nkeys = { \"max.age\" = { range = [0, 10], start = 0 } }\n"));
    const test::ProcessResult failing = test::runCommand(calibrateCommand() + " -q " + (folder / "failing.toml").string());
    EXPECT_EQ(failing.exitStatus, 1) << failing.output;
    EXPECT_TRUE(test::contains(failing.output, "candidate 0 (max.age=0) failed")) << failing.output;
    EXPECT_TRUE(test::contains(failing.output, "maximum age")) << failing.output;
    const fs::path kept = folder / "failing" / "calibration" / "candidates" / "00000";
    EXPECT_TRUE(fs::exists(kept / "member.json"));
    const auto failed = readCsv(folder / "failing" / "calibration" / "trajectory.csv");
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed[0].at("ending"), "failed");
    EXPECT_FALSE(fs::exists(folder / "failing" / "calibration" / "best.json"));
}

#ifdef ORVANE_MPIEXEC
// Over three ranks of mpirun, the same trajectory.csv and best.json as in
// one process.
TEST(CalibrateCommand, GivesOverTheRanksOfMpirunWhatOneProcessGives)
{
    const fs::path folder = scratch("mpi");
    runTruth(folder / "truth", {{"year.end", "2011"}, {"elasticity.1", "0.43"}});
    test::writeFile(folder / "plan.toml",
                    planText(folder / "planned", 7, "{ \"year.end\" = \"2011\" }",
                             "[observed]\nmap = \"" + (folder / "truth" / "cov_all.1").string() +
                                 "\"\nyear = 2011\n",
                             "[calibrate]\nbudget = 10\nkeys = { \"elasticity.1\" = { range = [0.05, 0.95], start = "
                             "0.9 } }\n"));
    const test::ProcessResult one = test::runCommand(calibrateCommand() + " -q --concurrent 1 --output " +
                                                     (folder / "one").string() + " " + (folder / "plan.toml").string());
    ASSERT_EQ(one.exitStatus, 0) << one.output;
    // OpenMPI's own library leaks under LeakSanitizer, so the processes
    // mpirun starts run without leak detection; the tests run as root in
    // containers, which mpirun refuses unless told.
    const test::ProcessResult ranks = test::runCommand(
        "ASAN_OPTIONS=detect_leaks=0 " + std::string(ORVANE_MPIEXEC) +
        " --allow-run-as-root --oversubscribe -np 3 " + calibrateCommand() + " -q --concurrent 1 --output " +
        (folder / "ranks").string() + " " + (folder / "plan.toml").string());
    ASSERT_EQ(ranks.exitStatus, 0) << ranks.output;
    for (const char* name : {"trajectory.csv", "best.json", "main.1"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::readFile(folder / "ranks" / "calibration" / name),
                  test::readFile(folder / "one" / "calibration" / name));
    }
    EXPECT_FALSE(fs::exists(folder / "ranks" / "calibration" / "candidates"));
}
#endif
