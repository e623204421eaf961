#include "ui/EnsembleWindow.h"

#include "ui/Main_source.h"
#include "ui/MapView.h"
#include "ui/ResultsWindow.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QAreaSeries>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QtCharts/QChart>

#include <functional>
#include <limits>
#include <map>
#include <memory>

using uitest::ModalAnswerer;
using uitest::readFile;
using uitest::writeFile;

namespace {

// The colours of the shares 0, 0.25, 0.5, 0.75 and 1: the stops of the ramp.
const QRgb rampStops[] = {0xff440154, 0xff3b528b, 0xff21918c, 0xff5ec962, 0xfffde725};

const char* const scenarioNames[] = {"baseline", "growth"};
const QRgb typeColours[] = {0xffffff00, 0xff008000};

// The grid of the small study area: 3 x 4 cells; the cell at row 2, column
// 3 is outside the study area in the maps of the ensemble.
constexpr int rows = 3;
constexpr int cols = 4;
bool outside(int row, int col) { return row == 2 && col == 3; }

// The share of the members, in quarters, with type 0 or 1 in a cell in a
// year of the fixture: the two types share the members.
int typeQuarters(int scenario, int type, int year, int row, int col)
{
    const int quarters = (row * cols + col + 2 * scenario + (year - 2001)) % 5;
    return type == 0 ? quarters : 4 - quarters;
}

// The share of the members, in quarters, in which a cell changed since the
// start year.
int changedQuarters(int scenario, int year, int row, int col) { return (row + 2 * col + year + scenario) % 5; }

// A map of the aggregates as a text grid with its header.
QByteArray shareGrid(const std::function<int(int, int)>& quarters)
{
    QByteArray text = "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 1\nNODATA_value -9999\n";
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            text += (outside(r, c) ? QByteArray("-9999") : QByteArray::number(quarters(r, c) / 4.0)) +
                    (c + 1 < cols ? " " : "\n");
    return text;
}

// The areas of the fixture: minimum, lower quartile, median, upper quartile
// and maximum over the members of a scenario.
struct Envelope {
    int scenario;
    int type;
    int year;
    double values[5];
};
const Envelope fixtureEnvelopes[] = {
    {0, 0, 2001, {5, 5.5, 6, 6.5, 7}},
    {0, 0, 2002, {3, 4, 4.5, 5.5, 8}},
    {0, 1, 2001, {5, 5.5, 6, 6.5, 7}},
    {0, 1, 2002, {3, 5.5, 6.5, 7, 8}},
    {1, 1, 2001, {6, 6.5, 7, 8, 9}},
    {1, 1, 2002, {7, 8, 9, 10, 11}},
};

// The types each scenario has probability maps of: growth only of type 1.
std::vector<int> fixtureTypes(int scenario) { return scenario == 0 ? std::vector<int>{0, 1} : std::vector<int>{1}; }

QString probabilityName(int scenario, int type, int year)
{
    return QString("aggregates/%1/probability_%2_%3.asc").arg(scenarioNames[scenario]).arg(type).arg(year);
}

QString changedName(int scenario, int year)
{
    return QString("aggregates/%1/changed_%2.asc").arg(scenarioNames[scenario]).arg(year);
}

// summary.json of the fixture, the study folder as given.
QJsonObject fixtureSummary(const QString& study)
{
    QJsonArray scenarios;
    for (int s = 0; s < 2; ++s) {
        QJsonArray probability, changed, areas;
        for (int year : {2001, 2002}) {
            for (int t : fixtureTypes(s))
                probability.append(QJsonObject{{"type", t}, {"year", year}, {"file", probabilityName(s, t, year)}});
            changed.append(QJsonObject{{"year", year}, {"file", changedName(s, year)}});
        }
        for (const Envelope& e : fixtureEnvelopes)
            if (e.scenario == s)
                areas.append(QJsonObject{{"type", e.type},
                                         {"name", e.type == 0 ? "open" : "wood"},
                                         {"year", e.year},
                                         {"min", e.values[0]},
                                         {"q1", e.values[1]},
                                         {"median", e.values[2]},
                                         {"q3", e.values[3]},
                                         {"max", e.values[4]}});
        scenarios.append(QJsonObject{{"name", scenarioNames[s]},
                                     {"members", s == 0 ? QJsonArray{0, 1, 2, 3} : QJsonArray{4, 5, 6, 7}},
                                     {"years", QJsonArray{2001, 2002}},
                                     {"probability", probability},
                                     {"changed", changed},
                                     {"areas_file", QString("aggregates/%1/areas.csv").arg(scenarioNames[s])},
                                     {"areas", areas},
                                     {"scores_file", QJsonValue::Null},
                                     {"scores", QJsonValue::Null}});
    }
    return QJsonObject{{"orvane", "2.0"},
                       {"plan", QDir::current().absoluteFilePath("plan.toml")},
                       {"study", study},
                       {"members", 8},
                       {"completed", 8},
                       {"scenarios", scenarios}};
}

void writeSummary(const QJsonObject& summary)
{
    writeFile("ensemble/summary.json", QJsonDocument(summary).toJson());
}

// In the working directory: the small study area of the window's tests
// (years 2000 to 2002, types "open" and "wood" in types.csv), and in
// ensemble/ the output folder of an ensemble of it: two scenarios of four
// members, the probability maps and the maps of change of 2001 and 2002,
// and the envelopes of the areas. Returns the ensemble's folder.
QString writeEnsemble()
{
    uitest::writeStudyArea();
    writeFile("types.csv", "0,open,#ffff00\n1,wood,#008000\n");
    for (int s = 0; s < 2; ++s) {
        QDir().mkpath(QString("ensemble/aggregates/%1").arg(scenarioNames[s]));
        for (int year : {2001, 2002}) {
            for (int t : fixtureTypes(s))
                writeFile("ensemble/" + probabilityName(s, t, year),
                          shareGrid([=](int r, int c) { return typeQuarters(s, t, year, r, c); }));
            writeFile("ensemble/" + changedName(s, year),
                      shareGrid([=](int r, int c) { return changedQuarters(s, year, r, c); }));
        }
    }
    writeSummary(fixtureSummary(QDir::currentPath()));
    return QDir::current().absoluteFilePath("ensemble");
}

// The cells whose pixel in image differs from the ramp's colour of their
// share in quarters, or is not transparent outside the study area, as text;
// empty when there are none.
QString differences(const QImage& image, const std::function<int(int, int)>& quarters)
{
    if (image.size() != QSize(cols, rows)) return QString("an image of %1 x %2").arg(image.width()).arg(image.height());
    QStringList wrong;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QRgb pixel = image.pixel(c, r);
            const bool right = outside(r, c) ? qAlpha(pixel) == 0 : pixel == rampStops[quarters(r, c)];
            if (!right) wrong.append(QString("(%1, %2): %3").arg(r).arg(c).arg(pixel, 8, 16, QChar('0')));
        }
    return wrong.join(", ");
}

// The view's choice as the user makes it: the scenario, type and year.
void choose(EnsembleWindow& view, int scenario, int type, int year)
{
    view.scenarioBox->setCurrentIndex(scenario);
    const int typeIndex = view.typeBox->findData(type);
    QVERIFY2(typeIndex >= 0, qPrintable(QString("no type %1").arg(type)));
    view.typeBox->setCurrentIndex(typeIndex);
    view.yearSlider->setValue(year - 2001);
    QCOMPARE(view.scenario(), scenario);
    QCOMPARE(view.type(), type);
    QCOMPARE(view.year(), year);
}

QAreaSeries* bandNamed(QChart* chart, const QString& name)
{
    for (QAbstractSeries* series : chart->series())
        if (series->name() == name) return qobject_cast<QAreaSeries*>(series);
    return nullptr;
}

QLineSeries* lineNamed(QChart* chart, const QString& name)
{
    for (QAbstractSeries* series : chart->series())
        if (series->name() == name) return qobject_cast<QLineSeries*>(series);
    return nullptr;
}

// The points of one figure of the fixture's envelopes of a type.
QList<QPointF> envelopePoints(int scenario, int type, int figure)
{
    QList<QPointF> points;
    for (const Envelope& e : fixtureEnvelopes)
        if (e.scenario == scenario && e.type == type) points.append(QPointF(e.year, e.values[figure]));
    return points;
}

std::unique_ptr<EnsembleWindow> openView(const QString& folder)
{
    return std::make_unique<EnsembleWindow>(EnsembleResults::load(folder));
}

} // namespace

class EnsembleViewTest : public QObject {
    Q_OBJECT

private slots:
    // A share takes the colour of its hundredth on the ramp: the stops at
    // the quarters, the colours between them mixed (worked out here by
    // hand), a share outside the study area transparent.
    void sharesOnTheRamp_data()
    {
        QTest::addColumn<float>("share");
        QTest::addColumn<uint>("colour");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("none") << 0.0f << uint(rampStops[0]);
        QTest::newRow("a quarter") << 0.25f << uint(rampStops[1]);
        QTest::newRow("half") << 0.5f << uint(rampStops[2]);
        QTest::newRow("three quarters") << 0.75f << uint(rampStops[3]);
        QTest::newRow("all") << 1.0f << uint(rampStops[4]);
        QTest::newRow("a tenth") << 0.1f << uint(qRgb(64, 33, 106));
        QTest::newRow("six tenths") << 0.6f << uint(qRgb(57, 167, 123));
        QTest::newRow("next to none") << 0.004f << uint(rampStops[0]);
        QTest::newRow("next to all") << 0.996f << uint(rampStops[4]);
        QTest::newRow("outside") << nan << uint(qRgba(0, 0, 0, 0));
    }

    void sharesOnTheRamp()
    {
        QFETCH(float, share);
        QFETCH(uint, colour);
        const float cells[] = {share, 0.5f};
        const QImage image = renderShares(cells, 1, 2);
        QCOMPARE(image.size(), QSize(2, 1));
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        QCOMPARE(image.pixel(0, 0), QRgb(colour));
        QCOMPARE(image.pixel(1, 0), rampStops[2]);
    }

    // The view opens on the first scenario, its first type and its last
    // year; every choice of scenario, type and year shows the maps
    // summary.json names for it, pixel by pixel in the colours of their
    // shares, the cell outside the study area transparent. The types and
    // years offered are those of the scenario chosen.
    void theChoiceSwitchesTheMaps()
    {
        uitest::TestDirectory directory;
        const QString folder = writeEnsemble();
        std::unique_ptr<EnsembleWindow> view = openView(folder);
        QCOMPARE(view->scenario(), 0);
        QCOMPARE(view->type(), 0);
        QCOMPARE(view->year(), 2002);
        QVERIFY(view->problem().isEmpty());
        QVERIFY(!view->scenarioBox->isHidden());
        QCOMPARE(view->scenarioBox->count(), 2);
        QCOMPARE(view->scenarioBox->itemText(1), QString("growth"));
        QCOMPARE(view->typeBox->count(), 2);
        QCOMPARE(view->typeBox->itemText(1), QString("1 wood"));
        QCOMPARE(view->yearSlider->maximum(), 1);

        struct Choice {
            int scenario, type, year;
        };
        const Choice choices[] = {{0, 0, 2002}, {0, 1, 2002}, {0, 1, 2001}, {0, 0, 2001}, {1, 1, 2001}, {1, 1, 2002}};
        for (const Choice& c : choices) {
            choose(*view, c.scenario, c.type, c.year);
            const QString which = QString("%1, type %2, %3").arg(scenarioNames[c.scenario]).arg(c.type).arg(c.year);
            QVERIFY(view->problem().isEmpty());
            const QString probability = differences(view->probabilityView->image(), [&](int r, int col) {
                return typeQuarters(c.scenario, c.type, c.year, r, col);
            });
            QVERIFY2(probability.isEmpty(), qPrintable(which + ": " + probability));
            const QString changed = differences(view->changeView->image(), [&](int r, int col) {
                return changedQuarters(c.scenario, c.year, r, col);
            });
            QVERIFY2(changed.isEmpty(), qPrintable(which + ": " + changed));
            QCOMPARE(view->yearLabel->text(), QString::number(c.year));
        }

        // Growth has maps of wood alone; back in the baseline the type stays.
        QCOMPARE(view->typeBox->count(), 1);
        view->scenarioBox->setCurrentIndex(0);
        QCOMPARE(view->typeBox->count(), 2);
        QCOMPARE(view->type(), 1);
        QCOMPARE(view->year(), 2002);
        view->typeBox->setCurrentIndex(0);
        view->scenarioBox->setCurrentIndex(1);
        QCOMPARE(view->type(), 1);
    }

    // One scenario: no choice of it is offered.
    void oneScenarioHidesItsChoice()
    {
        uitest::TestDirectory directory;
        const QString folder = writeEnsemble();
        QJsonObject summary = fixtureSummary(QDir::currentPath());
        QJsonArray scenarios = summary["scenarios"].toArray();
        scenarios.removeLast();
        summary["scenarios"] = scenarios;
        writeSummary(summary);
        std::unique_ptr<EnsembleWindow> view = openView(folder);
        QVERIFY(view->scenarioBox->isHidden());
        QVERIFY(view->scenarioLabel->isHidden());
        QCOMPARE(view->scenario(), 0);
    }

    // The Areas page: per type a light band from the minimum to the maximum,
    // a darker band from the lower to the upper quartile, and the median as a
    // line, at the envelopes' numbers, in the type's colour; the table gives
    // the same numbers. Another scenario shows its own.
    void areaBandsFollowTheEnvelopes()
    {
        uitest::TestDirectory directory;
        const QString folder = writeEnsemble();
        std::unique_ptr<EnsembleWindow> view = openView(folder);
        const char* const typeNames[] = {"open", "wood"};
        for (int s : {0, 1}) {
            view->scenarioBox->setCurrentIndex(s);
            const std::vector<int> types = s == 0 ? std::vector<int>{0, 1} : std::vector<int>{1};
            int bands = 0;
            int lines = 0;
            for (QAbstractSeries* series : view->areaChart->series()) {
                bands += series->type() == QAbstractSeries::SeriesTypeArea;
                lines += series->type() == QAbstractSeries::SeriesTypeLine;
            }
            QCOMPARE(bands, 2 * int(types.size()));
            QCOMPARE(lines, int(types.size()));
            for (int t : types) {
                QAreaSeries* range = bandNamed(view->areaChart, QString("%1 minimum to maximum").arg(typeNames[t]));
                QAreaSeries* quartiles =
                    bandNamed(view->areaChart, QString("%1 lower to upper quartile").arg(typeNames[t]));
                QLineSeries* median = lineNamed(view->areaChart, QString("%1 median").arg(typeNames[t]));
                QVERIFY(range && quartiles && median);
                QCOMPARE(range->lowerSeries()->points(), envelopePoints(s, t, 0));
                QCOMPARE(range->upperSeries()->points(), envelopePoints(s, t, 4));
                QCOMPARE(quartiles->lowerSeries()->points(), envelopePoints(s, t, 1));
                QCOMPARE(quartiles->upperSeries()->points(), envelopePoints(s, t, 3));
                QCOMPARE(median->points(), envelopePoints(s, t, 2));
                // The type's colour, the quartiles darker than the range.
                QCOMPARE(range->brush().color().rgb(), typeColours[t]);
                QCOMPARE(quartiles->brush().color().rgb(), typeColours[t]);
                QCOMPARE(median->pen().color().rgb(), typeColours[t]);
                QVERIFY(range->brush().color().alpha() < quartiles->brush().color().alpha());
            }

            const QStringList table = view->areaTableText().split('\n', Qt::SkipEmptyParts);
            QCOMPARE(table.size(), 3);
            QStringList heading{"year"};
            for (int t : types)
                for (const char* figure : {"min", "q1", "median", "q3", "max"})
                    heading << QString("%1 %2").arg(typeNames[t], figure);
            QCOMPARE(table[0], heading.join('\t'));
            for (int row = 1; row <= 2; ++row) {
                const QStringList fields = table[row].split('\t');
                QCOMPARE(fields.value(0).toInt(), 2000 + row);
                for (int k = 0; k < int(types.size()); ++k)
                    for (int figure = 0; figure < 5; ++figure)
                        QCOMPARE(fields.value(1 + 5 * k + figure).toDouble(),
                                 envelopePoints(s, types[std::size_t(k)], figure)[row - 1].y());
            }
            view->copyButton->click();
            QCOMPARE(QApplication::clipboard()->text(), view->areaTableText());
        }
    }

    // The cell under the cursor: its share of the members holding the type
    // and its share changed, or that it is outside.
    void cellUnderTheCursor_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("text");
        // Baseline, open, 2002.
        QTest::newRow("first") << 0 << 0 << "row 0, column 0: type 0 (open) in 0.25 of the 4 members in 2002, changed "
                                           "since 2000 in 0.50";
        QTest::newRow("all") << 0 << 3 << "row 0, column 3: type 0 (open) in 1.00 of the 4 members in 2002, changed "
                                         "since 2000 in 0.75";
        QTest::newRow("outside") << 2 << 3 << "row 2, column 3: outside the study area";
        QTest::newRow("off the map") << 3 << 0 << "";
    }

    void cellUnderTheCursor()
    {
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, text);
        uitest::TestDirectory directory;
        std::unique_ptr<EnsembleWindow> view = openView(writeEnsemble());
        QCOMPARE(view->cellText(row, col), text);
    }

    // The probability page saves whole: its title names the type and year,
    // each cell is a block of whole pixels in the colour of its share, and
    // the ramp beside the map runs from the colour of 0 to that of 1. Each
    // page proposes a name of its own.
    void picturesOfThePages()
    {
        uitest::TestDirectory directory;
        std::unique_ptr<EnsembleWindow> view = openView(writeEnsemble());
        view->resize(800, 600);
        view->tabs->setCurrentIndex(0);
        QVERIFY(view->savePicture("probability.png"));
        const QImage picture = QImage("probability.png").convertToFormat(QImage::Format_RGB32);
        QRect area;
        QCOMPARE(picture.size(), view->mapPicture(false, &area).size());
        QVERIFY2(picture.text("Title").contains("open") && picture.text("Title").contains("2002"),
                 qPrintable(picture.text("Title")));
        QCOMPARE(area.width() % cols, 0);
        const int scale = area.width() / cols;
        QCOMPARE(area.size(), QSize(cols * scale, rows * scale));
        // Every pixel of the map in the colour of its cell's share; white
        // outside the study area.
        int wrong = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const int r = (y - area.top()) / scale;
                const int c = (x - area.left()) / scale;
                const QRgb expected = outside(r, c) ? qRgb(255, 255, 255) : rampStops[typeQuarters(0, 0, 2002, r, c)];
                wrong += picture.pixel(x, y) != expected;
            }
        QCOMPARE(wrong, 0);
        const QImage key = picture.copy(area.right() + 1, area.top(), picture.width() - area.right() - 1,
                                        picture.height() - area.top());
        std::map<QRgb, int> colours;
        for (int y = 0; y < key.height(); ++y)
            for (int x = 0; x < key.width(); ++x) ++colours[key.pixel(x, y)];
        for (QRgb stop : rampStops) QVERIFY2(colours[stop] >= 14, qPrintable(QString::number(stop, 16)));

        const QString names[] = {"probability-baseline-0-2002.png", "change-baseline-2002.png", "areas-baseline.png"};
        QCOMPARE(view->tabs->count(), 3);
        for (int page = 0; page < 3; ++page) {
            view->tabs->setCurrentIndex(page);
            QCOMPARE(view->suggestedPictureName(), QDir(view->ensemble().folder()).filePath(names[page]));
            QVERIFY(view->savePicture(QString("page%1.png").arg(page)));
            QVERIFY(!QImage(QString("page%1.png").arg(page)).isNull());
        }
        QVERIFY(!view->savePicture("no such folder/page.png"));
    }

    // "Results of another folder…" shows the results of an ensemble's folder
    // in the ensemble's view, and of a study folder in the view of a run, one
    // view at a time; the study's results are shown as before.
    void folderResultsKnowAnEnsemble()
    {
        uitest::TestDirectory directory;
        const QString folder = writeEnsemble();
        writeFile("cov_all.1", "1 0 1 1\n0 1 1 1\n0 0 0 1\n");
        TForm1 form({});
        QVERIFY(form.openFolderResults(folder));
        QVERIFY(form.ensembleWindow());
        QVERIFY(!form.resultsWindow());
        QCOMPARE(form.ensembleWindow()->ensemble().studyFolder(), QDir::currentPath());

        QVERIFY(form.openFolderResults(QDir::currentPath()));
        QVERIFY(form.resultsWindow());
        QCOMPARE(form.resultsWindow()->results().lastYearIndex(), 1);
        QTRY_VERIFY(!form.ensembleWindow());

        QVERIFY(form.showEnsemble(folder));
        QTRY_VERIFY(!form.resultsWindow());
        form.ensembleWindow()->close();
    }

    // What is wrong with an ensemble's folder is said in a message box that
    // names the file, and no view opens.
    void faultsAreSaid_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("says");
        QTest::newRow("no summary") << "no summary" << QStringList{"summary.json", "no ensemble's summary"};
        QTest::newRow("not JSON") << "not JSON" << QStringList{"summary.json", "not an ensemble's summary"};
        QTest::newRow("no scenarios") << "no scenarios" << QStringList{"summary.json", "not an ensemble's summary"};
        QTest::newRow("no scenario") << "no scenario" << QStringList{"summary.json", "no scenario"};
        QTest::newRow("no study") << "no study" << QStringList{"summary.json", "elsewhere", "is not there"};
        QTest::newRow("type beyond the study")
            << "type beyond the study" << QStringList{"summary.json", "type 2", "2 land-use types"};
        QTest::newRow("map missing") << "map missing" << QStringList{"probability_1_2001.asc", "is not there"};
        QTest::newRow("map unreadable") << "map unreadable" << QStringList{"probability_0_2002.asc"};
        QTest::newRow("map of another grid")
            << "map of another grid" << QStringList{"changed_2002.asc", "2 rows and 2 columns", "3 rows and 4 columns"};
        QTest::newRow("not a share") << "not a share" << QStringList{"probability_0_2002.asc", "row 1, column 2", "1.5",
                                                                     "not a share"};
    }

    void faultsAreSaid()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, says);
        uitest::TestDirectory directory;
        const QString folder = writeEnsemble();
        QJsonObject summary = fixtureSummary(QDir::currentPath());
        QJsonArray scenarios = summary["scenarios"].toArray();
        QJsonObject baseline = scenarios[0].toObject();
        const auto setBaseline = [&] {
            scenarios[0] = baseline;
            summary["scenarios"] = scenarios;
            writeSummary(summary);
        };
        if (fault == "no summary") {
            QVERIFY(QFile::remove("ensemble/summary.json"));
        } else if (fault == "not JSON") {
            writeFile("ensemble/summary.json", "{\"orvane\": \"2.0\", \"scenarios\": [");
        } else if (fault == "no scenarios") {
            summary.remove("scenarios");
            writeSummary(summary);
        } else if (fault == "no scenario") {
            summary["scenarios"] = QJsonArray();
            writeSummary(summary);
        } else if (fault == "no study") {
            summary["study"] = QDir::current().absoluteFilePath("elsewhere");
            writeSummary(summary);
        } else if (fault == "type beyond the study") {
            QJsonArray probability = baseline["probability"].toArray();
            probability.append(QJsonObject{{"type", 2}, {"year", 2001}, {"file", probabilityName(0, 0, 2001)}});
            baseline["probability"] = probability;
            setBaseline();
        } else if (fault == "map missing") {
            QVERIFY(QFile::remove("ensemble/" + probabilityName(0, 1, 2001)));
        } else if (fault == "map unreadable") {
            writeFile("ensemble/" + probabilityName(0, 0, 2002), "this is not a map\n");
        } else if (fault == "map of another grid") {
            writeFile("ensemble/" + changedName(0, 2002),
                      "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n0 1\n1 0\n");
        } else if (fault == "not a share") {
            QByteArray text = shareGrid([](int r, int c) { return typeQuarters(0, 0, 2002, r, c); });
            const qsizetype start = text.indexOf('\n', text.indexOf("NODATA_value")) + 1;
            QList<QByteArray> lines = text.mid(start).split('\n');
            QList<QByteArray> cells = lines[1].split(' ');
            cells[2] = "1.5";
            lines[1] = cells.join(' ');
            writeFile("ensemble/" + probabilityName(0, 0, 2002), text.left(start) + lines.join('\n'));
        }

        TForm1 form({});
        ModalAnswerer answerer;
        answerer.answer("OK");
        QVERIFY(!form.openEnsembleResults(folder));
        QVERIFY(!form.ensembleWindow());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Orvane"));
        const QString text = answerer.seen()[0].texts.join('\n');
        for (const QString& part : says) QVERIFY2(text.contains(part), qPrintable(text));
        QVERIFY2(form.bbar->currentMessage().contains(says.front()), qPrintable(form.bbar->currentMessage()));
    }

    // A map of a later choice that cannot be read is said in a message box
    // and beside its empty view; the maps that read are still shown, and a
    // choice whose maps read clears it.
    void unreadableMapOfAChoice()
    {
        uitest::TestDirectory directory;
        const QString folder = writeEnsemble();
        writeFile("ensemble/" + probabilityName(0, 1, 2001), "ncols 4\nnrows 3\n");
        std::unique_ptr<EnsembleWindow> view = openView(folder);
        QVERIFY(view->problem().isEmpty());
        view->typeBox->setCurrentIndex(1);
        QVERIFY(view->problem().isEmpty());
        {
            ModalAnswerer answerer;
            answerer.answer("OK");
            view->yearSlider->setValue(0);
            QCOMPARE(answerer.seen().size(), 1);
            QVERIFY2(answerer.seen()[0].texts.join('\n').contains("probability_1_2001.asc"),
                     qPrintable(answerer.seen()[0].texts.join('\n')));
        }
        QVERIFY2(view->problem().contains("probability_1_2001.asc"), qPrintable(view->problem()));
        QVERIFY(view->probabilityView->image().isNull());
        QVERIFY(!view->probabilityNote->isHidden());
        QCOMPARE(view->probabilityNote->text(), view->problem());
        const QString changed = differences(view->changeView->image(),
                                            [](int r, int c) { return changedQuarters(0, 2001, r, c); });
        QVERIFY2(changed.isEmpty(), qPrintable(changed));

        view->typeBox->setCurrentIndex(0);
        QVERIFY(view->problem().isEmpty());
        QVERIFY(view->probabilityNote->isHidden());
        const QString probability = differences(view->probabilityView->image(),
                                                [](int r, int c) { return typeQuarters(0, 0, 2001, r, c); });
        QVERIFY2(probability.isEmpty(), qPrintable(probability));
    }

    // A year for which summary.json names no map leaves the view empty and
    // says so; a relative study folder is taken from the ensemble's folder.
    void mapNotNamed()
    {
        uitest::TestDirectory directory;
        const QString folder = writeEnsemble();
        QJsonObject summary = fixtureSummary("..");
        QJsonArray scenarios = summary["scenarios"].toArray();
        QJsonObject baseline = scenarios[0].toObject();
        QJsonArray changed = baseline["changed"].toArray();
        changed.removeFirst();
        baseline["changed"] = changed;
        scenarios[0] = baseline;
        summary["scenarios"] = scenarios;
        writeSummary(summary);
        std::unique_ptr<EnsembleWindow> view = openView(folder);
        QCOMPARE(view->ensemble().studyFolder(), QDir::currentPath());
        view->yearSlider->setValue(0);
        QCOMPARE(view->year(), 2001);
        QVERIFY(view->problem().isEmpty());
        QVERIFY(view->changeView->image().isNull());
        QCOMPARE(view->changeNote->text(), QString("summary.json names no map of change in 2001."));
        QVERIFY(!view->probabilityView->image().isNull());
        QCOMPARE(view->cellText(0, 0), QString("row 0, column 0: type 0 (open) in 0.00 of the 4 members in 2001"));
    }
};

ORVANE_UI_TEST(EnsembleViewTest);

#include "Ensemble_test.moc"
