// Raster inputs given in memory (GridInput, orvane/orvane.h): a run of the
// example study whose maps are all given as arrays writes what the run from
// the files writes, and a faulty grid is refused as a faulty file would be,
// naming the grid and, for a cell, its row and column.

#include "orvane/maps.h"
#include "orvane/orvane.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

constexpr int exampleRows = 80;
constexpr int exampleColumns = 100;
// main.1 of the example: drivers sc1gr0 to sc1gr4, sc1gr2 changing every
// year from 2010 to 2025.
constexpr int exampleDrivers = 5;
constexpr int exampleYears = 15;

// The maps of the example study as a caller would hold them, read from the
// files; every driver in both precisions, so that a case can give either.
struct ExampleArrays {
    std::vector<std::int32_t> landUse;
    std::vector<double> region; // the map's -9999 as NaN
    std::vector<std::vector<float>> drivers;
    std::vector<std::vector<double>> driversAsDoubles;
    std::vector<std::vector<float>> yearly; // sc1gr2.Y at [Y - 1]
    // Room for a map given in another type by a case.
    std::vector<double> otherDoubles;
    std::vector<float> otherFloats;

    ExampleArrays()
    {
        const fs::path study = exampleStudy();
        const Map<std::int32_t> landUseMap = readIntegerMap((study / "cov_all.0").string());
        landUse = landUseMap.cells;
        const Map<std::int32_t> regionMap = readIntegerMap((study / "region.fil").string());
        for (std::int32_t code : regionMap.cells)
            region.push_back(code == -9999 ? std::numeric_limits<double>::quiet_NaN() : double(code));
        for (int n = 0; n < exampleDrivers; ++n) {
            drivers.push_back(readFloatMap((study / ("sc1gr" + std::to_string(n) + ".fil")).string()).cells);
            driversAsDoubles.emplace_back(drivers.back().begin(), drivers.back().end());
        }
        for (int year = 1; year <= exampleYears; ++year)
            yearly.push_back(readFloatMap((study / ("sc1gr2." + std::to_string(year))).string()).cells);
    }

    // The first cell of the study area (region code above -9999).
    std::pair<int, int> cellInStudyArea() const
    {
        for (std::size_t i = 0; i < region.size(); ++i)
            if (!std::isnan(region[i])) return {int(i) / exampleColumns, int(i) % exampleColumns};
        return {-1, -1};
    }

    // Every raster input of the example as a grid, in the types a caller
    // may hold them: the land use as int32, the region map as doubles with
    // NaN for no data, the drivers and the yearly maps alternately as float32
    // and float64.
    std::vector<GridInput> grids() const
    {
        std::vector<GridInput> all;
        all.push_back({"cov_all.0", exampleRows, exampleColumns, GridInput::CellType::int32, landUse.data(), -9999.0});
        all.push_back({"region.fil", exampleRows, exampleColumns, GridInput::CellType::float64, region.data(),
                       std::numeric_limits<double>::quiet_NaN()});
        for (int n = 0; n < exampleDrivers; ++n) {
            const std::string name = "sc1gr" + std::to_string(n) + ".fil";
            if (n % 2 == 0)
                all.push_back({name, exampleRows, exampleColumns, GridInput::CellType::float32,
                               drivers[std::size_t(n)].data(), -9999.0});
            else
                all.push_back({name, exampleRows, exampleColumns, GridInput::CellType::float64,
                               driversAsDoubles[std::size_t(n)].data(), std::nullopt});
        }
        for (int year = 1; year <= exampleYears; ++year)
            all.push_back({"sc1gr2." + std::to_string(year), exampleRows, exampleColumns, GridInput::CellType::float32,
                           yearly[std::size_t(year - 1)].data(),
                           year % 2 == 0 ? std::optional<double>(-9999.0) : std::nullopt});
        return all;
    }
};

// The example in a folder of its own without the files that the grids of
// arrays stand for, so that a run that read a file in place of its grid
// would fail.
fs::path exampleWithoutItsMaps(const fs::path& folder, const ExampleArrays& arrays)
{
    fs::copy(exampleStudy(), folder, fs::copy_options::recursive);
    for (const GridInput& grid : arrays.grids())
        EXPECT_TRUE(fs::remove(folder / grid.name)) << grid.name;
    return folder;
}

// The outputs of a run from the files and of the same run from arrays,
// file by file: the same bytes, but for run.json, which also names the
// grids, and the yearly copy of the changing driver, a text grid of the
// same values.
void expectSameOutputs(const fs::path& fromFiles, const fs::path& fromArrays, const std::vector<GridInput>& grids,
                       const std::vector<float>& lastYearlyDriver)
{
    const auto filesOutputs = outputsOf(fromFiles);
    const auto arraysOutputs = outputsOf(fromArrays);
    ASSERT_GT(filesOutputs.size(), 3u);
    std::vector<std::string> filesNames, arraysNames;
    for (const auto& [name, content] : filesOutputs)
        filesNames.push_back(name);
    for (const auto& [name, content] : arraysOutputs)
        arraysNames.push_back(name);
    EXPECT_EQ(arraysNames, filesNames);
    for (const auto& [name, content] : filesOutputs) {
        SCOPED_TRACE(name);
        if (!arraysOutputs.count(name)) continue;
        if (name == "run.json") {
            // Folders, threads and timings are left out by outputsOf.
            Json record = Json::parse(arraysOutputs.at(name));
            std::vector<std::string> given;
            for (const GridInput& grid : grids)
                given.push_back(grid.name);
            EXPECT_EQ(record.at("inputs").at("grids").get<std::vector<std::string>>(), given);
            record.at("inputs").erase("grids");
            EXPECT_EQ(record, Json::parse(content));
            continue;
        }
        if (name == "sc1gr2.fil") {
            const Map<float> copied = readFloatMap((fromFiles / name).string());
            const Map<float> written = readFloatMap((fromArrays / name).string());
            EXPECT_EQ(written.cells, copied.cells);
            EXPECT_EQ(written.cells, lastYearlyDriver);
            continue;
        }
        EXPECT_TRUE(arraysOutputs.at(name) == content) << "differs from the run from files";
    }
}

TEST(ArraysInMemory, RunFromArraysWritesWhatTheRunFromFilesWrites)
{
    WorkingDirectory work;
    const ExampleArrays arrays;
    const RunResult fromFiles = Study(exampleStudy().string()).run(runOptionsInto(work.path() / "files", 2));
    ASSERT_EQ(fromFiles.ending, Ending::completed) << fromFiles.message;

    const Study study(exampleWithoutItsMaps(work.path() / "study", arrays).string());
    RunOptions options = runOptionsInto(work.path() / "arrays", 2);
    options.grids = arrays.grids();
    // On one thread, where the run from files had two.
    options.threads = 1;
    const RunResult fromArrays = study.run(options);
    ASSERT_EQ(fromArrays.ending, Ending::completed) << fromArrays.message;
    ASSERT_EQ(fromArrays.years.size(), std::size_t(exampleYears));
    expectSameOutputs(work.path() / "files", work.path() / "arrays", options.grids, arrays.yearly.back());
    EXPECT_TRUE(fileExists(work.path() / "arrays" / ("cov_all." + std::to_string(exampleYears))));

    // The years of the two runs, as their results hold them, and the grids.
    ASSERT_EQ(fromArrays.years.size(), fromFiles.years.size());
    for (std::size_t y = 0; y < fromFiles.years.size(); ++y) {
        EXPECT_EQ(fromArrays.years[y].passes, fromFiles.years[y].passes);
        ASSERT_EQ(fromArrays.years[y].types.size(), fromFiles.years[y].types.size());
        for (std::size_t t = 0; t < fromFiles.years[y].types.size(); ++t)
            EXPECT_EQ(fromArrays.years[y].types[t].allocated, fromFiles.years[y].types[t].allocated);
    }
    EXPECT_EQ(fromArrays.grids.size(), options.grids.size());
    EXPECT_TRUE(fromFiles.grids.empty());

    // A check of the inputs takes the grids too.
    const CheckResult checkFromFiles = Study(exampleStudy().string()).check(runOptionsInto(work.path() / "files", 2));
    const CheckResult checkFromArrays = study.check(options);
    EXPECT_EQ(checkFromArrays.json, checkFromFiles.json);
}

// The suitability maps of every year, prepared from arrays on the maps of
// a simulation, are those prepared from the files.
TEST(ArraysInMemory, ProbabilityMapsFromArraysAreThoseFromFiles)
{
    WorkingDirectory work;
    const ExampleArrays arrays;
    const Study fromFiles(exampleStudy().string());
    const Study fromArrays(exampleWithoutItsMaps(work.path() / "study", arrays).string());
    RunOptions filesOptions = runOptionsInto(work.path() / "files", 2);
    RunOptions options = runOptionsInto(work.path() / "arrays", 2);
    options.grids = arrays.grids();
    // The preparation reads the year maps of a simulation in its folder.
    ASSERT_EQ(fromFiles.run(filesOptions).ending, Ending::completed);
    ASSERT_EQ(fromArrays.run(options).ending, Ending::completed);

    filesOptions.prepareProbabilityMaps = true;
    options.prepareProbabilityMaps = true;
    const RunResult prepared = fromFiles.run(filesOptions);
    ASSERT_EQ(prepared.ending, Ending::completed) << prepared.message;
    const RunResult preparedFromArrays = fromArrays.run(options);
    ASSERT_EQ(preparedFromArrays.ending, Ending::completed) << preparedFromArrays.message;
    EXPECT_EQ(preparedFromArrays.mode, "prepare_probability_maps");
    EXPECT_TRUE(fileExists(work.path() / "arrays" / ("prob1_0." + std::to_string(exampleYears))));
    expectSameOutputs(work.path() / "files", work.path() / "arrays", options.grids, arrays.yearly.back());
}

// One faulty grid among the example's, as a run and a check take it.
struct FaultyGrid {
    const char* name;
    // Changes the example's grids (and the arrays they point at).
    std::function<void(std::vector<GridInput>&, ExampleArrays&)> fault;
    std::string grid;              // the grid the error names
    std::vector<std::string> says; // parts of the message
    std::optional<int> row = std::nullopt, column = std::nullopt;
    int yearsAccepted = 0; // by the run before it fails
    // The cell is the first of the study area, as the region map has it.
    bool firstCellOfStudyArea = false;
};

// The case's name in the lists of tests.
void PrintTo(const FaultyGrid& c, std::ostream* out)
{
    *out << c.name;
}

GridInput& named(std::vector<GridInput>& grids, const std::string& name)
{
    for (GridInput& grid : grids)
        if (grid.name == name) return grid;
    throw std::logic_error("no grid " + name);
}

const std::vector<FaultyGrid>& faultyGrids()
{
    static const std::vector<FaultyGrid> cases = {
        {"RowsOtherThanMain",
         [](auto& grids, auto&) { named(grids, "cov_all.0").rows = exampleRows - 1; },
         "cov_all.0",
         {"grid in memory gives nrows 79, main.1 gives 80 rows"}},
        {"ColumnsOtherThanMain",
         [](auto& grids, auto&) { named(grids, "region.fil").columns = exampleColumns + 1; },
         "region.fil",
         {"grid in memory gives ncols 101, main.1 gives 100 columns"}},
        {"FractionInTheLandUseMap",
         [](auto& grids, auto& arrays) {
             arrays.otherDoubles.assign(arrays.landUse.begin(), arrays.landUse.end());
             arrays.otherDoubles[std::size_t(3 * exampleColumns + 7)] = 1.5;
             GridInput& grid = named(grids, "cov_all.0");
             grid.type = GridInput::CellType::float64;
             grid.cells = arrays.otherDoubles.data();
         },
         "cov_all.0",
         {"row 3, column 7", "an integer expected, found 1.5"},
         3,
         7},
        {"LandUseBeyondTheIntegers",
         [](auto& grids, auto& arrays) {
             arrays.otherFloats.assign(arrays.landUse.begin(), arrays.landUse.end());
             arrays.otherFloats[std::size_t(exampleColumns + 2)] = 3e9f;
             GridInput& grid = named(grids, "cov_all.0");
             grid.type = GridInput::CellType::float32;
             grid.cells = arrays.otherFloats.data();
         },
         "cov_all.0",
         {"row 1, column 2", "an integer expected, found 3"},
         1,
         2},
        {"NanInADriver",
         [](auto&, auto& arrays) {
             arrays.driversAsDoubles[1][std::size_t(10 * exampleColumns + 20)] =
                 std::numeric_limits<double>::quiet_NaN();
         },
         "sc1gr1.fil",
         {"row 10, column 20", "a number expected, found nan"},
         10,
         20},
        {"NanInAFloatDriverWithoutNoData",
         [](auto& grids, auto& arrays) {
             arrays.drivers[4][std::size_t(79 * exampleColumns + 99)] = std::numeric_limits<float>::quiet_NaN();
             GridInput& grid = named(grids, "sc1gr4.fil");
             grid.type = GridInput::CellType::float32;
             grid.cells = arrays.drivers[4].data();
         },
         "sc1gr4.fil",
         {"row 79, column 99", "a number expected, found nan"},
         79,
         99},
        {"DriverBeyondTheFloats",
         [](auto&, auto& arrays) { arrays.driversAsDoubles[3][5] = 1e39; },
         "sc1gr3.fil",
         {"row 0, column 5", "a number expected, found 1e+39"},
         0,
         5},
        {"TypeBeyondTheStudysTypes",
         [](auto&, auto& arrays) {
             const auto [row, column] = arrays.cellInStudyArea();
             arrays.landUse[std::size_t(row * exampleColumns + column)] = 7;
         },
         "cov_all.0",
         {"land-use type 7 in a cell of the study area"},
         std::nullopt,
         std::nullopt,
         0,
         true},
        {"NullPointer",
         [](auto& grids, auto&) { named(grids, "sc1gr3.fil").cells = nullptr; },
         "sc1gr3.fil",
         {"no cells (a null pointer)"}},
        {"NanInAYearlyDriver",
         [](auto&, auto& arrays) {
             arrays.yearly[2][std::size_t(4 * exampleColumns + 6)] = std::numeric_limits<float>::quiet_NaN();
         },
         "sc1gr2.3",
         {"row 4, column 6", "a number expected, found nan"},
         4,
         6,
         2},
        {"UnknownName",
         [](auto& grids, auto&) { named(grids, "sc1gr4.fil").name = "sc1gr9.fil"; },
         "sc1gr9.fil",
         {"the run reads no input of that name", "sc1gr2.1 to sc1gr2.15"}},
        {"MisspeltName",
         [](auto& grids, auto&) { named(grids, "cov_all.0").name = "cov_al.0"; },
         "cov_al.0",
         {"the run reads no input of that name"}},
        {"YearBeyondTheRun",
         [](auto& grids, auto& arrays) {
             grids.push_back({"sc1gr2.16", exampleRows, exampleColumns, GridInput::CellType::float32,
                              arrays.yearly[0].data(), std::nullopt});
         },
         "sc1gr2.16",
         {"the run reads no input of that name"}},
        {"WithoutAName",
         [](auto& grids, auto&) { named(grids, "sc1gr1.fil").name.clear(); },
         "",
         {"grid 4 of the 22 given in memory has no name"}},
        {"GivenTwice",
         [](auto& grids, auto&) {
             const GridInput again = named(grids, "sc1gr0.fil");
             grids.push_back(again);
         },
         "sc1gr0.fil",
         {"given in memory twice"}},
    };
    return cases;
}

class ArraysInMemoryFaults : public ::testing::TestWithParam<FaultyGrid> {};

TEST_P(ArraysInMemoryFaults, RefusedNamingTheGridAndItsCell)
{
    const FaultyGrid& c = GetParam();
    WorkingDirectory work;
    ExampleArrays arrays;
    std::vector<GridInput> grids = arrays.grids();
    c.fault(grids, arrays);
    std::optional<int> row = c.row, column = c.column;
    if (c.firstCellOfStudyArea) {
        const auto [r, col] = arrays.cellInStudyArea();
        ASSERT_GE(r, 0);
        row = r;
        column = col;
    }

    const Study study(exampleWithoutItsMaps(work.path() / "study", arrays).string());
    RunOptions options = runOptionsInto(work.path() / "out", 2);
    options.grids = grids;
    const RunResult result = study.run(options);
    EXPECT_EQ(result.ending, Ending::failed);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.file, c.grid);
    EXPECT_TRUE(contains(result.message, c.grid)) << result.message;
    for (const std::string& part : c.says)
        EXPECT_TRUE(contains(result.message, part)) << result.message;
    EXPECT_EQ(result.row, row);
    EXPECT_EQ(result.column, column);
    EXPECT_EQ(result.years.size(), std::size_t(c.yearsAccepted));

    try {
        study.check(options);
        ADD_FAILURE() << "the check took the faulty grid";
    } catch (const StudyError& error) {
        EXPECT_EQ(error.file, c.grid);
        for (const std::string& part : c.says)
            EXPECT_TRUE(contains(error.what(), part)) << error.what();
        EXPECT_EQ(error.row, row);
        EXPECT_EQ(error.column, column);
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, ArraysInMemoryFaults, ::testing::ValuesIn(faultyGrids()),
                         [](const ::testing::TestParamInfo<FaultyGrid>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::test
