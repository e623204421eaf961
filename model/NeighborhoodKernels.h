#pragma once

#include <vector>

namespace orvane {

// One nonzero weight of a neighbourhood kernel and the offset of the
// neighbour it weighs.
struct KernelEntry {
    int rowOffset;
    int colOffset;
    float weight;
};

inline bool operator==(const KernelEntry& a, const KernelEntry& b)
{
    return a.rowOffset == b.rowOffset && a.colOffset == b.colOffset && a.weight == b.weight;
}

// The kernels of the neighbourhood layers, one per land-use type: each
// type's nonzero weights in the kernel's row and column order, and the
// largest reach (kernel size) among them.
struct NeighborhoodKernels {
    std::vector<std::vector<KernelEntry>> ofType;
    int reach = 0;
};

} // namespace orvane
