#include "engine/Neighborhood.h"

#include "engine/Parallel.h"
#include "inputs/TextFile.h"
#include "model/Fatal.h"
#include "model/Log.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace orvane {

namespace {

constexpr const char* configurationFileName = "neighmat.txt";

// The kernel table has room for 50 x 50 weights per type.
constexpr int largestKernelSize = 24;

// One nonzero weight of a kernel and the offset of the neighbour it weighs.
struct KernelEntry {
    int rowOffset;
    int colOffset;
    float weight;
};

// Reads neighmat.txt: the weights of the neighbourhood term, then one kernel
// per type, echoing everything to the log. Returns each type's nonzero
// weights in the kernel's row and column order, and the largest size read.
std::vector<std::vector<KernelEntry>> readConfiguration(ModelState& s, int& largestSize)
{
    NumberFile in(s, configurationFileName);
    if (!in.open()) fatalError(s, "no file: neighmat.txt");

    logWrite(s, "\n NEIGHBORHOOD CONFIGURATION\n");
    logWrite(s, "\n weights for neighborhood function: ");
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        s.neighborhoodWeight[t] = in.readFloat(format("the neighbourhood weight of land use %d", t));
        logPrintf(s, " %3.2f ", double(s.neighborhoodWeight[t]));
    }

    std::vector<std::vector<KernelEntry>> kernels(std::size_t(s.numLandUseTypes));
    largestSize = 0;
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        int size = in.readInt(format("the kernel size of land use %d", t));
        if (size > largestKernelSize)
            in.refuse(format("kernel size %d of land use %d is above %d", size, t, largestKernelSize));
        logPrintf(s, "\n land use: %d\n kernel size: %d\n", t, size);
        if (size > largestSize) largestSize = size;
        // A negative size has no weights: the next number is the next kernel.
        for (int dr = -size; dr <= size; ++dr) {
            for (int dc = -size; dc <= size; ++dc) {
                float weight = in.readFloat(format("kernel weight (%d,%d) of land use %d", dr, dc, t));
                logPrintf(s, "%3.2f ", double(weight));
                if (weight != 0.0f) kernels[std::size_t(t)].push_back({dr, dc, weight});
            }
            logWrite(s, "\n");
        }
    }
    return kernels;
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
// weights are left out of the kernels altogether.
void calculateNeighborhood(ModelState& s)
{
    int pad = 0;
    const std::vector<std::vector<KernelEntry>> kernels = readConfiguration(s, pad);

    const int numRows = s.numRows;
    const int numCols = s.numCols;
    if (numRows <= 0 || numCols <= 0) return;
    // Masks with pad zero columns on both sides, so that a column offset never
    // leaves the row: 1 where a neighbour counts, and where it also holds the type.
    const std::size_t width = std::size_t(numCols) + 2 * std::size_t(pad);
    std::vector<float> counted(width * std::size_t(numRows), 0.0f);
    std::vector<float> holdsType(width * std::size_t(numRows), 0.0f);
    parallelRows(numRows, [&](int firstRow, int endRow, int) {
        for (int row = firstRow; row < endRow; ++row) {
            const int* code = s.regionGrid[row];
            float* mask = counted.data() + std::size_t(row) * width + std::size_t(pad);
            for (int col = 0; col < numCols; ++col) mask[col] = code[col] >= fixedCode ? 1.0f : 0.0f;
        }
    });

    for (int t = 0; t < s.numLandUseTypes; ++t) {
        const std::vector<KernelEntry>& kernel = kernels[std::size_t(t)];
        const float fraction = s.initialFraction[t];
        const int slot = neighborhoodLayerSlot(s, t);
        if (slot < 0 || slot >= s.layerCount || slot >= maxLayers || !s.driverLayers[slot].allocated())
            fatalError(s, format("\n\n error: the neighbourhood layer of land use %d is missing \n", t));
        FloatGrid& layer = s.driverLayers[slot];
        parallelRows(numRows, [&](int firstRow, int endRow, int) {
            for (int row = firstRow; row < endRow; ++row) {
                const int* use = s.landUse[row];
                const std::size_t offset = std::size_t(row) * width + std::size_t(pad);
                for (int col = 0; col < numCols; ++col)
                    holdsType[offset + std::size_t(col)] = use[col] == t ? counted[offset + std::size_t(col)] : 0.0f;
            }
        });
        parallelRows(numRows, [&](int firstRow, int endRow, int) {
            std::vector<float> total(static_cast<std::size_t>(numCols)), part(static_cast<std::size_t>(numCols));
            for (int row = firstRow; row < endRow; ++row) {
                std::fill(total.begin(), total.end(), 0.0f);
                std::fill(part.begin(), part.end(), 0.0f);
                float* totalRow = total.data();
                float* partRow = part.data();
                for (const KernelEntry& entry : kernel) {
                    const int neighborRow = row + entry.rowOffset;
                    if (neighborRow < 0 || neighborRow >= numRows) continue;
                    const std::ptrdiff_t start =
                        std::ptrdiff_t(neighborRow) * std::ptrdiff_t(width) + pad + entry.colOffset;
                    const float* countedRow = counted.data() + start;
                    const float* typeRow = holdsType.data() + start;
                    const float weight = entry.weight;
                    for (int col = 0; col < numCols; ++col) {
                        totalRow[col] = totalRow[col] + weight * countedRow[col];
                        partRow[col] = partRow[col] + weight * typeRow[col];
                    }
                }
                const int* code = s.regionGrid[row];
                float* out = layer[row];
                for (int col = 0; col < numCols; ++col) {
                    if (code[col] == outsideCode)
                        out[col] = float(noData);
                    else if (totalRow[col] > 0.0f)
                        out[col] = partRow[col] / totalRow[col] / fraction;
                    else
                        out[col] = 0.0f;
                }
            }
        });
    }
}

} // namespace orvane
