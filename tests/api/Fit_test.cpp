// orvane::fit, the regressions of orvane-fit as a call of the library
// interface: its figures are those of the texts it gives (the regression
// file, the JSON, the sample), its covariance is the inverse of the
// information worked out here from the sample, and a bad input or option
// raises the error that names it.

#include "orvane/fit.h"

#include "model/Json.h"
#include "support/DrawnStudy.h"
#include "support/TestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// A study of 18 x 24 cells, 3 land-use types and 3 drivers
// (support/DrawnStudy.h).
test::DrawnStudy smallStudy()
{
    // Fields not named in this initializer keep the defaults of DrawnStudy's options, and every
    // call passes the same values.
    return test::DrawnStudy({.rows = 18, .cols = 24, .seed = 99, .outsideAfterRow = 14, .outsideBeforeColumn = 4,
                             .driver0Noise = 0.5, .driver1Rise = 3.0, .driver2Levels = 8, .missingEvery = 29,
                             .missingAt = 7, .type1Constant = -0.5, .type1Driver0 = 2.0, .type1Driver1 = 0.4,
                             .type2Constant = -1.2, .type2Driver2 = 0.25});
}

// ORVANE_SOURCE_DIR must be defined when the test is built. The tests copy this folder into their
// working directory rather than fitting it where it lies.
fs::path exampleFolder() { return fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic"; }

// The entries of a regression file's text: per type its constant, and per
// term its coefficient (as the float the model reads) and variable.
struct FileEntry {
    // The type number as the file lists it, compared with the fitted type at the same position.
    int type = 0;
    double constant = 0.0;
    // Parsed straight into float, so the comparison with float(term.coefficient) still holds when
    // the text carries more digits than a float keeps.
    std::vector<float> coefficients;
    std::vector<int> variables;
};

std::vector<FileEntry> entriesOf(const std::string& text)
{
    std::istringstream in(text);
    std::vector<FileEntry> entries;
    // One entry is reused for every type; assign resizes both vectors, so terms of an earlier type
    // never carry over.
    FileEntry entry;
    int count = 0;
    // The loop ends at the first type, constant or count that cannot be read, which is normally
    // the end of the text.
    while (in >> entry.type >> entry.constant >> count) {
        entry.coefficients.assign(std::size_t(count), 0.0f);
        entry.variables.assign(std::size_t(count), 0);
        for (int k = 0; k < count; ++k) in >> entry.coefficients[std::size_t(k)] >> entry.variables[std::size_t(k)];
        entries.push_back(entry);
    }
    return entries;
}

// A JSON null becomes NaN instead of going through get<double>(), so an absent figure can still be
// compared with a double.
double jsonDouble(const Json& value) { return value.is_null() ? std::nan("") : value.get<double>(); }

// The figures of one file's fits are those its texts hold: each entry of
// the regression file, each figure of the JSON (which reads back to the
// same double), and the sample's cells.
void expectFiguresOfTexts(const FitFigures& figures, const std::string& regressionText, const Json& json,
                          const std::string& variableKey)
{
    const std::vector<FileEntry> entries = entriesOf(regressionText);
    // These ASSERTs stop the test before the loop below indexes past the parsed entries or the
    // JSON types.
    ASSERT_EQ(entries.size(), figures.types.size()) << regressionText;
    ASSERT_EQ(json["types"].size(), figures.types.size());
    // The JSON's cell count is the length of the sample, one sampleRows element per sampled cell.
    EXPECT_EQ(json["sample"]["cells"].get<std::size_t>(), figures.sampleRows.size());
    EXPECT_EQ(json["sample"]["changeable_cells"].get<std::size_t>(), figures.changeableCells);
    EXPECT_EQ(json["sample"]["missing_cells"].get<std::size_t>(), figures.missingCells);
    EXPECT_EQ(json["notes"].get<std::vector<std::string>>(), figures.notes);
    EXPECT_EQ(json["warnings"].get<std::vector<std::string>>(), figures.warnings);
    // The regression entries, the JSON types and the figures are matched by position, so all three
    // must list the types in the same order.
    for (std::size_t i = 0; i < figures.types.size(); ++i) {
        const FittedType& type = figures.types[i];
        SCOPED_TRACE("type " + std::to_string(type.type));
        const FileEntry& entry = entries[i];
        const Json& fitted = json["types"][i];
        EXPECT_EQ(entry.type, type.type);
        EXPECT_EQ(fitted["type"].get<int>(), type.type);
        ASSERT_TRUE(type.entry.has_value());
        // Exact equality: the constant parsed from the text must be the very double of the entry,
        // so the file has to write it with every digit.
        EXPECT_EQ(entry.constant, type.entry->constant);
        EXPECT_EQ(entry.coefficients, type.entry->coefficients);
        EXPECT_EQ(entry.variables, type.entry->variables);
        EXPECT_EQ(fitted["converged"].get<bool>(), type.converged);
        // Exact comparisons here rely on each JSON number reading back to the same double.
        EXPECT_EQ(jsonDouble(fitted["constant"]), type.constant);
        EXPECT_EQ(jsonDouble(fitted["constant_std_error"]), type.constantStandardError);
        EXPECT_EQ(jsonDouble(fitted["auc"]), type.auc);
        EXPECT_EQ(jsonDouble(fitted["aic"]), type.aic);
        EXPECT_EQ(jsonDouble(fitted["pseudo_r2"]), type.pseudoR2);
        EXPECT_EQ(fitted["presences"].get<std::size_t>(), type.presencesInSample);
        EXPECT_EQ(fitted["sample_cells"].get<std::size_t>(), type.sampleCells);
        EXPECT_EQ(fitted["iterations"].get<int>(), type.iterations);
        // A kept type's entry comes from the old file, and an unfittable type has no equation of
        // its own; only the others must match their fit term by term.
        if (!type.fittable || type.kept) continue;
        // A fitted entry is the fit's equation.
        EXPECT_EQ(type.entry->constant, type.constant);
        ASSERT_EQ(fitted["terms"].size(), type.terms.size());
        ASSERT_EQ(entry.coefficients.size(), type.terms.size());
        for (std::size_t k = 0; k < type.terms.size(); ++k) {
            const FitTerm& term = type.terms[k];
            const Json& written = fitted["terms"][k];
            // variableKey is "driver" for the location fits and "land_use" for the neighbourhood
            // fits.
            EXPECT_EQ(written[variableKey].get<int>(), term.variable);
            EXPECT_EQ(jsonDouble(written["coefficient"]), term.coefficient);
            EXPECT_EQ(jsonDouble(written["std_error"]), term.standardError);
            EXPECT_EQ(jsonDouble(written["z"]), term.z);
            EXPECT_EQ(jsonDouble(written["p"]), term.p);
            // The coefficient is narrowed to float before the comparison, matching how the entry's
            // coefficient was read.
            EXPECT_EQ(entry.coefficients[k], float(term.coefficient));
            EXPECT_EQ(entry.variables[k], term.variable);
        }
    }
}

// The fits of the small study and of the example with its neighbourhood
// regressions: every figure of the result is the one of its texts.
TEST(FitInterface, FiguresAreThoseOfTheTexts)
{
    struct Case {
        const char* name;
        std::function<void()> write;
        FitOptions options;
    };
    // Every candidate is fitted on a sample of 300 cells drawn with seed 4, and the sample is also
    // written as CSV.
    FitOptions all;
    all.selection = SelectionRule::all;
    all.sample = 300;
    all.seed = 4;
    all.sampleCsv = true;
    // The selection rule is left at its default; only the neighbourhood regressions and the larger
    // sample differ.
    FitOptions neighbourhood;
    neighbourhood.sample = 400;
    neighbourhood.neighbourhood = true;
    neighbourhood.sampleCsv = true;
    // pEnter stays below pRemove, the order the option check demands. The drivers are listed as
    // {2, 0}, and later only membership in that set is checked, not order.
    FitOptions lr;
    lr.selection = SelectionRule::lr;
    lr.pEnter = 0.01;
    lr.pRemove = 0.02;
    lr.drivers = std::vector<int>{2, 0};
    const Case cases[] = {
        {"every candidate on the small study", [] { smallStudy().write(); }, all},
        {"the example with its neighbourhood regressions",
         [] { fs::copy(exampleFolder(), fs::current_path(), fs::copy_options::recursive); }, neighbourhood},
        {"likelihood-ratio steps over two drivers", [] { smallStudy().write(); }, lr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case writes its files to the current path and reads the study from "." while this
        // object is alive.
        test::WorkingDirectory directory;
        c.write();
        const FitResult result = fit(Study("."), c.options);
        // The JSON must parse; a malformed text throws here and fails the case.
        const Json json = Json::parse(result.json);
        expectFiguresOfTexts(result.locations, result.regressionText, json, "driver");
        // Neighbourhood figures are present exactly when the options asked for them.
        ASSERT_EQ(result.neighbourhood.has_value(), c.options.neighbourhood);
        if (result.neighbourhood) {
            expectFiguresOfTexts(*result.neighbourhood, result.neighbourhoodRegressionText, json["neighbourhood"],
                                 "land_use");
            // Neighbourhood terms are named after land-use types, whereas the location terms below
            // are named after drivers.
            for (const FittedType& type : result.neighbourhood->types)
                for (const FitTerm& term : type.terms)
                    EXPECT_EQ(term.name, "neighbourhood of type " + std::to_string(term.variable));
        } else {
            EXPECT_TRUE(result.neighbourhoodRegressionText.empty());
        }
        for (const FittedType& type : result.locations.types)
            for (const FitTerm& term : type.terms) {
                EXPECT_EQ(term.name, "driver " + std::to_string(term.variable));
                if (c.options.drivers) {
                    // Only drivers 0 and 2 were offered, so no term may use driver 1.
                    EXPECT_TRUE(term.variable == 0 || term.variable == 2) << term.variable;
                }
            }

        // The sample: the cells of the CSV, in their order.
        if (c.options.sampleCsv) {
            std::istringstream csv(result.sampleCsv);
            std::string line;
            std::getline(csv, line);
            // rfind with position 0 tests that the header starts with these columns.
            EXPECT_EQ(line.rfind("row,col,type,d0,", 0), 0u) << line;
            std::size_t i = 0;
            while (std::getline(csv, line)) {
                int row = -1, col = -1;
                // Only the first two fields are read; the type and driver columns are not checked.
                ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,", &row, &col), 2) << line;
                // This is asserted before indexing, so a CSV longer than the sample stops the case
                // instead of reading past the vectors.
                ASSERT_LT(i, result.locations.sampleRows.size());
                EXPECT_EQ(row, result.locations.sampleRows[i]);
                EXPECT_EQ(col, result.locations.sampleColumns[i]);
                ++i;
            }
            // Equal counts in both directions: no sampled cell is missing from the CSV.
            EXPECT_EQ(i, result.locations.sampleRows.size());
        } else {
            EXPECT_TRUE(result.sampleCsv.empty());
        }
        // The report must start with this heading, whatever the case.
        EXPECT_EQ(result.report.rfind("Logistic regressions of the land-use types on the driving factors", 0), 0u);
    }
}

// The covariance of each fit is the inverse of the Fisher information of
// the logistic model at its estimate, X' W X with W = p (1 - p), worked out
// here from the cells of the sample and the drivers as written; the
// standard errors are the roots of its diagonal.
TEST(FitInterface, CovarianceIsTheInverseOfTheInformation)
{
    test::WorkingDirectory directory;
    const test::DrawnStudy study = smallStudy();
    study.write();
    FitOptions options;
    // Every candidate is fitted, so each type's terms give the columns of the design matrix after
    // the constant.
    options.selection = SelectionRule::all;
    const FitResult result = fit(Study("."), options);
    ASSERT_EQ(result.locations.types.size(), 3u);
    const FitFigures& figures = result.locations;
    for (const FittedType& type : figures.types) {
        SCOPED_TRACE("type " + std::to_string(type.type));
        // The information is worked out at the fitted estimate, which only has meaning once the
        // fit has converged.
        ASSERT_TRUE(type.converged) << type.problem;
        // One parameter for the constant plus one per term; the covariance is stored as a
        // row-major p by p array.
        const std::size_t p = 1 + type.terms.size();
        ASSERT_EQ(type.covariance.size(), p * p);
        Eigen::MatrixXd information = Eigen::MatrixXd::Zero(Eigen::Index(p), Eigen::Index(p));
        for (std::size_t i = 0; i < figures.sampleRows.size(); ++i) {
            // Cells are indexed row-major: row 2, column 5 on the 24 columns gives 2 * 24 + 5 =
            // 53.
            const std::size_t cell = std::size_t(figures.sampleRows[i] * study.cols + figures.sampleColumns[i]);
            Eigen::VectorXd x = Eigen::VectorXd::Zero(Eigen::Index(p));
            // The leading 1 is the constant's column.
            x[0] = 1.0;
            double eta = type.constant;
            for (std::size_t k = 0; k < type.terms.size(); ++k) {
                // The drivers are read from the study's maps as written, not from the sample CSV.
                x[Eigen::Index(k + 1)] = double(study.driver[type.terms[k].variable][cell]);
                eta += type.terms[k].coefficient * x[Eigen::Index(k + 1)];
            }
            // The logistic probability at this cell: eta = 0 gives 0.5, so the weight p (1 - p) is
            // 0.25.
            const double probability = 1.0 / (1.0 + std::exp(-eta));
            // Each sampled cell adds its weighted outer product, building X' W X one row at a
            // time.
            information += probability * (1.0 - probability) * x * x.transpose();
        }
        const Eigen::MatrixXd expected = information.inverse();
        for (std::size_t i = 0; i < p; ++i) {
            for (std::size_t j = 0; j < p; ++j) {
                const double got = type.covariance[i * p + j];
                const double want = expected(Eigen::Index(i), Eigen::Index(j));
                // The tolerance scales with the root of the product of the two variances, so large
                // and small entries are held to the same relative accuracy.
                const double scale = std::sqrt(expected(Eigen::Index(i), Eigen::Index(i)) *
                                               expected(Eigen::Index(j), Eigen::Index(j)));
                EXPECT_NEAR(got, want, 1e-6 * scale) << i << "," << j;
                // Symmetry is required bit for bit, not just within the tolerance.
                EXPECT_EQ(got, type.covariance[j * p + i]) << "not symmetric at " << i << "," << j;
            }
            const double standardError = i == 0 ? type.constantStandardError : type.terms[i - 1].standardError;
            // Each standard error must be exactly the root of its diagonal entry: index 0 is the
            // constant, and index i is term i - 1.
            EXPECT_EQ(std::sqrt(type.covariance[i * p + i]), standardError);
        }
    }
}

// The result is the same on any number of threads.
TEST(FitInterface, SameResultOnAnyThreadCount)
{
    test::WorkingDirectory directory;
    fs::copy(exampleFolder(), fs::current_path(), fs::copy_options::recursive);
    FitOptions options;
    options.sample = 500;
    options.neighbourhood = true;
    // The same study, sample and options are fitted twice; only the thread count differs.
    options.threads = 1;
    const FitResult one = fit(Study("."), options);
    options.threads = 3;
    const FitResult three = fit(Study("."), options);
    // The texts must match byte for byte, so no figure may depend on how the work was split.
    EXPECT_EQ(one.json, three.json);
    EXPECT_EQ(one.report, three.report);
    EXPECT_EQ(one.regressionText, three.regressionText);
    EXPECT_EQ(one.neighbourhoodRegressionText, three.neighbourhoodRegressionText);
    ASSERT_EQ(one.locations.types.size(), three.locations.types.size());
    // Covariances are compared exactly, not within a tolerance.
    for (std::size_t t = 0; t < one.locations.types.size(); ++t)
        EXPECT_EQ(one.locations.types[t].covariance, three.locations.types[t].covariance);
}

// The ROC curve of a type runs from (0, 0) to (1, 1) without going back,
// and the area under it, by trapezoids, is the type's AUC (ties count as
// half in both).
TEST(FitInterface, RocCurveEnclosesTheAuc)
{
    test::WorkingDirectory directory;
    smallStudy().write();
    FitOptions options;
    // Curves are only filled when asked for; the end of this test checks the other case.
    options.rocCurves = true;
    const FitResult result = fit(Study("."), options);
    for (const FittedType& type : result.locations.types) {
        SCOPED_TRACE("type " + std::to_string(type.type));
        ASSERT_TRUE(type.converged);
        // At least two points are needed so that the loop below has a segment to sum.
        ASSERT_GE(type.curve.size(), 2u);
        EXPECT_EQ(type.curve.front().falsePositiveRate, 0.0);
        EXPECT_EQ(type.curve.front().truePositiveRate, 0.0);
        EXPECT_EQ(type.curve.back().falsePositiveRate, 1.0);
        EXPECT_EQ(type.curve.back().truePositiveRate, 1.0);
        double area = 0.0;
        for (std::size_t i = 1; i < type.curve.size(); ++i) {
            const RocCurvePoint& a = type.curve[i - 1];
            const RocCurvePoint& b = type.curve[i];
            // Both rates must never decrease from one point to the next.
            EXPECT_GE(b.falsePositiveRate, a.falsePositiveRate);
            EXPECT_GE(b.truePositiveRate, a.truePositiveRate);
            // Each segment adds its width times the mean of its two heights: from (0, 0) to (0.5,
            // 0.8) this is 0.5 * 0.8 / 2 = 0.2.
            area += (b.falsePositiveRate - a.falsePositiveRate) * (a.truePositiveRate + b.truePositiveRate) / 2.0;
        }
        // The trapezoid sum must match the reported AUC to 1e-9.
        EXPECT_NEAR(area, type.auc, 1e-9);
    }
    options.rocCurves = false;
    // The same study fitted without the option leaves every curve empty.
    for (const FittedType& type : fit(Study("."), options).locations.types) EXPECT_TRUE(type.curve.empty());
}

// A type kept takes its entry from the regression file as it stands; the
// others are fitted.
TEST(FitInterface, KeptEntryIsTheFilesEntry)
{
    test::WorkingDirectory directory;
    smallStudy().write();
    // Parsed as by entriesOf, this gives type 2 the constant 2.5 and the terms (-0.125, 0) and (3,
    // 1).
    writeFile("alloc1.reg", "0\n0.5\n0\n1\n-1.25\n1\n0.75 2\n2\n2.5\n2\n-0.125 0\n3 1\n");
    FitOptions options;
    // Only type 2 is kept; types 0 and 1 are fitted afresh.
    options.keep = {2};
    const FitResult result = fit(Study("."), options);
    ASSERT_EQ(result.locations.types.size(), 3u);
    const FittedType& kept = result.locations.types[2];
    EXPECT_TRUE(kept.kept);
    ASSERT_TRUE(kept.entry.has_value());
    EXPECT_EQ(kept.entry->constant, 2.5);
    // -0.125 and 3 are exact in float, so exact equality holds.
    EXPECT_EQ(kept.entry->coefficients, (std::vector<float>{-0.125f, 3.0f}));
    EXPECT_EQ(kept.entry->variables, (std::vector<int>{0, 1}));
    EXPECT_FALSE(result.locations.types[0].kept);
    // A fitted type's entry carries the fit's own constant.
    EXPECT_EQ(result.locations.types[0].entry->constant, result.locations.types[0].constant);
    const std::vector<FileEntry> entries = entriesOf(result.regressionText);
    ASSERT_EQ(entries.size(), 3u);
    // The regression text written out carries the kept entry unchanged.
    EXPECT_EQ(entries[2].constant, 2.5);
    EXPECT_EQ(entries[2].coefficients, kept.entry->coefficients);
}

// The study read before the fits: its types and drivers, and the files an
// output must not replace, in the study's folder.
TEST(FitInterface, PreparationTellsTheStudyAndItsFiles)
{
    test::WorkingDirectory directory;
    // The study is written to a subfolder, so every path must be resolved against "study" rather
    // than the current path.
    smallStudy().write("study");
    FitOptions options;
    options.landUse = "cov_all.0";
    FitPreparation preparation(Study("study"), options);
    EXPECT_EQ(preparation.landUseTypes(), 3);
    EXPECT_EQ(preparation.drivers(), 3);
    const std::vector<std::string> inputs = preparation.inputFiles();
    // The input paths are compared as exact strings, including the "study/" prefix.
    for (const char* file : {"study/main.1", "study/cov_all.0", "study/region.fil", "study/sc1gr2.fil",
                             "study/alloc1.reg", "study/cov_all.prj"})
        EXPECT_NE(std::find(inputs.begin(), inputs.end(), file), inputs.end()) << file;
    const FitResult result = preparation.fit();
    EXPECT_EQ(result.locations.types.size(), 3u);
    // A preparation gives one fit; a second call throws std::logic_error.
    EXPECT_THROW(preparation.fit(), std::logic_error);
}

// A bad input is a StudyError naming its file; an option the study does not
// have is an OptionError.
TEST(FitInterface, BadInputsAndOptionsAreErrorsThatNameThem)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void(FitOptions&)> option;
        // True when the case must raise an OptionError, which carries an empty file.
        bool optionError;
        const char* file;
        // Checked as a substring of what(), not as the whole message.
        const char* message;
    };
    const auto none = [] {};
    const auto same = [](FitOptions&) {};
    const Case cases[] = {
        {"a missing main.1", [] { fs::remove("main.1"); }, same, false, "main.1", "main.1"},
        {"a missing land-use map", none, [](FitOptions& o) { o.landUse = "cov_all.7"; }, false, "cov_all.7",
         "cov_all.7"},
        {"a missing region map", none, [](FitOptions& o) { o.region = "zones.fil"; }, false, "zones.fil",
         "zones.fil"},
        {"a driver map of another size",
         [] {
             // The same drawn driver 2 is written with one row fewer than the study.
             const test::DrawnStudy study = smallStudy();
             writeFile("sc1gr2.fil", study.grid(study.driver[2], study.rows - 1));
         }, same,
         false, "sc1gr2.fil", "sc1gr2.fil"},
        {"a type to keep without a regression file", none, [](FitOptions& o) { o.keep = {1}; }, false,
         "alloc1.reg", "--keep 1: there is no alloc1.reg to copy the entry from"},
        {"a driver the study lacks", none, [](FitOptions& o) { o.drivers = std::vector<int>{0, 3}; }, true, "",
         "no driver 3 in this study (main.1 gives drivers 0 to 2)"},
        {"a type to keep the study lacks", none, [](FitOptions& o) { o.keep = {3}; }, true, "",
         "--keep 3: no such land-use type (main.1 gives 0 to 2)"},
        {"p-enter above p-remove", none,
         [](FitOptions& o) {
             // pEnter may equal pRemove but must not exceed it.
             o.pEnter = 0.2;
             o.pRemove = 0.1;
         },
         true, "", "--p-enter must not exceed --p-remove"},
        {"a negative distance", none, [](FitOptions& o) { o.minDistance = -1.0; }, true, "", "distance"},
    };
    // Each case starts from a freshly written small study, and its change is applied before the
    // options.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkingDirectory directory;
        smallStudy().write();
        c.change();
        FitOptions options;
        c.option(options);
        try {
            fit(Study("."), options);
            // Reached only if fit returns; an exception of any other type escapes and fails the
            // test.
            ADD_FAILURE() << "no error";
        } catch (const OptionError& error) {
            EXPECT_TRUE(c.optionError) << error.what();
            EXPECT_TRUE(test::contains(error.what(), c.message)) << error.what();
            EXPECT_EQ(error.file, "");
        } catch (const StudyError& error) {
            EXPECT_FALSE(c.optionError) << error.what();
            EXPECT_TRUE(test::contains(error.what(), c.message)) << error.what();
            // Only the filename is compared, since the path the error holds may include the study
            // folder.
            EXPECT_EQ(fs::path(error.file).filename(), c.file) << error.what();
        }
    }
}

} // namespace
} // namespace orvane
