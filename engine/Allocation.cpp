#include "engine/Allocation.h"

#include "engine/Parallel.h"
#include "model/Fatal.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <vector>

namespace orvane {

namespace {

using Cache = ModelState::AllocationCache;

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

// A driving-factor value as a conversion code: truncated toward zero, kept
// within the int range; a value that is not a number forbids like 0.
int truncateToCode(float value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return int(value);
}

bool namesDrivingFactor(int code) { return code > 1 && code < 100; }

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

int regionsCounted(const ModelState& s) { return std::min(regionsInUse(s), maxRegions); }

// Results of preparing one block of rows.
struct PrepareBlock {
    int typeCount[maxLandUseTypes] = {};
    int regionTypeCount[maxRegions][maxLandUseTypes] = {};
    long firstBadCell = -1;
    long firstAutonomousCell = -1;
};

void prepareRows(ModelState& s, int firstRow, int endRow, PrepareBlock& out)
{
    Cache& cache = s.allocation;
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
        } else if (g < -9900) {
            newLandUse[i] = landUse[i];
        } else if (g > -9900) {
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

// Branch-free selection: a where mask is all ones, b where it is 0.
inline std::int32_t allOnesIf(bool condition) { return -std::int32_t(condition); }
inline float pick(std::int32_t mask, float a, float b)
{
    return std::bit_cast<float>((std::bit_cast<std::int32_t>(a) & mask) | (std::bit_cast<std::int32_t>(b) & ~mask));
}
inline std::int32_t pick(std::int32_t mask, std::int32_t a, std::int32_t b) { return (a & mask) | (b & ~mask); }

// Cells are scored in chunks of a row, type after type, so that the loop
// over the cells of a chunk has no branch and the compiler vectorises it.
// Each cell still sees its types in ascending order and gets the result of
// a cell-by-cell loop.
constexpr long chunkCells = 256;
static_assert(maxRegions == 1, "the pass takes the iteration variables of region 0 for every cell");

// One pass over the cells [first, end).
void passCells(ModelState& s, long first, long end, Cache::Block& out)
{
    const Cache& cache = s.allocation;
    const int types = s.numLandUseTypes;
    const std::uint32_t* cells = cache.cells.data();
    int* newLandUse = s.newLandUse.data();
    const float* suitability[maxLandUseTypes];
    for (int k = 0; k < types; ++k) suitability[k] = s.suitability[k].data();
    alignas(64) float best[chunkCells];
    alignas(64) std::int32_t bestType[chunkCells];

    for (long chunk = first; chunk < end; chunk += chunkCells) {
        const int n = int(std::min(chunkCells, end - chunk));
        const std::uint32_t* code = cells + chunk;
        std::uint32_t any = 0;
        for (int j = 0; j < n; ++j) any |= code[j];
        if ((any >> kindShift & 3u) == 0) continue; // nothing but constant cells

        for (int j = 0; j < n; ++j) {
            best[j] = forbiddenScore;
            bestType[j] = -1;
        }
        for (int k = 0; k < types; ++k) {
            const std::uint32_t openBit = 1u << k;
            if ((any & openBit) == 0) continue; // closed at every cell of the chunk
            const float* suit = suitability[k] + chunk;
            const float variable = s.iterationVariable[0][k];
            const float bonus = cache.bonus[k];
            const std::uint32_t current = std::uint32_t(k) << currentShift;
            for (int j = 0; j < n; ++j) {
                const std::uint32_t c = code[j];
                // (suitability + variable) + bonus, in float; adding 0 to a
                // type that is not the current one changes no comparison.
                const float score =
                    (suit[j] + variable) + pick(allOnesIf((c & (15u << currentShift)) == current), bonus, 0.0f);
                // A closed type scores the forbidden score. Only a strictly
                // greater score wins, so a tie keeps the lower type and a
                // closed type never wins.
                const float candidate = pick(allOnesIf((c & openBit) != 0), score, forbiddenScore);
                const std::int32_t better = allOnesIf(candidate > best[j]);
                bestType[j] = pick(better, std::int32_t(k), bestType[j]);
                best[j] = pick(better, candidate, best[j]);
            }
        }

        for (int j = 0; j < n; ++j) {
            const std::uint32_t kind = code[j] >> kindShift & 3u;
            if (kind == constant) continue;
            if (bestType[j] < 0) {
                out.firstStuckCell = chunk + j;
                return;
            }
            if (kind == compete) {
                newLandUse[chunk + j] = bestType[j];
                ++out.regionTypeCount[code[j] >> regionShift][bestType[j]];
            }
        }
    }
}

struct PassJob {
    ModelState* state;
};

} // namespace

int balancingRegionIndex(const ModelState& state, int regionCode)
{
    if (state.regionSpecificRegression != 1) return 0;
    return regionCode < -9900 ? regionCode + 9998 : regionCode;
}

int conversionCodeAt(const ModelState& state, int code, std::size_t cell)
{
    if (!namesDrivingFactor(code)) return code;
    return truncateToCode(state.driverLayers[code - state.lowestDriverNumber].data()[cell]);
}

void prepareAllocation(ModelState& s)
{
    Cache& cache = s.allocation;
    const int types = s.numLandUseTypes;

    // 1. Every code from 2 to 99 in use must name a driving factor held.
    for (int from = 0; from < types; ++from)
        for (int to = 0; to < types; ++to) {
            const int c = s.conversionMatrix[from][to];
            const int slot = c - s.lowestDriverNumber;
            if (namesDrivingFactor(c) &&
                (c >= s.numDrivers || slot < 0 || slot >= s.layerCount || !s.driverLayers[slot].allocated()))
                fatalError(s, format("\n error: code %d of allow.txt (row %d, column %d) names driving factor %d, "
                                     "which is not held\n",
                                     c, from, to, c));
        }

    // 2. The year's constants: elasticity bonus and the code of every cell.
    for (int k = 0; k < maxLandUseTypes; ++k)
        cache.bonus[k] = k < types && s.elasticity[k] < 1.0f ? s.elasticity[k] : 0.0f;
    cache.rows = s.numRows;
    cache.cols = s.numCols;
    cache.cells.resize(std::size_t(s.numRows) * std::size_t(s.numCols > 0 ? s.numCols : 0));

    std::vector<PrepareBlock> blocks(std::size_t(std::max(rowBlockCount(s.numRows), 1)));
    PrepareBlock* results = blocks.data();
    ModelState* state = &s;
    parallelRows(s.numRows, [state, results](int firstRow, int endRow, int block) {
        prepareRows(*state, firstRow, endRow, results[block]);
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
            fatalError(s, format("\n error: the cell at row %d, column %d is allocated (region code %d) but holds "
                                 "land use %d, which is not a land-use type\n",
                                 row, col, g, cur));
        fatalError(s, format("\n error: region code %d at row %d, column %d is not a region of the model\n", g,
                             row, col));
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

void allocateCells(ModelState& s)
{
    Cache& cache = s.allocation;
    if (cache.rows != s.numRows || cache.cols != s.numCols ||
        cache.cells.size() != std::size_t(s.numRows) * std::size_t(s.numCols > 0 ? s.numCols : 0))
        prepareAllocation(s);

    const std::size_t blockCount = std::size_t(std::max(rowBlockCount(s.numRows), 1));
    if (cache.blocks.size() < blockCount) cache.blocks.resize(blockCount);
    for (std::size_t b = 0; b < blockCount; ++b) {
        Cache::Block& block = cache.blocks[b];
        std::fill(&block.regionTypeCount[0][0], &block.regionTypeCount[0][0] + maxRegions * maxLandUseTypes, 0);
        block.firstStuckCell = -1;
    }

    // The lambda holds one pointer, so the std::function keeps it without
    // allocating.
    PassJob job{&s};
    const PassJob* context = &job;
    parallelRows(s.numRows, [context](int firstRow, int endRow, int block) {
        ModelState& state = *context->state;
        passCells(state, long(firstRow) * state.numCols, long(endRow) * state.numCols,
                  state.allocation.blocks[std::size_t(block)]);
    });

    long stuckCell = -1;
    for (std::size_t b = 0; b < blockCount && stuckCell < 0; ++b) stuckCell = cache.blocks[b].firstStuckCell;
    // The pass meets the autonomous code of a cell before it can stop there.
    if (cache.firstAutonomousCell >= 0 && (stuckCell < 0 || cache.firstAutonomousCell <= stuckCell))
        s.autonomousChangePresent = 1;
    if (stuckCell >= 0) {
        cache.countsFresh = false;
        fatalError(s, "\n too many constraints defined  \n");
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

void countAllocatedCells(ModelState& s)
{
    Cache& cache = s.allocation;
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
