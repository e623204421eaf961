#include "bench/Argmax.h"

#include <algorithm>

namespace orvane::bench {

// The cells are taken in blocks that stay in the first-level cache: each
// grid in turn is compared with the best of the block so far, a loop the
// compiler turns into vector comparisons and blends. Only a strictly
// greater value replaces the best, so a tie keeps the lower index.
void argmaxCells(const float* const* grids, int count, long first, long end, int* out)
{
    constexpr long blockCells = 512;
    alignas(64) float best[blockCells];
    for (long block = first; block < end; block += blockCells) {
        const long n = std::min(blockCells, end - block);
        int* __restrict index = out + block;
        const float* __restrict values = grids[0] + block;
        for (long j = 0; j < n; ++j) {
            best[j] = values[j];
            index[j] = 0;
        }
        for (int k = 1; k < count; ++k) {
            const float* __restrict next = grids[k] + block;
            for (long j = 0; j < n; ++j) {
                const float v = next[j];
                const bool greater = v > best[j];
                best[j] = greater ? v : best[j];
                index[j] = greater ? k : index[j];
            }
        }
    }
}

} // namespace orvane::bench
