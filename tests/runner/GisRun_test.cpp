// Whole runs of the example on GIS data: its rasters converted to GeoTIFF by
// GDAL's own tools, under the names the model reads or through links, give
// the same text outputs as the text grids; the GeoTIFF outputs are what
// gdalinfo and gdal_translate say they are; every fault is refused with its
// message.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Skips the test when gdalToolsPresent() reports false. The trailing GTEST_SKIP() stream lets the
// call site end with its own semicolon.
#define REQUIRE_GDAL()                                                                                                 \
    if (!gdalToolsPresent()) GTEST_SKIP() << "GDAL's gdalinfo, gdal_translate and gdalsrsinfo are not on PATH (package gdal-bin)"

// The example study in the source tree. Each test copies it, so the tests only read it.
const fs::path example = fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic";

// The command must exit with status 0. On failure, the command and its combined output are
// recorded.
void run(const std::string& command)
{
    ProcessResult result = runCommand(command);
    ASSERT_EQ(result.exitStatus, 0) << command << "\n" << result.output;
}

// Writes the raster's cells as text through GDAL's XYZ driver to standard output. This lets a
// GeoTIFF and a text grid be compared value by value whatever their formats. The path is
// single-quoted for the shell. On failure the output is still returned, after a non-fatal failure
// is recorded.
std::string xyzOf(const fs::path& file)
{
    ProcessResult converted = runCommand("gdal_translate -q -of XYZ '" + file.string() + "' /vsistdout/");
    EXPECT_EQ(converted.exitStatus, 0) << converted.output;
    return converted.output;
}

std::string gdalinfoOf(const fs::path& file)
{
    ProcessResult info = runCommand("gdalinfo '" + file.string() + "'");
    EXPECT_EQ(info.exitStatus, 0) << info.output;
    return info.output;
}

// Keeps only the lines that begin with "Size is", "Origin =" or "Pixel Size", or that contain
// "NoData Value". rfind(prefix, 0) == 0 is a prefix test. What is left is the grid's size,
// placement and no-data value, free of format-specific metadata.
std::string georeferenceLines(const std::string& info)
{
    std::istringstream in(info);
    std::string line, lines;
    while (std::getline(in, line))
        if (line.rfind("Size is", 0) == 0 || line.rfind("Origin =", 0) == 0 || line.rfind("Pixel Size", 0) == 0 ||
            line.find("NoData Value") != std::string::npos)
            lines += line + "\n";
    return lines;
}

// The names of the files a run wrote in dir that are text outputs.
std::vector<std::string> textOutputs(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Keeps run outputs only. cov_all.0 is the input land-use map, and the .tif, .xml and .prj
        // files are sidecars of the text grids.
        if (name.rfind("cov_all.", 0) == 0 || name.rfind("age.", 0) == 0 || name.rfind("prob1_", 0) == 0 ||
            name == "landarea.txt")
            if (name != "cov_all.0" && entry.path().extension() != ".tif" && entry.path().extension() != ".xml" &&
                entry.path().extension() != ".prj")
                names.push_back(name);
    }
    // Sorted because directory_iterator yields entries in no set order, and the lists of two
    // folders are compared for equality.
    std::sort(names.begin(), names.end());
    return names;
}

// Every run is quiet and enters dir with -C, so relative file names resolve there.
ProcessResult runIn(const fs::path& dir, std::vector<std::string> arguments)
{
    std::vector<std::string> all = {"-q", "-C", dir.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runOrvane(all);
}

TEST(GisRun, TheExampleOnGeoTiffsGivesTheSameTextOutputsAndGeoTiffsOfThem)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    fs::copy(example, "text");
    copyExampleAsGeoTiffs("gis");
    // Category names with a quoted comma and an ampersand exercise CSV quoting. The hex colours
    // reappear below as RGB, e.g. #1b7837 gives 27,120,55.
    writeFile("gis/types.csv", "code,name,colour\n0,Forest,#1b7837\n1,Grassland,#a6dba0\n2,Cropland,#fee08b\n"
                               "3,\"Built-up, dense\",#d73027\n4,Water & wetland,#4575b4\n");

    // The same study runs twice: once on the text grids, and once on the GeoTIFF copy with
    // --geotiff.
    ProcessResult onText = runIn("text", {"demand.in1", "region.fil"});
    ASSERT_EQ(onText.exitStatus, 0) << onText.output;
    ProcessResult onGis = runIn("gis", {"--geotiff", "demand.in1", "region.fil"});
    ASSERT_EQ(onGis.exitStatus, 0) << onGis.output << readFile("gis/log.fil");

    const std::vector<std::string> outputs = textOutputs("text");
    ASSERT_EQ(outputs.size(), 32u) << "16 land-use and 16 age maps";
    EXPECT_EQ(textOutputs("gis"), outputs);
    for (const std::string& name : outputs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(fs::path("gis") / name), readFile(fs::path("text") / name));
        // The text run was not given --geotiff, so no output grid there may have a .tif beside it.
        EXPECT_FALSE(fileExists(fs::path("text") / (name + ".tif"))) << "GeoTIFFs only on request";
    }
    EXPECT_FALSE(fileExists("text/cov_all.prj")) << "a study without reference system writes no .prj";
    EXPECT_TRUE(fileExists("gis/gis/elevation.tif")) << "the linked GeoTIFF is left alone";
    EXPECT_TRUE(fs::is_symlink("gis/sc1gr0.fil"));
    // Either file may be the one the study's reference system is taken from, so both log lines are
    // accepted.
    EXPECT_TRUE(contains(readFile("gis/log.fil"), "reference system of the study: WGS 84 / UTM zone 31N (EPSG:32631), "
                                                  "from age.0") ||
                contains(readFile("gis/log.fil"), "reference system of the study: WGS 84 / UTM zone 31N (EPSG:32631), "
                                                  "from sc1gr0.fil"))
        << readFile("gis/log.fil");

    for (const std::string& name : outputs) {
        if (name == "landarea.txt") continue;
        SCOPED_TRACE(name);
        const fs::path text = fs::path("gis") / name;
        const fs::path tif = fs::path("gis") / (name + ".tif");
        // Each output GeoTIFF must hold the same cell values and georeferencing as the text grid
        // written beside it.
        EXPECT_EQ(xyzOf(tif), xyzOf(text));
        const std::string info = gdalinfoOf(tif);
        EXPECT_EQ(georeferenceLines(info), georeferenceLines(gdalinfoOf(text)));
        EXPECT_TRUE(contains(info, "Size is 100, 80\n")) << info;
        EXPECT_TRUE(contains(info, "ID[\"EPSG\",32631]]\n")) << info;
        EXPECT_TRUE(contains(info, "COMPRESSION=DEFLATE")) << info;
        EXPECT_TRUE(contains(info, "Block=256x256")) << info;
        // 50x40 is the first overview at half of the 100x80 grid.
        EXPECT_TRUE(contains(info, "Overviews: 50x40")) << info;
        EXPECT_TRUE(contains(info, "NoData Value=-9999\n")) << info;
        // Only land-use maps carry the categories and colour table built from types.csv.
        if (name.rfind("cov_all.", 0) == 0) {
            EXPECT_TRUE(contains(info, "  Categories:\n      0: Forest\n      1: Grassland\n      2: Cropland\n"
                                       "      3: Built-up, dense\n      4: Water & wetland\n"))
                << info;
            EXPECT_TRUE(contains(info, "  Color Table (RGB with 5 entries)\n    0: 27,120,55,255\n"
                                       "    1: 166,219,160,255\n    2: 254,224,139,255\n    3: 215,48,39,255\n"
                                       "    4: 69,117,180,255\n"))
                << info;
        }
    }
    // The text grids carry the reference system in the .prj GDAL reads.
    for (const char* name : {"gis/cov_all.15", "gis/age.15"}) {
        // gdalinfo reads the .prj beside the text grid. Its name for the zone may be in ESRI or
        // EPSG spelling, so both are accepted.
        const std::string info = gdalinfoOf(name);
        EXPECT_TRUE(contains(info, "UTM_Zone_31N") || contains(info, "UTM zone 31N")) << name << "\n" << info;
    }
}

TEST(GisRun, ProbabilityMapsAsGeoTiffsHoldTheValuesOfTheirTextGrids)
{
    REQUIRE_GDAL();
    WorkingDirectory dir;
    copyExampleAsGeoTiffs("gis");
    ProcessResult result =
        runIn("gis", {"--geotiff", "--crs", "EPSG:32631", "--calculate-probability-maps", "demand.in1", "region.fil"});
    ASSERT_EQ(result.exitStatus, 0) << result.output << readFile("gis/log.fil");
    // One probability map per land-use type, 0 to 4, for the first year. Each is written as
    // Float32 with no colour table.
    for (int t = 0; t < 5; ++t) {
        const std::string name = "gis/prob1_" + std::to_string(t) + ".1";
        SCOPED_TRACE(name);
        EXPECT_EQ(xyzOf(name + ".tif"), xyzOf(name));
        const std::string info = gdalinfoOf(name + ".tif");
        EXPECT_TRUE(contains(info, "Type=Float32")) << info;
        EXPECT_TRUE(contains(info, "ID[\"EPSG\",32631]]\n")) << info;
        EXPECT_FALSE(contains(info, "Color Table")) << info;
    }
    EXPECT_TRUE(contains(readFile("gis/log.fil"), "reference system of the study: WGS 84 / UTM zone 31N (EPSG:32631), "
                                                  "from --crs EPSG:32631"));
}

TEST(GisRun, EachFaultIsRefusedWithItsMessage)
{
    REQUIRE_GDAL();
    struct Case {
        const char* name;
        std::function<void()> prepare; // in the copy of the example as GeoTIFFs
        std::vector<std::string> options;
        std::string says;
    };
    // The example's grids have a six-line header; its region map tells
    // where the study area begins.
    const std::string regionText = readFile(example / "region.fil");
    // Skips the six header lines by moving past six newlines.
    std::size_t headerEnd = 0;
    for (int i = 0; i < 6; ++i) headerEnd = regionText.find('\n', headerEnd) + 1;
    std::istringstream region(regionText.substr(headerEnd));
    int firstStudyCell = 0;
    // Counts leading cells whose code is -9999 or below. For example, 105 such cells put the first
    // study cell at index 105, which is row 1, column 5 on the 100-column grid, as the expected
    // message computes.
    for (int code = 0; region >> code && code <= -9999;) ++firstStudyCell;
    // -srcwin 0 0 99 80 keeps all 80 rows but only the first 99 columns.
    const std::string cutTo99 = "gdal_translate -q -of GTiff -srcwin 0 0 99 80 '" + (example / "sc1gr3.fil").string() +
                                "' sc1gr3.fil";
    const Case cases[] = {
        {"a GeoTIFF of another size", [&] { run(cutTo99); }, {},
         "ERROR: file sc1gr3.fil: its GeoTIFF header gives ncols 99, main.1 gives 100 columns"},
        {"a GeoTIFF of another reference system",
         [] {
             // -a_srs labels the copy as zone 32N without reprojecting its cells.
             run("gdal_translate -q -of GTiff -a_srs EPSG:32632 '" + (example / "sc1gr3.fil").string() +
                 "' sc1gr3.fil");
         },
         {},
         "ERROR: file sc1gr3.fil has the reference system WGS 84 / UTM zone 32N (EPSG:32632), where the study's is "
         "WGS 84 / UTM zone 31N (EPSG:32631) (from "},
        {"--crs other than the inputs'", [] {}, {"--crs", "EPSG:32632"},
         "has the reference system WGS 84 / UTM zone 31N (EPSG:32631), where the study's is WGS 84 / UTM zone 32N "
         "(EPSG:32632) (from --crs EPSG:32632)"},
        {"non-integer values in the land-use map",
         [&] {
             // The first cell of the study area holds 2.5 instead of its type.
             std::string text = readFile(example / "cov_all.0");
             // Skips the header, then steps over firstStudyCell values. Each step finds a value's
             // start, then its end.
             std::size_t pos = 0;
             for (int i = 0; i < 6; ++i) pos = text.find('\n', pos) + 1;
             for (int i = 0; i < firstStudyCell; ++i) {
                 pos = text.find_first_not_of(" \n\r\t", pos);
                 pos = text.find_first_of(" \n\r\t", pos);
             }
             // Replaces the next value, the first study cell, with 2.5.
             pos = text.find_first_not_of(" \n\r\t", pos);
             const std::size_t end = text.find_first_of(" \n\r\t", pos);
             writeFile("drawn.asc", text.substr(0, pos) + "2.5" + text.substr(end));
             // Float32 keeps 2.5 from being truncated to an integer. The study's own reference
             // system is assigned.
             run("gdal_translate -q -of GTiff -ot Float32 -a_srs EPSG:32631 drawn.asc cov_all.0");
             fs::remove("drawn.asc");
         },
         {},
         "ERROR: file cov_all.0, row " + std::to_string(firstStudyCell / 100) + ", column " +
             std::to_string(firstStudyCell % 100) + " (counted from 0): an integer expected, found 2.5\n"},
        {"a malformed types.csv", [] { writeFile("types.csv", "0,Forest,#1b7837\n1,Grassland,green\n"); }, {},
         "ERROR: file types.csv, line 2: a colour #rrggbb expected, found \"green\""},
        {"a type outside main.1 in types.csv", [] { writeFile("types.csv", "5,Ice,#ffffff\n"); }, {},
         "ERROR: file types.csv, line 1: code 5 is not a land-use type of main.1 (the types are 0 to 4)"},
        {"a .prj of another reference system beside a text grid",
         [] {
             // The GeoTIFF copy is replaced by the text grid, so the run reads the .prj written
             // beside it in ESRI WKT for zone 32N.
             fs::remove("sc1gr4.fil");
             fs::copy(example / "sc1gr4.fil", "sc1gr4.fil");
             run("gdalsrsinfo -o wkt_esri EPSG:32632 > sc1gr4.prj");
         },
         {},
         "ERROR: file sc1gr4.prj (beside sc1gr4.fil) has the reference system WGS 84 / UTM zone 32N, where the "
         "study's is WGS 84 / UTM zone 31N (EPSG:32631)"},
    };
    // Each case starts from a fresh GeoTIFF copy of the example. Entering it first makes the
    // relative names in prepare land there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        copyExampleAsGeoTiffs("study");
        fs::current_path("study");
        c.prepare();
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"demand.in1", "region.fil"});
        ProcessResult result = runIn(".", arguments);
        // Status 1, with the message on the output and in log.fil.
        EXPECT_EQ(result.exitStatus, 1) << result.output;
        EXPECT_TRUE(contains(result.output, c.says)) << result.output;
        EXPECT_TRUE(contains(readFile("log.fil"), c.says)) << readFile("log.fil");
        // No first-year map may exist, so every check runs before output is written.
        EXPECT_FALSE(fileExists("cov_all.1")) << "refused before the first year is written";
        // Returns to the WorkingDirectory's folder before it goes out of scope at the end of the
        // iteration.
        fs::current_path(dir.path());
    }
}

} // namespace
} // namespace orvane::test
