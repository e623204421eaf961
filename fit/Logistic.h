#pragma once

#include <Eigen/Dense>

#include <string>
#include <vector>

namespace orvane {

// A binomial logistic regression of y (0 or 1) on the columns of x and a
// constant, fitted by iteratively reweighted least squares (Newton's method
// on the log-likelihood, with step halving when a step lowers it).
//
// The columns are centred and scaled inside the fit for the conditioning of
// the normal equations; the coefficients and their covariance are given back
// for the raw columns, as the model applies them.
struct LogitFit {
    // False when the iterations did not settle or the data separate the two
    // classes; problem then says which. Coefficients of such a fit are not
    // estimates and must not be used.
    bool converged = false;
    std::string problem;
    // Of a converged fit: the cases whose fitted probability is numerically
    // 0 or 1 (|linear predictor| above 30), which a rare type far from its
    // drivers' range has without any separation; warning then says so.
    std::size_t extremeCases = 0;
    std::string warning;
    int iterations = 0;
    // coefficients[0] is the constant, coefficients[1 + j] that of column j;
    // standardErrors likewise, from the inverse of the Fisher information.
    std::vector<double> coefficients;
    std::vector<double> standardErrors;
    // The covariance of the coefficients in their order, row by row: the
    // inverse of the Fisher information, for the raw columns.
    std::vector<double> covariance;
    double logLikelihood = 0.0;
    double nullLogLikelihood = 0.0; // of the constant alone
    std::size_t cases = 0;

    // Akaike's information criterion: -2 log L + 2 (columns + 1).
    double aic() const { return -2.0 * logLikelihood + 2.0 * double(coefficients.size()); }
    // McFadden's pseudo-R squared: 1 - log L / log L0.
    double pseudoR2() const;
};

// Fits y on x (one row per case). Needs cases of both classes and columns
// that vary; otherwise the result is not converged and problem says why.
// Separation (complete or quasi-complete) is declared only when the fit
// shows it: the iterations do not settle, a coefficient growing from step
// to step while the log-likelihood of some cases goes to 0, or the
// information matrix becomes singular with such cases. A fit that settles
// has a finite estimate, whatever its fitted probabilities.
// start, when given, holds coefficients to start from (constant first, as
// the result holds them), such as those of a nearby fit; the estimate does
// not depend on it beyond the convergence tolerance.
LogitFit fitLogit(const Eigen::MatrixXd& x, const Eigen::VectorXd& y, const std::vector<double>* start = nullptr);

// The two-sided p value of a standard normal z.
double twoSidedP(double z);

} // namespace orvane
