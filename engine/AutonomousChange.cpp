#include "engine/AutonomousChange.h"

#include "engine/Allocation.h"
#include "model/Error.h"

namespace orvane {

void applyAutonomousChange(const Parameters& p, const RunModes& modes, const Tables& tables, Grids& grids)
{
    const int types = p.numLandUseTypes;
    const int* region = grids.regionGrid.data();
    const int* landUse = grids.landUse.data();
    const int* age = grids.ageGrid.data();
    int* newLandUse = grids.newLandUse.data();

    // Every cell inside the study area, fixed cells included, row by row.
    for (std::size_t i = 0, n = grids.regionGrid.size(); i < n; ++i) {
        if (region[i] <= outsideCode) continue;
        const int cur = landUse[i];
        // A land use that is not a type has no row of conversion codes.
        if (cur < 0 || cur >= types) continue;
        int autonomousCodes = 0;
        int firstTarget = 0;
        for (int k = 0; k < types; ++k) {
            const int c = tables.conversionMatrix[cur][k];
            if (c == 1) continue;
            const int v = conversionCodeAt(modes, grids, c, i);
            if (v <= 1000) continue;
            if (++autonomousCodes > 1) {
                const std::size_t cols = std::size_t(p.numCols > 0 ? p.numCols : 1);
                throw Error(format("\n error: same land cover cannot change autonomous in two different new land "
                                   "covers (allow.txt, row %d: land cover %d changes by itself to %d and to %d at "
                                   "row %zu, column %zu, by codes %d and %d)",
                                   cur, cur, firstTarget, k, i / cols + std::size_t(p.firstRowHeld()), i % cols,
                                   tables.conversionMatrix[cur][firstTarget], c),
                            "allow.txt", ErrorPlace::atCell(int(i / cols) + p.firstRowHeld(), int(i % cols)));
            }
            firstTarget = k;
            // Only a cell the allocation left in its type changes, once old enough.
            if (newLandUse[i] == cur && age[i] >= v - 1000) newLandUse[i] = k;
        }
    }
}

} // namespace orvane
