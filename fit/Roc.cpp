#include "fit/Roc.h"

#include <algorithm>
#include <cstddef>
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
    const std::vector<std::uint32_t> order = orderByScore(scores);
    // Twice the count of pairs won, so that the half of a tie stays whole.
    std::uint64_t twiceWon = 0;
    std::uint64_t absencesBelow = 0;
    std::uint64_t presences = 0;
    std::size_t i = 0;
    while (i < order.size()) {
        std::size_t end = i;
        std::uint64_t groupPresences = 0;
        std::uint64_t groupAbsences = 0;
        while (end < order.size() && scores[order[end]] == scores[order[i]]) {
            if (present[order[end]]) ++groupPresences;
            else ++groupAbsences;
            ++end;
        }
        twiceWon += 2 * groupPresences * absencesBelow + groupPresences * groupAbsences;
        absencesBelow += groupAbsences;
        presences += groupPresences;
        i = end;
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
