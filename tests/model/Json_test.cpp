#include "model/Json.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

// The strings of the table read back as the table says, and the table says
// what Python's decoding with replacement gives.
TEST(Json, AwkwardStringsAreWhatPythonDecodes)
{
    std::vector<std::string> bytes;
    for (const AwkwardString& s : awkwardStrings()) bytes.push_back(s.bytes);
    const std::vector<std::string> decoded = decodeWithPython(bytes);
    if (decoded.empty()) GTEST_SKIP() << "python3 cannot be run";
    ASSERT_EQ(decoded.size(), bytes.size()) << decoded.front();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(awkwardStrings()[i].readBack, decoded[i]) << awkwardStrings()[i].name;
}

TEST(Json, StringsReadBackAsUtf8)
{
    Json all = Json::array();
    for (const AwkwardString& s : awkwardStrings()) {
        SCOPED_TRACE(s.name);
        const std::string text = jsonText(Json(s.bytes));
        Json read;
        ASSERT_NO_THROW(read = Json::parse(text)) << text;
        ASSERT_TRUE(read.is_string()) << text;
        EXPECT_EQ(read.get<std::string>(), s.readBack) << text;
        all.push_back(s.bytes);
        all.push_back({{s.bytes, s.name}}); // as a key too
    }
    const std::string text = jsonText(all);
    const Json read = Json::parse(text);
    for (std::size_t i = 0; i < awkwardStrings().size(); ++i) {
        const AwkwardString& s = awkwardStrings()[i];
        EXPECT_EQ(read[2 * i], s.readBack) << s.name;
        EXPECT_EQ(read[2 * i + 1].begin().key(), s.readBack) << s.name;
    }
    expectPythonReadsTheSame(text);
}

// Every finite double reads back as the same double (the sign of -0
// included); NaN and the infinities are null.
TEST(Json, NumbersReadBackToTheSameDouble)
{
    Json all = Json::array();
    for (const double value : awkwardDoubles()) {
        SCOPED_TRACE(value);
        const std::string text = jsonText(jsonNumber(value));
        const Json read = Json::parse(text);
        if (std::isfinite(value)) {
            EXPECT_TRUE(readsBackAs(read, value)) << text;
            // Read by the C library as well.
            EXPECT_TRUE(readsBackAs(Json(std::strtod(text.c_str(), nullptr)), value)) << text;
        } else {
            EXPECT_EQ(text, "null\n");
        }
        all.push_back(jsonNumber(value));
    }
    EXPECT_TRUE(jsonNumber(std::optional<double>()).is_null());
    EXPECT_EQ(jsonNumber(std::optional<double>(0.25)), Json(0.25));

    const std::string text = jsonText(all);
    expectPythonReadsTheSame(text);
    const PythonJson python = readJsonWithPython(text);
    if (!python.available) return;
    // Python's reading of each number, as Python writes it back.
    const Json fromPython = Json::parse(python.dumped);
    ASSERT_EQ(fromPython.size(), awkwardDoubles().size());
    for (std::size_t i = 0; i < fromPython.size(); ++i) {
        const double value = awkwardDoubles()[i];
        EXPECT_TRUE(readsBackAs(fromPython[i], value)) << value << " " << fromPython[i].dump();
    }
}

// Keys stay in the order they were put in; counts of 64 bits stay whole.
TEST(Json, KeysKeepTheirOrderAndCountsStayWhole)
{
    Json object;
    object["zeta"] = std::numeric_limits<std::uint64_t>::max();
    object["alpha"] = std::numeric_limits<std::int64_t>::min();
    object["mu"] = {{"2", 2}, {"10", 10}, {"1", 1}};
    object["beta"] = Json::array();
    const std::string text = jsonText(object);
    ASSERT_EQ(text.back(), '\n');
    const Json read = Json::parse(text);
    EXPECT_EQ(keysOf(read), (std::vector<std::string>{"zeta", "alpha", "mu", "beta"}));
    EXPECT_EQ(keysOf(read["mu"]), (std::vector<std::string>{"2", "10", "1"}));
    EXPECT_EQ(read["zeta"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(read["alpha"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    expectPythonReadsTheSame(text);
}

// The reader used against the outputs refuses what is not JSON, so that its
// acceptance means something.
TEST(Json, PythonRefusesWhatIsNotJson)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"nan as printf prints it", "[nan]"},
        {"NaN as JavaScript writes it", "[NaN]"},
        {"Infinity", "[Infinity]"},
        {"a raw byte that is not UTF-8", "[\"caf\xe9\"]"},
        {"a raw line end in a string", "[\"a\nb\"]"},
        {"a string left open by an escaped quote", "[\"a\\\"]"},
        {"a key twice", "{\"a\": 1, \"a\": 2}"},
        {"a trailing comma", "[1, 2,]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PythonJson python = readJsonWithPython(c.text);
        if (!python.available) GTEST_SKIP() << "python3 cannot be run";
        EXPECT_FALSE(python.valid) << python.dumped;
    }
}

} // namespace
} // namespace orvane::test
