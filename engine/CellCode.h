#pragma once

#include "model/ModelState.h"

#include <cstdint>

namespace orvane {

// The code of a cell in AllocationCache::cells, worked out once a year:
//   bits  0..9   the types open to the cell (bit k for type k)
//   bits 16..19  the current type
//   bits 20..21  what the pass does at the cell (CellKind)
//   bits 24..31  the region index
// A cell that no pass of the year changes has kind `constant`; only its kind
// is set.
enum CellKind : std::uint32_t {
    constant = 0,  // outside, fixed, region code -9900, or held by elasticity 1
    checkOnly = 1, // keeps its type (unchanged demand) but must have an open type
    compete = 2,   // takes the open type of highest score
};
constexpr std::uint32_t openMask = (1u << maxLandUseTypes) - 1;
constexpr int currentShift = 16;
constexpr int kindShift = 20;
constexpr int regionShift = 24;
static_assert(maxLandUseTypes <= 16, "open types must fit below the current type");
static_assert(maxRegions <= 256, "region index must fit in the top byte");

constexpr std::uint32_t cellCode(CellKind kind, int current, std::uint32_t open, int region)
{
    return open | std::uint32_t(current) << currentShift | std::uint32_t(kind) << kindShift |
           std::uint32_t(region) << regionShift;
}

constexpr std::uint32_t kindOf(std::uint32_t code) { return code >> kindShift & 3u; }
constexpr int currentOf(std::uint32_t code) { return int(code >> currentShift & 15u); }

} // namespace orvane
