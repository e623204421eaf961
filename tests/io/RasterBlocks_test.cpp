// A process that holds a block of whole rows of the study's grid reads the
// rows of that block of every raster input, and nothing changes for the
// run: the blocks of any split, read one by one and stacked, give the grid
// of a read of every row; and of a faulty file, the lowest block that throws
// throws the error of the read of every row (its message, file, line, row
// and column), while the blocks before it read their rows.

#include "io/Folders.h"
#include "io/GdalRaster.h"
#include "io/RasterFile.h"
#include "model/Ranks.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::test {
namespace {

// Most tests use this 7 by 5 grid. Seven rows leave room for the uneven splits in splitsOf.
constexpr int numRows = 7;
constexpr int numCols = 5;

// The maps lie in the study folder "study", not in the working directory,
// where the writers write them too.
const std::string study = "study";

// The rows and columns set here are what the reader compares a file's own header against. The
// corner and cell size equal those written by headerOf, so a header built by it agrees with the
// state.
void setGrid(ModelState& state, int rows, int cols, int outputSwitch)
{
    state.studyFolder = study;
    state.outputFolder = study;
    state.numRows = rows;
    state.numCols = cols;
    state.outputSwitch = outputSwitch;
    state.xllCorner = 100;
    state.yllCorner = 200;
    state.gridCellSize = 10;
}

std::string headerOf(int rows, int cols)
{
    return "ncols " + std::to_string(cols) + "\nnrows " + std::to_string(rows) +
           "\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -9999\n";
}

// The splits of the rows of a grid of rows rows among processes: the even
// ones of 1 to 4 processes and uneven ones.
std::vector<std::vector<RowBlock>> splitsOf(int rows)
{
    // Even splits into 1 to 4 blocks come first. For rows = 7 the uneven ones are
    // {0,1},{1,5},{6,1}; {0,6},{6,1}; and {0,2},{2,1},{3,4}, followed by one block per row. The
    // uneven splits need at least 3 rows.
    std::vector<std::vector<RowBlock>> splits;
    for (int k = 1; k <= 4; ++k) splits.push_back(evenBlocks(rows, k));
    splits.push_back({{0, 1}, {1, rows - 2}, {rows - 1, 1}});
    splits.push_back({{0, rows - 1}, {rows - 1, 1}});
    splits.push_back({{0, 2}, {2, 1}, {3, rows - 3}});
    std::vector<RowBlock> single;
    for (int r = 0; r < rows; ++r) single.push_back({r, 1});
    splits.push_back(single);
    return splits;
}

std::string describe(const std::vector<RowBlock>& blocks)
{
    std::string text = "blocks";
    // This gives text such as "blocks [0, +2) [2, +5)", which appears in the trace of a failing
    // split.
    for (const RowBlock& b : blocks) text += " [" + std::to_string(b.first) + ", +" + std::to_string(b.rows) + ")";
    return text;
}

// A read holds either the cells it produced or the Error it threw, never both. cells stays empty
// when error is set.
template <class T> struct Read {
    std::vector<T> cells;
    std::optional<Error> error;
};

// How a map is read: from its file, or from its content in memory.
enum class Source { file, content };

// Each call builds a fresh ModelState through setUp. That way no warning or setting left by an
// earlier block's read can change this one. The grid gets state.rowsHeld() rows, so a block's read
// fills only its own rows.
template <class T> Read<T> readBlock(const std::function<void(ModelState&)>& setUp, const std::string& name,
                                     RowBlock block, Source source)
{
    ModelState state;
    setUp(state);
    state.block = block;
    Grid<T> grid;
    EXPECT_TRUE(grid.allocate(state.rowsHeld(), state.numCols));
    Read<T> read;
    try {
        // The file route goes through readRasterFile. The content route reads the bytes itself and
        // hands them to parseRasterText. The tests run both, so the two must give the same cells
        // and the same errors.
        if (source == Source::file) {
            EXPECT_TRUE(readRasterFile(state, name, grid));
        } else {
            parseRasterText(state, name, readFile(pathIn(state, Folder::study, name)), grid);
        }
        // The cells are copied only when nothing was thrown. A failing read therefore leaves no
        // partial cells to compare.
        read.cells.assign(grid.data(), grid.data() + grid.size());
    } catch (const Error& error) {
        read.error = error;
    }
    return read;
}

// Every part of the error is compared, including the log text and the row. A block must therefore
// name the cell by its row in the whole grid, not by its row within the block.
void expectSameError(const Error& block, const Error& whole)
{
    EXPECT_EQ(block.message(), whole.message());
    EXPECT_EQ(block.logText(), whole.logText());
    EXPECT_EQ(block.file(), whole.file());
    EXPECT_EQ(block.place().line, whole.place().line);
    EXPECT_EQ(block.place().row, whole.place().row);
    EXPECT_EQ(block.place().column, whole.place().column);
}

// What a read of every row must give: the cells (row by row, the rows up to
// a fault at least), or the place and words of the error.
template <class T> struct Expected {
    std::vector<T> cells;
    bool fails = false;
    std::optional<int> line, row, column;
    std::string words; // words the message holds
};

// A map read without fault.
template <class T> Expected<T> readable(std::vector<T> cells)
{
    Expected<T> expected;
    expected.cells = std::move(cells);
    return expected;
}

// Reads the map whole and in the blocks of every split, and checks them
// against each other and against what is expected.
template <class T>
void expectBlocksReadAsWhole(const std::function<void(ModelState&)>& setUp, const std::string& name,
                             const Expected<T>& expected, int rows, Source source)
{
    // RowBlock{} stands for the read of every row. All splits are checked against this read.
    const Read<T> whole = readBlock<T>(setUp, name, RowBlock{}, source);
    if (!expected.fails) {
        ASSERT_FALSE(whole.error) << whole.error->message();
        EXPECT_EQ(whole.cells, expected.cells);
    } else {
        ASSERT_TRUE(whole.error) << "the read of every row gave no error";
        EXPECT_EQ(whole.error->file(), name);
        EXPECT_EQ(whole.error->place().line, expected.line);
        EXPECT_EQ(whole.error->place().row, expected.row);
        EXPECT_EQ(whole.error->place().column, expected.column);
        EXPECT_TRUE(contains(whole.error->message(), expected.words)) << whole.error->message();
    }
    // The column count is derived from the expected cells, for example 35 / 7 = 5. This is why the
    // failing cases still keep the full grid in expected.cells.
    const std::size_t cols = expected.cells.size() / std::size_t(rows);
    for (const std::vector<RowBlock>& blocks : splitsOf(rows)) {
        SCOPED_TRACE(describe(blocks));
        std::vector<T> stacked;
        bool failed = false;
        for (const RowBlock& block : blocks) {
            SCOPED_TRACE("block from row " + std::to_string(block.first));
            const Read<T> read = readBlock<T>(setUp, name, block, source);
            // The first block that throws ends the split, and later blocks are not read. Its error
            // must match the whole read's error in every field.
            if (read.error) {
                ASSERT_TRUE(whole.error) << "a block failed where the whole read did not: " << read.error->message();
                expectSameError(*read.error, *whole.error);
                failed = true;
                break;
            }
            // Each block must give exactly block.rows * cols cells, for example 2 * 5 = 10 for the
            // block {0, 2}.
            ASSERT_EQ(read.cells.size(), std::size_t(block.rows) * cols);
            stacked.insert(stacked.end(), read.cells.begin(), read.cells.end());
        }
        if (whole.error) {
            EXPECT_TRUE(failed) << "no block failed where the whole read did: " << whole.error->message();
            // The rows before the failing block are those of the map.
            ASSERT_LE(stacked.size(), expected.cells.size());
            // The blocks read before the failing one must give the map's first rows. They are
            // compared as a prefix of the expected cells.
            EXPECT_EQ(stacked, std::vector<T>(expected.cells.begin(), expected.cells.begin() + long(stacked.size())));
        } else {
            EXPECT_EQ(stacked, whole.cells);
        }
    }
}

// ---- text grids --------------------------------------------------------------

// The values of the 7 x 5 test map, row by row, as text.
std::vector<std::string> intTokens()
{
    // The cells at row 2, column 1 and row 5, column 3 are -9999. The others hold (r * 5 + c) * 7
    // % 23 - 3, which lies in -3 to 19. For example, row 0, column 1 gives 7 - 3 = 4.
    std::vector<std::string> tokens;
    for (int r = 0; r < numRows; ++r)
        for (int c = 0; c < numCols; ++c)
            tokens.push_back((r == 2 && c == 1) || (r == 5 && c == 3) ? "-9999"
                                                                      : std::to_string((r * 5 + c) * 7 % 23 - 3));
    return tokens;
}

std::vector<std::string> floatTokens()
{
    std::vector<std::string> tokens;
    for (int r = 0; r < numRows; ++r)
        for (int c = 0; c < numCols; ++c) {
            // Sixteenths, exact in a float.
            const double value = r * 1.25 + c * 0.0625 - 2.0;
            tokens.push_back(r == 4 && c == 4 ? "-9999" : format("%.4f", value));
        }
    return tokens;
}

template <class T> std::vector<T> valuesOf(const std::vector<std::string>& tokens)
{
    std::vector<T> values;
    // Each token goes through stod and then a cast to T. -9999 stays -9999, and the sixteenths
    // stay exact as floats.
    for (const std::string& token : tokens) values.push_back(T(std::stod(token)));
    return values;
}

enum class Layout { valuePerLine, rowPerLine, threePerLine };

// A text grid: the header (when given), then the tokens in the layout;
// lineOf[i] is the line (from 1) of token i, counted here as the text is
// made.
struct TextGrid {
    std::string text;
    std::vector<int> lineOf;
};

TextGrid textGrid(const std::string& header, const std::vector<std::string>& tokens, Layout layout, int cols)
{
    TextGrid grid;
    grid.text = header;
    int line = 1;
    for (char ch : header) line += ch == '\n';
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        grid.lineOf.push_back(line);
        switch (layout) {
        case Layout::valuePerLine:
            grid.text += tokens[i] + "\n";
            ++line;
            break;
        case Layout::rowPerLine:
            // A blank separates the values of a row, and each cols-th token ends its line.
            grid.text += tokens[i] + ((i + 1) % std::size_t(cols) == 0 ? "\n" : " ");
            line += (i + 1) % std::size_t(cols) == 0;
            break;
        case Layout::threePerLine:
            // Blanks in front, tabs between, CR LF line ends.
            if (i % 3 == 0) grid.text += "  ";
            // With three per line, rows of 5 values do not line up with the lines, so a row spans
            // two lines and a line spans two rows.
            grid.text += tokens[i] + ((i + 1) % 3 == 0 ? "\r\n" : "\t");
            line += (i + 1) % 3 == 0;
            break;
        }
    }
    return grid;
}

// badToken replaces one value, endsAfter cuts the values short, textAfter adds a value, and
// otherRows and otherCols make the header disagree with the state.
enum class Fault { none, badToken, endsAfter, textAfter, otherRows, otherCols };

struct TextCase {
    const char* name;
    bool floats;
    bool header;
    Layout layout;
    Fault fault;
    // For example, badToken at 22 is row 4, column 2, and endsAfter at 12 keeps values 0 to 11, so
    // the map ends before row 2, column 2.
    int at; // the index of the bad token, or the number of values left
    const char* bad;
};

TEST(RasterBlocks, TextGridsReadInBlocksAsWhole)
{
    const TextCase cases[] = {
        {"int, header, value per line", false, true, Layout::valuePerLine, Fault::none, 0, ""},
        {"int, no header, row per line", false, false, Layout::rowPerLine, Fault::none, 0, ""},
        {"int, header, three per line", false, true, Layout::threePerLine, Fault::none, 0, ""},
        {"float, header, value per line", true, true, Layout::valuePerLine, Fault::none, 0, ""},
        {"float, no header, three per line", true, false, Layout::threePerLine, Fault::none, 0, ""},
        {"int, a decimal in row 4, column 2", false, true, Layout::valuePerLine, Fault::badToken, 22, "1.5"},
        {"int, a word in row 0, column 3", false, false, Layout::rowPerLine, Fault::badToken, 3, "x7"},
        {"float, a comma in the last cell", true, true, Layout::rowPerLine, Fault::badToken, 34, "1,5"},
        {"float, a word in row 3, column 0", true, false, Layout::threePerLine, Fault::badToken, 15, "nine"},
        {"int, ends in row 2", false, true, Layout::valuePerLine, Fault::endsAfter, 12, ""},
        {"int, ends after row 5", false, false, Layout::rowPerLine, Fault::endsAfter, 30, ""},
        {"float, ends in row 0", true, true, Layout::threePerLine, Fault::endsAfter, 3, ""},
        {"float, ends in the last row", true, false, Layout::valuePerLine, Fault::endsAfter, 34, ""},
        {"int, no values", false, true, Layout::rowPerLine, Fault::endsAfter, 0, ""},
        {"int, text after the last value", false, true, Layout::valuePerLine, Fault::textAfter, 0, "99"},
        {"float, text after the last value", true, false, Layout::rowPerLine, Fault::textAfter, 0, "end"},
        {"header naming 8 rows", false, true, Layout::valuePerLine, Fault::otherRows, 0, ""},
        {"header naming 4 columns", true, true, Layout::rowPerLine, Fault::otherCols, 0, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        std::filesystem::create_directory(study);
        std::vector<std::string> tokens = c.floats ? floatTokens() : intTokens();
        std::vector<double> reference;
        // The reference values are taken before the fault changes the tokens. Expected cells
        // therefore hold the clean map, even where the fault cuts it short.
        for (const std::string& token : tokens) reference.push_back(std::stod(token));
        int headerRows = numRows;
        int headerCols = numCols;
        switch (c.fault) {
        case Fault::none: break;
        case Fault::badToken: tokens[std::size_t(c.at)] = c.bad; break;
        case Fault::endsAfter: tokens.resize(std::size_t(c.at)); break;
        case Fault::textAfter: tokens.push_back(c.bad); break;
        case Fault::otherRows: headerRows = 8; break;
        case Fault::otherCols: headerCols = 4; break;
        }
        // The header carries the rows and columns chosen above, so an otherRows or otherCols case
        // writes 8 rows or 4 columns while the state keeps 7 by 5.
        const TextGrid made = textGrid(c.header ? headerOf(headerRows, headerCols) : "", tokens, c.layout, numCols);
        writeFile(study + "/map.txt", made.text);

        // outputSwitch follows whether the file has a header: 1 with a header, 0 without.
        const auto setUp = [&](ModelState& state) { setGrid(state, numRows, numCols, c.header ? 1 : 0); };
        // This is the line of the last token. For textAfter that token is the extra one, so it is
        // where the error must point. It is 0 only for "no values", which does not use it.
        const int lastLine = made.lineOf.empty() ? 0 : made.lineOf.back();
        // The argument only picks T, so the same case yields int or float expectations.
        const auto expectation = [&]<class T>(T) {
            Expected<T> expected;
            for (double value : reference) expected.cells.push_back(T(value));
            expected.fails = c.fault != Fault::none;
            switch (c.fault) {
            case Fault::none: break;
            case Fault::badToken:
                expected.line = made.lineOf[std::size_t(c.at)];
                expected.row = c.at / numCols;
                expected.column = c.at % numCols;
                expected.words = format(", line %d, row %d, column %d (counted from 0): %s expected, found \"%s\"",
                                        *expected.line, *expected.row, *expected.column,
                                        c.floats ? "a number" : "an integer", c.bad);
                break;
            case Fault::endsAfter:
                // A file that ends early names the first missing cell and no line. For example, 30
                // values end before row 6, column 0, and none end before row 0, column 0.
                expected.row = c.at / numCols;
                expected.column = c.at % numCols;
                expected.words = format("holds too few values: it ends before row %d, column %d", *expected.row,
                                        *expected.column);
                break;
            case Fault::textAfter:
                expected.line = lastLine;
                expected.words = format(", line %d: text after the last of its 7 x 5 values", lastLine);
                break;
            // A header that disagrees gives no line, row or column. Only the words are checked.
            case Fault::otherRows: expected.words = "its grid header gives nrows 8, main.1 gives 7 rows"; break;
            case Fault::otherCols: expected.words = "its grid header gives ncols 4, main.1 gives 5 columns"; break;
            }
            return expected;
        };
        for (Source source : {Source::file, Source::content}) {
            SCOPED_TRACE(source == Source::file ? "from the file" : "from the content");
            if (c.floats) {
                expectBlocksReadAsWhole<float>(setUp, "map.txt", expectation(0.0f), numRows, source);
            } else {
                expectBlocksReadAsWhole<int>(setUp, "map.txt", expectation(0), numRows, source);
            }
        }
    }
}

// Text grids as the model's writer makes them, one value per line, of
// both kinds of cells, read back in blocks.
TEST(RasterBlocks, WrittenGridsReadInBlocksAsWhole)
{
    // The -9999 cells pass through the writer as plain values and must read back as -9999.
    const std::vector<int> ints = valuesOf<int>(intTokens());
    const std::vector<float> floats = valuesOf<float>(floatTokens());
    for (int outputSwitch : {0, 1}) {
        SCOPED_TRACE(outputSwitch);
        WorkingDirectory dir;
        std::filesystem::create_directory(study);
        const auto setUp = [&](ModelState& state) { setGrid(state, numRows, numCols, outputSwitch); };
        ModelState state;
        setUp(state);
        IntGrid intGrid;
        FloatGrid floatGrid;
        ASSERT_TRUE(intGrid.allocate(numRows, numCols) && floatGrid.allocate(numRows, numCols));
        std::copy(ints.begin(), ints.end(), intGrid.data());
        std::copy(floats.begin(), floats.end(), floatGrid.data());
        // The ints are written with the age format and the floats with the exact format. Each file
        // is then read back under both outputSwitch settings.
        ASSERT_TRUE(writeRasterFile(state, "age.txt", intGrid, ValueFormat::age));
        ASSERT_TRUE(writeRasterFile(state, "prob.txt", floatGrid, ValueFormat::exact));
        const Expected<int> intExpected = readable(ints);
        const Expected<float> floatExpected = readable(floats);
        expectBlocksReadAsWhole<int>(setUp, "age.txt", intExpected, numRows, Source::file);
        expectBlocksReadAsWhole<float>(setUp, "prob.txt", floatExpected, numRows, Source::file);
    }
}

// A wide grid whose text runs over several of the reader's blocks: long
// runs of white space and of lines among the values skipped, tokens across
// the ends of blocks, and a fault far into the file whose line counts every
// line skipped.
TEST(RasterBlocks, TextOverManyBlocksReadInBlocksAsWhole)
{
    // With 1000 columns and 7 rows the text runs to 7000 values, plus the long runs below.
    constexpr int cols = 1000;
    struct Case {
        const char* name;
        int badAt; // -1: none
    };
    // 5 * 1000 + 617 is row 5, column 617. 1000 + 3 is row 1, column 3.
    const Case cases[] = {{"clean", -1}, {"a word in row 5", 5 * cols + 617}, {"a word in row 1", cols + 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        std::filesystem::create_directory(study);
        std::string text;
        std::vector<int> values;
        int line = 1;
        std::optional<int> badLine;
        for (int r = 0; r < numRows; ++r)
            for (int col = 0; col < cols; ++col) {
                const int i = r * cols + col;
                // The values lie in 0 to 996, so none is -9999.
                const int value = (i * 13) % 997;
                values.push_back(value);
                if (i == c.badAt) {
                    // The line is taken before the separator that follows the token is added, so
                    // it is the line the bad token starts on.
                    badLine = line;
                    text += "bad";
                } else {
                    text += std::to_string(value);
                }
                // Runs of 50000 blanks and of 20000 lines here and there.
                if (i % 1711 == 5) {
                    text += std::string(50000 + i % 7, ' ');
                } else if (i % 2503 == 9) {
                    text += std::string(20000, '\n');
                    line += 20000;
                } else {
                    text += col + 1 == cols ? "\n" : " ";
                    line += col + 1 == cols;
                }
            }
        writeFile(study + "/wide.txt", text);
        const auto setUp = [&](ModelState& state) { setGrid(state, numRows, cols, 0); };
        Expected<int> expected = readable(values);
        if (c.badAt >= 0) {
            expected.fails = true;
            expected.line = badLine;
            expected.row = c.badAt / cols;
            expected.column = c.badAt % cols;
            // Only the tail of the message is given. The file name and place are compared through
            // the whole read and expectSameError.
            expected.words = "an integer expected, found \"bad\"";
        }
        expectBlocksReadAsWhole<int>(setUp, "wide.txt", expected, numRows, Source::file);
    }
}

// ---- GeoTIFFs ------------------------------------------------------------------

#define REQUIRE_GDAL_TOOLS()                                                                                           \
    if (!gdalToolsPresent()) GTEST_SKIP() << "GDAL's gdal_translate is not on PATH (package gdal-bin)"

// GeoTIFFs written by the model's own writer, both kinds of cells, -9999
// for no data: every split reads them as the whole read does, from the file
// (where GDAL reads the block's strips or tiles) and from content in memory.
TEST(RasterBlocks, WrittenGeoTiffsReadInBlocksAsWhole)
{
    WorkingDirectory dir;
    std::filesystem::create_directory(study);
    const std::vector<int> ints = valuesOf<int>(intTokens());
    const std::vector<float> floats = valuesOf<float>(floatTokens());
    const auto setUp = [&](ModelState& state) { setGrid(state, numRows, numCols, 1); };
    ModelState state;
    setUp(state);
    IntGrid intGrid;
    FloatGrid floatGrid;
    ASSERT_TRUE(intGrid.allocate(numRows, numCols) && floatGrid.allocate(numRows, numCols));
    std::copy(ints.begin(), ints.end(), intGrid.data());
    std::copy(floats.begin(), floats.end(), floatGrid.data());
    std::string failed;
    // writeGeoTiff reports the reason it failed in failed, which is printed if the assertion
    // fails.
    ASSERT_TRUE(writeGeoTiff(state, "ints.tif", intGrid, ValueFormat::age, failed)) << failed;
    ASSERT_TRUE(writeGeoTiff(state, "floats.tif", floatGrid, ValueFormat::exact, failed)) << failed;
    // isTiff confirms the writer produced a TIFF and not a text grid.
    ASSERT_TRUE(isTiff(readFile(study + "/ints.tif")));
    for (Source source : {Source::file, Source::content}) {
        SCOPED_TRACE(source == Source::file ? "from the file" : "from the content");
        expectBlocksReadAsWhole<int>(setUp, "ints.tif", readable(ints), numRows, source);
        expectBlocksReadAsWhole<float>(setUp, "floats.tif", readable(floats), numRows, source);
        // A map of integers read into a float grid.
        expectBlocksReadAsWhole<float>(setUp, "ints.tif", readable(std::vector<float>(ints.begin(), ints.end())), numRows,
                                       source);
    }
}

// GeoTIFFs made by gdal_translate from a text grid, in strips of a few rows
// and in tiles, with their own no-data value; faults of values named at
// their row in the study's grid, and a file of another size.
TEST(RasterBlocks, TranslatedGeoTiffsReadInBlocksAsWhole)
{
    // The test is skipped when gdal_translate is not on PATH.
    REQUIRE_GDAL_TOOLS();
    struct Case {
        const char* name;
        const char* options;
        bool floats;          // read into a float grid
        int badAt;            // index of a value 1.5 (-1: none)
        int rows;             // of the file
    };
    const Case cases[] = {
        {"Int16 in strips of 2 rows", "-ot Int16 -a_nodata -1 -co BLOCKYSIZE=2", false, -1, numRows},
        {"Int32 in tiles, DEFLATE", "-ot Int32 -a_nodata -1 -co TILED=YES -co COMPRESS=DEFLATE", false, -1, numRows},
        {"Float32 in strips of 3 rows", "-ot Float32 -a_nodata -1 -co BLOCKYSIZE=3", true, -1, numRows},
        {"Float64 in strips of 1 row, LZW", "-ot Float64 -a_nodata -1 -co BLOCKYSIZE=1 -co COMPRESS=LZW", true, -1,
         numRows},
        {"Float32 into an int grid, 1.5 in row 4", "-ot Float32 -a_nodata -1 -co BLOCKYSIZE=2", false, 4 * numCols + 2,
         numRows},
        {"Float64 into an int grid, 1.5 in row 0", "-ot Float64 -co BLOCKYSIZE=3", false, 3, numRows},
        {"Float32 into an int grid, 1.5 in the last cell", "-ot Float32 -co BLOCKYSIZE=2", false,
         numRows * numCols - 1, numRows},
        {"a file of 6 rows", "-ot Int32 -co BLOCKYSIZE=2", false, -1, numRows - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        std::filesystem::create_directory(study);
        // Whole numbers with -1 for no data; 1.5 at the fault.
        std::vector<std::string> tokens;
        std::vector<double> reference;
        for (int i = 0; i < c.rows * numCols; ++i) {
            // Every cell with i % 9 == 4 is no data. It is written as -1 and must be read as
            // -9999.
            const bool missing = i % 9 == 4;
            // -1 marks no data alone.
            const int value = (i * 11) % 31 - 7 == -1 ? 40 : (i * 11) % 31 - 7;
            tokens.push_back(i == c.badAt ? "1.5" : missing ? "-1" : std::to_string(value));
            reference.push_back(missing ? -9999.0 : i == c.badAt ? 1.5 : value);
        }
        const std::string header = "ncols 5\nnrows " + std::to_string(c.rows) +
                                   "\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -1\n";
        writeFile(study + "/drawn.asc", textGrid(header, tokens, Layout::rowPerLine, numCols).text);
        // gdal_translate turns study/drawn.asc into study/map.tif with the case's type, layout and
        // compression. A nonzero exit status fails the case and prints its output.
        const ProcessResult made = runCommand(std::string("gdal_translate -q -of GTiff ") + c.options +
                                              " study/drawn.asc study/map.tif");
        ASSERT_EQ(made.exitStatus, 0) << made.output;
        ASSERT_TRUE(isTiff(readFile(study + "/map.tif")));

        const auto setUp = [&](ModelState& state) { setGrid(state, numRows, numCols, 1); };
        const auto expectation = [&]<class T>(T) {
            Expected<T> expected;
            for (std::size_t i = 0; i < reference.size() && i < std::size_t(numRows * numCols); ++i)
                expected.cells.push_back(T(reference[i]));
            if (c.rows != numRows) {
                expected.fails = true;
                expected.cells.resize(std::size_t(numRows * numCols));
                expected.words = "its GeoTIFF header gives nrows 6, main.1 gives 7 rows";
            } else if (c.badAt >= 0) {
                expected.fails = true;
                expected.row = c.badAt / numCols;
                expected.column = c.badAt % numCols;
                // A GeoTIFF value has no line, so the fault is named by its row and column in the
                // study's grid.
                expected.words = format("file map.tif, row %d, column %d (counted from 0): an integer expected, "
                                        "found 1.5",
                                        *expected.row, *expected.column);
            }
            return expected;
        };
        for (Source source : {Source::file, Source::content}) {
            SCOPED_TRACE(source == Source::file ? "from the file" : "from the content");
            if (c.floats) {
                expectBlocksReadAsWhole<float>(setUp, "map.tif", expectation(0.0f), numRows, source);
            } else {
                expectBlocksReadAsWhole<int>(setUp, "map.tif", expectation(0), numRows, source);
            }
        }
    }
}

// A GeoTIFF without a georeference of its own, with a world file beside it
// that puts it far from main.1's grid: a block read from the file, as the
// read of every row from its content, takes nothing from the files beside
// it, and is told to have no georeference.
TEST(RasterBlocks, AGeoTiffReadInBlocksTakesNothingFromBesideIt)
{
    REQUIRE_GDAL_TOOLS();
    WorkingDirectory dir;
    std::filesystem::create_directory(study);
    const std::vector<std::string> tokens = intTokens();
    writeFile(study + "/drawn.asc", textGrid(headerOf(numRows, numCols), tokens, Layout::rowPerLine, numCols).text);
    // The BASELINE profile together with TFW=YES writes the georeference only to a world file,
    // map.tfw, beside the TIFF.
    const ProcessResult made = runCommand("gdal_translate -q -of GTiff -ot Int32 -co PROFILE=BASELINE -co TFW=YES "
                                          "-co BLOCKYSIZE=2 study/drawn.asc study/map.tif");
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    ASSERT_TRUE(fileExists(study + "/map.tfw"));
    // The world file is replaced with one whose origin lies near 900000, far from the grid at 100,
    // 200. If the reader used it, the map would not match the state.
    writeFile(study + "/map.tfw", "10\n0\n0\n-10\n900005\n900065\n");
    const auto setUp = [&](ModelState& state) { setGrid(state, numRows, numCols, 1); };
    for (Source source : {Source::file, Source::content}) {
        SCOPED_TRACE(source == Source::file ? "from the file" : "from the content");
        expectBlocksReadAsWhole<int>(setUp, "map.tif", readable(valuesOf<int>(tokens)), numRows, source);
    }
    ModelState state;
    setUp(state);
    // The block of rows 3 and 4 is read alone from the file, and it must succeed with exactly one
    // pending warning.
    state.block = RowBlock{3, 2};
    IntGrid grid;
    ASSERT_TRUE(grid.allocate(2, numCols));
    ASSERT_TRUE(readRasterFile(state, "map.tif", grid));
    ASSERT_EQ(state.pendingWarnings.size(), 1u);
    EXPECT_TRUE(contains(state.pendingWarnings[0], "file map.tif: a GeoTIFF without a georeference"))
        << state.pendingWarnings[0];
}

// ---- grids given in memory ---------------------------------------------------

TEST(RasterBlocks, GridsInMemoryReadInBlocksAsWhole)
{
    using Type = GridInMemory::CellType;
    constexpr int cells = numRows * numCols;
    std::vector<std::int32_t> ints(cells);
    std::vector<float> floats(cells);
    std::vector<double> doubles(cells);
    for (int i = 0; i < cells; ++i) {
        // The value 77 appears at every i % 8 == 3. It is the no-data value for the cases that set
        // one, where it must read as -9999.
        ints[std::size_t(i)] = i % 8 == 3 ? 77 : (i * 5) % 17 - 4;
        floats[std::size_t(i)] = i % 8 == 3 ? 77.0f : float(i) * 0.25f - 3.0f;
        // The doubles are whole numbers, so they fit an int grid unless a case changes one.
        doubles[std::size_t(i)] = i % 8 == 3 ? 77.0 : double(i % 6) - 2.0;
    }
    std::vector<double> halfInRow5 = doubles;
    // Row 5, column 1 becomes 2.5, which an int grid must refuse.
    halfInRow5[5 * numCols + 1] = 2.5;
    std::vector<float> nanInRow3 = floats;
    // This NaN case has no no-data value, so the NaN cannot be taken for no data and must be
    // refused.
    nanInRow3[3 * numCols + 4] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> infinityInRow0 = floats;
    infinityInRow0[2] = std::numeric_limits<float>::infinity();

    struct Case {
        const char* name;
        Type type;
        const void* cells;
        std::optional<double> noData;
        bool floatGrid;
        int rows;
        int badAt; // -1: none
        const char* words;
    };
    const Case cases[] = {
        {"int32 into ints", Type::int32, ints.data(), 77.0, false, numRows, -1, ""},
        {"int32 into floats", Type::int32, ints.data(), 77.0, true, numRows, -1, ""},
        {"float32 into floats", Type::float32, floats.data(), 77.0, true, numRows, -1, ""},
        {"float64 into ints", Type::float64, doubles.data(), 77.0, false, numRows, -1, ""},
        {"float64 with 2.5 in row 5 into ints", Type::float64, halfInRow5.data(), 77.0, false, numRows,
         5 * numCols + 1, "an integer expected, found 2.5"},
        {"float32 with NaN in row 3 into floats", Type::float32, nanInRow3.data(), std::nullopt, true, numRows,
         3 * numCols + 4, "a number expected, found nan"},
        {"float32 with infinity in row 0 into floats", Type::float32, infinityInRow0.data(), 77.0, true, numRows, 2,
         "a number expected, found inf"},
        {"a grid of 6 rows", Type::int32, ints.data(), 77.0, false, numRows - 1, -1,
         "its grid in memory gives nrows 6, main.1 gives 7 rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        std::filesystem::create_directory(study);
        const auto setUp = [&](ModelState& state) {
            setGrid(state, numRows, numCols, 1);
            // The grid is registered in memory under the name sc1gr0.fil. No file of that name is
            // written, so the read must take its cells from memory.
            state.gridsInMemory.push_back(GridInMemory{"sc1gr0.fil", c.rows, numCols, c.type, c.cells, c.noData});
        };
        // This reads the cell as the type the case declares, which is the type of the array behind
        // c.cells.
        const auto valueAt = [&](int i) {
            switch (c.type) {
            case Type::int32: return double(static_cast<const std::int32_t*>(c.cells)[i]);
            case Type::float32: return double(static_cast<const float*>(c.cells)[i]);
            case Type::float64: return static_cast<const double*>(c.cells)[i];
            }
            return 0.0;
        };
        const auto expectation = [&]<class T>(T) {
            Expected<T> expected;
            for (int i = 0; i < cells; ++i) {
                const double value = valueAt(i);
                // A cell equal to the no-data value is expected as -9999. Every other cell is cast
                // to T.
                expected.cells.push_back(c.noData && value == *c.noData ? T(-9999) : T(value));
            }
            // A grid of a different size fails with the case's words and no place, and cells
            // before a fault are not compared row by row against it.
            if (c.rows != numRows) {
                expected.fails = true;
                expected.words = c.words;
            } else if (c.badAt >= 0) {
                expected.fails = true;
                expected.row = c.badAt / numCols;
                expected.column = c.badAt % numCols;
                expected.words = format("file sc1gr0.fil, row %d, column %d (counted from 0): %s", *expected.row,
                                        *expected.column, c.words);
            }
            return expected;
        };
        if (c.floatGrid) {
            expectBlocksReadAsWhole<float>(setUp, "sc1gr0.fil", expectation(0.0f), numRows, Source::file);
        } else {
            expectBlocksReadAsWhole<int>(setUp, "sc1gr0.fil", expectation(0), numRows, Source::file);
        }
    }
}

} // namespace
} // namespace orvane::test
