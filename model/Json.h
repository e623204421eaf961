#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orvane {

// A JSON value whose objects keep their keys in the order they were put in
// (nlohmann-json), as the JSON outputs list them.
using Json = nlohmann::ordered_json;

// A figure as JSON: the number, or null when it is not finite (NaN, an
// infinity) or missing (0 / 0 of the comparisons).
Json jsonNumber(double value);
Json jsonNumber(const std::optional<double>& value);

// The text of a JSON output: indented by two spaces, with a line end at the
// end. A double is written in the fewest digits that read back to the same
// double (1.0, 0.1, 1e-300). A string is written as UTF-8 with '"', '\' and
// the control characters escaped; bytes that are not UTF-8 (a name in
// Latin-1, a cut sequence) are each replaced by U+FFFD, as Python's
// bytes.decode("utf-8", "replace") replaces them, so that the text is always
// valid JSON.
std::string jsonText(const Json& value);

} // namespace orvane
