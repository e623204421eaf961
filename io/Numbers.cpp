#include "io/Numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <system_error>

namespace orvane {

namespace {

// One token read in a single pass: the grammar [sign] digits [. digits]
// [e|E [sign] digits] with at least one digit in the mantissa, and, when the
// significant digits are few enough, the significand as an integer and the
// power of ten that scales it.
struct Decimal {
    bool negative = false;
    bool exact = true; // significand holds every significant digit
    std::uint64_t significand = 0;
    long exponent = 0; // value = significand * 10^exponent
};

inline bool isDigit(char c) { return unsigned(c - '0') < 10u; }

bool scanDecimal(std::string_view token, Decimal& d)
{
    const char* p = token.data();
    const char* const end = p + token.size();
    if (p != end && (*p == '+' || *p == '-')) d.negative = *p++ == '-';
    int significantDigits = 0;
    bool anyDigit = false;
    long dropped = 0; // integer digits beyond those kept
    for (; p != end && isDigit(*p); ++p) {
        anyDigit = true;
        if (d.significand == 0 && *p == '0') continue;
        if (significantDigits < 19) {
            d.significand = d.significand * 10 + std::uint64_t(*p - '0');
            ++significantDigits;
        } else {
            d.exact = false;
            ++dropped;
        }
    }
    long fractionDigits = 0;
    if (p != end && *p == '.') {
        for (++p; p != end && isDigit(*p); ++p) {
            anyDigit = true;
            if (d.significand == 0 && *p == '0') {
                ++fractionDigits;
                continue;
            }
            if (significantDigits < 19) {
                d.significand = d.significand * 10 + std::uint64_t(*p - '0');
                ++significantDigits;
                ++fractionDigits;
            } else {
                d.exact = false;
            }
        }
    }
    if (!anyDigit) return false;
    long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
        if (p == end || !isDigit(*p)) return false;
        for (; p != end && isDigit(*p); ++p)
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        if (negativeExponent) exponent = -exponent;
    }
    if (p != end) return false;
    d.exponent = exponent + dropped - fractionDigits;
    return true;
}

// Powers of ten that float and double hold exactly.
constexpr float floatPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr double doublePowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// When both the significand and the power of ten are exact in T, one IEEE
// multiplication or division rounds the value once, correctly.
template <class T> bool exactQuotient(const Decimal& d, T& value)
{
    constexpr bool isFloat = std::is_same_v<T, float>;
    constexpr std::uint64_t maxSignificand = isFloat ? (std::uint64_t(1) << 24) : (std::uint64_t(1) << 53);
    constexpr long maxPower = isFloat ? 10 : 22;
    if (!d.exact || d.significand > maxSignificand || d.exponent > maxPower || d.exponent < -maxPower) return false;
    T m = T(d.significand);
    T result;
    if constexpr (isFloat)
        result = d.exponent >= 0 ? m * floatPowers[d.exponent] : m / floatPowers[-d.exponent];
    else
        result = d.exponent >= 0 ? m * doublePowers[d.exponent] : m / doublePowers[-d.exponent];
    value = d.negative ? -result : result;
    return true;
}

template <class T>
bool parseReal(std::string_view token, T& value)
{
    Decimal decimal;
    if (!scanDecimal(token, decimal)) return false;
    if (exactQuotient(decimal, value)) return true;

    std::string_view body = token[0] == '+' ? token.substr(1) : token;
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
    const char* p = token.data();
    const char* const end = p + token.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end) return false;
    // The magnitude stops growing past the int range, so it cannot overflow.
    constexpr std::int64_t limit = std::int64_t(1) << 31;
    std::int64_t magnitude = 0;
    for (; p != end; ++p) {
        if (!isDigit(*p)) return false;
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) return false;
    }
    if (magnitude > limit - (negative ? 0 : 1)) return false;
    value = int(negative ? -magnitude : magnitude);
    return true;
}

bool parseFloat(std::string_view token, float& value) { return parseReal(token, value); }
bool parseDouble(std::string_view token, double& value) { return parseReal(token, value); }

} // namespace orvane
