#pragma once

#include <climits>
#include <cmath>

namespace orvane {

// The value of a grid cell that holds no data, in every map.
inline constexpr int noData = -9999;

// Region codes of regionGrid cells: -9999 and below lie outside the study
// area; -9998 + r is a fixed cell of region r, which no allocation changes;
// r is an allocated cell of region r. Codes from -9900 up to -1 belong to no
// region.
inline constexpr int outsideCode = -9999;
inline constexpr int fixedCode = -9998;
// Codes below this one are outside or fixed, and carry no age; codes above
// it are allocated. The code itself is neither: such a cell keeps its land
// use and its age.
inline constexpr int unallocatedCodeLimit = -9900;

// The region a code counts for: r for both -9998 + r and r. A negative
// result counts for no region.
inline int regionIndexOf(int code) { return code < unallocatedCodeLimit ? code - fixedCode : code; }

// Conversion codes from 2 to 99 stand for the driving factor of that number,
// whose value at a cell is the code there.
inline bool namesDrivingFactor(int code) { return code > 1 && code < 100; }

// Truncation toward zero into the int range: values beyond it give the
// nearest int, a value that is not a number gives 0. Every float, widened to
// double, gives what a truncation of the float itself would.
inline int truncateToInt(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT_MAX;
    if (value <= -2147483648.0) return INT_MIN;
    return int(value);
}

// Exit statuses of the programs: 0 done, 1 an error (fatal), 2 a year
// without solution, 64 a wrong command line.
inline constexpr int exitNormal = 0;
inline constexpr int exitFatal = 1;
inline constexpr int exitNoSolution = 2;
inline constexpr int exitUsage = 64;

} // namespace orvane
