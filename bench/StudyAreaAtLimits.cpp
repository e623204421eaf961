#include "bench/StudyAreaAtLimits.h"

#include "model/Grids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace orvane::bench {

namespace {

// The shape of the area being built (buildStudyArea sets them).
int rows = maxRows;
int cols = maxCols;
int drivers = 86; // + 10 neighbourhood + 10 location-specific layers = 106
bool hardest = false; // StudyShape::hardestAllocation
constexpr int types = maxLandUseTypes;

// Land-use types of the area.
enum Type { cropland, grassland, forest, shrubland, wetland, bare, water, orchards, plantation, builtUp };

// Share of each type in the initial map, inside the study area.
constexpr double targetShare[types] = {0.25, 0.18, 0.22, 0.08, 0.03, 0.02, 0.03, 0.06, 0.05, 0.08};

// Demand of year index 1 as a multiple of the initial area; grassland takes
// what the others leave, so that the demand fills the study area exactly.
constexpr double demandChange[types] = {1.02, 0.0, 0.99, 0.97, 0.99, 1.0, 1.0, 1.04, 1.05, 1.03};

constexpr float elasticities[types] = {0.3f, 0.2f, 0.7f, 0.0f, 1.0f, 0.5f, 1.0f, 0.6f, 1.2f, 1.0f};
// Of the area of the hardest allocation: all below 1, so that no cell is held.
constexpr float hardestElasticities[types] = {0.3f, 0.2f, 0.7f, 0.0f, 0.9f, 0.5f, 0.8f, 0.6f, 0.4f, 0.9f};

// Driving factors 2 to 4 hold conversion codes at each cell: 2 where
// settlement may grow, 3 where cropland may become orchards, 4 what
// becomes of plantations.
constexpr int settlementZoning = 2;
constexpr int orchardZoning = 3;
constexpr int plantationRule = 4;

// Conversion codes, from the row's type to the column's type.
// clang-format off
constexpr int conversion[types][types] = {
    //  crop  grass  forest  shrub  wet  bare  water  orch  plant  built
    {      1,     1,     1,   112,   0,  100,    0,     3,     1,     2 }, // cropland
    {      1,     1,  -115,     1,   0,  -50,    0,     1,     1,     2 }, // grassland
    {    105,     1,     1,     1,   0,    0,    0,     0,  1000,     2 }, // forest
    {      1,     1,  1008,     1,   0, -120,    0,     1,     1,     2 }, // shrubland
    {      1,     1,     0,     1,   1,    0,    0,     0,     0,     0 }, // wetland
    {      1,     1,     1,     1,   0,    1,    0,     1,     1,     2 }, // bare
    {      0,     0,     0,     0,   0,    0,    1,     0,     0,     0 }, // water
    {      1,     1,     0,     1,   0,    0,    0,     1,     1,     2 }, // orchards
    {      1,     1,     4,     1,   0,    0,    0,     0,     1,     2 }, // plantation
    {      0,     0,     0,     0,   0,    0,    0,     0,     0,     1 }, // built-up
};
// clang-format on

// Of the area of the hardest allocation: the first and the last of the
// zoning maps (driving factors 2 to 9).
constexpr int firstZoning = 2;
constexpr int lastZoning = 9;

// The conversion code from type `from` to type `to` of the area of the
// hardest allocation: 1 to stay; otherwise in turn a zoning map, a
// conversion open from an age of 3 to 15 years (103 to 115) and one open up
// to such an age (-103 to -115).
int hardestConversion(int from, int to)
{
    if (from == to) return 1;
    switch ((from + 2 * to) % 3) {
    case 0:
        return firstZoning + (3 * from + to) % (lastZoning - firstZoning + 1);
    case 1:
        return 103 + (5 * from + 3 * to) % 13;
    default:
        return -(103 + (7 * from + to) % 13);
    }
}

constexpr float neighborhoodWeights[types] = {0.3f, 0.2f, 0.4f, 0.1f, 0.0f, 0.2f, 0.0f, 0.3f, 0.2f, 0.5f};
constexpr float locationSpecificWeights[types] = {0.1f, 0.05f, -0.1f, 0.0f, 0.2f, 0.05f, 0.0f, 0.1f, 0.15f, 0.2f};
constexpr int regressionTerms[types] = {24, 24, 24, 20, 16, 12, 8, 20, 16, 24};

// A fixed-seed source of numbers that gives the same area with every
// standard library.
class Draw {
  public:
    explicit Draw(unsigned seed) : random_(seed) {}
    // Uniform in [0, 1).
    double unit() { return double(random_() >> 5) / 134217728.0; }
    double between(double low, double high) { return low + (high - low) * unit(); }
    int below(int n) { return int(random_() % unsigned(n)); }

  private:
    std::mt19937 random_;
};

// Adds amplitude times a smooth random field in [0, 1] to out (rows x cols):
// two octaves of random values on coarse lattices, bilinearly interpolated.
void addSmoothField(Draw& draw, float amplitude, float* out)
{
    struct Octave {
        int spacing;
        float weight;
    };
    const Octave octaves[] = {{160, 0.7f}, {28, 0.3f}};
    for (const Octave& octave : octaves) {
        const int latticeRows = rows / octave.spacing + 2;
        const int latticeCols = cols / octave.spacing + 2;
        std::vector<float> lattice(std::size_t(latticeRows) * std::size_t(latticeCols));
        for (float& v : lattice)
            v = float(draw.unit());
        const float scale = amplitude * octave.weight;
        for (int row = 0; row < rows; ++row) {
            const float gy = float(row) / float(octave.spacing);
            const int iy = int(gy);
            const float fy = gy - float(iy);
            const float* top = &lattice[std::size_t(iy) * std::size_t(latticeCols)];
            const float* bottom = top + latticeCols;
            float* cells = out + std::size_t(row) * cols;
            for (int col = 0; col < cols; ++col) {
                const float gx = float(col) / float(octave.spacing);
                const int ix = int(gx);
                const float fx = gx - float(ix);
                const float upper = top[ix] + (top[ix + 1] - top[ix]) * fx;
                const float lower = bottom[ix] + (bottom[ix + 1] - bottom[ix]) * fx;
                cells[col] += scale * (upper + (lower - upper) * fy);
            }
        }
    }
}

// Range of the values of a continuous driving factor: offset + scale * field.
struct DriverRange {
    double offset;
    double scale;
    bool dummy; // 0 or 1: a map of classes such as a soil type
};

DriverRange driverRange(int d)
{
    if (d == 0) return {0.0, 1800.0, false}; // elevation, m
    if (d == 1) return {0.0, 35.0, false};   // slope, degrees
    if (d % 7 == 0) return {0.0, 1.0, true};
    const double offsets[] = {0.0, 100.0, -5.0};
    const double scales[] = {1.0, 10.0, 100.0, 1000.0, 20000.0};
    return {offsets[d % 3], scales[d % 5], false};
}

bool holdsCodes(int d)
{
    if (hardest) return d >= firstZoning && d <= lastZoning;
    return d == settlementZoning || d == orchardZoning || d == plantationRule;
}

// The code a conversion-code driver holds for a field value in [0, 1].
float codeOf(int d, float field)
{
    // A zoning map: 0 (closed) where the field is below a threshold of 0.30
    // to 0.58, 1 (open) elsewhere.
    if (hardest) return field < 0.30f + 0.04f * float(d - firstZoning) ? 0.0f : 1.0f;
    switch (d) {
    case settlementZoning:
        return field < 0.25f ? 0.0f : field < 0.40f ? 105.0f : 1.0f;
    case orchardZoning:
        return field < 0.20f ? 0.0f : field < 0.50f ? 104.0f : 1.5f;
    default:
        return field < 0.30f ? 0.0f : field < 0.60f ? 1012.0f : 1.0f;
    }
}

void fillDrivers(ModelState& s, Draw& draw)
{
    for (int d = 0; d < drivers; ++d) {
        float* cells = s.driverLayers[d].data();
        addSmoothField(draw, 1.0f, cells);
        const DriverRange range = driverRange(d);
        for (std::size_t i = 0, n = s.driverLayers[d].size(); i < n; ++i) {
            if (holdsCodes(d))
                cells[i] = codeOf(d, cells[i]);
            else if (range.dummy)
                cells[i] = cells[i] > 0.5f ? 1.0f : 0.0f;
            else
                cells[i] = float(range.offset + range.scale * double(cells[i]));
        }
    }
    for (int t = 0; t < types && s.locationSpecificSwitch > 0; ++t) {
        float* cells = s.driverLayers[locationSpecificLayerSlot(s, t)].data();
        addSmoothField(draw, 1.0f, cells);
        for (std::size_t i = 0, n = std::size_t(rows) * cols; i < n; ++i)
            cells[i] = cells[i] - 0.3f;
    }
}

// The location regression of each type: up to 24 driving factors (never the
// code-holding ones), coefficients scaled to each factor's range so that z
// stays within a few units.
void setRegressions(ModelState& s, Draw& draw)
{
    std::vector<int> candidates;
    for (int d = 0; d < drivers; ++d)
        if (!holdsCodes(d)) candidates.push_back(d);
    for (int t = 0; t < types; ++t) {
        const int m = std::min(regressionTerms[t], int(candidates.size()));
        for (int k = 0; k < m; ++k)
            std::swap(candidates[std::size_t(k)], candidates[std::size_t(k + draw.below(int(candidates.size()) - k))]);
        double constant = draw.between(-1.0, 1.0);
        for (int k = 0; k < m; ++k) {
            const int d = candidates[std::size_t(k)];
            const DriverRange range = driverRange(d);
            const double beta = draw.between(-2.0, 2.0);
            s.regressionFactor[0][t][k] = d;
            s.regressionCoefficient[0][t][k] = float(beta / range.scale);
            constant -= beta * range.offset / range.scale;
        }
        s.regressionFactorCount[0][t] = m;
        s.regressionConstant[0][t] = constant;

        // Neighbourhood regression on 2 to 6 neighbourhood layers.
        const int n = 2 + draw.below(5);
        s.neighborhoodConstant[0][t] = -1.0;
        s.neighborhoodFactorCount[0][t] = n;
        for (int k = 0; k < n; ++k) {
            s.neighborhoodFactor[0][t][k] = drivers + (t + k * 3) % types;
            s.neighborhoodCoefficient[0][t][k] = float(draw.between(-0.4, 0.6));
        }
    }
}

// Region codes: the study area is a ragged ellipse; a dozen protected areas
// inside it are fixed.
void drawRegions(ModelState& s, Draw& draw)
{
    if (hardest) { // the whole grid, none of it fixed
        std::fill(s.regionGrid.data(), s.regionGrid.data() + s.regionGrid.size(), 0);
        return;
    }
    std::vector<float> edge(std::size_t(rows) * cols, 0.0f);
    addSmoothField(draw, 1.0f, edge.data());
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            const double dy = (row - rows / 2.0) / (rows / 2.0);
            const double dx = (col - cols / 2.0) / (cols / 2.0);
            const double e = std::sqrt(dx * dx + dy * dy);
            const bool inside = e < 1.0 + 0.3 * (double(edge[std::size_t(row) * cols + std::size_t(col)]) - 0.5);
            s.regionGrid[row][col] = inside ? 0 : outsideCode;
        }
    for (int area = 0; area < 12; ++area) {
        const int radius = 20 + draw.below(41);
        const int cy = rows / 5 + draw.below(rows * 3 / 5);
        const int cx = cols / 5 + draw.below(cols * 3 / 5);
        for (int row = std::max(0, cy - radius); row < std::min(rows, cy + radius + 1); ++row)
            for (int col = std::max(0, cx - radius); col < std::min(cols, cx + radius + 1); ++col)
                if ((row - cy) * (row - cy) + (col - cx) * (col - cx) <= radius * radius && s.regionGrid[row][col] == 0)
                    s.regionGrid[row][col] = fixedCode;
    }
}

// The initial land use: at each cell the type whose location regression plus
// a smooth random preference is highest, with one offset per type found so
// that the types take their target shares. The offsets go into the
// regression constants, so that the suitability fits the map, loosely.
void drawLandUse(ModelState& s, Draw& draw)
{
    const std::size_t n = std::size_t(rows) * cols;
    // The suitability grids serve as working space; the engine rewrites them.
    for (int t = 0; t < types; ++t) {
        float* score = s.suitability[t].data();
        std::fill(score, score + n, float(s.regressionConstant[0][t]));
        for (int k = 0; k < s.regressionFactorCount[0][t]; ++k) {
            const float c = s.regressionCoefficient[0][t][k];
            const float* v = s.driverLayers[s.regressionFactor[0][t][k]].data();
            for (std::size_t i = 0; i < n; ++i)
                score[i] += c * v[i];
        }
        addSmoothField(draw, 3.0f, score);
    }

    const int* region = s.regionGrid.data();
    int* landUse = s.landUse.data();
    double offset[types] = {};
    for (int round = 0; round < 40; ++round) {
        long count[types] = {};
        long inside = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (region[i] == outsideCode) continue;
            int best = 0;
            double bestScore = double(s.suitability[0].data()[i]) + offset[0];
            for (int t = 1; t < types; ++t) {
                const double score = double(s.suitability[t].data()[i]) + offset[t];
                if (score > bestScore) {
                    bestScore = score;
                    best = t;
                }
            }
            landUse[i] = best;
            ++count[best];
            ++inside;
        }
        for (int t = 0; t < types; ++t)
            offset[t] += 0.5 * std::log(targetShare[t] / std::max(double(count[t]) / double(inside), 1e-5));
    }
    for (std::size_t i = 0; i < n; ++i)
        if (region[i] == outsideCode) landUse[i] = noData;
    for (int t = 0; t < types; ++t)
        s.regressionConstant[0][t] += offset[t];
}

} // namespace

void buildStudyArea(ModelState& s, const StudyShape& shape)
{
    rows = shape.rows;
    cols = shape.cols;
    drivers = shape.drivers;
    hardest = shape.hardestAllocation;
    if (drivers < 8) throw std::logic_error("the study area needs at least 8 driving factors");
    if (hardest && drivers < lastZoning + 3)
        throw std::logic_error("the area of the hardest allocation needs at least 12 driving factors");
    s.numLandUseTypes = types;
    s.numRegions = 1;
    s.maxFactorsPerEquation = maxTermsPerEquation;
    s.numDrivers = drivers;
    s.numRows = rows;
    s.numCols = cols;
    s.cellArea = 1.0;
    s.gridCellSize = 100.0f;
    s.xllCorner = 350000.0f;
    s.yllCorner = 4200000.0f;
    s.maxDemandType = types - 1;
    for (int t = 0; t < types; ++t) {
        s.demandTypeOf[t] = t;
        s.elasticity[t] = hardest ? hardestElasticities[t] : elasticities[t];
        s.locationSpecificWeight[t] = locationSpecificWeights[t];
        s.neighborhoodWeight[t] = neighborhoodWeights[t];
        for (int to = 0; to < types; ++to)
            s.conversionMatrix[t][to] = hardest ? hardestConversion(t, to) : conversion[t][to];
    }
    s.iterationMode = 0;
    s.maxAverageDeviation = 0.1f;
    s.maxIndividualDeviation = 0.5f;
    s.startYear = 2020;
    s.endYear = 2035;
    s.outputSwitch = 1;
    s.regionSpecificRegression = 0;
    s.historyMode = 1;
    s.maxAge = 25;
    s.neighborhoodSwitch = 1;
    s.locationSpecificSwitch = shape.locationSpecific ? 1 : 0;
    s.iterationSeed = 0.05f;
    s.metaModelMode = 0;
    s.lowestDriverNumber = 0;
    s.autonomousChangePresent = hardest ? 0 : 1; // the matrix holds code 1008
    allocateGrids(s, s, s);
    if (s.layerCount != drivers + types * (shape.locationSpecific ? 2 : 1))
        throw std::logic_error("the study area must hold every grid layer of its shape");

    Draw draw(20240601u);
    fillDrivers(s, draw);
    setRegressions(s, draw);
    drawRegions(s, draw);
    drawLandUse(s, draw);

    // Initial ages as a run with random ages draws them, row by row.
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col)
            s.ageGrid[row][col] = int(s.random() % unsigned(s.maxAge)) + 1;

    // Shares of the types, cells in the study area and the demand.
    long count[types] = {};
    long total = 0;
    s.regionCellCount[0] = 0;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            const int t = s.landUse[row][col];
            if (t >= 0 && t < types) {
                ++count[t];
                ++total;
            }
            if (s.regionGrid[row][col] != outsideCode) ++s.regionCellCount[0];
        }
    double others = 0.0;
    for (int t = 0; t < types; ++t) {
        s.initialFraction[t] = float(count[t]) / float(total);
        if (s.initialFraction[t] == 0.0f) s.initialFraction[t] = 9.0f;
        s.demand[0][t][0] = double(count[t]) * s.cellArea;
        s.demand[0][t][1] = std::round(double(count[t]) * demandChange[t]) * s.cellArea;
        if (t != grassland) others += s.demand[0][t][1];
    }
    s.demand[0][grassland][1] = double(s.regionCellCount[0]) * s.cellArea - others;
    s.yearIndex = 1;
}

NeighborhoodSettings neighborhoodSettings(const ModelState& state, int kernelSize)
{
    NeighborhoodSettings settings;
    settings.kernelSize = kernelSize;
    char text[64];
    for (int t = 0; t < state.numLandUseTypes; ++t) {
        std::snprintf(text, sizeof text, "%.2f ", double(neighborhoodWeights[t]));
        settings.text += text;
    }
    settings.text += "\n";
    settings.kernels.resize(std::size_t(state.numLandUseTypes));
    for (int t = 0; t < state.numLandUseTypes; ++t) {
        std::snprintf(text, sizeof text, "%d\n", kernelSize);
        settings.text += text;
        for (int dr = -kernelSize; dr <= kernelSize; ++dr) {
            for (int dc = -kernelSize; dc <= kernelSize; ++dc) {
                // 1 at the centre, falling with the distance; a little
                // steeper for the later types.
                const double distance = std::sqrt(double(dr * dr + dc * dc));
                std::snprintf(text, sizeof text, "%.4f ", 1.0 / (1.0 + distance * (1.0 + 0.1 * t)));
                settings.text += text;
                settings.kernels[std::size_t(t)].push_back(std::strtof(text, nullptr));
            }
            settings.text += "\n";
        }
    }
    return settings;
}

namespace {

// The path of name in the study folder of s.
std::string studyFile(const ModelState& s, const std::string& name)
{
    return s.studyFolder.empty() ? name : s.studyFolder + "/" + name;
}

void writeText(const ModelState& s, const std::string& name, const std::string& text)
{
    std::FILE* file = std::fopen(studyFile(s, name).c_str(), "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + studyFile(s, name));
}

std::string printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

template <class T>
void writeGrid(const ModelState& s, const std::string& name, const Grid<T>& grid)
{
    std::string text = "ncols " + std::to_string(s.numCols) + "\nnrows " + std::to_string(s.numRows) +
                       "\nxllcorner " + printed("%.6f", s.xllCorner) + "\nyllcorner " + printed("%.6f", s.yllCorner) +
                       "\ncellsize " + printed("%.6f", double(s.gridCellSize)) + "\nNODATA_value -9999\n";
    text.reserve(text.size() + grid.size() * 12);
    for (int row = 0; row < s.numRows; ++row) {
        for (int col = 0; col < s.numCols; ++col) {
            if constexpr (std::is_same_v<T, int>) text += std::to_string(grid[row][col]);
            else text += printed("%.9g", double(grid[row][col]));
            text += ' ';
        }
        text += '\n';
    }
    writeText(s, name, text);
}

} // namespace

void writeStudyFiles(const ModelState& s, const NeighborhoodSettings& settings)
{
    const int types = s.numLandUseTypes;
    std::string main1 = std::to_string(types) + " 1 " + std::to_string(s.maxFactorsPerEquation) + " " +
                        std::to_string(s.numDrivers) + "\n" + std::to_string(s.numRows) + " " +
                        std::to_string(s.numCols) + "\n" + printed("%.17g", s.cellArea) + " " +
                        printed("%.6f", s.xllCorner) + " " + printed("%.6f", s.yllCorner) + "\n";
    for (int t = 0; t < types; ++t) main1 += std::to_string(s.demandTypeOf[t]) + (t + 1 < types ? " " : "\n");
    for (int t = 0; t < types; ++t) main1 += printed("%.9g", double(s.elasticity[t])) + (t + 1 < types ? " " : "\n");
    main1 += std::to_string(s.iterationMode) + " " + printed("%.9g", double(s.maxAverageDeviation)) + " " +
             printed("%.9g", double(s.maxIndividualDeviation)) + "\n";
    main1 += std::to_string(s.startYear) + " " + std::to_string(s.endYear) + "\n0\n";
    main1 += std::to_string(s.outputSwitch) + " 0\n" + std::to_string(s.historyMode) + " " +
             std::to_string(s.maxAge) + "\n" + std::to_string(s.neighborhoodSwitch) + "\n";
    if (s.locationSpecificSwitch > 0) throw std::logic_error("the files hold no location-specific layers");
    main1 += "0\n" + printed("%.9g", double(s.iterationSeed)) + "\n";
    writeText(s, "main.1", main1);

    const int years = s.endYear - s.startYear;
    std::string demand = std::to_string(years) + "\n";
    for (int y = 0; y <= years; ++y)
        for (int t = 0; t < types; ++t)
            demand += printed("%.17g", s.demand[0][t][0] + double(y) * (s.demand[0][t][1] - s.demand[0][t][0])) +
                      (t + 1 < types ? " " : "\n");
    writeText(s, "demand.in1", demand);

    std::string alloc1, alloc2;
    for (int t = 0; t < types; ++t) {
        alloc1 += std::to_string(t) + "\n" + printed("%.17g", s.regressionConstant[0][t]) + "\n" +
                  std::to_string(s.regressionFactorCount[0][t]) + "\n";
        for (int k = 0; k < s.regressionFactorCount[0][t]; ++k)
            alloc1 += printed("%.9g", double(s.regressionCoefficient[0][t][k])) + " " +
                      std::to_string(s.regressionFactor[0][t][k]) + "\n";
        alloc2 += std::to_string(t) + "\n" + printed("%.17g", s.neighborhoodConstant[0][t]) + "\n" +
                  std::to_string(s.neighborhoodFactorCount[0][t]) + "\n";
        for (int k = 0; k < s.neighborhoodFactorCount[0][t]; ++k)
            alloc2 += printed("%.9g", double(s.neighborhoodCoefficient[0][t][k])) + " " +
                      std::to_string(s.neighborhoodFactor[0][t][k] - s.numDrivers) + "\n";
    }
    writeText(s, "alloc1.reg", alloc1);
    writeText(s, "alloc2.reg", alloc2);

    std::string allow;
    for (int from = 0; from < types; ++from)
        for (int to = 0; to < types; ++to)
            allow += std::to_string(s.conversionMatrix[from][to]) + (to + 1 < types ? " " : "\n");
    writeText(s, "allow.txt", allow);
    writeText(s, "neighmat.txt", settings.text);

    writeGrid(s, "region.fil", s.regionGrid);
    writeGrid(s, "cov_all.0", s.landUse);
    for (int d = 0; d < s.numDrivers; ++d) writeGrid(s, "sc1gr" + std::to_string(d) + ".fil", s.driverLayers[d]);
}

AreaSummary summarizeArea(const ModelState& state)
{
    AreaSummary summary;
    const int* region = state.regionGrid.data();
    for (std::size_t i = 0, n = state.regionGrid.size(); i < n; ++i) {
        if (region[i] <= outsideCode)
            ++summary.outside;
        else if (region[i] < -9900)
            ++summary.fixed;
        else
            ++summary.allocated;
    }
    return summary;
}

} // namespace orvane::bench
