#include "engine/Balancing.h"

#include "engine/Allocation.h"
#include "model/Error.h"
#include "model/Log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace orvane {

void setDemandDirections(ModelState& s)
{
    const int y = s.yearIndex;
    if (y < 1 || y > maxYearIndex)
        throw Error(format("\n error: year index %d outside the years of the demand table of %s (1 to %d)\n", y,
                           s.demandFileName.c_str(), maxYearIndex),
                    s.demandFileName);
    const int regions = regionsCounted(s);

    for (int r = 0; r < regions; ++r) s.unchangedDemandCount[r] = 0;
    for (int k = 0; k < s.numLandUseTypes; ++k) {
        logPrintf(s, "cover type: %d ", k);
        for (int r = 0; r < regions; ++r) {
            const double previous = s.demand[r][k][y - 1];
            const double current = s.demand[r][k][y];
            if (previous < current) {
                s.demandDirection[r][k] = 1;
            } else if (previous == current) {
                s.demandDirection[r][k] = 0;
                ++s.unchangedDemandCount[r];
            } else {
                s.demandDirection[r][k] = -1;
            }
            logPrintf(s, " demand direction for region %d is %d; demand: %8.1lf\n", r, s.demandDirection[r][k],
                      current);
            // Demand as a share of the region's area; types sharing a demand
            // type set its step in turn, so the highest of them decides.
            const double share = current / (double(s.regionCellCount[r]) * s.cellArea);
            s.iterationStep[r][s.demandTypeOf[k]] = share >= 0.05 ? s.iterationSeed : 0.01f;
        }
    }
    logWrite(s, "\n");
}

void balanceDemand(ModelState& s, AllocationCache& cache)
{
    const int y = s.yearIndex;
    const int types = s.numLandUseTypes;
    const int regions = regionsCounted(s);
    const bool writeLine = std::abs(s.outputSwitch) != 2;

    // 1. Steps and random divisors: one draw per demand type, in order.
    if (writeLine) logPrintf(s, "\n%d\t", s.iterationCount);
    float randomDivisor[maxDemandTypes] = {};
    for (int d = 0; d <= s.maxDemandType; ++d) {
        for (int r = 0; r < regions; ++r) s.iterationStep[r][d] = float(double(s.iterationStep[r][d]) + 0.00005);
        randomDivisor[d] = float(randomBelow(s, 101) + 1);
    }

    // 2. Areas from whole-cell counts: the pass's counts, or a sweep when
    //    newLandUse did not come from a pass.
    if (!cache.countsFresh) countAllocatedCells(s, cache);
    cache.countsFresh = false;
    long long demandTypeCells[maxRegions][maxDemandTypes] = {};
    for (int k = 0; k < types; ++k) {
        s.allocatedArea[y][k] = double(cache.typeCount[k]) * s.cellArea;
        for (int r = 0; r < regions; ++r) demandTypeCells[r][s.demandTypeOf[k]] += cache.regionTypeCount[r][k];
    }
    if (writeLine) {
        for (int k = 0; k < types; ++k) logPrintf(s, "%8.1f\t", s.allocatedArea[y][k]);
        logWrite(s, "*\t");
    }

    // 3. Each type's iteration variable moves against the surplus of its
    //    demand type; the deviations are measured on the same areas.
    s.maxDeviation = 0.0f;
    s.totalDeviation = 0.0f;
    for (int k = 0; k < types; ++k) {
        for (int r = 0; r < regions; ++r) {
            const int d = s.demandTypeOf[k];
            const double area = double(demandTypeCells[r][d]) * s.cellArea;
            const double demand = s.demand[r][k][y];
            const double update = ((area - demand) / s.cellArea) /
                                  (double(s.regionCellCount[r]) * double(s.iterationStep[r][d]) *
                                   double(randomDivisor[d]));
            float variable = float(double(s.iterationVariable[r][k]) - update);
            if (std::fabs(variable) > 1.5f) variable = 0.0f;
            s.iterationVariable[r][k] = variable;
            if (writeLine) logPrintf(s, "%4.3f\t", variable);

            double deviation;
            if (s.iterationMode == 0)
                deviation = demand > 0.0 ? std::fabs((area - demand) / demand * 100.0)
                                         : std::fabs((area - demand) / s.cellArea * 100.0);
            else
                deviation = std::fabs(area - demand);
            if (deviation > s.maxDeviation) s.maxDeviation = float(deviation);
            s.totalDeviation = float(double(s.totalDeviation) + deviation);
        }
    }

    // 4. The end of the iteration line and the convergence indicator.
    const double n = double(types) * double(regions);
    if (writeLine) logPrintf(s, "*\t%4.2f\t%4.2f", double(s.maxDeviation), double(s.totalDeviation) / n);
    if (s.iterationMode == 0) {
        s.convergenceIndicator =
            s.totalDeviation == 0.0f
                ? 0
                : truncateToInt(10.0 * std::log(100.0 * double(s.totalDeviation) / n) - 10.0);
    } else {
        int t = truncateToInt(double(s.totalDeviation) / n - double(s.maxAverageDeviation));
        if (t <= 0) t = 1;
        s.convergenceIndicator = truncateToInt(5.0 * std::log(double(t)));
    }
}

int randomBelow(ModelState& state, int n)
{
    if (n == 0) return 0;
    return int(state.random() % unsigned(n));
}

} // namespace orvane
