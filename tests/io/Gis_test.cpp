// Exchange of raster files with GIS software, through GDAL's command-line
// tools: what our writer writes GDAL reads as the same grid, and what GDAL
// writes as an ASCII grid our reader reads as the same grid.

#include "io/RasterFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace orvane::test {
namespace {

struct CommandResult {
    int status = -1;
    std::string output;
};

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

bool gdalToolsPresent()
{
    return runCommand("command -v gdalinfo && command -v gdal_translate").status == 0;
}

#define REQUIRE_GDAL()                                                                                                 \
    if (!gdalToolsPresent()) GTEST_SKIP() << "GDAL's gdalinfo and gdal_translate are not on PATH (package gdal-bin)"

struct XyzCell {
    double x, y, value;
};

// The cells of fileName as GDAL reads them, row 0 first.
std::vector<XyzCell> cellsReadByGdal(const std::string& fileName)
{
    CommandResult converted = runCommand("gdal_translate -q -of XYZ " + fileName + " gdal.xyz");
    EXPECT_EQ(converted.status, 0) << converted.output;
    std::istringstream in(readFile("gdal.xyz"));
    std::vector<XyzCell> cells;
    XyzCell cell{};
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
    state.xllCorner = 1000.5f;
    state.yllCorner = -250.25f;
    state.gridCellSize = 25.0f;
    state.outputSwitch = 1;
}

void expectGdalGeoreference(const std::string& fileName)
{
    CommandResult info = runCommand("gdalinfo " + fileName);
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Size is 4, 3\n"), std::string::npos) << info.output;
    // The origin is the upper left corner: 3 rows of 25 above -250.25.
    EXPECT_NE(info.output.find("Origin = (1000.500000000000000,-175.250000000000000)"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("Pixel Size = (25.000000000000000,-25.000000000000000)"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("NoData Value=-9999\n"), std::string::npos) << info.output;
}

// Every cell of the GDAL reading sits at the centre of its cell and holds expected.
void expectGdalCells(const std::string& fileName, const std::vector<double>& expected)
{
    std::vector<XyzCell> cells = cellsReadByGdal(fileName);
    ASSERT_EQ(cells.size(), expected.size());
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(col));
            const XyzCell& cell = cells[std::size_t(row * 4 + col)];
            EXPECT_NEAR(cell.x, 1000.5 + 25.0 * (col + 0.5), 1e-9);
            EXPECT_NEAR(cell.y, -250.25 + 25.0 * (3 - row - 0.5), 1e-9);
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
    ASSERT_TRUE(writeRasterFile(state, "cov_all.1", grid, ValueFormat::landUse));
    ASSERT_TRUE(writeRasterFile(state, "age.1", grid, ValueFormat::age));

    for (const char* fileName : {"cov_all.1", "age.1"}) {
        SCOPED_TRACE(fileName);
        expectGdalGeoreference(fileName);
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
const std::vector<float> fiveLineValues = {0.1f, 2.5f, -3.25f, 4.0f, -9999.0f, 1000.0f};

TEST(GisExchange, WeReadGdalGridWithNoDataLine)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    writeFile("drawn.asc", fiveLineGrid);
    CommandResult converted = runCommand("gdal_translate -q -of AAIGrid -a_nodata -9999 drawn.asc sc1gr0.fil");
    ASSERT_EQ(converted.status, 0) << converted.output;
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
    EXPECT_EQ(std::vector<float>(grid.data(), grid.data() + grid.size()), fiveLineValues);
}

TEST(GisExchange, GdalGridWithoutNoDataLineIsRefused)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    writeFile("drawn.asc", fiveLineGrid);
    CommandResult converted = runCommand("gdal_translate -q -of AAIGrid drawn.asc sc1gr0.fil");
    ASSERT_EQ(converted.status, 0) << converted.output;
    ASSERT_EQ(readFile("sc1gr0.fil").find("NODATA_value"), std::string::npos);

    ModelState state;
    state.numRows = 2;
    state.numCols = 3;
    state.outputSwitch = 1;
    FloatGrid grid;
    ASSERT_TRUE(grid.allocate(2, 3));
    openTestLog(state);
    expectRunFailure(state, [&] { readRasterFile(state, "sc1gr0.fil", grid); });
    EXPECT_TRUE(contains(readFile("log.fil"), "ERROR: file sc1gr0.fil, line 6: grid header keyword NODATA_value "
                                              "expected, found \""))
        << readFile("log.fil");
}

} // namespace
} // namespace orvane::test
