// run.json: what a run did, as data, against its schema, the log and
// landarea.txt.

#include "run/RunRecord.h"

#include "engine/PassKernel.h"
#include "model/Json.h"
#include "run/Simulation.h"
#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;


Json readJson(const fs::path& file) { return Json::parse(readFile(file)); }

// The example, with an override and a seed, into an output folder: run.json
// holds its schema, and its figures are those of the log and landarea.txt.
TEST(RunRecord, TheExampleRunHoldsItsSchemaAndTheFiguresOfTheLogAndLandArea)
{
    if (!jsonSchemaValidatorInstalled()) GTEST_SKIP() << "python3-jsonschema is not installed";
    WorkingDirectory dir;
    fs::copy(fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic", "study");
    const ProcessResult run = runOrvane(
        {"-q", "-C", "study", "--output", "out", "--set", "elasticity.1=0.7", "--seed", "11", "demand.in1", "region.fil"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(runRecordSchemaProblems("study/out/run.json"), "");

    const Json record = readJson("study/out/run.json");
    const Json& inputs = record["inputs"];
    EXPECT_EQ(inputs["study_folder"], "study");
    EXPECT_EQ(inputs["output_folder"], "study/out");
    EXPECT_EQ(inputs["demand"], "demand.in1");
    EXPECT_EQ(inputs["mode"], "simulation");
    EXPECT_EQ(inputs["seed"], 11);
    EXPECT_EQ(inputs["overrides"], Json({{"elasticity.1", "0.7"}}));
    // The values used: main.1's, with the override in place.
    const Json& parameters = inputs["parameters"];
    EXPECT_EQ(parameters["types"], 5);
    EXPECT_EQ(parameters["elasticity.1"], 0.7);
    EXPECT_EQ(parameters["year.start"], 2010);
    EXPECT_EQ(parameters["year.end"], 2025);
    EXPECT_EQ(record["ending"]["status"], "completed");
    // The pass ran on the widest instruction set of this processor.
    EXPECT_EQ(record["timings"]["pass_instructions"], passInstructionSets().front().name);

    const std::string log = readFile("study/out/log.fil");
    std::istringstream areas(readFile("study/out/landarea.txt"));
    std::string line;
    std::getline(areas, line); // the demand of year index 0
    const Json& years = record["years"];
    ASSERT_EQ(years.size(), 15u);
    for (int index = 1; index <= 15; ++index) {
        SCOPED_TRACE(index);
        const Json& year = years[std::size_t(index - 1)];
        EXPECT_EQ(year["index"], index);
        EXPECT_EQ(year["year"], 2010 + index);
        // One iteration line of the log per pass.
        EXPECT_EQ(year["passes"], int(iterationLinesOfYear(log, index).size()));
        EXPECT_LE(year["average_deviation"].get<double>(), year["average_limit"].get<double>());
        EXPECT_LE(year["largest_deviation"].get<double>(), year["largest_limit"].get<double>());
        ASSERT_TRUE(std::getline(areas, line));
        std::istringstream values(line);
        for (int k = 0; k < 5; ++k) {
            double allocated = 0.0;
            ASSERT_TRUE(values >> allocated);
            EXPECT_NEAR(year["types"][std::size_t(k)]["allocated"].get<double>(), allocated, 5e-5) << k;
        }
        EXPECT_EQ(year["bounds"]["index"], index);
    }
}

// How a run ends is in run.json, with the years accepted before.
TEST(RunRecord, EveryEndingIsRecorded)
{
    if (!jsonSchemaValidatorInstalled()) GTEST_SKIP() << "python3-jsonschema is not installed";
    struct Case {
        const char* name;
        std::function<void(StudyArea&)> change;
        int exitStatus;
        const char* status;
        std::size_t years;
        const char* file; // of the failure, or nullptr
    };
    const Case cases[] = {
        {"completed", [](StudyArea&) {}, 0, "completed", 2, nullptr},
        {"a second year without solution", [](StudyArea& a) { a.demand = "2\n6 6\n6 6\n13 6\n"; }, 2, "no_solution", 1,
         nullptr},
        {"a missing regression file", [](StudyArea& a) { a.alloc1.clear(); }, 1, "failed", 0, "alloc1.reg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        StudyArea area;
        c.change(area);
        area.write();
        if (area.alloc1.empty()) fs::remove("alloc1.reg");
        const ProcessResult run = runOrvane({"-q", "demand.in1", "region.fil"});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
        EXPECT_EQ(runRecordSchemaProblems("run.json"), "");
        const Json record = readJson("run.json");
        EXPECT_EQ(record["ending"]["status"], c.status);
        EXPECT_EQ(record["years"].size(), c.years);
        if (c.file) {
            EXPECT_EQ(record["ending"]["file"], c.file);
            EXPECT_FALSE(record["ending"]["message"].get<std::string>().empty());
        }
    }
}

// run.json is written at the end of every year: a year begins with the one
// before in it, and no ending yet.
TEST(RunRecord, WrittenAtTheEndOfEveryYear)
{
    struct Watcher : RecordingObserver {
        std::vector<std::size_t> yearsSeen;
        void yearStarted(const YearOfRun& year) override
        {
            RecordingObserver::yearStarted(year);
            if (year.index == 1) {
                yearsSeen.push_back(fileExists("run.json") ? 99 : 0);
                return;
            }
            const Json record = readJson("run.json");
            EXPECT_TRUE(record["ending"].is_null());
            yearsSeen.push_back(record["years"].size());
        }
    };
    WorkingDirectory dir;
    StudyArea area;
    area.main1.replace(area.main1.find("2000 2002"), 9, "2000 2004");
    area.demand = "4\n6 6\n6 6\n6 6\n6 6\n6 6\n";
    area.write();
    ModelState state;
    Watcher watcher;
    const RunOutcome outcome = runSimulation(state, studyInputs(), watcher);
    ASSERT_EQ(outcome.ending, RunEnding::completed) << outcome.message;
    EXPECT_EQ(watcher.yearsSeen, (std::vector<std::size_t>{0, 1, 2, 3}));
    // The result holds what the file holds.
    EXPECT_EQ(outcome.record.years.size(), 4u);
    EXPECT_EQ(readJson("run.json")["years"].size(), 4u);
    EXPECT_EQ(readJson("run.json")["ending"]["status"], "completed");
}

} // namespace
} // namespace orvane::test
