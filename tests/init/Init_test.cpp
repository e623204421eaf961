// orvane-init on GIS data drawn by make_gis_data.py in other grids and
// reference systems than the study's, against GDAL's own tools run on the
// same inputs: gdalinfo, gdal_rasterize, gdalwarp, gdal_proximity.py.

#include "init/Demand.h"
#include "model/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::readFile;
using test::runCommand;

// The study's grid: 30 rows, 40 columns of 100 m from (500000, 4500000),
// EPSG:32631.
const char* const studyWindow = "-te 500000 4500000 504000 4503000 -ts 40 30";

// The fixture builds the drawn data and one full study once per test suite and shares them through
// static members. Every suite whose fixture derives from it, the parameterised ones included, runs
// SetUpTestSuite and TearDownTestSuite for itself and so gets a folder of its own.
class InitTest : public ::testing::Test {
  protected:
    // Each step needs the one before it: the folder, then the drawn rasters and GeoJSON, then the
    // GeoPackages, then the study. An ASSERT failing here returns from the setup and skips the
    // later steps.
    static void SetUpTestSuite()
    {
        std::string name = (fs::temp_directory_path() / "orvane-init-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, in the buffer of name, so afterwards name
        // holds the folder it made.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        data = name;
        // Debian's python3, with python3-gdal; another python3 on PATH may
        // lack it.
        const std::string python = test::fileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        // The script writes every source raster and vector into the new folder, and its output
        // goes with any failure.
        const auto made = runCommand(python + " " + std::string(ORVANE_SOURCE_DIR) +
                                     "/tests/init/make_gis_data.py " + data.string());
        ASSERT_EQ(made.exitStatus, 0) << made.output;
        // ogr2ogr takes the destination before the source; init and utmCopy both read the .gpkg
        // files made here.
        for (const char* layer : {"mask", "roads"}) {
            const auto converted = runCommand("ogr2ogr -f GPKG " + in(std::string(layer) + ".gpkg") + " " +
                                              in(std::string(layer) + ".geojson"));
            ASSERT_EQ(converted.exitStatus, 0) << converted.output;
        }
        // The study every comparison looks at.
        const auto initialised = runInit("--land-use " + in("landuse2010.tif") + " --start 2010 --end 2014 --fixed 4" +
                                         " --mask " + in("mask.gpkg") + " --driver " + in("elevation.tif") +
                                         " --driver " + in("soil.tif") + ":near --distance-to-type 3" +
                                         " --distance-to " + in("roads.gpkg") + " --observed 2000:" +
                                         in("landuse2000.tif") + " " + study().string());
        ASSERT_EQ(initialised.exitStatus, 0) << initialised.output;
        // Kept for TheStudyMadeRunsToTheEnd, which looks for the message of the regression fit in
        // it.
        report = initialised.output;
    }
    // Every test writes under data, so this removes their outputs as well.
    static void TearDownTestSuite() { fs::remove_all(data); }

    static std::string in(const std::string& name) { return (data / name).string(); }
    static fs::path study() { return data / "study"; }

    // Each call goes through here with -q; the tests of --update call the tool directly instead.
    static test::ProcessResult runInit(const std::string& arguments)
    {
        return runCommand(std::string(ORVANE_INIT_PATH) + " -q " + arguments);
    }

    // The layer of NAME.gpkg in the study's reference system, by ogr2ogr:
    // gdal_rasterize burns a layer onto a new raster as its coordinates are.
    static std::string utmCopy(const std::string& name)
    {
        // The copy is made on the first call and reused by later calls in the same suite, because
        // data lasts for the whole suite.
        const std::string copy = in(name + "-utm.gpkg");
        if (!fs::exists(copy)) {
            const auto converted =
                runCommand("ogr2ogr -f GPKG -t_srs EPSG:32631 " + copy + " " + in(name + ".gpkg"));
            // EXPECT rather than ASSERT, since ASSERT cannot return a value; the path is returned
            // even when ogr2ogr failed.
            EXPECT_EQ(converted.exitStatus, 0) << converted.output;
        }
        return copy;
    }

    // The cells of a raster as GDAL gives them (gdal_translate -of XYZ),
    // row by row.
    static std::vector<double> gdalCells(const std::string& raster)
    {
        // The XYZ file sits beside the raster and is overwritten on each call.
        const std::string xyz = raster + ".xyz";
        const auto translated = runCommand("gdal_translate -q -of XYZ " + raster + " " + xyz);
        EXPECT_EQ(translated.exitStatus, 0) << translated.output;
        std::vector<double> cells;
        std::istringstream text(readFile(xyz));
        double x, y, value;
        // Only the value of each x y value triple is kept, in the order GDAL writes them; reading
        // stops at the first token that is not a number.
        while (text >> x >> y >> value)
            cells.push_back(value);
        return cells;
    }

    // The cells of a text grid written by orvane-init, after its header.
    static std::vector<double> gridCells(const fs::path& grid)
    {
        std::istringstream text(readFile(grid));
        std::string line;
        // The header takes exactly six lines before the first cell.
        for (int i = 0; i < 6; ++i)
            std::getline(text, line);
        std::vector<double> cells;
        for (double value; text >> value;)
            cells.push_back(value);
        return cells;
    }

    // The region code of each cell as GDAL's tools give it: the mask
    // burnt by gdal_rasterize, the no-data of the land use, the fixed type.
    static std::vector<int> referenceRegion()
    {
        const std::string burnt = in("mask-burnt.tif");
        const std::string burntFrom = utmCopy("mask");
        // Burns 1 inside the mask's polygons and 0 elsewhere onto a new raster on the study's
        // window, so the mask must first be in EPSG:32631.
        const auto rasterized = runCommand("gdal_rasterize -q -burn 1 -init 0 -ot Byte -a_srs EPSG:32631 " +
                                           std::string(studyWindow) + " " + burntFrom + " " + burnt);
        EXPECT_EQ(rasterized.exitStatus, 0) << rasterized.output;
        const std::vector<double> mask = gdalCells(burnt);
        // Index i is used in both vectors, so the land use must lie on the same 40 by 30 grid as
        // the burnt mask.
        const std::vector<double> landUse = gdalCells(in("landuse2010.tif"));
        std::vector<int> region(mask.size());
        for (std::size_t i = 0; i < mask.size(); ++i)
            region[i] = mask[i] == 0 || landUse[i] == 255 ? -9999 : landUse[i] == 4 ? -9998 : 0;
        return region;
    }

    // inline lets the statics be defined in the class, and the derived fixtures use the same
    // members.
    static inline fs::path data;
    static inline std::string report;
};

TEST_F(InitTest, TheGridOfMainIsTheGridGdalinfoGivesOfTheLandUse)
{
    const auto info = runCommand("gdalinfo " + in("landuse2010.tif"));
    ASSERT_EQ(info.exitStatus, 0);
    int cols = 0, rows = 0;
    double originX = 0, originY = 0, sizeX = 0, sizeY = 0;
    std::istringstream lines(info.output);
    for (std::string line; std::getline(lines, line);) {
        // Each sscanf leaves its targets unchanged on lines that do not match, so the last
        // matching line sets each value.
        std::sscanf(line.c_str(), "Size is %d, %d", &cols, &rows);
        std::sscanf(line.c_str(), "Origin = (%lf,%lf)", &originX, &originY);
        std::sscanf(line.c_str(), "Pixel Size = (%lf,%lf)", &sizeX, &sizeY);
    }
    // A zero here means gdalinfo printed no Size line.
    ASSERT_GT(cols, 0);
    std::istringstream main(readFile(study() / "main.1"));
    double types, regions, terms, drivers, mainRows, mainCols, area, west, south;
    // The first nine numbers of main.1, in this order.
    main >> types >> regions >> terms >> drivers >> mainRows >> mainCols >> area >> west >> south;
    EXPECT_EQ(types, 5);
    // Four drivers from the setup: elevation, soil, the distance to type 3 and the distance to the
    // roads. They are sc1gr0 to sc1gr3 in that order.
    EXPECT_EQ(drivers, 4);
    EXPECT_EQ(mainRows, rows);
    EXPECT_EQ(mainCols, cols);
    // Cell area in hectares, from the width only: a 100 m cell gives 100 * 100 / 10000 = 1.
    EXPECT_DOUBLE_EQ(area, sizeX * sizeX / 10000.0);
    EXPECT_DOUBLE_EQ(west, originX);
    // The pixel height is negative for a north-up raster, so the top edge plus rows times it is
    // the south edge. On the study's grid that is 4503000 + 30 * -100 = 4500000.
    EXPECT_DOUBLE_EQ(south, originY + rows * sizeY);
    // The land use keeps the classes of the map and the reference system.
    EXPECT_TRUE(contains(readFile(study() / "cov_all.prj"), "WGS_1984_UTM_Zone_31N")) << readFile(study() / "cov_all.prj");
    // The whole file must match, names and colours included.
    EXPECT_EQ(readFile(study() / "types.csv"),
              "code,name,colour\n0,Forest,#228b22\n1,Grass,#7cfc00\n2,Crop,#ffd700\n3,Urban,#b22222\n4,Water,#1e90ff\n");
}

TEST_F(InitTest, RegionCodesAreTheRasterizedMaskWithTheNoDataOfTheLandUse)
{
    const std::vector<int> expected = referenceRegion();
    const std::vector<double> region = gridCells(study() / "region.fil");
    const std::vector<double> landUse = gridCells(study() / "cov_all.0");
    const std::vector<double> source = gdalCells(in("landuse2010.tif"));
    ASSERT_EQ(region.size(), expected.size());
    int inside = 0, outside = 0, fixed = 0;
    for (std::size_t i = 0; i < region.size(); ++i) {
        EXPECT_EQ(region[i], expected[i]) << "cell " << i;
        // The land use keeps the source's value in every cell left in, fixed cells included; only
        // cells outside get -9999.
        EXPECT_EQ(landUse[i], expected[i] == -9999 ? -9999 : source[i]) << "cell " << i;
        (expected[i] == -9999 ? outside : inside)++;
        fixed += expected[i] == -9998;
    }
    // The mask and the no-data both leave cells out, and the river is fixed.
    EXPECT_GT(outside, 4);
    EXPECT_GT(inside, 600);
    EXPECT_GT(fixed, 10);
}

// source is the raster to warp and resampling the gdalwarp method. resampling also names the
// output and the test, so no two cases may share it. driver picks sc1grN.fil.
struct WarpCase {
    const char* source;
    const char* resampling;
    int driver;
};

class WarpedDriver : public InitTest, public ::testing::WithParamInterface<WarpCase> {};

TEST_P(WarpedDriver, IsGdalwarpOntoTheStudysGridCellForCell)
{
    const WarpCase& c = GetParam();
    const std::string warped = in(std::string("warped-") + c.resampling + ".tif");
    // Float64 with NaN as no-data, so that gdalwarp does not pick a no-data value of its own.
    const auto done = runCommand("gdalwarp -q -overwrite -t_srs EPSG:32631 " + std::string(studyWindow) + " -r " +
                                 c.resampling + " -ot Float64 -dstnodata nan " + in(c.source) + " " + warped);
    ASSERT_EQ(done.exitStatus, 0) << done.output;
    const std::vector<double> expected = gdalCells(warped);
    const std::vector<double> driver = gridCells(study() / ("sc1gr" + std::to_string(c.driver) + ".fil"));
    const std::vector<int> region = referenceRegion();
    ASSERT_EQ(driver.size(), expected.size());
    std::set<double> values;
    for (std::size_t i = 0; i < driver.size(); ++i) {
        // Cells outside the study hold -9999 and are not compared with the warp; fixed cells
        // (-9998) are compared.
        if (region[i] == -9999) {
            EXPECT_EQ(driver[i], -9999);
            continue;
        }
        // Compared at float precision, so a text grid rounded to float still matches.
        EXPECT_EQ(float(driver[i]), float(expected[i])) << "cell " << i;
        values.insert(driver[i]);
    }
    // A constant driver would otherwise pass trivially.
    EXPECT_GT(values.size(), 2u); // the driver varies
}

// The setup gives elevation without a suffix and soil as :near; the test expects the elevation
// driver to match bilinear.
INSTANTIATE_TEST_SUITE_P(Drivers, WarpedDriver,
                         ::testing::Values(WarpCase{"elevation.tif", "bilinear", 0},
                                           WarpCase{"soil.tif", "near", 1}),
                         [](const auto& info) { return std::string(info.param.resampling); });

struct ProximityCase {
    const char* name;
    int driver;
};

class ProximityDriver : public InitTest, public ::testing::WithParamInterface<ProximityCase> {};

// The targets are the land use's type 3, as given to --distance-to-type in the setup, or the roads
// burnt onto the study's grid.
TEST_P(ProximityDriver, IsGdalProximityOnTheSameTargets)
{
    const ProximityCase& c = GetParam();
    std::string targets, values;
    if (std::string(c.name) == "type") {
        targets = in("landuse2010.tif");
        values = "3";
    } else {
        targets = in("roads-burnt.tif");
        values = "1";
        const auto rasterized = runCommand("gdal_rasterize -q -burn 1 -init 0 -ot Byte -a_srs EPSG:32631 " +
                                           std::string(studyWindow) + " " + utmCopy("roads") + " " + targets);
        ASSERT_EQ(rasterized.exitStatus, 0) << rasterized.output;
    }
    const std::string distances = in(std::string("proximity-") + c.name + ".tif");
    // Removed first so that gdal_proximity.py does not write into a raster left from an earlier
    // run.
    fs::remove(distances);
    const auto done = runCommand("gdal_proximity.py -q " + targets + " " + distances +
                                 " -values " + values + " -distunits GEO");
    ASSERT_EQ(done.exitStatus, 0) << done.output;
    const std::vector<double> expected = gdalCells(distances);
    const std::vector<double> driver = gridCells(study() / ("sc1gr" + std::to_string(c.driver) + ".fil"));
    const std::vector<int> region = referenceRegion();
    ASSERT_EQ(driver.size(), expected.size());
    int zero = 0;
    for (std::size_t i = 0; i < driver.size(); ++i) {
        if (region[i] == -9999) continue;
        EXPECT_EQ(float(driver[i]), float(expected[i])) << "cell " << i;
        // Target cells have distance 0, so at least one target must lie inside the study.
        zero += driver[i] == 0;
    }
    EXPECT_GT(zero, 0);
}

INSTANTIATE_TEST_SUITE_P(Distances, ProximityDriver,
                         ::testing::Values(ProximityCase{"type", 2}, ProximityCase{"roads", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The demand of each year in whole cells, read from a demand file.
std::vector<std::vector<double>> demandRows(const fs::path& file)
{
    std::istringstream text(readFile(file));
    int last = 0;
    text >> last;
    std::vector<std::vector<double>> rows;
    std::string line;
    std::getline(text, line);
    while (std::getline(text, line)) {
        std::istringstream values(line);
        std::vector<double> row;
        for (double value; values >> value;)
            row.push_back(value);
        if (!row.empty()) rows.push_back(row);
    }
    EXPECT_EQ(int(rows.size()), last + 1);
    return rows;
}

TEST_F(InitTest, MarkovDemandFollowsTheTransitionsCountedOnTheDrawnMaps)
{
    // 2008 to 2010 on two types: 100 cells each; 17 of type 0 went to 1,
    // 34 of type 1 to 0. Counted here from the maps as GDAL reads them.
    const std::vector<double> before = gdalCells(in("two2008.tif"));
    const std::vector<double> after = gdalCells(in("two2010.tif"));
    double counts[2][2] = {{0, 0}, {0, 0}};
    for (std::size_t i = 0; i < before.size(); ++i)
        counts[int(before[i])][int(after[i])] += 1;
    ASSERT_EQ(counts[0][1], 17);
    ASSERT_EQ(counts[1][0], 34);
    // Two years: the yearly matrix Y has Y * Y = P. This P is the square of
    // [[0.9, 0.1], [0.2, 0.8]], its stochastic root.
    const double root[2][2] = {{0.9, 0.1}, {0.2, 0.8}};
    const fs::path folder = data / "two";
    // --json prints the demand on standard output, which is parsed below; standard error is
    // dropped so it cannot mix in.
    const auto made = runCommand(std::string(ORVANE_INIT_PATH) + " -q --json --land-use " + in("two2010.tif") +
                                 " --start 2010 --end 2013 --driver " + in("partial.tif") + " --observed 2008:" +
                                 in("two2008.tif") + " --no-fit " + folder.string() + " 2>/dev/null");
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    const Json json = Json::parse(made.output);
    const Json& yearly = json["demand"]["yearly_transitions"];
    // Checks two things on each row i: the yearly matrix equals the root, and row i of Y * Y
    // equals counts[i] divided by the row's total. Row 0 gives 0.9 * 0.9 + 0.1 * 0.2 = 0.83
    // staying, 17 of 100. Row 1 gives 0.2 * 0.9 + 0.8 * 0.2 = 0.34, 34 of 100.
    for (int i = 0; i < 2; ++i) {
        double product[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(yearly[i][k].get<double>(), root[i][k], 1e-9);
            for (int j = 0; j < 2; ++j)
                product[k] += yearly[i][j].get<double>() * yearly[j][k].get<double>();
        }
        const double rowSum = counts[i][0] + counts[i][1];
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(product[k], counts[i][k] / rowSum, 1e-9);
    }
    // The areas of 2010 times the root once more each year, each year whole
    // cells adding up to the 200 cells of the study.
    const std::vector<std::vector<double>> demand = demandRows(folder / "demand.in1");
    // One row for each year from 2010 to 2013.
    ASSERT_EQ(demand.size(), 4u);
    std::vector<double> state = {0, 0};
    // 2010's cell counts by type: 100 - 17 + 34 = 117 of type 0 and 83 of type 1.
    for (double type : after)
        state[int(type)] += 1;
    EXPECT_EQ(demand[0], state);
    for (int year = 1; year <= 3; ++year) {
        // The state is a row vector multiplied by the root, one year at a time.
        state = {state[0] * root[0][0] + state[1] * root[1][0], state[0] * root[0][1] + state[1] * root[1][1]};
        EXPECT_EQ(demand[year][0] + demand[year][1], 200);
        for (int t = 0; t < 2; ++t) {
            // Each year's areas must be whole and less than one cell from the exact product.
            EXPECT_EQ(demand[year][t], std::round(demand[year][t]));
            EXPECT_LT(std::fabs(demand[year][t] - state[t]), 1.0) << "year " << year << " type " << t;
        }
    }
    // 2011: 117 * 0.9 + 83 * 0.2 = 121.9 and 78.1: 122 and 78.
    EXPECT_EQ(demand[1], (std::vector<double>{122, 78}));
}

// cells is the real demand of each type, fixed marks the fixed types, and expected is the whole
// cells wanted out.
struct WholeCase {
    const char* name;
    std::vector<double> cells;
    std::vector<bool> fixed;
    std::vector<long long> expected;
};

class WholeCells : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeCells, AddUpToTheStudyWithTheLargestRemaindersFirst)
{
    const WholeCase& c = GetParam();
    const std::vector<long long> fixedCells = {5, 5, 5};
    // With 20 cells and 5 fixed cells per type, the cases expect the following. 6.4, 6.4, 7.2
    // floor to 19; the one cell left goes to the lower of the tied 0.4 remainders, giving 7, 6, 7.
    // A fixed type 0 keeps 5, and the other 15 split 7.5 and 7.5, giving 8 and 7.
    EXPECT_EQ(init::wholeCells(c.cells, 20, c.fixed, fixedCells), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rounding, WholeCells,
    ::testing::Values(WholeCase{"tieToTheLowerType", {6.4, 6.4, 7.2}, {false, false, false}, {7, 6, 7}},
                      WholeCase{"largestRemainders", {6.5, 6.6, 6.9}, {false, false, false}, {6, 7, 7}},
                      WholeCase{"scaledToTheStudy", {1.0, 1.0, 2.0}, {false, false, false}, {5, 5, 10}},
                      WholeCase{"fixedTypeKeepsItsCells", {9.0, 3.3, 3.3}, {true, false, false}, {5, 8, 7}},
                      WholeCase{"nothingBelowZero", {-2.0, 4.0, 4.0}, {false, false, false}, {0, 10, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitTest, TrendAndTableDemandsAddUpToTheStudyArea)
{
    const std::string table = in("areas.csv");
    test::writeFile(table, "year,forest,grass,crop,urban,water\n2012,300,100,200,100,30\n2014,200,150,250,150,30\n");
    // One run uses a trend from the maps of 2000 and 2005; the other uses the table's areas of
    // 2012 and 2014.
    for (const std::string& method : {std::string("--demand trend --observed 2000:") + in("landuse2000.tif") +
                                          " --observed 2005:" + in("landuse2005.tif"),
                                      "--demand-table " + table}) {
        // The folder is named by the length of the method string, so the two methods must differ
        // in length.
        const fs::path folder = data / ("demand-" + std::to_string(method.size()));
        const auto made = runInit("--land-use " + in("landuse2010.tif") + " --start 2010 --end 2014 --driver " +
                                  in("elevation.tif") + " --no-fit " + method + " " + folder.string());
        ASSERT_EQ(made.exitStatus, 0) << made.output;
        const std::vector<std::vector<double>> demand = demandRows(folder / "demand.in1");
        const std::vector<double> region = gridCells(folder / "region.fil");
        // Fixed cells (-9998) count too: every row must add up to every cell that is not outside.
        const double cells = double(std::count_if(region.begin(), region.end(), [](double v) { return v != -9999; }));
        for (const auto& row : demand)
            EXPECT_EQ(std::accumulate(row.begin(), row.end(), 0.0), cells) << method;
        // Urban grows in both.
        EXPECT_GT(demand.back()[3], demand.front()[3]) << method;
    }
}

TEST_F(InitTest, TheStudyMadeRunsToTheEnd)
{
    EXPECT_TRUE(contains(report, "alloc1.reg: logistic regressions fitted")) << report;
    const fs::path output = data / "run";
    // Runs the study made in the setup, with the demand and region files it wrote.
    const auto run = runCommand(std::string(ORVANE_RUN_PATH) + " -q -C " + study().string() + " --output " +
                                output.string() + " demand.in1 region.fil");
    ASSERT_EQ(run.exitStatus, 0) << run.output << readFile(output / "log.fil");
    // cov_all.0 holds 2010, so 2014 is cov_all.4.
    EXPECT_TRUE(fs::exists(output / "cov_all.4"));
}

TEST_F(InitTest, UpdateRemakesTheStudyWhenASourceChanges)
{
    const fs::path folder = data / "updated";
    const std::string table = in("update.csv");
    // One year and no header line.
    test::writeFile(table, "2014,300,100,200,100,30\n");
    const auto made = runInit("--land-use " + in("landuse2010.tif") + " --start 2010 --end 2014 --driver " +
                              in("elevation.tif") + " --no-fit --demand-table " + table + " " + folder.string());
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    const std::string before = readFile(folder / "demand.in1");
    // Without -q, so the messages can be checked.
    const auto same = runCommand(std::string(ORVANE_INIT_PATH) + " --update " + folder.string());
    EXPECT_EQ(same.exitStatus, 0);
    EXPECT_TRUE(contains(same.output, "nothing to remake")) << same.output;
    // Changing only the table must be detected and the demand remade.
    test::writeFile(table, "2014,200,100,200,200,30\n");
    const auto remade = runCommand(std::string(ORVANE_INIT_PATH) + " --update " + folder.string());
    ASSERT_EQ(remade.exitStatus, 0) << remade.output;
    EXPECT_TRUE(contains(remade.output, "changed: ")) << remade.output;
    EXPECT_NE(readFile(folder / "demand.in1"), before);
    // Without --update or --force, a study is not replaced.
    const auto again = runInit("--land-use " + in("landuse2010.tif") + " --start 2010 --end 2014 --driver " +
                               in("elevation.tif") + " --no-fit --demand-table " + table + " " + folder.string());
    // The folder holds a study, so a plain run must be refused with exit status 1.
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_TRUE(contains(again.output, "holds a study already")) << again.output;
}

TEST_F(InitTest, ClassesMapTheRastersValuesOntoTheTypes)
{
    // 10, 20, ... 50 of the coded map are the types 0 to 4 of the plain
    // one; 20 and 30 go together to one type here.
    test::writeFile(in("merge.csv"), "value,type,name\n10,0,Woods\n20,1,Open\n30,1\n40,2,Built\n50,3,River\n");
    const fs::path folder = data / "classes";
    const auto made = runInit("--land-use " + in("landuse-coded.tif") + " --classes " + in("merge.csv") +
                              " --start 2010 --end 2014 --driver " + in("elevation.tif") + " --observed 2000:" +
                              in("landuse2000.tif") + " --no-fit " + folder.string());
    // merge.csv lists only 10 to 50, and the message must name the map that holds other values.
    ASSERT_NE(made.exitStatus, 0); // the map of 2000 holds 0 to 4, values the classes do not list
    EXPECT_TRUE(contains(made.output, in("landuse2000.tif"))) << made.output;
    // The same folder is used again, so the refused run above must leave no study there; otherwise
    // this run would be refused as holding one.
    const auto missingTable = runInit("--land-use " + in("landuse-coded.tif") + " --classes " + in("merge.csv") +
                               " --start 2010 --end 2014 --driver " + in("elevation.tif") + " --demand-table " +
                               in("areas4.csv") + " --no-fit " + folder.string());
    ASSERT_EQ(missingTable.exitStatus, 1); // no such table yet
    EXPECT_TRUE(contains(missingTable.output, in("areas4.csv"))) << missingTable.output;
    // Four areas, one for each merged type 0 to 3.
    test::writeFile(in("areas4.csv"), "2014,300,300,100,30\n");
    const auto done = runInit("--land-use " + in("landuse-coded.tif") + " --classes " + in("merge.csv") +
                              " --start 2010 --end 2014 --driver " + in("elevation.tif") + " --demand-table " +
                              in("areas4.csv") + " --no-fit " + folder.string());
    ASSERT_EQ(done.exitStatus, 0) << done.output;
    const std::vector<double> plain = gdalCells(in("landuse2010.tif"));
    const std::vector<double> landUse = gridCells(folder / "cov_all.0");
    // Type of the plain map to merged type: 0 to 0, 1 and 2 to 1, 3 to 2, 4 to 3. This relies on
    // the coded map holding 10 * (t + 1) where the plain one holds t.
    const int merged[5] = {0, 1, 1, 2, 3};
    ASSERT_EQ(landUse.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(landUse[i], plain[i] == 255 ? -9999 : merged[int(plain[i])]) << "cell " << i;
    // A merged type takes the name of its first row, so type 1 is Open.
    EXPECT_TRUE(contains(readFile(folder / "types.csv"), "0,Woods,")) << readFile(folder / "types.csv");
    EXPECT_TRUE(contains(readFile(folder / "types.csv"), "3,River,")) << readFile(folder / "types.csv");
}

// The message must name file and contain says.
struct BadInput {
    const char* name;
    std::string arguments; // before the folder
    std::string file;      // the file the message names
    std::string says;
};

class BadInputs : public InitTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputs, AreRefusedNamingTheFile)
{
    const BadInput& c = GetParam();
    // This table has no 40, so the class case fails on that value.
    test::writeFile(in("classes.csv"), "value,type,name\n10,0,Forest\n20,1,Grass\n30,2,Crop\n50,3,Water\n");
    std::string arguments = c.arguments;
    // Each @ becomes the data folder with a trailing slash.
    for (std::size_t at = arguments.find("@"); at != std::string::npos; at = arguments.find("@"))
        arguments.replace(at, 1, data.string() + "/");
    const fs::path folder = data / (std::string("bad-") + c.name);
    const auto result = runInit(arguments + " --start 2010 --end 2014 --no-fit " + folder.string());
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_TRUE(contains(result.output, in(c.file))) << result.output;
    EXPECT_TRUE(contains(result.output, c.says)) << result.output;
    // A refused input must leave no main.1 behind.
    EXPECT_FALSE(fs::exists(folder / "main.1"));
}

INSTANTIATE_TEST_SUITE_P(
    Init, BadInputs,
    ::testing::Values(
        BadInput{"geographic", "--land-use @landuse-geographic.tif --driver @elevation.tif --observed 2000:@landuse2000.tif",
                 "landuse-geographic.tif", "geographic reference system"},
        BadInput{"missing", "--land-use @nowhere.tif --driver @elevation.tif", "nowhere.tif", "no such file"},
        BadInput{"class", "--land-use @landuse-coded.tif --classes @classes.csv --driver @elevation.tif",
                 "landuse-coded.tif", "40, a class not in " + std::string("/")},
        BadInput{"uncovered", "--land-use @landuse2010.tif --driver @partial.tif --observed 2000:@landuse2000.tif",
                 "partial.tif", "does not cover the study area"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane
