/*
 * Checks that parseFloat, parseDouble and parseInt accept a token only when all of it is a decimal
 * number within range of the target type. A refused token must leave the output as it was.
 * Accepted reals must equal what strtof and strtod give for the same text.
 */
#include "inputs/Numbers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace orvane::test {
namespace {

TEST(Numbers, RealsAreWhatScanfReadsAsANumberTakenWhole)
{
    // 1e-50 is too small for a float and reads as whatever strtof returns, yet it is accepted,
    // while the overflowing 1e39 below is refused.
    const char* accepted[] = {"0", "-0", "+3", "3.", ".5", "-.5", "1e3", "1E-3", "+2.5e+2", "-9999",
                              "0.1", "3.4028234e38", "1e-40", "1e-50", "123456789012"};
    for (const char* token : accepted) {
        SCOPED_TRACE(token);
        float f = -1.0f;
        ASSERT_TRUE(parseFloat(token, f));
        EXPECT_EQ(f, std::strtof(token, nullptr)) << "rounded once, as strtof does";
        double d = -1.0;
        ASSERT_TRUE(parseDouble(token, d));
        EXPECT_EQ(d, std::strtod(token, nullptr));
    }
    const char* refused[] = {"", "-", ".", "e5", "1e", "1e+", "inf", "-inf", "nan", "0x10", "1.5.2",
                             "4,5", "12abc", "+-1", "--1", "1e39", "1e400"};
    for (const char* token : refused) {
        SCOPED_TRACE(token);
        float f = 7.0f;
        EXPECT_FALSE(parseFloat(token, f));
        EXPECT_EQ(f, 7.0f) << "the value is not touched";
    }
    // 1e39 is past float's largest value, about 3.4e38, but far inside double's range; 1e400
    // overflows both.
    double d = 0;
    EXPECT_TRUE(parseDouble("1e39", d)) << "within double range";
    EXPECT_FALSE(parseDouble("1e400", d));
}

TEST(Numbers, IntegersAreWholeDecimalIntegers)
{
    const std::pair<const char*, int> accepted[] = {{"0", 0}, {"-9999", -9999}, {"+12", 12}, {"2147483647", 2147483647}};
    for (const auto& [token, expected] : accepted) {
        SCOPED_TRACE(token);
        int value = -1;
        ASSERT_TRUE(parseInt(token, value));
        EXPECT_EQ(value, expected);
    }
    // 2147483648 is one above the largest int, and " 1" shows that a leading blank is not skipped.
    for (const char* token : {"", "+", "-", "3.0", "1e2", "2147483648", "+-3", "0x1f", "12a", " 1"}) {
        SCOPED_TRACE(token);
        int value = 5;
        EXPECT_FALSE(parseInt(token, value));
    }
}

} // namespace
} // namespace orvane::test
