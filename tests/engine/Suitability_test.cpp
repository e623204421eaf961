/*
 * Tests the per-cell suitability grids built by calculateSuitability and suitabilityOfYear. Each
 * test builds an Area, sets switches and regression terms, allocates the grids, runs the engine
 * and compares the grids or the log with expected values. literalSuitability recomputes each cell
 * term by term in the engine's mixed float and double order, so results can be compared bit for
 * bit. Several tests repeat the same area on one and on three threads, to check that the grids and
 * the first fault reported do not depend on the thread count.
 */
#include "engine/Suitability.h"
#include "run/YearSteps.h"

#include "engine/Parallel.h"
#include "model/Grids.h"
#include "support/GridCells.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace orvane::test {
namespace {

// The float nearest ln 3, so the logistic gives e/(e+1) = 3/4 = 0.75 at ln3 and 1/4 = 0.25 at
// -ln3.
constexpr float ln3 = 1.0986123f;

// A study area of rows x cols cells, all of region 0, with the grids of the
// run allocated once the switches are set.
struct Area {
    // Members are built in declaration order and destroyed in reverse, so this one is set up
    // before s and outlives it.
    WorkingDirectory dir;
    ModelState s;

    // Only sizes, one region and year index 1 are set here. Year index 1 is the suffix of the
    // prob1_<type>.1 maps written by the bit-for-bit test.
    Area(int rows, int cols, int types, int drivers)
    {
        s.numRows = rows;
        s.numCols = cols;
        s.numLandUseTypes = types;
        s.numDrivers = drivers;
        s.numRegions = 1;
        s.yearIndex = 1;
    }
    // The same state fills each role of allocateGrids. The log is opened afterwards so that fatal
    // errors land where closeAndReadLog can read them.
    void allocate()
    {
        allocateGrids(s, s, s);
        openTestLog(s);
    }
    // Maps a driver number to its slot. For example, with lowestDriverNumber 2, driver 2 is slot
    // 0.
    FloatGrid& driver(int n) { return s.driverLayers[n - s.lowestDriverNumber]; }
    FloatGrid& neighborhoodLayer(int t) { return s.driverLayers[neighborhoodLayerSlot(s, s, t)]; }
    FloatGrid& locationLayer(int t) { return s.driverLayers[locationSpecificLayerSlot(s, t)]; }
    void locationTerm(int t, float coefficient, int driverNumber)
    {
        // The count is taken by reference, so successive calls append terms 0, 1, 2, … for type t
        // in region 0. The factor stored is a driver number, not a slot.
        int& k = s.regressionFactorCount[0][t];
        s.regressionCoefficient[0][t][k] = coefficient;
        s.regressionFactor[0][t][k] = driverNumber;
        ++k;
    }
    // A term on the neighbourhood layer of type u, numbered as alloc2.reg's reader numbers it.
    void neighborhoodTerm(int t, float coefficient, int u)
    {
        int& k = s.neighborhoodFactorCount[0][t];
        s.neighborhoodCoefficient[0][t][k] = coefficient;
        // Worked example from the meta-model test: numDrivers 3, u 1 stores 4; minus
        // lowestDriverNumber 2 this is slot 2, the slot neighborhoodLayerSlot gives for type 1.
        s.neighborhoodFactor[0][t][k] = u + s.numDrivers;
        ++k;
    }
};

// The suitability of one cell, computed term by term as the model defines it.
float literalSuitability(const ModelState& s, int t, int row, int col, float valueRead)
{
    // Any negative region code is excluded and yields -9999, whatever its value (-9998, -9999,
    // -9901 in the tests).
    if (s.regionGrid[row][col] < 0) return -9999.0f;
    float value = valueRead;
    // Outside a meta-model run, the logistic of the location regression replaces the value read.
    // In a meta-model run, valueRead, the map read, is kept. z is summed in float and only the
    // exponential is taken in double.
    if (s.metaModelMode == 0) {
        float z = float(s.regressionConstant[0][t]);
        for (int k = 0; k < s.regressionFactorCount[0][t]; ++k)
            z = z + s.regressionCoefficient[0][t][k] *
                        s.driverLayers[s.regressionFactor[0][t][k] - s.lowestDriverNumber][row][col];
        double e = std::exp(double(z));
        value = float(e / (e + 1.0));
    }
    // The neighbourhood logistic is blended in only when the switch is on and probabilities are
    // not being prepared. Example: location 0.9, neighbourhood 0.5, w 0.25 gives 0.25*0.5 +
    // 0.75*0.9 = 0.8.
    if (s.neighborhoodSwitch == 1 && s.prepareProbabilityMode == 0) {
        float zn = float(s.neighborhoodConstant[0][t]);
        for (int k = 0; k < s.neighborhoodFactorCount[0][t]; ++k)
            zn = zn + s.neighborhoodCoefficient[0][t][k] *
                          s.driverLayers[s.neighborhoodFactor[0][t][k] - s.lowestDriverNumber][row][col];
        double e = std::exp(double(zn));
        float w = s.neighborhoodWeight[t];
        // (1-w)*value is a float product widened to double before the sum. The order is kept so
        // that results match the engine bit for bit.
        value = float(e / (e + 1.0) * w + double((1.0f - w) * value));
    }
    // Added only outside meta-model runs and capped above at 1.2, with no lower bound. For
    // example, 0.9 + 1*0.5 = 1.4 becomes 1.2, while 0.9 - 1.5 stays -0.6.
    if (s.metaModelMode == 0 && s.locationSpecificSwitch > 0) {
        value = value + s.driverLayers[locationSpecificLayerSlot(s, t)][row][col] * s.locationSpecificWeight[t];
        if (value > 1.2) value = 1.2f;
    }
    return value;
}

TEST(Suitability, LogisticOfTheLocationRegressionAndNoDataOutsideTheAllocatedCells)
{
    // Two types and one driver. Type 0 has constant 0 and no terms, so every included cell gets
    // L(0) = 0.5.
    Area a(3, 3, 2, 1);
    a.allocate();
    // clang-format off
    setCells(a.s.regionGrid, {{    0,     0, -9998},
                              {    0, -9999,     0},
                              {-9901,     0,     0}});
    // z of type 1 is the driver value; the excluded cells would overflow.
    setCells(a.driver(0),    {{ 0.0f,   ln3, 5000.0f},
                              { -ln3, 5000.0f, 700.0f},
                              {5000.0f, -800.0f, 2.0f}});
    // clang-format on
    a.locationTerm(1, 1.0f, 0); // type 0: constant 0 and no terms

    // The same state is passed for every parameter role.
    calculateSuitability(a.s, a.s, a.s, a.s, a.s);

    // clang-format off
    expectCells(a.s.suitability[0], {{ 0.5f,  0.5f, -9999.0f},
                                     { 0.5f, -9999.0f, 0.5f},
                                     {-9999.0f, 0.5f, 0.5f}});
    // For type 1, z is the driver value. At 700, e/(e+1) rounds to exactly 1 in float, and 700 is
    // not yet a fault. At -800, exp underflows to 0, giving 0. At 2, the value is 0.8807971.
    expectCells(a.s.suitability[1], {{ 0.5f,  0.75f, -9999.0f},
                                     { 0.25f, -9999.0f, 1.0f},
                                     {-9999.0f, 0.0f, 0.8807971f}}, 1e-6);
    // clang-format on
    EXPECT_EQ(a.s.suitability[1][1][2], 1.0f);
}

// 701 is the smallest whole value above the 700 limit. Faults sit at rows 7 and 33, and the row-7
// cell must be the one reported.
TEST(Suitability, TheFirstCellBeyond700EndsTheRunWhateverTheThreads)
{
    struct Case {
        const char* name;
        int threads;
        bool locationFault;     // 701 in the location regression at (7,3) and (33,1)
        bool neighborhoodFault; // 701 in the neighbourhood regression at (7,3) and (33,1)
        // The neighbourhood fault is in an earlier row than the location fault in the same type,
        // so row order decides, not which equation failed.
        bool neighborhoodFirst; // only the neighbourhood one at (7,3), the location one at (33,1)
        const char* message;
    };
    const char* regression =
        "\n\n error: regression cannot be calculated due to large value in cell 7,3 for land cover 1 (equation of "
        "alloc1.reg; values at the cell: sc1gr0.fil: 701) \n";
    const char* neighborhood =
        "\n\n error: nbh regression cannot be calculated due to large value in cell 7,3 for land cover 1 (equation of "
        "alloc2.reg; values at the cell: neighbourhood of land cover 0: 701) \n";
    const Case cases[] = {
        {"location, one thread", 1, true, false, false, regression},
        {"location, three threads", 3, true, false, false, regression},
        {"neighbourhood, three threads", 3, false, true, false, neighborhood},
        {"earlier neighbourhood fault before a later location fault", 3, false, false, true, neighborhood},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area a(40, 5, 2, 1);
        a.s.threads.setCount(c.threads);
        a.s.neighborhoodSwitch = 1;
        a.allocate();
        a.locationTerm(1, 1.0f, 0);
        a.neighborhoodTerm(1, 1.0f, 0);
        // Type 1's blend needs a weight; any weight would do for type 0, whose two logistics are
        // both 0.5.
        a.s.neighborhoodWeight[1] = 0.5f;
        a.s.regionGrid[2][2] = -9998;
        // 5000 would exceed 700, but the cell's region code is negative, so it must never be
        // reported.
        a.driver(0)[2][2] = 5000.0f; // excluded: never reported
        if (c.locationFault) a.driver(0)[7][3] = a.driver(0)[33][1] = 701.0f;
        if (c.neighborhoodFault) a.neighborhoodLayer(0)[7][3] = a.neighborhoodLayer(0)[33][1] = 701.0f;
        if (c.neighborhoodFirst) {
            a.neighborhoodLayer(0)[7][3] = 701.0f;
            a.driver(0)[33][1] = 701.0f;
        }

        RunOutcome ended = expectRunFailure(a.s, [&] { calculateSuitability(a.s, a.s, a.s, a.s, a.s); });
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        std::string log = closeAndReadLog(a.s);
        EXPECT_EQ(log, c.message);
        // The grid of type 0, done before, is complete: L(0) blended with L(0).
        for (int row = 0; row < 40; ++row)
            for (int col = 0; col < 5; ++col)
                ASSERT_EQ(a.s.suitability[0][row][col], row == 2 && col == 2 ? -9999.0f : 0.5f) << row << "," << col;
    }
}

// Rows are computed for all types at once, but the fault reported is still
// the first in type order: a later type failing in an earlier row does not
// hide an earlier type failing further down.
TEST(Suitability, AFaultOfAnEarlierTypeIsReportedBeforeAnEarlierRowOfALaterType)
{
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        // Three types and two drivers. Type 1 fails at row 33 through driver 0, and type 2 fails
        // at row 3 through driver 1.
        Area a(40, 5, 3, 2);
        a.s.threads.setCount(threads);
        a.allocate();
        a.locationTerm(1, 1.0f, 0);
        a.locationTerm(2, 1.0f, 1);
        a.driver(0)[33][1] = 701.0f;
        a.driver(1)[3][0] = 701.0f;

        RunOutcome ended = expectRunFailure(a.s, [&] { calculateSuitability(a.s, a.s, a.s, a.s, a.s); });
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        EXPECT_EQ(closeAndReadLog(a.s),
                  "\n\n error: regression cannot be calculated due to large value in cell 33,1 for land cover 1 "
                  "(equation of alloc1.reg; values at the cell: sc1gr0.fil: 701) \n");
        // Type 0 has no terms: L(0) everywhere.
        for (int row = 0; row < 40; ++row)
            for (int col = 0; col < 5; ++col) ASSERT_EQ(a.s.suitability[0][row][col], 0.5f) << row << "," << col;
    }
}

// Random study areas with values too large for the exponential planted in
// the driving factors and the neighbourhood layers at random cells: the
// fault reported is the first in type, row and column order, the same on one
// thread and on three, as a term-by-term sweep finds it.
TEST(Suitability, FirstFaultyCellOfRandomAreasIsTheSameOnAnyThreadCount)
{
    // Tallies over the seeds, used only to check that the random areas cover the cases. row*3/rows
    // gives the third a row lies in; for example, with 30 rows, row 12 gives 36/30 = 1.
    int faulty = 0, beyondFirstThird = 0, inSeveralThirds = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::string endings[2];
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", threads " << threads);
            // Each thread count reseeds with the same seed, so both builds draw the identical
            // area.
            std::mt19937 random(seed);
            // A whole number in [0, n) from the seeded generator.
            const auto below = [&](int n) { return int(random() % unsigned(n)); };
            // Between 16 and 60 rows and between 1 and 12 columns.
            Area a(16 + below(45), 1 + below(12), 3, 3);
            a.s.threads.setCount(threads);
            const int rows = a.s.numRows, cols = a.s.numCols;
            a.s.neighborhoodSwitch = below(2);
            a.allocate();
            // Five codes in seven are region 0; the rest are excluded.
            const int codes[] = {0, 0, 0, 0, 0, -9998, -9999};
            for (int row = 0; row < rows; ++row)
                for (int col = 0; col < cols; ++col) {
                    a.s.regionGrid[row][col] = codes[below(7)];
                    for (int slot = 0; slot < a.s.layerCount; ++slot)
                        a.s.driverLayers[slot][row][col] = float(below(9)) / 4.0f - 1.0f;
                }
            for (int t = 0; t < 3; ++t) {
                a.s.regressionConstant[0][t] = double(below(5)) - 2.0;
                // One or two location terms per type, with coefficients 0.5 to 1.5 on drivers 0 to
                // 2.
                for (int k = 1 + below(2); k > 0; --k) a.locationTerm(t, 0.5f + float(below(5)) / 4.0f, below(3));
                if (a.s.neighborhoodSwitch == 1) {
                    a.neighborhoodTerm(t, 0.5f + float(below(5)) / 4.0f, below(3));
                    a.s.neighborhoodWeight[t] = 0.5f;
                }
            }
            // Values that make every equation using them exceed 700.
            bool thirds[3] = {};
            for (int n = 1 + below(4); n > 0; --n) {
                const int row = below(rows), col = below(cols);
                thirds[row * 3 / rows] = true;
                // Without the neighbourhood switch, only the three driver slots are planted, so
                // only location regressions can fail.
                const int slot = a.s.neighborhoodSwitch == 1 ? below(a.s.layerCount) : below(3);
                // 2000 times a coefficient of at least 0.5 gives 1000. The constant (at least -2)
                // and another term (at least -1.5) bring this no lower than 996.5, still above
                // 700.
                a.s.driverLayers[slot][row][col] = 2000.0f;
            }

            // The first faulty cell, type by type, row by row, each cell
            // checking the location regression before the neighbourhood one.
            std::string expected;
            for (int t = 0; t < 3 && expected.empty(); ++t)
                for (int row = 0; row < rows && expected.empty(); ++row)
                    for (int col = 0; col < cols && expected.empty(); ++col) {
                        if (a.s.regionGrid[row][col] < 0) continue;
                        float z = float(a.s.regressionConstant[0][t]);
                        for (int k = 0; k < a.s.regressionFactorCount[0][t]; ++k)
                            z = z + a.s.regressionCoefficient[0][t][k] *
                                        a.s.driverLayers[a.s.regressionFactor[0][t][k]][row][col];
                        float zn = float(a.s.neighborhoodConstant[0][t]);
                        for (int k = 0; k < a.s.neighborhoodFactorCount[0][t]; ++k)
                            zn = zn + a.s.neighborhoodCoefficient[0][t][k] *
                                          a.s.driverLayers[a.s.neighborhoodFactor[0][t][k]][row][col];
                        const char* equation = nullptr;
                        // Within a cell, the location regression is checked before the
                        // neighbourhood one, matching the engine's report order.
                        if (z > 700.0f)
                            equation = "regression";
                        else if (a.s.neighborhoodSwitch == 1 && zn > 700.0f)
                            equation = "nbh regression";
                        if (!equation) continue;
                        expected = format("error: %s cannot be calculated due to large value in cell %d,%d for land "
                                          "cover %d (",
                                          equation, row, col, t);
                        // Counted on the three-thread build only, so each seed adds once.
                        if (threads == 3) {
                            ++faulty;
                            beyondFirstThird += row * 3 / rows > 0;
                            inSeveralThirds += int(thirds[0]) + int(thirds[1]) + int(thirds[2]) > 1;
                        }
                    }

            // With no planted value reached, the run must finish without error.
            if (expected.empty()) {
                calculateSuitability(a.s, a.s, a.s, a.s, a.s);
                continue;
            }
            const std::string ending = expectError([&] { calculateSuitability(a.s, a.s, a.s, a.s, a.s); }).message();
            // Only the prefix up to the opening parenthesis is compared; the rest of the message
            // lists the values at the cell.
            EXPECT_EQ(ending.substr(0, expected.size()), expected) << ending;
            endings[threads == 3] = ending;
        }
        // Index 0 holds the one-thread ending and index 1 the three-thread one, so the full
        // messages must match.
        EXPECT_EQ(endings[1], endings[0]) << "seed " << seed;
    }
    // Lower bounds that show the seeds produced many faults, including some past the first third
    // of rows and some with plants in several thirds.
    EXPECT_GT(faulty, 30);
    EXPECT_GT(beyondFirstThird, 15);
    EXPECT_GT(inSeveralThirds, 15);
}

TEST(Suitability, NeighbourhoodWeightBlendsTheTwoProbabilities)
{
    // Location regression L(ln 9) = 0.9, neighbourhood regression L(0) = 0.5.
    struct Case {
        float weight;
        float expected;
    };
    // With location 0.9 and neighbourhood 0.5, weights 0, 1 and 0.25 give 0.9, 0.5 and 0.25*0.5 +
    // 0.75*0.9 = 0.8.
    const Case cases[] = {{0.0f, 0.9f}, {1.0f, 0.5f}, {0.25f, 0.8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        Area a(1, 2, 1, 1);
        a.s.neighborhoodSwitch = 1;
        a.allocate();
        a.s.regressionConstant[0][0] = std::log(9.0);
        a.s.neighborhoodWeight[0] = c.weight;
        a.s.regionGrid[0][1] = -9999;
        calculateSuitability(a.s, a.s, a.s, a.s, a.s);
        EXPECT_NEAR(a.s.suitability[0][0][0], c.expected, 1e-6);
        EXPECT_EQ(a.s.suitability[0][0][1], -9999.0f);
        if (c.weight == 1.0f) {
            EXPECT_EQ(a.s.suitability[0][0][0], 0.5f);
        }
        if (c.weight == 0.0f) {
            // The constant is a double narrowed to float before exp, as the engine sums z in
            // float, so this is the exact expected bit pattern.
            double e = std::exp(double(float(std::log(9.0))));
            EXPECT_EQ(a.s.suitability[0][0][0], float(e / (e + 1.0)));
        }
    }
}

TEST(Suitability, LocationSpecificAdditionIsCappedAt1Point2AndHasNoLowerBound)
{
    // Location suitability 0.9 and a location-specific layer of 1.
    struct Case {
        const char* name;
        int neighborhoodSwitch;
        float weight;
        float expected;
    };
    // Location 0.9 plus weight times a layer of 1: 1.4 is capped to 1.2, 0.4 stays, and -0.6 stays
    // negative.
    const Case cases[] = {
        {"0.9 + 0.5 capped", 0, 0.5f, 1.2f},
        {"0.9 - 0.5", 0, -0.5f, 0.4f},
        {"0.9 - 1.5 stays negative", 0, -1.5f, -0.6f},
        {"layer behind the neighbourhood layers", 1, 0.5f, 1.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area a(1, 2, 2, 1);
        a.s.locationSpecificSwitch = 1;
        a.s.neighborhoodSwitch = c.neighborhoodSwitch;
        a.allocate();
        a.s.regressionConstant[0][1] = std::log(9.0);
        a.s.locationSpecificWeight[1] = c.weight;
        fillCells(a.locationLayer(1), 1.0f);
        a.s.regionGrid[0][1] = -9998;
        calculateSuitability(a.s, a.s, a.s, a.s, a.s);
        EXPECT_NEAR(a.s.suitability[1][0][0], c.expected, 1e-6);
        if (c.expected == 1.2f) {
            EXPECT_EQ(a.s.suitability[1][0][0], 1.2f);
        }
        EXPECT_EQ(a.s.suitability[1][0][1], -9999.0f);
        EXPECT_EQ(a.s.suitability[0][0][0], 0.5f); // weight 0 of type 0
    }
}

TEST(Suitability, PreparedMapsLeaveOutTheNeighbourhoodComponent)
{
    // Location L(0) = 0.5, neighbourhood L(3) with weight 1.
    for (int prepare : {0, 1}) {
        SCOPED_TRACE(prepare);
        Area a(2, 2, 1, 1);
        a.s.neighborhoodSwitch = 1;
        a.s.prepareProbabilityMode = prepare;
        a.allocate();
        a.s.neighborhoodConstant[0][0] = 3.0;
        a.s.neighborhoodWeight[0] = 1.0f;
        calculateSuitability(a.s, a.s, a.s, a.s, a.s);
        // Preparing keeps L(0) = 0.5. Otherwise weight 1 gives the neighbourhood L(3), about
        // 0.9526, alone.
        float expected = prepare ? 0.5f : float(std::exp(3.0) / (std::exp(3.0) + 1.0));
        expectCells(a.s.suitability[0], {{expected, expected}, {expected, expected}});
    }
}

TEST(Suitability, MetaModelRunWithoutNeighbourhoodKeepsTheMapsAsRead)
{
    Area a(2, 2, 2, 1);
    a.s.metaModelMode = 1;
    a.s.locationSpecificSwitch = 1; // not used in a meta-model run
    a.s.yearIndex = 3;
    a.allocate();
    // Ignored in a meta-model run, since the map read replaces the location logistic.
    a.s.regressionConstant[0][0] = 5.0;
    a.s.regionGrid[1][0] = -9999;
    // Maps are named prob1_<type>.<yearIndex>, here year index 3.
    writeFile("prob1_0.3", "0.25 0.7\n0.125 0.5\n");
    writeFile("prob1_1.3", "1 0\n0.3333333 1e-3\n");
    suitabilityOfYear(a.s);
    // Without the neighbourhood, the maps are kept as read, even at the cell [1][0] whose region
    // code is -9999.
    expectCells(a.s.suitability[0], {{0.25f, 0.7f}, {0.125f, 0.5f}});
    expectCells(a.s.suitability[1], {{1.0f, 0.0f}, {0.3333333f, 0.001f}});
    EXPECT_EQ(closeAndReadLog(a.s), "");
}

TEST(Suitability, MetaModelRunWithNeighbourhoodBlendsTheMapsRead)
{
    // Drivers 2 (slot 0) and the neighbourhood layers in slots 1 and 2.
    Area a(2, 2, 2, 3);
    a.s.metaModelMode = 1;
    a.s.lowestDriverNumber = 2;
    a.s.neighborhoodSwitch = 1;
    a.s.yearIndex = 2;
    a.allocate();
    // numDrivers 3 and lowest driver 2 put type 1's neighbourhood layer in slot 2.
    ASSERT_EQ(neighborhoodLayerSlot(a.s, a.s, 1), 2);
    a.s.regionGrid[0][1] = -9998;
    a.s.neighborhoodWeight[0] = 0.5f;
    a.s.neighborhoodWeight[1] = 1.0f;
    a.neighborhoodTerm(1, 1.0f, 1);
    // clang-format off
    setCells(a.neighborhoodLayer(1), {{  0.0f, 0.0f},
                                      {  ln3, -ln3}});
    // clang-format on
    writeFile("prob1_0.2", "0.25 0.7\n0.125 0.5\n");
    // Type 1 has weight 1, so the 0.9 read drops out of its blend entirely.
    writeFile("prob1_1.2", "0.9 0.9\n0.9 0.9\n");
    suitabilityOfYear(a.s);
    // Type 0: 0.5 * L(0) + 0.5 * read; type 1: L(layer of type 1).
    // clang-format off
    expectCells(a.s.suitability[0], {{0.375f, -9999.0f},
                                     {0.3125f, 0.5f}}, 1e-6);
    // Type 0 has no neighbourhood terms: 0.5*0.5 + 0.5*0.25 = 0.375 and 0.5*0.5 + 0.5*0.125 =
    // 0.3125. Type 1 is the logistic of 0 and ±ln3.
    expectCells(a.s.suitability[1], {{0.5f, -9999.0f},
                                     {0.75f, 0.25f}}, 1e-6);
    // clang-format on
}

TEST(Suitability, MissingProbabilityMapEndsTheRunAfterTheEarlierMaps)
{
    Area a(1, 2, 3, 1);
    a.s.metaModelMode = 1;
    a.s.yearIndex = 4;
    a.allocate();
    writeFile("prob1_0.4", "0.1 0.2\n");
    writeFile("prob1_1.4", "0.3 0.4\n");
    // Only types 0 and 1 have maps, so reading type 2 fails, and the log names prob1_2.4.
    RunOutcome ended = expectRunFailure(a.s, [&] { suitabilityOfYear(a.s); });
    EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
    EXPECT_EQ(closeAndReadLog(a.s), "\n prob1_2.4 not found \n");
    // Maps read before the failure stay in their grids.
    expectCells(a.s.suitability[1], {{0.3f, 0.4f}});
}

// Random study areas: every cell equals the term-by-term value bit for bit,
// with one thread and with several.
TEST(Suitability, RowsGiveTheCellByCellValuesBitForBitOnAnyThreadCount)
{
    for (int metaModel : {0, 1}) {
        std::vector<float> first;
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "meta-model " << metaModel << ", threads " << threads);
            // Both switches are on, so every term of literalSuitability is exercised.
            Area a(41, 17, 3, 4);
            a.s.threads.setCount(threads);
            a.s.neighborhoodSwitch = 1;
            a.s.locationSpecificSwitch = 1;
            a.s.metaModelMode = metaModel;
            a.allocate();
            // A fixed seed, so every build in both modes draws the same area.
            std::mt19937 random(20240611);
            std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
            const int codes[] = {0, 0, 0, 0, -9998, -9999};
            for (int row = 0; row < 41; ++row)
                for (int col = 0; col < 17; ++col) {
                    a.s.regionGrid[row][col] = codes[random() % 6];
                    for (int slot = 0; slot < a.s.layerCount; ++slot)
                        a.s.driverLayers[slot][row][col] = uniform(random);
                }
            for (int t = 0; t < 3; ++t) {
                a.s.regressionConstant[0][t] = uniform(random) * 1.7;
                a.s.neighborhoodConstant[0][t] = uniform(random) * 0.3;
                for (int k = 0; k < 6; ++k) a.locationTerm(t, uniform(random), int(random() % 4));
                for (int k = 0; k < 3; ++k) a.neighborhoodTerm(t, uniform(random), int(random() % 3));
                // Weights from 0 to 0.999.
                a.s.neighborhoodWeight[t] = float(random() % 1000) / 1000.0f;
                a.s.locationSpecificWeight[t] = uniform(random) * 0.2f;
                for (int row = 0; row < 41; ++row)
                    for (int col = 0; col < 17; ++col) a.s.suitability[t][row][col] = float(random() % 1000) / 999.0f;
            }
            // What the grids hold before: in a meta-model run the maps read.
            std::vector<std::vector<float>> before(3);
            for (int t = 0; t < 3; ++t) {
                before[t].assign(a.s.suitability[t].data(), a.s.suitability[t].data() + 41 * 17);
                if (metaModel) {
                    std::string text;
                    // Nine significant digits are enough for a float to be read back to the same
                    // value.
                    for (float value : before[t]) text += format("%.9g\n", double(value));
                    writeFile(format("prob1_%d.1", t), text);
                }
            }

            suitabilityOfYear(a.s);

            for (int t = 0; t < 3; ++t)
                for (int row = 0; row < 41; ++row)
                    for (int col = 0; col < 17; ++col) {
                        float expected = literalSuitability(a.s, t, row, col, before[t][std::size_t(row * 17 + col)]);
                        float got = a.s.suitability[t][row][col];
                        // memcmp compares bit patterns, so it also tells 0 from -0, which == would
                        // not.
                        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                            << "type " << t << " cell " << row << "," << col << ": " << got << " vs " << expected;
                        if (threads == 1) first.push_back(got);
                    }
            std::vector<float> all;
            for (int t = 0; t < 3; ++t)
                all.insert(all.end(), a.s.suitability[t].data(), a.s.suitability[t].data() + 41 * 17);
            // On the one-thread build this compares the grids with themselves; on three threads it
            // compares them with the one-thread values.
            EXPECT_EQ(std::memcmp(all.data(), first.data(), all.size() * sizeof(float)), 0);
        }
    }
}

} // namespace
} // namespace orvane::test
