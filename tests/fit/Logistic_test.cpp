#include "fit/Logistic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Builds the design and the response from rows {x..., y}.
void split(const std::vector<std::vector<double>>& rows, Eigen::MatrixXd& x, Eigen::VectorXd& y)
{
    const Eigen::Index columns = Eigen::Index(rows.front().size()) - 1;
    x.resize(Eigen::Index(rows.size()), columns);
    y.resize(Eigen::Index(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (Eigen::Index j = 0; j < columns; ++j) x(Eigen::Index(i), j) = rows[i][std::size_t(j)];
        y[Eigen::Index(i)] = rows[i].back();
    }
}

// A 2 x 2 table: cases with x = 0 (a presences, b absences) and x = 1 (c
// presences, d absences). The logistic fit of a binary x has the closed form
// b0 = log(a / b), b1 = log(c / d) - log(a / b), se(b1) = sqrt(1/a + 1/b +
// 1/c + 1/d), se(b0) = sqrt(1/a + 1/b); the x values are shifted and scaled
// to check the transformation back to raw values.
struct TwoByTwo {
    int a, b, c, d;
    double low, high; // the two values of x
};

TEST(Logistic, TwoByTwoTablesHaveTheClosedForm)
{
    const TwoByTwo tables[] = {
        {10, 30, 25, 15, 0.0, 1.0},
        {3, 97, 40, 60, 0.0, 1.0},
        {50, 50, 50, 50, 100.0, 101.0},
        {7, 13, 19, 5, -2.5, 4.0},
        {200, 800, 20, 5, 1000.0, 1000.5},
    };
    for (const TwoByTwo& t : tables) {
        std::vector<std::vector<double>> rows;
        for (int i = 0; i < t.a; ++i) rows.push_back({t.low, 1});
        for (int i = 0; i < t.b; ++i) rows.push_back({t.low, 0});
        for (int i = 0; i < t.c; ++i) rows.push_back({t.high, 1});
        for (int i = 0; i < t.d; ++i) rows.push_back({t.high, 0});
        Eigen::MatrixXd x;
        Eigen::VectorXd y;
        split(rows, x, y);
        const LogitFit fit = fitLogit(x, y);
        SCOPED_TRACE(std::to_string(t.a) + " " + std::to_string(t.b) + " " + std::to_string(t.c) + " " +
                     std::to_string(t.d));
        ASSERT_TRUE(fit.converged) << fit.problem;
        EXPECT_EQ(fit.warning, "");
        const double width = t.high - t.low;
        const double slope = (std::log(double(t.c) / t.d) - std::log(double(t.a) / t.b)) / width;
        const double constant = std::log(double(t.a) / t.b) - slope * t.low;
        const double slopeSe = std::sqrt(1.0 / t.a + 1.0 / t.b + 1.0 / t.c + 1.0 / t.d) / width;
        EXPECT_NEAR(fit.coefficients[1], slope, 1e-9 * (1 + std::fabs(slope)));
        EXPECT_NEAR(fit.coefficients[0], constant, 1e-8 * (1 + std::fabs(constant)));
        EXPECT_NEAR(fit.standardErrors[1], slopeSe, 1e-9 * slopeSe);
        if (t.low == 0.0) {
            EXPECT_NEAR(fit.standardErrors[0], std::sqrt(1.0 / t.a + 1.0 / t.b), 1e-9);
        }
    }
}

TEST(Logistic, ConstantAloneGivesTheLogOddsAndNoGain)
{
    Eigen::MatrixXd x(8, 0);
    Eigen::VectorXd y(8);
    y << 1, 0, 0, 1, 0, 0, 0, 1;
    const LogitFit fit = fitLogit(x, y);
    ASSERT_TRUE(fit.converged);
    EXPECT_NEAR(fit.coefficients[0], std::log(3.0 / 5.0), 1e-12);
    EXPECT_NEAR(fit.pseudoR2(), 0.0, 1e-12);
    EXPECT_NEAR(fit.aic(), -2.0 * (3 * std::log(3.0 / 8) + 5 * std::log(5.0 / 8)) + 2.0, 1e-9);
}

// The estimate of a fit with several columns solves the score equations
// X'(y - p) = 0, and the reported standard errors are the square roots of
// the diagonal of the inverse of X'WX computed here on the raw values.
TEST(Logistic, EstimateSolvesTheScoreEquations)
{
    std::vector<std::vector<double>> rows;
    unsigned state = 12345;
    auto next = [&]() {
        state = state * 1103515245u + 12345u;
        return double((state >> 8) % 10000) / 10000.0;
    };
    for (int i = 0; i < 400; ++i) {
        const double a = next() * 10.0, b = next() * 3.0 - 1.0, c = next();
        const double p = 1.0 / (1.0 + std::exp(-(-1.0 + 0.3 * a - 1.2 * b + 0.5 * c)));
        rows.push_back({a, b, c, next() < p ? 1.0 : 0.0});
    }
    Eigen::MatrixXd x;
    Eigen::VectorXd y;
    split(rows, x, y);
    const LogitFit fit = fitLogit(x, y);
    ASSERT_TRUE(fit.converged) << fit.problem;
    Eigen::MatrixXd design(x.rows(), 4);
    design.col(0).setOnes();
    design.rightCols(3) = x;
    Eigen::VectorXd beta(4);
    for (int j = 0; j < 4; ++j) beta[j] = fit.coefficients[std::size_t(j)];
    const Eigen::VectorXd eta = design * beta;
    Eigen::VectorXd p(eta.size()), w(eta.size());
    for (Eigen::Index i = 0; i < eta.size(); ++i) {
        p[i] = 1.0 / (1.0 + std::exp(-eta[i]));
        w[i] = p[i] * (1.0 - p[i]);
    }
    const Eigen::VectorXd score = design.transpose() * (y - p);
    EXPECT_LT(score.cwiseAbs().maxCoeff(), 1e-8);
    const Eigen::MatrixXd information = design.transpose() * w.asDiagonal() * design;
    const Eigen::MatrixXd covariance = information.fullPivLu().inverse();
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(fit.standardErrors[std::size_t(j)], std::sqrt(covariance(j, j)),
                    1e-8 * std::sqrt(covariance(j, j)));
}

struct BadData {
    const char* name;
    std::vector<std::vector<double>> rows;
    const char* problem; // a part of the text of the problem
};

TEST(Logistic, FailuresAreReportedNotEstimated)
{
    const BadData cases[] = {
        {"complete separation", {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}, "separation"},
        {"quasi-complete separation",
         {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {4, 0}, {4, 1}},
         "separation"},
        {"no presence", {{1, 0}, {2, 0}, {3, 0}}, "no presence"},
        {"no absence", {{1, 1}, {2, 1}, {3, 1}}, "no absence"},
        {"a column that does not vary", {{2, 0}, {2, 1}, {2, 0}, {2, 1}}, "does not vary"},
    };
    for (const BadData& c : cases) {
        Eigen::MatrixXd x;
        Eigen::VectorXd y;
        split(c.rows, x, y);
        const LogitFit fit = fitLogit(x, y);
        EXPECT_FALSE(fit.converged) << c.name;
        EXPECT_NE(fit.problem.find(c.problem), std::string::npos) << c.name << ": " << fit.problem;
    }
}

// Cases far from the others along a driver get fitted probabilities that
// are numerically 0 or 1, yet the estimate is finite when the classes
// overlap: the fit converges, solves the score equations and warns.
TEST(Logistic, ProbabilitiesOfZeroWithoutSeparationAreEstimated)
{
    struct Far {
        const char* name;
        double constant, slope; // of the drawn log-odds
        double step;            // between successive x
        std::size_t extremeAtLeast;
    };
    const Far cases[] = {
        {"rare type at low x", 3.0, -2.0, 0.1, 300},
        {"common type, absent at high x", 6.0, -1.0, 0.1, 100},
        {"present at high x only", -60.0, 1.5, 0.125, 100},
    };
    for (const Far& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned state = 99;
        std::vector<std::vector<double>> rows;
        for (int i = 0; i < 500; ++i) {
            state = state * 1664525u + 1013904223u;
            const double u = double(state >> 8) / double(1u << 24);
            const double x = c.step * i;
            rows.push_back({x, u < 1.0 / (1.0 + std::exp(-(c.constant + c.slope * x))) ? 1.0 : 0.0});
        }
        Eigen::MatrixXd x;
        Eigen::VectorXd y;
        split(rows, x, y);
        const LogitFit fit = fitLogit(x, y);
        ASSERT_TRUE(fit.converged) << fit.problem;
        EXPECT_GE(fit.extremeCases, c.extremeAtLeast);
        EXPECT_NE(fit.warning.find("fitted probability numerically 0 or 1 in " + std::to_string(fit.extremeCases) +
                                   " of 500 cells"),
                  std::string::npos)
            << fit.warning;
        double score0 = 0.0, score1 = 0.0;
        for (Eigen::Index i = 0; i < x.rows(); ++i) {
            const double p = 1.0 / (1.0 + std::exp(-(fit.coefficients[0] + fit.coefficients[1] * x(i, 0))));
            score0 += y[i] - p;
            score1 += (y[i] - p) * x(i, 0);
        }
        EXPECT_LT(std::fabs(score0), 1e-8);
        EXPECT_LT(std::fabs(score1), 1e-7);
        EXPECT_GT(fit.standardErrors[1], 0.0);
        EXPECT_TRUE(std::isfinite(fit.standardErrors[1]));
    }
}

TEST(Logistic, CollinearColumnsAreReported)
{
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 20; ++i) rows.push_back({double(i), 2.0 * i + 1.0, double(i % 3 == 0)});
    Eigen::MatrixXd x;
    Eigen::VectorXd y;
    split(rows, x, y);
    const LogitFit fit = fitLogit(x, y);
    EXPECT_FALSE(fit.converged);
    EXPECT_NE(fit.problem.find("singular"), std::string::npos) << fit.problem;
}

TEST(Logistic, TwoSidedPOfTheNormal)
{
    const double cases[][2] = {{0.0, 1.0}, {1.959963984540054, 0.05}, {-1.959963984540054, 0.05}, {2.5758293035489, 0.01}};
    for (const auto& c : cases) EXPECT_NEAR(twoSidedP(c[0]), c[1], 1e-12) << c[0];
}

} // namespace
} // namespace orvane
