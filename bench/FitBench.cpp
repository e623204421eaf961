// orvane-fit-bench: the fits of orvane-fit at the scale of a large study.
//
// A synthetic study of 1100 x 1000 changeable cells, 10 land-use types and
// 20 drivers, the types drawn from a multinomial logit of 5 drivers each.
// 1. The fit of the 10 types on a 100 000-cell sample with stepwise AIC
//    selection, and with every driver, as orvane-fit does it (sample, fits,
//    the ROC area of each equation over all 1.1 million cells).
// 2. The ROC area of one equation over the 1.1 million cells alone.
// The selection is checked: every driver of the drawing process must be
// chosen for its type. Prints one table; exit status 1 when a check fails.

#include "bench/Timing.h"
#include "engine/Parallel.h"
#include "fit/Fitting.h"
#include "fit/Roc.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using orvane::bench::Clock;
using orvane::bench::secondsSince;

// A study area at the limits: outside the study beyond an ellipse, a fixed
// row in every twelve, about 1.1 million changeable cells.
constexpr int rows = 1440;
constexpr int cols = 1070;
constexpr int types = 10;
constexpr int drivers = 20;
constexpr int driversPerType = 5;

} // namespace

int main()
{
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    std::printf("warning: not an optimised build without sanitizers; the figures mean little\n");
#endif
    std::mt19937_64 generator(20240601);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    orvane::IntGrid region, landUse;
    region.allocate(rows, cols);
    landUse.allocate(rows, cols);
    std::size_t changeable = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double y = (r + 0.5) / rows * 2.0 - 1.0;
            const double x = (c + 0.5) / cols * 2.0 - 1.0;
            int code = 0;
            if (x * x + y * y > 1.0) code = -9999;
            else if (r % 12 == 5) code = -9998;
            region[r][c] = code;
            changeable += code == 0;
        }
    std::vector<orvane::FloatGrid> layers(drivers);
    for (orvane::FloatGrid& layer : layers) layer.allocate(rows, cols);
    // Driver values on their own scales, as maps hold them.
    for (int d = 0; d < drivers; ++d)
        for (std::size_t i = 0; i < std::size_t(rows) * cols; ++i)
            layers[std::size_t(d)].data()[i] = float(10.0 * d + (1.0 + d) * normal(generator));

    // Type t > 0 depends on drivers (2t + k) mod 20, k = 0..4.
    std::vector<std::vector<int>> truth(types);
    for (int t = 1; t < types; ++t)
        for (int k = 0; k < driversPerType; ++k) truth[std::size_t(t)].push_back((2 * t + k) % drivers);
    for (std::size_t i = 0; i < std::size_t(rows) * cols; ++i) {
        double weights[types];
        double total = 1.0;
        weights[0] = 1.0;
        for (int t = 1; t < types; ++t) {
            double eta = -0.5;
            for (int d : truth[std::size_t(t)]) {
                const double standard = (layers[std::size_t(d)].data()[i] - 10.0 * d) / (1.0 + d);
                eta += (d % 2 ? 0.4 : -0.4) * standard;
            }
            weights[t] = std::exp(eta);
            total += weights[t];
        }
        double u = uniform(generator) * total;
        int t = 0;
        while (t < types - 1 && u >= weights[t]) u -= weights[t++];
        landUse.data()[i] = t;
    }

    orvane::StudyMaps maps;
    maps.numRows = rows;
    maps.numCols = cols;
    maps.numLandUseTypes = types;
    maps.region = &region;
    maps.landUse = &landUse;
    for (orvane::FloatGrid& layer : layers) maps.drivers.push_back(&layer);

    orvane::FitSettings settings;
    for (int d = 0; d < drivers; ++d) settings.candidates.push_back(d);
    settings.sampleSize = 100000;
    settings.seed = 1;

    bool ok = true;
    std::printf("threads: %d\n", orvane::defaultThreadCount());
    std::printf("%-58s %10s\n", "step", "seconds");

    settings.selection = orvane::Selection::stepwiseAic;
    Clock::time_point start = Clock::now();
    const orvane::FitOutcome stepwise = orvane::fitStudy(maps, settings);
    std::printf("%-58s %10.2f\n", "10 types, 20 drivers, 100 000 cells, stepwise AIC", secondsSince(start));
    for (const orvane::TypeFit& fit : stepwise.types) {
        if (!fit.converged) {
            std::printf("check failed: type %d did not converge: %s\n", fit.type, fit.problem.c_str());
            ok = false;
            continue;
        }
        for (int d : truth[std::size_t(fit.type)]) {
            bool chosen = false;
            for (const orvane::TermEstimate& term : fit.terms) chosen = chosen || term.driver == d;
            if (!chosen) {
                std::printf("check failed: driver %d of type %d not chosen\n", d, fit.type);
                ok = false;
            }
        }
    }

    settings.selection = orvane::Selection::all;
    start = Clock::now();
    const orvane::FitOutcome all = orvane::fitStudy(maps, settings);
    std::printf("%-58s %10.2f\n", "10 types, 20 drivers, 100 000 cells, every driver", secondsSince(start));

    // The ROC area of type 1's equation over the changeable cells, on its own.
    std::vector<float> scores;
    std::vector<std::uint8_t> present;
    scores.reserve(changeable);
    present.reserve(changeable);
    for (std::size_t i = 0; i < std::size_t(rows) * cols; ++i) {
        if (region.data()[i] != 0) continue;
        scores.push_back(orvane::modelPredictor(maps, all.types[1], std::int32_t(i)));
        present.push_back(landUse.data()[i] == 1);
    }
    start = Clock::now();
    const double area = orvane::rocArea(scores, present);
    char step[80];
    std::snprintf(step, sizeof step, "ROC area of one type over %zu changeable cells", changeable);
    std::printf("%-58s %10.2f\n", step, secondsSince(start));
    if (!(std::fabs(area - all.types[1].auc) < 1e-12)) {
        std::printf("check failed: ROC area %.17g, fit gave %.17g\n", area, all.types[1].auc);
        ok = false;
    }
    std::printf("%s\n", ok ? "all checks passed" : "CHECKS FAILED");
    return ok ? 0 : 1;
}
