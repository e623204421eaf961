#include "io/RasterMaps.h"

#include "io/FileWriting.h"
#include "io/GisStudy.h"
#include "io/RasterFile.h"
#include "model/Error.h"
#include "model/Log.h"

#include <cstdint>
#include <string>

namespace orvane {

namespace {

constexpr const char* initialAgeFileName = "age.0";

// The three classes of region code of a one-region model.
bool isKnownRegionCode(int code)
{
    return code <= outsideCode || code == fixedCode || code == 0;
}

// The layer of driverLayers in slot; a slot beyond the table throws an
// Error (the parameters of main.1 keep every slot within it).
FloatGrid& layerAt(ModelState& s, int slot, const std::string& fileName)
{
    if (slot < 0 || slot >= maxLayers)
        throw Error(format("\n\n ERROR: no grid layer %d to hold file %s\n", slot, fileName.c_str()), fileName);
    return s.driverLayers[slot];
}

// Reads the rows this process holds of a raster file (RasterFile.h). In a
// run shared by ranks every rank reads its rows; an error on any rank ends
// every rank with the error of the first (model/Ranks.h), and the file is
// found only when every rank found it.
template <class T> bool readHeldRows(ModelState& s, const std::string& fileName, Grid<T>& grid, Folder folder = Folder::study)
{
    bool found = false;
    collectively(*s.ranks, [&] { found = readRasterFile(s, fileName, grid, folder); });
    std::int64_t missing = found ? 0 : 1;
    s.ranks->combine(&missing, 1, 0);
    return missing == 0;
}

} // namespace

void readLandUseMap(ModelState& s)
{
    // The initial map is the study's; the maps of later years are the run's
    // own, read back from its output folder.
    const std::string fileName = format("cov_all.%d", s.yearIndex - 1);
    const Folder folder = s.yearIndex - 1 == 0 ? Folder::study : Folder::output;
    if (!readHeldRows(s, fileName, s.landUse, folder)) throw Error(format("\n %s not found \n", fileName.c_str()), fileName);

    // Every cell of the study area (region code -9998 or above) must hold a
    // land-use type; the allocation has no meaning for any other value.
    // Whole counts: a float count stops growing at 2^24 cells. Below that
    // the share is the float quotient of the two counts, as ever.
    std::int64_t counts[maxLandUseTypes + 1] = {};
    std::int64_t* count = counts;
    std::int64_t& total = counts[maxLandUseTypes];
    collectively(*s.ranks, [&] {
        for (int row = 0; row < s.rowsHeld(); ++row) {
            const int* landUse = s.landUse[row];
            const int* region = s.regionGrid[row];
            for (int col = 0; col < s.numCols; ++col) {
                const int type = landUse[col];
                if (type >= 0 && type < s.numLandUseTypes) {
                    ++count[type];
                    ++total;
                } else if (region[col] >= fixedCode) {
                    const int studyRow = s.firstRowHeld() + row;
                    throw Error(format("\n\n ERROR: file %s, row %d, column %d (counted from 0): land-use type %d "
                                       "in a cell of the study area (region code %d); the types are 0 to %d\n",
                                       fileName.c_str(), studyRow, col, type, region[col], s.numLandUseTypes - 1),
                                fileName, ErrorPlace::atCell(studyRow, col));
                }
            }
        }
    });
    s.ranks->combine(counts, maxLandUseTypes + 1, 0);
    logWrite(s, "\n");

    for (int t = 0; t < s.numLandUseTypes; ++t) {
        s.initialFraction[t] = typeShare(count[t], total);
        logPrintf(s, "fraction occupied by land use type %d: %f\n", t, double(s.initialFraction[t]));
        if (s.initialFraction[t] == 0.0f) s.initialFraction[t] = 9.0f;
    }
}

float typeShare(std::int64_t cells, std::int64_t total)
{
    // A map without any cell of a land-use type gives every type a share of
    // 0 rather than 0 / 0.
    return total > 0 ? float(cells) / float(total) : 0.0f;
}

void readRegionMap(ModelState& s)
{
    for (int r = 0; r < s.numRegions && r < maxRegions; ++r)
        s.regionCellCount[r] = 0;
    if (!readHeldRows(s, s.regionFileName, s.regionGrid))
        throw Error(format("no file: %s", s.regionFileName.c_str()), s.regionFileName);

    collectively(*s.ranks, [&] {
        for (int row = 0; row < s.rowsHeld(); ++row) {
            const int* region = s.regionGrid[row];
            for (int col = 0; col < s.numCols; ++col) {
                const int code = region[col];
                if (!isKnownRegionCode(code)) {
                    const int studyRow = s.firstRowHeld() + row;
                    throw Error(format("\n\n ERROR: file %s, row %d, column %d (counted from 0): region code %d; "
                                       "the codes are -9999 (or below) outside the study area, -9998 for a fixed "
                                       "cell and 0 for an allocated cell\n",
                                       s.regionFileName.c_str(), studyRow, col, code),
                                s.regionFileName, ErrorPlace::atCell(studyRow, col));
                }
                const int index = regionIndexOf(code);
                if (index >= 0 && index < s.numRegions && index < maxRegions) ++s.regionCellCount[index];
            }
        }
    });
    s.ranks->combine(s.regionCellCount, maxRegions, 0);
    for (int r = 0; r < s.numRegions && r < maxRegions; ++r)
        logPrintf(s, "\n number of cells in region %d: %lld\n", r, static_cast<long long>(s.regionCellCount[r]));
}

void readDriverLayers(ModelState& s)
{
    for (int n = s.lowestDriverNumber; n < s.numDrivers; ++n) {
        const std::string fileName = format("sc1gr%d.fil", n);
        if (!readHeldRows(s, fileName, layerAt(s, n - s.lowestDriverNumber, fileName)))
            throw Error(format(" sc1gr* file missing: %s \n", fileName.c_str()), fileName);
    }
}

void readInitialAges(ModelState& s)
{
    if (!readHeldRows(s, initialAgeFileName, s.ageGrid)) throw Error("no file: age.0", "age.0");
}

void writeInitialAges(ModelState& s)
{
    const WriteResult written = writeRasterFile(s, initialAgeFileName, s.ageGrid, ValueFormat::age);
    if (!written)
        throw Error(format("\n not able to write file %s\n", describeWriteFailure(initialAgeFileName, written).c_str()),
                    initialAgeFileName);
}

void writeInitialAgeGisForms(ModelState& s)
{
    writeGisForms(s, initialAgeFileName, s.ageGrid, ValueFormat::age);
}

void readPreparedSuitability(ModelState& s)
{
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        const std::string name = format("prob1_%d.%d", t, s.yearIndex);
        if (!readHeldRows(s, name, s.suitability[t], Folder::output)) throw Error(format("\n %s not found \n", name.c_str()), name);
    }
}

void readLocationSpecificLayers(ModelState& s)
{
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        const std::string fileName = format("locspec%d.fil", t);
        if (!readHeldRows(s, fileName, layerAt(s, locationSpecificLayerSlot(s, t), fileName)))
            throw Error(format(" locspec* file missing: %s \n", fileName.c_str()), fileName);
    }
}

} // namespace orvane
