/*
 * Checks how updateLandUseHistory sets and ages the per-cell age grid. With historyMode 1 it draws
 * each initial age from the run's generator and writes age.0. With 0 it reads age.0, and a missing
 * file ends the run. A negative mode leaves the ages at zero. In a later year, each cell's age
 * grows, restarts or holds no data according to landUse, newLandUse and regionGrid.
 */
#include "engine/LandUseHistory.h"
#include "run/YearSteps.h"

#include "model/Grids.h"
#include "support/GridCells.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane::test {
namespace {

// A small study area in its own working directory, with grids allocated for two land-use types and
// one driver, and the log opened so that failures can be read back.
struct Area {
    WorkingDirectory dir;
    ModelState s;

    Area(int rows, int cols)
    {
        s.numRows = rows;
        s.numCols = cols;
        s.numLandUseTypes = 2;
        s.numDrivers = 1;
        s.xllCorner = 1000.0f;
        s.yllCorner = 2000.0f;
        s.gridCellSize = 100.0f;
        allocateGrids(s, s, s);
        openTestLog(s);
    }
};

// The header expected at the top of age.0 when outputSwitch is on; its 4 columns, 3 rows, corner
// and cell size match Area(3, 4).
const char* header = "ncols    4\nnrows    3\nxllcorner  1000.000000\nyllcorner  2000.000000\n"
                     "cellsize   100.000000\nNODATA_value   -9999\n";

TEST(LandUseHistory, RandomInitialAgesAreOneDrawPerCellRowByRow)
{
    struct Case {
        int maxAge;
        int outputSwitch;
    };
    for (const Case& c : {Case{7, 0}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << "maxAge " << c.maxAge << ", outputSwitch " << c.outputSwitch);
        Area a(3, 4);
        a.s.historyMode = 1;
        a.s.maxAge = c.maxAge;
        a.s.outputSwitch = c.outputSwitch;
        writeFile("age.0", "an older file\n");
        updateLandUseHistory(a.s);

        // A fresh process draws from the default seed.
        std::mt19937 fresh;
        std::string expected = c.outputSwitch > 0 ? header : "";
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) {
                // Each age is the draw modulo maxAge plus one, so it falls in 1..maxAge; draws go
                // row by row, then column by column.
                int age = int(fresh() % unsigned(c.maxAge)) + 1;
                EXPECT_EQ(a.s.ageGrid[row][col], age) << row << "," << col;
                expected += std::to_string(age) + "\n ";
            }
        EXPECT_EQ(readFile("age.0"), expected);
        // 12 cells took 12 draws, so the run's next draw must equal the reference's thirteenth.
        EXPECT_EQ(a.s.random(), fresh()) << "one draw per cell";
        if (c.maxAge == 1) expectCells(a.s.ageGrid, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}});
    }
}

TEST(LandUseHistory, InitialAgesReadFromAge0)
{
    for (int outputSwitch : {0, 1}) {
        SCOPED_TRACE(outputSwitch);
        Area a(3, 4);
        a.s.historyMode = 0;
        a.s.outputSwitch = outputSwitch;
        writeFile("age.0", std::string(outputSwitch ? header : "") + "1 2 3 4\n5 6 7 8\n9 10 11 -9999\n");
        updateLandUseHistory(a.s);
        expectCells(a.s.ageGrid, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, -9999}});
    }
}

TEST(LandUseHistory, MissingAge0EndsTheRun)
{
    Area a(3, 4);
    a.s.historyMode = 0;
    RunOutcome ended = expectRunFailure(a.s, [&] { updateLandUseHistory(a.s); });
    EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
    EXPECT_EQ(closeAndReadLog(a.s), "no file: age.0");
}

TEST(LandUseHistory, NegativeHistoryModeLeavesTheAgesZero)
{
    Area a(3, 4);
    a.s.historyMode = -1;
    a.s.maxAge = 5;
    updateLandUseHistory(a.s);
    expectCells(a.s.ageGrid, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    EXPECT_FALSE(fileExists("age.0"));
    // No draw was taken: the generator still gives the default seed's first value.
    EXPECT_EQ(a.s.random(), std::mt19937()());
}

// A kept cell (newLandUse equal to landUse) gets a year older, a changed cell restarts at 1, and a
// region code of -9900 or below holds -9999 while -9899 still ages. In year 1, cell (0,1) changes
// from 0 to 1 and restarts at 1, while (0,0) keeps its type and goes from 4 to 5.
TEST(LandUseHistory, KeptCellsAgeChangedCellsRestartUnagedCellsHoldNoData)
{
    Area a(2, 3);
    // clang-format off
    setCells(a.s.regionGrid, {{    0,     0, -9998},
                              {-9900, -9899, -9999}});
    setCells(a.s.ageGrid,    {{    4,     4,     4},
                              {    4,     4,     4}});
    setCells(a.s.landUse,    {{    1,     0,     1},
                              {    1,     1,     1}});
    // clang-format on
    struct Year {
        std::initializer_list<std::initializer_list<int>> newLandUse;
        std::initializer_list<std::initializer_list<int>> ages;
    };
    // clang-format off
    const Year years[] = {
        {{{1, 1, 1}, {1, 1, 1}}, {{5, 1, -9999}, {-9999, 5, -9999}}},
        {{{1, 1, 1}, {0, 1, 0}}, {{6, 2, -9999}, {-9999, 6, -9999}}},
        {{{1, 0, 1}, {0, 1, 0}}, {{7, 1, -9999}, {-9999, 7, -9999}}},
    };
    // clang-format on
    for (int y = 0; y < 3; ++y) {
        SCOPED_TRACE(y + 1);
        a.s.yearIndex = y + 1;
        setCells(a.s.newLandUse, years[y].newLandUse);
        updateLandUseHistory(a.s);
        expectCells(a.s.ageGrid, years[y].ages);
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col) a.s.landUse[row][col] = a.s.newLandUse[row][col];
    }
}

} // namespace
} // namespace orvane::test
