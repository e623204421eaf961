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

// Results of preparing one block of rows.
struct PrepareBlock {
    int typeCount[maxLandUseTypes] = {};
    int regionTypeCount[maxRegions][maxLandUseTypes] = {};
    long firstBadCell = -1;
    long firstAutonomousCell = -1;
};

void prepareRows(ModelState& s, Cache& cache, int firstRow, int endRow, PrepareBlock& out)
{
    const int types = s.numLandUseTypes;
    const int regions = regionsCounted(s);
    const int cols = s.numCols;
    const int* region = s.regionGrid.data();
    const int* landUse = s.landUse.data();
    const int* age = s.ageGrid.data();
    int* newLandUse = s.newLandUse.data();

    for (long i = long(firstRow) * cols, end = long(endRow) * cols; i < end; ++i) {
        const int g = region[i];
        std::uint32_t code = cellCode(constant, 0, 0, 0);
        if (g <= outsideCode) {
            newLandUse[i] = noData;
        } else if (g < unallocatedCodeLimit) {
            newLandUse[i] = landUse[i];
        } else if (g > unallocatedCodeLimit) {
            const int cur = landUse[i];
            const int r = s.regionSpecificRegression == 1 ? g : 0;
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
                if (s.demandDirection[r][k] == -1 && k != cur && s.elasticity[k] == 1.0f) allowed = false;
                const int c = s.conversionMatrix[cur][k];
                if (!conversionOpen(c, conversionCodeAt(s, c, std::size_t(i)), age[i], autonomous)) allowed = false;
                if (allowed) open |= 1u << k;
                if (k == cur && s.elasticity[k] == 1.0f &&
                    (s.demandDirection[r][k] == 0 || s.demandDirection[r][k] == 1))
                    held = true;
            }
            if (autonomous && out.firstAutonomousCell < 0) out.firstAutonomousCell = i;
            if (held) {
                newLandUse[i] = cur;
            } else if (s.unchangedDemandCount[r] == types) {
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
        const int e = balancingRegionIndex(s, g);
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
using PassCounts = int[4][maxLandUseTypes + 1];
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
void passCells(ModelState& s, const Cache& cache, long first, long end, Cache::Block& out)
{
    const std::uint32_t* cells = cache.cells.data();
    int* newLandUse = s.newLandUse.data();
    PassTypes types;
    types.count = s.numLandUseTypes;
    for (int k = 0; k < types.count; ++k) {
        types.suitability[k] = s.suitability[k].data();
        types.variable[k] = s.iterationVariable[0][k];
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
    ModelState* state;
    Cache* cache;
};

} // namespace

int balancingRegionIndex(const Parameters& state, int regionCode)
{
    if (state.regionSpecificRegression != 1) return 0;
    return regionIndexOf(regionCode);
}

int conversionCodeAt(const ModelState& state, int code, std::size_t cell)
{
    if (!namesDrivingFactor(code)) return code;
    // A value that is not a number forbids like 0.
    return truncateToInt(double(state.driverLayers[code - state.lowestDriverNumber].data()[cell]));
}

void prepareAllocation(ModelState& s, Cache& cache)
{
    const int types = s.numLandUseTypes;

    // 1. Every code from 2 to 99 in use must name a driving factor held.
    for (int from = 0; from < types; ++from)
        for (int to = 0; to < types; ++to) {
            const int c = s.conversionMatrix[from][to];
            const int slot = c - s.lowestDriverNumber;
            if (namesDrivingFactor(c) &&
                (c >= s.numDrivers || slot < 0 || slot >= s.layerCount || !s.driverLayers[slot].allocated()))
                throw Error(format("\n error: code %d of allow.txt (row %d, column %d) names driving factor %d, "
                                   "which is not held\n",
                                   c, from, to, c),
                            "allow.txt");
        }

    // 2. The year's constants: elasticity bonus and the code of every cell.
    for (int k = 0; k < maxLandUseTypes; ++k)
        cache.bonus[k] = k < types && s.elasticity[k] < 1.0f ? s.elasticity[k] : 0.0f;
    cache.rows = s.numRows;
    cache.cols = s.numCols;
    cache.cells.resize(std::size_t(s.numRows) * std::size_t(s.numCols > 0 ? s.numCols : 0));

    std::vector<PrepareBlock> blocks(std::size_t(std::max(rowBlockCount(s.numRows), 1)));
    struct PrepareJob {
        ModelState* state;
        Cache* cache;
        PrepareBlock* results;
    } job{&s, &cache, blocks.data()};
    const PrepareJob* context = &job;
    parallelRows(s.numRows, [context](int firstRow, int endRow, int block) {
        prepareRows(*context->state, *context->cache, firstRow, endRow, context->results[block]);
    });

    // 3. Combine the blocks in row order.
    for (const PrepareBlock& block : blocks) {
        if (block.firstBadCell < 0) continue;
        const long i = block.firstBadCell;
        const int row = int(i / s.numCols);
        const int col = int(i % s.numCols);
        const int g = s.regionGrid[row][col];
        const int cur = s.landUse[row][col];
        if (cur < 0 || cur >= types)
            throw Error(format("\n error: the cell at row %d, column %d is allocated (region code %d in %s) but "
                               "holds land use %d in cov_all.%d, which is not a land-use type\n",
                               row, col, g, s.regionFileName.c_str(), cur, s.yearIndex - 1),
                        s.regionFileName, ErrorPlace::atCell(row, col));
        throw Error(format("\n error: region code %d at row %d, column %d of %s is not a region of the model\n", g, row,
                           col, s.regionFileName.c_str()),
                    s.regionFileName, ErrorPlace::atCell(row, col));
    }
    cache.firstAutonomousCell = -1;
    for (const PrepareBlock& block : blocks)
        if (block.firstAutonomousCell >= 0) {
            cache.firstAutonomousCell = block.firstAutonomousCell;
            break;
        }
    std::fill(std::begin(cache.constantTypeCount), std::end(cache.constantTypeCount), 0);
    std::fill(&cache.constantRegionTypeCount[0][0], &cache.constantRegionTypeCount[0][0] + maxRegions * maxLandUseTypes,
              0);
    for (const PrepareBlock& block : blocks)
        for (int k = 0; k < types; ++k) {
            cache.constantTypeCount[k] += block.typeCount[k];
            for (int r = 0; r < maxRegions; ++r) cache.constantRegionTypeCount[r][k] += block.regionTypeCount[r][k];
        }
    cache.countsFresh = false;
}

void allocateCells(ModelState& s, Cache& cache)
{
    if (cache.rows != s.numRows || cache.cols != s.numCols ||
        cache.cells.size() != std::size_t(s.numRows) * std::size_t(s.numCols > 0 ? s.numCols : 0))
        prepareAllocation(s, cache);

    const std::size_t blockCount = std::size_t(std::max(rowBlockCount(s.numRows), 1));
    if (cache.blocks.size() < blockCount) cache.blocks.resize(blockCount);
    for (std::size_t b = 0; b < blockCount; ++b) {
        Cache::Block& block = cache.blocks[b];
        std::fill(&block.regionTypeCount[0][0], &block.regionTypeCount[0][0] + maxRegions * maxLandUseTypes, 0);
        block.firstStuckCell = -1;
    }

    // The lambda holds one pointer, so the std::function keeps it without
    // allocating.
    PassJob job{&s, &cache};
    const PassJob* context = &job;
    parallelRows(s.numRows, [context](int firstRow, int endRow, int block) {
        ModelState& state = *context->state;
        Cache& passCache = *context->cache;
        passCells(state, passCache, long(firstRow) * state.numCols, long(endRow) * state.numCols,
                  passCache.blocks[std::size_t(block)]);
    });

    long stuckCell = -1;
    for (std::size_t b = 0; b < blockCount && stuckCell < 0; ++b) stuckCell = cache.blocks[b].firstStuckCell;
    // The pass meets the autonomous code of a cell before it can stop there.
    if (cache.firstAutonomousCell >= 0 && (stuckCell < 0 || cache.firstAutonomousCell <= stuckCell))
        s.autonomousChangePresent = 1;
    if (stuckCell >= 0) {
        cache.countsFresh = false;
        const int row = int(stuckCell / s.numCols);
        const int col = int(stuckCell % s.numCols);
        throw Error(format("\n too many constraints defined: allow.txt and the age rules leave no land-use type "
                           "open to the cell at row %d, column %d (counted from 0), which holds land use %d in "
                           "cov_all.%d at age %d \n",
                           row, col, s.landUse[row][col], s.yearIndex - 1, s.ageGrid[row][col]),
                    "allow.txt", ErrorPlace::atCell(row, col));
    }

    for (int k = 0; k < maxLandUseTypes; ++k) {
        cache.typeCount[k] = cache.constantTypeCount[k];
        for (int r = 0; r < maxRegions; ++r) cache.regionTypeCount[r][k] = cache.constantRegionTypeCount[r][k];
    }
    for (std::size_t b = 0; b < blockCount; ++b)
        for (int r = 0; r < maxRegions; ++r)
            for (int k = 0; k < maxLandUseTypes; ++k) {
                cache.typeCount[k] += cache.blocks[b].regionTypeCount[r][k];
                cache.regionTypeCount[r][k] += cache.blocks[b].regionTypeCount[r][k];
            }
    cache.countsFresh = true;
}

void countAllocatedCells(ModelState& s, Cache& cache)
{
    const int types = s.numLandUseTypes;
    const int regions = regionsCounted(s);
    std::fill(std::begin(cache.typeCount), std::end(cache.typeCount), 0);
    std::fill(&cache.regionTypeCount[0][0], &cache.regionTypeCount[0][0] + maxRegions * maxLandUseTypes, 0);
    const int* newLandUse = s.newLandUse.data();
    const int* region = s.regionGrid.data();
    for (std::size_t i = 0, n = s.newLandUse.size(); i < n; ++i) {
        const int t = newLandUse[i];
        if (t < 0 || t >= types) continue;
        ++cache.typeCount[t];
        const int e = balancingRegionIndex(s, region[i]);
        if (e >= 0 && e < regions) ++cache.regionTypeCount[e][t];
    }
    cache.countsFresh = true;
}

} // namespace orvane
