#include "command/Command.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(CommandLine, ListsOfNumbers)
{
    struct Case {
        const char* text;
        unsigned long long least, most;
        std::vector<int> expected; // empty: refused
    };
    const Case cases[] = {
        {"1,2,4,8", 1, 1440, {1, 2, 4, 8}},
        {"0", 0, 100000, {0}},
        {"7", 1, 1440, {7}},
        {"", 0, 10, {}},
        {"1,", 0, 10, {}},
        {",1", 0, 10, {}},
        {"1,,2", 0, 10, {}},
        {"0", 1, 10, {}},
        {"11", 1, 10, {}},
        {"+1", 0, 10, {}},
        {"-1", 0, 10, {}},
        {"1 2", 0, 10, {}},
        {"1x", 0, 10, {}},
        {"99999999999999999999999", 0, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> values;
        EXPECT_EQ(parseNumberList(c.text, c.least, c.most, values), !c.expected.empty());
        if (!c.expected.empty()) {
            EXPECT_EQ(values, c.expected);
        }
    }
}

TEST(CommandLine, MessagesAndStatuses)
{
    test::WorkingDirectory dir;
    const Command command{"orvane-test", "usage: orvane-test FILE\n"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(command.usageError("a file is needed"), exitUsage);
    EXPECT_EQ(command.failure("it went wrong"), 1);
    EXPECT_FALSE(command.enter("no such folder"));
    EXPECT_FALSE(command.writeText("no such folder/out.txt", "text"));
    EXPECT_TRUE(command.writeText("out.txt", "text"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("orvane-test: a file is needed\nusage: orvane-test FILE\n"
                         "orvane-test: it went wrong\n"
                         "orvane-test: cannot enter no such folder: No such file or directory\n"
                         "orvane-test: cannot write ",
                         0),
              0u)
        << said;
    EXPECT_EQ(test::readFile("out.txt"), "text");
}

} // namespace
} // namespace orvane
