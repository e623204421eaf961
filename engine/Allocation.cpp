/*
 * Sets each held cell's next land use for a year in two stages. prepareAllocation codes every cell
 * once: constant, check-only, or competing with a mask of open types and a region. It counts the
 * cells whose use is settled and finds the first invalid cell. allocateCells then runs the scoring
 * pass over the competing cells and adds its counts to the settled ones. Both stages split rows
 * into thread blocks with parallelRows, fold the block results in row order, then fold over the
 * ranks with one combine of sums and minima. Only the rank holding the study-wide first faulty
 * cell throws, inside collectively. countAllocatedCells recounts everything from newLandUse alone.
 */
#include "engine/Allocation.h"

#include "engine/CellCode.h"
#include "engine/Parallel.h"
#include "engine/PassKernel.h"
#include "model/Error.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvane {

namespace {

using Cache = AllocationCache;

// Whether the conversion with code c is open at a cell of age a, where v is
// the code in effect at the cell (conversionCodeAt). Sets `autonomous` when
// the code in effect marks an autonomous change.
bool conversionOpen(int c, int v, int a, bool& autonomous)
{
    // Code 1 opens the conversion whatever the code in effect and the age.
    if (c == 1) return true;
    bool open = c != 0 && v != 0;
    // Widened so that -code - 100 and code - 1000 cannot overflow int.
    const long long age = a;
    const long long code = v;
    // Between 100 and 1000 the conversion opens from age code - 100 on: 105 is closed below age 5.
    // Below -100 it is open only below age -code - 100: -110 closes from age 10.
    if (code > 100 && code < 1000 && age < code - 100) open = false;
    if (code < -100 && age >= -code - 100) open = false;
    // Above 1000 it opens from age code - 1000 on, and the cell is marked autonomous whether or
    // not it opens.
    if (code > 1000) {
        if (age < code - 1000) open = false;
        autonomous = true;
    }
    return open;
}

// The parts of the model that the preparation and the passes read, and the
// grids they write.
struct AllocationParts {
    const Parameters& p;
    const RunModes& modes;
    const Tables& tables;
    const YearState& year;
    Grids& grids;
};

// Results of preparing one block of rows.
struct PrepareBlock {
    std::int64_t typeCount[maxLandUseTypes] = {};
    std::int64_t regionTypeCount[maxRegions][maxLandUseTypes] = {};
    // Indices into the held grid, counted from its first row; -1 when none.
    long firstBadCell = -1;
    long firstAutonomousCell = -1;
};

// Writes cache.cells and newLandUse for the rows [firstRow, endRow) only, so blocks touch disjoint
// cells. Every cell whose code is not compete is counted into out by its new use and balancing
// region.
void prepareRows(const AllocationParts& s, Cache& cache, int firstRow, int endRow, PrepareBlock& out)
{
    const Parameters& p = s.p;
    const RunModes& modes = s.modes;
    const Tables& tables = s.tables;
    const YearState& year = s.year;
    Grids& grids = s.grids;
    const int types = p.numLandUseTypes;
    const int regions = regionsCounted(p);
    const int cols = p.numCols;
    const int* region = grids.regionGrid.data();
    const int* landUse = grids.landUse.data();
    const int* age = grids.ageGrid.data();
    int* newLandUse = grids.newLandUse.data();

    for (long i = long(firstRow) * cols, end = long(endRow) * cols; i < end; ++i) {
        const int g = region[i];
        std::uint32_t code = cellCode(constant, 0, 0, 0);
        // At or below outsideCode a cell is out of the study; below unallocatedCodeLimit its use
        // is fixed; above it the cell is allocated.
        if (g <= outsideCode) {
            newLandUse[i] = noData;
        } else if (g < unallocatedCodeLimit) {
            newLandUse[i] = landUse[i];
        } else if (g > unallocatedCodeLimit) {
            const int cur = landUse[i];
            // Without region-specific regression every cell uses row 0 of the demand tables; with
            // it the region code itself is the row.
            const int r = p.regionSpecificRegression == 1 ? g : 0;
            // Cells are visited in order, so the first bad cell a block sees is its earliest. The
            // cell keeps the constant code and is neither written nor counted.
            if (cur < 0 || cur >= types || r < 0 || r >= regions) {
                if (out.firstBadCell < 0) out.firstBadCell = i;
                cache.cells[std::size_t(i)] = code;
                continue;
            }
            std::uint32_t open = 0;
            bool held = false;
            bool autonomous = false;
            // Bit k of open is set when type k is not a shrinking type of elasticity 1 other than
            // the current one, and its conversion is open at the cell's age. held marks a current
            // type of elasticity 1 whose demand is not shrinking; such a cell keeps its use.
            for (int k = 0; k < types; ++k) {
                bool allowed = true;
                if (year.demandDirection[r][k] == -1 && k != cur && p.elasticity[k] == 1.0f) allowed = false;
                const int c = tables.conversionMatrix[cur][k];
                if (!conversionOpen(c, conversionCodeAt(modes, grids, c, std::size_t(i)), age[i], autonomous)) allowed = false;
                if (allowed) open |= 1u << k;
                if (k == cur && p.elasticity[k] == 1.0f &&
                    (year.demandDirection[r][k] == 0 || year.demandDirection[r][k] == 1))
                    held = true;
            }
            if (autonomous && out.firstAutonomousCell < 0) out.firstAutonomousCell = i;
            if (held) {
                newLandUse[i] = cur;
            } else if (year.unchangedDemandCount[r] == types) {
                newLandUse[i] = cur;
                code = cellCode(checkOnly, cur, open, r);
            } else {
                code = cellCode(compete, cur, open, r);
            }
        }
        // A cell of region code -9900 is not written: it keeps what it holds.
        cache.cells[std::size_t(i)] = code;
        // Only competing cells are left to the pass. Every other cell, check-only ones included,
        // is counted here, so these counts stay fixed for the year.
        if (code >> kindShift == compete) continue;
        const int t = newLandUse[i];
        if (t < 0 || t >= types) continue;
        ++out.typeCount[t];
        // The balancing region can differ from r, which indexes the demand tables.
        const int e = balancingRegionIndex(p, g);
        if (e >= 0 && e < regions) ++out.regionTypeCount[e][t];
    }
}

static_assert(maxRegions == 1, "the pass takes the iteration variables of region 0 for every cell");

// One pass over the cells [first, end).
void passCells(const AllocationParts& s, const Cache& cache, long first, long end, Cache::Block& out)
{
    // Per type: its suitability grid, region 0's iteration variable and the elasticity bonus from
    // the cache.
    PassConstants constants;
    constants.count = s.p.numLandUseTypes;
    for (int k = 0; k < constants.count; ++k) {
        constants.suitability[k] = s.grids.suitability[k].data();
        constants.variable[k] = s.year.iterationVariable[0][k];
        constants.bonus[k] = cache.bonus[k];
    }
    // The pass writes newLandUse for competing cells and counts them into region 0 of the block.
    // Its result is taken as the block's first stuck cell when it is not negative.
    out.firstStuckCell = scorePassCells(constants, cache.cells.data(), first, end, s.grids.newLandUse.data(),
                                        out.regionTypeCount[0]);
}

struct PassJob {
    const AllocationParts* parts;
    Cache* cache;
};

} // namespace

// Every region balances as index 0 unless regression is region-specific; callers skip indices
// outside [0, regionsCounted).
int balancingRegionIndex(const Parameters& state, int regionCode)
{
    if (state.regionSpecificRegression != 1) return 0;
    return regionIndexOf(regionCode);
}

int conversionCodeAt(const RunModes& modes, const Grids& grids, int code, std::size_t cell)
{
    // For a code naming a driving factor, that factor's value at the cell, truncated, is the code
    // in effect, so one allow.txt entry can open or close the conversion cell by cell.
    if (!namesDrivingFactor(code)) return code;
    // A value that is not a number forbids like 0.
    return truncateToInt(double(grids.driverLayers[code - modes.lowestDriverNumber].data()[cell]));
}

// Step 1 runs before any cell is coded because conversionCodeAt indexes driverLayers by the code
// with no check of its own.
void prepareAllocation(const Parameters& p, const RunModes& modes, const Tables& tables, const YearState& year,
                       Grids& grids, const RunResources& resources, Cache& cache)
{
    const int types = p.numLandUseTypes;

    // 1. Every code from 2 to 99 in use must name a driving factor held.
    for (int from = 0; from < types; ++from)
        for (int to = 0; to < types; ++to) {
            const int c = tables.conversionMatrix[from][to];
            const int slot = c - modes.lowestDriverNumber;
            if (namesDrivingFactor(c) &&
                (c >= p.numDrivers || slot < 0 || slot >= grids.layerCount || !grids.driverLayers[slot].allocated()))
                throw Error(format("\n error: code %d of allow.txt (row %d, column %d) names driving factor %d, "
                                   "which is not held\n",
                                   c, from, to, c),
                            "allow.txt");
        }

    // 2. The year's constants: elasticity bonus and the code of every cell.
    for (int k = 0; k < maxLandUseTypes; ++k)
        cache.bonus[k] = k < types && p.elasticity[k] < 1.0f ? p.elasticity[k] : 0.0f;
    const int rows = p.rowsHeld();
    cache.rows = rows;
    cache.cols = p.numCols;
    cache.cells.resize(std::size_t(rows) * std::size_t(p.numCols > 0 ? p.numCols : 0));

    // One result per row block, at least one, so the folds below work even with no rows held.
    std::vector<PrepareBlock> blocks(std::size_t(std::max(rowBlockCount(resources.threads, rows), 1)));
    struct PrepareJob {
        AllocationParts parts;
        Cache* cache;
        PrepareBlock* results;
    } job{{p, modes, tables, year, grids}, &cache, blocks.data()};
    const PrepareJob* context = &job;
    // Each block writes only its own PrepareBlock; the results are read after parallelRows
    // returns.
    parallelRows(resources.threads, rows, [context](int firstRow, int endRow, int block) {
        prepareRows(context->parts, *context->cache, firstRow, endRow, context->results[block]);
    });

    // 3. Combine the blocks in row order, then over the ranks: the counts
    //    summed, the first cells (as cells of the study's grid) the least.
    const std::int64_t firstCell = std::int64_t(p.firstRowHeld()) * std::int64_t(p.numCols);
    // Layout: type counts, then region-by-type counts, all summed; then the first bad and first
    // autonomous cells, as minima.
    constexpr int sums = maxLandUseTypes + maxRegions * maxLandUseTypes;
    std::int64_t combined[sums + 2] = {};
    std::int64_t* constantTypeCount = combined;
    std::int64_t* constantRegionTypeCount = combined + maxLandUseTypes;
    std::int64_t& firstBad = combined[sums];
    std::int64_t& firstAutonomous = combined[sums + 1];
    // INT64_MAX means none, so a rank without such a cell never wins the minimum.
    firstBad = INT64_MAX;
    firstAutonomous = INT64_MAX;
    // Blocks are in row order, so the first block with a bad cell holds the earliest one. Adding
    // firstCell makes it a study-grid index comparable across ranks: first held row 200, 50
    // columns and local index 7 give 10007.
    for (const PrepareBlock& block : blocks)
        if (block.firstBadCell >= 0) {
            firstBad = firstCell + block.firstBadCell;
            break;
        }
    for (const PrepareBlock& block : blocks)
        if (block.firstAutonomousCell >= 0) {
            firstAutonomous = firstCell + block.firstAutonomousCell;
            break;
        }
    for (const PrepareBlock& block : blocks)
        for (int k = 0; k < types; ++k) {
            constantTypeCount[k] += block.typeCount[k];
            for (int r = 0; r < maxRegions; ++r)
                constantRegionTypeCount[r * maxLandUseTypes + k] += block.regionTypeCount[r][k];
        }
    // Kept so that after the combine this rank can tell whether the winning cell is its own.
    const std::int64_t myFirstBad = firstBad;
    // Every rank must reach this combine, even one with no rows, or the reduction cannot complete.
    resources.ranks->combine(combined, sums, 2);

    if (firstBad != INT64_MAX)
        collectively(*resources.ranks, [&] {
            // Every rank but the one whose own first bad cell is the study-wide least returns at
            // once. That rank maps the index back to its own row and column and throws.
            if (myFirstBad != firstBad) return;
            const long i = long(firstBad - firstCell);
            const int row = int(i / p.numCols);
            const int col = int(i % p.numCols);
            const int g = grids.regionGrid[row][col];
            const int cur = grids.landUse[row][col];
            const int studyRow = p.firstRowHeld() + row;
            // The same two checks as in prepareRows: a land use that is not a type, else a region
            // the model lacks.
            if (cur < 0 || cur >= types)
                throw Error(format("\n error: the cell at row %d, column %d is allocated (region code %d in %s) but "
                                   "holds land use %d in cov_all.%d, which is not a land-use type\n",
                                   studyRow, col, g, resources.regionFileName.c_str(), cur, year.yearIndex - 1),
                            resources.regionFileName, ErrorPlace::atCell(studyRow, col));
            throw Error(format("\n error: region code %d at row %d, column %d of %s is not a region of the model\n", g,
                               studyRow, col, resources.regionFileName.c_str()),
                        resources.regionFileName, ErrorPlace::atCell(studyRow, col));
        });
    cache.firstAutonomousCell = firstAutonomous == INT64_MAX ? -1 : long(firstAutonomous);
    for (int k = 0; k < maxLandUseTypes; ++k) {
        cache.constantTypeCount[k] = constantTypeCount[k];
        for (int r = 0; r < maxRegions; ++r) cache.constantRegionTypeCount[r][k] = constantRegionTypeCount[r * maxLandUseTypes + k];
    }
    // The totals in typeCount are not valid until allocateCells or countAllocatedCells refills
    // them.
    cache.countsFresh = false;
}

void allocateCells(const Parameters& p, const RunModes& modes, const Tables& tables, const YearState& year,
                   Grids& grids, const RunResources& resources, Cache& cache)
{
    const int rows = p.rowsHeld();
    // Preparation is redone only when the cache's shape no longer fits the held grid; a change in
    // the year's inputs alone does not redo it.
    if (cache.rows != rows || cache.cols != p.numCols ||
        cache.cells.size() != std::size_t(rows) * std::size_t(p.numCols > 0 ? p.numCols : 0))
        prepareAllocation(p, modes, tables, year, grids, resources, cache);

    const std::size_t blockCount = std::size_t(std::max(rowBlockCount(resources.threads, rows), 1));
    // Blocks grow but never shrink; each one in use is reset before the pass.
    if (cache.blocks.size() < blockCount) cache.blocks.resize(blockCount);
    for (std::size_t b = 0; b < blockCount; ++b) {
        Cache::Block& block = cache.blocks[b];
        std::fill(&block.regionTypeCount[0][0], &block.regionTypeCount[0][0] + maxRegions * maxLandUseTypes, 0);
        block.firstStuckCell = -1;
    }

    // The lambda holds one pointer, so the std::function keeps it without
    // allocating.
    const AllocationParts parts{p, modes, tables, year, grids};
    PassJob job{&parts, &cache};
    const PassJob* context = &job;
    parallelRows(resources.threads, rows, [context](int firstRow, int endRow, int block) {
        const AllocationParts& passParts = *context->parts;
        Cache& passCache = *context->cache;
        const long cols = passParts.p.numCols;
        passCells(passParts, passCache, long(firstRow) * cols, long(endRow) * cols,
                  passCache.blocks[std::size_t(block)]);
    });

    // The counts of the pass and its first stuck cell (a cell of the
    // study's grid), over the blocks and then over the ranks: one reduction.
    const std::int64_t firstCell = std::int64_t(p.firstRowHeld()) * std::int64_t(p.numCols);
    // The last of the sums is the run's signal.
    constexpr int sums = maxRegions * maxLandUseTypes + 1;
    std::int64_t combined[sums + 1] = {};
    // The run's signal rides the same reduction as a sum, so every rank leaves with the sum of the
    // values the ranks held.
    combined[sums - 1] = cache.runSignal;
    std::int64_t& stuck = combined[sums];
    stuck = INT64_MAX;
    // The first block in row order with a stuck cell gives the earliest one, shifted to a
    // study-grid index as in preparation.
    for (std::size_t b = 0; b < blockCount && stuck == INT64_MAX; ++b)
        if (cache.blocks[b].firstStuckCell >= 0) stuck = firstCell + cache.blocks[b].firstStuckCell;
    for (std::size_t b = 0; b < blockCount; ++b)
        for (int r = 0; r < maxRegions; ++r)
            for (int k = 0; k < maxLandUseTypes; ++k) combined[r * maxLandUseTypes + k] += cache.blocks[b].regionTypeCount[r][k];
    const std::int64_t myStuck = stuck;
    resources.ranks->combine(combined, sums, 1);
    cache.runSignal = combined[sums - 1];

    const long stuckCell = stuck == INT64_MAX ? -1 : long(stuck);
    // The pass meets the autonomous code of a cell before it can stop there.
    cache.autonomousCodeMet =
        cache.firstAutonomousCell >= 0 && (stuckCell < 0 || cache.firstAutonomousCell <= stuckCell);
    if (stuckCell >= 0) {
        // Cleared before the throw, so a caller that catches the error sees the counts marked
        // stale.
        cache.countsFresh = false;
        collectively(*resources.ranks, [&] {
            if (myStuck != stuck) return;
            const int row = int((stuck - firstCell) / p.numCols);
            const int col = int((stuck - firstCell) % p.numCols);
            throw Error(format("\n too many constraints defined: allow.txt and the age rules leave no land-use type "
                               "open to the cell at row %d, column %d (counted from 0), which holds land use %d in "
                               "cov_all.%d at age %d \n",
                               p.firstRowHeld() + row, col, grids.landUse[row][col], year.yearIndex - 1,
                               grids.ageGrid[row][col]),
                        "allow.txt", ErrorPlace::atCell(p.firstRowHeld() + row, col));
        });
    }

    // The totals are the counts fixed at preparation plus the pass's counts over all ranks. With
    // one region, its counts are also the type counts.
    for (int k = 0; k < maxLandUseTypes; ++k) {
        cache.typeCount[k] = cache.constantTypeCount[k];
        for (int r = 0; r < maxRegions; ++r) cache.regionTypeCount[r][k] = cache.constantRegionTypeCount[r][k];
    }
    for (int r = 0; r < maxRegions; ++r)
        for (int k = 0; k < maxLandUseTypes; ++k) {
            cache.typeCount[k] += combined[r * maxLandUseTypes + k];
            cache.regionTypeCount[r][k] += combined[r * maxLandUseTypes + k];
        }
    cache.countsFresh = true;
}

// Counts every cell whose new land use is a type, set by preparation or by the pass, then sums the
// counts over the ranks with no minima.
void countAllocatedCells(const Parameters& p, const Grids& grids, const RunResources& resources, Cache& cache)
{
    const int types = p.numLandUseTypes;
    const int regions = regionsCounted(p);
    std::fill(std::begin(cache.typeCount), std::end(cache.typeCount), 0);
    std::fill(&cache.regionTypeCount[0][0], &cache.regionTypeCount[0][0] + maxRegions * maxLandUseTypes, 0);
    const int* newLandUse = grids.newLandUse.data();
    const int* region = grids.regionGrid.data();
    for (std::size_t i = 0, n = grids.newLandUse.size(); i < n; ++i) {
        const int t = newLandUse[i];
        if (t < 0 || t >= types) continue;
        ++cache.typeCount[t];
        const int e = balancingRegionIndex(p, region[i]);
        if (e >= 0 && e < regions) ++cache.regionTypeCount[e][t];
    }
    // Over the ranks: the counts of the types, then of the regions.
    constexpr int sums = maxLandUseTypes + maxRegions * maxLandUseTypes;
    std::int64_t combined[sums];
    for (int k = 0; k < maxLandUseTypes; ++k) {
        combined[k] = cache.typeCount[k];
        for (int r = 0; r < maxRegions; ++r) combined[maxLandUseTypes + r * maxLandUseTypes + k] = cache.regionTypeCount[r][k];
    }
    resources.ranks->combine(combined, sums, 0);
    for (int k = 0; k < maxLandUseTypes; ++k) {
        cache.typeCount[k] = combined[k];
        for (int r = 0; r < maxRegions; ++r) cache.regionTypeCount[r][k] = combined[maxLandUseTypes + r * maxLandUseTypes + k];
    }
    cache.countsFresh = true;
}

} // namespace orvane
