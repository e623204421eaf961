/*
 * Checks the input check against counts made independently: random small study areas are written
 * as files, and the per-demand-type bounds of the first year from checkInputs are compared with a
 * cell-by-cell count in RandomStudy. Further tests run the command-line tool with --check in a
 * scratch directory. They pin its exit statuses, its text and JSON output, that it writes no file,
 * and how a -9999 hole in a driving factor is told by the check, a run and the file check. The
 * last test feeds inputCheckJson hand-built bounds holding awkward type names and doubles, and
 * reads the JSON back both in C++ and in Python.
 */
#include "run/InputCheck.h"

#include "model/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// A random study area small enough to count by hand, and the counts made
// plainly from its files, cell by cell, as docs/files.md states the rules.
struct RandomStudy {
    // The arrays are sized 4 because the constructor picks at most 4 types (2 + pick(3)).
    int rows = 0, cols = 0, types = 0;
    // Each entry is either k itself or k / 2, so it is never above k; the copy loop in the
    // constructor depends on that.
    int demandTypeOf[4] = {};
    double elasticity[4] = {};
    int conversion[4][4] = {};
    // Cell values in row-major order, index r * cols + c; -9999 in region marks a cell outside the
    // study area, and landUse and age repeat that -9999 there.
    std::vector<int> region, landUse, age;
    std::vector<double> zoning; // driving factor 2
    // The area asked for by the two rows of demand.in1; demand1 differs from demand0 by -5, 0 or
    // +5.
    double demand0[4] = {}, demand1[4] = {};
    // Written into main.1 and used to turn cell counts into areas (largest = largestCells *
    // cellArea).
    double cellArea = 2.5;

    // Every draw comes from one mt19937 seeded with seed, so a seed always builds the same study
    // and a failing seed can be rerun.
    explicit RandomStudy(unsigned seed)
    {
        std::mt19937 random(seed);
        // pick(n) gives an integer in [0, n).
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        // Gives 2 to 6 rows, 2 to 6 columns and 2 to 4 types.
        rows = 2 + pick(5);
        cols = 2 + pick(5);
        types = 2 + pick(3);
        for (int k = 0; k < types; ++k) {
            // Half the time a type is its own demand type; otherwise it joins k / 2, so types 2
            // and 3 may both fall into demand type 1.
            demandTypeOf[k] = pick(2) == 0 ? k : k / 2;
            elasticity[k] = pick(3) == 0 ? 1.0 : 0.3;
            demand0[k] = 10.0 * (1 + pick(5));
            // direction is -1, 0 or +1; for example demand0 = 30 with direction -1 gives demand1 =
            // 25.
            const int direction = pick(3) - 1;
            demand1[k] = demand0[k] + 5.0 * direction;
        }
        // Types sharing a demand type ask for the same area.
        for (int k = 0; k < types; ++k) {
            // With k ascending and demandTypeOf[k] never above k, the entry read here has already
            // been rewritten in this loop.
            demand0[k] = demand0[demandTypeOf[k]];
            demand1[k] = demand1[demandTypeOf[k]];
        }
        // One code is drawn for each off-diagonal pair, with 1 drawn three times in eight. The
        // diagonal is always 1, so a cell can always keep its own type. Code 2 defers to driving
        // factor 2, and 103 and -103 depend on age.
        const int codes[] = {0, 1, 1, 1, 2, 103, -103, 1};
        for (int from = 0; from < types; ++from)
            for (int to = 0; to < types; ++to) conversion[from][to] = from == to ? 1 : codes[pick(8)];
        // Cells marked -9998 stay in the study area but count as fixed in count(); cells marked
        // -9999 are outside it.
        const int regionCodes[] = {0, 0, 0, 0, -9998, -9999};
        // Under code 2 conversionAllowed reads these values as follows: 0 forbids, 1 and 7 allow,
        // 102.7 truncates to 102 (age at least 2), and -104 means age below 4.
        const double zoningValues[] = {0, 1, 1, 102.7, -104, 7};
        for (int i = 0; i < rows * cols; ++i) {
            region.push_back(regionCodes[pick(6)]);
            landUse.push_back(region.back() == -9999 ? -9999 : pick(types));
            age.push_back(region.back() == -9999 ? -9999 : 1 + pick(6));
            zoning.push_back(zoningValues[pick(6)]);
        }
    }

    // Writes a plain grid with one line per row, cells separated by single spaces and no header;
    // doubles go through std::to_string with six decimals, so 0.5 comes out as 0.500000.
    template <typename T> std::string grid(const std::vector<T>& values) const
    {
        std::string text;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) text += (c ? " " : "") + std::to_string(values[std::size_t(r * cols + c)]);
            text += "\n";
        }
        return text;
    }

    // Writes every file the check reads into the current directory, which each test first makes a
    // fresh WorkingDirectory.
    void write() const
    {
        // Starts with the type count, then rows and columns, then the cell area. The demand types
        // and the elasticities follow on their own lines, one value per type, and the remaining
        // lines are a fixed tail shared by every seed.
        std::string main1 = std::to_string(types) + " 1 2 3\n" + std::to_string(rows) + " " + std::to_string(cols) +
                            "\n" + std::to_string(cellArea) + " 0 0\n";
        for (int k = 0; k < types; ++k) main1 += std::to_string(demandTypeOf[k]) + " ";
        main1 += "\n";
        for (int k = 0; k < types; ++k) main1 += std::to_string(elasticity[k]) + " ";
        main1 += "\n1 5 5\n2000 2001\n0\n0 0\n0\n0\n0\n0.05\n";
        writeFile("main.1", main1);
        writeFile("region.fil", grid(region));
        writeFile("cov_all.0", grid(landUse));
        writeFile("age.0", grid(age));
        // Driving factors 0 and 1 are 0.5 everywhere; only factor 2 varies from cell to cell,
        // through zoning.
        std::vector<double> flat(std::size_t(rows * cols), 0.5);
        writeFile("sc1gr0.fil", grid(flat));
        writeFile("sc1gr1.fil", grid(flat));
        writeFile("sc1gr2.fil", grid(zoning));
        // A leading 1, then the demand0 row and the demand1 row, one value per type.
        std::string demand = "1\n";
        for (const double* row : {demand0, demand1}) {
            for (int k = 0; k < types; ++k) demand += std::to_string(row[k]) + " ";
            demand += "\n";
        }
        writeFile("demand.in1", demand);
        std::string alloc1;
        // One equation line per type, the same for all of them.
        for (int k = 0; k < types; ++k) alloc1 += std::to_string(k) + " 0.0 1 0.5 0\n";
        writeFile("alloc1.reg", alloc1);
        std::string allow;
        // Rows are the from type and columns the to type.
        for (int from = 0; from < types; ++from) {
            for (int to = 0; to < types; ++to) allow += std::to_string(conversion[from][to]) + " ";
            allow += "\n";
        }
        writeFile("allow.txt", allow);
    }

    // Whether a cell of age `a` may change from its type to `to` under code
    // c, where the cell holds `value` in driving factor 2.
    static bool conversionAllowed(int c, double value, int a)
    {
        // Codes 0 and 1 forbid and allow outright.
        if (c == 0) return false;
        if (c == 1) return true;
        // For codes 2 to 99 the factor value replaces the code and is then classified like a code.
        // A value such as 7 that falls in no range below allows the change.
        if (c >= 2 && c <= 99) {
            c = int(value); // the factor's value, truncated toward zero, is the code
            if (c == 0) return false;
        }
        // Codes 101 to 999 need an age of at least c - 100; 103 needs age 3 or more.
        if (c >= 101 && c <= 999) return a >= c - 100;
        // Codes 1001 and above need an age of at least c - 1000.
        if (c >= 1001) return a >= c - 1000;
        // Codes -101 and below need an age under -c - 100; -103 allows ages 1 and 2 only.
        if (c <= -101) return a < -c - 100;
        return true;
    }

    // Smallest and largest cells of demand type d in the first year.
    void count(long smallest[4], long largest[4]) const
    {
        // count() adds to the arrays rather than setting them, so the caller must pass them
        // zeroed. direction holds the sign of each type's demand change from demand0 to demand1.
        int direction[4];
        int unchanged = 0;
        for (int k = 0; k < types; ++k) {
            direction[k] = demand1[k] > demand0[k] ? 1 : demand1[k] < demand0[k] ? -1 : 0;
            // When no type's demand changes at all, every cell is counted as staying where it is.
            unchanged += direction[k] == 0;
        }
        for (int i = 0; i < rows * cols; ++i) {
            if (region[std::size_t(i)] == -9999) continue;
            const int cur = landUse[std::size_t(i)];
            // A cell of an elasticity-1 type whose demand does not fall keeps its type.
            const bool held = elasticity[cur] == 1.0 && direction[cur] >= 0;
            // A fixed cell adds one to both bounds of its own demand type.
            if (region[std::size_t(i)] == -9998 || held || unchanged == types) {
                ++smallest[demandTypeOf[cur]];
                ++largest[demandTypeOf[cur]];
                continue;
            }
            // reaches marks each demand type the cell can end in, and reached counts them. Several
            // target types in one demand type count once, and the cell's own demand type is always
            // reached because the diagonal code is 1.
            bool reaches[4] = {};
            int reached = 0;
            for (int k = 0; k < types; ++k) {
                bool open = conversionAllowed(conversion[cur][k], zoning[std::size_t(i)], age[std::size_t(i)]);
                // An elasticity-1 type whose demand falls takes no cells from other types,
                // whatever the code allows.
                if (k != cur && elasticity[k] == 1.0 && direction[k] == -1) open = false;
                if (open && !reaches[demandTypeOf[k]]) {
                    reaches[demandTypeOf[k]] = true;
                    ++reached;
                }
            }
            // A cell adds to the largest of every demand type it can reach, and to the smallest
            // only when it has one choice. For example, a type-0 cell that can also become a type
            // of demand type 1 adds 1 to largest[0] and to largest[1], and nothing to smallest.
            for (int d = 0; d < 4; ++d) {
                if (!reaches[d]) continue;
                ++largest[d];
                if (reached == 1) ++smallest[d];
            }
        }
    }
};

TEST(InputCheck, FirstYearBoundsAreTheCountsOverTheCells)
{
    // SCOPED_TRACE names the seed of any failure so that it can be rebuilt.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        WorkingDirectory dir;
        const RandomStudy study(seed);
        study.write();
        ModelState s;
        RecordingObserver observer;
        const InputCheck check = checkInputs(s, studyInputs(), observer);
        // Only years[0] is compared, so exactly one checked year is required first.
        ASSERT_EQ(check.years.size(), 1u);
        // Zeroed here because count() only adds.
        long smallest[4] = {}, largest[4] = {};
        study.count(smallest, largest);
        for (int d = 0; d < 4; ++d) {
            const DemandTypeBounds& b = check.years[0].demandType[d];
            EXPECT_EQ(b.smallestCells, smallest[d]) << "demand type " << d;
            EXPECT_EQ(b.largestCells, largest[d]) << "demand type " << d;
            // The cell area of 2.5 is exact in binary, so exact equality of the doubles is
            // expected.
            EXPECT_EQ(b.largest, double(largest[d]) * study.cellArea);
        }
    }
}

TEST(InputCheck, WritesNoFileAndLeavesTheLogOfTheLastRun)
{
    WorkingDirectory dir;
    const RandomStudy study(7);
    study.write();
    writeFile(logFileName, "the log of the last run\n");
    // Names present before the check, compared with the names present after it.
    std::vector<std::string> before;
    for (const auto& entry : fs::directory_iterator(".")) before.push_back(entry.path().string());

    const ProcessResult result = runOrvane({"--check", "demand.in1", "region.fil"});
    // Either 0 or 2 passes, because the random study may or may not be feasible; an input error
    // would give 1.
    EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 2) << result.output;
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator(".")) after.push_back(entry.path().string());
    // directory_iterator gives no order, so both lists are sorted before they are compared.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    // An existing log is left byte for byte as it was.
    EXPECT_EQ(readFile(logFileName), "the log of the last run\n");
}

// The exit status: 0 when every year can be met, 2 when one cannot, 1 on
// an input error, 64 on a wrong command line; the JSON reads as JSON.
TEST(InputCheck, ExitStatusAndJsonOfTheCommand)
{
    WorkingDirectory dir;
    // Works on a copy of the basic example, so the test can edit demand.in1 and remove allow.txt.
    for (const auto& entry : fs::directory_iterator(fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic"))
        fs::copy(entry.path(), entry.path().filename());
    ProcessResult result = runOrvane({"-q", "--check", "demand.in1", "region.fil"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "every year can be met (15 years checked)")) << result.output;
    // A check run creates no log.
    EXPECT_FALSE(fileExists(logFileName));

    result = runOrvane({"-q", "--check", "--json", "demand.in1", "region.fil"});
    EXPECT_EQ(result.exitStatus, 0);
    // The JSON must read the same in Python as in the C++ library.
    expectPythonReadsTheSame(result.output);
    Json check;
    ASSERT_NO_THROW(check = Json::parse(result.output)) << result.output;
    EXPECT_EQ(check["feasible"], true);
    EXPECT_EQ(check["years"].size(), 15u);
    // Type 4 holds its 420 cells at elasticity 1 while its demand grows.
    EXPECT_EQ(check["years"][0]["demand_types"][4]["smallest"].get<double>(), 420.0) << result.output;

    // Type 4 asked for more than the map can give it.
    std::string demand = readFile("demand.in1");
    // Makes one demand value ten times larger, 433.0 to 4330.0, which the check must report as
    // infeasible with status 2.
    demand.replace(demand.find("433.0"), 5, "4330.0");
    writeFile("demand.in1", demand);
    result = runOrvane({"-q", "--check", "demand.in1", "region.fil"});
    EXPECT_EQ(result.exitStatus, 2) << result.output;
    EXPECT_TRUE(contains(result.output, "year 2011: demand for type 4 4330 ha exceeds the ")) << result.output;

    // Without allow.txt the check fails on its input with status 1, and the output names the file.
    fs::remove("allow.txt");
    result = runOrvane({"-q", "--check", "demand.in1", "region.fil"});
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "allow.txt")) << result.output;
    EXPECT_FALSE(fileExists(logFileName));

    // --json without --check, and --check together with --prepare-probability-maps, are refused as
    // wrong command lines.
    EXPECT_EQ(runOrvane({"--json", "demand.in1", "region.fil"}).exitStatus, 64);
    EXPECT_EQ(runOrvane({"--check", "--prepare-probability-maps", "demand.in1", "region.fil"}).exitStatus, 64);
}

// Driving factor 1 of the basic example with -9999 in two cells of the study
// area: the check and a run tell it once, naming the factor, the count and
// the first cell; the file check stops the run on it.
TEST(InputCheck, AHoleInADrivingFactorIsTold)
{
    WorkingDirectory dir;
    for (const auto& entry : fs::directory_iterator(fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic"))
        fs::copy(entry.path(), entry.path().filename());
    // The header and the cells of a text grid of six header lines.
    const auto cellsOf = [](const std::string& text) {
        // Keeps the six header lines as they are, then takes every whitespace-separated token as a
        // cell, held as text so unchanged values are written back exactly.
        std::istringstream in(text);
        std::string line, header;
        for (int i = 0; i < 6; ++i) {
            std::getline(in, line);
            header += line + "\n";
        }
        std::vector<std::string> cells;
        for (std::string cell; in >> cell;) cells.push_back(cell);
        return std::pair(header, cells);
    };
    // The example's grids hold 8000 cells in rows of 100, so cell i lies at row i / 100, column i
    // % 100.
    const std::vector<std::string> regions = cellsOf(readFile("region.fil")).second;
    auto [header, factor] = cellsOf(readFile("sc1gr1.fil"));
    ASSERT_EQ(regions.size(), 8000u);
    ASSERT_EQ(factor.size(), 8000u);
    // Cells inside the study area, that is, not -9999 in region.fil.
    std::vector<std::size_t> studyCells;
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (regions[i] != "-9999") studyCells.push_back(i);
    ASSERT_GT(studyCells.size(), 100u);
    // The 11th and 91st study cells get -9999; the expected message counts 2 cells and gives the
    // position of studyCells[10].
    const std::size_t first = studyCells[10];
    factor[first] = "-9999";
    factor[studyCells[90]] = "-9999";
    std::string text = header;
    // Rebuilds the grid with a newline after every 100th cell, matching the row length.
    for (std::size_t i = 0; i < factor.size(); ++i) text += factor[i] + (i % 100 == 99 ? "\n" : " ");
    writeFile("sc1gr1.fil", text);
    const std::string told = format("driving factor 1, sc1gr1.fil: 2 cells of the study area hold -9999, the first at "
                                    "row %zu, column %zu (counted from 0)",
                                    first / 100, first % 100);

    // With the example's equations, -9999 makes a regression overflow: the
    // check tells the missing values before it fails on that.
    ProcessResult checked = runOrvane({"-q", "--check", "demand.in1", "region.fil"});
    EXPECT_EQ(checked.exitStatus, 1) << checked.output;
    EXPECT_TRUE(contains(checked.output, told)) << checked.output;
    // The hole must be told before the regression error in the same output.
    EXPECT_LT(checked.output.find(told), checked.output.find("regression cannot be calculated")) << checked.output;

    // With factor 1's terms made positive, -9999 enters the regressions
    // without overflow: the check and the run go on, telling it.
    std::string equations = readFile("alloc1.reg");
    // Erasing the first character of each term removes its minus sign, so -1.1 1 becomes 1.1 1.
    for (const char* term : {"-1.1 1\n", "-1.5 1\n"}) {
        const std::size_t at = equations.find(term);
        ASSERT_NE(at, std::string::npos) << term;
        equations.erase(at, 1);
    }
    writeFile("alloc1.reg", equations);
    checked = runOrvane({"-q", "--check", "demand.in1", "region.fil"});
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;
    EXPECT_TRUE(contains(checked.output, told)) << checked.output;

    const ProcessResult run = runOrvane({"-q", "demand.in1", "region.fil"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    const std::string log = readFile(logFileName);
    EXPECT_TRUE(contains(log, "WARNING: " + told)) << log;
    // find and rfind agree only when the message occurs exactly once in the log.
    EXPECT_EQ(log.find(told), log.rfind(told)) << "told in the first year only";

    // With --file-check the same hole stops the run with status 1.
    const ProcessResult fileCheck = runOrvane({"-q", "--file-check", "demand.in1", "region.fil"});
    EXPECT_EQ(fileCheck.exitStatus, 1) << fileCheck.output;
    const std::string failed = readFile(logFileName);
    EXPECT_TRUE(contains(failed, "application terminated because of file errors")) << failed;
}

// The JSON of a check carries every name of types.csv and every number as
// written: the table of awkward strings as type names (in the types, the
// names and the messages), the table of awkward doubles as areas; the keys
// in the order of the user guide (docs/guide/running.md).
TEST(InputCheck, JsonCarriesAwkwardNamesAndNumbers)
{
    // Each chunk of at most maxLandUseTypes names makes one check, with type k named by
    // strings[first + k].
    const std::vector<AwkwardString>& strings = awkwardStrings();
    const std::vector<double>& numbers = awkwardDoubles();
    std::size_t n = 0; // the next number of the table
    // Numbers are taken in turn and wrap around the table, so every awkward double is used
    // whatever the count of fields.
    const auto nextNumber = [&] { return numbers[n++ % numbers.size()]; };
    for (std::size_t first = 0; first < strings.size(); first += maxLandUseTypes) {
        const std::size_t count = std::min<std::size_t>(maxLandUseTypes, strings.size() - first);
        SCOPED_TRACE("names from " + std::to_string(first));
        Parameters p;
        p.cellArea = nextNumber();
        RunResources resources;
        InputCheck check;
        // Year 1 is infeasible through type 0 above range and year 2 through the sum mismatch. So
        // for any chunk size every year, and the whole check, must read as infeasible.
        check.years.resize(2);
        for (std::size_t y = 0; y < check.years.size(); ++y) {
            YearBounds& year = check.years[y];
            year.yearIndex = int(y) + 1;
            year.calendarYear = 2001 + int(y);
            year.cellArea = 2.5;
            year.studyArea = nextNumber();
            year.demandSum = nextNumber();
            year.sumTolerance = nextNumber();
            year.sumMismatch = y == 1;
            for (std::size_t k = 0; k < count; ++k) {
                DemandTypeBounds& b = year.demandType[k];
                // A bitmask of the land-use types in the demand type; bit k alone reads back as
                // the list [k].
                b.types = 1u << k;
                b.demand = nextNumber();
                b.smallest = nextNumber();
                b.largest = nextNumber();
                b.tolerance = nextNumber();
                // Every other type is above its range, so that the messages name it.
                b.aboveRange = (k + y) % 2 == 0;
            }
        }
        // Names go in as raw bytes.
        for (std::size_t k = 0; k < count; ++k) resources.gis.typeNames.push_back(strings[first + k].bytes);

        const std::string text = inputCheckJson(p, resources, check);
        expectPythonReadsTheSame(text);
        Json read;
        ASSERT_NO_THROW(read = Json::parse(text)) << text;
        // keysOf gives the keys in their written order, which must match the order of the guide.
        EXPECT_EQ(keysOf(read), (std::vector<std::string>{"feasible", "cell_area", "years", "messages"}));
        EXPECT_EQ(read["feasible"], false);
        EXPECT_TRUE(readsBackAs(read["cell_area"], p.cellArea)) << read["cell_area"];
        ASSERT_EQ(read["years"].size(), check.years.size());
        std::vector<std::string> messages;
        for (std::size_t y = 0; y < check.years.size(); ++y) {
            const YearBounds& year = check.years[y];
            const Json& readYear = read["years"][y];
            EXPECT_EQ(keysOf(readYear), (std::vector<std::string>{"year", "index", "feasible", "study_area",
                                                                  "demand_sum", "sum_tolerance", "sum_status",
                                                                  "demand_types"}));
            EXPECT_EQ(readYear["year"], year.calendarYear);
            EXPECT_EQ(readYear["index"], year.yearIndex);
            EXPECT_EQ(readYear["feasible"], false);
            EXPECT_TRUE(readsBackAs(readYear["study_area"], year.studyArea)) << readYear["study_area"];
            EXPECT_TRUE(readsBackAs(readYear["demand_sum"], year.demandSum)) << readYear["demand_sum"];
            EXPECT_TRUE(readsBackAs(readYear["sum_tolerance"], year.sumTolerance)) << readYear["sum_tolerance"];
            EXPECT_EQ(readYear["sum_status"], y == 1 ? "sum differs" : "ok");
            ASSERT_EQ(readYear["demand_types"].size(), count);
            for (std::size_t k = 0; k < count; ++k) {
                SCOPED_TRACE(strings[first + k].name);
                const DemandTypeBounds& b = year.demandType[k];
                const Json& entry = readYear["demand_types"][k];
                EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"demand_type", "types", "names", "demand",
                                                                   "smallest", "largest", "tolerance", "status"}));
                EXPECT_EQ(entry["demand_type"], k);
                EXPECT_EQ(entry["types"], Json::array({k}));
                EXPECT_EQ(entry["names"], Json::array({strings[first + k].readBack}));
                EXPECT_TRUE(readsBackAs(entry["demand"], b.demand)) << entry["demand"];
                EXPECT_TRUE(readsBackAs(entry["smallest"], b.smallest)) << entry["smallest"];
                EXPECT_TRUE(readsBackAs(entry["largest"], b.largest)) << entry["largest"];
                EXPECT_TRUE(readsBackAs(entry["tolerance"], b.tolerance)) << entry["tolerance"];
                EXPECT_EQ(entry["status"], b.aboveRange ? "above range" : "ok");
            }
            // Collects both years' messages in order, to compare with the top-level messages
            // array.
            for (std::string& message : boundsMessages(p, year, resources, true)) messages.push_back(message);
        }
        // The messages of the table, as a reader of UTF-8 reads them.
        ASSERT_EQ(read["messages"].size(), messages.size());
        const std::vector<std::string> decoded = decodeWithPython(messages);
        // When decodeWithPython returns nothing, the message texts of this chunk are not compared.
        if (decoded.empty()) continue;
        ASSERT_EQ(decoded.size(), messages.size()) << decoded.front();
        for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(read["messages"][i], decoded[i]);
    }
}

} // namespace
} // namespace orvane::test
