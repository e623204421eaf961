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
    calculateSuitability(state, state, state, state, state);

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

#include "io/RasterFile.h"

namespace orvane {
namespace {

// The neighbourhood layers the fits use are those of the run: an
// influence-only run of the example (neighbourhood switch 2) writes the
// layers of its first year as infl_T.0, which hold every value of the
// fit's layers as the writer prints it.
TEST(ModelEvaluation, NeighbourhoodLayersAreThoseOfTheRun)
{
    test::WorkingDirectory directory;
    std::filesystem::copy(std::filesystem::path(ORVANE_SOURCE_DIR) / "examples" / "basic",
                          std::filesystem::current_path(), std::filesystem::copy_options::recursive);
    std::string main1 = test::readFile("main.1");
    const std::size_t at = main1.find("\n1 20\n1\n");
    ASSERT_NE(at, std::string::npos) << "the example's main.1 changed";
    main1.replace(at, 8, "\n1 20\n2\n");
    test::writeFile("main.1", main1);
    const auto run = test::runOrvane({"demand.in1", "region.fil"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;

    static ModelState state;
    loadStudy(state, "cov_all.0", "region.fil", true);
    const StudyMaps layers = neighbourhoodMaps(state);
    ASSERT_EQ(int(layers.drivers.size()), state.numLandUseTypes);
    for (int t = 0; t < state.numLandUseTypes; ++t) {
        FloatGrid written;
        ASSERT_TRUE(written.allocate(state.numRows, state.numCols));
        ASSERT_TRUE(readRasterFile(state, "infl_" + std::to_string(t) + ".0", written)) << t;
        std::size_t compared = 0;
        for (std::size_t cell = 0; cell < written.size(); ++cell) {
            if (state.regionGrid.data()[cell] != 0) continue;
            ASSERT_EQ(valueAsWritten(layers.drivers[std::size_t(t)]->data()[cell], ValueFormat::influence),
                      written.data()[cell])
                << "type " << t << ", cell " << cell;
            ++compared;
        }
        EXPECT_GT(compared, 0u);
    }
}

} // namespace
} // namespace orvane
