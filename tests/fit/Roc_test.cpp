/*
 * rocArea is checked against areas counted by hand, against a brute count over every
 * presence–absence pair on data with many ties, and for NaN when one class is missing. rocCurve is
 * checked on four scores with a tie.
 */
#include "fit/Roc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orvane {
namespace {

struct RocCase {
    std::vector<float> scores;
    std::vector<std::uint8_t> present;
    double area; // counted by hand: pairs won, ties as half
};

TEST(Roc, AreaCountsPairsWithTiesAsHalf)
{
    const RocCase cases[] = {
        {{1, 2, 3, 4}, {0, 0, 1, 1}, 1.0},
        {{1, 2, 3, 4}, {1, 1, 0, 0}, 0.0},
        {{5, 5, 5, 5}, {0, 1, 0, 1}, 0.5},
        {{1, 2, 2, 3}, {0, 1, 0, 1}, 3.5 / 4.0},
        {{0.3f, 0.1f, 0.2f, 0.4f, 0.2f}, {1, 0, 0, 1, 1}, 5.5 / 6.0},
        {{-1, 7, 7, 7, 0}, {1, 1, 0, 0, 0}, (0.5 + 0.5 + 1.0 + 0.0 + 0.0 + 0.0) / 6.0},
    };
    for (const RocCase& c : cases) EXPECT_DOUBLE_EQ(rocArea(c.scores, c.present), c.area);
}

TEST(Roc, AreaWithoutOneClassIsNotANumber)
{
    EXPECT_TRUE(std::isnan(rocArea({1, 2, 3}, {0, 0, 0})));
    EXPECT_TRUE(std::isnan(rocArea({1, 2, 3}, {1, 1, 1})));
}

// The rank formula against the count over every pair, on scores with many
// ties.
TEST(Roc, AreaEqualsThePairCount)
{
    // A fixed linear congruential generator, so every round is the same on every platform.
    unsigned state = 99;
    auto next = [&]() {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    };
    for (int round = 0; round < 5; ++round) {
        std::vector<float> scores;
        std::vector<std::uint8_t> present;
        for (int i = 0; i < 300; ++i) {
            // Only 20 distinct scores, multiples of 0.25 from 0 to 4.75, so 300 cells have many
            // ties. About one in three cells is a presence.
            scores.push_back(float(next() % 20) / 4.0f);
            present.push_back(next() % 3 == 0 ? 1 : 0);
        }
        double won = 0.0, pairs = 0.0;
        for (std::size_t i = 0; i < scores.size(); ++i)
            for (std::size_t j = 0; j < scores.size(); ++j)
                if (present[i] && !present[j]) {
                    pairs += 1.0;
                    won += scores[i] > scores[j] ? 1.0 : scores[i] == scores[j] ? 0.5 : 0.0;
                }
        EXPECT_DOUBLE_EQ(rocArea(scores, present), won / pairs);
    }
}

TEST(Roc, CurveRunsFromOriginToOneOneByDistinctScores)
{
    // Scores 0.9 (P), 0.5 (P), 0.5 (N), 0.1 (N). The origin comes first, then one point per
    // distinct score from the highest down: after 0.9, TPR 0.5; after the tied 0.5s, TPR 1 and FPR
    // 0.5; after 0.1, (1, 1).
    const std::vector<RocPoint> curve = rocCurve({0.9f, 0.5f, 0.5f, 0.1f}, {1, 1, 0, 0});
    ASSERT_EQ(curve.size(), 4u);
    const double expected[4][2] = {{0, 0}, {0, 0.5}, {0.5, 1}, {1, 1}};
    for (std::size_t i = 0; i < curve.size(); ++i) {
        EXPECT_DOUBLE_EQ(curve[i].falsePositiveRate, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(curve[i].truePositiveRate, expected[i][1]) << i;
    }
}

} // namespace
} // namespace orvane
