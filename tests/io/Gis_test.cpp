// Exchange of raster files with GIS software, through GDAL's command-line
// tools: what our writer writes GDAL reads as the same grid, and what GDAL
// writes as an ASCII grid our reader reads as the same grid; GeoTIFFs made
// by GDAL are read as the text grids they were made from, and the GeoTIFFs
// we write are what gdalinfo and gdal_translate say they are.

#include "io/GdalRaster.h"
#include "io/GisStudy.h"
#include "io/LandUseTypes.h"
#include "io/RasterFile.h"
#include "io/ReferenceSystem.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <sstream>
#include <vector>

#include <sys/stat.h>

namespace orvane::test {
namespace {

// Skips the calling test when the GDAL tools are missing. It must come first in a test body, as
// GTEST_SKIP returns from it.
#define REQUIRE_GDAL()                                                                                                 \
    if (!gdalToolsPresent()) GTEST_SKIP() << "GDAL's gdalinfo, gdal_translate and gdalsrsinfo are not on PATH (package gdal-bin)"

// One line of GDAL's XYZ text: the centre of a cell and its value.
struct XyzCell {
    double x, y, value;
};

// The cells of fileName as GDAL reads them, row 0 first.
std::vector<XyzCell> cellsReadByGdal(const std::string& fileName)
{
    // Converts through gdal.xyz in the working directory, which each call overwrites.
    ProcessResult converted = runCommand("gdal_translate -q -of XYZ " + fileName + " gdal.xyz");
    EXPECT_EQ(converted.exitStatus, 0) << converted.output;
    std::istringstream in(readFile("gdal.xyz"));
    std::vector<XyzCell> cells;
    XyzCell cell{};
    // Reading stops at the first line that does not parse; cells after it go missing and show as a
    // size mismatch.
    while (in >> cell.x >> cell.y >> cell.value)
        cells.push_back(cell);
    return cells;
}

// The model of the writer tests: 3 x 4 cells of 25 m, lower left corner at
// (1000.5, -250.25), with the header on.
void setGeoreference(ModelState& state)
{
    state.numRows = 3;
    state.numCols = 4;
    // 1000.5 and -250.25 are exact in float, so gdalinfo prints them exactly.
    state.xllCorner = 1000.5f;
    state.yllCorner = -250.25f;
    state.gridCellSize = 25.0f;
    state.outputSwitch = 1;
}

void expectGdalGeoreference(const std::string& fileName)
{
    ProcessResult info = runCommand("gdalinfo " + fileName);
    ASSERT_EQ(info.exitStatus, 0) << info.output;
    // gdalinfo gives the size as columns, then rows.
    EXPECT_NE(info.output.find("Size is 4, 3\n"), std::string::npos) << info.output;
    // The origin is the upper left corner: 3 rows of 25 above -250.25.
    EXPECT_NE(info.output.find("Origin = (1000.500000000000000,-175.250000000000000)"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("Pixel Size = (25.000000000000000,-25.000000000000000)"), std::string::npos)
        << info.output;
    // The header's -9999 is taken by GDAL as the no-data value.
    EXPECT_NE(info.output.find("NoData Value=-9999\n"), std::string::npos) << info.output;
}

// Every cell of the GDAL reading sits at the centre of its cell and holds expected.
void expectGdalCells(const std::string& fileName, const std::vector<double>& expected)
{
    std::vector<XyzCell> cells = cellsReadByGdal(fileName);
    // Stops the checks on a size mismatch before the loop indexes past the end.
    ASSERT_EQ(cells.size(), expected.size());
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(col));
            // XYZ lists cells row by row from the top, so cell (row, col) is at row * 4 + col.
            const XyzCell& cell = cells[std::size_t(row * 4 + col)];
            // Centre x is the corner plus 25 per column plus half a cell; for example, column 0 is
            // at 1013.
            EXPECT_NEAR(cell.x, 1000.5 + 25.0 * (col + 0.5), 1e-9);
            // Rows count down from the top: row 0 has centre y -250.25 + 25 * 2.5 = -187.75.
            EXPECT_NEAR(cell.y, -250.25 + 25.0 * (3 - row - 0.5), 1e-9);
            // Compared as floats, the precision of the grids.
            EXPECT_EQ(float(cell.value), float(expected[std::size_t(row * 4 + col)]));
        }
}

TEST(GisExchange, GdalReadsOurLandUseMap)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    ModelState state;
    setGeoreference(state);
    IntGrid grid;
    ASSERT_TRUE(grid.allocate(3, 4));
    // clang-format off
    const std::vector<int> map = {-9999, -9999,  0,  1,
                                  -9999,     2,  2,  1,
                                      0,     0,  9, 12};
    // clang-format on
    std::copy(map.begin(), map.end(), grid.data());
    // The same grid is written as a land-use map and as an age map, and both must read back alike.
    ASSERT_TRUE(writeRasterFile(state, "cov_all.1", grid, ValueFormat::landUse));
    ASSERT_TRUE(writeRasterFile(state, "age.1", grid, ValueFormat::age));

    for (const char* fileName : {"cov_all.1", "age.1"}) {
        SCOPED_TRACE(fileName);
        expectGdalGeoreference(fileName);
        // The integer map is widened to doubles for expectGdalCells.
        expectGdalCells(fileName, std::vector<double>(map.begin(), map.end()));
    }
}

TEST(GisExchange, GdalReadsOurDecimalMaps)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    ModelState state;
    setGeoreference(state);
    FloatGrid grid;
    ASSERT_TRUE(grid.allocate(3, 4));
    // clang-format off
    const std::vector<float> map = {-9999.0f, 0.1234567f, 0.5f,       1.0f,
                                      0.001f, -0.25f,     0.3333333f, 12.75f,
                                     99.999f, 0.0f,       -9999.0f,   0.875f};
    // clang-format on
    std::copy(map.begin(), map.end(), grid.data());
    struct Case {
        const char* fileName;
        ValueFormat format;
        const char* printfFormat;
    };
    // Probabilities are written with 7 decimals and influence with 2, so GDAL reads the rounded
    // value.
    const Case cases[] = {{"prob1_0.1", ValueFormat::probability, "%9.7f"},
                          {"infl_0.0", ValueFormat::influence, "%6.2f"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        ASSERT_TRUE(writeRasterFile(state, c.fileName, grid, c.format));
        // GDAL holds the decimals written, rounded to float.
        std::vector<double> expected;
        for (float value : map)
            expected.push_back(std::strtof(format(c.printfFormat, double(value)).c_str(), nullptr));
        expectGdalGeoreference(c.fileName);
        expectGdalCells(c.fileName, expected);
    }
}

// A grid drawn with the five header lines of an ASCII grid without no-data
// value; GDAL writes it again with or without a no-data line.
const std::string fiveLineGrid = "ncols 3\n"
                                 "nrows 2\n"
                                 "xllcorner 100\n"
                                 "yllcorner 200\n"
                                 "cellsize 10\n"
                                 "0.1 2.5 -3.25\n"
                                 "4 -9999 1e3\n";
// The cells of fiveLineGrid, row by row, as floats; 1e3 reads as 1000.
const std::vector<float> fiveLineValues = {0.1f, 2.5f, -3.25f, 4.0f, -9999.0f, 1000.0f};

TEST(GisExchange, WeReadGdalGridWithNoDataLine)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    writeFile("drawn.asc", fiveLineGrid);
    // -a_nodata -9999 makes GDAL write a NODATA_value line.
    ProcessResult converted = runCommand("gdal_translate -q -of AAIGrid -a_nodata -9999 drawn.asc sc1gr0.fil");
    ASSERT_EQ(converted.exitStatus, 0) << converted.output;
    // Checks that GDAL wrote the line, so the read below is tested on that form.
    ASSERT_NE(readFile("sc1gr0.fil").find("NODATA_value"), std::string::npos);

    ModelState state;
    state.numRows = 2;
    state.numCols = 3;
    state.outputSwitch = 1;
    state.xllCorner = 100;
    state.yllCorner = 200;
    state.gridCellSize = 10;
    FloatGrid grid;
    ASSERT_TRUE(grid.allocate(2, 3));
    ASSERT_TRUE(readRasterFile(state, "sc1gr0.fil", grid));
    // Every cell is equal, the -9999 included, which the header marks as no-data.
    EXPECT_EQ(std::vector<float>(grid.data(), grid.data() + grid.size()), fiveLineValues);
}

TEST(GisExchange, GdalGridWithoutNoDataLineIsRefused)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    writeFile("drawn.asc", fiveLineGrid);
    ProcessResult converted = runCommand("gdal_translate -q -of AAIGrid drawn.asc sc1gr0.fil");
    ASSERT_EQ(converted.exitStatus, 0) << converted.output;
    ASSERT_EQ(readFile("sc1gr0.fil").find("NODATA_value"), std::string::npos);

    ModelState state;
    state.numRows = 2;
    state.numCols = 3;
    state.outputSwitch = 1;
    FloatGrid grid;
    ASSERT_TRUE(grid.allocate(2, 3));
    openTestLog(state);
    expectRunFailure(state, [&] { readRasterFile(state, "sc1gr0.fil", grid); });
    // The check ends before the text that was found, which depends on GDAL's output.
    EXPECT_TRUE(contains(readFile("log.fil"), "ERROR: file sc1gr0.fil, line 6: grid header keyword NODATA_value "
                                              "expected, found \""))
        << readFile("log.fil");
}

// ---- GeoTIFF inputs --------------------------------------------------------

// The grid of the GeoTIFF tests: 2 x 3 cells of 10 at (100, 200).
void setSmallGrid(ModelState& state)
{
    state.numRows = 2;
    state.numCols = 3;
    state.outputSwitch = 1;
    state.xllCorner = 100;
    state.yllCorner = 200;
    state.gridCellSize = 10;
}

std::string smallGrid(const std::string& rows)
{
    // The six header lines of the 2 x 3 grid, then the given rows.
    return "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -9999\n" + rows;
}

// Converts the text grid drawn.asc into the GeoTIFF name with gdal_translate
// and the given options.
void translate(const std::string& options, const std::string& name)
{
    // The source is drawn.asc; the options go before the two file names.
    ProcessResult converted = runCommand("gdal_translate -q -of GTiff " + options + " drawn.asc " + name);
    ASSERT_EQ(converted.exitStatus, 0) << converted.output;
    // The output must be a TIFF, as isTiff judges by its bytes.
    ASSERT_TRUE(isTiff(readFile(name)));
}

template <class T> std::vector<T> cellsOf(const Grid<T>& grid)
{
    // All cells, row-major, for comparison as one vector.
    return std::vector<T>(grid.data(), grid.data() + grid.size());
}

TEST(GeoTiffInput, CellsAreThoseOfTheTextGridItWasMadeFrom)
{
    REQUIRE_GDAL();
    struct Case {
        const char* options;
        std::string rows;
        bool integers;
    };
    // Every GeoTIFF cell type, tiling and compression reads as the text grid it was made from.
    // With Byte and -a_nodata none, 255 is a value. The last Float32 case holds whole numbers and
    // is read into an integer grid.
    const Case cases[] = {
        {"-ot Float32", "0.1 2.5 -3.25\n4 0.3333333 1e3\n", false},
        {"-ot Float64", "0.1 2.5 -3.25\n4 0.3333333 1e3\n", false},
        {"-ot Float64 -co TILED=YES -co COMPRESS=DEFLATE", "0.4871203 0.0000001 -0.5\n7 8 9\n", false},
        {"-ot Int16", "0 1 2\n-9999 4 -5\n", true},
        {"-ot Int32 -co COMPRESS=LZW", "0 1 2\n-9999 40000 -5\n", true},
        {"-ot Byte -a_nodata none", "0 1 2\n3 4 255\n", true},
        {"-ot Float32", "0 1 2\n3 4 5\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.rows);
        WorkingDirectory dir;
        writeFile("drawn.asc", smallGrid(c.rows));
        // The same grid kept as text and read with the same reader, as the reference.
        writeFile("text.fil", smallGrid(c.rows));
        translate(c.options, "map.fil");
        ModelState state;
        setSmallGrid(state);
        // integers picks the grid type for both the GeoTIFF and the text read.
        if (c.integers) {
            IntGrid fromTiff, fromText;
            ASSERT_TRUE(fromTiff.allocate(2, 3) && fromText.allocate(2, 3));
            ASSERT_TRUE(readRasterFile(state, "map.fil", fromTiff));
            ASSERT_TRUE(readRasterFile(state, "text.fil", fromText));
            EXPECT_EQ(cellsOf(fromTiff), cellsOf(fromText));
        } else {
            FloatGrid fromTiff, fromText;
            ASSERT_TRUE(fromTiff.allocate(2, 3) && fromText.allocate(2, 3));
            ASSERT_TRUE(readRasterFile(state, "map.fil", fromTiff));
            ASSERT_TRUE(readRasterFile(state, "text.fil", fromText));
            EXPECT_EQ(cellsOf(fromTiff), cellsOf(fromText));
        }
    }
}

// A GeoTIFF of many blocks is read several rows of blocks at a time: every
// strip, the last one short, holds the cells of the text grid, its no-data
// cells made -9999 wherever they lie. The files are larger than the first
// piece the reader takes to tell a GeoTIFF from a text grid.
TEST(GeoTiffInput, ManyBlocksAreReadAsTheTextGrid)
{
    REQUIRE_GDAL();
    // 245 x 237 cells do not divide into 16 x 16 blocks, so the last row and column of blocks are
    // partial.
    constexpr int rows = 245;
    constexpr int cols = 237;
    std::string body;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            body += ((r * cols + c) % 11 == 3 ? std::string("-1") : std::to_string((r * 7 + c * 3) % 50)) +
                    (c + 1 < cols ? " " : "\n");
    const std::string header = "ncols 237\nnrows 245\nxllcorner 100\nyllcorner 200\ncellsize 10\n";
    const char* const options[] = {"-ot Float32 -a_nodata -1", "-ot Int32 -a_nodata -1", "-ot Float64 -a_nodata -1"};
    for (const char* o : options) {
        SCOPED_TRACE(o);
        WorkingDirectory dir;
        writeFile("drawn.asc", header + body);
        // The text copy declares -1 as its no-data value.
        writeFile("text.fil", header + "NODATA_value -1\n" + body);
        translate(std::string(o) + " -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", "map.fil");
        ModelState state;
        setSmallGrid(state);
        state.numRows = rows;
        state.numCols = cols;
        FloatGrid floatTiff, floatText;
        IntGrid intTiff, intText;
        ASSERT_TRUE(floatTiff.allocate(rows, cols) && floatText.allocate(rows, cols));
        ASSERT_TRUE(intTiff.allocate(rows, cols) && intText.allocate(rows, cols));
        // The text grid is read into both a float grid and an integer grid, so each GeoTIFF type
        // is compared with both.
        ASSERT_TRUE(readRasterFile(state, "text.fil", floatText));
        ASSERT_TRUE(readRasterFile(state, "text.fil", intText));
        // The text grid keeps -1 as a value; the GeoTIFF's no-data is -9999.
        for (float& cell : std::span(floatText.data(), floatText.size()))
            if (cell == -1) cell = -9999;
        for (int& cell : std::span(intText.data(), intText.size()))
            if (cell == -1) cell = -9999;
        // The blocks decoded on one thread or on several.
        for (int t : {1, 3}) {
            SCOPED_TRACE(t);
            state.threads.setCount(t);
            // The same grids are read again on the second thread count, so each read must
            // overwrite every cell.
            ASSERT_TRUE(readRasterFile(state, "map.fil", floatTiff));
            ASSERT_TRUE(readRasterFile(state, "map.fil", intTiff));
            EXPECT_EQ(cellsOf(floatTiff), cellsOf(floatText));
            EXPECT_EQ(cellsOf(intTiff), cellsOf(intText));
        }
    }
}

TEST(GeoTiffInput, TheFilesNoDataValueBecomesMinus9999)
{
    REQUIRE_GDAL();
    struct Case {
        const char* options;
        std::string rows;
        std::vector<float> expected;
    };
    // The no-data value comes from the file: 255 for Byte, -32768 for Int16, -1 and the lowest
    // finite float for Float32. In the Int16 and Float64 cases, a -9999 that is a plain value
    // reads as -9999 all the same.
    const Case cases[] = {
        {"-ot Byte -a_nodata 255", "0 255 2\n3 4 255\n", {0, -9999, 2, 3, 4, -9999}},
        {"-ot Int16 -a_nodata -32768", "-32768 1 2\n3 -9999 5\n", {-9999, 1, 2, 3, -9999, 5}},
        {"-ot Float32 -a_nodata -1", "0.5 -1 2\n-1 -1.5 5\n", {0.5f, -9999, 2, -9999, -1.5f, 5}},
        {"-ot Float32 -a_nodata -3.4028234663852886e+38", "0.5 -3.4028234663852886e+38 2\n3 4 5\n",
         {0.5f, -9999, 2, 3, 4, 5}},
        {"-ot Float64", "0.5 1 2\n3 -9999 5\n", {0.5f, 1, 2, 3, -9999, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        WorkingDirectory dir;
        // Without a no-data value in the ASCII grid, GDAL keeps the one asked for.
        writeFile("drawn.asc", "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\n" + c.rows);
        translate(c.options, "sc1gr0.fil");
        ModelState state;
        setSmallGrid(state);
        FloatGrid grid;
        ASSERT_TRUE(grid.allocate(2, 3));
        ASSERT_TRUE(readRasterFile(state, "sc1gr0.fil", grid));
        // Each file's no-data cells become -9999; the other cells keep their values.
        EXPECT_EQ(cellsOf(grid), c.expected);
    }
}

// Runs read, expecting an Error that ends the run with a log that holds says.
void expectRefusal(ModelState& state, const std::function<void()>& read, const std::string& says)
{
    openTestLog(state);
    expectRunFailure(state, read);
    const std::string log = readFile("log.fil");
    // Looks for says anywhere in the log, so the start of a message is enough.
    EXPECT_TRUE(contains(log, says)) << log;
}

TEST(GeoTiffInput, FaultsAreRefusedWithTheMessagesOfTextGrids)
{
    REQUIRE_GDAL();
    struct Case {
        const char* name;
        const char* options;
        std::string rows;
        bool integers;
        std::string says;
    };
    const std::string whole = "1 2 3\n4 5 6\n";
    // -srcwin cuts columns or rows. -a_ullr sets the upper-left and lower-right corners: 106 220
    // 136 200 moves the lower-left x from 100 to 106, 6 with cells of 10. 100 215 130 195 moves y
    // to 195, exactly half a cell, which is refused. 100 240 160 200 gives cells of 20 both ways.
    // 100 232 130 200 gives cells 10 wide and 16 high, so only the height differs. -b 1 -b 1
    // writes band 1 twice.
    const Case cases[] = {
        {"a decimal in an integer map", "-ot Float32", "0 2.5 1\n1 1 1\n", true,
         "ERROR: file map.fil, row 0, column 1 (counted from 0): an integer expected, found 2.5\n"},
        {"one column less", "-srcwin 0 0 2 2", whole, false,
         "ERROR: file map.fil: its GeoTIFF header gives ncols 2, main.1 gives 3 columns\n"},
        {"one row less", "-srcwin 0 0 3 1", whole, false,
         "ERROR: file map.fil: its GeoTIFF header gives nrows 1, main.1 gives 2 rows\n"},
        {"origin more than half a cell east", "-a_ullr 106 220 136 200", whole, false,
         "ERROR: file map.fil: its GeoTIFF header gives a x of the lower-left corner of 106.000000, main.1 gives "
         "100.000000; they differ by half a cell (5) or more\n"},
        {"origin half a cell south", "-a_ullr 100 215 130 195", whole, false,
         "ERROR: file map.fil: its GeoTIFF header gives a y of the lower-left corner of 195.000000, main.1 gives "
         "200.000000; they differ by half a cell (5) or more\n"},
        {"cells of 20", "-a_ullr 100 240 160 200", whole, false,
         "ERROR: file map.fil: its GeoTIFF header gives a cell size of 20.000000, main.1 gives 10.000000"},
        {"cells of 10 by 16", "-a_ullr 100 232 130 200", whole, false,
         "ERROR: file map.fil: its GeoTIFF header gives a cell height of 16.000000, main.1 gives 10.000000"},
        {"two bands", "-b 1 -b 1", whole, false, "ERROR: file map.fil: a GeoTIFF of 2 bands, where a map has one band"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        writeFile("drawn.asc", smallGrid(c.rows));
        translate(c.options, "map.fil");
        ModelState state;
        setSmallGrid(state);
        IntGrid ints;
        FloatGrid floats;
        ASSERT_TRUE(ints.allocate(2, 3) && floats.allocate(2, 3));
        // A decimal is a fault only in an integer map, so that case reads into the integer grid.
        if (c.integers)
            expectRefusal(state, [&] { readRasterFile(state, "map.fil", ints); }, c.says);
        else
            expectRefusal(state, [&] { readRasterFile(state, "map.fil", floats); }, c.says);
    }
}

// The threads share a GeoTIFF's rows of blocks: a fault in the rows of
// several of them is told as one thread tells it, the first in row order,
// whatever the band's type and the blocks' shape.
TEST(GeoTiffInput, TheFirstFaultInRowOrderIsToldOnAnyThreadCount)
{
    REQUIRE_GDAL();
    constexpr int rows = 245;
    constexpr int cols = 37;
    std::string body;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            body += ((r == 40 && c == 5) || (r == 130 && c == 0) || (r == 200 && c == 36) ? std::string("2.5")
                                                                                          : std::to_string((r + c) % 9)) +
                    (c + 1 < cols ? " " : "\n");
    const std::string header = "ncols 37\nnrows 245\nxllcorner 100\nyllcorner 200\ncellsize 10\n";
    // Strips of 16 rows, strips of 1 row, and compressed 16 x 16 tiles.
    const char* const options[] = {"-ot Float32 -co BLOCKYSIZE=16", "-ot Float64 -co BLOCKYSIZE=1",
                                   "-ot Float32 -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co COMPRESS=DEFLATE"};
    for (const char* o : options) {
        SCOPED_TRACE(o);
        WorkingDirectory dir;
        writeFile("drawn.asc", header + body);
        translate(o, "map.fil");
        for (int t : {1, 2, 3, 7}) {
            SCOPED_TRACE(t);
            ModelState state;
            setSmallGrid(state);
            state.numRows = rows;
            state.numCols = cols;
            state.threads.setCount(t);
            IntGrid grid;
            ASSERT_TRUE(grid.allocate(rows, cols));
            // Every thread count must name row 40, column 5.
            expectRefusal(state, [&] { readRasterFile(state, "map.fil", grid); },
                          "ERROR: file map.fil, row 40, column 5 (counted from 0): an integer expected, found 2.5\n");
        }
    }
}

// Cells that are no number, written as raw floats (an ASCII grid cannot
// hold them all): NaN is no-data only where the file says so, and any other
// NaN or infinity is refused.
TEST(GeoTiffInput, CellsThatAreNoNumber)
{
    REQUIRE_GDAL();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        const char* options;
        std::vector<float> cells;
        std::vector<float> expected; // empty: refused
        std::string says;
    };
    // With -a_nodata nan, NaN cells become -9999. With -1 as no-data, an infinite or NaN cell is
    // refused at its place.
    const Case cases[] = {
        {"NaN as the no-data value", "-a_nodata nan", {0.5f, nan, 2, 3, nan, 5}, {0.5f, -9999, 2, 3, -9999, 5}, ""},
        {"an infinite cell", "-a_nodata -1", {1, 2, 3, 4, inf, -1}, {},
         "ERROR: file map.fil, row 1, column 1 (counted from 0): a number expected, found inf\n"},
        {"a NaN cell where no-data is another value", "-a_nodata -1", {1, 2, 3, nan, 5, 6}, {},
         "ERROR: file map.fil, row 1, column 0 (counted from 0): a number expected, found nan\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        // The floats go out as raw bytes in the host's order, and the header says LSBFIRST, so the
        // test takes a little-endian host.
        writeFile("drawn.flt", std::string(reinterpret_cast<const char*>(c.cells.data()), c.cells.size() * 4));
        // drawn.hdr beside drawn.flt lets GDAL read the raw floats as a 2 x 3 grid at (100, 200)
        // with cells of 10.
        writeFile("drawn.hdr",
                  "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\nbyteorder LSBFIRST\n");
        const ProcessResult converted =
            runCommand(std::string("gdal_translate -q -of GTiff ") + c.options + " drawn.flt map.fil");
        ASSERT_EQ(converted.exitStatus, 0) << converted.output;
        ModelState state;
        setSmallGrid(state);
        FloatGrid grid;
        ASSERT_TRUE(grid.allocate(2, 3));
        // An empty expected vector marks a case that must be refused.
        if (c.expected.empty()) {
            expectRefusal(state, [&] { readRasterFile(state, "map.fil", grid); }, c.says);
        } else {
            ASSERT_TRUE(readRasterFile(state, "map.fil", grid));
            EXPECT_EQ(cellsOf(grid), c.expected);
        }
    }
}

TEST(GeoTiffInput, AnOriginLessThanHalfACellOffIsAWarning)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    writeFile("drawn.asc", smallGrid("1 2 3\n4 5 6\n"));
    // The corner moves 4 east of 100, under half a cell of 10, so the map is read with a warning.
    translate("-a_ullr 104 220 134 200", "map.fil");
    ModelState state;
    setSmallGrid(state);
    openTestLog(state);
    FloatGrid grid;
    ASSERT_TRUE(grid.allocate(2, 3));
    ASSERT_TRUE(readRasterFile(state, "map.fil", grid));
    // The cells are read as if the map lay on main.1's grid.
    EXPECT_EQ(cellsOf(grid), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(contains(closeAndReadLog(state), "WARNING: file map.fil: GeoTIFF header differs from main.1 by "
                                                 "less than half a cell: x of the lower-left corner 104.000000 "
                                                 "(main.1: 100.000000)"));
}

TEST(GeoTiffInput, ADamagedTiffIsRefusedNamingTheFile)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    writeFile("drawn.asc", smallGrid("1 2 3\n4 5 6\n"));
    translate("-ot Float64 -co COMPRESS=DEFLATE", "whole.tif");
    const std::string whole = readFile("whole.tif");
    // Cuts after 8 and 16 bytes, at half the file and 8 bytes before its end; each cut file must
    // be refused, naming it.
    for (std::size_t keep : {std::size_t(8), std::size_t(16), whole.size() / 2, whole.size() - 8}) {
        SCOPED_TRACE(keep);
        writeFile("map.fil", whole.substr(0, keep));
        ModelState state;
        setSmallGrid(state);
        FloatGrid grid;
        ASSERT_TRUE(grid.allocate(2, 3));
        expectRefusal(state, [&] { readRasterFile(state, "map.fil", grid); }, "ERROR: file map.fil");
    }
}

// The blocks of the first image of a little-endian TIFF, as the format lays
// them out: per block the place and value of its offset (tag 273 for
// strips, 324 for tiles) and of its byte count (279, 325), each a SHORT or
// a LONG.
class TiffBlocks {
  public:
    explicit TiffBlocks(std::string bytes) : bytes_(std::move(bytes))
    {
        // A classic little-endian TIFF starts with "II", the byte 42 and a zero byte.
        EXPECT_EQ(bytes_.substr(0, 4), std::string("II*\0", 4)) << "a little-endian classic TIFF expected";
        // Bytes 4 to 7 hold the offset of the first image file directory.
        const std::size_t ifd = number(4, 4);
        // The directory starts with a 2-byte count of its 12-byte entries.
        const std::size_t entries = number(ifd, 2);
        for (std::size_t i = 0; i < entries; ++i) {
            // Each entry: tag (2 bytes), type (2), count (4), then the value or its offset (4).
            const std::size_t entry = ifd + 2 + 12 * i;
            const std::size_t tag = number(entry, 2);
            // Type 3 is SHORT, 2 bytes; any other type is taken as a 4-byte LONG.
            const std::size_t size = number(entry + 2, 2) == 3 ? 2 : 4;
            const std::size_t count = number(entry + 4, 4);
            // Values of 4 bytes or less sit in the entry itself; longer arrays lie at the offset
            // it holds, e.g. 8 LONG offsets take 32 bytes elsewhere.
            const std::size_t at = count * size <= 4 ? entry + 8 : number(entry + 8, 4);
            // Tags other than the four block tags are skipped.
            Field* field = tag == 273 || tag == 324 ? &offsets_ : tag == 279 || tag == 325 ? &counts_ : nullptr;
            if (field == nullptr) continue;
            field->size = size;
            // Keeps the byte position of each block's number, so it can be read and rewritten in
            // place.
            for (std::size_t b = 0; b < count; ++b) field->at.push_back(at + b * size);
        }
        // Each block must have both an offset and a byte count.
        EXPECT_EQ(offsets_.at.size(), counts_.at.size());
    }

    std::size_t blocks() const { return offsets_.at.size(); }
    std::size_t offset(std::size_t block) const { return number(offsets_.at[block], offsets_.size); }
    std::size_t byteCount(std::size_t block) const { return number(counts_.at[block], counts_.size); }
    // Writes in place in the field's width; a SHORT field keeps only the low 16 bits.
    void setOffset(std::size_t block, std::size_t value) { put(offsets_.at[block], offsets_.size, value); }
    void setByteCount(std::size_t block, std::size_t value) { put(counts_.at[block], counts_.size, value); }
    // Gives the bytes for direct changes, as the garbling below makes.
    std::string& bytes() { return bytes_; }

  private:
    struct Field {
        std::vector<std::size_t> at;
        // 4 bytes unless the tag's type is SHORT.
        std::size_t size = 4;
    };
    std::size_t number(std::size_t at, std::size_t size) const
    {
        std::size_t value = 0;
        // Little-endian: the highest byte is taken first, so bytes 0x10 0x01 give 0x0110 = 272.
        for (std::size_t i = size; i-- > 0;) value = value * 256 + (unsigned char)bytes_.at(at + i);
        return value;
    }
    void put(std::size_t at, std::size_t size, std::size_t value)
    {
        // Writes the low byte first; at() throws on a place past the end.
        for (std::size_t i = 0; i < size; ++i, value /= 256) bytes_.at(at + i) = char(value % 256);
    }

    std::string bytes_;
    Field offsets_;
    Field counts_;
};

// A grid of 40 columns and 32 rows of 10 at (100, 200), its cells all
// different from -9999 and from 0; with oneBlockOfOnes the cells of rows 16
// to 31 and columns 16 to 31 are all 1.
std::string blockGrid(bool oneBlockOfOnes = false)
{
    std::string text = "ncols 40\nnrows 32\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -9999\n";
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 40; ++c) {
            // Rows 16 to 31 and columns 16 to 31 are exactly the 16 x 16 tile at block row 1,
            // column 1: block 4 of 3 across.
            const bool one = oneBlockOfOnes && r >= 16 && c >= 16 && c < 32;
            // Values run from 2 to 51, so a cell read as -9999 or 0 shows a block not read from
            // the file.
            text += (one ? std::string("1") : std::to_string(2 + (r * 7 + c * 3) % 50)) + (c < 39 ? " " : "\n");
        }
    return text;
}

void setBlockGrid(ModelState& state)
{
    setSmallGrid(state);
    // The 32 x 40 grid of blockGrid, with the small grid's corner and cell size.
    state.numRows = 32;
    state.numCols = 40;
}

// The warnings of state that hold part.
std::vector<std::string> warningsHolding(const ModelState& state, const std::string& part)
{
    std::vector<std::string> found;
    for (const std::string& warning : state.pendingWarnings)
        if (contains(warning, part)) found.push_back(warning);
    return found;
}

// Blocks that the file does not hold (offset 0, size 0) are read as no data:
// told once per file, with how many there are, whether a sparse file of
// GDAL's or a file whose blocks were cleared.
TEST(GeoTiffInput, BlocksTheFileDoesNotHoldAreTold)
{
    REQUIRE_GDAL();
    struct Case {
        const char* name;
        const char* options;
        std::vector<std::size_t> cleared; // blocks made offset 0 and size 0
        int blockRows, blockCols;         // the size of a block
        std::vector<std::size_t> emptyBlocks; // blocks read as no data, of blocks in all
        std::size_t blocks;
        // The value the cells of empty blocks read as: -9999, or 0 where the file has no no-data
        // value.
        float readAs;
        std::string says; // empty: no warning
    };
    // Strips of 4 or 8 rows give 8 or 4 blocks of the 32 rows; 16 x 16 tiles give 3 across and 2
    // down, 6 blocks. In the SPARSE_OK case GDAL leaves out tile 4, all of whose cells hold its
    // no-data value 1.
    const Case cases[] = {
        {"a cleared strip", "-ot Float32 -a_nodata -9999 -co BLOCKYSIZE=4", {2}, 4, 40, {2}, 8, -9999,
         "file map.fil: 1 of its 8 blocks hold no data in the file (offset 0 and size 0); their cells are read as "
         "no data (-9999)"},
        {"two cleared tiles", "-ot Int16 -a_nodata -1 -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", {1, 5},
         16, 16, {1, 5}, 6, -9999, "file map.fil: 2 of its 6 blocks hold no data"},
        {"a cleared strip without a no-data value",
         "-ot Float32 -a_nodata none -co BLOCKYSIZE=8 -co COMPRESS=DEFLATE", {0}, 8, 40,
         {0}, 4, 0, "file map.fil: 1 of its 4 blocks hold no data in the file (offset 0 and size 0); their cells "
                    "are read as 0, the file having no no-data value"},
        {"a tile of no data left out by GDAL",
         "-ot Float32 -a_nodata 1 -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co SPARSE_OK=TRUE", {}, 16, 16,
         {4}, 6, -9999, "file map.fil: 1 of its 6 blocks hold no data"},
        {"every block held", "-ot Float32 -a_nodata -9999 -co BLOCKYSIZE=4", {}, 4, 40, {}, 8, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        // GDAL's sparse file leaves out the block of no data (1).
        const bool sparse = contains(c.options, "SPARSE_OK");
        const std::string grid = blockGrid(sparse);
        writeFile("drawn.asc", grid);
        writeFile("text.fil", grid);
        translate(c.options, "whole.tif");
        // Cleared blocks get offset 0 and byte count 0 in place, the marks of a block the file
        // does not hold.
        TiffBlocks tiff(readFile("whole.tif"));
        ASSERT_EQ(tiff.blocks(), c.blocks);
        for (std::size_t b : c.cleared) {
            tiff.setOffset(b, 0);
            tiff.setByteCount(b, 0);
        }
        writeFile("map.fil", tiff.bytes());

        ModelState state;
        setBlockGrid(state);
        openTestLog(state);
        FloatGrid fromTiff, fromText;
        ASSERT_TRUE(fromTiff.allocate(32, 40) && fromText.allocate(32, 40));
        ASSERT_TRUE(readRasterFile(state, "text.fil", fromText));
        // In the sparse file the 1 cells are no-data, so the reference reads them as -9999.
        if (sparse)
            for (float& cell : std::span(fromText.data(), fromText.size()))
                if (cell == 1) cell = -9999;
        // Blocks across, rounded up: 40 columns in tiles of 16 give 3.
        const int across = (40 + c.blockCols - 1) / c.blockCols;
        // Sets each empty block of the reference to readAs, clipped to the grid. Block b lies at
        // block row b / across and column b % across; tile 5, for example, covers rows 16 to 31
        // and columns 32 to 39.
        for (std::size_t b : c.emptyBlocks)
            for (int r = int(b) / across * c.blockRows; r < std::min(32, (int(b) / across + 1) * c.blockRows); ++r)
                for (int col = int(b) % across * c.blockCols;
                     col < std::min(40, (int(b) % across + 1) * c.blockCols); ++col)
                    fromText[r][col] = c.readAs;
        // Read twice, as a map read every year is: told once.
        for (int read = 0; read < 2; ++read) {
            ASSERT_TRUE(readRasterFile(state, "map.fil", fromTiff));
            EXPECT_EQ(cellsOf(fromTiff), cellsOf(fromText));
        }
        // Only the warnings about blocks not held count.
        const std::vector<std::string> told = warningsHolding(state, "hold no data in the file");
        if (c.says.empty()) {
            EXPECT_TRUE(told.empty()) << told.front();
        } else {
            // Exactly one warning after the two reads.
            ASSERT_EQ(told.size(), 1u);
            EXPECT_TRUE(contains(told.front(), c.says)) << told.front();
            EXPECT_TRUE(contains(closeAndReadLog(state), "WARNING: " + c.says));
        }
    }
}

// A block that GDAL cannot read, whether damaged or beyond the end of the
// file, is an error naming the file, the first row of the block and GDAL's
// reason (not the name of GDAL's in-memory copy), when the blocks are
// decoded on one thread or on several; GDAL's own messages stay off stderr.
TEST(GeoTiffInput, ABlockThatCannotBeReadIsAnErrorNamingTheFile)
{
    REQUIRE_GDAL();
    enum class Fault { garbled, pastTheEnd, runsOverTheEnd };
    struct Case {
        const char* name;
        const char* compression;
        Fault fault;
    };
    const Case cases[] = {
        {"a garbled DEFLATE strip", "DEFLATE", Fault::garbled},
        {"a garbled LZW strip", "LZW", Fault::garbled},
        {"a DEFLATE strip past the end of the file", "DEFLATE", Fault::pastTheEnd},
        {"a plain strip past the end of the file", "NONE", Fault::pastTheEnd},
        {"an LZW strip that runs over the end of the file", "LZW", Fault::runsOverTheEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        writeFile("drawn.asc", blockGrid());
        translate(std::string("-ot Float32 -co BLOCKYSIZE=4 -co COMPRESS=") + c.compression, "whole.tif");
        TiffBlocks tiff(readFile("whole.tif"));
        ASSERT_EQ(tiff.blocks(), 8u);
        // Strip 2: rows 8 to 11.
        const std::size_t offset = tiff.offset(2);
        const std::size_t size = tiff.byteCount(2);
        switch (c.fault) {
        case Fault::garbled:
            // Bytes from the third on are overwritten with the pattern i * 37 mod 256; the first
            // two stay.
            for (std::size_t i = 2; i < size; ++i) tiff.bytes()[offset + i] = char((i * 37) % 256);
            break;
        // Offset 1000 bytes past the end: none of the strip is in the file.
        case Fault::pastTheEnd: tiff.setOffset(2, tiff.bytes().size() + 1000); break;
        // Offset 10 bytes before the end: the strip starts in the file and runs past it.
        case Fault::runsOverTheEnd: tiff.setOffset(2, tiff.bytes().size() - 10); break;
        }
        writeFile("map.fil", tiff.bytes());
        // The same damaged file is read on 1 and on 3 threads.
        for (int t : {1, 3}) {
            SCOPED_TRACE(t);
            ModelState state;
            state.threads.setCount(t);
            setBlockGrid(state);
            FloatGrid grid;
            ASSERT_TRUE(grid.allocate(32, 40));
            openTestLog(state);
            // Captures stderr during the read, so a GDAL message written there would be seen.
            testing::internal::CaptureStderr();
            expectRunFailure(state, [&] { readRasterFile(state, "map.fil", grid); });
            const std::string stderrText = testing::internal::GetCapturedStderr();
            const std::string log = readFile("log.fil");
            // The error gives the first row of the failing block, then GDAL's reason after the
            // colon.
            EXPECT_TRUE(contains(log, "ERROR: file map.fil: GDAL cannot read row 8 (counted from 0): ")) << log;
            // GDAL's reason, whose words are libtiff's.
            EXPECT_FALSE(contains(log, "no reason given")) << log;
            // /vsimem/ is the prefix of GDAL's in-memory file names, which must not reach the log.
            EXPECT_FALSE(contains(log, "/vsimem")) << log;
            EXPECT_FALSE(contains(stderrText, "ERROR")) << stderrText;
        }
    }
}

// A GeoTIFF without a geotransform is read, with one warning per file that
// its position cannot be checked; a georeferenced one gives none.
TEST(GeoTiffInput, AGeoTiffWithoutGeoreferenceIsToldOnce)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    writeFile("drawn.asc", smallGrid("1 2 3\n4 5 6\n"));
    // The baseline profile writes no GeoTIFF tags; without GDAL's .aux.xml
    // the georeference is nowhere.
    ProcessResult converted =
        runCommand("gdal_translate -q --config GDAL_PAM_ENABLED NO -of GTiff -co PROFILE=BASELINE drawn.asc plain.fil");
    ASSERT_EQ(converted.exitStatus, 0) << converted.output;
    // Checks that gdalinfo finds no origin in plain.fil.
    ASSERT_FALSE(contains(runCommand("gdalinfo plain.fil").output, "Origin ="));
    // A byte copy under another name, showing that the warning is kept per file name.
    runCommand("cp plain.fil other.fil");
    // Made with default options, so it has a georeference.
    translate("", "placed.fil");
    ASSERT_TRUE(contains(runCommand("gdalinfo placed.fil").output, "Origin ="));

    ModelState state;
    setSmallGrid(state);
    openTestLog(state);
    FloatGrid grid;
    ASSERT_TRUE(grid.allocate(2, 3));
    // plain.fil is read twice, and the second read gives no second warning.
    for (const char* name : {"plain.fil", "placed.fil", "plain.fil", "other.fil"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(readRasterFile(state, name, grid));
        EXPECT_EQ(cellsOf(grid), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    }
    const std::vector<std::string> told = warningsHolding(state, "without a georeference");
    // One warning for plain.fil and one for other.fil; none for placed.fil.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], "file plain.fil: a GeoTIFF without a georeference (no geotransform): its position cannot be "
                       "checked against main.1");
    EXPECT_TRUE(contains(told[1], "file other.fil: "));
    EXPECT_TRUE(contains(closeAndReadLog(state), "WARNING: file plain.fil: a GeoTIFF without a georeference"));
}

// ---- reference systems -----------------------------------------------------

TEST(ReferenceSystem, TheStudyHasOneReferenceSystem)
{
    REQUIRE_GDAL();
    struct Input {
        const char* file;
        const char* system; // of the GeoTIFF, or of the .prj beside a text grid
        bool geotiff;
    };
    struct Case {
        const char* name;
        const char* crsOption;
        std::vector<Input> inputs;
        std::string says; // empty: every input is taken
    };
    // The study's system comes from --crs or from the first input that has one, and inputs without
    // a system pass beside it. A GeoTIFF's system is named with its EPSG code, a .prj's without
    // one.
    const Case cases[] = {
        {"no reference system anywhere", "", {{"a.fil", "", true}, {"b.fil", "", false}}, ""},
        {"the first input's", "", {{"a.fil", "EPSG:32631", true}, {"b.fil", "EPSG:32631", false}}, ""},
        {"inputs without one beside others", "", {{"a.fil", "", true}, {"b.fil", "EPSG:32631", true}, {"c.fil", "", false}},
         ""},
        {"--crs and the same in a .prj", "EPSG:32631", {{"a.fil", "EPSG:32631", false}}, ""},
        {"a GeoTIFF of another zone", "",
         {{"a.fil", "EPSG:32631", true}, {"b.fil", "EPSG:32632", true}},
         "ERROR: file b.fil has the reference system WGS 84 / UTM zone 32N (EPSG:32632), where the study's is "
         "WGS 84 / UTM zone 31N (EPSG:32631) (from a.fil)\n"},
        {"a .prj of another zone", "",
         {{"a.fil", "EPSG:32631", true}, {"b.fil", "EPSG:32632", false}},
         "ERROR: file b.prj (beside b.fil) has the reference system WGS 84 / UTM zone 32N, where the study's is "
         "WGS 84 / UTM zone 31N (EPSG:32631) (from a.fil)\n"},
        {"--crs against a GeoTIFF", "EPSG:3035", {{"a.fil", "EPSG:32631", true}},
         "ERROR: file a.fil has the reference system WGS 84 / UTM zone 31N (EPSG:32631), where the study's is "
         "ETRS89-extended / LAEA Europe (EPSG:3035) (from --crs EPSG:3035)\n"},
        {"--crs GDAL cannot read", "EPSG:99999999", {},
         "ERROR: the reference system given with --crs, \"EPSG:99999999\", is not one that GDAL reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        writeFile("drawn.asc", smallGrid("1 2 3\n4 5 6\n"));
        for (const Input& input : c.inputs) {
            const std::string system = input.system;
            if (input.geotiff) {
                // A GeoTIFF gets its system through -a_srs; with none, no option is given.
                translate(system.empty() ? "" : "-a_srs " + system, input.file);
            } else {
                writeFile(input.file, smallGrid("1 2 3\n4 5 6\n"));
                if (!system.empty()) {
                    // A text grid gets its system from a .prj in ESRI WKT, under the name
                    // projectionFileOf gives.
                    ProcessResult prj = runCommand("gdalsrsinfo -o wkt_esri " + system + " > " +
                                                   projectionFileOf(input.file));
                    ASSERT_EQ(prj.exitStatus, 0) << prj.output;
                }
            }
        }
        ModelState state;
        setSmallGrid(state);
        // The value of --crs; empty when none is given.
        state.gis.crsDefinition = c.crsOption;
        openTestLog(state);
        FloatGrid grid;
        ASSERT_TRUE(grid.allocate(2, 3));
        // startReferenceSystem is called before the reads, which then check each file against the
        // study's system.
        auto readAll = [&] {
            startReferenceSystem(state);
            for (const Input& input : c.inputs) readRasterFile(state, input.file, grid);
        };
        if (c.says.empty()) {
            readAll();
            const std::string log = closeAndReadLog(state);
            // any: a system is given by --crs or by an input. In every passing case that gives
            // one, it is EPSG:32631.
            const bool any = std::string(c.crsOption) != "" ||
                             std::any_of(c.inputs.begin(), c.inputs.end(),
                                         [](const Input& input) { return *input.system != '\0'; });
            EXPECT_EQ(contains(log, "reference system of the study: WGS 84 / UTM zone 31N (EPSG:32631)"), any) << log;
            // The study's system is empty exactly when none was given.
            EXPECT_EQ(studyReferenceSystem(state).empty(), !any);
        } else {
            expectRefusal(state, readAll, c.says);
        }
    }
}

// --crs: the whole definition is read, or none of it; a file it names is
// read as every input is, so that a FIFO or a directory cannot hold the run.
TEST(ReferenceSystem, ADefinitionIsReadWholeOrRefused)
{
    REQUIRE_GDAL();
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string definition;
        std::string says; // empty: taken as WGS 84 / UTM zone 31N
    };
    // Makes a prepare step that writes EPSG:32631 to name in the given gdalsrsinfo output form.
    auto wktFile = [](const char* form, const char* name) {
        return [=] {
            ProcessResult wkt = runCommand(std::string("gdalsrsinfo -o ") + form + " EPSG:32631 > " + name);
            ASSERT_EQ(wkt.exitStatus, 0) << wkt.output;
        };
    };
    // An EPSG code may have a space after its colon. Text GDAL would skip is refused, whether
    // given directly or in a file: a letter, a second code, or a word that is no PROJ parameter. A
    // FIFO or directory given as the file is refused for its type.
    const Case cases[] = {
        {"an EPSG code", [] {}, "EPSG:32631", ""},
        {"an EPSG code after a space", [] {}, "EPSG: 32631", ""},
        {"a file of WKT", wktFile("wkt2", "crs.wkt"), "crs.wkt", ""},
        {"a file of ESRI WKT", wktFile("wkt_esri", "crs.prj"), "crs.prj", ""},
        {"an EPSG code with a letter after it", [] {}, "EPSG:32631x",
         "ERROR: the reference system given with --crs, \"EPSG:32631x\", is one that GDAL reads only in part: it "
         "would ignore \"x\""},
        {"an EPSG code and more", [] {}, "EPSG:32631,4326",
         "ERROR: the reference system given with --crs, \"EPSG:32631,4326\", is one that GDAL reads only in part: "
         "it would ignore \",4326\""},
        {"a PROJ string with a word that is no parameter", [] {}, "+proj=utm +zone=31 +datum=WGS84 +units=m zone32",
         "it would ignore \"zone32\""},
        {"a file holding an EPSG code with a letter after it",
         [] { writeFile("crs.txt", "EPSG:32631x\n"); }, "crs.txt", "it would ignore \"x\""},
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("crs.fifo", 0644), 0); }, "crs.fifo",
         "ERROR: file crs.fifo is not a regular file: it is a FIFO"},
        {"a directory", [] { std::filesystem::create_directory("crs.d"); }, "crs.d",
         "ERROR: file crs.d is not a regular file: it is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        c.prepare();
        ModelState state;
        setSmallGrid(state);
        state.gis.crsDefinition = c.definition;
        // The passing cases open a log to find the line naming the study's system; expectRefusal
        // opens one itself.
        if (c.says.empty()) {
            openTestLog(state);
            startReferenceSystem(state);
            const std::string log = closeAndReadLog(state);
            EXPECT_TRUE(contains(log, "reference system of the study: WGS 84 / UTM zone 31N")) << log;
        } else {
            expectRefusal(state, [&] { startReferenceSystem(state); }, c.says);
        }
    }
}

// The small files read beside the maps are refused, naming them, when they
// are not regular files: reading a FIFO would wait for a writer for ever.
TEST(ReferenceSystem, FilesBesideTheMapsMustBeRegularFiles)
{
    REQUIRE_GDAL();
    struct Case {
        const char* name;
        const char* fileName;
        std::function<void(ModelState&)> read;
    };
    // readLandUseTypes reads types.csv; reading a.fil looks for a.prj beside it.
    const Case cases[] = {
        {"types.csv", "types.csv", [](ModelState& state) { readLandUseTypes(state, state); }},
        {"a .prj beside a map", "a.prj",
         [](ModelState& state) {
             FloatGrid grid;
             ASSERT_TRUE(grid.allocate(2, 3));
             readRasterFile(state, "a.fil", grid);
         }},
    };
    for (const Case& c : cases) {
        // Each name is made a FIFO, then a directory, each time in a fresh directory.
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fifo ? " as a FIFO" : " as a directory"));
            WorkingDirectory dir;
            writeFile("a.fil", smallGrid("1 2 3\n4 5 6\n"));
            if (fifo)
                ASSERT_EQ(::mkfifo(c.fileName, 0644), 0);
            else
                std::filesystem::create_directory(c.fileName);
            ModelState state;
            setSmallGrid(state);
            // Two land-use types, for readLandUseTypes.
            state.numLandUseTypes = 2;
            expectRefusal(state, [&] { c.read(state); },
                          std::string("ERROR: file ") + c.fileName + " is not a regular file: it is " +
                              (fifo ? "a FIFO" : "a directory"));
        }
    }
}

TEST(ReferenceSystem, ThePartOfADefinitionThatGdalWouldIgnore)
{
    // Nothing is ignored in whole EPSG, ESRI and OGC codes, a compound code with +, PROJ strings
    // with double spaces or a final newline, and WKT. Also empty: EPSGA:4326 and EPSG: with
    // nothing after it. A letter after a code, or a PROJ word without +, is returned.
    const std::pair<const char*, const char*> cases[] = {
        {"EPSG:32631", ""},        {"epsg:32631x", "x"},    {"EPSGA:4326", ""},        {"EPSG:4326+5773", ""},
        {"EPSG:", ""},             {"EPSG:x", "x"},         {"ESRI:102001", ""},       {"OGC:CRS84", ""},
        {"+proj=longlat +datum=WGS84 +no_defs", ""},        {"+proj=longlat  +no_defs\n", ""},
        {"+proj=longlat datum=WGS84", "datum=WGS84"},       {"GEOGCS[\"WGS 84\"]", ""},
    };
    for (const auto& [definition, ignored] : cases) EXPECT_EQ(partIgnoredByGdal(definition), ignored) << definition;
}

// ---- GeoTIFF outputs -------------------------------------------------------

// What gdal_translate makes of fileName as XYZ text: every cell with its
// centre and value, as GDAL reads them.
std::string xyzOf(const std::string& fileName)
{
    // /vsistdout/ sends the XYZ text to standard output, which runCommand returns.
    ProcessResult converted = runCommand("gdal_translate -q -of XYZ " + fileName + " /vsistdout/");
    EXPECT_EQ(converted.exitStatus, 0) << converted.output;
    return converted.output;
}

std::string gdalinfoOf(const std::string& fileName)
{
    ProcessResult info = runCommand("gdalinfo " + fileName);
    EXPECT_EQ(info.exitStatus, 0) << info.output;
    return info.output;
}

// The lines of gdalinfo that give the size and the georeference.
std::string georeferenceLines(const std::string& info)
{
    std::istringstream in(info);
    std::string line, lines;
    // Keeps lines starting with "Size is", "Origin =" or "Pixel Size", and any line holding
    // "NoData Value" wherever it stands.
    while (std::getline(in, line))
        if (line.rfind("Size is", 0) == 0 || line.rfind("Origin =", 0) == 0 || line.rfind("Pixel Size", 0) == 0 ||
            line.find("NoData Value") != std::string::npos)
            lines += line + "\n";
    return lines;
}

TEST(GeoTiffOutput, BothFormsOfAMapHoldTheSameGridAsGdalReadsThem)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    ModelState state;
    setGeoreference(state);
    state.numLandUseTypes = 3;
    state.gis.geotiffOutputs = true;
    state.gis.crsDefinition = "EPSG:32631";
    openTestLog(state);
    // Names and hex colours for codes 0 and 2; code 1 has no line.
    writeFile("types.csv", "code,name,colour\n0,Forest & woodland,#228b22\n2,Built-up,#A9A9A9\n");
    // Called once the log is open and types.csv is written; the categories checked below come from
    // that file.
    prepareGisStudy(state);

    IntGrid landUse;
    FloatGrid decimals;
    ASSERT_TRUE(landUse.allocate(3, 4) && decimals.allocate(3, 4));
    // clang-format off
    const std::vector<int> map = {-9999, -9999, 0, 1,
                                  -9999,     2, 2, 1,
                                      0,     0, 2, 2};
    // More decimals than a probability map keeps, so both forms must round alike.
    const std::vector<float> suitability = {-9999.0f, 0.12345678f, 0.5f,       1.0f,
                                             0.001f,  -0.25f,      0.33333333f, 12.754f,
                                             99.999f,  0.0f,       -9999.0f,    0.87654321f};
    // clang-format on
    std::copy(map.begin(), map.end(), landUse.data());
    std::copy(suitability.begin(), suitability.end(), decimals.data());

    struct Case {
        const char* name;
        ValueFormat format;
        bool integers;
    };
    const Case cases[] = {{"cov_all.1", ValueFormat::landUse, true},
                          {"age.1", ValueFormat::age, true},
                          {"prob1_0.1", ValueFormat::probability, false},
                          {"infl_0.0", ValueFormat::influence, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.integers) {
            // The text grid is written first; writeGisForms then writes the GeoTIFF form and the
            // .prj.
            ASSERT_TRUE(writeRasterFile(state, c.name, landUse, c.format));
            writeGisForms(state, c.name, landUse, c.format);
        } else {
            ASSERT_TRUE(writeRasterFile(state, c.name, decimals, c.format));
            writeGisForms(state, c.name, decimals, c.format);
        }
        const std::string tif = std::string(c.name) + ".tif";
        EXPECT_FALSE(fileExists(tif + temporaryFileSuffix));
        // Both forms give the same XYZ text: the same centres and the same values after rounding.
        EXPECT_EQ(xyzOf(tif), xyzOf(c.name));
        const std::string info = gdalinfoOf(tif);
        const std::string textInfo = gdalinfoOf(c.name);
        EXPECT_EQ(georeferenceLines(info), georeferenceLines(textInfo));
        EXPECT_TRUE(contains(info, "Driver: GTiff/GeoTIFF")) << info;
        EXPECT_TRUE(contains(info, "ID[\"EPSG\",32631]]\n")) << info;
        EXPECT_TRUE(contains(info, "COMPRESSION=DEFLATE")) << info;
        EXPECT_TRUE(contains(info, "Block=256x256")) << info;
        EXPECT_TRUE(contains(info, "Overviews: 2x2")) << info;
        EXPECT_TRUE(contains(info, c.integers ? "Type=Int32" : "Type=Float32")) << info;
        // The text grid finds the reference system in the .prj beside it.
        EXPECT_TRUE(contains(textInfo, "UTM zone 31N") || contains(textInfo, "UTM_Zone_31N")) << textInfo;
        if (c.format == ValueFormat::landUse) {
            // Code 1, missing from types.csv, is named "type 1".
            EXPECT_TRUE(contains(info, "  Categories:\n      0: Forest & woodland\n      1: type 1\n"
                                       "      2: Built-up\n"))
                << info;
            // #228b22 reads as 34,139,34, opaque, in a table of 3 entries for the 3 types.
            EXPECT_TRUE(contains(info, "  Color Table (RGB with 3 entries)\n    0: 34,139,34,255\n")) << info;
            EXPECT_TRUE(contains(info, "    2: 169,169,169,255\n")) << info;
        } else {
            EXPECT_FALSE(contains(info, "Color Table")) << info;
            // Maps other than land use get no .aux.xml sidecar.
            EXPECT_FALSE(fileExists(tif + ".aux.xml"));
        }
    }
    // One .prj per map name without its year: cov_all.prj for cov_all.1.
    for (const char* prj : {"cov_all.prj", "age.prj", "prob1_0.prj", "infl_0.prj"})
        EXPECT_TRUE(fileExists(prj)) << prj;
}

TEST(GeoTiffOutput, WithoutAReferenceSystemNoPrjIsWritten)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    ModelState state;
    setGeoreference(state);
    state.numLandUseTypes = 2;
    state.gis.geotiffOutputs = true;
    openTestLog(state);
    prepareGisStudy(state);
    IntGrid grid;
    ASSERT_TRUE(grid.allocate(3, 4));
    writeGisForms(state, "cov_all.1", grid, ValueFormat::landUse);
    EXPECT_TRUE(fileExists("cov_all.1.tif"));
    // Without --crs and without an input system, no .prj is written.
    EXPECT_FALSE(fileExists("cov_all.prj"));
    const std::string info = gdalinfoOf("cov_all.1.tif");
    EXPECT_FALSE(contains(info, "Coordinate System is:\nPROJCRS")) << info;
    // With no types.csv, code 0 is named "type 0".
    EXPECT_TRUE(contains(info, "0: type 0\n")) << info;
}

TEST(GeoTiffOutput, AFailedWriteNamesTheFileAndLeavesNoPart)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    ModelState state;
    setGeoreference(state);
    state.numLandUseTypes = 2;
    state.gis.geotiffOutputs = true;
    openTestLog(state);
    prepareGisStudy(state);
    IntGrid grid;
    ASSERT_TRUE(grid.allocate(3, 4));
    // A directory where the GeoTIFF's sidecar goes: the rename over it fails.
    std::filesystem::create_directory("cov_all.1.tif.aux.xml");
    writeFile("cov_all.1.tif.aux.xml/inside", "x");
    // The error names the sidecar; the reason follows in parentheses.
    expectRefusal(state, [&] { writeGisForms(state, "cov_all.1", grid, ValueFormat::landUse); },
                  "not able to write file cov_all.1.tif.aux.xml (");
    // Neither temporary, of the sidecar or of the GeoTIFF, is left.
    EXPECT_FALSE(fileExists("cov_all.1.tif.aux.xml.orvane-tmp"));
    EXPECT_FALSE(fileExists("cov_all.1.tif.orvane-tmp"));
}

} // namespace
} // namespace orvane::test
