#pragma once

#include "model/Threads.h"

#include <functional>

namespace orvane {

// The row-parallel loops run on the threads of the run that calls them
// (model/Threads.h, RunResources::threads). Results never depend on their
// number: every loop writes disjoint rows, and anything summed over rows is
// combined in row-block order.

// Runs body(firstRow, endRow, block) over [0, numRows) split into contiguous
// blocks, one block per thread of threads, and waits for all of them. The
// blocks depend only on numRows and the thread count. body must not throw.
void parallelRows(const RunThreads& threads, int numRows,
                  const std::function<void(int firstRow, int endRow, int block)>& body);

// The number of blocks parallelRows splits numRows into on threads.
int rowBlockCount(const RunThreads& threads, int numRows);

} // namespace orvane
