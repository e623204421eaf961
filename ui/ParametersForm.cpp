/*
 * Describes every item of main.1 in the order the file lists them, reads main.1 text into one
 * value per item, and edits those values in a table. parameterValues walks parameterItems in
 * order, taking one whitespace-separated token per item and repeating the ".N" items by a count
 * read earlier in the same file. ParametersForm::load fills the table from that reading and keeps
 * the original text. text() turns only the changed cells into orvane::Setting values, has the
 * library write a new main.1 from the original, and then validates the result in a temporary
 * folder. Each edit re-runs that check through recheck and shows its outcome below the table.
 */
#include "ui/ParametersForm.h"

#include "orvane/orvane.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <exception>

// The list is built once as a function-local static. Its order is the order in which
// parameterValues consumes tokens, so moving an entry changes how main.1 is read.
const std::vector<ParameterItem>& parameterItems()
{
    static const std::vector<ParameterItem> items = {
        {"types", "land-use types", "–", "1 to 10", "The number T of land-use types, numbered 0 to T − 1.", true},
        {"regions", "regions", "–", "1", "The number of regions; above 1 is refused.", true},
        {"factors.per.equation", "factors per equation", "–", "at most 24",
         "The largest number of terms in one regression equation.", true},
        {"drivers", "driving factors", "–", "1 to 106",
         "The number D of driving factors, sc1gr0.fil to sc1gr(D−1).fil.", true},
        {"rows", "rows", "cells", "1 to 1440", "The rows of every grid (more with large grids).", true},
        {"columns", "columns", "cells", "1 to 1070", "The columns of every grid (more with large grids).", true},
        {"cell.area", "cell area", "area unit of the demand (ha)", "above 0",
         "The area of a cell, in the unit of the demand; the cell side in the grid headers is "
         "sqrt(area) × 100.",
         false},
        {"xll.corner", "x of the lower-left corner", "map units", "any", "The x of the lower-left corner of the grid.",
         false},
        {"yll.corner", "y of the lower-left corner", "map units", "any", "The y of the lower-left corner of the grid.",
         false},
        {"demand.type.N", "demand type of type N", "–", "0 to 9",
         "The demand type of land-use type N; types sharing a demand type meet its demand together.", true},
        {"elasticity.N", "elasticity of type N", "–", "usually 0 to 1",
         "The conversion elasticity of land-use type N: higher values resist change; 1: never gives up cells "
         "while its demand does not shrink.",
         false},
        {"iteration.mode", "iteration mode", "–", "0 or 1", "0: deviations in percent of the demand; 1: absolute.",
         true},
        {"max.average.deviation", "largest average deviation", "% of the demand, or area", "–",
         "The largest average deviation of the allocated areas from the demand for a year to be accepted.", false},
        {"max.individual.deviation", "largest deviation of a type", "as the average", "–",
         "The largest deviation of any single type for a year to be accepted.", false},
        {"year.start", "start year", "year", "–", "The calendar year of cov_all.0.", true},
        {"year.end", "end year", "year", "end − start at most 100", "The last simulated year.", true},
        {"changing.drivers", "changing driving factors", "–", "0 to 24",
         "The number of driving factors read anew each year (sc1grN.Y).", true},
        {"changing.driver.N", "changing driving factor N", "–", "0 to D − 1",
         "The number of the N-th changing driving factor (N from 1).", true},
        {"output.switch", "output switch", "–", "any",
         "Above 0: every raster has the six-line grid header; 0 or below: none; 2 or −2 also leaves the "
         "iterations out of log.fil.",
         true},
        {"region.specific.regression", "region-specific regression", "–", "0 or 1",
         "1: parameters and demand per region; with one region write 0.", true},
        {"history.mode", "land-use history mode", "–", "−1 to 2",
         "0: ages from age.0; 1: drawn at random, the same each run; 2: drawn differently each run; negative: "
         "all ages 0.",
         true},
        {"max.age", "largest random initial age", "years", "1 or more",
         "The largest initial age drawn (only with random ages).", true},
        {"neighbourhood.switch", "neighbourhood switch", "–", "0 to 3",
         "0 or below: off; 1: neighbourhood regression on; 2: influence maps of the initial map only; above 2: "
         "influence maps every year.",
         true},
        {"location.specific.switch", "location-specific switch", "–", "0 or 1",
         "1 or more: the location-specific layers locspecT.fil are added.", true},
        {"location.specific.weight.N", "location-specific weight of type N", "–", "any",
         "The weight of the location-specific layer of land-use type N.", false},
        {"iteration.seed", "starting step of the balancing", "–", "0.001 to 0.1",
         "The first step of the demand balancing; a value outside becomes 0.05.", false},
    };
    return items;
}

namespace {

// A folder of its own holding text as main.1, for the library's readers.
bool writeMain(QTemporaryDir& folder, const QString& text)
{
    // isValid is false when the temporary folder could not be created.
    if (!folder.isValid()) return false;
    QFile file(folder.filePath("main.1"));
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = text.toLocal8Bit();
    // Success needs every byte written; a short write also reports failure.
    return file.write(bytes) == bytes.size();
}

std::string pathOf(const QTemporaryDir& folder) { return QFile::encodeName(folder.path()).toStdString(); }

} // namespace

std::optional<std::vector<ParameterValue>> parameterValues(const QString& text, QString& problem)
{
    // simplified() collapses newlines and runs of spaces into single spaces, so line layout does
    // not matter. For example "7 1\n24" gives the tokens 7, 1 and 24.
    const QStringList tokens = text.simplified().split(' ', Qt::SkipEmptyParts);
    std::vector<ParameterValue> values;
    int next = 0;
    // Takes the next token for one key. The token must parse as a double, and its text is stored
    // unchanged, so "10" and "10.0" stay different strings.
    auto take = [&](const QString& key, const ParameterItem* item) {
        if (next >= tokens.size()) {
            problem = QString("main.1 ends before the item %1").arg(key);
            return false;
        }
        const QString token = tokens[next++];
        bool number = false;
        token.toDouble(&number);
        if (!number) {
            problem = QString("main.1: the item %1 is \"%2\", not a number").arg(key, token);
            return false;
        }
        values.push_back({key, token, item});
        return true;
    };
    // Looks only at values already taken and gives 0.0 for a key not yet read. This is why the
    // count items must come before the items they control.
    auto valueOf = [&](const char* key) {
        for (const ParameterValue& v : values)
            if (v.key == key) return v.value.toDouble();
        return 0.0;
    };
    for (const ParameterItem& item : parameterItems()) {
        const QString key = item.key;
        if (key.endsWith(".N")) {
            const QString base = key.chopped(2);
            int count = 0;
            int first = 0;
            // Changing-driver keys are numbered from 1. For example, with changing.drivers = 2,
            // the keys are changing.driver.1 and changing.driver.2.
            if (base == "changing.driver") {
                count = int(valueOf("changing.drivers"));
                first = 1;
                if (count < 0 || count > 24) {
                    problem = "main.1: the number of changing driving factors is outside 0 to 24";
                    return std::nullopt;
                }
            } else if (base == "location.specific.weight" && valueOf("location.specific.switch") < 1) {
                count = 0;
            } else {
                // All other ".N" items repeat once per land-use type, numbered from 0. For
                // example, types = 3 gives elasticity.0 to elasticity.2.
                count = int(valueOf("types"));
                if (count < 1 || count > orvane::limits::landUseTypes) {
                    problem = QString("main.1: the number of land-use types is outside 1 to %1")
                                  .arg(orvane::limits::landUseTypes);
                    return std::nullopt;
                }
            }
            for (int i = 0; i < count; ++i)
                if (!take(QString("%1.%2").arg(base).arg(i + first), &item)) return std::nullopt;
            continue;
        }
        // The largest initial age is present only with random ages, that is when history.mode is 1
        // or more.
        if (key == "max.age" && valueOf("history.mode") < 1) continue;
        if (!take(key, &item)) return std::nullopt;
    }
    // Tokens left over after the last item are not checked here.
    return values;
}

// Returns an empty string when the library accepts the text. Otherwise it returns the library's
// error with the temporary folder's path removed. With large grids the check also asks for the
// raster inputs under a large-grid RunOptions; without them it calls describe.
QString mainParametersProblem(const QString& text, bool largeGrids)
{
    QTemporaryDir folder;
    if (!writeMain(folder, text)) return "main.1 cannot be written into a temporary folder to be checked";
    try {
        orvane::Study study(pathOf(folder));
        if (largeGrids) {
            orvane::RunOptions options;
            options.largeGrids = true;
            study.rasterInputs(options);
        } else {
            study.describe();
        }
    } catch (const std::exception& error) {
        // Named as the study's main.1, not the temporary folder's.
        return QString::fromLocal8Bit(error.what()).trimmed().replace(folder.path() + "/", QString());
    }
    return QString();
}

ParametersForm::ParametersForm(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The five columns are item, key, value, unit and limits. Code elsewhere finds the key in
    // column 1 and the value in column 2.
    table = new QTableWidget(0, 5, this);
    table->setHorizontalHeaderLabels({"item", "key", "value", "unit", "limits"});
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table, 1);
    help = new QLabel(this);
    help->setWordWrap(true);
    layout->addWidget(help);
    message = new QLabel(this);
    message->setWordWrap(true);
    message->setStyleSheet("color: #b00000");
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message);
    // The help line follows the current row; showHelp clears it for a row outside values_.
    connect(table, &QTableWidget::currentCellChanged, this, [this](int row) { showHelp(row); });
    connect(table, &QTableWidget::itemChanged, this, [this] {
        // While load fills the table, edits are neither checked nor reported as user changes.
        if (loading_) return;
        recheck();
        emit edited();
    });
}

bool ParametersForm::load(const QString& text, QString& problem)
{
    // The blocker silences the table's signals until load returns, and loading_ additionally
    // guards the itemChanged handler.
    const QSignalBlocker quiet(table);
    loading_ = true;
    table->setRowCount(0);
    values_.clear();
    text_.clear();
    message->clear();
    help->clear();
    const auto values = parameterValues(text, problem);
    loading_ = false;
    // On a reading failure the table, values_ and text_ stay empty, and problem holds the reason.
    if (!values) return false;
    text_ = text;
    values_ = *values;
    loading_ = true;
    table->setRowCount(int(values_.size()));
    for (int row = 0; row < int(values_.size()); ++row) {
        const ParameterValue& v = values_[std::size_t(row)];
        QString name = v.item->name;
        const int dot = v.key.lastIndexOf('.');
        // Repeated items show their index in the name; for example the key elasticity.2 turns
        // "elasticity of type N" into "elasticity of type 2".
        if (QString(v.item->key).endsWith(".N")) name.replace(" N", " " + v.key.mid(dot + 1));
        auto fixed = [](const QString& shown) {
            auto* cell = new QTableWidgetItem(shown);
            // Only the value column stays editable; the other cells get flags without
            // Qt::ItemIsEditable.
            cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            return cell;
        };
        table->setItem(row, 0, fixed(name));
        table->setItem(row, 1, fixed(v.key));
        auto* value = new QTableWidgetItem(v.value);
        value->setToolTip(v.item->help);
        table->setItem(row, 2, value);
        table->setItem(row, 3, fixed(v.item->unit));
        table->setItem(row, 4, fixed(v.item->limits));
        table->item(row, 0)->setToolTip(v.item->help);
    }
    table->resizeColumnsToContents();
    loading_ = false;
    // recheck runs after the signals are back, so a file that reads but fails the library's check
    // shows its problem at once.
    recheck();
    return true;
}

bool ParametersForm::modified() const
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 2)->text().trimmed() != values_[std::size_t(row)].value) return true;
    return false;
}

QString ParametersForm::value(const QString& key) const
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 1)->text() == key) return table->item(row, 2)->text();
    return QString();
}

bool ParametersForm::setValue(const QString& key, const QString& value)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 1)->text() == key) {
            // Setting the text emits itemChanged outside loading, so it rechecks the form and
            // emits edited, as a user edit does.
            table->setCurrentCell(row, 2);
            table->item(row, 2)->setText(value);
            return true;
        }
    return false;
}

QString ParametersForm::text(QString& problem) const
{
    problem.clear();
    std::vector<orvane::Setting> settings;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString shown = table->item(row, 2)->text().trimmed();
        const ParameterValue& v = values_[std::size_t(row)];
        // Unchanged cells produce no setting. If none changed, the original text is returned byte
        // for byte.
        if (shown == v.value) continue;
        const orvane::Setting setting{v.key.toStdString(), shown.toStdString()};
        // As orvane-run --set refuses it: not a number, not an integer.
        const std::string refused = orvane::settingProblem(setting);
        // The first refused setting ends the call with its reason and an empty text.
        if (!refused.empty()) {
            problem = QString::fromStdString(refused);
            return QString();
        }
        settings.push_back(setting);
    }
    if (settings.empty()) return text_;
    QTemporaryDir folder;
    // The original text goes into a fresh temporary folder, and the library builds the new main.1
    // from it with the settings applied.
    if (!writeMain(folder, text_)) {
        problem = "main.1 cannot be written into a temporary folder to be checked";
        return QString();
    }
    QString made;
    try {
        made = QString::fromLocal8Bit(orvane::Study(pathOf(folder)).parametersText(settings).c_str());
    } catch (const std::exception& error) {
        problem = QString::fromLocal8Bit(error.what()).trimmed().replace(folder.path() + "/", QString());
        return QString();
    }
    // The new text is checked as a whole before it is returned. A value that parses on its own but
    // breaks the file gives an empty result with the reason.
    problem = mainParametersProblem(made, largeGrids_);
    return problem.isEmpty() ? made : QString();
}

QString ParametersForm::problem() const
{
    QString problem;
    // Builds and checks the whole text through text(), with temporary folders, each time it is
    // called; recheck calls it on every edit.
    text(problem);
    return problem;
}

void ParametersForm::showHelp(int row)
{
    if (row < 0 || row >= int(values_.size())) {
        help->clear();
        return;
    }
    const ParameterItem* item = values_[std::size_t(row)].item;
    // The name and help are HTML-escaped because the label shows the text with bold markup.
    help->setText(QString("<b>%1</b> (%2): %3").arg(QString(item->name).toHtmlEscaped(), item->key,
                                                     QString(item->help).toHtmlEscaped()));
}

void ParametersForm::recheck() { message->setText(problem()); }
