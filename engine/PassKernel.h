#pragma once

#include "engine/CellCode.h"

#include <cstdint>
#include <vector>

namespace orvane {

// What the allocation pass reads besides the cell codes: the suitability
// grids and the pass's constants of every type.
struct PassConstants {
    int count = 0; // land-use types
    const float* suitability[maxLandUseTypes] = {};
    float variable[maxLandUseTypes] = {}; // iteration variable
    float bonus[maxLandUseTypes] = {};    // elasticity bonus as the current type
};

// Scores the cells [first, end) of the grids, whose codes are
// codes[first..end): every competing cell takes the open type of highest
// score, (suitability + iteration variable) + the bonus where the type is
// the cell's current one, in float. Only a strictly greater score wins, so
// a tie keeps the lower type. The type is written into newLandUse[cell] and
// counted into typeCount (added to). Stops at the first allocated cell (of
// kind checkOnly or compete) at which no open type scores above
// forbiddenScore, and returns it; returns -1 when there is none. Cells are
// taken in the widest vectors the processor has, picked at run time; every
// instruction set gives the same result.
long scorePassCells(const PassConstants& constants, const std::uint32_t* codes, long first, long end,
                    int* newLandUse, std::int64_t* typeCount);

// An instruction set the pass is built for.
struct InstructionSet {
    std::int64_t id;
    const char* name;
};

// The instruction set the pass runs on now.
InstructionSet passInstructionSet();

// Every instruction set the pass is built for that this processor runs,
// the widest first.
std::vector<InstructionSet> passInstructionSets();

// Makes the pass run on `id`, one of passInstructionSets(), until called
// again; 0 returns to the widest. For tests and benchmarks.
void forcePassInstructionSet(std::int64_t id);

} // namespace orvane
