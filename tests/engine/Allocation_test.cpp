#include "engine/Allocation.h"

#include "engine/Parallel.h"
#include "engine/PassKernel.h"
#include "model/Error.h"
#include "model/Grids.h"
#include "support/LiteralEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

// A study area of one row of cells, drawn cell by cell in the cases below.
struct PassCase {
    const char* name;
    int types;
    std::vector<float> elasticity;             // per type
    std::vector<int> matrix;                   // conversion codes, row by row
    std::vector<int> direction;                // demand direction per type
    int unchanged;                             // unchangedDemandCount
    std::vector<float> iterationVariable;      // per type
    std::vector<std::vector<float>> suitability; // per type, per cell
    std::vector<int> landUse;
    std::vector<int> region;                   // empty: all allocated
    std::vector<int> age;                      // empty: all 0
    std::vector<float> driver5;                // driving factor 5; empty: 0
    std::vector<float> driver7;                // driving factor 7; empty: 0
    std::vector<int> expected;                 // newLandUse after one pass
    int expectedAutonomous;
};

void setUpRow(ModelState& s, const PassCase& c)
{
    const int n = int(c.landUse.size());
    s.numLandUseTypes = c.types;
    s.numRegions = 1;
    s.numRows = 1;
    s.numCols = n;
    s.numDrivers = 8;
    s.yearIndex = 2;
    s.regionFileName = "region.fil";
    allocateGrids(s, s, s);
    for (int k = 0; k < c.types; ++k) {
        s.elasticity[k] = c.elasticity[k];
        s.demandDirection[0][k] = c.direction[k];
        s.iterationVariable[0][k] = c.iterationVariable[k];
        for (int to = 0; to < c.types; ++to) s.conversionMatrix[k][to] = c.matrix[k * c.types + to];
    }
    s.unchangedDemandCount[0] = c.unchanged;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < c.types; ++k) s.suitability[k][0][i] = c.suitability[k][i];
        s.landUse[0][i] = c.landUse[i];
        s.regionGrid[0][i] = c.region.empty() ? 0 : c.region[i];
        s.ageGrid[0][i] = c.age.empty() ? 0 : c.age[i];
        s.driverLayers[5][0][i] = c.driver5.empty() ? 0.0f : c.driver5[i];
        s.driverLayers[7][0][i] = c.driver7.empty() ? 0.0f : c.driver7[i];
        s.newLandUse[0][i] = 5; // what a cell the pass does not write keeps
    }
}

std::vector<int> row(const IntGrid& grid)
{
    return std::vector<int>(grid[0], grid[0] + grid.cols());
}

// clang-format off
const PassCase passCases[] = {
    {"a tie keeps the lower type", 3, {0, 0, 0}, {1,1,1, 1,1,1, 1,1,1}, {1, 1, 1}, 0, {0, 0, 0},
     {{0.5f, 0.5f, 0.4f},
      {0.5f, 0.6f, 0.4f},
      {0.1f, 0.1f, 0.4f}},
     {2, 2, 0}, {}, {}, {}, {},
     {0, 1, 0}, 0},
    {"the bonus goes to the current type only", 2, {0.5f, 0}, {1,1, 1,1}, {1, 1}, 0,
     {0.0f, 0.05f},
     {{0.2f, 0.2f},
      {0.6f, 0.6f}},
     {0, 1}, {}, {}, {}, {},
     {0, 1}, 0},
    {"the bonus is added last, in float: (0.2 + 0.2) + 0.3 beats 0.7", 2, {0, 0.3f}, {1,1, 1,1}, {1, 1}, 0,
     {0.0f, 0.2f},
     {{0.7f},
      {0.2f}},
     {1}, {}, {}, {}, {},
     {1}, 0},
    {"elasticity 1 with demand not shrinking holds its cells, even against code 0", 2, {1, 0}, {0,1, 1,1}, {0, 1}, 0,
     {0, 0},
     {{0.0f, 0.9f},
      {0.9f, 0.1f}},
     {0, 1}, {}, {}, {}, {},
     {0, 0}, 0},
    {"elasticity 1 with shrinking demand competes without bonus and takes no cells", 2, {1, 0}, {1,1, 1,1}, {-1, 1},
     0, {0, 0},
     {{0.6f, 0.4f, 0.9f},
      {0.5f, 0.5f, 0.1f}},
     {0, 0, 1}, {}, {}, {}, {},
     {0, 1, 1}, 0},
    {"elasticity 1.2 gives no bonus and no hold", 2, {1.2f, 0}, {1,1, 1,1}, {1, 1}, 0, {0, 0},
     {{0.4f},
      {0.5f}},
     {0}, {}, {}, {}, {},
     {1}, 0},
    {"unchanged demand keeps every cell", 2, {0, 0}, {1,1, 1,1}, {0, 0}, 2, {0, 0},
     {{0.1f, 0.9f},
      {0.9f, 0.1f}},
     {0, 1}, {}, {}, {}, {},
     {0, 1}, 0},
    {"code 5: factor 0.7 truncates to 0 and forbids, 250 needs age 150", 2, {0, 0}, {1,5, 1,1}, {1, 1}, 0, {0, 0},
     {{0.1f, 0.1f, 0.1f, 0.1f},
      {0.9f, 0.9f, 0.9f, 0.9f}},
     {0, 0, 0, 0}, {}, {200, 149, 150, 0}, {0.7f, 250.0f, 250.0f, 3.0f}, {},
     {0, 0, 1, 1}, 0},
    {"codes 1000, 100 and -50 are open at any age and mark nothing", 4, {0, 0, 0, 0},
     {1,1000,100,-50, 1,1,1,1, 1,1,1,1, 1,1,1,1}, {1, 1, 1, 1}, 0, {0, 0, 0, 0},
     {{0.1f, 0.1f, 0.1f},
      {0.9f, 0.2f, 0.2f},
      {0.2f, 0.9f, 0.2f},
      {0.2f, 0.2f, 0.9f}},
     {0, 0, 0}, {}, {0, 0, 0}, {}, {},
     {1, 2, 3}, 0},
    {"code 1005 opens from age 5, code -105 only below age 5", 3, {0, 0, 0}, {1,1005,-105, 1,1,1, 1,1,1}, {1, 1, 1},
     0, {0, 0, 0},
     {{0.3f, 0.3f, 0.3f, 0.3f},
      {0.9f, 0.9f, 0.1f, 0.1f},
      {0.1f, 0.1f, 0.9f, 0.9f}},
     {0, 0, 0, 0}, {}, {4, 5, 4, 5}, {}, {},
     {0, 1, 2, 0}, 1},
    {"code 7 with 1010 at two cells and 0 elsewhere", 2, {0, 0}, {1,7, 1,1}, {1, 1}, 0, {0, 0},
     {{0.1f, 0.1f, 0.1f},
      {0.9f, 0.9f, 0.9f}},
     {0, 0, 0}, {}, {10, 9, 50}, {}, {1010.0f, 1010.0f, 0.0f},
     {1, 0, 0}, 1},
    {"code 7 with 0 everywhere forbids and marks nothing", 2, {0, 0}, {1,7, 1,1}, {1, 1}, 0, {0, 0},
     {{0.1f, 0.1f},
      {0.9f, 0.9f}},
     {0, 0}, {}, {10, 50}, {}, {0.0f, 0.0f},
     {0, 0}, 0},
    {"fixed cells copy, outside cells get -9999, -9900 cells are not written", 2, {0, 0}, {1,1, 1,1}, {1, 1}, 0,
     {0, 0},
     {{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
      {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f}},
     {0, 0, 0, 0, 0, 0}, {-9998, -9901, -9999, -10020, -9900, -5000}, {}, {}, {},
     {0, 0, -9999, -9999, 5, 1}, 0},
};
// clang-format on

TEST(AllocateCells, DrawnCases)
{
    for (const PassCase& c : passCases) {
        SCOPED_TRACE(c.name);
        ModelState s;
        AllocationCache cache;
        setUpRow(s, c);
        prepareAllocation(s, s, s, s, s, s, cache);
        allocateCells(s, s, s, s, s, s, cache);
        EXPECT_EQ(row(s.newLandUse), c.expected);
        EXPECT_EQ(cache.autonomousCodeMet, c.expectedAutonomous == 1);

        int count[maxLandUseTypes];
        test::literalCountCells(s, count);
        for (int k = 0; k < c.types; ++k) EXPECT_EQ(cache.typeCount[k], count[k]) << "type " << k;
    }
}

TEST(AllocateCells, CellWithoutOpenTypeStopsTheRun)
{
    // clang-format off
    PassCase c = {"", 2, {0, 0}, {0,0, 1,1}, {1, 1}, 0, {0, 0},
                  {{0.5f, 0.5f},
                   {0.6f, 0.5f}},
                  {1, 0}, {}, {}, {}, {}, {}, 0};
    // clang-format on
    for (int unchanged : {0, 2}) {
        SCOPED_TRACE("unchangedDemandCount " + std::to_string(unchanged));
        test::WorkingDirectory dir;
        ModelState s;
        AllocationCache cache;
        c.unchanged = unchanged;
        setUpRow(s, c);
        test::openTestLog(s);
        RunOutcome ended = test::expectRunFailure(s, [&] {
            prepareAllocation(s, s, s, s, s, s, cache);
            allocateCells(s, s, s, s, s, s, cache);
        });
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        EXPECT_EQ(s.logFile, nullptr);
        EXPECT_EQ(test::readFile("log.fil"),
                  "\n too many constraints defined: allow.txt and the age rules leave no land-use type open to the "
                  "cell at row 0, column 1 (counted from 0), which holds land use 0 in cov_all.1 at age 0 \n");
    }

    // A cell held by elasticity 1 needs no open type.
    ModelState held;
    AllocationCache heldCache;
    c.unchanged = 0;
    c.elasticity = {1, 0};
    c.direction = {0, 1};
    setUpRow(held, c);
    prepareAllocation(held, held, held, held, held, held, heldCache);
    allocateCells(held, held, held, held, held, held, heldCache);
    EXPECT_EQ(row(held.newLandUse), (std::vector<int>{1, 0}));
}

TEST(AllocateCells, OpenTypesThatAllScoreAtMostMinusThreeStopTheRun)
{
    // clang-format off
    PassCase c = {"", 2, {0, 0}, {1,1, 1,1}, {1, 1}, 2, {0, 0},
                  {{0.5f, -2.5f},
                   {0.5f, -3.5f}},
                  {0, 0}, {}, {}, {}, {}, {}, 0};
    // clang-format on
    ModelState s;
    AllocationCache cache;
    setUpRow(s, c);
    prepareAllocation(s, s, s, s, s, s, cache);
    allocateCells(s, s, s, s, s, s, cache);
    // A later pass whose iteration variables push every score of the second
    // cell to -3 or below stops the run, also in a year of unchanged demand.
    s.iterationVariable[0][0] = -3.5f;
    s.iterationVariable[0][1] = 0.5f;
    const Error error = test::expectError([&] { allocateCells(s, s, s, s, s, s, cache); });
    EXPECT_EQ(error.place().row, 0);
    EXPECT_EQ(error.place().column, 1);
}

TEST(AllocateCells, AllocatedCellMustHoldALandUseType)
{
    // clang-format off
    PassCase c = {"", 2, {0, 0}, {1,1, 1,1}, {1, 1}, 0, {0, 0},
                  {{0.5f, 0.5f, 0.5f},
                   {0.5f, 0.5f, 0.5f}},
                  {-9999, 1, -9999}, {-9999, 0, 0}, {}, {}, {}, {}, 0};
    // clang-format on
    test::WorkingDirectory dir;
    ModelState s;
    AllocationCache cache;
    setUpRow(s, c);
    test::openTestLog(s);
    EXPECT_EQ(exitStatusOf(test::expectRunFailure(s, [&] { prepareAllocation(s, s, s, s, s, s, cache); }).ending), exitFatal);
    EXPECT_EQ(test::readFile("log.fil"), "\n error: the cell at row 0, column 2 is allocated (region code 0 in "
                                         "region.fil) but holds land use -9999 in cov_all.1, which is not a land-use "
                                         "type\n");
}

// The message with which fn ends the run, or "" when it returns.
std::string endingOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Error& ended) {
        return ended.message();
    }
    return "";
}

// The engine's pass against the literal one on many random study areas,
// with one thread and with several, and on one thread on each instruction
// set the processor runs.
TEST(AllocateCells, SameAsLiteralPassOnRandomStudyAreas)
{
    int fatalCases = 0;
    int autonomousCases = 0;
    struct Setting {
        int threads;
        InstructionSet set;
    };
    std::vector<Setting> settings{{1, passInstructionSet()}, {3, passInstructionSet()}};
    for (const InstructionSet& set : passInstructionSets())
        if (set.id != passInstructionSet().id) settings.push_back({1, set});
    for (const auto& [threads, set] : settings) {
        forcePassInstructionSet(set.id);
        for (unsigned seed = 1; seed <= 300; ++seed) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", " + set.name + ", seed " + std::to_string(seed));
            ModelState fast;
            fast.threads.setCount(threads);
            AllocationCache fastCache;
            ModelState literal;
            test::fillRandomCase(fast, seed);
            test::fillRandomCase(literal, seed);
            prepareAllocation(fast, fast, fast, fast, fast, fast, fastCache);
            // The literal pass marks autonomous change in the state for the
            // rest of the run; the run does so when a pass met the code.
            bool autonomousCodeMet = false;
            for (unsigned pass = 0; pass < 3; ++pass) {
                test::setRandomIterationVariables(fast, seed * 10 + pass);
                test::setRandomIterationVariables(literal, seed * 10 + pass);
                const std::string literalEnding = endingOf([&] { test::literalAllocateCells(literal); });
                const std::string fastEnding = endingOf([&] { allocateCells(fast, fast, fast, fast, fast, fast, fastCache); });
                ASSERT_EQ(fastEnding, literalEnding) << "pass " << pass;
                autonomousCodeMet = autonomousCodeMet || fastCache.autonomousCodeMet;
                ASSERT_EQ(int(autonomousCodeMet), literal.autonomousChangePresent) << "pass " << pass;
                if (!literalEnding.empty()) {
                    ++fatalCases;
                    break;
                }
                for (int r = 0; r < fast.numRows; ++r)
                    for (int c = 0; c < fast.numCols; ++c)
                        ASSERT_EQ(fast.newLandUse[r][c], literal.newLandUse[r][c])
                            << "pass " << pass << ", row " << r << ", column " << c;
                int count[maxLandUseTypes];
                test::literalCountCells(literal, count);
                for (int k = 0; k < fast.numLandUseTypes; ++k)
                    ASSERT_EQ(fastCache.typeCount[k], count[k]) << "pass " << pass << ", type " << k;
            }
            autonomousCases += literal.autonomousChangePresent;
        }
        forcePassInstructionSet(0);
    }
    // The random areas reach both rare outcomes.
    EXPECT_GT(fatalCases, 10);
    EXPECT_GT(autonomousCases, 10);
}

// A random study area of 16 to 95 rows in which allocated cells at random
// places have no open type: the cells of one type may only change into
// types that driving factor 5 governs (code 5 in the whole row of allow.txt),
// and the factor is 0 at the planted cells, or 1005 with the cell younger
// than 5 years here and there. Every other type may always stay. With
// `landUseFaults`, some allocated cells also hold a land use that is not a
// type, or a region code that is not a region of the model. Returns the
// rows of the planted cells.
std::vector<int> fillFaultyArea(ModelState& s, unsigned seed, bool landUseFaults)
{
    std::mt19937 random(seed);
    const auto below = [&](int n) { return int(random() % unsigned(n)); };
    const int types = 2 + below(3);
    s.numLandUseTypes = types;
    s.numRegions = 1;
    s.numRows = 16 + below(80);
    s.numCols = 1 + below(24);
    s.numDrivers = 8;
    s.yearIndex = 3;
    s.regionFileName = "region.fil";
    s.regionSpecificRegression = below(2);
    allocateGrids(s, s, s);

    const float elasticities[] = {0.0f, 0.5f, 1.0f, 1.2f};
    const int codes[] = {1, 1, 1, 0, 5, 1003, -104};
    const int trap = below(types);
    for (int k = 0; k < types; ++k) {
        s.elasticity[k] = elasticities[below(4)];
        s.demandDirection[0][k] = below(3) - 1;
        s.iterationVariable[0][k] = float(below(17) - 8) / 8.0f;
        for (int to = 0; to < types; ++to)
            s.conversionMatrix[k][to] = k == trap ? 5 : k == to ? 1 : codes[below(7)];
    }
    s.unchangedDemandCount[0] = below(3) == 0 ? types : 0;

    const int regionCodes[] = {0, 0, 0, 0, 0, 0, 0, 0, -9998, -9999, -9900, -10005};
    for (int row = 0; row < s.numRows; ++row)
        for (int col = 0; col < s.numCols; ++col) {
            s.regionGrid[row][col] = regionCodes[below(12)];
            s.landUse[row][col] = below(types);
            s.newLandUse[row][col] = below(types + 2) - 1;
            s.ageGrid[row][col] = below(13);
            s.driverLayers[5][row][col] = below(40) == 0 ? 1005.0f : 1.0f;
            for (int k = 0; k < types; ++k)
                s.suitability[k][row][col] = below(60) == 0 ? -5.0f : float(below(9)) / 8.0f;
        }
    std::vector<int> plantedRows;
    for (int n = 1 + below(4); n > 0; --n) {
        const int row = below(s.numRows);
        const int col = below(s.numCols);
        plantedRows.push_back(row);
        s.regionGrid[row][col] = 0;
        s.landUse[row][col] = trap;
        s.driverLayers[5][row][col] = 0.0f;
    }
    if (landUseFaults) {
        plantedRows.clear();
        for (int n = 1 + below(3); n > 0; --n) {
            const int row = below(s.numRows);
            const int col = below(s.numCols);
            plantedRows.push_back(row);
            if (s.regionSpecificRegression == 1 && below(2) == 0) {
                s.regionGrid[row][col] = 1 + below(3);
            } else {
                const int notATypes[] = {-9999, -1, types, 42};
                s.regionGrid[row][col] = 0;
                s.landUse[row][col] = notATypes[below(4)];
            }
        }
    }
    return plantedRows;
}

// Which third of the rows a row lies in.
int thirdOf(const ModelState& s, int row) { return row * 3 / s.numRows; }

// Random areas with cells that have no open type, scattered over the row
// blocks of the threads: the pass stops at the same cell, the first in row
// order, on one thread and on three, and the literal pass stops there too.
TEST(AllocateCells, FirstCellWithoutOpenTypeIsTheSameOnAnyThreadCount)
{
    int stopped = 0, beyondFirstThird = 0, inSeveralThirds = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ModelState literal;
        fillFaultyArea(literal, seed, false);
        const std::string literalEnding = endingOf([&] { test::literalAllocateCells(literal); });
        for (int threads : {1, 3}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            ModelState fast;
            fast.threads.setCount(threads);
            AllocationCache fastCache;
            fillFaultyArea(fast, seed, false);
            const std::string fastEnding = endingOf([&] {
                prepareAllocation(fast, fast, fast, fast, fast, fast, fastCache);
                allocateCells(fast, fast, fast, fast, fast, fast, fastCache);
            });
            ASSERT_EQ(fastEnding, literalEnding);
            ASSERT_EQ(int(fastCache.autonomousCodeMet), literal.autonomousChangePresent);
            if (!literalEnding.empty()) continue;
            for (int r = 0; r < fast.numRows; ++r)
                for (int c = 0; c < fast.numCols; ++c)
                    ASSERT_EQ(fast.newLandUse[r][c], literal.newLandUse[r][c]) << "row " << r << ", column " << c;
        }
        if (literalEnding.empty()) continue;
        ++stopped;

        // The cells without open type in order, found by the literal pass
        // with each cell it reports taken out of the study area in turn.
        bool thirds[3] = {};
        int first = -1;
        std::string ending = literalEnding;
        for (int found = 0; !ending.empty() && found < 8; ++found) {
            int row = -1, col = -1;
            ASSERT_EQ(std::sscanf(ending.c_str(),
                                  "too many constraints defined: allow.txt and the age rules leave "
                                  "no land-use type open to the cell at row %d, column %d",
                                  &row, &col),
                      2)
                << ending;
            if (first < 0) first = row;
            thirds[thirdOf(literal, row)] = true;
            literal.regionGrid[row][col] = -9999;
            ending = endingOf([&] { test::literalAllocateCells(literal); });
        }
        beyondFirstThird += thirdOf(literal, first) > 0;
        inSeveralThirds += int(thirds[0]) + int(thirds[1]) + int(thirds[2]) > 1;
    }
    EXPECT_GT(stopped, 80);
    EXPECT_GT(beyondFirstThird, 20);
    EXPECT_GT(inSeveralThirds, 60);
}

// Random areas whose allocated cells hold land uses or region codes that
// the model does not have: the first of them in row order is reported, on
// any thread count, before any pass.
TEST(AllocateCells, FirstAllocatedCellOfNoTypeOrRegionIsTheSameOnAnyThreadCount)
{
    int beyondFirstThird = 0, inSeveralThirds = 0;
    for (unsigned seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string endings[2];
        for (int threads : {1, 3}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            ModelState s;
            s.threads.setCount(threads);
            AllocationCache cache;
            const std::vector<int> plantedRows = fillFaultyArea(s, seed, true);
            // The first allocated cell, in row order, with a land use that
            // is not a type or, under region-specific regression, a region
            // code other than 0.
            int row = -1, col = -1;
            for (int r = 0; r < s.numRows && row < 0; ++r)
                for (int c = 0; c < s.numCols && row < 0; ++c) {
                    const int g = s.regionGrid[r][c];
                    const int use = s.landUse[r][c];
                    if (g > -9900 &&
                        (use < 0 || use >= s.numLandUseTypes || (s.regionSpecificRegression == 1 && g != 0))) {
                        row = r;
                        col = c;
                    }
                }
            ASSERT_GE(row, 0);
            const int use = s.landUse[row][col];
            const std::string expected =
                use < 0 || use >= s.numLandUseTypes
                    ? format("error: the cell at row %d, column %d is allocated (region code %d in region.fil) but "
                             "holds land use %d in cov_all.2, which is not a land-use type",
                             row, col, s.regionGrid[row][col], use)
                    : format("error: region code %d at row %d, column %d of region.fil is not a region of the model",
                             s.regionGrid[row][col], row, col);
            endings[threads == 3] = endingOf([&] { prepareAllocation(s, s, s, s, s, s, cache); });
            ASSERT_EQ(endings[threads == 3], expected);
            if (threads == 3) {
                bool thirds[3] = {};
                for (int r : plantedRows) thirds[thirdOf(s, r)] = true;
                beyondFirstThird += thirdOf(s, row) > 0;
                inSeveralThirds += int(thirds[0]) + int(thirds[1]) + int(thirds[2]) > 1;
            }
        }
    }
    EXPECT_GT(beyondFirstThird, 30);
    EXPECT_GT(inSeveralThirds, 30);
}

} // namespace
} // namespace orvane
