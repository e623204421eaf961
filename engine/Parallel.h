#pragma once

#include "model/Threads.h"

#include <functional>

namespace orvane {

// The row-parallel loops run on threadCount() threads (model/Threads.h).
// Results never depend on it: every loop writes disjoint rows, and anything
// summed over rows is combined in row-block order.

// Runs body(firstRow, endRow) over [0, numRows) split into contiguous blocks,
// one block per thread, and waits for all of them. The blocks depend only on
// numRows and the thread count. body must not throw.
void parallelRows(int numRows, const std::function<void(int firstRow, int endRow, int block)>& body);

// The number of blocks parallelRows splits numRows into.
int rowBlockCount(int numRows);

} // namespace orvane
