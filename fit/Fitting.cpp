#include "fit/Fitting.h"

#include "fit/Logistic.h"
#include "fit/Roc.h"

#include <cmath>
#include <limits>

namespace orvane {

namespace {

void tell(const std::function<void(const std::string&)>& progress, const std::string& text)
{
    if (progress) progress(text);
}

// The fit of type on the given drivers over the sample.
LogitFit fitOn(const StudyMaps& maps, const std::vector<std::int32_t>& sample, const Eigen::VectorXd& y,
               const std::vector<int>& drivers)
{
    Eigen::MatrixXd x(Eigen::Index(sample.size()), Eigen::Index(drivers.size()));
    for (std::size_t j = 0; j < drivers.size(); ++j)
        for (std::size_t i = 0; i < sample.size(); ++i)
            x(Eigen::Index(i), Eigen::Index(j)) = double(driverValue(maps, drivers[j], sample[i]));
    return fitLogit(x, y);
}

// Stepwise selection by AIC from the constant alone: at each step every
// addition of a candidate and every removal of a chosen driver is tried,
// and the one with the lowest AIC is taken if it lowers the AIC; ties go to
// the lower driver number, a removal before an addition. Fits that do not
// converge are not taken.
std::vector<int> stepwise(const StudyMaps& maps, const std::vector<std::int32_t>& sample, const Eigen::VectorXd& y,
                          const std::vector<int>& candidates)
{
    std::vector<int> chosen;
    LogitFit current = fitOn(maps, sample, y, chosen);
    if (!current.converged) return chosen;
    double currentAic = current.aic();
    for (std::size_t step = 0; step < 2 * candidates.size() + 2; ++step) {
        std::vector<int> best;
        double bestAic = currentAic;
        auto consider = [&](std::vector<int> drivers) {
            const LogitFit trial = fitOn(maps, sample, y, drivers);
            if (trial.converged && trial.aic() < bestAic - 1e-9) {
                bestAic = trial.aic();
                best = std::move(drivers);
            }
        };
        for (std::size_t k = 0; k < chosen.size(); ++k) {
            std::vector<int> drivers = chosen;
            drivers.erase(drivers.begin() + std::ptrdiff_t(k));
            consider(drivers);
        }
        for (int driver : candidates) {
            bool in = false;
            for (int c : chosen) in = in || c == driver;
            if (in) continue;
            std::vector<int> drivers = chosen;
            drivers.insert(std::upper_bound(drivers.begin(), drivers.end(), driver), driver);
            consider(drivers);
        }
        if (bestAic >= currentAic - 1e-9) break;
        chosen = best;
        currentAic = bestAic;
    }
    return chosen;
}

} // namespace

bool FitOutcome::allConverged() const
{
    for (const TypeFit& t : types)
        if (!t.converged) return false;
    return true;
}

float modelPredictor(const StudyMaps& maps, const TypeFit& fit, std::int32_t cell)
{
    float z = float(fit.constant);
    for (const TermEstimate& term : fit.terms) {
        const float product = float(term.coefficient) * driverValue(maps, term.driver, cell);
        z = z + product;
    }
    return z;
}

FitOutcome fitStudy(const StudyMaps& maps, const FitSettings& settings,
                    const std::function<void(const std::string&)>& progress)
{
    FitOutcome outcome;
    const ChangeableCells cells = changeableCells(maps, settings.candidates);
    outcome.changeableCells = cells.changeable;
    outcome.missingCells = cells.missing;
    outcome.usableCells = cells.usable.size();

    std::size_t count = settings.sampleSize;
    if (count == 0) count = std::min(cells.usable.size(), defaultSampleSize);
    outcome.requestedSample = count;
    if (settings.sampleSize > cells.usable.size())
        outcome.notes.push_back("a sample of " + std::to_string(settings.sampleSize) + " cells was asked for; all " +
                                std::to_string(cells.usable.size()) + " usable changeable cells are taken");
    if (cells.missing > 0)
        outcome.notes.push_back(std::to_string(cells.missing) +
                                " changeable cells left out: a candidate driver holds -9999 there");
    tell(progress, "drawing " + std::to_string(std::min(count, cells.usable.size())) + " of " +
                       std::to_string(cells.usable.size()) + " usable changeable cells");
    outcome.sample = drawSample(cells.usable, count, settings.seed);

    // Drivers without variance in the sample cannot enter an equation.
    for (int driver : settings.candidates) {
        bool varies = false;
        if (!outcome.sample.empty()) {
            const float first = driverValue(maps, driver, outcome.sample.front());
            for (std::int32_t cell : outcome.sample)
                if (driverValue(maps, driver, cell) != first) {
                    varies = true;
                    break;
                }
        }
        if (varies) outcome.drivers.push_back(driver);
        else outcome.notes.push_back("driver " + std::to_string(driver) + " dropped: no variance in the sample");
    }

    std::vector<std::size_t> presencesChangeable(std::size_t(maps.numLandUseTypes), 0);
    for (std::int32_t cell : cells.usable) ++presencesChangeable[std::size_t(landUseAt(maps, cell))];

    for (int type = 0; type < maps.numLandUseTypes; ++type) {
        TypeFit fit;
        fit.type = type;
        fit.presencesChangeable = presencesChangeable[std::size_t(type)];
        if (fit.presencesChangeable == 0 || fit.presencesChangeable == cells.usable.size()) {
            fit.fittable = false;
            fit.problem = fit.presencesChangeable == 0 ? "no changeable cell holds the type"
                                                       : "every changeable cell holds the type";
            fit.auc = fit.pseudoR2 = fit.aic = std::numeric_limits<double>::quiet_NaN();
            outcome.types.push_back(fit);
            continue;
        }
        tell(progress, "fitting land-use type " + std::to_string(type));
        Eigen::VectorXd y(Eigen::Index(outcome.sample.size()));
        for (std::size_t i = 0; i < outcome.sample.size(); ++i) {
            const bool present = landUseAt(maps, outcome.sample[i]) == type;
            y[Eigen::Index(i)] = present ? 1.0 : 0.0;
            if (present) ++fit.presencesInSample;
        }
        const std::vector<int> drivers = settings.selection == Selection::all
                                             ? outcome.drivers
                                             : stepwise(maps, outcome.sample, y, outcome.drivers);
        const LogitFit logit = fitOn(maps, outcome.sample, y, drivers);
        fit.converged = logit.converged;
        fit.problem = logit.problem;
        fit.iterations = logit.iterations;
        fit.constant = logit.coefficients[0];
        fit.constantStandardError = logit.standardErrors[0];
        for (std::size_t j = 0; j < drivers.size(); ++j) {
            TermEstimate term;
            term.driver = drivers[j];
            term.coefficient = logit.coefficients[j + 1];
            term.standardError = logit.standardErrors[j + 1];
            term.z = term.standardError > 0.0 ? term.coefficient / term.standardError : 0.0;
            term.p = twoSidedP(term.z);
            fit.terms.push_back(term);
        }
        fit.pseudoR2 = logit.pseudoR2();
        fit.aic = logit.aic();
        fit.auc = std::numeric_limits<double>::quiet_NaN();
        if (fit.converged) {
            std::vector<float> scores(cells.usable.size());
            std::vector<std::uint8_t> present(cells.usable.size());
            for (std::size_t i = 0; i < cells.usable.size(); ++i) {
                scores[i] = modelPredictor(maps, fit, cells.usable[i]);
                present[i] = landUseAt(maps, cells.usable[i]) == type ? 1 : 0;
            }
            fit.auc = rocArea(scores, present);
        }
        outcome.types.push_back(fit);
    }
    return outcome;
}

} // namespace orvane
