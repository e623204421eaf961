/*
 * Parses, shows and checks the text of a demand file for a study. demandRows splits the text into
 * a last year index followed by one area per land-use type for each year. DemandTable::load reads
 * the study's description and optional region map, then fills a table with a calendar-year column,
 * a column per type and a computed total. Each user edit recomputes the totals and re-checks the
 * text. The check writes the text, with a copy of the study's main.1, into a temporary folder and
 * lets the study library read it back, so the message shown under the table is the library's own.
 */
#include "ui/DemandTable.h"

#include "orvane/maps.h"
#include "orvane/orvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

// Paths go to the library in the local file-system encoding that Qt uses for file names.
std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Totals and the study area are shown with one decimal, so 1234.56 appears as 1234.6.
QString number(double value) { return QString::number(value, 'f', 1); }

} // namespace

std::optional<std::vector<std::vector<double>>> demandRows(const QString& text, int types, QString& problem)
{
    // simplified() turns newlines and runs of whitespace into single spaces, so only the order of
    // the numbers matters, not how they are spread over lines.
    const QStringList tokens = text.simplified().split(' ', Qt::SkipEmptyParts);
    bool integer = false;
    // An empty text gives -1 and leaves integer false, so it is refused just below.
    const int last = tokens.isEmpty() ? -1 : tokens[0].toInt(&integer);
    if (!integer || last < 0 || last > orvane::limits::years) {
        problem = "the first number is not the last year index, 0 to 100";
        return std::nullopt;
    }
    // The count must match exactly. With a last index of 2 and 3 types, 1 + 3 × 3 = 10 tokens are
    // needed, the first being the index itself.
    if (tokens.size() != 1 + (last + 1) * types) {
        problem = QString("%1 numbers after the first, where %2 years of %3 types take %4")
                      .arg(tokens.size() - 1)
                      .arg(last + 1)
                      .arg(types)
                      .arg((last + 1) * types);
        return std::nullopt;
    }
    std::vector<std::vector<double>> rows(std::size_t(last + 1), std::vector<double>(std::size_t(types)));
    for (int i = 0; i < (last + 1) * types; ++i) {
        bool isNumber = false;
        // Token i + 1 goes to year i / types and type i % types. With 3 types, token 5 (i = 4)
        // lands in year 1, type 1.
        rows[std::size_t(i / types)][std::size_t(i % types)] = tokens[i + 1].toDouble(&isNumber);
        if (!isNumber) {
            problem = QString("\"%1\" is not a number").arg(tokens[i + 1]);
            return std::nullopt;
        }
    }
    return rows;
}

DemandTable::DemandTable(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table = new QTableWidget(this);
    layout->addWidget(table, 1);
    area = new QLabel(this);
    layout->addWidget(area);
    message = new QLabel(this);
    message->setWordWrap(true);
    message->setStyleSheet("color: #b00000");
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message);
    connect(table, &QTableWidget::itemChanged, this, [this] {
        if (loading_) return;
        refreshTotals();
        emit edited();
    });
}

bool DemandTable::load(const QString& studyFolder, const QString& fileName, const QString& text,
                       const QString& regionFile, QString& problem)
{
    // These are stored before anything can fail, because text() writes the demand under fileName_
    // beside main.1 copied from studyFolder_. Only the last component of the file name is kept.
    studyFolder_ = studyFolder;
    fileName_ = QFileInfo(fileName).fileName();
    loaded_ = text;
    // Clearing the table would otherwise raise itemChanged, and the handler would emit edited.
    const QSignalBlocker quiet(table);
    table->clear();
    table->setRowCount(0);
    orvane::StudyDescription description;
    try {
        const orvane::Study study(encoded(studyFolder));
        description = study.describe();
        // NaN marks an unknown study area. It stays NaN without a region map, and refreshTotals
        // then marks no year as differing.
        studyArea_ = std::nan("");
        if (!regionFile.isEmpty()) {
            const orvane::Map<std::int32_t> regions = orvane::readStudyMap(study, encoded(regionFile));
            long long cells = 0;
            // Each region cell whose code is not -9999 adds one, so 400 such cells with a cell
            // area of 25 give a study area of 10000.
            for (const std::int32_t code : regions.cells) cells += code != -9999;
            studyArea_ = double(cells) * description.cellArea;
        }
    } catch (const std::exception& error) {
        // Any library failure to read the study or its region map becomes the problem text, and
        // the table is left empty.
        problem = QString::fromLocal8Bit(error.what()).trimmed();
        return false;
    }
    types_ = int(description.types.size());
    const auto rows = demandRows(text, types_, problem);
    if (!rows) return false;
    // loading_ stays set while the items are created, so the itemChanged handler returns without
    // recomputing totals or emitting edited.
    loading_ = true;
    table->setColumnCount(types_ + 2);
    QStringList headings{"year"};
    for (const orvane::LandUseType& type : description.types)
        headings.append(QString("%1 %2").arg(type.code).arg(QString::fromStdString(type.name)));
    headings.append("total");
    table->setHorizontalHeaderLabels(headings);
    table->setRowCount(int(rows->size()));
    QStringList indices;
    for (int r = 0; r < int(rows->size()); ++r) {
        indices.append(QString::number(r));
        auto* year = new QTableWidgetItem(QString::number(description.startYear + r));
        // Enabled but neither editable nor selectable: the year and total columns are read-only.
        year->setFlags(Qt::ItemIsEnabled);
        table->setItem(r, 0, year);
        for (int t = 0; t < types_; ++t) {
            // The value as written in the file, so that an unchanged file stays byte for byte.
            auto* cell = new QTableWidgetItem(QString::number((*rows)[std::size_t(r)][std::size_t(t)], 'g', 15));
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r, t + 1, cell);
        }
        auto* sum = new QTableWidgetItem;
        sum->setFlags(Qt::ItemIsEnabled);
        sum->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(r, types_ + 1, sum);
    }
    // Row headings are the 0-based year indices, while the first column holds the calendar year.
    // With a start year of 2020, row 3 shows 2023.
    table->setVerticalHeaderLabels(indices);
    loading_ = false;
    // Totals are filled only after every row has its items, because total() and refreshTotals read
    // every cell.
    refreshTotals();
    table->resizeColumnsToContents();
    return true;
}

// Compares cell values as numbers with the loaded text parsed again. A cell retyped as 1.0 where
// the file had 1 is therefore not a modification, while a different row count or a cell that is
// not a number is.
bool DemandTable::modified() const
{
    QString problem;
    const auto rows = demandRows(loaded_, types_, problem);
    if (!rows || int(rows->size()) != table->rowCount()) return true;
    for (int r = 0; r < table->rowCount(); ++r)
        for (int t = 0; t < types_; ++t) {
            bool isNumber = false;
            const double shown = table->item(r, t + 1)->text().trimmed().toDouble(&isNumber);
            if (!isNumber || shown != (*rows)[std::size_t(r)][std::size_t(t)]) return true;
        }
    return false;
}

double DemandTable::total(int row) const
{
    double sum = 0.0;
    for (int t = 0; t < types_; ++t) {
        bool isNumber = false;
        // The cells are added in order, but a single cell that is not a number makes the whole
        // total NaN.
        sum += table->item(row, t + 1)->text().trimmed().toDouble(&isNumber);
        if (!isNumber) return std::nan("");
    }
    return sum;
}

void DemandTable::refreshTotals()
{
    const QSignalBlocker quiet(table);
    int differing = 0;
    for (int r = 0; r < table->rowCount(); ++r) {
        const double sum = total(r);
        QTableWidgetItem* cell = table->item(r, types_ + 1);
        cell->setText(std::isnan(sum) ? "–" : number(sum));
        // A total differs when it is 0.05 or more from the study area. Because of the negation, a
        // NaN total also counts as differing.
        const bool differs = !std::isnan(studyArea_) && !(std::abs(sum - studyArea_) < 0.05);
        differing += differs;
        cell->setBackground(differs ? QColor(255, 220, 200) : QColor(Qt::transparent));
        cell->setToolTip(differs ? "The total differs from the study area" : QString());
    }
    area->setText(std::isnan(studyArea_)
                      ? QString("Study area: unknown (no region map)")
                      : QString("Study area: %1 (%2 years whose total differs from it)")
                            .arg(number(studyArea_))
                            .arg(differing));
    // Each refresh runs the full check of text() and shows its message, which is empty when the
    // reader accepts the text.
    QString problem;
    text(problem);
    message->setText(problem);
}

QString DemandTable::text(QString& problem) const
{
    problem.clear();
    // The first line is the last year index, so a table of 3 rows writes 2.
    QStringList lines{QString::number(table->rowCount() - 1)};
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int t = 0; t < types_; ++t) cells.append(table->item(r, t + 1)->text().trimmed());
        lines.append(cells.join(' '));
    }
    // An unmodified table returns the loaded text untouched, keeping the file byte for byte.
    // Otherwise the text is rebuilt with one line per year and a trailing newline.
    const QString made = modified() ? lines.join('\n') + '\n' : loaded_;
    // The reader of demand files, on a copy of main.1 beside the text.
    QTemporaryDir folder;
    QFile demand(folder.filePath(fileName_));
    const QByteArray bytes = made.toLocal8Bit();
    // The reader needs main.1 beside the demand file. Any failure to create the folder, copy
    // main.1 or write every byte ends with an empty result and this problem.
    if (!folder.isValid() || !QFile::copy(QDir(studyFolder_).filePath("main.1"), folder.filePath("main.1")) ||
        !demand.open(QIODevice::WriteOnly) || demand.write(bytes) != bytes.size()) {
        problem = "the demand cannot be written into a temporary folder to be checked";
        return QString();
    }
    demand.close();
    try {
        // Only whether this throws matters; the demand it reads is not kept.
        orvane::Study(encoded(folder.path())).demand(encoded(fileName_));
    } catch (const std::exception& error) {
        // Named as the file of the study, not of the temporary folder.
        problem = QString::fromLocal8Bit(error.what()).trimmed().replace(folder.path() + "/", QString());
        return QString();
    }
    return made;
}
