/*
 * Compares two runs of one study in a window, for every year both runs have a map: the two
 * land-use maps side by side, a map of the cells where they differ, the area of each type over the
 * years, and the figures from orvane::compare. The constructor opens both runs, keeps only their
 * common years and builds every page. It then shows the last common year; showYear redraws the
 * maps and the figures whenever the year box changes. The three map views are linked, so panning
 * or zooming one moves the others. exportTo writes both runs' maps and the tables into a folder,
 * using the year shown for the figures file.
 */
#include "ui/RunComparison.h"

#include "orvane/compare.h"
#include "orvane/maps.h"
#include "ui/MapView.h"
#include "ui/ViewParts.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// Converts a Qt path to the local 8-bit file-name encoding, because the orvane calls take
// std::string paths; decoded does the reverse.
std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString decoded(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The code -9999 marks a cell outside the study; such cells are never drawn as a difference and
// never counted.
bool inStudy(std::int32_t code) { return code != -9999; }

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
// short write leaves any earlier file in place. problem gets the path and Qt's reason.
bool writeWhole(const QString& path, const QByteArray& bytes, QString& problem)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        problem = QString("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// One pixel per cell. A code outside 0..colours-1, such as the out-of-study code, becomes fully
// transparent.
QImage renderTypes(const std::vector<std::int32_t>& cells, int rows, int cols, const QVector<QRgb>& colours)
{
    QImage image(cols, rows, QImage::Format_ARGB32);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::int32_t type = cells[std::size_t(r) * std::size_t(cols) + std::size_t(c)];
            image.setPixel(c, r, type >= 0 && type < colours.size() ? colours[type] : 0u);
        }
    return image;
}

} // namespace

// Only compares indices up to the shorter vector, and skips a cell that is out of the study in
// either map. For example, {1, 2, -9999} against {1, 3, 2} gives 1.
std::int64_t differingCells(const std::vector<std::int32_t>& first, const std::vector<std::int32_t>& second)
{
    std::int64_t count = 0;
    for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i)
        count += inStudy(first[i]) && inStudy(second[i]) && first[i] != second[i];
    return count;
}

// Each cell becomes a 2×2 block, so the image is twice the map's size. The left column of the
// block has the first run's colour and the right column has the second's. A cell that is the same
// in both is sameColour in both halves. Out-of-study cells keep the transparent fill.
QImage renderDifference(const std::vector<std::int32_t>& first, const std::vector<std::int32_t>& second, int rows,
                        int cols, const QVector<QRgb>& colours)
{
    QImage image(2 * cols, 2 * rows, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Unlike renderTypes, a type with no colour is drawn opaque black here, so a differing cell
    // never disappears.
    auto colourOf = [&](std::int32_t type) { return type >= 0 && type < colours.size() ? colours[type] : 0xff000000; };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t i = std::size_t(r) * std::size_t(cols) + std::size_t(c);
            if (!inStudy(first[i]) || !inStudy(second[i])) continue;
            const bool same = first[i] == second[i];
            const QRgb left = same ? sameColour : colourOf(first[i]);
            const QRgb right = same ? sameColour : colourOf(second[i]);
            for (int dy = 0; dy < 2; ++dy) {
                image.setPixel(2 * c, 2 * r + dy, left);
                image.setPixel(2 * c + 1, 2 * r + dy, right);
            }
        }
    return image;
}

// Throws orvane::StudyError when the runs share no year, so every later use of years_.front() and
// years_.back() has at least one year.
RunComparison::RunComparison(const QString& firstFolder, const QString& secondFolder, const QString& studyFolder,
                             QWidget* parent)
    : QMainWindow(parent)
{
    // The window deletes itself when closed, so whoever opened it must not hold on to the pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    first_ = orvane::openRun(encoded(firstFolder));
    second_ = orvane::openRun(encoded(secondFolder));
    // A run of the study in the working directory records its folder as "".
    const std::string given = encoded(studyFolder);
    // A study folder that was given replaces the one both runs recorded. Without one, an empty
    // recorded folder becomes "." so that the paths built from it stay relative to the working
    // directory.
    for (orvane::RunResult* run : {&first_, &second_}) {
        if (!given.empty())
            run->studyFolder = given;
        else if (run->studyFolder.empty())
            run->studyFolder.push_back('.');
    }
    firstName_ = QFileInfo(firstFolder).fileName();
    secondName_ = QFileInfo(secondFolder).fileName();
    // Two runs in folders with the same last name would give the same titles, table headings and
    // exported file names, so the second name gets " (2)".
    if (firstName_ == secondName_) secondName_ += " (2)";
    study_ = orvane::Study(first_.studyFolder).describe();
    // The study's colours have no alpha, so it is set to opaque. colours_ then has one entry per
    // type, in the same order as study_.types.
    for (const orvane::LandUseType& type : study_.types) colours_.append(0xff000000u | type.colour);
    const std::vector<int> a = orvane::mapYears(first_);
    const std::vector<int> b = orvane::mapYears(second_);
    // std::set_intersection needs both year lists sorted ascending, and it keeps each common year
    // once. For example, {2000, 2010, 2020} and {2010, 2020, 2030} give {2010, 2020}.
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(years_));
    if (years_.empty())
        throw orvane::StudyError(qPrintable(QString("the runs %1 and %2 have no year of maps in common")
                                                .arg(firstName_, secondName_)));
    setWindowTitle(QString("Orvane — %1 and %2").arg(firstName_, secondName_));

    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* layout = new QVBoxLayout(client);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Year", client));
    yearBox = new QComboBox(client);
    for (int y : years_) yearBox->addItem(QString::number(y), y);
    top->addWidget(yearBox);
    top->addStretch(1);
    exportButton = new QPushButton("Export…", client);
    exportButton->setToolTip("The maps of both runs as GeoTIFFs, the tables as CSV");
    top->addWidget(exportButton);
    auto* save = new QPushButton("Save as PNG…", client);
    top->addWidget(save);
    layout->addLayout(top);

    tabs = new QTabWidget(client);
    layout->addWidget(tabs, 1);

    // The two maps, one zoom and position.
    auto* maps = new QWidget;
    auto* mapsLayout = new QHBoxLayout(maps);
    auto* splitter = new QSplitter(Qt::Horizontal, maps);
    // Builds pane 0 for the first run and pane 1 for the second, each a title above a MapView. The
    // ternaries store them in the matching members.
    for (int side = 0; side < 2; ++side) {
        auto* pane = new QWidget(splitter);
        auto* paneLayout = new QVBoxLayout(pane);
        paneLayout->setContentsMargins(0, 0, 0, 0);
        auto* title = new QLabel(pane);
        auto* view = new MapView(pane);
        paneLayout->addWidget(title);
        paneLayout->addWidget(view, 1);
        splitter->addWidget(pane);
        (side == 0 ? firstTitle : secondTitle) = title;
        (side == 0 ? firstView : secondView) = view;
    }
    mapsLayout->addWidget(splitter, 1);
    MapKey key;
    key.heading = "Land use";
    for (const orvane::LandUseType& type : study_.types) {
        key.texts.append(QString("%1 %2").arg(type.code).arg(QString::fromStdString(type.name)));
        key.colours.append(0xff000000u | type.colour);
    }
    auto* legend = new QLabel(maps);
    legend->setPixmap(keyPicture(key, font()));
    legend->setAlignment(Qt::AlignTop);
    mapsLayout->addWidget(legend);
    tabs->addTab(maps, "Side by side");
    // The difference image has two pixels per cell. So half the zoom of the other two views shows
    // the same ground: at zoom 4 a cell is 4 screen pixels in every view.
    connect(firstView, &MapView::viewChanged, this, [this](double zoom, QPointF origin) {
        secondView->setView(zoom, origin);
        differenceView->setView(zoom / 2.0, origin);
    });
    connect(secondView, &MapView::viewChanged, this, [this](double zoom, QPointF origin) {
        firstView->setView(zoom, origin);
        differenceView->setView(zoom / 2.0, origin);
    });

    // The cells where they differ.
    auto* difference = new QWidget;
    auto* differenceLayout = new QHBoxLayout(difference);
    auto* differenceLeft = new QVBoxLayout;
    differenceLabel = new QLabel(difference);
    differenceLeft->addWidget(differenceLabel);
    differenceView = new MapView(difference);
    differenceLeft->addWidget(differenceView, 1);
    differenceLayout->addLayout(differenceLeft, 1);
    MapKey differenceKey = key;
    differenceKey.heading = "Where they differ";
    differenceKey.texts.append("the same in both");
    differenceKey.colours.append(sameColour);
    auto* differenceLegend = new QVBoxLayout;
    auto* keyLabel = new QLabel(difference);
    keyLabel->setPixmap(keyPicture(differenceKey, font()));
    differenceLegend->addWidget(keyLabel);
    auto* halves = new QLabel(QString("A cell that differs is split:\nleft half %1,\nright half %2.")
                                  .arg(firstName_, secondName_),
                              difference);
    differenceLegend->addWidget(halves);
    differenceLegend->addStretch(1);
    differenceLayout->addLayout(differenceLegend);
    tabs->addTab(difference, "Difference");
    // The reverse of the link above: the side-by-side views get twice the difference view's zoom.
    connect(differenceView, &MapView::viewChanged, this, [this](double zoom, QPointF origin) {
        firstView->setView(zoom * 2.0, origin);
        secondView->setView(zoom * 2.0, origin);
    });

    buildAreas();

    auto* figures = new QWidget;
    auto* figuresLayout = new QVBoxLayout(figures);
    figuresTable = readOnlyTable(0, 2, figures);
    figuresTable->setHorizontalHeaderLabels({"figure", "value"});
    figuresLayout->addWidget(figuresTable, 1);
    figuresText = new QPlainTextEdit(figures);
    figuresText->setReadOnly(true);
    figuresLayout->addWidget(figuresText, 1);
    tabs->addTab(figures, "Figures");

    status = new QLabel(client);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status);

    // An index of -1 (an empty box) is ignored. Any other index shows the year stored as the
    // item's data.
    connect(yearBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) showYear(yearBox->itemData(index).toInt());
    });
    connect(exportButton, &QPushButton::clicked, this, &RunComparison::chooseFolderAndExport);
    connect(save, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, "Save as PNG", QString(), "PNG pictures (*.png)");
        if (!file.isEmpty() && !savePicture(file))
            QMessageBox::critical(this, "Orvane", QString("%1 cannot be written.").arg(file));
    });
    resize(1100, 720);
    // Selecting the last year emits currentIndexChanged, which calls showYear. With only one
    // common year the box is already at index 0, so no signal is sent and year_ is still -1. The
    // next line covers that case.
    yearBox->setCurrentIndex(int(years_.size()) - 1);
    if (year_ != years_.back()) showYear(years_.back());
}

RunComparison::~RunComparison() = default;

// A map's number counts years from the study's start year: with start year 2000, the year 2010 is
// cov_all.10. The run's output folder is used when the file exists there; otherwise the path in
// the study folder is returned, whether or not that file exists.
QString RunComparison::mapPath(const orvane::RunResult& run, int year) const
{
    const QString name = QString("cov_all.%1").arg(year - study_.startYear);
    const QString inRun = QDir(decoded(run.outputFolder)).filePath(name);
    return QFileInfo::exists(inRun) ? inRun : QDir(decoded(run.studyFolder)).filePath(name);
}

void RunComparison::buildAreas()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    areaChart = new QChart;
    areaChart->setTitle(QString("Area of each type: %1 (solid) and %2 (dashed)").arg(firstName_, secondName_));
    areaChartView = new QChartView(areaChart, page);
    areaChartView->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(areaChartView, 2);
    const int types = int(study_.types.size());
    // One row per common year. Column 0 is the year, then the first run's types, then the
    // second's. Column 1 + run × types + t matches series[run × types + t].
    areaTable = readOnlyTable(int(years_.size()), 1 + 2 * types, page);
    QStringList headings{"year"};
    for (const QString& name : {firstName_, secondName_})
        for (const orvane::LandUseType& type : study_.types)
            headings.append(QString("%1: %2").arg(name, QString::fromStdString(type.name)));
    areaTable->setHorizontalHeaderLabels(headings);
    layout->addWidget(areaTable, 1);
    tabs->addTab(page, "Areas");

    auto* xAxis = new QValueAxis;
    auto* yAxis = new QValueAxis;
    xAxis->setLabelFormat("%d");
    xAxis->setTitleText("year");
    yAxis->setTitleText("area");
    areaChart->addAxis(xAxis, Qt::AlignBottom);
    areaChart->addAxis(yAxis, Qt::AlignLeft);
    // The largest area of any type, run and year sets the top of the y axis.
    double largest = 0.0;
    std::vector<QLineSeries*> series;
    for (int run = 0; run < 2; ++run)
        for (int t = 0; t < types; ++t) {
            auto* line = new QLineSeries;
            line->setName(QString("%1 %2").arg(run == 0 ? firstName_ : secondName_,
                                               QString::fromStdString(study_.types[std::size_t(t)].name)));
            QPen pen(QColor::fromRgb(colours_[t]));
            pen.setWidth(2);
            if (run == 1) pen.setStyle(Qt::DashLine);
            line->setPen(pen);
            series.push_back(line);
        }
    for (int row = 0; row < int(years_.size()); ++row) {
        const int year = years_[std::size_t(row)];
        areaTable->setItem(row, 0, tableCell(QString::number(year)));
        for (int run = 0; run < 2; ++run) {
            const orvane::Map<std::int32_t> map = orvane::landUseMap(run == 0 ? first_ : second_, year);
            std::vector<double> area(std::size_t(types), 0.0);
            for (const std::int32_t type : map.cells)
                if (type >= 0 && type < types) area[std::size_t(type)] += study_.cellArea;
            for (int t = 0; t < types; ++t) {
                // Area = number of cells of the type × study_.cellArea. Codes outside 0..types-1
                // (including out-of-study cells) add nothing.
                series[std::size_t(run * types + t)]->append(year, area[std::size_t(t)]);
                areaTable->setItem(row, 1 + run * types + t, tableCell(areaText(area[std::size_t(t)])));
                largest = std::max(largest, area[std::size_t(t)]);
            }
        }
    }
    for (QLineSeries* line : series) {
        areaChart->addSeries(line);
        line->attachAxis(xAxis);
        line->attachAxis(yAxis);
    }
    // A single common year would give an empty range, so the axis spans at least one year. For
    // example, {2010} gives 2010 to 2011.
    setYearTicks(xAxis, years_.front(), std::max(years_.back(), years_.front() + 1));
    // Leaves 5% of headroom above the largest area. When every area is zero the axis runs from 0
    // to 1, so the range never collapses.
    yAxis->setRange(0.0, largest > 0.0 ? largest * 1.05 : 1.0);
    areaChart->legend()->setAlignment(Qt::AlignRight);
}

bool RunComparison::showYear(int year)
{
    // Only a year both runs have a map for is accepted. For any other year nothing changes and
    // false is returned.
    if (std::find(years_.begin(), years_.end(), year) == years_.end()) return false;
    year_ = year;
    // Moves the year box to the year without emitting its signal, which would call showYear again.
    if (yearBox->currentData().toInt() != year) {
        const QSignalBlocker quiet(yearBox);
        yearBox->setCurrentIndex(yearBox->findData(year));
    }
    try {
        const orvane::Map<std::int32_t> a = orvane::landUseMap(first_, year);
        const orvane::Map<std::int32_t> b = orvane::landUseMap(second_, year);
        // The rows and columns of the first run's map are used for both maps, so both maps must
        // have the same frame.
        const int rows = a.frame.rows;
        const int cols = a.frame.columns;
        firstView->setImage(renderTypes(a.cells, rows, cols, colours_));
        secondView->setImage(renderTypes(b.cells, rows, cols, colours_));
        differenceView->setImage(renderDifference(a.cells, b.cells, rows, cols, colours_));
        secondView->setView(firstView->zoom(), firstView->origin());
        differenceView->setView(firstView->zoom() / 2.0, firstView->origin());
        firstTitle->setText(QString("<b>%1</b> %2").arg(firstName_.toHtmlEscaped()).arg(year));
        secondTitle->setText(QString("<b>%1</b> %2").arg(secondName_.toHtmlEscaped()).arg(year));
        differences_ = differingCells(a.cells, b.cells);
        std::int64_t cells = 0;
        for (const std::int32_t type : a.cells) cells += inStudy(type);
        // The percentage is taken over the first map's in-study cells, with two decimals. For
        // example, 150 of 6000 cells gives 2.50 %.
        differenceLabel->setText(QString("%1 of %2 cells differ in %3 (%4 %)")
                                     .arg(differences_)
                                     .arg(cells)
                                     .arg(year)
                                     .arg(cells > 0 ? 100.0 * double(differences_) / double(cells) : 0.0, 0, 'f', 2));

        // orvane-compare's figures, the first run's map as the reference.
        orvane::CompareOptions options;
        options.folder = first_.studyFolder;
        options.region = first_.region;
        options.referenceName = encoded(firstName_ + QString(" %1").arg(year));
        options.simulatedName = encoded(secondName_ + QString(" %1").arg(year));
        // Both map files are passed as absolute paths, with the first run as the reference and the
        // second as the simulated map.
        const orvane::CompareResult compared =
            orvane::compare(encoded(QFileInfo(mapPath(first_, year)).absoluteFilePath()),
                            encoded(QFileInfo(mapPath(second_, year)).absoluteFilePath()), options);
        // Four decimals, or a dash when compare gave no value. For example, 0.87654 is shown as
        // 0.8765.
        auto figure = [](const std::optional<double>& value) {
            return value ? QString::number(*value, 'f', 4) : QString("–");
        };
        const std::vector<std::pair<QString, QString>> rowsOf = {
            {"cells compared", QString::number(compared.cells)},
            {"cells that differ", QString::number(differences_)},
            {"agreement", figure(compared.agreement)},
            {"kappa", figure(compared.kappa)},
            {"kappa of location", figure(compared.kappaLocation)},
            {"kappa of quantity (histogram)", figure(compared.kappaHisto)},
            {"quantity disagreement", figure(compared.quantityDisagreement)},
            {"allocation disagreement", figure(compared.allocationDisagreement)},
            {"exchange", figure(compared.exchange)},
            {"shift", figure(compared.shift)},
        };
        figuresTable->setRowCount(int(rowsOf.size()));
        for (int r = 0; r < int(rowsOf.size()); ++r) {
            figuresTable->setItem(r, 0, tableCell(rowsOf[std::size_t(r)].first));
            figuresTable->setItem(r, 1, tableCell(rowsOf[std::size_t(r)].second));
        }
        figuresTable->resizeColumnsToContents();
        figuresText->setPlainText(QString::fromStdString(compared.table));
        figuresCsv_ = QString::fromStdString(compared.csv);
        status->clear();
    } catch (const std::exception& error) {
        status->setText(QString::fromLocal8Bit(error.what()));
        return false;
    }
    return true;
}

// Creates the folder with any missing parents. It writes one GeoTIFF per run and common year, then
// areas.csv, differences.csv and figures-YEAR.csv for the year shown. Returns false with the
// reason in problem at the first failure; files already written stay.
bool RunComparison::exportTo(const QString& folder, QString& problem)
{
    if (!QDir().mkpath(folder)) {
        problem = QString("the folder %1 cannot be made").arg(folder);
        return false;
    }
    const QDir out(folder);
    try {
        for (int run = 0; run < 2; ++run)
            for (int year : years_) {
                const orvane::Map<std::int32_t> map = orvane::landUseMap(run == 0 ? first_ : second_, year);
                orvane::Map<float> values;
                values.frame = map.frame;
                // GeoTIFFs are written from float maps, so each integer land-use code is copied
                // into a float cell.
                values.cells.assign(map.cells.begin(), map.cells.end());
                // The no-data value is carried over only when the map has one.
                if (map.noData) values.noData = float(*map.noData);
                const QString name = QString("%1-land-use-%2.tif").arg(run == 0 ? firstName_ : secondName_).arg(year);
                orvane::writeMap(values, encoded(out.filePath(name)));
            }
    } catch (const std::exception& error) {
        problem = QString::fromLocal8Bit(error.what());
        return false;
    }
    // The tables, comma-separated.
    QString areas;
    QStringList headings;
    // The headings are put in double quotes, since they contain run and type names; the cells
    // below are written as shown in the table.
    for (int c = 0; c < areaTable->columnCount(); ++c) headings.append('"' + areaTable->horizontalHeaderItem(c)->text() + '"');
    areas += headings.join(',') + '\n';
    for (int r = 0; r < areaTable->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < areaTable->columnCount(); ++c) cells.append(areaTable->item(r, c)->text());
        areas += cells.join(',') + '\n';
    }
    // The differing cells are recounted from the maps for every common year, not just the year
    // shown.
    QString differences = "year,cells that differ\n";
    for (int year : years_) {
        const orvane::Map<std::int32_t> a = orvane::landUseMap(first_, year);
        const orvane::Map<std::int32_t> b = orvane::landUseMap(second_, year);
        differences += QString("%1,%2\n").arg(year).arg(differingCells(a.cells, b.cells));
    }
    // The && chain stops at the first file that cannot be written, leaving its reason in problem.
    // The figures file holds the figures and year of the map last shown.
    return writeWhole(out.filePath("areas.csv"), areas.toUtf8(), problem) &&
           writeWhole(out.filePath("differences.csv"), differences.toUtf8(), problem) &&
           writeWhole(out.filePath(QString("figures-%1.csv").arg(year_)), figuresCsv_.toUtf8(), problem);
}

// Cancelling the folder dialog does nothing. A failed export is reported in a message box, and a
// complete one in the status line.
void RunComparison::chooseFolderAndExport()
{
    const QString folder = QFileDialog::getExistingDirectory(this, "Export into");
    if (folder.isEmpty()) return;
    QString problem;
    if (!exportTo(folder, problem))
        QMessageBox::critical(this, "Orvane", QString("The export is not complete: %1").arg(problem));
    else
        status->setText(QString("Exported into %1").arg(folder));
}

// Grabs the whole window as it is drawn on screen, controls included, not one page alone. Returns
// whatever QImage::save reports.
bool RunComparison::savePicture(const QString& fileName) { return grab().toImage().save(fileName, "PNG"); }
