// Bad input through orvane-run: every case ends with exit status 1 and a
// message that names the file at fault, in log.fil and on stderr, and no
// case damages an input.

#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// The study area of StudyArea with neighbourhood functions on, so that
// alloc2.reg and neighmat.txt are read too.
StudyArea withNeighborhood()
{
    StudyArea area;
    // The pattern "1 5\n0\n" is six characters long, so only its last digit changes, from 0 to 1.
    // If main.1 no longer holds the pattern, find returns npos and std::string::replace throws
    // std::out_of_range, which fails the test instead of silently running without neighbourhood
    // functions.
    area.main1.replace(area.main1.find("1 5\n0\n"), 6, "1 5\n1\n");
    return area;
}

// Written into every case's directory by expectRefused, even when main.1 leaves neighbourhood
// functions off, so a case can remove or rewrite it in its prepare step.
const char* alloc2 = "0 0.0 1 1.0 0\n"
                     "1 0.0 0\n";
// Like alloc2, this is written for every case and compared before and after the run; only
// withNeighborhood cases make the run read it.
const char* neighmat = "1 1\n"
                       "1\n0 1 0\n1 0 1\n0 1 0\n"
                       "1\n0 1 0\n1 0 1\n0 1 0\n";

// The study area with grid headers on every map (3 x 4 cells, lower-left
// corner 1000, 2000 and cells of 100 as main.1 sets them).
StudyArea withHeaders()
{
    StudyArea area;
    // Same six-character in-place edit as in withNeighborhood; a missing pattern makes replace
    // throw rather than leave the headers off.
    area.main1.replace(area.main1.find("0\n0 0\n"), 6, "0\n1 0\n");
    const std::string header = "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n";
    area.region = header + area.region;
    area.landUse = header + area.landUse;
    area.driver0 = header + area.driver0;
    return area;
}

// Replaces only the first occurrence of line. If line is absent, find returns npos and replace
// throws std::out_of_range.
void replaceHeaderLine(const char* file, const std::string& line, const std::string& by)
{
    std::string text = readFile(file);
    text.replace(text.find(line), line.size(), by);
    writeFile(file, text);
}

// Cases are built by aggregate initialisation in field order; area and inLog may be left off and
// keep their defaults.
struct Case {
    const char* name;
    std::function<void()> prepare; // run in the working directory, after the study area is written
    const char* file;              // the file the message must name
    const char* says;              // what the message must say about it
    // A captureless lambda converts to this function pointer, so by default a case uses the plain
    // StudyArea.
    StudyArea (*area)() = [] { return StudyArea(); };
    // When false, log.fil is not read at all, since it may never have been created.
    bool inLog = true; // false: the run ends before the log can hold a message
};

void expectRefused(const Case& c)
{
    // Many cases share one test, so the case name is attached to every failure reported below.
    SCOPED_TRACE(c.name);
    WorkingDirectory dir;
    c.area().write();
    writeFile("alloc2.reg", alloc2);
    writeFile("neighmat.txt", neighmat);
    // prepare runs after every input exists, so it can delete, replace or edit any of them.
    c.prepare();
    // Nothing the run reads may change.
    const std::vector<std::string> inputs = {"main.1", "cov_all.0", "region.fil", "sc1gr0.fil", "alloc1.reg",
                                             "alloc2.reg", "allow.txt", "demand.in1", "neighmat.txt"};
    // The snapshot must be taken before the run, so that any change the run makes to an input can
    // be detected afterwards.
    std::vector<std::string> before;
    // is_regular_file follows symlinks, so directories, FIFOs and links to /dev/zero give "" and
    // are never read; reading them could block or never end. Huge sparse files give "" because of
    // the size bound. An empty regular file also gives "".
    for (const std::string& name : inputs)
        before.push_back(fs::is_regular_file(name) && fs::file_size(name) < 4096 ? readFile(name) : "");

    // The same command line is used for every case, so a case makes the run fail only through the
    // files it prepares.
    ProcessResult result = runOrvane({"-q", "demand.in1", "region.fil"});

    EXPECT_EQ(result.exitStatus, 1) << result.output;
    // c.file and c.says are checked separately, so the file name may appear anywhere in the
    // output, not only next to the message.
    EXPECT_TRUE(contains(result.output, c.file)) << result.output;
    EXPECT_TRUE(contains(result.output, c.says)) << result.output;
    if (c.inLog) {
        // Only the message is looked for in the log, not the file name.
        EXPECT_TRUE(contains(readFile("log.fil"), c.says)) << readFile("log.fil");
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Entries left empty by the snapshot, whether unreadable or empty files, are not compared.
        if (before[i].empty()) continue;
        EXPECT_EQ(readFile(inputs[i]), before[i]) << inputs[i];
    }
}

TEST(BadInput, FilesThatAreNotRegularOrTooLargeAreRefusedBeforeReading)
{
    // Each helper returns a prepare step that captures the name by value and runs later, inside
    // expectRefused.
    const auto directory = [](const char* name) {
        return [name] {
            // fs::remove deletes the regular file that StudyArea wrote, so the directory can take
            // its name.
            fs::remove(name);
            fs::create_directory(name);
        };
    };
    const auto linkToZero = [](const char* name) {
        return [name] {
            fs::remove(name);
            // The link is not a regular file but points to a character device, so the message must
            // name the device type.
            fs::create_symlink("/dev/zero", name);
        };
    };
    const Case cases[] = {
        {"directory as a raster", directory("sc1gr0.fil"), "sc1gr0.fil", "is not a regular file: it is a directory"},
        {"directory as the region map", directory("region.fil"), "region.fil", "is not a regular file"},
        {"directory as a parameter file", directory("alloc1.reg"), "alloc1.reg",
         "is not a regular file: it is a directory"},
        {"directory as main.1", directory("main.1"), "main.1", "is not a regular file"},
        {"/dev/zero as a raster", linkToZero("cov_all.0"), "cov_all.0",
         "is not a regular file: it is a character device"},
        {"/dev/zero as a parameter file", linkToZero("allow.txt"), "allow.txt",
         "is not a regular file: it is a character device"},
        {"/dev/zero as the demand file", linkToZero("demand.in1"), "demand.in1", "is not a regular file"},
        {"FIFO as a raster",
         [] {
             fs::remove("sc1gr0.fil");
             // An ASSERT inside a lambda only returns from the lambda, so a failed mkfifo is
             // reported but the case still runs.
             ASSERT_EQ(::mkfifo("sc1gr0.fil", 0600), 0);
         },
         "sc1gr0.fil", "is not a regular file: it is a FIFO"},
        {"huge sparse raster",
         [] { fs::resize_file("region.fil", std::uintmax_t(1) << 33); }, "region.fil",
         "is too large: 8589934592 bytes, where at most 66304 bytes are expected"},
        {"huge sparse parameter file",
         [] { fs::resize_file("alloc1.reg", std::uintmax_t(1) << 33); }, "alloc1.reg",
         "is too large: 8589934592 bytes, where at most 4194304 bytes are expected"},
    };
    // Cases run one after another, each in its own WorkingDirectory.
    for (const Case& c : cases) expectRefused(c);
}

TEST(BadInput, GridHeadersAreCheckedAgainstMainParameters)
{
    // Every case here uses withHeaders, so the header edits act on headed maps.
    const Case cases[] = {
        {"unknown keyword", [] { replaceHeaderLine("sc1gr0.fil", "cellsize 100", "cellside 100"); }, "sc1gr0.fil",
         "line 5: grid header keyword cellsize expected, found \"cellside 100\"", withHeaders},
        {"value not a number", [] { replaceHeaderLine("cov_all.0", "yllcorner 2000", "yllcorner 2OOO"); },
         "cov_all.0", "line 4: grid header yllcorner: a number expected, found \"2OOO\"", withHeaders},
        {"missing no-data line", [] { replaceHeaderLine("region.fil", "NODATA_value -9999\n", ""); }, "region.fil",
         "line 6: grid header keyword NODATA_value expected", withHeaders},
        {"other columns", [] { replaceHeaderLine("sc1gr0.fil", "ncols 4", "ncols 5"); }, "sc1gr0.fil",
         "its grid header gives ncols 5, main.1 gives 4 columns", withHeaders},
        {"other rows", [] { replaceHeaderLine("region.fil", "nrows 3", "nrows 4"); }, "region.fil",
         "its grid header gives nrows 4, main.1 gives 3 rows", withHeaders},
        {"origin half a cell off", [] { replaceHeaderLine("cov_all.0", "xllcorner 1000", "xllcorner 1050"); },
         "cov_all.0",
         "a x of the lower-left corner of 1050.000000, main.1 gives 1000.000000; they differ by half a cell (50) or "
         "more",
         withHeaders},
        {"cell size off", [] { replaceHeaderLine("sc1gr0.fil", "cellsize 100", "cellsize 30"); }, "sc1gr0.fil",
         "a cell size of 30.000000, main.1 gives 100.000000", withHeaders},
    };
    // After the refused cases, one passing run checks where the tolerance boundary lies.
    for (const Case& c : cases) expectRefused(c);

    // A smaller difference is a warning on stderr and in the log, and the run goes on.
    WorkingDirectory dir;
    withHeaders().write();
    // An offset of 10 is below half of the cell size 100 (50), so it only warns. The refused case
    // used 1050, exactly half, which the message counts as "half a cell or more".
    replaceHeaderLine("sc1gr0.fil", "xllcorner 1000", "xllcorner 1010");
    ProcessResult result = runOrvane({"-q", "demand.in1", "region.fil"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    const char* warning = "file sc1gr0.fil: grid header differs from main.1 by less than half a cell: x of the "
                          "lower-left corner 1010.000000 (main.1: 1000.000000)";
    // Exact equality: with -q the warning must be the only output of the run.
    EXPECT_EQ(result.output, std::string("orvane-run: warning: ") + warning + "\n");
    // In the log the same text follows a line break and " WARNING: ".
    EXPECT_TRUE(contains(readFile("log.fil"), std::string("\n WARNING: ") + warning + "\n"));
}

TEST(BadInput, TextAfterTheLastValueIsRefused)
{
    const auto append = [](const char* name, const char* text) {
        // Appends to the file as the study area left it, so the expected line is one past the
        // file's last line.
        return [name, text] { writeFile(name, readFile(name) + text); };
    };
    const Case cases[] = {
        {"a raster with a repeated row", append("cov_all.0", "0 0 1 1\n"), "cov_all.0",
         "line 4: text after the last of its 3 x 4 values"},
        {"a raster with a stray token", append("sc1gr0.fil", "  x\n"), "sc1gr0.fil",
         "line 4: text after the last of its 3 x 4 values (rows x columns of main.1): found \"x\""},
        {"a raster after its header", append("region.fil", "0\n"), "region.fil",
         "line 10: text after the last of its 3 x 4 values (rows x columns of main.1, after a six-line header)",
         withHeaders},
        {"allow.txt with a repeated row", append("allow.txt", "1 1\n"), "allow.txt",
         "line 3: text after the last value the file needs, found \"1\""},
        {"alloc1.reg with an extra term", append("alloc1.reg", "0.5 0\n"), "alloc1.reg",
         "line 3: text after the last value the file needs, found \"0.5\""},
        {"alloc2.reg with an entry twice", append("alloc2.reg", "1 0.0 0\n"), "alloc2.reg",
         "line 3: text after the last value the file needs", withNeighborhood},
        {"neighmat.txt with an extra kernel row", append("neighmat.txt", "0 1 0\n"), "neighmat.txt",
         "line 10: text after the last value the file needs", withNeighborhood},
        {"demand file with an extra row", append("demand.in1", "6 6\n"), "demand.in1",
         "line 5: text after the last value the file needs, found \"6\""},
    };
    for (const Case& c : cases) expectRefused(c);

    // main.1 may keep notes after its last value.
    WorkingDirectory dir;
    // Unlike every other input, main.1 accepts trailing text: the run must end with status 0.
    StudyArea area;
    area.main1 += "notes: scenario B, 2024 demand\n";
    area.write();
    ProcessResult result = runOrvane({"-q", "demand.in1", "region.fil"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
}

TEST(BadInput, EveryFatalEndingNamesItsFile)
{
    // Removal happens after the study area is written, so only the named file is missing.
    const auto remove = [](const char* name) { return [name] { fs::remove(name); }; };
    const auto set = [](const char* name, const char* text) { return [name, text] { writeFile(name, text); }; };
    // Without main.1 the run stops before the log holds a message, so inLog is false.
    const Case cases[] = {
        {"no main.1", remove("main.1"), "main.1", "no file: main.1", [] { return StudyArea(); }, false},
        {"dimensions beyond the limits",
         [] {
             StudyArea area;
             // "2 1 2 1" is seven characters long. Only its last number changes, to 107, one more
             // than the limit the message gives.
             area.main1.replace(area.main1.find("2 1 2 1"), 7, "2 1 2 107");
             // This overwrites the main.1 that expectRefused wrote from the same default
             // StudyArea.
             writeFile("main.1", area.main1);
         },
         "main.1", "MAXIMUM DIMENSIONS of attribute file EXCEEDED -- Exit (main.1: 107 driving factors, at most 106)"},
        {"no land-use map", remove("cov_all.0"), "cov_all.0", "cov_all.0 not found"},
        {"no region map", remove("region.fil"), "region.fil", "no file: region.fil"},
        {"no driving factor", remove("sc1gr0.fil"), "sc1gr0.fil", "sc1gr* file missing: sc1gr0.fil"},
        {"no demand file", remove("demand.in1"), "demand.in1", "/n no demand file: demand.in1"},
        {"no alloc1.reg", remove("alloc1.reg"), "alloc1.reg", "no file: alloc1.reg"},
        {"no alloc2.reg", remove("alloc2.reg"), "alloc2.reg", "no file: alloc2.reg", withNeighborhood},
        {"no neighmat.txt", remove("neighmat.txt"), "neighmat.txt", "no file: neighmat.txt", withNeighborhood},
        {"no allow.txt", remove("allow.txt"), "allow.txt", "no file: allow.txt"},
        {"a land-use type beyond the types", set("alloc2.reg", "0 0.0 1 1.0 2\n1 0.0 0\n"), "alloc2.reg",
         "exceeds number of land covers (line 1: land-use type 2", withNeighborhood},
        {"a short raster", set("sc1gr0.fil", "0.1 0.2\n"), "sc1gr0.fil", "holds too few values"},
        {"a word in a parameter file", set("allow.txt", "1 1\n1 one\n"), "allow.txt",
         "line 2: an integer expected for the code of row 1, column 1, found \"one\""},
        {"binary in a raster", set("cov_all.0", "\x89PNG\r\n\x1a\n"), "cov_all.0",
         "an integer expected, found \"\\x89PNG\""},
        {"two autonomous changes in a row", set("allow.txt", "1001 1002\n1 1\n"), "allow.txt",
         "double specification of autonomous change"},
        {"a suitability too large to compute", set("alloc1.reg", "0 0.0 1 10000.0 0\n1 0.0 0\n"), "alloc1.reg",
         "regression cannot be calculated due to large value in cell 0,0 for land cover 0 (equation of alloc1.reg; "
         "values at the cell: sc1gr0.fil: 0.1)"},
        {"no open type for a cell", set("allow.txt", "0 0\n0 0\n"), "allow.txt", "too many constraints defined"},
    };
    // All cases share the checks of expectRefused: status 1, the named file, the message, and
    // unchanged inputs.
    for (const Case& c : cases) expectRefused(c);
}

} // namespace
} // namespace orvane::test
