#include "engine/Neighborhood.h"

#include "engine/Parallel.h"
#include "model/Error.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace orvane {

namespace {

// Adds to sum, for one row of cells, the weights of the neighbours marked 1
// in mask: entry by entry in the kernel's order, all cells of the row at once.
// mask holds the grid rows from maskFirstRow on (at least every row of the
// grid within the kernel's reach of row), each with pad zero columns on both
// sides of its numCols cells; the rows of the grid are lowestRow to endRow.
void addWeightedNeighbors(const std::vector<KernelEntry>& kernel, const float* mask, int maskFirstRow,
                          std::size_t width, int pad, int row, int lowestRow, int endRow, int numCols, float* sum)
{
    std::fill(sum, sum + numCols, 0.0f);
    for (const KernelEntry& entry : kernel) {
        const int neighborRow = row + entry.rowOffset;
        if (neighborRow < lowestRow || neighborRow >= endRow) continue;
        const float* neighbor =
            mask + (std::ptrdiff_t(neighborRow - maskFirstRow) * std::ptrdiff_t(width) + pad + entry.colOffset);
        const float weight = entry.weight;
        for (int col = 0; col < numCols; ++col) sum[col] = sum[col] + weight * neighbor[col];
    }
}

} // namespace

// Each layer value is part / total / initialFraction, with total the summed
// weights of the counted neighbours and part those holding the type, both
// float sums in the kernel's row and column order.
//
// The sums run over a whole row of cells at once, weight by weight, which
// keeps every cell's additions in kernel order and lets the compiler use
// vector instructions. A neighbour that does not count (outside the grid, or
// a region code of -9999 or below) contributes weight * 0. That is the same
// as skipping it: the sums start at +0 and can never become -0, and adding a
// zero to any other float leaves it unchanged. For the same reason zero
// weights are left out of the kernels altogether. The total does not depend
// on the type, so types with the same kernel share one computation of it.
void calculateNeighborhood(const Parameters& p, const RunModes& modes, const YearState& year, Grids& grids,
                           const RunResources& resources, const NeighborhoodKernels& settings)
{
    const int pad = settings.reach;
    const std::vector<std::vector<KernelEntry>>& kernels = settings.ofType;

    const int numTypes = p.numLandUseTypes;
    for (int t = 0; t < numTypes; ++t) {
        const int slot = neighborhoodLayerSlot(p, modes, t);
        if (slot < 0 || slot >= grids.layerCount || slot >= maxLayers || !grids.driverLayers[slot].allocated())
            throw Error(format("\n\n error: the neighbourhood layer of land use %d is missing (main.1 sets %d driving "
                               "factors and %d land-use types) \n",
                               t, p.numDrivers, p.numLandUseTypes));
    }
    const int numRows = p.rowsHeld();
    const int numCols = p.numCols;
    if (numRows <= 0 || numCols <= 0) return;
    // A process that holds a block of rows has the rows next to it within
    // the reach (Grids::landUseAbove ...): the grid then runs from row
    // -above to numRows + below of the block.
    const int above = grids.landUseAbove.rows();
    const int below = grids.landUseBelow.rows();
    if (grids.regionAbove.rows() != above || grids.regionBelow.rows() != below)
        throw Error("\n\n error: the rows next to the block of this process are missing for the neighbourhood\n");
    const int lowestRow = -above;
    const int endRows = numRows + below;
    const auto regionRow = [&](int row) -> const int* {
        if (row < 0) return grids.regionAbove[above + row];
        if (row >= numRows) return grids.regionBelow[row - numRows];
        return grids.regionGrid[row];
    };
    const auto landUseRow = [&](int row) -> const int* {
        if (row < 0) return grids.landUseAbove[above + row];
        if (row >= numRows) return grids.landUseBelow[row - numRows];
        return grids.landUse[row];
    };

    // 1. Each type is grouped with the first type of the same kernel.
    std::vector<int> kernelOwner(static_cast<std::size_t>(numTypes));
    for (int t = 0; t < numTypes; ++t) {
        kernelOwner[std::size_t(t)] = t;
        for (int u = 0; u < t; ++u)
            if (kernels[std::size_t(u)] == kernels[std::size_t(t)]) {
                kernelOwner[std::size_t(t)] = u;
                break;
            }
    }

    // 2. Each thread works through its rows in chunks small enough for the
    //    masks to stay in the cache. For a chunk it builds the masks of the
    //    chunk's rows and of the pad rows above and below it, with pad zero
    //    columns on both sides, so that a column offset never leaves the row:
    //    1 where a neighbour counts, and where it also holds the type at hand.
    const std::size_t width = std::size_t(numCols) + 2 * std::size_t(pad);
    const int chunkRows = std::max(64, 4 * pad);
    parallelRows(resources.threads, numRows, [&](int firstRow, int endRow, int) {
        const int rowsInChunk = std::min(chunkRows, endRow - firstRow);
        const std::size_t maskRows = std::size_t(rowsInChunk) + 2 * std::size_t(pad);
        std::vector<float> counted(maskRows * width, 0.0f);
        std::vector<float> holdsType(maskRows * width, 0.0f);
        std::vector<float> totals(std::size_t(rowsInChunk) * std::size_t(numCols));
        std::vector<float> part(static_cast<std::size_t>(numCols));
        for (int chunkFirst = firstRow; chunkFirst < endRow; chunkFirst += chunkRows) {
            const int chunkEnd = std::min(endRow, chunkFirst + chunkRows);
            const int maskFirst = std::max(lowestRow, chunkFirst - pad);
            const int maskEnd = std::min(endRows, chunkEnd + pad);
            for (int row = maskFirst; row < maskEnd; ++row) {
                const int* code = regionRow(row);
                float* mask = counted.data() + std::size_t(row - maskFirst) * width + std::size_t(pad);
                for (int col = 0; col < numCols; ++col) mask[col] = code[col] >= fixedCode ? 1.0f : 0.0f;
            }
            for (int owner = 0; owner < numTypes; ++owner) {
                if (kernelOwner[std::size_t(owner)] != owner) continue;
                const std::vector<KernelEntry>& kernel = kernels[std::size_t(owner)];
                // The totals of the kernel.
                for (int row = chunkFirst; row < chunkEnd; ++row)
                    addWeightedNeighbors(kernel, counted.data(), maskFirst, width, pad, row, lowestRow, endRows, numCols,
                                         totals.data() + std::size_t(row - chunkFirst) * std::size_t(numCols));
                // The layers of the types with this kernel.
                for (int t = owner; t < numTypes; ++t) {
                    if (kernelOwner[std::size_t(t)] != owner) continue;
                    for (int row = maskFirst; row < maskEnd; ++row) {
                        const int* use = landUseRow(row);
                        const std::size_t offset = std::size_t(row - maskFirst) * width + std::size_t(pad);
                        const float* countedRow = counted.data() + offset;
                        float* mask = holdsType.data() + offset;
                        for (int col = 0; col < numCols; ++col) mask[col] = use[col] == t ? countedRow[col] : 0.0f;
                    }
                    const float fraction = year.initialFraction[t];
                    FloatGrid& layer = grids.driverLayers[neighborhoodLayerSlot(p, modes, t)];
                    for (int row = chunkFirst; row < chunkEnd; ++row) {
                        addWeightedNeighbors(kernel, holdsType.data(), maskFirst, width, pad, row, lowestRow, endRows, numCols,
                                             part.data());
                        const float* total = totals.data() + std::size_t(row - chunkFirst) * std::size_t(numCols);
                        const int* code = grids.regionGrid[row];
                        float* out = layer[row];
                        for (int col = 0; col < numCols; ++col) {
                            if (code[col] == outsideCode)
                                out[col] = float(noData);
                            else if (total[col] > 0.0f)
                                out[col] = part[col] / total[col] / fraction;
                            else
                                out[col] = 0.0f;
                        }
                    }
                }
            }
        }
    });
}

} // namespace orvane
