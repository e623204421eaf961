#include "engine/Suitability.h"

#include "engine/Parallel.h"
#include "model/Error.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <vector>

namespace orvane {

namespace {

// The regression tables hold one block per region; with one region every
// cell of the study area uses block 0 and the rows can be computed term by
// term. A model with more regions needs a block per cell here.
static_assert(maxRegions == 1, "the suitability rows use regression block 0");

// The suitability value of the location-specific addition is capped here;
// there is no lower bound.
constexpr double suitabilityCap = 1.2;

// Above this the exponential of a regression overflows.
constexpr float largestExponent = 700.0f;

// L(z) = e / (e + 1) with e = exp(z), in double, with the C library's exp
// called for each value: vectorised exp variants differ in the last bit.
double logistic(float z)
{
    double e = std::exp(double(z));
    return e / (e + 1.0);
}

// One term of a linear combination: coefficient times a layer.
struct Term {
    float coefficient;
    const FloatGrid* layer;
};

// The first cell of a row block at which a type cannot be computed.
struct CellFault {
    enum Kind { none, regression, neighborhood, region };
    Kind kind = none;
    int row = 0;
    int col = 0;
    int code = 0;
};

// The equations of one type, with their layers.
struct TypeEquations {
    std::vector<Term> location;
    std::vector<Term> neighborhood;
    const FloatGrid* locationLayer = nullptr;
    double locationConstant = 0.0;
    double neighborhoodConstant = 0.0;
    float weight = 0.0f;
    float locationWeight = 0.0f;
};

bool termCountAllowed(int count) { return count >= 0 && count <= maxTermsPerEquation; }

// The slot of the layer a factor names, or -1 when the run holds no such layer.
int factorSlot(const RunModes& modes, const Grids& grids, int factor)
{
    int slot = factor - modes.lowestDriverNumber;
    if (slot < 0 || slot >= grids.layerCount || slot >= maxLayers || !grids.driverLayers[slot].allocated()) return -1;
    return slot;
}

// The terms of one equation as layers of the run, or false when the equation
// has a number of terms out of range or a factor that names no layer of the
// run.
bool equationTerms(const RunModes& modes, Grids& grids, int count, const int* factors, const float* coefficients, std::vector<Term>& terms)
{
    if (!termCountAllowed(count)) return false;
    terms.reserve(std::size_t(count));
    for (int k = 0; k < count; ++k) {
        int slot = factorSlot(modes, grids, factors[k]);
        if (slot < 0) return false;
        terms.push_back({coefficients[k], &grids.driverLayers[slot]});
    }
    return true;
}

// Ends the run if one equation of type t cannot be computed, naming the reason.
void refuseEquation(const RunModes& modes, const Grids& grids, const char* equation, const char* fileName, int t, int count, const int* factors)
{
    if (!termCountAllowed(count))
        throw Error(format("\n\n error: %s equation of land cover %d in %s has %d terms (0 to %d allowed) \n", equation,
                           t, fileName, count, maxTermsPerEquation),
                    fileName);
    for (int k = 0; k < count; ++k)
        if (factorSlot(modes, grids, factors[k]) < 0)
            throw Error(format("\n\n error: term %d of the %s equation of land cover %d in %s uses layer %d, which "
                               "this run does not hold \n",
                               k, equation, t, fileName, factors[k]),
                        fileName);
}

// Ends the run for type t, whose equations cannot be computed: the first
// faulty equation in order, or else its missing location-specific layer.
[[noreturn]] void refuseEquations(const RunModes& modes, const Tables& tables, const Grids& grids, int t, bool locationRegression, bool neighborhoodRegression)
{
    if (locationRegression)
        refuseEquation(modes, grids, "regression", "alloc1.reg", t, tables.regressionFactorCount[0][t], tables.regressionFactor[0][t]);
    if (neighborhoodRegression)
        refuseEquation(modes, grids, "nbh regression", "alloc2.reg", t, tables.neighborhoodFactorCount[0][t],
                       tables.neighborhoodFactor[0][t]);
    throw Error(format("\n\n error: the location-specific layer of land cover %d (locspec%d.fil) is missing \n", t, t),
                format("locspec%d.fil", t));
}

// z of every column of one row: the constant converted to float, then each
// product coefficient * value added in float, term by term. The order of
// the additions per cell is that of the equation, so each cell gets exactly
// the value of a cell-by-cell sum.
void linearCombination(double constant, const std::vector<Term>& terms, int row, int numCols, float* z)
{
    const float start = float(constant);
    for (int col = 0; col < numCols; ++col) z[col] = start;
    for (const Term& term : terms) {
        const float coefficient = term.coefficient;
        const float* value = (*term.layer)[row];
        for (int col = 0; col < numCols; ++col) {
            float product = coefficient * value[col];
            z[col] = z[col] + product;
        }
    }
}

// The values at a cell of the layers of one equation, each with the file it
// comes from: "sc1gr3.fil 12.5, ...".
std::string termValuesAt(const Parameters& p, const RunModes& modes, const Grids& grids, int count, const int* factors, int row, int col, bool neighborhood)
{
    std::string text;
    for (int k = 0; k < count && k < maxTermsPerEquation; ++k) {
        const int slot = factorSlot(modes, grids, factors[k]);
        if (slot < 0) continue;
        const double value = double(grids.driverLayers[slot][row][col]);
        if (neighborhood)
            text += format("%sneighbourhood of land cover %d: %g", text.empty() ? "" : ", ", factors[k] - p.numDrivers,
                           value);
        else
            text += format("%ssc1gr%d.fil: %g", text.empty() ? "" : ", ", factors[k], value);
    }
    return text.empty() ? "no terms" : text;
}

[[noreturn]] void refuseCell(const Parameters& p, const RunModes& modes, const Tables& tables, const Grids& grids,
                             const RunResources& resources, const CellFault& fault, int t)
{
    // The row in the study's grid, for the messages.
    const int row = p.firstRowHeld() + fault.row;
    switch (fault.kind) {
    case CellFault::regression:
        throw Error(
            format("\n\n error: regression cannot be calculated due to large value in cell %d,%d for land "
                   "cover %d (equation of alloc1.reg; values at the cell: %s) \n",
                   row, fault.col, t,
                   termValuesAt(p, modes, grids, tables.regressionFactorCount[0][t], tables.regressionFactor[0][t], fault.row, fault.col, false)
                       .c_str()),
            "alloc1.reg", ErrorPlace::atCell(row, fault.col));
    case CellFault::neighborhood:
        throw Error(format("\n\n error: nbh regression cannot be calculated due to large value in cell %d,%d for "
                           "land cover %d (equation of alloc2.reg; values at the cell: %s) \n",
                           row, fault.col, t,
                           termValuesAt(p, modes, grids, tables.neighborhoodFactorCount[0][t], tables.neighborhoodFactor[0][t], fault.row,
                                        fault.col, true)
                               .c_str()),
                    "alloc2.reg", ErrorPlace::atCell(row, fault.col));
    case CellFault::region:
    case CellFault::none:
        break;
    }
    throw Error(format("\n\n error: region code %d in cell %d,%d of %s has no regression parameters in alloc1.reg \n",
                       fault.code, row, fault.col, resources.regionFileName.c_str()),
                resources.regionFileName, ErrorPlace::atCell(row, fault.col));
}

} // namespace

void calculateSuitability(const Parameters& p, const RunModes& modes, const Tables& tables, Grids& grids,
                          const RunResources& resources)
{
    const int numTypes = p.numLandUseTypes;
    const int numRows = p.rowsHeld();
    const int numCols = p.numCols;

    // 1. A meta-model run has the prepared maps of the year in the
    //    suitability grids already (readPreparedSuitability).
    // 2. Without neighbourhood functions the maps read are the suitability.
    if (modes.metaModelMode != 0 && p.neighborhoodSwitch <= 0) return;

    const bool locationRegression = modes.metaModelMode == 0;
    const bool neighborhoodRegression = p.neighborhoodSwitch == 1 && modes.prepareProbabilityMode == 0;
    const bool locationSpecific = modes.metaModelMode == 0 && p.locationSpecificSwitch > 0;
    const bool regionSpecific = p.regionSpecificRegression >= 1;

    // 3. The equations of every type. A type whose equations cannot be
    // computed ends the run, but only after the cells of the types before it,
    // as if the types were done one after the other.
    std::vector<TypeEquations> types;
    types.reserve(std::size_t(std::max(numTypes, 0)));
    for (int t = 0; t < numTypes; ++t) {
        TypeEquations type;
        bool complete = true;
        if (locationRegression)
            complete = complete && equationTerms(modes, grids, tables.regressionFactorCount[0][t], tables.regressionFactor[0][t],
                                                 tables.regressionCoefficient[0][t], type.location);
        if (neighborhoodRegression)
            complete = complete && equationTerms(modes, grids, tables.neighborhoodFactorCount[0][t], tables.neighborhoodFactor[0][t],
                                                 tables.neighborhoodCoefficient[0][t], type.neighborhood);
        if (complete && locationSpecific) {
            int slot = locationSpecificLayerSlot(p, t);
            if (slot < 0 || slot >= grids.layerCount || slot >= maxLayers || !grids.driverLayers[slot].allocated())
                complete = false;
            else
                type.locationLayer = &grids.driverLayers[slot];
        }
        if (!complete) break;
        type.locationConstant = tables.regressionConstant[0][t];
        type.neighborhoodConstant = tables.neighborhoodConstant[0][t];
        type.weight = tables.neighborhoodWeight[t];
        type.locationWeight = p.locationSpecificWeight[t];
        types.push_back(std::move(type));
    }
    const int computedTypes = int(types.size());

    // 4. Cell by cell. Each thread takes its rows one after the other and
    // computes each row for all types, so that a row of a layer is read from
    // memory once for all the equations that use it. The first faulty cell of
    // a type in a row block stops that type in the block; the others go on.
    // The fault reported is the first in type, row and column order, which
    // leaves the grids of the earlier types complete.
    const int blocks = rowBlockCount(resources.threads, numRows);
    std::vector<CellFault> faults(std::size_t(blocks) * std::size_t(computedTypes));
    parallelRows(resources.threads, numRows, [&](int firstRow, int endRow, int block) {
        std::vector<float> z(locationRegression ? std::size_t(numCols) : 0);
        std::vector<float> zn(neighborhoodRegression ? std::size_t(numCols) : 0);
        CellFault* blockFaults = faults.data() + std::size_t(block) * std::size_t(computedTypes);
        for (int row = firstRow; row < endRow; ++row) {
            const int* code = grids.regionGrid[row];
            for (int t = 0; t < computedTypes; ++t) {
                CellFault& fault = blockFaults[t];
                if (fault.kind != CellFault::none) continue;
                const TypeEquations& type = types[std::size_t(t)];
                float* out = grids.suitability[t][row];
                if (locationRegression)
                    linearCombination(type.locationConstant, type.location, row, numCols, z.data());
                if (neighborhoodRegression)
                    linearCombination(type.neighborhoodConstant, type.neighborhood, row, numCols, zn.data());
                const float* locationValue = type.locationLayer ? (*type.locationLayer)[row] : nullptr;
                const float weight = type.weight;
                const float locationWeight = type.locationWeight;
                for (int col = 0; col < numCols; ++col) {
                    if (code[col] < 0) {
                        out[col] = float(noData);
                        continue;
                    }
                    if (regionSpecific && code[col] >= maxRegions) {
                        fault = {CellFault::region, row, col, code[col]};
                        break;
                    }
                    // In a meta-model run s starts as the value read.
                    float value = out[col];
                    if (locationRegression) {
                        if (z[col] > largestExponent) {
                            fault = {CellFault::regression, row, col, code[col]};
                            break;
                        }
                        value = float(logistic(z[col]));
                    }
                    if (neighborhoodRegression) {
                        if (zn[col] > largestExponent) {
                            fault = {CellFault::neighborhood, row, col, code[col]};
                            break;
                        }
                        // L(zn) stays double, (1 - w) * s is a float, their sum a double.
                        float rest = (1.0f - weight) * value;
                        value = float(logistic(zn[col]) * double(weight) + double(rest));
                    }
                    if (locationValue) {
                        float addition = locationValue[col] * locationWeight;
                        value = value + addition;
                        if (double(value) > suitabilityCap) value = float(suitabilityCap);
                    }
                    out[col] = value;
                }
            }
        }
    });
    // The first fault in type, row and column order, over the blocks of
    // every rank: the rank that holds it tells it.
    const Ranks& ranks = *resources.ranks;
    const std::int64_t noFault = INT64_MAX;
    std::int64_t first = noFault;
    const CellFault* firstFault = nullptr;
    int firstType = 0;
    const std::int64_t cells = std::int64_t(p.numRows) * std::int64_t(std::max(numCols, 1));
    for (int t = 0; t < computedTypes && !firstFault; ++t)
        for (int block = 0; block < blocks; ++block) {
            const CellFault& fault = faults[std::size_t(block) * std::size_t(computedTypes) + std::size_t(t)];
            if (fault.kind == CellFault::none) continue;
            first = std::int64_t(t) * cells + std::int64_t(p.firstRowHeld() + fault.row) * numCols + fault.col;
            firstFault = &fault;
            firstType = t;
            break;
        }
    ranks.combine(&first, 0, 1);
    if (first != noFault) {
        collectively(ranks, [&] {
            if (!firstFault) return;
            const std::int64_t mine =
                std::int64_t(firstType) * cells + std::int64_t(p.firstRowHeld() + firstFault->row) * numCols + firstFault->col;
            if (mine == first) refuseCell(p, modes, tables, grids, resources, *firstFault, firstType);
        });
    }
    if (computedTypes < numTypes) refuseEquations(modes, tables, grids, computedTypes, locationRegression, neighborhoodRegression);
}

} // namespace orvane
