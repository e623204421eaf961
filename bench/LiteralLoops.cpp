/*
 * Computes suitability and neighbourhood layers one cell at a time on a single thread, and reads
 * and writes text rasters with the C library's formatted input and output. The suitability and
 * neighbourhood functions read the regression tables, region codes and land use held in ModelState
 * and fill caller-allocated grids or buffers. The reader and writer agree on one layout: a
 * six-line header, present only when outputSwitch is above 0, followed by values in row-major
 * order.
 */
#include "bench/LiteralLoops.h"

#include "io/Folders.h"

#include <cmath>
#include <cstdio>

namespace orvane::bench {

namespace {

// Computed in double from a float argument; callers reject z above 700 first, so exp stays within
// double range, while a very negative z gives 0.
double logistic(float z)
{
    double e = std::exp(double(z));
    return e / (e + 1.0);
}

// Writes exactly six lines, the count skipHeader skips, with the no-data value fixed at -9999.
void fprintfHeader(const ModelState& s, std::FILE* file)
{
    std::fprintf(file, "ncols    %d\n", s.numCols);
    std::fprintf(file, "nrows    %d\n", s.numRows);
    std::fprintf(file, "xllcorner  %f\n", double(s.xllCorner));
    std::fprintf(file, "yllcorner  %f\n", double(s.yllCorner));
    std::fprintf(file, "cellsize   %f\n", double(s.gridCellSize));
    std::fprintf(file, "NODATA_value   -9999\n");
}

void skipHeader(const ModelState& s, std::FILE* file)
{
    // Mirrors the writer, which omits the header when outputSwitch is 0 or less; an early end of
    // file simply stops the skip.
    if (s.outputSwitch <= 0) return;
    int lineFeeds = 0;
    int c;
    while (lineFeeds < 6 && (c = std::fgetc(file)) != EOF)
        if (c == '\n') ++lineFeeds;
}

template <class T> long fscanfRead(const ModelState& s, const std::string& fileName, Grid<T>& grid, const char* format)
{
    std::FILE* file = std::fopen(outputPath(s, fileName).c_str(), "r");
    if (file == nullptr) return -1;
    skipHeader(s, file);
    long values = 0;
    for (int row = 0; row < s.numRows; ++row)
        for (int col = 0; col < s.numCols; ++col) {
            // On the first value that fails to convert, the count read so far is returned, so a
            // caller detects a short file by comparing it with numRows * numCols.
            if (std::fscanf(file, format, &grid[row][col]) != 1) {
                std::fclose(file);
                return values;
            }
            ++values;
        }
    std::fclose(file);
    return values;
}

} // namespace

bool literalSuitability(const ModelState& s, int t, FloatGrid& out)
{
    // Every regression table is indexed with this single region 0.
    const int b = 0; // one region, no region-specific regression
    for (int row = 0; row < s.numRows; ++row) {
        for (int col = 0; col < s.numCols; ++col) {
            // Excluded cell.
            if (s.regionGrid[row][col] < 0) {
                // Cells with any negative region code are marked -9999 and get no suitability.
                out[row][col] = -9999.0f;
                continue;
            }
            float value = 0.0f;

            // Location regression.
            float z = float(s.regressionConstant[b][t]);
            for (int k = 0; k < s.regressionFactorCount[b][t]; ++k)
                z = z + s.regressionCoefficient[b][t][k] * s.driverLayers[s.regressionFactor[b][t][k]][row][col];
            // Returning here leaves out filled only up to this cell.
            if (z > 700.0f) return false;
            value = float(logistic(z));

            // Neighbourhood regression, blended with the weight of the type.
            if (s.neighborhoodSwitch == 1 && s.prepareProbabilityMode == 0) {
                float zn = float(s.neighborhoodConstant[b][t]);
                for (int k = 0; k < s.neighborhoodFactorCount[b][t]; ++k)
                    zn = zn + s.neighborhoodCoefficient[b][t][k] *
                                  s.driverLayers[s.neighborhoodFactor[b][t][k] - s.lowestDriverNumber][row][col];
                if (zn > 700.0f) return false;
                const float w = s.neighborhoodWeight[t];
                const float rest = (1.0f - w) * value;
                // For example, w = 0.3, a location value of 0.5 and a neighbourhood logistic of
                // 0.9 give 0.27 + 0.35 = 0.62.
                value = float(logistic(zn) * double(w) + double(rest));
            }

            // Location-specific addition, capped at 1.2.
            if (s.locationSpecificSwitch > 0) {
                value = value + s.driverLayers[locationSpecificLayerSlot(s, t)][row][col] * s.locationSpecificWeight[t];
                // The comparison is made in double, against the double constant 1.2.
                if (value > 1.2) value = float(1.2);
            }
            out[row][col] = value;
        }
    }
    return true;
}

void literalNeighborhoodRows(const ModelState& s, int t, int kernelSize, const std::vector<float>& kernel, int firstRow,
                             int endRow, float* out)
{
    const int width = 2 * kernelSize + 1;
    for (int row = firstRow; row < endRow; ++row) {
        for (int col = 0; col < s.numCols; ++col) {
            // The buffer holds only this block of rows, so rows are counted from firstRow.
            float& value = out[std::size_t(row - firstRow) * std::size_t(s.numCols) + std::size_t(col)];
            // Only -9999 excludes the centre cell here, while neighbours are skipped at -9999 or
            // below; cells with other negative codes still get a value.
            if (s.regionGrid[row][col] == -9999) {
                value = -9999.0f;
                continue;
            }
            float total = 0.0f;
            float part = 0.0f;
            for (int dr = -kernelSize; dr <= kernelSize; ++dr) {
                for (int dc = -kernelSize; dc <= kernelSize; ++dc) {
                    const int r = row + dr;
                    const int c = col + dc;
                    // Neighbours outside the grid are skipped, so border cells are normalised by
                    // the weights that remain.
                    if (r < 0 || c < 0 || r >= s.numRows || c >= s.numCols) continue;
                    if (s.regionGrid[r][c] <= -9999) continue;
                    // Weights are row by row: with kernelSize 1 the width is 3, the top-left
                    // offset (-1, -1) maps to index 0, and the centre to index 4.
                    const float w = kernel[std::size_t((dr + kernelSize) * width + (dc + kernelSize))];
                    total = total + w;
                    if (s.landUse[r][c] == t) part = part + w;
                }
            }
            // A cell with no weighted neighbours gets 0.
            value = total > 0.0f ? part / total / s.initialFraction[t] : 0.0f;
        }
    }
}

long fscanfReadRaster(const ModelState& state, const std::string& fileName, FloatGrid& grid)
{
    return fscanfRead(state, fileName, grid, "%f");
}

long fscanfReadRaster(const ModelState& state, const std::string& fileName, IntGrid& grid)
{
    return fscanfRead(state, fileName, grid, "%d");
}

bool fprintfWriteRaster(const ModelState& s, const std::string& fileName, const FloatGrid& grid,
                        const char* valueFormat)
{
    std::FILE* file = std::fopen(outputPath(s, fileName).c_str(), "w");
    if (file == nullptr) return false;
    if (s.outputSwitch > 0) fprintfHeader(s, file);
    for (int row = 0; row < s.numRows; ++row)
        for (int col = 0; col < s.numCols; ++col)
            std::fprintf(file, valueFormat, double(grid[row][col]));
    // Success depends on fclose, so a failure while flushing buffered output is still reported.
    return std::fclose(file) == 0;
}

bool fprintfWriteRaster(const ModelState& s, const std::string& fileName, const IntGrid& grid, const char* valueFormat)
{
    std::FILE* file = std::fopen(outputPath(s, fileName).c_str(), "w");
    if (file == nullptr) return false;
    if (s.outputSwitch > 0) fprintfHeader(s, file);
    for (int row = 0; row < s.numRows; ++row)
        for (int col = 0; col < s.numCols; ++col)
            std::fprintf(file, valueFormat, grid[row][col]);
    return std::fclose(file) == 0;
}

} // namespace orvane::bench
