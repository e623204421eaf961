/*
 * Checks calculateNeighborhood, which fills one driver layer per land-use type. Each cell gets the
 * kernel-weighted share of that type around it, divided by the type's initial fraction, using the
 * weights and kernels that readNeighborhoodSettings reads from neighmat.txt. Worked grids cover
 * map edges, excluded cells and kernel edge cases, and further tests check the echo of the
 * configuration in the log and the fatal errors a faulty file gives. literalValue, a
 * neighbour-by-neighbour reference, is compared bit for bit with the layers of random areas on one
 * and three threads.
 */
#include "engine/Neighborhood.h"

#include "engine/Parallel.h"
#include "io/NeighborhoodSettings.h"
#include "model/Grids.h"
#include "support/GridCells.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace orvane::test {
namespace {

// A study area with a chosen number of types, two drivers and neighborhoodSwitch on; layer(t)
// returns the driver layer that neighborhoodLayerSlot gives for type t.
struct Area {
    WorkingDirectory dir;
    ModelState s;

    Area(int rows, int cols, int types)
    {
        s.numRows = rows;
        s.numCols = cols;
        s.numLandUseTypes = types;
        s.numDrivers = 2;
        s.neighborhoodSwitch = 1;
        allocateGrids(s, s, s);
        openTestLog(s);
    }
    FloatGrid& layer(int t) { return s.driverLayers[neighborhoodLayerSlot(s, s, t)]; }
};

// Size on one line, then (2 size + 1) squared weights of 1; size 1 gives 9 ones.
std::string onesKernel(int size)
{
    std::string text = std::to_string(size) + "\n";
    for (int i = 0; i < (2 * size + 1) * (2 * size + 1); ++i) text += "1 ";
    return text + "\n";
}

TEST(Neighborhood, EnrichmentOfTheWindowOverTheWholeMap)
{
    Area a(4, 4, 2);
    // clang-format off
    setCells(a.s.landUse, {{0, 1, 1, 1},
                           {0, 1, 1, 1},
                           {1, 1, 0, 1},
                           {1, 1, 1, 0}});
    // clang-format on
    a.s.initialFraction[0] = 0.25f;
    a.s.initialFraction[1] = 0.75f;
    writeFile("neighmat.txt", "0.3 0.5\n" + onesKernel(1) + "0\n1\n");
    // Cells off the map leave the window. Corner (0,0) sees 4 cells, 2 of them type 0, so 2 / 4 /
    // 0.25 = 2. Edge (0,1) sees 6 cells with 2 of type 0, so 2 / 6 / 0.25 = 4/3.
    calculateNeighborhood(a.s, a.s, a.s, a.s, a.s, readNeighborhoodSettings(a.s, a.s, a.s));

    // Type 0: 3 of 9 window cells inside, 2 of 4 in the corner.
    const float third = 4.0f / 3.0f, ninth = 4.0f / 9.0f, sixth = 2.0f / 3.0f, twoNinths = 8.0f / 9.0f;
    // clang-format off
    expectCells(a.layer(0), {{ 2.0f, third,  0.0f,      0.0f},
                             {third, third,  ninth,     sixth},
                             {sixth, twoNinths, twoNinths, third},
                             { 0.0f, sixth,  third,     2.0f}}, 1e-6);
    // Type 1, kernel of the cell alone: 1 / 0.75 where the cell holds type 1.
    expectCells(a.layer(1), {{0.0f, third, third, third},
                             {0.0f, third, third, third},
                             {third, third, 0.0f, third},
                             {third, third, third, 0.0f}}, 1e-6);
    // clang-format on
    EXPECT_FLOAT_EQ(a.s.neighborhoodWeight[0], 0.3f);
    EXPECT_FLOAT_EQ(a.s.neighborhoodWeight[1], 0.5f);
}

TEST(Neighborhood, OnlyNeighboursInsideTheStudyAreaCount)
{
    Area a(3, 3, 2);
    // clang-format off
    setCells(a.s.landUse,    {{    0,     0,      1},
                              {    0,     1,      1},
                              {    1,     1,      0}});
    // -9999 marks a cell outside the study area, -9998 a cell that still counts as a neighbour,
    // and -10000 a cell left out as a neighbour that still gets a value.
    setCells(a.s.regionGrid, {{    0, -9999,      0},
                              {-9998,     0,      0},
                              {    0,     0, -10000}});
    // clang-format on
    a.s.initialFraction[0] = 0.5f;
    a.s.initialFraction[1] = 0.5f;
    writeFile("neighmat.txt", "0 0\n" + onesKernel(1) + onesKernel(1));
    // Cell (1,1) counts 7 of its 9 window cells, leaving out (0,1) and (2,2); 2 of those 7 are
    // type 0, so 2 / 7 / 0.5 = 4/7.
    calculateNeighborhood(a.s, a.s, a.s, a.s, a.s, readNeighborhoodSettings(a.s, a.s, a.s));
    // The fixed cell counts and is computed; -10000 does not count but is
    // computed; only -9999 holds -9999.
    // clang-format off
    expectCells(a.layer(0), {{4.0f / 3.0f, -9999.0f, 0.0f},
                             {0.8f,  4.0f / 7.0f,     0.0f},
                             {0.5f,  0.4f,            0.0f}}, 1e-6);
    // clang-format on
}

TEST(Neighborhood, KernelEdgeCases)
{
    // clang-format off
    struct Case {
        const char* name;
        const char* neighmat; // three types
        int type;
        float expected[3][3];
    };
    // Size 0 with weight 1 gives 1 / 0.25 = 4 where a cell holds type 1. A zero weight sum gives
    // 0. Size -1 reads no weights, so the next line is type 1's kernel: size 0, weight 2, giving 2
    // / 2 / 0.25 = 4.
    const Case cases[] = {
        {"kernel of size 0 with weight 1", "0 0 0\n0 1\n0 1\n0 1\n", 1,
         {{0, 0, 4}, {0, 4, 4}, {4, 4, 0}}},
        {"all weights 0", "0 0 0\n1 0 0 0 0 0 0 0 0 0\n0 1\n0 1\n", 0,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"negative size: no weights, layer 0", "0 0 0\n-1\n0 2\n0 1\n", 0,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"the kernel after a negative size", "0 0 0\n-1\n0 2\n0 1\n", 1,
         {{0, 0, 4}, {0, 4, 4}, {4, 4, 0}}},
        {"type absent from the map", "0 0 0\n0 1\n0 1\n1 1 1 1 1 1 1 1 1 1\n", 2,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area a(3, 3, 3);
        setCells(a.s.landUse, {{0, 0, 1}, {0, 1, 1}, {1, 1, 0}});
        a.s.initialFraction[0] = 0.5f;
        a.s.initialFraction[1] = 0.25f;
        a.s.initialFraction[2] = 9.0f;
        // Layers start at 123, so every expected cell shows that it was overwritten.
        for (int t = 0; t < 3; ++t) fillCells(a.layer(t), 123.0f);
        writeFile("neighmat.txt", c.neighmat);
        calculateNeighborhood(a.s, a.s, a.s, a.s, a.s, readNeighborhoodSettings(a.s, a.s, a.s));
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(a.layer(c.type)[row][col], c.expected[row][col], 1e-6) << row << "," << col;
    }
}

TEST(Neighborhood, EchoesTheConfigurationToTheLog)
{
    Area a(2, 2, 3);
    // Type 1's size of -2 takes no weight lines, so the next 0 is type 2's size and 7.125 its
    // single weight, which the log shows as 7.12.
    writeFile("neighmat.txt", "0.3 0.5 1\n1\n1 0.5 0\n0.25 1 2\n0 0 0\n-2\n0\n7.125\n");
    calculateNeighborhood(a.s, a.s, a.s, a.s, a.s, readNeighborhoodSettings(a.s, a.s, a.s));
    EXPECT_EQ(closeAndReadLog(a.s), "\n NEIGHBORHOOD CONFIGURATION\n"
                                    "\n weights for neighborhood function:  0.30  0.50  1.00 "
                                    "\n land use: 0\n kernel size: 1\n"
                                    "1.00 0.50 0.00 \n"
                                    "0.25 1.00 2.00 \n"
                                    "0.00 0.00 0.00 \n"
                                    "\n land use: 1\n kernel size: -2\n"
                                    "\n land use: 2\n kernel size: 0\n"
                                    "7.12 \n");
    // The third weight on the first line is stored for type 2.
    EXPECT_FLOAT_EQ(a.s.neighborhoodWeight[2], 1.0f);
}

TEST(Neighborhood, FaultyConfigurationEndsTheRunNamingTheFile)
{
    struct Case {
        const char* name;
        const char* neighmat; // nullptr: no file
        const char* logEnd;
    };
    const Case cases[] = {
        {"no file", nullptr, "no file: neighmat.txt"},
        {"kernel size above 24", "0.5\n25\n", "file neighmat.txt, line 2: kernel size 25 of land use 0 is above 24\n"},
        {"short file", "0.5\n1\n1 1 1\n1 1 1\n1 1\n", "file neighmat.txt ends before"},
        {"not a number", "0.5\n0\nx\n", "file neighmat.txt, line 3: a number expected"},
        {"size not an integer", "0.5\n1.5\n", "file neighmat.txt, line 2: an integer expected"},
    };
    // Each faulty file ends the run fatally. A missing file leaves only its name in the log, and
    // the other cases name the file, most of them with the line as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area a(2, 2, 1);
        if (c.neighmat) writeFile("neighmat.txt", c.neighmat);
        RunOutcome ended = expectRunFailure(a.s, [&] { calculateNeighborhood(a.s, a.s, a.s, a.s, a.s, readNeighborhoodSettings(a.s, a.s, a.s)); });
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        std::string log = closeAndReadLog(a.s);
        if (!c.neighmat)
            EXPECT_EQ(log, c.logEnd);
        else
            EXPECT_NE(log.find(c.logEnd), std::string::npos) << log;
    }
}

// The value of one cell, summed neighbour by neighbour as the model defines it.
float literalValue(const ModelState& s, const std::vector<std::vector<float>>& kernel, int size, int t, int row,
                   int col)
{
    // Only region -9999 returns -9999; -10000 is still computed, though it never counts as a
    // neighbour.
    if (s.regionGrid[row][col] == -9999) return -9999.0f;
    // Sums in float in a fixed order, row by row and then left to right, and the layers are held
    // to those exact bits.
    float total = 0.0f, part = 0.0f;
    for (int dr = -size; dr <= size; ++dr)
        for (int dc = -size; dc <= size; ++dc) {
            int r = row + dr, c = col + dc;
            if (r < 0 || c < 0 || r >= s.numRows || c >= s.numCols) continue;
            // Neighbours with region -9999 or below drop out of both sums; -9998 still counts.
            if (s.regionGrid[r][c] <= -9999) continue;
            float w = kernel[std::size_t(dr + size)][std::size_t(dc + size)];
            total = total + w;
            if (s.landUse[r][c] == t) part = part + w;
        }
    // A window whose weights sum to zero or less gives 0, as does a negative size, whose loops
    // never run.
    return total > 0.0f ? part / total / s.initialFraction[t] : 0.0f;
}

// A random study area of three types with random kernels of the given
// sizes (type 2 taking type 0's kernel when shared), its layers computed on
// the given number of threads and compared bit for bit with the neighbour by
// neighbour sums.
void expectNeighbourByNeighbourValues(int rows, int cols, const int (&sizes)[3], bool shared, int threads)
{
    Area a(rows, cols, 3);
    a.s.threads.setCount(threads);
    // Seed 7 makes each call draw the same area and kernels for its size.
    std::mt19937 random(7);
    // Five in eight cells are plain study cells; one each of -9998, -9999 and -10000 covers every
    // region rule.
    const int codes[] = {0, 0, 0, 0, 0, -9998, -9999, -10000};
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            a.s.landUse[row][col] = int(random() % 3);
            a.s.regionGrid[row][col] = codes[random() % 8];
        }
    a.s.initialFraction[0] = 0.3f;
    a.s.initialFraction[1] = 0.45f;
    a.s.initialFraction[2] = 0.25f;
    // Weights with zeros, negatives and values that round in float.
    const float weights[] = {0.0f, 0.0f, 1.0f, 0.3f, 0.1f, -0.2f, 2.5f, 1e-3f, 0.7f};
    std::vector<std::vector<std::vector<float>>> kernels(3);
    std::string neighmat = "0.1 0.2 0.3\n";
    for (int t = 0; t < 3; ++t) {
        // A negative size has no weight rows, in the file or in the reference kernel.
        const int n = sizes[t] >= 0 ? 2 * sizes[t] + 1 : 0;
        neighmat += std::to_string(sizes[t]) + "\n";
        kernels[std::size_t(t)].assign(std::size_t(n), std::vector<float>(std::size_t(n)));
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                // When shared, type 2 copies type 0's weights, which needs equal sizes for the
                // indices to fit; every shared case sets them equal.
                float w = t == 2 && shared ? kernels[0][std::size_t(i)][std::size_t(j)] : weights[random() % 9];
                kernels[std::size_t(t)][std::size_t(i)][std::size_t(j)] = w;
                // %.9g prints enough digits for each float to read back as the same float, so the
                // file and the reference kernel agree bit for bit.
                neighmat += format("%.9g ", double(w));
            }
            neighmat += "\n";
        }
    }
    writeFile("neighmat.txt", neighmat);
    calculateNeighborhood(a.s, a.s, a.s, a.s, a.s, readNeighborhoodSettings(a.s, a.s, a.s));
    for (int t = 0; t < 3; ++t)
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col) {
                float expected = literalValue(a.s, kernels[std::size_t(t)], sizes[t], t, row, col);
                float got = a.layer(t)[row][col];
                // memcmp compares the bits, so a -0 against 0 or a differing last bit fails.
                ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                    << "type " << t << " cell " << row << "," << col << ": " << got << " vs " << expected;
            }
}

TEST(Neighborhood, RowSumsGiveTheNeighbourByNeighbourValuesBitForBitOnAnyThreadCount)
{
    struct Case {
        const char* name;
        int rows, cols;
        int sizes[3];
        bool shared; // types 0 and 2 share a kernel, and with it its totals
    };
    // A thread works through its rows in chunks of 64 rows, or of 4 times
    // the largest reach when that is more, with the reach in rows above and
    // below each chunk.
    const Case cases[] = {
        {"small reaches, a few rows", 37, 23, {2, 4, 2}, true},
        {"small reaches over several chunks", 150, 23, {2, 4, 2}, true},
        {"reach 16, chunks of 64 rows", 140, 5, {16, 1, 16}, true},
        {"reach 17, chunks of 68 rows", 220, 4, {17, -1, 3}, false},
        {"reach 24, the largest, chunks of 96 rows", 300, 3, {24, 2, 24}, true},
        {"reach 24 on a grid smaller than the kernel", 7, 5, {24, 0, 24}, false},
        {"reach 20 beyond every edge of three row blocks", 30, 4, {20, 13, 20}, true},
        {"reach 24 on a single cell", 1, 1, {24, 24, -2}, false},
    };
    // Each case runs on one thread and on three, so the split of rows among threads must not
    // change any bit.
    for (const Case& c : cases)
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
            expectNeighbourByNeighbourValues(c.rows, c.cols, c.sizes, c.shared, threads);
        }
}

} // namespace
} // namespace orvane::test
