#include "engine/Suitability.h"
#include "fit/Fitting.h"
#include "fit/Study.h"
#include "model/ModelState.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace orvane {
namespace {

// The equations fitted on the example, put into the model's tables, give
// suitability maps whose every changeable cell is the logistic of the
// predictor the ROC areas rank the cells by: the areas are those of the
// equations as the model evaluates them.
TEST(ModelEvaluation, RocAreasRankCellsAsTheModelDoes)
{
    test::WorkingDirectory directory;
    std::filesystem::copy(std::filesystem::path(ORVANE_SOURCE_DIR) / "examples" / "basic",
                          std::filesystem::current_path(), std::filesystem::copy_options::recursive);
    static ModelState state;
    loadStudy(state, "cov_all.0", "region.fil");
    const StudyMaps maps = studyMaps(state);
    FitSettings settings;
    for (int d = 0; d < state.numDrivers; ++d) settings.candidates.push_back(d);
    settings.selection = Selection::all;
    const FitOutcome outcome = fitStudy(maps, settings);
    ASSERT_TRUE(outcome.allConverged());

    for (const TypeFit& fit : outcome.types) {
        state.regressionConstant[0][fit.type] = fit.constant;
        state.regressionFactorCount[0][fit.type] = int(fit.terms.size());
        for (std::size_t k = 0; k < fit.terms.size(); ++k) {
            state.regressionCoefficient[0][fit.type][k] = float(fit.terms[k].coefficient);
            state.regressionFactor[0][fit.type][k] = fit.terms[k].driver;
        }
    }
    state.neighborhoodSwitch = 0;
    state.locationSpecificSwitch = 0;
    calculateSuitability(state);

    const ChangeableCells cells = changeableCells(maps, settings.candidates);
    ASSERT_GT(cells.usable.size(), 0u);
    for (const TypeFit& fit : outcome.types)
        for (std::int32_t cell : cells.usable) {
            const double e = std::exp(double(modelPredictor(maps, fit, cell)));
            ASSERT_EQ(state.suitability[fit.type].data()[cell], float(e / (e + 1.0)))
                << "type " << fit.type << ", cell " << cell;
        }
}

} // namespace
} // namespace orvane
