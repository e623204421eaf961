#include "inputs/FileCheck.h"

#include "model/Fatal.h"
#include "model/Log.h"

namespace orvane {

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
    for (int row = 0; row < s.numRows; ++row) {
        const int* region = s.regionGrid[row];
        for (int col = 0; col < s.numCols; ++col) {
            if (region[col] <= outsideCode) continue;
            for (int n = s.lowestDriverNumber; n < s.numDrivers; ++n) {
                if (s.driverLayers[n - s.lowestDriverNumber][row][col] == missing) {
                    logPrintf(s, "  error in file sc1gr%d.fil\n", n);
                    s.fileCheckEnabled = 1;
                }
            }
        }
    }
    if (s.fileCheckEnabled == 0) {
        logWrite(s, " => no errors found in input files -\n\n");
        return;
    }
    fatalError(s, "\n\n application terminated because of file errors");
}

} // namespace orvane
