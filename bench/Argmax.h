#pragma once

// A plain argmax over float grids, the reference of the allocation pass at
// its hardest: for every cell, the index of the largest of the values of
// the grids there. Compiled for the processor of the machine that builds it
// (-march=native), and only into orvane-bench.

namespace orvane::bench {

// For each cell of [first, end): out[cell] = the k in [0, count) with the
// largest grids[k][cell], the lower k where values tie. count is at least 1.
void argmaxCells(const float* const* grids, int count, long first, long end, int* out);

} // namespace orvane::bench
