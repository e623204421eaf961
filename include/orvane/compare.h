#pragma once

// How well a simulated land-use map matches the map observed in the same
// year (the reference), and, given the map observed at the start (the
// initial map), the changes each shows.
//
//   orvane::CompareOptions options;
//   options.initial = "cov_all.0";
//   options.resolutions = {1, 2, 4};
//   const orvane::CompareResult result = orvane::compare("observed.10", "cov_all.10", options);
//   double kappa = result.kappa.value_or(0.0);
//
// The result holds the figures and the texts orvane-compare writes: the
// table, the JSON and the CSV. A call writes no file.

#include "orvane/orvane.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct CompareOptions {
    // The folder the maps are read from. When it holds a study (a main.1),
    // the maps have main.1's grid and types, and are checked as a run
    // checks its maps; elsewhere types gives the number of types and the
    // grid is the one of the reference map's own header. Empty: the
    // working directory.
    std::string folder;
    // The map observed at the start; empty: the comparison of two maps.
    std::string initial;
    // A region map: only the cells of its study area (codes above -9999)
    // are compared, and with excludeFixed not its fixed cells (-9998 to
    // -9900) either.
    std::string region;
    bool excludeFixed = false;
    // The number of land-use types outside a study; 0: not given.
    int types = 0;
    // The agreement in blocks of f x f cells for each factor f.
    std::vector<int> resolutions;
    // Grids beyond the model's 1440 rows and 1070 columns, as far as memory
    // allows.
    bool largeGrids = false;
    // Give the outcome of each cell (CompareResult::outcomes); needs initial.
    bool outcomeMap = false;
    // When given, receives a line of text at each step of the work.
    std::function<void(const std::string&)> progress;
    // How the table, the JSON and the CSV name the maps; empty: as given.
    std::string referenceName;
    std::string simulatedName;
    std::string initialName;
    std::string regionName;
};

// The figures of one land-use type, as fractions of the cells compared.
struct TypeAgreement {
    int type = 0;
    std::string name; // from types.csv, or "type N"
    double referenceShare = 0.0;
    double simulatedShare = 0.0;
    // Their sums over the types are twice the quantity and allocation
    // disagreements.
    double quantity = 0.0;
    double allocation = 0.0;
    // Producer's and user's accuracy; none for 0 / 0.
    std::optional<double> producersAccuracy;
    std::optional<double> usersAccuracy;
};

// The cells of each three-map outcome.
struct OutcomeCounts {
    std::int64_t correctRejections = 0; // unchanged in both
    std::int64_t hits = 0;              // changed in both, to the same type
    std::int64_t wrongHits = 0;         // changed in both, to different types
    std::int64_t misses = 0;            // changed in the reference only
    std::int64_t falseAlarms = 0;       // changed in the simulation only
};

// The figure of merit of one transition from -> to.
struct TransitionFigures {
    int from = 0;
    int to = 0;
    std::int64_t hits = 0;
    std::int64_t misses = 0;
    std::int64_t wrongHits = 0;
    std::int64_t falseAlarms = 0;
    std::optional<double> figureOfMerit;
};

// The agreement in blocks of factor x factor cells.
struct BlockAgreement {
    int factor = 1;
    double agreement = 0.0;
    double quantityDisagreement = 0.0;
    double allocationDisagreement = 0.0;
};

// The outcome of each cell, row by row: 0 correct rejection, 1 hit, 2
// wrong hit, 3 miss, 4 false alarm, -9999 not compared.
inline constexpr int outcomeKinds = 5;
struct OutcomeGrid {
    int rows = 0;
    int columns = 0;
    std::vector<int> cells;
};

// The grid and reference system of the maps compared, for writing the
// outcome map beside them.
struct CompareGrid;

struct CompareResult {
    // The maps were read in a study (a main.1 in the folder).
    bool inStudy = false;
    int types = 0;
    std::int64_t cells = 0;
    // types x types cells, row by row: rows the reference types, columns
    // the simulated ones.
    std::vector<std::int64_t> confusion;

    // Two maps; none for 0 / 0.
    double agreement = 0.0;
    double expectedAgreement = 0.0;
    double maximumAgreement = 0.0;
    std::optional<double> kappa;
    std::optional<double> kappaLocation;
    std::optional<double> kappaHisto;
    double quantityDisagreement = 0.0;
    double allocationDisagreement = 0.0;
    double exchange = 0.0;
    double shift = 0.0;
    std::vector<TypeAgreement> perType;

    // Three maps, with the initial map.
    bool withInitial = false;
    OutcomeCounts outcomeCounts;
    std::optional<double> figureOfMerit;
    double nullAgreement = 0.0; // the initial map against the reference
    std::vector<TransitionFigures> transitions;

    std::vector<BlockAgreement> resolutions;

    // The warnings about the maps read.
    std::vector<std::string> warnings;
    // The files read, and with a study those its runs read, as paths: what
    // an output must not replace.
    std::vector<std::string> inputFiles;

    // The table, the JSON and the CSV per type as orvane-compare writes them.
    std::string table;
    std::string json;
    std::string csv;

    // With CompareOptions::outcomeMap.
    OutcomeGrid outcomes;
    std::shared_ptr<const CompareGrid> grid;
};

// Reads the maps and compares them. Throws StudyError on a map that is
// missing or faulty, naming it, on a cell value that is neither a type nor
// -9999 (with its row and column), and when no cell is compared.
CompareResult compare(const std::string& reference, const std::string& simulated,
                      const CompareOptions& options = {});

// Writes the outcome map of result as the maps compared are written: a
// GeoTIFF when file ends in .tif, else a text grid with the header of the
// maps; file is taken from the folder of the comparison. Throws StudyError
// naming the file and why when it cannot be written, and
// std::invalid_argument when the result holds no outcome map.
void writeOutcomeMap(const CompareResult& result, const std::string& file);

} // namespace orvane
