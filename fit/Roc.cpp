#include "fit/Roc.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>

namespace orvane {

namespace {

// Indices of the cells ordered by score, lowest first; equal scores in cell
// order, so that the order does not depend on the sort.
std::vector<std::uint32_t> orderByScore(const std::vector<float>& scores)
{
    std::vector<std::uint32_t> order(scores.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return scores[a] < scores[b] || (scores[a] == scores[b] && a < b);
    });
    return order;
}

} // namespace

double rocArea(const std::vector<float>& scores, const std::vector<std::uint8_t>& present)
{
    // Each cell as one integer, its score in the upper 32 bits in an order
    // that is that of the floats, its class in the lowest bit: one sort of
    // plain integers orders the cells by score.
    std::vector<std::uint64_t> keys(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const float score = scores[i] == 0.0f ? 0.0f : scores[i]; // -0 ties with +0
        std::uint32_t bits;
        std::memcpy(&bits, &score, sizeof bits);
        bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
        keys[i] = (std::uint64_t(bits) << 1) | (present[i] ? 1u : 0u);
    }
    std::sort(keys.begin(), keys.end());
    // Twice the count of pairs won, so that the half of a tie stays whole.
    std::uint64_t twiceWon = 0;
    std::uint64_t absencesBelow = 0;
    std::uint64_t presences = 0;
    std::size_t i = 0;
    while (i < keys.size()) {
        const std::uint64_t score = keys[i] >> 1;
        std::uint64_t groupPresences = 0;
        std::uint64_t groupAbsences = 0;
        for (; i < keys.size() && keys[i] >> 1 == score; ++i) {
            if (keys[i] & 1u) ++groupPresences;
            else ++groupAbsences;
        }
        twiceWon += 2 * groupPresences * absencesBelow + groupPresences * groupAbsences;
        absencesBelow += groupAbsences;
        presences += groupPresences;
    }
    const std::uint64_t absences = absencesBelow;
    if (presences == 0 || absences == 0) return std::numeric_limits<double>::quiet_NaN();
    return double(twiceWon) / 2.0 / (double(presences) * double(absences));
}

std::vector<RocPoint> rocCurve(const std::vector<float>& scores, const std::vector<std::uint8_t>& present)
{
    std::vector<std::uint32_t> order = orderByScore(scores);
    std::reverse(order.begin(), order.end());
    double presences = 0.0;
    for (std::uint8_t p : present) presences += p ? 1.0 : 0.0;
    const double absences = double(present.size()) - presences;
    std::vector<RocPoint> curve{{0.0, 0.0}};
    if (presences == 0.0 || absences == 0.0) return curve;
    double truePositives = 0.0;
    double falsePositives = 0.0;
    std::size_t i = 0;
    while (i < order.size()) {
        const float score = scores[order[i]];
        while (i < order.size() && scores[order[i]] == score) {
            if (present[order[i]]) truePositives += 1.0;
            else falsePositives += 1.0;
            ++i;
        }
        curve.push_back({falsePositives / absences, truePositives / presences});
    }
    return curve;
}

} // namespace orvane
