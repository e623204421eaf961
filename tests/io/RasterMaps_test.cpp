/*
 * Exercises the raster readers for the land-use map, the region map, the driving-factor layers and
 * the location-specific layers. Each test builds a Model, which holds its own working directory
 * and log, and allocates its grids. It then writes the input files, calls one reader and compares
 * the grids, the shares and the exact log text. Tests that expect a refusal run the reader through
 * expectRunFailure and read log.fil back afterwards. The land-use reader takes cov_all.N with N
 * one less than yearIndex.
 */
#include "io/RasterMaps.h"

#include "model/Grids.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::test {
namespace {

// A model of rows x cols cells with every grid allocated and log.fil open.
struct Model {
    // Declared before state, so it is constructed first and destroyed last.
    WorkingDirectory dir;
    ModelState state;

    // The region count is always 1, and the log is opened here while the grids are not yet
    // allocated. Tests that set lowestDriverNumber, metaModelMode or the neighbourhood and
    // location switches set them before calling allocate().
    Model(int rows, int cols, int types = 3, int drivers = 1)
    {
        state.numRows = rows;
        state.numCols = cols;
        state.numLandUseTypes = types;
        state.numRegions = 1;
        state.numDrivers = drivers;
        openTestLog(state);
    }
    // The same state fills all three parameters of allocateGrids.
    void allocate() { allocateGrids(state, state, state); }
    // Closes the log, so call it only once and only at the end of a test.
    std::string log() { return closeAndReadLog(state); }
};

// Copies the cells in data() order, which the tests compare against vectors written row by row.
std::vector<int> cellsOf(const IntGrid& grid)
{
    return std::vector<int>(grid.data(), grid.data() + grid.size());
}

void setRegions(ModelState& state, const std::vector<int>& codes)
{
    // regionGrid must already be allocated and hold at least codes.size() cells.
    std::copy(codes.begin(), codes.end(), state.regionGrid.data());
}

// ---- land-use map ------------------------------------------------------------

TEST(ReadLandUseMap, SharesOfTheTypesAndNineInPlaceOfZero)
{
    // There are 16 study-area cells: only the four -9999 cells are outside, and the two -9998
    // cells count. Type 1 covers 4 of them (share 4/16 = 0.25) and type 0 covers 12 (share 12/16 =
    // 0.75).
    Model m(4, 5);
    m.allocate();
    // clang-format off
    const std::vector<int> regions = {-9999, -9999,     0,     0,     0,
                                      -9999, -9999,     0,     0,     0,
                                          0,     0, -9998, -9998,     0,
                                          0,     0,     0,     0,     0};
    const std::vector<int> map     = {-9999, -9999,     0,     0,     0,
                                      -9999, -9999,     0,     0,     0,
                                          1,     1,     0,     0,     0,
                                          1,     1,     0,     0,     0};
    // clang-format on
    setRegions(m.state, regions);
    // Five values per row with a newline after column 4, and no ASCII-grid header, which the
    // reader accepts.
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += std::to_string(map[std::size_t(i)]) + (i % 5 == 4 ? "\n" : " ");
    writeFile("cov_all.0", text);
    // yearIndex 1 makes the reader open cov_all.0.
    m.state.yearIndex = 1;

    readLandUseMap(m.state);

    EXPECT_EQ(cellsOf(m.state.landUse), map);
    EXPECT_EQ(m.state.initialFraction[0], 0.75f);
    EXPECT_EQ(m.state.initialFraction[1], 0.25f);
    // A type with no cells gets 9.0 in initialFraction, yet the log prints its share as 0.000000.
    EXPECT_EQ(m.state.initialFraction[2], 9.0f);
    EXPECT_EQ(m.log(), "\n"
                       "fraction occupied by land use type 0: 0.750000\n"
                       "fraction occupied by land use type 1: 0.250000\n"
                       "fraction occupied by land use type 2: 0.000000\n");
}

TEST(ReadLandUseMap, ReadsTheMapOfThePreviousYear)
{
    // Years 1 and 3 read cov_all.0 and cov_all.2, each written with the six-line ASCII-grid
    // header.
    for (int year : {1, 3}) {
        SCOPED_TRACE(year);
        Model m(1, 3, 2);
        m.allocate();
        m.state.outputSwitch = 1;
        m.state.gridCellSize = 100;
        writeFile("cov_all." + std::to_string(year - 1),
                  "ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n1 0 0\n");
        m.state.yearIndex = year;
        readLandUseMap(m.state);
        // The region grid is left as allocated; the 2/3 share of type 0 shows that all three cells
        // counted as study area.
        EXPECT_EQ(cellsOf(m.state.landUse), (std::vector<int>{1, 0, 0}));
        EXPECT_EQ(m.state.initialFraction[0], 2.0f / 3.0f);
    }
}

TEST(ReadLandUseMap, MapWithoutAnyTypedCellGivesZeroShares)
{
    // Both cells are outside the study area (-9999 and -10000), so nothing is counted and each
    // type gets 9.0 rather than a division by zero.
    Model m(1, 2, 2);
    m.allocate();
    setRegions(m.state, {-9999, -10000});
    writeFile("cov_all.0", "-9999 -9999\n");
    m.state.yearIndex = 1;
    readLandUseMap(m.state);
    EXPECT_EQ(m.state.initialFraction[0], 9.0f);
    EXPECT_EQ(m.state.initialFraction[1], 9.0f);
    EXPECT_EQ(m.log(), "\nfraction occupied by land use type 0: 0.000000\n"
                       "fraction occupied by land use type 1: 0.000000\n");
}

TEST(ReadLandUseMap, RefusesCellsOfTheStudyAreaWithoutALandUseType)
{
    struct Case {
        const char* name;
        std::vector<int> regions;
        std::string map;
        // An empty log marks a case where the map is accepted; otherwise the log must match
        // exactly.
        std::string expectedLog; // empty: the map is accepted
    };
    // The map is 2 x 2 with types 0 and 1. A cell is checked when its region code is 0 or -9998,
    // and the cells are scanned row by row, so the third case names (0,1) and not the later 7 at
    // (1,0). In the last case only cells 2 (type 1) and 3 (type 0) count, which gives type 0 a
    // share of 1/2.
    const Case cases[] = {
        {"type beyond the types in an allocated cell",
         {0, 0, -9999, 0},
         "0 1\n-9999 2\n",
         "\n\n ERROR: file cov_all.0, row 1, column 1 (counted from 0): land-use type 2 in a cell of the study area "
         "(region code 0); the types are 0 to 1\n"},
        {"no data in a fixed cell",
         {0, -9998, 0, 0},
         "0 -9999\n1 1\n",
         "\n\n ERROR: file cov_all.0, row 0, column 1 (counted from 0): land-use type -9999 in a cell of the study "
         "area (region code -9998); the types are 0 to 1\n"},
        {"first faulty cell is named",
         {0, 0, 0, 0},
         "0 -1\n7 1\n",
         "\n\n ERROR: file cov_all.0, row 0, column 1 (counted from 0): land-use type -1 in a cell of the study area "
         "(region code 0); the types are 0 to 1\n"},
        {"anything outside the study area", {-9999, -10000, 0, -9998}, "5 -3\n1 0\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m(2, 2, 2);
        m.allocate();
        setRegions(m.state, c.regions);
        writeFile("cov_all.0", c.map);
        m.state.yearIndex = 1;
        if (c.expectedLog.empty()) {
            readLandUseMap(m.state);
            EXPECT_EQ(m.state.initialFraction[0], 0.5f);
            continue;
        }
        // The log is read after the failure, so it must hold the whole message.
        RunOutcome ended = expectRunFailure(m.state, [&] { readLandUseMap(m.state); });
        EXPECT_TRUE(ended.logged);
        EXPECT_EQ(readFile("log.fil"), c.expectedLog);
    }
}

TEST(ReadLandUseMap, MissingMap)
{
    Model m(1, 1);
    m.allocate();
    // yearIndex 2 asks for cov_all.1; the cov_all.0 that is present is not used in its place.
    m.state.yearIndex = 2;
    writeFile("cov_all.0", "0\n");
    RunOutcome ended = expectRunFailure(m.state, [&] { readLandUseMap(m.state); });
    EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
    EXPECT_EQ(readFile("log.fil"), "\n cov_all.1 not found \n");
}

// ---- region map ----------------------------------------------------------------

TEST(ReadRegionMap, CountsTheCellsOfTheRegion)
{
    Model m(4, 5);
    m.allocate();
    m.state.regionFileName = "regi.txt";
    // Preset to 77 to show that the count replaces the old value rather than adding to it.
    m.state.regionCellCount[0] = 77;
    // clang-format off
    const std::vector<int> regions = {-9999, -9999,     0,     0,     0,
                                      -9999, -20000,    0,     0,     0,
                                          0,     0, -9998, -9998,     0,
                                          0,     0,     0,     0,     0};
    // clang-format on
    std::string text;
    // One code per line; the reader accepts any whitespace between cells.
    for (int code : regions)
        text += std::to_string(code) + "\n";
    writeFile("regi.txt", text);

    // The count is 16: the 14 cells with code 0 plus the 2 fixed cells with code -9998. The cells
    // at -9999 and below, including -20000, are left out.
    readRegionMap(m.state);

    EXPECT_EQ(cellsOf(m.state.regionGrid), regions);
    EXPECT_EQ(m.state.regionCellCount[0], 16);
    EXPECT_EQ(m.log(), "\n number of cells in region 0: 16\n");
}

TEST(ReadRegionMap, RefusesCodesOutsideTheThreeClasses)
{
    struct Case {
        std::string map;
        const char* cell;
        int code;
    };
    // Only 0, -9998 and codes of -9999 or below are accepted. The scan is row by row, so in the
    // third case -9900 at (0,1) is named before -5 at (1,0).
    const Case cases[] = {
        {"0 0\n0 1\n", "row 1, column 1", 1},
        {"0 -1\n0 0\n", "row 0, column 1", -1},
        {"-9999 -9900\n-5 0\n", "row 0, column 1", -9900},
        {"-9998 0\n-9997 0\n", "row 1, column 0", -9997},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        Model m(2, 2);
        m.allocate();
        m.state.regionFileName = "region.fil";
        writeFile("region.fil", c.map);
        expectRunFailure(m.state, [&] { readRegionMap(m.state); });
        EXPECT_EQ(readFile("log.fil"), "\n\n ERROR: file region.fil, " + std::string(c.cell) +
                                           " (counted from 0): region code " + std::to_string(c.code) +
                                           "; the codes are -9999 (or below) outside the study area, -9998 for a "
                                           "fixed cell and 0 for an allocated cell\n");
    }
}

TEST(ReadRegionMap, MissingFile)
{
    Model m(1, 1);
    m.allocate();
    m.state.regionFileName = "regions.asc";
    expectRunFailure(m.state, [&] { readRegionMap(m.state); });
    // The message has no leading or trailing newline.
    EXPECT_EQ(readFile("log.fil"), "no file: regions.asc");
}

// ---- driving factors and location-specific layers ------------------------------

TEST(ReadDriverLayers, DriverNFromTheLowestGoesToLayerNMinusLowest)
{
    // With the lowest number 3 and six drivers, files sc1gr3 to sc1gr5 fill layers 0 to 2. sc1gr2
    // holds text that is not a number, so the test would fail if that file were read.
    Model m(1, 2, 2, 6);
    m.state.lowestDriverNumber = 3;
    m.state.metaModelMode = 1;
    m.allocate();
    writeFile("sc1gr2.fil", "not read\n");
    writeFile("sc1gr3.fil", "3.5 -3\n");
    writeFile("sc1gr4.fil", "4.5 -4\n");
    writeFile("sc1gr5.fil", "5.5 -5\n");
    readDriverLayers(m.state);
    for (int n = 3; n < 6; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(m.state.driverLayers[n - 3][0][0], float(n) + 0.5f);
        EXPECT_EQ(m.state.driverLayers[n - 3][0][1], -float(n));
    }
    EXPECT_EQ(m.log(), "");
}

TEST(ReadDriverLayers, MissingFileIsNamed)
{
    Model m(1, 1, 2, 6);
    m.allocate();
    // sc1gr4 is the one file missing from 0 to 5.
    for (int n : {0, 1, 2, 3, 5})
        writeFile("sc1gr" + std::to_string(n) + ".fil", "1\n");
    expectRunFailure(m.state, [&] { readDriverLayers(m.state); });
    EXPECT_EQ(readFile("log.fil"), " sc1gr* file missing: sc1gr4.fil \n");
    // Layer 3 still holds sc1gr3, so the layers read before the missing file are kept.
    EXPECT_EQ(m.state.driverLayers[3][0][0], 1.0f);
}

TEST(ReadLocationSpecificLayers, SlotsBehindTheNeighbourhoodLayers)
{
    struct Case {
        int neighborhoodSwitch;
        int firstSlot;
    };
    // The first slot is numDrivers (10) when switch 0 is set. With switch 1 or 2 it is 12, which
    // is 10 plus one layer per land-use type (2).
    for (const Case& c : {Case{0, 10}, Case{1, 12}, Case{2, 12}}) {
        SCOPED_TRACE(c.neighborhoodSwitch);
        Model m(1, 1, 2, 10);
        m.state.neighborhoodSwitch = c.neighborhoodSwitch;
        m.state.locationSpecificSwitch = 1;
        m.allocate();
        // One locspec file per land-use type, numbered from 0.
        writeFile("locspec0.fil", "0.25\n");
        writeFile("locspec1.fil", "1.25\n");
        readLocationSpecificLayers(m.state);
        // layerCount grows by one per location-specific layer.
        EXPECT_EQ(m.state.layerCount, c.firstSlot + 2);
        EXPECT_EQ(m.state.driverLayers[c.firstSlot][0][0], 0.25f);
        EXPECT_EQ(m.state.driverLayers[c.firstSlot + 1][0][0], 1.25f);
        // The slots before the first location-specific slot keep their allocated zeros.
        for (int slot = 0; slot < c.firstSlot; ++slot)
            EXPECT_EQ(m.state.driverLayers[slot][0][0], 0.0f) << slot;
        EXPECT_EQ(m.log(), "");
    }
}

TEST(ReadLocationSpecificLayers, MissingFile)
{
    Model m(1, 1, 2, 1);
    m.state.locationSpecificSwitch = 1;
    m.allocate();
    writeFile("locspec0.fil", "1\n");
    expectRunFailure(m.state, [&] { readLocationSpecificLayers(m.state); });
    // The first locspec index without a file is named.
    EXPECT_EQ(readFile("log.fil"), " locspec* file missing: locspec1.fil \n");
}

} // namespace
} // namespace orvane::test
