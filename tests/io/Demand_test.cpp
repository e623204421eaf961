/*
 * Tests readDemand on demand.in1: a last year index n, then n + 1 rows of one value per land-use
 * type, stored as demand[region][type][year index]. Each case makes a DemandRun, a fresh working
 * directory and a state of four types running from 2000 to 2003, so the run needs year indices 0
 * to 3. A refused file surfaces as an Error. expectRunFailure or endWithError then ends the run,
 * writing the message to the log.
 */
#include "io/Demand.h"

#include "model/Error.h"
#include "model/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::closeAndReadLog;
using test::expectError;
using test::expectRunFailure;
using test::openTestLog;
using test::WorkingDirectory;
using test::writeFile;

// A run of four land-use types from 2000 to 2003, demand file demand.in1.
struct DemandRun {
    DemandRun()
    {
        state.numLandUseTypes = 4;
        state.numRegions = 1;
        state.startYear = 2000;
        state.endYear = 2003;
        state.demandFileName = "demand.in1";
        openTestLog(state);
    }

    WorkingDirectory dir;
    ModelState state;
};

TEST(DemandTest, ReadsOneRowPerYearIndexAndRefusesWhatFollows)
{
    // Switches 0 and 1 with one region, and switch 2 with none, all read a single block.
    for (int regionSwitch : {0, 1, 2}) {
        SCOPED_TRACE(regionSwitch);
        DemandRun run;
        run.state.regionSpecificRegression = regionSwitch;
        // With switch 2 the number of regions does not matter: one block.
        if (regionSwitch == 2) run.state.numRegions = 0;
        // clang-format off
        writeFile("demand.in1", "3\n"
                                "10 20 30 40\n"
                                "11 21 31 41\n"
                                "12 22 32.5 42\n"
                                "13 23 33 43\n");
        const double expected[4][4] = {{10, 20, 30, 40},
                                       {11, 21, 31, 41},
                                       {12, 22, 32.5, 42},
                                       {13, 23, 33, 43}};
        // clang-format on

        readDemand(run.state, run.state, run.state);

        // File rows are years and columns are types, so expected[y][k] is compared with
        // demand[0][k][y].
        for (int y = 0; y < 4; ++y)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(run.state.demand[0][k][y], expected[y][k]) << y << "," << k;
        // The third value of the second row.
        EXPECT_EQ(run.state.demand[0][2][1], 31.0);
        // Year index 4 lies past the announced last index 3 and stays zero.
        EXPECT_EQ(run.state.demand[0][0][4], 0.0);
        EXPECT_EQ(closeAndReadLog(run.state), "") << "nothing is logged on success";
    }

    // A repeated row would shift every block after it.
    DemandRun run;
    writeFile("demand.in1", "3\n10 20 30 40\n11 21 31 41\n12 22 32.5 42\n13 23 33 43\n13 23 33 43\n");
    RunOutcome ended = expectRunFailure(run.state, [&] { readDemand(run.state, run.state, run.state); });
    EXPECT_EQ(ended.message, "ERROR: file demand.in1, line 6: text after the last value the file needs, found \"13\"");
}

// The missing demand file is an Error like any other: the reader leaves the
// log as it is, and the run's ending writes the message as its last words
// before the front end shows it.
TEST(DemandTest, MissingFileIsAnErrorThatTheRunLogs)
{
    DemandRun run;
    logWrite(run.state, "earlier lines\n");

    const Error error = test::expectError([&] { readDemand(run.state, run.state, run.state); });

    EXPECT_EQ(error.message(), "/n no demand file: demand.in1");
    EXPECT_EQ(error.file(), "demand.in1");
    ASSERT_NE(run.state.logFile, nullptr) << "the reader leaves the log open";
    // Flushed so the file on disk shows what was written while the log is still open.
    std::fflush(run.state.logFile);
    EXPECT_EQ(test::readFile(logFileName), "earlier lines\n");

    // endWithError appends the message without a newline and closes the log, leaving logFile null.
    const RunOutcome ended = endWithError(run.state, error);

    EXPECT_EQ(ended.ending, RunEnding::failed);
    EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
    EXPECT_TRUE(ended.logged);
    EXPECT_EQ(ended.message, "/n no demand file: demand.in1");
    EXPECT_EQ(run.state.logFile, nullptr);
    EXPECT_EQ(test::readFile(logFileName), "earlier lines\n/n no demand file: demand.in1");
}

// A demand file announcing last year index n with n + 1 rows of four values.
std::string demandFile(int n)
{
    std::string text = std::to_string(n) + "\n";
    for (int y = 0; y <= n; ++y) text += std::to_string(y) + " 1 2 3\n";
    return text;
}

TEST(DemandTest, LastYearIndexMustCoverTheRunAndFitTheTable)
{
    struct Case {
        int n;
        int endYear;
        std::string refusal; // empty when accepted
    };
    // n may range from endYear - startYear, 3 for a run to 2003 and 100 for one to 2100, up to
    // 100; -1 is below the 0 that a one-year run needs.
    const std::vector<Case> cases = {
        {3, 2003, ""},
        {100, 2003, ""},
        {100, 2100, ""},
        {101, 2003, "last year index 101 above 100"},
        {2, 2003, "last year index 2 below 3, the last year index of a run from 2000 to 2003"},
        {-1, 2000, "last year index -1 below 0, the last year index of a run from 2000 to 2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        DemandRun run;
        run.state.endYear = c.endYear;
        writeFile("demand.in1", demandFile(c.n));
        if (c.refusal.empty()) {
            readDemand(run.state, run.state, run.state);
            EXPECT_EQ(run.state.demand[0][0][c.n], c.n);
            continue;
        }
        RunOutcome ended = expectRunFailure(run.state, [&] { readDemand(run.state, run.state, run.state); });
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        EXPECT_TRUE(ended.logged);
        EXPECT_EQ(test::readFile(logFileName), "\n\n ERROR: file demand.in1, line 1: " + c.refusal + "\n");
    }
}

TEST(DemandTest, MalformedFilesAreRefused)
{
    struct Case {
        const char* name;
        std::string file;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"fewer rows than announced", "3\n1 2 3 4\n1 2 3 4\n1 2 3 4\n1 2 3\n",
         "\n\n ERROR: file demand.in1 ends before the demand of land-use type 3 in year index 3 (a number expected)\n"},
        {"a value that is not a number", "3\n1 2 3 4\n1 2 - 4\n",
         "\n\n ERROR: file demand.in1, line 3: a number expected for the demand of land-use type 2 in year index 1, "
         "found \"-\"\n"},
        {"a last year index that is not an integer", "3.0\n",
         "\n\n ERROR: file demand.in1, line 1: an integer expected for the last year index, found \"3.0\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemandRun run;
        writeFile("demand.in1", c.file);
        RunOutcome ended = expectRunFailure(run.state, [&] { readDemand(run.state, run.state, run.state); });
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        // The log is compared whole because the reader logs nothing before refusing.
        EXPECT_EQ(test::readFile(logFileName), c.refusal);
    }
}

} // namespace
} // namespace orvane
