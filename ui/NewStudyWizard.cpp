/*
 * Builds a three-page wizard whose widgets collect the inputs of orvane::initStudy: the land-use
 * maps and years, the study mask and driving factors, and the demand method. options() reads every
 * widget into one InitOptions at the moment it is called. previewGrid reads only the start-year
 * map to list its grid and classes, while previewDemand runs initStudy into a temporary folder
 * without fits so it can chart the demand. Leaving the first page needs a folder name and a
 * readable map, and finishing runs makeStudy into the real folder, keeping its result in made_ for
 * madeSummary and made().
 */
#include "ui/NewStudyWizard.h"

#include "orvane/init.h"
#include "orvane/maps.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWizardPage>

#include <algorithm>
#include <exception>
#include <set>

namespace {

// Paths go to the library as std::string in the file system's 8-bit encoding, not as UTF-8 or as
// the Qt string.
std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The library's error text is read in the local 8-bit encoding, the same encoding the paths were
// sent in.
QString message(const std::exception& error) { return QString::fromLocal8Bit(error.what()); }

// A line edit with a Browse button that chooses a file.
QWidget* withBrowse(QLineEdit* edit, QWidget* parent)
{
    // The row widget owns the button, and the layout holds the edit, so both are parented to the
    // row and deleted with it.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    auto* browse = new QPushButton("Browse…", row);
    layout->addWidget(browse);
    // The lambda's context object is the edit, so the connection ends when the edit is destroyed;
    // a cancelled dialog returns an empty string and leaves the text as it was.
    QObject::connect(browse, &QPushButton::clicked, edit, [edit] {
        const QString file = QFileDialog::getOpenFileName(edit, "Choose a file");
        if (!file.isEmpty()) edit->setText(file);
    });
    return row;
}

// The ids given to setPage; validateCurrentPage and initializePage compare currentId() and the
// page id against them.
enum Page { landUsePage, driversPage, demandPage };

} // namespace

NewStudyWizard::NewStudyWizard(QWidget* parent) : QWizard(parent)
{
    setWindowTitle("New study");
    setOption(QWizard::NoBackButtonOnStartPage);

    auto* first = new QWizardPage(this);
    first->setTitle("Land use");
    first->setSubTitle("The study folder to make, the land-use map of the start year and maps of other years.");
    auto* firstLayout = new QFormLayout(first);
    folder = new QLineEdit(first);
    folder->setPlaceholderText("the folder of the new study");
    firstLayout->addRow("Study folder", folder);
    landUse = new QLineEdit(first);
    firstLayout->addRow("Land use of the start year", withBrowse(landUse, first));
    startYear = new QSpinBox(first);
    endYear = new QSpinBox(first);
    // Both years accept negative values and only four digits; nothing here requires the end year
    // to come after the start year.
    for (QSpinBox* year : {startYear, endYear}) year->setRange(-9999, 9999);
    startYear->setValue(2010);
    endYear->setValue(2030);
    firstLayout->addRow("Start year", startYear);
    firstLayout->addRow("End year", endYear);
    observed = new QTableWidget(0, 2, first);
    observed->setHorizontalHeaderLabels({"year", "land-use map"});
    observed->horizontalHeader()->setStretchLastSection(true);
    firstLayout->addRow("Observed maps", observed);
    auto* addMap = new QPushButton("Add a map…", first);
    connect(addMap, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, "An observed land-use map");
        // A new observed map gets a default year ten years before the start year, for example 2000
        // when the start is 2010; the year cell stays editable in the table.
        if (!file.isEmpty()) addObserved(startYear->value() - 10, file);
    });
    firstLayout->addRow(QString(), addMap);
    auto* preview = new QPushButton("Preview", first);
    // The button fills previewText, and its boolean result is dropped here; validateCurrentPage
    // calls the same method again and does use the result.
    connect(preview, &QPushButton::clicked, this, &NewStudyWizard::previewGrid);
    firstLayout->addRow(QString(), preview);
    previewText = new QLabel(first);
    previewText->setWordWrap(true);
    previewText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    firstLayout->addRow("Grid and classes", previewText);
    setPage(landUsePage, first);

    auto* second = new QWizardPage(this);
    second->setTitle("Study area and driving factors");
    second->setSubTitle("Rasters are warped onto the study's grid: bilinear for a continuous factor, nearest "
                        "for a categorical one.");
    auto* secondLayout = new QFormLayout(second);
    mask = new QLineEdit(second);
    mask->setPlaceholderText("empty: every cell of the land-use map");
    secondLayout->addRow("Mask", withBrowse(mask, second));
    drivers = new QTableWidget(0, 2, second);
    drivers->setHorizontalHeaderLabels({"raster", "resampling"});
    drivers->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    secondLayout->addRow("Driving factors", drivers);
    auto* addDriverButton = new QPushButton("Add a raster…", second);
    connect(addDriverButton, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, "A driving factor");
        // A new raster starts with bilinear resampling; its combo box in addDriver can switch it
        // to near.
        if (!file.isEmpty()) addDriver(file, "bilinear");
    });
    secondLayout->addRow(QString(), addDriverButton);
    distanceTypes = new QLineEdit(second);
    distanceTypes->setPlaceholderText("types, e.g. 3 or 1,3");
    secondLayout->addRow("Distance to the type", distanceTypes);
    distanceFeatures = new QPlainTextEdit(second);
    distanceFeatures->setPlaceholderText("vector files, one a line (FILE or FILE:LAYER)");
    distanceFeatures->setMaximumHeight(70);
    secondLayout->addRow("Distance to features", distanceFeatures);
    setPage(driversPage, second);

    auto* third = new QWizardPage(this);
    third->setTitle("Demand");
    third->setSubTitle("How the area of each type goes on to the end year; the chart shows it before anything "
                       "is written.");
    auto* thirdLayout = new QVBoxLayout(third);
    auto* method = new QFormLayout;
    demandMethod = new QComboBox(third);
    demandMethod->addItem("Markov chain of the observed maps", "markov");
    demandMethod->addItem("Linear trend of the observed maps", "trend");
    demandMethod->addItem("Table of areas (CSV)", "table");
    method->addRow("Method", demandMethod);
    demandTable = new QLineEdit(third);
    method->addRow("Table", withBrowse(demandTable, third));
    thirdLayout->addLayout(method);
    demandChart = new QChart;
    demandChart->setTitle("Demand per type");
    demandChartView = new QChartView(demandChart, third);
    demandChartView->setRenderHint(QPainter::Antialiasing);
    demandChartView->setMinimumHeight(260);
    thirdLayout->addWidget(demandChartView, 1);
    demandMessage = new QLabel(third);
    demandMessage->setWordWrap(true);
    demandMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    thirdLayout->addWidget(demandMessage);
    auto* again = new QPushButton("Show the demand", third);
    connect(again, &QPushButton::clicked, this, &NewStudyWizard::previewDemand);
    // Every change of method rebuilds the whole trial study, so a chart never shows the demand of
    // a method other than the current one.
    connect(demandMethod, &QComboBox::currentIndexChanged, this, [this] { previewDemand(); });
    thirdLayout->addWidget(again, 0, Qt::AlignLeft);
    setPage(demandPage, third);
    setButtonText(QWizard::FinishButton, "Write the study");
    resize(760, 620);
}

void NewStudyWizard::addObserved(int year, const QString& path)
{
    const int row = observed->rowCount();
    observed->insertRow(row);
    observed->setItem(row, 0, new QTableWidgetItem(QString::number(year)));
    observed->setItem(row, 1, new QTableWidgetItem(path));
}

void NewStudyWizard::addDriver(const QString& path, const QString& resampling)
{
    const int row = drivers->rowCount();
    drivers->insertRow(row);
    drivers->setItem(row, 0, new QTableWidgetItem(path));
    // The combo box is parented to the table and becomes a cell widget. options() finds it again
    // through cellWidget, not through the item text.
    auto* choice = new QComboBox(drivers);
    choice->addItem("bilinear");
    choice->addItem("near");
    // setCurrentText selects only an entry that exists, so a value other than bilinear or near
    // leaves the first entry, bilinear, selected.
    choice->setCurrentText(resampling);
    drivers->setCellWidget(row, 1, choice);
}

orvane::InitOptions NewStudyWizard::options() const
{
    orvane::InitOptions options;
    options.folder = encoded(folder->text().trimmed());
    options.landUse = encoded(landUse->text().trimmed());
    options.startYear = startYear->value();
    options.endYear = endYear->value();
    options.mask = encoded(mask->text().trimmed());
    for (int r = 0; r < drivers->rowCount(); ++r) {
        const auto* choice = qobject_cast<const QComboBox*>(drivers->cellWidget(r, 1));
        // If a row has no combo box, it falls back to bilinear resampling.
        options.drivers.push_back({orvane::DriverKind::raster, encoded(drivers->item(r, 0)->text().trimmed()),
                                   choice ? choice->currentText().toStdString() : std::string("bilinear"), 0, {}});
    }
    // Each comma-separated token becomes one distance-to-type driver. For example "1, 3" gives
    // types 1 and 3, and empty tokens such as the one in "1,,3" are skipped.
    for (const QString& type : distanceTypes->text().split(',', Qt::SkipEmptyParts)) {
        orvane::DriverSource source;
        source.kind = orvane::DriverKind::distanceToType;
        source.type = type.trimmed().toInt();
        options.drivers.push_back(source);
    }
    for (const QString& line : distanceFeatures->toPlainText().split('\n', Qt::SkipEmptyParts)) {
        orvane::DriverSource source;
        source.kind = orvane::DriverKind::distanceToFeatures;
        const QString trimmed = line.trimmed();
        // FILE:LAYER, unless FILE:LAYER is a file itself.
        const int colon = trimmed.lastIndexOf(':');
        // A line is split at its last colon only when the colon is not the first character, the
        // whole line is not an existing file, and the text after the colon has no slash. So
        // "roads.gpkg:main" gives path roads.gpkg and layer main, but "C:/data/roads.shp" stays a
        // single path because ":/data/roads.shp" contains a slash.
        const bool layered = colon > 0 && !QFileInfo::exists(trimmed) && !trimmed.mid(colon).contains('/');
        source.path = encoded(layered ? trimmed.left(colon) : trimmed);
        if (layered) source.layer = trimmed.mid(colon + 1).toStdString();
        options.drivers.push_back(source);
    }
    const QString method = demandMethod->currentData().toString();
    // Any item data other than trend or table falls back to the Markov chain method.
    options.demand = method == "trend"   ? orvane::DemandMethod::trend
                     : method == "table" ? orvane::DemandMethod::table
                                         : orvane::DemandMethod::markov;
    options.demandTable = encoded(demandTable->text().trimmed());
    // Rows are sent in table order, with their year cells parsed as integers.
    for (int r = 0; r < observed->rowCount(); ++r)
        options.observed.push_back(
            {observed->item(r, 0)->text().toInt(), encoded(observed->item(r, 1)->text().trimmed())});
    return options;
}

bool NewStudyWizard::previewGrid()
{
    try {
        // Only the start-year map is read here; observed maps, mask and drivers are not opened by
        // the grid preview.
        const orvane::Map<std::int32_t> map = orvane::readIntegerMap(encoded(landUse->text().trimmed()));
        std::set<std::int32_t> values;
        for (const std::int32_t value : map.cells)
            if (!map.noData || value != *map.noData) values.insert(value);
        QStringList classes;
        int type = 0;
        // std::set keeps the values ascending, so types are numbered in value order. For example
        // values {40, 11, 21} give 11 → type 0, 21 → type 1 and 40 → type 2.
        for (const std::int32_t value : values) classes.append(QString("%1 → type %2").arg(value).arg(type++));
        QString system = QString::fromStdString(map.frame.crs);
        const int name = system.indexOf('"');
        // The reference system is shown as the text between the first two double quotes of the CRS
        // string, or as "none" when the string has no quote.
        system = name >= 0 ? system.mid(name + 1, system.indexOf('"', name + 1) - name - 1) : QString("none");
        previewText->setText(QString("%1 rows, %2 columns, cells of %3 map units, reference system %4; "
                                     "%5 classes: %6")
                                 .arg(map.frame.rows)
                                 .arg(map.frame.columns)
                                 .arg(map.frame.cellSize)
                                 .arg(system)
                                 .arg(values.size())
                                 .arg(classes.join(", ")));
        // Any exception from reading the map is turned into a false result with its text in
        // previewText. The first page's validation shows that same text.
        return true;
    } catch (const std::exception& error) {
        previewText->setText(message(error));
        return false;
    }
}

bool NewStudyWizard::previewDemand()
{
    // The study made in a temporary folder, without the fits, for its demand.
    QTemporaryDir scratch;
    // The trial has the same options as the real study except the folder and the fitting. The
    // QTemporaryDir deletes its folder with its contents when this method returns.
    orvane::InitOptions trial = options();
    trial.folder = encoded(scratch.path());
    trial.fit = false;
    // The old series and axes are cleared before initStudy runs, so a failed trial leaves an empty
    // chart next to the error text.
    demandChart->removeAllSeries();
    for (QAbstractAxis* axis : demandChart->axes()) {
        demandChart->removeAxis(axis); // which hands the axis back
        delete axis;
    }
    orvane::InitResult result;
    try {
        result = orvane::initStudy(trial);
    } catch (const std::exception& error) {
        // The scratch folder's path is cut out of the message, so the error names files relative
        // to the study.
        demandMessage->setText(message(error).replace(scratch.path() + "/", QString()));
        return false;
    }
    auto* xAxis = new QValueAxis;
    auto* yAxis = new QValueAxis;
    xAxis->setLabelFormat("%d");
    xAxis->setTitleText("year");
    yAxis->setTitleText("ha");
    demandChart->addAxis(xAxis, Qt::AlignBottom);
    demandChart->addAxis(yAxis, Qt::AlignLeft);
    double largest = 0.0;
    for (std::size_t t = 0; t < result.types.size(); ++t) {
        auto* line = new QLineSeries;
        line->setName(QString::fromStdString(result.types[t].name));
        // The type's colour gets an opaque alpha byte OR'd in before it becomes a QColor.
        line->setColor(QColor::fromRgb(0xff000000u | result.types[t].colour));
        for (std::size_t y = 0; y < result.demand.size(); ++y) {
            // Row y of the demand belongs to year startYear + y, so with start 2010, row 3 is
            // plotted at 2013.
            line->append(double(trial.startYear + int(y)), result.demand[y][t]);
            largest = std::max(largest, result.demand[y][t]);
        }
        demandChart->addSeries(line);
        line->attachAxis(xAxis);
        line->attachAxis(yAxis);
    }
    // The x range is at least one year wide, so that equal start and end years still give a usable
    // axis.
    xAxis->setRange(trial.startYear, std::max(trial.endYear, trial.startYear + 1));
    // The y axis has 5% headroom above the largest demand, and falls back to 0 to 1 when every
    // value is zero or there are no types.
    yAxis->setRange(0.0, largest > 0.0 ? largest * 1.05 : 1.0);
    demandMessage->setText(QString("%1 types, %2 cells in the study area, cells of %3 ha")
                               .arg(result.types.size())
                               .arg(result.studyCells)
                               .arg(result.cellArea));
    return true;
}

bool NewStudyWizard::makeStudy(QString& problem)
{
    try {
        // made_ is replaced only after initStudy returns, so a failure keeps the result of the
        // previous successful call.
        made_ = std::make_shared<const orvane::InitResult>(orvane::initStudy(options()));
        return true;
    } catch (const std::exception& error) {
        problem = message(error);
        return false;
    }
}

void NewStudyWizard::initializePage(int id)
{
    QWizard::initializePage(id);
    // The demand is recomputed each time its page is entered, including after going back and
    // changing the first two pages.
    if (id == demandPage) previewDemand();
}

bool NewStudyWizard::validateCurrentPage()
{
    if (currentId() == landUsePage) {
        if (folder->text().trimmed().isEmpty()) {
            QMessageBox::critical(this, "Orvane", "Name the folder of the new study.");
            return false;
        }
        // A grid that cannot be read keeps the wizard on the first page, and the same reason is
        // shown both in the dialog and in previewText.
        if (!previewGrid()) {
            QMessageBox::critical(this, "Orvane", previewText->text());
            return false;
        }
    }
    if (currentId() == demandPage) {
        QString problem;
        // Finishing writes the study. If writing fails, the wizard stays on the demand page with
        // the error shown.
        if (!makeStudy(problem)) {
            QMessageBox::critical(this, "Orvane", QString("The study is not made: %1").arg(problem));
            return false;
        }
    }
    return true;
}

QString NewStudyWizard::madeSummary() const
{
    // Before any successful makeStudy the summary is empty.
    if (!made_) return QString();
    return QString("%1 rows, %2 columns, %3 types, %4 cells in the study area")
        .arg(made_->rows)
        .arg(made_->columns)
        .arg(made_->types.size())
        .arg(made_->studyCells);
}
