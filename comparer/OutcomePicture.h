#pragma once

#include "orvane/compare.h"

#include <string>

// Whether this build can draw (it needs QtGui).
bool outcomePicturesAvailable();

// Prepares drawing in a program without a display: to be called before the
// first picture, with the program's arguments, and matched by
// finishOutcomePictures after the last, while main still runs.
void startOutcomePictures(int& argc, char** argv);
void finishOutcomePictures();

// Writes the map of three-map outcomes (codes 0 to 4 of OutcomeGrid,
// -9999 not compared) as a PNG with a title and a legend that gives the
// cells of each outcome, each cell a square of a few pixels on small maps,
// through a temporary file renamed when complete. False when the file
// cannot be written.
bool writeOutcomePicture(const std::string& fileName, const orvane::OutcomeGrid& outcome, const std::string& title);
