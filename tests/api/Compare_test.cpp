// orvane::compare, the comparisons of orvane-compare as a call of the
// library interface: its figures against those worked out here from the
// cells of small maps, against the JSON it gives, its outcome map against
// the outcome of each cell, and bad inputs as errors that name the file.

#include "orvane/compare.h"

#include "model/Json.h"
#include "support/TestSupport.h"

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

std::string header(int rows, int cols)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "ncols %d\nnrows %d\nxllcorner 1000.0\nyllcorner 2000.0\ncellsize 10.0\nNODATA_value -9999\n", cols,
                  rows);
    return text;
}

// Maps of 5 x 6 cells and 3 types outside any study, a cell outside the
// study area (-9999) in the reference and one in the simulation.
struct SmallMaps {
    static constexpr int rows = 5;
    static constexpr int cols = 6;
    std::vector<int> reference = {0, 0, 1, 1, 2, 2, //
                                  0, 0, 1, 1, 2, 2, //
                                  0, 1, 1, 2, 2, 2, //
                                  -9999, 0, 0, 1, 1, 2, //
                                  0, 0, 0, 0, 1, 1};
    std::vector<int> simulated = {0, 1, 1, 1, 2, 2, //
                                  0, 0, 0, 1, 2, 1, //
                                  0, 1, 2, 2, 2, 2, //
                                  0, 0, 1, 1, -9999, 2, //
                                  0, 0, 2, 0, 1, 1};
    std::vector<int> initial = {0, 0, 1, 1, 2, 2, //
                                0, 0, 1, 0, 2, 2, //
                                0, 0, 1, 2, 2, 2, //
                                0, 0, 0, 1, 2, 2, //
                                0, 0, 0, 0, 0, 1};

    static std::string grid(const std::vector<int>& values)
    {
        std::string text = header(rows, cols);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) text += std::to_string(values[std::size_t(r * cols + c)]) + " ";
            text += "\n";
        }
        return text;
    }

    void write() const
    {
        writeFile("ref.asc", grid(reference));
        writeFile("sim.asc", grid(simulated));
        writeFile("init.asc", grid(initial));
    }

    bool compared(std::size_t cell) const
    {
        return reference[cell] >= 0 && simulated[cell] >= 0 && initial[cell] >= 0;
    }

    // The outcome of a cell, as the outcome map codes it.
    int outcome(std::size_t cell) const
    {
        if (!compared(cell)) return -9999;
        const int from = initial[cell], to = reference[cell], simulatedTo = simulated[cell];
        if (to == from && simulatedTo == from) return 0; // correct rejection
        if (to != from && simulatedTo == to) return 1;   // hit
        if (to != from && simulatedTo != from) return 2; // wrong hit
        if (to != from) return 3;                        // miss
        return 4;                                        // false alarm
    }
};

double jsonDouble(const Json& value) { return value.is_null() ? std::nan("") : value.get<double>(); }
double orNan(const std::optional<double>& value) { return value ? *value : std::nan(""); }

// The figures of the three maps: the confusion matrix counted cell by
// cell, the agreement, kappa and the disagreements from it by their
// formulas, the outcome of each cell and the figure of merit; every figure
// of the result is also the JSON's.
TEST(CompareInterface, FiguresOfThreeMaps)
{
    test::WorkingDirectory directory;
    const SmallMaps maps;
    maps.write();
    CompareOptions options;
    options.types = 3;
    options.initial = "init.asc";
    options.resolutions = {1, 2};
    options.outcomeMap = true;
    const CompareResult result = compare("ref.asc", "sim.asc", options);

    // The reference: counts of the cells compared in all three maps.
    const int types = 3;
    std::vector<std::int64_t> confusion(types * types, 0);
    std::int64_t cells = 0;
    std::int64_t outcomes[5] = {};
    for (std::size_t cell = 0; cell < maps.reference.size(); ++cell) {
        if (!maps.compared(cell)) continue;
        ++confusion[std::size_t(maps.reference[cell] * types + maps.simulated[cell])];
        ++cells;
        ++outcomes[maps.outcome(cell)];
    }
    const double n = double(cells);
    double diagonal = 0.0, expected = 0.0, quantity = 0.0;
    for (int t = 0; t < types; ++t) {
        double row = 0.0, column = 0.0;
        for (int u = 0; u < types; ++u) {
            row += double(confusion[std::size_t(t * types + u)]);
            column += double(confusion[std::size_t(u * types + t)]);
        }
        diagonal += double(confusion[std::size_t(t * types + t)]);
        expected += (row / n) * (column / n);
        quantity += std::fabs(row - column) / n;
        const TypeAgreement& figures = result.perType[std::size_t(t)];
        EXPECT_DOUBLE_EQ(figures.referenceShare, row / n);
        EXPECT_DOUBLE_EQ(figures.simulatedShare, column / n);
        EXPECT_DOUBLE_EQ(orNan(figures.producersAccuracy), double(confusion[std::size_t(t * types + t)]) / row);
        EXPECT_DOUBLE_EQ(orNan(figures.usersAccuracy), double(confusion[std::size_t(t * types + t)]) / column);
        EXPECT_EQ(figures.name, "type " + std::to_string(t));
    }
    const double agreement = diagonal / n;
    EXPECT_EQ(result.types, types);
    EXPECT_EQ(result.cells, cells);
    EXPECT_EQ(result.confusion, confusion);
    EXPECT_DOUBLE_EQ(result.agreement, agreement);
    EXPECT_DOUBLE_EQ(result.expectedAgreement, expected);
    ASSERT_TRUE(result.kappa.has_value());
    EXPECT_DOUBLE_EQ(*result.kappa, (agreement - expected) / (1.0 - expected));
    EXPECT_NEAR(result.quantityDisagreement, quantity / 2.0, 1e-15);
    EXPECT_NEAR(result.allocationDisagreement, 1.0 - agreement - quantity / 2.0, 1e-15);
    EXPECT_TRUE(result.withInitial);
    EXPECT_EQ(result.outcomeCounts.correctRejections, outcomes[0]);
    EXPECT_EQ(result.outcomeCounts.hits, outcomes[1]);
    EXPECT_EQ(result.outcomeCounts.wrongHits, outcomes[2]);
    EXPECT_EQ(result.outcomeCounts.misses, outcomes[3]);
    EXPECT_EQ(result.outcomeCounts.falseAlarms, outcomes[4]);
    ASSERT_TRUE(result.figureOfMerit.has_value());
    EXPECT_DOUBLE_EQ(*result.figureOfMerit,
                     double(outcomes[1]) / double(outcomes[1] + outcomes[2] + outcomes[3] + outcomes[4]));
    // At a factor of 1 the agreement in blocks is that of the cells.
    ASSERT_EQ(result.resolutions.size(), 2u);
    EXPECT_EQ(result.resolutions[0].factor, 1);
    EXPECT_DOUBLE_EQ(result.resolutions[0].agreement, agreement);
    EXPECT_EQ(result.resolutions[1].factor, 2);

    // The outcome map: the outcome of each cell, row by row.
    EXPECT_EQ(result.outcomes.rows, SmallMaps::rows);
    EXPECT_EQ(result.outcomes.columns, SmallMaps::cols);
    ASSERT_EQ(result.outcomes.cells.size(), maps.reference.size());
    for (std::size_t cell = 0; cell < maps.reference.size(); ++cell)
        EXPECT_EQ(result.outcomes.cells[cell], maps.outcome(cell)) << "cell " << cell;

    // The JSON holds the same figures.
    const Json json = Json::parse(result.json);
    EXPECT_EQ(json["cells"].get<std::int64_t>(), result.cells);
    EXPECT_EQ(jsonDouble(json["agreement"]), result.agreement);
    EXPECT_EQ(jsonDouble(json["kappa"]), orNan(result.kappa));
    EXPECT_EQ(jsonDouble(json["kappa_location"]), orNan(result.kappaLocation));
    EXPECT_EQ(jsonDouble(json["kappa_histo"]), orNan(result.kappaHisto));
    EXPECT_EQ(jsonDouble(json["quantity_disagreement"]), result.quantityDisagreement);
    EXPECT_EQ(jsonDouble(json["allocation_disagreement"]), result.allocationDisagreement);
    EXPECT_EQ(jsonDouble(json["exchange"]), result.exchange);
    EXPECT_EQ(jsonDouble(json["shift"]), result.shift);
    EXPECT_EQ(jsonDouble(json["figure_of_merit"]), orNan(result.figureOfMerit));
    EXPECT_EQ(jsonDouble(json["null_agreement"]), result.nullAgreement);
    EXPECT_EQ(json["hits"].get<std::int64_t>(), result.outcomeCounts.hits);
    EXPECT_EQ(json["false_alarms"].get<std::int64_t>(), result.outcomeCounts.falseAlarms);
    for (int r = 0; r < types; ++r)
        for (int s = 0; s < types; ++s)
            EXPECT_EQ(json["confusion"][std::size_t(r)][std::size_t(s)].get<std::int64_t>(),
                      result.confusion[std::size_t(r * types + s)]);
    for (int t = 0; t < types; ++t) {
        const Json& figures = json["per_type"][std::to_string(t)];
        const TypeAgreement& type = result.perType[std::size_t(t)];
        EXPECT_EQ(figures["name"].get<std::string>(), type.name);
        EXPECT_EQ(jsonDouble(figures["quantity"]), type.quantity);
        EXPECT_EQ(jsonDouble(figures["allocation"]), type.allocation);
    }
    ASSERT_EQ(json["transitions"].size(), result.transitions.size());
    for (std::size_t i = 0; i < result.transitions.size(); ++i) {
        const Json& written = json["transitions"][i];
        const TransitionFigures& transition = result.transitions[i];
        EXPECT_EQ(written["from"].get<int>(), transition.from);
        EXPECT_EQ(written["to"].get<int>(), transition.to);
        EXPECT_EQ(written["hits"].get<std::int64_t>(), transition.hits);
        EXPECT_EQ(written["misses"].get<std::int64_t>(), transition.misses);
        EXPECT_EQ(jsonDouble(written["figure_of_merit"]), orNan(transition.figureOfMerit));
    }
    ASSERT_EQ(json["resolutions"].size(), result.resolutions.size());
    for (std::size_t i = 0; i < result.resolutions.size(); ++i) {
        EXPECT_EQ(json["resolutions"][i]["factor"].get<int>(), result.resolutions[i].factor);
        EXPECT_EQ(jsonDouble(json["resolutions"][i]["agreement"]), result.resolutions[i].agreement);
    }
    // The CSV has a line per type after its heading; the table names both maps.
    EXPECT_EQ(std::count(result.csv.begin(), result.csv.end(), '\n'), types + 1);
    EXPECT_TRUE(test::contains(result.table, "ref.asc")) << result.table;
    EXPECT_TRUE(test::contains(result.table, "sim.asc")) << result.table;
    // Outside a study: the maps and types.csv are the inputs.
    EXPECT_FALSE(result.inStudy);
    for (const char* file : {"ref.asc", "sim.asc", "init.asc", "types.csv"})
        EXPECT_NE(std::find(result.inputFiles.begin(), result.inputFiles.end(), file), result.inputFiles.end())
            << file;
}

// Two maps only: no outcome figures, and no outcome map.
TEST(CompareInterface, TwoMapsHaveNoOutcomes)
{
    test::WorkingDirectory directory;
    SmallMaps().write();
    CompareOptions options;
    options.types = 3;
    const CompareResult result = compare("ref.asc", "sim.asc", options);
    EXPECT_FALSE(result.withInitial);
    EXPECT_FALSE(result.figureOfMerit.has_value());
    EXPECT_TRUE(result.transitions.empty());
    EXPECT_TRUE(result.outcomes.cells.empty());
    EXPECT_FALSE(Json::parse(result.json).contains("figure_of_merit"));
    EXPECT_THROW(writeOutcomeMap(result, "outcome.asc"), std::invalid_argument);
    EXPECT_FALSE(fs::exists("outcome.asc"));
}

// The outcome map written as a text grid with the header of the maps, in the
// folder of the comparison, holds the outcome of each cell.
TEST(CompareInterface, OutcomeMapIsWrittenInTheFolderOfTheMaps)
{
    test::WorkingDirectory directory;
    fs::create_directories("maps");
    fs::current_path("maps");
    const SmallMaps maps;
    maps.write();
    fs::current_path("..");
    CompareOptions options;
    options.folder = "maps";
    options.types = 3;
    options.initial = "init.asc";
    options.outcomeMap = true;
    const CompareResult result = compare("ref.asc", "sim.asc", options);
    for (const char* file : {"maps/ref.asc", "maps/sim.asc", "maps/init.asc", "maps/types.csv"})
        EXPECT_NE(std::find(result.inputFiles.begin(), result.inputFiles.end(), file), result.inputFiles.end())
            << file;
    writeOutcomeMap(result, "outcome.asc");
    ASSERT_TRUE(fs::exists("maps/outcome.asc"));
    std::istringstream in(readFile("maps/outcome.asc"));
    std::string line;
    for (int i = 0; i < 6; ++i) {
        std::getline(in, line);
        EXPECT_EQ(line.rfind(i == 0 ? "ncols" : i == 1 ? "nrows" : "", 0), 0u) << line;
    }
    std::vector<int> cells;
    int value = 0;
    while (in >> value) cells.push_back(value);
    EXPECT_EQ(cells, result.outcomes.cells);
    for (std::size_t cell = 0; cell < cells.size(); ++cell) EXPECT_EQ(cells[cell], maps.outcome(cell));

    // A folder that is not there cannot take it: the error names the file.
    try {
        writeOutcomeMap(result, "no/such/folder/outcome.asc");
        ADD_FAILURE() << "written";
    } catch (const StudyError& error) {
        EXPECT_TRUE(test::contains(error.file, "outcome.asc")) << error.file;
        EXPECT_TRUE(test::contains(error.what(), "outcome.asc")) << error.what();
    }
}

// A bad map is a StudyError naming its file (and a cell, where one is
// wrong); options that cannot go together are OptionErrors.
TEST(CompareInterface, BadInputsAreErrorsThatNameThem)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void(CompareOptions&)> option;
        bool optionError;
        const char* file;
        std::optional<int> row, column;
    };
    const auto none = [] {};
    const auto same = [](CompareOptions&) {};
    const Case cases[] = {
        {"a missing simulated map", [] { fs::remove("sim.asc"); }, same, false, "sim.asc", {}, {}},
        {"a missing initial map", none, [](CompareOptions& o) { o.initial = "start.asc"; }, false, "start.asc", {},
         {}},
        {"a type beyond the types", [] {
             SmallMaps maps;
             maps.simulated[std::size_t(2 * SmallMaps::cols + 4)] = 7;
             writeFile("sim.asc", SmallMaps::grid(maps.simulated));
         },
         same, false, "sim.asc", 2, 4},
        {"a map of another grid", [] { writeFile("sim.asc", header(2, 2) + "0 0\n0 0\n"); }, same, false,
         "sim.asc", {}, {}},
        {"the outcome map without an initial map", none, [](CompareOptions& o) { o.outcomeMap = true; }, true, "",
         {}, {}},
        {"fixed cells left out without a region map", none, [](CompareOptions& o) { o.excludeFixed = true; }, true,
         "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkingDirectory directory;
        SmallMaps().write();
        c.change();
        CompareOptions options;
        options.types = 3;
        c.option(options);
        try {
            compare("ref.asc", "sim.asc", options);
            ADD_FAILURE() << "no error";
        } catch (const OptionError& error) {
            EXPECT_TRUE(c.optionError) << error.what();
        } catch (const StudyError& error) {
            EXPECT_FALSE(c.optionError) << error.what();
            EXPECT_EQ(error.file, c.file) << error.what();
            EXPECT_TRUE(test::contains(error.what(), c.file)) << error.what();
            if (c.row) {
                EXPECT_EQ(error.row, c.row) << error.what();
                EXPECT_EQ(error.column, c.column) << error.what();
            }
        }
    }
}

} // namespace
} // namespace orvane
