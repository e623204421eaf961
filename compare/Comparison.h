#pragma once

#include "model/Grid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The comparison of a simulated land-use map with the map observed in the
// same year (the reference), and, given the map observed at the start (the
// initial map), of the changes each shows. Everything is computed on grids
// in memory from integer counts made in one pass over the cells.

// The maps compared, all of one grid. Names are the files the maps came
// from, for messages.
struct ComparedMaps {
    int numTypes = 0;
    const IntGrid* reference = nullptr;
    const IntGrid* simulated = nullptr;
    const IntGrid* initial = nullptr; // none: the two-map comparison alone
    const IntGrid* region = nullptr;  // none: every cell is in the study area
    bool excludeFixed = false;
    std::string referenceName, simulatedName, initialName;
};

// Region codes left out of the comparison: outside the study area
// (-9999 and below), and, when fixed cells are left out, -9998 to -9900.
bool regionCodeCompared(int code, bool excludeFixed);

// Figures of one land-use type, as fractions of the cells compared.
struct TypeFigures {
    double referenceShare = 0.0;
    double simulatedShare = 0.0;
    // |row - column| and 2 min(row - diagonal, column - diagonal): their
    // sums over the types are twice the quantity and allocation
    // disagreements.
    double quantity = 0.0;
    double allocation = 0.0;
    // Diagonal over row (producer's) and over column (user's); empty for
    // 0 / 0.
    std::optional<double> producersAccuracy;
    std::optional<double> usersAccuracy;
};

// The three-map outcome of a cell, as the outcome map codes it.
enum class ChangeOutcome : int {
    correctRejection = 0, // unchanged in both
    hit = 1,              // changed in both, to the same type
    wrongHit = 2,         // changed in both, to different types
    miss = 3,             // changed in the reference only
    falseAlarm = 4,       // changed in the simulation only
};
inline constexpr int changeOutcomeCount = 5;

// The cells of each outcome.
struct ChangeCounts {
    std::int64_t correctRejections = 0;
    std::int64_t hits = 0;
    std::int64_t wrongHits = 0;
    std::int64_t misses = 0;
    std::int64_t falseAlarms = 0;
};

// The figure of merit of one transition from -> to among the cells whose
// initial type is from: hits go to `to` in both maps; misses go to `to` in
// the reference and stay in the simulation; false alarms go to `to` in the
// simulation and stay in the reference; wrong hits go to `to` in one map
// and to a third type in the other.
struct TransitionMerit {
    int from = 0;
    int to = 0;
    std::int64_t hits = 0;
    std::int64_t misses = 0;
    std::int64_t wrongHits = 0;
    std::int64_t falseAlarms = 0;
    std::optional<double> figureOfMerit;
};

// The agreement at a coarser resolution: each factor x factor block agrees
// on sum over the types of min(reference share, simulated share), the
// blocks weighted by their cells compared.
struct ResolutionAgreement {
    int factor = 1;
    double agreement = 0.0;
    double quantityDisagreement = 0.0;
    double allocationDisagreement = 0.0; // 1 - agreement - quantity
};

struct Comparison {
    int numTypes = 0;
    std::int64_t cells = 0;
    // numTypes x numTypes cells, row by row: rows the reference types,
    // columns the simulated ones.
    std::vector<std::int64_t> confusion;
    std::int64_t confusionAt(int reference, int simulated) const
    {
        return confusion[std::size_t(reference) * std::size_t(numTypes) + std::size_t(simulated)];
    }

    // Two maps. Empty optionals are 0 / 0.
    double agreement = 0.0;           // Po
    double expectedAgreement = 0.0;   // Pe, by chance from the shares
    double maximumAgreement = 0.0;    // Pmax, with the shares as they are
    std::optional<double> kappa;      // (Po - Pe) / (1 - Pe)
    std::optional<double> kappaLocation; // (Po - Pe) / (Pmax - Pe)
    std::optional<double> kappaHisto;    // (Pmax - Pe) / (1 - Pe)
    double quantityDisagreement = 0.0;
    double allocationDisagreement = 0.0;
    double exchange = 0.0;
    double shift = 0.0;
    std::vector<TypeFigures> types;

    // Three maps, with the initial map.
    bool withInitial = false;
    ChangeCounts change;
    std::optional<double> figureOfMerit;
    double nullAgreement = 0.0; // the initial map against the reference
    // Every transition that either map shows, by from then to.
    std::vector<TransitionMerit> transitions;

    std::vector<ResolutionAgreement> resolutions;
};

// Compares the maps over the cells where the reference, the simulation and
// (when given) the initial map hold a land-use type and the region map (when
// given) a code compared. A cell value that is neither a type (0 to
// numTypes - 1) nor -9999 throws an Error naming the file, row and column;
// so does a comparison without any cell. resolutions lists the block
// factors (1 or more) of the multi-resolution agreement.
Comparison compareMaps(const ComparedMaps& maps, const std::vector<int>& resolutions = {});

// The outcome of each cell (ChangeOutcome as an int), -9999 where the cell
// is not compared. Needs the initial map; grid is allocated here.
void changeOutcomeMap(const ComparedMaps& maps, IntGrid& outcome);

} // namespace orvane
