/*
 * The tests check how cells are chosen for fitting and the regression file that stores the result.
 * changeableCells selects the cells by region code, land-use type and missing candidate values.
 * drawSample, drawSpacedSample and balancedSample reduce that pool and are checked for being the
 * same on every run, having no repeats, being sorted, being uniform, keeping their spacing and
 * being balanced. The last test writes alloc1.reg with regressionFileText and reads it back
 * through the model's readers to confirm each value comes back exactly.
 */
#include "fit/Output.h"
#include "fit/Sample.h"
#include "io/MainParameters.h"
#include "io/RegressionParameters.h"
#include "model/ModelState.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace orvane {
namespace {

// A 2 x 3 study: region codes, land use and two drivers.
struct SmallMaps {
    IntGrid region, landUse;
    FloatGrid d0, d1;
    // Points at the grids above. A copy of SmallMaps would still point at the original object's
    // grids, so each case builds its own.
    StudyMaps maps;

    SmallMaps(const std::vector<int>& regionCodes, const std::vector<int>& types, const std::vector<float>& v0,
              const std::vector<float>& v1)
    {
        region.allocate(2, 3);
        landUse.allocate(2, 3);
        d0.allocate(2, 3);
        d1.allocate(2, 3);
        for (int i = 0; i < 6; ++i) {
            region.data()[i] = regionCodes[std::size_t(i)];
            landUse.data()[i] = types[std::size_t(i)];
            d0.data()[i] = v0[std::size_t(i)];
            d1.data()[i] = v1[std::size_t(i)];
        }
        maps.numRows = 2;
        maps.numCols = 3;
        maps.numLandUseTypes = 2;
        maps.region = &region;
        maps.landUse = &landUse;
        maps.drivers = {&d0, &d1};
    }
};

struct CellsCase {
    const char* name;
    std::vector<int> region, types;
    std::vector<float> d0, d1;
    std::vector<int> candidates;
    std::vector<std::int32_t> usable;
    std::size_t changeable, missing;
};

TEST(Sample, OnlyChangeableCellsWithAllCandidatesAreUsable)
{
    const CellsCase cases[] = {
        {"all changeable", {0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1}, {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}, {0, 1},
         {0, 1, 2, 3, 4, 5}, 6, 0},
        {"fixed, outside and unassigned codes", {-9998, 0, -9999, 0, -5, 0}, {0, 1, 0, 1, 0, 1}, {1, 2, 3, 4, 5, 6},
         {1, 1, 1, 1, 1, 1}, {0, 1}, {1, 3, 5}, 3, 0},
        {"no land-use type", {0, 0, 0, 0, 0, 0}, {0, -9999, 2, 1, 0, 1}, {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1},
         {0, 1}, {0, 3, 4, 5}, 4, 0},
        {"-9999 in a candidate", {0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1}, {1, -9999, 3, 4, 5, 6},
         {1, 1, 1, -9999, 1, 1}, {0, 1}, {0, 2, 4, 5}, 6, 2},
        {"-9999 in a driver that is no candidate", {0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1}, {1, -9999, 3, 4, 5, 6},
         {1, 1, 1, -9999, 1, 1}, {1}, {0, 1, 2, 4, 5}, 6, 1},
    };
    for (const CellsCase& c : cases) {
        SmallMaps m(c.region, c.types, c.d0, c.d1);
        const ChangeableCells cells = changeableCells(m.maps, c.candidates);
        EXPECT_EQ(cells.usable, c.usable) << c.name;
        EXPECT_EQ(cells.changeable, c.changeable) << c.name;
        EXPECT_EQ(cells.missing, c.missing) << c.name;
    }
}

TEST(Sample, DrawIsReproducibleAndWithoutReplacement)
{
    std::vector<std::int32_t> pool;
    // Values 1, 4, 7, ..., so a drawn cell cannot be mistaken for its index in the pool.
    for (int i = 0; i < 1000; ++i) pool.push_back(3 * i + 1);
    const std::vector<std::int32_t> first = drawSample(pool, 100, 42);
    EXPECT_EQ(first, drawSample(pool, 100, 42));
    EXPECT_NE(first, drawSample(pool, 100, 43));
    ASSERT_EQ(first.size(), 100u);
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_EQ(std::set<std::int32_t>(first.begin(), first.end()).size(), 100u);
    for (std::int32_t cell : first) EXPECT_TRUE(std::binary_search(pool.begin(), pool.end(), cell)) << cell;
    // Not just the start of the pool.
    EXPECT_GT(first.back(), pool[199]);
}

TEST(Sample, DrawOfAsManyOrMoreTakesThePool)
{
    const std::vector<std::int32_t> pool{2, 5, 9};
    // Asking for as many cells as the pool holds, or more, gives back the whole pool in its order.
    EXPECT_EQ(drawSample(pool, 3, 1), pool);
    EXPECT_EQ(drawSample(pool, 10, 1), pool);
}

// Every cell of a draw is equally likely: over many seeds each of 10 cells
// is drawn about as often as the others.
TEST(Sample, DrawIsUniform)
{
    std::vector<std::int32_t> pool{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<int> counts(10, 0);
    for (std::uint64_t seed = 0; seed < 4000; ++seed)
        for (std::int32_t cell : drawSample(pool, 3, seed)) ++counts[std::size_t(cell)];
    // 1200 expected per cell; 5 standard deviations is about 145.
    for (int c : counts) EXPECT_NEAR(c, 1200, 150);
}

TEST(Sample, SpacedDrawKeepsTheDistance)
{
    const int rows = 20, cols = 30;
    std::vector<std::int32_t> pool;
    // Cells with cell % 7 == 3 are left out, so the pool has gaps.
    for (std::int32_t cell = 0; cell < rows * cols; ++cell)
        if (cell % 7 != 3) pool.push_back(cell);
    for (double distance : {1.0, 1.5, 2.0, 3.2, 6.0}) {
        // Asking for 100000, far more than the pool, makes the spaced draw go on until no cell can
        // be added.
        const std::vector<std::int32_t> cells = drawSpacedSample(pool, 100000, 8, rows, cols, distance);
        EXPECT_EQ(cells, drawSpacedSample(pool, 100000, 8, rows, cols, distance)) << distance;
        EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
        auto apart = [&](std::int32_t a, std::int32_t b) {
            // Integer division and modulo give row and column. For example, cells 31 and 2 with 30
            // columns are at (1,1) and (0,2), which are √2 apart.
            const double dr = a / cols - b / cols, dc = a % cols - b % cols;
            return std::sqrt(dr * dr + dc * dc) >= distance;
        };
        for (std::size_t i = 0; i < cells.size(); ++i)
            for (std::size_t j = i + 1; j < cells.size(); ++j)
                EXPECT_TRUE(apart(cells[i], cells[j])) << distance << ": " << cells[i] << " " << cells[j];
        // With the pool spent, every cell left out is too near one taken.
        for (std::int32_t cell : pool) {
            // Each cell left out must be closer than the distance to some cell that was taken, so
            // the draw cannot have stopped early.
            if (std::binary_search(cells.begin(), cells.end(), cell)) continue;
            bool near = false;
            for (std::int32_t taken : cells) near = near || !apart(cell, taken);
            EXPECT_TRUE(near) << distance << ": cell " << cell;
        }
        for (std::int32_t cell : cells) EXPECT_TRUE(std::binary_search(pool.begin(), pool.end(), cell));
    }
    // A distance of 1 keeps every cell apart: the draw of as many as asked.
    EXPECT_EQ(drawSpacedSample(pool, 40, 8, rows, cols, 1.0).size(), 40u);
    // At distance 1 no two distinct cells are too close, so the spacing never turns a cell away
    // and the draw matches drawSample with the same seed.
    EXPECT_EQ(drawSpacedSample(pool, 40, 8, rows, cols, 1.0), drawSample(pool, 40, 8));
}

TEST(Sample, BalancedSampleHasAsManyOfEachClass)
{
    const std::vector<std::int32_t> sample{1, 4, 6, 9, 12, 15, 20, 22, 30, 31};
    struct Case {
        std::vector<bool> present;
        std::size_t each;
    };
    // The expected count of each class is the smaller of the two class sizes: 3 presences vs 7
    // absences gives 3, 8 vs 2 gives 2, 5 vs 5 gives 5, and 0 presences gives an empty result.
    const Case cases[] = {
        {{true, false, false, true, false, false, false, true, false, false}, 3},
        {{true, true, true, true, false, true, true, true, false, true}, 2},
        {{true, false, true, false, true, false, true, false, true, false}, 5},
        {{false, false, false, false, false, false, false, false, false, false}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::int32_t> cells = balancedSample(sample, c.present, 3);
        // Exactly `each` presences and `each` absences, all taken from `sample`.
        ASSERT_EQ(cells.size(), 2 * c.each);
        std::size_t presences = 0;
        for (std::int32_t cell : cells) {
            const auto at = std::find(sample.begin(), sample.end(), cell);
            ASSERT_NE(at, sample.end());
            if (c.present[std::size_t(at - sample.begin())]) ++presences;
        }
        EXPECT_EQ(presences, c.each);
        EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
    }
}

// alloc1.reg as written reads back through the model's reader to exactly
// the values written: the constant as a double, the coefficients as floats.
TEST(RegressionFile, ValuesReadBackExactly)
{
    test::WorkingDirectory directory;
    // A minimal main.1 written so the two readers below can run.
    test::writeFile("main.1", "3 1 3 4\n2 2\n1.0 0 0\n0 1 2\n0.5 0.5 0.5\n0 0.5 1\n2000 2001\n0\n0 0\n0\n0\n0\n0.05\n");
    // Hard cases for round-tripping through text: 1/3, which has no exact decimal form; 1e-20; the
    // largest float; the negative smallest normal float; a type with no terms; and a driver that
    // appears twice.
    const std::vector<Equation> equations{
        {0, 1.0 / 3.0, {0.1f, -123456.79f, 1e-20f}, {0, 3, 2}},
        {1, -7.2e-9, {}, {}},
        {2, 2.5e12, {3.4028235e38f, -1.17549435e-38f}, {1, 1}},
    };
    test::writeFile("alloc1.reg", regressionFileText(equations, 1));
    ModelState state;
    readMainParameters(state, state);
    readRegressionParameters(state, state, state);
    for (const Equation& e : equations) {
        // Compared exactly with no tolerance. The constant is compared as a double and the
        // coefficients as floats.
        EXPECT_EQ(state.regressionConstant[0][e.type], e.constant) << e.type;
        ASSERT_EQ(state.regressionFactorCount[0][e.type], int(e.coefficients.size())) << e.type;
        for (std::size_t k = 0; k < e.coefficients.size(); ++k) {
            EXPECT_EQ(state.regressionCoefficient[0][e.type][k], e.coefficients[k]) << e.type << " " << k;
            EXPECT_EQ(state.regressionFactor[0][e.type][k], e.drivers[k]) << e.type << " " << k;
        }
    }
}

} // namespace
} // namespace orvane
