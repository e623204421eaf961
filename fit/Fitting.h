#pragma once

#include "fit/Roc.h"
#include "fit/Sample.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

// How the drivers of each type's equation are chosen among the candidates.
enum class Selection {
    all,         // every candidate that varies in the sample
    stepwiseAic, // by AIC from the model with every candidate: each step
                 // removes the driver with the smallest Wald statistic
                 // (when below 4) if that lowers the AIC, or else adds the
                 // left-out driver with the largest score statistic if that
                 // lowers the AIC, until a step changes nothing
    likelihoodRatio, // the same steps, a driver added when the likelihood-
                     // ratio test of its addition gives p below pEnter and
                     // removed when that of its removal gives p above pRemove
};

struct FitSettings {
    // Driver numbers that may enter an equation, ascending.
    std::vector<int> candidates;
    Selection selection = Selection::stepwiseAic;
    // Cells to draw; 0 takes the default (all, or defaultSampleSize when
    // there are more usable cells).
    std::size_t sampleSize = 0;
    std::uint64_t seed = 1;
    // The thresholds of Selection::likelihoodRatio; pEnter <= pRemove.
    double pEnter = 0.05;
    double pRemove = 0.10;
    // Above 0: no two cells of the sample closer than this, in cells.
    double minDistance = 0.0;
    // Each type fitted on as many absences as presences of the sample.
    bool balanced = false;
    // What the variables are called in the notes and warnings ("driver",
    // "neighbourhood layer"): variable N of the maps is "driver N".
    std::string variableName = "driver";
    // The variables, weighted by fixed shares, sum to one in every cell by
    // construction (the neighbourhood layers of types that share a kernel):
    // their infinite variance inflation factors are then said once, with
    // the reason, not as a warning per variable.
    bool variablesSumToOne = false;
    // Keep the ROC curve of each type (at most rocCurvePoints points).
    bool rocCurves = false;
    // The types are fitted on up to this many threads; 0: the default count
    // (model/Threads.h). The outcome is the same for any number.
    int threads = 0;
};

inline constexpr std::size_t rocCurvePoints = 2000;

inline constexpr std::size_t defaultSampleSize = 100000;
inline constexpr double correlationLimit = 0.8;
inline constexpr double vifLimit = 10.0;

struct TermEstimate {
    int driver = 0;
    double coefficient = 0.0;
    double standardError = 0.0;
    double z = 0.0;
    double p = 0.0;
};

// The equation of one land-use type and how good it is.
struct TypeFit {
    int type = 0;
    // False when the type holds no changeable cell (or every one): there is
    // nothing to fit. Its entry is then the constant alone: the log-odds of
    // half a cell among the usable changeable cells (of all but half a cell
    // when the type holds every one), so that the type has the likelihood
    // of a type too rare (or too common) to be seen among them.
    bool fittable = true;
    // True only for an estimate that may be used; problem says why not.
    bool converged = false;
    std::string problem;
    // Of a converged fit: what to look at, such as cells whose fitted
    // probability is numerically 0 or 1; empty when nothing.
    std::string warning;
    double constant = 0.0;
    double constantStandardError = 0.0;
    std::vector<TermEstimate> terms;
    // The covariance of the constant and the terms, in that order, row by
    // row; of a converged fit.
    std::vector<double> covariance;
    std::size_t sampleCells = 0; // the cells of its fit
    std::size_t presencesInSample = 0;
    std::size_t presencesChangeable = 0;
    double auc = 0.0; // over all usable changeable cells
    std::vector<RocPoint> curve; // with FitSettings::rocCurves
    double pseudoR2 = 0.0;
    double aic = 0.0;
    int iterations = 0;
};

struct FitOutcome {
    std::size_t changeableCells = 0;
    std::size_t missingCells = 0; // changeable cells left out for a -9999 in a candidate
    std::size_t usableCells = 0;
    std::size_t requestedSample = 0;
    std::vector<std::int32_t> sample; // cell numbers, in cell order
    std::vector<int> drivers;         // the candidates that vary in the sample
    std::vector<std::string> notes;
    // Pairs of drivers with |Pearson r| above correlationLimit and drivers
    // with a variance inflation factor above vifLimit, in the sample.
    std::vector<std::string> warnings;
    std::vector<TypeFit> types;

    bool allConverged() const;
};

// Draws the sample and fits the equation of every type. progress, when
// given, receives a line of text at each step.
FitOutcome fitStudy(const StudyMaps& maps, const FitSettings& settings,
                    const std::function<void(const std::string&)>& progress = {});

// The linear predictor of an equation at a cell as the model computes it:
// the constant as a float, then each coefficient (a float, as alloc1.reg is
// read) times the driver value added in float, term by term.
float modelPredictor(const StudyMaps& maps, const TypeFit& fit, std::int32_t cell);

} // namespace orvane
