/*
 * Checks the raster grid reader and writer against files in a scratch folder. Each test sets the
 * grid shape and georeference in a ModelState, then writes or reads a file named like a model map
 * and compares cells, log text and warnings. readRasterFile fills an IntGrid or FloatGrid the test
 * has already allocated. It accepts bodies with any white space, a six-line header when
 * outputSwitch is nonzero, and grids held in memory in place of files; a faulty file ends the run
 * through the fatal path with a logged message. writeRasterFile writes in a chosen ValueFormat:
 * the float formats must match snprintf byte for byte, and the exact format must read back bit for
 * bit.
 */
#include "io/RasterFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace orvane {
namespace {

using test::closeAndReadLog;
using test::expectError;
using test::expectRunFailure;
using test::openTestLog;
using test::readFile;
using test::WorkingDirectory;
using test::writeFile;

// Six-line header matching a 2 x 3 grid with origin 0, 0 and cell size 1, the same georeference
// setGrid puts in the state. Tests put it before a body when outputSwitch is nonzero.
const std::string header = "ncols    3\n"
                           "nrows    2\n"
                           "xllcorner  0.000000\n"
                           "yllcorner  0.000000\n"
                           "cellsize   1.000000\n"
                           "NODATA_value   -9999\n";

// Sets the shape the reader and writer work to and the switch that decides whether a header is
// read or written. A file's value count and its header's ncols and nrows are checked against the
// rows and cols given here.
void setGrid(ModelState& state, int rows, int cols, int outputSwitch)
{
    state.numRows = rows;
    state.numCols = cols;
    state.outputSwitch = outputSwitch;
    // The georeference of the header above.
    state.xllCorner = 0;
    state.yllCorner = 0;
    state.gridCellSize = 1;
}

// Copies every cell, row after row, into a vector so whole grids compare with one EXPECT_EQ and
// print their cells on failure.
template <class T> std::vector<T> cellsOf(const Grid<T>& grid)
{
    return std::vector<T>(grid.data(), grid.data() + grid.size());
}

TEST(RasterFileRead, LayoutsAndHeaders)
{
    // 2 x 3 grid; every body below holds the same map.
    // clang-format off
    const std::vector<int> expected = {    1, -2, 3,
                                       -9999,  5, 6};
    // clang-format on
    struct Case {
        const char* name;
        int outputSwitch;
        std::string text;
    };
    // The reader takes values as a stream of tokens split by any white space, so line breaks need
    // not mark rows. A leading plus sign, tabs, CR LF ends and a missing final line end are all
    // accepted. In the centre case, xllcenter 0.5 less half of cell size 1 gives a corner at 0,
    // which matches the state.
    const Case cases[] = {
        {"one row per line", 0, "1 -2 3\n-9999 5 6\n"},
        {"one value per line", 0, "1\n-2\n3\n-9999\n5\n6\n"},
        {"writer layout with leading blanks", 0, "1\n -2\n 3\n -9999\n 5\n 6\n "},
        {"tabs, no final line end", 0, "\t+1\t-2 3 -9999\r\n5 6 \r\n\t "},
        {"header", 1, header + "1 -2 3\n-9999 5 6\n"},
        {"header with CR LF line ends, any case, centres, other spacing", 2,
         "NCOLS 3\r\nnrows\t2\r\nXLLCENTER 0.5\r\nyllcenter 0.5 \r\nCellSize 1\r\nnodata_value -9999\r\n"
         "1 -2 3\r\n-9999 5 6\r\n"},
        {"header as written by GDAL", 1,
         "ncols        3\nnrows        2\nxllcorner    0.000000000000\nyllcorner    0.000000000000\n"
         "cellsize     1.000000000000\nNODATA_value  -9999\n 1 -2 3\n -9999 5 6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh working folder per case keeps one case's map.txt from being seen by the next.
        WorkingDirectory dir;
        ModelState state;
        setGrid(state, 2, 3, c.outputSwitch);
        IntGrid grid;
        ASSERT_TRUE(grid.allocate(2, 3));
        writeFile("map.txt", c.text);
        ASSERT_TRUE(readRasterFile(state, "map.txt", grid));
        EXPECT_EQ(cellsOf(grid), expected);
    }
}

// A grid given in memory stands for the file of its name in the study
// folder, in each type of cell, with its no-data value taken as -9999, and
// gives what the text grid of the same map gives; a map read from the
// output folder is the file's.
TEST(RasterFileRead, GridInMemoryStandsForItsFile)
{
    // clang-format off
    const std::vector<int> expected = {    1, -2, 3,
                                       -9999,  5, 6};
    // The fourth cell of each array holds that case's own no-data value. It must come back as
    // -9999, just as the file's fourth cell does.
    const std::int32_t ints[]   = {1, -2, 3, 77, 5, 6};
    const float floats[]        = {1.0f, -2.0f, 3.0f, std::nanf(""), 5.0f, 6.0f};
    const double doubles[]      = {1.0, -2.0, 3.0, -1e300, 5.0, 6.0};
    // clang-format on
    using Type = GridInMemory::CellType;
    struct Case {
        const char* name;
        Type type;
        const void* cells;
        // The grid's own no-data value; a cell holding it, a NaN cell when it is NaN included,
        // reads as -9999.
        double noData;
    };
    const Case cases[] = {
        {"int32", Type::int32, ints, 77.0},
        {"float32 with NaN for no data", Type::float32, floats, std::nan("")},
        {"float64", Type::float64, doubles, -1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        ModelState state;
        // outputSwitch 1, so the file's header is expected and checked.
        setGrid(state, 2, 3, 1);
        writeFile("age.0", header + "1 -2 3\n-9999 5 6\n");
        IntGrid fromFile, given;
        FloatGrid floatsFromFile, floatsGiven;
        ASSERT_TRUE(fromFile.allocate(2, 3) && given.allocate(2, 3));
        ASSERT_TRUE(floatsFromFile.allocate(2, 3) && floatsGiven.allocate(2, 3));
        // Reading the file first gives the reference cells for both grid types.
        ASSERT_TRUE(readRasterFile(state, "age.0", fromFile));
        ASSERT_TRUE(readRasterFile(state, "age.0", floatsFromFile));
        EXPECT_EQ(cellsOf(fromFile), expected);

        // Registers the map under the file's own name. The file is then overwritten with zeros, so
        // any read that still matches the reference must have come from memory.
        state.gridsInMemory = {{"age.0", 2, 3, c.type, c.cells, c.noData}};
        writeFile("age.0", header + "0 0 0\n0 0 0\n");
        ASSERT_TRUE(readRasterFile(state, "age.0", given));
        ASSERT_TRUE(readRasterFile(state, "age.0", floatsGiven));
        EXPECT_EQ(cellsOf(given), cellsOf(fromFile));
        EXPECT_EQ(cellsOf(floatsGiven), cellsOf(floatsFromFile));
        // Reading from Folder::output skips the in-memory grid: the zeros now in the file come
        // back.
        ASSERT_TRUE(readRasterFile(state, "age.0", given, Folder::output));
        EXPECT_EQ(cellsOf(given), std::vector<int>(6, 0));
        // Neither the file nor the memory grid may lead to a queued warning.
        EXPECT_TRUE(state.pendingWarnings.empty());
    }
}

TEST(RasterFileRead, SmallHeaderDifferencesAreWarnedOfOnce)
{
    struct Case {
        const char* name;
        std::string header;
        const char* warning; // nullptr: none
    };
    // In the second case, yllcenter 0.25 with cell size 1 gives a corner at 0.25 - 0.5 = -0.25;
    // both offsets are under half a cell. In the third case the size differs by 0.4999, just under
    // the 0.5 limit. So both read their cells unchanged and only warn.
    const Case cases[] = {
        {"the same georeference", header, nullptr},
        {"a shifted origin and another no-data value",
         "ncols 3\nnrows 2\nxllcorner 0.25\nyllcenter 0.25\ncellsize 1\nNODATA_value -1\n",
         "file map.txt: grid header differs from main.1 by less than half a cell: x of the lower-left corner 0.250000 "
         "(main.1: 0.000000), y of the lower-left corner -0.250000 (main.1: 0.000000), NODATA_value -1, where -9999 "
         "is the no-data value of the model (cells holding -1 are taken as values)"},
        {"a cell size just under half a cell off",
         "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1.4999\nNODATA_value -9999\n",
         "file map.txt: grid header differs from main.1 by less than half a cell: cell size 1.499900 (main.1: "
         "1.000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        ModelState state;
        setGrid(state, 2, 3, 1);
        writeFile("map.txt", c.header + "1 -2 3\n-9999 5 6\n");
        // A log is opened so the warning's logged form can be checked as well as the queued one.
        openTestLog(state);
        IntGrid grid;
        ASSERT_TRUE(grid.allocate(2, 3));
        ASSERT_TRUE(readRasterFile(state, "map.txt", grid));
        EXPECT_EQ(cellsOf(grid), (std::vector<int>{1, -2, 3, -9999, 5, 6}));
        if (c.warning) {
            // A warning is logged once, after a blank line and the WARNING prefix, and kept once
            // in pendingWarnings.
            EXPECT_EQ(closeAndReadLog(state), std::string("\n WARNING: ") + c.warning + "\n");
            EXPECT_EQ(state.pendingWarnings, std::vector<std::string>{c.warning});
        } else {
            EXPECT_EQ(closeAndReadLog(state), "");
            EXPECT_TRUE(state.pendingWarnings.empty());
        }
    }
}

TEST(RasterFileRead, FloatsAreRoundedOnceAsStrtofDoes)
{
    WorkingDirectory dir;
    ModelState state;
    // Hand-picked tokens: both signs, missing integer or fraction digits, exponents in either
    // case, leading zeros, a negative zero, and more significant digits than a double holds.
    std::vector<std::string> tokens = {
        "0.1", "-9999", "16777217", "3.4028235e38", "1e-40", "1.00000005960464477539062500001", "2.5E+3", ".5", "7.",
        "-0.0", "0.0000000001", "16777216", "1677721.6", "-16777217", "00000000000000000000012.5", "+4.5"};
    // Decimals of every usual shape: a few integer digits (leading zeros
    // too), up to eleven decimals, either sign; most are read by the short
    // path of the reader, the others by the general one. Enough of them that
    // the file is read in several blocks, each ending within some number.
    std::mt19937 random(7);
    for (int i = 0; i < 60000; ++i) {
        // About one token in four is negative.
        std::string token = random() % 4 == 0 ? "-" : "";
        const int integerDigits = 1 + int(random() % 8);
        for (int d = 0; d < integerDigits; ++d) token += char('0' + random() % 10);
        const int decimals = int(random() % 12);
        // A token without decimals gets a bare trailing point half the time, as in "7.".
        if (decimals > 0 || random() % 2 == 0) token += '.';
        for (int d = 0; d < decimals; ++d) token += char('0' + random() % 10);
        tokens.push_back(token);
    }
    // Decimals of up to 16 digits nearest to a float's halfway point, kept
    // where the double nearest to them is that point itself: rounded to a
    // double first, they would be rounded to the even float, not to the one
    // they are nearer to.
    std::uniform_real_distribution<float> anyFloat(1e-3f, 1e4f);
    // Counts the halfway tokens kept; the loop stops at 100 of them or after 100000 tries.
    int halfway = 0;
    for (int i = 0; i < 100000 && halfway < 100; ++i) {
        const float below = anyFloat(random);
        // A float has 24 significant bits and a double 53, so the sum of two neighbouring floats
        // and its half are both exact in double.
        const double point = (double(below) + double(std::nextafter(below, 1e5f))) / 2; // exact
        int decimals = 22;
        while (point * std::pow(10.0, decimals) >= 9007199254740992.0) --decimals;
        const long long significand = std::llround(point * std::pow(10.0, decimals));
        // Drops points that this decimal does not give back exactly, so each kept token's nearest
        // double is the halfway point itself.
        if (double(significand) / std::pow(10.0, decimals) != point) continue;
        std::string digits = std::to_string(significand);
        // Pads with zeros so a digit stands before the point: significand 5 with 3 decimals
        // becomes "0005", then "0.005".
        if (int(digits.size()) <= decimals) digits.insert(0, std::size_t(decimals + 1) - digits.size(), '0');
        digits.insert(digits.size() - std::size_t(decimals), ".");
        tokens.push_back(digits);
        ++halfway;
    }
    // The tries must yield all 100 halfway tokens, or the hardest cases would be missing.
    EXPECT_EQ(halfway, 100);
    // One row holds every token with no header, so the file spans several read blocks.
    setGrid(state, 1, int(tokens.size()), 0);
    FloatGrid grid;
    ASSERT_TRUE(grid.allocate(1, int(tokens.size())));
    std::string text;
    for (const std::string& token : tokens)
        text += token + " ";
    writeFile("map.txt", text);
    ASSERT_TRUE(readRasterFile(state, "map.txt", grid));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(tokens[i]);
        // strtof rounds the decimal straight to float, giving the value each cell must equal.
        const float expected = std::strtof(tokens[i].c_str(), nullptr);
        // Bits are compared, so a negative zero must keep its sign where == would take it as equal
        // to 0.
        EXPECT_EQ(std::memcmp(&grid[0][i], &expected, sizeof expected), 0) << grid[0][i] << " against " << expected;
    }
}

TEST(RasterFileRead, MissingFileReturnsFalseAndLogsNothing)
{
    WorkingDirectory dir;
    ModelState state;
    setGrid(state, 2, 3, 0);
    IntGrid grid;
    ASSERT_TRUE(grid.allocate(2, 3));
    openTestLog(state);
    // A missing file is not fatal: the reader returns false and the log stays empty.
    EXPECT_FALSE(readRasterFile(state, "absent.fil", grid));
    EXPECT_EQ(closeAndReadLog(state), "");
}

TEST(RasterFileRead, FaultyFilesTakeTheFatalPath)
{
    struct Case {
        const char* name;
        bool intGrid;
        int outputSwitch;
        std::string text;
        std::string expectedLog;
    };
    // Used by both short bodies: four values fill row 0 and row 1 column 0, so the first missing
    // cell is row 1, column 1.
    const std::string tooFew = "\n\n ERROR: file map.txt holds too few values: it ends before row 1, column 1 "
                               "(counted from 0; a grid of 2 x 3 values expected)\n";
    const Case cases[] = {
        {"short body", true, 0, "1 2 3\n4\n", tooFew},
        {"short float body", false, 0, "1 2 3\n4\n\n  ", tooFew},
        {"empty file", true, 0, "",
         "\n\n ERROR: file map.txt holds too few values: it ends before row 0, column 0 "
         "(counted from 0; a grid of 2 x 3 values expected)\n"},
        {"five header lines", true, 1, "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n4 5 6\n",
         "\n\n ERROR: file map.txt, line 6: grid header keyword NODATA_value expected, found \"1 2 3\" (a header "
         "has the lines ncols, nrows, xllcorner or xllcenter, yllcorner or yllcenter, cellsize and NODATA_value)\n"},
        {"header lines out of order", true, 1,
         "nrows 2\nncols 3\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt, line 1: grid header keyword ncols expected, found \"nrows 2\" (a header has the "
         "lines ncols, nrows, xllcorner or xllcenter, yllcorner or yllcenter, cellsize and NODATA_value)\n"},
        {"header value not a number", true, 1,
         "ncols 3\nnrows 2\nxllcorner 0\nyllcorner O\ncellsize 1\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt, line 4: grid header yllcorner: a number expected, found \"O\"\n"},
        {"header value missing", true, 1,
         "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt, line 5: grid header cellsize: a number expected, found \"\"\n"},
        {"header cell size 0", true, 1,
         "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 0\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt, line 5: grid header cellsize: a cell size above 0 expected, found \"0\"\n"},
        {"header cell size below 0", true, 1,
         "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize -1.0\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt, line 5: grid header cellsize: a cell size above 0 expected, found \"-1.0\"\n"},
        {"header count not an integer", true, 1,
         "ncols 3.0\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt, line 1: grid header ncols: an integer expected, found \"3.0\"\n"},
        {"header text after a value", true, 1,
         "ncols 3\nnrows 2 rows\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt, line 2: grid header nrows: text after its value: \"rows\"\n"},
        {"header with other columns", true, 1,
         "ncols 2\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt: its grid header gives ncols 2, main.1 gives 3 columns\n"},
        {"header with other rows", true, 1,
         "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt: its grid header gives nrows 3, main.1 gives 2 rows\n"},
        {"header origin half a cell off", true, 1,
         "ncols 3\nnrows 2\nxllcorner -0.5\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt: its grid header gives a x of the lower-left corner of -0.500000, main.1 gives "
         "0.000000; they differ by half a cell (0.5) or more\n"},
        {"header centre taken as the corner", true, 1,
         "ncols 3\nnrows 2\nxllcorner 0\nyllcenter 0\ncellsize 1\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt: its grid header gives a y of the lower-left corner of -0.500000, main.1 gives "
         "0.000000; they differ by half a cell (0.5) or more\n"},
        {"header cell size off", true, 1,
         "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 2\nNODATA_value -9999\n1 2 3 4 5 6\n",
         "\n\n ERROR: file map.txt: its grid header gives a cell size of 2.000000, main.1 gives 1.000000; they "
         "differ by half a cell (0.5) or more\n"},
        {"a value more than the cells", true, 0, "1 2 3\n4 5 6\n6\n",
         "\n\n ERROR: file map.txt, line 3: text after the last of its 2 x 3 values (rows x columns of main.1): "
         "found \"6\"\n"},
        {"a row repeated after a header", false, 1, header + "1 2 3\n4 5 6\n4 5 6\n",
         "\n\n ERROR: file map.txt, line 9: text after the last of its 2 x 3 values (rows x columns of main.1, after "
         "a six-line header): found \"4\"\n"},
        {"binary bytes are escaped", false, 0, std::string("1 2 3 4 5 \x01\xff\\\"\0z", 16),
         "\n\n ERROR: file map.txt, line 1, row 1, column 2 (counted from 0): a number expected, found "
         "\"\\x01\\xff\\x5c\"\\x00z\"\n"},
        {"header ends early", true, 1, "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999",
         "\n\n ERROR: file map.txt ends within its grid header: 5 line ends found, the header has 6 lines\n"},
        {"decimal in int map", true, 0, "1 2 3\n4 3.0 6\n",
         "\n\n ERROR: file map.txt, line 2, row 1, column 1 (counted from 0): an integer expected, found \"3.0\"\n"},
        {"exponent in int map", true, 0, "1 2 1e2 4 5 6",
         "\n\n ERROR: file map.txt, line 1, row 0, column 2 (counted from 0): an integer expected, found \"1e2\"\n"},
        {"int out of range", true, 0, "1 2 3 4 5 99999999999",
         "\n\n ERROR: file map.txt, line 1, row 1, column 2 (counted from 0): an integer expected, "
         "found \"99999999999\"\n"},
        {"word", false, 0, "1 2 3\n4 5 six\n",
         "\n\n ERROR: file map.txt, line 2, row 1, column 2 (counted from 0): a number expected, found \"six\"\n"},
        {"inf", false, 0, "1 inf 3 4 5 6",
         "\n\n ERROR: file map.txt, line 1, row 0, column 1 (counted from 0): a number expected, found \"inf\"\n"},
        {"nan", false, 0, "nan 2 3 4 5 6",
         "\n\n ERROR: file map.txt, line 1, row 0, column 0 (counted from 0): a number expected, found \"nan\"\n"},
        {"hexadecimal", false, 0, "1 2 3 0x1A 5 6",
         "\n\n ERROR: file map.txt, line 1, row 1, column 0 (counted from 0): a number expected, found \"0x1A\"\n"},
        {"decimal comma", false, 1, header + "1 2 3\n4,5 5 6\n",
         "\n\n ERROR: file map.txt, line 8, row 1, column 0 (counted from 0): a number expected, found \"4,5\"\n"},
        {"float beyond float range", false, 0, "1 2 3 4 5 1e39",
         "\n\n ERROR: file map.txt, line 1, row 1, column 2 (counted from 0): a number expected, found \"1e39\"\n"},
        {"long token is cut", false, 0, "1 2 3 4 5 " + std::string(50, 'x'),
         "\n\n ERROR: file map.txt, line 1, row 1, column 2 (counted from 0): a number expected, found \"" +
             std::string(40, 'x') + "...\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        ModelState state;
        setGrid(state, 2, 3, c.outputSwitch);
        writeFile("map.txt", c.text);
        openTestLog(state);
        IntGrid intGrid;
        FloatGrid floatGrid;
        ASSERT_TRUE(intGrid.allocate(2, 3));
        ASSERT_TRUE(floatGrid.allocate(2, 3));
        // expectRunFailure runs the read, which must end the run, and reports how it ended: its
        // status, whether a message was logged and the file it named.
        RunOutcome ended = test::expectRunFailure(state, [&] {
            if (c.intGrid)
                readRasterFile(state, "map.txt", intGrid);
            else
                readRasterFile(state, "map.txt", floatGrid);
        });
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        EXPECT_TRUE(ended.logged);
        // The fatal path leaves the log closed, so its text is read from log.fil on disk.
        EXPECT_EQ(state.logFile, nullptr);
        EXPECT_EQ(readFile("log.fil"), c.expectedLog);
        // The ending records the file at fault, map.txt in every case.
        EXPECT_EQ(ended.file, "map.txt");
    }
}

// A file is read a block at a time: white space, a header, a faulty token
// and text after the last value may lie far from the start and reach over
// several blocks, and a message still gives the right line.
TEST(RasterFileRead, TextOverManyBlocks)
{
    // Two rows of 10000 ones; a grid that large may have a file of the
    // sizes below.
    constexpr int cols = 10000;
    const auto ones = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "1 ";
        return text;
    };
    // Runs of 300000 blanks and of 300000 line ends, both meant to reach past a read block.
    const std::string spaces(300000, ' ');
    const std::string manyLines(300000, '\n');
    struct Case {
        const char* name;
        int outputSwitch;
        std::string text;
        std::string expectedLog; // empty: read
    };
    const Case cases[] = {
        {"white space longer than a block", 0, ones(cols) + spaces + ones(cols - 1) + manyLines + "1" + spaces, ""},
        {"header line longer than a block", 1,
         "ncols" + spaces + "10000\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n" +
             ones(2 * cols),
         ""},
        {"faulty token after many lines", 0, ones(cols) + manyLines + ones(cols - 1) + "six\n",
         "\n\n ERROR: file map.txt, line 300001, row 1, column 9999 (counted from 0): a number expected, found "
         "\"six\"\n"},
        {"token longer than a block", 0, ones(2 * cols - 1) + std::string(700000, 'x') + "\n",
         "\n\n ERROR: file map.txt, line 1, row 1, column 9999 (counted from 0): a number expected, found \"" +
             std::string(40, 'x') + "...\"\n"},
        {"text after the last value after many lines", 0, ones(2 * cols) + manyLines + spaces + "7",
         "\n\n ERROR: file map.txt, line 300001: text after the last of its 2 x 10000 values (rows x columns of "
         "main.1): found \"7\"\n"},
        {"too few values after much white space", 0, ones(2 * cols - 1) + spaces + manyLines,
         "\n\n ERROR: file map.txt holds too few values: it ends before row 1, column 9999 (counted from 0; a grid "
         "of 2 x 10000 values expected)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        ModelState state;
        setGrid(state, 2, cols, c.outputSwitch);
        writeFile("map.txt", c.text);
        FloatGrid grid;
        ASSERT_TRUE(grid.allocate(2, cols));
        // An empty expected log marks a case that must read all 20000 ones.
        if (c.expectedLog.empty()) {
            ASSERT_TRUE(readRasterFile(state, "map.txt", grid));
            EXPECT_EQ(cellsOf(grid), std::vector<float>(2 * cols, 1.0f));
            continue;
        }
        openTestLog(state);
        const RunOutcome ended = test::expectRunFailure(state, [&] { readRasterFile(state, "map.txt", grid); });
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        EXPECT_EQ(readFile("log.fil"), c.expectedLog);
    }
}

// ---- writer ----------------------------------------------------------------

TEST(RasterFileWrite, HeaderAndIntegerFormats)
{
    WorkingDirectory dir;
    ModelState state;
    setGrid(state, 2, 2, 1);
    // These values are written with six decimals in the header below.
    state.xllCorner = 1000.5f;
    state.yllCorner = -20.25f;
    state.gridCellSize = 100.0f;
    IntGrid grid;
    ASSERT_TRUE(grid.allocate(2, 2));
    // clang-format off
    grid[0][0] = 3;     grid[0][1] = -9999;
    // The largest int32 checks that no digit or sign handling is lost at the edge of the range.
    grid[1][0] = 0;     grid[1][1] = 2147483647;
    // clang-format on
    const std::string expectedHeader = "ncols    2\n"
                                       "nrows    2\n"
                                       "xllcorner  1000.500000\n"
                                       "yllcorner  -20.250000\n"
                                       "cellsize   100.000000\n"
                                       "NODATA_value   -9999\n";
    // landUse writes each value on its own line with no leading blank.
    ASSERT_TRUE(writeRasterFile(state, "cov_all.1", grid, ValueFormat::landUse));
    EXPECT_EQ(readFile("cov_all.1"), expectedHeader + "3\n-9999\n0\n2147483647\n");
    // age puts a blank after each line end, so every value after the first starts with one and the
    // file ends with a blank.
    ASSERT_TRUE(writeRasterFile(state, "age.1", grid, ValueFormat::age));
    EXPECT_EQ(readFile("age.1"), expectedHeader + "3\n -9999\n 0\n 2147483647\n ");

    // With outputSwitch 0 the header is left out and only the body is written.
    state.outputSwitch = 0;
    ASSERT_TRUE(writeRasterFile(state, "cov_all.1", grid, ValueFormat::landUse));
    EXPECT_EQ(readFile("cov_all.1"), "3\n-9999\n0\n2147483647\n");
}

// Writes values in both float formats and compares the files byte for byte
// with what snprintf gives, naming the first value that differs.
void expectWrittenAsPrintf(const std::vector<float>& values)
{
    WorkingDirectory dir;
    ModelState state;
    setGrid(state, 1, int(values.size()), 0);
    FloatGrid grid;
    ASSERT_TRUE(grid.allocate(1, int(values.size())));
    std::copy(values.begin(), values.end(), grid[0]);

    struct Case {
        ValueFormat format;
        const char* printfFormat;
    };
    // influence writes two decimals in width 6 and probability seven decimals in width 9, each
    // followed by a line end and a blank, as these printf formats give.
    const Case cases[] = {{ValueFormat::influence, "%6.2f\n "}, {ValueFormat::probability, "%9.7f\n "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printfFormat);
        ASSERT_TRUE(writeRasterFile(state, "out.txt", grid, c.format));
        const std::string written = readFile("out.txt");
        std::size_t pos = 0;
        // 400 bytes hold the widest output, a float maximum of 39 integer digits plus sign, point
        // and seven decimals.
        char buffer[400];
        for (float value : values) {
            int n = std::snprintf(buffer, sizeof buffer, c.printfFormat, double(value));
            // Checking each value at its running offset makes a failure name the first value whose
            // text differs, shown in hexadecimal to give its exact bits.
            ASSERT_EQ(written.substr(pos, std::size_t(n)), std::string(buffer, std::size_t(n)))
                << std::hexfloat << value;
            pos += std::size_t(n);
        }
        // The file must be used up exactly, so nothing follows the last value.
        EXPECT_EQ(pos, written.size());
    }
}

// Hand-picked values include signed zeros, two-decimal ties such as 0.125 and 0.375, values just
// below a carry into the next unit, float extremes and subnormals, infinities and NaN. Each must
// come out as printf spells it.
TEST(RasterFileWrite, FloatFormatsAreByteIdenticalToPrintf)
{
    // clang-format off
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, -9999.0f, 0.005f, 0.015f, 0.125f, 0.375f, -0.125f,
                                 2.5f, 99.995f, 999.995f, 1234.5678f, -1234.5678f, 0.99999994f, 1e-8f, 5e-8f,
                                 -1e-9f, -0.004f, 0.00000005f, 123456.789f, 3.4028235e38f, -3.4028235e38f, 1e-45f,
                                 -1e-45f, 1.1754942e-38f, 16777215.0f, 16777216.0f, 1e15f, 1e20f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    // clang-format on
    // Many more values of every magnitude, ties of the last decimal included.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    for (int i = 0; i < 2000; ++i)
        values.push_back(std::ldexp(spread(random), int(random() % 40) - 20));
    for (int i = -2000; i <= 2000; ++i)
        values.push_back(float(i) / 1024.0f);
    expectWrittenAsPrintf(values);
}

TEST(RasterFileWrite, RandomFloatsAndNearTiesAreWrittenAsPrintf)
{
    std::vector<float> values;
    std::mt19937 random(11);
    // Finite floats of every bit pattern.
    while (values.size() < 500000) {
        // Random bit patterns cover every exponent; infinities and NaNs are dropped.
        std::uint32_t bits = std::uint32_t(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
    }
    // Values next to the ties of both formats' last decimal: k/10^P and
    // (k + 1/2)/10^P with their neighbours one step away.
    for (double scale : {1e2, 1e7}) {
        for (int i = 0; i < 40000; ++i) {
            // Odd passes scale k down by 1000 to reach smaller values near the ties.
            double k = double(random() % 20000000) * (i % 2 == 0 ? 1.0 : 1e-3);
            for (double point : {k / scale, (k + 0.5) / scale}) {
                float f = float(point);
                // The float nearest each point and its neighbours on either side, each added with
                // both signs.
                for (float v : {std::nextafter(f, -1.0f), f, std::nextafter(f, 1e30f)}) {
                    values.push_back(v);
                    values.push_back(-v);
                }
            }
        }
    }
    expectWrittenAsPrintf(values);
}

// The exact format writes the fewest decimals that read back as the float,
// without an exponent: every finite float comes back bit for bit.
TEST(RasterFileWrite, ExactFormatReadsBackAsTheSameFloat)
{
    // clang-format off
    std::vector<float> values = {0.0f, 1.0f, -1.0f, -9999.0f, 0.1f, 0.8311f, 634.601685f, 1e-8f, -1e-45f,
                                 1.1754942e-38f, 3.4028235e38f, -3.4028235e38f, 16777217.0f, 0.99999994f};
    // clang-format on
    std::mt19937 random(5);
    while (values.size() < 20000) {
        std::uint32_t bits = std::uint32_t(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
    }
    WorkingDirectory dir;
    ModelState state;
    setGrid(state, 1, int(values.size()), 1);
    FloatGrid grid, back;
    ASSERT_TRUE(grid.allocate(1, int(values.size())));
    ASSERT_TRUE(back.allocate(1, int(values.size())));
    std::copy(values.begin(), values.end(), grid[0]);
    // outputSwitch 1, so a header is written and read back too.
    ASSERT_TRUE(writeRasterFile(state, "sc1gr0.fil", grid, ValueFormat::exact));
    ASSERT_TRUE(readRasterFile(state, "sc1gr0.fil", back));
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t written, read;
        std::memcpy(&written, &values[i], sizeof written);
        std::memcpy(&read, back[0] + i, sizeof read);
        // Bits are compared, so the sign of zero and every subnormal must survive the round trip.
        ASSERT_EQ(read, written) << std::hexfloat << values[i];
    }
    // After the header, the first values as a reader sees them, and no
    // exponent anywhere.
    const std::string text = readFile("sc1gr0.fil");
    const std::string header = "NODATA_value   -9999\n";
    const std::size_t body = text.find(header) + header.size();
    // Had the header line not been found, npos plus its 21 characters would wrap to 20, which this
    // assertion rejects.
    ASSERT_GT(body, header.size());
    // Only the fewest digits that read back are written: 634.601685f needs just 634.6017, and
    // 1e-8f is spelled out as 0.00000001 rather than with an exponent.
    EXPECT_EQ(text.substr(body, 52), "0\n 1\n -1\n -9999\n 0.1\n 0.8311\n 634.6017\n 0.00000001\n ");
    EXPECT_EQ(text.find_first_of("eE", body), std::string::npos);
    // valueAsWritten gives the float a cell holds after being written in the format and read back.
    EXPECT_FLOAT_EQ(valueAsWritten(0.1f, ValueFormat::exact), 0.1f);
}

TEST(RasterFileWrite, LargeGridRoundTrips)
{
    // Larger than the writer's buffer, so it is written in several pieces.
    WorkingDirectory dir;
    ModelState state;
    setGrid(state, 300, 700, 1);
    FloatGrid grid;
    IntGrid ints;
    ASSERT_TRUE(grid.allocate(300, 700));
    ASSERT_TRUE(ints.allocate(300, 700));
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 700; ++c) {
            // Multiples of 1/128 = 0.0078125 have at most seven decimals, so the probability
            // format writes them exactly and they read back equal.
            grid[r][c] = float(r * 700 + c) / 128.0f;
            // Integer cells cycle through -1 to 5.
            ints[r][c] = (r * 700 + c) % 7 - 1;
        }
    ASSERT_TRUE(writeRasterFile(state, "prob1_0.1", grid, ValueFormat::probability));
    ASSERT_TRUE(writeRasterFile(state, "cov_all.1", ints, ValueFormat::landUse));
    FloatGrid back;
    IntGrid intsBack;
    ASSERT_TRUE(back.allocate(300, 700));
    ASSERT_TRUE(intsBack.allocate(300, 700));
    ASSERT_TRUE(readRasterFile(state, "prob1_0.1", back));
    ASSERT_TRUE(readRasterFile(state, "cov_all.1", intsBack));
    EXPECT_EQ(cellsOf(back), cellsOf(grid));
    EXPECT_EQ(cellsOf(intsBack), cellsOf(ints));
}

TEST(RasterFileWrite, UncreatableFileReturnsFalse)
{
    WorkingDirectory dir;
    ModelState state;
    setGrid(state, 1, 1, 0);
    IntGrid grid;
    ASSERT_TRUE(grid.allocate(1, 1));
    // A path inside a folder that does not exist cannot be created, and the writer reports this by
    // returning false.
    EXPECT_FALSE(writeRasterFile(state, "no-such-folder/cov_all.1", grid, ValueFormat::landUse));
}

} // namespace
} // namespace orvane
