#include "compare/Output.h"

#include "model/Error.h"
#include "model/JsonText.h"

#include <algorithm>

namespace orvane {

namespace {

std::string typeName(const ComparisonLabels& labels, int type)
{
    if (type >= 0 && std::size_t(type) < labels.typeNames.size()) return labels.typeNames[std::size_t(type)];
    return format("type %d", type);
}

// "2 Grassland", cut to width characters for a column of the table.
std::string typeLabel(const ComparisonLabels& labels, int type, std::size_t width)
{
    std::string label = std::to_string(type) + " " + typeName(labels, type);
    if (label.size() > width) label = label.substr(0, width - 1) + "~";
    return label;
}

std::string fixed(double value) { return format("%.4f", value); }
std::string fixed(const std::optional<double>& value) { return value ? fixed(*value) : std::string("n/a"); }

std::string number(double value) { return format("%.17g", value); }
std::string number(const std::optional<double>& value) { return value ? number(*value) : std::string("null"); }
std::string count(std::int64_t value) { return std::to_string(value); }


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
    std::size_t width = 7;
    for (std::int64_t cells : c.confusion) width = std::max(width, count(cells).size() + 1);
    width = std::max(width, count(c.cells).size() + 1);
    text += format("  %-*s", int(labelWidth), "");
    for (int s = 0; s < types; ++s) text += format("%*d", int(width), s);
    text += format("%*s\n", int(width), "total");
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
        auto cells = [&](const char* name, std::int64_t value) { line(name, count(value)); };
        cells("correct rejections", c.change.correctRejections);
        cells("hits", c.change.hits);
        cells("wrong hits", c.change.wrongHits);
        cells("misses", c.change.misses);
        cells("false alarms", c.change.falseAlarms);
        line("figure of merit", fixed(c.figureOfMerit));
        line("null model agreement", fixed(c.nullAgreement));
        text += c.agreement > c.nullAgreement
                    ? "  the simulation agrees better with the reference than the initial map does\n"
                    : "  the simulation agrees no better with the reference than the initial map does\n";
        if (!c.transitions.empty()) {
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
    std::string json = "{\n";
    json += "\"reference\": " + jsonString(labels.reference) + ",\n";
    json += "\"simulated\": " + jsonString(labels.simulated) + ",\n";
    if (!labels.initial.empty()) json += "\"initial\": " + jsonString(labels.initial) + ",\n";
    if (!labels.region.empty()) {
        json += "\"region\": " + jsonString(labels.region) + ",\n";
        json += std::string("\"exclude_fixed\": ") + (labels.excludeFixed ? "true" : "false") + ",\n";
    }
    json += "\"types\": " + std::to_string(c.numTypes) + ",\n";
    json += "\"cells\": " + count(c.cells) + ",\n";
    json += "\"agreement\": " + number(c.agreement) + ",\n";
    json += "\"kappa\": " + number(c.kappa) + ",\n";
    json += "\"kappa_location\": " + number(c.kappaLocation) + ",\n";
    json += "\"kappa_histo\": " + number(c.kappaHisto) + ",\n";
    json += "\"quantity_disagreement\": " + number(c.quantityDisagreement) + ",\n";
    json += "\"allocation_disagreement\": " + number(c.allocationDisagreement) + ",\n";
    json += "\"exchange\": " + number(c.exchange) + ",\n";
    json += "\"shift\": " + number(c.shift) + ",\n";
    json += "\"confusion\": [";
    for (int r = 0; r < c.numTypes; ++r) {
        json += r ? ",\n  [" : "\n  [";
        for (int s = 0; s < c.numTypes; ++s) json += (s ? ", " : "") + count(c.confusionAt(r, s));
        json += "]";
    }
    json += "\n],\n";
    json += "\"per_type\": {";
    for (int g = 0; g < c.numTypes; ++g) {
        const TypeFigures& t = c.types[std::size_t(g)];
        json += format("%s\n  \"%d\": {", g ? "," : "", g);
        json += "\"name\": " + jsonString(typeName(labels, g));
        json += ", \"reference_share\": " + number(t.referenceShare);
        json += ", \"simulated_share\": " + number(t.simulatedShare);
        json += ", \"quantity\": " + number(t.quantity);
        json += ", \"allocation\": " + number(t.allocation);
        json += ", \"producers_accuracy\": " + number(t.producersAccuracy);
        json += ", \"users_accuracy\": " + number(t.usersAccuracy) + "}";
    }
    json += "\n}";
    if (c.withInitial) {
        json += ",\n\"hits\": " + count(c.change.hits);
        json += ",\n\"misses\": " + count(c.change.misses);
        json += ",\n\"wrong_hits\": " + count(c.change.wrongHits);
        json += ",\n\"false_alarms\": " + count(c.change.falseAlarms);
        json += ",\n\"correct_rejections\": " + count(c.change.correctRejections);
        json += ",\n\"figure_of_merit\": " + number(c.figureOfMerit);
        json += ",\n\"null_agreement\": " + number(c.nullAgreement);
        json += ",\n\"transitions\": [";
        for (std::size_t k = 0; k < c.transitions.size(); ++k) {
            const TransitionMerit& t = c.transitions[k];
            json += format("%s\n  {\"from\": %d, \"to\": %d, ", k ? "," : "", t.from, t.to);
            json += "\"hits\": " + count(t.hits) + ", \"misses\": " + count(t.misses) +
                    ", \"wrong_hits\": " + count(t.wrongHits) + ", \"false_alarms\": " + count(t.falseAlarms) +
                    ", \"figure_of_merit\": " + number(t.figureOfMerit) + "}";
        }
        json += c.transitions.empty() ? "]" : "\n]";
    }
    if (!c.resolutions.empty()) {
        json += ",\n\"resolutions\": [";
        for (std::size_t k = 0; k < c.resolutions.size(); ++k) {
            const ResolutionAgreement& a = c.resolutions[k];
            json += format("%s\n  {\"factor\": %d, ", k ? "," : "", a.factor);
            json += "\"agreement\": " + number(a.agreement) +
                    ", \"quantity_disagreement\": " + number(a.quantityDisagreement) +
                    ", \"allocation_disagreement\": " + number(a.allocationDisagreement) + "}";
        }
        json += "\n]";
    }
    json += "\n}\n";
    return json;
}

std::string perTypeCsvText(const Comparison& c, const ComparisonLabels& labels)
{
    auto field = [](const std::optional<double>& value) { return value ? number(*value) : std::string(); };
    std::string csv =
        "code,name,reference_share,simulated_share,quantity,allocation,producers_accuracy,users_accuracy\n";
    for (int g = 0; g < c.numTypes; ++g) {
        const TypeFigures& t = c.types[std::size_t(g)];
        csv += std::to_string(g) + "," + csvField(typeName(labels, g)) + "," + number(t.referenceShare) + "," +
               number(t.simulatedShare) + "," + number(t.quantity) + "," + number(t.allocation) + "," +
               field(t.producersAccuracy) + "," + field(t.usersAccuracy) + "\n";
    }
    return csv;
}

} // namespace orvane
