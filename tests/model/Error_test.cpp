/*
 * Tests Error. The message is the log text with surrounding whitespace trimmed, while logText
 * keeps it unchanged and what() matches the message. A file and a place are optional and are empty
 * or unset when not given. An unlogged error has no log text and keeps its message untrimmed.
 */
#include "model/Error.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Error, MessageIsTheLogTextWithoutItsSurroundingBlankLines)
{
    struct Case {
        const char* logText;
        const char* message;
    };
    // "/n" is two ordinary characters, not a line end, so it is kept; text of whitespace alone
    // trims to an empty message.
    const Case cases[] = {
        {"\n\n ERROR: file a.txt, line 2: bad \n", "ERROR: file a.txt, line 2: bad"},
        {"no file: allow.txt", "no file: allow.txt"},
        {"/n no demand file: demand.in1", "/n no demand file: demand.in1"},
        {"\n\t \n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logText);
        const Error error(c.logText);
        EXPECT_EQ(error.logText(), c.logText) << "the log takes the text as it is";
        EXPECT_EQ(error.message(), c.message);
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_TRUE(error.forLog());
    }
}

TEST(Error, CarriesTheFileAndPlaceItConcerns)
{
    const Error atCell("x", "map.txt", ErrorPlace::atCellOnLine(8, 1, 0));
    EXPECT_EQ(atCell.file(), "map.txt");
    EXPECT_EQ(atCell.place().line, 8);
    EXPECT_EQ(atCell.place().row, 1);
    EXPECT_EQ(atCell.place().column, 0);

    // A place at a line alone leaves row and column unset.
    const Error atLine("x", "main.1", ErrorPlace::atLine(3));
    EXPECT_EQ(atLine.place().line, 3);
    EXPECT_FALSE(atLine.place().row);
    EXPECT_FALSE(atLine.place().column);

    const Error nowhere("x");
    EXPECT_TRUE(nowhere.file().empty());
    EXPECT_FALSE(nowhere.place().line);
    EXPECT_FALSE(nowhere.place().row);
}

TEST(Error, UnloggedErrorShowsItsMessageAsItIs)
{
    // The leading space and the closing line end stay in the message here, unlike with logged
    // errors.
    const Error error = Error::unlogged(" log.fil cannot be created \n", "log.fil");
    EXPECT_FALSE(error.forLog());
    EXPECT_EQ(error.logText(), "");
    EXPECT_EQ(error.message(), " log.fil cannot be created \n");
    EXPECT_EQ(error.file(), "log.fil");
}

} // namespace
} // namespace orvane
