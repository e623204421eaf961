#include "io/GdalRaster.h"

#include "io/CellValues.h"
#include "io/Folders.h"
#include "io/GdalModule.h"
#include "io/InputFile.h"
#include "io/Numbers.h"
#include "io/ReferenceSystem.h"
#include "model/Error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace orvane {

namespace {

// GDAL's message as the model quotes it: whole, as GDAL's messages of a
// block that cannot be read run long.
std::string reason(const std::string& message)
{
    return !message.empty() ? quoteFound(message, 400) : std::string("no reason given");
}

// A warning about the GeoTIFF input of a run, given the first time only:
// a map read every year is told about once.
void warnOnce(ModelState& state, const std::string& message)
{
    if (state.gis.warningsGiven.insert(message).second) warnAboutInput(state, message);
}

// Opens the GeoTIFF content of fileName through the GDAL module, to be read
// on threads threads.
std::unique_ptr<GdalRasterSource> openTiff(const std::string& fileName, const std::string& content, int threads)
{
    GdalModule& gdal = gdalModule();
    GdalOpenFailure failure = GdalOpenFailure::none;
    std::string message;
    std::unique_ptr<GdalRasterSource> dataset = gdal.openGeoTiff(content, threads, failure, message);
    if (failure == GdalOpenFailure::notHanded)
        throw Error(format("\n\n ERROR: file %s cannot be handed to GDAL\n", fileName.c_str()), fileName);
    if (!dataset)
        throw Error(format("\n\n ERROR: file %s is a TIFF that GDAL cannot read as a GeoTIFF: %s\n",
                           fileName.c_str(), reason(message).c_str()),
                    fileName);
    return dataset;
}

// Opens the GeoTIFF file of fileName at path through the GDAL module, to be
// read where it lies on threads threads.
std::unique_ptr<GdalRasterSource> openTiffFile(const std::string& fileName, const std::string& path, int threads)
{
    GdalModule& gdal = gdalModule();
    GdalOpenFailure failure = GdalOpenFailure::none;
    std::string message;
    std::unique_ptr<GdalRasterSource> dataset = gdal.openGeoTiffFile(path, threads, failure, message);
    if (!dataset)
        throw Error(format("\n\n ERROR: file %s is a TIFF that GDAL cannot read as a GeoTIFF: %s\n",
                           fileName.c_str(), reason(message).c_str()),
                    fileName);
    return dataset;
}

// The size and georeference of an open GeoTIFF, as a grid header gives
// them. A rotated grid, or rows from south to north, throw an Error.
GridDescription describeSource(const std::string& fileName, GdalRasterSource& dataset)
{
    GridDescription description;
    description.source = "GeoTIFF header";
    description.cols = dataset.cols();
    description.rows = dataset.rows();
    double transform[6] = {};
    description.georeferenced = dataset.geoTransform(transform);
    if (description.georeferenced) {
        if (transform[2] != 0.0 || transform[4] != 0.0)
            throw Error(format("\n\n ERROR: file %s: its grid is rotated or sheared (geotransform terms %g "
                               "and %g), where the grid of main.1 runs along its axes\n",
                               fileName.c_str(), transform[2], transform[4]),
                        fileName);
        if (!(transform[5] < 0.0))
            throw Error(format("\n\n ERROR: file %s: its rows run from south to north (cell height %g), "
                               "where a map has its top row first\n",
                               fileName.c_str(), transform[5]),
                        fileName);
        description.xll = transform[0];
        description.yll = transform[3] + double(description.rows) * transform[5];
        description.cellWidth = transform[1];
        description.cellHeight = -transform[5];
    }
    return description;
}

// Opens the GeoTIFF once more, for another thread; empty where it cannot be.
using OpenAnother = std::function<std::unique_ptr<GdalRasterSource>()>;

// Takes the rows of the block the state holds (Parameters::block) of the
// open GeoTIFF into grid, whose row 0 is the block's first row; the file is
// checked against main.1 whole, and messages name the rows of the study's
// grid. With openAnother, the rows are shared between the program's
// threads, each reading its rows of blocks through a dataset of its own.
template <class T>
void readTiff(ModelState& state, const std::string& fileName, std::unique_ptr<GdalRasterSource> dataset,
              Grid<T>& grid, const OpenAnother& openAnother = {})
{
    const int numCols = state.numCols;
    const int firstRow = state.firstRowHeld();
    const int rowsHeld = state.rowsHeld();
    const int endRow = firstRow + rowsHeld;
    const int bands = dataset->bands();
    if (bands != 1)
        throw Error(
            format("\n\n ERROR: file %s: a GeoTIFF of %d bands, where a map has one band\n", fileName.c_str(), bands),
            fileName);
    const GdalCellType type = dataset->cellType();
    if (type == GdalCellType::notNumber)
        throw Error(format("\n\n ERROR: file %s: its values are of type %s, where a map holds numbers\n",
                           fileName.c_str(), dataset->cellTypeName().c_str()),
                    fileName);

    const GridDescription description = describeSource(fileName, *dataset);
    // The file's own no-data value becomes the model's.
    const std::optional<double> noDataValue = dataset->noDataValue();
    const bool hasNoData = noDataValue.has_value();
    checkGridAgainstMain(state, fileName, description);
    if (!description.georeferenced)
        warnOnce(state, format("file %s: a GeoTIFF without a georeference (no geotransform): its position cannot "
                               "be checked against main.1",
                               fileName.c_str()));
    // Blocks that the file does not hold are read as no data without a
    // word from GDAL: a sparse file leaves out blocks of no data alone, but
    // a damaged or unfinished one may leave out anything.
    if (const long long missing = dataset->blocksWithoutData(); missing > 0) {
        const long long blocks = dataset->blockCount();
        warnOnce(state, format("file %s: %lld of its %lld %s hold no data in the file (offset 0 and size 0); "
                               "their cells are read as %s",
                               fileName.c_str(), missing, blocks, blocks == 1 ? "block" : "blocks",
                               hasNoData ? "no data (-9999)" : "0, the file having no no-data value"));
    }

    if (std::unique_ptr<GdalReferenceSystem> system = dataset->referenceSystem())
        checkReferenceSystem(state, fileName, *system);

    // Whole rows of blocks at a time, several of them, so that each block
    // is decoded once; cells of an integer band go straight into an int
    // grid and cells of a float band into a float grid, every value being
    // one of theirs already, and other bands through a buffer of doubles
    // (never more than 64 MB of them). The pieces read end where the file's
    // rows of blocks do, so that a thread, or the block of rows of a
    // process, decodes each block it needs once and no other.
    constexpr long long blockRowsRead = 8;
    const long long blockRows = std::max(dataset->blockRows(), 1);
    const bool inPlace = std::is_same_v<T, int> ? type == GdalCellType::int32Fit : type == GdalCellType::float32;
    constexpr long long bufferBytes = 64ll << 20;
    const int pieceRows =
        inPlace ? int(std::clamp<long long>(blockRows * blockRowsRead, 1, std::max(state.numRows, 1)))
                : int(std::clamp<long long>(std::min(blockRows, bufferBytes / (8ll * std::max(numCols, 1))), 1,
                                            std::max(state.numRows, 1)));
    const auto endOfPiece = [&](int r, int size) { return std::min(endRow, (r / size + 1) * size); };
    // The checks of the values once they are in memory are those of every
    // map given as numbers (CellValues.h).
    const CellValues values{fileName, noDataValue, type == GdalCellType::float32, firstRow};
    // Rows [from, to) through source.
    const auto readRows = [&](GdalRasterSource& source, int from, int to) {
        std::vector<double> buffer;
        if (!inPlace) buffer.resize(std::size_t(std::max(numCols, 0)) * std::size_t(std::min(pieceRows, to - from)));
        for (int r = from; r < to;) {
            const int next = std::min(to, endOfPiece(r, pieceRows));
            GdalReadFailure failure;
            const bool read = inPlace ? source.readRows(r, next - r, numCols, grid[r - firstRow], failure)
                                      : source.readRows(r, next - r, numCols, buffer.data(), failure);
            if (!read)
                throw Error(format("\n\n ERROR: file %s: GDAL cannot read row %d (counted from 0): %s\n",
                                   fileName.c_str(), failure.row, reason(failure.message).c_str()),
                            fileName, ErrorPlace::atRow(failure.row));
            if (inPlace)
                takeCellsInPlace(values, grid, r - firstRow, next - r);
            else
                takeCells(values, buffer.data(), grid, r - firstRow, next - r);
            r = next;
        }
    };

    // The rows of blocks, shared out in runs of about equal length.
    std::vector<int> starts;
    for (int r = firstRow; r < endRow; r = endOfPiece(r, int(std::min<long long>(blockRows, state.numRows))))
        starts.push_back(r);
    const int pieces = int(starts.size());
    const int workers = openAnother ? std::clamp(state.threads.count(), 1, std::max(pieces, 1)) : 1;
    if (workers == 1) {
        readRows(*dataset, firstRow, endRow);
        return;
    }
    // The first fault in row order is told: that of the first thread that
    // met one, its rows coming before those of the others.
    std::vector<std::exception_ptr> faults(static_cast<std::size_t>(workers));
    state.threads.run(workers, [&](int worker) {
        try {
            const int first = worker * pieces / workers;
            const int last = (worker + 1) * pieces / workers;
            const int from = starts[std::size_t(first)];
            const int to = last < pieces ? starts[std::size_t(last)] : endRow;
            if (worker == 0) {
                readRows(*dataset, from, to);
                return;
            }
            const std::unique_ptr<GdalRasterSource> own = openAnother();
            readRows(*own, from, to);
        } catch (...) {
            faults[std::size_t(worker)] = std::current_exception();
        }
    });
    for (const std::exception_ptr& fault : faults)
        if (fault) std::rethrow_exception(fault);
}

// The value of a grid cell as its text grid holds it.
double cellAsWritten(int value, ValueFormat) { return double(value); }
double cellAsWritten(float value, ValueFormat format) { return double(valueAsWritten(value, format)); }

// Halvings until the overview fits in one block of 256 x 256 cells; at
// least one, so that every map has an overview.
std::vector<int> overviewFactors(int rows, int cols)
{
    std::vector<int> factors;
    const int longer = std::max(rows, cols);
    for (int factor = 2; longer >= factor; factor *= 2) {
        factors.push_back(factor);
        if ((longer + factor - 1) / factor <= 256) break;
    }
    return factors;
}

// A number as a text header prints it ("%f"), read back.
double asPrinted(double value) { return std::strtod(format("%f", value).c_str(), nullptr); }

// Writes the GeoTIFF of a grid of the study's size whose rows rows(write)
// hands to write(row, cells) in row order, every row once.
template <class T, class Rows>
WriteResult writeTiffRows(const ModelState& state, const std::string& fileName, int numRows, int numCols,
                          ValueFormat format, std::string& failedFile, Rows&& rows)
{
    GdalModule& gdal = gdalModule();
    failedFile = fileName;
    const bool integers = std::is_same_v<T, int>;
    // No predictor: undoing libtiff's horizontal or floating-point
    // predictor costs a reader more than the DEFLATE decompression itself.
    // Land-use and age maps compress as well without one; a probability
    // map takes about 1.7 times the bytes, still a third of its text grid.
    const std::vector<std::string> options = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "COMPRESS=DEFLATE"};
    int error = 0;
    std::unique_ptr<GdalRasterSink> dataset = gdal.createGeoTiff(numCols, numRows, integers, options, error);

    // The rows are taken even when the file cannot be made: in a run shared
    // by ranks they come from every rank whatever happens here.
    std::vector<T> row(std::size_t(std::max(numCols, 0)));
    bool rowsWritten = dataset != nullptr;
    if (dataset) {
        // The georeference of the text header, as GDAL reads it there.
        const double cellSize = asPrinted(double(state.gridCellSize));
        const double xll = asPrinted(double(state.xllCorner));
        const double yll = asPrinted(double(state.yllCorner));
        const double transform[6] = {xll, cellSize, 0.0, yll + double(numRows) * cellSize, 0.0, -cellSize};
        dataset->setGeoTransform(transform);
        if (const std::string& system = studyReferenceSystem(state); !system.empty()) dataset->setProjection(system);
        dataset->setNoDataValue(double(noData));
    }
    rows([&](int r, const T* cells) {
        if (!rowsWritten) return;
        for (int c = 0; c < numCols; ++c)
            row[std::size_t(c)] = T(cellAsWritten(cells[c], format));
        if (!dataset->writeRow(r, row.data())) rowsWritten = false;
    });
    if (!dataset) return {error};
    if (!rowsWritten) return {EIO};
    std::vector<int> factors = overviewFactors(numRows, numCols);
    if (!factors.empty() && !dataset->buildOverviews(integers ? "NEAREST" : "AVERAGE", factors)) return {EIO};
    if (!dataset->finish()) return {EIO};

    const std::string_view bytes = dataset->bytes();
    if (bytes.data() == nullptr) return {EIO};
    FileReplacement file(fileName, outputPath(state, fileName));
    file.write(bytes.data(), bytes.size());
    WriteResult written = file.commit();
    if (!written || format != ValueFormat::landUse) return written;

    failedFile = fileName + ".aux.xml";
    return replaceFile(failedFile, landUseSidecar(state), outputPath(state, failedFile));
}

template <class T>
WriteResult writeTiff(const ModelState& state, const std::string& fileName, const Grid<T>& grid, ValueFormat format,
                      std::string& failedFile)
{
    const Ranks& ranks = *state.ranks;
    const int numCols = std::min(state.numCols, grid.cols());
    if (ranks.single()) {
        const int numRows = std::min(state.numRows, grid.rows());
        return writeTiffRows<T>(state, fileName, numRows, numCols, format, failedFile, [&](const auto& write) {
            for (int r = 0; r < numRows; ++r) write(r, grid[r]);
        });
    }
    // In a run shared by ranks, rank 0 writes the file, the rows of every
    // rank coming to it in row order; every rank returns its result and the
    // name of the file that failed.
    const auto streamTo = [&](const auto& write) {
        int next = 0;
        ranks.streamRows(grid.data(), std::size_t(grid.cols()) * sizeof(T), grid.rows(), state.rankBlocks,
                         [&](const void* rows, int rowCount) {
                             const T* cells = static_cast<const T*>(rows);
                             for (int r = 0; r < rowCount; ++r, cells += grid.cols()) write(next++, cells);
                         });
    };
    WriteResult result;
    failedFile = fileName;
    if (ranks.leads())
        result = writeTiffRows<T>(state, fileName, state.numRows, numCols, format, failedFile, streamTo);
    else
        streamTo([](int, const T*) {});
    std::string failed = failedFile;
    ranks.broadcast(failed, 0);
    failedFile = failed;
    return writtenByLeadRank(state, [&] { return result; });
}

std::string xmlEscaped(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

bool isTiff(std::string_view content)
{
    if (content.size() < 4) return false;
    const std::string_view start = content.substr(0, 4);
    return start == std::string_view("II*\0", 4) || start == std::string_view("MM\0*", 4) ||
           start == std::string_view("II+\0", 4) || start == std::string_view("MM\0+", 4);
}

void readGeoTiff(ModelState& state, const std::string& fileName, const std::string& content, IntGrid& grid)
{
    readTiff(state, fileName, openTiff(fileName, content, state.threads.count()), grid);
}

void readGeoTiff(ModelState& state, const std::string& fileName, const std::string& content, FloatGrid& grid)
{
    readTiff(state, fileName, openTiff(fileName, content, state.threads.count()), grid);
}

// The program's threads share the rows, each with a dataset of its own that
// GDAL decodes on that thread alone.
void readGeoTiffFile(ModelState& state, const std::string& fileName, const std::string& path, IntGrid& grid)
{
    readTiff(state, fileName, openTiffFile(fileName, path, 1), grid, [&] { return openTiffFile(fileName, path, 1); });
}

void readGeoTiffFile(ModelState& state, const std::string& fileName, const std::string& path, FloatGrid& grid)
{
    readTiff(state, fileName, openTiffFile(fileName, path, 1), grid, [&] { return openTiffFile(fileName, path, 1); });
}

GridDescription describeGeoTiff(const std::string& fileName, const std::string& content)
{
    // Only the header is read: no block to decode.
    const std::unique_ptr<GdalRasterSource> dataset = openTiff(fileName, content, 1);
    return describeSource(fileName, *dataset);
}

WriteResult writeGeoTiff(const ModelState& state, const std::string& fileName, const IntGrid& grid,
                         ValueFormat format, std::string& failedFile)
{
    return writeTiff(state, fileName, grid, format, failedFile);
}

WriteResult writeGeoTiff(const ModelState& state, const std::string& fileName, const FloatGrid& grid,
                         ValueFormat format, std::string& failedFile)
{
    return writeTiff(state, fileName, grid, format, failedFile);
}

std::string landUseSidecar(const ModelState& state)
{
    const std::vector<std::string>& names = state.gis.typeNames;
    const std::vector<std::uint32_t>& colours = state.gis.typeColours;
    std::string xml = "<PAMDataset>\n  <PAMRasterBand band=\"1\">\n    <CategoryNames>\n";
    for (const std::string& name : names)
        xml += "      <Category>" + xmlEscaped(name) + "</Category>\n";
    xml += "    </CategoryNames>\n    <ColorInterp>Palette</ColorInterp>\n    <ColorTable>\n";
    for (std::uint32_t colour : colours)
        xml += format("      <Entry c1=\"%u\" c2=\"%u\" c3=\"%u\" c4=\"255\"/>\n", (colour >> 16) & 0xffu,
                      (colour >> 8) & 0xffu, colour & 0xffu);
    xml += "    </ColorTable>\n  </PAMRasterBand>\n</PAMDataset>\n";
    return xml;
}

} // namespace orvane
