#include "fit/Logistic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orvane {

namespace {

constexpr int maxIterations = 100;
constexpr int maxHalvings = 40;
// A fitted probability this close to 0 or 1 (|linear predictor| above 30)
// is numerically 0 or 1. Such cases are a sign of separation only when the
// iterations do not settle.
constexpr double extremePredictor = 30.0;
// Separation drives a coefficient without bound: over this many iterations
// the largest scaled coefficient grows by more than growthOfSeparation.
constexpr int growthWindow = 10;
constexpr double growthOfSeparation = 1.0;

} // namespace

double LogitFit::pseudoR2() const
{
    if (nullLogLikelihood == 0.0) return std::numeric_limits<double>::quiet_NaN();
    return 1.0 - logLikelihood / nullLogLikelihood;
}

double twoSidedP(double z) { return std::erfc(std::fabs(z) / std::sqrt(2.0)); }

LogitFit fitLogit(const Eigen::MatrixXd& x, const Eigen::VectorXd& y, const std::vector<double>* start)
{
    LogitFit fit;
    const Eigen::Index n = x.rows();
    const Eigen::Index k = x.cols();
    const Eigen::Index p = k + 1;
    fit.cases = std::size_t(n);
    fit.coefficients.assign(std::size_t(p), 0.0);
    fit.standardErrors.assign(std::size_t(p), 0.0);

    const double presences = y.sum();
    if (n == 0 || presences <= 0.0 || presences >= double(n)) {
        fit.problem = presences <= 0.0 ? "no presence in the sample" : "no absence in the sample";
        return fit;
    }
    const double share = presences / double(n);
    fit.nullLogLikelihood = presences * std::log(share) + (double(n) - presences) * std::log1p(-share);

    // The design with a constant column and centred, scaled columns.
    Eigen::VectorXd mean(k), scale(k);
    Eigen::MatrixXd z(n, p);
    z.col(0).setOnes();
    for (Eigen::Index j = 0; j < k; ++j) {
        mean[j] = x.col(j).mean();
        const double sd = std::sqrt((x.col(j).array() - mean[j]).square().sum() / double(n));
        if (!(sd > 0.0) || !std::isfinite(sd)) {
            fit.problem = "column " + std::to_string(j) + " does not vary";
            return fit;
        }
        scale[j] = sd;
        z.col(j + 1) = (x.col(j).array() - mean[j]) / sd;
    }

    // Columns that are linear combinations of the others (and the constant)
    // have no estimate of their own.
    if (k > 0) {
        // The correlation matrix of the columns has an eigenvalue near 0.
        Eigen::MatrixXd correlation = Eigen::MatrixXd::Zero(k, k);
        correlation.selfadjointView<Eigen::Lower>().rankUpdate(z.rightCols(k).transpose(), 1.0 / double(n));
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(correlation, Eigen::EigenvaluesOnly);
        if (eigen.info() != Eigen::Success || eigen.eigenvalues()[0] < 1e-10 * eigen.eigenvalues()[k - 1]) {
            fit.problem = "the information matrix is singular: the drivers are collinear";
            return fit;
        }
    }

    Eigen::VectorXd beta = Eigen::VectorXd::Zero(p);
    beta[0] = std::log(share / (1.0 - share));
    if (start && start->size() == std::size_t(p)) {
        // The same predictor on the scaled columns.
        beta[0] = (*start)[0];
        for (Eigen::Index j = 0; j < k; ++j) {
            beta[j + 1] = (*start)[std::size_t(j) + 1] * scale[j];
            beta[0] += (*start)[std::size_t(j) + 1] * mean[j];
        }
        if (!beta.allFinite()) {
            beta.setZero();
            beta[0] = std::log(share / (1.0 - share));
        }
    }
    Eigen::VectorXd eta = z * beta;
    Eigen::VectorXd mu(n), w(n), nextMu(n), nextW(n);
    // The log-likelihood at eta, with the fitted probabilities and the
    // weights there, in one pass: one exponential and one logarithm a case.
    auto evaluate = [&](const Eigen::VectorXd& at, Eigen::VectorXd& probability, Eigen::VectorXd& weight) {
        double sum = 0.0;
        for (Eigen::Index i = 0; i < n; ++i) {
            const double e = std::exp(-std::fabs(at[i]));
            const double q = at[i] >= 0.0 ? 1.0 / (1.0 + e) : e / (1.0 + e);
            probability[i] = q;
            weight[i] = q * (1.0 - q);
            sum += y[i] * at[i] - (std::max(at[i], 0.0) + std::log1p(e));
        }
        return sum;
    };
    double logLik = evaluate(eta, mu, w);
    Eigen::MatrixXd information(p, p);
    Eigen::MatrixXd weighted(n, p);

    auto extremeCells = [&]() {
        std::size_t count = 0;
        for (Eigen::Index i = 0; i < n; ++i)
            if (std::fabs(eta[i]) > extremePredictor) ++count;
        return count;
    };
    auto separationText = [&](std::size_t count) {
        return "complete or quasi-complete separation: fitted probability 0 or 1 in " + std::to_string(count) +
               " cells";
    };

    // Z'WZ at the current weights.
    auto computeInformation = [&]() {
        weighted = z.array().colwise() * w.array();
        information.noalias() = z.transpose() * weighted;
    };

    // The largest scaled coefficient after each iteration.
    std::vector<double> largest;
    bool settled = false;
    for (int iteration = 1; iteration <= maxIterations && !settled; ++iteration) {
        fit.iterations = iteration;
        computeInformation();
        const Eigen::VectorXd score = z.transpose() * (y - mu);
        Eigen::LDLT<Eigen::MatrixXd> solver(information);
        if (solver.info() != Eigen::Success || !solver.isPositive() || solver.rcond() < 1e-14) {
            const std::size_t extreme = extremeCells();
            fit.problem = extreme > 0 ? separationText(extreme)
                                      : "the information matrix is singular: the drivers are collinear";
            return fit;
        }
        const Eigen::VectorXd step = solver.solve(score);
        double factor = 1.0;
        Eigen::VectorXd next = beta + step;
        Eigen::VectorXd nextEta = z * next;
        double nextLogLik = evaluate(nextEta, nextMu, nextW);
        for (int h = 0; h < maxHalvings && !(nextLogLik >= logLik - 1e-12 * std::fabs(logLik)); ++h) {
            factor *= 0.5;
            next = beta + factor * step;
            nextEta = z * next;
            nextLogLik = evaluate(nextEta, nextMu, nextW);
        }
        // The full Newton step, not the one halved: under separation the
        // step along the separating direction stays large while the gain
        // of the log-likelihood vanishes, and a halved step must not pass
        // for a settled one.
        const double change = std::max(step.cwiseAbs().maxCoeff(), (factor * step).cwiseAbs().maxCoeff());
        const double gain = nextLogLik - logLik;
        beta = next;
        eta.swap(nextEta);
        mu.swap(nextMu);
        w.swap(nextW);
        logLik = nextLogLik;
        largest.push_back(beta.cwiseAbs().maxCoeff());
        settled = change < 1e-9 * (1.0 + beta.cwiseAbs().maxCoeff()) &&
                  std::fabs(gain) < 1e-10 * (1.0 + std::fabs(logLik));
    }
    fit.logLikelihood = logLik;

    const std::size_t extreme = extremeCells();
    if (!settled) {
        fit.problem = "no convergence in " + std::to_string(maxIterations) + " iterations";
        const bool growing = largest.size() > std::size_t(growthWindow) &&
                             largest.back() > largest[largest.size() - 1 - growthWindow] + growthOfSeparation;
        if (extreme > 0 && growing) fit.problem += " (" + separationText(extreme) + ")";
        return fit;
    }
    // A settled fit has a finite estimate: its fitted probabilities of 0 or
    // 1 are those of cells far from the others, not a separation.
    fit.extremeCases = extreme;
    if (extreme > 0)
        fit.warning = "fitted probability numerically 0 or 1 in " + std::to_string(extreme) + " of " +
                      std::to_string(n) + " cells";

    // The covariance of the scaled coefficients is the inverse of the
    // information at the estimate; the raw coefficients are T beta with
    //   raw constant = b0 - sum b_j mean_j / scale_j,  raw b_j = b_j / scale_j.
    computeInformation();
    Eigen::LDLT<Eigen::MatrixXd> solver(information);
    if (solver.info() != Eigen::Success || !solver.isPositive()) {
        fit.problem = "the information matrix is singular at the estimate";
        return fit;
    }
    const Eigen::MatrixXd covariance = solver.solve(Eigen::MatrixXd::Identity(p, p));
    Eigen::MatrixXd t = Eigen::MatrixXd::Zero(p, p);
    t(0, 0) = 1.0;
    for (Eigen::Index j = 0; j < k; ++j) {
        t(0, j + 1) = -mean[j] / scale[j];
        t(j + 1, j + 1) = 1.0 / scale[j];
    }
    const Eigen::VectorXd raw = t * beta;
    const Eigen::MatrixXd rawCovariance = t * covariance * t.transpose();
    for (Eigen::Index j = 0; j < p; ++j) {
        fit.coefficients[std::size_t(j)] = raw[j];
        fit.standardErrors[std::size_t(j)] = std::sqrt(rawCovariance(j, j));
    }
    // Symmetric as the covariance is, whatever the rounding of T C T'; the
    // diagonal, of the standard errors, stays as it is.
    fit.covariance.resize(std::size_t(p * p));
    for (Eigen::Index i = 0; i < p; ++i)
        for (Eigen::Index j = 0; j < p; ++j)
            fit.covariance[std::size_t(i * p + j)] = (rawCovariance(i, j) + rawCovariance(j, i)) / 2.0;
    fit.converged = true;
    return fit;
}

} // namespace orvane
