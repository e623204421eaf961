/*
 * Tests the two readers of allow.txt. readConversionMatrix stores the type-by-type matrix of
 * codes, echoes each row to the log and sets autonomousChangePresent; findLowestDriverNumber scans
 * the same codes only for the lowest driving-factor code. Both read values in order regardless of
 * line breaks, and both refuse bad, short, surplus or out-of-range input. Each case builds a
 * MatrixRun, a fresh working directory and state with its own log and allow.txt, so cases share no
 * files. A refused read throws an Error, and expectFatal ends the run with it and returns what
 * log.fil then holds.
 */
#include "io/ConversionMatrix.h"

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

// readConversionMatrix logs this text before echoing the rows; the bottom-up line follows the rows
// only when an autonomous change code was read.
const std::string matrixHeader = "\n allowed changes matrix\n";
const std::string bottomUpLine =
    "\n - demand may be modified by bottom up interactions as specified in the change matrix - \n";

// A fresh state of three land-use types and eight driving factors, with its
// own working directory and log.
// The two readers of allow.txt on a whole state.
void readMatrix(ModelState& s) { readConversionMatrix(s, s, s); }
// Both wrappers pass one state as all three arguments, so they fit in one braced list of plain
// functions and can be compared by address to choose the expected log.
void findLowestDriver(ModelState& s) { findLowestDriverNumber(s, s, s); }

struct MatrixRun {
    // The default of eight driving factors makes factor numbers 0 to 7 valid.
    MatrixRun(const std::string& allow, int numDrivers = 8)
    {
        state.numLandUseTypes = 3;
        state.numDrivers = numDrivers;
        openTestLog(state);
        writeFile("allow.txt", allow);
    }
    // Runs the operation expecting an Error, and ends the run with it;
    // returns the log it left.
    std::string expectFatal(const std::function<void(ModelState&)>& operation)
    {
        RunOutcome ended = expectRunFailure(state, [&] { operation(state); });
        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        EXPECT_TRUE(ended.logged);
        return test::readFile("log.fil");
    }

    // dir is declared before state, so the working directory exists before state is built and
    // outlives it on destruction.
    WorkingDirectory dir;
    ModelState state;
};

TEST(ConversionMatrixTest, ReadsRowByRowAndEchoesEachRowOnALine)
{
    // Lines carry no meaning in the file; the echo puts each row on one line.
    MatrixRun run("1 0\n5 1001 1 -105 0\n1000 1\n");

    readConversionMatrix(run.state, run.state, run.state);

    // Each echoed code is followed by a space, so the first row becomes "1 0 5 ".
    EXPECT_EQ(closeAndReadLog(run.state), matrixHeader + "1 0 5 \n"
                                                         "1001 1 -105 \n"
                                                         "0 1000 1 \n" +
                                              bottomUpLine);
    const int expected[3][3] = {{1, 0, 5}, {1001, 1, -105}, {0, 1000, 1}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(run.state.conversionMatrix[i][k], expected[i][k]) << i << "," << k;
    // Set by 1001, the only code above 1000.
    EXPECT_EQ(run.state.autonomousChangePresent, 1);

    // A value more than the matrix needs is refused by both readers.
    for (bool lowest : {false, true}) {
        MatrixRun extra("1 0 5\n1001 1 -105\n0 1000 1\n1\n");
        Error ended = expectError([&] {
            if (lowest)
                findLowestDriverNumber(extra.state, extra.state, extra.state);
            else
                readConversionMatrix(extra.state, extra.state, extra.state);
        });
        EXPECT_EQ(ended.message(), "ERROR: file allow.txt, line 4: text after the last value the file needs, found \"1\"");
        EXPECT_EQ(ended.file(), "allow.txt");
        EXPECT_EQ(ended.place().line, 4);
        EXPECT_FALSE(ended.place().row);
    }
}

// Only codes strictly above 1000 set the flag: 1000 itself leaves it at 0, and such codes are
// allowed in different rows.
TEST(ConversionMatrixTest, AutonomousChangeFlagFollowsCodesAboveOneThousand)
{
    struct Case {
        const char* name;
        std::string allow;
        int present;
    };
    const std::vector<Case> cases = {
        {"ones only", "1 1 1\n1 1 1\n1 1 1\n", 0},
        {"1000 is no autonomous code", "1 1000 1\n1 1 1000\n1000 1 1\n", 0},
        {"1005 and 1010 in different rows", "1 1005 1\n1 1 1\n1010 1 1\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixRun run(c.allow);
        run.state.autonomousChangePresent = 1; // left by a previous run: cleared

        readConversionMatrix(run.state, run.state, run.state);

        EXPECT_EQ(run.state.autonomousChangePresent, c.present);
        std::string log = closeAndReadLog(run.state);
        // The bottom-up line is logged exactly when the flag ends up set.
        EXPECT_EQ(log.find(bottomUpLine) != std::string::npos, c.present == 1) << log;
    }
}

TEST(ConversionMatrixTest, TwoAutonomousCodesInOneRowStopAfterThePartialEcho)
{
    MatrixRun run("1 1 1\n1005 1 1010\n1 1 1\n");

    std::string log = run.expectFatal(readMatrix);

    // The echo stops before the second code above 1000 in a row, so the log ends with the partial
    // row "1005 1 " and then the message, with no trailing newline.
    EXPECT_EQ(log, matrixHeader + "1 1 1 \n1005 1 \n\n error reading allow.txt: double specification of autonomous "
                                  "change");
}

TEST(ConversionMatrixTest, MissingFile)
{
    // No allow.txt is written, so the state is set up by hand rather than through MatrixRun.
    for (auto operation : {readMatrix, findLowestDriver}) {
        WorkingDirectory dir;
        ModelState state;
        state.numLandUseTypes = 3;
        state.autonomousChangePresent = 1;
        openTestLog(state);

        RunOutcome ended = expectRunFailure(state, [&] { operation(state); });

        EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
        EXPECT_TRUE(ended.logged);
        EXPECT_EQ(test::readFile("log.fil"), "no file: allow.txt");
    }
}

TEST(ConversionMatrixTest, DrivingFactorCodesMustNameAFactorOfTheRun)
{
    // Eight driving factors: codes 2 to 7 name one, 8 to 99 do not.
    struct Case {
        int code;
        bool accepted;
    };
    // 100 and -5 fall outside 2 to 99 and are not read as driving factors, so they pass; 8 and 99
    // are inside that span but past factor 7.
    const std::vector<Case> cases = {{2, true}, {7, true}, {8, false}, {99, false}, {100, true}, {-5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string allow = "1 1 1\n1 " + std::to_string(c.code) + " 1\n1 1 1\n";
        for (auto operation : {readMatrix, findLowestDriver}) {
            MatrixRun run(allow);
            if (c.accepted) {
                operation(run.state);
                continue;
            }
            std::string log = run.expectFatal(operation);
            // Rows and columns count from 0, so the middle value of the second line is row 1,
            // column 1.
            std::string refusal = "\n\n ERROR: file allow.txt, line 2: code " + std::to_string(c.code) +
                                  " in row 1, column 1 names driving factor " + std::to_string(c.code) +
                                  ", but the run has driving factors 0 to 7\n";
            // readConversionMatrix has already echoed the first row and the code before the bad
            // one, while findLowestDriverNumber logs nothing before the refusal.
            if (operation == readMatrix) EXPECT_EQ(log, matrixHeader + "1 1 1 \n1 " + refusal);
            else EXPECT_EQ(log, refusal);
        }
    }
}

TEST(ConversionMatrixTest, MalformedFilesAreRefused)
{
    struct Case {
        const char* name;
        std::string allow;
        std::string refusal;
    };
    // In the short file the ninth code, row 2, column 2, is missing.
    const std::vector<Case> cases = {
        {"not an integer", "1 1 1\n1 1.5 1\n1 1 1\n",
         "\n\n ERROR: file allow.txt, line 2: an integer expected for the code of row 1, column 1, found \"1.5\"\n"},
        {"a word", "1 1 1\n1 yes 1\n1 1 1\n",
         "\n\n ERROR: file allow.txt, line 2: an integer expected for the code of row 1, column 1, found \"yes\"\n"},
        {"short file", "1 1 1\n1 1 1\n1 1\n",
         "\n\n ERROR: file allow.txt ends before the code of row 2, column 2 (an integer expected)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto operation : {readMatrix, findLowestDriver}) {
            MatrixRun run(c.allow);
            std::string log = run.expectFatal(operation);
            // The log is searched rather than compared whole, since readConversionMatrix echoes
            // rows before failing.
            EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
        }
    }
}

TEST(ConversionMatrixTest, LowestDriverNumberIsTheLowestDrivingFactorCode)
{
    struct Case {
        const char* name;
        std::string allow;
        int lowest;
    };
    // Only codes from 2 to 99 count, so 1005, 0 and 1 are skipped. When none is found, the result
    // is the number of driving factors, 8.
    const std::vector<Case> cases = {
        {"codes 5 and 3", "1 5 0\n3 1 1005\n0 1 1\n", 3},
        {"codes 0 and 1 only", "1 0 0\n0 1 1\n1 0 1\n", 8},
        {"no code from 2 to 99", "100 1000 -5\n1 -150 1\n150 1 99999\n", 8},
        {"code 2", "1 7 1\n1 1 2\n1 1 1\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixRun run(c.allow);
        // The value is preset so that each case's result must come from the scan.
        run.state.lowestDriverNumber = 0;

        findLowestDriverNumber(run.state, run.state, run.state);

        EXPECT_EQ(run.state.lowestDriverNumber, c.lowest);
        EXPECT_EQ(closeAndReadLog(run.state),
                  "\n - lowest sc1gr number in conversion matrix is: " + std::to_string(c.lowest) + "\n");
        // The scan does not store the matrix.
        EXPECT_EQ(run.state.conversionMatrix[0][0], 0);
    }
}

} // namespace
} // namespace orvane
