/*
 * Splits the grid's rows among the ranks, fetches the rows next to each rank's block, and gives
 * every rank the same random seed. splitRowsOverRanks first sets an even split and this rank's
 * block, then has studyCellsOfRows read each rank's rows of the region map under that split and
 * gather per-row study-cell counts. It replaces the split with one balanced by those counts, or
 * keeps the even split if they are not complete. fetchNeighborRows then copies rows between ranks
 * by the blocks held in rankBlocks, so it must follow the split.
 */
#include "run/Distributed.h"

#include "io/MainParameters.h"
#include "io/RasterFile.h"
#include "model/Codes.h"
#include "model/Error.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// The cells of the study area in each row of the region map, or nothing
// when the map cannot be read: read by every rank for its rows of an even
// split, with nothing left in the log, the warnings or the GIS settings.
std::vector<std::int64_t> studyCellsOfRows(ModelState& s)
{
    // The log, the warning count and the GIS settings are saved here and restored after the try
    // block. Whatever the read writes to them is undone, on success and on an Error alike.
    const Ranks& ranks = *s.ranks;
    std::FILE* log = s.logFile;
    const std::size_t warnings = s.pendingWarnings.size();
    const GisSettings gis = s.gis;
    // With no log file, the raster reader has nowhere to write, so a faulty map leaves no trace in
    // the last run's log.
    s.logFile = nullptr;
    std::vector<std::int64_t> cells;
    try {
        IntGrid region;
        collectively(ranks, [&] {
            if (!region.allocate(s.rowsHeld(), s.numCols) || !readRasterFile(s, s.regionFileName, region))
                throw Error::unlogged("the region map cannot be looked at");
        });
        cells.assign(std::size_t(s.rowsHeld()), 0);
        for (int row = 0; row < s.rowsHeld(); ++row) {
            const int* code = region[row];
            for (int col = 0; col < s.numCols; ++col)
                if (code[col] >= fixedCode) ++cells[std::size_t(row)];
        }
        // Joins every rank's per-row counts into one vector. When all ranks succeed, it has one
        // entry per grid row, which splitRowsOverRanks checks.
        cells = ranks.gather(cells);
    } catch (const Error&) {
        // Any Error from allocation, reading or gathering gives an empty result, which tells the
        // caller to keep the even split.
        cells.clear();
    }
    s.logFile = log;
    // Resizing down to the saved count drops only the warnings the read added.
    s.pendingWarnings.resize(warnings);
    s.gis = gis;
    return cells;
}

} // namespace

void splitRowsOverRanks(ModelState& s)
{
    const Ranks& ranks = *s.ranks;
    if (ranks.single()) {
        s.block = RowBlock{};
        // With one rank, the block is left empty and the single rank block covers rows 0 to
        // numRows.
        s.rankBlocks.assign(1, RowBlock{0, s.numRows});
        return;
    }
    s.rankBlocks = evenBlocks(s.numRows, ranks.count());
    s.block = s.rankBlocks[std::size_t(ranks.rank())];
    const std::vector<std::int64_t> cells = studyCellsOfRows(s);
    // The counts must cover every row (an empty result after a failed read does not), or the even
    // split set above stays.
    if (int(cells.size()) != s.numRows) return;
    s.rankBlocks = balancedBlocks(cells, ranks.count());
    s.block = s.rankBlocks[std::size_t(ranks.rank())];
}

void fetchNeighborRows(ModelState& s, int reach)
{
    const Ranks& ranks = *s.ranks;
    if (ranks.single()) return;
    const int first = s.firstRowHeld();
    const int end = first + s.rowsHeld();
    // The rows above are capped by the rows that exist. For example, reach 24 and first row 10
    // give 10 rows above, and a block starting at row 0 gets none.
    const int above = std::clamp(reach, 0, first);
    const int below = std::clamp(reach, 0, s.numRows - end);
    const std::size_t rowBytes = std::size_t(s.numCols) * sizeof(int);
    const auto fetch = [&](const IntGrid& held, IntGrid& into, RowBlock wanted) {
        collectively(ranks, [&] {
            // The grid is reallocated only when its shape differs, so repeated calls reuse it.
            // Running the allocation collectively lets one rank's out-of-memory Error reach the
            // other ranks.
            if (into.rows() != wanted.rows || into.cols() != s.numCols)
                if (!into.allocate(wanted.rows, s.numCols))
                    throw Error(format("Make_mat out of memory (the %d rows next to rows %d to %d)\n", wanted.rows,
                                       first, end - 1));
        });
        ranks.fetchRows(held.data(), rowBytes, s.rankBlocks, wanted, into.data());
    };
    fetch(s.landUse, s.landUseAbove, RowBlock{first - above, above});
    fetch(s.landUse, s.landUseBelow, RowBlock{end, below});
    fetch(s.regionGrid, s.regionAbove, RowBlock{first - above, above});
    fetch(s.regionGrid, s.regionBelow, RowBlock{end, below});
}

void seedFromClockOfRanks(ModelState& s)
{
    const Ranks& ranks = *s.ranks;
    seedRandomFromClock(s);
    if (ranks.single()) return;
    // The first output of rank 0's generator seeds every rank's.
    std::string seed = std::to_string(s.random());
    ranks.broadcast(seed, 0);
    s.random.seed(static_cast<std::mt19937::result_type>(std::stoul(seed)));
}

} // namespace orvane
