/*
 * Turns a finished Comparison into three texts: a fixed-width table for reading, a JSON document
 * and a CSV of the figures per type. All three name types through typeName and read the confusion
 * matrix through confusionAt, with the reference type as row and the simulated type as column. A
 * figure with no value prints "n/a" in the table and is an empty field in the CSV. The three-map
 * block is added only when the comparison has an initial map, and the resolution block only when
 * resolutions were asked for, in both the table and the JSON.
 */
#include "compare/Output.h"

#include "model/Error.h"
#include "model/Json.h"

#include <algorithm>

namespace orvane {

namespace {

// Names come from labels.typeNames by code; a negative code or one past the end of the list yields
// "type N", so a short or empty list is never read out of range.
std::string typeName(const ComparisonLabels& labels, int type)
{
    if (type >= 0 && std::size_t(type) < labels.typeNames.size()) return labels.typeNames[std::size_t(type)];
    return format("type %d", type);
}

// "2 Grassland", cut to width characters for a column of the table.
std::string typeLabel(const ComparisonLabels& labels, int type, std::size_t width)
{
    // The label is the code, a space and the name. When it is longer than width it keeps width - 1
    // characters and ends in "~", so it is exactly width wide: with width 22, a label of 30
    // characters becomes its first 21 characters and "~".
    std::string label = std::to_string(type) + " " + typeName(labels, type);
    if (label.size() > width) label = label.substr(0, width - 1) + "~";
    return label;
}

// Four decimals for the table; an optional that holds no value prints "n/a" instead.
std::string fixed(double value) { return format("%.4f", value); }
std::string fixed(const std::optional<double>& value) { return value ? fixed(*value) : std::string("n/a"); }

// %.17g gives enough significant digits for any double to read back to the same value; the CSV
// uses it for its figures.
std::string number(double value) { return format("%.17g", value); }
std::string count(std::int64_t value) { return std::to_string(value); }


// Text without a comma, a double quote or a newline is returned as it is. Otherwise it is wrapped
// in double quotes with each inner quote doubled, so Crops, "wet" becomes "Crops, ""wet""".
std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The width of the type-label column in every table; typeLabel cuts labels to it.
constexpr std::size_t labelWidth = 22;

} // namespace

std::string comparisonTableText(const Comparison& c, const ComparisonLabels& labels)
{
    const int types = c.numTypes;
    std::string text = "simulated map " + labels.simulated + " against the reference map " + labels.reference + "\n";
    if (!labels.initial.empty()) text += "initial map " + labels.initial + "\n";
    if (!labels.region.empty())
        text += "region map " + labels.region +
                (labels.excludeFixed ? ": the allocated cells only\n" : ": the cells of the study area\n");
    text += format("cells compared: %lld\n\n", static_cast<long long>(c.cells));

    // The confusion matrix, with the totals of the rows and columns.
    text += "confusion matrix in cells (rows: reference, columns: simulated)\n";
    // Each matrix column is one wider than the longest count it may print, the grand total
    // included, and at least 7 so the heading "total" has a space before it: a largest count of
    // 1234567 gives width 8.
    std::size_t width = 7;
    for (std::int64_t cells : c.confusion) width = std::max(width, count(cells).size() + 1);
    width = std::max(width, count(c.cells).size() + 1);
    // The blank corner of the heading line, as wide as the indented label column.
    text += format("  %-*s", int(labelWidth), "");
    for (int s = 0; s < types; ++s) text += format("%*d", int(width), s);
    text += format("%*s\n", int(width), "total");
    // Column totals are summed while the rows are printed and then written as the last line; the
    // bottom-right corner prints c.cells rather than a sum.
    std::vector<std::int64_t> columnTotal(std::size_t(types), 0);
    for (int r = 0; r < types; ++r) {
        text += format("  %-*s", int(labelWidth), typeLabel(labels, r, labelWidth).c_str());
        std::int64_t rowTotal = 0;
        for (int s = 0; s < types; ++s) {
            const std::int64_t cells = c.confusionAt(r, s);
            rowTotal += cells;
            columnTotal[std::size_t(s)] += cells;
            text += format("%*s", int(width), count(cells).c_str());
        }
        text += format("%*s\n", int(width), count(rowTotal).c_str());
    }
    text += format("  %-*s", int(labelWidth), "total");
    for (std::int64_t cells : columnTotal) text += format("%*s", int(width), count(cells).c_str());
    text += format("%*s\n\n", int(width), count(c.cells).c_str());

    text += "two maps (fractions of the cells compared)\n";
    // Each figure line is a name left-aligned in 26 characters and a value right-aligned in 8.
    auto line = [&](const char* name, const std::string& value) { text += format("  %-26s%8s\n", name, value.c_str()); };
    line("agreement", fixed(c.agreement));
    line("kappa", fixed(c.kappa));
    line("kappa for location", fixed(c.kappaLocation));
    line("kappa for quantity", fixed(c.kappaHisto));
    line("quantity disagreement", fixed(c.quantityDisagreement));
    line("allocation disagreement", fixed(c.allocationDisagreement));
    line("  exchange", fixed(c.exchange));
    line("  shift", fixed(c.shift));
    text += "\n";

    text += format("  %-*s%10s%10s%10s%11s%11s%9s\n", int(labelWidth), "per type", "reference", "simulated", "quantity",
                   "allocation", "producer's", "user's");
    for (int g = 0; g < types; ++g) {
        const TypeFigures& t = c.types[std::size_t(g)];
        text += format("  %-*s%10s%10s%10s%11s%11s%9s\n", int(labelWidth), typeLabel(labels, g, labelWidth).c_str(),
                       fixed(t.referenceShare).c_str(), fixed(t.simulatedShare).c_str(), fixed(t.quantity).c_str(),
                       fixed(t.allocation).c_str(), fixed(t.producersAccuracy).c_str(),
                       fixed(t.usersAccuracy).c_str());
    }

    if (c.withInitial) {
        text += "\nthree maps: the changes from the initial map " + labels.initial + "\n";
        // The change counts reuse the same line layout, printed as whole numbers.
        auto cells = [&](const char* name, std::int64_t value) { line(name, count(value)); };
        cells("correct rejections", c.change.correctRejections);
        cells("hits", c.change.hits);
        cells("wrong hits", c.change.wrongHits);
        cells("misses", c.change.misses);
        cells("false alarms", c.change.falseAlarms);
        line("figure of merit", fixed(c.figureOfMerit));
        line("null model agreement", fixed(c.nullAgreement));
        // A strict comparison: an agreement equal to the null model's counts as no better.
        text += c.agreement > c.nullAgreement
                    ? "  the simulation agrees better with the reference than the initial map does\n"
                    : "  the simulation agrees no better with the reference than the initial map does\n";
        if (!c.transitions.empty()) {
            // Labels are built in a first pass so the transition column is as wide as the longest
            // label and never narrower than its heading; each side of a label is already cut to
            // labelWidth, so a label is at most 48 characters.
            std::vector<std::string> names;
            std::size_t nameWidth = std::string("transition").size();
            for (const TransitionMerit& t : c.transitions) {
                names.push_back(typeLabel(labels, t.from, labelWidth) + " -> " + typeLabel(labels, t.to, labelWidth));
                nameWidth = std::max(nameWidth, names.back().size());
            }
            text += format("\n  %-*s%8s%8s%12s%14s%17s\n", int(nameWidth), "transition", "hits", "misses",
                           "wrong hits", "false alarms", "figure of merit");
            for (std::size_t k = 0; k < c.transitions.size(); ++k) {
                const TransitionMerit& t = c.transitions[k];
                text += format("  %-*s%8s%8s%12s%14s%17s\n", int(nameWidth), names[k].c_str(),
                               count(t.hits).c_str(), count(t.misses).c_str(), count(t.wrongHits).c_str(),
                               count(t.falseAlarms).c_str(), fixed(t.figureOfMerit).c_str());
            }
        }
    }

    // One line per factor, in the order of c.resolutions.
    if (!c.resolutions.empty()) {
        text += "\nresolutions: blocks of factor x factor cells\n";
        text += format("  %8s%11s%10s%11s\n", "factor", "agreement", "quantity", "allocation");
        for (const ResolutionAgreement& a : c.resolutions)
            text += format("  %8d%11s%10s%11s\n", a.factor, fixed(a.agreement).c_str(),
                           fixed(a.quantityDisagreement).c_str(), fixed(a.allocationDisagreement).c_str());
    }
    return text;
}

std::string comparisonJsonText(const Comparison& c, const ComparisonLabels& labels)
{
    // The keys for the initial and region maps, and exclude_fixed, are written only when those
    // maps were given.
    Json json = {{"reference", labels.reference}, {"simulated", labels.simulated}};
    if (!labels.initial.empty()) json["initial"] = labels.initial;
    if (!labels.region.empty()) {
        json["region"] = labels.region;
        json["exclude_fixed"] = labels.excludeFixed;
    }
    json["types"] = c.numTypes;
    json["cells"] = c.cells;
    // Figures go through jsonNumber; counts such as cells and the confusion entries are written
    // directly.
    json["agreement"] = jsonNumber(c.agreement);
    json["kappa"] = jsonNumber(c.kappa);
    json["kappa_location"] = jsonNumber(c.kappaLocation);
    json["kappa_histo"] = jsonNumber(c.kappaHisto);
    json["quantity_disagreement"] = jsonNumber(c.quantityDisagreement);
    json["allocation_disagreement"] = jsonNumber(c.allocationDisagreement);
    json["exchange"] = jsonNumber(c.exchange);
    json["shift"] = jsonNumber(c.shift);
    // confusion is an array of rows, one per reference type in code order, each an array of the
    // counts per simulated type.
    Json confusion = Json::array();
    for (int r = 0; r < c.numTypes; ++r) {
        Json row = Json::array();
        for (int s = 0; s < c.numTypes; ++s) row.push_back(c.confusionAt(r, s));
        confusion.push_back(std::move(row));
    }
    json["confusion"] = std::move(confusion);
    // per_type is an object keyed by the type code as a string, each entry holding the name and
    // the six figures.
    Json perType = Json::object();
    for (int g = 0; g < c.numTypes; ++g) {
        const TypeFigures& t = c.types[std::size_t(g)];
        perType[std::to_string(g)] = {{"name", typeName(labels, g)},
                                      {"reference_share", jsonNumber(t.referenceShare)},
                                      {"simulated_share", jsonNumber(t.simulatedShare)},
                                      {"quantity", jsonNumber(t.quantity)},
                                      {"allocation", jsonNumber(t.allocation)},
                                      {"producers_accuracy", jsonNumber(t.producersAccuracy)},
                                      {"users_accuracy", jsonNumber(t.usersAccuracy)}};
    }
    json["per_type"] = std::move(perType);
    // The three-map counts, the figures of merit and the transitions appear only with an initial
    // map, as in the table.
    if (c.withInitial) {
        json["hits"] = c.change.hits;
        json["misses"] = c.change.misses;
        json["wrong_hits"] = c.change.wrongHits;
        json["false_alarms"] = c.change.falseAlarms;
        json["correct_rejections"] = c.change.correctRejections;
        json["figure_of_merit"] = jsonNumber(c.figureOfMerit);
        json["null_agreement"] = jsonNumber(c.nullAgreement);
        Json transitions = Json::array();
        for (const TransitionMerit& t : c.transitions)
            transitions.push_back({{"from", t.from},
                                   {"to", t.to},
                                   {"hits", t.hits},
                                   {"misses", t.misses},
                                   {"wrong_hits", t.wrongHits},
                                   {"false_alarms", t.falseAlarms},
                                   {"figure_of_merit", jsonNumber(t.figureOfMerit)}});
        json["transitions"] = std::move(transitions);
    }
    // The resolutions key is present only when at least one factor was computed.
    if (!c.resolutions.empty()) {
        Json resolutions = Json::array();
        for (const ResolutionAgreement& a : c.resolutions)
            resolutions.push_back({{"factor", a.factor},
                                   {"agreement", jsonNumber(a.agreement)},
                                   {"quantity_disagreement", jsonNumber(a.quantityDisagreement)},
                                   {"allocation_disagreement", jsonNumber(a.allocationDisagreement)}});
        json["resolutions"] = std::move(resolutions);
    }
    return jsonText(json);
}

std::string perTypeCsvText(const Comparison& c, const ComparisonLabels& labels)
{
    // A figure with no value becomes an empty field; the others use number for full precision.
    auto field = [](const std::optional<double>& value) { return value ? number(*value) : std::string(); };
    std::string csv =
        "code,name,reference_share,simulated_share,quantity,allocation,producers_accuracy,users_accuracy\n";
    for (int g = 0; g < c.numTypes; ++g) {
        const TypeFigures& t = c.types[std::size_t(g)];
        // Only the name goes through csvField; the code and the numbers never hold a comma or a
        // quote.
        csv += std::to_string(g) + "," + csvField(typeName(labels, g)) + "," + number(t.referenceShare) + "," +
               number(t.simulatedShare) + "," + number(t.quantity) + "," + number(t.allocation) + "," +
               field(t.producersAccuracy) + "," + field(t.usersAccuracy) + "\n";
    }
    return csv;
}

} // namespace orvane
