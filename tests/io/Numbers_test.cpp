/*
 * Checks parseFloat, parseDouble and parseInt against the C library. Every accepted decimal token
 * must give exactly what strtof or strtod gives for it. Every refused token must make the parser
 * return false and leave the output variable as it was. A seeded run of 200000 random tokens
 * compares the bit patterns of the results, so rounding and the sign of zero must match too. A
 * table of integers checks whole decimal integers within int range and refuses everything else.
 */
#include "io/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace orvane::test {
namespace {

TEST(Numbers, RealsAreWhatScanfReadsAsANumberTakenWhole)
{
    // The accepted tokens cover both signs, a point with no digits on one side, both exponent
    // letters and signed exponents. "1e-40" is subnormal as a float and "1e-50" underflows a float
    // to zero, yet both are accepted, so underflow is not a refusal. "3.4028234e38" lies just
    // under the largest float.
    const char* accepted[] = {"0", "-0", "+3", "3.", ".5", "-.5", "1e3", "1E-3", "+2.5e+2", "-9999",
                              "0.1", "3.4028234e38", "1e-40", "1e-50", "123456789012"};
    for (const char* token : accepted) {
        SCOPED_TRACE(token);
        float f = -1.0f;
        ASSERT_TRUE(parseFloat(token, f));
        // strtof rounds the decimal once, straight to float, so this rejects a parse that goes
        // through double and then rounds again.
        EXPECT_EQ(f, std::strtof(token, nullptr)) << "rounded once, as strtof does";
        double d = -1.0;
        ASSERT_TRUE(parseDouble(token, d));
        EXPECT_EQ(d, std::strtod(token, nullptr));
    }
    // The refused tokens have no digit before the exponent, a dangling or empty exponent, forms
    // strtof itself would take (inf, nan, hex), text after the number, or a value past the float
    // range.
    const char* refused[] = {"", "-", ".", "+.", "-.e1", "e5", "1e", "1e+", "1e-", "1.e", "inf", "-inf", "nan", "0x10", "1.5.2",
                             "4,5", "12abc", "+-1", "--1", "1e39", "1e400"};
    for (const char* token : refused) {
        SCOPED_TRACE(token);
        float f = 7.0f;
        EXPECT_FALSE(parseFloat(token, f));
        EXPECT_EQ(f, 7.0f) << "the value is not touched";
    }
    double d = 0;
    // "1e39" overflows a float but not a double, so only parseFloat refuses it.
    EXPECT_TRUE(parseDouble("1e39", d)) << "within double range";
    EXPECT_FALSE(parseDouble("1e400", d));
}

// The raw bits are copied out so a comparison can tell -0.0 from +0.0, which == treats as equal.
std::uint32_t bitsOf(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

std::uint64_t bitsOf(double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

TEST(Numbers, RandomDecimalsAreReadBitForBitAsStrtofAndStrtod)
{
    // The fixed seed makes the same 200000 tokens every run, so a failing SCOPED_TRACE token can
    // be reproduced.
    std::mt19937 random(3);
    auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += char('0' + random() % 10);
        return text;
    };
    for (int i = 0; i < 200000; ++i) {
        std::string token;
        switch (random() % 3) {
        case 1: token += '-'; break;
        case 2: token += '+'; break;
        default: break;
        }
        // The fraction has 0 to 12 digits. Without a fraction the integer part gets 1 to 10
        // digits. With one it gets 0 to 10, which yields forms such as ".5".
        const int fractionLength = int(random() % 13);
        token += digits(int(random() % (fractionLength == 0 ? 10 : 11)) + (fractionLength == 0 ? 1 : 0));
        // The point is always written before a fraction. Without a fraction it is written one time
        // in four, which yields forms such as "3.". The random() call runs only when
        // fractionLength is 0.
        if (fractionLength > 0 || random() % 4 == 0) token += '.' + digits(fractionLength);
        if (random() % 3 == 0) {
            token += random() % 2 == 0 ? 'e' : 'E';
            int sign = int(random() % 3);
            if (sign == 1) token += '-';
            if (sign == 2) token += '+';
            // Exponents go from 0 to 49. A long mantissa with a large exponent can therefore pass
            // the float range while staying within double range.
            token += std::to_string(random() % 50);
        }
        if (token.find_first_of("0123456789") == std::string::npos) token += '0';
        SCOPED_TRACE(token);
        const float expectedFloat = std::strtof(token.c_str(), nullptr);
        float f = 0;
        // strtof returns an infinity for an out-of-range token, so parseFloat must succeed exactly
        // when strtof's result is finite. The bits are compared only on success.
        ASSERT_EQ(parseFloat(token, f), std::isfinite(expectedFloat));
        if (std::isfinite(expectedFloat)) {
            ASSERT_EQ(bitsOf(f), bitsOf(expectedFloat));
        }
        double d = 0;
        // At most 22 digits and an exponent under 50 keep every token inside double range, so
        // parseDouble must accept all of them.
        ASSERT_TRUE(parseDouble(token, d));
        ASSERT_EQ(bitsOf(d), bitsOf(std::strtod(token.c_str(), nullptr)));
    }
    // The sign of zero is kept.
    for (const char* token : {"-0", "-0.000", "-0e5", "+0", "0.0"}) {
        SCOPED_TRACE(token);
        float f = 1;
        ASSERT_TRUE(parseFloat(token, f));
        EXPECT_EQ(bitsOf(f), bitsOf(std::strtof(token, nullptr)));
    }
}

TEST(Numbers, IntegersAreWholeDecimalIntegers)
{
    // The lowest int is written as -2147483647 - 1 because 2147483648 is not an int literal.
    // "000000000000000000042" shows that leading zeros do not count against the range.
    const std::pair<const char*, int> accepted[] = {{"0", 0}, {"-0", 0}, {"-9999", -9999}, {"+12", 12}, {"007", 7}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"000000000000000000042", 42}};
    for (const auto& [token, expected] : accepted) {
        SCOPED_TRACE(token);
        int value = -1;
        ASSERT_TRUE(parseInt(token, value));
        EXPECT_EQ(value, expected);
    }
    // The refused tokens are a sign alone, decimal or exponent forms, values one past each end of
    // int, a double sign, hex, trailing text and a leading blank.
    for (const char* token : {"", "+", "-", "3.0", "1e2", "2147483648", "-2147483649", "99999999999", "+-3", "0x1f", "12a", " 1"}) {
        SCOPED_TRACE(token);
        int value = 5;
        EXPECT_FALSE(parseInt(token, value));
    }
}

} // namespace
} // namespace orvane::test
