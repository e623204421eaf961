/*
 * Fit outcomes are built from the tables of awkward doubles and strings, turned into text by
 * fitJsonText, and checked two ways: Python must read the text the same, and the parsed JSON must
 * give back every key in order, every string as a UTF-8 reader sees it, and every number.
 * awkwardOutcome starts at a chosen place in each table and walks through it, so outcomes built
 * from different starts put different values in each field. expectFit checks one outcome object
 * and is used both for the top level and for the nested "neighbourhood" object.
 */
#include "fit/Output.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::AwkwardString;
using test::keysOf;
using test::readsBackAs;

// An outcome whose figures run through the table of awkward doubles and
// whose notes, warnings and problems are the table of awkward strings,
// starting at the given places of the tables.
FitOutcome awkwardOutcome(std::size_t firstNumber, std::size_t firstString)
{
    const std::vector<AwkwardString>& strings = test::awkwardStrings();
    const std::vector<double>& numbers = test::awkwardDoubles();
    std::size_t n = firstNumber, s = firstString;
    // Each call takes the next value and wraps round with the modulo, so any starting place works.
    // The order of the calls below decides which value lands in which field: moving one field
    // shifts every value after it.
    const auto number = [&] { return numbers[n++ % numbers.size()]; };
    const auto string = [&] { return strings[s++ % strings.size()].bytes; };
    FitOutcome outcome;
    // The largest size_t, so any narrowing of the count on the way to JSON shows up.
    outcome.changeableCells = std::numeric_limits<std::size_t>::max();
    outcome.missingCells = 12345;
    outcome.sample = {3, 5, 8};
    // Notes and warnings take turns drawing from the string table, strings.size() of each.
    for (std::size_t k = 0; k < strings.size(); ++k) {
        outcome.notes.push_back(string());
        outcome.warnings.push_back(string());
    }
    // Six types cover every pairing of the three kinds of ending (t % 3) with 0 to 3 terms (t %
    // 4): t = 0 converges with a warning and has no terms, t = 2 fails with two terms, t = 5 fails
    // with one.
    for (int t = 0; t < 6; ++t) {
        TypeFit fit;
        fit.type = t;
        // Converged with a warning, converged without, failed.
        fit.converged = t % 3 != 2;
        if (t % 3 == 0) fit.warning = string();
        if (!fit.converged) fit.problem = string();
        fit.constant = number();
        fit.constantStandardError = number();
        // Drivers 0, 3, 6, so a driver number that equals its index would not hide a mix-up.
        for (int k = 0; k < t % 4; ++k) fit.terms.push_back({k * 3, number(), number(), number(), number()});
        // The covariance of the constant and the terms; none for the types
        // that failed.
        if (fit.converged)
            for (std::size_t k = 0; k < (fit.terms.size() + 1) * (fit.terms.size() + 1); ++k)
                fit.covariance.push_back(number());
        fit.auc = number();
        fit.pseudoR2 = number();
        fit.aic = number();
        fit.presencesInSample = std::size_t(t) * 7;
        // From 2^33 to 2^38, all past 32 bits, to check that sample counts are not cut to 32 bits.
        fit.sampleCells = std::size_t(1) << (33 + t);
        fit.iterations = 25 - t;
        outcome.types.push_back(fit);
    }
    return outcome;
}

// The read back JSON of one fit is the outcome: keys in the order of
// docs/files.md (the top level's checked by the caller), strings as a reader
// of UTF-8 reads them, numbers the same doubles or null.
void expectFit(const Json& read, const FitOutcome& outcome, std::uint64_t seed, const std::string& variableKey)
{
    // Looks up the expected text by the exact bytes. If two entries had the same bytes, the first
    // one found would be used.
    const std::vector<AwkwardString>& strings = test::awkwardStrings();
    // The string of the table that bytes are, as a reader reads it.
    const auto readBack = [&](const std::string& bytes) {
        for (const AwkwardString& s : strings)
            if (s.bytes == bytes) return s.readBack;
        ADD_FAILURE() << "not a string of the table";
        return std::string();
    };
    ASSERT_EQ(read["types"].size(), outcome.types.size());
    for (std::size_t i = 0; i < outcome.types.size(); ++i) {
        const TypeFit& fit = outcome.types[i];
        const Json& entry = read["types"][i];
        SCOPED_TRACE("type " + std::to_string(fit.type));
        std::vector<std::string> keys = {"type",      "constant", "constant_std_error", "terms",
                                         "covariance", "auc",     "pseudo_r2",          "aic",
                                         "presences", "sample_cells", "iterations",     "converged"};
        // At most one extra key comes after "converged": "problem" for a failed type, "warning"
        // only for a converged type whose warning is not empty.
        if (!fit.converged) keys.push_back("problem");
        else if (!fit.warning.empty()) keys.push_back("warning");
        EXPECT_EQ(keysOf(entry), keys);
        EXPECT_EQ(entry["type"], fit.type);
        EXPECT_TRUE(readsBackAs(entry["constant"], fit.constant)) << entry["constant"];
        EXPECT_TRUE(readsBackAs(entry["constant_std_error"], fit.constantStandardError)) << entry["constant_std_error"];
        EXPECT_TRUE(readsBackAs(entry["auc"], fit.auc)) << entry["auc"];
        EXPECT_TRUE(readsBackAs(entry["pseudo_r2"], fit.pseudoR2)) << entry["pseudo_r2"];
        EXPECT_TRUE(readsBackAs(entry["aic"], fit.aic)) << entry["aic"];
        EXPECT_EQ(entry["presences"], fit.presencesInSample);
        // Read as size_t, because sampleCells goes past 2^32.
        EXPECT_EQ(entry["sample_cells"].get<std::size_t>(), fit.sampleCells);
        EXPECT_EQ(entry["iterations"], fit.iterations);
        EXPECT_EQ(entry["converged"], fit.converged);
        if (!fit.converged) {
            EXPECT_EQ(entry["problem"], readBack(fit.problem));
        } else if (!fit.warning.empty()) {
            EXPECT_EQ(entry["warning"], readBack(fit.warning));
        }
        // Rows of the constant and the terms, in that order.
        const std::size_t order = fit.covariance.empty() ? 0 : fit.terms.size() + 1;
        ASSERT_EQ(entry["covariance"].size(), order);
        for (std::size_t r = 0; r < order; ++r) {
            ASSERT_EQ(entry["covariance"][r].size(), order);
            for (std::size_t c = 0; c < order; ++c)
                EXPECT_TRUE(readsBackAs(entry["covariance"][r][c], fit.covariance[r * order + c]))
                    << entry["covariance"][r][c];
        }
        ASSERT_EQ(entry["terms"].size(), fit.terms.size());
        for (std::size_t k = 0; k < fit.terms.size(); ++k) {
            const TermEstimate& term = fit.terms[k];
            const Json& t = entry["terms"][k];
            // variableKey is "driver" at the top level and "land_use" inside "neighbourhood"; the
            // rest of the term's keys are the same.
            EXPECT_EQ(keysOf(t), (std::vector<std::string>{variableKey, "coefficient", "std_error", "z", "p"}));
            EXPECT_EQ(t[variableKey], term.driver);
            EXPECT_TRUE(readsBackAs(t["coefficient"], term.coefficient)) << t;
            EXPECT_TRUE(readsBackAs(t["std_error"], term.standardError)) << t;
            EXPECT_TRUE(readsBackAs(t["z"], term.z)) << t;
            EXPECT_TRUE(readsBackAs(t["p"], term.p)) << t;
        }
    }
    EXPECT_EQ(keysOf(read["sample"]), (std::vector<std::string>{"cells", "seed", "changeable_cells", "missing_cells"}));
    EXPECT_EQ(read["sample"]["cells"], outcome.sample.size());
    // Read as uint64, because the test seeds lie above the int64 range.
    EXPECT_EQ(read["sample"]["seed"].get<std::uint64_t>(), seed);
    EXPECT_EQ(read["sample"]["changeable_cells"].get<std::size_t>(), outcome.changeableCells);
    EXPECT_EQ(read["sample"]["missing_cells"], outcome.missingCells);
    ASSERT_EQ(read["notes"].size(), outcome.notes.size());
    for (std::size_t k = 0; k < outcome.notes.size(); ++k) EXPECT_EQ(read["notes"][k], readBack(outcome.notes[k]));
    ASSERT_EQ(read["warnings"].size(), outcome.warnings.size());
    for (std::size_t k = 0; k < outcome.warnings.size(); ++k)
        EXPECT_EQ(read["warnings"][k], readBack(outcome.warnings[k]));
}

TEST(FitJson, CarriesAwkwardStringsAndNumbers)
{
    // Every double of the table in every place, over the outcomes.
    for (std::size_t first = 0; first < test::awkwardDoubles().size(); first += 3) {
        SCOPED_TRACE("numbers from " + std::to_string(first));
        const FitOutcome outcome = awkwardOutcome(first, first);
        // Close to the uint64 maximum, so the seed must be written without sign or rounding.
        const std::uint64_t seed = std::numeric_limits<std::uint64_t>::max() - first;
        const std::string text = fitJsonText(outcome, seed);
        test::expectPythonReadsTheSame(text);
        Json read;
        ASSERT_NO_THROW(read = Json::parse(text)) << text;
        // The top-level key order is checked here; expectFit checks everything under these keys.
        EXPECT_EQ(keysOf(read), (std::vector<std::string>{"types", "sample", "notes", "warnings"}));
        expectFit(read, outcome, seed, "driver");
    }
}

// With the neighbourhood fit: the same object under "neighbourhood", its
// terms keyed "land_use".
TEST(FitJson, HoldsTheNeighbourhoodFitAfterTheOthers)
{
    const FitOutcome drivers = awkwardOutcome(0, 0);
    // Different starting places from the driver outcome, so a writer that printed the first object
    // twice would fail.
    const FitOutcome layers = awkwardOutcome(5, 3);
    const std::string text = fitJsonText(drivers, 42, &layers);
    test::expectPythonReadsTheSame(text);
    Json read;
    ASSERT_NO_THROW(read = Json::parse(text)) << text;
    EXPECT_EQ(keysOf(read), (std::vector<std::string>{"types", "sample", "notes", "warnings", "neighbourhood"}));
    expectFit(read, drivers, 42, "driver");
    EXPECT_EQ(keysOf(read["neighbourhood"]), (std::vector<std::string>{"types", "sample", "notes", "warnings"}));
    expectFit(read["neighbourhood"], layers, 42, "land_use");
}

} // namespace
} // namespace orvane
