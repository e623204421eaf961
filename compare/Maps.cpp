#include "compare/Maps.h"

#include "io/InputFile.h"
#include "io/LandUseTypes.h"
#include "io/MainParameters.h"
#include "io/RasterFile.h"
#include "model/Error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <filesystem>

namespace orvane {

namespace {

[[noreturn]] void noFile(const std::string& fileName)
{
    throw Error(format("\n\n ERROR: no file %s\n", fileName.c_str()), fileName);
}

void allocate(const Parameters& p, IntGrid& grid)
{
    if (!grid.allocate(p.numRows, p.numCols))
        throw Error(format("\n\n ERROR: no memory for a grid of %d x %d cells\n", p.numRows, p.numCols));
}

// A map of the study: checked against main.1 as the run checks its maps.
void readStudyMap(ModelState& state, const std::string& fileName, IntGrid& grid)
{
    allocate(state, grid);
    if (!readRasterFile(state, fileName, grid)) noFile(fileName);
}

// The room of the text of a map of the model's largest grid.
std::uintmax_t largestMapText()
{
    Parameters largest;
    largest.numRows = maxRows;
    largest.numCols = maxCols;
    return rasterFileSizeLimit(largest);
}

// The whole content of a map outside a study, no larger than sizeLimit,
// from the folder of the state.
std::string mapContent(const RunResources& resources, const std::string& fileName, std::uintmax_t sizeLimit)
{
    std::string content;
    if (!readInputFile(fileName, sizeLimit, content, studyPath(resources, fileName))) noFile(fileName);
    return content;
}

// A map outside a study: the same grid as the reference map, whose header
// stands in for main.1.
void readMapLikeReference(ModelState& state, const GridDescription& reference, const std::string& referenceName,
                          const std::string& fileName, IntGrid& grid)
{
    const std::string content = mapContent(state, fileName, std::max(largestMapText(), rasterFileSizeLimit(state)));
    const GridDescription own = describeRaster(fileName, content);
    if (own.rows != reference.rows || own.cols != reference.cols)
        throw Error(format("\n\n ERROR: file %s has %d rows and %d columns, the reference map %s has %d rows and "
                           "%d columns: maps of different grids cannot be compared\n",
                           fileName.c_str(), own.rows, own.cols, referenceName.c_str(), reference.rows,
                           reference.cols),
                    fileName);
    if (own.georeferenced && reference.georeferenced) {
        const double half = reference.cellWidth / 2;
        struct Item {
            const char* what;
            double own, reference;
        };
        const Item items[] = {{"x of the lower-left corner", own.xll, reference.xll},
                              {"y of the lower-left corner", own.yll, reference.yll},
                              {"cell size", own.cellWidth, reference.cellWidth},
                              {"cell height", own.cellHeight, reference.cellHeight}};
        for (const Item& item : items)
            if (!(std::fabs(item.own - item.reference) < half))
                throw Error(format("\n\n ERROR: file %s: its %s gives a %s of %f, the reference map %s %f; they "
                                   "differ by half a cell (%g) or more\n",
                                   fileName.c_str(), own.source, item.what, item.own, referenceName.c_str(),
                                   item.reference, half),
                            fileName);
    }
    allocate(state, grid);
    parseRasterText(state, fileName, content, grid);
}

// Outside a study the reference map's header stands in for main.1: the
// readers then check the other maps against it.
// With large grids the reference map may be of any size the system can
// read; its text is then counted in the memory the comparison needs.
GridDescription takeGridOfReference(ModelState& state, const ComparisonFiles& files, std::uint64_t& textBytes)
{
    const std::string content = mapContent(
        state, files.reference, files.largeGrids ? std::numeric_limits<std::uintmax_t>::max() : largestMapText());
    textBytes = content.size();
    const GridDescription grid = describeRaster(files.reference, content);
    if (!files.largeGrids && (grid.rows > maxRows || grid.cols > maxCols))
        throw Error(format("\n\n ERROR: file %s: a grid of %d rows and %d columns, where the model takes at most "
                           "%d rows and %d columns (--large-grids takes more)\n",
                           files.reference.c_str(), grid.rows, grid.cols, maxRows, maxCols),
                    files.reference);
    state.numLandUseTypes = files.numTypes;
    // A text grid written here carries a header, as the reference map does
    // or as its GeoTIFF would as a text grid.
    takeGridOfMap(state, grid);
    return grid;
}

} // namespace

ComparedMaps LoadedMaps::compared() const
{
    ComparedMaps m;
    m.numTypes = numTypes;
    m.reference = &reference;
    m.simulated = &simulated;
    m.initial = files.initial.empty() ? nullptr : &initial;
    m.region = files.region.empty() ? nullptr : &region;
    m.excludeFixed = files.excludeFixed;
    m.referenceName = files.reference;
    m.simulatedName = files.simulated;
    m.initialName = files.initial;
    return m;
}

void loadComparedMaps(ModelState& state, const ComparisonFiles& files, LoadedMaps& maps,
                      const std::function<void(std::uint64_t, int, int)>& checkMemory, int extraGrids)
{
    maps.files = files;
    maps.inStudy = std::filesystem::exists(studyPath(state, mainParameterFileName));
    // The grids read, and the others the caller makes, of 4 bytes a cell.
    const int grids = 2 + (files.initial.empty() ? 0 : 1) + (files.region.empty() ? 0 : 1) + extraGrids;
    auto checkGrids = [&](std::uint64_t textBytes) {
        if (checkMemory)
            checkMemory(std::uint64_t(state.numRows) * std::uint64_t(state.numCols) * 4u * std::uint64_t(grids) +
                            textBytes,
                        state.numRows, state.numCols);
    };
    state.largeGrids = files.largeGrids;
    if (maps.inStudy) {
        readMainParameters(state, state, files.largeGrids);
        if (files.numTypes != 0 && files.numTypes != state.numLandUseTypes)
            throw Error(format("\n\n ERROR: --types %d, where %s gives %d land-use types\n", files.numTypes,
                               mainParameterFileName, state.numLandUseTypes),
                        mainParameterFileName);
        maps.numTypes = state.numLandUseTypes;
        checkGrids(0);
        readStudyMap(state, files.reference, maps.reference);
        readStudyMap(state, files.simulated, maps.simulated);
        if (!files.initial.empty()) readStudyMap(state, files.initial, maps.initial);
        if (!files.region.empty()) readStudyMap(state, files.region, maps.region);
    } else {
        if (files.numTypes < 1)
            throw Error(format("\n\n ERROR: no %s in the working directory: outside a study --types gives the "
                               "number of land-use types\n",
                               mainParameterFileName));
        if (files.numTypes > maxLandUseTypes)
            throw Error(format("\n\n ERROR: --types %d; the model takes 1 to %d land-use types\n", files.numTypes,
                               maxLandUseTypes));
        std::uint64_t textBytes = 0;
        const GridDescription grid = takeGridOfReference(state, files, textBytes);
        checkGrids(textBytes);
        maps.numTypes = files.numTypes;
        readMapLikeReference(state, grid, files.reference, files.reference, maps.reference);
        readMapLikeReference(state, grid, files.reference, files.simulated, maps.simulated);
        if (!files.initial.empty()) readMapLikeReference(state, grid, files.reference, files.initial, maps.initial);
        if (!files.region.empty()) readMapLikeReference(state, grid, files.reference, files.region, maps.region);
        // The readers word their warnings for a study; here the reference
        // map stands where main.1 would.
        const std::string study = mainParameterFileName;
        const std::string here = "the reference map";
        for (std::string& warning : state.pendingWarnings) {
            std::size_t at = warning.find(study);
            while (at != std::string::npos) {
                warning.replace(at, study.size(), here);
                at = warning.find(study, at + here.size());
            }
        }
    }
    readLandUseTypes(state, state);
}

} // namespace orvane
