#pragma once

#include "model/Error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct RowBlock;

// The processes that share one run, each holding a block of whole rows of
// the study's grid, rank 0 the first. Every function is collective: every
// rank calls it, in the same order. A run of one process has one rank
// (oneProcess()), for which every function is the identity and costs
// nothing; the MPI ranks are in distributed/.
class Ranks {
public:
    virtual ~Ranks() = default;

    virtual int rank() const = 0;
    virtual int count() const = 0;
    bool single() const { return count() == 1; }
    // Rank 0 writes the run's files and talks to the front end.
    bool leads() const { return rank() == 0; }

    // Combines values over the ranks, in place, in one reduction: the first
    // sums of them summed, the minima after them the least. Whole numbers,
    // so that the result does not depend on the order.
    virtual void combine(std::int64_t* values, int sums, int minima) const = 0;

    // The bytes of rank root on every rank.
    virtual void broadcast(std::string& bytes, int root) const = 0;

    // Every rank's values, in rank order, on every rank; the ranks may give
    // lists of different lengths.
    virtual std::vector<std::int64_t> gather(const std::vector<std::int64_t>& values) const = 0;

    // The rows of a grid held in row blocks (blocks: every rank's, in rank
    // order), handed to take on rank 0 in the grid's row order, a piece of
    // whole rows at a time. rows holds this rank's rowCount rows of rowBytes
    // bytes each. take is called on rank 0 only.
    virtual void streamRows(const void* rows, std::size_t rowBytes, int rowCount,
                            const std::vector<RowBlock>& blocks,
                            const std::function<void(const void* rows, int rowCount)>& take) const = 0;

    // Rows of a grid held in row blocks (blocks: every rank's, in rank
    // order; rows: this rank's), fetched from whichever ranks hold them:
    // the rows of wanted (within the grid; wanted.rows may be 0) into out.
    // Each rank asks for rows of its own.
    // The reductions made so far (combine) and the seconds spent in them.
    virtual std::int64_t reductions() const { return 0; }
    virtual double reductionSeconds() const { return 0.0; }

    virtual void fetchRows(const void* rows, std::size_t rowBytes, const std::vector<RowBlock>& blocks,
                           RowBlock wanted, void* out) const = 0;
};

// The one rank of a run in one process.
const Ranks& oneProcess();

// The text of an error, and the error again from it: how an error crosses
// from one rank to the others.
std::string errorText(const Error& error);
Error errorOfText(const std::string& text);

// After a step that every rank took on its own rows: throws, on every rank,
// the error of the lowest rank that met one (for a step that reads a file
// in row order, the first error in the file); returns when none did.
void settle(const Ranks& ranks, const std::optional<Error>& error);

// Runs step on this rank, then settles its error with the other ranks. In a
// run of one process, step alone.
template <class Step> void collectively(const Ranks& ranks, Step&& step)
{
    if (ranks.single()) {
        step();
        return;
    }
    std::optional<Error> failed;
    try {
        step();
    } catch (const Error& error) {
        failed = error;
    }
    settle(ranks, failed);
}

// The blocks of rows, one per rank, that split a grid so that each holds
// about the same number of the given cells: cellsOfRow[r] counts the cells
// of row r that weigh. Every rank gets at least one row while there are
// rows enough; the split depends on the counts and the rank count alone.
std::vector<RowBlock> balancedBlocks(const std::vector<std::int64_t>& cellsOfRow, int ranks);

// The blocks of an even split by rows.
std::vector<RowBlock> evenBlocks(int rows, int ranks);

} // namespace orvane
