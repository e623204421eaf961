#include "compare/Comparison.h"
#include "model/Error.h"
#include "support/GridCells.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using test::contains;
using test::expectError;
using test::setCells;

constexpr int X = -9999;

ComparedMaps mapsOf(int numTypes, const IntGrid& reference, const IntGrid& simulated, const IntGrid* initial = nullptr)
{
    ComparedMaps maps;
    maps.numTypes = numTypes;
    maps.reference = &reference;
    maps.simulated = &simulated;
    maps.initial = initial;
    maps.referenceName = "observed.5";
    maps.simulatedName = "cov_all.5";
    maps.initialName = "cov_all.0";
    return maps;
}

// Two 4 x 4 maps of three types; every figure below is worked out by hand
// from the confusion matrix.
TEST(Comparison, TwoMapFiguresOfADrawnCase)
{
    IntGrid reference, simulated;
    reference.allocate(4, 4);
    simulated.allocate(4, 4);
    // clang-format off
    setCells(reference, {{0, 0, 1, 1},
                         {0, 0, 1, 1},
                         {2, 2, 2, 1},
                         {2, 2, 0, 0}});
    setCells(simulated, {{0, 0, 1, 1},
                         {0, 1, 1, 1},
                         {2, 2, 1, 1},
                         {2, 0, 0, 2}});
    // clang-format on
    const Comparison c = compareMaps(mapsOf(3, reference, simulated));

    // Cell by cell (reference, simulated):
    //   row 0: (0,0) (0,0) (1,1) (1,1)
    //   row 1: (0,0) (0,1) (1,1) (1,1)
    //   row 2: (2,2) (2,2) (2,1) (1,1)
    //   row 3: (2,2) (2,0) (0,0) (0,2)
    // confusion   sim 0  1  2 | row
    //   ref 0         4  1  1 |  6
    //   ref 1         0  5  0 |  5
    //   ref 2         1  1  3 |  5
    //   column        5  7  4 | 16
    const std::vector<std::int64_t> confusion = {4, 1, 1, 0, 5, 0, 1, 1, 3};
    EXPECT_EQ(c.cells, 16);
    EXPECT_EQ(c.confusion, confusion);

    // Po = 12/16; Pe = (6*5 + 5*7 + 5*4)/256 = 85/256;
    // Pmax = (min(6,5) + min(5,7) + min(5,4))/16 = 14/16.
    EXPECT_DOUBLE_EQ(c.agreement, 12.0 / 16.0);
    EXPECT_DOUBLE_EQ(c.expectedAgreement, 85.0 / 256.0);
    EXPECT_DOUBLE_EQ(c.maximumAgreement, 14.0 / 16.0);
    // kappa = (192 - 85)/(256 - 85); Klocation = (192 - 85)/(224 - 85);
    // Khisto = (224 - 85)/(256 - 85), all in 256ths.
    ASSERT_TRUE(c.kappa && c.kappaLocation && c.kappaHisto);
    EXPECT_DOUBLE_EQ(*c.kappa, 107.0 / 171.0);
    EXPECT_DOUBLE_EQ(*c.kappaLocation, 107.0 / 139.0);
    EXPECT_DOUBLE_EQ(*c.kappaHisto, 139.0 / 171.0);
    EXPECT_DOUBLE_EQ(*c.kappaLocation * *c.kappaHisto, *c.kappa);

    // Q = (|6-5| + |5-7| + |5-4|)/2/16 = 2/16.
    // A = (min(6-4, 5-4) + min(5-5, 7-5) + min(5-3, 4-3))/16 = 2/16.
    // Q + A = 4/16 = 1 - Po.
    EXPECT_DOUBLE_EQ(c.quantityDisagreement, 2.0 / 16.0);
    EXPECT_DOUBLE_EQ(c.allocationDisagreement, 2.0 / 16.0);
    EXPECT_DOUBLE_EQ(c.quantityDisagreement + c.allocationDisagreement, 1.0 - c.agreement);
    // Exchange: pairs (0,1) 2*min(1,0), (0,2) 2*min(1,1), (1,2) 2*min(0,1):
    // 2/16; the shift is what is left, 0.
    EXPECT_DOUBLE_EQ(c.exchange, 2.0 / 16.0);
    EXPECT_DOUBLE_EQ(c.shift, 0.0);

    // Per type: shares, |row - col|, 2 min(row - p, col - p), p/row, p/col.
    struct Expected {
        double reference, simulated, quantity, allocation, producers, users;
    };
    const Expected expected[] = {
        {6 / 16.0, 5 / 16.0, 1 / 16.0, 2 / 16.0, 4 / 6.0, 4 / 5.0},
        {5 / 16.0, 7 / 16.0, 2 / 16.0, 0 / 16.0, 5 / 5.0, 5 / 7.0},
        {5 / 16.0, 4 / 16.0, 1 / 16.0, 2 / 16.0, 3 / 5.0, 3 / 4.0},
    };
    ASSERT_EQ(c.types.size(), 3u);
    double quantitySum = 0.0, allocationSum = 0.0;
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE("type " + std::to_string(g));
        const TypeFigures& t = c.types[std::size_t(g)];
        EXPECT_DOUBLE_EQ(t.referenceShare, expected[g].reference);
        EXPECT_DOUBLE_EQ(t.simulatedShare, expected[g].simulated);
        EXPECT_DOUBLE_EQ(t.quantity, expected[g].quantity);
        EXPECT_DOUBLE_EQ(t.allocation, expected[g].allocation);
        EXPECT_DOUBLE_EQ(t.producersAccuracy.value(), expected[g].producers);
        EXPECT_DOUBLE_EQ(t.usersAccuracy.value(), expected[g].users);
        quantitySum += t.quantity;
        allocationSum += t.allocation;
    }
    // Summed over the types they are twice Q and twice A.
    EXPECT_DOUBLE_EQ(quantitySum, 2 * c.quantityDisagreement);
    EXPECT_DOUBLE_EQ(allocationSum, 2 * c.allocationDisagreement);
    EXPECT_FALSE(c.withInitial);
}

// Figures that come out in special ways, each worked out by hand.
TEST(Comparison, SpecialCasesOfTheFigures)
{
    struct Case {
        const char* name;
        std::vector<int> reference, simulated;
        int numTypes;
        double agreement, quantity, allocation, exchange, shift;
        std::optional<double> kappa, kappaLocation, kappaHisto;
        int typeWithoutUsers; // a type the simulation lacks: user's accuracy 0/0
    };
    const std::optional<double> none;
    const Case cases[] = {
        // A cycle 0 -> 1 -> 2 -> 0 of misplaced cells: no quantity
        // disagreement, the allocation disagreement all shift.
        // confusion [[1,1,0],[0,0,1],[1,0,0]]: rows 2,1,1; columns 2,1,1;
        // Po 1/4, Pe 6/16, Pmax 4/4; A = (1 + 1 + 1)/4; exchange 0.
        // kappa = (4 - 6)/(16 - 6) = -0.2, Klocation the same, Khisto 1.
        {"cycle", {0, 1, 2, 0}, {1, 2, 0, 0}, 3, 0.25, 0.0, 0.75, 0.0, 0.75, -0.2, -0.2, 1.0, -1},
        // A simulation of one type: rows 2,2, columns 4,0; S = 8, M = 2,
        // n = 4: kappa (8 - 8)/(16 - 8) = 0, Pmax = Pe so Klocation 0/0,
        // Khisto (8 - 8)/(16 - 8) = 0. Q = (2 + 2)/2/4, A = 0.
        {"one simulated type", {0, 0, 1, 1}, {0, 0, 0, 0}, 2, 0.5, 0.5, 0.0, 0.0, 0.0, 0.0, none, 0.0, 1},
        // One type in both maps: Pe = 1, every kappa 0/0.
        {"one type", {1, 1, 1}, {1, 1, 1}, 2, 1.0, 0.0, 0.0, 0.0, 0.0, none, none, none, 0},
        // Two types swapped in pairs: all exchange.
        // confusion [[0,2],[2,0]]: Po 0, Pe 8/16, Pmax 1, A = 2/4 + 2/4.
        {"swap", {0, 0, 1, 1}, {1, 1, 0, 0}, 2, 0.0, 0.0, 1.0, 1.0, 0.0, -1.0, -1.0, 1.0, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        IntGrid reference, simulated;
        reference.allocate(1, int(k.reference.size()));
        simulated.allocate(1, int(k.simulated.size()));
        for (std::size_t i = 0; i < k.reference.size(); ++i) {
            reference.data()[i] = k.reference[i];
            simulated.data()[i] = k.simulated[i];
        }
        const Comparison c = compareMaps(mapsOf(k.numTypes, reference, simulated));
        EXPECT_DOUBLE_EQ(c.agreement, k.agreement);
        EXPECT_DOUBLE_EQ(c.quantityDisagreement, k.quantity);
        EXPECT_DOUBLE_EQ(c.allocationDisagreement, k.allocation);
        EXPECT_DOUBLE_EQ(c.exchange, k.exchange);
        EXPECT_DOUBLE_EQ(c.shift, k.shift);
        EXPECT_DOUBLE_EQ(c.quantityDisagreement + c.allocationDisagreement, 1.0 - c.agreement);
        auto same = [](const std::optional<double>& found, const std::optional<double>& expected) {
            ASSERT_EQ(found.has_value(), expected.has_value());
            if (expected) {
                EXPECT_DOUBLE_EQ(*found, *expected);
            }
        };
        same(c.kappa, k.kappa);
        same(c.kappaLocation, k.kappaLocation);
        same(c.kappaHisto, k.kappaHisto);
        for (int g = 0; g < k.numTypes; ++g)
            EXPECT_EQ(c.types[std::size_t(g)].usersAccuracy.has_value(), g != k.typeWithoutUsers) << "type " << g;
    }
}

// Three 3 x 4 maps: the outcome of every cell, worked out by hand.
TEST(Comparison, ThreeMapCountsOfADrawnCase)
{
    IntGrid initial, reference, simulated;
    initial.allocate(3, 4);
    reference.allocate(3, 4);
    simulated.allocate(3, 4);
    // clang-format off
    setCells(initial,   {{0, 0, 1, 1},
                         {0, 0, 1, 1},
                         {2, 2, 2, 2}});
    setCells(reference, {{0, 1, 1, 1},
                         {0, 2, 2, 1},
                         {2, 2, 0, 0}});
    setCells(simulated, {{0, 1, 1, 0},
                         {1, 1, 1, 1},
                         {2, 0, 0, 2}});
    // (initial, reference, simulated) and the outcome of each cell:
    //   row 0: (0,0,0) rejection (0,1,1) hit   (1,1,1) rejection (1,1,0) false alarm
    //   row 1: (0,0,1) false al. (0,2,1) wrong (1,2,1) miss      (1,1,1) rejection
    //   row 2: (2,2,2) rejection (2,2,0) false (2,0,0) hit       (2,0,2) miss
    // clang-format on
    const ComparedMaps maps = mapsOf(3, reference, simulated, &initial);
    const Comparison c = compareMaps(maps);
    ASSERT_TRUE(c.withInitial);
    EXPECT_EQ(c.change.correctRejections, 4);
    EXPECT_EQ(c.change.hits, 2);
    EXPECT_EQ(c.change.wrongHits, 1);
    EXPECT_EQ(c.change.misses, 2);
    EXPECT_EQ(c.change.falseAlarms, 3);
    // 2 / (2 + 2 + 1 + 3).
    EXPECT_DOUBLE_EQ(c.figureOfMerit.value(), 0.25);
    // The initial map equals the reference in 7 cells, the simulation in 6:
    // here no change would have agreed better.
    EXPECT_DOUBLE_EQ(c.nullAgreement, 7.0 / 12.0);
    EXPECT_DOUBLE_EQ(c.agreement, 6.0 / 12.0);

    // Per transition, among the cells of the initial type:
    //   0 -> 1: hit (0,1,1), false alarm (0,0,1), wrong hit (0,2,1): 1/3
    //   0 -> 2: wrong hit (0,2,1): 0/1
    //   1 -> 0: false alarm (1,1,0): 0/1
    //   1 -> 2: miss (1,2,1): 0/1
    //   2 -> 0: hit (2,0,0), miss (2,0,2), false alarm (2,2,0): 1/3
    //   2 -> 1: in neither map, not listed
    struct Expected {
        int from, to, hits, misses, wrongHits, falseAlarms;
        double merit;
    };
    const Expected expected[] = {
        {0, 1, 1, 0, 1, 1, 1.0 / 3.0}, {0, 2, 0, 0, 1, 0, 0.0}, {1, 0, 0, 0, 0, 1, 0.0},
        {1, 2, 0, 1, 0, 0, 0.0},       {2, 0, 1, 1, 0, 1, 1.0 / 3.0},
    };
    ASSERT_EQ(c.transitions.size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        const TransitionMerit& t = c.transitions[k];
        SCOPED_TRACE(std::to_string(expected[k].from) + " -> " + std::to_string(expected[k].to));
        EXPECT_EQ(t.from, expected[k].from);
        EXPECT_EQ(t.to, expected[k].to);
        EXPECT_EQ(t.hits, expected[k].hits);
        EXPECT_EQ(t.misses, expected[k].misses);
        EXPECT_EQ(t.wrongHits, expected[k].wrongHits);
        EXPECT_EQ(t.falseAlarms, expected[k].falseAlarms);
        EXPECT_DOUBLE_EQ(t.figureOfMerit.value(), expected[k].merit);
    }

    IntGrid outcome;
    changeOutcomeMap(maps, outcome);
    // clang-format off
    test::expectCells(outcome, {{0, 1, 0, 4},
                                {4, 2, 3, 0},
                                {0, 4, 1, 3}});
    // clang-format on
}

// Cells left out: no data in any map, outside the study area, and fixed
// cells with excludeFixed. Nothing changed: the figure of merit is 0/0.
TEST(Comparison, CellsLeftOut)
{
    IntGrid initial, reference, simulated, region;
    for (IntGrid* grid : {&initial, &reference, &simulated, &region}) grid->allocate(2, 4);
    // clang-format off
    setCells(initial,   {{0, X, 1, 1},
                         {0, 0, 1, 1}});
    setCells(reference, {{0, 1, 1, X},
                         {0, 0, 1, 1}});
    setCells(simulated, {{X, 1, 1, 1},
                         {0, 0, 1, 1}});
    setCells(region,    {{0, 0, 0, 0},
                         {-9999, -9998, -9900, -9899}});
    // clang-format on
    ComparedMaps maps = mapsOf(2, reference, simulated, &initial);
    // Row 0: only column 2 holds a type in all three maps.
    EXPECT_EQ(compareMaps(maps).cells, 5);
    maps.region = &region;
    // Row 1: column 0 is outside the study area.
    EXPECT_EQ(compareMaps(maps).cells, 4);
    maps.excludeFixed = true;
    // Codes -9998 and -9900 are fixed; -9899 is allocated.
    const Comparison c = compareMaps(maps);
    EXPECT_EQ(c.cells, 2);
    EXPECT_EQ(c.change.correctRejections, 2);
    EXPECT_FALSE(c.figureOfMerit.has_value());
    EXPECT_TRUE(c.transitions.empty());
}

// A 3 x 5 drawing with one cell without data, compared in blocks of 1 to 8
// cells; blocks of 2, 3 and 4 leave partial blocks at the right and bottom.
TEST(Comparison, AgreementAtCoarserResolutions)
{
    IntGrid reference, simulated;
    reference.allocate(3, 5);
    simulated.allocate(3, 5);
    // clang-format off
    setCells(reference, {{0, 1, 1, 0, 1},
                         {1, 0, 0, 0, 1},
                         {0, 0, 1, 1, X}});
    setCells(simulated, {{1, 0, 0, 0, 1},
                         {0, 1, 1, 1, 0},
                         {0, 1, 1, 1, 1}});
    // clang-format on
    const Comparison c = compareMaps(mapsOf(2, reference, simulated), {1, 2, 3, 4, 8});
    // 14 cells; reference 7 of type 0, 7 of type 1; simulation 6 and 8:
    // Q = (1 + 1)/2/14 = 1/14.
    // Factor 1: 5 cells agree (row 0: columns 3, 4; row 2: 0, 2, 3).
    // Factor 2, blocks (counts of types 0 and 1, reference / simulated):
    //   rows 0-1: columns 0-1 2,2 / 2,2 -> 4; 2-3 3,1 / 2,2 -> 3;
    //             column 4 0,2 / 1,1 -> 1
    //   row 2:    columns 0-1 2,0 / 1,1 -> 1; 2-3 0,2 / 0,2 -> 2;
    //             column 4 no cell -> 0                     total 11
    // Factor 3: columns 0-2 5,4 / 4,5 -> 8; columns 3-4 2,3 / 2,3 -> 5: 13
    // Factor 4: columns 0-3 7,5 / 5,7 -> 10; column 4 0,2 / 1,1 -> 1: 11
    // Factor 8: one block 7,7 / 6,8 -> 13 = 1 - Q.
    struct Expected {
        int factor;
        double agreement;
    };
    const Expected expected[] = {{1, 5 / 14.0}, {2, 11 / 14.0}, {3, 13 / 14.0}, {4, 11 / 14.0}, {8, 13 / 14.0}};
    ASSERT_EQ(c.resolutions.size(), std::size(expected));
    EXPECT_DOUBLE_EQ(c.resolutions[0].agreement, c.agreement);
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        const ResolutionAgreement& a = c.resolutions[k];
        SCOPED_TRACE("factor " + std::to_string(expected[k].factor));
        EXPECT_EQ(a.factor, expected[k].factor);
        EXPECT_DOUBLE_EQ(a.agreement, expected[k].agreement);
        EXPECT_DOUBLE_EQ(a.quantityDisagreement, 1.0 / 14.0);
        EXPECT_NEAR(a.allocationDisagreement, 1.0 - expected[k].agreement - 1.0 / 14.0, 1e-15);
    }
}

TEST(Comparison, ValuesThatAreNotTypesAndEmptyComparisons)
{
    struct Case {
        const char* name;
        std::vector<int> reference, simulated, initial; // initial empty: none
        std::vector<std::string> message;
    };
    const Case cases[] = {
        {"type beyond the types", {0, 1, 0, 1}, {0, 1, 0, 2}, {}, {"cov_all.5", "row 1, column 1", "2 is not a land-use type", "0 to 1"}},
        {"negative value", {0, -1, 0, 1}, {0, 1, 0, 1}, {}, {"observed.5", "row 0, column 1", "-1 is not"}},
        {"in the initial map", {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 9, 1}, {"cov_all.0", "row 1, column 0", "9 is not"}},
        {"in a cell without data elsewhere", {X, 1, 0, 1}, {-9998, 1, 0, 1}, {}, {"cov_all.5", "row 0, column 0"}},
        {"no cell in common", {X, 1, X, 1}, {0, X, 0, X}, {}, {"no cell to compare", "observed.5 and cov_all.5"}},
        {"no cell without no data", {0, 1, 0, 1}, {0, 1, 0, 1}, {X, X, X, X}, {"no cell to compare", "cov_all.0"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        IntGrid reference, simulated, initial;
        for (IntGrid* grid : {&reference, &simulated, &initial}) grid->allocate(2, 2);
        for (std::size_t i = 0; i < 4; ++i) {
            reference.data()[i] = k.reference[i];
            simulated.data()[i] = k.simulated[i];
            initial.data()[i] = k.initial.empty() ? 0 : k.initial[i];
        }
        const Error e =
            expectError([&] { compareMaps(mapsOf(2, reference, simulated, k.initial.empty() ? nullptr : &initial)); });
        for (const std::string& part : k.message) EXPECT_TRUE(contains(e.message(), part)) << e.message();
    }
}

} // namespace
} // namespace orvane
