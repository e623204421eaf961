/*
 * Turns figures into JSON numbers, with null for non-finite or missing ones, and writes a JSON
 * value as indented text.
 */
#include "model/Json.h"

#include <cmath>

namespace orvane {

Json jsonNumber(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json jsonNumber(const std::optional<double>& value) { return value ? jsonNumber(*value) : Json(nullptr); }

std::string jsonText(const Json& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace orvane
