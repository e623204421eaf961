// Two runs side by side, and the probability maps of a run in its results.

#include "ui/Main_source.h"
#include "ui/MapView.h"
#include "ui/ResultsData.h"
#include "ui/ResultsWindow.h"
#include "ui/RunComparison.h"
#include "ui/UiTestSupport.h"

#include "orvane/maps.h"
#include "orvane/orvane.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <limits>

using uitest::readFile;

namespace {

// The cells of a text grid with its six-line header, read here on their
// own: the numbers after the header, row by row.
std::vector<double> gridCells(const QString& path)
{
    const QStringList lines = QString::fromLocal8Bit(readFile(path)).split('\n');
    std::vector<double> cells;
    for (int i = 6; i < lines.size(); ++i)
        for (const QString& number : lines[i].simplified().split(' ', Qt::SkipEmptyParts))
            cells.push_back(number.toDouble());
    return cells;
}

// Runs the example into runs/NAME with settings, to the year 2013.
orvane::RunResult runExample(const QString& name, std::vector<orvane::Setting> set, bool probabilityMaps = false)
{
    orvane::RunOptions options;
    options.demand = "demand.in1";
    options.region = "region.fil";
    options.output = QString("runs/%1").arg(name).toStdString();
    set.push_back({"year.end", "2013"});
    options.set = set;
    options.calculateProbabilityMaps = probabilityMaps;
    return orvane::Study(".").run(options);
}

} // namespace

class ScenariosTest : public QObject {
    Q_OBJECT

private slots:
    // A cell that differs is split between the two types; one that agrees is
    // grey; one outside the study area in either is left out.
    void differenceOfTwoMaps()
    {
        const QVector<QRgb> colours = {0xffff0000, 0xff00ff00, 0xff0000ff};
        const std::vector<std::int32_t> first = {0, 1, -9999, 2};
        const std::vector<std::int32_t> second = {0, 2, 1, 1};
        QCOMPARE(differingCells(first, second), std::int64_t(2));
        const QImage image = renderDifference(first, second, 2, 2, colours);
        QCOMPARE(image.size(), QSize(4, 4));
        for (int dy = 0; dy < 2; ++dy) {
            QCOMPARE(image.pixel(0, dy), sameColour);
            QCOMPARE(image.pixel(1, dy), sameColour);
            QCOMPARE(image.pixel(2, dy), colours[1]); // the first run's type at the left
            QCOMPARE(image.pixel(3, dy), colours[2]); // the second's at the right
            QCOMPARE(qAlpha(image.pixel(0, 2 + dy)), 0);
            QCOMPARE(image.pixel(2, 2 + dy), colours[2]);
            QCOMPARE(image.pixel(3, 2 + dy), colours[1]);
        }
    }

    // Runs made from the folder above the study (orvane-run -C study)
    // record the study as "study"; the window of the study compares them.
    void runsMadeFromAboveTheStudy()
    {
        uitest::TestDirectory directory;
        QVERIFY(QDir().mkdir("study"));
        QVERIFY(QDir::setCurrent("study"));
        uitest::copyExample();
        QVERIFY(QDir::setCurrent(".."));
        for (const char* name : {"a", "b"}) {
            orvane::RunOptions options;
            options.demand = "demand.in1";
            options.region = "region.fil";
            // As orvane-run -C study --output runs/NAME gives it.
            options.output = std::string("study/runs/") + name;
            options.set = {{"year.end", "2012"}, {"elasticity.1", name[0] == 'a' ? "0.5" : "0.9"}};
            const orvane::RunResult run = orvane::Study("study").run(options);
            QCOMPARE(run.ending, orvane::Ending::completed);
            QCOMPARE(QString::fromStdString(orvane::openRun("study/runs/a").studyFolder), QString("study"));
        }
        QVERIFY(QDir::setCurrent("study"));
        TForm1 form({});
        form.setResultsAtEnd(false);
        RunComparison* view = form.compareRuns("runs/a", "runs/b");
        QVERIFY2(view, qPrintable(form.bbar->currentMessage()));
        QCOMPARE(view->years(), (std::vector<int>{2010, 2011, 2012}));
        view->close();
    }

    void twoRunsSideBySide()
    {
        uitest::TestDirectory directory;
        uitest::copyExample();
        QCOMPARE(runExample("a", {}).ending, orvane::Ending::completed);
        QCOMPARE(runExample("b", {{"elasticity.1", "0.9"}, {"elasticity.2", "0.9"}, {"elasticity.3", "0.0"}}).ending,
                 orvane::Ending::completed);

        TForm1 form({});
        form.setResultsAtEnd(false);
        RunComparison* view = form.compareRuns("runs/a", "runs/b");
        QVERIFY2(view, qPrintable(form.bbar->currentMessage()));
        QCOMPARE(view->years(), (std::vector<int>{2010, 2011, 2012, 2013}));
        QCOMPARE(view->year(), 2013);
        int changedYears = 0;
        for (int year : view->years()) {
            QVERIFY(view->showYear(year));
            // The count made here from the two map files.
            const QString name = QString("cov_all.%1").arg(year - 2010);
            const std::vector<double> a = gridCells(QFile::exists("runs/a/" + name) ? "runs/a/" + name : name);
            const std::vector<double> b = gridCells(QFile::exists("runs/b/" + name) ? "runs/b/" + name : name);
            QCOMPARE(a.size(), std::size_t(8000));
            QCOMPARE(b.size(), a.size());
            std::int64_t differ = 0;
            for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != -9999 && b[i] != -9999 && a[i] != b[i];
            QCOMPARE(view->differences(), differ);
            QVERIFY(view->differenceLabel->text().startsWith(QString::number(differ) + " of 6004 cells"));
            changedYears += differ > 0;
            // orvane-compare's figures of the same two maps.
            QCOMPARE(view->figuresTable->item(0, 1)->text(), QString("6004"));
            QCOMPARE(view->figuresTable->item(1, 1)->text(), QString::number(differ));
            const double agreement = 1.0 - double(differ) / 6004.0;
            QCOMPARE(view->figuresTable->item(2, 1)->text(), QString::number(agreement, 'f', 4));
        }
        QCOMPARE(view->years().front(), 2010);
        QVERIFY2(changedYears >= 1, "the two runs differ in no year");

        // The areas of both runs, counted from the maps of the last year.
        const std::vector<double> last = gridCells("runs/b/cov_all.3");
        double forest = 0.0;
        for (const double type : last) forest += type == 1;
        QCOMPARE(view->areaTable->item(3, 1 + 5 + 1)->text(), QString::number(forest, 'f', 1));

        // One zoom and position: by the wheel's zoom of either view and by a drag.
        view->show();
        view->tabs->setCurrentIndex(0);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->firstView->setZoom(3.0, QPointF(40, 30));
        QCOMPARE(view->secondView->zoom(), 3.0);
        QCOMPARE(view->secondView->origin(), view->firstView->origin());
        QCOMPARE(view->differenceView->zoom(), 1.5);
        QTest::mousePress(view->secondView, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseMove(view->secondView, QPoint(80, 70));
        QTest::mouseRelease(view->secondView, Qt::LeftButton, {}, QPoint(80, 70));
        QCOMPARE(view->firstView->origin(), view->secondView->origin());
        QCOMPARE(view->firstView->cellAt(QPointF(120, 90)), view->secondView->cellAt(QPointF(120, 90)));
        view->secondView->setZoom(0.5, QPointF(10, 10));
        QCOMPARE(view->firstView->zoom(), 0.5);

        // Export: both runs' maps as GeoTIFFs, read back equal; the tables as CSV.
        QString problem;
        QVERIFY2(view->exportTo("export", problem), qPrintable(problem));
        for (const QString& run : {QString("a"), QString("b")})
            for (int year : view->years()) {
                const orvane::Map<std::int32_t> written = orvane::readIntegerMap(
                    QString("export/%1-land-use-%2.tif").arg(run).arg(year).toStdString());
                const std::vector<double> cells =
                    gridCells(year == 2010 ? QString("cov_all.0") : QString("runs/%1/cov_all.%2").arg(run).arg(year - 2010));
                QCOMPARE(written.cells.size(), cells.size());
                for (std::size_t i = 0; i < cells.size(); ++i) QCOMPARE(double(written.cells[i]), cells[i]);
            }
        QCOMPARE(QString::fromUtf8(readFile("export/areas.csv")).count('\n'), 5);
        QVERIFY(QString::fromUtf8(readFile("export/differences.csv"))
                    .contains(QString("2013,%1\n").arg(view->differences())));
        QVERIFY(QFile::exists(QString("export/figures-%1.csv").arg(view->year())));
        view->close();
    }

    // The probability maps of a run show on a ramp whose legend goes from
    // the map's lowest value to its highest.
    void probabilityMapsOnARamp()
    {
        uitest::TestDirectory directory;
        uitest::copyExample();
        const orvane::RunResult run = runExample("p", {}, true);
        QVERIFY2(run.ending == orvane::Ending::completed, run.message.c_str());
        const QStringList written = QDir("runs/p").entryList({"prob1_*"}, QDir::Files, QDir::Name);
        QCOMPARE(written.size(), 5);

        ResultsWindow window(StudyResults::load("runs/p"));
        QVERIFY(window.suitabilityPage);
        QVERIFY(window.tabs->indexOf(window.suitabilityPage) >= 0);
        QCOMPARE(window.suitabilityMap->count(), 5);
        for (int i = 0; i < window.suitabilityMap->count(); ++i) {
            window.suitabilityMap->setCurrentIndex(i);
            const QString name = window.suitabilityMap->currentData().toString();
            QCOMPARE(name, QString("prob1_%1.1").arg(i)); // the first simulated year
            double low = std::numeric_limits<double>::infinity();
            double high = -low;
            for (const double value : gridCells("runs/p/" + name))
                if (value != -9999) {
                    low = std::min(low, value);
                    high = std::max(high, value);
                }
            QVERIFY(low < high);
            // The map file holds 7 decimals; the view reads them as floats.
            QCOMPARE(float(window.suitabilityLow()), float(low));
            QCOMPARE(float(window.suitabilityHigh()), float(high));
            QCOMPARE(window.suitabilityKey().ticks.front(), QString::number(double(float(low)), 'g', 4));
            QCOMPARE(window.suitabilityKey().ticks.back(), QString::number(double(float(high)), 'g', 4));
            QVERIFY(window.suitabilityKey().ramp.size() > 2);
            // The lowest and highest cells take the ends of the ramp.
            const QImage image = window.suitabilityView->image();
            QCOMPARE(image.size(), QSize(100, 80));
            const std::vector<double> cells = gridCells("runs/p/" + name);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const QRgb pixel = image.pixel(int(c % 100), int(c / 100));
                if (cells[c] == -9999)
                    QCOMPARE(qAlpha(pixel), 0);
                else if (float(cells[c]) == float(low))
                    QCOMPARE(pixel, rampColour(0.0));
                else if (float(cells[c]) == float(high))
                    QCOMPARE(pixel, rampColour(1.0));
            }
        }

        // A run without them has no such page.
        QCOMPARE(runExample("q", {}).ending, orvane::Ending::completed);
        ResultsWindow plain(StudyResults::load("runs/q"));
        QVERIFY(!plain.suitabilityPage);
    }
};

ORVANE_UI_TEST(ScenariosTest);

#include "Scenarios_test.moc"
