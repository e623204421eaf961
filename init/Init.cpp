// A study folder made from GIS data (orvane/init.h): the grid, the maps and
// the drivers through the GDAL module, the demand of init/Demand.h, the rest
// of the files, study.toml (init/Record.h) and the check of the study.

#include "orvane/fit.h"
#include "orvane/init.h"

#include "init/Demand.h"
#include "init/Record.h"
#include "io/FileWriting.h"
#include "io/GdalModule.h"
#include "model/Error.h"
#include "model/Json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace orvane {

namespace {

namespace fs = std::filesystem;
// Marks cells outside the study area in region.fil, in cov_all.0 and in each driver grid, and is
// also the NODATA_value written into every grid header, so the two have to stay equal.
constexpr int noData = -9999;
// Marks, in region.fil, the study cells whose type is one of options.fixed. The other study cells
// get 0, and only those 0 cells count as changeable when the constant regressions are made.
constexpr int fixedCode = -9998;

// A study grid and its cells.
struct StudyGrid {
    GdalGrid grid;
    // Width of a cell in metres. studyGrid refuses systems whose linear unit is not the metre.
    double cellSize = 0.0;
    // Hectares per cell, the width squared over 10000. For example, 100 m cells give 1 ha and 50 m
    // cells give 0.25 ha. It converts the demand between cells and hectares both ways.
    double cellArea = 0.0;
    // X of the grid's left edge, the geotransform's origin.
    double west = 0.0;
    // Y of the grid's lower edge, computed in studyGrid from the top edge and the row count.
    double south = 0.0;
    std::string systemName;
    // The reference system as ESRI WKT, written out as cov_all.prj.
    std::string esriWkt;
    // The product is taken in size_t so a large grid cannot overflow int.
    std::size_t cells() const { return std::size_t(grid.cols) * grid.rows; }
};

// Every check in this file reports through this or through Error::unlogged directly. The message
// starts with the file, and the file travels with the error. The public functions at the end turn
// it into a StudyError.
[[noreturn]] void fail(const std::string& file, const std::string& what) { throw Error::unlogged(file + ": " + what, file); }

// Cells are stored row by row from the top-left corner, so the index divided by the column count
// gives the row and the remainder gives the column. For example, cell 1234 of a 500-column grid is
// row 2, column 234, both counted from 0.
std::string rowColumn(std::size_t cell, int cols)
{
    return "row " + std::to_string(cell / cols) + ", column " + std::to_string(cell % cols);
}

// %.17g gives enough digits for any double to read back unchanged, and %g drops trailing zeros, so
// 100 prints as 100.
std::string shortNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// That the file at path is there and GDAL opens it as kind.
void needKind(GdalModule& gdal, const std::string& path, GdalFileKind kind, const std::string& role)
{
    // The error_code overload makes a failing exists report "no such file" instead of throwing.
    std::error_code error;
    if (!fs::exists(path, error)) fail(path, "no such file (" + role + ")");
    std::string message;
    const GdalFileKind found = gdal.fileKind(path, message);
    if (found == GdalFileKind::none)
        fail(path, "GDAL cannot open it (" + role + ")" + (message.empty() ? "" : ": " + message));
    // Only a raster request is checked further. For any other kind, every file GDAL opens passes.
    if (kind == GdalFileKind::raster && found != GdalFileKind::raster)
        fail(path, "not a raster (" + role + ")");
}

// The checks run in this order: a georeference, no rotation, rows from north to south, a reference
// system, a projected system, metres, then square cells and the model's size limit. Only then is
// the grid copied from the description.
StudyGrid studyGrid(GdalModule& gdal, const std::string& path, const GdalRasterDescription& d, bool largeGrids)
{
    StudyGrid g;
    if (!d.hasTransform) fail(path, "has no georeference: the study's grid cannot be taken from it");
    // In a GDAL geotransform, entries 2 and 4 are the rotation terms. The grid only handles
    // axis-aligned cells.
    if (d.transform[2] != 0.0 || d.transform[4] != 0.0) fail(path, "is rotated; warp it onto a north-up grid first (gdalwarp)");
    // Entry 5 is the signed cell height, which is negative when row 0 is the northern edge. Zero
    // or positive is refused.
    if (d.transform[5] >= 0.0) fail(path, "its rows do not run from north to south; warp it first (gdalwarp)");
    if (d.wkt.empty())
        fail(path, "has no reference system; give it its own (gdal_translate -a_srs EPSG:...), or project it "
                   "(gdalwarp -t_srs EPSG:...)");
    auto system = gdal.systemFromWkt(d.wkt);
    // A system without a name is reported as "unnamed".
    g.systemName = system->name().value_or("unnamed");
    if (d.geographic || !d.projected)
        fail(path, "is in a geographic reference system (" + g.systemName +
                       "), whose cells have no area in hectares; project it first, for example gdalwarp -t_srs "
                       "EPSG:32631 -tr 100 100 -r near " +
                       path + " projected.tif");
    // linearUnits is metres per unit of the system, so anything but 1 within 1e-12 is refused.
    if (std::fabs(d.linearUnits - 1.0) > 1e-12)
        fail(path, "its reference system (" + g.systemName + ") is in " + d.linearUnitName +
                       ", not metres; project it into a system in metres first (gdalwarp -t_srs)");
    const double width = d.transform[1];
    const double height = -d.transform[5];
    // The tolerance is relative. For example, 100 by 100.00000005 differs by 5e-8, which is under
    // 1e-9 times 100, so it counts as square and the width is taken as the cell size.
    if (std::fabs(width - height) > 1e-9 * std::max(width, height))
        fail(path, "its cells are not square (" + shortNumber(width) + " by " + shortNumber(height) +
                       "); warp it first (gdalwarp -tr SIZE SIZE)");
    const ModelLimits limits = modelLimits();
    // --large-grids skips the model's row and column limits altogether.
    if (!largeGrids && (d.rows > limits.rows || d.cols > limits.columns))
        fail(path, std::to_string(d.rows) + " rows and " + std::to_string(d.cols) + " columns: more than the " +
                       std::to_string(limits.rows) + " rows and " + std::to_string(limits.columns) +
                       " columns of the model (--large-grids takes larger grids)");
    g.grid.cols = d.cols;
    g.grid.rows = d.rows;
    std::copy(d.transform, d.transform + 6, g.grid.transform);
    g.grid.wkt = d.wkt;
    g.cellSize = width;
    g.cellArea = width * width / 10000.0;
    g.west = d.transform[0];
    // The top edge plus rows times the negative height gives the south edge. For example, a top
    // edge of 5000000 with 200 rows of 100 m gives 5000000 + 200 × -100 = 4980000.
    g.south = d.transform[3] + d.rows * d.transform[5];
    g.esriWkt = system->wkt("WKT1_ESRI");
    return g;
}

// The classes of --classes: value,type[,name] lines, an optional heading.
struct Classes {
    // Each map value maps to one type, and several values may share a type. names holds the first
    // non-empty name given for each type.
    std::map<long long, int> types;
    std::map<int, std::string> names;
};

// Splits on commas outside double quotes. A doubled quote inside quotes is a literal quote, and
// the quote marks themselves are dropped. Every \r is dropped, so CRLF files read the same. Each
// field is then trimmed of spaces and tabs. A blank line gives one empty field, which the readers
// take as a line to skip.
std::vector<std::string> csvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    for (std::string& field : fields) {
        const auto first = field.find_first_not_of(" \t");
        const auto last = field.find_last_not_of(" \t");
        field = first == std::string::npos ? std::string() : field.substr(first, last - first + 1);
    }
    return fields;
}

// Accepts text only if stoll consumes all of it. Empty text, "12x", "3.0" and values out of long
// long's range all return false rather than throw.
bool wholeNumber(const std::string& text, long long& value)
{
    if (text.empty()) return false;
    std::size_t used = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size();
}

// Same as wholeNumber but with stod, and infinities and NaN are also refused.
bool decimalNumber(const std::string& text, double& value)
{
    if (text.empty()) return false;
    std::size_t used = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size() && std::isfinite(value);
}

// Opened in binary mode, so each line keeps any \r. csvFields drops it, and the whitespace
// splitting of --allow ignores it.
std::vector<std::string> textLines(const std::string& path, const std::string& role)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error)) fail(path, "no such file (" + role + ")");
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "cannot be read (" + role + ")");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Classes readClasses(const std::string& path)
{
    Classes classes;
    const std::vector<std::string> lines = textLines(path, "--classes");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> fields = csvFields(lines[i]);
        if (fields.size() == 1 && fields[0].empty()) continue;
        long long value = 0, type = 0;
        if (!wholeNumber(fields[0], value) || fields.size() < 2 || !wholeNumber(fields[1], type)) {
            if (i == 0) continue; // the heading
            throw Error::unlogged(path + ", line " + std::to_string(i + 1) +
                                      ": not a line value,type[,name] of whole numbers",
                                  path);
        }
        // Types must lie in the model's range. Gaps between types are allowed, and typeCount in
        // makeStudy still counts them.
        if (type < 0 || type >= limits::landUseTypes)
            throw Error::unlogged(path + ", line " + std::to_string(i + 1) + ": type " + std::to_string(type) +
                                      " is not from 0 to " + std::to_string(limits::landUseTypes - 1),
                                  path);
        // A value may appear once only, while a type may receive many values.
        if (classes.types.count(value))
            throw Error::unlogged(path + ", line " + std::to_string(i + 1) + ": value " + std::to_string(value) +
                                      " is listed twice",
                                  path);
        classes.types[value] = int(type);
        // Only the first name given for a type is kept. Later names for the same type are ignored.
        if (fields.size() > 2 && !fields[2].empty() && !classes.names.count(int(type)))
            classes.names[int(type)] = fields[2];
    }
    if (classes.types.empty()) fail(path, "maps no value to a type");
    return classes;
}

// The types of a map of land use: -1 where it has no data.
std::vector<int> typesOf(const std::string& path, const std::vector<double>& cells,
                         const std::vector<unsigned char>& valid, const std::map<long long, int>& classes,
                         const std::string& classesFile, int cols)
{
    // Cells without data keep -1. Every cell with data must hold a whole value listed in the
    // classes, or the whole map is refused at the first such cell.
    std::vector<int> types(cells.size(), -1);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!valid[i]) continue;
        const double value = cells[i];
        if (value != std::floor(value))
            fail(path, rowColumn(i, cols) + " holds " + shortNumber(value) + ", not a whole number of a class");
        // The cast is exact because the value was just checked to be whole.
        const auto found = classes.find((long long)value);
        if (found == classes.end())
            fail(path, rowColumn(i, cols) + " holds " + shortNumber(value) + ", a class not in " +
                           (classesFile.empty() ? std::string("the classes of the land-use map") : classesFile));
        types[i] = found->second;
    }
    return types;
}

std::string integerGrid(const StudyGrid& g, const std::vector<int>& cells);

// ESRI ASCII grid header. %f writes six decimals for the corner and the cell size.
std::string header(const StudyGrid& g)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "ncols    %d\nnrows    %d\nxllcorner  %f\nyllcorner  %f\ncellsize   %f\nNODATA_value   -9999\n",
                  g.grid.cols, g.grid.rows, g.west, g.south, g.cellSize);
    return text;
}

// One value per line after the header, in the same row-by-row order as the cells. reserve only
// guesses about three characters per cell.
std::string integerGrid(const StudyGrid& g, const std::vector<int>& cells)
{
    std::string text = header(g);
    text.reserve(text.size() + cells.size() * 3);
    for (int value : cells) {
        text += std::to_string(value);
        text += '\n';
    }
    return text;
}

// region must be as long as cells. Cells outside the study area are written as -9999 whatever
// value they hold.
std::string decimalGrid(const StudyGrid& g, const std::vector<double>& cells, const std::vector<int>& region)
{
    std::string text = header(g);
    char value[64];
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (region[i] == noData) {
            text += "-9999\n";
            continue;
        }
        // As a float prints in the fewest digits that read back to it.
        std::snprintf(value, sizeof value, "%.9g\n", double(float(cells[i])));
        text += value;
    }
    return text;
}

// Each call writes name into the study folder through replaceFile and throws if that fails. It
// then appends the name and its source to the list kept in result.files, so the list keeps the
// order of writing. makeStudy's rewrite of main.1 relies on that order.
struct Writer {
    std::string folder;
    std::vector<MadeFile>* files;

    void operator()(const std::string& name, const std::string& text, const std::string& from) const
    {
        const std::string path = (fs::path(folder) / name).string();
        const WriteResult written = replaceFile(name, text, path);
        if (!written) throw Error::unlogged("cannot write " + describeWriteFailure(path, written), path);
        files->push_back({name, from});
    }
};

// Default colours, given to the types in turn and reused from the start after the tenth.
const std::vector<std::uint32_t> palette = {0x1b7837, 0xa6dba0, 0xfee08b, 0xd73027, 0x4575b4,
                                            0x762a83, 0xf46d43, 0x8c510a, 0x01665e, 0x999999};

// Writes the low 24 bits as six lowercase hex digits after #, so 0x0000ff gives #0000ff.
std::string colourText(std::uint32_t colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", unsigned(colour & 0xffffff));
    return text;
}

// Quotes a field only if it holds a comma, a quote or a newline, and doubles any quote inside. For
// example, a"b becomes "a""b", which csvFields reads back as a"b.
std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The resampling names makeStudy accepts for a raster driver. They are checked before any file is
// read.
const std::set<std::string> resamplings = {"near", "bilinear", "cubic", "cubicspline", "lanczos", "average",
                                           "mode", "min", "max", "med", "q1", "q3"};

// The method's name in the JSON summary. The empty string is only reached for a value outside the
// three cases.
std::string methodName(DemandMethod method)
{
    switch (method) {
    case DemandMethod::markov: return "markov";
    case DemandMethod::trend: return "trend";
    case DemandMethod::table: return "table";
    }
    return "";
}

// The areas of --demand-table: year,area of type 0,...; an optional heading.
void readDemandTable(const std::string& path, int types, int endYear, std::vector<int>& years,
                     std::vector<std::vector<double>>& areas)
{
    // Rows keep the order of the file and need not be sorted. Each row must give exactly one area
    // per type, each finite and 0 or more, for a year not given before. The areas are in hectares;
    // makeStudy divides them by the cell area.
    const std::vector<std::string> lines = textLines(path, "--demand-table");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> fields = csvFields(lines[i]);
        if (fields.size() == 1 && fields[0].empty()) continue;
        long long year = 0;
        if (!wholeNumber(fields[0], year)) {
            if (i == 0) continue;
            throw Error::unlogged(path + ", line " + std::to_string(i + 1) + ": a year is needed first", path);
        }
        if (int(fields.size()) != types + 1)
            throw Error::unlogged(path + ", line " + std::to_string(i + 1) + ": " + std::to_string(fields.size() - 1) +
                                      " areas, where the study has " + std::to_string(types) + " types",
                                  path);
        std::vector<double> row;
        for (std::size_t k = 1; k < fields.size(); ++k) {
            double value = 0;
            if (!decimalNumber(fields[k], value) || value < 0)
                throw Error::unlogged(path + ", line " + std::to_string(i + 1) + ": " + fields[k] +
                                          " is not an area of 0 or more",
                                      path);
            row.push_back(value);
        }
        if (std::find(years.begin(), years.end(), int(year)) != years.end())
            throw Error::unlogged(path + ", line " + std::to_string(i + 1) + ": the year " + std::to_string(year) +
                                      " is given twice",
                                  path);
        years.push_back(int(year));
        areas.push_back(row);
    }
    if (years.empty()) fail(path, "gives no year");
    // Only the last year is checked here, and it must reach the end year. Years before the start
    // year are not refused.
    if (*std::max_element(years.begin(), years.end()) < endYear)
        fail(path, "ends in " + std::to_string(*std::max_element(years.begin(), years.end())) +
                       ", before the end year " + std::to_string(endYear));
}

} // namespace

namespace init {

// Builds the study in fixed steps: option checks, the grid and types from the land-use map, the
// mask and region, the drivers, the observed maps, the demand, then the files. The files go in
// this order: grids, demand, allow.txt, types.csv, main.1, alloc1.reg and study.toml. The Study
// check comes last, then the JSON and text reports. The regression fit and the check read the
// folder, so they must come after the files they use are written.
InitResult makeStudy(const InitOptions& options)
{
    // options.progress may be empty, in which case progress messages are dropped.
    auto progress = [&](const std::string& text) {
        if (options.progress) options.progress(text);
    };
    if (options.folder.empty()) throw OptionError("no study folder given");
    if (options.landUse.empty()) throw OptionError("no land-use map given");
    if (options.endYear <= options.startYear)
        throw OptionError("the end year " + std::to_string(options.endYear) + " is not after the start year " +
                          std::to_string(options.startYear));
    // The span is bounded by the model's year limit. For example, a start of 2000 and an end of
    // 2030 is a span of 30 years.
    if (options.endYear - options.startYear > limits::years)
        throw OptionError("more than " + std::to_string(limits::years) + " years from the start to the end year");
    if (options.drivers.empty())
        throw OptionError("a study needs at least one driving factor (a raster, or a distance)");
    // Resampling names are checked up front, so a typo fails before any slow reading or warping.
    for (const DriverSource& driver : options.drivers)
        if (driver.kind == DriverKind::raster && !resamplings.count(driver.resampling))
            throw OptionError("unknown resampling " + driver.resampling + " of " + driver.path +
                              " (bilinear, near, cubic, average, mode, ...)");
    std::error_code error;
    const fs::path folder(options.folder);
    // An existing main.1 marks a study folder. It is only overwritten when options.replace is set.
    if (fs::exists(folder / "main.1", error) && !options.replace)
        fail((folder / "main.1").string(), "the folder holds a study already; --update remakes it from its "
                                           "study.toml, --force replaces it");

    GdalModule& gdal = gdalModule();
    InitResult result;

    // The grid, from the land use of the start year.
    progress("reading " + options.landUse);
    needKind(gdal, options.landUse, GdalFileKind::raster, "the land-use map");
    GdalRasterDescription description;
    std::string message;
    if (!gdal.describeRaster(options.landUse, description, message)) fail(options.landUse, "cannot be read: " + message);
    // The land-use map alone defines the grid. The mask, the drivers and the observed maps are all
    // warped or rasterized onto it.
    const StudyGrid g = studyGrid(gdal, options.landUse, description, options.largeGrids);
    const int cols = g.grid.cols;
    std::vector<double> cells;
    std::vector<unsigned char> valid;
    if (!gdal.readRaster(options.landUse, cells, valid, message)) fail(options.landUse, "cannot be read: " + message);

    // The classes.
    Classes classes;
    // Without --classes, the distinct values get types 0, 1, 2, ... in ascending order. For
    // example, values 11, 21 and 31 become types 0, 1 and 2. Non-whole values and more values than
    // the model's types are refused here.
    if (!options.classes.empty()) {
        classes = readClasses(options.classes);
    } else {
        std::set<long long> values;
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (valid[i]) {
                if (cells[i] != std::floor(cells[i]))
                    fail(options.landUse, rowColumn(i, cols) + " holds " + shortNumber(cells[i]) +
                                              ", not a whole number of a class");
                values.insert((long long)cells[i]);
            }
        if (values.empty()) fail(options.landUse, "holds no cell with data");
        if (int(values.size()) > limits::landUseTypes)
            fail(options.landUse, "holds " + std::to_string(values.size()) + " classes, more than the " +
                                      std::to_string(limits::landUseTypes) +
                                      " land-use types of the model; --classes maps them onto fewer");
        int type = 0;
        for (long long value : values)
            classes.types[value] = type++;
    }
    int typeCount = 0;
    // The highest type plus one, so a --classes file using only types 0 and 3 gives four types,
    // two of them without cells.
    for (const auto& [value, type] : classes.types)
        typeCount = std::max(typeCount, type + 1);
    const std::vector<int> landUse = typesOf(options.landUse, cells, valid, classes.types, options.classes, cols);
    for (int type : options.fixed)
        if (type < 0 || type >= typeCount)
            throw OptionError("fixed type " + std::to_string(type) + " is not a type of the study (0 to " +
                              std::to_string(typeCount - 1) + ")");

    // The study area.
    std::vector<unsigned char> inside(g.cells(), 1);
    // Without a mask, every cell counts as inside.
    if (!options.mask.empty()) {
        progress("reading the mask " + options.mask);
        std::error_code missing;
        if (!fs::exists(options.mask, missing)) fail(options.mask, "no such file (the mask)");
        const GdalFileKind kind = gdal.fileKind(options.mask, message);
        if (kind == GdalFileKind::raster) {
            std::vector<double> mask;
            std::vector<unsigned char> maskValid;
            // A raster mask is taken with nearest-neighbour resampling. A cell is inside where the
            // mask has data and a non-zero value.
            if (!gdal.warpRaster(options.mask, g.grid, "near", mask, maskValid, message))
                fail(options.mask, "cannot be taken onto the study's grid: " + message);
            for (std::size_t i = 0; i < inside.size(); ++i)
                inside[i] = maskValid[i] && mask[i] != 0;
        } else if (kind == GdalFileKind::vector) {
            // A vector mask is burned into inside by rasterizeLayer, which replaces the all-ones
            // default.
            if (!gdal.rasterizeLayer(options.mask, options.maskLayer, g.grid, inside, message))
                fail(options.mask, "cannot be rasterized onto the study's grid: " + message);
        } else {
            fail(options.mask, "GDAL cannot open it (the mask)" + (message.empty() ? "" : ": " + message));
        }
    }
    const std::set<int> fixed(options.fixed.begin(), options.fixed.end());
    std::vector<int> region(g.cells(), noData);
    std::vector<int> coverage(g.cells(), noData);
    // A cell joins the study area only if the land-use map has data there and it is inside the
    // mask. Every other cell stays noData in both region and coverage.
    for (std::size_t i = 0; i < region.size(); ++i) {
        if (landUse[i] < 0 || !inside[i]) continue;
        region[i] = fixed.count(landUse[i]) ? fixedCode : 0;
        coverage[i] = landUse[i];
        ++result.studyCells;
        if (region[i] == fixedCode) ++result.fixedCells;
    }
    // The error names the mask when there is one, since the mask is then what excluded every cell.
    if (result.studyCells == 0)
        fail(options.mask.empty() ? options.landUse : options.mask, "leaves no cell in the study area");

    // The driving factors.
    std::vector<std::vector<double>> drivers;
    std::vector<std::string> driverFrom;
    // Each driver becomes one grid of values, in the order of options.drivers. A raster is warped
    // with its resampling and must have data on every study cell. A distance is computed by
    // proximity from a grid of target cells set to 1.
    for (const DriverSource& driver : options.drivers) {
        std::vector<double> values;
        std::vector<unsigned char> driverValid;
        std::vector<unsigned char> targets;
        std::string from;
        if (driver.kind == DriverKind::raster) {
            progress("warping " + driver.path + " (" + driver.resampling + ")");
            needKind(gdal, driver.path, GdalFileKind::raster, "a driving factor");
            if (!gdal.warpRaster(driver.path, g.grid, driver.resampling, values, driverValid, message))
                fail(driver.path, "cannot be warped onto the study's grid: " + message);
            std::size_t missing = 0, first = 0;
            for (std::size_t i = 0; i < values.size(); ++i)
                if (region[i] != noData && !driverValid[i] && missing++ == 0) first = i;
            if (missing > 0)
                fail(driver.path, "does not cover the study area: " + std::to_string(missing) +
                                      " of its cells get no value, the first at " + rowColumn(first, cols));
            from = driver.path + " (" + driver.resampling + ")";
        } else {
            if (driver.kind == DriverKind::distanceToType) {
                if (driver.type < 0 || driver.type >= typeCount)
                    throw OptionError("distance to type " + std::to_string(driver.type) +
                                      ": not a type of the study (0 to " + std::to_string(typeCount - 1) + ")");
                // Targets come from the whole land-use map, mask or not, so cells of the type
                // outside the study area still count as places to measure from.
                targets.assign(g.cells(), 0);
                for (std::size_t i = 0; i < targets.size(); ++i)
                    targets[i] = landUse[i] == driver.type;
                if (std::find(targets.begin(), targets.end(), 1) == targets.end())
                    fail(options.landUse, "holds no cell of type " + std::to_string(driver.type) +
                                              " to measure the distance to");
                from = "distance to type " + std::to_string(driver.type);
            } else {
                progress("rasterizing " + driver.path);
                std::error_code missing;
                if (!fs::exists(driver.path, missing)) fail(driver.path, "no such file (a driving factor)");
                if (gdal.fileKind(driver.path, message) != GdalFileKind::vector)
                    fail(driver.path, "not vector data GDAL opens (a distance to features)");
                if (!gdal.rasterizeLayer(driver.path, driver.layer, g.grid, targets, message))
                    fail(driver.path, "cannot be rasterized onto the study's grid: " + message);
                // A vector whose features all fall off the grid would leave proximity nothing to
                // measure from, so it is refused.
                if (std::find(targets.begin(), targets.end(), 1) == targets.end())
                    fail(driver.path, "none of its features falls on the study's grid");
                from = "distance to the features of " + driver.path +
                       (driver.layer.empty() ? std::string() : " (layer " + driver.layer + ")");
            }
            progress("computing the " + from);
            if (!gdal.proximity(g.grid, targets, values, message))
                throw Error::unlogged("the " + from + " cannot be computed: " + message);
        }
        // Driver d is written later as sc1gr<d>.fil with driverFrom[d] as its source.
        drivers.push_back(std::move(values));
        driverFrom.push_back(from);
    }

    // The observed maps, on the study's grid.
    struct Observed {
        int year;
        std::string path;
        std::vector<int> types;
    };
    // The start map is the first entry. Every further map is warped with nearest-neighbour
    // resampling and typed with the same classes. A second map for any year already present, the
    // start year included, is refused before it is read.
    std::vector<Observed> observed{{options.startYear, options.landUse, landUse}};
    for (const DatedLandUseMap& map : options.observed) {
        progress("reading " + map.path + " (" + std::to_string(map.year) + ")");
        needKind(gdal, map.path, GdalFileKind::raster, "an observed land-use map");
        for (const Observed& other : observed)
            if (other.year == map.year)
                throw OptionError("two maps of " + std::to_string(map.year) + ": " + other.path + " and " + map.path);
        std::vector<double> mapCells;
        std::vector<unsigned char> mapValid;
        if (!gdal.warpRaster(map.path, g.grid, "near", mapCells, mapValid, message))
            fail(map.path, "cannot be taken onto the study's grid: " + message);
        observed.push_back({map.year, map.path, typesOf(map.path, mapCells, mapValid, classes.types, options.classes, cols)});
    }
    // After sorting, the front and back are the earliest and latest maps, which need not include
    // the start year.
    std::sort(observed.begin(), observed.end(), [](const Observed& a, const Observed& b) { return a.year < b.year; });

    // The demand, in cells, then hectares.
    const int years = options.endYear - options.startYear;
    // Start areas count every study cell, fixed ones included, by its type in the start map.
    std::vector<long long> start(typeCount, 0);
    for (std::size_t i = 0; i < region.size(); ++i)
        if (region[i] != noData) ++start[landUse[i]];
    std::vector<bool> fixedTypes(typeCount, false);
    for (int type : fixed)
        fixedTypes[type] = true;
    // Cells of each type of a map in the study area, scaled to the study's
    // cells when the map leaves some without data.
    auto cellsOf = [&](const Observed& map) {
        // Counts are scaled from the cells the map knows to the whole study area. For example,
        // with 1000 study cells of which the map knows 800, 200 known cells of a type become 250.
        std::vector<double> counts(typeCount, 0.0);
        double known = 0;
        for (std::size_t i = 0; i < region.size(); ++i)
            if (region[i] != noData && map.types[i] >= 0) {
                counts[map.types[i]] += 1;
                known += 1;
            }
        if (known == 0) fail(map.path, "holds no data in the study area");
        for (double& count : counts)
            count *= double(result.studyCells) / known;
        return counts;
    };
    std::vector<std::vector<long long>> demandCells;
    std::string demandFrom;
    // The Markov and trend methods compare at least two maps, so they need a map from another year
    // than the start year.
    if (options.demand == DemandMethod::markov || options.demand == DemandMethod::trend) {
        if (observed.size() < 2)
            throw OptionError(std::string("the ") + (options.demand == DemandMethod::markov ? "Markov" : "trend") +
                              " demand needs a land-use map of another year than the start year");
    }
    if (options.demand == DemandMethod::markov) {
        // Only cells known in both the earliest and the latest map are counted. The span between
        // them sets the power. For example, maps from 2000 and 2010 give the 1/10th power of the
        // ten-year matrix.
        const Observed& first = observed.front();
        const Observed& last = observed.back();
        init::Matrix counts(typeCount, std::vector<double>(typeCount, 0.0));
        for (std::size_t i = 0; i < region.size(); ++i)
            if (region[i] != noData && first.types[i] >= 0 && last.types[i] >= 0)
                counts[first.types[i]][last.types[i]] += 1;
        progress("the transitions from " + std::to_string(first.year) + " to " + std::to_string(last.year));
        result.yearlyTransitions = init::yearlyTransitions(counts, last.year - first.year);
        demandCells = init::markovDemand(start, result.yearlyTransitions, years, fixedTypes);
        demandFrom = "Markov chain of the transitions from " + first.path + " (" + std::to_string(first.year) +
                     ") to " + last.path + " (" + std::to_string(last.year) + "), a year at a time";
    } else if (options.demand == DemandMethod::trend) {
        // The trend uses every observed map, the start map included, each scaled by cellsOf.
        std::vector<int> mapYears;
        std::vector<std::vector<double>> mapCells;
        for (const Observed& map : observed) {
            mapYears.push_back(map.year);
            mapCells.push_back(cellsOf(map));
        }
        demandCells = init::trendDemand(start, options.startYear, options.endYear, mapYears, mapCells, fixedTypes);
        demandFrom = "linear trend of the areas of " + std::to_string(observed.size()) + " maps";
    } else {
        if (options.demandTable.empty()) throw OptionError("the demand from a table needs its CSV file");
        std::vector<int> tableYears;
        std::vector<std::vector<double>> tableAreas;
        readDemandTable(options.demandTable, typeCount, options.endYear, tableYears, tableAreas);
        // Hectares to cells. For example, 250 ha with 0.25 ha cells gives 1000 cells, and
        // tableDemand then makes the counts whole.
        for (auto& row : tableAreas)
            for (double& area : row)
                area /= g.cellArea;
        demandCells = init::tableDemand(start, options.startYear, options.endYear, tableYears, tableAreas, fixedTypes);
        demandFrom = "areas of " + options.demandTable + ", linear between its years";
    }
    // result.demand has one row of hectares per year from the start year on, taken from the whole
    // cell counts.
    for (const auto& row : demandCells) {
        std::vector<double> areas;
        for (long long count : row)
            areas.push_back(double(count) * g.cellArea);
        result.demand.push_back(areas);
    }

    // The files.
    fs::create_directories(folder, error);
    // create_directories clears the error code on success, so the earlier exists call cannot leave
    // a stale error here.
    if (error) throw Error::unlogged("cannot make the study folder " + options.folder + " (" + error.message() + ")",
                                     options.folder);
    // Writes must follow this order. The report and study.toml list the files in it, and the
    // main.1 rewrite below removes the last entry.
    const Writer write{options.folder, &result.files};
    // cov_all.0 holds the type of each study cell and -9999 everywhere else.
    write("cov_all.0", integerGrid(g, coverage), options.landUse);
    write("cov_all.prj", g.esriWkt + "\n", options.landUse);
    const std::string regionFrom =
        "the data of " + options.landUse + (options.mask.empty() ? std::string() : ", inside " + options.mask);
    write("region.fil", integerGrid(g, region), regionFrom);
    // Each driver grid uses region, so cells outside the study area are written as -9999.
    for (std::size_t d = 0; d < drivers.size(); ++d)
        write("sc1gr" + std::to_string(d) + ".fil", decimalGrid(g, drivers[d], region), driverFrom[d]);
    {
        // The demand file starts with the number of years. Then one line per year from the start
        // to the end year follows, with the area in hectares of each type separated by spaces.
        std::string text = std::to_string(years) + "\n";
        char value[64];
        for (const auto& row : demandCells) {
            for (std::size_t t = 0; t < row.size(); ++t) {
                std::snprintf(value, sizeof value, "%s%.10g", t == 0 ? "" : " ", double(row[t]) * g.cellArea);
                text += value;
            }
            text += "\n";
        }
        write(options.demandFile, text, demandFrom);
    }
    {
        std::string text;
        // Codes may be spread over any number of lines and are read in row order. There must be
        // exactly typeCount squared of them; for example, 3 types need 9. They are rewritten as
        // typeCount lines of typeCount codes. Without --allow, every code is 1.
        if (!options.allow.empty()) {
            const std::vector<std::string> lines = textLines(options.allow, "--allow");
            std::vector<long long> codes;
            for (const std::string& line : lines) {
                std::istringstream words(line);
                for (std::string word; words >> word;) {
                    long long code = 0;
                    if (!wholeNumber(word, code)) fail(options.allow, word + " is not a whole number of a conversion code");
                    codes.push_back(code);
                }
            }
            if (codes.size() != std::size_t(typeCount) * typeCount)
                fail(options.allow, std::to_string(codes.size()) + " codes, where the " + std::to_string(typeCount) +
                                        " types need " + std::to_string(typeCount * typeCount));
            for (int i = 0; i < typeCount; ++i)
                for (int k = 0; k < typeCount; ++k)
                    text += std::to_string(codes[i * typeCount + k]) + (k + 1 < typeCount ? " " : "\n");
        } else {
            for (int i = 0; i < typeCount; ++i)
                for (int k = 0; k < typeCount; ++k)
                    text += k + 1 < typeCount ? "1 " : "1\n";
        }
        write("allow.txt", text, options.allow.empty() ? "every conversion allowed" : options.allow);
    }

    // The names and colours of the types.
    std::vector<bool> named(typeCount, false);
    // Each type starts with the name "type t" and a palette colour. Names and colours from the
    // data then replace these defaults.
    result.types.resize(typeCount);
    for (int t = 0; t < typeCount; ++t)
        result.types[t] = {t, "type " + std::to_string(t), palette[t % palette.size()]};
    bool anyName = false;
    // Values run in ascending order, and each type takes its name from the first value that has
    // one. A name from --classes comes first, otherwise the raster's category at that value's
    // index.
    for (const auto& [value, type] : classes.types) {
        result.classes.push_back({value, type});
        if (named[type]) continue;
        if (classes.names.count(type)) {
            result.types[type].name = classes.names[type];
        } else if (value >= 0 && value < (long long)description.categories.size() &&
                   !description.categories[value].empty()) {
            result.types[type].name = description.categories[value];
        } else {
            continue;
        }
        named[type] = anyName = true;
    }
    bool anyColour = false;
    // Every value of a type within the colour table overwrites the type's colour, so the type's
    // highest value that has a colour wins. c holds red, green and blue.
    for (const auto& [value, type] : classes.types)
        if (value >= 0 && value < (long long)description.colours.size()) {
            const auto& c = description.colours[value];
            result.types[type].colour = std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]);
            anyColour = true;
        }
    // types.csv is only written when some name or colour came from the data rather than the
    // defaults.
    if (anyName || anyColour) {
        std::string text = "code,name,colour\n";
        for (const LandUseType& type : result.types)
            text += std::to_string(type.code) + "," + csvField(type.name) + "," + colourText(type.colour) + "\n";
        write("types.csv", text, "the categories and colours of " + options.landUse +
                                     (options.classes.empty() ? std::string() : " and " + options.classes));
    }

    // main.1: the grid, the types, the years, and defaults for the rest.
    {
        // Without elasticities, each type gets 0.5. A given list must have exactly one value per
        // type.
        std::vector<double> elasticities = options.elasticities;
        if (elasticities.empty()) elasticities.assign(typeCount, 0.5);
        if (int(elasticities.size()) != typeCount)
            throw OptionError(std::to_string(elasticities.size()) + " elasticities, where the study has " +
                              std::to_string(typeCount) + " types");
        std::ostringstream text;
        // 17 significant digits let the cell area and the corner read back exactly.
        text.precision(17);
        // The first line holds the type count and the driver count, the latter also capped at 24.
        text << typeCount << " 1 " << std::min<int>(int(drivers.size()), 24) << " " << drivers.size() << "\n";
        text << g.grid.rows << " " << g.grid.cols << "\n";
        text << g.cellArea << " " << g.west << " " << g.south << "\n";
        for (int t = 0; t < typeCount; ++t)
            text << t << (t + 1 < typeCount ? " " : "\n");
        for (int t = 0; t < typeCount; ++t)
            text << elasticities[t] << (t + 1 < typeCount ? " " : "\n");
        text << "1 " << g.cellArea << " " << 2 * g.cellArea << "\n";
        text << options.startYear << " " << options.endYear << "\n";
        text << "0\n1 0\n1 10\n0\n0\n0.05\n";
        text << "\nMade by orvane-init from " << options.landUse << "; study.toml records how each file was made.\n";
        write("main.1", text.str(), "the grid of " + options.landUse + " and the options");
    }
    // The Study is opened from the folder just written. With --set, its settings are checked and
    // main.1 is remade from them. pop_back drops main.1's first entry, which is the last one
    // written, so main.1 appears once in the file list.
    const Study study(options.folder);
    if (!options.set.empty()) {
        const std::string problem = study.settingsProblem(options.set);
        if (!problem.empty()) throw OptionError(problem);
        std::string text = study.parametersText(options.set);
        result.files.pop_back();
        write("main.1", text, "the grid of " + options.landUse + " and the options");
    }

    // The regressions.
    std::string regression;
    // A StudyError from the fit, or an empty regression text, becomes a warning and leaves the
    // constants below in place.
    if (options.fit) {
        progress("fitting the regressions");
        try {
            FitOptions fitOptions;
            fitOptions.largeGrids = options.largeGrids;
            const FitResult fitted = fit(study, fitOptions);
            regression = fitted.regressionText;
            if (regression.empty()) result.warnings.push_back("the regressions could not all be fitted: each type has its constant alone");
        } catch (const StudyError& failed) {
            result.warnings.push_back(std::string("the regressions could not be fitted (") + failed.what() +
                                      "): each type has its constant alone");
        }
    }
    result.regressionsFitted = !regression.empty();
    // One block per type: the type, the log-odds of its share with 0.5 added on both sides, then
    // 0. For example, 300 of 1000 changeable cells give log(300.5 / 700.5) ≈ -0.846. Fixed cells
    // are left out of both counts.
    if (regression.empty()) {
        // The constant of the share of each type among the changeable
        // cells, as orvane-fit gives a type it cannot fit.
        std::vector<double> counts(typeCount, 0.0);
        double changeable = 0;
        for (std::size_t i = 0; i < region.size(); ++i)
            if (region[i] == 0) {
                counts[landUse[i]] += 1;
                changeable += 1;
            }
        std::ostringstream text;
        text.precision(17);
        for (int t = 0; t < typeCount; ++t)
            text << t << "\n" << std::log((counts[t] + 0.5) / (changeable - counts[t] + 0.5)) << "\n0\n";
        regression = text.str();
    }
    write("alloc1.reg", regression,
          result.regressionsFitted ? "logistic regressions fitted on cov_all.0 (orvane-fit's)"
                                   : "constants of the types' shares, for orvane-fit to replace");

    // study.toml, then the check.
    write("study.toml", init::recordText(options), "the options of this study");
    progress("checking the study");
    // The check runs against the demand file and region.fil just written into the folder.
    RunOptions runOptions;
    runOptions.demand = options.demandFile;
    runOptions.region = "region.fil";
    runOptions.largeGrids = options.largeGrids;
    result.check = study.check(runOptions);

    // What was made.
    result.rows = g.grid.rows;
    result.columns = g.grid.cols;
    result.cellSize = g.cellSize;
    result.cellArea = g.cellArea;
    result.west = g.west;
    result.south = g.south;
    result.referenceSystem = g.systemName;
    // The JSON summary mirrors the report: grid, counts, types with their map values, drivers,
    // demand, files, warnings and the check.
    Json json;
    json["folder"] = options.folder;
    json["grid"] = {{"rows", g.grid.rows},           {"columns", g.grid.cols}, {"cell_size", g.cellSize},
                    {"cell_area", g.cellArea},       {"west", g.west},         {"south", g.south},
                    {"reference_system", g.systemName}};
    json["study_cells"] = result.studyCells;
    json["fixed_cells"] = result.fixedCells;
    Json types = Json::array();
    for (const LandUseType& type : result.types) {
        Json values = Json::array();
        // Lists every map value mapped to this type, in ascending order.
        for (const auto& [value, t] : result.classes)
            if (t == type.code) values.push_back(value);
        types.push_back({{"type", type.code}, {"name", type.name}, {"colour", colourText(type.colour)},
                         {"values", values}, {"fixed", fixed.count(type.code) > 0}});
    }
    json["types"] = types;
    Json driverList = Json::array();
    for (std::size_t d = 0; d < driverFrom.size(); ++d)
        driverList.push_back({{"file", "sc1gr" + std::to_string(d) + ".fil"}, {"from", driverFrom[d]}});
    json["drivers"] = driverList;
    Json demand = {{"file", options.demandFile}, {"method", methodName(options.demand)}, {"from", demandFrom}};
    // The yearly matrix is only added when non-empty, as the Markov branch leaves it.
    if (!result.yearlyTransitions.empty()) demand["yearly_transitions"] = result.yearlyTransitions;
    Json rows = Json::array();
    for (std::size_t y = 0; y < result.demand.size(); ++y)
        rows.push_back({{"year", options.startYear + int(y)}, {"areas", result.demand[y]}});
    demand["years"] = rows;
    json["demand"] = demand;
    json["regressions_fitted"] = result.regressionsFitted;
    Json fileList = Json::array();
    for (const MadeFile& file : result.files)
        fileList.push_back({{"file", file.file}, {"from", file.from}});
    json["files"] = fileList;
    json["warnings"] = result.warnings;
    json["check"] = {{"feasible", result.check.feasible}, {"messages", result.check.messages}};
    result.json = jsonText(json);

    // The text report lists each file with its source in the order written, then the warnings and
    // the check's table.
    std::ostringstream report;
    report << "study " << options.folder << ": " << g.grid.rows << " rows, " << g.grid.cols << " columns of "
           << g.cellSize << " m (" << g.cellArea << " ha), lower-left corner " << shortNumber(g.west) << ", "
           << shortNumber(g.south) << ", " << g.systemName << "\n";
    report << result.studyCells << " cells in the study area, " << result.fixedCells << " of them fixed; "
           << typeCount << " land-use types, " << drivers.size() << " driving factors, " << options.startYear
           << " to " << options.endYear << "\n";
    for (const MadeFile& file : result.files)
        report << "  " << file.file << ": " << file.from << "\n";
    for (const std::string& warning : result.warnings)
        report << "warning: " << warning << "\n";
    report << result.check.table;
    result.report = report.str();
    return result;
}

} // namespace init

namespace {

// Copies the message, file and place of an Error into a StudyError.
StudyError studyError(const Error& error)
{
    return StudyError(error.message(), error.file(), error.place().line, error.place().row, error.place().column);
}

} // namespace

// Any Error from makeStudy leaves as a StudyError carrying its file and place. Exceptions of other
// types pass through unchanged.
InitResult initStudy(const InitOptions& options)
{
    try {
        return init::makeStudy(options);
    } catch (const Error& error) {
        throw studyError(error);
    }
}

// Reads the options back from a study's study.toml, with Errors turned into StudyErrors in the
// same way.
InitOptions readInitRecord(const std::string& folder)
{
    try {
        return init::readRecord(folder);
    } catch (const Error& error) {
        throw studyError(error);
    }
}

// The same Error to StudyError conversion around init::changedSources.
std::vector<std::string> changedSources(const std::string& folder)
{
    try {
        return init::changedSources(folder);
    } catch (const Error& error) {
        throw studyError(error);
    }
}

} // namespace orvane
