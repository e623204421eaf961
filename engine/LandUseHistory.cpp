#include "engine/LandUseHistory.h"

#include "engine/Parallel.h"
#include "model/Error.h"

namespace orvane {

void drawInitialAges(const Parameters& p, Grids& grids, RunResources& resources)
{
    if (p.maxAge < 1)
        throw Error(format("\n\n error: maximum age %d of main.1 below 1 with random ages \n", p.maxAge), "main.1");
    // One 32-bit draw per cell, row by row: the ages are uniform from 1 to
    // maxAge and the same in every process with the default seed. A process
    // that holds a block of rows passes over the draws of the cells before
    // and after it, so that every cell gets the draw of a run of one
    // process and the generator goes on from where that run's would.
    const unsigned long maxAge = static_cast<unsigned long>(p.maxAge);
    const unsigned long long cols = static_cast<unsigned long long>(p.numCols > 0 ? p.numCols : 0);
    resources.random.discard(static_cast<unsigned long long>(p.firstRowHeld()) * cols);
    for (int row = 0; row < p.rowsHeld(); ++row) {
        int* age = grids.ageGrid[row];
        for (int col = 0; col < p.numCols; ++col) {
            unsigned long draw = static_cast<unsigned long>(resources.random());
            age[col] = int(draw % maxAge) + 1;
        }
    }
    resources.random.discard(static_cast<unsigned long long>(p.numRows - p.firstRowHeld() - p.rowsHeld()) * cols);
}

// A cell that kept its type grows one year older, one that changed (by
// allocation or autonomously) is 1; unaged cells get -9999.
void advanceAges(const Parameters& p, Grids& grids, const RunResources& resources)
{
    const int numCols = p.numCols;
    parallelRows(resources.threads, p.rowsHeld(), [&](int firstRow, int endRow, int) {
        for (int row = firstRow; row < endRow; ++row) {
            const int* code = grids.regionGrid[row];
            const int* now = grids.newLandUse[row];
            const int* before = grids.landUse[row];
            int* age = grids.ageGrid[row];
            for (int col = 0; col < numCols; ++col) {
                // Fixed cells, cells outside and code -9900 carry no age.
                if (code[col] > unallocatedCodeLimit)
                    age[col] = now[col] == before[col] ? age[col] + 1 : 1;
                else
                    age[col] = noData;
            }
        }
    });
}

} // namespace orvane
