#include "engine/Allocation.h"

#include "engine/Parallel.h"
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

// Layout of a cell code of the cache:
//   bits  0..9   the types open to the cell (bit k for type k)
//   bits 16..19  the current type
//   bits 20..21  what the pass does at the cell (CellKind)
//   bits 24..31  the region index
// A cell that no pass of the year changes has kind `constant`; only its kind
// is set.
enum CellKind : std::uint32_t {
    constant = 0,  // outside, fixed, region code -9900, or held by elasticity 1
    checkOnly = 1, // keeps its type (unchanged demand) but must have an open type
    compete = 2,   // takes the open type of highest score
};
constexpr int currentShift = 16;
constexpr int kindShift = 20;
constexpr int regionShift = 24;
static_assert(maxLandUseTypes <= 16, "open types must fit below the current type");
static_assert(maxRegions <= 256, "region index must fit in the top byte");

std::uint32_t cellCode(CellKind kind, int current, std::uint32_t open, int region)
{
    return open | std::uint32_t(current) << currentShift | std::uint32_t(kind) << kindShift |
           std::uint32_t(region) << regionShift;
}

// Whether the conversion with code c is open at a cell of age a, where v is
// the code in effect at the cell (conversionCodeAt). Sets `autonomous` when
// the code in effect marks an autonomous change.
bool conversionOpen(int c, int v, int a, bool& autonomous)
{
    if (c == 1) return true;
    bool open = c != 0 && v != 0;
    const long long age = a;
    const long long code = v;
    if (code > 100 && code < 1000 && age < code - 100) open = false;
    if (code < -100 && age >= -code - 100) open = false;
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
    long firstBadCell = -1;
    long firstAutonomousCell = -1;
};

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
        if (g <= outsideCode) {
            newLandUse[i] = noData;
        } else if (g < unallocatedCodeLimit) {
            newLandUse[i] = landUse[i];
        } else if (g > unallocatedCodeLimit) {
            const int cur = landUse[i];
            const int r = p.regionSpecificRegression == 1 ? g : 0;
            if (cur < 0 || cur >= types || r < 0 || r >= regions) {
                if (out.firstBadCell < 0) out.firstBadCell = i;
                cache.cells[std::size_t(i)] = code;
                continue;
            }
            std::uint32_t open = 0;
            bool held = false;
            bool autonomous = false;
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
        if (code >> kindShift == compete) continue;
        const int t = newLandUse[i];
        if (t < 0 || t >= types) continue;
        ++out.typeCount[t];
        const int e = balancingRegionIndex(p, g);
        if (e >= 0 && e < regions) ++out.regionTypeCount[e][t];
    }
}

// Cells are scored in groups of `groupCells` neighbours of a row: a group
// goes through all the types with its best scores and types held in vector
// registers, reading each type's suitability at the group's offset. A cell
// still sees its types in ascending order and gets the result of a
// cell-by-cell loop. Cells left over at the end of a range take the same
// rule one by one.
static_assert(maxRegions == 1, "the pass takes the iteration variables of region 0 for every cell");

constexpr int laneCells = 8;
constexpr int groupCells = 2 * laneCells;
constexpr long chunkCells = 256;
static_assert(chunkCells % groupCells == 0);

using FloatLanes = float __attribute__((vector_size(laneCells * sizeof(float))));
using IntLanes = std::int32_t __attribute__((vector_size(laneCells * sizeof(std::int32_t))));

// Branch-free selection for single cells: a where mask is all ones, b where
// it is 0.
inline std::int32_t allOnesIf(bool condition) { return -std::int32_t(condition); }
inline float pick(std::int32_t mask, float a, float b)
{
    return std::bit_cast<float>((std::bit_cast<std::int32_t>(a) & mask) | (std::bit_cast<std::int32_t>(b) & ~mask));
}

// Year and pass constants the scoring reads.
struct PassTypes {
    int count = 0;
    std::uint32_t any = 0; // the open types of the chunk at hand
    const float* suitability[maxLandUseTypes] = {};
    float variable[maxLandUseTypes] = {};
    float bonus[maxLandUseTypes] = {};
};

// Counts of the cells that take each type, in four interleaved tallies so
// that runs of one type do not wait on one counter; the last column takes
// the cells that are not counted.
using PassCounts = std::int64_t[4][maxLandUseTypes + 1];
constexpr int notCounted = maxLandUseTypes;

// Scores the n cells from `cell` (n at most chunkCells) and writes the best
// open type of each competing cell into newLandUse (at `cell`), counting it.
// Stops at the first group of cells holding an allocated cell with no open
// type, or at the cells left over at the end; returns the first cell it did
// not write, from which bestType holds the best open type of each cell up to
// the end of its group or of the n cells (-1 where no type is open).
// Compiled for AVX2 and for the base instruction set, the processor picking
// at load time; float additions and comparisons give the same results in
// both.
__attribute__((target_clones("avx2", "default"))) int scoreCells(const PassTypes& t, const std::uint32_t* code,
                                                                 long cell, int n, std::int32_t* bestType,
                                                                 int* newLandUse, PassCounts& count)
{
    const IntLanes kindMask = IntLanes{} + std::int32_t(3u << kindShift);
    const IntLanes competeKind = IntLanes{} + std::int32_t(std::uint32_t(compete) << kindShift);
    const IntLanes uncounted = IntLanes{} + notCounted;
    const IntLanes currentMask = IntLanes{} + std::int32_t(15u << currentShift);
    const IntLanes forbidden = IntLanes{} + std::bit_cast<std::int32_t>(forbiddenScore);
    // The types open somewhere in the chunk, in ascending order, and their
    // constants spread over the lanes.
    int openTypes[maxLandUseTypes];
    int openCount = 0;
    IntLanes openBitOf[maxLandUseTypes], currentOf[maxLandUseTypes], bonusOf[maxLandUseTypes],
        typeOf[maxLandUseTypes];
    FloatLanes variableOf[maxLandUseTypes];
    for (int k = 0; k < t.count; ++k) {
        if ((t.any & 1u << k) == 0) continue; // closed at every cell of the chunk
        openTypes[openCount++] = k;
        openBitOf[k] = IntLanes{} + std::int32_t(1u << k);
        currentOf[k] = IntLanes{} + std::int32_t(std::uint32_t(k) << currentShift);
        bonusOf[k] = IntLanes{} + std::bit_cast<std::int32_t>(t.bonus[k]);
        typeOf[k] = IntLanes{} + k;
        variableOf[k] = FloatLanes{} + t.variable[k];
    }
    int j = 0;
    for (; j + groupCells <= n; j += groupCells) {
        // Vectors are moved by memcpy (unaligned loads and stores) and
        // chosen between by masks: where a mask is all ones the first.
        IntLanes c0, c1;
        std::memcpy(&c0, code + j, sizeof c0);
        std::memcpy(&c1, code + j + laneCells, sizeof c1);
        const IntLanes cur0 = c0 & currentMask;
        const IntLanes cur1 = c1 & currentMask;
        FloatLanes best0 = FloatLanes{} + forbiddenScore;
        FloatLanes best1 = best0;
        IntLanes type0 = IntLanes{} - 1;
        IntLanes type1 = type0;
        for (int i = 0; i < openCount; ++i) {
            const int k = openTypes[i];
            const IntLanes openBit = openBitOf[k];
            const float* suit = t.suitability[k] + cell + j;
            FloatLanes suit0, suit1;
            std::memcpy(&suit0, suit, sizeof suit0);
            std::memcpy(&suit1, suit + laneCells, sizeof suit1);
            const IntLanes current = currentOf[k];
            const IntLanes bonus = bonusOf[k];
            const IntLanes kk = typeOf[k];
            // (suitability + variable) + bonus, in float; adding 0 to a type
            // that is not the current one changes no comparison.
            const IntLanes s0 = reinterpret_cast<IntLanes>((suit0 + variableOf[k]) +
                                                           reinterpret_cast<FloatLanes>(bonus & (cur0 == current)));
            const IntLanes s1 = reinterpret_cast<IntLanes>((suit1 + variableOf[k]) +
                                                           reinterpret_cast<FloatLanes>(bonus & (cur1 == current)));
            // A closed type scores the forbidden score. Only a strictly
            // greater score wins, so a tie keeps the lower type and a closed
            // type never wins.
            const IntLanes open0 = (c0 & openBit) != 0;
            const IntLanes open1 = (c1 & openBit) != 0;
            const IntLanes cand0 = (s0 & open0) | (forbidden & ~open0);
            const IntLanes cand1 = (s1 & open1) | (forbidden & ~open1);
            const IntLanes better0 = reinterpret_cast<FloatLanes>(cand0) > best0;
            const IntLanes better1 = reinterpret_cast<FloatLanes>(cand1) > best1;
            type0 = (kk & better0) | (type0 & ~better0);
            type1 = (kk & better1) | (type1 & ~better1);
            best0 = reinterpret_cast<FloatLanes>((cand0 & better0) | (reinterpret_cast<IntLanes>(best0) & ~better0));
            best1 = reinterpret_cast<FloatLanes>((cand1 & better1) | (reinterpret_cast<IntLanes>(best1) & ~better1));
        }
        std::memcpy(bestType + j, &type0, sizeof type0);
        std::memcpy(bestType + j + laneCells, &type1, sizeof type1);

        // A constant cell is left alone; an allocated one without an open
        // type ends the pass there, which the caller handles cell by cell.
        const IntLanes kind0 = c0 & kindMask;
        const IntLanes kind1 = c1 & kindMask;
        const IntLanes stuck = ((kind0 != 0) & (type0 < 0)) | ((kind1 != 0) & (type1 < 0));
        bool anyStuck = false;
        for (int q = 0; q < laneCells; ++q) anyStuck |= stuck[q] != 0;
        if (anyStuck) return j;
        const IntLanes compete0 = kind0 == competeKind;
        const IntLanes compete1 = kind1 == competeKind;
        IntLanes old0, old1;
        std::memcpy(&old0, newLandUse + j, sizeof old0);
        std::memcpy(&old1, newLandUse + j + laneCells, sizeof old1);
        const IntLanes new0 = (type0 & compete0) | (old0 & ~compete0);
        const IntLanes new1 = (type1 & compete1) | (old1 & ~compete1);
        std::memcpy(newLandUse + j, &new0, sizeof new0);
        std::memcpy(newLandUse + j + laneCells, &new1, sizeof new1);
        const IntLanes counted0 = (type0 & compete0) | (uncounted & ~compete0);
        const IntLanes counted1 = (type1 & compete1) | (uncounted & ~compete1);
        for (int q = 0; q < laneCells; ++q) {
            ++count[q & 3][counted0[q]];
            ++count[q & 3][counted1[q]];
        }
    }
    const int written = j;
    for (; j < n; ++j) {
        const std::uint32_t c = code[j];
        float best = forbiddenScore;
        std::int32_t type = -1;
        for (int k = 0; k < t.count; ++k) {
            const float score = (t.suitability[k][cell + j] + t.variable[k]) +
                                pick(allOnesIf((c & (15u << currentShift)) == std::uint32_t(k) << currentShift),
                                     t.bonus[k], 0.0f);
            const float candidate = pick(allOnesIf((c & (1u << k)) != 0), score, forbiddenScore);
            if (candidate > best) {
                best = candidate;
                type = k;
            }
        }
        bestType[j] = type;
    }
    return written;
}

// One pass over the cells [first, end).
void passCells(const AllocationParts& s, const Cache& cache, long first, long end, Cache::Block& out)
{
    const Grids& grids = s.grids;
    const std::uint32_t* cells = cache.cells.data();
    int* newLandUse = s.grids.newLandUse.data();
    PassTypes types;
    types.count = s.p.numLandUseTypes;
    for (int k = 0; k < types.count; ++k) {
        types.suitability[k] = grids.suitability[k].data();
        types.variable[k] = s.year.iterationVariable[0][k];
        types.bonus[k] = cache.bonus[k];
    }
    alignas(64) std::int32_t bestType[chunkCells];
    PassCounts count = {};
    const auto addCounts = [&] {
        for (int q = 0; q < 4; ++q)
            for (int k = 0; k < types.count; ++k) out.regionTypeCount[0][k] += count[q][k];
    };

    for (long chunk = first; chunk < end; chunk += chunkCells) {
        const int n = int(std::min(chunkCells, end - chunk));
        const std::uint32_t* code = cells + chunk;
        std::uint32_t any = 0;
        for (int j = 0; j < n; ++j) any |= code[j];
        if ((any >> kindShift & 3u) == 0) continue; // nothing but constant cells
        types.any = any;
        int* to = newLandUse + chunk;
        for (int j = scoreCells(types, code, chunk, n, bestType, to, count); j < n; ++j) {
            const std::uint32_t kind = code[j] >> kindShift & 3u;
            if (kind == constant) continue;
            if (bestType[j] < 0) {
                out.firstStuckCell = chunk + j;
                addCounts();
                return;
            }
            if (kind == compete) {
                to[j] = bestType[j];
                ++count[0][bestType[j]];
            }
        }
    }
    addCounts();
}

struct PassJob {
    const AllocationParts* parts;
    Cache* cache;
};

} // namespace

int balancingRegionIndex(const Parameters& state, int regionCode)
{
    if (state.regionSpecificRegression != 1) return 0;
    return regionIndexOf(regionCode);
}

int conversionCodeAt(const RunModes& modes, const Grids& grids, int code, std::size_t cell)
{
    if (!namesDrivingFactor(code)) return code;
    // A value that is not a number forbids like 0.
    return truncateToInt(double(grids.driverLayers[code - modes.lowestDriverNumber].data()[cell]));
}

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

    std::vector<PrepareBlock> blocks(std::size_t(std::max(rowBlockCount(resources.threads, rows), 1)));
    struct PrepareJob {
        AllocationParts parts;
        Cache* cache;
        PrepareBlock* results;
    } job{{p, modes, tables, year, grids}, &cache, blocks.data()};
    const PrepareJob* context = &job;
    parallelRows(resources.threads, rows, [context](int firstRow, int endRow, int block) {
        prepareRows(context->parts, *context->cache, firstRow, endRow, context->results[block]);
    });

    // 3. Combine the blocks in row order, then over the ranks: the counts
    //    summed, the first cells (as cells of the study's grid) the least.
    const std::int64_t firstCell = std::int64_t(p.firstRowHeld()) * std::int64_t(p.numCols);
    constexpr int sums = maxLandUseTypes + maxRegions * maxLandUseTypes;
    std::int64_t combined[sums + 2] = {};
    std::int64_t* constantTypeCount = combined;
    std::int64_t* constantRegionTypeCount = combined + maxLandUseTypes;
    std::int64_t& firstBad = combined[sums];
    std::int64_t& firstAutonomous = combined[sums + 1];
    firstBad = INT64_MAX;
    firstAutonomous = INT64_MAX;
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
    const std::int64_t myFirstBad = firstBad;
    resources.ranks->combine(combined, sums, 2);

    if (firstBad != INT64_MAX)
        collectively(*resources.ranks, [&] {
            if (myFirstBad != firstBad) return;
            const long i = long(firstBad - firstCell);
            const int row = int(i / p.numCols);
            const int col = int(i % p.numCols);
            const int g = grids.regionGrid[row][col];
            const int cur = grids.landUse[row][col];
            const int studyRow = p.firstRowHeld() + row;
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
    cache.countsFresh = false;
}

void allocateCells(const Parameters& p, const RunModes& modes, const Tables& tables, const YearState& year,
                   Grids& grids, const RunResources& resources, Cache& cache)
{
    const int rows = p.rowsHeld();
    if (cache.rows != rows || cache.cols != p.numCols ||
        cache.cells.size() != std::size_t(rows) * std::size_t(p.numCols > 0 ? p.numCols : 0))
        prepareAllocation(p, modes, tables, year, grids, resources, cache);

    const std::size_t blockCount = std::size_t(std::max(rowBlockCount(resources.threads, rows), 1));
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
    combined[sums - 1] = cache.runSignal;
    std::int64_t& stuck = combined[sums];
    stuck = INT64_MAX;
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
