#pragma once

#include "io/FileWriting.h"
#include "model/ModelState.h"

#include <string>

namespace orvane {

// Raster text files: an optional six-line grid header (present exactly when
// outputSwitch is above 0) and numRows x numCols whitespace-separated values,
// row 0 first.

// Reads fileName into grid (numRows x numCols of the state). Returns false
// when there is no such file; the caller writes its own message. Anything
// else that keeps the grid from being read throws an Error with a
// message naming the file and, where it helps, the line, row and column and
// the text found: a file that is not a regular file or is larger than a grid
// of this size can be; a grid header (when outputSwitch is above 0) that is
// incomplete, names other dimensions than main.1, or an origin or cell size
// half a cell or more away from main.1's; a body that is short, or holds a
// token that is not a number (or, in an int grid, not an integer), or text
// after its last value. Smaller differences of the header from main.1 and a
// no-data value other than -9999 give a warning.
bool readRasterFile(ModelState& state, const std::string& fileName, IntGrid& grid);
bool readRasterFile(ModelState& state, const std::string& fileName, FloatGrid& grid);

// Reads the whole of raster file fileName into text, with the checks of
// readInputFile and the size limit of a raster of the state's grid.
bool readWholeFile(ModelState& state, const std::string& fileName, std::string& text);

// Takes the cell values of raster text into grid with the checks of
// readRasterFile; fileName is the name given in messages.
void parseRasterText(ModelState& state, const std::string& fileName, const std::string& text, IntGrid& grid);
void parseRasterText(ModelState& state, const std::string& fileName, const std::string& text, FloatGrid& grid);

// Value formats of the grid writers, as printf formats.
enum class ValueFormat {
    landUse,     // "%d\n"
    age,         // "%d\n "
    influence,   // "%6.2f\n "
    probability, // "%9.7f\n "
};

// Writes the numRows x numCols cells of grid to fileName, replacing it, one
// value per line in the given format, with the header when outputSwitch is
// above 0. The text is byte for byte what printf with the format gives. The
// file is written under its temporary name and put in place when complete
// (see FileWriting.h); the result tells why it could not be.
WriteResult writeRasterFile(const ModelState& state, const std::string& fileName, const IntGrid& grid,
                            ValueFormat format);
WriteResult writeRasterFile(const ModelState& state, const std::string& fileName, const FloatGrid& grid,
                            ValueFormat format);

} // namespace orvane
