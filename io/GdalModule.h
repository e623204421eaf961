#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The calls into GDAL, behind one interface. They live in a module of their
// own (io/gdal/), which alone links GDAL and is loaded the first time a run
// needs GIS data: a GeoTIFF input or output, a .prj beside a text grid, a
// reference system given with --crs. A study of text grids alone never
// loads it, and so never pays for GDAL's libraries.
//
// The module does GDAL's work and nothing else: it hands back data, and on
// a failure GDAL's own message (empty when GDAL gave none). The checks, the
// messages and the errors are the core's. Nothing thrown crosses into or out
// of the module.

// A coordinate reference system held by the module.
class GdalReferenceSystem {
  public:
    virtual ~GdalReferenceSystem() = default;
    // Its name; nothing when it has none.
    virtual std::optional<std::string> name() const = 0;
    // The authority and code that define it (EPSG, 32631); nothing for
    // either when it has none.
    virtual std::optional<std::string> authorityName() const = 0;
    virtual std::optional<std::string> authorityCode() const = 0;
    // As WKT in format ("WKT2_2019", "WKT1_ESRI"); empty when GDAL cannot
    // write it so.
    virtual std::string wkt(const char* format) const = 0;
    // Whether both are the same system, whatever the order of the axes of a
    // geographic one or of the data. other comes from the same module.
    virtual bool sameAs(const GdalReferenceSystem& other) const = 0;
};

// The cell types of a raster band, as the reader of a map tells them apart.
enum class GdalCellType {
    int32Fit, // 8, 16 or 32 bits, every value an int
    float32,
    otherNumber,
    notNumber, // complex or unknown
};

// Where a read of rows failed: the first row of the block that GDAL cannot
// read (of the rows asked for when it gave no block), and its messages
// (empty when it gave none).
struct GdalReadFailure {
    int row = 0;
    std::string message;
};

// A GeoTIFF opened for reading: from bytes in memory, which must outlive
// it, or from its file, of which a read of rows reads only the strips or
// tiles that hold them.
class GdalRasterSource {
  public:
    virtual ~GdalRasterSource() = default;
    virtual int bands() const = 0;
    virtual int cols() const = 0;
    virtual int rows() const = 0;
    // The geotransform (origin x, cell width, row term, origin y, column
    // term, cell height); false when the file has none.
    virtual bool geoTransform(double transform[6]) const = 0;
    // Of the first band, which the callers below require.
    virtual GdalCellType cellType() const = 0;
    virtual std::string cellTypeName() const = 0;
    // The band's no-data value; nothing when it has none.
    virtual std::optional<double> noDataValue() const = 0;
    // The file's reference system; null when it has none.
    virtual std::unique_ptr<GdalReferenceSystem> referenceSystem() const = 0;
    // Rows of the blocks the file is stored in: reading that many rows at
    // a time decodes each block once.
    virtual int blockRows() const = 0;
    // The blocks (strips or tiles) of the first band, and how many of them
    // the file does not hold (offset 0 and size 0, as a sparse file leaves
    // them): GDAL reads their cells as the no-data value, or 0 without one.
    virtual long long blockCount() const = 0;
    virtual long long blocksWithoutData() const = 0;
    // Reads the first count cells of rowCount rows from row on into cells,
    // count to a row; on a failure returns false with the first row of the
    // block that cannot be read and GDAL's messages about it.
    virtual bool readRows(int row, int rowCount, int count, int* cells, GdalReadFailure& failure) = 0;
    virtual bool readRows(int row, int rowCount, int count, float* cells, GdalReadFailure& failure) = 0;
    virtual bool readRows(int row, int rowCount, int count, double* cells, GdalReadFailure& failure) = 0;
};

// A GeoTIFF of one band being made in memory: 32-bit integers or floats.
class GdalRasterSink {
  public:
    virtual ~GdalRasterSink() = default;
    virtual void setGeoTransform(const double transform[6]) = 0;
    // The reference system as WKT.
    virtual void setProjection(const std::string& wkt) = 0;
    virtual void setNoDataValue(double value) = 0;
    // The cells of row, one per column, of the sink's type.
    virtual bool writeRow(int row, const void* cells) = 0;
    virtual bool buildOverviews(const char* resampling, const std::vector<int>& factors) = 0;
    // Completes the file; false when GDAL failed at it.
    virtual bool finish() = 0;
    // The bytes of the finished file; valid while the sink lives, empty
    // when there are none.
    virtual std::string_view bytes() const = 0;
};

// Why a GeoTIFF could not be opened.
enum class GdalOpenFailure {
    none,
    notHanded,    // GDAL took no file of the bytes
    notReadable,  // GDAL cannot read them as a GeoTIFF
};

// A grid to put data on: its columns and rows, its geotransform and its
// reference system as WKT.
struct GdalGrid {
    int cols = 0;
    int rows = 0;
    double transform[6] = {0, 1, 0, 0, 0, -1};
    std::string wkt;
};

// What a raster file of any format GDAL reads holds, of its first band.
struct GdalRasterDescription {
    std::string driver; // GDAL's short name of the format
    int cols = 0;
    int rows = 0;
    int bands = 0;
    bool hasTransform = false;
    double transform[6] = {0, 1, 0, 0, 0, 1};
    std::string wkt; // empty: no reference system
    bool geographic = false;
    bool projected = false;
    // Metres in one unit of a projected system, and the unit's name.
    double linearUnits = 1.0;
    std::string linearUnitName;
    std::optional<double> noData;
    bool integers = false;
    // The band's category names and colour table (red, green, blue, alpha),
    // by value from 0; empty when it has none.
    std::vector<std::string> categories;
    std::vector<std::array<int, 4>> colours;
};

// What a file of GDAL's is, as opened for reading.
enum class GdalFileKind {
    none, // GDAL cannot open it
    raster,
    vector,
};

// The module's entry: one object for the process.
class GdalModule {
  public:
    // Changes with every change of the classes above, so that a module of
    // another build is refused rather than called.
    static constexpr int interfaceVersion = 4;

    // A definition as --crs takes it (EPSG:32631, WKT, PROJ, a file of
    // one), without network access; null on a failure, with GDAL's message.
    virtual std::unique_ptr<GdalReferenceSystem> systemFromDefinition(const std::string& definition,
                                                                      std::string& message) = 0;
    // The text of a .prj file as GDAL takes it beside a text grid (ESRI WKT
    // or any other form it recognises there); null on a failure, with
    // GDAL's message.
    virtual std::unique_ptr<GdalReferenceSystem> systemFromProjectionFile(const std::string& text,
                                                                          std::string& message) = 0;
    // WKT as the study keeps it, its axes in GIS order (x east, y north).
    virtual std::unique_ptr<GdalReferenceSystem> systemFromWkt(const std::string& wkt) = 0;

    // The GeoTIFF held in bytes, its blocks decoded on up to threads
    // threads; null on a failure, with failure and GDAL's message.
    virtual std::unique_ptr<GdalRasterSource> openGeoTiff(std::string_view bytes, int threads,
                                                          GdalOpenFailure& failure, std::string& message) = 0;
    // The GeoTIFF file at path, read where it lies: a read of rows reads
    // only the strips or tiles that hold them. GDAL takes nothing from the
    // files beside it (world files, sidecars, overviews, masks), so that
    // it reads what it would read of the file's bytes in memory. Null on a
    // failure, with failure and GDAL's message, the path left out of it.
    virtual std::unique_ptr<GdalRasterSource> openGeoTiffFile(const std::string& path, int threads,
                                                              GdalOpenFailure& failure, std::string& message) = 0;
    // A new GeoTIFF with the creation options given; null on a failure,
    // with error ENOSYS when GDAL has no GeoTIFF driver, else EIO.
    virtual std::unique_ptr<GdalRasterSink> createGeoTiff(int cols, int rows, bool integers,
                                                          const std::vector<std::string>& options, int& error) = 0;

    // Whether GDAL opens the file at path as a raster, or else as vector
    // data; none with GDAL's message when it opens it as neither.
    virtual GdalFileKind fileKind(const std::string& path, std::string& message) = 0;
    // The description of the raster at path (any format GDAL reads, its
    // category names from GDAL's sidecar file too); false on a failure,
    // with GDAL's message.
    virtual bool describeRaster(const std::string& path, GdalRasterDescription& description,
                                std::string& message) = 0;
    // The cells of the first band of the raster at path, row by row, and
    // valid: 0 where the band's no-data value or mask says no data, else 1.
    virtual bool readRaster(const std::string& path, std::vector<double>& cells, std::vector<unsigned char>& valid,
                            std::string& message) = 0;
    // The first band of the raster at path warped onto grid by GDAL's
    // warper (as gdalwarp -t_srs -te -ts -r resampling -ot Float64
    // -dstnodata nan does): the cells, and valid 0 where the source gives
    // none. resampling is GDAL's name ("near", "bilinear", "cubic", ...).
    virtual bool warpRaster(const std::string& path, const GdalGrid& grid, const std::string& resampling,
                            std::vector<double>& cells, std::vector<unsigned char>& valid, std::string& message) = 0;
    // The features of a layer of the vector data at path (the first layer
    // when layer is empty) burnt onto grid by GDAL's rasterizer (as
    // gdal_rasterize -burn 1 does, the features taken into the grid's
    // reference system): 1 where burnt, else 0.
    virtual bool rasterizeLayer(const std::string& path, const std::string& layer, const GdalGrid& grid,
                                std::vector<unsigned char>& burnt, std::string& message) = 0;
    // GDAL's proximity algorithm on grid (as gdal_proximity.py -values 1
    // -distunits GEO does, into 32-bit floats): the distance in the grid's
    // units from the centre of each cell to that of the nearest cell where
    // targets is not 0.
    virtual bool proximity(const GdalGrid& grid, const std::vector<unsigned char>& targets,
                           std::vector<double>& distances, std::string& message) = 0;

  protected:
    ~GdalModule() = default;
};

// The symbol of the module's factory, and its type: it returns the module's
// object, or null when its interface is not interfaceVersion.
inline constexpr const char* gdalModuleFactory = "orvaneGdalModule";
using GdalModuleFactory = GdalModule* (*)(int interfaceVersion);

// The file of the module.
inline constexpr const char* gdalModuleFile = "liborvane_gdal.so";

// The module, loaded on the first call: the first found in the directory of
// the running program, in ../lib/orvane beside it, in the build tree. When
// it cannot be loaded throws an Error naming it with the loader's reason, on
// this call and every later one.
GdalModule& gdalModule();

// Whether the module has been loaded into this process.
bool gdalModuleLoaded();

} // namespace orvane
