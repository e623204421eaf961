/*
 * Checks the fitting of a study against refits and counts made in the tests themselves, on a small
 * drawn study. DrawnMaps draws random driver layers, draws type 1 from a known logistic model and
 * fills a StudyMaps with pointers to its own grids. Each test builds its own DrawnMaps, may
 * overwrite layers or land use in place, and runs fitStudy with its own FitSettings. aicOf refits
 * one type with fitLogit on the outcome's sample. The tests then compare that refit, a
 * hand-counted ROC area, a Pearson r, sample balance, the ROC curve and dropped-driver notes with
 * what fitStudy reported.
 */
#include "fit/Fitting.h"
#include "fit/Logistic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace orvane {
namespace {

// A 40 x 50 study of two types and six drivers: type 1 depends on drivers
// 0, 1 and 2, drivers 3 to 5 are noise; a strip of fixed cells.
struct DrawnMaps {
    static constexpr int rows = 40;
    static constexpr int cols = 50;
    IntGrid region, landUse;
    FloatGrid layers[6];
    StudyMaps maps;

    // The fixed seed makes every DrawnMaps the same, so a test's expectations hold on every run.
    DrawnMaps()
    {
        std::mt19937 generator(77);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        region.allocate(rows, cols);
        landUse.allocate(rows, cols);
        for (FloatGrid& layer : layers) layer.allocate(rows, cols);
        for (int i = 0; i < rows * cols; ++i) {
            // Column 0 of every row gets -9998 and every other cell 0. The ROC test treats any
            // nonzero region cell as fixed, leaving 40 × 49 = 1960 changeable cells.
            region.data()[i] = i % cols == 0 ? -9998 : 0;
            // Driver d has mean 3d and unit spread; for example, driver 2 is centred on 6.
            for (int d = 0; d < 6; ++d) layers[d].data()[i] = 3.0f * d + normal(generator);
            // Each driver is centred on its mean, so at the means eta is 0.5, and a cell there is
            // type 1 with probability about 0.62.
            const double eta = 0.5 + 1.0 * (layers[0].data()[i] - 0.0) - 0.8 * (layers[1].data()[i] - 3.0) +
                               0.5 * (layers[2].data()[i] - 6.0);
            // Drivers 3 to 5 never enter eta, so they carry no signal.
            landUse.data()[i] = uniform(generator) < 1.0 / (1.0 + std::exp(-eta)) ? 1 : 0;
        }
        maps.numRows = rows;
        maps.numCols = cols;
        maps.numLandUseTypes = 2;
        // maps holds addresses of this object's own members, so later writes to layers or landUse
        // are what fitStudy sees.
        maps.region = &region;
        maps.landUse = &landUse;
        for (FloatGrid& layer : layers) maps.drivers.push_back(&layer);
    }
};

// Fits a model for whether a cell equals type, with one column per listed driver and one row per
// sampled cell. It records a test failure if the fit does not converge, but still returns that
// fit's AIC.
double aicOf(const StudyMaps& maps, const std::vector<std::int32_t>& sample, int type, const std::vector<int>& drivers)
{
    Eigen::MatrixXd x(Eigen::Index(sample.size()), Eigen::Index(drivers.size()));
    Eigen::VectorXd y(Eigen::Index(sample.size()));
    for (std::size_t i = 0; i < sample.size(); ++i) {
        y[Eigen::Index(i)] = landUseAt(maps, sample[i]) == type ? 1.0 : 0.0;
        for (std::size_t j = 0; j < drivers.size(); ++j)
            x(Eigen::Index(i), Eigen::Index(j)) = driverValue(maps, drivers[j], sample[i]);
    }
    const LogitFit fit = fitLogit(x, y);
    EXPECT_TRUE(fit.converged) << fit.problem;
    return fit.aic();
}

// The selection ends in a model that no single removal or addition
// improves, and keeps the drivers the types were drawn from.
TEST(Fitting, StepwiseEndsAtALocalMinimumOfTheAic)
{
    DrawnMaps drawn;
    FitSettings settings;
    settings.candidates = {0, 1, 2, 3, 4, 5};
    settings.selection = Selection::stepwiseAic;
    // The outcome's sample is reused below, so the refits see exactly the cells fitStudy fitted.
    const FitOutcome outcome = fitStudy(drawn.maps, settings);
    ASSERT_EQ(outcome.types.size(), 2u);
    for (const TypeFit& fit : outcome.types) {
        ASSERT_TRUE(fit.converged) << fit.problem;
        std::vector<int> chosen;
        for (const TermEstimate& term : fit.terms) chosen.push_back(term.driver);
        // Type 0 is the complement of type 1 in a two-type study, so both fits are expected to
        // keep drivers 0, 1 and 2.
        for (int d : {0, 1, 2}) EXPECT_NE(std::find(chosen.begin(), chosen.end(), d), chosen.end()) << d;
        const double aic = aicOf(drawn.maps, outcome.sample, fit.type, chosen);
        // The refit on the chosen drivers must reproduce the reported AIC, which ties fit.aic to
        // that set of drivers.
        EXPECT_NEAR(aic, fit.aic, 1e-6);
        // Each driver is toggled in turn: removed if chosen, added otherwise. No such neighbour
        // may have a lower AIC; the 1e-9 slack lets ties pass.
        for (int d = 0; d < 6; ++d) {
            std::vector<int> neighbour = chosen;
            auto at = std::find(neighbour.begin(), neighbour.end(), d);
            if (at != neighbour.end()) neighbour.erase(at);
            else neighbour.insert(std::upper_bound(neighbour.begin(), neighbour.end(), d), d);
            EXPECT_GE(aicOf(drawn.maps, outcome.sample, fit.type, neighbour), aic - 1e-9)
                << "type " << fit.type << ", driver " << d;
        }
    }
}

// By the likelihood-ratio test, every driver kept has a removal test with p
// at most p-remove and every driver left out an addition test with p at
// least p-enter; the tests here come from fits of their own.
TEST(Fitting, LikelihoodRatioSelectionMeetsItsThresholds)
{
    DrawnMaps drawn;
    struct Thresholds {
        double enter, remove;
    };
    // Each pair has p-remove above p-enter, ranging from strict to loose.
    for (const Thresholds& t : {Thresholds{0.05, 0.10}, Thresholds{0.001, 0.002}, Thresholds{0.3, 0.5}}) {
        FitSettings settings;
        settings.candidates = {0, 1, 2, 3, 4, 5};
        settings.selection = Selection::likelihoodRatio;
        settings.pEnter = t.enter;
        settings.pRemove = t.remove;
        const FitOutcome outcome = fitStudy(drawn.maps, settings);
        const TypeFit& fit = outcome.types[1];
        ASSERT_TRUE(fit.converged) << fit.problem;
        std::vector<int> chosen;
        for (const TermEstimate& term : fit.terms) chosen.push_back(term.driver);
        // This inverts AIC = -2 logLik + 2k, where k counts the drivers plus the constant. For 3
        // drivers, k = 4, so logLik = -(AIC - 8) / 2.
        const double logLik = -(aicOf(drawn.maps, outcome.sample, 1, chosen) - 2.0 * double(chosen.size() + 1)) / 2.0;
        for (int d = 0; d < 6; ++d) {
            std::vector<int> neighbour = chosen;
            auto at = std::find(neighbour.begin(), neighbour.end(), d);
            const bool in = at != neighbour.end();
            if (in) neighbour.erase(at);
            else neighbour.insert(std::upper_bound(neighbour.begin(), neighbour.end(), d), d);
            const double other =
                -(aicOf(drawn.maps, outcome.sample, 1, neighbour) - 2.0 * double(neighbour.size() + 1)) / 2.0;
            // Twice the log-likelihood difference has one degree of freedom, so its square root is
            // read against the normal. A statistic of 3.84 gives a root of 1.96 and p = 0.05. fabs
            // covers both directions, since removal lowers the log-likelihood and addition raises
            // it.
            const double p = twoSidedP(std::sqrt(std::fabs(2.0 * (logLik - other))));
            if (in) EXPECT_LE(p, t.remove + 1e-12) << "driver " << d << " kept";
            else EXPECT_GE(p, t.enter - 1e-12) << "driver " << d << " left out";
        }
    }
}

TEST(Fitting, SameResultOnAnyNumberOfThreads)
{
    DrawnMaps drawn;
    FitSettings settings;
    settings.candidates = {0, 1, 2, 3, 4, 5};
    // Seed and sample size are fixed, and only the thread count differs between the two runs.
    settings.sampleSize = 1200;
    settings.seed = 4;
    settings.threads = 1;
    const FitOutcome one = fitStudy(drawn.maps, settings);
    settings.threads = 3;
    const FitOutcome three = fitStudy(drawn.maps, settings);
    // Exact equality, not a tolerance: the sample and every estimate must be identical whatever
    // the thread count.
    EXPECT_EQ(one.sample, three.sample);
    ASSERT_EQ(one.types.size(), three.types.size());
    for (std::size_t t = 0; t < one.types.size(); ++t) {
        EXPECT_EQ(one.types[t].constant, three.types[t].constant);
        ASSERT_EQ(one.types[t].terms.size(), three.types[t].terms.size());
        for (std::size_t k = 0; k < one.types[t].terms.size(); ++k) {
            EXPECT_EQ(one.types[t].terms[k].driver, three.types[t].terms[k].driver);
            EXPECT_EQ(one.types[t].terms[k].coefficient, three.types[t].terms[k].coefficient);
            EXPECT_EQ(one.types[t].terms[k].standardError, three.types[t].terms[k].standardError);
        }
        EXPECT_EQ(one.types[t].auc, three.types[t].auc);
    }
}

// The ROC area of a fit is that of its equation over every usable
// changeable cell, not only the sample.
TEST(Fitting, RocAreaCoversAllChangeableCells)
{
    DrawnMaps drawn;
    FitSettings settings;
    settings.candidates = {0, 1, 2};
    settings.selection = Selection::all;
    // With 300 sampled cells out of 1960 changeable ones, an area over the sample alone would
    // differ from one over all cells.
    settings.sampleSize = 300;
    const FitOutcome outcome = fitStudy(drawn.maps, settings);
    const TypeFit& fit = outcome.types[1];
    ASSERT_TRUE(fit.converged);
    // Pairs of (presence, absence) over the changeable cells, counted here.
    std::vector<float> presences, absences;
    for (int i = 0; i < DrawnMaps::rows * DrawnMaps::cols; ++i) {
        // This skips column 0, the strip marked -9998.
        if (drawn.region.data()[i] != 0) continue;
        const float z = modelPredictor(drawn.maps, fit, i);
        (drawn.landUse.data()[i] == 1 ? presences : absences).push_back(z);
    }
    // The sorted absences let each presence count the absences below it by binary search.
    std::sort(absences.begin(), absences.end());
    double won = 0.0;
    for (float z : presences) {
        const auto low = std::lower_bound(absences.begin(), absences.end(), z);
        const auto high = std::upper_bound(absences.begin(), absences.end(), z);
        // Absences strictly below z count 1 and ties count a half. With absences {1, 2, 2, 3} and
        // z = 2, low is at index 1 and high at 3, adding 1 + 0.5 × 2 = 2.
        won += double(low - absences.begin()) + 0.5 * double(high - low);
    }
    // Here the counted cells number 1960.
    EXPECT_EQ(outcome.usableCells, presences.size() + absences.size());
    EXPECT_DOUBLE_EQ(fit.auc, won / (double(presences.size()) * double(absences.size())));
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

TEST(Fitting, CorrelatedDriversAreWarnedOf)
{
    DrawnMaps drawn;
    // Driver 1 nearly twice driver 0; drivers 2 to 5 independent.
    std::mt19937 generator(5);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (int i = 0; i < DrawnMaps::rows * DrawnMaps::cols; ++i)
        drawn.layers[1].data()[i] = 2.0f * drawn.layers[0].data()[i] + 0.05f * normal(generator);
    FitSettings settings;
    // Drivers 4 and 5 are not candidates, so no warning may name them.
    settings.candidates = {0, 1, 2, 3};
    settings.selection = Selection::all;
    const FitOutcome outcome = fitStudy(drawn.maps, settings);
    // Pearson r of drivers 0 and 1 over the sample, computed here.
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::int32_t cell : outcome.sample) {
        const double x = drawn.layers[0].data()[cell], y = drawn.layers[1].data()[cell];
        sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
    const double n = double(outcome.sample.size());
    // Pearson r from running sums: the covariance over the square root of the product of the two
    // variances, with each sum centred by its n-scaled mean.
    const double r = (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
    char expected[64];
    // The reported r must match this value to three decimals.
    std::snprintf(expected, sizeof expected, "drivers 0 and 1: Pearson r %.3f", r);
    std::string all;
    // Joining the warnings lets one search cover all of them.
    for (const std::string& w : outcome.warnings) all += w + "\n";
    EXPECT_NE(all.find(expected), std::string::npos) << all;
    EXPECT_NE(all.find("driver 0: variance inflation factor"), std::string::npos) << all;
    EXPECT_NE(all.find("driver 1: variance inflation factor"), std::string::npos) << all;
    // Drivers 2 and 3 are independent draws, so they must not appear alone or as the second driver
    // of a correlated pair.
    EXPECT_EQ(all.find("driver 2"), std::string::npos) << all;
    EXPECT_EQ(all.find("driver 3"), std::string::npos) << all;
    EXPECT_EQ(all.find("and 2"), std::string::npos) << all;
    EXPECT_EQ(all.find("and 3"), std::string::npos) << all;
}

TEST(Fitting, BalancedFitsHaveAsManyAbsencesAsPresences)
{
    DrawnMaps drawn;
    // Type 1 rarer: only where driver 0 is high as well.
    for (int i = 0; i < DrawnMaps::rows * DrawnMaps::cols; ++i)
        if (drawn.layers[0].data()[i] < 0.5f) drawn.landUse.data()[i] = 0;
    FitSettings settings;
    settings.candidates = {0, 1, 2};
    settings.selection = Selection::all;
    settings.balanced = true;
    const FitOutcome outcome = fitStudy(drawn.maps, settings);
    std::size_t ones = 0;
    for (std::int32_t cell : outcome.sample) ones += drawn.landUse.data()[cell] == 1;
    // Type 0's presences are type 1's absences, so both types share this smaller class count. Each
    // balanced fit then uses twice that many cells.
    const std::size_t each = std::min(ones, outcome.sample.size() - ones);
    for (const TypeFit& fit : outcome.types) {
        ASSERT_TRUE(fit.converged) << fit.problem;
        EXPECT_EQ(fit.sampleCells, 2 * each) << fit.type;
        EXPECT_EQ(fit.presencesInSample, each) << fit.type;
    }
}

// The curve kept for the plots runs from (0, 0) to (1, 1), and the area
// under it (trapezoids, which count ties as half) is the ROC area up to the
// thinning of its points.
TEST(Fitting, RocCurveEnclosesTheRocArea)
{
    DrawnMaps drawn;
    FitSettings settings;
    settings.candidates = {0, 1, 2};
    settings.selection = Selection::all;
    settings.rocCurves = true;
    const FitOutcome outcome = fitStudy(drawn.maps, settings);
    for (const TypeFit& fit : outcome.types) {
        ASSERT_GE(fit.curve.size(), 2u);
        // After thinning, the curve keeps at most 2 × rocCurvePoints + 2 points.
        ASSERT_LE(fit.curve.size(), 2 * rocCurvePoints + 2);
        EXPECT_EQ(fit.curve.front().falsePositiveRate, 0.0);
        EXPECT_EQ(fit.curve.front().truePositiveRate, 0.0);
        EXPECT_EQ(fit.curve.back().falsePositiveRate, 1.0);
        EXPECT_EQ(fit.curve.back().truePositiveRate, 1.0);
        double area = 0.0;
        for (std::size_t i = 1; i < fit.curve.size(); ++i) {
            const RocPoint& a = fit.curve[i - 1];
            const RocPoint& b = fit.curve[i];
            // Both rates must never decrease along the curve.
            EXPECT_GE(b.falsePositiveRate, a.falsePositiveRate);
            EXPECT_GE(b.truePositiveRate, a.truePositiveRate);
            // Each segment adds its width times the mean of its two heights, which counts tied
            // scores as half.
            area += (b.falsePositiveRate - a.falsePositiveRate) * (a.truePositiveRate + b.truePositiveRate) / 2.0;
        }
        // The slack of 2 / rocCurvePoints allows for the area lost to thinning.
        EXPECT_NEAR(area, fit.auc, 2.0 / double(rocCurvePoints)) << fit.type;
    }
}

TEST(Fitting, DriverWithoutVarianceIsDroppedWithANote)
{
    DrawnMaps drawn;
    // Driver 4 is 2.5 in every cell, so it has no variance in any sample.
    for (int i = 0; i < DrawnMaps::rows * DrawnMaps::cols; ++i) drawn.layers[4].data()[i] = 2.5f;
    FitSettings settings;
    settings.candidates = {0, 4};
    settings.selection = Selection::all;
    const FitOutcome outcome = fitStudy(drawn.maps, settings);
    // Only driver 0 survives, with exactly one note giving the reason for dropping driver 4, and
    // the remaining fits still converge.
    EXPECT_EQ(outcome.drivers, std::vector<int>{0});
    ASSERT_EQ(outcome.notes.size(), 1u);
    EXPECT_EQ(outcome.notes[0], "driver 4 dropped: no variance in the sample");
    EXPECT_TRUE(outcome.allConverged());
}

} // namespace
} // namespace orvane
