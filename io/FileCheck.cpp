#include "io/FileCheck.h"

#include "io/InputFile.h"
#include "model/Error.h"
#include "model/Log.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

namespace {

// The missing values of one driving factor in the study area, and the first
// cell of them.
struct Missing {
    long count = 0;
    int row = 0;
    int col = 0;
};

// What a driving factor's missing values are, for a message.
std::string describeMissing(int n, const Missing& m)
{
    return format("sc1gr%d.fil: %ld %s of the study area %s -9999, the first at row %d, column %d (counted from 0)", n,
                  m.count, m.count == 1 ? "cell" : "cells", m.count == 1 ? "holds" : "hold", m.row, m.col);
}

// The missing values of every driving factor over the ranks: the counts
// summed, the first cells (in the study's grid) the least.
void combineMissing(const ModelState& s, std::vector<Missing>& found)
{
    const int n = int(found.size());
    std::vector<std::int64_t> values(std::size_t(2 * n));
    const std::int64_t cols = std::max(s.numCols, 1);
    for (int k = 0; k < n; ++k) {
        const Missing& m = found[std::size_t(k)];
        values[std::size_t(k)] = m.count;
        values[std::size_t(n + k)] = m.count > 0 ? std::int64_t(m.row) * cols + m.col : INT64_MAX;
    }
    s.ranks->combine(values.data(), n, n);
    for (int k = 0; k < n; ++k) {
        Missing& m = found[std::size_t(k)];
        m.count = long(values[std::size_t(k)]);
        if (m.count == 0) continue;
        m.row = int(values[std::size_t(n + k)] / cols);
        m.col = int(values[std::size_t(n + k)] % cols);
    }
}

} // namespace

void warnAboutMissingValues(ModelState& s)
{
    const float missing = float(noData);
    std::vector<Missing> found(std::size_t(std::max(s.numDrivers, 0)));
    for (int n = s.lowestDriverNumber; n < s.numDrivers; ++n) {
        // One pass over the factor, a row at a time.
        const FloatGrid& layer = s.driverLayers[n - s.lowestDriverNumber];
        Missing& m = found[std::size_t(n)];
        for (int row = 0; row < s.rowsHeld(); ++row) {
            const int* region = s.regionGrid[row];
            const float* value = layer[row];
            for (int col = 0; col < s.numCols; ++col) {
                if (value[col] != missing || region[col] <= outsideCode) continue;
                if (m.count++ == 0) {
                    m.row = s.firstRowHeld() + row;
                    m.col = col;
                }
            }
        }
    }
    combineMissing(s, found);
    for (int n = s.lowestDriverNumber; n < s.numDrivers; ++n) {
        const Missing& m = found[std::size_t(n)];
        if (m.count > 0)
            warnAboutInput(s, format("driving factor %d, %s; the regressions take -9999 there as a value (the file "
                                     "check, --file-check or File Check on, stops the run instead)",
                                     n, describeMissing(n, m).c_str()));
    }
}

// Every cell of the study area (region code above -9999) is looked up in
// every driving-factor layer; a value of exactly -9999 is missing. One log
// line per missing value, in cell order and within a cell in driver order.
// The land-use map needs no check here: its reader already refuses a cell of
// the study area that holds no land-use type.
void checkInputFiles(ModelState& s)
{
    logWrite(s, "\n\n-- Results of file check --");
    // From here on the switch tells whether an error has been found; a
    // passed check thus leaves the check off for the later years.
    s.fileCheckEnabled = 0;
    const float missing = float(noData);
    // Per driving factor: missing values found, and the first cell of them.
    std::vector<Missing> found(std::size_t(s.numDrivers > 0 ? s.numDrivers : 0));
    // The driving factor of every missing value, in cell order: the log's
    // lines, which rank 0 writes for every rank.
    std::vector<std::int64_t> lines;
    for (int row = 0; row < s.rowsHeld(); ++row) {
        const int* region = s.regionGrid[row];
        for (int col = 0; col < s.numCols; ++col) {
            if (region[col] <= outsideCode) continue;
            for (int n = s.lowestDriverNumber; n < s.numDrivers; ++n) {
                if (s.driverLayers[n - s.lowestDriverNumber][row][col] == missing) {
                    lines.push_back(n);
                    Missing& m = found[std::size_t(n)];
                    if (m.count++ == 0) {
                        m.row = s.firstRowHeld() + row;
                        m.col = col;
                    }
                }
            }
        }
    }
    if (!s.ranks->single()) lines = s.ranks->gather(lines);
    for (const std::int64_t n : lines) logPrintf(s, "  error in file sc1gr%d.fil\n", int(n));
    combineMissing(s, found);
    for (const Missing& m : found)
        if (m.count > 0) s.fileCheckEnabled = 1;
    if (s.fileCheckEnabled == 0) {
        logWrite(s, " => no errors found in input files -\n\n");
        return;
    }
    std::string files;
    for (int n = 0; n < s.numDrivers; ++n) {
        const Missing& m = found[std::size_t(n)];
        if (m.count == 0) continue;
        files += (files.empty() ? ": " : "; ") + describeMissing(n, m);
    }
    throw Error("\n\n application terminated because of file errors" + files);
}

} // namespace orvane
