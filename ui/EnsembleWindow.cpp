/*
 * Shows an ensemble's results in a window with three tabs: a probability map and a change map for
 * the chosen scenario, type and year, and a chart with a table of area envelopes per type over the
 * years. The scenario combo, type combo and year slider hold the choice. A new scenario refills
 * the type and year choices and redraws the areas, and every change of choice redraws both maps
 * through showMaps. showMaps keeps the decoded shares in probability_ and changed_ for the hover
 * text. The slider moves over indices into years_, not over calendar years. Saving writes the
 * current tab as a PNG, with the maps given a title and key.
 */
#include "ui/EnsembleWindow.h"

#include "orvane/orvane.h"
#include "ui/MapView.h"
#include "ui/ViewParts.h"

#include <QAreaSeries>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace {

// Shares are shown with two decimals, so 0.456 appears as 0.46.
QString shareText(float share) { return QString::number(double(share), 'f', 2); }

// The columns of the area table for each type, as summary.json names them.
const char* const envelopeColumns[] = {"min", "q1", "median", "q3", "max"};

// Maps a column of envelopeColumns to its field; any column past 3 gives the maximum.
double envelopeValue(const orvane::AreaEnvelope& area, int column)
{
    switch (column) {
    case 0: return area.minimum;
    case 1: return area.lowerQuartile;
    case 2: return area.median;
    case 3: return area.upperQuartile;
    default: return area.maximum;
    }
}

} // namespace

EnsembleWindow::EnsembleWindow(std::unique_ptr<EnsembleResults> ensemble, QWidget* parent)
    : QMainWindow(parent), ensemble_(std::move(ensemble))
{
    setWindowTitle(QString("Orvane ensemble — %1").arg(ensemble_->folder()));
    // The window is not deleted when it is closed, so its owner decides its lifetime.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);

    // The choice of the maps.
    auto* choiceRow = new QHBoxLayout;
    scenarioLabel = new QLabel("Scenario", client);
    scenarioBox = new QComboBox(client);
    for (const orvane::ScenarioSummary& scenario : ensemble_->scenarios())
        scenarioBox->addItem(QString::fromStdString(scenario.name));
    typeBox = new QComboBox(client);
    typeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    yearSlider = new QSlider(Qt::Horizontal, client);
    yearSlider->setTickPosition(QSlider::TicksBelow);
    yearSlider->setTickInterval(1);
    yearSlider->setPageStep(1);
    yearLabel = new QLabel(client);
    // The label is wide enough for its widest text plus a margin, so the row does not shift as the
    // year changes.
    yearLabel->setMinimumWidth(QFontMetrics(font()).horizontalAdvance("no year 0000") + 8);
    choiceRow->addWidget(scenarioLabel);
    choiceRow->addWidget(scenarioBox);
    choiceRow->addWidget(new QLabel("Type", client));
    choiceRow->addWidget(typeBox);
    choiceRow->addWidget(new QLabel("Year", client));
    choiceRow->addWidget(yearSlider, 1);
    choiceRow->addWidget(yearLabel);
    layout->addLayout(choiceRow);
    // With a single scenario the scenario choice is hidden, and scenario() still reads index 0.
    const bool oneScenario = ensemble_->scenarios().size() == 1;
    scenarioLabel->setVisible(!oneScenario);
    scenarioBox->setVisible(!oneScenario);

    tabs = new QTabWidget(client);
    // buildMapPage stores its view, note and legend in the probability or change members, which
    // fillChoices, showMaps and the hover connections below rely on.
    tabs->addTab(buildMapPage(false), "Probability");
    tabs->addTab(buildMapPage(true), "Change");
    tabs->addTab(buildAreasPage(), "Areas");
    layout->addWidget(tabs, 1);

    auto* bottom = new QHBoxLayout;
    cellLabel = new QLabel(client);
    cellLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    saveButton = new QPushButton("Save as PNG…", client);
    bottom->addWidget(cellLabel, 1);
    bottom->addWidget(saveButton);
    layout->addLayout(bottom);
    setCentralWidget(client);

    // This first fill runs before any signal is connected, so nothing here triggers choiceChanged;
    // the maps are drawn by the direct call to showMaps.
    fillChoices();
    showAreas();
    showMaps();

    // A new scenario changes which types and years exist, so they are refilled before the redraw.
    // fillChoices blocks the combo's and slider's signals, so choiceChanged runs once here.
    connect(scenarioBox, &QComboBox::currentIndexChanged, this, [this] {
        fillChoices();
        showAreas();
        choiceChanged();
    });
    connect(typeBox, &QComboBox::currentIndexChanged, this, &EnsembleWindow::choiceChanged);
    connect(yearSlider, &QSlider::valueChanged, this, &EnsembleWindow::choiceChanged);
    connect(saveButton, &QPushButton::clicked, this, &EnsembleWindow::chooseFileAndSave);
    // Hovering over either map shows the values of both maps at that cell.
    for (MapView* view : {probabilityView, changeView})
        connect(view, &MapView::hovered, this, [this](int row, int col) { cellLabel->setText(cellText(row, col)); });
    resize(980, 700);
}

EnsembleWindow::~EnsembleWindow() = default;

// An empty combo gives -1, which is taken as scenario 0.
int EnsembleWindow::scenario() const { return std::max(0, scenarioBox->currentIndex()); }

// The type comes from the item's data, not its position, because only mapped types are listed; it
// is -1 when none is chosen.
int EnsembleWindow::type() const { return typeBox->currentIndex() >= 0 ? typeBox->currentData().toInt() : -1; }

int EnsembleWindow::year() const
{
    if (years_.empty()) return 0;
    // The slider value is a clamped index into years_. With years 2020, 2030 and 2040 and the
    // slider at 1, the year is 2030.
    return years_[std::size_t(std::clamp(yearSlider->value(), 0, int(years_.size()) - 1))];
}

MapKey EnsembleWindow::shareKey() const
{
    MapKey key;
    key.heading = "Share of the members";
    // These are the same 101 colours that renderShares uses, so the key matches the maps.
    for (int k = 0; k < shareLevels; ++k) key.ramp.append(shareColour(k / double(shareLevels - 1)));
    key.ticks = {"0", "0.25", "0.5", "0.75", "1"};
    return key;
}

QWidget* EnsembleWindow::buildMapPage(bool change)
{
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    auto* mapSide = new QVBoxLayout;
    auto* view = new MapView(page);
    auto* note = new QLabel(page);
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note->hide();
    mapSide->addWidget(view, 1);
    mapSide->addWidget(note);
    auto* side = new QVBoxLayout;
    auto* legend = new QLabel(page);
    // Each map page gets its own key picture built from the window font.
    legend->setPixmap(keyPicture(shareKey(), font()));
    side->addWidget(legend);
    side->addStretch(1);
    layout->addLayout(mapSide, 1);
    layout->addLayout(side);
    // Stored so that showMaps, cellText, mapPicture and savePicture can reach the page's widgets.
    if (change) {
        changePage = page;
        changeView = view;
        changeNote = note;
        changeLegend = legend;
    } else {
        probabilityPage = page;
        probabilityView = view;
        probabilityNote = note;
        probabilityLegend = legend;
    }
    return page;
}

QWidget* EnsembleWindow::buildAreasPage()
{
    areasPage = new QWidget;
    auto* layout = new QVBoxLayout(areasPage);
    // The axes are created once and reused; showAreas replaces only the series.
    areaChart = new QChart;
    yearAxis_ = new QValueAxis;
    yearAxis_->setTitleText("year");
    yearAxis_->setLabelFormat("%d");
    areaAxis_ = new QValueAxis;
    areaAxis_->setTitleText("area");
    areaChart->addAxis(yearAxis_, Qt::AlignBottom);
    areaChart->addAxis(areaAxis_, Qt::AlignLeft);
    areaChart->legend()->setAlignment(Qt::AlignRight);
    areaChartView = new QChartView(areaChart, areasPage);
    areaChartView->setRenderHint(QPainter::Antialiasing);
    areaChartView->setMinimumHeight(300);

    areaTable = readOnlyTable(0, 0, areasPage);
    areaTable->verticalHeader()->hide();
    copyButton = copyButtonOf("Copy table", areaTable, areasPage);

    auto* splitter = new QSplitter(Qt::Vertical, areasPage);
    splitter->addWidget(areaChartView);
    splitter->addWidget(withCopy(areaTable, copyButton, splitter));
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({450, 150});
    layout->addWidget(splitter);
    return areasPage;
}

void EnsembleWindow::fillChoices()
{
    // The current type and year are read before the boxes are cleared, so the same type and
    // calendar year stay chosen when the new scenario has them.
    const int keptType = type();
    const int keptYear = year();
    const int s = scenario();
    years_ = ensemble_->years(s);
    {
        const QSignalBlocker blocker(typeBox);
        typeBox->clear();
        for (int t : ensemble_->mappedTypes(s))
            typeBox->addItem(QIcon(swatch(ensemble_->colours()[t])),
                             QString("%1 %2").arg(t).arg(ensemble_->typeNames()[t]), t);
        const int kept = typeBox->findData(keptType);
        // When the kept type is not listed, the first type is chosen; an empty combo has no
        // current item, and type() returns -1.
        typeBox->setCurrentIndex(kept >= 0 ? kept : 0);
        typeBox->setEnabled(typeBox->count() > 0);
    }
    {
        const QSignalBlocker blocker(yearSlider);
        // The range is 0..0 when there are no years, and the slider is then disabled.
        const int last = std::max(0, int(years_.size()) - 1);
        yearSlider->setRange(0, last);
        const auto kept = std::find(years_.begin(), years_.end(), keptYear);
        // A year the new scenario lacks moves the slider to its last year.
        yearSlider->setValue(kept != years_.end() ? int(kept - years_.begin()) : last);
        yearSlider->setEnabled(!years_.empty());
    }
}

void EnsembleWindow::showMaps()
{
    const int s = scenario();
    const int t = type();
    const int y = year();
    yearLabel->setText(years_.empty() ? QString("no year") : QString::number(y));
    problem_.clear();
    // Only the first failure is kept and rethrown after both maps have been handled, so an
    // unreadable probability map still leaves the change map drawn.
    std::optional<orvane::StudyError> failure;
    const auto show = [&](MapView* view, QLabel* note, const QString& file, const QString& absent,
                          std::vector<float>& cells) {
        // The vector is cleared first, so a missing or unreadable map leaves it empty and cellText
        // leaves that map out.
        cells.clear();
        if (file.isEmpty()) {
            view->setImage(QImage());
            note->setText(absent);
            note->show();
            return;
        }
        try {
            cells = ensemble_->shares(file);
        } catch (const orvane::StudyError& error) {
            const QString text = QString::fromLocal8Bit(error.what()).trimmed();
            view->setImage(QImage());
            note->setText(text);
            note->show();
            if (!failure) {
                failure = error;
                problem_ = text;
            }
            return;
        }
        view->setImage(renderShares(cells.data(), ensemble_->rows(), ensemble_->cols()));
        note->hide();
    };
    // With no type chosen, no probability map is looked up, and the note speaks of any type.
    const QString typeName = t >= 0 ? QString("%1 %2").arg(t).arg(ensemble_->typeNames()[t]) : QString("any type");
    show(probabilityView, probabilityNote, t >= 0 ? ensemble_->probabilityFile(s, t, y) : QString(),
         QString("summary.json names no probability map of %1 in %2.").arg(typeName).arg(y), probability_);
    show(changeView, changeNote, ensemble_->changedFile(s, y),
         QString("summary.json names no map of change in %1.").arg(y), changed_);
    // This is thrown only after both views and notes are updated; choiceChanged reports problem_
    // for it.
    if (failure) throw *failure;
}

void EnsembleWindow::choiceChanged()
{
    try {
        showMaps();
    } catch (const orvane::StudyError&) {
        // The message comes from problem_, which holds the first failing file's text.
        QMessageBox::critical(this, "Orvane", problem_);
    }
}

QString EnsembleWindow::scenarioText() const
{
    const orvane::ScenarioSummary& s = ensemble_->scenarios()[std::size_t(scenario())];
    const int members = int(s.members.size());
    // A scenario named base reads "base, 1 member" with one member and "base, 10 members" with
    // ten.
    return QString("%1, %2 member%3").arg(QString::fromStdString(s.name)).arg(members).arg(members == 1 ? "" : "s");
}

void EnsembleWindow::showAreas()
{
    const int s = scenario();
    // removeAllSeries deletes the previous series, along with the line series parented to each
    // band.
    areaChart->removeAllSeries();
    areaChart->setTitle(QString("Area per land-use type in %1: median (line), lower to upper quartile (dark "
                                "band), minimum to maximum (light band)")
                            .arg(scenarioText()));
    const std::vector<int> types = ensemble_->typesWithAreas(s);
    std::set<int> years;
    double largest = 0.0;
    std::vector<QAbstractSeries*> outer, inner, medians;
    const auto line = [](const std::vector<orvane::AreaEnvelope>& envelopes, int column) {
        auto* series = new QLineSeries;
        for (const orvane::AreaEnvelope& area : envelopes) series->append(area.year, envelopeValue(area, column));
        return series;
    };
    const auto band = [&](const std::vector<orvane::AreaEnvelope>& envelopes, int low, int high, QColor fill) {
        QLineSeries* upper = line(envelopes, high);
        QLineSeries* lower = line(envelopes, low);
        // The band fills the space between the upper and the lower line.
        auto* area = new QAreaSeries(upper, lower);
        // The band's lines go with it.
        upper->setParent(area);
        lower->setParent(area);
        area->setBrush(fill);
        area->setPen(Qt::NoPen);
        return area;
    };
    for (int t : types) {
        const std::vector<orvane::AreaEnvelope> envelopes = ensemble_->envelopes(s, t);
        for (const orvane::AreaEnvelope& area : envelopes) {
            years.insert(area.year);
            // The largest maximum of any type and year sets the top of the area axis.
            largest = std::max(largest, area.maximum);
        }
        const QString name = ensemble_->typeNames()[t];
        const QColor colour = QColor::fromRgb(ensemble_->colours()[t]);
        QColor light = colour;
        // Alpha 60 for the full range and 140 for the quartiles, so the quartile band reads darker
        // where the two overlap.
        light.setAlpha(60);
        QColor dark = colour;
        dark.setAlpha(140);
        QAreaSeries* range = band(envelopes, 0, 4, light);
        range->setName(QString("%1 minimum to maximum").arg(name));
        outer.push_back(range);
        QAreaSeries* quartiles = band(envelopes, 1, 3, dark);
        quartiles->setName(QString("%1 lower to upper quartile").arg(name));
        inner.push_back(quartiles);
        QLineSeries* median = line(envelopes, 2);
        median->setName(QString("%1 median").arg(name));
        median->setPen(QPen(colour, 2.5));
        medians.push_back(median);
    }
    // The light bands below the dark ones, the medians on top; the legend
    // names the medians, the title the bands.
    for (const std::vector<QAbstractSeries*>* layer : {&outer, &inner, &medians})
        for (QAbstractSeries* series : *layer) {
            // Each series is added to the chart before its axes are attached, since attachAxis
            // needs the series and axis on the same chart.
            areaChart->addSeries(series);
            series->attachAxis(yearAxis_);
            series->attachAxis(areaAxis_);
            // Only the medians keep legend markers; the band markers are hidden.
            if (layer != &medians)
                for (QLegendMarker* marker : areaChart->legend()->markers(series)) marker->setVisible(false);
        }
    // With no areas, the axis spans the start year to the year after it.
    const int first = years.empty() ? ensemble_->startYear() : *years.begin();
    const int last = years.empty() ? first + 1 : *years.rbegin();
    setYearTicks(yearAxis_, first, last);
    // 5% headroom above the largest maximum, so 2000 gives 2100; the axis runs 0 to 1 when every
    // area is zero or there are none.
    areaAxis_->setRange(0, largest > 0 ? largest * 1.05 : 1.0);
    areaAxis_->applyNiceNumbers();

    const int columns = int(std::size(envelopeColumns));
    areaTable->clear();
    areaTable->setRowCount(int(years.size()));
    // One year column, then five per type, so 3 types make 16 columns.
    areaTable->setColumnCount(1 + columns * int(types.size()));
    QStringList heading{"year"};
    for (int t : types)
        for (const char* column : envelopeColumns) heading << QString("%1 %2").arg(ensemble_->typeNames()[t], column);
    areaTable->setHorizontalHeaderLabels(heading);
    const std::vector<int> rows(years.begin(), years.end());
    for (int r = 0; r < int(rows.size()); ++r)
        areaTable->setItem(r, 0, tableCell(QString::number(rows[std::size_t(r)])));
    for (int k = 0; k < int(types.size()); ++k)
        for (const orvane::AreaEnvelope& area : ensemble_->envelopes(s, types[std::size_t(k)])) {
            // Each envelope finds its row by binary search in the sorted years, which hold every
            // envelope's year. A type that lacks a year leaves its cells in that row empty.
            const int r = int(std::lower_bound(rows.begin(), rows.end(), area.year) - rows.begin());
            for (int c = 0; c < columns; ++c)
                areaTable->setItem(r, 1 + k * columns + c, tableCell(areaText(envelopeValue(area, c))));
        }
    areaTable->resizeColumnsToContents();
}

QString EnsembleWindow::cellText(int row, int col) const
{
    // Outside the grid, or with neither map loaded, the hover text is empty.
    if (row < 0 || col < 0 || row >= ensemble_->rows() || col >= ensemble_->cols()) return QString();
    if (probability_.empty() && changed_.empty()) return QString();
    // Both vectors hold rows × cols values in row order, so one index serves both.
    const std::size_t i = std::size_t(row) * std::size_t(ensemble_->cols()) + std::size_t(col);
    const int members = int(ensemble_->scenarios()[std::size_t(scenario())].members.size());
    QStringList parts;
    bool outside = false;
    if (!probability_.empty()) {
        // NaN marks a cell outside the study area in that map.
        if (std::isnan(probability_[i]))
            outside = true;
        else
            parts.append(QString("type %1 (%2) in %3 of the %4 members in %5")
                             .arg(type())
                             .arg(ensemble_->typeNames()[type()])
                             .arg(shareText(probability_[i]))
                             .arg(members)
                             .arg(year()));
    }
    if (!changed_.empty()) {
        if (std::isnan(changed_[i]))
            outside = true;
        else
            parts.append(QString("changed since %1 in %2").arg(ensemble_->startYear()).arg(shareText(changed_[i])));
    }
    const QString where = QString("row %1, column %2: ").arg(row).arg(col);
    // "Outside the study area" appears only when neither map gave a value; otherwise the values
    // found are joined with commas.
    return where + (outside && parts.isEmpty() ? QString("outside the study area") : parts.join(", "));
}

QString EnsembleWindow::areaTableText() const { return tableText(areaTable); }

QImage EnsembleWindow::mapPicture(bool change, QRect* mapArea) const
{
    const int t = type();
    const QString title =
        change ? QString("Share of the members changed from %1 to %2 — %3")
                     .arg(ensemble_->startYear())
                     .arg(year())
                     .arg(scenarioText())
               : QString("Share of the members with type %1 (%2) in %3 — %4")
                     .arg(t)
                     .arg(t >= 0 ? ensemble_->typeNames()[t] : QString("none"))
                     .arg(year())
                     .arg(scenarioText());
    // The picture reuses the image already shown in the view rather than rendering the shares
    // again.
    const QImage& map = (change ? changeView : probabilityView)->image();
    return mapWithKey(map, ensemble_->rows(), ensemble_->cols(), title, shareKey(), font(), mapArea);
}

bool EnsembleWindow::savePicture(const QString& fileName)
{
    QWidget* page = tabs->currentWidget();
    QImage picture;
    // The map tabs save the map with its title and key; the areas tab saves a grab of the chart
    // view as it appears on screen.
    if (page == probabilityPage || page == changePage)
        picture = mapPicture(page == changePage);
    else
        picture = areaChartView->grab().toImage();
    // Written whole or not at all.
    QSaveFile file(fileName);
    // The target is replaced only when the file opens, the PNG is written and commit succeeds.
    // Without a commit, the QSaveFile destructor discards the temporary file.
    return file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
}

QString EnsembleWindow::suggestedPictureName() const
{
    const QWidget* page = tabs->currentWidget();
    const QString scenarioName = QString::fromStdString(ensemble_->scenarios()[std::size_t(scenario())].name);
    QString name;
    // Names such as probability-base-2-2030, change-base-2030 or areas-base, placed in the
    // ensemble folder.
    if (page == probabilityPage)
        name = QString("probability-%1-%2-%3").arg(scenarioName).arg(type()).arg(year());
    else if (page == changePage)
        name = QString("change-%1-%2").arg(scenarioName).arg(year());
    else
        name = QString("areas-%1").arg(scenarioName);
    return QDir(ensemble_->folder()).filePath(name + ".png");
}

void EnsembleWindow::chooseFileAndSave()
{
    const QString fileName =
        QFileDialog::getSaveFileName(this, "Save as PNG", suggestedPictureName(), "PNG pictures (*.png)");
    // An empty name means the dialog was cancelled, and nothing is written.
    if (fileName.isEmpty()) return;
    if (!savePicture(fileName))
        QMessageBox::critical(this, "Orvane", QString("Cannot write the picture %1.").arg(fileName));
}
