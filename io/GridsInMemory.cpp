/*
 * Reads raster inputs supplied in memory in place of their files, and checks that each such grid
 * stands for an input the run reads. readGiven first checks the target grid's allocation and the
 * given grid's size against main.1. It then copies the block of rows this state holds, converting
 * or checking each cell through the CellValues routines. rasterInputsOfRun lists the input names a
 * run reads. checkGridsInMemory uses that list to refuse unnamed, repeated or unknown grids, and
 * namesInShort condenses it for the message.
 */
#include "io/GridsInMemory.h"

#include "io/CellValues.h"
#include "io/RasterFile.h"
#include "model/Error.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orvane {

namespace {

// The cells of given from the study's row firstRow on.
template <class Cell> const Cell* rowsFrom(const GridInMemory& given, int firstRow)
{
    // The offset is computed in size_t, not int, so large grids do not overflow it; firstRow 3 of
    // a 100-column grid starts at cell 300.
    return static_cast<const Cell*>(given.cells) + std::size_t(firstRow) * std::size_t(given.cols);
}

// Takes the rows of given that the state holds (Parameters::block) into
// grid, whose row 0 is the block's first row; the grid given is checked
// against main.1 whole.
template <class T> void readGiven(ModelState& state, const GridInMemory& given, Grid<T>& grid)
{
    const std::string& name = given.name;
    const int rows = state.rowsHeld();
    const int firstRow = state.firstRowHeld();
    // Checked only when the block has rows: the grid must already be allocated with exactly the
    // block's rows and main.1's columns, because the copy below writes rows * numCols cells into
    // it.
    if (rows > 0 && state.numCols > 0 && (grid.rows() != rows || grid.cols() != state.numCols || !grid.allocated()))
        throw Error(format("\n\n ERROR: no grid of %d x %d cells to hold grid %s\n", rows, state.numCols,
                           name.c_str()),
                    name);
    GridDescription description;
    description.source = "grid in memory";
    description.cols = given.cols;
    description.rows = given.rows;
    description.georeferenced = false;
    // The check uses the given grid's whole size, not the block's, and runs before any cell is
    // read.
    checkGridAgainstMain(state, name, description);
    // The null pointer is refused only after the size check, so a wrongly sized grid reports its
    // size first.
    if (given.cells == nullptr)
        throw Error(format("\n\n ERROR: file %s: its grid in memory has no cells (a null pointer)\n", name.c_str()),
                    name);
    // A rank that holds no rows reads nothing, but it still goes through the checks above.
    if (rows <= 0) return;

    const std::size_t count = std::size_t(rows) * std::size_t(state.numCols);
    // firstRow lets the cell checks name a faulty cell by its row in the study's grid rather than
    // in the block; the flag records whether the given cells are float32.
    const CellValues values{name, given.noData, given.type == GridInMemory::CellType::float32, firstRow};
    switch (given.type) {
    case GridInMemory::CellType::int32:
        // When the given cell type matches the grid's, the block is copied in one memcpy and then
        // checked in place; otherwise takeCells converts it cell by cell.
        if constexpr (std::is_same_v<T, int>) {
            std::memcpy(grid.data(), rowsFrom<std::int32_t>(given, firstRow), count * sizeof(int));
            takeCellsInPlace(values, grid, 0, rows);
        } else {
            takeCells(values, rowsFrom<std::int32_t>(given, firstRow), grid, 0, rows);
        }
        return;
    case GridInMemory::CellType::float32:
        if constexpr (std::is_same_v<T, float>) {
            std::memcpy(grid.data(), rowsFrom<float>(given, firstRow), count * sizeof(float));
            takeCellsInPlace(values, grid, 0, rows);
        } else {
            takeCells(values, rowsFrom<float>(given, firstRow), grid, 0, rows);
        }
        return;
    // float64 cells are always converted, since neither grid type holds doubles.
    case GridInMemory::CellType::float64:
        takeCells(values, rowsFrom<double>(given, firstRow), grid, 0, rows);
        return;
    }
}

// The names of inputs, with the yearly ones of each driver as one range
// ("sc1gr2.1 to sc1gr2.15"), for a message.
std::string namesInShort(const Parameters& p, const RunModes& modes, const RunResources& resources)
{
    std::string text;
    const std::vector<std::string> all = rasterInputsOfRun(p, modes, resources);
    const int years = p.endYear - p.startYear;
    for (const std::string& name : all) {
        // A yearly driver map: told once, at its first year.
        const std::size_t dot = name.rfind('.');
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
        // Yearly driver maps are named sc1grN.Y. Only the .1 name is written, followed by a range
        // to the last year, so with 15 years sc1gr2.1 becomes "sc1gr2.1 to sc1gr2.15"; the other
        // years are skipped. A .fil map is listed as it is.
        if (name.compare(0, 5, "sc1gr") == 0 && extension != "fil") {
            if (extension != "1") continue;
            const std::string stem = name.substr(0, dot);
            text += (text.empty() ? "" : ", ") + name + (years > 1 ? " to " + stem + "." + std::to_string(years) : "");
            continue;
        }
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

} // namespace

void readGridInMemory(ModelState& state, const GridInMemory& given, IntGrid& grid)
{
    readGiven(state, given, grid);
}

void readGridInMemory(ModelState& state, const GridInMemory& given, FloatGrid& grid)
{
    readGiven(state, given, grid);
}

std::vector<std::string> rasterInputsOfRun(const Parameters& p, const RunModes& modes, const RunResources& resources)
{
    // The initial cover map comes first, age.0 only in history mode 0, then the region map named
    // in the resources.
    std::vector<std::string> names = {"cov_all.0"};
    if (p.historyMode == 0) names.push_back("age.0");
    names.push_back(resources.regionFileName);
    // Static driver maps start at modes.lowestDriverNumber, so drivers below it get no .fil name.
    for (int n = modes.lowestDriverNumber; n < p.numDrivers; ++n)
        names.push_back(format("sc1gr%d.fil", n));
    // The count is capped at maxChangingDrivers and the years at maxYearIndex. In meta-model mode,
    // changing drivers below the lowest driver number are left out.
    for (int c = 0; c < p.numChangingDrivers && c < maxChangingDrivers; ++c) {
        const int n = p.changingDrivers[c];
        if (modes.metaModelMode != 0 && n < modes.lowestDriverNumber) continue;
        for (int year = 1; year <= p.endYear - p.startYear && year <= maxYearIndex; ++year)
            names.push_back(format("sc1gr%d.%d", n, year));
    }
    // Location-specific maps are listed only outside meta-model mode, one per land-use type.
    if (p.locationSpecificSwitch > 0 && modes.metaModelMode == 0)
        for (int t = 0; t < p.numLandUseTypes; ++t)
            names.push_back(format("locspec%d.fil", t));
    return names;
}

void checkGridsInMemory(const Parameters& p, const RunModes& modes, const RunResources& resources)
{
    const std::vector<GridInMemory>& grids = resources.gridsInMemory;
    // With no grids in memory, the input list is not built at all.
    if (grids.empty()) return;
    const std::vector<std::string> inputs = rasterInputsOfRun(p, modes, resources);
    for (std::size_t i = 0; i < grids.size(); ++i) {
        const std::string& name = grids[i].name;
        if (name.empty())
            throw Error(format("\n\n ERROR: grid %zu of the %zu given in memory has no name; a grid is named by the "
                               "file it stands for\n",
                               i + 1, grids.size()));
        // Each name is compared with those before it, so the second occurrence is the one
        // reported.
        for (std::size_t j = 0; j < i; ++j)
            if (grids[j].name == name)
                throw Error(format("\n\n ERROR: grid %s is given in memory twice\n", name.c_str()), name);
        // Names must match exactly, including case and extension.
        bool read = false;
        for (const std::string& input : inputs)
            read = read || input == name;
        if (!read)
            throw Error(format("\n\n ERROR: grid %s given in memory: the run reads no input of that name; it reads "
                               "%s\n",
                               name.c_str(), namesInShort(p, modes, resources).c_str()),
                        name);
    }
}

} // namespace orvane
