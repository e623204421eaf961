#pragma once

#include "orvane/fit.h"

#include <string>
#include <vector>

// Whether this build can draw (it needs QtGui).
bool rocPlotsAvailable();

// Prepares the drawing of plots in a program without a display: to be
// called before the first plot, with the program's arguments, and matched
// by finishRocPlots after the last, while main still runs.
void startRocPlots(int& argc, char** argv);
void finishRocPlots();

// Writes the ROC curve as a PNG of 480 x 480 pixels: the curve, the
// diagonal of a random guess, the axes and the title, through a temporary
// file renamed when complete. False when the file cannot be written.
bool writeRocPlot(const std::string& fileName, const std::vector<orvane::RocCurvePoint>& curve, const std::string& title);
