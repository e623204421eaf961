#pragma once

// The location regressions of a study (alloc1.reg), and with them those of
// the neighbourhood layers (alloc2.reg), fitted from its maps: per land-use
// type a logistic regression of its presence on the driving factors over
// the cells an allocation can change.
//
//   const orvane::Study study("examples/basic");
//   orvane::FitOptions options;
//   options.sample = 100000;
//   const orvane::FitResult result = orvane::fit(study, options);
//   for (const orvane::FittedType& type : result.locations.types) ...
//
// The result holds the figures and the texts orvane-fit writes: the
// regression files, the report, the JSON and the sample as CSV. A call
// writes no file.

#include "orvane/orvane.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// How the drivers of each type's equation are chosen among the candidates.
enum class SelectionRule {
    aic, // stepwise by AIC from the model with every candidate
    lr,  // stepwise by the likelihood-ratio test, with pEnter and pRemove
    all, // every candidate that varies in the sample
};

struct FitOptions {
    // The maps, relative to the study folder unless absolute.
    std::string landUse = "cov_all.0";
    std::string region = "region.fil";
    // Cells to draw; 0: all, or 100000 when there are more.
    std::uint64_t sample = 0;
    // The seed of the draw: the same seed, the same result.
    std::uint64_t seed = 1;
    // Above 0: no two cells of the sample closer than this, in cells (at
    // most 1000).
    double minDistance = 0.0;
    // Each type fitted on as many absences as presences.
    bool balanced = false;
    SelectionRule selection = SelectionRule::aic;
    // The thresholds of SelectionRule::lr, between 0 and 1, pEnter no more
    // than pRemove.
    double pEnter = 0.05;
    double pRemove = 0.10;
    // The candidate driver numbers; none: every driver of the study.
    std::optional<std::vector<int>> drivers;
    // Types whose entries are copied unchanged from the study's alloc1.reg
    // (and alloc2.reg with neighbourhood) rather than fitted.
    std::vector<int> keep;
    // Also fit the neighbourhood regressions on the neighbourhood layers of
    // neighmat.txt and the land-use map, every type a candidate.
    bool neighbourhood = false;
    // Threads of the fits and of the layers; 0: ORVANE_THREADS, or the
    // cores. The result is the same for any count.
    int threads = 0;
    // Grids beyond the model's 1440 rows and 1070 columns, as far as memory
    // allows.
    bool largeGrids = false;
    // Keep the ROC curve of each type (FittedType::curve).
    bool rocCurves = false;
    // Give the sample as CSV text (FitResult::sampleCsv).
    bool sampleCsv = false;
    // When given, receives a line of text at each step of the work.
    std::function<void(const std::string&)> progress;
};

// One term of an equation: a driver (of the location regressions) or the
// neighbourhood layer of a type (of the neighbourhood regressions).
struct FitTerm {
    int variable = 0;
    std::string name; // "driver 2", "neighbourhood of type 1"
    double coefficient = 0.0;
    double standardError = 0.0;
    double z = 0.0;
    double p = 0.0;
};

struct RocCurvePoint {
    double falsePositiveRate = 0.0;
    double truePositiveRate = 0.0;
};

// The entry of a type in the regression file written.
struct RegressionEntry {
    double constant = 0.0;
    // As the file holds them: floats.
    std::vector<float> coefficients;
    std::vector<int> variables;
};

// What the fit of one land-use type gives.
struct FittedType {
    int type = 0;
    std::string name; // from types.csv, or "type N"
    // False when the type holds no changeable cell, or every one: its entry
    // is then the constant alone.
    bool fittable = true;
    // True only for an estimate that may be used; problem says why not.
    bool converged = false;
    std::string problem;
    // Of a converged fit: what to look at; empty when nothing.
    std::string warning;
    double constant = 0.0;
    double constantStandardError = 0.0;
    std::vector<FitTerm> terms;
    // The covariance of the estimates, constant first then the terms in
    // their order, row by row: (1 + terms) x (1 + terms) figures; empty when
    // the fit did not converge.
    std::vector<double> covariance;
    std::size_t sampleCells = 0;
    std::size_t presencesInSample = 0;
    std::size_t presencesChangeable = 0;
    // Over all usable changeable cells, with the equation as the model
    // evaluates it.
    double auc = 0.0;
    double pseudoR2 = 0.0;
    double aic = 0.0;
    int iterations = 0;
    // With FitOptions::rocCurves, of a converged fit.
    std::vector<RocCurvePoint> curve;
    // Its entry is copied from the regression file as it stands
    // (FitOptions::keep).
    bool kept = false;
    // The fit has more terms than an equation of the model may hold.
    bool tooManyTerms = false;
    // Its entry in the regression file (the fit's equation, with its
    // coefficients as floats, the constant alone, or the entry kept); none
    // when the fit failed.
    std::optional<RegressionEntry> entry;
};

// The fits of one regression file.
struct FitFigures {
    std::size_t changeableCells = 0;
    // Changeable cells left out for a -9999 in a candidate.
    std::size_t missingCells = 0;
    std::size_t usableCells = 0;
    // The cells of the sample, as row and column from 0, in cell order.
    std::vector<int> sampleRows, sampleColumns;
    // The candidates that vary in the sample.
    std::vector<int> variables;
    std::vector<std::string> notes;
    // Strongly correlated pairs and high variance inflation factors.
    std::vector<std::string> warnings;
    std::vector<FittedType> types;
    // The types whose fit failed, and those whose equation has more than
    // maxTerms terms: either keeps the file from being written.
    std::vector<int> failedTypes, tooLongTypes;
    int maxTerms = 0;
};

struct FitResult {
    // The location regressions, alloc1.reg.
    FitFigures locations;
    // The neighbourhood regressions, alloc2.reg, with FitOptions::neighbourhood.
    std::optional<FitFigures> neighbourhood;
    // The regression files as orvane-fit writes them; empty when a type of
    // the file (or, with neighbourhood, of either file) keeps it from being
    // written.
    std::string regressionText;
    std::string neighbourhoodRegressionText;
    // The report, the JSON and the sample as orvane-fit writes them (the
    // sample with FitOptions::sampleCsv only).
    std::string report;
    std::string json;
    std::string sampleCsv;
};

// A study read for its fits, with the options checked against it: fit() in
// two steps, for a caller that looks at the study before the fits, which
// take the time.
class FitPreparation {
public:
    // Reads main.1, the maps and the driving factors (and with
    // neighbourhood, neighmat.txt and the layers). Throws StudyError on an
    // input that cannot be used, naming the file, and OptionError on an
    // option the study does not have.
    FitPreparation(const Study& study, FitOptions options);
    ~FitPreparation();
    FitPreparation(FitPreparation&&) noexcept;
    FitPreparation& operator=(FitPreparation&&) noexcept;

    int landUseTypes() const;
    int drivers() const;
    // The files a run of the study reads (main.1 and what it names, the
    // demand files, and the .prj beside each raster), and the maps of the
    // options, as paths: what an output must not replace.
    std::vector<std::string> inputFiles() const;
    // The fits. Throws StudyError when the entries to keep cannot be read.
    // Once only.
    FitResult fit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads the study and fits it, both steps of FitPreparation.
FitResult fit(const Study& study, const FitOptions& options = {});

} // namespace orvane
