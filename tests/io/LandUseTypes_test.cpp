// types.csv: the names and colours of the land-use types.

#include "io/LandUseTypes.h"

#include "io/GdalRaster.h"
#include "model/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane::test {
namespace {

// The two lists readLandUseTypes leaves in state.gis, copied out so one EXPECT_EQ compares each;
// index i holds land-use type i, since a file listing codes 2, 0, 1 still yields Forest, Grass,
// Urban in that order.
struct Types {
    std::vector<std::string> names;
    std::vector<std::uint32_t> colours;
};

// Reads text as types.csv for a study of the given number of types.
Types readTypes(const std::string& text, int types)
{
    WorkingDirectory dir;
    writeFile("types.csv", text);
    ModelState state;
    // The count sizes both lists: codes the file does not list keep the name "type N" and
    // defaultTypeColour(N), as the cases for 3 types show.
    state.numLandUseTypes = types;
    // The log is open before the read, since refusals go to it, and closed before state goes out
    // of scope at the return.
    openTestLog(state);
    readLandUseTypes(state, state);
    closeLog(state);
    return {state.gis.typeNames, state.gis.typeColours};
}

TEST(LandUseTypes, WithoutTheFileEveryTypeHasANameAndItsOwnColour)
{
    for (int types : {1, 5, 10}) {
        SCOPED_TRACE(types);
        WorkingDirectory dir;
        ModelState state;
        state.numLandUseTypes = types;
        openTestLog(state);
        readLandUseTypes(state, state);
        // ASSERT rather than EXPECT: a short list would make the indexing below read past its end.
        ASSERT_EQ(state.gis.typeNames.size(), std::size_t(types));
        for (int t = 0; t < types; ++t) EXPECT_EQ(state.gis.typeNames[std::size_t(t)], "type " + std::to_string(t));
        // A set drops repeats, so its size equals the count only if no two default colours
        // coincide; for 10 types it must hold 10 values.
        const std::set<std::uint32_t> distinct(state.gis.typeColours.begin(), state.gis.typeColours.end());
        EXPECT_EQ(distinct.size(), std::size_t(types)) << "colours repeat";
        // Nothing about types is logged when there is no file.
        EXPECT_FALSE(contains(closeAndReadLog(state), "types.csv"));
    }
}

TEST(LandUseTypes, NamesAndColoursAreReadAsAnyCsvWritesThem)
{
    // Fetched once because several cases leave types 1 and 2 out of the file and expect these
    // defaults.
    const std::uint32_t defaultOne = defaultTypeColour(1);
    const std::uint32_t defaultTwo = defaultTypeColour(2);
    struct Case {
        const char* name;
        std::string text;
        Types expected;
    };
    // The accepted forms: an optional heading in either spelling and any letter case, rows in any
    // code order, CR LF line ends, blank lines, a leading byte order mark, spaces around a field,
    // hex digits in either case, and quoted fields with doubled quotes inside.
    const Case cases[] = {
        {"with a heading line", "code,name,colour\n0,Forest,#228b22\n1,Grass,#7CFC00\n2,Urban,#808080\n",
         {{"Forest", "Grass", "Urban"}, {0x228b22, 0x7cfc00, 0x808080}}},
        {"without heading, in any order", "2,Urban,#808080\n0,Forest,#228b22\n1,Grass,#7cfc00\n",
         {{"Forest", "Grass", "Urban"}, {0x228b22, 0x7cfc00, 0x808080}}},
        {"American heading, CR LF, blank lines and a byte order mark",
         "\xef\xbb\xbf" "Code,Name,Color\r\n\r\n0, Forest ,#228b22\r\n",
         {{"Forest", "type 1", "type 2"}, {0x228b22, defaultOne, defaultTwo}}},
        {"quoted fields", "0,\"Forest, mixed\",#000001\n1,\"The \"\"old\"\" town\",\"#000002\"\n",
         {{"Forest, mixed", "The \"old\" town", "type 2"}, {0x000001, 0x000002, defaultTwo}}},
        {"names beyond ASCII", "1,Prairie \xc3\xa0 foin,#010203\n",
         {{"type 0", "Prairie \xc3\xa0 foin", "type 2"}, {defaultTypeColour(0), 0x010203, defaultTwo}}},
        {"an empty file", "", {{"type 0", "type 1", "type 2"}, {defaultTypeColour(0), defaultOne, defaultTwo}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reads with 3 types, so codes 0 to 2 are valid and any code a case leaves out
        // comes back with its default.
        const Types read = readTypes(c.text, 3);
        EXPECT_EQ(read.names, c.expected.names);
        EXPECT_EQ(read.colours, c.expected.colours);
    }
}

TEST(LandUseTypes, AMalformedFileIsRefusedNamingTheLine)
{
    struct Case {
        std::string text;
        std::string says;
    };
    const Case cases[] = {
        {"0,Forest,green\n", "file types.csv, line 1: a colour #rrggbb expected, found \"green\""},
        {"0,Forest,#12345\n", "line 1: a colour #rrggbb expected, found \"#12345\""},
        {"0,Forest,#12345g\n", "line 1: a colour #rrggbb expected, found \"#12345g\""},
        {"code,name,colour\n0,Forest\n", "line 2: 3 fields expected (code,name,colour), found 2 in \"0,Forest\""},
        {"0,Forest,#000000,extra\n", "line 1: 3 fields expected (code,name,colour), found 4"},
        {"x,Forest,#000000\n", "line 1: a land-use type code expected, found \"x\""},
        {"1.5,Forest,#000000\n", "line 1: a land-use type code expected, found \"1.5\""},
        {"3,Forest,#000000\n", "line 1: code 3 is not a land-use type of main.1 (the types are 0 to 2)"},
        {"-1,Forest,#000000\n", "line 1: code -1 is not a land-use type of main.1 (the types are 0 to 2)"},
        {"0,Forest,#000000\n\n0,Wood,#000000\n", "line 3: code 0 is listed twice (first on line 1)"},
        {"0,,#000000\n", "line 1: type 0 has an empty name"},
        {"0,\"Forest,#000000\n", "line 1: a quoted field is not closed"},
        {"0,\"Forest\" wood,#000000\n", "line 1: text after a quoted field: \"wood,#000000\""},
        {"0,For\x01st,#000000\n", "line 1: a control character in \"0,For\\x01st,#000000\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WorkingDirectory dir;
        writeFile("types.csv", c.text);
        ModelState state;
        state.numLandUseTypes = 3;
        openTestLog(state);
        // expectRunFailure expects the call to end the run rather than return; the message is then
        // looked for in log.fil.
        expectRunFailure(state, [&] { readLandUseTypes(state, state); });
        const std::string log = readFile("log.fil");
        EXPECT_TRUE(contains(log, "ERROR: file types.csv, " + c.says.substr(c.says.find("line"))) &&
                    contains(log, c.says))
            << log;
    }
}

// Names of types.csv as they reach the .aux.xml beside a land-use map:
// every name accepted is written so that an XML parser (python3's) gives it
// back as it was; a name that is not UTF-8, or holds a character XML does
// not allow, is refused naming the file and the line.
TEST(LandUseTypes, EveryNameAcceptedStandsInWellFormedXml)
{
    // The round trip needs a real XML parser; without python3 and its xml.etree module the test is
    // skipped rather than failed.
    if (runCommand("python3 -c 'import xml.etree.ElementTree'").exitStatus != 0)
        GTEST_SKIP() << "python3 with xml.etree is not installed";
    struct Case {
        const char* name;
        std::string text; // as types.csv holds it, for type 1
        std::string read; // the name read; empty: refused
        std::string says;
    };
    // Accepted names keep markup characters, quotes, a tab and multi-byte sequences as written;
    // refused ones report the 1-based byte of the name where decoding fails, so in "For\xeat" it
    // is byte 4, and in the invalid cases starting with A it is byte 2.
    const Case cases[] = {
        {"markup", "\"Fields & <farms> \"\"old\"\" 'n' more\"", "Fields & <farms> \"old\" 'n' more", ""},
        {"letters beyond ASCII", "For\xc3\xaat \xe6\xa3\xae\xe6\x9e\x97 \xf0\x9f\x8c\xb2",
         "For\xc3\xaat \xe6\xa3\xae\xe6\x9e\x97 \xf0\x9f\x8c\xb2", ""},
        {"a tab and the replacement character", "A\tB\xef\xbf\xbd", "A\tB\xef\xbf\xbd", ""},
        {"Latin-1, not UTF-8", "For\xeat", "",
         "line 2: the name of type 1, \"For\\xeat\", is not UTF-8 text (byte 4 of it"},
        {"a lone continuation byte", "A\x80", "", "is not UTF-8 text (byte 2 of it"},
        {"a character cut short at the end", "A\xe6\xa3", "", "is not UTF-8 text (byte 2 of it"},
        {"a longer form than needed", "A\xc0\xaf", "", "is not UTF-8 text (byte 2 of it"},
        {"a surrogate", "A\xed\xa0\x80", "", "is not UTF-8 text (byte 2 of it"},
        {"beyond U+10FFFF", "A\xf4\x90\x80\x80", "", "is not UTF-8 text (byte 2 of it"},
        {"U+FFFE", "A\xef\xbf\xbe", "", "line 2: the name of type 1, \"A\\xef\\xbf\\xbe\", holds U+FFFE, a character "
                                        "that XML does not allow"},
        {"U+FFFF", "A\xef\xbf\xbf", "", "holds U+FFFF, a character that XML does not allow"},
        {"a control character", "\"A\x1b\"", "", "line 2: a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        writeFile("types.csv", "0,Forest,#228b22\n1," + c.text + ",#a9a9a9\n");
        ModelState state;
        state.numLandUseTypes = 2;
        openTestLog(state);
        // An empty expected name marks a refusal; continue skips the sidecar, which needs names
        // that were accepted.
        if (c.read.empty()) {
            expectRunFailure(state, [&] { readLandUseTypes(state, state); });
            const std::string log = readFile("log.fil");
            EXPECT_TRUE(contains(log, "ERROR: file types.csv, line 2: ") && contains(log, c.says)) << log;
            continue;
        }
        readLandUseTypes(state, state);
        closeLog(state);
        ASSERT_EQ(state.gis.typeNames, (std::vector<std::string>{"Forest", c.read}));
        // landUseSidecar builds the XML from the names just read; it is written under the file
        // name the Python script parses.
        writeFile("map.tif.aux.xml", landUseSidecar(state));
        // The script writes each Category's text as UTF-8 bytes to the binary stdout, each
        // followed by |, so the output does not depend on the terminal's encoding and a lost or
        // altered byte shows in the comparison.
        const ProcessResult parsed = runCommand(
            "python3 -c 'import sys, xml.etree.ElementTree as E\n"
            "for c in E.parse(\"map.tif.aux.xml\").iter(\"Category\"):\n"
            "    sys.stdout.buffer.write(c.text.encode() + b\"|\")'");
        ASSERT_EQ(parsed.exitStatus, 0) << parsed.output;
        EXPECT_EQ(parsed.output, "Forest|" + c.read + "|");
    }
}

} // namespace
} // namespace orvane::test
