#include "engine/Balancing.h"

#include "engine/Allocation.h"
#include "engine/Parallel.h"
#include "model/Error.h"
#include "model/Grids.h"
#include "model/Log.h"
#include "support/LiteralEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

// A study area of one row: newLandUse and regionGrid drawn cell by cell,
// demand of year index 1 per type, 0 iterations so far.
void setUpRow(ModelState& s, std::vector<int> demandTypes, std::vector<int> newLandUse, std::vector<int> region,
              std::vector<double> demand, double cellArea)
{
    s.numLandUseTypes = int(demandTypes.size());
    s.numRegions = 1;
    s.numRows = 1;
    s.numCols = int(newLandUse.size());
    s.numDrivers = 1;
    allocateGrids(s, s, s);
    s.cellArea = cellArea;
    s.yearIndex = 1;
    s.iterationCount = 7;
    s.iterationSeed = 0.05f;
    s.maxDemandType = 0;
    s.regionCellCount[0] = 0;
    for (int k = 0; k < s.numLandUseTypes; ++k) {
        s.demandTypeOf[k] = demandTypes[k];
        if (demandTypes[k] > s.maxDemandType) s.maxDemandType = demandTypes[k];
        s.demand[0][k][1] = demand[k];
        s.iterationStep[0][demandTypes[k]] = 0.05f;
    }
    for (int i = 0; i < s.numCols; ++i) {
        s.newLandUse[0][i] = newLandUse[i];
        s.regionGrid[0][i] = region.empty() ? 0 : region[i];
        if (s.regionGrid[0][i] >= -9998) ++s.regionCellCount[0];
    }
}

TEST(SetDemandDirections, DirectionsUnchangedCountStartingStepsAndLog)
{
    test::WorkingDirectory dir;
    ModelState s;
    AllocationCache cache;
    // Types 1 and 2 share demand type 1. Region of 100 cells of area 1.
    setUpRow(s, {0, 1, 1}, {0}, {}, {5.0, 50.0, 1.0}, 1.0);
    s.regionCellCount[0] = 100;
    s.demand[0][0][0] = 2.0;
    s.demand[0][1][0] = 50.0;
    s.demand[0][2][0] = 30.0;
    s.iterationSeed = 0.07f;
    test::openTestLog(s);
    setDemandDirections(s, s, s, s);

    EXPECT_EQ(s.demandDirection[0][0], 1);
    EXPECT_EQ(s.demandDirection[0][1], 0);
    EXPECT_EQ(s.demandDirection[0][2], -1);
    EXPECT_EQ(s.unchangedDemandCount[0], 1);
    // 5 % of the region takes the seed; demand type 1 gets the step of its
    // last type, 1 % of the region, not the seed of type 1's 50 %.
    EXPECT_EQ(s.iterationStep[0][0], 0.07f);
    EXPECT_EQ(s.iterationStep[0][1], 0.01f);
    EXPECT_EQ(test::closeAndReadLog(s), "cover type: 0  demand direction for region 0 is 1; demand:      5.0\n"
                                        "cover type: 1  demand direction for region 0 is 0; demand:     50.0\n"
                                        "cover type: 2  demand direction for region 0 is -1; demand:      1.0\n"
                                        "\n");

    // Every demand equal in both years: every type unchanged.
    s.demand[0][0][1] = 2.0;
    s.demand[0][2][1] = 30.0;
    setDemandDirections(s, s, s, s);
    EXPECT_EQ(s.unchangedDemandCount[0], 3);
}

TEST(BalanceDemand, AreasMeetingDemandLeaveTheVariablesAndWriteTheLine)
{
    test::WorkingDirectory dir;
    ModelState s;
    AllocationCache cache;
    // clang-format off
    setUpRow(s, {0, 1},
             {    0,     0,     1, -9999},   // newLandUse
             {    0,     0, -9998, -9999},   // region
             {5.0, 2.5}, 2.5);
    // clang-format on
    s.iterationVariable[0][0] = 0.25f;
    s.iterationVariable[0][1] = -1.5f;
    std::mt19937 expectedRandom = s.random;
    test::openTestLog(s);
    balanceDemand(s, s, s, s, s, cache);

    EXPECT_EQ(test::closeAndReadLog(s), "\n7\t     5.0\t     2.5\t*\t0.250\t-1.500\t*\t0.00\t0.00");
    EXPECT_EQ(s.iterationVariable[0][0], 0.25f);
    EXPECT_EQ(s.iterationVariable[0][1], -1.5f); // exactly 1.5 stays
    EXPECT_EQ(s.allocatedArea[1][0], 5.0);
    EXPECT_EQ(s.allocatedArea[1][1], 2.5);
    EXPECT_EQ(s.maxDeviation, 0.0f);
    EXPECT_EQ(s.totalDeviation, 0.0f);
    EXPECT_EQ(s.convergenceIndicator, 0); // percentage mode, no deviation
    // The step grows by 0.00005 in double and is stored as float.
    EXPECT_EQ(s.iterationStep[0][0], float(double(0.05f) + 0.00005));
    // One draw per demand type.
    expectedRandom.discard(2);
    EXPECT_TRUE(s.random == expectedRandom);
}

TEST(BalanceDemand, VariablesBeyondOnePointFiveAreReset)
{
    struct Case {
        float start;
        float expected;
    };
    for (Case c : {Case{1.6f, 0.0f}, Case{-1.6f, 0.0f}, Case{1.5f, 1.5f}, Case{-1.5f, -1.5f}, Case{1.4f, 1.4f}}) {
        SCOPED_TRACE(c.start);
        ModelState s;
        AllocationCache cache;
        setUpRow(s, {0}, {0, 0}, {}, {2.0}, 1.0);
        s.iterationVariable[0][0] = c.start;
        balanceDemand(s, s, s, s, s, cache);
        EXPECT_EQ(s.iterationVariable[0][0], c.expected);
    }
}

TEST(BalanceDemand, TypesOfOneDemandTypeMoveAgainstTheirJointSurplus)
{
    ModelState s;
    AllocationCache cache;
    // Both types share demand type 0: joint area 4 against demands 2 and 1.
    setUpRow(s, {0, 0}, {0, 0, 0, 1}, {}, {2.0, 1.0}, 1.0);
    s.iterationMode = 0;
    std::mt19937 generator = s.random;
    const double divisor = double(generator() % 101 + 1);
    balanceDemand(s, s, s, s, s, cache);

    const double step = double(float(double(0.05f) + 0.00005));
    EXPECT_EQ(s.iterationVariable[0][0], float(0.0 - 2.0 / (4.0 * step * divisor)));
    EXPECT_EQ(s.iterationVariable[0][1], float(0.0 - 3.0 / (4.0 * step * divisor)));
    EXPECT_EQ(s.allocatedArea[1][0], 3.0);
    EXPECT_EQ(s.allocatedArea[1][1], 1.0);
    EXPECT_EQ(s.maxDeviation, 300.0f);   // |4 - 1| / 1 x 100
    EXPECT_EQ(s.totalDeviation, 400.0f); // + |4 - 2| / 2 x 100
}

TEST(BalanceDemand, PercentageDeviationOfZeroDemandCountsCells)
{
    test::WorkingDirectory dir;
    ModelState s;
    AllocationCache cache;
    setUpRow(s, {0, 1}, {0, 0, 1, 1}, {}, {0.0, 2.0}, 1.0);
    test::openTestLog(s);
    balanceDemand(s, s, s, s, s, cache);
    const std::string log = test::closeAndReadLog(s);

    EXPECT_EQ(s.maxDeviation, 200.0f);
    EXPECT_EQ(s.totalDeviation, 200.0f);
    EXPECT_EQ(log.substr(log.size() - 15), "*\t200.00\t100.00");
    EXPECT_EQ(s.convergenceIndicator, 82); // 10 ln(100 x 100) - 10 = 82.1
}

TEST(BalanceDemand, ModesOtherThanPercentageMeasureAbsoluteDeviation)
{
    for (int mode : {1, 2, -1}) {
        SCOPED_TRACE(mode);
        ModelState s;
        AllocationCache cache;
        // Areas 20 and 20 against demands 1 and 20.
        setUpRow(s, {0, 1}, {0, 0, 1, 1}, {}, {1.0, 20.0}, 10.0);
        s.iterationMode = mode;
        s.maxAverageDeviation = 0.0f;
        balanceDemand(s, s, s, s, s, cache);
        EXPECT_EQ(s.maxDeviation, 19.0f);
        EXPECT_EQ(s.totalDeviation, 19.0f);
        EXPECT_EQ(s.convergenceIndicator, 10); // t = 9.5 truncated, 5 ln 9 = 10.99
    }
}

TEST(BalanceDemand, OutputSwitchTwoWritesNoLineAndChangesNothingElse)
{
    test::WorkingDirectory dir;
    float variables[3][2];
    int index = 0;
    for (int outputSwitch : {0, 2, -2}) {
        SCOPED_TRACE(outputSwitch);
        ModelState s;
        AllocationCache cache;
        setUpRow(s, {0, 1}, {0, 0, 0, 1}, {}, {1.0, 3.0}, 1.0);
        s.outputSwitch = outputSwitch;
        test::openTestLog(s);
        balanceDemand(s, s, s, s, s, cache);
        const std::string log = test::closeAndReadLog(s);
        EXPECT_EQ(log.empty(), outputSwitch != 0);
        variables[index][0] = s.iterationVariable[0][0];
        variables[index][1] = s.iterationVariable[0][1];
        ++index;
    }
    EXPECT_NE(variables[0][0], 0.0f);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(variables[i][0], variables[0][0]);
        EXPECT_EQ(variables[i][1], variables[0][1]);
    }
}

TEST(RandomBelow, ZeroDrawsNothing)
{
    ModelState s;
    AllocationCache cache;
    std::mt19937 before = s.random;
    EXPECT_EQ(randomBelow(s, 0), 0);
    EXPECT_TRUE(s.random == before);
}

// A run that does not seed from the clock starts from the generator's
// default seed, so its divisors are fixed: each is a draw modulo 101, plus 1,
// one draw per demand type from 0 to maxDemandType in every balancing, also
// for a demand type that no land-use type has. Checked against the published
// first outputs of the default-seeded 32-bit Mersenne Twister.
TEST(BalanceDemand, RandomDivisorsOfAFreshRunFollowTheDefaultSeededSequence)
{
    // The generator of a fresh state is the default-seeded one: its 10000th
    // output is the one the C++ standard gives.
    {
        ModelState fresh;
        fresh.random.discard(9999);
        EXPECT_EQ(fresh.random(), 4123659995u);
    }
    const unsigned long published[10] = {3499211612, 581869302,  3890346734, 3586334585, 545404204,
                                         4161255391, 3922919429, 949333985,  2715962298, 1323567403};
    // 54, 21, 51, 23, 64 in the first balancing; 44, 44, 40, 84, 77 in the second.
    double divisor[2][5];
    for (int call = 0; call < 2; ++call)
        for (int d = 0; d < 5; ++d) divisor[call][d] = double(published[call * 5 + d] % 101 + 1);

    ModelState s;

    AllocationCache cache;
    // Four types of demand types 0, 1, 3 and 4, five cells each; demand
    // type 2 has no type but still takes its draw. Surpluses of +1, -1, +2
    // and -2 cells in a region of 20 cells of area 1.
    const std::vector<int> cells = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3};
    setUpRow(s, {0, 1, 3, 4}, cells, {}, {4.0, 6.0, 3.0, 7.0}, 1.0);
    ASSERT_EQ(s.maxDemandType, 4);
    const double surplus[4] = {1.0, -1.0, 2.0, -2.0};
    const int demandType[4] = {0, 1, 3, 4};
    double step = double(0.05f);
    float expected[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(testing::Message() << "balancing " << call + 1);
        balanceDemand(s, s, s, s, s, cache);
        step = double(float(step + 0.00005));
        for (int k = 0; k < 4; ++k) {
            expected[k] = float(double(expected[k]) - surplus[k] / (20.0 * step * divisor[call][demandType[k]]));
            EXPECT_EQ(s.iterationVariable[0][k], expected[k]) << "type " << k;
        }
    }
}

std::FILE* openFile(const char* name) { return std::fopen(name, "w"); }

// Whole years of passes and balancing, engine against the literal versions,
// on many random study areas, with one thread and with several.
TEST(BalanceDemand, YearOfPassesSameAsLiteralOnRandomStudyAreas)
{
    test::WorkingDirectory dir;
    int lines = 0;
    for (int threads : {1, 4}) {
        for (unsigned seed = 1; seed <= 120; ++seed) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", seed " + std::to_string(seed));
            ModelState fast;
            fast.threads.setCount(threads);
            AllocationCache fastCache;
            ModelState literal;
            test::fillRandomCase(fast, seed);
            test::fillRandomCase(literal, seed);
            fast.logFile = openFile("fast.fil");
            literal.logFile = openFile("literal.fil");
            setDemandDirections(fast, fast, fast, fast);
            setDemandDirections(literal, literal, literal, literal);
            prepareAllocation(fast, fast, fast, fast, fast, fast, fastCache);

            for (int iteration = 0; iteration < 25; ++iteration) {
                ++fast.iterationCount;
                ++literal.iterationCount;
                bool literalEnded = false;
                bool fastEnded = false;
                try {
                    test::literalAllocateCells(literal);
                    test::literalBalanceDemand(literal);
                } catch (const Error&) {
                    literalEnded = true;
                }
                try {
                    allocateCells(fast, fast, fast, fast, fast, fast, fastCache);
                    balanceDemand(fast, fast, fast, fast, fast, fastCache);
                } catch (const Error&) {
                    fastEnded = true;
                }
                ASSERT_EQ(fastEnded, literalEnded) << "iteration " << iteration;
                if (literalEnded) break;
                for (int k = 0; k < fast.numLandUseTypes; ++k) {
                    ASSERT_EQ(fast.iterationVariable[0][k], literal.iterationVariable[0][k]) << "type " << k;
                    ASSERT_EQ(fast.allocatedArea[1][k], literal.allocatedArea[1][k]) << "type " << k;
                    ASSERT_EQ(fast.iterationStep[0][fast.demandTypeOf[k]],
                              literal.iterationStep[0][literal.demandTypeOf[k]]);
                }
                ASSERT_EQ(fast.maxDeviation, literal.maxDeviation);
                ASSERT_EQ(fast.totalDeviation, literal.totalDeviation);
                ASSERT_EQ(fast.convergenceIndicator, literal.convergenceIndicator);
                ASSERT_TRUE(fast.random == literal.random);
                ++lines;
            }
            closeLog(fast);
            closeLog(literal);
            ASSERT_EQ(test::readFile("fast.fil"), test::readFile("literal.fil"));
        }
    }
    EXPECT_GT(lines, 2000);
}

} // namespace
} // namespace orvane
