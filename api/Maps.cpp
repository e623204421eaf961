/*
 * Reads and writes single maps as Map values: a grid frame, row-major cells and an optional
 * no-data value. Each reader builds a ModelState on the heap for the one call: a standalone file
 * takes its grid from its own header, a study map takes its grid from the study's main.1, and a
 * year map of a run rebuilds the run's state from its recorded folders and settings. writeMap goes
 * the other way, filling a state from the map's frame before handing a float grid to the GeoTIFF
 * or raster text writer. Errors of the model's Error type are rethrown through studyErrorOf.
 */
#include "orvane/maps.h"

#include "api/Support.h"
#include "io/FileWriting.h"
#include "io/Folders.h"
#include "io/GdalRaster.h"
#include "io/InputFile.h"
#include "io/MainParameters.h"
#include "io/RasterFile.h"
#include "model/Error.h"
#include "model/ModelState.h"

#include <filesystem>
#include <memory>

namespace orvane {

namespace {

// The value of the cells outside the study area in the maps a run writes.
constexpr std::int32_t runNoData = -9999;

// The room of the text of a map of the model's largest grid.
std::uintmax_t largestMapText()
{
    // The size limit of a map at the model's largest grid bounds how much readInputFile reads.
    Parameters largest;
    largest.numRows = maxRows;
    largest.numCols = maxCols;
    return rasterFileSizeLimit(largest);
}

// The frame comes from the state the grid was read with, and the cells are copied in the grid's
// row-major order.
template <class T, class Grid>
Map<T> mapOfGrid(const ModelState& state, const Grid& grid, std::optional<T> noData)
{
    Map<T> map;
    map.frame.rows = state.numRows;
    map.frame.columns = state.numCols;
    map.frame.cellSize = double(state.gridCellSize);
    map.frame.west = state.xllCorner;
    map.frame.south = state.yllCorner;
    map.frame.crs = state.gis.studyCrs;
    map.cells.assign(grid.data(), grid.data() + grid.size());
    map.noData = noData;
    return map;
}

// The grid takes its size from the state, so the state's grid must be set before this call; on
// failure the name is given as the file of the error.
template <class Grid>
void allocate(const ModelState& state, Grid& grid, const std::string& name)
{
    if (!grid.allocate(state.numRows, state.numCols))
        throw StudyError("no memory for the " + std::to_string(state.numRows) + " x " +
                             std::to_string(state.numCols) + " cells of " + name,
                         name);
}

// A map whose header gives its grid. The path names it in every message.
template <class T, class Grid>
Map<T> readStandalone(const std::string& path)
{
    try {
        auto state = std::make_unique<ModelState>();
        std::string content;
        if (!readInputFile(path, largestMapText(), content)) throw StudyError("no file " + path, path);
        const GridDescription description = describeRaster(path, content);
        // The size in the header is checked against the model's limits before any grid is
        // allocated.
        if (description.rows > maxRows || description.cols > maxCols)
            throw StudyError(path + ": a grid of " + std::to_string(description.rows) + " rows and " +
                                 std::to_string(description.cols) + " columns, where the model takes at most " +
                                 std::to_string(maxRows) + " rows and " + std::to_string(maxCols) + " columns",
                             path);
        // The state takes the grid of the header first, since allocate and the parser size the
        // grid from the state.
        takeGridOfMap(*state, description);
        Grid grid;
        allocate(*state, grid, path);
        parseRasterText(*state, path, content, grid);
        // The no-data value of the header is converted to the map's cell type.
        return mapOfGrid<T>(*state, grid, std::optional<T>(T(description.noDataValue)));
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
}

// The state of a run's study, for reading its maps: main.1 read from the
// study folder with the run's settings and grid limits, the output folder
// the run's.
std::unique_ptr<ModelState> stateOfRun(const RunResult& run)
{
    // Both folders are needed to find main.1 and the run's maps.
    if (run.outputFolder.empty() || run.studyFolder.empty())
        throw StudyError("the run has no record of its study and output folders: it wrote no maps");
    auto state = std::make_unique<ModelState>();
    state->studyFolder = run.studyFolder;
    state->outputFolder = run.outputFolder;
    std::vector<ParameterOverride> overrides;
    // The run's settings are passed as overrides, so main.1 reads as it did for the run.
    for (const Setting& setting : run.set) overrides.push_back({setting.key, setting.value});
    try {
        // With no log open, the reader writes nothing.
        readMainParameters(*state, *state, run.largeGrids, overrides);
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
    return state;
}

bool fileThere(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// Where the map of a year index is: the output folder, or for year 0 the
// study folder when the output folder holds no copy.
Folder folderOfYearMap(const ModelState& state, const std::string& name, int index)
{
    // Only year index 0 falls back to the study folder, and only when the output folder has no
    // copy of that map.
    if (index == 0 && !fileThere(outputPath(state, name))) return Folder::study;
    return Folder::output;
}

// Gives the first and last years, "2000 to 2002" for three maps, which suits the unbroken runs of
// years that yearsWithMaps returns.
std::string yearsText(const std::vector<int>& years)
{
    if (years.empty()) return "none";
    if (years.size() == 1) return std::to_string(years.front());
    return std::to_string(years.front()) + " to " + std::to_string(years.back());
}

std::vector<int> yearsWithMaps(const ModelState& state)
{
    std::vector<int> years;
    // The search stops at the first year with no land-use map, so the years are unbroken from the
    // start year and any maps after a gap are not listed.
    for (int index = 0; index <= state.endYear - state.startYear; ++index) {
        const std::string name = "cov_all." + std::to_string(index);
        if (!fileThere(pathIn(state, folderOfYearMap(state, name, index), name))) break;
        years.push_back(state.startYear + index);
    }
    return years;
}

Map<std::int32_t> yearMap(const RunResult& run, const char* stem, const char* what, int calendarYear)
{
    const std::unique_ptr<ModelState> state = stateOfRun(run);
    // The file suffix is the year's index from the start year: 2010 with a start year of 2000
    // names "cov_all.10" or "age.10".
    const int index = calendarYear - state->startYear;
    const std::string name = std::string(stem) + "." + std::to_string(index);
    // A year outside the study's span fails before any grid is allocated, and the message gives
    // the span.
    if (index < 0 || index > state->endYear - state->startYear)
        throw StudyError("the run of " + run.outputFolder + " has no " + what + " map of " +
                             std::to_string(calendarYear) + ": its study runs from " +
                             std::to_string(state->startYear) + " to " + std::to_string(state->endYear),
                         name);
    const Folder folder = folderOfYearMap(*state, name, index);
    try {
        IntGrid grid;
        allocate(*state, grid, name);
        // A missing file is reported with the years that do have land-use maps, so the caller sees
        // what can be asked for.
        if (!readRasterFile(*state, name, grid, folder))
            throw StudyError("no file " + pathIn(*state, folder, name) + ": the run of " + run.outputFolder +
                                 " has no " + what + " map of " + std::to_string(calendarYear) +
                                 " (its land-use maps: " + yearsText(yearsWithMaps(*state)) + ")",
                             pathIn(*state, folder, name));
        // Maps written by a run mark cells outside the study area with runNoData.
        return mapOfGrid<std::int32_t>(*state, grid, std::optional<std::int32_t>(runNoData));
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
}

} // namespace

Map<std::int32_t> readIntegerMap(const std::string& path) { return readStandalone<std::int32_t, IntGrid>(path); }

Map<float> readFloatMap(const std::string& path) { return readStandalone<float, FloatGrid>(path); }

namespace {

template <class T, class Grid>
Map<T> readOfStudy(const Study& study, const std::string& path)
{
    // The study folder serves as the output folder too, so main.1 and the map are both looked for
    // there.
    auto state = std::make_unique<ModelState>();
    state->studyFolder = study.folder();
    state->outputFolder = study.folder();
    try {
        // With no log open, the reader writes nothing.
        readMainParameters(*state, *state);
        Grid grid;
        allocate(*state, grid, path);
        if (!readRasterFile(*state, path, grid, Folder::study)) throw StudyError("no file " + path, path);
        return mapOfGrid<T>(*state, grid, std::optional<T>(T(runNoData)));
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
}

} // namespace

Map<std::int32_t> readStudyMap(const Study& study, const std::string& path)
{
    return readOfStudy<std::int32_t, IntGrid>(study, path);
}

Map<float> readStudyFloatMap(const Study& study, const std::string& path)
{
    return readOfStudy<float, FloatGrid>(study, path);
}

void writeMap(const Map<float>& map, const std::string& path)
{
    const GridFrame& frame = map.frame;
    // The frame must be positive in both directions and the cells must number rows times columns.
    if (frame.rows <= 0 || frame.columns <= 0 || map.cells.size() != std::size_t(frame.rows) * std::size_t(frame.columns))
        throw std::invalid_argument("writeMap: the map's cells do not fill its frame");
    auto state = std::make_unique<ModelState>();
    state->numRows = frame.rows;
    state->numCols = frame.columns;
    state->gridCellSize = float(frame.cellSize);
    state->xllCorner = frame.west;
    state->yllCorner = frame.south;
    state->outputSwitch = 1;
    state->gis.studyCrs = frame.crs;
    try {
        FloatGrid grid;
        allocate(*state, grid, path);
        float* cells = grid.data();
        // Cells equal to the map's no-data value are written as runNoData; without a no-data value
        // every cell is written as it stands.
        for (std::size_t i = 0; i < map.cells.size(); ++i)
            cells[i] = map.noData && map.cells[i] == *map.noData ? float(runNoData) : map.cells[i];
        WriteResult written;
        std::string failedFile = path;
        // A name ending in ".tif" and longer than those four characters goes to the GeoTIFF
        // writer; any other name gets the raster text writer.
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".tif") == 0)
            written = writeGeoTiff(*state, path, grid, ValueFormat::probability, failedFile);
        else
            written = writeRasterFile(*state, path, grid, ValueFormat::probability);
        if (!written) throw StudyError(describeWriteFailure(failedFile, written), failedFile);
    } catch (const Error& error) {
        throw studyErrorOf(error);
    }
}

// Rebuilds the run's state and lists the calendar years whose land-use maps are found.
std::vector<int> mapYears(const RunResult& run) { return yearsWithMaps(*stateOfRun(run)); }

// Reads the "cov_all" map of the year, which yearMap finds in the output folder or, for the start
// year, possibly the study folder.
Map<std::int32_t> landUseMap(const RunResult& run, int calendarYear)
{
    return yearMap(run, "cov_all", "land-use", calendarYear);
}

// Reads the "age" map of the year in the same way as the land-use map.
Map<std::int32_t> ageMap(const RunResult& run, int calendarYear) { return yearMap(run, "age", "age", calendarYear); }

} // namespace orvane
