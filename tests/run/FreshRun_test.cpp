// A run gives the same results whatever ran before it in the process.

#include "model/Grids.h"
#include "model/Log.h"
#include "run/RunLock.h"
#include "run/Simulation.h"
#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Every file a run leaves in dir, the log without its clock times.
std::map<std::string, std::string> runFiles(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == runLockFileName) continue;
        std::string text = readFile(entry.path());
        if (name == logFileName) text = logWithoutTimes(entry.path());
        if (name == runRecordFileName) text = runRecordWithoutTimings(text);
        files[name] = text;
    }
    return files;
}

// A change of the small study area, the run-mode flag of its run, and its
// initial ages when they are read.
struct Study {
    Study(std::function<void(StudyArea&)> change = {}, int calculateProbabilityMode = 0, std::string age0 = {})
        : change(std::move(change)), calculateProbabilityMode(calculateProbabilityMode), age0(std::move(age0))
    {
    }
    std::function<void(StudyArea&)> change;
    int calculateProbabilityMode;
    std::string age0;
};

// Writes the study into dir and runs it on s, with the run mode given as the
// window's menu would give it.
void runStudy(ModelState& s, const fs::path& dir, const Study& study)
{
    fs::create_directory(dir);
    fs::current_path(dir);
    StudyArea area;
    if (study.change) study.change(area);
    area.write();
    if (!study.age0.empty()) writeFile("age.0", study.age0);
    RunInputs inputs = studyInputs();
    inputs.calculateProbabilityMaps = study.calculateProbabilityMode == 1;
    RecordingObserver observer;
    runSimulation(s, inputs, observer);
    fs::current_path("..");
}

TEST(FreshRun, SecondRunInAProcessGivesTheOutputsOfAFreshProcess)
{
    // A type-0 cell turns into type 1 at age 100: never in these runs, but
    // the matrix makes the runs write the table of areas.
    const auto autonomous = [](StudyArea& a) { a.allow = "1 1100\n1 1\n"; };
    // Demand that moves: the balancing draws from the generator.
    const auto moving = [](StudyArea& a) { a.demand = "2\n6 6\n7 5\n8 4\n"; };
    // The same with the initial ages read: only the balancing draws.
    const Study movingFromAge0(
        [&](StudyArea& a) {
            moving(a);
            a.main1.replace(a.main1.find("1 5\n"), 4, "0\n");
        },
        0, "1 2 3 4\n1 2 3 4\n1 2 3 4\n");
    struct Case {
        const char* name;
        Study before;
        Study study;
        const char* written; // a file the study's run writes
    };
    const Case cases[] = {
        {"random initial ages, the same study twice", {}, {}, "age.0"},
        {"the generator in the balancing", {moving}, movingFromAge0, "cov_all.2"},
        {"a larger study before",
         {[](StudyArea& a) {
             a.main1 = "3 1 2 1\n4 4\n2.0 0 0\n0 1 2\n0.2 0.5 0.9\n1 5 9\n2000 2004\n0\n0 0\n1 9\n0\n0\n0.1\n";
             a.region = "0 0 0 0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n";
             a.landUse = "0 1 2 0\n1 2 0 1\n2 0 1 2\n0 1 2 0\n";
             a.driver0 = "0 1 2 3\n4 5 6 7\n8 9 10 11\n12 13 14 15\n";
             a.demand = "4\n12 10 10\n10 12 10\n10 10 12\n12 10 10\n10 10 12\n";
             a.alloc1 = "0 0.5 1 0.1 0\n1 0.0 0\n2 -0.5 1 -0.1 0\n";
             a.allow = "1 1 1\n1 1 1\n1 1100 1\n";
         }},
         {moving},
         "cov_all.2"},
        // The table of areas holds a row for every year of the run; rows of
        // years this run does not reach stay empty.
        {"areas of years the run does not reach", {autonomous}, {autonomous, 1}, "prob1_1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        ModelState used;
        runStudy(used, "before", c.before);
        runStudy(used, "again", c.study);
        ModelState fresh;
        runStudy(fresh, "fresh", c.study);

        const auto again = runFiles("again");
        EXPECT_EQ(again.count(c.written), 1u);
        EXPECT_EQ(again, runFiles("fresh"));
    }
}

TEST(FreshRun, ClearKeepsOnlyWhatTheFrontEndSetForTheRun)
{
    WorkingDirectory dir;
    ModelState s;
    s.numLandUseTypes = 2;
    s.numDrivers = 1;
    s.numRows = 2;
    s.numCols = 3;
    allocateGrids(s, s, s);
    s.maxAge = 9;
    s.locationSpecificWeight[3] = 0.5f;
    s.regressionFactor[0][2][5] = 4;
    s.conversionMatrix[1][1] = 1010;
    s.autonomousChangePresent = 1;
    s.demand[0][1][7] = 12.5;
    s.allocatedArea[3][1] = 4.0;
    s.yearIndex = 3;
    s.stopRequested = true;
    s.lowestDriverNumber = 2;
    s.xllCorner = 1.5;
    s.clockReading.minutes = 12;
    s.random.discard(5);
    s.calculateProbabilityMode = 1;
    s.prepareProbabilityMode = 1;
    s.metaModelMode = 1;
    s.fileCheckEnabled = 1;
    s.demandFileName = "demand.in2";
    s.regionFileName = "region.fil";
    s.editFileName = "allow.txt";
    s.pendingWarnings = {"a warning"};
    openTestLog(s);

    clearForNewRun(s);

    EXPECT_EQ(s.numLandUseTypes, 0);
    EXPECT_EQ(s.maxAge, 0);
    EXPECT_EQ(s.locationSpecificWeight[3], 0.0f);
    EXPECT_EQ(s.regressionFactor[0][2][5], 0);
    EXPECT_EQ(s.conversionMatrix[1][1], 0);
    EXPECT_EQ(s.autonomousChangePresent, 0);
    EXPECT_EQ(s.demand[0][1][7], 0.0);
    EXPECT_EQ(s.allocatedArea[3][1], 0.0);
    EXPECT_EQ(s.yearIndex, 0);
    EXPECT_FALSE(s.stopRequested);
    EXPECT_EQ(s.lowestDriverNumber, 0);
    EXPECT_EQ(s.xllCorner, 0.0);
    EXPECT_EQ(s.clockReading.minutes, 0);
    EXPECT_TRUE(s.random == std::mt19937()) << "the default seed";
    EXPECT_FALSE(s.landUse.allocated());
    EXPECT_FALSE(s.suitability[1].allocated());
    EXPECT_FALSE(s.driverLayers[0].allocated());
    EXPECT_EQ(s.layerCount, 0);

    EXPECT_EQ(s.calculateProbabilityMode, 1);
    EXPECT_EQ(s.prepareProbabilityMode, 1);
    EXPECT_EQ(s.metaModelMode, 1);
    EXPECT_EQ(s.fileCheckEnabled, 1);
    EXPECT_EQ(s.demandFileName, "demand.in2");
    EXPECT_EQ(s.regionFileName, "region.fil");
    EXPECT_EQ(s.editFileName, "allow.txt");
    EXPECT_EQ(s.pendingWarnings, std::vector<std::string>{"a warning"});
    EXPECT_NE(s.logFile, nullptr);
    closeLog(s);
}

} // namespace
} // namespace orvane::test
