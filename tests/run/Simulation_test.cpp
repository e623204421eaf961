#include "run/Simulation.h"

#include "model/Log.h"
#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

TEST(Simulation, IterbarMarksTheAverageLimit)
{
    struct Case {
        int mode;
        float limit;
        int position;
    };
    for (const Case& c : {Case{0, 1.0f, 35}, Case{0, 0.35f, 24}, Case{0, 0.1f, 12}, Case{0, 0.05f, 5},
                          Case{1, 0.35f, 1}, Case{2, 5.0f, 1}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " limit " << c.limit);
        ModelState s;
        s.iterationMode = c.mode;
        s.maxAverageDeviation = c.limit;
        EXPECT_EQ(iterbarPosition(s), c.position);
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
        EXPECT_EQ(needsAnotherPass(s), c.another);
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
        EXPECT_EQ(needsAnotherPass(s), c.another);
    }
}

TEST(Simulation, ResetClearsTheIterationVariablesAndCount)
{
    ModelState s;
    s.numLandUseTypes = 3;
    s.numRegions = 1;
    for (int t = 0; t < maxLandUseTypes; ++t) s.iterationVariable[0][t] = 0.5f;
    s.iterationCount = 17;
    resetIterationVariables(s);
    EXPECT_EQ(s.iterationCount, 0);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(s.iterationVariable[0][t], 0.0f);
    EXPECT_EQ(s.iterationVariable[0][3], 0.5f) << "types beyond numLandUseTypes are not touched";
}

TEST(Simulation, RunWithoutChosenFilesDoesNotStart)
{
    WorkingDirectory dir;
    {
        ModelState s;
        RecordingFrontend window;
        s.frontend = &window;
        EXPECT_EQ(runSimulation(s), RunResult::notStarted);
        EXPECT_EQ(window.calls, (std::vector<std::string>{"show pausebutton", "hide Image3", "status select demand"}));
    }
    {
        ModelState s;
        RecordingFrontend window;
        s.frontend = &window;
        window.demandSelection = "demand.in1";
        EXPECT_EQ(runSimulation(s), RunResult::notStarted);
        EXPECT_EQ(window.calls, (std::vector<std::string>{"show pausebutton", "hide Image3", "status select region"}));
    }
    EXPECT_FALSE(fileExists("log.fil"));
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
        RecordingFrontend window;
        s.frontend = &window;
        window.demandSelection = "demand.in1";
        window.regionSelection = "region.fil";
        ASSERT_EQ(runSimulation(s), RunResult::completed);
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
    RecordingFrontend window;
    s.frontend = &window;
    window.demandSelection = "demand.in1";
    window.regionSelection = "region.fil";
    EXPECT_EQ(runSimulation(s), RunResult::completed);

    const std::vector<std::string> expected = {
        "show pausebutton", "hide Image3",           "show BitBtn1",     "YearBar 0",
        "status Loading...", "process messages",     "show PerformanceGraph1", "hide pausebutton",
        "show Button4",     "hide BitBtn1",          "hide maxdevlabel", "hide PerformanceGraph1",
        "beep 500 200",     "Finished box"};
    EXPECT_EQ(window.calls, expected);
    std::string log = readFile("log.fil");
    EXPECT_EQ(log.find("______   year"), std::string::npos);
    EXPECT_NE(log.find("\n\n-- End of simulation at: "), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 7), " -- \n\n\n");
    EXPECT_FALSE(s.landUse.allocated()) << "the grids are released";
    EXPECT_EQ(s.logFile, nullptr);
}

TEST(Simulation, YearsReportTheirProgressToTheWindow)
{
    WorkingDirectory dir;
    StudyArea area;
    area.write();
    ModelState s;
    RecordingFrontend window;
    s.frontend = &window;
    window.demandSelection = "demand.in1";
    window.regionSelection = "region.fil";
    ASSERT_EQ(runSimulation(s), RunResult::completed);

    const std::vector<std::string> yearStart = {"status Updating input information...", "chart 255 100",
                                                "chart update", "process messages"};
    const std::vector<std::string> beforeSuitability = {"Iterbar 28", "status Calculating preference maps...."};
    auto count = [&](const std::vector<std::string>& sequence) {
        int found = 0;
        for (auto it = window.calls.begin(); it != window.calls.end(); ++it)
            if (window.calls.end() - it >= std::ptrdiff_t(sequence.size()) &&
                std::equal(sequence.begin(), sequence.end(), it))
                ++found;
        return found;
    };
    EXPECT_EQ(count(yearStart), 2);
    EXPECT_EQ(count(beforeSuitability), 2);
    EXPECT_TRUE(window.called("YearBar 50"));
    EXPECT_TRUE(window.called("YearBar 100"));
    EXPECT_EQ(s.progressPercent, 100);

    std::string log = readFile("log.fil");
    std::size_t year1 = log.find("\n\n\n______   year 1  ______\n");
    std::size_t year2 = log.find("\n\n\n______   year 2  ______\n");
    EXPECT_NE(year1, std::string::npos);
    EXPECT_LT(year1, year2);
}

TEST(Simulation, CommandLineRunTakesTheFilesAndModeFromTheArguments)
{
    struct Case {
        const char* third;
        int metaModel, prepare;
    };
    for (const Case& c : {Case{"1", 1, 0}, Case{"2", 0, 1}, Case{"01", 0, 0}, Case{"1 ", 0, 0}, Case{"", 0, 0}}) {
        SCOPED_TRACE(c.third);
        WorkingDirectory dir;
        StudyArea area;
        area.main1.replace(area.main1.find("2000 2002"), 9, "2000 2000");
        area.write();
        ModelState s;
        RecordingFrontend window;
        s.frontend = &window;
        window.args = {"demand.in1", "region.fil"};
        if (*c.third) window.args.push_back(c.third);
        s.fileCheckEnabled = 1;
        EXPECT_EQ(runSimulation(s), RunResult::completed);
        EXPECT_EQ(s.metaModelMode, c.metaModel);
        EXPECT_EQ(s.prepareProbabilityMode, c.prepare);
        EXPECT_EQ(s.fileCheckEnabled, 0);
        EXPECT_EQ(s.demandFileName, "demand.in1");
        EXPECT_EQ(s.regionFileName, "region.fil");
        EXPECT_TRUE(window.called("beep 1000 500"));
        EXPECT_TRUE(window.called("terminate"));
        EXPECT_FALSE(window.called("Finished box"));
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
    RecordingFrontend window;
    s.frontend = &window;
    window.demandSelection = "demand.in1";
    window.regionSelection = longName;
    ASSERT_EQ(runSimulation(s), RunResult::completed);
    EXPECT_EQ(s.regionFileName, longName);
    EXPECT_NE(readFile("log.fil").find(" region file used: " + longName + "\n"), std::string::npos);
}

// The numbers of the iteration lines that the log holds for a year, in the
// order written: one line per pass.
std::vector<int> iterationLinesOfYear(const std::string& log, int year)
{
    std::vector<int> numbers;
    const std::size_t header = log.find(format("\n______   year %d  ______\n", year));
    if (header == std::string::npos) return numbers;
    std::size_t end = log.find("\n______   year ", header + 1);
    if (end == std::string::npos) end = log.size();
    std::size_t line = log.find('\n', header + 1) + 1;
    while (line < end) {
        std::size_t next = log.find('\n', line);
        if (next == std::string::npos || next > end) next = end;
        std::size_t digits = line;
        while (digits < next && log[digits] >= '0' && log[digits] <= '9') ++digits;
        if (digits > line && digits < next && log[digits] == '\t')
            numbers.push_back(std::stoi(log.substr(line, digits - line)));
        line = next + 1;
    }
    return numbers;
}

std::vector<int> oneToN(int n)
{
    std::vector<int> numbers(std::size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) numbers[std::size_t(i)] = i + 1;
    return numbers;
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
        RecordingFrontend window;
        s.frontend = &window;
        window.demandSelection = "demand.in1";
        window.regionSelection = "region.fil";
        ASSERT_EQ(runSimulation(s), RunResult::completed) << readFile(logFileName);

        const std::string log = readFile(logFileName);
        for (int year = 1; year <= 2; ++year) {
            SCOPED_TRACE(year);
            EXPECT_EQ(iterationLinesOfYear(log, year), std::vector<int>{1}) << log;
            EXPECT_EQ(readFile(format("cov_all.%d", year)), "0\n0\n1\n1\n0\n0\n1\n1\n0\n0\n1\n1\n");
        }
    }
}

// A front end whose Stop is pressed while it processes its messages, the
// first time after it has shown a given status text a given number of times.
class StoppingFrontend : public RecordingFrontend {
public:
    ModelState* state = nullptr;
    std::string stopAfter; // empty: Stop is never pressed
    int occurrence = 1;

    void setStatusText(const std::string& text) override
    {
        RecordingFrontend::setStatusText(text);
        if (!stopAfter.empty() && text == stopAfter) ++seen;
    }
    void processMessages() override
    {
        RecordingFrontend::processMessages();
        if (!stopped && seen == occurrence) {
            requestStop(*state);
            stopped = true;
        }
    }

private:
    int seen = 0;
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
        const char* stopAfter; // status text after which Stop is pressed
        int occurrence;
        bool firstYearDone;
        int secondYearPasses; // -1: the second year does not begin
    };
    // 2 types of 3 x 4 cells make a display every 30 passes: the first
    // display of the run comes after the 30th pass of the second year.
    const Case cases[] = {
        {"Stop while loading", "Loading...", 1, false, -1},
        {"Stop at the start of the second year", "Updating input information...", 2, true, -1},
        {"Stop during the iterations of the second year", "30", 1, true, 30},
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
        StoppingFrontend window;
        window.state = &s;
        window.stopAfter = c.stopAfter;
        window.occurrence = c.occurrence;
        s.frontend = &window;
        window.demandSelection = "demand.in1";
        window.regionSelection = "region.fil";
        RunEnded ended = expectRunEnded([&] { runSimulation(s); });
        EXPECT_EQ(ended.ending(), RunEnding::noSolution);
        EXPECT_EQ(ended.exitStatus(), exitNoSolution);
        EXPECT_TRUE(window.called("Error box"));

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
    RecordingFrontend window;
    s.frontend = &window;
    window.demandSelection = "demand.in1";
    window.regionSelection = "region.fil";
    RunEnded ended = expectRunEnded([&] { runSimulation(s); });
    EXPECT_EQ(ended.exitStatus(), exitFatal);
    EXPECT_TRUE(window.called("Error box"));
    EXPECT_FALSE(window.called("status Loading..."));
}

// A front end that reads log.fil from the disk, as a reader outside the run
// would, at the start of every year and when a box appears.
class LogReadingFrontend : public RecordingFrontend {
public:
    void setStatusText(const std::string& text) override
    {
        RecordingFrontend::setStatusText(text);
        if (text == "Updating input information...") atYearStart.push_back(readFile(logFileName));
    }
    void showFinishedBox() override
    {
        RecordingFrontend::showFinishedBox();
        atBox = readFile(logFileName);
    }
    void showErrorBox(const std::string& message, bool logged) override
    {
        RecordingFrontend::showErrorBox(message, logged);
        atBox = readFile(logFileName);
    }
    std::vector<std::string> atYearStart;
    std::string atBox;
};

TEST(Simulation, LogOnDiskHoldsEveryCompletedYear)
{
    WorkingDirectory dir;
    StudyArea area;
    area.main1.replace(area.main1.find("2000 2002"), 9, "2000 2003");
    area.demand = "3\n6 6\n6 6\n6 6\n6 6\n";
    area.write();
    ModelState s;
    LogReadingFrontend window;
    s.frontend = &window;
    window.demandSelection = "demand.in1";
    window.regionSelection = "region.fil";
    ASSERT_EQ(runSimulation(s), RunResult::completed);

    const std::string log = readFile(logFileName);
    ASSERT_EQ(window.atYearStart.size(), 3u);
    for (int year = 2; year <= 3; ++year) {
        SCOPED_TRACE(year);
        const std::string& onDisk = window.atYearStart[std::size_t(year - 1)];
        // Everything up to the end of the year before, and nothing cut.
        const std::size_t nextYear = log.find(format("\n\n\n______   year %d  ______\n", year));
        ASSERT_NE(nextYear, std::string::npos);
        EXPECT_EQ(onDisk, log.substr(0, nextYear));
    }
}

// Whatever ends the run, the log is complete on the disk before the box
// appears; only the demand file's message follows its box.
TEST(Simulation, LogOnDiskIsCompleteBeforeEveryEnding)
{
    struct Case {
        const char* name;
        std::function<void(StudyArea&)> change; // of the study area before it is written
        std::function<void()> files;            // changed after it is written
        const char* lastText;                   // in the last lines of the log on the disk at the box
        const char* after;                      // what the log gains after the box
    };
    const Case cases[] = {
        {"normal end", [](StudyArea&) {}, [] {}, " -- \n\n\n", ""},
        {"fatal error", [](StudyArea&) {}, [] { std::filesystem::remove("allow.txt"); }, "allow.txt", ""},
        {"no solution",
         [](StudyArea& a) {
             a.demand = "2\n6 6\n9 3\n9 3\n";
             a.allow = "1 0\n0 1\n";
         },
         [] {}, "\nERROR: no solution; program terminated", ""},
        {"influence maps only", [](StudyArea& a) { a.main1.replace(a.main1.find("1 5\n0\n"), 6, "1 5\n2\n"); },
         [] {
             writeFile("neighmat.txt", "0.5 0.5\n0 1\n0 1\n");
             writeFile("alloc2.reg", "0 0.0 0\n1 0.0 0\n");
         },
         "\n influence calculations made", ""},
        {"demand file missing", [](StudyArea&) {}, [] { std::filesystem::remove("demand.in1"); },
         "\n gridsize: 100.000000 \n\n", "no demand file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        StudyArea area;
        c.change(area);
        area.write();
        c.files();
        ModelState s;
        LogReadingFrontend window;
        s.frontend = &window;
        window.demandSelection = "demand.in1";
        window.regionSelection = "region.fil";
        try {
            runSimulation(s);
        } catch (const RunEnded&) {
        }
        const std::string log = readFile(logFileName);
        const std::size_t size = window.atBox.size();
        EXPECT_TRUE(contains(window.atBox.substr(size > 100 ? size - 100 : 0), c.lastText)) << window.atBox;
        ASSERT_EQ(log.rfind(window.atBox, 0), 0u) << log;
        EXPECT_TRUE(contains(log.substr(window.atBox.size()), c.after)) << log;
        if (!*c.after) {
            EXPECT_EQ(log, window.atBox);
        }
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
    RecordingFrontend window;
    s.frontend = &window;
    window.demandSelection = "demand.in1";
    window.regionSelection = "region.fil";
    ASSERT_EQ(runSimulation(s), RunResult::completed) << readFile(logFileName);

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
