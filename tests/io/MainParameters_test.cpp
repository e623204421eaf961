/*
 * Tests the reader of main.1 and the --set overrides of its items. MainFile holds every item with
 * values that pass all checks and writes them in file order, so a test changes only the fields it
 * is about. Reading writes that text as main.1, opens the test log, runs readMainParameters and,
 * if an Error ends it, turns it into an outcome with endWithError as a run would; it then keeps
 * the log only from the echo's first line. The last two tests work on MainParameterItems directly,
 * with no file or log.
 */
#include "io/MainParameters.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace orvane::test {
namespace {

// The items of a main.1, written in file order by text().
struct MainFile {
    // Each default lies within the dimension limits tested below (at most 10 types, 1 region, 24
    // terms, 106 drivers, 1440 rows and 1070 columns).
    int types = 3, regions = 1, terms = 24, drivers = 6, rows = 20, cols = 30;
    // Kept as text so a case can write values such as 0 or inf; from 6.25 the reader derives
    // gridCellSize 250.
    std::string cellArea = "6.25";
    std::string demandTypes; // default: 0 for every type
    std::string elasticities;
    // Mode, then the largest average and individual demand differences; mode 0 is echoed as
    // percentage and mode 3 as absolute.
    std::string iteration = "0 0.35 2.5";
    std::string years = "2000 2010";
    // A count followed by that many driver numbers; 0 lists none.
    std::string changing = "0";
    int outputSwitch = 1, regionSpecific = 0;
    // History mode then maximum age; with mode 0 the age is left out, as in "0", and the next
    // number read is the neighbourhood switch.
    std::string history = "1 12";
    int neighborhood = 0;
    // The switch, then one weight per land-use type when it is 1.
    std::string locationSpecific = "0";
    std::string seed = "0.05";

    std::string text() const
    {
        std::ostringstream out;
        // The x and y of the lower-left corner follow the cell area on its line and are echoed as
        // 1500.500000 and -250.250000.
        out << types << " " << regions << " " << terms << " " << drivers << "\n" << rows << " " << cols << "\n"
            << cellArea << " 1500.5 -250.25\n";
        // Lists left empty get one value per type, so changing types alone still writes a file
        // whose lists match the count.
        if (demandTypes.empty())
            for (int t = 0; t < types; ++t) out << "0 ";
        else
            out << demandTypes;
        out << "\n";
        if (elasticities.empty())
            for (int t = 0; t < types; ++t) out << "0.5 ";
        else
            out << elasticities;
        out << "\n"
            << iteration << "\n"
            << years << "\n"
            << changing << "\n"
            << outputSwitch << " " << regionSpecific << "\n"
            << history << "\n"
            << neighborhood << "\n"
            << locationSpecific << "\n"
            << seed << "\n";
        return out.str();
    }
};

// Reads main.1 with the given text; returns the log text after the start line.
struct Reading {
    ModelState state;
    std::string log;
    // True when an Error stopped the reading; exitStatus, logged and message then hold what
    // endWithError reported.
    bool ended = false;
    int exitStatus = 0;
    bool logged = false;
    std::string message;

    // With previous, the read goes into that state instead of the member, so two readings can
    // share one ModelState.
    explicit Reading(const std::string& main1, ModelState* previous = nullptr)
    {
        ModelState& s = previous ? *previous : state;
        // Both names are set because the echo starts with them, written even before main.1 is
        // opened.
        s.demandFileName = "demand.in1";
        s.regionFileName = "region.fil";
        writeFile("main.1", main1);
        openTestLog(s);
        try {
            // Only Error is caught; any other exception leaves the constructor and fails the test.
            readMainParameters(s, s);
        } catch (const Error& e) {
            // Ended as the run ends on an Error: the log takes its text.
            const RunOutcome outcome = endWithError(s, e);
            ended = true;
            exitStatus = exitStatusOf(outcome.ending);
            logged = outcome.logged;
            message = outcome.message;
        }
        log = closeAndReadLog(s);
        // Drops the start line with its time; if the echo never began, the whole log is kept.
        std::size_t afterStart = log.find(" demand file used");
        if (afterStart != std::string::npos) log = log.substr(afterStart);
    }
};

TEST(MainParameters, EchoesEveryItemOfAFullFile)
{
    WorkingDirectory dir;
    MainFile file;
    file.demandTypes = "0 0 1";
    file.elasticities = "0.5 1 1.2";
    file.changing = "2 1 4";
    file.neighborhood = 1;
    file.locationSpecific = "1 0.5 0.25 1";
    file.seed = "0.1";
    Reading r(file.text());

    ASSERT_FALSE(r.ended) << r.message;
    // Worked values: demand types 0 0 1 give 2 demand types (highest type plus one); changing "2 1
    // 4" echoes the drivers 1 4 without the count; "1 0.5 0.25 1" turns the addition on with three
    // weights; seed 0.1 is echoed as 0.05, the value that replaces a seed out of range.
    const std::string expected = " demand file used: demand.in1\n region file used: region.fil\n"
                                 " number of cover types: 3\n number of regions: 1\n"
                                 " number of factors in 1 equation: 24\n total number of factors: 6\n"
                                 " grid specification (rows, columns): 20, 30\n"
                                 " cellsize:    6.2500000000\n"
                                 " xll and yll coordinates: 1500.500000, -250.250000"
                                 "\n land use/demand use types: 0 0 1 "
                                 "\n number of demand types: 2"
                                 "\n elasticity of land use types: 0.50 1.00 1.20 "
                                 "\n iteration mode: percentage"
                                 "\n maximum average difference in demand allowed: 0.350000"
                                 "\n maximum individual difference in demand allowed: 2.500000"
                                 "\n start: 2000 end: 2010 \n"
                                 " changing driver numbers: 1 4 "
                                 "\n output switch: 1\n"
                                 " region specific regression switch: 0\n"
                                 " random calculation of land use history: on   - maximum age: 12\n"
                                 " neighborhood functions: on\n"
                                 " location specific addition: on, weights: 0.50 0.25 1.00 "
                                 "\nseed for iteration: 0.050000 "
                                 "\n gridsize: 250.000000 \n\n";
    EXPECT_EQ(r.log, expected);

    const ModelState& s = r.state;
    EXPECT_EQ(s.maxDemandType, 1);
    EXPECT_EQ(s.changingDrivers[1], 4);
    EXPECT_FLOAT_EQ(s.elasticity[2], 1.2f);
    EXPECT_FLOAT_EQ(s.locationSpecificWeight[1], 0.25f);
    EXPECT_EQ(s.gridCellSize, 250.0f);
    EXPECT_EQ(s.xllCorner, 1500.5f);
    EXPECT_EQ(s.maxAge, 12);
    // The file gave 0.1, which is out of range, so 0.05 is stored.
    EXPECT_EQ(s.iterationSeed, 0.05f);
    // The log opens with the start time.
    std::string whole = readFile("log.fil");
    // rfind from position 0 matches only at the start, so this checks that the log begins with the
    // start line.
    EXPECT_EQ(whole.rfind("-- Start of simulation at: ", 0), 0u);
    EXPECT_NE(whole.find(" -- \n\n\n demand file used"), std::string::npos);
}

TEST(MainParameters, DimensionLimitsStopTheRunAfterTheWholeEcho)
{
    struct Case {
        const char* name;
        int types, regions, terms, drivers, rows, cols, neighborhood, locationSpecific;
        const char* exceeded; // nullptr: accepted
        // Only the row and column limits add the hint about --large-grids.
        bool advisesLargeGrids = false;
    };
    // Layer counts: the neighbourhood and the location-specific addition each add 4 here, where
    // there are 4 types, and any non-zero neighbourhood switch counts; 100 + 4 + 4 = 108 exceeds
    // 106, while 100 + 4 is taken, and 103 + 4 = 107 is refused naming only the layers switched
    // on.
    const Case cases[] = {
        {"all at their limits", 10, 1, 24, 106, 1440, 1070, 0, 0, nullptr},
        {"11 types", 11, 1, 24, 106, 1440, 1070, 0, 0, "11 land-use types, at most 10"},
        {"2 regions", 10, 2, 24, 106, 1440, 1070, 0, 0, "2 regions, at most 1"},
        {"25 terms", 10, 1, 25, 106, 1440, 1070, 0, 0, "25 factors in one equation, at most 24"},
        {"107 factors", 10, 1, 24, 107, 1440, 1070, 0, 0, "107 driving factors, at most 106"},
        {"1441 rows", 10, 1, 24, 106, 1441, 1070, 0, 0, "1441 rows, at most 1440", true},
        {"1071 columns", 10, 1, 24, 106, 1440, 1071, 0, 0, "1071 columns, at most 1070", true},
        {"100 + 4 neighbourhood layers", 4, 1, 24, 100, 10, 10, 1, 0, nullptr},
        {"100 + 4 location-specific layers", 4, 1, 24, 100, 10, 10, 0, 1, nullptr},
        {"100 + 4 + 4 layers", 4, 1, 24, 100, 10, 10, 1, 1,
         "108 grid layers for the driving factors, the neighbourhood and the location-specific layers, at most 106"},
        {"103 + 4 location-specific layers", 4, 1, 24, 103, 10, 10, 0, 1,
         "107 grid layers for the driving factors and the location-specific layers, at most 106"},
        {"influence-only switch counts as on", 4, 1, 24, 103, 10, 10, 2, 0,
         "107 grid layers for the driving factors and the neighbourhood layers, at most 106"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        MainFile file;
        file.types = c.types;
        file.regions = c.regions;
        file.terms = c.terms;
        file.drivers = c.drivers;
        file.rows = c.rows;
        file.cols = c.cols;
        file.neighborhood = c.neighborhood;
        std::string weights;
        // One weight per type, so the location-specific line matches the count in every case.
        for (int t = 0; t < c.types; ++t) weights += " 1";
        file.locationSpecific = c.locationSpecific ? "1" + weights : "0";
        Reading r(file.text());
        EXPECT_EQ(r.ended, c.exceeded != nullptr) << r.message;
        if (c.exceeded) {
            EXPECT_EQ(r.exitStatus, exitFatal);
            // Refusal comes only after the whole echo, which ends at the seed line; the grid size
            // line is not reached.
            EXPECT_TRUE(endsWith(r.log, std::string("\nseed for iteration: 0.050000 \n MAXIMUM DIMENSIONS of attribute "
                                                    "file EXCEEDED -- Exit (main.1: ") +
                                            c.exceeded + ")" +
                                            (c.advisesLargeGrids ? "\n larger grids run with --large-grids (in the "
                                                                   "window: Mode > Large grids), as far as memory "
                                                                   "allows"
                                                                 : "")))
                << r.log;
            EXPECT_TRUE(r.logged);
        } else {
            EXPECT_TRUE(endsWith(r.log, "\n gridsize: 250.000000 \n\n"));
        }
        // Switch 2 counts for the layer limit and is echoed as on.
        if (c.neighborhood == 2) {
            EXPECT_NE(r.log.find(" neighborhood functions: on\n"), std::string::npos);
        }
    }
}

TEST(MainParameters, RefusesValuesThatWouldOverrunATableOrDivideByZero)
{
    struct Case {
        const char* name;
        std::function<void(MainFile&)> change;
        const char* problem;
    };
    // The limits these refusals show: counts at least 1 and cell area above 0, demand types 0 to 9
    // whatever the number of types, at most 24 changing drivers each from 0 to drivers - 1 (0 to 5
    // with 6), a maximum age of at least 1 with random ages, at most 100 years from start to end,
    // and regions with region-specific regression.
    const Case cases[] = {
        {"no land-use type", [](MainFile& f) { f.types = 0; }, "number of land-use types below 1"},
        {"no driving factor", [](MainFile& f) { f.drivers = 0; }, "number of driving factors below 1"},
        {"no rows", [](MainFile& f) { f.rows = 0; }, "number of rows below 1"},
        {"negative columns", [](MainFile& f) { f.cols = -3; }, "number of columns below 1"},
        {"zero cell area", [](MainFile& f) { f.cellArea = "0"; }, "cell area not above 0"},
        {"demand type 10", [](MainFile& f) { f.demandTypes = "0 10 1"; },
         "demand type 10 of land-use type 1 outside 0 to 9"},
        {"negative demand type", [](MainFile& f) { f.demandTypes = "-1 0 1"; },
         "demand type -1 of land-use type 0 outside 0 to 9"},
        {"25 changing drivers",
         [](MainFile& f) {
             f.changing = "25";
             // 25 in the count and 25 driver numbers, so the file stays complete and only the
             // limit is broken.
             for (int i = 0; i < 25; ++i) f.changing += " 1";
         },
         "25 changing drivers, more than 24"},
        {"changing driver beyond the factors", [](MainFile& f) { f.changing = "2 1 6"; },
         "changing driver 6 outside 0 to 5"},
        {"negative changing driver", [](MainFile& f) { f.changing = "1 -1"; }, "changing driver -1 outside 0 to 5"},
        {"random ages up to 0", [](MainFile& f) { f.history = "1 0"; }, "maximum age 0 below 1 with random ages"},
        {"101 simulated years", [](MainFile& f) { f.years = "2000 2101"; }, "101 simulated years, more than 100"},
        {"region-specific regression without regions",
         [](MainFile& f) {
             f.regions = 0;
             f.regionSpecific = 1;
         },
         "region-specific regression with a number of regions below 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        MainFile file;
        c.change(file);
        Reading r(file.text());
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.exitStatus, exitFatal);
        // These problems are reported after the full echo, and unlike the dimension limits not
        // under MAXIMUM DIMENSIONS.
        EXPECT_NE(r.log.find("\nseed for iteration: "), std::string::npos) << "the echo is complete";
        EXPECT_TRUE(endsWith(r.log, std::string("\n ERROR in main.1: ") + c.problem)) << r.log;
        EXPECT_EQ(r.log.find("MAXIMUM DIMENSIONS"), std::string::npos);
    }
    // 100 simulated years are the most the tables hold.
    WorkingDirectory dir;
    MainFile file;
    // 2100 - 2000 = 100, the limit itself, is taken.
    file.years = "2000 2100";
    EXPECT_FALSE(Reading(file.text()).ended);
}

TEST(MainParameters, ShortOrMalformedFileIsRefusedNamingTheItem)
{
    WorkingDirectory dir;
    {
        // The text stops after the years, so reading fails at item 17, the number of changing
        // drivers.
        Reading r("3 1 24 6\n20 30\n6.25 0 0\n0 0 1\n0.5 0.5 0.5\n0 1 1\n2000 2010\n");
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.exitStatus, exitFatal);
        EXPECT_NE(r.message.find("main.1"), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("item 17 (number of changing drivers)"), std::string::npos) << r.message;
        // The items are echoed only once all are read.
        EXPECT_TRUE(endsWith(r.log, " region file used: region.fil\n" +
                                        std::string("\n\n ERROR: file main.1 ends before item 17 (number of changing "
                                                    "drivers) (an integer expected)\n")))
            << r.log;
    }
    {
        MainFile file;
        // The letter O in place of a zero in the column count, so the item is found but is not an
        // integer.
        Reading r(file.text().replace(file.text().find("20 30"), 5, "20 3O"));
        ASSERT_TRUE(r.ended);
        EXPECT_NE(r.message.find("line 2: an integer expected for item 6 (number of columns), found \"3O\""),
                  std::string::npos)
            << r.message;
    }
    {
        MainFile file;
        file.cellArea = "inf";
        Reading r(file.text());
        ASSERT_TRUE(r.ended);
        EXPECT_NE(r.message.find("item 7 (cell area), found \"inf\""), std::string::npos) << r.message;
    }
}

TEST(MainParameters, MissingFileEndsTheRunWithoutALogLine)
{
    WorkingDirectory dir;
    ModelState state;
    state.demandFileName = "demand.in1";
    state.regionFileName = "region.fil";
    openTestLog(state);
    // The message is returned to the caller rather than written to the log, which keeps only the
    // two file-name lines.
    RunOutcome ended = expectRunFailure(state, [&] { readMainParameters(state, state); });
    EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
    EXPECT_EQ(ended.message, "no file: main.1 (the main parameter file cannot be opened)");
    EXPECT_FALSE(ended.logged) << "the log does not hold the message";
    std::string log = readFile("log.fil");
    EXPECT_TRUE(endsWith(log, " demand file used: demand.in1\n region file used: region.fil\n")) << log;
}

TEST(MainParameters, SeedOutsideItsRangeIsReplaced)
{
    // Seeds from 0.001 up to just below 0.1 are kept; 0.0005, 0.1, 0.2, 0 and -0.01 become 0.05.
    const std::pair<const char*, float> cases[] = {
        {"0.05", 0.05f},   {"0.001", 0.001f}, {"0.0005", 0.05f}, {"0.2", 0.05f},
        {"0", 0.05f},      {"-0.01", 0.05f},  {"0.1", 0.05f},    {"0.09999", 0.09999f},
    };
    for (const auto& [entry, expected] : cases) {
        SCOPED_TRACE(entry);
        WorkingDirectory dir;
        MainFile file;
        file.seed = entry;
        Reading r(file.text());
        ASSERT_FALSE(r.ended);
        EXPECT_EQ(r.state.iterationSeed, expected);
    }
}

TEST(MainParameters, FieldsThatAreNotReadKeepThePreviousRunsValues)
{
    WorkingDirectory dir;
    ModelState state;
    MainFile first;
    first.history = "1 7";
    first.locationSpecific = "1 0.5 0.25 1";
    // The temporary Reading fills state; the second reading below starts from what it left.
    Reading(first.text(), &state);
    ASSERT_EQ(state.maxAge, 7);

    MainFile second;
    // Mode 0 carries no maximum age, so the 1 after it is read as the neighbourhood switch and
    // maxAge keeps 7 from the first run.
    second.history = "0";
    second.neighborhood = 1;
    // Switched off, so no weights are read and the first run's 0.25 stays in place.
    second.locationSpecific = "0";
    Reading r(second.text(), &state);
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_EQ(state.historyMode, 0);
    EXPECT_EQ(state.maxAge, 7);
    EXPECT_EQ(state.neighborhoodSwitch, 1) << "the number after the history mode is the neighbourhood switch";
    EXPECT_FLOAT_EQ(state.locationSpecificWeight[1], 0.25f);
    EXPECT_NE(r.log.find(" random calculation of land use history: off\n"), std::string::npos);
    EXPECT_NE(r.log.find(" location specific addition: off\nseed"), std::string::npos);
}

TEST(MainParameters, DerivedValues)
{
    WorkingDirectory dir;
    {
        MainFile file; // demand types all 0
        Reading r(file.text());
        EXPECT_EQ(r.state.maxDemandType, 0);
        EXPECT_NE(r.log.find("\n number of demand types: 1"), std::string::npos);
    }
    {
        MainFile file;
        file.iteration = "3 0.35 2.5";
        Reading r(file.text());
        EXPECT_NE(r.log.find("\n iteration mode: absolute\n"), std::string::npos);
    }
    {
        MainFile file;
        file.history = "2 4";
        Reading r(file.text());
        EXPECT_NE(r.log.find(" random calculation of land use history: randomizer on   - maximum age: 4\n"),
                  std::string::npos);
        // Compared with a default-constructed generator's first output: equal only if
        // readMainParameters did not seed state.random.
        std::mt19937 unseeded;
        EXPECT_EQ(r.state.random(), unseeded()) << "the run seeds the generator, not the reader";
    }
    {
        MainFile file;
        file.history = "1 4";
        Reading r(file.text());
        std::mt19937 unseeded;
        EXPECT_EQ(r.state.random(), unseeded()) << "history mode 1 keeps the default seed";
    }
}

} // namespace
} // namespace orvane::test

namespace orvane::test {
namespace {

// Every key of --set is accepted, and documented in the table of the items
// of main.1.
TEST(MainParameterOverrides, EveryKeyIsTakenAndDocumented)
{
    // Each key must have a row of its own in the table of docs/files.md, found as | `key` |.
    const std::string documentation = readFile(std::string(ORVANE_SOURCE_DIR) + "/docs/files.md");
    const std::vector<std::string> keys = parameterOverrideKeys();
    // 26 keys in all; a new key changes this count and needs a documented row.
    EXPECT_EQ(keys.size(), 26u);
    for (std::string key : keys) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(contains(documentation, "| `" + key + "` |"));
        // A key ending in .N stands for an indexed family; N becomes 1 so it can be checked like a
        // plain key.
        if (key.size() > 2 && key.compare(key.size() - 2, 2, ".N") == 0) key.replace(key.size() - 1, 1, "1");
        // parameterOverrideProblem checks the value alone: "1" gives an empty message, "one" a
        // non-empty one.
        EXPECT_EQ(parameterOverrideProblem({key, "1"}), "");
        EXPECT_NE(parameterOverrideProblem({key, "one"}), "");
    }
}

// The items a run uses: a count given anew takes as many values of its
// lists, the values given replace those read, and what main.1 does not hold
// must be given.
TEST(MainParameterOverrides, ListsFollowTheirCounts)
{
    // Items as main.1 gave them: 2 types, 2 changing drivers 3 and 4, history mode 0 and so no
    // maximum age.
    MainParameterItems read;
    read.numLandUseTypes = 2;
    read.demandTypeOf = {0, 1};
    read.elasticity = {0.5f, 0.25f};
    read.numChangingDrivers = 2;
    read.changingDrivers = {3, 4};
    read.historyMode = 0;

    struct Case {
        std::vector<ParameterOverride> overrides;
        std::vector<int> demandTypes;
        std::vector<float> elasticities;
        std::vector<int> changingDrivers;
        std::vector<float> weights;
        std::string refused; // part of the message; empty: taken
    };
    // Worked cases: types=1 cuts both per-type lists to one value; changing.drivers=0 empties the
    // drivers; counts apply before indexed values whatever their order, so changing.driver.2 is
    // refused once the count is 1; changing drivers count from 1 and land-use types from 0; a
    // larger count needs a value for every new index in each list; weights need the addition
    // switched on in the same set.
    const Case cases[] = {
        {{{"elasticity.1", "0.75"}}, {0, 1}, {0.5f, 0.75f}, {3, 4}, {}, ""},
        {{{"types", "1"}}, {0}, {0.5f}, {3, 4}, {}, ""},
        {{{"changing.drivers", "0"}}, {0, 1}, {0.5f, 0.25f}, {}, {}, ""},
        {{{"changing.driver.2", "7"}, {"changing.drivers", "1"}}, {}, {}, {}, {},
         "--set changing.driver.2=7: no changing driver 2 in this run (1 to 1)"},
        {{{"changing.driver.2", "7"}}, {0, 1}, {0.5f, 0.25f}, {3, 7}, {}, ""},
        {{{"types", "3"}, {"demand.type.2", "2"}, {"elasticity.2", "1"}}, {0, 1, 2}, {0.5f, 0.25f, 1.0f}, {3, 4}, {},
         ""},
        {{{"types", "3"}, {"demand.type.2", "2"}}, {}, {}, {}, {}, "main.1 holds no elasticity.2"},
        {{{"location.specific.switch", "1"}, {"location.specific.weight.0", "2"},
          {"location.specific.weight.1", "-1.5"}},
         {0, 1}, {0.5f, 0.25f}, {3, 4}, {2.0f, -1.5f}, ""},
        {{{"location.specific.weight.0", "2"}}, {}, {}, {}, {},
         "--set location.specific.weight.0=2: the location-specific addition is off in this run"},
        {{{"history.mode", "1"}}, {}, {}, {}, {}, "main.1 gives no maximum age"},
        {{{"elasticity.2", "0.5"}}, {}, {}, {}, {}, "--set elasticity.2=0.5: no land-use type 2 in this run (0 to 1)"},
        {{{"year.end", "2020.0"}}, {}, {}, {}, {}, "--set year.end=2020.0: 2020.0 is not an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overrides.front().key + "=" + c.overrides.front().value);
        // A fresh copy each time, so no case sees another's overrides.
        MainParameterItems items = read;
        if (!c.refused.empty()) {
            const Error error = expectError([&] { applyParameterOverrides(items, c.overrides); });
            EXPECT_TRUE(contains(error.message(), c.refused)) << error.message();
            // Refusals name main.1 as their file, even though they come from --set.
            EXPECT_EQ(error.file(), "main.1");
            continue;
        }
        applyParameterOverrides(items, c.overrides);
        EXPECT_EQ(items.demandTypeOf, c.demandTypes);
        EXPECT_EQ(items.elasticity, c.elasticities);
        EXPECT_EQ(items.changingDrivers, c.changingDrivers);
        EXPECT_EQ(items.locationSpecificWeight, c.weights);
    }
    // A maximum age given with random ages is taken; scalars of every kind.
    MainParameterItems items = read;
    applyParameterOverrides(items, {{"history.mode", "2"}, {"max.age", "9"}, {"cell.area", "6.25"},
                                    {"iteration.seed", "0.02"}, {"year.start", "1990"}});
    EXPECT_EQ(items.historyMode, 2);
    EXPECT_EQ(items.maxAge, 9);
    // 6.25 is exact in binary, so an exact comparison holds.
    EXPECT_EQ(items.cellArea, 6.25);
    EXPECT_EQ(items.iterationSeed, 0.02f);
    EXPECT_EQ(items.startYear, 1990);
    // Overrides joined as key=value with ", " between them, in the order given.
    EXPECT_EQ(parameterOverridesText({{"elasticity.3", "0.8"}, {"year.end", "2020"}}), "elasticity.3=0.8, year.end=2020");
}

} // namespace
} // namespace orvane::test
