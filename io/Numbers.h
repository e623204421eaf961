#pragma once

#include <string_view>

namespace orvane {

// Strict parsers of one whitespace-free token. A number is what C's scanf
// reads as one, taken whole: decimal digits with an optional sign, fraction
// and exponent. "inf", "nan", hexadecimal forms and trailing characters are
// refused. Floats are rounded once to float, as strtof does.
bool parseInt(std::string_view token, int& value);
bool parseFloat(std::string_view token, float& value);
bool parseDouble(std::string_view token, double& value);

// The white space of the text files: ' ', '\t', '\n', '\v', '\f' and '\r'
// (9 to 13 and 32), in two comparisons.
inline bool isSpace(char c) { return c == ' ' || unsigned(c - '\t') <= unsigned('\r' - '\t'); }

// What a map of cells of that type holds, for messages: "an integer", "a
// number".
inline const char* kindOf(int) { return "an integer"; }
inline const char* kindOf(float) { return "a number"; }

} // namespace orvane
