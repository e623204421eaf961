/*
 * Tests checkInputFiles and warnAboutMissingValues, which look for exactly -9999 in each driver
 * layer over the study area. In the cases shown, region values -9999 and -10000 lie outside the
 * study area, and -9998, a fixed cell, lies inside it. checkInputFiles logs one line per faulty
 * cell in row-major cell order, then ends the run fatally with a summary per file. When nothing is
 * found, it logs that and sets fileCheckEnabled to 0. warnAboutMissingValues, used with the check
 * off, adds one pending warning per faulty factor and lets the run go on.
 */
#include "io/FileCheck.h"

#include "model/Grids.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::test {
namespace {

// The heading the check writes first to the log.
const std::string opening = "\n\n-- Results of file check --";
// Start of the text the failed check ends the run with; a colon and the summary per file follow.
const std::string terminated = "\n\n application terminated because of file errors";

// A 2 x 3 study area with the drivers lowest .. drivers - 1 allocated.
struct Model {
    WorkingDirectory dir;
    ModelState state;

    // regions gives up to 6 region values in row-major order; std::copy does not check the count.
    Model(int drivers, int lowest, const std::vector<int>& regions)
    {
        state.numRows = 2;
        state.numCols = 3;
        state.numLandUseTypes = 2;
        state.numDrivers = drivers;
        state.lowestDriverNumber = lowest;
        state.metaModelMode = lowest > 0 ? 1 : 0;
        // The check starts on, so a passing check can be seen turning it off.
        state.fileCheckEnabled = 1;
        allocateGrids(state, state, state);
        std::copy(regions.begin(), regions.end(), state.regionGrid.data());
        openTestLog(state);
    }
    void setDriver(int n, const std::vector<float>& cells)
    {
        // Driver n goes to slot n - lowest, so in a meta-model run drivers are given by their own
        // numbers.
        std::copy(cells.begin(), cells.end(), state.driverLayers[n - state.lowestDriverNumber].data());
    }
};

TEST(CheckInputFiles, CompleteMapsPassAndTurnTheCheckOff)
{
    // clang-format off
    Model m(2, 0, {-9999,     0,     0,
                       0, -9998,     0});
    // -9999.5 and -9998 are not -9999, and -9999 at row 0, column 0 lies outside, so nothing is
    // reported.
    m.setDriver(0, {-9999, -9999.5f, -9998,
                        1,        2,     3});
    m.setDriver(1, {-9999,        0,     0,
                        0,        0,     0});
    // clang-format on
    checkInputFiles(m.state);
    EXPECT_EQ(m.state.fileCheckEnabled, 0);
    EXPECT_EQ(closeAndReadLog(m.state), opening + " => no errors found in input files -\n\n");
}

TEST(CheckInputFiles, EveryMissingValueOfTheStudyAreaIsLoggedInCellOrder)
{
    // clang-format off
    Model m(4, 0, {-9999, -10000,     0,
                       0,  -9998,     0});
    // Driver 3 is set before driver 1, yet within the cell at row 1, column 1 driver 1 is logged
    // first.
    m.setDriver(3, {-9999,  -9999, -9999,
                        0,  -9999,     0});
    m.setDriver(1, {-9999,  -9999,     0,
                        0,  -9999,     0});
    // clang-format on
    RunOutcome ended = expectRunFailure(m.state, [&] { checkInputFiles(m.state); });
    EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
    EXPECT_TRUE(ended.logged);
    // A failed check leaves the switch on.
    EXPECT_EQ(m.state.fileCheckEnabled, 1);
    // The summary lists the files by driver number, with the count and first faulty cell of each.
    EXPECT_EQ(readFile("log.fil"), opening +
                                       "  error in file sc1gr3.fil\n" // row 0, column 2
                                       "  error in file sc1gr1.fil\n" // row 1, column 1 (fixed cell)
                                       "  error in file sc1gr3.fil\n" +
                                       terminated +
                                       ": sc1gr1.fil: 1 cell of the study area holds -9999, the first at row 1, "
                                       "column 1 (counted from 0); sc1gr3.fil: 2 cells of the study area hold -9999, "
                                       "the first at row 0, column 2 (counted from 0)");
}

TEST(CheckInputFiles, MetaModelRunNamesDriversByTheirOwnNumbers)
{
    // Drivers 4 and 5 are in slots 0 and 1; the last cell, row 1, column 2, of driver 5 holds
    // -9999.
    Model m(6, 4, {0, 0, 0, 0, 0, 0});
    m.setDriver(5, {0, 0, 0, 0, 0, -9999});
    expectRunFailure(m.state, [&] { checkInputFiles(m.state); });
    EXPECT_EQ(readFile("log.fil"), opening + "  error in file sc1gr5.fil\n" + terminated +
                                       ": sc1gr5.fil: 1 cell of the study area holds -9999, the first at row 1, "
                                       "column 2 (counted from 0)");
}

// Without the check: one warning per driving factor that holds -9999 in the
// study area, naming it, the number of such cells and the first of them;
// the run goes on and the check stays off.
TEST(WarnAboutMissingValues, OneWarningPerFactorWithMissingValuesInTheStudyArea)
{
    struct Case {
        const char* name;
        int drivers, lowest;
        std::vector<int> regions;
        std::vector<std::pair<int, std::vector<float>>> factors;
        std::vector<std::string> warnings;
    };
    // Every warning ends with this text.
    const std::string tail = "; the regressions take -9999 there as a value (the file check, --file-check or File "
                             "Check on, stops the run instead)";
    // In the second case the warnings come by factor number, 1 before 3, though factor 3 is set
    // first.
    const Case cases[] = {
        {"complete maps, -9999 outside only", 2, 0, {-9999, 0, 0, 0, -9998, 0},
         {{0, {-9999, -9999.5f, -9998, 1, 2, 3}}, {1, {-9999, 0, 0, 0, 0, 0}}}, {}},
        {"two factors, a fixed cell among the study area", 4, 0, {-9999, -10000, 0, 0, -9998, 0},
         {{3, {-9999, -9999, -9999, 0, -9999, 0}}, {1, {-9999, -9999, 0, 0, -9999, 0}}},
         {"driving factor 1, sc1gr1.fil: 1 cell of the study area holds -9999, the first at row 1, column 1 "
          "(counted from 0)" + tail,
          "driving factor 3, sc1gr3.fil: 2 cells of the study area hold -9999, the first at row 0, column 2 "
          "(counted from 0)" + tail}},
        {"a meta-model run names factors by their own numbers", 6, 4, {0, 0, 0, 0, 0, 0},
         {{5, {0, 0, 0, -9999, -9999, -9999}}},
         {"driving factor 5, sc1gr5.fil: 3 cells of the study area hold -9999, the first at row 1, column 0 "
          "(counted from 0)" + tail}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m(c.drivers, c.lowest, c.regions);
        // The fixture turns the check on; here it is turned off for the warning path.
        m.state.fileCheckEnabled = 0;
        for (const auto& [n, cells] : c.factors) m.setDriver(n, cells);
        warnAboutMissingValues(m.state);
        // pendingWarnings holds the text without the "WARNING: " that the log puts before it.
        EXPECT_EQ(m.state.pendingWarnings, c.warnings);
        EXPECT_EQ(m.state.fileCheckEnabled, 0);
        const std::string log = closeAndReadLog(m.state);
        for (const std::string& warning : c.warnings) EXPECT_TRUE(contains(log, "WARNING: " + warning)) << log;
        // With no warning, nothing at all is written to the log.
        if (c.warnings.empty()) {
            EXPECT_EQ(log, "");
        }
    }
}

} // namespace
} // namespace orvane::test
