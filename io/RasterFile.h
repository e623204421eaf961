#pragma once

#include "io/FileWriting.h"
#include "io/Folders.h"
#include "model/ModelState.h"

#include <string>

namespace orvane {

// Raster files. An input is either a GeoTIFF (GdalRaster.h), known by its
// content whatever its name, or a text file: an optional six-line grid header (present exactly when
// outputSwitch is above 0) and numRows x numCols whitespace-separated values,
// row 0 first.

// Reads fileName into grid: the rows of the block the state holds
// (ModelState.h: Parameters::block), rowsHeld() x numCols, row 0 of grid
// being the block's first row; every row for the default block. The file
// is checked against main.1 whole; only the block's values are converted
// (the values before them are counted, those after them not read), and a
// message about a value names its line and its row and column in the
// study's grid, as a read of every row would. Of a text grid with faults
// in several blocks, the block of lowest rows meets the fault a read of
// every row meets first, and only the block that ends at the last row looks
// for text after the last value. Returns false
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
// The file is found in folder (io/Folders.h); messages name it fileName.
// In the study folder, a grid given in memory under fileName
// (GridsInMemory.h) is read in place of the file.
bool readRasterFile(ModelState& state, const std::string& fileName, IntGrid& grid, Folder folder = Folder::study);
bool readRasterFile(ModelState& state, const std::string& fileName, FloatGrid& grid, Folder folder = Folder::study);

// Reads the whole of raster file fileName into text, with the checks of
// readInputFile and the size limit of a raster of the state's grid.
bool readWholeFile(ModelState& state, const std::string& fileName, std::string& text, Folder folder = Folder::study);

// Takes the cell values of the content of raster file fileName (a text grid
// or a GeoTIFF) into grid with the checks of readRasterFile; fileName is the
// name given in messages and beside which a .prj file is looked for.
void parseRasterText(ModelState& state, const std::string& fileName, const std::string& text, IntGrid& grid,
                     Folder folder = Folder::study);
void parseRasterText(ModelState& state, const std::string& fileName, const std::string& text, FloatGrid& grid,
                     Folder folder = Folder::study);

// What a raster file says of its grid, for the checks against main.1.
struct GridDescription {
    const char* source = "grid header"; // for messages: "its grid header gives ..."
    int cols = 0;
    int rows = 0;
    // Without a georeference only the dimensions are checked.
    bool georeferenced = true;
    double xll = 0.0; // lower-left corner
    double yll = 0.0;
    double cellWidth = 0.0;
    double cellHeight = 0.0;
    double noDataValue = -9999.0;
};

// What the content of raster file fileName says of its grid: the grid
// header of a text grid or the size and georeference of a GeoTIFF, without
// any check against main.1, for a map read where there is no main.1. A
// text grid without a complete header, or with a header of no cells, and a
// GeoTIFF that GDAL cannot open or whose grid is rotated or runs from south
// to north, throw an Error naming the file.
GridDescription describeRaster(const std::string& fileName, const std::string& content);

// Checks a grid against main.1: other dimensions, or an origin or cell size
// half a cell or more away from main.1's, throw an Error naming the
// file, both values and main.1; smaller differences and a no-data value
// other than -9999 give one warning.
void checkGridAgainstMain(ModelState& state, const std::string& fileName, const GridDescription& grid);

// Outside a study, a map's header stands in for main.1: takes its rows,
// columns and, when it has one, its georeference (the cell area from its
// cell size, as main.1 gives the cell size from the area) as the grid of
// parameters, with grid headers on the maps written.
void takeGridOfMap(Parameters& parameters, const GridDescription& grid);

// Value formats of the grid writers, as printf formats.
enum class ValueFormat {
    landUse,     // "%d\n"
    age,         // "%d\n "
    influence,   // "%6.2f\n "
    probability, // "%9.7f\n "
    exact,       // the fewest decimals that read back as the float, "\n "
};

// A float as a grid writer prints it in format and the text reader takes it
// back (0.48712031 as "0.4871203" gives 0.4871203f).
float valueAsWritten(float value, ValueFormat format);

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
