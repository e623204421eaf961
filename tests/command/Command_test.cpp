/*
 * Tests the command-line layer: parseNumberList's checks, the messages and statuses of Command,
 * and a CommandLine declared with options, a flag, a repeatable option and positionals, parsed
 * from an argv built from strings. parseLine declares the same line each time, captures stderr
 * around parse and returns what it set in a Parsed, so most tests run tables of argument lists
 * through it and compare what was set, the status and what was said. The help, version and
 * manual-page tests also capture stdout themselves, since those pages go there, while the escaping
 * test calls manualPage directly on a line with no options declared.
 */
#include "command/Command.h"
#include "command/CommandLine.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Each case gives the inclusive bounds least and most; a list is refused when it is empty, has an
// empty item, a sign, a space, a trailing character, a value out of bounds or one too large for
// any integer.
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
        // The return must be true exactly when the case expects values, and no case expects an
        // accepted empty list.
        EXPECT_EQ(parseNumberList(c.text, c.least, c.most, values), !c.expected.empty());
        // On refusal nothing is required of what values holds.
        if (!c.expected.empty()) {
            EXPECT_EQ(values, c.expected);
        }
    }
}

// -C DIR: a folder that can be read, which the command uses by path and
// never enters.
TEST(CommandLine, TheFolderOfMinusCIsCheckedNotEntered)
{
    test::WorkingDirectory dir;
    std::filesystem::create_directory("study");
    test::writeFile("a file", "text\n");
    // Every message Command prints starts with this name and a colon; usageError also prints the
    // usage text after it.
    const Command command{"orvane-test", "usage: orvane-test FILE\n"};
    const struct {
        const char* folder;
        bool usable;
        const char* said;
    } cases[] = {
        {"study", true, ""},
        {".", true, ""},
        {"no such folder", false, "orvane-test: cannot enter no such folder: No such file or directory\n"},
        {"a file", false, "orvane-test: cannot enter a file: Not a directory\n"},
    };
    // Recorded once, so each case can show that canEnter checks the folder without changing the
    // working directory.
    const std::filesystem::path before = std::filesystem::current_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // A usable folder prints nothing; a refused one prints the folder and the system's text
        // for the error, here a missing name or a regular file.
        testing::internal::CaptureStderr();
        EXPECT_EQ(command.canEnter(c.folder), c.usable);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(std::filesystem::current_path(), before);
    }
}

TEST(CommandLine, MessagesAndStatuses)
{
    test::WorkingDirectory dir;
    const Command command{"orvane-test", "usage: orvane-test FILE\n"};
    testing::internal::CaptureStderr();
    // usageError returns exitUsage and failure returns 1, each after writing its line to stderr in
    // the order of the calls.
    EXPECT_EQ(command.usageError("a file is needed"), exitUsage);
    EXPECT_EQ(command.failure("it went wrong"), 1);
    EXPECT_FALSE(command.canEnter("no such folder"));
    EXPECT_FALSE(command.writeText("no such folder/out.txt", "text"));
    EXPECT_TRUE(command.writeText("out.txt", "text"));
    const std::string said = testing::internal::GetCapturedStderr();
    // rfind with position 0 can only match at the start, so this checks that the output begins
    // with the text; only "cannot write " is fixed for the last message, as the rest comes from
    // the system.
    EXPECT_EQ(said.rfind("orvane-test: a file is needed\nusage: orvane-test FILE\n"
                         "orvane-test: it went wrong\n"
                         "orvane-test: cannot enter no such folder: No such file or directory\n"
                         "orvane-test: cannot write ",
                         0),
              0u)
        << said;
    // The file holds the text exactly, with no newline added.
    EXPECT_EQ(test::readFile("out.txt"), "text");
}

// What a command line declared like the commands' gives: the values taken,
// the exit status and what is said on stderr.
struct Parsed {
    // nullopt means parse let the command go on; a value is the status the command must end with.
    std::optional<int> status;
    std::string said;
    std::string directory;
    bool quiet = false;
    int threads = 0;
    std::vector<int> kept;
    std::vector<std::string> positional;
};

// Declares -C with a plain string value, -q/--quiet as a flag, -j/--threads with a handler that
// checks its value, a repeatable --keep, and FILE positionals unless withPositionals is false; the
// program name is put first as argv[0].
Parsed parseLine(std::vector<std::string> arguments, bool withPositionals = true)
{
    Parsed parsed;
    // The last argument is the help's description column: "  FILE" plus its padding puts "a file"
    // at column 20.
    CommandLine line("orvane-test", "9.1", "test the command line", "usage: orvane-test [options] FILE\n", "Tests.\n",
                     "exit status: 0.\n", 20);
    line.option("-C", "DIR", "needs a directory", "work in DIR", parsed.directory);
    line.flag("-q,--quiet", parsed.quiet, "quiet");
    line.option("-j,--threads", "N", "needs a number of threads", "threads",
                [&](const std::string& spelling, const std::string& value) {
                    // Only "1" and "2" pass, so std::stoi never sees a value it cannot convert.
                    if (value != "1" && value != "2") return spelling + " needs a number of threads, not " + value;
                    parsed.threads = std::stoi(value);
                    return std::string();
                });
    // The trailing true makes --keep repeatable: each value is passed to the handler in turn, as
    // ValuesTaken shows with 3 then 5.
    line.option("--keep", "K", "needs a type", "keep K", [&](const std::string&, const std::string& value) {
        parsed.kept.push_back(std::stoi(value));
        return std::string();
    }, true);
    if (withPositionals) line.positionals(parsed.positional, {{"FILE", "a file"}});
    arguments.insert(arguments.begin(), "orvane-test");
    std::vector<char*> argv;
    // The pointers point into arguments, which stays alive until parse returns below.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    testing::internal::CaptureStderr();
    parsed.status = line.parse(int(argv.size()), argv.data());
    parsed.said = testing::internal::GetCapturedStderr();
    return parsed;
}

// Every mistake is the command's own words after its name, then the usage;
// the value of an option is said with the name the command line used.
TEST(CommandLine, MistakesInTheCommandsWords)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* said; // empty: taken
    };
    // "-qj" leaves -j with no value at the end of the cluster; "-C" followed by "" is refused as
    // empty; "--threads=0" and "-j9" carry their values attached; "-h" is unknown as only --help
    // is declared; "-qx" names just the unknown letter; the last two cases are taken.
    const Case cases[] = {
        {{"-C"}, "orvane-test: -C needs a directory\nusage: orvane-test"},
        {{"a", "-j"}, "orvane-test: -j needs a number of threads\nusage:"},
        {{"a", "--threads"}, "orvane-test: --threads needs a number of threads\n"},
        {{"-qj"}, "orvane-test: -j needs a number of threads\n"},
        {{"-C", "", "a"}, "orvane-test: -C needs a directory\n"},
        {{"-j", "3", "a"}, "orvane-test: -j needs a number of threads, not 3\n"},
        {{"--threads", "x", "a"}, "orvane-test: --threads needs a number of threads, not x\n"},
        {{"--threads=0", "a"}, "orvane-test: --threads needs a number of threads, not 0\n"},
        {{"-j9", "a"}, "orvane-test: -j needs a number of threads, not 9\n"},
        {{"--frobnicate", "a"}, "orvane-test: unknown option --frobnicate\n"},
        {{"-h", "a"}, "orvane-test: unknown option -h\n"},
        {{"-qx", "a"}, "orvane-test: unknown option -x\n"},
        {{"--keep"}, "orvane-test: --keep needs a type\n"},
        {{"-q", "a", "b", "--", "-q"}, ""},
        {{"-C", "--help", "a"}, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += " [" + argument + "]";
        SCOPED_TRACE(shown);
        const Parsed parsed = parseLine(c.arguments);
        // A non-empty said marks a refused case.
        if (*c.said) {
            EXPECT_EQ(parsed.status, std::optional<int>(exitUsage));
            EXPECT_EQ(parsed.said.rfind(c.said, 0), 0u) << parsed.said;
            EXPECT_TRUE(test::contains(parsed.said, "usage: orvane-test [options] FILE\n")) << parsed.said;
        } else {
            EXPECT_EQ(parsed.status, std::nullopt) << parsed.said;
            EXPECT_EQ(parsed.said, "");
        }
    }
    // Without positional arguments, one is unexpected.
    const Parsed stray = parseLine({"-q", "stray"}, false);
    EXPECT_EQ(stray.status, std::optional<int>(exitUsage));
    EXPECT_EQ(stray.said.rfind("orvane-test: unexpected argument stray\n", 0), 0u) << stray.said;
}

TEST(CommandLine, ValuesTaken)
{
    // The last value of an option counts; a repeatable one has each in
    // turn; "--" ends the options; options and arguments mix.
    const Parsed parsed =
        parseLine({"-C", "one", "a", "--keep", "3", "-j", "1", "-C", "two", "--keep=5", "-qj2", "b", "--", "-C", "--keep"});
    ASSERT_EQ(parsed.status, std::nullopt) << parsed.said;
    EXPECT_EQ(parsed.directory, "two");
    EXPECT_TRUE(parsed.quiet);
    EXPECT_EQ(parsed.threads, 2);
    EXPECT_EQ(parsed.kept, (std::vector<int>{3, 5}));
    EXPECT_EQ(parsed.positional, (std::vector<std::string>{"a", "b", "-C", "--keep"}));
    // A value that looks like an option is the value.
    const Parsed dash = parseLine({"-C", "--help", "a"});
    EXPECT_EQ(dash.directory, "--help");
}

// --help and --version end the command with status 0 on stdout; the help
// is written from the declarations: the usage and description, the options
// in their order with their values, the descriptions from one column with
// their lines, --help and --version last, then the footer.
TEST(CommandLine, HelpAndVersion)
{
    testing::internal::CaptureStdout();
    // -j 1 is valid, so parsing reaches --help and ends with exitNormal.
    const Parsed help = parseLine({"-j", "1", "--help"});
    const std::string helpText = testing::internal::GetCapturedStdout();
    EXPECT_EQ(help.status, std::optional<int>(exitNormal));
    // The declared options keep their order, and --help, --version and --manual-page follow;
    // "--manual-page FORMAT" reaches past column 20, so its description starts on the next line,
    // wrapped, at that column.
    EXPECT_EQ(helpText, "usage: orvane-test [options] FILE\n"
                        "\n"
                        "Tests.\n"
                        "\n"
                        "arguments:\n"
                        "  FILE              a file\n"
                        "\n"
                        "options:\n"
                        "  -C DIR            work in DIR\n"
                        "  -q, --quiet       quiet\n"
                        "  -j, --threads N   threads\n"
                        "  --keep K          keep K\n"
                        "  --help            show this help\n"
                        "  --version         show the version\n"
                        "  --manual-page FORMAT\n"
                        "                    print this help as a page of the manual, in\n"
                        "                    MyST Markdown (md) or reStructuredText (rst)\n"
                        "\n"
                        "exit status: 0.\n");
    testing::internal::CaptureStdout();
    const Parsed version = parseLine({"--version"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "orvane-test 9.1\n");
    EXPECT_EQ(version.status, std::optional<int>(exitNormal));
    // A bad value before --help is still a mistake.
    testing::internal::CaptureStdout();
    // -j 7 is refused before --help is reached, so no help is printed and the status is exitUsage.
    const Parsed refused = parseLine({"-j", "7", "--help"});
    // Ends the capture so stdout is restored; its text is not checked.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused.status, std::optional<int>(exitUsage));
}

// --manual-page writes the command's page of the manual from the
// declarations of the help: the summary, the usage lines as the synopsis,
// the description, the arguments and the options in the help's order, each
// with its label and description, and the exit statuses.
TEST(CommandLine, ManualPageFromTheDeclarations)
{
    struct Case {
        const char* format;
        const char* page;
    };
    const Case cases[] = {
        {"md", "# orvane-test\n\n"
               "```{only} html\ntest the command line\n\n```\n\n"
               "```{program} orvane-test\n```\n\n"
               "## Synopsis\n\n"
               "```none\norvane-test [options] FILE\n```\n\n"
               "## Description\n\n"
               "Tests.\n\n"
               "## Arguments\n\n"
               "```{option} FILE\na file\n\n```\n\n"
               "## Options\n\n"
               "```{option} -C DIR\nwork in DIR\n\n```\n\n"
               "```{option} -q, --quiet\nquiet\n\n```\n\n"
               "```{option} -j, --threads N\nthreads\n\n```\n\n"
               "```{option} --keep K\nkeep K\n\n```\n\n"
               "```{option} --help\nshow this help\n\n```\n\n"
               "```{option} --version\nshow the version\n\n```\n\n"
               "```{option} --manual-page FORMAT\nprint this help as a page of the manual, in MyST Markdown (md) or "
               "reStructuredText (rst)\n\n```\n\n"
               "## Exit status\n\n"
               "0\\.\n"},
        {"rst",
         "orvane-test\n===========\n\n"
         ".. only:: html\n\n   test the command line\n\n"
         ".. program:: orvane-test\n\n"
         "Synopsis\n--------\n\n"
         "::\n\n   orvane-test [options] FILE\n\n"
         "Description\n-----------\n\n"
         "Tests.\n\n"
         "Arguments\n---------\n\n"
         ".. option:: FILE\n\n   a file\n\n"
         "Options\n-------\n\n"
         ".. option:: -C DIR\n\n   work in DIR\n\n"
         ".. option:: -q, --quiet\n\n   quiet\n\n"
         ".. option:: -j, --threads N\n\n   threads\n\n"
         ".. option:: --keep K\n\n   keep K\n\n"
         ".. option:: --help\n\n   show this help\n\n"
         ".. option:: --version\n\n   show the version\n\n"
         ".. option:: --manual-page FORMAT\n\n   print this help as a page of the manual, in MyST Markdown (md) or "
         "reStructuredText (rst)\n\n"
         "Exit status\n-----------\n\n"
         "0\\.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        testing::internal::CaptureStdout();
        const Parsed page = parseLine({"--manual-page", c.format});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.page);
        EXPECT_EQ(page.status, std::optional<int>(exitNormal));
        // A page is written to stdout only; stderr stays empty.
        EXPECT_EQ(page.said, "");
    }
    // Any other format is a wrong command line, which writes no page.
    testing::internal::CaptureStdout();
    // Only md and rst are formats; the refusal names the value given.
    const Parsed wrong = parseLine({"--manual-page", "html"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(wrong.status, std::optional<int>(exitUsage));
    EXPECT_EQ(wrong.said.rfind("orvane-test: --manual-page needs md or rst, not html\n", 0), 0u) << wrong.said;
}

// The texts of the help are plain text in the page: what either markup
// would read as markup is escaped, the lines of a paragraph are joined and
// paragraphs stay apart.
TEST(CommandLine, ManualPageEscapesMarkup)
{
    struct Case {
        const char* text;
        const char* markdown;
        const char* restructuredText;
    };
    // Both formats escape *, _, backquote, |, backslash, and a leading "-", "#" or "2."; Markdown
    // alone also escapes brackets, <, >, &, braces, $, ~ and a # that is not at the start.
    const Case cases[] = {
        {"maps regi*.* and prob1_T.N", "maps regi\\*.\\* and prob1\\_T.N", "maps regi\\*.\\* and prob1\\_T.N"},
        {"[calibrate] and `x` | y", "\\[calibrate\\] and \\`x\\` \\| y", "[calibrate] and \\`x\\` \\| y"},
        {"<b> & {x} $y ~z #w", "\\<b\\> \\& \\{x\\} \\$y \\~z \\#w", "<b> & {x} $y ~z #w"},
        {"- not a list", "\\- not a list", "\\- not a list"},
        {"2. not a list", "2\\. not a list", "2\\. not a list"},
        {"# not a heading", "\\# not a heading", "\\# not a heading"},
        {"a back\\slash", "a back\\\\slash", "a back\\\\slash"},
        {"one\ntwo\n\nthree", "one two\n\nthree", "one two\n\nthree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The description is the case's text with a final newline; a single newline inside it
        // joins two lines with a space, and a blank line keeps two paragraphs apart.
        CommandLine line("orvane-test", "9.1", "test", "usage: orvane-test\n", std::string(c.text) + "\n",
                         "exit status: 0.\n", 20);
        const std::string markdown = line.manualPage(CommandLine::PageFormat::markdown);
        const std::string restructuredText = line.manualPage(CommandLine::PageFormat::restructuredText);
        // Matching from the heading through to the Options heading shows the escaped description
        // is the whole section.
        EXPECT_TRUE(test::contains(markdown, "## Description\n\n" + std::string(c.markdown) + "\n\n## Options"))
            << markdown;
        EXPECT_TRUE(test::contains(restructuredText,
                                   "Description\n-----------\n\n" + std::string(c.restructuredText) + "\n\nOptions"))
            << restructuredText;
    }
}

} // namespace
} // namespace orvane
