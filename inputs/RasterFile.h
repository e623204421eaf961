#pragma once

#include "inputs/FileWriting.h"
#include "model/ModelState.h"

#include <string>

namespace orvane {

// Raster text files: an optional six-line grid header (present exactly when
// outputSwitch is above 0) and numRows x numCols whitespace-separated values,
// row 0 first.

// Reads fileName into grid (numRows x numCols of the state). Returns false
// when the file cannot be opened; the caller writes its own message. A body
// that is short, a token that is not a number (or, in an int grid, not an
// integer) and a header that ends early take the fatal path with a message
// naming the file, the row and column, and the text found. Values after the
// last needed one are ignored.
bool readRasterFile(ModelState& state, const std::string& fileName, IntGrid& grid);
bool readRasterFile(ModelState& state, const std::string& fileName, FloatGrid& grid);

// Reads the whole of fileName into text. Returns false when the file cannot
// be opened; a file that cannot be read to its end takes the fatal path.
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
