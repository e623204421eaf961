#pragma once

#include <string>

namespace orvane {

// text as a JSON string, quotes included: '"' and '\' escaped, control
// characters as \u00XX; every other byte as it is (UTF-8 passes through).
std::string jsonString(const std::string& text);

} // namespace orvane
