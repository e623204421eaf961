#pragma once

// Small texts the ensembles write: numbers in the fewest digits that read
// back, files written whole.

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace orvane {

// A double in the fewest digits that read back to it (0.1, 1e-300, 2).
inline std::string shortestText(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A figure in a CSV field: the fewest digits that read back, or empty when
// it is undefined or not finite.
inline std::string csvNumber(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value)) return "";
    return shortestText(*value);
}

// A member's number as its folder is named: five digits at least.
std::string memberName(int member);

// Writes text to path whole: under a temporary name, renamed when complete;
// throws StudyError naming path when it cannot.
void writeWhole(const std::string& path, const std::string& text);

// The text of a file; throws StudyError naming it when it cannot be read.
std::string readWhole(const std::string& path);

// OUTPUT/ensemble.json: where the plan of an ensemble's output folder came
// from, so that its relative paths are taken from the same folder again.
struct EnsemblePlan;
std::string planRecordText(const EnsemblePlan& plan);
void readPlanRecord(const std::string& text, const std::string& file, std::string& planFile, std::string& planFolder);

} // namespace orvane
