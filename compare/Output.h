#pragma once

#include "compare/Comparison.h"

#include <string>
#include <vector>

namespace orvane {

// What the texts of a comparison name: the maps and the types.
struct ComparisonLabels {
    std::string reference, simulated, initial, region; // initial, region: empty when not given
    bool excludeFixed = false;
    std::vector<std::string> typeNames; // one per type; a missing name is "type N"
};

// The readable table: the confusion matrix, the two-map figures, the
// figures per type, the three-map counts and figures of merit, and the
// agreement per resolution. A figure that is 0 / 0 reads "n/a".
std::string comparisonTableText(const Comparison& comparison, const ComparisonLabels& labels);

// The same figures as JSON (the keys are listed in docs/files.md); numbers
// are written in the fewest digits that read back to the same double; 0 / 0
// and a figure that is not finite are null.
std::string comparisonJsonText(const Comparison& comparison, const ComparisonLabels& labels);

// The figures per type as CSV, one line per type after the heading line:
// code,name,reference_share,simulated_share,quantity,allocation,
// producers_accuracy,users_accuracy; 0 / 0 is an empty field.
std::string perTypeCsvText(const Comparison& comparison, const ComparisonLabels& labels);

} // namespace orvane
