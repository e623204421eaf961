// The library interface: what a run and a check give back as data agrees with
// the files the same run writes, every ending comes back with its exit
// status, and the record of a finished run reads back as its result.

#include "orvane/orvane.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// The rows of landarea.txt: per year index, the area of each type.
std::vector<std::vector<double>> landAreaRows(const fs::path& file)
{
    std::istringstream in(readFile(file));
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double value = 0.0;
        while (fields >> value) row.push_back(value);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// A completed run: its years in memory are those of landarea.txt and of
// run.json, and openRun reads the same result back from the folder.
TEST(FrontDoor, ARunsResultAgreesWithItsFilesAndReadsBack)
{
    WorkingDirectory work;
    const Study study(exampleStudy().string());
    const RunResult result = study.run(runOptionsInto(work.path() / "out", 2));
    ASSERT_EQ(result.ending, Ending::completed) << result.message;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.outputFolder, (work.path() / "out").string());
    EXPECT_EQ(result.logFile, (work.path() / "out" / "log.fil").string());
    EXPECT_TRUE(fileExists(result.logFile));

    // landarea.txt: a row for the start year, then one per accepted year.
    const auto rows = landAreaRows(work.path() / "out" / "landarea.txt");
    ASSERT_EQ(rows.size(), result.years.size() + 1);
    for (std::size_t y = 0; y < result.years.size(); ++y) {
        const YearResult& year = result.years[y];
        EXPECT_EQ(year.index, int(y) + 1);
        EXPECT_EQ(year.year, result.years.front().year + int(y));
        EXPECT_GT(year.passes, 0);
        EXPECT_LE(year.averageDeviation, year.averageLimit);
        ASSERT_EQ(year.types.size(), rows[y + 1].size());
        for (std::size_t t = 0; t < year.types.size(); ++t) {
            EXPECT_EQ(year.types[t].type, int(t));
            EXPECT_EQ(year.types[t].name, "type " + std::to_string(t));
            // Autonomous change aside (the example has none), the allocated
            // area is the year's row of landarea.txt.
            EXPECT_DOUBLE_EQ(year.types[t].allocated, rows[y + 1][t]) << "year " << year.year << " type " << t;
        }
    }

    const RunResult read = openRun((work.path() / "out").string());
    EXPECT_EQ(read.ending, Ending::completed);
    EXPECT_EQ(read.exitStatus, 0);
    ASSERT_EQ(read.years.size(), result.years.size());
    for (std::size_t y = 0; y < read.years.size(); ++y) {
        EXPECT_EQ(read.years[y].passes, result.years[y].passes);
        EXPECT_EQ(read.years[y].largestDeviation, result.years[y].largestDeviation);
        ASSERT_EQ(read.years[y].types.size(), result.years[y].types.size());
        for (std::size_t t = 0; t < read.years[y].types.size(); ++t) {
            EXPECT_EQ(read.years[y].types[t].demand, result.years[y].types[t].demand);
            EXPECT_EQ(read.years[y].types[t].allocated, result.years[y].types[t].allocated);
        }
    }
}

// Each way a run can end, with the exit status orvane-run gives it.
TEST(FrontDoor, EveryEndingComesBackWithItsExitStatus)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& study, RunOptions&)> change;
        Ending ending;
        int exitStatus;
        const char* file; // the file the message names, if any
    };
    const Case cases[] = {
        {"completed", [](const fs::path&, RunOptions&) {}, Ending::completed, 0, ""},
        {"a missing input", [](const fs::path& study, RunOptions&) { fs::remove(study / "allow.txt"); },
         Ending::failed, 1, "allow.txt"},
        {"a demand the map cannot meet: no type may change",
         [](const fs::path& study, RunOptions&) {
             writeFile(study / "allow.txt", "1 0 0 0 0\n0 1 0 0 0\n0 0 1 0 0\n0 0 0 1 0\n0 0 0 0 1\n");
         },
         Ending::noSolution, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory work;
        const fs::path study = work.path() / "study";
        fs::copy(exampleStudy(), study, fs::copy_options::recursive);
        RunOptions options = runOptionsInto(work.path() / "out", 2);
        c.change(study, options);
        const RunResult result = Study(study.string()).run(options);
        EXPECT_EQ(result.ending, c.ending) << result.message;
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        if (c.ending != Ending::completed) {
            EXPECT_FALSE(result.message.empty());
        }
        if (*c.file) {
            EXPECT_EQ(fs::path(result.file).filename(), c.file);
        }
        // Whatever the ending, the record on disk says the same.
        const RunResult read = openRun(result.outputFolder);
        EXPECT_EQ(read.ending, c.ending);
        EXPECT_EQ(read.exitStatus, c.exitStatus);
    }
}

// A stop asked for by the observer ends the run as stopped, not as an error.
TEST(FrontDoor, AStopByTheObserverIsAStoppedRun)
{
    struct Stopper : RunObserver {
        void yearAccepted(const YearAccepted&) override { stop = true; }
        bool stopRequested() override { return stop; }
        bool stop = false;
    };
    WorkingDirectory work;
    Stopper stopper;
    const RunResult result = Study(exampleStudy().string()).run(runOptionsInto(work.path() / "out", 2), &stopper);
    EXPECT_EQ(result.ending, Ending::stopped);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.years.size(), 1u);
    EXPECT_EQ(openRun(result.outputFolder).ending, Ending::stopped);
}

// The check as data holds the figures of its JSON, and the table is the
// text orvane-run --check prints.
TEST(FrontDoor, TheCheckAsDataHoldsTheFiguresOfItsJson)
{
    const Study study(exampleStudy().string());
    const CheckResult check = study.check(runOptionsInto({}, 2));
    EXPECT_TRUE(check.feasible);
    EXPECT_EQ(check.exitStatus, 0);
    const Json json = Json::parse(check.json);
    ASSERT_EQ(check.years.size(), json.at("years").size());
    EXPECT_EQ(check.cellArea, json.at("cell_area").get<double>());
    for (std::size_t y = 0; y < check.years.size(); ++y) {
        const Json& year = json.at("years")[y];
        EXPECT_EQ(check.years[y].year, year.at("year").get<int>());
        EXPECT_EQ(check.years[y].studyArea, year.at("study_area").get<double>());
        ASSERT_EQ(check.years[y].demandTypes.size(), year.at("demand_types").size());
        for (std::size_t d = 0; d < check.years[y].demandTypes.size(); ++d) {
            const DemandTypeCheck& type = check.years[y].demandTypes[d];
            const Json& j = year.at("demand_types")[d];
            EXPECT_EQ(type.demand, j.at("demand").get<double>());
            ASSERT_TRUE(type.smallest && type.largest);
            EXPECT_EQ(*type.smallest, j.at("smallest").get<double>());
            EXPECT_EQ(*type.largest, j.at("largest").get<double>());
            EXPECT_LE(*type.smallest, type.demand + type.tolerance);
            EXPECT_GE(*type.largest, type.demand - type.tolerance);
        }
    }
    const ProcessResult printed =
        runOrvane({"-C", exampleStudy().string(), "-q", "--check", "demand.in1", "region.fil"});
    EXPECT_EQ(printed.exitStatus, 0);
    EXPECT_TRUE(contains(printed.output, check.table)) << printed.output;
}

// An input the check cannot use is a StudyError naming the file; a folder
// without a record of a run is one too.
TEST(FrontDoor, InputsThatCannotBeUsedAreStudyErrors)
{
    WorkingDirectory work;
    const fs::path study = work.path() / "study";
    fs::copy(exampleStudy(), study, fs::copy_options::recursive);
    writeFile(study / "allow.txt", "1 1 x\n");
    try {
        Study(study.string()).check(runOptionsInto({}, 2));
        ADD_FAILURE() << "no error";
    } catch (const StudyError& error) {
        EXPECT_EQ(fs::path(error.file).filename(), "allow.txt");
        EXPECT_TRUE(contains(error.what(), "allow.txt")) << error.what();
    }
    try {
        openRun(study.string());
        ADD_FAILURE() << "no error";
    } catch (const StudyError& error) {
        EXPECT_TRUE(contains(error.what(), "run.json")) << error.what();
    }
    writeFile(study / "run.json", "{\"years\": 3}");
    EXPECT_THROW(openRun(study.string()), StudyError);
    EXPECT_THROW(Study((study / "main.1").string()), std::invalid_argument);
}

// A setting is checked alone, then against the study's main.1.
TEST(FrontDoor, SettingsAreCheckedAloneAndAgainstTheStudy)
{
    const Study study(exampleStudy().string());
    struct Case {
        Setting setting;
        bool alone;     // passes settingProblem
        bool withStudy; // passes settingsProblem
    };
    const Case cases[] = {
        {{"elasticity.3", "0.8"}, true, true},
        {{"year.end", "2020"}, true, true},
        {{"no.such.key", "1"}, false, false},
        {{"elasticity.3", "high"}, false, false},
        {{"elasticity.9", "0.5"}, true, false}, // the example has 5 types
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.key + "=" + c.setting.value);
        const std::string alone = settingProblem(c.setting);
        EXPECT_EQ(alone.empty(), c.alone) << alone;
        const std::string withStudy = study.settingsProblem({c.setting});
        EXPECT_EQ(withStudy.empty(), c.withStudy) << withStudy;
        if (!withStudy.empty()) {
            EXPECT_TRUE(contains(withStudy, c.setting.key)) << withStudy;
        }
    }
}

} // namespace
} // namespace orvane::test
