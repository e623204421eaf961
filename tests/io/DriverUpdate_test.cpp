/*
 * Tests updateChangingDrivers. For each listed changing driver it takes that year's map
 * sc1grN.<year>, or a grid given in memory under that name, puts its values into the driver's
 * layer and replaces the base file sc1grN.fil with it. Each test builds a Model in a fresh working
 * directory, sets yearIndex and calls the function once per year. Results are checked through the
 * layer cells, the files left behind and the text of the test log. Failures are caught with
 * expectRunFailure, which gives the file and cell reported and how the run ended.
 */
#include "io/DriverUpdate.h"

#include "model/Grids.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace orvane::test {
namespace {

// Text the update writes to the log before the numbers of the drivers it handles; the expected
// logs below follow it with each number and a space.
const char* const updateLine = "\n update of driving factor files for drivers: ";

// A model of 1 x 2 cells with 8 driving factors, grids allocated, log open.
struct Model {
    // Declared before state, so the working directory is made before the state and destroyed after
    // it.
    WorkingDirectory dir;
    ModelState state;

    // changing is copied into changingDrivers in order, duplicates included. A lowest above 0
    // turns on the meta-model mode, in which layer slots count from that driver number.
    explicit Model(std::initializer_list<int> changing, int lowest = 0)
    {
        state.numRows = 1;
        state.numCols = 2;
        state.numLandUseTypes = 2;
        state.numDrivers = 8;
        state.lowestDriverNumber = lowest;
        state.metaModelMode = lowest > 0 ? 1 : 0;
        for (int n : changing)
            state.changingDrivers[state.numChangingDrivers++] = n;
        // Allocates the layers for the 1 x 2 cells before the log is opened.
        allocateGrids(state, state, state);
        openTestLog(state);
    }
    // slot is the layer index, the driver number less lowestDriverNumber; col is the column of the
    // single row.
    float cell(int slot, int col) { return state.driverLayers[slot].data()[col]; }
};

TEST(UpdateChangingDrivers, YearlyFileReplacesBaseFileAndLayer)
{
    Model m({5});
    m.state.outputSwitch = 1;
    m.state.gridCellSize = 1;
    // The last header line and every row end in CRLF, so the reader must take both kinds of line
    // end.
    const std::string header = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\r\n";
    writeFile("sc1gr5.fil", header + "0 0\n");
    // Year n holds n.5 and -n; for example, year 2 gives "2.5 -2".
    for (int year = 1; year <= 3; ++year)
        writeFile("sc1gr5." + std::to_string(year),
                  header + std::to_string(year) + ".5 -" + std::to_string(year) + "\r\n");

    for (int year = 1; year <= 3; ++year) {
        SCOPED_TRACE(year);
        m.state.yearIndex = year;
        updateChangingDrivers(m.state);
        // The base file becomes a byte-for-byte copy of the year's file, header and CRLF included.
        EXPECT_EQ(readFile("sc1gr5.fil"), readFile("sc1gr5." + std::to_string(year)));
        EXPECT_EQ(m.cell(5, 0), float(year) + 0.5f);
        EXPECT_EQ(m.cell(5, 1), -float(year));
    }
    // The base file is replaced under the temporary name sc1gr5.fil.orvane-tmp, and nothing is
    // left under it after the three years.
    EXPECT_FALSE(fileExists("sc1gr5.fil.orvane-tmp"));
    // Each call writes one update line naming driver 5.
    const std::string once = std::string(updateLine) + "5 \n";
    EXPECT_EQ(closeAndReadLog(m.state), once + once + once);
}

// A yearly map given in memory stands for its file: its values go into the
// layer and the copy sc1grN.fil is a text grid that reads back as them; a
// faulty one leaves the copy of the year before.
TEST(UpdateChangingDrivers, YearlyGridInMemoryReplacesLayerAndCopy)
{
    Model m({5});
    // No file sc1gr5.2: the grid stands for it.
    const double year2[] = {1.25, -1e-7};
    // The NaN at row 0, column 0 makes year 3 fail at that cell.
    const double faulty[] = {std::nan(""), 2.0};
    // Two 1 x 2 float64 grids, named after the yearly files they stand for.
    m.state.gridsInMemory = {{"sc1gr5.2", 1, 2, GridInMemory::CellType::float64, year2, std::nullopt},
                             {"sc1gr5.3", 1, 2, GridInMemory::CellType::float64, faulty, std::nullopt}};
    m.state.yearIndex = 2;
    updateChangingDrivers(m.state);
    EXPECT_EQ(m.cell(5, 0), 1.25f);
    // -1e-7 is rounded to the nearest float when it goes into the layer.
    EXPECT_EQ(m.cell(5, 1), float(-1e-7));
    // float(-1e-7) is -1.00000001e-07: its shortest decimal.
    EXPECT_EQ(readFile("sc1gr5.fil"), "1.25\n -0.0000001\n ");

    m.state.yearIndex = 3;
    // Year 3 fails before the base file is written, so the base file keeps year 2's copy.
    const RunOutcome ended = expectRunFailure(m.state, [&] { updateChangingDrivers(m.state); });
    // The failure names the in-memory name, not the base file.
    EXPECT_EQ(ended.file, "sc1gr5.3");
    EXPECT_EQ(ended.place.row, 0);
    EXPECT_EQ(ended.place.column, 0);
    EXPECT_EQ(readFile("sc1gr5.fil"), "1.25\n -0.0000001\n ");
}

TEST(UpdateChangingDrivers, DriversBelowTheLowestAreSkippedInAMetaModelRun)
{
    // With lowest 4, driver 2 has no layer. Driver 6 is listed twice and lands in slot 2 (6 - 4).
    Model m({2, 6, 6}, 4);
    writeFile("sc1gr2.1", "9 9\n");
    writeFile("sc1gr6.1", "6 7\n");
    m.state.yearIndex = 1;
    updateChangingDrivers(m.state);
    // Driver 2 is skipped: its yearly file is not copied and its number is not logged.
    EXPECT_FALSE(fileExists("sc1gr2.fil"));
    EXPECT_EQ(readFile("sc1gr6.fil"), "6 7\n");
    EXPECT_EQ(m.cell(2, 0), 6.0f);
    EXPECT_EQ(m.cell(2, 1), 7.0f);
    // "6 6" shows that the duplicate is handled a second time.
    EXPECT_EQ(closeAndReadLog(m.state), std::string(updateLine) + "6 6 \n");
}

TEST(UpdateChangingDrivers, NoChangingDriversDoesNothing)
{
    // An empty list writes not even the update line.
    Model m({});
    m.state.yearIndex = 1;
    updateChangingDrivers(m.state);
    EXPECT_EQ(closeAndReadLog(m.state), "");
}

TEST(UpdateChangingDrivers, FailuresLeaveTheBaseFileOfTheFailingDriverAsItWas)
{
    struct Case {
        const char* name;
        std::function<void()> prepare; // year 2 of drivers 3 and 5
        std::string expectedLog;
    };
    // In every case the log names both drivers before the error text of driver 5.
    const std::string start = std::string(updateLine) + "3 5 ";
    const Case cases[] = {
        {"missing yearly file", [] { writeFile("sc1gr3.2", "3.2 3.2\n"); },
         start + "\n\n\n\n NO NEW FILE sc1gr5.2 \n\n"},
        {"short yearly file",
         [] {
             writeFile("sc1gr3.2", "3.2 3.2\n");
             writeFile("sc1gr5.2", "5.2\n");
         },
         start + "\n\n ERROR: file sc1gr5.2 holds too few values: it ends before row 0, column 1 "
                 "(counted from 0; a grid of 1 x 2 values expected)\n"},
        {"base file cannot be replaced",
         [] {
             writeFile("sc1gr3.2", "3.2 3.2\n");
             writeFile("sc1gr5.2", "5.2 5.2\n");
             // A directory under the temporary name keeps sc1gr5.fil from being replaced.
             std::filesystem::create_directory("sc1gr5.fil.orvane-tmp");
         },
         start + "\n\n\n\n\n ERROR: sc1gr5.fil (its temporary name sc1gr5.fil.orvane-tmp is held by a directory) "
                 "\n\n\n\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory and fixture, so no file of one case reaches the next.
        Model m({3, 5});
        writeFile("sc1gr3.fil", "3.1 3.1\n");
        writeFile("sc1gr5.fil", "5.1 5.1\n");
        c.prepare();
        m.state.yearIndex = 2;
        RunOutcome ended = expectRunFailure(m.state, [&] { updateChangingDrivers(m.state); });
        // Every failure here ends the run with the fatal status, after writing to the log.
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        EXPECT_TRUE(ended.logged);
        EXPECT_EQ(readFile("log.fil"), c.expectedLog);
        // The driver handled before keeps its new file; the failing one its old.
        EXPECT_EQ(readFile("sc1gr3.fil"), "3.2 3.2\n");
        EXPECT_EQ(readFile("sc1gr5.fil"), "5.1 5.1\n");
    }
}

} // namespace
} // namespace orvane::test
