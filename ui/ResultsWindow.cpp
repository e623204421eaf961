/*
 * Shows a loaded StudyResults in a main window whose tabs hold the land-use map, the change since
 * the first map, demanded and allocated areas, convergence per year and a validation against an
 * observed map, plus a suitability tab when the run wrote probability maps. The year slider drives
 * showYear, which reads that year's land-use and age maps into landUse_ and ages_ and redraws the
 * map and change pages. The change page compares against firstLandUse_, which the constructor
 * reads once, and cellText reads the same vectors for the hover text. The areas and convergence
 * pages are built once from the results and are never refreshed. Validation passes the observed
 * and simulated maps to orvane::compare and fills its tables and outcome map from the result;
 * saving a PNG picks its picture and suggested name from the current tab.
 */
#include "ui/ResultsWindow.h"

#include "orvane/compare.h"
#include "orvane/orvane.h"
#include "ui/Fonts.h"
#include "ui/MapView.h"
#include "ui/ViewParts.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A limit of main.1, "–" where there is no main.1.
QString limit(double value) { return std::isnan(value) ? QString("–") : QString::number(value, 'f', 2); }

// The outcomes of the three-map comparison in the colours of validation
// maps: agreement on change in green, change missed in red, false alarms in
// orange, change to another type in purple, no change in either in grey.
struct OutcomeKey {
    // The text of the legend row for this outcome on the validation page.
    const char* name;
    // An opaque ARGB colour (alpha ff), used both for the legend swatch and for the outcome
    // image's colour table.
    QRgb colour;
};
// Entry k gives the colour of outcome code k, because renderOutcome builds its colour table in
// this order and writes each cell's code as the pixel index.
constexpr OutcomeKey outcomeKeys[orvane::outcomeKinds] = {
    {"correct rejection (no change in either)", 0xffd9d9d9},
    {"hit (the same change in both)", 0xff1a9850},
    {"wrong hit (change to another type)", 0xff762a83},
    {"miss (change in the reference only)", 0xffd73027},
    {"false alarm (change in the simulation only)", 0xfffdae61},
};

// The outcome map as an indexed image: index k for outcome k, the last
// index (transparent) for a cell not compared.
QImage renderOutcome(const orvane::OutcomeGrid& outcome)
{
    // The image is columns wide and rows high; each cell becomes one 8-bit palette index.
    QImage image(outcome.columns, outcome.rows, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (const OutcomeKey& key : outcomeKeys) table.append(key.colour);
    // The last palette entry sits at index orvane::outcomeKinds and is fully transparent, so cells
    // that were not compared let the view's background show.
    table.append(qRgba(0, 0, 0, 0));
    image.setColorTable(table);
    for (int r = 0; r < outcome.rows; ++r) {
        uchar* line = image.scanLine(r);
        // The cells are stored row after row, so row r starts at r times columns. The size_t casts
        // keep that product from overflowing int on a large grid.
        const int* cells = outcome.cells.data() + std::size_t(r) * std::size_t(outcome.columns);
        for (int c = 0; c < outcome.columns; ++c)
            line[c] = uchar(cells[c] >= 0 && cells[c] < orvane::outcomeKinds ? cells[c] : orvane::outcomeKinds);
    }
    return image;
}

} // namespace

// The window takes ownership of the results, and every page reads them for as long as the window
// lives.
ResultsWindow::ResultsWindow(std::unique_ptr<StudyResults> results, QWidget* parent)
    : QMainWindow(parent), results_(std::move(results))
{
    setWindowTitle(QString("Orvane results — %1").arg(results_->folder()));
    // With this off, closing the window does not delete it, so the window and the results it holds
    // stay alive after a close.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);

    // The year of the map and change pages.
    auto* yearRow = new QHBoxLayout;
    playButton = new QPushButton("Play", client);
    playButton->setCheckable(true);
    yearSlider = new QSlider(Qt::Horizontal, client);
    // With no map cov_all.N, both indices are -1 and the range becomes 0 to 0, which keeps the
    // slider valid while showYear only reports that the map is missing.
    yearSlider->setRange(std::max(0, results_->firstYearIndex()), std::max(0, results_->lastYearIndex()));
    yearSlider->setTickPosition(QSlider::TicksBelow);
    yearSlider->setTickInterval(1);
    yearSlider->setPageStep(1);
    yearLabel = new QLabel(client);
    // The width is reserved for the longest label expected, so the row does not jump as the year
    // text changes.
    yearLabel->setMinimumWidth(QFontMetrics(font()).horizontalAdvance("year 0000 (index 000)") + 8);
    yearRow->addWidget(new QLabel("Year", client));
    yearRow->addWidget(yearSlider, 1);
    yearRow->addWidget(yearLabel);
    yearRow->addWidget(playButton);
    layout->addLayout(yearRow);

    tabs = new QTabWidget(client);
    tabs->addTab(buildMapPage(), "Map");
    tabs->addTab(buildChangePage(), "Change");
    tabs->addTab(buildAreasPage(), "Areas");
    tabs->addTab(buildConvergencePage(), "Convergence");
    tabs->addTab(buildValidationPage(), "Validation");
    const QStringList probabilityMaps = results_->probabilityMaps();
    // The suitability page is built only when probability maps exist, because buildSuitabilityPage
    // shows the first of them straight away.
    if (!probabilityMaps.isEmpty()) tabs->addTab(buildSuitabilityPage(probabilityMaps), "Suitability");
    layout->addWidget(tabs, 1);

    auto* bottom = new QHBoxLayout;
    cellLabel = new QLabel(client);
    cellLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    saveButton = new QPushButton("Save as PNG…", client);
    bottom->addWidget(cellLabel, 1);
    bottom->addWidget(saveButton);
    layout->addLayout(bottom);
    setCentralWidget(client);

    // Each change of the slider value, whether by the user, by play() or by showYear itself,
    // reaches showYear.
    connect(yearSlider, &QSlider::valueChanged, this, &ResultsWindow::showYear);
    connect(playButton, &QPushButton::toggled, this, [this](bool on) {
        playButton->setText(on ? "Pause" : "Play");
        if (!on) {
            playTimer_.stop();
            return;
        }
        // Pressing Play on the last year starts again from the first year instead of stopping at
        // once.
        if (year_ >= yearSlider->maximum()) yearSlider->setValue(yearSlider->minimum());
        playTimer_.start();
    });
    // Playback advances one year every 600 ms. play() unchecks the button at the last year, and
    // that toggles this handler to stop the timer.
    playTimer_.setInterval(600);
    connect(&playTimer_, &QTimer::timeout, this, &ResultsWindow::play);
    connect(saveButton, &QPushButton::clicked, this, &ResultsWindow::chooseFileAndSave);
    // cellText returns an empty string outside the grid, so leaving the map clears the label.
    connect(mapView, &MapView::hovered, this, [this](int row, int col) { cellLabel->setText(cellText(row, col)); });
    connect(changeView, &MapView::hovered, this, [this](int row, int col) { cellLabel->setText(cellText(row, col)); });

    // The region map and the first land-use map are read once here; the change view, the
    // transition table and the hover text all compare against firstLandUse_ for every year.
    regions_ = results_->regions();
    // Without any map, firstLandUse_ stays empty. showChange then never draws, because its size
    // never matches a year's map.
    firstLandUse_ =
        results_->lastYearIndex() >= 0 ? results_->landUse(results_->firstYearIndex()) : std::vector<int>();
    // Opens on the last year that has a map, or on index 0 when there is none.
    showYear(std::max(0, results_->lastYearIndex()));
    // If year_ already equalled the target, showYear returned before moving the slider, so the
    // slider is synchronised here.
    if (yearSlider->value() != year_) yearSlider->setValue(year_);
    resize(980, 700);
}

ResultsWindow::~ResultsWindow() = default;

// Builds a legend column with one swatch and "index name" row per type. The change page passes
// true to add the grey "unchanged" entry that renderChange uses for cells which kept their type.
QWidget* ResultsWindow::buildLegend(bool withPersistence)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new QLabel(withPersistence ? "<b>Gained by</b>" : "<b>Land use</b>", box));
    for (int t = 0; t < results_->types(); ++t) {
        auto* row = new QHBoxLayout;
        auto* colour = new QLabel(box);
        colour->setPixmap(swatch(results_->colours()[t]));
        row->addWidget(colour);
        row->addWidget(new QLabel(QString("%1 %2").arg(t).arg(results_->typeNames()[t]), box), 1);
        layout->addLayout(row);
    }
    if (withPersistence) {
        auto* row = new QHBoxLayout;
        auto* colour = new QLabel(box);
        colour->setPixmap(swatch(persistenceColour));
        row->addWidget(colour);
        row->addWidget(new QLabel("unchanged", box), 1);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    return box;
}

QWidget* ResultsWindow::buildSuitabilityPage(const QStringList& maps)
{
    suitabilityPage = new QWidget;
    auto* layout = new QVBoxLayout(suitabilityPage);
    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel("Probability map", suitabilityPage));
    suitabilityMap = new QComboBox(suitabilityPage);
    // The names come from StudyResults::probabilityMaps as prob1_T.N, where the first capture is
    // the type T and the second is the year index N.
    const QRegularExpression name("^prob1_(\\d+)\\.(\\d+)$");
    for (const QString& map : maps) {
        const auto parts = name.match(map);
        const int type = parts.captured(1).toInt();
        const int index = parts.captured(2).toInt();
        // A type number beyond the study's types is shown as "type T" instead of indexing past
        // typeNames.
        const QString typeName = type < results_->types() ? results_->typeNames()[type] : QString("type %1").arg(type);
        // The item's data holds the bare file name, which the selection handler passes to
        // showSuitability. The shown year is startYear plus N; for example, start 2000 and
        // prob1_2.5 give year 2005.
        suitabilityMap->addItem(
            QString("%1: %2, year %3").arg(map, typeName).arg(results_->startYear() + index), map);
    }
    choice->addWidget(suitabilityMap, 1);
    layout->addLayout(choice);
    auto* row = new QHBoxLayout;
    suitabilityView = new MapView(suitabilityPage);
    row->addWidget(suitabilityView, 1);
    suitabilityLegend = new QLabel(suitabilityPage);
    suitabilityLegend->setAlignment(Qt::AlignTop);
    row->addWidget(suitabilityLegend);
    layout->addLayout(row, 1);
    connect(suitabilityMap, &QComboBox::currentIndexChanged, this,
            [this](int index) { showSuitability(suitabilityMap->itemData(index).toString()); });
    connect(suitabilityView, &MapView::hovered, this, [this](int row, int col) {
        // Hover text here gives only the cell position, because the land use and age of the map
        // year do not belong to a probability map.
        if (row < 0 || suitabilityMap->currentIndex() < 0) return;
        cellLabel->setText(QString("row %1, column %2").arg(row).arg(col));
    });
    // The caller adds this page only when maps is not empty, so front() always has a map to show.
    showSuitability(maps.front());
    return suitabilityPage;
}

// Reads a probability map, stretches the ramp over its own lowest and highest values and rebuilds
// the legend picture. It returns false and shows the error text in place of the legend when the
// map cannot be read.
bool ResultsWindow::showSuitability(const QString& name)
{
    std::vector<float> cells;
    try {
        cells = results_->probabilityMap(name);
    } catch (const std::exception& error) {
        suitabilityView->setImage(QImage());
        suitabilityLegend->setText(QString::fromLocal8Bit(error.what()));
        return false;
    }
    // Low starts at +infinity and high at -infinity, so the first finite value sets both. NaN
    // cells, which have no data, are skipped.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const float value : cells)
        if (!std::isnan(value)) {
            low = std::min(low, double(value));
            high = std::max(high, double(value));
        }
    // When every cell is NaN or the map is empty, low stays above high; both become 0, and
    // renderContinuous then draws every valued cell in the ramp's middle colour.
    if (low > high) low = high = 0.0;
    suitabilityLow_ = low;
    suitabilityHigh_ = high;
    suitabilityView->setImage(renderContinuous(cells, results_->rows(), results_->cols(), low, high));
    MapKey key;
    key.heading = "Probability";
    // The key ramp has 33 colours sampled evenly from 0 to 1, matching the colours used for the
    // map.
    for (int i = 0; i <= 32; ++i) key.ramp.append(rampColour(i / 32.0));
    // The five tick labels sit at the quarters of the range; for example, low 0.2 and high 0.6
    // give 0.2, 0.3, 0.4, 0.5 and 0.6.
    for (int i = 0; i <= 4; ++i) key.ticks.append(QString::number(low + (high - low) * i / 4.0, 'g', 4));
    suitabilityKey_ = key;
    suitabilityLegend->setPixmap(keyPicture(key, font()));
    return true;
}

QWidget* ResultsWindow::buildMapPage()
{
    mapPage = new QWidget;
    auto* layout = new QHBoxLayout(mapPage);
    mapView = new MapView(mapPage);
    legend = buildLegend(false);
    // buildLegend creates the widget without a parent, so it is reparented to the page that shows
    // it.
    legend->setParent(mapPage);
    layout->addWidget(mapView, 1);
    layout->addWidget(legend);
    return mapPage;
}

QWidget* ResultsWindow::buildChangePage()
{
    changePage = new QWidget;
    auto* layout = new QHBoxLayout(changePage);
    changeView = new MapView(changePage);
    auto* side = new QVBoxLayout;
    QWidget* changeLegend = buildLegend(true);
    changeLegend->setParent(changePage);
    side->addWidget(changeLegend);
    side->addWidget(new QLabel("Area from (rows) → to (columns):", changePage));
    // The table has one row and one column per type; row is the type in the first map and column
    // is the type in the shown year, and showChange fills it.
    transitionTable = readOnlyTable(results_->types(), results_->types(), changePage);
    QStringList names;
    for (int t = 0; t < results_->types(); ++t) names.append(QString("%1 %2").arg(t).arg(results_->typeNames()[t]));
    transitionTable->setHorizontalHeaderLabels(names);
    transitionTable->setVerticalHeaderLabels(names);
    transitionTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    transitionCopyButton = copyButtonOf("Copy table", transitionTable, changePage);
    side->addWidget(withCopy(transitionTable, transitionCopyButton, changePage), 1);
    layout->addWidget(changeView, 1);
    layout->addLayout(side);
    return changePage;
}

// Plots each type's allocated area as a solid line and its demanded area as a thinner dashed line
// in the type's colour, then lists both in a table with one row per year index. The page is built
// once and does not follow the year slider.
QWidget* ResultsWindow::buildAreasPage()
{
    areasPage = new QWidget;
    auto* layout = new QVBoxLayout(areasPage);
    const auto& demand = results_->demand();
    const auto& allocated = results_->allocated();
    const int types = results_->types();
    const int start = results_->startYear();

    areaChart = new QChart;
    areaChart->setTitle(QString("Area per land-use type: demanded (%1, dashed) and allocated (%2)")
                            .arg(results_->demandFile().isEmpty() ? "no demand file" : results_->demandFile(),
                                 results_->allocatedSource().isEmpty() ? "none" : results_->allocatedSource()));
    auto* years = new QValueAxis;
    years->setTitleText("year");
    years->setLabelFormat("%d");
    auto* areas = new QValueAxis;
    areas->setTitleText("area");
    areaChart->addAxis(years, Qt::AlignBottom);
    areaChart->addAxis(areas, Qt::AlignLeft);
    // largest and lastYear collect the top of the area axis and the last year index that holds any
    // data, across all types and both series.
    double largest = 0.0;
    int lastYear = 0;
    for (int t = 0; t < types; ++t) {
        const QColor colour = QColor::fromRgb(results_->colours()[t]);
        auto* allocatedLine = new QLineSeries;
        allocatedLine->setName(QString("%1 allocated").arg(results_->typeNames()[t]));
        for (std::size_t y = 0; y < allocated.size(); ++y) {
            // A year before the first map has an empty allocated row; it is skipped so the line
            // starts at the first map and does not index an empty vector.
            if (allocated[y].empty()) continue; // a year before the first map
            allocatedLine->append(start + int(y), allocated[y][std::size_t(t)]);
            largest = std::max(largest, allocated[y][std::size_t(t)]);
            lastYear = std::max(lastYear, int(y));
        }
        allocatedLine->setPen(QPen(colour, 2.5));
        auto* demandLine = new QLineSeries;
        demandLine->setName(QString("%1 demanded").arg(results_->typeNames()[t]));
        for (std::size_t y = 0; y < demand.size(); ++y) {
            demandLine->append(start + int(y), demand[y][std::size_t(t)]);
            largest = std::max(largest, demand[y][std::size_t(t)]);
            lastYear = std::max(lastYear, int(y));
        }
        demandLine->setPen(QPen(colour, 1.5, Qt::DashLine));
        for (QLineSeries* line : {allocatedLine, demandLine}) {
            areaChart->addSeries(line);
            line->attachAxis(years);
            line->attachAxis(areas);
        }
    }
    // The year axis runs from the start year to the last year with data; when there are no data at
    // all it is the start year alone.
    setYearTicks(years, start, start + lastYear);
    // The 5% headroom keeps the highest line off the chart's edge. When there are no areas, or all
    // are zero, the axis falls back to 0 to 1.
    areas->setRange(0, largest > 0 ? largest * 1.05 : 1.0);
    areas->applyNiceNumbers();
    areaChart->legend()->setAlignment(Qt::AlignRight);
    areaChartView = new QChartView(areaChart, areasPage);
    areaChartView->setRenderHint(QPainter::Antialiasing);
    areaChartView->setMinimumHeight(300);

    // The table has as many rows as the longer of the two series, so a demand file reaching past
    // the last map still shows its years.
    const int rows = int(std::max(demand.size(), allocated.size()));
    // Column 0 is the year, then two columns per type: demanded at 1+2t and allocated at 2+2t.
    // Type 2, for example, uses columns 5 and 6.
    areaTable = readOnlyTable(rows, 1 + 2 * types, areasPage);
    QStringList heading{"year"};
    for (int t = 0; t < types; ++t)
        heading << QString("%1 demanded").arg(results_->typeNames()[t])
                << QString("%1 allocated").arg(results_->typeNames()[t]);
    areaTable->setHorizontalHeaderLabels(heading);
    areaTable->verticalHeader()->hide();
    for (int y = 0; y < rows; ++y) {
        areaTable->setItem(y, 0, tableCell(QString::number(start + y)));
        for (int t = 0; t < types; ++t) {
            if (y < int(demand.size())) areaTable->setItem(y, 1 + 2 * t, tableCell(areaText(demand[std::size_t(y)][std::size_t(t)])));
            // Cells with no value, such as a year beyond either series or before the first map,
            // are left without an item and show blank.
            if (y < int(allocated.size()) && !allocated[std::size_t(y)].empty())
                areaTable->setItem(y, 2 + 2 * t, tableCell(areaText(allocated[std::size_t(y)][std::size_t(t)])));
        }
    }
    areaTable->resizeColumnsToContents();
    copyButton = new QPushButton("Copy table", areasPage);
    connect(copyButton, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(areaTableText()); });

    auto* splitter = new QSplitter(Qt::Vertical, areasPage);
    splitter->addWidget(areaChartView);
    auto* tableBox = new QWidget(splitter);
    auto* tableLayout = new QVBoxLayout(tableBox);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(areaTable, 1);
    tableLayout->addWidget(copyButton, 0, Qt::AlignLeft);
    splitter->addWidget(tableBox);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({450, 150});
    layout->addWidget(splitter);
    return areasPage;
}

// Charts the iterations of each accepted year from run.json and lists them with the deviations
// beside the main.1 limits.
QWidget* ResultsWindow::buildConvergencePage()
{
    convergencePage = new QWidget;
    auto* layout = new QVBoxLayout(convergencePage);
    const auto& years = results_->convergence();
    const int start = results_->startYear();

    convergenceChart = new QChart;
    convergenceChart->setTitle("Iterations per year");
    auto* axisX = new QValueAxis;
    axisX->setTitleText("year");
    axisX->setLabelFormat("%d");
    auto* axisY = new QValueAxis;
    axisY->setTitleText("iterations");
    axisY->setLabelFormat("%d");
    convergenceChart->addAxis(axisX, Qt::AlignBottom);
    convergenceChart->addAxis(axisY, Qt::AlignLeft);
    auto* iterations = new QLineSeries;
    iterations->setName("iterations");
    iterations->setPointsVisible(true);
    // most starts at 1, so the iteration axis spans at least 0 to 1.1 even when no year is
    // recorded.
    int most = 1;
    for (const YearConvergence& y : years) {
        iterations->append(start + y.yearIndex, y.iterations);
        most = std::max(most, y.iterations);
    }
    convergenceChart->addSeries(iterations);
    iterations->attachAxis(axisX);
    iterations->attachAxis(axisY);
    const int first = years.empty() ? start : start + years.front().yearIndex;
    // With no years, the axis spans the start year and the next one, which keeps its range
    // non-empty.
    const int last = years.empty() ? start + 1 : start + years.back().yearIndex;
    setYearTicks(axisX, first, last);
    axisY->setRange(0, most * 1.1);
    axisY->applyNiceNumbers();
    convergenceChart->legend()->hide();
    convergenceChartView = new QChartView(convergenceChart, convergencePage);
    convergenceChartView->setRenderHint(QPainter::Antialiasing);

    convergenceTable = readOnlyTable(int(years.size()), 6, convergencePage);
    convergenceTable->setHorizontalHeaderLabels({"year", "iterations", "average deviation", "limit",
                                                 "largest deviation", "limit"});
    convergenceTable->verticalHeader()->hide();
    for (std::size_t i = 0; i < years.size(); ++i) {
        const YearConvergence& y = years[i];
        const int row = int(i);
        convergenceTable->setItem(row, 0, tableCell(QString::number(start + y.yearIndex)));
        convergenceTable->setItem(row, 1, tableCell(QString::number(y.iterations)));
        convergenceTable->setItem(row, 2, tableCell(QString::number(y.averageDeviation, 'f', 2)));
        convergenceTable->setItem(row, 3, tableCell(limit(results_->averageLimit())));
        convergenceTable->setItem(row, 4, tableCell(QString::number(y.largestDeviation, 'f', 2)));
        convergenceTable->setItem(row, 5, tableCell(limit(results_->largestLimit())));
        // A deviation above its limit: the year ended without meeting it.
        if (y.averageDeviation > results_->averageLimit()) convergenceTable->item(row, 2)->setForeground(Qt::red);
        if (y.largestDeviation > results_->largestLimit()) convergenceTable->item(row, 4)->setForeground(Qt::red);
    }
    convergenceTable->resizeColumnsToContents();

    auto* splitter = new QSplitter(Qt::Vertical, convergencePage);
    splitter->addWidget(convergenceChartView);
    convergenceCopyButton = copyButtonOf("Copy table", convergenceTable, convergencePage);
    splitter->addWidget(withCopy(convergenceTable, convergenceCopyButton, splitter));
    layout->addWidget(splitter);
    // An empty table is explained by telling apart a run.json with no accepted years from the
    // absence of run.json.
    if (years.empty())
        layout->addWidget(new QLabel(results_->hasRecord() ? "run.json holds no accepted year."
                                                           : "No run.json in this folder.",
                                     convergencePage));
    return convergencePage;
}

// Makes yearIndex the shown year: it clamps the index to the range of maps, reads that year's
// land-use and age maps, and redraws the map and change pages.
void ResultsWindow::showYear(int yearIndex)
{
    // With no map cov_all.N the label says so and nothing is read; year_ and the views keep their
    // state.
    if (results_->lastYearIndex() < 0) {
        yearLabel->setText("no map cov_all.0");
        return;
    }
    // Clamping brings the constructor's index 0 and any out-of-range request to the nearest year
    // that has a map.
    yearIndex = std::clamp(yearIndex, results_->firstYearIndex(), results_->lastYearIndex());
    // Returning when the year is unchanged stops the slider's valueChanged, emitted by the
    // setValue below, from reading the maps a second time.
    if (yearIndex == year_) return;
    // year_ is set before the slider moves, so the nested showYear call from valueChanged returns
    // at the check above.
    year_ = yearIndex;
    if (yearSlider->value() != yearIndex) yearSlider->setValue(yearIndex);
    yearLabel->setText(QString("%1 (index %2)").arg(results_->startYear() + yearIndex).arg(yearIndex));
    landUse_ = results_->landUse(yearIndex);
    ages_ = results_->ages(yearIndex);
    // A missing map file gives an empty vector, and the view keeps the previous year's image
    // instead of being cleared.
    if (!landUse_.empty())
        mapView->setImage(renderLandUse(landUse_.data(), results_->rows(), results_->cols(), results_->colours()));
    showChange();
}

// Redraws the change image and refills the transition table of the first map against the current
// year.
void ResultsWindow::showChange()
{
    const int types = results_->types();
    // A size mismatch covers a missing current map and a missing or differently sized first map.
    // In both cases the previous image and table stay.
    if (landUse_.empty() || firstLandUse_.size() != landUse_.size()) return;
    changeView->setImage(renderChange(firstLandUse_.data(), landUse_.data(), results_->rows(), results_->cols(),
                                      results_->colours()));
    std::vector<long long> counts(std::size_t(types) * std::size_t(types), 0);
    for (std::size_t i = 0; i < landUse_.size(); ++i) {
        const int from = firstLandUse_[i];
        const int to = landUse_[i];
        // Cells outside the study area or of an unknown type in either map are not counted. The
        // count for from-type f to type t sits at f times types plus t, so with 3 types the count
        // from 1 to 2 is at 5.
        if (from >= 0 && from < types && to >= 0 && to < types) ++counts[std::size_t(from * types + to)];
    }
    for (int from = 0; from < types; ++from)
        for (int to = 0; to < types; ++to)
            transitionTable->setItem(from, to,
                                     tableCell(areaText(double(counts[std::size_t(from * types + to)]) * results_->cellArea())));
}

// Builds the hover text for a cell from the current year's vectors: position, type, region, age
// and, where it differs, the type in the first map.
QString ResultsWindow::cellText(int row, int col) const
{
    if (row < 0 || col < 0 || row >= results_->rows() || col >= results_->cols() || landUse_.empty()) return QString();
    // The maps are stored row after row, with row 0 first, so the cell sits at row times cols plus
    // col.
    const std::size_t i = std::size_t(row) * std::size_t(results_->cols()) + std::size_t(col);
    QString text = QString("row %1, column %2: ").arg(row).arg(col);
    const int type = landUse_[i];
    if (type >= 0 && type < results_->types())
        text += QString("type %1 (%2)").arg(type).arg(results_->typeNames()[type]);
    else
        text += "outside the study area";
    // The region and age parts are added only when their maps were read with this cell; a missing
    // file gives an empty vector and is skipped.
    if (i < regions_.size()) text += QString(", region %1").arg(regions_[i]);
    // An age value of -9999 is shown as "no age".
    if (i < ages_.size()) text += ages_[i] == -9999 ? QString(", no age") : QString(", age %1").arg(ages_[i]);
    // Against the first map: cov_all.0, or the first one of a folder of outputs.
    const int first = results_->firstYearIndex();
    // The earlier type is shown only for a year after the first map and only where the first map
    // held a type there.
    if (i < firstLandUse_.size() && year_ > first && firstLandUse_[i] != type && firstLandUse_[i] >= 0)
        text += QString(", type %1 in %2").arg(firstLandUse_[i]).arg(results_->startYear() + first);
    return text;
}

QString ResultsWindow::areaTableText() const { return tableText(areaTable); }

// The :: prefix calls the free function of this name rather than this member, so the call does not
// recurse.
QString ResultsWindow::tableText(const QTableWidget* table) { return ::tableText(table); }

// Called by the play timer. It moves the slider one year on, and at the last year it unchecks
// Play, whose toggled handler stops the timer.
void ResultsWindow::play()
{
    if (year_ >= yearSlider->maximum()) {
        playButton->setChecked(false);
        return;
    }
    yearSlider->setValue(year_ + 1);
}

// Draws the current map and its title, with a key of each type's colour, into one picture for
// saving. mapWithKey reports through mapArea where the map lies within it.
QImage ResultsWindow::mapPicture(bool change, QRect* mapArea) const
{
    const int rows = results_->rows();
    const int cols = results_->cols();
    const int types = results_->types();
    QImage map;
    if (!landUse_.empty()) {
        // The change picture needs a first map of the same size; without one, the change tab is
        // saved as the plain land-use map.
        map = change && firstLandUse_.size() == landUse_.size()
                  ? renderChange(firstLandUse_.data(), landUse_.data(), rows, cols, results_->colours())
                  : renderLandUse(landUse_.data(), rows, cols, results_->colours());
    }
    const int calendarYear = results_->startYear() + year_;
    // The title of a change picture names the calendar years of the first map and of the shown
    // year; for example, start 2000, first index 0 and year_ 8 give "Change from 2000 to 2008".
    const QString title = change ? QString("Change from %1 to %2 (year index %3)")
                                       .arg(results_->startYear() + results_->firstYearIndex())
                                       .arg(calendarYear)
                                       .arg(year_)
                                 : QString("Land use %1 (year index %2)").arg(calendarYear).arg(year_);
    MapKey key;
    key.heading = change ? "Gained by" : "Land use";
    for (int t = 0; t < types; ++t) {
        key.texts.append(QString("%1 %2").arg(t).arg(results_->typeNames()[t]));
        key.colours.append(results_->colours()[t]);
    }
    if (change) {
        key.texts.append("unchanged");
        key.colours.append(persistenceColour);
    }
    return mapWithKey(map, rows, cols, title, key, font(), mapArea);
}

bool ResultsWindow::savePicture(const QString& fileName)
{
    QWidget* page = tabs->currentWidget();
    QImage picture;
    // Map pages are redrawn at the grid's own size with their key. Chart pages use just the chart,
    // and any other page is captured as it appears on screen.
    if (page == mapPage || page == changePage)
        picture = mapPicture(page == changePage);
    else if (page == areasPage)
        picture = areaChartView->grab().toImage();
    else if (page == convergencePage)
        picture = convergenceChartView->grab().toImage();
    else
        picture = page->grab().toImage();
    // Written whole or not at all: an earlier picture of that name stays
    // when this one cannot be written.
    QSaveFile file(fileName);
    // The save stops at the first step that fails: open, encode or commit. Only commit replaces
    // the file, so any failure returns false and leaves the earlier file unchanged.
    return file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
}

// Suggests a PNG name in the results folder from the current tab and, for map pages, the calendar
// year shown.
QString ResultsWindow::suggestedPictureName() const
{
    const QWidget* page = tabs->currentWidget();
    QString name;
    if (page == mapPage)
        name = QString("map-%1").arg(results_->startYear() + year_);
    else if (page == changePage)
        name = QString("change-%1").arg(results_->startYear() + year_);
    else if (page == areasPage)
        name = "areas";
    else if (page == convergencePage)
        name = "convergence";
    else
        name = comparedYear_ >= 0 ? QString("validation-%1").arg(results_->startYear() + comparedYear_)
                                  : QString("validation");
    return QDir(results_->folder()).filePath(name + ".png");
}

void ResultsWindow::chooseFileAndSave()
{
    const QString fileName =
        QFileDialog::getSaveFileName(this, "Save as PNG", suggestedPictureName(), "PNG pictures (*.png)");
    // An empty name means the dialog was cancelled.
    if (fileName.isEmpty()) return;
    if (!savePicture(fileName))
        QMessageBox::critical(this, "Orvane", QString("Cannot write the picture %1.").arg(fileName));
}

QWidget* ResultsWindow::buildValidationPage()
{
    validationPage = new QWidget;
    auto* layout = new QVBoxLayout(validationPage);
    auto* row = new QHBoxLayout;
    observedButton = new QPushButton("Observed map…", validationPage);
    observedLabel = new QLabel("no observed map chosen", validationPage);
    observedYear = new QSpinBox(validationPage);
    // An observed map is compared from index 1 where the run has one, because index 0 is the
    // initial map the changes are measured from. Last index 5 gives 1 to 5; last index 0, or no
    // map, gives 0 to 0.
    observedYear->setRange(std::min(1, std::max(0, results_->lastYearIndex())), std::max(0, results_->lastYearIndex()));
    observedYear->setValue(observedYear->maximum());
    compareButton = new QPushButton("Compare", validationPage);
    compareButton->setEnabled(false);
    row->addWidget(observedButton);
    row->addWidget(observedLabel, 1);
    row->addWidget(new QLabel("observed in year index", validationPage));
    row->addWidget(observedYear);
    row->addWidget(compareButton);
    layout->addLayout(row);

    auto* split = new QSplitter(Qt::Horizontal, validationPage);
    auto* figures = new QSplitter(Qt::Vertical, split);
    // The confusion table starts with no rows or columns; showFigures sizes it to the compared
    // types plus a totals row and column.
    confusionTable = readOnlyTable(0, 0, figures);
    confusionCopyButton = copyButtonOf("Copy matrix", confusionTable, figures);
    confusionTable->setToolTip("cells: rows observed, columns simulated");
    figures->addWidget(withCopy(confusionTable, confusionCopyButton, figures));
    figuresTable = readOnlyTable(0, 2, figures);
    figuresTable->setHorizontalHeaderLabels({"figure", "value"});
    figuresTable->verticalHeader()->hide();
    figuresCopyButton = copyButtonOf("Copy figures", figuresTable, figures);
    figures->addWidget(withCopy(figuresTable, figuresCopyButton, figures));
    validationText = new QPlainTextEdit(figures);
    validationText->setReadOnly(true);
    validationText->setLineWrapMode(QPlainTextEdit::NoWrap);
    validationText->setFont(monospaceFont());
    validationText->setPlainText("Choose the map observed in a year of the run: it is compared with the simulated map "
                                 "of that year, and the changes of both with cov_all.0.");
    auto* mapSide = new QWidget(split);
    auto* mapLayout = new QHBoxLayout(mapSide);
    outcomeView = new MapView(mapSide);
    auto* keys = new QWidget(mapSide);
    auto* keyLayout = new QVBoxLayout(keys);
    keyLayout->addWidget(new QLabel("<b>Three maps</b>", keys));
    for (const OutcomeKey& key : outcomeKeys) {
        auto* keyRow = new QHBoxLayout;
        auto* colour = new QLabel(keys);
        colour->setPixmap(swatch(key.colour));
        keyRow->addWidget(colour);
        keyRow->addWidget(new QLabel(key.name, keys), 1);
        keyLayout->addLayout(keyRow);
    }
    keyLayout->addStretch(1);
    mapLayout->addWidget(outcomeView, 1);
    mapLayout->addWidget(keys);
    figures->addWidget(validationText);
    split->addWidget(figures);
    split->addWidget(mapSide);
    layout->addWidget(split, 1);

    connect(observedButton, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, "Observed land-use map", results_->folder());
        if (file.isEmpty()) return;
        observedLabel->setText(file);
        // observed.5: the map of year index 5.
        bool number = false;
        // A numeric file suffix is taken as the year index only when the spin box would accept it;
        // otherwise the year already chosen stays.
        const int index = QFileInfo(file).suffix().toInt(&number);
        if (number && index >= observedYear->minimum() && index <= observedYear->maximum()) observedYear->setValue(index);
        compareButton->setEnabled(true);
        // Choosing a file compares at once; the Compare button then allows repeating the
        // comparison with another year index.
        compareObserved(file, observedYear->value());
    });
    connect(compareButton, &QPushButton::clicked, this,
            [this] { compareObserved(observedLabel->text(), observedYear->value()); });
    connect(outcomeView, &MapView::hovered, this, [this](int row, int col) { cellLabel->setText(cellText(row, col)); });
    return validationPage;
}

// Compares an observed map with the simulated cov_all map of yearIndex and, through cov_all.0,
// their changes. On success it fills the text, the tables and the outcome map; on failure it
// clears them and shows the error.
bool ResultsWindow::compareObserved(const QString& observedFile, int yearIndex)
{
    try {
        // The maps on the study's grid, checked as a run checks its maps;
        // the simulated map from the run's folder, the others from the
        // study's where the run's folder does not hold them.
        const QString simulatedName = QString("cov_all.%1").arg(yearIndex);
        // fileOf looks in the run's folder and then in the study folder, and keeps a name that is
        // already a path, such as the observed file from the dialog.
        const auto path = [&](const QString& name) { return QFile::encodeName(results_->fileOf(name)).toStdString(); };
        orvane::CompareOptions options;
        options.folder = QFile::encodeName(results_->studyFolder()).toStdString();
        // Without main.1 the study cannot supply the number of types, so the number inferred from
        // the outputs is passed.
        if (!results_->hasMainParameters()) options.types = results_->types();
        options.initial = path("cov_all.0");
        // A region map is passed only when one was read at start-up; regionName is the name used
        // for it in messages.
        if (!regions_.empty()) {
            options.region = path(results_->regionFile());
            options.regionName = QFile::encodeName(results_->regionFile()).toStdString();
        }
        // Agreement is also measured after merging cells into blocks of 1, 2, 4, 8 and 16 cells a
        // side; showFigures lists one row per block size.
        options.resolutions = {1, 2, 4, 8, 16};
        options.outcomeMap = true;
        options.referenceName = QFile::encodeName(observedFile).toStdString();
        options.simulatedName = QFile::encodeName(simulatedName).toStdString();
        options.initialName = "cov_all.0";
        // The observed map is the reference; the result holds the text report, the confusion
        // matrix, the figures and the outcome grid.
        const orvane::CompareResult comparison = orvane::compare(path(observedFile), path(simulatedName), options);
        validationText->setPlainText(QString::fromStdString(comparison.table));
        showFigures(comparison);
        // comparedYear_ is set only after a comparison succeeds, so the suggested picture name
        // never carries the year of a failed one.
        comparedYear_ = yearIndex;
        outcomeView->setImage(renderOutcome(comparison.outcomes));
        outcomeView->fit();
        return true;
    } catch (const std::exception& error) {
        // A map that cannot be read, or a comparison that cannot be made
        // (orvane::StudyError).
        confusionTable->setRowCount(0);
        confusionTable->setColumnCount(0);
        figuresTable->setRowCount(0);
        comparedYear_ = -1;
        validationText->setPlainText(QString::fromLocal8Bit(error.what()).trimmed());
        outcomeView->setImage(QImage());
        return false;
    }
}

// Fills the confusion table with per-row and per-column totals, then the figures table with one
// row per figure the comparison produced.
void ResultsWindow::showFigures(const orvane::CompareResult& c)
{
    // The number of types comes from the comparison, which can differ from the study's; a type
    // with no study name is labelled by its number alone.
    const int types = c.types;
    QStringList names;
    for (int t = 0; t < types; ++t)
        names.append(QString("%1 %2").arg(t).arg(t < results_->types() ? results_->typeNames()[t] : QString()));
    names.append("total");
    confusionTable->clear();
    confusionTable->setRowCount(types + 1);
    confusionTable->setColumnCount(types + 1);
    confusionTable->setVerticalHeaderLabels(names);
    confusionTable->setHorizontalHeaderLabels(names);
    // columnTotals has one more slot than there are types. Its last slot collects the row totals,
    // so it ends as the grand total of compared cells.
    std::vector<std::int64_t> columnTotals(std::size_t(types) + 1, 0);
    for (int r = 0; r < types; ++r) {
        std::int64_t rowTotal = 0;
        for (int k = 0; k < types; ++k) {
            // The confusion values are stored row after row; with 3 types, observed 1 and
            // simulated 2 are at 1 times 3 plus 2, which is 5.
            const std::int64_t cells = c.confusion[std::size_t(r) * std::size_t(types) + std::size_t(k)];
            rowTotal += cells;
            columnTotals[std::size_t(k)] += cells;
            confusionTable->setItem(r, k, tableCell(QString::number(cells)));
        }
        columnTotals[std::size_t(types)] += rowTotal;
        confusionTable->setItem(r, types, tableCell(QString::number(rowTotal)));
    }
    for (int k = 0; k <= types; ++k) confusionTable->setItem(types, k, tableCell(QString::number(columnTotals[std::size_t(k)])));
    confusionTable->resizeColumnsToContents();

    QList<QPair<QString, QString>> rows;
    // A figure the comparison could not give, an empty optional, shows as "n/a"; the others show
    // with four decimals.
    const auto fraction = [](const std::optional<double>& value) {
        return value ? QString::number(*value, 'f', 4) : QString("n/a");
    };
    const auto add = [&](const QString& name, const QString& value) { rows.append({name, value}); };
    add("cells compared", QString::number(c.cells));
    add("agreement", fraction(c.agreement));
    add("kappa", fraction(c.kappa));
    add("kappa for location", fraction(c.kappaLocation));
    add("kappa for quantity", fraction(c.kappaHisto));
    add("quantity disagreement", fraction(c.quantityDisagreement));
    add("allocation disagreement", fraction(c.allocationDisagreement));
    add("exchange", fraction(c.exchange));
    add("shift", fraction(c.shift));
    // The per-type accuracies are bounded by both the type count and the size of perType, so a
    // shorter list is not read past its end.
    for (int t = 0; t < types && t < int(c.perType.size()); ++t) {
        add(QString("producer's accuracy, %1").arg(names[t]), fraction(c.perType[std::size_t(t)].producersAccuracy));
        add(QString("user's accuracy, %1").arg(names[t]), fraction(c.perType[std::size_t(t)].usersAccuracy));
    }
    // The change outcomes and the figure of merit are listed only when the comparison was made
    // against the initial map.
    if (c.withInitial) {
        add("correct rejections", QString::number(c.outcomeCounts.correctRejections));
        add("hits", QString::number(c.outcomeCounts.hits));
        add("wrong hits", QString::number(c.outcomeCounts.wrongHits));
        add("misses", QString::number(c.outcomeCounts.misses));
        add("false alarms", QString::number(c.outcomeCounts.falseAlarms));
        add("figure of merit", fraction(c.figureOfMerit));
        add("null model agreement", fraction(c.nullAgreement));
    }
    for (const orvane::BlockAgreement& a : c.resolutions)
        add(QString("agreement in blocks of %1 x %1 cells").arg(a.factor), fraction(a.agreement));
    figuresTable->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        auto* name = tableCell(rows[r].first);
        // The figure names are aligned left so the text reads as labels; the values keep the
        // alignment that tableCell gives them.
        name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        figuresTable->setItem(r, 0, name);
        figuresTable->setItem(r, 1, tableCell(rows[r].second));
    }
    figuresTable->resizeColumnsToContents();
}
