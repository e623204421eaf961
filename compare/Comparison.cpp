/*
 * Compares a simulated land-use map with a reference map, optionally against an initial map and
 * within a region map, and builds every figure from exact integer counts. checkMaps rejects a bad
 * type count or grids of other sizes. forEachCell then walks the cells once, refusing values that
 * are neither a type nor -9999, and passes each compared cell to a callback. compareMaps counts
 * (initial, reference, simulated) triples and, when resolutions are asked for, packs each cell's
 * pair for blockAgreement. changeOutcomeMap uses the same walk to code each cell's change outcome.
 */
#include "compare/Comparison.h"

#include "model/Codes.h"
#include "model/Error.h"
#include "model/ModelState.h"

#include <algorithm>
#include <cstdlib>

namespace orvane {

namespace {

// A cell not compared, in the packed pairs of the resolution pass; a
// compared cell packs its reference type in the high four bits and its
// simulated type in the low four (types stay below maxLandUseTypes <= 15).
constexpr std::uint8_t notCompared = 0xff;
// With at most 15 types the largest packed pair is 0xEE, so notCompared (0xff) can never be
// mistaken for a compared cell.
static_assert(maxLandUseTypes <= 15);

// The row and column are counted from 0, as the message says. The Error also carries the cell's
// place for the caller.
[[noreturn]] void refuseValue(const std::string& fileName, int row, int col, int value, int numTypes)
{
    throw Error(format("\n\n ERROR: file %s, row %d, column %d (counted from 0): %d is not a land-use type; "
                       "the types are 0 to %d, and -9999 marks a cell without data\n",
                       fileName.c_str(), row, col, value, numTypes - 1),
                fileName, ErrorPlace::atCell(row, col));
}

void checkMaps(const ComparedMaps& maps)
{
    // This runs before any grid is read, so forEachCell and the count arrays can rely on 1 <=
    // numTypes <= maxLandUseTypes.
    if (maps.numTypes < 1 || maps.numTypes > maxLandUseTypes)
        throw Error(format("\n\n ERROR: %d land-use types; a comparison takes 1 to %d\n", maps.numTypes,
                           maxLandUseTypes));
    const int rows = maps.reference->rows();
    const int cols = maps.reference->cols();
    // A null grid is left unchecked, so the initial and region maps are checked only when they are
    // given.
    auto sameGrid = [&](const IntGrid* grid, const std::string& name) {
        if (grid != nullptr && (grid->rows() != rows || grid->cols() != cols))
            throw Error(format("\n\n ERROR: file %s has %d rows and %d columns, the reference map %s has %d rows "
                               "and %d columns\n",
                               name.c_str(), grid->rows(), grid->cols(), maps.referenceName.c_str(), rows, cols),
                        name);
    };
    // The simulated, initial and region maps are each compared with the reference grid, which sets
    // the size that forEachCell walks.
    sameGrid(maps.simulated, maps.simulatedName);
    sameGrid(maps.initial, maps.initialName);
    sameGrid(maps.region, "the region map");
}

// Walks every cell once, row by row, and calls compared(cell, initial,
// reference, simulated) for each cell compared and skipped(cell) for every
// other. A value that is not a type nor -9999 throws, naming the first such
// cell in the order of the files' rows.
template <class Compared, class Skipped>
void forEachCell(const ComparedMaps& maps, Compared compared, Skipped skipped)
{
    // Casting to unsigned turns every negative value into a huge one, so one test catches both
    // negatives and values >= numTypes. For example, -9999 fails the test and is then let through
    // as a cell without data.
    const unsigned numTypes = unsigned(maps.numTypes);
    const int rows = maps.reference->rows();
    const int cols = maps.reference->cols();
    for (int row = 0; row < rows; ++row) {
        const int* reference = (*maps.reference)[row];
        const int* simulated = (*maps.simulated)[row];
        const int* initial = maps.initial ? (*maps.initial)[row] : nullptr;
        const int* region = maps.region ? (*maps.region)[row] : nullptr;
        const std::size_t first = std::size_t(row) * std::size_t(cols);
        for (int col = 0; col < cols; ++col) {
            const int r = reference[col];
            const int s = simulated[col];
            // With no initial map the initial type is 0, which always passes the test because
            // numTypes is at least 1.
            const int i = initial ? initial[col] : 0;
            if (unsigned(r) >= numTypes || unsigned(s) >= numTypes || unsigned(i) >= numTypes) {
                // The files are checked in order: reference, then simulated, then initial. A bad
                // value throws at the first such cell, and a cell whose only out-of-range values
                // are -9999 is skipped.
                if (unsigned(r) >= numTypes && r != noData) refuseValue(maps.referenceName, row, col, r, maps.numTypes);
                if (unsigned(s) >= numTypes && s != noData) refuseValue(maps.simulatedName, row, col, s, maps.numTypes);
                if (unsigned(i) >= numTypes && i != noData) refuseValue(maps.initialName, row, col, i, maps.numTypes);
                skipped(first + std::size_t(col));
                continue;
            }
            // The region code is read only for cells whose values are all valid, so a bad value
            // throws even outside the study area.
            if (region && !regionCodeCompared(region[col], maps.excludeFixed)) {
                skipped(first + std::size_t(col));
                continue;
            }
            compared(first + std::size_t(col), i, r, s);
        }
    }
}

std::optional<double> ratio(std::int64_t numerator, std::int64_t denominator)
{
    // An empty result stands for 0 / 0 or x / 0. Callers store it as an empty optional instead of
    // dividing.
    if (denominator == 0) return std::nullopt;
    return double(numerator) / double(denominator);
}

// The agreement of the blocks of factor x factor cells: the sum over the
// blocks and types of min(reference cells, simulated cells). Blocks start
// at row 0 and column 0; those at the right and bottom edges may be partial.
std::int64_t blockAgreement(const std::vector<std::uint8_t>& pairs, int rows, int cols, int numTypes, int factor)
{
    // This rounds up so that a partial block at the right edge gets its own counts. For example,
    // cols 10 and factor 3 give 4 blocks, the last one a single column wide.
    const std::size_t blocksAcross = std::size_t((cols + factor - 1) / factor);
    const std::size_t types = std::size_t(numTypes);
    std::vector<std::int64_t> referenceCount(blocksAcross * types), simulatedCount(blocksAcross * types);
    std::int64_t agreeing = 0;
    for (int top = 0; top < rows; top += factor) {
        // Counts cover one band of factor rows across all blocks, so they are cleared at the top
        // of each band.
        std::fill(referenceCount.begin(), referenceCount.end(), 0);
        std::fill(simulatedCount.begin(), simulatedCount.end(), 0);
        const int bottom = std::min(rows, top + factor);
        for (int row = top; row < bottom; ++row) {
            const std::uint8_t* cell = pairs.data() + std::size_t(row) * std::size_t(cols);
            for (int left = 0, block = 0; left < cols; left += factor, ++block) {
                const int right = std::min(cols, left + factor);
                std::int64_t* referenceBlock = referenceCount.data() + std::size_t(block) * types;
                std::int64_t* simulatedBlock = simulatedCount.data() + std::size_t(block) * types;
                for (int col = left; col < right; ++col) {
                    const std::uint8_t pair = cell[col];
                    if (pair == notCompared) continue;
                    ++referenceBlock[pair >> 4];
                    ++simulatedBlock[pair & 0x0f];
                }
            }
        }
        // The counts are laid out block-major and then by type, so each k is one (block, type)
        // pair, and its min is the cells of that type on which the block agrees.
        for (std::size_t k = 0; k < referenceCount.size(); ++k)
            agreeing += std::min(referenceCount[k], simulatedCount[k]);
    }
    return agreeing;
}

} // namespace

bool regionCodeCompared(int code, bool excludeFixed)
{
    // Codes at or below outsideCode are out of the study area. With excludeFixed, the codes from
    // fixedCode through unallocatedCodeLimit are also left out.
    if (code <= outsideCode) return false;
    if (excludeFixed && code >= fixedCode && code <= unallocatedCodeLimit) return false;
    return true;
}

Comparison compareMaps(const ComparedMaps& maps, const std::vector<int>& resolutions)
{
    checkMaps(maps);
    const int numTypes = maps.numTypes;
    const std::size_t types = std::size_t(numTypes);
    const int rows = maps.reference->rows();
    const int cols = maps.reference->cols();

    // 1. One pass: the cells of each (initial, reference, simulated) triple,
    //    and the packed pairs of the cells for the resolutions.
    const std::size_t initialTypes = maps.initial ? types : 1;
    // Triples are indexed (i * types + r) * types + s. Without an initial map initialTypes is 1
    // and i is always 0, so the array is just the confusion matrix.
    std::vector<std::int64_t> triples(initialTypes * types * types);
    // Packed pairs are needed only for the block agreement. Without resolutions no per-cell memory
    // is allocated, and the first branch skips the writes.
    std::vector<std::uint8_t> pairs(resolutions.empty() ? 0 : std::size_t(rows) * std::size_t(cols));
    if (pairs.empty()) {
        forEachCell(
            maps, [&](std::size_t, int i, int r, int s) { ++triples[(std::size_t(i) * types + r) * types + s]; },
            [](std::size_t) {});
    } else {
        forEachCell(
            maps,
            [&](std::size_t cell, int i, int r, int s) {
                ++triples[(std::size_t(i) * types + r) * types + s];
                pairs[cell] = std::uint8_t(r << 4 | s);
            },
            [&](std::size_t cell) { pairs[cell] = notCompared; });
    }
    auto triple = [&](int i, int r, int s) { return triples[(std::size_t(i) * types + r) * types + s]; };

    Comparison c;
    c.numTypes = numTypes;
    // The confusion matrix is the triples summed over the initial type.
    c.confusion.assign(types * types, 0);
    for (std::size_t i = 0; i < initialTypes; ++i)
        for (std::size_t k = 0; k < types * types; ++k) c.confusion[k] += triples[i * types * types + k];
    for (std::int64_t count : c.confusion) c.cells += count;
    // An empty comparison throws before any figure is computed, so every division by cells below
    // has a nonzero divisor.
    if (c.cells == 0) {
        std::string maps3 = maps.referenceName + " and " + maps.simulatedName;
        if (maps.initial) maps3 = maps.referenceName + ", " + maps.simulatedName + " and " + maps.initialName;
        throw Error(format("\n\n ERROR: no cell to compare: no cell holds a land-use type in %s%s\n", maps3.c_str(),
                           maps.region ? (maps.excludeFixed ? " among the allocated cells of the region map"
                                                            : " within the study area of the region map")
                                       : ""),
                    maps.referenceName);
    }

    // 2. The two-map figures, from integer sums: every ratio below is one
    //    division of exact integers.
    const std::int64_t n = c.cells;
    std::vector<std::int64_t> rowSum(types), colSum(types);
    for (int r = 0; r < numTypes; ++r)
        for (int s = 0; s < numTypes; ++s) {
            rowSum[std::size_t(r)] += c.confusionAt(r, s);
            colSum[std::size_t(s)] += c.confusionAt(r, s);
        }
    // For a worked case with 2 types, confusion [[3,1],[2,4]] and n 10, the row sums are 4,6 and
    // the column sums 5,5. The sums then come to diagonal 7, byChance 50, maximum 9, quantityTwice
    // 2, allocation 2 and exchange 2.
    std::int64_t diagonal = 0, byChance = 0, maximum = 0, quantityTwice = 0, allocation = 0, exchange = 0;
    for (int g = 0; g < numTypes; ++g) {
        const std::int64_t row = rowSum[std::size_t(g)], col = colSum[std::size_t(g)], p = c.confusionAt(g, g);
        diagonal += p;
        byChance += row * col;
        maximum += std::min(row, col);
        quantityTwice += std::abs(row - col);
        allocation += std::min(row - p, col - p);
        for (int h = g + 1; h < numTypes; ++h) exchange += 2 * std::min(c.confusionAt(g, h), c.confusionAt(h, g));
    }
    const double cells = double(n);
    // Po = D / n, Pe = S / n^2, Pmax = M / n.
    c.agreement = double(diagonal) / cells;
    c.expectedAgreement = double(byChance) / (cells * cells);
    c.maximumAgreement = double(maximum) / cells;
    // Numerator and denominator are scaled by n squared so that both stay integers. For the
    // example, kappa = (70 - 50) / (100 - 50) = 0.4.
    c.kappa = ratio(n * diagonal - byChance, n * n - byChance);
    c.kappaLocation = ratio(n * diagonal - byChance, n * maximum - byChance);
    c.kappaHisto = ratio(n * maximum - byChance, n * n - byChance);
    // For the example, quantity is 2 / 20 = 0.1 and allocation 2 / 10 = 0.2; together they make 1
    // - agreement = 0.3. Shift is allocation less exchange, 0 here.
    c.quantityDisagreement = double(quantityTwice) / (2.0 * cells);
    c.allocationDisagreement = double(allocation) / cells;
    c.exchange = double(exchange) / cells;
    c.shift = double(allocation - exchange) / cells;
    for (int g = 0; g < numTypes; ++g) {
        const std::int64_t row = rowSum[std::size_t(g)], col = colSum[std::size_t(g)], p = c.confusionAt(g, g);
        TypeFigures t;
        t.referenceShare = double(row) / cells;
        t.simulatedShare = double(col) / cells;
        t.quantity = double(std::abs(row - col)) / cells;
        // Twice the min, so summing allocation over the types gives twice allocationDisagreement,
        // as TypeFigures states.
        t.allocation = double(2 * std::min(row - p, col - p)) / cells;
        t.producersAccuracy = ratio(p, row);
        t.usersAccuracy = ratio(p, col);
        c.types.push_back(t);
    }

    // 3. The three-map figures.
    if (maps.initial) {
        c.withInitial = true;
        std::int64_t unchangedInReference = 0;
        for (int i = 0; i < numTypes; ++i)
            for (int r = 0; r < numTypes; ++r)
                for (int s = 0; s < numTypes; ++s) {
                    const std::int64_t count = triple(i, r, s);
                    if (r == i) unchangedInReference += count;
                    // The order of the tests decides the outcome. Unchanged in both is a correct
                    // rejection; changed only in the simulation is a false alarm; changed only in
                    // the reference is a miss; changed in both is a hit when the two types match,
                    // else a wrong hit.
                    if (r == i && s == i) c.change.correctRejections += count;
                    else if (r == i) c.change.falseAlarms += count;
                    else if (s == i) c.change.misses += count;
                    else if (r == s) c.change.hits += count;
                    else c.change.wrongHits += count;
                }
        // Counts the cells the reference leaves at their initial type, which is the agreement of
        // the initial map with the reference.
        c.nullAgreement = double(unchangedInReference) / cells;
        c.figureOfMerit = ratio(c.change.hits,
                                c.change.hits + c.change.misses + c.change.wrongHits + c.change.falseAlarms);
        for (int from = 0; from < numTypes; ++from)
            for (int to = 0; to < numTypes; ++to) {
                if (to == from) continue;
                TransitionMerit t;
                t.from = from;
                t.to = to;
                t.hits = triple(from, to, to);
                t.misses = triple(from, to, from);
                t.falseAlarms = triple(from, from, to);
                for (int other = 0; other < numTypes; ++other)
                    if (other != from && other != to) t.wrongHits += triple(from, to, other) + triple(from, other, to);
                const std::int64_t all = t.hits + t.misses + t.wrongHits + t.falseAlarms;
                // Transitions with no cells in any outcome are dropped, so the list holds only
                // those that one of the maps shows.
                if (all == 0) continue;
                t.figureOfMerit = ratio(t.hits, all);
                c.transitions.push_back(t);
            }
    }

    // 4. The agreement at each resolution; the quantity disagreement is the
    //    same at every one.
    for (int factor : resolutions) {
        // The factor is checked inside the loop, so a bad factor throws even after earlier factors
        // are done, and nothing is returned.
        if (factor < 1) throw Error(format("\n\n ERROR: a resolution factor of %d; factors are 1 or more\n", factor));
        const std::int64_t agreeing = blockAgreement(pairs, rows, cols, numTypes, factor);
        ResolutionAgreement a;
        a.factor = factor;
        a.agreement = double(agreeing) / cells;
        a.quantityDisagreement = c.quantityDisagreement;
        // Equals (1 - agreement) - quantityDisagreement. At factor 1 each block is one cell and
        // agreeing equals the diagonal, so this reproduces allocationDisagreement.
        a.allocationDisagreement = double(2 * (n - agreeing) - quantityTwice) / (2.0 * cells);
        c.resolutions.push_back(a);
    }
    return c;
}

void changeOutcomeMap(const ComparedMaps& maps, IntGrid& outcome)
{
    checkMaps(maps);
    // Outcomes compare each map with the initial type, so the initial map is required here, unlike
    // in compareMaps.
    if (maps.initial == nullptr) throw Error("\n\n ERROR: the map of outcomes needs the initial map\n");
    if (!outcome.allocate(maps.reference->rows(), maps.reference->cols()))
        throw Error("\n\n ERROR: no memory for the map of outcomes\n");
    int* cells = outcome.data();
    forEachCell(
        maps,
        [&](std::size_t cell, int i, int r, int s) {
            ChangeOutcome o = ChangeOutcome::correctRejection;
            // Classifies each cell with the same rules as the counts in compareMaps, so the cells
            // with each code add up to the ChangeCounts.
            if (r != i && s != i) o = r == s ? ChangeOutcome::hit : ChangeOutcome::wrongHit;
            else if (r != i) o = ChangeOutcome::miss;
            else if (s != i) o = ChangeOutcome::falseAlarm;
            cells[cell] = int(o);
        },
        [&](std::size_t cell) { cells[cell] = noData; });
}

} // namespace orvane
