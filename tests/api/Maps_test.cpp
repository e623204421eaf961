// The maps of the library interface (orvane/maps.h), read against the text
// of the files as the tests parse it themselves.

#include "orvane/maps.h"
#include "orvane/orvane.h"

#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::readFile;
using test::WorkingDirectory;
using test::writeFile;

// The numbers of a text grid, after skipLines lines of header, parsed here.
template <class T>
std::vector<T> numbersOf(const std::string& text, int skipLines = 0)
{
    // Any header lines are consumed whole by getline, then >> reads whitespace-separated values to
    // the end of the text and stops at the first word that does not parse as T; the study's
    // headerless maps are read with skipLines left at 0.
    std::istringstream lines(text);
    std::string line;
    for (int i = 0; i < skipLines; ++i) std::getline(lines, line);
    std::vector<T> numbers;
    T value{};
    while (lines >> value) numbers.push_back(value);
    return numbers;
}

// Six header lines, then two rows of three cells; the -9999 in the second row, second column,
// matches NODATA_value, so that cell is the one isNoData reports.
const char* const headedGrid = "ncols 3\n"
                               "nrows 2\n"
                               "xllcorner 100\n"
                               "yllcorner 200\n"
                               "cellsize 50\n"
                               "NODATA_value -9999\n"
                               "1 2 3\n"
                               "4 -9999 6\n";

TEST(Maps, IntegerMapOfItsOwnHeader)
{
    WorkingDirectory directory;
    writeFile("grid.asc", headedGrid);
    // The expectations below show the cells kept row by row in the order of the text: at(0, 2) is
    // the third value, 3, and at(1, 0) the fourth, 4.
    const Map<std::int32_t> map = readIntegerMap("grid.asc");
    EXPECT_EQ(map.frame.rows, 2);
    EXPECT_EQ(map.frame.columns, 3);
    EXPECT_DOUBLE_EQ(map.frame.cellSize, 50.0);
    EXPECT_DOUBLE_EQ(map.frame.west, 100.0);
    EXPECT_DOUBLE_EQ(map.frame.south, 200.0);
    EXPECT_EQ(map.cells, (std::vector<std::int32_t>{1, 2, 3, 4, -9999, 6}));
    EXPECT_EQ(map.at(0, 2), 3);
    EXPECT_EQ(map.at(1, 0), 4);
    // noData holds a value only because the header gives NODATA_value; it is checked before being
    // dereferenced.
    ASSERT_TRUE(map.noData);
    EXPECT_EQ(*map.noData, -9999);
    EXPECT_TRUE(map.isNoData(1, 1));
    EXPECT_FALSE(map.isNoData(1, 2));
}

TEST(Maps, FloatMapKeepsItsDecimals)
{
    WorkingDirectory directory;
    writeFile("suitability.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n"
                                 "0.25 0.875\n");
    const Map<float> map = readFloatMap("suitability.asc");
    // Exact float equality holds here because 0.25 and 0.875 are sums of powers of two and read
    // without rounding.
    EXPECT_EQ(map.cells, (std::vector<float>{0.25f, 0.875f}));
    ASSERT_TRUE(map.noData);
    EXPECT_EQ(*map.noData, -1.0f);
}

// One refused read: said is searched for in the message, so an empty said matches any message, and
// line is compared only when it is set.
struct BadMap {
    const char* name;
    std::string content; // empty: no file
    const char* said;    // part of the message
    std::optional<int> line;
};

// A case by its name, in the lists of tests.
void PrintTo(const BadMap& bad, std::ostream* out) { *out << bad.name; }

class BadMaps : public testing::TestWithParam<BadMap> {};

TEST_P(BadMaps, RefusedNamingTheFile)
{
    WorkingDirectory directory;
    const BadMap& bad = GetParam();
    // The path is absolute under the working directory, so the message and error.file are only
    // required to contain "map.asc", not to equal it.
    const std::string path = directory.path().string() + "/map.asc";
    if (!bad.content.empty()) writeFile(path, bad.content);
    try {
        readIntegerMap(path);
        // Reached only when readIntegerMap returns instead of throwing StudyError.
        FAIL() << "no error for " << bad.name;
    } catch (const StudyError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("map.asc"), std::string::npos) << message;
        EXPECT_NE(message.find(bad.said), std::string::npos) << message;
        EXPECT_NE(error.file.find("map.asc"), std::string::npos) << error.file;
        if (bad.line) {
            EXPECT_EQ(error.line, bad.line) << message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Maps, BadMaps,
    testing::Values(BadMap{"missing", "", "no file", std::nullopt},
                    BadMap{"no header", "1 2 3\n4 5 6\n", "", std::nullopt},
                    BadMap{"decimal in an integer map",
                           "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2.5\n",
                           "2.5", 7},
                    BadMap{"short body",
                           "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n", "",
                           std::nullopt}),
    [](const testing::TestParamInfo<BadMap>& info) {
        // Parameter names become part of the test names, which gtest accepts only with letters,
        // digits and underscores, so spaces become underscores.
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// A run of the small study area whose demand moves the land use, into a
// folder of its own.
struct RunOfTheStudy {
    // The study is written into the current directory, so each test makes its WorkingDirectory
    // before this object; the demand's first line gives 2 regions, and each following line holds a
    // year's two figures, for 2000 to 2002.
    RunOfTheStudy()
    {
        test::StudyArea area;
        area.demand = "2\n6 6\n7 5\n8 4\n";
        area.write();
        result = Study(".").run(test::runOptionsInto("out"));
    }
    RunResult result;
};

TEST(Maps, YearMapsOfARun)
{
    WorkingDirectory directory;
    const RunOfTheStudy run;
    // Stops the test here so no map is read from a run that did not complete.
    ASSERT_EQ(run.result.ending, Ending::completed) << run.result.message;
    EXPECT_EQ(mapYears(run.result), (std::vector<int>{2000, 2001, 2002}));

    // The study's maps have no header: the grid is main.1's.
    const Map<std::int32_t> initial = landUseMap(run.result, 2000);
    EXPECT_EQ(initial.frame.rows, 3);
    EXPECT_EQ(initial.frame.columns, 4);
    EXPECT_DOUBLE_EQ(initial.frame.west, 1000.0);
    EXPECT_DOUBLE_EQ(initial.frame.south, 2000.0);
    // The year 2000 map is the study's own cov_all.0, not a file of the run folder.
    EXPECT_EQ(initial.cells, numbersOf<std::int32_t>(readFile("cov_all.0")));
    for (int year : {2001, 2002}) {
        // A map's file suffix is its year less the start year: 2001 reads cov_all.1 and age.1,
        // 2002 reads cov_all.2.
        const std::string index = std::to_string(year - 2000);
        const Map<std::int32_t> landUse = landUseMap(run.result, year);
        EXPECT_EQ(landUse.cells, numbersOf<std::int32_t>(readFile("out/cov_all." + index))) << year;
        EXPECT_EQ(ageMap(run.result, year).cells, numbersOf<std::int32_t>(readFile("out/age." + index))) << year;
    }
    // The demand moved one cell a year from type 1 to type 0.
    const std::vector<std::int32_t> last = landUseMap(run.result, 2002).cells;
    // The 3 x 4 grid has 12 cells, and the last demand line, 8 4, leaves 8 of them of type 0.
    EXPECT_EQ(std::count(last.begin(), last.end(), 0), 8);

    // The record of the folder reads the same maps.
    const RunResult reopened = openRun("out");
    EXPECT_EQ(landUseMap(reopened, 2002).cells, last);
    EXPECT_EQ(mapYears(reopened), mapYears(run.result));
}

// The GeoTIFF a run writes beside a text map reads as the same map, with
// the grid of main.1.
TEST(Maps, GeoTiffOfARun)
{
    WorkingDirectory directory;
    test::StudyArea area;
    area.demand = "2\n6 6\n7 5\n8 4\n";
    area.write();
    RunOptions options = test::runOptionsInto("out");
    // With geotiff set the run writes a .tif beside each text map; cov_all.2.tif is the map of
    // 2002.
    options.geotiff = true;
    const RunResult result = Study(".").run(options);
    ASSERT_EQ(result.ending, Ending::completed) << result.message;
    const Map<std::int32_t> tiff = readIntegerMap("out/cov_all.2.tif");
    const Map<std::int32_t> text = landUseMap(result, 2002);
    EXPECT_EQ(tiff.cells, text.cells);
    EXPECT_EQ(tiff.frame.rows, 3);
    EXPECT_EQ(tiff.frame.columns, 4);
    EXPECT_DOUBLE_EQ(tiff.frame.cellSize, 100.0);
    EXPECT_DOUBLE_EQ(tiff.frame.west, 1000.0);
    EXPECT_DOUBLE_EQ(tiff.frame.south, 2000.0);
}

// A map of the study read on main.1's grid: the study's maps have no header,
// as main.1 says; one of another size is refused naming it.
TEST(Maps, StudyMapOnTheGridOfMainParameters)
{
    WorkingDirectory directory;
    test::StudyArea().write();
    const Study study(".");
    // Read without a header, the file takes its 3 x 4 shape from main.1.
    const Map<std::int32_t> initial = readStudyMap(study, "cov_all.0");
    EXPECT_EQ(initial.frame.rows, 3);
    EXPECT_EQ(initial.frame.columns, 4);
    EXPECT_EQ(initial.cells, numbersOf<std::int32_t>(readFile("cov_all.0")));
    // Four values where main.1's grid needs twelve, so the read is refused.
    writeFile("small.map", "0 1\n1 0\n");
    try {
        readStudyMap(study, "small.map");
        FAIL();
    } catch (const StudyError& error) {
        EXPECT_NE(std::string(error.what()).find("small.map"), std::string::npos) << error.what();
    }
    EXPECT_THROW(readStudyMap(study, "missing.map"), StudyError);
}

TEST(Maps, YearsBeyondTheRunAreRefused)
{
    WorkingDirectory directory;
    const RunOfTheStudy run;
    ASSERT_EQ(run.result.ending, Ending::completed) << run.result.message;
    // 1999 falls before the first year and 2003 after the last; each message names the year and
    // the range of years the run has.
    for (int year : {1999, 2003}) {
        try {
            landUseMap(run.result, year);
            FAIL() << year;
        } catch (const StudyError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(std::to_string(year)), std::string::npos) << message;
            EXPECT_NE(message.find("2000 to 2002"), std::string::npos) << message;
        }
    }
}

TEST(Maps, AYearTheRunDidNotReach)
{
    WorkingDirectory directory;
    const RunOfTheStudy run;
    ASSERT_EQ(run.result.ending, Ending::completed) << run.result.message;
    // With the last map gone, both the years listed and the range in the message end at 2001.
    std::filesystem::remove("out/cov_all.2");
    EXPECT_EQ(mapYears(run.result), (std::vector<int>{2000, 2001}));
    try {
        landUseMap(run.result, 2002);
        FAIL();
    } catch (const StudyError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("cov_all.2"), std::string::npos) << message;
        EXPECT_NE(message.find("2000 to 2001"), std::string::npos) << message;
    }
}

TEST(Maps, ARunRefusedBeforeItBeganHasNoMaps)
{
    WorkingDirectory directory;
    test::StudyArea().write();
    RunOptions options;
    // demand.in9 is not among the files the study area writes, so the run ends without completing
    // and leaves no map to read for any year.
    options.demand = "demand.in9";
    options.region = "region.fil";
    options.output = "out";
    const RunResult result = Study(".").run(options);
    ASSERT_NE(result.ending, Ending::completed);
    EXPECT_THROW(landUseMap(result, 2001), StudyError);
}

} // namespace
} // namespace orvane
