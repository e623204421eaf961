/*
 * Sets each year's demand directions and starting steps, then after every allocation pass compares
 * the allocated areas with demand and moves the iteration variables against the surplus.
 * setDemandDirections runs once a year before the passes; balanceDemand runs after each pass,
 * taking the counts the pass left in the cache, or a sweep of newLandUse, and marking them used.
 * Both write into YearState, and balanceDemand draws from the run's generator once per demand
 * type, so the order of the calls fixes the random sequence.
 */
#include "engine/Balancing.h"

#include "engine/Allocation.h"
#include "model/Error.h"
#include "model/Log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace orvane {

void setDemandDirections(const Parameters& p, const Tables& tables, YearState& year, RunResources& resources)
{
    const int y = year.yearIndex;
    // The demand table is read at y - 1 as well as y, so year index 0 has no previous demand to
    // compare with.
    if (y < 1 || y > maxYearIndex)
        throw Error(format("\n error: year index %d outside the years of the demand table of %s (1 to %d)\n", y,
                           resources.demandFileName.c_str(), maxYearIndex),
                    resources.demandFileName);
    const int regions = regionsCounted(p);

    // The counts are summed over the types below, so they must start at zero each year.
    for (int r = 0; r < regions; ++r) year.unchangedDemandCount[r] = 0;
    for (int k = 0; k < p.numLandUseTypes; ++k) {
        logPrintf(resources, "cover type: %d ", k);
        for (int r = 0; r < regions; ++r) {
            const double previous = tables.demand[r][k][y - 1];
            const double current = tables.demand[r][k][y];
            if (previous < current) {
                year.demandDirection[r][k] = 1;
            } else if (previous == current) {
                year.demandDirection[r][k] = 0;
                ++year.unchangedDemandCount[r];
            } else {
                year.demandDirection[r][k] = -1;
            }
            logPrintf(resources, " demand direction for region %d is %d; demand: %8.1lf\n", r, year.demandDirection[r][k],
                      current);
            // Demand as a share of the region's area; types sharing a demand
            // type set its step in turn, so the highest of them decides.
            const double share = current / (double(tables.regionCellCount[r]) * p.cellArea);
            // Example: a demand of 100 in a region of 1000 cells of area 1 is a share of 0.1, so
            // the step starts at iterationSeed; a demand of 40 (0.04) starts at 0.01.
            year.iterationStep[r][p.demandTypeOf[k]] = share >= 0.05 ? p.iterationSeed : 0.01f;
        }
    }
    logWrite(resources, "\n");
}

void balanceDemand(const Parameters& p, const Tables& tables, const Grids& grids, YearState& year,
                   RunResources& resources, AllocationCache& cache)
{
    const int y = year.yearIndex;
    const int types = p.numLandUseTypes;
    const int regions = regionsCounted(p);
    // An outputSwitch of 2 or -2 leaves the iteration line out of the log.
    const bool writeLine = std::abs(p.outputSwitch) != 2;

    // 1. Steps and random divisors: one draw per demand type, in order.
    if (writeLine) logPrintf(resources, "\n%d\t", year.iterationCount);
    float randomDivisor[maxDemandTypes] = {};
    for (int d = 0; d <= p.maxDemandType; ++d) {
        // The step grows by 0.00005 at every pass, so later passes move the iteration variables
        // less.
        for (int r = 0; r < regions; ++r) year.iterationStep[r][d] = float(double(year.iterationStep[r][d]) + 0.00005);
        // Divisors run from 1 to 101; the draws come one per demand type, in demand-type order.
        randomDivisor[d] = float(randomBelow(resources, 101) + 1);
    }

    // 2. Areas from whole-cell counts: the pass's counts, or a sweep when
    //    newLandUse did not come from a pass.
    if (!cache.countsFresh) countAllocatedCells(p, grids, resources, cache);
    // The counts are used once: a later call with no pass in between sweeps newLandUse again.
    cache.countsFresh = false;
    long long demandTypeCells[maxRegions][maxDemandTypes] = {};
    for (int k = 0; k < types; ++k) {
        year.allocatedArea[y][k] = double(cache.typeCount[k]) * p.cellArea;
        // Every type adds into the cells of its demand type, so types sharing a demand type are
        // balanced on their summed area.
        for (int r = 0; r < regions; ++r) demandTypeCells[r][p.demandTypeOf[k]] += cache.regionTypeCount[r][k];
    }
    if (writeLine) {
        for (int k = 0; k < types; ++k) logPrintf(resources, "%8.1f\t", year.allocatedArea[y][k]);
        logWrite(resources, "*\t");
    }

    // 3. Each type's iteration variable moves against the surplus of its
    //    demand type; the deviations are measured on the same areas.
    year.maxDeviation = 0.0f;
    year.totalDeviation = 0.0f;
    for (int k = 0; k < types; ++k) {
        for (int r = 0; r < regions; ++r) {
            const int d = p.demandTypeOf[k];
            const double area = double(demandTypeCells[r][d]) * p.cellArea;
            const double demand = tables.demand[r][k][y];
            // Example: demand-type area 120 against a demand of 100, cellArea 1, 1000 region
            // cells, step 0.01 and divisor 2 give (20 / 1) / (1000 * 0.01 * 2) = 1, so the
            // variable drops by 1.
            const double update = ((area - demand) / p.cellArea) /
                                  (double(tables.regionCellCount[r]) * double(year.iterationStep[r][d]) *
                                   double(randomDivisor[d]));
            float variable = float(double(year.iterationVariable[r][k]) - update);
            // A variable beyond ±1.5 is set back to 0 and counted; the diagnosis of a year without
            // solution reads these counts.
            if (std::fabs(variable) > 1.5f) {
                variable = 0.0f;
                ++year.iterationVariableResets[r][k];
            }
            year.iterationVariable[r][k] = variable;
            if (writeLine) logPrintf(resources, "%4.3f\t", variable);

            double deviation;
            // Mode 0 measures the deviation in percent of demand, or for zero demand in hundredths
            // of a cell; any other mode measures it as absolute area.
            if (p.iterationMode == 0)
                deviation = demand > 0.0 ? std::fabs((area - demand) / demand * 100.0)
                                         : std::fabs((area - demand) / p.cellArea * 100.0);
            else
                deviation = std::fabs(area - demand);
            if (deviation > year.maxDeviation) year.maxDeviation = float(deviation);
            year.totalDeviation = float(double(year.totalDeviation) + deviation);
        }
    }

    // 4. The end of the iteration line and the convergence indicator.
    const double n = double(types) * double(regions);
    // n is the number of type-region pairs, so the second figure is the mean deviation.
    if (writeLine) logPrintf(resources, "*\t%4.2f\t%4.2f", double(year.maxDeviation), double(year.totalDeviation) / n);
    // Example in mode 0: a total deviation of 0.5 over n 5 gives 10 * log(10) - 10 = 13.03,
    // truncated to 13. In the other mode t is held at least 1, so the indicator is never negative.
    if (p.iterationMode == 0) {
        year.convergenceIndicator =
            year.totalDeviation == 0.0f
                ? 0
                : truncateToInt(10.0 * std::log(100.0 * double(year.totalDeviation) / n) - 10.0);
    } else {
        int t = truncateToInt(double(year.totalDeviation) / n - double(p.maxAverageDeviation));
        if (t <= 0) t = 1;
        year.convergenceIndicator = truncateToInt(5.0 * std::log(double(t)));
    }
}

int randomBelow(RunResources& resources, int n)
{
    // For n 0 nothing is drawn, so the generator's sequence is not advanced.
    if (n == 0) return 0;
    return int(resources.random() % unsigned(n));
}

} // namespace orvane
