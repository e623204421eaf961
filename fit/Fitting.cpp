#include "fit/Fitting.h"

#include "fit/Logistic.h"
#include "fit/Roc.h"
#include "model/Threads.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include <algorithm>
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

// The score (Rao) statistic of adding each candidate column to the fit
// whose predictor is eta on the columns chosen: U^2 / V, with U = x'(y - p)
// and V = x'Wx - c' I^-1 c, c = Z'Wx, I = Z'WZ, Z the constant and the chosen
// columns. The columns are centred and scaled, which leaves the statistic
// as it is and keeps the sums well conditioned. -1 for a column already
// chosen or one that adds nothing.
std::vector<double> scoreStatistics(const Eigen::MatrixXd& scaled, const Eigen::VectorXd& y, const Eigen::VectorXd& eta,
                                    const std::vector<std::size_t>& chosen)
{
    const Eigen::Index n = scaled.rows();
    Eigen::VectorXd residual(n), w(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double p = 1.0 / (1.0 + std::exp(-eta[i]));
        residual[i] = y[i] - p;
        w[i] = p * (1.0 - p);
    }
    Eigen::MatrixXd z(n, Eigen::Index(chosen.size()) + 1);
    z.col(0).setOnes();
    for (std::size_t j = 0; j < chosen.size(); ++j) z.col(Eigen::Index(j) + 1) = scaled.col(Eigen::Index(chosen[j]));
    const Eigen::MatrixXd weighted = z.transpose() * w.asDiagonal();
    const Eigen::LDLT<Eigen::MatrixXd> information(weighted * z);
    std::vector<double> statistics(std::size_t(scaled.cols()), -1.0);
    for (Eigen::Index j = 0; j < scaled.cols(); ++j) {
        if (std::find(chosen.begin(), chosen.end(), std::size_t(j)) != chosen.end()) continue;
        const auto x = scaled.col(j);
        const double u = x.dot(residual);
        const Eigen::VectorXd c = weighted * x;
        const double v = x.cwiseProduct(w).dot(x) - c.dot(information.solve(c));
        if (v > 1e-9 * double(n)) statistics[std::size_t(j)] = u * u / v;
    }
    return statistics;
}

// The predictor of a fit at the sample cells.
Eigen::VectorXd predictorOf(const LogitFit& fit, const Eigen::MatrixXd& raw, const std::vector<std::size_t>& columns)
{
    Eigen::VectorXd eta = Eigen::VectorXd::Constant(raw.rows(), fit.coefficients[0]);
    for (std::size_t j = 0; j < columns.size(); ++j) eta += fit.coefficients[j + 1] * raw.col(Eigen::Index(columns[j]));
    return eta;
}

// The fit on the given columns, started from the estimate of a fit on
// others (its coefficients where the columns are the same, 0 elsewhere).
LogitFit fitColumns(const Eigen::MatrixXd& raw, const Eigen::VectorXd& y, const std::vector<std::size_t>& columns,
                    const LogitFit* near = nullptr, const std::vector<std::size_t>* nearColumns = nullptr)
{
    Eigen::MatrixXd x(raw.rows(), Eigen::Index(columns.size()));
    for (std::size_t j = 0; j < columns.size(); ++j) x.col(Eigen::Index(j)) = raw.col(Eigen::Index(columns[j]));
    if (!near || !nearColumns) return fitLogit(x, y);
    std::vector<double> start(columns.size() + 1, 0.0);
    start[0] = near->coefficients[0];
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (std::size_t i = 0; i < nearColumns->size(); ++i)
            if ((*nearColumns)[i] == columns[j]) start[j + 1] = near->coefficients[i + 1];
    return fitLogit(x, y, &start);
}

// Stepwise selection from the model with every candidate. Each step first
// tries to remove the chosen driver with the smallest Wald statistic, when
// that statistic is below twice the critical likelihood-ratio statistic of
// a removal, and removes it when the likelihood-ratio statistic of the
// removal is below that critical value; when it does not, the step tries
// to add the left-out driver with the largest score statistic (ties to the
// lower driver number) and adds it when the likelihood-ratio statistic of
// the addition exceeds the critical value of an addition. The selection
// ends when a step changes nothing. When the model with every candidate
// cannot be fitted (collinear drivers, separation), the steps start from
// the constant alone. Every fit is a full maximum-likelihood fit; only the
// order of the trials comes from the Wald and score statistics.
//
// By AIC, both critical values are 2: a change of one term lowers the AIC
// exactly when the likelihood-ratio statistic moves by more than 2. By the
// likelihood-ratio test they are the chi-square (1 degree of freedom)
// quantiles of p-enter and p-remove.
struct StepRule {
    double enter = 2.0;
    double remove = 2.0;
};

// The x with P(chi-square(1) > x) = p, by bisection.
double chiSquareQuantile(double p)
{
    double low = 0.0, high = 1000.0;
    for (int i = 0; i < 200; ++i) {
        const double middle = 0.5 * (low + high);
        if (twoSidedP(std::sqrt(middle)) > p) low = middle;
        else high = middle;
    }
    return 0.5 * (low + high);
}

StepRule stepRule(const FitSettings& settings)
{
    StepRule rule;
    if (settings.selection == Selection::likelihoodRatio) {
        rule.enter = chiSquareQuantile(settings.pEnter);
        rule.remove = chiSquareQuantile(settings.pRemove);
    }
    return rule;
}

std::vector<int> stepwise(const StudyMaps& maps, const std::vector<std::int32_t>& sample, const Eigen::VectorXd& y,
                          const std::vector<int>& candidates, const StepRule& rule)
{
    const Eigen::Index n = Eigen::Index(sample.size());
    Eigen::MatrixXd raw(n, Eigen::Index(candidates.size()));
    for (std::size_t j = 0; j < candidates.size(); ++j)
        for (std::size_t i = 0; i < sample.size(); ++i)
            raw(Eigen::Index(i), Eigen::Index(j)) = double(driverValue(maps, candidates[j], sample[i]));
    Eigen::MatrixXd scaled = raw;
    for (Eigen::Index j = 0; j < scaled.cols(); ++j) {
        const double mean = scaled.col(j).mean();
        scaled.col(j).array() -= mean;
        const double sd = std::sqrt(scaled.col(j).squaredNorm() / double(n));
        if (sd > 0.0) scaled.col(j) /= sd;
    }

    std::vector<std::size_t> chosen;
    for (std::size_t j = 0; j < candidates.size(); ++j) chosen.push_back(j);
    LogitFit current = fitColumns(raw, y, chosen);
    if (!current.converged) {
        chosen.clear();
        current = fitColumns(raw, y, chosen);
        if (!current.converged) return {};
    }

    auto tryRemoval = [&]() {
        if (chosen.empty()) return false;
        std::size_t weakest = 0;
        double smallest = -1.0;
        for (std::size_t j = 0; j < chosen.size(); ++j) {
            const double se = current.standardErrors[j + 1];
            const double wald = se > 0.0 ? std::pow(current.coefficients[j + 1] / se, 2) : 0.0;
            if (smallest < 0.0 || wald < smallest) {
                smallest = wald;
                weakest = j;
            }
        }
        if (!(smallest < 2.0 * rule.remove)) return false;
        std::vector<std::size_t> fewer = chosen;
        fewer.erase(fewer.begin() + std::ptrdiff_t(weakest));
        LogitFit removed = fitColumns(raw, y, fewer, &current, &chosen);
        if (!removed.converged || !(2.0 * (current.logLikelihood - removed.logLikelihood) < rule.remove - 1e-9))
            return false;
        chosen = std::move(fewer);
        current = removed;
        return true;
    };
    auto tryAddition = [&]() {
        if (chosen.size() == candidates.size()) return false;
        const std::vector<double> statistics = scoreStatistics(scaled, y, predictorOf(current, raw, chosen), chosen);
        std::size_t best = statistics.size();
        for (std::size_t j = 0; j < statistics.size(); ++j)
            if (statistics[j] >= 0.0 && (best == statistics.size() || statistics[j] > statistics[best])) best = j;
        if (best == statistics.size()) return false;
        std::vector<std::size_t> more = chosen;
        more.insert(std::upper_bound(more.begin(), more.end(), best), best);
        LogitFit added = fitColumns(raw, y, more, &current, &chosen);
        if (!added.converged || !(2.0 * (added.logLikelihood - current.logLikelihood) > rule.enter + 1e-9))
            return false;
        chosen = std::move(more);
        current = added;
        return true;
    };
    // Every step lowers the AIC, so no model comes twice; the bound only
    // guards against a loop of rounding.
    for (std::size_t step = 0; step < 8 * candidates.size() + 8; ++step)
        if (!tryRemoval() && !tryAddition()) break;
    std::vector<int> drivers;
    for (std::size_t j : chosen) drivers.push_back(candidates[j]);
    return drivers;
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

namespace {

// The seed of the balanced draw of a type: the seed of the run mixed with
// the type (splitmix64), so that the types draw apart.
std::uint64_t typeSeed(std::uint64_t seed, int type)
{
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * std::uint64_t(type + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TypeFit fitType(const StudyMaps& maps, const FitSettings& settings, const std::vector<std::int32_t>& usable,
                const std::vector<std::int32_t>& drawn, const std::vector<int>& candidates, int type,
                std::size_t presencesChangeable)
{
    TypeFit fit;
    fit.type = type;
    fit.presencesChangeable = presencesChangeable;
    fit.auc = fit.pseudoR2 = fit.aic = std::numeric_limits<double>::quiet_NaN();
    if (fit.presencesChangeable == 0 || fit.presencesChangeable == usable.size()) {
        fit.fittable = false;
        fit.problem = fit.presencesChangeable == 0 ? "no changeable cell holds the type"
                                                   : "every changeable cell holds the type";
        const double present = double(fit.presencesChangeable) + 0.5;
        const double absent = double(usable.size() - fit.presencesChangeable) + 0.5;
        fit.constant = std::log(present / absent);
        return fit;
    }
    std::vector<std::int32_t> sample = drawn;
    if (settings.balanced) {
        std::vector<bool> present(drawn.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) present[i] = landUseAt(maps, drawn[i]) == type;
        sample = balancedSample(drawn, present, typeSeed(settings.seed, type));
    }
    fit.sampleCells = sample.size();
    Eigen::VectorXd y(Eigen::Index(sample.size()));
    for (std::size_t i = 0; i < sample.size(); ++i) {
        const bool present = landUseAt(maps, sample[i]) == type;
        y[Eigen::Index(i)] = present ? 1.0 : 0.0;
        if (present) ++fit.presencesInSample;
    }
    const std::vector<int> drivers =
        settings.selection == Selection::all ? candidates : stepwise(maps, sample, y, candidates, stepRule(settings));
    const LogitFit logit = fitOn(maps, sample, y, drivers);
    fit.converged = logit.converged;
    fit.problem = logit.problem;
    fit.warning = logit.warning;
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
    if (!fit.converged) return fit;
    fit.covariance = logit.covariance;
    fit.pseudoR2 = logit.pseudoR2();
    fit.aic = logit.aic();
    std::vector<float> scores(usable.size());
    std::vector<std::uint8_t> present(usable.size());
    for (std::size_t i = 0; i < usable.size(); ++i) {
        scores[i] = modelPredictor(maps, fit, usable[i]);
        present[i] = landUseAt(maps, usable[i]) == type ? 1 : 0;
    }
    fit.auc = rocArea(scores, present);
    if (settings.rocCurves) {
        // Thinned: a point where either rate moved by 1 / rocCurvePoints.
        const std::vector<RocPoint> full = rocCurve(scores, present);
        const double step = 1.0 / double(rocCurvePoints);
        for (std::size_t i = 0; i < full.size(); ++i) {
            const bool last = i + 1 == full.size();
            if (i == 0 || last || full[i].falsePositiveRate - fit.curve.back().falsePositiveRate >= step ||
                full[i].truePositiveRate - fit.curve.back().truePositiveRate >= step)
                fit.curve.push_back(full[i]);
        }
    }
    return fit;
}

} // namespace

namespace {

std::string fixedText(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The warnings on pairs of drivers that move together in the sample and on
// drivers that the others explain: |Pearson r| above correlationLimit, and
// a variance inflation factor (the diagonal of the inverse correlation
// matrix) above vifLimit.
void collinearityWarnings(const StudyMaps& maps, const FitSettings& settings, FitOutcome& outcome)
{
    const std::string& name = settings.variableName;
    const std::size_t k = outcome.drivers.size();
    const Eigen::Index n = Eigen::Index(outcome.sample.size());
    if (k < 2 || n < 2) return;
    Eigen::MatrixXd scaled(n, Eigen::Index(k));
    for (std::size_t j = 0; j < k; ++j) {
        for (Eigen::Index i = 0; i < n; ++i)
            scaled(i, Eigen::Index(j)) = double(driverValue(maps, outcome.drivers[j], outcome.sample[std::size_t(i)]));
        auto column = scaled.col(Eigen::Index(j));
        column.array() -= column.mean();
        column /= column.norm();
    }
    const Eigen::MatrixXd correlation = scaled.transpose() * scaled;
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = a + 1; b < k; ++b) {
            const double r = correlation(Eigen::Index(a), Eigen::Index(b));
            if (std::fabs(r) > correlationLimit)
                outcome.warnings.push_back(name + "s " + std::to_string(outcome.drivers[a]) + " and " +
                                           std::to_string(outcome.drivers[b]) + ": Pearson r " +
                                           fixedText("%.3f", r));
        }
    const Eigen::LDLT<Eigen::MatrixXd> solver(correlation);
    const bool singular = solver.info() != Eigen::Success || !solver.isPositive() || solver.rcond() < 1e-12;
    if (singular && settings.variablesSumToOne) {
        outcome.warnings.push_back(
            "neighbourhood layers: variance inflation factors infinite, by construction: each layer is the share of its type "
                   "around the cell divided by the type's share of the map, so that, weighted by those shares, the "
                   "layers of types with the same kernel sum to one in every cell");
        return;
    }
    const Eigen::MatrixXd inverse =
        singular ? Eigen::MatrixXd() : Eigen::MatrixXd(solver.solve(Eigen::MatrixXd::Identity(Eigen::Index(k), Eigen::Index(k))));
    for (std::size_t j = 0; j < k; ++j) {
        const double vif = singular ? std::numeric_limits<double>::infinity() : inverse(Eigen::Index(j), Eigen::Index(j));
        if (vif > vifLimit)
            outcome.warnings.push_back(name + " " + std::to_string(outcome.drivers[j]) + ": variance inflation factor " +
                                       (std::isfinite(vif) ? fixedText("%.1f", vif) : std::string("infinite")));
    }
}

} // namespace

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
    if (settings.minDistance > 0.0) {
        outcome.sample =
            drawSpacedSample(cells.usable, count, settings.seed, maps.numRows, maps.numCols, settings.minDistance);
        if (outcome.sample.size() < std::min(count, cells.usable.size()))
            outcome.notes.push_back("only " + std::to_string(outcome.sample.size()) + " cells lie " +
                                    fixedText("%g", settings.minDistance) + " cells or more apart; the sample holds them");
    } else {
        outcome.sample = drawSample(cells.usable, count, settings.seed);
    }
    if (settings.balanced)
        outcome.notes.push_back("each type is fitted on as many absences as presences: its constant is that of a "
                                "share of one half");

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
        else outcome.notes.push_back(settings.variableName + " " + std::to_string(driver) + " dropped: no variance in the sample");
    }

    collinearityWarnings(maps, settings, outcome);

    std::vector<std::size_t> presencesChangeable(std::size_t(maps.numLandUseTypes), 0);
    for (std::int32_t cell : cells.usable) ++presencesChangeable[std::size_t(landUseAt(maps, cell))];

    // The types are fitted on the threads the settings give; each type's
    // result depends only on the sample, so the outcome is the same for any
    // number of threads.
    outcome.types.resize(std::size_t(maps.numLandUseTypes));
    tell(progress, "fitting " + std::to_string(maps.numLandUseTypes) + " land-use types");
    std::atomic<int> nextType{0};
    auto work = [&]() {
        for (int type = nextType++; type < maps.numLandUseTypes; type = nextType++)
            outcome.types[std::size_t(type)] =
                fitType(maps, settings, cells.usable, outcome.sample, outcome.drivers, type,
                        presencesChangeable[std::size_t(type)]);
    };
    const int threadCount = settings.threads >= 1 ? settings.threads : defaultThreadCount();
    const int threads = std::max(1, std::min(threadCount, maps.numLandUseTypes));
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    return outcome;
}

} // namespace orvane
