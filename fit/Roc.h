#pragma once

#include <cstdint>
#include <vector>

namespace orvane {

// The area under the ROC curve of scores against present (1 for a cell of
// the type, 0 otherwise): the Mann-Whitney statistic, the share of
// (presence, absence) pairs in which the presence scores higher, a tie
// counting as half. NaN without a presence or without an absence.
double rocArea(const std::vector<float>& scores, const std::vector<std::uint8_t>& present);

// Points of the ROC curve, from (0, 0) to (1, 1): one per distinct score,
// from the highest down, as (false positive rate, true positive rate).
struct RocPoint {
    double falsePositiveRate;
    double truePositiveRate;
};
std::vector<RocPoint> rocCurve(const std::vector<float>& scores, const std::vector<std::uint8_t>& present);

} // namespace orvane
