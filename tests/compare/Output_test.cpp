/*
 * Checks that comparisonJsonText writes a Comparison and its ComparisonLabels as JSON that parses
 * back to the values written, and that Python reads the same way. One test loops over every
 * awkward string and builds labels from it and its neighbour. It fills a comparison whose figures
 * cycle through the awkward doubles, with some optional figures left null. It then checks the
 * order of keys, which depends on whether an initial map, a region and resolutions are present,
 * and compares each value read back with the one written.
 */
#include "compare/Output.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using test::AwkwardString;
using test::keysOf;
using test::readsBackAs;

// The JSON of a comparison carries the names of the maps and the types as
// written (the table of awkward strings: file names and names of
// types.csv), every figure as the same double or null (the table of awkward
// doubles), and the counts whole; the keys in the order of docs/files.md.
TEST(ComparisonJson, CarriesAwkwardNamesAndNumbers)
{
    const std::vector<AwkwardString>& strings = test::awkwardStrings();
    const std::vector<double>& numbers = test::awkwardDoubles();
    std::size_t n = 0;
    // Cycles through the awkward doubles by the counter n it shares with nextFigure; with ten
    // doubles, for example, n = 13 gives numbers[3].
    const auto nextNumber = [&] { return numbers[n++ % numbers.size()]; };
    // A missing figure (0 / 0) every few figures.
    const auto nextFigure = [&]() -> std::optional<double> {
        // Every position where n % 7 == 6 (6, 13, 20, ...) yields null and still advances n. Which
        // figure lands on null therefore depends on every earlier call of either lambda.
        if (n % 7 == 6) {
            ++n;
            return std::nullopt;
        }
        return nextNumber();
    };
    // A set figure must read back as that double, and an empty one must be JSON null.
    const auto readsBackAsFigure = [](const Json& read, const std::optional<double>& written) {
        return written ? readsBackAs(read, *written) : read.is_null();
    };

    // Each string in turn names the reference, the simulation, the initial
    // map and the region map; the types are named by all of them.
    for (std::size_t i = 0; i < strings.size(); ++i) {
        SCOPED_TRACE(strings[i].name);
        const AwkwardString& name = strings[i];
        // The neighbour wraps round, so the last string pairs with the first.
        const AwkwardString& other = strings[(i + 1) % strings.size()];
        ComparisonLabels labels;
        labels.reference = name.bytes;
        labels.simulated = other.bytes;
        labels.initial = i % 4 == 3 ? "" : name.bytes + "/initial";
        labels.region = name.bytes;
        // Alternates so that exclude_fixed is seen both true and false.
        labels.excludeFixed = i % 2 == 1;
        for (const AwkwardString& s : strings) labels.typeNames.push_back(s.bytes);

        Comparison c;
        c.numTypes = int(strings.size()) + 1; // the last type without a name: "type N"
        for (int k = 0; k < c.numTypes * c.numTypes; ++k)
            c.confusion.push_back(k % 3 == 0 ? std::int64_t(1) << (40 + k % 20) : k);
        // 2^62 cannot be held exactly by a double, so reading it back as int64 tests that cells is
        // written whole.
        c.cells = std::int64_t(1) << 62;
        c.agreement = nextNumber();
        c.kappa = nextFigure();
        c.kappaLocation = nextFigure();
        c.kappaHisto = nextFigure();
        c.quantityDisagreement = nextNumber();
        c.allocationDisagreement = nextNumber();
        c.exchange = nextNumber();
        c.shift = nextNumber();
        for (int g = 0; g < c.numTypes; ++g)
            c.types.push_back({nextNumber(), nextNumber(), nextNumber(), nextNumber(), nextFigure(), nextFigure()});
        c.withInitial = !labels.initial.empty();
        c.change = {11, 1, 0, 3, 4};
        c.figureOfMerit = nextFigure();
        c.nullAgreement = nextNumber();
        if (i % 3 != 0) c.transitions = {{0, 1, 2, 3, 4, 5, nextFigure()}, {2, 0, 0, 0, 1, 0, nextFigure()}};
        // Resolutions are set only for even i; an odd i leaves them empty, so the key must be
        // absent.
        if (i % 2 == 0) c.resolutions = {{1, nextNumber(), nextNumber(), nextNumber()}, {4, 1.0, 0.0, 0.0}};

        // The same text is handed to the Python check and to Json::parse, and printed if parsing
        // throws.
        const std::string text = comparisonJsonText(c, labels);
        test::expectPythonReadsTheSame(text);
        Json read;
        ASSERT_NO_THROW(read = Json::parse(text)) << text;

        // The expected keys, in the order the writer must emit them, are grown by the same
        // conditions that select the optional groups.
        std::vector<std::string> keys = {"reference", "simulated"};
        if (c.withInitial) keys.push_back("initial");
        if (!labels.region.empty()) keys.insert(keys.end(), {"region", "exclude_fixed"});
        keys.insert(keys.end(), {"types", "cells", "agreement", "kappa", "kappa_location",
                                 "kappa_histo", "quantity_disagreement", "allocation_disagreement", "exchange", "shift",
                                 "confusion", "per_type"});
        if (c.withInitial)
            keys.insert(keys.end(), {"hits", "misses", "wrong_hits", "false_alarms", "correct_rejections",
                                     "figure_of_merit", "null_agreement", "transitions"});
        if (!c.resolutions.empty()) keys.push_back("resolutions");
        EXPECT_EQ(keysOf(read), keys);

        EXPECT_EQ(read["reference"], name.readBack);
        EXPECT_EQ(read["simulated"], other.readBack);
        if (c.withInitial) {
            EXPECT_EQ(read["initial"], name.readBack + "/initial");
        }
        if (!labels.region.empty()) {
            EXPECT_EQ(read["region"], name.readBack);
            EXPECT_EQ(read["exclude_fixed"], labels.excludeFixed);
        }
        EXPECT_EQ(read["types"], c.numTypes);
        EXPECT_EQ(read["cells"].get<std::int64_t>(), c.cells);
        EXPECT_TRUE(readsBackAs(read["agreement"], c.agreement)) << read["agreement"];
        EXPECT_TRUE(readsBackAsFigure(read["kappa"], c.kappa)) << read["kappa"];
        EXPECT_TRUE(readsBackAsFigure(read["kappa_location"], c.kappaLocation)) << read["kappa_location"];
        EXPECT_TRUE(readsBackAsFigure(read["kappa_histo"], c.kappaHisto)) << read["kappa_histo"];
        EXPECT_TRUE(readsBackAs(read["quantity_disagreement"], c.quantityDisagreement));
        EXPECT_TRUE(readsBackAs(read["allocation_disagreement"], c.allocationDisagreement));
        EXPECT_TRUE(readsBackAs(read["exchange"], c.exchange)) << read["exchange"];
        EXPECT_TRUE(readsBackAs(read["shift"], c.shift)) << read["shift"];

        // Confusion reads back as numTypes rows, each compared cell by cell against confusionAt.
        ASSERT_EQ(read["confusion"].size(), std::size_t(c.numTypes));
        for (int r = 0; r < c.numTypes; ++r)
            for (int s = 0; s < c.numTypes; ++s)
                EXPECT_EQ(read["confusion"][std::size_t(r)][std::size_t(s)].get<std::int64_t>(), c.confusionAt(r, s));

        std::vector<std::string> typeKeys;
        // per_type is keyed by the decimal type index in numeric order, so with eleven or more
        // types "10" must follow "9" rather than sort before "2".
        for (int g = 0; g < c.numTypes; ++g) typeKeys.push_back(std::to_string(g));
        ASSERT_EQ(keysOf(read["per_type"]), typeKeys);
        for (int g = 0; g < c.numTypes; ++g) {
            const Json& t = read["per_type"][std::to_string(g)];
            const TypeFigures& f = c.types[std::size_t(g)];
            EXPECT_EQ(keysOf(t), (std::vector<std::string>{"name", "reference_share", "simulated_share", "quantity",
                                                            "allocation", "producers_accuracy", "users_accuracy"}));
            // Named types read back as their awkward name; the unnamed last one reads back as
            // "type " and its index.
            EXPECT_EQ(t["name"], std::size_t(g) < strings.size() ? strings[std::size_t(g)].readBack
                                                                   : "type " + std::to_string(g));
            EXPECT_TRUE(readsBackAs(t["reference_share"], f.referenceShare)) << t;
            EXPECT_TRUE(readsBackAs(t["simulated_share"], f.simulatedShare)) << t;
            EXPECT_TRUE(readsBackAs(t["quantity"], f.quantity)) << t;
            EXPECT_TRUE(readsBackAs(t["allocation"], f.allocation)) << t;
            EXPECT_TRUE(readsBackAsFigure(t["producers_accuracy"], f.producersAccuracy)) << t;
            EXPECT_TRUE(readsBackAsFigure(t["users_accuracy"], f.usersAccuracy)) << t;
        }

        // Change counts, figure of merit and transitions are only expected alongside an initial
        // map.
        if (c.withInitial) {
            EXPECT_EQ(read["hits"], c.change.hits);
            EXPECT_EQ(read["misses"], c.change.misses);
            EXPECT_EQ(read["wrong_hits"], c.change.wrongHits);
            EXPECT_EQ(read["false_alarms"], c.change.falseAlarms);
            EXPECT_EQ(read["correct_rejections"], c.change.correctRejections);
            EXPECT_TRUE(readsBackAsFigure(read["figure_of_merit"], c.figureOfMerit)) << read["figure_of_merit"];
            EXPECT_TRUE(readsBackAs(read["null_agreement"], c.nullAgreement)) << read["null_agreement"];
            ASSERT_EQ(read["transitions"].size(), c.transitions.size());
            for (std::size_t k = 0; k < c.transitions.size(); ++k) {
                const Json& t = read["transitions"][k];
                const TransitionMerit& m = c.transitions[k];
                EXPECT_EQ(keysOf(t), (std::vector<std::string>{"from", "to", "hits", "misses", "wrong_hits",
                                                                "false_alarms", "figure_of_merit"}));
                EXPECT_EQ(t["from"], m.from);
                EXPECT_EQ(t["to"], m.to);
                EXPECT_EQ(t["hits"], m.hits);
                EXPECT_EQ(t["misses"], m.misses);
                EXPECT_EQ(t["wrong_hits"], m.wrongHits);
                EXPECT_EQ(t["false_alarms"], m.falseAlarms);
                EXPECT_TRUE(readsBackAsFigure(t["figure_of_merit"], m.figureOfMerit)) << t;
            }
        }
        for (std::size_t k = 0; k < c.resolutions.size(); ++k) {
            const Json& r = read["resolutions"][k];
            const ResolutionAgreement& a = c.resolutions[k];
            EXPECT_EQ(keysOf(r), (std::vector<std::string>{"factor", "agreement", "quantity_disagreement",
                                                            "allocation_disagreement"}));
            EXPECT_EQ(r["factor"], a.factor);
            EXPECT_TRUE(readsBackAs(r["agreement"], a.agreement)) << r;
            EXPECT_TRUE(readsBackAs(r["quantity_disagreement"], a.quantityDisagreement)) << r;
            EXPECT_TRUE(readsBackAs(r["allocation_disagreement"], a.allocationDisagreement)) << r;
        }
    }
}

} // namespace
} // namespace orvane
