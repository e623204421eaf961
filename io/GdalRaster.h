#pragma once

#include "io/FileWriting.h"
#include "io/RasterFile.h"
#include "model/ModelState.h"

#include <string>
#include <string_view>

namespace orvane {

// GeoTIFF rasters, through GDAL (GdalModule.h), which the first of them
// loads. A raster input is a GeoTIFF when its content is a TIFF, whatever its
// name. A file passes the checks of every input file and GDAL then reads it
// where it lies, opening no other file beside it (readGeoTiffFile); content
// already in memory is handed to GDAL from there (readGeoTiff).

// Whether content begins as a TIFF does: classic or BigTIFF, either byte
// order.
bool isTiff(std::string_view content);

// Takes the cells of the GeoTIFF content of fileName into grid, as the text
// reader takes a text grid: one band of numbers; in an int grid every value
// must be an integer; the file's no-data value becomes -9999; its size,
// origin and cell size are checked against main.1 as a grid header is; its
// reference system must be the study's (ReferenceSystem.h). Any fault throws an
// Error naming the file (and a cell or row by its row in the study's grid).
// Only the rows of the block the state holds (ModelState.h:
// Parameters::block) are read, into grid, whose row 0 is the block's first
// row; the file is checked against main.1 whole. grid must be allocated
// with the rows held and the columns of main.1, as readRasterFile makes
// sure.
void readGeoTiff(ModelState& state, const std::string& fileName, const std::string& content, IntGrid& grid);
void readGeoTiff(ModelState& state, const std::string& fileName, const std::string& content, FloatGrid& grid);

// As readGeoTiff, from the GeoTIFF file at path, read where it lies: GDAL
// reads only the strips or tiles that hold the block's rows, so that a
// process holding a block of rows never holds the whole file. The program's
// threads share the rows of blocks, each through a dataset of its own,
// without a copy of the file in memory. The file has passed the checks of
// every input file (InputFile.h); GDAL takes nothing from the files beside
// it.
void readGeoTiffFile(ModelState& state, const std::string& fileName, const std::string& path, IntGrid& grid);
void readGeoTiffFile(ModelState& state, const std::string& fileName, const std::string& path, FloatGrid& grid);

// The size and georeference of the GeoTIFF content of fileName, without
// any check against main.1 (RasterFile.h: describeRaster).
GridDescription describeGeoTiff(const std::string& fileName, const std::string& content);

// Writes grid as the GeoTIFF fileName: tiled, DEFLATE-compressed, with
// overviews, the georeference of the text grids, the study's reference
// system and no-data -9999. Decimal values are those of the text grid in
// format, so that both forms of a map hold the same values. Land-use maps
// (ValueFormat::landUse) also get fileName.aux.xml with a colour table and
// the category names of the types, where GDAL and GIS software look for
// them. Each file goes through the complete-file path; on a failure
// failedFile names the file that could not be written.
WriteResult writeGeoTiff(const ModelState& state, const std::string& fileName, const IntGrid& grid,
                         ValueFormat format, std::string& failedFile);
WriteResult writeGeoTiff(const ModelState& state, const std::string& fileName, const FloatGrid& grid,
                         ValueFormat format, std::string& failedFile);

// The metadata sidecar of a land-use GeoTIFF: one category name and colour
// per type of the state.
std::string landUseSidecar(const ModelState& state);

} // namespace orvane
