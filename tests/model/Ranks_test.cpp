// The blocks of rows that split a run between ranks, and the errors that
// cross from one rank to the others.

#include "model/ModelState.h"
#include "model/Ranks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace orvane {
namespace {

// Blocks that cover rows 0 to rows - 1 in order, one per rank.
void expectCover(const std::vector<RowBlock>& blocks, int rows, int ranks)
{
    // Exactly one block per rank.
    ASSERT_EQ(int(blocks.size()), ranks);
    int next = 0;
    for (const RowBlock& block : blocks) {
        // Each block starts where the last one ended, so blocks neither overlap nor leave gaps.
        EXPECT_EQ(block.first, next);
        // Empty blocks are allowed, as when there are fewer rows than ranks.
        EXPECT_GE(block.rows, 0);
        next += block.rows;
    }
    EXPECT_EQ(next, rows);
}

TEST(EvenBlocks, CoverTheRowsInShares)
{
    // Includes 0 rows and fewer rows than ranks; sizes still differ by at most one row.
    for (const int rows : {0, 1, 3, 7, 80, 1001})
        for (const int ranks : {1, 2, 3, 4, 7}) {
            SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(ranks) + " ranks");
            const std::vector<RowBlock> blocks = evenBlocks(rows, ranks);
            expectCover(blocks, rows, ranks);
            const auto [least, most] = std::minmax_element(blocks.begin(), blocks.end(),
                                                           [](RowBlock a, RowBlock b) { return a.rows < b.rows; });
            EXPECT_LE(most->rows - least->rows, 1);
        }
}

struct BalanceCase {
    const char* name;
    std::vector<std::int64_t> cells;
    int ranks;
    std::vector<RowBlock> expected;
};

TEST(BalancedBlocks, SplitTheCellsOfTheStudyArea)
{
    // Worked "heavy first rows": 60 cells in all, a share of 30, and row 0 alone holds 30. With no
    // cells, or fewer rows than ranks, the split falls back to even blocks; 2 rows on 3 ranks
    // leave the first block empty.
    const std::vector<BalanceCase> cases = {
        {"even rows", {5, 5, 5, 5}, 2, {{0, 2}, {2, 2}}},
        {"the study area in the middle", {0, 0, 10, 10, 10, 10, 0, 0}, 2, {{0, 4}, {4, 4}}},
        {"heavy first rows", {30, 10, 10, 10, 0, 0}, 2, {{0, 1}, {1, 5}}},
        {"no study area: even", {0, 0, 0, 0, 0, 0}, 3, {{0, 2}, {2, 2}, {4, 2}}},
        {"fewer rows than ranks: even", {4, 4}, 3, {{0, 0}, {0, 1}, {1, 1}}},
        {"a row for every rank however heavy", {100, 1, 1}, 3, {{0, 1}, {1, 1}, {2, 1}}},
        {"one rank", {1, 2, 3}, 1, {{0, 3}}},
    };
    for (const BalanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<RowBlock> blocks = balancedBlocks(c.cells, c.ranks);
        expectCover(blocks, int(c.cells.size()), c.ranks);
        ASSERT_EQ(blocks.size(), c.expected.size());
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            EXPECT_EQ(blocks[k].first, c.expected[k].first) << "block " << k;
            EXPECT_EQ(blocks[k].rows, c.expected[k].rows) << "block " << k;
        }
    }
}

TEST(BalancedBlocks, NoBlockHoldsMuchMoreThanItsShare)
{
    // Rows of the study area of a ragged shape: every block holds its share
    // of the cells within one row's cells.
    std::vector<std::int64_t> cells(997);
    // Every fifth row is empty and the others hold from 0 to 112 cells, a ragged shape.
    for (std::size_t r = 0; r < cells.size(); ++r) cells[r] = std::int64_t((r * 7919) % 113) * (r % 5 == 0 ? 0 : 1);
    const std::int64_t total = std::accumulate(cells.begin(), cells.end(), std::int64_t(0));
    const std::int64_t largestRow = *std::max_element(cells.begin(), cells.end());
    for (const int ranks : {2, 3, 4, 16, 64}) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks");
        const std::vector<RowBlock> blocks = balancedBlocks(cells, ranks);
        expectCover(blocks, int(cells.size()), ranks);
        for (const RowBlock& block : blocks) {
            // With 997 rows and at most 64 ranks, every block gets at least one row.
            EXPECT_GE(block.rows, 1);
            const std::int64_t held = std::accumulate(cells.begin() + block.first,
                                                      cells.begin() + block.first + block.rows, std::int64_t(0));
            // A block may overshoot its share by at most one row's cells, the largest row bounding
            // that.
            EXPECT_LE(held, total / ranks + largestRow);
        }
    }
}

TEST(ErrorText, CarriesAnErrorWhole)
{
    // The last error is built with its length, 18, so the embedded NUL byte and the 0xff byte are
    // kept.
    const std::vector<Error> errors = {
        Error("\n\n ERROR: file sc1gr1.fil, line 70, row 3, column 4 (counted from 0): a number expected\n",
              "sc1gr1.fil", ErrorPlace::atCellOnLine(70, 3, 4)),
        Error("\n too many constraints defined\n", "allow.txt", ErrorPlace::atCell(0, 0)),
        Error("Make_mat out of memory\n"),
        Error::unlogged("the output folder out cannot be made (Permission denied)", "out"),
        Error(std::string("bytes \0 and \xff kept", 18), "a file", ErrorPlace::atLine(1)),
    };
    for (const Error& error : errors) {
        SCOPED_TRACE(error.message());
        // A round trip through text must keep every field, the unlogged flag included.
        const Error back = errorOfText(errorText(error));
        EXPECT_EQ(back.message(), error.message());
        EXPECT_EQ(back.logText(), error.logText());
        EXPECT_EQ(back.forLog(), error.forLog());
        EXPECT_EQ(back.file(), error.file());
        EXPECT_EQ(back.place().line, error.place().line);
        EXPECT_EQ(back.place().row, error.place().row);
        EXPECT_EQ(back.place().column, error.place().column);
    }
}

TEST(Settle, OneProcessThrowsItsOwnErrorOrNothing)
{
    // With one process, settle throws nothing when it has no error and rethrows the one given,
    // with its file and place.
    EXPECT_NO_THROW(settle(oneProcess(), std::nullopt));
    try {
        settle(oneProcess(), Error("\n bad\n", "f", ErrorPlace::atRow(3)));
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.file(), "f");
        EXPECT_EQ(error.place().row, 3);
    }
    int calls = 0;
    // With one process, the function passed to collectively runs exactly once.
    collectively(oneProcess(), [&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(Parameters, HoldEveryRowUnlessGivenABlock)
{
    Parameters p;
    p.numRows = 12;
    EXPECT_EQ(p.rowsHeld(), 12);
    EXPECT_EQ(p.firstRowHeld(), 0);
    EXPECT_TRUE(p.holdsWholeGrid());
    // A block of 4 and 5 holds rows 4 to 8, so it no longer holds the whole grid.
    p.block = RowBlock{4, 5};
    EXPECT_EQ(p.rowsHeld(), 5);
    EXPECT_EQ(p.firstRowHeld(), 4);
    EXPECT_FALSE(p.holdsWholeGrid());
}

} // namespace
} // namespace orvane
