/*
 * Exercises the readers of alloc1.reg (location regression) and alloc2.reg (neighbourhood
 * regression). An entry is a land-use type, a constant and a term count m, followed by m pairs of
 * a coefficient and a driving factor or land-use type. Entries may come in any order and span
 * lines, but each type needs exactly one entry. The readers echo entries to the log in file order
 * and file the tables by type. Each error names the file, the line and the offending value, and
 * ends the run fatally with the log closed.
 */
#include "io/RegressionParameters.h"

#include "model/Error.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::closeAndReadLog;
using test::expectError;
using test::expectRunFailure;
using test::openTestLog;
using test::WorkingDirectory;
using test::writeFile;

// Each header is logged before the file is opened, so it comes before any "no file" message.
const std::string locationHeader = "\n regression parameters: \n";
const std::string neighborhoodHeader = "\n regression parameters neighborhood functions: \n";

// The two readers of the regression files on a whole state.
void readLocationEquations(ModelState& s) { readRegressionParameters(s, s, s); }
// Both wrappers pass the same state as all three arguments, so they fit the
// std::function<void(ModelState&)> that the fixture and the case tables take.
void readNeighborhoodEquations(ModelState& s) { readNeighborhoodRegression(s, s, s); }

// Three land-use types, five driving factors, one region.
class RegressionParametersTest : public ::testing::Test {
protected:
    // Defaults: three types, five driving factors, one region and region switch 0. The log opens
    // in the fixture's directory.
    void SetUp() override
    {
        s.numLandUseTypes = 3;
        s.numRegions = 1;
        s.numDrivers = 5;
        s.regionSpecificRegression = 0;
        openTestLog(s);
    }

    // Runs the reader expecting an Error, and ends the run with it;
    // returns the log it left.
    std::string expectFatal(const std::function<void(ModelState&)>& reader)
    {
        // The checks confirm a fatal exit with the message logged and the log file already closed,
        // so the text read back is complete.
        RunOutcome ended = expectRunFailure(s, [&] { reader(s); });
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        EXPECT_TRUE(ended.logged);
        EXPECT_EQ(s.logFile, nullptr) << "the log must be closed";
        return test::readFile("log.fil");
    }

    // Declared before s, so the directory outlives the state and its log.
    WorkingDirectory dir;
    ModelState s;
};

TEST_F(RegressionParametersTest, EntriesInAnyOrderGiveTheSameTablesAndEchoInFileOrder)
{
    struct Case {
        const char* name;
        std::string file;
        std::string echo;
    };
    // The echo format is type, constant with six decimals and term count m.
    const std::string loc2 = "loc:  2  -1.500000  2 \n";
    const std::string loc1 = "loc:  1  0.750000  0 \n";
    const std::string loc0 = "loc:  0  2.000000  1 \n";
    // In the first entry, type 2 has constant -1.5 and two terms, (0.25, factor 4) and (-3.5,
    // factor 0). The second case gives the same entries split across lines, with no final newline,
    // to show that tokens are read regardless of line breaks.
    const std::vector<Case> cases = {
        {"descending", "2 -1.5 2 0.25 4 -3.5 0\n1 0.75 0\n0 2 1 1.0 3\n", loc2 + loc1 + loc0},
        {"ascending, entries split over lines", "0 2\n1\n1.0 3 1 0.75 0 2\n-1.5 2 0.25 4\n-3.5 0", loc0 + loc1 + loc2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory and state per case keep each case's file and log apart.
        WorkingDirectory caseDir;
        ModelState state;
        state.numLandUseTypes = 3;
        state.numRegions = 1;
        state.numDrivers = 5;
        openTestLog(state);
        writeFile("alloc1.reg", c.file);

        readRegressionParameters(state, state, state);

        EXPECT_EQ(closeAndReadLog(state), locationHeader + c.echo);
        EXPECT_DOUBLE_EQ(state.regressionConstant[0][0], 2.0);
        EXPECT_EQ(state.regressionFactorCount[0][0], 1);
        EXPECT_FLOAT_EQ(state.regressionCoefficient[0][0][0], 1.0f);
        EXPECT_EQ(state.regressionFactor[0][0][0], 3);
        // m = 0: the equation is the constant alone.
        EXPECT_DOUBLE_EQ(state.regressionConstant[0][1], 0.75);
        EXPECT_EQ(state.regressionFactorCount[0][1], 0);
        EXPECT_DOUBLE_EQ(state.regressionConstant[0][2], -1.5);
        EXPECT_EQ(state.regressionFactorCount[0][2], 2);
        EXPECT_FLOAT_EQ(state.regressionCoefficient[0][2][0], 0.25f);
        EXPECT_EQ(state.regressionFactor[0][2][0], 4);
        EXPECT_FLOAT_EQ(state.regressionCoefficient[0][2][1], -3.5f);
        EXPECT_EQ(state.regressionFactor[0][2][1], 0);
        // The neighbourhood tables are not touched.
        EXPECT_EQ(state.neighborhoodFactorCount[0][2], 0);
    }
}

TEST_F(RegressionParametersTest, NeighborhoodTermsNameTheLayerOfTheirType)
{
    // In alloc2.reg the second number of each term is a land-use type. The neighbourhood echo ends
    // in two spaces, where the location echo ends in one.
    writeFile("alloc2.reg", "2 0 1 2.0 2\n"
                            "0 0.5 1 2.0 2\n"
                            "1 -0.25 3 1.0 0 0.5 1 0.125 2\n");

    readNeighborhoodRegression(s, s, s);

    EXPECT_EQ(closeAndReadLog(s), neighborhoodHeader + "nbh:  2  0.000000  1  \n"
                                                       "nbh:  0  0.500000  1  \n"
                                                       "nbh:  1  -0.250000  3  \n");
    // Type v is stored as v + numDrivers: type 2 with five driving factors is 7.
    EXPECT_EQ(s.neighborhoodFactor[0][0][0], 7);
    EXPECT_EQ(s.neighborhoodFactor[0][2][0], 7);
    // Type 1's three terms name types 0, 1 and 2, which are stored as 5, 6 and 7.
    EXPECT_EQ(s.neighborhoodFactor[0][1][0], 5);
    EXPECT_EQ(s.neighborhoodFactor[0][1][1], 6);
    EXPECT_EQ(s.neighborhoodFactor[0][1][2], 7);
    EXPECT_FLOAT_EQ(s.neighborhoodCoefficient[0][1][2], 0.125f);
    EXPECT_DOUBLE_EQ(s.neighborhoodConstant[0][1], -0.25);
    EXPECT_EQ(s.neighborhoodFactorCount[0][1], 3);
    // Reading alloc2.reg leaves the location tables untouched.
    EXPECT_EQ(s.regressionFactorCount[0][1], 0);
}

TEST_F(RegressionParametersTest, OneBlockWhateverTheRegionSwitch)
{
    // With switch 2 and no regions set, the one block is still read.
    for (int numRegions : {0, 1}) {
        SCOPED_TRACE(numRegions);
        WorkingDirectory caseDir;
        ModelState state;
        state.numLandUseTypes = 2;
        state.numDrivers = 1;
        state.numRegions = numRegions;
        state.regionSpecificRegression = 2;
        openTestLog(state);
        writeFile("alloc1.reg", "1 3.5 0\n0 1.5 0\n");

        readRegressionParameters(state, state, state);

        // Entries go into block 0 whether numRegions is 0 or 1.
        EXPECT_EQ(closeAndReadLog(state), locationHeader + "loc:  1  3.500000  0 \nloc:  0  1.500000  0 \n");
        EXPECT_DOUBLE_EQ(state.regressionConstant[0][0], 1.5);
        EXPECT_DOUBLE_EQ(state.regressionConstant[0][1], 3.5);
    }
}

TEST_F(RegressionParametersTest, MissingFileLeavesTheHeaderBeforeTheMessage)
{
    struct Case {
        const char* name;
        std::function<void(ModelState&)> reader;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"alloc1.reg", readLocationEquations, locationHeader + "no file: alloc1.reg"},
        {"alloc2.reg", readNeighborhoodEquations, neighborhoodHeader + "no file: alloc2.reg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // expectFatal leaves the log closed, so each case opens it again.
        openTestLog(s);
        EXPECT_EQ(expectFatal(c.reader), c.log);
    }
}

TEST_F(RegressionParametersTest, NeighborhoodTypeBeyondTheLastTypeStopsAfterTheEarlierEntries)
{
    writeFile("alloc2.reg", "0 0.5 1 2.0 2\n"
                            "1 0.1 2 1.0 0 1.0 3\n"
                            "2 0 0\n");

    // Type 1's second term names type 3 while the types end at 2. Its entry is not echoed, because
    // only finished entries are echoed.
    std::string log = expectFatal(readNeighborhoodEquations);

    EXPECT_EQ(log, neighborhoodHeader + "nbh:  0  0.500000  1  \n"
                                        "/n/n ERROR: attribute value in neighborhood regression (alloc2.reg) exceeds "
                                        "number of land covers (line 2: land-use type 3 in term 2 of land-use type "
                                        "1; the types are 0 to 2)");
    // The entry completed before the failure stays in the tables.
    EXPECT_EQ(s.neighborhoodFactor[0][0][0], 7);
    // Term 1 of the failing entry (type 0, stored as 0 + 5) is in the table too, because terms are
    // stored as they are read.
    EXPECT_EQ(s.neighborhoodFactor[0][1][0], 5);
}

TEST_F(RegressionParametersTest, MalformedFilesAreRefusedWithFileAndProblem)
{
    struct Case {
        const char* name;
        bool neighborhood;
        std::string file;
        std::string log; // after the header
    };
    const std::string loc0 = "loc:  0  1.000000  0 \n";
    const std::vector<Case> cases = {
        {"type beyond the last", false, "0 1 0\n3 1 0\n2 1 0\n",
         loc0 + "\n\n ERROR: file alloc1.reg, line 2: land-use type 3 of entry 2 outside 0 to 2\n"},
        {"negative type", false, "-1 1 0\n",
         "\n\n ERROR: file alloc1.reg, line 1: land-use type -1 of entry 1 outside 0 to 2\n"},
        {"type twice, another missing", false, "0 1 0\n2 1 0\n0 1 0\n",
         loc0 + "loc:  2  1.000000  0 \n"
                "\n\n ERROR: file alloc1.reg, line 3: land-use type 0 listed twice; every land-use type needs "
                "exactly one entry\n"},
        {"25 terms", false, "0 1 0\n1 1\n25",
         loc0 + "\n\n ERROR: file alloc1.reg, line 3: number of terms 25 of land-use type 1 outside 0 to 24\n"},
        {"negative term count", false, "0 1 -1\n",
         "\n\n ERROR: file alloc1.reg, line 1: number of terms -1 of land-use type 0 outside 0 to 24\n"},
        {"driving factor beyond the last", false, "0 1 0\n1 1 2 0.5 4 0.5 5\n",
         loc0 + "\n\n ERROR: file alloc1.reg, line 2: driving factor 5 in term 2 of land-use type 1 outside 0 to 4\n"},
        {"negative driving factor", false, "0 1 1 0.5 -1\n",
         "\n\n ERROR: file alloc1.reg, line 1: driving factor -1 in term 1 of land-use type 0 outside 0 to 4\n"},
        {"negative neighbourhood type", true, "0 1 1 0.5 -1\n",
         "\n\n ERROR: file alloc2.reg, line 1: negative land-use type -1 in term 1 of land-use type 0\n"},
        {"neighbourhood type twice", true, "1 1 0\n1 1 0\n",
         "nbh:  1  1.000000  0  \n"
         "\n\n ERROR: file alloc2.reg, line 2: land-use type 1 listed twice; every land-use type needs exactly one "
         "entry\n"},
        {"file ends early", false, "0 1 0\n1 1 0\n",
         loc0 + "loc:  1  1.000000  0 \n"
                "\n\n ERROR: file alloc1.reg ends before the land-use type of entry 3 (an integer expected)\n"},
        {"file ends inside a term", true, "0 1 1 0.5",
         "\n\n ERROR: file alloc2.reg ends before the land-use type of term 1 of land-use type 0 (an integer "
         "expected)\n"},
        {"constant not a number", false, "0 1 0\n1 x 0\n",
         loc0 + "\n\n ERROR: file alloc1.reg, line 2: a number expected for the constant of land-use type 1, found "
                "\"x\"\n"},
        {"driving factor not an integer", false, "0 1 1 0.5 2.0\n",
         "\n\n ERROR: file alloc1.reg, line 1: an integer expected for the driving factor of term 1 of land-use type "
         "0, found \"2.0\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory caseDir;
        ModelState state;
        state.numLandUseTypes = 3;
        state.numRegions = 1;
        state.numDrivers = 5;
        openTestLog(state);
        // The flag picks both the file name and, in the callback below, the reader.
        writeFile(c.neighborhood ? "alloc2.reg" : "alloc1.reg", c.file);

        RunOutcome ended = expectRunFailure(state, [&] {
            if (c.neighborhood)
                readNeighborhoodRegression(state, state, state);
            else
                readRegressionParameters(state, state, state);
        });

        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        EXPECT_TRUE(ended.logged);
        // Every case's log begins with the header of its reader, followed by the echoes of the
        // entries finished before the error.
        EXPECT_EQ(test::readFile("log.fil"), (c.neighborhood ? neighborhoodHeader : locationHeader) + c.log);
    }
}

} // namespace
} // namespace orvane
