#include "run/Simulation.h"

#include "model/Log.h"
#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

namespace orvane::test {
namespace {

TEST(Simulation, DisplayIntervalFollowsTheGridSize)
{
    struct Case {
        int types, rows, cols, interval;
    };
    for (const Case& c : {Case{10, 1440, 1070, 1}, Case{5, 400, 400, 5}, Case{3, 200, 200, 30}, Case{1, 1, 1, 30}}) {
        SCOPED_TRACE(testing::Message() << c.types << " x " << c.rows << " x " << c.cols);
        ModelState s;
        s.numLandUseTypes = c.types;
        s.numRows = c.rows;
        s.numCols = c.cols;
        EXPECT_EQ(computeDisplayInterval(s), c.interval);
    }
}

TEST(Simulation, AverageLimitMarkedOnTheScaleOfTheIndicator)
{
    struct Case {
        int mode;
        float limit;
        int mark;
    };
    for (const Case& c : {Case{0, 1.0f, 35}, Case{0, 0.35f, 24}, Case{0, 0.1f, 12}, Case{0, 0.05f, 5},
                          Case{1, 0.35f, 1}, Case{2, 5.0f, 1}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " limit " << c.limit);
        ModelState s;
        s.iterationMode = c.mode;
        s.maxAverageDeviation = c.limit;
        EXPECT_EQ(averageLimitMark(s), c.mark);
    }
}

TEST(Simulation, AcceptanceTestOfTheIterations)
{
    struct Case {
        const char* name;
        float total, maxDev;
        int count;
        bool another;
    };
    // Two types, one region: the average is total / 2. Limits 1.0 and 3.0.
    const Case cases[] = {
        {"both limits met", 1.0f, 2.0f, 5, false},
        {"both exactly at their limits", 2.0f, 3.0f, 5, false},
        {"average above", 2.5f, 2.0f, 5, true},
        {"only the largest above", 1.0f, 3.5f, 5, true},
        {"average above at the cap", 2.5f, 2.0f, 20000, false},
        {"largest above at the cap", 1.0f, 3.5f, 20000, false},
        {"average above just below the cap", 2.5f, 2.0f, 19999, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelState s;
        s.numLandUseTypes = 2;
        s.numRegions = 1;
        s.maxAverageDeviation = 1.0f;
        s.maxIndividualDeviation = 3.0f;
        s.totalDeviation = c.total;
        s.maxDeviation = c.maxDev;
        s.iterationCount = c.count;
        EXPECT_EQ(needsAnotherPass(s, s), c.another);
    }
}

// The average deviation is compared in double. An average of 5/3 lies just
// above the float nearest to it (5/3 = 1.1010...b; the bits after its 24th
// significant bit, 0101..., round down), so with that float as the limit
// the year needs another pass; the average rounded to float would equal the
// limit and accept the year.
TEST(Simulation, AcceptanceComparesTheAverageUnroundedWithThreeTypesAndMore)
{
    const float justBelow = float(5.0 / 3.0);
    const float justAbove = std::nextafter(justBelow, 2.0f);
    ASSERT_LT(double(justBelow), 5.0 / 3.0);
    ASSERT_GT(double(justAbove), 5.0 / 3.0);
    struct Case {
        int types;
        float total, limit;
        bool another;
    };
    const Case cases[] = {
        {3, 5.0f, justBelow, true},
        {6, 10.0f, justBelow, true},
        {3, 5.0f, justAbove, false},
        {3, 3.0f, 1.0f, false}, // exactly at the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " over " << c.types << " types, limit " << c.limit);
        ModelState s;
        s.numLandUseTypes = c.types;
        s.numRegions = 1;
        s.maxAverageDeviation = c.limit;
        s.maxIndividualDeviation = 1000.0f;
        s.totalDeviation = c.total;
        s.maxDeviation = 2.0f;
        s.iterationCount = 5;
        EXPECT_EQ(needsAnotherPass(s, s), c.another);
    }
}

std::vector<int> oneToN(int n)
{
    std::vector<int> numbers(std::size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        numbers[std::size_t(i)] = i + 1;
    return numbers;
}

TEST(Simulation, ResetClearsTheIterationVariablesAndCount)
{
    ModelState s;
    s.numLandUseTypes = 3;
    s.numRegions = 1;
    for (int t = 0; t < maxLandUseTypes; ++t) s.iterationVariable[0][t] = 0.5f;
    s.iterationCount = 17;
    resetIterationVariables(s, s);
    EXPECT_EQ(s.iterationCount, 0);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(s.iterationVariable[0][t], 0.0f);
    EXPECT_EQ(s.iterationVariable[0][3], 0.5f) << "types beyond numLandUseTypes are not touched";
}

// The mode argument of a command line adds a mode only when it is exactly
// "1" or "2".
TEST(Simulation, ModeArgumentOfACommandLine)
{
    struct Case {
        const char* argument;
        bool metaModel, prepare;
    };
    for (const Case& c : {Case{"1", true, false}, Case{"2", false, true}, Case{"01", false, false},
                          Case{"1 ", false, false}, Case{"", false, false}, Case{"3", false, false}}) {
        SCOPED_TRACE(c.argument);
        RunInputs inputs;
        applyModeArgument(inputs, c.argument);
        EXPECT_EQ(inputs.metaModel, c.metaModel);
        EXPECT_EQ(inputs.prepareProbabilityMaps, c.prepare);
        EXPECT_FALSE(inputs.calculateProbabilityMaps);

        // A mode chosen before stays.
        RunInputs chosen;
        chosen.calculateProbabilityMaps = true;
        applyModeArgument(chosen, c.argument);
        EXPECT_TRUE(chosen.calculateProbabilityMaps);
    }
}

TEST(Simulation, HistoryModeTwoDrawsTheInitialAgesAfterSeedingFromTheClock)
{
    // The same study with ages drawn from the default seed and from the
    // clock: 12 ages from 1 to 5 agree by chance with a probability of 5^-12.
    std::string ages[2];
    for (int mode : {1, 2}) {
        WorkingDirectory dir;
        StudyArea area;
        area.main1.replace(area.main1.find("2000 2002"), 9, "2000 2000");
        area.main1.replace(area.main1.find("1 5\n"), 4, std::to_string(mode) + " 5\n");
        area.write();
        ModelState s;
        RecordingObserver observer;
        ASSERT_EQ(runSimulation(s, studyInputs(), observer).ending, RunEnding::completed);
        ages[mode - 1] = readFile("age.0");
    }
    EXPECT_NE(ages[0], ages[1]);
}

TEST(Simulation, RunWithoutSimulatedYearsEndsNormally)
{
    WorkingDirectory dir;
    StudyArea area;
    area.main1.replace(area.main1.find("2000 2002"), 9, "2000 2000");
    area.write();
    ModelState s;
    RecordingObserver observer;
    const RunOutcome outcome = runSimulation(s, studyInputs(), observer);
    EXPECT_EQ(outcome.ending, RunEnding::completed);
    EXPECT_EQ(exitStatusOf(outcome.ending), exitNormal);
    EXPECT_TRUE(outcome.message.empty());

    const std::vector<std::string> expected = {"run started", "loading", "checkpoint", "inputs loaded", "run finished"};
    EXPECT_EQ(observer.events, expected);
    std::string log = readFile("log.fil");
    EXPECT_EQ(log.find("______   year"), std::string::npos);
    EXPECT_NE(log.find("\n\n-- End of simulation at: "), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 7), " -- \n\n\n");
    EXPECT_FALSE(s.landUse.allocated()) << "the grids are released";
    EXPECT_EQ(s.logFile, nullptr);
}

// The events of a run of two years, each accepted after the passes its
// iteration lines in the log count.
TEST(Simulation, YearsReportTheirProgress)
{
    WorkingDirectory dir;
    StudyArea area;
    area.write();
    ModelState s;
    RecordingObserver observer;
    ASSERT_EQ(runSimulation(s, studyInputs(), observer).ending, RunEnding::completed);

    const std::string log = readFile("log.fil");
    std::size_t year1 = log.find("\n\n\n______   year 1  ______\n");
    std::size_t year2 = log.find("\n\n\n______   year 2  ______\n");
    EXPECT_NE(year1, std::string::npos);
    EXPECT_LT(year1, year2);
    const std::size_t passes1 = iterationLinesOfYear(log, 1).size();
    const std::size_t passes2 = iterationLinesOfYear(log, 2).size();
    ASSERT_GT(passes1, 0u);
    ASSERT_LT(passes1, 30u) << "no display of the iterations";
    ASSERT_LT(passes2, 30u);

    // main.1: percentage mode, average limit 0.5: ln(50) x 10 - 11 = 28.1.
    const std::vector<std::string> expected = {
        "run started",
        "loading",
        "checkpoint",
        "inputs loaded",
        "year started 1 of 2 (2001)",
        "checkpoint",
        "suitability 1 of 2 (2001), limit mark 28",
        "year accepted 1 of 2 (2001) after " + std::to_string(passes1) + " iterations, 50%",
        "year started 2 of 2 (2002)",
        "checkpoint",
        "suitability 2 of 2 (2002), limit mark 28",
        "year accepted 2 of 2 (2002) after " + std::to_string(passes2) + " iterations, 100%",
        "run finished",
    };
    EXPECT_EQ(observer.events, expected);
    EXPECT_EQ(s.progressPercent, 100);
}

// The run's inputs reach the state it runs on: the files, each run mode and
// the file check.
TEST(Simulation, RunTakesItsInputs)
{
    struct Case {
        const char* name;
        bool calculate, prepare, metaModel, fileCheck;
    };
    const Case cases[] = {
        {"ordinary", false, false, false, false},
        {"calculate probability maps", true, false, false, false},
        {"prepare probability maps", false, true, false, false},
        {"meta-model run", false, false, true, false},
        {"file check", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        StudyArea area;
        area.main1.replace(area.main1.find("2000 2002"), 9, "2000 2000");
        area.write();
        writeFile("demand.in2", area.demand);
        writeFile("regions.fil", area.region);
        ModelState s;
        // Left by the front end or a run before: replaced by the inputs.
        s.calculateProbabilityMode = 1;
        s.prepareProbabilityMode = 1;
        s.metaModelMode = 1;
        s.fileCheckEnabled = 1;
        RunInputs inputs;
        inputs.demandFile = "demand.in2";
        inputs.regionFile = "regions.fil";
        inputs.calculateProbabilityMaps = c.calculate;
        inputs.prepareProbabilityMaps = c.prepare;
        inputs.metaModel = c.metaModel;
        inputs.fileCheck = c.fileCheck;
        RecordingObserver observer;
        EXPECT_EQ(runSimulation(s, inputs, observer).ending, RunEnding::completed) << readFile(logFileName);
        EXPECT_EQ(s.calculateProbabilityMode, int(c.calculate));
        EXPECT_EQ(s.prepareProbabilityMode, int(c.prepare));
        EXPECT_EQ(s.metaModelMode, int(c.metaModel));
        EXPECT_EQ(s.fileCheckEnabled, int(c.fileCheck));
        EXPECT_EQ(s.demandFileName, "demand.in2");
        EXPECT_EQ(s.regionFileName, "regions.fil");
        const std::string log = readFile(logFileName);
        EXPECT_TRUE(contains(log, " demand file used: demand.in2\n region file used: regions.fil\n")) << log;
    }
}

TEST(Simulation, FileNamesAreNotCut)
{
    WorkingDirectory dir;
    StudyArea area;
    area.main1.replace(area.main1.find("2000 2002"), 9, "2000 2000");
    area.write();
    const std::string longName = "region_of_the_upper_catchment_2024.fil";
    writeFile(longName, area.region);
    ModelState s;
    RecordingObserver observer;
    RunInputs inputs = studyInputs();
    inputs.regionFile = longName;
    ASSERT_EQ(runSimulation(s, inputs, observer).ending, RunEnding::completed);
    EXPECT_EQ(s.regionFileName, longName);
    EXPECT_NE(readFile("log.fil").find(" region file used: " + longName + "\n"), std::string::npos);
}

TEST(Simulation, YearThatConvergesOnItsFirstPassMakesOnePass)
{
    struct Case {
        const char* name;
        const char* limits; // iteration mode, average and largest deviation
        const char* demand;
    };
    // The study area over two years, each year counted by its iteration
    // lines. Unchanged demand keeps every cell, and the first pass meets the
    // demand exactly. A demand of 7 and 5 cells: the first pass of the first
    // year keeps the 6 and 6 cells (each cell's own type has the bonus 0.5,
    // more than the suitability of the other type can make up), and in the
    // second year the unchanged demand keeps them. Each type is one cell off:
    // an average and a largest deviation of 1, exactly the absolute limits,
    // which accept the year.
    const Case cases[] = {
        {"demand met exactly", "0 0.5 1", "2\n6 6\n6 6\n6 6\n"},
        {"both deviations at their limits", "1 1 1", "2\n6 6\n7 5\n7 5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        StudyArea area;
        area.main1.replace(area.main1.find("0 0.5 1"), 7, c.limits);
        area.demand = c.demand;
        area.write();
        ModelState s;
        RecordingObserver observer;
        ASSERT_EQ(runSimulation(s, studyInputs(), observer).ending, RunEnding::completed) << readFile(logFileName);

        const std::string log = readFile(logFileName);
        EXPECT_TRUE(observer.recorded("year accepted 1 of 2 (2001) after 1 iterations, 50%"));
        EXPECT_TRUE(observer.recorded("year accepted 2 of 2 (2002) after 1 iterations, 100%"));
        for (int year = 1; year <= 2; ++year) {
            SCOPED_TRACE(year);
            EXPECT_EQ(iterationLinesOfYear(log, year), std::vector<int>{1}) << log;
            EXPECT_EQ(readFile(format("cov_all.%d", year)), "0\n0\n1\n1\n0\n0\n1\n1\n0\n0\n1\n1\n");
        }
    }
}

// An observer that asks the run to stop at a checkpoint: the first one after
// the given occurrence of an event that begins with stopAfter.
class StoppingObserver : public RecordingObserver {
public:
    std::string stopAfter; // empty: no stop is asked for
    int occurrence = 1;

    bool stopRequested() override
    {
        if (stopped || stopAfter.empty() || count(stopAfter) < occurrence) return false;
        stopped = true;
        return true;
    }

private:
    bool stopped = false;
};

// Every way a run can end without a solution. The study area over two years:
// the first keeps its demand and converges on its first pass; the demand of
// the second cannot be met, since no cell may change type. A Stop at any
// point, or the 20000 passes of the second year, end the run through the
// no-solution path. The maps of a completed year stay; the year that ends the
// run writes none.
TEST(Simulation, StopAndExhaustedIterationsEndTheRunWithoutSolution)
{
    struct Case {
        const char* name;
        const char* stopAfter; // event after which the run is asked to stop
        int occurrence;
        bool firstYearDone;
        int secondYearPasses; // -1: the second year does not begin
    };
    // 2 types of 3 x 4 cells make a display every 30 passes: the first
    // display of the run comes after the 30th pass of the second year.
    const Case cases[] = {
        {"Stop while loading", "loading", 1, false, -1},
        {"Stop at the start of the second year", "year started", 2, true, -1},
        {"Stop during the iterations of the second year", "iterations 30 of year 2", 1, true, 30},
        {"second year without solution", "", 1, true, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        StudyArea area;
        area.demand = "2\n6 6\n6 6\n9 3\n";
        area.allow = "1 0\n0 1\n";
        area.write();
        ModelState s;
        StoppingObserver observer;
        observer.stopAfter = c.stopAfter;
        observer.occurrence = c.occurrence;
        const RunOutcome ended = runSimulation(s, studyInputs(), observer);
        EXPECT_EQ(ended.ending, RunEnding::noSolution);
        EXPECT_EQ(exitStatusOf(ended.ending), exitNoSolution);
        EXPECT_EQ(ended.message, "no solution; program terminated");
        EXPECT_TRUE(ended.logged);
        EXPECT_TRUE(ended.reportFile.empty()) << "no report without the command line";
        EXPECT_EQ(observer.count("year accepted"), c.firstYearDone ? 1 : 0);
        EXPECT_EQ(observer.count("run finished"), 0);

        const std::string log = readFile(logFileName);
        EXPECT_TRUE(endsWith(log, "\nERROR: no solution; program terminated")) << log.substr(log.size() - 200);
        EXPECT_EQ(contains(log, "______   year 1  ______"), c.firstYearDone);
        if (c.firstYearDone) {
            EXPECT_EQ(iterationLinesOfYear(log, 1), std::vector<int>{1});
            EXPECT_EQ(readFile("cov_all.1"), "0\n0\n1\n1\n0\n0\n1\n1\n0\n0\n1\n1\n");
            EXPECT_TRUE(fileExists("age.1"));
        } else {
            EXPECT_FALSE(fileExists("cov_all.1"));
            EXPECT_FALSE(fileExists("age.1"));
        }
        EXPECT_EQ(contains(log, "______   year 2  ______"), c.secondYearPasses >= 0);
        EXPECT_EQ(iterationLinesOfYear(log, 2), oneToN(c.secondYearPasses));
        EXPECT_FALSE(fileExists("cov_all.2"));
        EXPECT_FALSE(fileExists("age.2"));
    }
}

TEST(Simulation, LogFileThatCannotBeCreatedEndsTheRun)
{
    WorkingDirectory dir;
    StudyArea area;
    area.write();
    std::filesystem::create_directory("log.fil");
    ModelState s;
    RecordingObserver observer;
    const RunOutcome ended = runSimulation(s, studyInputs(), observer);
    EXPECT_EQ(ended.ending, RunEnding::failed);
    EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
    EXPECT_EQ(ended.message,
              "log.fil cannot be created in the working directory: the name is held by a directory, not a regular "
              "file");
    EXPECT_EQ(ended.file, "log.fil");
    EXPECT_FALSE(ended.logged);
    EXPECT_EQ(observer.events, std::vector<std::string>{"run started"});
}

// An observer that reads log.fil from the disk, as a reader outside the run
// would, at the start of every year.
class LogReadingObserver : public RecordingObserver {
public:
    void yearStarted(const YearOfRun& year) override
    {
        RecordingObserver::yearStarted(year);
        atYearStart.push_back(readFile(logFileName));
    }
    std::vector<std::string> atYearStart;
};

TEST(Simulation, LogOnDiskHoldsEveryCompletedYear)
{
    WorkingDirectory dir;
    StudyArea area;
    area.main1.replace(area.main1.find("2000 2002"), 9, "2000 2003");
    area.demand = "3\n6 6\n6 6\n6 6\n6 6\n";
    area.write();
    ModelState s;
    LogReadingObserver observer;
    ASSERT_EQ(runSimulation(s, studyInputs(), observer).ending, RunEnding::completed);

    const std::string log = readFile(logFileName);
    ASSERT_EQ(observer.atYearStart.size(), 3u);
    for (int year = 2; year <= 3; ++year) {
        SCOPED_TRACE(year);
        const std::string& onDisk = observer.atYearStart[std::size_t(year - 1)];
        // Everything up to the end of the year before, and nothing cut.
        const std::size_t nextYear = log.find(format("\n\n\n______   year %d  ______\n", year));
        ASSERT_NE(nextYear, std::string::npos);
        EXPECT_EQ(onDisk, log.substr(0, nextYear));
    }
}

// Whatever ends the run, the log is closed with its last words on the disk
// when the run returns, before any front end shows the ending. The demand
// file's message is no exception.
TEST(Simulation, LogIsCompleteWhenTheRunReturns)
{
    struct Case {
        const char* name;
        std::function<void(StudyArea&)> change; // of the study area before it is written
        std::function<void()> files;            // changed after it is written
        RunEnding ending;
        const char* lastText; // in the last lines of the log
        bool logged;          // the outcome's message is the log's last words
    };
    const Case cases[] = {
        {"normal end", [](StudyArea&) {}, [] {}, RunEnding::completed, " -- \n\n\n", false},
        {"fatal error", [](StudyArea&) {}, [] { std::filesystem::remove("allow.txt"); }, RunEnding::failed,
         "no file: allow.txt", true},
        {"no solution",
         [](StudyArea& a) {
             a.demand = "2\n6 6\n9 3\n9 3\n";
             a.allow = "1 0\n0 1\n";
         },
         [] {}, RunEnding::noSolution, "\nERROR: no solution; program terminated", true},
        {"influence maps only", [](StudyArea& a) { a.main1.replace(a.main1.find("1 5\n0\n"), 6, "1 5\n2\n"); },
         [] {
             writeFile("neighmat.txt", "0.5 0.5\n0 1\n0 1\n");
             writeFile("alloc2.reg", "0 0.0 0\n1 0.0 0\n");
         },
         RunEnding::influenceOnly, "\n influence calculations made", false},
        {"demand file missing", [](StudyArea&) {}, [] { std::filesystem::remove("demand.in1"); }, RunEnding::failed,
         "\n gridsize: 100.000000 \n\n/n no demand file: demand.in1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        StudyArea area;
        c.change(area);
        area.write();
        c.files();
        ModelState s;
        RecordingObserver observer;
        const RunOutcome outcome = runSimulation(s, studyInputs(), observer);
        EXPECT_EQ(outcome.ending, c.ending) << outcome.message;
        EXPECT_EQ(s.logFile, nullptr);
        const std::string log = readFile(logFileName);
        EXPECT_TRUE(endsWith(log, c.lastText)) << log.substr(log.size() > 200 ? log.size() - 200 : 0);
        EXPECT_EQ(outcome.logged, c.logged);
        if (c.logged) {
            EXPECT_TRUE(endsWith(log, outcome.message)) << outcome.message;
        }
        EXPECT_EQ(observer.count("run finished"), c.ending == RunEnding::completed ? 1 : 0);
    }
}

// The progress of the iterations at each display: the deviations of the
// pass as its iteration line in the log gives them, the limits of main.1
// (percentage mode, 0.5 and 1), and the convergence indicator of the
// average. The second year cannot meet its demand; the run is stopped at
// its second display.
TEST(Simulation, IterationProgressTellsTheDeviationsOfThePass)
{
    WorkingDirectory dir;
    StudyArea area;
    area.demand = "2\n6 6\n6 6\n9 3\n";
    area.allow = "1 0\n0 1\n";
    area.write();

    class ProgressObserver : public RecordingObserver {
    public:
        void iterationProgress(const IterationProgress& p) override
        {
            RecordingObserver::iterationProgress(p);
            progress.push_back(p);
        }
        bool stopRequested() override { return progress.size() == 2; }
        std::vector<IterationProgress> progress;
    };
    ModelState s;
    ProgressObserver observer;
    EXPECT_EQ(runSimulation(s, studyInputs(), observer).ending, RunEnding::noSolution);

    const std::string log = readFile(logFileName);
    ASSERT_EQ(observer.progress.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const IterationProgress& p = observer.progress[i];
        SCOPED_TRACE(p.iteration);
        EXPECT_EQ(p.iteration, 30 * int(i + 1)) << "2 types of 3 x 4 cells: a display every 30 passes";
        EXPECT_EQ(p.year.index, 2);
        EXPECT_EQ(p.year.years, 2);
        EXPECT_EQ(p.year.calendarYear, 2002);
        EXPECT_EQ(p.averageLimit, 0.5);
        EXPECT_EQ(p.largestLimit, 1.0);
        // The end of the pass's line: "*\t<largest>\t<average>".
        const std::size_t yearStart = log.find("______   year 2  ______");
        const std::size_t line = log.find(format("\n%d\t", p.iteration), yearStart);
        ASSERT_NE(line, std::string::npos);
        const std::string text = log.substr(line + 1, log.find('\n', line + 1) - line - 1);
        EXPECT_TRUE(endsWith(text, format("*\t%4.2f\t%4.2f", p.largestDeviation, p.averageDeviation))) << text;
        ASSERT_GT(p.averageDeviation, 0.0);
        EXPECT_EQ(p.convergenceIndicator, int(10.0 * std::log(100.0 * p.averageDeviation) - 10.0));
        EXPECT_EQ(p.onlyLargestDeviationAbove, p.largestDeviation > 1.0 && p.averageDeviation < 0.5);
    }
    // Each display is a checkpoint; the stop asked for at the second one
    // ends the year there.
    EXPECT_EQ(iterationLinesOfYear(log, 2), oneToN(60));
}

// A warning about an input reaches the observer before the next event, in
// the order the log has it.
TEST(Simulation, WarningsOfTheInputsArePassedOn)
{
    WorkingDirectory dir;
    StudyArea area;
    area.main1.replace(area.main1.find("0 0\n1 5"), 3, "1 0");
    const std::string header = "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n";
    area.region = header + area.region;
    area.landUse = header + area.landUse;
    std::string shifted = header;
    shifted.replace(shifted.find("xllcorner 1000"), 14, "xllcorner 1010");
    area.driver0 = shifted + area.driver0;
    area.write();
    ModelState s;
    RecordingObserver observer;
    ASSERT_EQ(runSimulation(s, studyInputs(), observer).ending, RunEnding::completed) << readFile(logFileName);

    const std::string warning = "file sc1gr0.fil: grid header differs from main.1 by less than half a cell: x of "
                                "the lower-left corner 1010.000000 (main.1: 1000.000000)";
    const std::vector<std::string> loading = {"run started", "loading", "checkpoint", "warning " + warning,
                                              "inputs loaded"};
    ASSERT_GE(observer.events.size(), loading.size());
    EXPECT_EQ(std::vector<std::string>(observer.events.begin(), observer.events.begin() + 5), loading);
    EXPECT_EQ(observer.count("warning"), 1);
    EXPECT_TRUE(s.pendingWarnings.empty());
    EXPECT_TRUE(contains(readFile(logFileName), "\n WARNING: " + warning + "\n"));
}

// An error in an input comes back from the run with the file and the place
// in it, as far as they are known.
TEST(Simulation, FailedRunNamesTheFileAndPlaceOfTheError)
{
    struct Case {
        const char* name;
        std::function<void(StudyArea&)> change;
        const char* file;
        std::optional<int> line, row, column;
    };
    const Case cases[] = {
        {"regression entry not a number",
         [](StudyArea& a) { a.alloc1 = "0 0.0 1 x 0\n1 0.0 0\n"; },
         "alloc1.reg",
         1,
         {},
         {}},
        {"demand not a number", [](StudyArea& a) { a.demand = "2\n6 6\n6 x\n6 6\n"; }, "demand.in1", 3, {}, {}},
        {"region code of no class",
         [](StudyArea& a) { a.region = "0 0 0 0\n0 0 7 0\n0 0 0 0\n"; },
         "region.fil",
         {},
         1,
         2},
        {"driving factor not a number",
         [](StudyArea& a) { a.driver0 = "0.1 0.2 0.3 0.4\n0.5 0.6 0.7 0.8\n0.9 1 1 x\n"; }, "sc1gr0.fil", 3, 2, 3},
        {"missing change matrix", [](StudyArea& a) { a.allow.clear(); }, "allow.txt", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        StudyArea area;
        c.change(area);
        area.write();
        if (area.allow.empty()) std::filesystem::remove("allow.txt");
        ModelState s;
        RecordingObserver observer;
        const RunOutcome outcome = runSimulation(s, studyInputs(), observer);
        EXPECT_EQ(outcome.ending, RunEnding::failed);
        EXPECT_TRUE(outcome.logged);
        const std::string log = readFile(logFileName);
        EXPECT_TRUE(endsWith(log.substr(0, log.find_last_not_of(" \n") + 1), outcome.message)) << outcome.message;
        EXPECT_EQ(outcome.file, c.file);
        EXPECT_EQ(outcome.place.line, c.line);
        EXPECT_EQ(outcome.place.row, c.row);
        EXPECT_EQ(outcome.place.column, c.column);
    }
}

// The corner of main.1 reaches the log and every grid header unrounded,
// far beyond the digits of single precision.
TEST(Simulation, CornerOfTheGridIsKeptAsMain1StatesIt)
{
    WorkingDirectory dir;
    StudyArea area;
    area.main1.replace(area.main1.find("1.0 1000 2000"), 13, "1.0 512000.5 9110728.75");
    area.main1.replace(area.main1.find("0 0\n1 5"), 3, "1 0");
    const std::string header = "ncols 4\nnrows 3\nxllcorner 512000.5\nyllcorner 9110728.75\n"
                               "cellsize 100\nNODATA_value -9999\n";
    area.region = header + area.region;
    area.landUse = header + area.landUse;
    area.driver0 = header + area.driver0;
    area.write();
    ModelState s;
    RecordingObserver observer;
    ASSERT_EQ(runSimulation(s, studyInputs(), observer).ending, RunEnding::completed) << readFile(logFileName);

    EXPECT_EQ(s.yllCorner, 9110728.75);
    EXPECT_TRUE(contains(readFile(logFileName), " xll and yll coordinates: 512000.500000, 9110728.750000\n"))
        << readFile(logFileName);
    for (const char* map : {"age.0", "cov_all.1", "age.2"}) {
        SCOPED_TRACE(map);
        EXPECT_TRUE(contains(readFile(map), "xllcorner  512000.500000\nyllcorner  9110728.750000\n"))
            << readFile(map);
    }
}

} // namespace
} // namespace orvane::test
