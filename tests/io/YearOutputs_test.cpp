/*
 * Tests writeYearOutputs on one small fixture. Each test builds a 2 x 2 state in a fresh working
 * directory, calls writeYearOutputs once, and compares the set of files left there and their exact
 * text. Which files appear depends on outputSwitch, autonomousChangePresent, neighborhoodSwitch
 * and the two probability modes. The failure tests block one output name with a directory, or make
 * the whole directory read-only. They then expect a fatal ending, one logged message naming the
 * file and the system's reason, and only the files written before it.
 */
#include "io/YearOutputs.h"

#include "model/Grids.h"
#include "support/GridCells.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include <sys/mount.h>
#include <unistd.h>

namespace orvane::test {
namespace {

// Map header that only a positive outputSwitch adds; its corner and cell size values are the ones
// Area sets on the state.
const char* header = "ncols    2\nnrows    2\nxllcorner  1000.000000\nyllcorner  2000.000000\n"
                     "cellsize   100.000000\nNODATA_value   -9999\n";

// Years 2000 to 2003 on 2 x 2 cells with two types; the grids hold a year's results.
struct Area {
    // Declared before s, so it is constructed before the state and destroyed after it.
    WorkingDirectory dir;
    ModelState s;

    explicit Area(int neighborhoodSwitch = 0)
    {
        s.numRows = 2;
        s.numCols = 2;
        s.numLandUseTypes = 2;
        s.numDrivers = 1;
        s.numRegions = 1;
        s.startYear = 2000;
        s.endYear = 2003;
        // Year index 2 gives the ".2" suffix of the land use, age and probability maps; influence
        // maps take yearIndex - 1 instead.
        s.yearIndex = 2;
        s.xllCorner = 1000.0f;
        s.yllCorner = 2000.0f;
        s.gridCellSize = 100.0f;
        s.neighborhoodSwitch = neighborhoodSwitch;
        // Must follow the sizes and neighborhoodSwitch above: the grids, and whether neighbourhood
        // layer slots exist at all, come from them.
        allocateGrids(s, s, s);
        openTestLog(s);
        // Cell (1, 0) holds -9999 in every grid, so each map shows how the NODATA cell is written.
        setCells(s.newLandUse, {{1, 0}, {-9999, 1}});
        setCells(s.ageGrid, {{3, 1}, {-9999, 12}});
        setCells(s.suitability[0], {{0.5f, 1.2f}, {-9999.0f, 0.1234567f}});
        setCells(s.suitability[1], {{0.0f, -0.25f}, {-9999.0f, 1.0f}});
        // The neighbourhood layers exist only when the switch is positive, so they are filled only
        // then.
        if (neighborhoodSwitch > 0) {
            setCells(s.driverLayers[neighborhoodLayerSlot(s, s, 0)], {{1.3333333f, 2.0f}, {-9999.0f, 0.0f}});
            setCells(s.driverLayers[neighborhoodLayerSlot(s, s, 1)], {{0.444f, 0.0f}, {-9999.0f, 12.345f}});
        }
    }
};

// Leaves out the log opened by openTestLog, so the sets compared hold output files alone.
std::set<std::string> filesHere()
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename() != "log.fil") names.insert(entry.path().filename().string());
    return names;
}

TEST(YearOutputs, LandUseAndAgeMapsOfTheYear)
{
    // Both 0 and -1 give maps without a header; only a positive switch adds one.
    for (int outputSwitch : {0, 1, -1}) {
        SCOPED_TRACE(outputSwitch);
        Area a;
        a.s.outputSwitch = outputSwitch;
        writeYearOutputs(a.s);
        std::string head = outputSwitch > 0 ? header : "";
        EXPECT_EQ(readFile("cov_all.2"), head + "1\n0\n-9999\n1\n");
        // Age values are separated by "\n " and end with a space, unlike the land use map; the
        // expected text pins this format exactly.
        EXPECT_EQ(readFile("age.2"), head + "3\n 1\n -9999\n 12\n ");
        // Without autonomousChangePresent no landarea.txt is written.
        EXPECT_EQ(filesHere(), (std::set<std::string>{"cov_all.2", "age.2"}));
    }
}

TEST(YearOutputs, LandAreaHasARowForEveryYearIndex)
{
    Area a;
    a.s.autonomousChangePresent = 1;
    a.s.demand[0][0][0] = 100.0;
    a.s.demand[0][1][0] = 50.5;
    a.s.demand[0][0][1] = 7.0; // demand of later years is not written
    a.s.allocatedArea[1][0] = 101.25;
    a.s.allocatedArea[1][1] = 49.25;
    a.s.allocatedArea[2][0] = 1234567.125;
    writeYearOutputs(a.s);
    // Row 0 is the year-0 demand of each type and rows 1 and 2 the allocated areas up to
    // yearIndex; row 3, past the current year, is zeros. Each value is 12 wide with 4 decimals and
    // a tab, and 1234567.1250 fills the width exactly.
    EXPECT_EQ(readFile("landarea.txt"), "    100.0000\t     50.5000\t\n"
                                        "    101.2500\t     49.2500\t\n"
                                        "1234567.1250\t      0.0000\t\n"
                                        "      0.0000\t      0.0000\t\n");
    EXPECT_EQ(filesHere(), (std::set<std::string>{"landarea.txt", "cov_all.2", "age.2"}));
}

TEST(YearOutputs, InfluenceMapsCarryTheIndexOfTheMapTheyDescribe)
{
    struct Case {
        int neighborhoodSwitch;
        int yearIndex;
        std::set<std::string> files;
    };
    // Switch 1 writes no influence maps; 3 writes them beside the usual outputs; 2 writes only
    // them.
    const Case cases[] = {
        {1, 2, {"landarea.txt", "cov_all.2", "age.2"}},
        {3, 2, {"landarea.txt", "cov_all.2", "age.2", "infl_0.1", "infl_1.1"}},
        // The influence-only run writes its influence maps and nothing else,
        // with autonomous change present too.
        {2, 1, {"infl_0.0", "infl_1.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.neighborhoodSwitch);
        Area a(c.neighborhoodSwitch);
        a.s.yearIndex = c.yearIndex;
        a.s.autonomousChangePresent = 1;
        writeYearOutputs(a.s);
        EXPECT_EQ(filesHere(), c.files);
        // Influence maps are named for the year before yearIndex, e.g. yearIndex 2 gives infl_0.1.
        int described = c.yearIndex - 1;
        if (c.neighborhoodSwitch >= 2) {
            // Two decimals, so 1.3333333 prints as 1.33 and 12.345 as 12.35.
            EXPECT_EQ(readFile(format("infl_0.%d", described)), "  1.33\n   2.00\n -9999.00\n   0.00\n ");
            EXPECT_EQ(readFile(format("infl_1.%d", described)), "  0.44\n   0.00\n -9999.00\n  12.35\n ");
        }
    }
}

TEST(YearOutputs, ProbabilityModesWriteOnlyTheSuitabilityMaps)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode == 1 ? "calculate" : "prepare");
        Area a(3);
        a.s.calculateProbabilityMode = mode == 1;
        a.s.prepareProbabilityMode = mode == 2;
        a.s.outputSwitch = 1;
        writeYearOutputs(a.s);
        // Neither neighborhoodSwitch 3 nor outputSwitch 1 adds the land use, age or influence maps
        // in either probability mode.
        EXPECT_EQ(filesHere(), (std::set<std::string>{"prob1_0.2", "prob1_1.2"}));
        EXPECT_EQ(readFile("prob1_0.2"), std::string(header) + "0.5000000\n 1.2000000\n -9999.0000000\n 0.1234567\n ");
        EXPECT_EQ(readFile("prob1_1.2"), std::string(header) + "0.0000000\n -0.2500000\n -9999.0000000\n 1.0000000\n ");
    }
}

TEST(YearOutputs, AFileThatCannotBeCreatedEndsTheRun)
{
    struct Case {
        const char* blocked; // a directory of this name is in the way
        int neighborhoodSwitch;
        int prepare;
        std::string message;
        std::set<std::string> written;
    };
    // The message names the file and the system's reason; no temporary file
    // is left beside the directory.
    const std::string reason = std::string(" (") + std::strerror(EISDIR) + ")";
    // Each case lists what was written before the blocked name, which fixes the write order and
    // shows that writing stops at the first failure. Only landarea.txt reports "make file" with no
    // closing newline.
    const Case cases[] = {
        {"landarea.txt", 0, 0, "\n not able to make file landarea.txt" + reason, {}},
        {"cov_all.2", 0, 0, "\n not able to write file cov_all.2" + reason + "\n", {"landarea.txt"}},
        {"age.2", 0, 0, "\n not able to write file age.2" + reason + "\n", {"landarea.txt", "cov_all.2"}},
        {"infl_1.1", 3, 0, "\n not able to write file influence file infl_1.1" + reason + "\n",
         {"landarea.txt", "cov_all.2", "age.2", "infl_0.1"}},
        {"prob1_1.2", 0, 1, "\n not able to write file prob1_1.2" + reason + "\n", {"landarea.txt", "prob1_0.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        Area a(c.neighborhoodSwitch);
        a.s.autonomousChangePresent = 1;
        a.s.prepareProbabilityMode = c.prepare;
        std::filesystem::create_directory(c.blocked);
        RunOutcome ended = expectRunFailure(a.s, [&] { writeYearOutputs(a.s); });
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        EXPECT_EQ(closeAndReadLog(a.s), c.message);
        std::set<std::string> expected = c.written;
        // The blocking directory itself stays in the listing.
        expected.insert(c.blocked);
        EXPECT_EQ(filesHere(), expected);
    }
}

TEST(YearOutputs, AReadOnlyDirectoryEndsTheRunNamingTheFileAndTheReason)
{
    Area a;
    std::filesystem::create_directory("closed");
    // Permissions do not bind the superuser; a read-only file system does.
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        // Mounting needs privileges a container may lack; the test is then skipped rather than
        // failed.
        if (::mount("tmpfs", "closed", "tmpfs", MS_RDONLY, "size=16k") != 0)
            GTEST_SKIP() << "no read-only file system can be mounted here";
    } else {
        std::filesystem::permissions("closed", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    // Outputs go to the current directory, so moving into it makes every write land in the closed
    // directory.
    std::filesystem::current_path("closed");
    RunOutcome ended = expectRunFailure(a.s, [&] { writeYearOutputs(a.s); });
    // Taken before leaving, since the listing reads the current directory.
    const auto left = filesHere();
    // The directory is restored before the checks so it is writable and unmounted again when the
    // test ends.
    std::filesystem::current_path("..");
    if (superuser) ::umount2("closed", MNT_DETACH);
    else std::filesystem::permissions("closed", std::filesystem::perms::owner_all);

    const int error = superuser ? EROFS : EACCES;
    EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
    // cov_all.2 is the first file tried, because without autonomousChangePresent no landarea.txt
    // is attempted.
    EXPECT_EQ(closeAndReadLog(a.s),
              std::string("\n not able to write file cov_all.2 (") + std::strerror(error) + ")\n");
    EXPECT_TRUE(left.empty());
}

} // namespace
} // namespace orvane::test
