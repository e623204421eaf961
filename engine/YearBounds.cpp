#include "engine/YearBounds.h"

#include "engine/Allocation.h"
#include "engine/CellCode.h"
#include "engine/Parallel.h"
#include "model/Error.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <bit>
#include <cmath>
#include <utility>

namespace orvane {

namespace {

// Counts of one block of rows. The competing cells are counted by current
// type and set of open types: what they give each demand type follows from
// that alone, except the closures that a driving factor's value decides.
struct BoundsBlock {
    long smallest[maxDemandTypes] = {};
    long largest[maxDemandTypes] = {};
    long fixed[maxDemandTypes] = {};
    long held[maxDemandTypes] = {};
    long kept[maxDemandTypes] = {};
    long onlyOpen[maxDemandTypes] = {};
    long studyCells = 0;
    long cellsWithoutType = 0;
    ClosedCells closed[maxDemandTypes];
    std::vector<int> competing; // [current type][open types]
};

// Every count of a block, in one order, to f.
template <class Block, class F> void forEachCount(Block& b, F&& f)
{
    for (int d = 0; d < maxDemandTypes; ++d) {
        f(b.smallest[d]);
        f(b.largest[d]);
        f(b.fixed[d]);
        f(b.held[d]);
        f(b.kept[d]);
        f(b.onlyOpen[d]);
        auto& closed = b.closed[d];
        f(closed.conversion);
        f(closed.ageRule);
        for (int k = 0; k < maxDrivers; ++k) f(closed.zoning[k]);
        f(closed.fixed);
        for (int t = 0; t < maxLandUseTypes; ++t) f(closed.heldBy[t]);
        f(closed.shrinkingAtElasticity1);
        f(closed.unchangedDemand);
    }
    f(b.studyCells);
    f(b.cellsWithoutType);
}

// The counts of the blocks summed, over this process's blocks and then over
// the ranks, as one block: whole numbers, in any order the same.
BoundsBlock totalOf(const std::vector<BoundsBlock>& blocks, const Ranks& ranks)
{
    std::vector<std::int64_t> sums;
    for (const BoundsBlock& block : blocks) {
        std::size_t i = 0;
        forEachCount(block, [&](const auto& count) {
            if (i == sums.size()) sums.push_back(0);
            sums[i++] += std::int64_t(count);
        });
    }
    ranks.combine(sums.data(), int(sums.size()), 0);
    BoundsBlock total;
    std::size_t i = 0;
    forEachCount(total, [&](auto& count) { count = static_cast<std::remove_reference_t<decltype(count)>>(sums[i++]); });
    return total;
}

// Why a demand type is closed at a competing cell of a given current type,
// for its lowest type, in the order in which prepareAllocation closes it.
enum Reason : std::uint8_t { noReason, shrinking, conversion, ageRule, byFactor };

// What the sweep reads, worked out once for the year.
struct Sweep {
    const Parameters& p;
    const RunModes& modes;
    const Tables& tables;
    const YearState& year;
    const Grids& grids;
    const AllocationCache& cache;
    int types = 0;
    int demandTypeOf[maxLandUseTypes] = {};
    // The demand types in use, and the lowest type of each.
    unsigned demandTypesInUse = 0;
    int lowestType[maxDemandTypes] = {};
    // Demand types of each set of open types.
    std::vector<std::uint16_t> demandTypesOf;
    // reason[cur][d], and the demand types whose closure at a cell of
    // type cur a driving factor's value decides.
    Reason reason[maxLandUseTypes][maxDemandTypes] = {};
    unsigned byFactorTypes[maxLandUseTypes] = {};
    // The sweep that only tells, cell by cell, which of the closures a
    // driving factor decides are zoning and which age rules.
    bool byFactorOnly = false;
};

// Counts a cell that keeps type t whatever a pass does.
void countConstant(const Sweep& s, BoundsBlock& out, int t, long* part)
{
    const int d = s.demandTypeOf[t];
    ++out.smallest[d];
    ++out.largest[d];
    ++part[d];
}

// Counts a cell that no pass changes (of kind constant or checkOnly).
void countHeldCell(const Sweep& s, std::uint32_t code, int g, int t, BoundsBlock& out)
{
    if (code >> kindShift & 3u) { // checkOnly
        const int cur = int(code >> currentShift & 15u);
        ++out.studyCells;
        countConstant(s, out, cur, out.kept);
        const int own = s.demandTypeOf[cur];
        for (int d = 0; d < maxDemandTypes; ++d)
            if (d != own && (s.demandTypesInUse & 1u << d) != 0) ++out.closed[d].unchangedDemand;
        return;
    }
    if (g <= outsideCode || t < 0 || t >= s.types) return;
    ++out.studyCells;
    const bool fixed = g <= unallocatedCodeLimit;
    countConstant(s, out, t, fixed ? out.fixed : out.held);
    const int own = s.demandTypeOf[t];
    for (int d = 0; d < maxDemandTypes; ++d) {
        if (d == own || (s.demandTypesInUse & 1u << d) == 0) continue;
        if (fixed)
            ++out.closed[d].fixed;
        else
            ++out.closed[d].heldBy[t];
    }
}

void sweepRows(const Sweep& s, long first, long end, BoundsBlock& out)
{
    const std::uint32_t* cells = s.cache.cells.data();
    const int typeSets = 1 << s.types;
    out.competing.assign(std::size_t(s.types) * std::size_t(typeSets), 0);
    int* competing = out.competing.data();
    if (s.byFactorOnly) {
        // Only which of the closures a driving factor decides are zoning
        // and which age rules.
        for (long i = first; i < end; ++i) {
            const std::uint32_t code = cells[i];
            if ((code >> kindShift & 3u) <= checkOnly) continue;
            const int cur = int(code >> currentShift & 15u);
            const unsigned decided = s.byFactorTypes[cur] & ~unsigned(s.demandTypesOf[code & openMask]);
            for (unsigned left = decided; left != 0; left &= left - 1) {
                const int d = std::countr_zero(left);
                const int c = s.tables.conversionMatrix[cur][s.lowestType[d]];
                if (conversionCodeAt(s.modes, s.grids, c, std::size_t(i)) == 0)
                    ++out.closed[d].zoning[c];
                else
                    ++out.closed[d].ageRule;
            }
        }
        return;
    }
    // The competing cells are counted by current type and open types, the
    // others one by one.
    const int* region = s.grids.regionGrid.data();
    const int* newLandUse = s.grids.newLandUse.data();
    // In two tables, the even cells' and the odd cells', so that
    // neighbours of the same types do not wait on one counter.
    const long tableSize = long(s.types) * typeSets;
    out.competing.resize(2 * std::size_t(tableSize));
    competing = out.competing.data();
    int* odd = competing + tableSize;
    for (long i = first; i < end; ++i) {
        const std::uint32_t code = cells[i];
        if ((code >> kindShift & 3u) > checkOnly)
            ++(i & 1 ? odd : competing)[int(code >> currentShift & 15u) * typeSets + int(code & openMask)];
        else
            countHeldCell(s, code, region[i], newLandUse[i], out);
    }
    for (long k = 0; k < tableSize; ++k) competing[k] += odd[k];

    // The competing cells, by current type and open types.
    for (int cur = 0; cur < s.types; ++cur)
        for (int open = 0; open < typeSets; ++open) {
            const int n = competing[cur * typeSets + open];
            if (n == 0) continue;
            out.studyCells += n;
            if (open == 0) {
                out.cellsWithoutType += n;
                continue;
            }
            const unsigned reachable = s.demandTypesOf[std::size_t(open)];
            for (unsigned left = reachable; left != 0; left &= left - 1) out.largest[std::countr_zero(left)] += n;
            if (std::has_single_bit(reachable)) {
                const int d = std::countr_zero(reachable);
                out.smallest[d] += n;
                out.onlyOpen[d] += n;
            }
            for (unsigned left = s.demandTypesInUse & ~reachable; left != 0; left &= left - 1) {
                const int d = std::countr_zero(left);
                ClosedCells& closed = out.closed[d];
                switch (s.reason[cur][d]) {
                case shrinking:
                    closed.shrinkingAtElasticity1 += n;
                    break;
                case conversion:
                    closed.conversion += n;
                    break;
                case ageRule:
                    closed.ageRule += n;
                    break;
                case noReason:
                case byFactor:
                    break; // counted cell by cell
                }
            }
        }
}

// Areas in the limits' own unit: what one unit of area adds to the
// deviation of a type with this demand.
double deviationPerArea(const Parameters& p, double demand)
{
    if (p.iterationMode != 0) return 1.0;
    return 100.0 / (demand > 0.0 ? demand : p.cellArea);
}

// Whether an allocated area of `cells` cells meets the limits for every type
// of the demand type, the other types taken as met.
bool cellsMeetLimits(const Parameters& p, const Tables& tables, int y, unsigned types, long cells, int typesCounted)
{
    const double area = double(cells) * p.cellArea;
    double total = 0.0;
    for (unsigned left = types; left != 0; left &= left - 1) {
        const int k = std::countr_zero(left);
        const float deviation = float(deviationOf(p, area, tables.demand[0][k][y]));
        if (deviation > p.maxIndividualDeviation) return false;
        total += double(deviation);
    }
    return total / double(typesCounted) <= double(p.maxAverageDeviation);
}

// A number of cells held within the range of b, widened by one each way
// (a demand may be far beyond the range, or not a number).
long cellsWithin(double cells, const DemandTypeBounds& b)
{
    const double low = double(b.smallestCells) - 1.0;
    const double high = double(b.largestCells) + 1.0;
    if (!(cells >= low)) cells = low;
    if (!(cells <= high)) cells = high;
    return long(cells);
}

std::string signedAreaText(double area)
{
    std::string text = areaText(area);
    if (area > 0.0) text.insert(text.begin(), '+');
    return text;
}

} // namespace

bool YearBounds::feasible() const
{
    if (sumMismatch || cellsWithoutType > 0) return false;
    for (const DemandTypeBounds& d : demandType)
        if (d.inUse() && d.cannotBeMet()) return false;
    return true;
}

bool YearBounds::anyLooseLimit() const
{
    for (const DemandTypeBounds& d : demandType)
        if (d.inUse() && d.looseLimit) return true;
    return false;
}

double deviationOf(const Parameters& p, double area, double demand)
{
    if (p.iterationMode == 0)
        return demand > 0.0 ? std::fabs((area - demand) / demand * 100.0) : std::fabs((area - demand) / p.cellArea * 100.0);
    return std::fabs(area - demand);
}

YearBounds computeYearBounds(const Parameters& p, const RunModes& modes, const Tables& tables, const YearState& year,
                             const Grids& grids, const RunResources& resources, const AllocationCache& cache)
{
    YearBounds bounds;
    bounds.yearIndex = year.yearIndex;
    bounds.calendarYear = p.startYear + year.yearIndex;
    bounds.cellArea = p.cellArea;
    const int y = year.yearIndex;
    if (y < 1 || y > maxYearIndex) return bounds;

    Sweep sweep{p, modes, tables, year, grids, cache, 0, {}, 0, {}, {}, {}, {}};
    sweep.types = std::clamp(p.numLandUseTypes, 0, maxLandUseTypes);
    for (int k = sweep.types - 1; k >= 0; --k) {
        const int d = std::clamp(p.demandTypeOf[k], 0, maxDemandTypes - 1);
        sweep.demandTypeOf[k] = d;
        sweep.demandTypesInUse |= 1u << d;
        sweep.lowestType[d] = k;
        bounds.demandType[d].types |= 1u << k;
    }
    sweep.demandTypesOf.assign(std::size_t(1) << sweep.types, 0);
    for (std::size_t open = 1; open < sweep.demandTypesOf.size(); ++open)
        for (int k = 0; k < sweep.types; ++k)
            if (open & std::size_t(1) << k) sweep.demandTypesOf[open] |= std::uint16_t(1u << sweep.demandTypeOf[k]);

    static_assert(maxRegions == 1, "the closures of the elasticity-1 rule are those of region 0");
    for (int cur = 0; cur < sweep.types; ++cur)
        for (int d = 0; d < maxDemandTypes; ++d) {
            if ((sweep.demandTypesInUse & 1u << d) == 0) continue;
            const int k = sweep.lowestType[d];
            const int c = tables.conversionMatrix[cur][k];
            Reason& reason = sweep.reason[cur][d];
            if (year.demandDirection[0][k] == -1 && k != cur && p.elasticity[k] == 1.0f)
                reason = shrinking;
            else if (c == 0)
                reason = conversion;
            else if (namesDrivingFactor(c))
                reason = byFactor;
            else
                reason = ageRule;
            if (reason == byFactor) sweep.byFactorTypes[cur] |= 1u << d;
        }

    // 1. One sweep over the prepared cells, in row blocks.
    const long cols = p.numCols;
    const int rows = p.rowsHeld();
    const bool prepared = cache.rows == rows && cache.cols == p.numCols &&
                          cache.cells.size() == std::size_t(rows) * std::size_t(std::max(p.numCols, 0));
    const auto sweepBlocks = [&] {
        std::vector<BoundsBlock> blocks(std::size_t(std::max(rowBlockCount(resources.threads, rows), 1)));
        if (!prepared) return blocks;
        struct Job {
            const Sweep* sweep;
            BoundsBlock* blocks;
            long cols;
        } job{&sweep, blocks.data(), cols};
        const Job* context = &job;
        parallelRows(resources.threads, rows, [context](int firstRow, int endRow, int block) {
            sweepRows(*context->sweep, long(firstRow) * context->cols, long(endRow) * context->cols,
                      context->blocks[block]);
        });
        return std::vector<BoundsBlock>{totalOf(blocks, *resources.ranks)};
    };
    // The closures a driving factor decides are told apart cell by cell only
    // when a demand exceeds what may hold it (step 4): only its message
    // names them.
    const std::vector<BoundsBlock> blocks = sweepBlocks();
    for (const BoundsBlock& block : blocks) {
        bounds.studyCells += block.studyCells;
        bounds.cellsWithoutType += block.cellsWithoutType;
        for (int d = 0; d < maxDemandTypes; ++d) {
            DemandTypeBounds& b = bounds.demandType[d];
            b.smallestCells += block.smallest[d];
            b.largestCells += block.largest[d];
            b.fixedCells += block.fixed[d];
            b.heldCells += block.held[d];
            b.keptCells += block.kept[d];
            b.onlyOpenCells += block.onlyOpen[d];
            const ClosedCells& from = block.closed[d];
            ClosedCells& to = b.closed;
            to.conversion += from.conversion;
            to.ageRule += from.ageRule;
            for (int f = 0; f < maxDrivers; ++f) to.zoning[f] += from.zoning[f];
            to.fixed += from.fixed;
            for (int t = 0; t < maxLandUseTypes; ++t) to.heldBy[t] += from.heldBy[t];
            to.shrinkingAtElasticity1 += from.shrinkingAtElasticity1;
            to.unchangedDemand += from.unchangedDemand;
        }
    }
    bounds.studyArea = double(bounds.studyCells) * p.cellArea;

    // 2. Each demand against its range and the granularity of a cell.
    const int typesCounted = std::max(1, p.numLandUseTypes * regionsInUse(p));
    const double ownLimit = std::min(double(p.maxIndividualDeviation), double(typesCounted) * double(p.maxAverageDeviation));
    struct Budget {
        double cost;
        double cap;
    };
    std::vector<Budget> budgets;
    for (int d = 0; d < maxDemandTypes; ++d) {
        DemandTypeBounds& b = bounds.demandType[d];
        if (!b.inUse()) continue;
        const int lowest = sweep.lowestType[d];
        b.demand = tables.demand[0][lowest][y];
        b.previousDemand = tables.demand[0][lowest][y - 1];
        b.smallest = double(b.smallestCells) * p.cellArea;
        b.largest = double(b.largestCells) * p.cellArea;
        b.tolerance = -1.0;
        b.acceptedLow = -HUGE_VAL;
        b.acceptedHigh = HUGE_VAL;
        double cost = 0.0;
        for (unsigned left = b.types; left != 0; left &= left - 1) {
            const int k = std::countr_zero(left);
            const double demand = tables.demand[0][k][y];
            const double tolerance = ownLimit / deviationPerArea(p, demand);
            b.tolerance = b.tolerance < 0.0 ? tolerance : std::min(b.tolerance, tolerance);
            b.acceptedLow = std::max(b.acceptedLow, demand - tolerance);
            b.acceptedHigh = std::min(b.acceptedHigh, demand + tolerance);
            cost += deviationPerArea(p, demand);
        }
        budgets.push_back({cost, std::max(b.tolerance, 0.0)});
        bounds.demandSum += b.demand;

        if (b.acceptedLow > b.acceptedHigh) {
            b.differingDemands = std::popcount(b.types) > 1;
            if (!b.differingDemands) b.finerThanCell = true; // a negative limit: nothing is accepted
            continue;
        }
        b.aboveRange = b.acceptedLow > b.largest;
        b.belowRange = b.acceptedHigh < b.smallest;
        if (!b.aboveRange && !b.belowRange) {
            // The whole numbers of cells around the accepted areas, within the
            // range; beyond a few of them some lies well inside.
            const long from = std::max(b.smallestCells, cellsWithin(std::floor(b.acceptedLow / p.cellArea) - 1.0, b));
            const long to = std::min(b.largestCells, cellsWithin(std::ceil(b.acceptedHigh / p.cellArea) + 1.0, b));
            bool met = to - from > 8;
            for (long n = from; !met && n <= to; ++n) met = cellsMeetLimits(p, tables, y, b.types, n, typesCounted);
            b.finerThanCell = !met;
        }
        const double change = b.demand - b.previousDemand;
        b.looseLimit = change != 0.0 && b.tolerance > std::fabs(change) / 2.0;
    }

    // 3. The sum of the demands against the study area: the limits accept at
    //    most the deviations that the average allows, cheapest first.
    std::sort(budgets.begin(), budgets.end(), [](const Budget& a, const Budget& b) { return a.cost < b.cost; });
    double left = double(typesCounted) * double(p.maxAverageDeviation);
    for (const Budget& budget : budgets) {
        if (left <= 0.0) break;
        const double take = std::min(budget.cap, left / budget.cost);
        bounds.sumTolerance += take;
        left -= take * budget.cost;
    }
    bounds.sumMismatch = std::fabs(bounds.demandSum - bounds.studyArea) >
                         bounds.sumTolerance + 1e-9 * std::max(bounds.studyArea, p.cellArea);

    // 4. Why a demand type above its range is closed where a driving factor
    //    decides: its value 0 (zoning) or an age rule.
    bool aboveRange = false;
    bool byFactor = false;
    for (int d = 0; d < maxDemandTypes; ++d) aboveRange = aboveRange || bounds.demandType[d].aboveRange;
    for (int k = 0; k < sweep.types; ++k) byFactor = byFactor || sweep.byFactorTypes[k] != 0;
    if (aboveRange && byFactor) {
        sweep.byFactorOnly = true;
        for (const BoundsBlock& block : sweepBlocks())
            for (int d = 0; d < maxDemandTypes; ++d) {
                ClosedCells& to = bounds.demandType[d].closed;
                to.ageRule += block.closed[d].ageRule;
                for (int f = 0; f < maxDrivers; ++f) to.zoning[f] += block.closed[d].zoning[f];
            }
    }
    return bounds;
}

std::string areaText(double area)
{
    if (std::fabs(area - std::round(area)) < 1e-9 * std::max(1.0, std::fabs(area))) return format("%.0f ha", area);
    std::string text = format("%.2f", area);
    while (text.back() == '0') text.pop_back();
    return text + " ha";
}

std::string typeText(const RunResources& resources, int type)
{
    const std::string plain = "type " + std::to_string(type);
    if (type < 0 || std::size_t(type) >= resources.gis.typeNames.size()) return plain;
    const std::string& name = resources.gis.typeNames[std::size_t(type)];
    return name.empty() || name == plain ? plain : plain + " (" + name + ")";
}

std::string demandTypeText(const RunResources& resources, const DemandTypeBounds& bounds)
{
    std::string text;
    for (unsigned left = bounds.types; left != 0; left &= left - 1) {
        const bool last = (left & (left - 1)) == 0;
        if (!text.empty()) text += last ? " and " : ", ";
        text += typeText(resources, std::countr_zero(left));
    }
    return text;
}

std::vector<std::string> boundsMessages(const Parameters& p, const YearBounds& bounds, const RunResources& resources,
                                        bool looseLimits)
{
    std::vector<std::string> messages;
    const std::string year = "year " + std::to_string(bounds.calendarYear) + ": ";
    const double cell = bounds.cellArea;
    // "3100 ha of cells forbid ..., 900 ha are fixed", largest first.
    const auto listed = [](std::vector<std::pair<long, std::string>> parts) {
        std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string text;
        for (const auto& part : parts)
            if (part.first > 0) text += (text.empty() ? "" : ", ") + part.second;
        return text;
    };

    for (int d = 0; d < maxDemandTypes; ++d) {
        const DemandTypeBounds& b = bounds.demandType[d];
        if (!b.inUse()) continue;
        const std::string who = demandTypeText(resources, b);
        if (b.differingDemands) {
            messages.push_back(year + who + " share demand type " + std::to_string(d) +
                               " but their demands differ more than the deviation limits accept: no one area meets "
                               "them all");
        }
        if (b.aboveRange) {
            const ClosedCells& c = b.closed;
            std::vector<std::pair<long, std::string>> parts;
            parts.push_back({c.conversion, areaText(c.conversion * cell) + " of cells forbid the conversion in allow.txt"});
            parts.push_back({c.ageRule, areaText(c.ageRule * cell) + " are closed by age rules"});
            for (int f = 0; f < maxDrivers; ++f)
                parts.push_back({c.zoning[f], areaText(c.zoning[f] * cell) + " are zoned out by driving factor " +
                                                  std::to_string(f) + " (value 0 in sc1gr" + std::to_string(f) +
                                                  ")"});
            parts.push_back({c.fixed, areaText(c.fixed * cell) + " are fixed"});
            for (int t = 0; t < maxLandUseTypes; ++t)
                parts.push_back({c.heldBy[t], areaText(c.heldBy[t] * cell) + " are held by " + typeText(resources, t) +
                                                  " at elasticity 1"});
            parts.push_back({c.shrinkingAtElasticity1, areaText(c.shrinkingAtElasticity1 * cell) +
                                                           " are closed because its demand shrinks at elasticity 1"});
            parts.push_back({c.unchangedDemand,
                             areaText(c.unchangedDemand * cell) + " keep their type because no demand changes"});
            const std::string why = listed(parts);
            messages.push_back(year + "demand for " + who + " " + areaText(b.demand) + " exceeds the " +
                               areaText(b.largest) + " that may hold it" + (why.empty() ? "" : ": " + why));
        }
        if (b.belowRange) {
            std::vector<std::pair<long, std::string>> parts;
            parts.push_back({b.fixedCells, areaText(b.fixedCells * cell) + " are fixed"});
            parts.push_back({b.heldCells, areaText(b.heldCells * cell) + " are held at elasticity 1"});
            parts.push_back({b.keptCells, areaText(b.keptCells * cell) + " keep their type because no demand changes"});
            parts.push_back({b.onlyOpenCells, areaText(b.onlyOpenCells * cell) + " of cells can take no other type"});
            const std::string why = listed(parts);
            messages.push_back(year + "demand for " + who + " " + areaText(b.demand) + " is below the " +
                               areaText(b.smallest) + " that must keep it" + (why.empty() ? "" : ": " + why));
        }
        if (b.finerThanCell) {
            std::string limit = p.iterationMode == 0
                                    ? format("%g %% of the demand", double(p.maxIndividualDeviation))
                                    : format("%g (absolute)", double(p.maxIndividualDeviation));
            std::string text = year + "no whole number of cells meets the demand for " + who + ", " +
                               areaText(b.demand) + ", within the deviation limits (" + limit + ", " +
                               areaText(std::max(b.tolerance, 0.0)) + " either side): they are finer than one cell of " +
                               areaText(cell);
            if (p.iterationMode != 0)
                text += "; an absolute limit below the cell area is met only by a demand that is a multiple of the "
                        "cell area";
            messages.push_back(text);
        }
        if (looseLimits && b.looseLimit && !b.cannotBeMet()) {
            const double change = b.demand - b.previousDemand;
            messages.push_back(year + "the deviation limits accept " + who + " up to " + areaText(b.tolerance) +
                               " from its demand of " + areaText(b.demand) + ", more than half of its demanded change of " +
                               signedAreaText(change) + ": the year may be accepted with less than half of that change "
                               "allocated");
        }
    }
    if (bounds.sumMismatch)
        messages.push_back(year + "the demands add up to " + areaText(bounds.demandSum) + " but the cells they share hold " +
                           areaText(bounds.studyArea) + "; the deviation limits accept a difference of at most " +
                           areaText(bounds.sumTolerance));
    if (bounds.cellsWithoutType > 0)
        messages.push_back(year + std::to_string(bounds.cellsWithoutType) +
                           " allocated cells have no type open to them: allow.txt and the age rules close every type "
                           "there");
    return messages;
}

} // namespace orvane
