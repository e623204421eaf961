#include "ui/ResultsWindow.h"

#include "orvane/orvane.h"

#include "run/Simulation.h"
#include "model/ModelState.h"
#include "ui/Main_source.h"
#include "ui/MapView.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTest>
#include <QtCharts/QChart>

#include <map>
#include <memory>

using uitest::readFile;
using uitest::writeFile;

namespace {

// The colours the tests give the example's five types, all different.
const char* const exampleTypes = "code,name,colour\n"
                                 "0,cropland,#e1c340\n"
                                 "1,grassland,#7fbf3f\n"
                                 "2,forest,#1b5e20\n"
                                 "3,built-up,#c62828\n"
                                 "4,water,#1565c0\n";
const QRgb exampleColours[] = {0xffe1c340, 0xff7fbf3f, 0xff1b5e20, 0xffc62828, 0xff1565c0};
const char* const exampleNames[] = {"cropland", "grassland", "forest", "built-up", "water"};

// The numbers of a text file, read here on their own, without the readers of
// the program: the values of a raster after its six header lines, or the
// rows of a table.
QList<double> numbersOf(const QByteArray& text, int skipLines = 0)
{
    QList<double> numbers;
    QList<QByteArray> lines = text.split('\n');
    for (int i = skipLines; i < lines.size(); ++i)
        for (const QByteArray& token : lines[i].simplified().split(' '))
            if (!token.isEmpty()) numbers.append(token.toDouble());
    return numbers;
}

// The cells of each type in a map of the example, whose header has six lines.
std::map<int, int> typeCounts(const QString& map)
{
    std::map<int, int> counts;
    for (double value : numbersOf(readFile(map), 6))
        if (value >= 0) ++counts[int(value)];
    return counts;
}

std::map<QRgb, int> colourCounts(const QImage& image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    return counts;
}

QLineSeries* seriesNamed(QChart* chart, const QString& name)
{
    for (QAbstractSeries* series : chart->series())
        if (series->name() == name) return qobject_cast<QLineSeries*>(series);
    return nullptr;
}

// A run of the example, years 2010 to 2016, with the observer that does
// nothing, in the working directory.
void runExample()
{
    uitest::copyExample();
    QByteArray main1 = readFile("main.1");
    main1.replace("2010 2025", "2010 2016");
    writeFile("main.1", main1);
    writeFile("types.csv", exampleTypes);
    auto state = std::make_unique<orvane::ModelState>();
    orvane::RunInputs inputs;
    inputs.demandFile = "demand.in1";
    inputs.regionFile = "region.fil";
    orvane::RunObserver quiet;
    const orvane::RunOutcome outcome = orvane::runSimulation(*state, inputs, quiet);
    QVERIFY2(outcome.ending == orvane::RunEnding::completed, outcome.message.c_str());
}

std::unique_ptr<ResultsWindow> openResults(const QString& folder = QDir::currentPath())
{
    return std::make_unique<ResultsWindow>(StudyResults::load(folder));
}

// Makes the folder of the example's run the working directory for its life.
class InExample {
public:
    explicit InExample(const QString& folder) : previous_(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~InExample() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

// The small study area of the window's tests with maps written by hand:
// year 1 changes three cells of the 3 x 4 grid, one cell is outside.
void writeChangedStudy()
{
    uitest::writeStudyArea();
    writeFile("types.csv", "0,open,#ffff00\n1,wood,#008000\n");
    writeFile("cov_all.0", "0 0 1 1\n0 0 1 1\n0 0 1 -9999\n");
    writeFile("cov_all.1", "1 0 1 1\n0 1 1 1\n0 0 0 -9999\n");
    writeFile("age.1", "1 3 4 5\n2 1 3 4\n5 5 1 -9999\n");
    writeFile("region.fil", "0 0 0 0\n0 -9998 0 0\n0 0 0 -9999\n");
    writeFile("run.json", R"({"inputs": {"demand": "demand.in1", "region": "region.fil"}, "years": []})");
}

// Maps with a grid header and no main.1, as a folder of outputs holds them.
void writeOutputsOnly(int rows, int cols, int years)
{
    const QByteArray header = QString("ncols %1\nnrows %2\nxllcorner 1000\nyllcorner 2000\ncellsize 200\n"
                                      "NODATA_value -9999\n")
                                  .arg(cols)
                                  .arg(rows)
                                  .toLatin1();
    for (int y = 1; y <= years; ++y) {
        QByteArray cells;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) cells += QByteArray::number((r + c + y) % 3) + (c + 1 < cols ? " " : "\n");
        writeFile(QString("cov_all.%1").arg(y), header + cells);
        writeFile(QString("age.%1").arg(y), header + cells);
    }
}

// What a view takes from a folder, to compare two readings of it.
struct ResultsSummary {
    int rows = 0;
    int cols = 0;
    QStringList typeNames;
    int first = -1;
    int last = -1;
    QString demandFile;
    QString regionFile;
    std::vector<std::vector<double>> demand;
    std::vector<std::vector<double>> allocated;
    std::size_t convergedYears = 0;
    bool hasRecord = false;
    std::vector<int> lastMap;
    std::vector<int> lastAges;
    std::vector<int> regions;
    bool operator==(const ResultsSummary&) const = default;
};

ResultsSummary summaryOf(const StudyResults& r)
{
    ResultsSummary s;
    s.rows = r.rows();
    s.cols = r.cols();
    s.typeNames = r.typeNames();
    s.first = r.firstYearIndex();
    s.last = r.lastYearIndex();
    s.demandFile = r.demandFile();
    s.regionFile = r.regionFile();
    s.demand = r.demand();
    s.allocated = r.allocated();
    s.convergedYears = r.convergence().size();
    s.hasRecord = r.hasRecord();
    s.lastMap = r.landUse(r.lastYearIndex());
    s.lastAges = r.ages(r.lastYearIndex());
    s.regions = r.regions();
    return s;
}

} // namespace

class ResultsViewTest : public QObject {
    Q_OBJECT

    // One run of the example serves the tests that read it.
    QTemporaryDir example_;

private slots:
    void initTestCase()
    {
        QVERIFY(example_.isValid());
        InExample in(example_.path());
        runExample();
    }

    // The map of each year has, for each type, as many cells of the type's
    // colour as cov_all.N holds cells of that type, and nothing else but
    // the cells outside the study area. The legend names the types.
    void mapColoursCountTheTypes()
    {
        InExample in(example_.path());
        std::unique_ptr<ResultsWindow> view = openResults();
        QCOMPARE(view->results().lastYearIndex(), 6);
        QCOMPARE(view->yearSlider->maximum(), 6);

        for (int year : {0, 3, 6}) {
            view->yearSlider->setValue(year);
            QCOMPARE(view->year(), year);
            const QImage image = view->mapView->image();
            QCOMPARE(image.size(), QSize(100, 80));
            QCOMPARE(image.format(), QImage::Format_Indexed8);
            std::map<QRgb, int> colours = colourCounts(image);
            const std::map<int, int> types = typeCounts(QString("cov_all.%1").arg(year));
            int studyCells = 0;
            for (int t = 0; t < 5; ++t) {
                const int expected = types.count(t) ? types.at(t) : 0;
                QCOMPARE(colours[exampleColours[t]], expected);
                studyCells += expected;
            }
            QCOMPARE(colours[qRgba(0, 0, 0, 0)], 100 * 80 - studyCells);
        }

        QStringList legend;
        for (QLabel* label : view->legend->findChildren<QLabel*>()) legend.append(label->text());
        for (int t = 0; t < 5; ++t)
            QVERIFY2(legend.contains(QString("%1 %2").arg(t).arg(exampleNames[t])), qPrintable(legend.join('|')));
    }

    // The area chart holds, per type, the demand of demand.in1 and the areas
    // of landarea.txt, year by year; the table says the same and copies as
    // tab-separated text.
    void areaChartFollowsTheFiles()
    {
        InExample in(example_.path());
        std::unique_ptr<ResultsWindow> view = openResults();

        const QList<double> demand = numbersOf(readFile("demand.in1"));
        const QList<double> landArea = numbersOf(readFile("landarea.txt"));
        QCOMPARE(landArea.size(), 7 * 5);
        for (int t = 0; t < 5; ++t) {
            QLineSeries* demanded = seriesNamed(view->areaChart, QString("%1 demanded").arg(exampleNames[t]));
            QLineSeries* allocated = seriesNamed(view->areaChart, QString("%1 allocated").arg(exampleNames[t]));
            QVERIFY(demanded && allocated);
            QCOMPARE(demanded->count(), 7);
            QCOMPARE(allocated->count(), 7);
            for (int y = 0; y <= 6; ++y) {
                // demand.in1: the last year index, then a row of five areas per year.
                QCOMPARE(demanded->at(y), QPointF(2010 + y, demand[1 + y * 5 + t]));
                QCOMPARE(allocated->at(y), QPointF(2010 + y, landArea[y * 5 + t]));
            }
        }

        const QStringList lines = view->areaTableText().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + 7);
        QCOMPARE(lines[0].split('\t').mid(0, 3), QStringList({"year", "cropland demanded", "cropland allocated"}));
        const QStringList last = lines[7].split('\t');
        QCOMPARE(last[0], QString("2016"));
        QCOMPARE(last[1].toDouble(), demand[1 + 6 * 5]);
        QCOMPARE(last[2].toDouble(), landArea[6 * 5]);
        view->copyButton->click();
        QCOMPARE(QApplication::clipboard()->text(), view->areaTableText());
    }

    // Without landarea.txt the allocated areas are counted from the maps.
    void areasCountedFromTheMapsWithoutLandArea()
    {
        uitest::TestDirectory directory;
        writeChangedStudy();
        std::unique_ptr<ResultsWindow> view = openResults();
        QCOMPARE(view->results().allocatedSource(), QString("the maps cov_all.N"));
        QLineSeries* open = seriesNamed(view->areaChart, "open allocated");
        QLineSeries* wood = seriesNamed(view->areaChart, "wood allocated");
        QVERIFY(open && wood);
        // Cell area 1: year 0 has 6 open and 5 wood cells, year 1 5 and 6.
        QCOMPARE(open->points(), QList<QPointF>({{2000, 6}, {2001, 5}}));
        QCOMPARE(wood->points(), QList<QPointF>({{2000, 5}, {2001, 6}}));
    }

    // Year 1 against year 0: kept cells grey, changed cells in the colour of
    // their new type, and the areas from each type to each type.
    void changeAgainstTheFirstYear()
    {
        uitest::TestDirectory directory;
        writeChangedStudy();
        std::unique_ptr<ResultsWindow> view = openResults();
        view->showYear(1);

        std::map<QRgb, int> colours = colourCounts(view->changeView->image());
        QCOMPARE(colours[0xffffff00], 1);          // to open: (2, 2)
        QCOMPARE(colours[0xff008000], 2);          // to wood: (0, 0) and (1, 1)
        QCOMPARE(colours[persistenceColour], 8);
        QCOMPARE(colours[qRgba(0, 0, 0, 0)], 1);
        const int expected[2][2] = {{4, 2}, {1, 4}};
        for (int from = 0; from < 2; ++from)
            for (int to = 0; to < 2; ++to)
                QCOMPARE(view->transitionTable->item(from, to)->text().toDouble(), double(expected[from][to]));
    }

    // The cell under the cursor: its type, region code and age.
    void cellUnderTheCursor_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("text");
        QTest::newRow("changed") << 0 << 0 << "row 0, column 0: type 1 (wood), region 0, age 1, type 0 in 2000";
        QTest::newRow("fixed") << 1 << 1 << "row 1, column 1: type 1 (wood), region -9998, age 1, type 0 in 2000";
        QTest::newRow("kept") << 0 << 3 << "row 0, column 3: type 1 (wood), region 0, age 5";
        QTest::newRow("outside") << 2 << 3 << "row 2, column 3: outside the study area, region -9999, no age";
        QTest::newRow("off the map") << 3 << 0 << "";
    }

    void cellUnderTheCursor()
    {
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, text);
        uitest::TestDirectory directory;
        writeChangedStudy();
        std::unique_ptr<ResultsWindow> view = openResults();
        view->showYear(1);
        QCOMPARE(view->cellText(row, col), text);

        // The view tells the cell under the mouse.
        view->resize(900, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        MapView* map = view->mapView;
        if (row < 3) {
            const double zoom = map->zoom();
            const QPoint centre = map->rect().center();
            const QPoint cellCentre = centre + QPoint(int((col - 1.5) * zoom), int((row - 1.0) * zoom));
            QCOMPARE(map->cellAt(cellCentre), QPoint(col, row));
            QTest::mouseMove(map, cellCentre);
            QTRY_COMPARE(view->cellLabel->text(), text);
        }
    }

    // Zoom keeps the cell under the point it is made about; the year slider
    // and its play button step through the years.
    void zoomAndPlay()
    {
        InExample in(example_.path());
        std::unique_ptr<ResultsWindow> view = openResults();
        view->resize(900, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        MapView* map = view->mapView;
        const QPoint about = map->rect().center() + QPoint(30, -20);
        const QPoint cell = map->cellAt(about);
        QVERIFY(cell.x() >= 0);
        const double zoom = map->zoom();
        map->setZoom(zoom * 4, about);
        QCOMPARE(map->zoom(), zoom * 4);
        QCOMPARE(map->cellAt(about), cell);
        QVERIFY(map->cellAt(about + QPoint(int(zoom * 4) + 1, 0)).x() == cell.x() + 1);

        view->yearSlider->setValue(0);
        view->playButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(view->year(), 6, 20000);
        QTRY_VERIFY(!view->playButton->isChecked());
    }

    // Every page saves as a PNG picture.
    void pagesSaveAsPictures()
    {
        uitest::TestDirectory directory;
        writeChangedStudy();
        std::unique_ptr<ResultsWindow> view = openResults();
        view->resize(800, 600);
        for (int page = 0; page < view->tabs->count(); ++page) {
            view->tabs->setCurrentIndex(page);
            const QString name = QString("page%1.png").arg(page);
            QVERIFY(view->savePicture(name));
            QImage picture(name);
            QVERIFY2(!picture.isNull() && picture.width() > 100 && picture.height() > 100, qPrintable(name));
        }
        QVERIFY(!view->savePicture("no such folder/page.png"));
    }

    // run.json gives the years, their passes and deviations, and the files
    // the run used; text that is not the record of a run is refused naming
    // run.json.
    void convergenceFromTheRecord()
    {
        const QByteArray record =
            R"({"inputs": {"demand": "demand.in2", "region": "regions.asc", "threads": 2},
                "years": [{"index": 1, "passes": 2, "largest_deviation": 0.0, "average_deviation": 0.0},
                          {"index": 2, "passes": 143, "largest_deviation": 1.25, "average_deviation": null}],
                "ending": null})";
        const RunRecordSummary summary = readRunRecord(record);
        QCOMPARE(summary.demandFile, QString("demand.in2"));
        QCOMPARE(summary.regionFile, QString("regions.asc"));
        QCOMPARE(summary.years.size(), std::size_t(2));
        QCOMPARE(summary.years[0].yearIndex, 1);
        QCOMPARE(summary.years[0].iterations, 2);
        QCOMPARE(summary.years[0].largestDeviation, 0.0);
        QCOMPARE(summary.years[1].yearIndex, 2);
        QCOMPARE(summary.years[1].iterations, 143);
        QCOMPARE(summary.years[1].largestDeviation, 1.25);
        QVERIFY(std::isnan(summary.years[1].averageDeviation));

        const std::pair<const char*, const char*> refused[] = {
            {"{\"inputs\": ", "not JSON"},
            {"[1, 2]", "not the record of a run"},
            {R"({"inputs": {"demand": "d", "region": "r"}})", "not the record of a run"},
            {R"({"inputs": {"demand": "d", "region": "r"}, "years": [{"index": "one", "passes": 1,
                 "largest_deviation": 0, "average_deviation": 0}]})",
             "not the record of a run"},
        };
        for (const auto& [text, says] : refused) {
            try {
                readRunRecord(text);
                QFAIL(text);
            } catch (const orvane::StudyError& error) {
                QCOMPARE(QString::fromStdString(error.file), QString("run.json"));
                QVERIFY2(std::string(error.what()).find(says) != std::string::npos, error.what());
            }
        }
    }

    // The convergence page of the example: a row per year with the limits of
    // main.1 (0.5 and 2.0), and the counts of the last iteration line of
    // each year of log.fil, which run.json gives.
    void convergencePageOfTheExample()
    {
        InExample in(example_.path());
        std::unique_ptr<ResultsWindow> view = openResults();
        QTableWidget* table = view->convergenceTable;
        QCOMPARE(table->rowCount(), 6);
        for (int row = 0; row < 6; ++row) {
            QCOMPARE(table->item(row, 0)->text(), QString::number(2011 + row));
            QCOMPARE(table->item(row, 3)->text(), QString("0.50"));
            QCOMPARE(table->item(row, 5)->text(), QString("2.00"));
            QVERIFY(table->item(row, 2)->text().toDouble() <= 0.5);
            QVERIFY(table->item(row, 4)->text().toDouble() <= 2.0);
        }
        // The last iteration line of the log, a count and a tab at the start
        // of a line: the count of the last year.
        const QList<QByteArray> lines = readFile("log.fil").split('\n');
        QString lastCount;
        for (const QByteArray& line : lines) {
            const int tab = line.indexOf('\t');
            bool number = false;
            if (tab > 0) line.left(tab).toInt(&number);
            if (number && line.contains("*")) lastCount = QString(line.left(tab));
        }
        QCOMPARE(table->item(5, 1)->text(), lastCount);
    }

    // A folder without main.1 shows no results and says why.
    // The validation page compares observed.5 with cov_all.5 from cov_all.0:
    // the table of the comparison, and an outcome map whose cells of each
    // colour are those counted here from the three maps and the region map.
    void validationAgainstAnObservedMap()
    {
        InExample in(example_.path());
        std::unique_ptr<ResultsWindow> view = openResults();
        QVERIFY(view->compareObserved("observed.5", 5));
        const QString table = view->validationText->toPlainText();
        QVERIFY2(table.contains("figure of merit") && table.contains("simulated map cov_all.5 against the reference "
                                                                      "map observed.5"),
                 qPrintable(table));

        const QList<double> observed = numbersOf(readFile("observed.5"), 6);
        const QList<double> simulated = numbersOf(readFile("cov_all.5"), 6);
        const QList<double> initial = numbersOf(readFile("cov_all.0"), 6);
        const QList<double> region = numbersOf(readFile("region.fil"), 6);
        QCOMPARE(int(observed.size()), 100 * 80);
        int expected[6] = {}; // correct rejections, hits, wrong hits, misses, false alarms, not compared
        for (qsizetype i = 0; i < observed.size(); ++i) {
            const bool compared = region[i] > -9999 && observed[i] >= 0 && simulated[i] >= 0 && initial[i] >= 0;
            const bool observedChange = observed[i] != initial[i];
            const bool simulatedChange = simulated[i] != initial[i];
            int outcome = 5;
            if (compared) {
                if (!observedChange && !simulatedChange) outcome = 0;
                else if (observedChange && simulatedChange) outcome = observed[i] == simulated[i] ? 1 : 2;
                else outcome = observedChange ? 3 : 4;
            }
            ++expected[outcome];
        }
        QVERIFY(expected[1] > 0 && expected[3] > 0 && expected[4] > 0);
        const QImage image = view->outcomeView->image();
        QCOMPARE(image.size(), QSize(100, 80));
        int counted[6] = {};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ++counted[std::min(image.pixelIndex(x, y), 5)];
        for (int k = 0; k < 6; ++k) QCOMPARE(counted[k], expected[k]);
        const QString counts[5] = {"correct rejections", "hits", "wrong hits", "misses", "false alarms"};
        for (int k = 0; k < 5; ++k)
            QVERIFY2(table.contains(QRegularExpression(QString("\\n  %1 +%2\\n").arg(counts[k]).arg(expected[k]))),
                     qPrintable(counts[k]));

        QVERIFY(!view->compareObserved("no-such-map", 5));
        QVERIFY2(view->validationText->toPlainText().contains("no-such-map"),
                 qPrintable(view->validationText->toPlainText()));
    }

    // The validation page shows the confusion matrix (rows observed,
    // columns simulated, with totals) and the figures as tables whose cells
    // keep to one line, each with Copy; the counts are those of the maps,
    // counted here over the study area.
    void validationTablesCopy()
    {
        InExample in(example_.path());
        std::unique_ptr<ResultsWindow> view = openResults();
        QVERIFY(view->compareObserved("observed.5", 5));
        const QList<double> observed = numbersOf(readFile("observed.5"), 6);
        const QList<double> simulated = numbersOf(readFile("cov_all.5"), 6);
        const QList<double> initial = numbersOf(readFile("cov_all.0"), 6);
        const QList<double> region = numbersOf(readFile("region.fil"), 6);
        qint64 confusion[5][5] = {};
        qint64 cells = 0;
        for (qsizetype i = 0; i < observed.size(); ++i)
            if (region[i] > -9999 && observed[i] >= 0 && simulated[i] >= 0 && initial[i] >= 0) {
                ++confusion[int(observed[i])][int(simulated[i])];
                ++cells;
            }
        QTableWidget* matrix = view->confusionTable;
        QVERIFY(!matrix->wordWrap());
        QCOMPARE(matrix->rowCount(), 6);
        QCOMPARE(matrix->columnCount(), 6);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) QCOMPARE(matrix->item(r, c)->text().toLongLong(), confusion[r][c]);
        QCOMPARE(matrix->item(5, 5)->text().toLongLong(), cells);
        QCOMPARE(matrix->verticalHeaderItem(0)->text(), QString("0 cropland"));
        view->confusionCopyButton->click();
        const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], QString("\t0 cropland\t1 grassland\t2 forest\t3 built-up\t4 water\ttotal"));
        QCOMPARE(lines[1].split('\t').value(2).toLongLong(), confusion[0][1]);

        QTableWidget* figures = view->figuresTable;
        QVERIFY(!figures->wordWrap());
        QHash<QString, QString> values;
        for (int r = 0; r < figures->rowCount(); ++r) values[figures->item(r, 0)->text()] = figures->item(r, 1)->text();
        QCOMPARE(values.value("cells compared").toLongLong(), cells);
        qint64 agreeing = 0;
        for (int t = 0; t < 5; ++t) agreeing += confusion[t][t];
        QCOMPARE(values.value("agreement"), QString::number(double(agreeing) / double(cells), 'f', 4));
        QVERIFY(values.contains("figure of merit") && values.contains("hits"));
        view->figuresCopyButton->click();
        QCOMPARE(QApplication::clipboard()->text(), ResultsWindow::tableText(figures));
        QVERIFY(QApplication::clipboard()->text().startsWith("figure\tvalue\ncells compared\t"));
    }

    // The tables of the change and convergence pages copy as tab-separated
    // text, with their headings.
    void changeAndConvergenceCopy()
    {
        InExample in(example_.path());
        std::unique_ptr<ResultsWindow> view = openResults();
        view->transitionCopyButton->click();
        QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QString("\t0 cropland\t1 grassland\t2 forest\t3 built-up\t4 water"));
        QCOMPARE(lines[3].split('\t').value(0), QString("2 forest"));
        QCOMPARE(lines[3].split('\t').value(3), view->transitionTable->item(2, 2)->text());

        view->convergenceCopyButton->click();
        lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], QString("year\titerations\taverage deviation\tlimit\tlargest deviation\tlimit"));
        QCOMPARE(lines[6].split('\t').value(0), QString("2016"));
        QCOMPARE(lines[6].split('\t').value(1), view->convergenceTable->item(5, 1)->text());
    }

    // "Save as PNG…" proposes a name for the page shown.
    void pictureNamesFitThePage()
    {
        InExample in(example_.path());
        std::unique_ptr<ResultsWindow> view = openResults();
        view->showYear(3);
        QVERIFY(view->compareObserved("observed.5", 5));
        const QString folder = view->results().folder() + "/";
        const QString expected[] = {"map-2013.png", "change-2013.png", "areas.png", "convergence.png",
                                    "validation-2015.png"};
        QCOMPARE(view->tabs->count(), 5);
        for (int page = 0; page < 5; ++page) {
            view->tabs->setCurrentIndex(page);
            QCOMPARE(view->suggestedPictureName(), folder + expected[page]);
        }
    }

    // The map saves whole, whatever the view's zoom, at a whole number of
    // pixels per cell, with the year in its title and the legend beside it.
    void mapPictureWithYearAndLegend()
    {
        InExample in(example_.path());
        QTemporaryDir out;
        std::unique_ptr<ResultsWindow> view = openResults();
        view->resize(900, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->mapView->setZoom(view->mapView->zoom() * 8, view->mapView->rect().center());
        QImage titles[2];
        for (int i = 0; i < 2; ++i) {
            const int year = i == 0 ? 0 : 6;
            view->showYear(year);
            view->tabs->setCurrentIndex(0);
            const QString name = out.filePath(QString("map%1.png").arg(year));
            QVERIFY(view->savePicture(name));
            const QImage picture(name);
            QRect area;
            const QImage drawn = view->mapPicture(false, &area);
            QCOMPARE(picture.size(), drawn.size());
            QVERIFY2(picture.text("Title").contains(QString::number(2010 + year)), qPrintable(picture.text("Title")));
            QCOMPARE(area.width() % 100, 0);
            const int scale = area.width() / 100;
            QVERIFY(scale >= 1);
            QCOMPARE(area.size(), QSize(100 * scale, 80 * scale));
            // Inside the map: each type's cells, scale x scale pixels each.
            std::map<QRgb, int> inside = colourCounts(picture.copy(area).convertToFormat(QImage::Format_RGB32));
            const std::map<int, int> types = typeCounts(QString("cov_all.%1").arg(year));
            for (int t = 0; t < 5; ++t)
                QCOMPARE(inside[exampleColours[t]], (types.count(t) ? types.at(t) : 0) * scale * scale);
            // Beside it, the legend: a swatch of every type.
            const QImage legend = picture.copy(area.right() + 1, area.top(), picture.width() - area.right() - 1,
                                               picture.height() - area.top());
            std::map<QRgb, int> key = colourCounts(legend.convertToFormat(QImage::Format_RGB32));
            for (int t = 0; t < 5; ++t) QVERIFY2(key[exampleColours[t]] >= 100, exampleNames[t]);
            titles[i] = picture.copy(0, 0, picture.width(), area.top());
        }
        // The year is drawn in the title.
        QVERIFY(titles[0] != titles[1]);
    }

    // A small map saves with every cell a block of whole pixels: each
    // pixel of the map has the colour of its cell, white outside the study
    // area, in the land-use and in the change picture.
    void mapPictureOfASmallGrid()
    {
        uitest::TestDirectory directory;
        writeChangedStudy();
        std::unique_ptr<ResultsWindow> view = openResults();
        view->showYear(1);
        const QList<double> first = numbersOf(readFile("cov_all.0"));
        const QList<double> last = numbersOf(readFile("cov_all.1"));
        const QRgb colours[] = {0xffffff00, 0xff008000};
        for (bool change : {false, true}) {
            QRect area;
            const QImage picture = view->mapPicture(change, &area).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(area.width() % 4, 0);
            const int scale = area.width() / 4;
            QCOMPARE(area.size(), QSize(4 * scale, 3 * scale));
            int wrong = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const qsizetype i = (y - area.top()) / scale * 4 + (x - area.left()) / scale;
                    QRgb expected = last[i] < 0 ? qRgb(255, 255, 255) : colours[int(last[i])];
                    if (change && last[i] >= 0 && last[i] == first[i]) expected = persistenceColour;
                    wrong += picture.pixel(x, y) != expected;
                }
            QCOMPARE(wrong, 0);
        }
    }

    // Play reads "Pause" while it plays.
    void playShowsPause()
    {
        InExample in(example_.path());
        std::unique_ptr<ResultsWindow> view = openResults();
        QCOMPARE(view->playButton->text(), QString("Play"));
        view->playButton->click();
        QCOMPARE(view->playButton->text(), QString("Pause"));
        view->playButton->click();
        QCOMPARE(view->playButton->text(), QString("Play"));
        QVERIFY(!view->playButton->isChecked());
    }

    // A folder with only the outputs of a run, years 1 and 2 of a 3 x 4
    // grid with headers, and no main.1: the grid and the cell area are the
    // header's, the types as many as the maps hold, the years those of the
    // maps.
    void folderOfOutputsOnly()
    {
        uitest::TestDirectory directory;
        const QByteArray header = "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 200\n"
                                  "NODATA_value -9999\n";
        writeFile("cov_all.1", header + "0 0 1 1\n0 2 1 1\n0 0 1 -9999\n");
        writeFile("cov_all.2", header + "1 0 1 1\n0 2 2 1\n0 0 0 -9999\n");
        writeFile("age.2", header + "1 3 4 5\n2 1 3 4\n5 5 1 -9999\n");
        TForm1 form({});
        form.show();
        ResultsWindow* view = form.showResults(QDir::currentPath());
        QVERIFY2(view, qPrintable(form.bbar->currentMessage()));
        const StudyResults& results = view->results();
        QVERIFY(!results.hasMainParameters());
        QCOMPARE(results.rows(), 3);
        QCOMPARE(results.cols(), 4);
        QCOMPARE(results.types(), 3);
        QCOMPARE(results.cellArea(), 4.0); // 200 m x 200 m in hectares
        QCOMPARE(results.firstYearIndex(), 1);
        QCOMPARE(results.lastYearIndex(), 2);
        QCOMPARE(view->year(), 2);
        QCOMPARE(view->yearSlider->minimum(), 1);
        QCOMPARE(view->mapView->image().size(), QSize(4, 3));
        QCOMPARE(view->cellText(1, 2), QString("row 1, column 2: type 2 (%1), age 3, type 1 in 1")
                                           .arg(results.typeNames()[2]));
        // Counted from the maps: type 2 covers 2 cells of 4 ha in year 2.
        QLineSeries* allocated = seriesNamed(view->areaChart, QString("%1 allocated").arg(results.typeNames()[2]));
        QVERIFY(allocated);
        QCOMPARE(allocated->points(), QList<QPointF>({{1, 4.0}, {2, 8.0}}));
        view->close();
    }

    // A map without a header says what is missing.
    void folderOfOutputsWithoutAHeader()
    {
        uitest::TestDirectory directory;
        writeFile("cov_all.1", "0 0 1 1\n0 2 1 1\n0 0 1 -9999\n");
        TForm1 form({});
        QVERIFY(!form.showResults(QDir::currentPath()));
        QVERIFY2(form.bbar->currentMessage().contains("cov_all.1"), qPrintable(form.bbar->currentMessage()));
    }

    // The results of a folder read from another working directory, which
    // holds outputs of its own, are those read in the folder itself; the
    // working directory stays where it was.
    void resultsOfAFolderElsewhere_data()
    {
        QTest::addColumn<QString>("study");
        QTest::newRow("run of the example") << "example";
        QTest::newRow("maps written by hand") << "changed";
        QTest::newRow("outputs without main.1") << "outputs";
    }

    void resultsOfAFolderElsewhere()
    {
        QFETCH(QString, study);
        QTemporaryDir written;
        QVERIFY(written.isValid());
        QString folder = written.path();
        if (study == "example") {
            folder = example_.path();
        } else {
            InExample in(folder);
            if (study == "changed")
                writeChangedStudy();
            else
                writeOutputsOnly(3, 4, 2);
        }
        ResultsSummary inTheFolder;
        {
            InExample in(folder);
            inTheFolder = summaryOf(*StudyResults::load("."));
        }
        QVERIFY(!inTheFolder.lastMap.empty());

        uitest::TestDirectory elsewhere;
        writeOutputsOnly(2, 5, 3);
        writeFile("run.json", R"({"inputs": {"demand": "demand.in9", "region": "cov_all.1"}, "years": []})");
        const QString here = QDir::currentPath();
        const ResultsSummary ofHere = summaryOf(*StudyResults::load(here));
        QVERIFY(!(ofHere == inTheFolder));

        std::unique_ptr<StudyResults> results = StudyResults::load(folder);
        QCOMPARE(QDir::currentPath(), here);
        QCOMPARE(results->folder(), QDir(folder).absolutePath());
        QVERIFY(summaryOf(*results) == inTheFolder);
        // A map named relative to the folder, as the validation page names it.
        QVERIFY(results->map(QString("cov_all.%1").arg(results->lastYearIndex())) == inTheFolder.lastMap);
        QCOMPARE(QDir::currentPath(), here);

        // The window shows the folder's results, and stays where it was too.
        TForm1 form({});
        ResultsWindow* view = form.showResults(folder);
        QVERIFY2(view, qPrintable(form.bbar->currentMessage()));
        QVERIFY(summaryOf(view->results()) == inTheFolder);
        QCOMPARE(view->year(), inTheFolder.last);
        QCOMPARE(QDir::currentPath(), here);
        view->close();
    }

    // A folder that is not there is refused, naming it.
    void missingFolder()
    {
        uitest::TestDirectory directory;
        const QString here = QDir::currentPath();
        TForm1 form({});
        QVERIFY(!form.showResults(QDir(here).filePath("gone")));
        QVERIFY2(form.bbar->currentMessage().contains("cannot open the folder"),
                 qPrintable(form.bbar->currentMessage()));
        QVERIFY2(form.bbar->currentMessage().contains("gone"), qPrintable(form.bbar->currentMessage()));
        QCOMPARE(QDir::currentPath(), here);
    }

    void folderWithoutResults()
    {
        uitest::TestDirectory directory;
        TForm1 form({});
        QVERIFY(!form.showResults(QDir::currentPath()));
        QVERIFY2(form.bbar->currentMessage().contains("main.1"), qPrintable(form.bbar->currentMessage()));
        QVERIFY(!form.resultsWindow());
    }
};

ORVANE_UI_TEST(ResultsViewTest);

#include "Results_test.moc"
