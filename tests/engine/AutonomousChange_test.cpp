#include "engine/AutonomousChange.h"

#include "model/Error.h"
#include "model/Grids.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

// One row of cells of four land-use types; conversion codes all 1 except
// those the test sets; driving factor 7 drawn per cell.
void setUpRow(ModelState& s, std::vector<int> region, std::vector<int> landUse, std::vector<int> newLandUse,
              std::vector<int> age, std::vector<float> driver7)
{
    s.numLandUseTypes = 4;
    s.numRegions = 1;
    s.numRows = 1;
    s.numCols = int(landUse.size());
    s.numDrivers = 8;
    allocateGrids(s, s, s);
    for (int from = 0; from < 4; ++from)
        for (int to = 0; to < 4; ++to) s.conversionMatrix[from][to] = 1;
    for (int i = 0; i < s.numCols; ++i) {
        s.regionGrid[0][i] = region[i];
        s.landUse[0][i] = landUse[i];
        s.newLandUse[0][i] = newLandUse[i];
        s.ageGrid[0][i] = age[i];
        s.driverLayers[7][0][i] = driver7.empty() ? 0.0f : driver7[i];
    }
}

std::vector<int> row(const IntGrid& grid) { return std::vector<int>(grid[0], grid[0] + grid.cols()); }

TEST(ApplyAutonomousChange, Code1010ChangesUnchangedCellsFromAgeTen)
{
    ModelState s;
    // clang-format off
    setUpRow(s, {    0,     0,     0, -9998, -9999,    0},   // region
                {    2,     2,     2,     2,     2,    1},   // landUse
                {    2,     2,     0,     2,     2,    1},   // newLandUse after the passes
                {    9,    10,    12,    50,    10,   30},   // age
                {});
    s.conversionMatrix[2][3] = 1010;
    applyAutonomousChange(s, s, s, s);
    EXPECT_EQ(row(s.newLandUse),
               (std::vector<int>{2,     3,     0,     3,     2,    1}));
    // clang-format on
}

TEST(ApplyAutonomousChange, DrivingFactorSetsTheAgeCellByCell)
{
    ModelState s;
    // clang-format off
    setUpRow(s, {     0,  0,     0,   0},   // region
                {     2,  2,     2,   2},   // landUse
                {     2,  2,     2,   2},   // newLandUse
                {     5,  9,     4,   3},   // age
                {1005.0f, 0, 1005.0f, 1003.9f}); // driving factor 7
    s.conversionMatrix[2][3] = 7;
    applyAutonomousChange(s, s, s, s);
    EXPECT_EQ(row(s.newLandUse),
               (std::vector<int>{3,  2,     2,   3}));
    // clang-format on
}

TEST(ApplyAutonomousChange, TwoAutonomousCodesAtOneCellStopTheRun)
{
    test::WorkingDirectory dir;
    ModelState s;
    // The second cell is too young to change; its two codes stop the run.
    // clang-format off
    setUpRow(s, {  0,       0},
                {  2,       2},
                {  2,       2},
                { 20,       0},
                {  0, 1001.0f});
    // clang-format on
    s.conversionMatrix[2][1] = 7;
    s.conversionMatrix[2][3] = 1010;
    test::openTestLog(s);
    RunOutcome ended = test::expectRunFailure(s, [&] { applyAutonomousChange(s, s, s, s); });
    EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
    EXPECT_EQ(test::readFile("log.fil"),
              "\n error: same land cover cannot change autonomous in two different new land covers (allow.txt, row "
              "2: land cover 2 changes by itself to 1 and to 3 at row 0, column 1, by codes 7 and 1010)");
    EXPECT_EQ(s.newLandUse[0][0], 3);
}

} // namespace
} // namespace orvane
