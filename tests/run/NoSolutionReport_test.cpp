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

struct FailingRun {
    WorkingDirectory dir;
    ModelState s;
    RecordingFrontend frontend;

    explicit FailingRun(std::vector<std::string> args)
    {
        frontend.args = std::move(args);
        s.frontend = &frontend;
        openTestLog(s);
        logWrite(s, "iterations...");
    }
};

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
    const Case cases[] = {
        {0, 7, "error 007.txt", "error at:  0:07\n"},
        {14, 30, "error1430.txt", "error at: 14:30\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingRun run({"demand.in1", "region.fil"});
        RunEnded ended = expectRunEnded([&] { reportNoSolutionAt(run.s, c.hours, c.minutes); });
        EXPECT_EQ(ended.ending(), RunEnding::noSolution);
        EXPECT_EQ(ended.exitStatus(), exitNoSolution);
        EXPECT_EQ(run.s.logFile, nullptr);
        EXPECT_EQ(readFile("log.fil"), "iterations...\nERROR: no solution; program terminated");
        EXPECT_EQ(errorReports(), std::vector<std::string>{c.name});
        EXPECT_EQ(readFile(c.name),
                  std::string("ERROR REPORT\n\n") + c.timeLine + "directory of error: /opt/orvane/bin/orvane-run");
        EXPECT_EQ(run.frontend.calls, std::vector<std::string>{"beep 1800 2800"});
    }
}

TEST(NoSolutionReport, InteractiveRunShowsTheErrorBoxAndWritesNoReport)
{
    FailingRun run({});
    RunEnded ended = expectRunEnded([&] { reportNoSolutionAt(run.s, 14, 30); });
    EXPECT_EQ(ended.exitStatus(), exitNoSolution);
    EXPECT_EQ(readFile("log.fil"), "iterations...\nERROR: no solution; program terminated");
    EXPECT_TRUE(errorReports().empty());
    EXPECT_EQ(run.frontend.calls, std::vector<std::string>{"Error box"});
}

TEST(NoSolutionReport, AReportThatCannotBeCreatedShowsTheErrorBox)
{
    FailingRun run({"demand.in1", "region.fil", "1"});
    std::filesystem::create_directory("error1430.txt");
    RunEnded ended = expectRunEnded([&] { reportNoSolutionAt(run.s, 14, 30); });
    EXPECT_EQ(ended.exitStatus(), exitNoSolution);
    EXPECT_EQ(ended.message(), std::string("no solution; program terminated (the report error1430.txt cannot be "
                                           "created: ") +
                                   std::strerror(EISDIR) + ")");
    EXPECT_EQ(readFile("log.fil"), "iterations...\nERROR: no solution; program terminated");
    EXPECT_EQ(run.frontend.calls, std::vector<std::string>{"Error box"});
    EXPECT_EQ(errorReports(), std::vector<std::string>{"error1430.txt"});
    EXPECT_FALSE(fileExists("error1430.txt.orvane-tmp"));
}

TEST(NoSolutionReport, ReportNamedAfterOneReadingOfTheClock)
{
    FailingRun run({"demand.in1", "region.fil"});
    expectRunEnded([&] { reportNoSolution(run.s); });
    const ClockReading& clock = run.s.clockReading;
    std::string name = noSolutionReportName(clock.hours, clock.minutes);
    EXPECT_EQ(errorReports(), std::vector<std::string>{name});
    EXPECT_NE(readFile(name).find(format("error at: %2d:%02d\n", clock.hours, clock.minutes)), std::string::npos);
}

} // namespace
} // namespace orvane::test
