#include "inputs/Numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <system_error>

namespace orvane {

namespace {

// Checks the decimal grammar [sign] digits [. digits] [e|E [sign] digits],
// with at least one digit in the mantissa. Returns the token without a
// leading '+', which from_chars does not take.
bool decimalToken(std::string_view token, std::string_view& body)
{
    std::size_t i = 0;
    const std::size_t n = token.size();
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && token[i] >= '0' && token[i] <= '9') ++i, ++digits;
    if (i < n && token[i] == '.') {
        ++i;
        while (i < n && token[i] >= '0' && token[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < n && token[i] >= '0' && token[i] <= '9') ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    if (i != n) return false;
    body = token[0] == '+' ? token.substr(1) : token;
    return true;
}

template <class T>
bool parseReal(std::string_view token, T& value)
{
    std::string_view body;
    if (!decimalToken(token, body)) return false;
    T parsed{};
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), parsed, std::chars_format::general);
    if (end != body.data() + body.size()) return false;
    if (error == std::errc::result_out_of_range) {
        // Out of range: what strtof/strtod give. A value too small underflows
        // to 0 or a subnormal, which scanf stores; one too large becomes
        // infinite, which is not a number here.
        std::string text(body);
        if constexpr (std::is_same_v<T, float>)
            parsed = std::strtof(text.c_str(), nullptr);
        else
            parsed = std::strtod(text.c_str(), nullptr);
        if (!std::isfinite(parsed)) return false;
    } else if (error != std::errc()) {
        return false;
    }
    value = parsed;
    return true;
}

} // namespace

bool parseInt(std::string_view token, int& value)
{
    std::size_t i = 0;
    if (!token.empty() && token[0] == '+') i = 1;
    if (i == token.size()) return false;
    const char* first = token.data() + i;
    const char* last = token.data() + token.size();
    if (*first == '-' && i == 1) return false; // "+-5"
    int parsed = 0;
    auto [end, error] = std::from_chars(first, last, parsed, 10);
    if (error != std::errc() || end != last) return false;
    value = parsed;
    return true;
}

bool parseFloat(std::string_view token, float& value) { return parseReal(token, value); }
bool parseDouble(std::string_view token, double& value) { return parseReal(token, value); }

} // namespace orvane
