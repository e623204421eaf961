/*
 * Turns the results of logistic fits into the program's output texts: the alloc1.reg equation
 * file, a CSV of the sampled cells, a JSON record of the figures and a readable report. Numbers
 * that are meant to be read back go through std::to_chars, and figures meant for reading go
 * through printf formats. fitJson builds the JSON of one FitOutcome, and fitJsonText adds the
 * neighbourhood fit under its own key. The report checks each type for fittable, then converged,
 * so a type shows either as not fitted, as failed, or as a table of terms.
 */
#include "fit/Output.h"

#include "model/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvane {

namespace {

// Formats one double with a printf format into a 64-byte buffer; snprintf always ends the text
// with a terminator, so the copy into the string stops there.
std::string fixed(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

std::string shortestText(double value)
{
    char buffer[64];
    // to_chars with no format or precision writes the shortest text that reads back to the same
    // double; it adds no terminator, so the string is built from the range up to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string shortestText(float value)
{
    char buffer[64];
    // The float overload rounds to the float's own shortest text, so 0.1f gives "0.1" rather than
    // the longer digits of its value widened to double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Only the coefficients are narrowed to float; the constant stays a double. Drivers are pushed in
// the same order, so coefficients[k] always goes with drivers[k].
Equation equationOf(const TypeFit& fit)
{
    Equation equation;
    equation.type = fit.type;
    equation.constant = fit.constant;
    for (const TermEstimate& term : fit.terms) {
        equation.coefficients.push_back(float(term.coefficient));
        equation.drivers.push_back(term.driver);
    }
    return equation;
}

std::string regressionFileText(const std::vector<Equation>& equations, int blocks)
{
    std::string text;
    // The outer loop repeats the whole set of equations: 2 blocks of 3 equations give 6 records,
    // and 0 or fewer blocks give empty text.
    for (int b = 0; b < blocks; ++b)
        for (const Equation& e : equations) {
            text += std::to_string(e.type) + "\n" + shortestText(e.constant) + "\n" +
                    std::to_string(e.coefficients.size()) + "\n";
            // Reads drivers[k] for each coefficient, so drivers must be at least as long as
            // coefficients; equationOf keeps them equal.
            for (std::size_t k = 0; k < e.coefficients.size(); ++k)
                text += shortestText(e.coefficients[k]) + " " + std::to_string(e.drivers[k]) + "\n";
        }
    return text;
}

std::string sampleCsvText(const StudyMaps& maps, const std::vector<std::int32_t>& sample)
{
    std::string text = "row,col,type";
    // The header has one d column for each driver grid in maps, whether or not a fit used it.
    for (std::size_t n = 0; n < maps.drivers.size(); ++n) text += ",d" + std::to_string(n);
    text += "\n";
    for (std::int32_t cell : sample) {
        // The cell number is split back into its row and column: with 100 columns, cell 1234 is
        // row 12, col 34.
        text += std::to_string(cell / maps.numCols) + "," + std::to_string(cell % maps.numCols) + "," +
                std::to_string(landUseAt(maps, cell));
        for (std::size_t n = 0; n < maps.drivers.size(); ++n) {
            text += ',';
            // driverValue returns float, so the float overload of shortestText is chosen.
            text += shortestText(driverValue(maps, int(n), cell));
        }
        text += '\n';
    }
    return text;
}

namespace {

// The covariance of the constant and the terms, in that order, as rows;
// empty when the type was not fitted.
Json covarianceJson(const TypeFit& t)
{
    Json rows = Json::array();
    const std::size_t n = t.terms.size() + 1;
    // The covariance must hold (terms + 1) squared entries, so 2 terms need 9. Any other size
    // gives an empty array.
    if (t.covariance.size() != n * n) return rows;
    for (std::size_t i = 0; i < n; ++i) {
        Json row = Json::array();
        // The covariance is stored row-major: entry (i, j) is at i * n + j, and the constant is
        // index 0.
        for (std::size_t j = 0; j < n; ++j) row.push_back(jsonNumber(t.covariance[i * n + j]));
        rows.push_back(std::move(row));
    }
    return rows;
}

Json fitJson(const FitOutcome& outcome, std::uint64_t seed, Variables variables)
{
    const char* variableKey = variables == Variables::drivers ? "driver" : "land_use";
    Json types = Json::array();
    for (const TypeFit& t : outcome.types) {
        Json terms = Json::array();
        for (const TermEstimate& term : t.terms)
            terms.push_back({{variableKey, term.driver},
                             {"coefficient", jsonNumber(term.coefficient)},
                             {"std_error", jsonNumber(term.standardError)},
                             {"z", jsonNumber(term.z)},
                             {"p", jsonNumber(term.p)}});
        Json type = {{"type", t.type},
                     {"constant", jsonNumber(t.constant)},
                     {"constant_std_error", jsonNumber(t.constantStandardError)},
                     {"terms", std::move(terms)},
                     {"covariance", covarianceJson(t)},
                     {"auc", jsonNumber(t.auc)},
                     {"pseudo_r2", jsonNumber(t.pseudoR2)},
                     {"aic", jsonNumber(t.aic)},
                     {"presences", t.presencesInSample},
                     {"sample_cells", t.sampleCells},
                     {"iterations", t.iterations},
                     {"converged", t.converged}};
        // A type carries either a problem or a warning, never both; the warning of a fit that did
        // not converge is not written.
        if (!t.converged) type["problem"] = t.problem;
        else if (!t.warning.empty()) type["warning"] = t.warning;
        types.push_back(std::move(type));
    }
    return {{"types", std::move(types)},
            {"sample",
             {{"cells", outcome.sample.size()},
              {"seed", seed},
              {"changeable_cells", outcome.changeableCells},
              {"missing_cells", outcome.missingCells}}},
            {"notes", outcome.notes},
            {"warnings", outcome.warnings}};
}

} // namespace

std::string fitJsonText(const FitOutcome& outcome, std::uint64_t seed, const FitOutcome* neighbourhood)
{
    Json json = fitJson(outcome, seed, Variables::drivers);
    // The neighbourhood fit is written with the same seed. Its terms are keyed "land_use" instead
    // of "driver".
    if (neighbourhood) json["neighbourhood"] = fitJson(*neighbourhood, seed, Variables::neighbourhoods);
    return jsonText(json);
}

std::string fitReportText(const FitOutcome& outcome, std::uint64_t seed, Selection selection,
                          const std::vector<std::string>& typeNames, Variables variables, double pEnter,
                          double pRemove)
{
    const bool drivers = variables == Variables::drivers;
    std::string text = drivers ? "Logistic regressions of the land-use types on the driving factors (alloc1.reg)\n\n"
                               : "Logistic regressions of the land-use types on their neighbourhood layers "
                                 "(alloc2.reg)\n\n";
    text += "changeable cells: " + std::to_string(outcome.changeableCells) + "\n";
    text += drivers ? "left out for -9999 in a candidate driver: " : "left out for -9999 in a neighbourhood layer: ";
    text += std::to_string(outcome.missingCells) + "\n";
    text += "sample: " + std::to_string(outcome.sample.size()) + " cells, seed " + std::to_string(seed) + "\n";
    text += "selection: ";
    if (selection == Selection::all) {
        text += "all candidate drivers\n";
    } else {
        // Any selection other than all and stepwiseAic gets the likelihood-ratio text. Only that
        // text shows pEnter and pRemove; under AIC they are not used.
        text += selection == Selection::stepwiseAic
                    ? "stepwise by AIC from the model with every candidate: each step removes the driver\n"
                      "  with the smallest Wald statistic (when below 4) if that lowers the AIC, or else adds the\n"
                      "  left-out driver with the largest score statistic if that lowers the AIC; it ends when a\n"
                      "  step changes nothing (from the constant alone when every candidate together cannot be fitted)\n"
                    : "stepwise by the likelihood-ratio test from the model with every candidate: each step\n"
                      "  removes the driver with the smallest Wald statistic (when below twice the critical value)\n"
                      "  if the test of its removal gives p above " + fixed("%g", pRemove) + ", or else adds the left-out driver with\n"
                      "  the largest score statistic if the test of its addition gives p below " + fixed("%g", pEnter) + "; it ends\n"
                      "  when a step changes nothing (from the constant alone when every candidate together cannot\n"
                      "  be fitted)\n";
    }
    text += "AUC: over all usable changeable cells, with the equation as the model evaluates it\n";
    for (const std::string& note : outcome.notes) text += "note: " + note + "\n";
    for (const std::string& warning : outcome.warnings) text += "warning: " + warning + "\n";
    for (const TypeFit& t : outcome.types) {
        // A type number outside typeNames gets an empty name, and then no parenthesis is printed.
        const std::string name = std::size_t(t.type) < typeNames.size() ? typeNames[std::size_t(t.type)] : "";
        text += "\nland-use type " + std::to_string(t.type) + (name.empty() ? "" : " (" + name + ")") + "\n";
        // Types that could not be fitted show only their problem and the constant-only entry, with
        // no presence counts.
        if (!t.fittable) {
            text += "  not fitted: " + t.problem + "\n  constant-only entry: " + fixed("%.6g", t.constant) + "\n";
            continue;
        }
        text += "  presences: " + std::to_string(t.presencesInSample) + " of " + std::to_string(t.sampleCells) +
                " sample cells, " + std::to_string(t.presencesChangeable) + " usable changeable cells\n";
        // A fit that did not converge shows its problem and no table, since its coefficients are
        // not estimates.
        if (!t.converged) {
            text += "  FAILED: " + t.problem + "\n";
            continue;
        }
        char line[256];
        std::snprintf(line, sizeof line, "  %-10s %14s %12s %9s %10s %12s\n", "term", "coefficient", "std error",
                      "z", "p", "odds ratio");
        text += line;
        // The constant's z and p are worked out here. p = erfc(|z| / sqrt 2) is the two-sided
        // normal p, so z = 1.96 gives about 0.05. The constant has no odds ratio, so that column
        // is blank.
        std::snprintf(line, sizeof line, "  %-10s %14.6g %12.4g %9.3f %10.3g %12s\n", "constant", t.constant,
                      t.constantStandardError, t.constant / t.constantStandardError,
                      std::erfc(std::fabs(t.constant / t.constantStandardError) / std::sqrt(2.0)), "");
        text += line;
        for (const TermEstimate& term : t.terms) {
            // Each term is labelled "driver N" or "nbh N". Its odds ratio is exp(coefficient):
            // 0.693 gives about 2.0.
            std::snprintf(line, sizeof line, "  %-10s %14.6g %12.4g %9.3f %10.3g %12.4g\n",
                          ((drivers ? "driver " : "nbh ") + std::to_string(term.driver)).c_str(), term.coefficient,
                          term.standardError,
                          term.z, term.p, std::exp(term.coefficient));
            text += line;
        }
        text += "  AUC " + fixed("%.4f", t.auc) + ", McFadden pseudo-R2 " + fixed("%.4f", t.pseudoR2) + ", AIC " +
                fixed("%.2f", t.aic) + "\n";
        if (!t.warning.empty()) text += "  warning: " + t.warning + "\n";
    }
    return text;
}

} // namespace orvane
