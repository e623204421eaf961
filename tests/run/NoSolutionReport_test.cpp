/*
 * Tests the no-solution ending of a run. reportNoSolutionAt closes the log after an ERROR line
 * and, for a command-line run, writes an error report named after the given hour and minute;
 * reportNoSolution takes them from one clock reading. Each case starts from FailingRun, a scratch
 * directory whose log already holds one line, and inspects the returned RunOutcome, the log and
 * the error files left behind.
 */
#include "run/NoSolutionReport.h"

#include "model/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace orvane::test {
namespace {

// Only echoed into the report's last line.
const std::string programPath = "/opt/orvane/bin/orvane-run";

struct FailingRun {
    WorkingDirectory dir;
    ModelState s;

    // The first log line lets the tests see that the ERROR line is appended after earlier text.
    FailingRun()
    {
        openTestLog(s);
        logWrite(s, "iterations...");
    }
};

// Lists the names in the current directory that start with error; rfind from position 0 acts as a
// prefix test.
std::vector<std::string> errorReports()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().rfind("error", 0) == 0) names.push_back(entry.path().filename().string());
    return names;
}

TEST(NoSolutionReport, CommandLineRunLeavesAReportNamedAfterTheTime)
{
    struct Case {
        int hours, minutes;
        const char* name;
        const char* timeLine;
    };
    // The hour is padded to width two with a space and the minute with a zero: 0:07 gives error
    // 007.txt, and 14:30 gives error1430.txt.
    const Case cases[] = {
        {0, 7, "error 007.txt", "error at:  0:07\n"},
        {14, 30, "error1430.txt", "error at: 14:30\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingRun run;
        const RunOutcome ended = reportNoSolutionAt(run.s, true, programPath, c.hours, c.minutes);
        EXPECT_EQ(ended.ending, RunEnding::noSolution);
        EXPECT_EQ(exitStatusOf(ended.ending), exitNoSolution);
        EXPECT_EQ(ended.message, "no solution; program terminated");
        EXPECT_TRUE(ended.logged);
        EXPECT_EQ(ended.reportFile, c.name);
        // The ending closes the log and clears its handle.
        EXPECT_EQ(run.s.logFile, nullptr);
        // The ERROR line is written without a trailing newline.
        EXPECT_EQ(readFile("log.fil"), "iterations...\nERROR: no solution; program terminated");
        EXPECT_EQ(errorReports(), std::vector<std::string>{c.name});
        EXPECT_EQ(readFile(c.name),
                  std::string("ERROR REPORT\n\n") + c.timeLine + "directory of error: " + programPath);
    }
}

TEST(NoSolutionReport, InteractiveRunWritesNoReport)
{
    FailingRun run;
    // false marks an interactive run: the outcome is the same, but no report file is written.
    const RunOutcome ended = reportNoSolutionAt(run.s, false, programPath, 14, 30);
    EXPECT_EQ(exitStatusOf(ended.ending), exitNoSolution);
    EXPECT_EQ(ended.message, "no solution; program terminated");
    EXPECT_TRUE(ended.logged);
    EXPECT_TRUE(ended.reportFile.empty());
    EXPECT_EQ(readFile("log.fil"), "iterations...\nERROR: no solution; program terminated");
    EXPECT_TRUE(errorReports().empty());
}

TEST(NoSolutionReport, AReportThatCannotBeCreatedIsToldInTheMessage)
{
    FailingRun run;
    // A directory already holding the report's name makes creating the file fail with EISDIR.
    std::filesystem::create_directory("error1430.txt");
    const RunOutcome ended = reportNoSolutionAt(run.s, true, programPath, 14, 30);
    EXPECT_EQ(exitStatusOf(ended.ending), exitNoSolution);
    EXPECT_EQ(ended.message, std::string("no solution; program terminated (the report error1430.txt cannot be "
                                         "created: ") +
                                 std::strerror(EISDIR) + ")");
    EXPECT_TRUE(ended.reportFile.empty());
    EXPECT_EQ(readFile("log.fil"), "iterations...\nERROR: no solution; program terminated");
    EXPECT_EQ(errorReports(), std::vector<std::string>{"error1430.txt"});
    // The failure leaves no temporary file behind.
    EXPECT_FALSE(fileExists("error1430.txt.orvane-tmp"));
}

TEST(NoSolutionReport, ReportNamedAfterOneReadingOfTheClock)
{
    FailingRun run;
    const RunOutcome ended = reportNoSolution(run.s, true, programPath);
    // The expected name and time line are rebuilt from the clock reading stored in the state, so
    // they match only if both came from that one reading.
    const ClockReading& clock = run.s.clockReading;
    std::string name = noSolutionReportName(clock.hours, clock.minutes);
    EXPECT_EQ(ended.reportFile, name);
    EXPECT_EQ(errorReports(), std::vector<std::string>{name});
    EXPECT_NE(readFile(name).find(format("error at: %2d:%02d\n", clock.hours, clock.minutes)), std::string::npos);
}

} // namespace
} // namespace orvane::test
