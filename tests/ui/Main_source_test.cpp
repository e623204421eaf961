#include "ui/Main_source.h"
#include "ui/Manual.h"
#include "ui/ParametersForm.h"

#include "support/StudyArea.h"

#include "model/Grid.h"
#include "run/RunLock.h"
#include "run/Simulation.h"
#include "ui/FileListBox.h"
#include "ui/FinishBox.h"
#include "ui/Fonts.h"
#include "ui/PerformanceGraph.h"
#include "ui/ResultsWindow.h"
#include "ui/TrackBar.h"
#include "ui/UiTestSupport.h"
#include "ui/WindowFrontend.h"
#include "ui/WindowRun.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using uitest::ModalAnswerer;
using uitest::readFile;
using uitest::writeFile;

namespace {

// The folder of the newest run of the study of the working directory: the
// last of runs/ by name (a name made for a run begins with its demand file
// and the minute it started, and ends with a count when that one is taken);
// a folder that is not there when there is no run.
QString latestRun()
{
    const QStringList runs = QDir("runs").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return runs.isEmpty() ? QString("runs/(none)") : "runs/" + runs.last();
}

// A file of the newest run's folder.
QString inRun(const QString& name) { return QDir(latestRun()).filePath(name); }

// No run has made a folder.
bool noRunFolder() { return QDir("runs").entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); }

// The land-use maps of the years a run has written.
QStringList mapsOfTheRun() { return QDir(latestRun()).entryList({"cov_all.*"}, QDir::Files, QDir::Name); }

// A window over its own model, in a working directory of the test's.
struct Window {
    explicit Window(std::vector<std::string> arguments = {}) : form(std::move(arguments)) {}

    void select(TFileListBox* list, const QString& name)
    {
        const QList<QListWidgetItem*> items = list->findItems(name, Qt::MatchExactly);
        QVERIFY2(items.size() == 1, qPrintable(name));
        items.front()->setSelected(true);
    }

    // Both files of the study area chosen in the lists.
    void selectStudyArea()
    {
        select(form.FileListBox2, "demand.in1");
        select(form.FileListBox1, "region.fil");
    }

    QString status() const { return form.bbar->currentMessage(); }

    // The run goes on a thread of its own: waits until it is over and the
    // box that tells how it ended is closed.
    bool waitForTheRun() { return QTest::qWaitFor([this] { return !form.running(); }, 60000); }

    // Run, as the user clicks it, to the run's end.
    bool run()
    {
        form.Button1->click();
        return waitForTheRun();
    }

    TForm1 form;
};

// What a run has shown and written at one moment.
struct RunSnapshot {
    RunSnapshot() = default;
    explicit RunSnapshot(const Window& window)
        : status(window.status()), chartSteps(window.form.PerformanceGraph1->Updates()),
          yearBar(window.form.YearBar->value()), maps(mapsOfTheRun())
    {
    }
    bool operator==(const RunSnapshot&) const = default;

    QString status;
    int chartSteps = -1;
    int yearBar = -1;
    QStringList maps;
};

// The highest pass count of the iteration lines of log.fil.
int lastLoggedPass()
{
    int last = 0;
    for (const QByteArray& line : readFile(inRun("log.fil")).split('\n')) {
        const int tab = int(line.indexOf('\t'));
        bool number = false;
        const int pass = tab > 0 ? line.left(tab).toInt(&number) : 0;
        if (number) last = std::max(last, pass);
    }
    return last;
}

// "year 2001, iteration 30"
const QRegularExpression yearAndIteration("^year (\\d+), iteration (\\d+)$");

// Calls fn once, when the status bar first shows text (or, with an empty
// text, the year and iteration of a display update).
void onFirstStatus(TForm1& form, const QString& text, std::function<void()> fn)
{
    auto done = std::make_shared<bool>(false);
    QObject::connect(form.bbar, &QStatusBar::messageChanged, &form, [=](const QString& message) {
        const bool iteration = yearAndIteration.match(message).hasMatch();
        if (*done || !(text.isEmpty() ? iteration : message == text)) return;
        *done = true;
        fn();
    });
}

// The Pause box is the modal window on top (and not a box of the run's end).
bool pauseBoxOpen(TForm1& form) { return QApplication::activeModalWidget() == form.pausebox; }

// Clicks a button as the user would during a run: the click waits in the
// event queue until the run processes its messages.
void clickLater(QPushButton* button) { QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection); }

bool endsWith(const QByteArray& text, const QByteArray& end) { return text.endsWith(end); }

// For its life every grid allocation of a run fails with an exception, as a
// library call that gives up would, rather than with the null pointer of
// exhausted memory.
class RefusedCells {
public:
    static constexpr const char* message = "the cells of a grid were refused";

    RefusedCells() : refused_(refuse) {}
    RefusedCells(const RefusedCells&) = delete;
    RefusedCells& operator=(const RefusedCells&) = delete;

private:
    static void* refuse(std::size_t, std::size_t) { throw std::runtime_error(message); }

    orvane::GridAllocatorOverride refused_;
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startsIdle()
    {
        uitest::TestDirectory directory;
        Window window;
        window.form.show();
        TForm1& form = window.form;
        // The title names the working folder.
        QCOMPARE(form.windowTitle(), "Orvane — " + QDir::currentPath());
        QCOMPARE(window.status(), QString("Welcome....."));
        QVERIFY(form.Button1->isVisible());
        QVERIFY(form.Image2->isVisible());
        for (QWidget* hidden : QList<QWidget*>{form.pausebutton, form.BitBtn1, form.Button4,
                                                               form.maxdevlabel, form.PerformanceGraph1, form.Image3,
                                                               form.RichEdit1, form.SaveButton, form.CancelButton,
                                                               form.EditorPanel})
            QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
        QVERIFY(!form.FileCheckon1->isChecked());
        QVERIFY(form.FileCheckoff1->isChecked());
        for (QAction* mode : {form.calcprob1, form.prepprob1, form.Metarun1}) QVERIFY(!mode->isChecked());
    }

    // Run without both files: the status bar asks for the missing one and
    // nothing starts.
    void runNeedsADemandAndARegionFile()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        Window window;
        window.form.show();
        window.form.Image3->show(); // as after a run with autonomous change

        window.form.Button1->click();
        QCOMPARE(window.status(), QString("select demand"));
        // Nothing runs: no Pause, which would open its box with nothing to hold.
        QVERIFY(!window.form.pausebutton->isVisible());
        QVERIFY(!window.form.Image3->isVisible());
        QVERIFY(!window.form.BitBtn1->isVisible());

        window.select(window.form.FileListBox2, "demand.in1");
        window.form.Button1->click();
        QCOMPARE(window.status(), QString("select region"));
        QVERIFY(!window.form.BitBtn1->isVisible());
        QVERIFY(!window.form.pausebutton->isVisible());
        QVERIFY(!QFile::exists("log.fil"));
        QVERIFY(noRunFolder());
        QVERIFY(window.form.Button1->isEnabled());

        ModalAnswerer answerer;
        window.form.pausebutton->click();
        QVERIFY(answerer.seen().isEmpty());
    }

    void modeMenu_data()
    {
        QTest::addColumn<QString>("clicks");   // c calculate, p prepare, m meta-model
        QTest::addColumn<bool>("metaFromCommandLine");
        QTest::addColumn<QString>("expected"); // flags and check marks of c, p, m

        QTest::newRow("one click sets") << "m" << false << "001";
        QTest::newRow("a second click clears") << "mm" << false << "000";
        QTest::newRow("another item moves the mark") << "mp" << false << "010";
        QTest::newRow("each item") << "cpmc" << false << "100";
        // The flag decides, not the check mark: a mode set by the command
        // line is cleared by its item.
        QTest::newRow("flag set by the command line") << "m" << true << "000";
        QTest::newRow("another item after the command line") << "c" << true << "100";
    }

    void modeMenu()
    {
        QFETCH(QString, clicks);
        QFETCH(bool, metaFromCommandLine);
        QFETCH(QString, expected);

        uitest::TestDirectory directory;
        Window window;
        TForm1& form = window.form;
        form.choices().metaModelMode = metaFromCommandLine ? 1 : 0;
        for (QChar click : clicks) {
            QAction* item = click == 'c' ? form.calcprob1 : click == 'p' ? form.prepprob1 : form.Metarun1;
            item->trigger();
        }
        const TForm1::Choices& choices = form.choices();
        QString flags = QString::number(choices.calculateProbabilityMode) +
                        QString::number(choices.prepareProbabilityMode) + QString::number(choices.metaModelMode);
        QString marks = QString::number(int(form.calcprob1->isChecked())) +
                        QString::number(int(form.prepprob1->isChecked())) +
                        QString::number(int(form.Metarun1->isChecked()));
        QCOMPARE(flags, expected);
        QCOMPARE(marks, expected);
    }

    // The GeoTIFF item stands beside the modes: it switches the GeoTIFF
    // outputs on and off and leaves the mode alone; a run of the window
    // then writes NAME.tif beside each map.
    void geoTiffItem()
    {
        uitest::TestDirectory directory;
        uitest::copyExample();
        QByteArray main1 = readFile("main.1");
        main1.replace("2010 2025", "2010 2011");
        writeFile("main.1", main1);
        Window window;
        TForm1& form = window.form;
        QVERIFY(!form.GeoTiff1->isChecked());
        form.Metarun1->trigger();
        form.GeoTiff1->trigger();
        QVERIFY(form.choices().geotiffOutputs);
        QVERIFY(form.GeoTiff1->isChecked());
        QCOMPARE(form.choices().metaModelMode, 1);
        QVERIFY(form.Metarun1->isChecked());
        form.Metarun1->trigger();
        QVERIFY(form.choices().geotiffOutputs);

        form.show();
        window.selectStudyArea();
        ModalAnswerer answerer;
        answerer.answer("OK");
        QVERIFY(window.run());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Finished"));
        for (const char* map : {"cov_all.1.tif", "age.1.tif", "age.0.tif"})
            QVERIFY2(QFileInfo::exists(inRun(map)), map);

        form.GeoTiff1->trigger();
        QVERIFY(!form.choices().geotiffOutputs);
        QVERIFY(!form.GeoTiff1->isChecked());
    }

    // "Large grids" lets a run take a grid beyond 1440 rows: refused
    // without it, run to its end with it.
    void largeGridsItem()
    {
        uitest::TestDirectory directory;
        orvane::test::StudyArea area;
        area.main1.replace(area.main1.find("3 4\n"), 4, "1500 2\n");
        area.region.clear();
        area.landUse.clear();
        area.driver0.clear();
        for (int r = 0; r < 1500; ++r) {
            area.region += "0 0\n";
            area.landUse += "0 1\n";
            area.driver0 += QByteArray::number(r % 7).toStdString() + " 0.5\n";
        }
        area.demand = "2\n1500 1500\n1500 1500\n1500 1500\n";
        area.write();
        Window window;
        TForm1& form = window.form;
        form.setResultsAtEnd(false);
        form.show();
        window.selectStudyArea();
        QVERIFY(!form.LargeGrids1->isChecked());
        ModalAnswerer answerer;
        answerer.answer("OK");
        QVERIFY(window.run());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Error"));
        const QString refusal = answerer.seen()[0].texts.join('\n');
        QVERIFY2(refusal.contains("1500 rows, at most 1440"), qPrintable(refusal));

        form.LargeGrids1->trigger();
        QVERIFY(form.LargeGrids1->isChecked());
        answerer.answer("OK");
        QVERIFY(window.run());
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].title, QString("Finished"));
        QVERIFY(QFileInfo::exists(inRun("cov_all.2")));
    }

    void fileCheckMenu()
    {
        uitest::TestDirectory directory;
        Window window;
        TForm1& form = window.form;

        form.FileCheckon1->trigger();
        QCOMPARE(form.choices().fileCheckEnabled, 1);
        QVERIFY(form.FileCheckon1->isChecked());
        QVERIFY(!form.FileCheckoff1->isChecked());
        // Clicking the checked item again keeps it checked.
        form.FileCheckon1->trigger();
        QVERIFY(form.FileCheckon1->isChecked());

        // A run reads the check mark: with "on" checked the flag stays.
        form.Button1->click();
        QCOMPARE(window.status(), QString("select demand"));
        QCOMPARE(form.choices().fileCheckEnabled, 1);

        form.FileCheckoff1->trigger();
        QCOMPARE(form.choices().fileCheckEnabled, 0);
        QVERIFY(!form.FileCheckon1->isChecked());
        QVERIFY(form.FileCheckoff1->isChecked());

        // With "off" checked a run clears a flag that a finished check left.
        form.choices().fileCheckEnabled = 1;
        form.Button1->click();
        QCOMPARE(form.choices().fileCheckEnabled, 0);
    }

    // A File Check choice during a run counts from the next run: the check
    // marks and the window's choice move at once, and the running run keeps
    // the setting it started with (a check that passes clears the choice it
    // started with, not one made during the run).
    void fileCheckDuringARun_data()
    {
        QTest::addColumn<bool>("onAtStart");
        QTest::addColumn<bool>("onDuringTheRun");
        QTest::addColumn<int>("flagAfter");
        QTest::newRow("off, then on") << false << true << 1;
        QTest::newRow("on, then off") << true << false << 0;
        QTest::newRow("on, then on again") << true << true << 1;
    }

    void fileCheckDuringARun()
    {
        QFETCH(bool, onAtStart);
        QFETCH(bool, onDuringTheRun);
        QFETCH(int, flagAfter);
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        Window window;
        TForm1& form = window.form;
        form.setResultsAtEnd(false);
        form.show();
        window.selectStudyArea();
        if (onAtStart) form.FileCheckon1->trigger();
        bool marksMoved = false;
        onFirstStatus(form, "Loading...", [&] {
            (onDuringTheRun ? form.FileCheckon1 : form.FileCheckoff1)->trigger();
            marksMoved = form.FileCheckon1->isChecked() == onDuringTheRun &&
                         form.FileCheckoff1->isChecked() == !onDuringTheRun;
        });
        ModalAnswerer answerer;
        answerer.answer("OK");

        QVERIFY(window.run());

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Finished"));
        QVERIFY(marksMoved);
        QCOMPARE(readFile(inRun("log.fil")).contains("-- Results of file check --"), onAtStart);
        QCOMPARE(form.choices().fileCheckEnabled, flagAfter);
        QCOMPARE(form.FileCheckon1->isChecked(), onDuringTheRun);
    }

    // A run of the bundled example from start to end.
    void completeRun()
    {
        uitest::TestDirectory directory;
        uitest::copyExample();
        Window window;
        TForm1& form = window.form;
        form.show();
        window.selectStudyArea();
        QSignalSpy programEnd(&form, &TForm1::programEnd);
        ModalAnswerer answerer;
        answerer.answer("OK");

        // While loading: the run controls are up, Run and the Mode menu are
        // disabled, File Check stays usable, and a second start is refused.
        int loadings = 0;
        QObject::connect(form.bbar, &QStatusBar::messageChanged, &form, [&](const QString& text) {
            if (text == "Loading...") ++loadings;
        });
        bool checkedDuringRun = false;
        onFirstStatus(form, "Loading...", [&] {
            QVERIFY(form.BitBtn1->isVisible());
            QVERIFY(form.pausebutton->isVisible());
            QVERIFY(!form.Button1->isEnabled());
            QVERIFY(!form.Mode1->menuAction()->isEnabled());
            QVERIFY(!form.OpenFolder1->isEnabled());
            QVERIFY(form.FileCheck1->menuAction()->isEnabled());
            QMetaObject::invokeMethod(&form, [&] { form.Button1Click(nullptr); }, Qt::QueuedConnection);
            checkedDuringRun = true;
        });
        // During the iterations the chart is whole: inside the window, and
        // clear of the lists and the buttons.
        bool chartChecked = false;
        onFirstStatus(form, QString(), [&] {
            QWidget* chart = form.PerformanceGraph1;
            QVERIFY(chart->isVisible());
            const QRect area(chart->mapTo(&form, QPoint(0, 0)), chart->size());
            QVERIFY(form.rect().contains(area));
            for (QWidget* other : QList<QWidget*>{form.GroupBox1, form.GroupBox2, form.Button1, form.BitBtn1,
                                                  form.pausebutton, form.Button4, form.YearBar, form.Iterbar})
                QVERIFY(!area.intersects(QRect(other->mapTo(&form, QPoint(0, 0)), other->size())));
            QVERIFY(chart->width() >= 600);
            chartChecked = true;
        });

        QVERIFY(window.run());

        QVERIFY(checkedDuringRun);
        QVERIFY(chartChecked);
        QCOMPARE(loadings, 1);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Finished"));
        QVERIFY(answerer.seen()[0].texts.contains("Calculations finished"));
        QCOMPARE(programEnd.count(), 0);
        QVERIFY(!form.endStatus());

        QCOMPARE(form.YearBar->value(), 100);
        QVERIFY(form.Button4->isVisible());
        for (QWidget* hidden : QList<QWidget*>{form.pausebutton, form.BitBtn1, form.maxdevlabel})
            QVERIFY(!hidden->isVisible());
        // The chart stays, with its scale and the last year on its time axis.
        QVERIFY(form.PerformanceGraph1->isVisible());
        QVERIFY(form.PerformanceGraph1->LabelsInView().contains("2025"));
        // The status gives the last year and the count its iterations ended
        // with: the first number of the last iteration line of log.fil.
        QString lastCount;
        for (const QByteArray& line : readFile(inRun("log.fil")).split('\n')) {
            const int tab = line.indexOf('\t');
            bool number = false;
            if (tab > 0) line.left(tab).toInt(&number);
            if (number && line.contains('*')) lastCount = QString(line.left(tab));
        }
        QCOMPARE(window.status(), "year 2025, iteration " + lastCount);
        // The results view opens on the last year.
        QVERIFY(form.resultsWindow());
        QVERIFY(form.resultsWindow()->isVisible());
        QCOMPARE(form.resultsWindow()->year(), 15);
        QVERIFY(form.Button1->isEnabled());
        QVERIFY(form.Mode1->menuAction()->isEnabled());
        // The example's change matrix holds a 1012 code: autonomous change.
        QVERIFY(form.Image3->isVisible());
        // A red mark for each year, and the iterations between them.
        const int years = int(orvane::openRun(latestRun().toStdString()).years.size());
        QVERIFY(years > 1);
        QVERIFY(form.PerformanceGraph1->Updates() > years);
        QVERIFY(readFile(inRun("log.fil")).contains("-- End of simulation at:"));
        QVERIFY(QFile::exists(inRun(QString("cov_all.%1").arg(years))));
    }

    // A second Run in the same window gives the maps of the first: each run
    // starts from the default seed (the example draws its initial ages) and
    // empty tables.
    void secondRunGivesTheSameMaps()
    {
        uitest::TestDirectory directory;
        uitest::copyExample();
        QByteArray main1 = readFile("main.1");
        main1.replace("2010 2025", "2010 2012");
        writeFile("main.1", main1);
        Window window;
        TForm1& form = window.form;
        form.show();
        window.selectStudyArea();
        ModalAnswerer answerer;
        answerer.answer("OK");
        answerer.answer("OK");

        const QStringList maps = {"age.0", "cov_all.1", "age.1", "cov_all.2", "age.2", "landarea.txt"};
        QList<QByteArray> first;
        QVERIFY(window.run());
        const QString firstRun = latestRun();
        for (const QString& map : maps) first.append(readFile(inRun(map)));
        QVERIFY(window.run());

        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].title, QString("Finished"));
        // Each run has its folder.
        QVERIFY(latestRun() != firstRun);
        for (int i = 0; i < maps.size(); ++i) {
            QVERIFY2(!first[i].isEmpty(), qPrintable(maps[i]));
            QVERIFY2(readFile(inRun(maps[i])) == first[i], qPrintable(maps[i]));
        }
    }

    // The mark of autonomous change tells of the last run only: a run whose
    // change matrix holds no 10xx code hides the mark that the one before it
    // showed.
    void autonomousChangeMarkFollowsTheLastRun()
    {
        uitest::TestDirectory directory;
        uitest::copyExample();
        QByteArray main1 = readFile("main.1");
        main1.replace("2010 2025", "2010 2011");
        writeFile("main.1", main1);
        Window window;
        TForm1& form = window.form;
        form.show();
        window.selectStudyArea();
        ModalAnswerer answerer;
        answerer.answer("OK");
        answerer.answer("OK");

        QVERIFY(window.run());
        QVERIFY(form.Image3->isVisible());

        QByteArray allow = readFile("allow.txt");
        QVERIFY(allow.contains("1012"));
        allow.replace("1012", "1");
        writeFile("allow.txt", allow);
        QVERIFY(window.run());

        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].title, QString("Finished"));
        QVERIFY(!form.Image3->isVisible());
    }

    // A run that ends with an error: the Error box shows the reason and, when
    // log.fil holds it too, names log.fil; the log line comes before the box.
    // A run the user started leaves the window idle and usable: with the
    // input mended, the next Run finishes. A run from the command line ends
    // the program with status 1.
    void fatalEnding_data()
    {
        QTest::addColumn<QStringList>("arguments"); // none: the files are chosen in the lists
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<bool>("loggedBeforeTheBox");

        QTest::newRow("missing alloc1.reg") << QStringList() << "alloc1.reg" << "no file: alloc1.reg" << true << true;
        QTest::newRow("missing demand file")
            << QStringList{"demand.in9", "region.fil"} << QString() << "/n no demand file: demand.in9" << true << true;
        QTest::newRow("missing main.1") << QStringList() << "main.1"
                                        << "no file: main.1 (the main parameter file cannot be opened)" << false
                                        << false;
    }

    void fatalEnding()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, removed);
        QFETCH(QString, message);
        QFETCH(bool, logged);
        QFETCH(bool, loggedBeforeTheBox);

        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        QByteArray removedText;
        if (!removed.isEmpty()) {
            removedText = readFile(removed);
            QVERIFY(QFile::remove(removed));
        }
        std::vector<std::string> commandLine;
        for (const QString& argument : arguments) commandLine.push_back(argument.toStdString());
        Window window(commandLine);
        TForm1& form = window.form;
        form.setResultsAtEnd(false);
        form.show();
        if (arguments.isEmpty()) window.selectStudyArea();
        QSignalSpy programEnd(&form, &TForm1::programEnd);
        ModalAnswerer answerer;
        QByteArray logWhileShown;
        answerer.answer("OK", [&] {
            logWhileShown = readFile(inRun("log.fil"));
            return false;
        });

        form.Button1Click(nullptr);
        QVERIFY(window.waitForTheRun());

        QCOMPARE(answerer.seen().size(), 1);
        const ModalAnswerer::Seen& box = answerer.seen()[0];
        QCOMPARE(box.title, QString("Error"));
        const QString text = box.texts.join('\n');
        QVERIFY2(text.contains(message.trimmed()), qPrintable(text));
        QCOMPARE(text.contains("log.fil"), logged);
        QVERIFY(!text.contains("LOG.FIL"));
        const QByteArray line = message.toLocal8Bit();
        QCOMPARE(logWhileShown.endsWith(line), loggedBeforeTheBox);
        // The status bar says how the run ended, not the step it was at.
        QVERIFY2(window.status().startsWith("Ended with an error: "), qPrintable(window.status()));
        QCOMPARE(readFile(inRun("log.fil")).endsWith(line), logged);
        QVERIFY(!form.running());
        QVERIFY(!QFile::exists(inRun("cov_all.1")));

        if (!arguments.isEmpty()) {
            QCOMPARE(programEnd.count(), 1);
            QCOMPARE(programEnd.at(0).at(0).toInt(), orvane::exitFatal);
            QCOMPARE(form.endStatus(), std::optional<int>(orvane::exitFatal));
            return;
        }
        QCOMPARE(programEnd.count(), 0);
        QVERIFY(!form.endStatus());
        QVERIFY(form.isVisible());
        QVERIFY(form.Button1->isEnabled());
        QVERIFY(form.Mode1->menuAction()->isEnabled());
        for (QWidget* hidden : QList<QWidget*>{form.pausebutton, form.BitBtn1, form.maxdevlabel})
            QVERIFY(!hidden->isVisible());

        writeFile(removed, removedText);
        answerer.answer("OK");
        QVERIFY(window.run());
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].title, QString("Finished"));
        QVERIFY(readFile(inRun("log.fil")).contains("-- End of simulation at:"));
        QCOMPARE(programEnd.count(), 0);
    }

    // Any other failure of a run is shown in a message box; the program goes
    // on, and so does the window: the next run starts and finishes.
    void otherFailureOfARun()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        Window window;
        TForm1& form = window.form;
        form.show();
        window.selectStudyArea();
        QSignalSpy programEnd(&form, &TForm1::programEnd);
        ModalAnswerer answerer;
        answerer.answer("OK");
        answerer.answer("OK");

        {
            RefusedCells refused;
            QVERIFY(window.run());
        }

        QCOMPARE(answerer.seen().size(), 1);
        const ModalAnswerer::Seen& box = answerer.seen()[0];
        QCOMPARE(box.title, QString("Orvane"));
        QVERIFY2(box.texts.contains(RefusedCells::message), qPrintable(box.texts.join('|')));
        QCOMPARE(programEnd.count(), 0);
        QVERIFY(!form.endStatus());
        QVERIFY(!form.running());
        QVERIFY(form.Button1->isEnabled());
        QVERIFY(form.Mode1->menuAction()->isEnabled());

        QVERIFY(window.run());

        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].title, QString("Finished"));
        QVERIFY(readFile(inRun("log.fil")).contains("-- End of simulation at:"));
        QCOMPARE(programEnd.count(), 0);
    }

    // A run writes into a folder of its own: another run holding the study
    // folder (a run of orvane-run into the study, say) does not keep the
    // window's run from going, nor is its lock touched.
    void runWhileTheStudyFolderIsHeld()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        orvane::RunLock other = orvane::RunLock::take();
        QVERIFY(other.held());
        Window window;
        TForm1& form = window.form;
        form.setResultsAtEnd(false);
        form.show();
        window.selectStudyArea();
        QSignalSpy programEnd(&form, &TForm1::programEnd);
        ModalAnswerer answerer;
        answerer.answer("OK");

        QVERIFY(window.run());

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Finished"));
        QCOMPARE(programEnd.count(), 0);
        QVERIFY(form.Button1->isEnabled());
        QVERIFY(other.held());
        QVERIFY(!QFile::exists("log.fil"));
        QVERIFY(readFile(inRun("log.fil")).contains("-- End of simulation at:"));
    }

    // Pause: the run waits at its next checkpoint, on its own thread, until
    // Continue; the window goes on meanwhile (the answerer's timer looks at
    // it again and again) and nothing of the run moves. The Pause button is
    // where a click lands, also when View LOG-file is shown from an earlier
    // run.
    void pause()
    {
        uitest::TestDirectory directory;
        uitest::copyExample();
        Window window;
        TForm1& form = window.form;
        form.setResultsAtEnd(false);
        form.show();
        form.Button4->show(); // as after a first run
        window.selectStudyArea();

        bool pauseOnTop = false;
        onFirstStatus(form, "Loading...", [&] {
            QWidget* client = form.centralWidget();
            const QPoint centre = form.pausebutton->mapTo(client, form.pausebutton->rect().center());
            pauseOnTop = form.pausebutton->isVisible() && client->childAt(centre) == form.pausebutton &&
                         !form.pausebutton->geometry().intersects(form.Button4->geometry());
            form.pausebutton->click();
        });
        ModalAnswerer answerer;
        int looks = 0;
        RunSnapshot whenHeld;
        bool runWaited = true;
        answerer.answer("Continue", [&] {
            // The box stays until the run holds; then look a few times at it.
            if (!pauseBoxOpen(form)) return false;
            if (!form.runHeld()) return true;
            if (looks == 0) whenHeld = RunSnapshot(window);
            runWaited = runWaited && form.runHeld() && RunSnapshot(window) == whenHeld;
            return ++looks < 5;
        });
        answerer.answer("OK");

        QVERIFY(window.run());

        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[0].title, QString("Pause"));
        QVERIFY(answerer.seen()[0].texts.contains("Calculations paused"));
        QCOMPARE(looks, 5);
        QVERIFY(runWaited);
        // Held at a checkpoint: after loading, at the start of a year or at a
        // display of the iterations, before the end of the run.
        QVERIFY2(whenHeld.status == "Loading..." || whenHeld.status == "Updating input information..." ||
                     yearAndIteration.match(whenHeld.status).hasMatch(),
                 qPrintable(whenHeld.status));
        QVERIFY(whenHeld.yearBar < 100);
        QCOMPARE(answerer.seen()[1].title, QString("Finished"));
        QCOMPARE(form.YearBar->value(), 100);
        QVERIFY(!form.runHeld());
        QVERIFY(pauseOnTop);
        QVERIFY(!form.pausebutton->isVisible());
    }

    // Stop during the iterations ends the run "stopped by the user" at its
    // next checkpoint, long before its passes run out: no Error box of a
    // year without solution, and the window stays, idle. The log ends as
    // for a year without solution; the year's maps are not written.
    void stopDuringTheIterations()
    {
        uitest::TestDirectory directory;
        uitest::writeLongStudyArea();
        Window window;
        TForm1& form = window.form;
        form.show();
        window.selectStudyArea();
        QSignalSpy programEnd(&form, &TForm1::programEnd);

        QString stoppedAt;
        int stepsAtStop = -1;
        onFirstStatus(form, QString(), [&] {
            stoppedAt = window.status();
            stepsAtStop = form.PerformanceGraph1->Updates();
            clickLater(form.BitBtn1);
        });
        ModalAnswerer answerer;

        QVERIFY(window.run());

        QVERIFY2(stoppedAt.startsWith("year 2001, iteration "), qPrintable(stoppedAt));
        QVERIFY2(answerer.seen().isEmpty(), qPrintable(answerer.seen().value(0).texts.join('\n')));
        QCOMPARE(window.status(), QString("stopped by the user"));
        // Started by the user: the window stays, idle.
        QCOMPARE(programEnd.count(), 0);
        QVERIFY(!form.endStatus());
        QVERIFY(!form.pausebutton->isVisible());
        QVERIFY(form.Button1->isEnabled());
        // The displays the run made before it took the stop are all shown.
        QVERIFY(form.PerformanceGraph1->Updates() >= stepsAtStop);
        QCOMPARE(orvane::openRun(latestRun().toStdString()).ending, orvane::Ending::stopped);
        const int lastPass = lastLoggedPass();
        QVERIFY2(lastPass > 0 && lastPass < orvane::maxIterations, qPrintable(QString::number(lastPass)));
        QVERIFY(endsWith(readFile(inRun("log.fil")), "\nERROR: no solution; program terminated"));
        QVERIFY(!QFile::exists(inRun("cov_all.1")));
        QCOMPARE(form.YearBar->value(), 0);
    }

    // Stop while the run is paused: by the Stop of the Pause box, or by the
    // window's Stop button, which lets the paused run go. The run ends at
    // once, "stopped by the user", before the maps of the year it was held
    // in.
    void stopWhilePaused_data()
    {
        QTest::addColumn<bool>("inTheBox");
        QTest::newRow("Stop of the Pause box") << true;
        QTest::newRow("Stop of the window") << false;
    }

    void stopWhilePaused()
    {
        QFETCH(bool, inTheBox);
        uitest::TestDirectory directory;
        uitest::copyExample();
        Window window;
        TForm1& form = window.form;
        form.setResultsAtEnd(false);
        form.show();
        window.selectStudyArea();
        onFirstStatus(form, "Loading...", [&] { form.pausebutton->click(); });
        ModalAnswerer answerer;
        RunSnapshot whenHeld;
        int looks = 0;
        if (inTheBox) {
            answerer.answer("Stop", [&] {
                if (!pauseBoxOpen(form)) return false;
                if (!form.runHeld()) return true;
                whenHeld = RunSnapshot(window);
                return false;
            });
        } else {
            // The window's Stop, clicked while the box is open and the run
            // held; Continue only if the box stays open.
            answerer.answer("Continue", [&] {
                if (looks == 0 && !pauseBoxOpen(form)) return false;
                if (!form.runHeld() && looks == 0) return true;
                if (looks++ == 0) {
                    whenHeld = RunSnapshot(window);
                    form.BitBtn1->click();
                }
                return looks < 40;
            });
        }

        QVERIFY(window.run());

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Pause"));
        if (!inTheBox) QCOMPARE(answerer.waiting(), 1); // the box went without Continue
        QVERIFY(!whenHeld.status.isEmpty());
        QCOMPARE(window.status(), QString("stopped by the user"));
        // Nothing more of the run: no map, no year, after the hold.
        QCOMPARE(mapsOfTheRun(), whenHeld.maps);
        QCOMPARE(form.YearBar->value(), whenHeld.yearBar);
        QVERIFY(endsWith(readFile(inRun("log.fil")), "\nERROR: no solution; program terminated"));
        QVERIFY(!form.running());
        QVERIFY(!form.runHeld());
        QVERIFY(form.Button1->isEnabled());
        QVERIFY(!form.pausebutton->isVisible());
    }

    // The window goes on while the run computes: a timer of the window fires
    // again and again after the run's first display of the iterations, and
    // its fifth tick stops the run, which takes the stop, so it was still
    // going.
    void windowRespondsDuringARun()
    {
        uitest::TestDirectory directory;
        uitest::writeLongStudyArea();
        Window window;
        TForm1& form = window.form;
        form.show();
        window.selectStudyArea();
        ModalAnswerer answerer;

        QStringList order;
        QTimer timer;
        timer.setInterval(10);
        int ticks = 0;
        QObject::connect(&timer, &QTimer::timeout, &form, [&] {
            order.append("tick");
            if (++ticks == 5) form.BitBtn1->click();
        });
        onFirstStatus(form, QString(), [&] {
            order.append("iterations");
            timer.start();
        });
        QObject::connect(form.bbar, &QStatusBar::messageChanged, &form, [&](const QString& text) {
            if (text == "stopped by the user") order.append("stopped");
        });

        QVERIFY(window.run());
        timer.stop();

        QVERIFY2(answerer.seen().isEmpty(), qPrintable(answerer.seen().value(0).texts.join('\n')));
        QCOMPARE(window.status(), QString("stopped by the user"));
        const int first = int(order.indexOf("iterations"));
        const int stopped = int(order.indexOf("stopped"));
        QVERIFY2(first == 0 && stopped > first, qPrintable(order.join(' ')));
        QVERIFY2(order.mid(first + 1, stopped - first - 1).count("tick") >= 5, qPrintable(order.join(' ')));
        QVERIFY(lastLoggedPass() < orvane::maxIterations);
    }

    // Closing the window during a run stops the run and waits for its
    // thread before the window goes: computing, or held by Pause. No box
    // tells of the stop; a run from the command line ends the program with
    // the status of a run without solution.
    void closingDuringARun_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("commandLine");
        QTest::newRow("computing") << false << false;
        QTest::newRow("paused") << true << false;
        QTest::newRow("computing, command line") << false << true;
    }

    void closingDuringARun()
    {
        QFETCH(bool, paused);
        QFETCH(bool, commandLine);
        uitest::TestDirectory directory;
        uitest::writeLongStudyArea();
        Window window(commandLine ? std::vector<std::string>{"demand.in1", "region.fil"} : std::vector<std::string>{});
        TForm1& form = window.form;
        QSignalSpy programEnd(&form, &TForm1::programEnd);
        ModalAnswerer answerer;
        bool closed = false;
        bool runningWhenClosed = false;
        const auto close = [&] {
            runningWhenClosed = form.running();
            closed = form.close();
        };
        if (paused) {
            onFirstStatus(form, QString(), [&] { form.pausebutton->click(); });
            answerer.answer("Continue", [&] {
                if (!closed && !pauseBoxOpen(form)) return false;
                if (form.runHeld() && !closed) close();
                return true;
            });
        } else {
            onFirstStatus(form, QString(), close);
        }

        form.show();
        if (commandLine)
            form.activateWindow();
        else
            window.selectStudyArea();
        if (!commandLine) form.Button1->click();
        QVERIFY(QTest::qWaitFor([&] { return closed; }, 60000));

        QVERIFY(runningWhenClosed);
        QVERIFY(!form.isVisible());
        QVERIFY(!form.running());
        QVERIFY(!form.runHeld());
        QVERIFY(!form.pausebox->isVisible());
        // The run's thread is over: its log is closed on the stop.
        QVERIFY(endsWith(readFile(inRun("log.fil")), "\nERROR: no solution; program terminated"));
        QCOMPARE(answerer.seen().size(), paused ? 1 : 0);
        QCOMPARE(programEnd.count(), commandLine ? 1 : 0);
        if (commandLine) QCOMPARE(programEnd.at(0).at(0).toInt(), orvane::exitNoSolution);
        // Nothing of the run lands after the window went.
        const QString status = window.status();
        const int steps = form.PerformanceGraph1->Updates();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(window.status(), status);
        QCOMPARE(form.PerformanceGraph1->Updates(), steps);
    }

    // "Check inputs" shows the table of the check in a box and writes no
    // file; an input error shows in the Error box.
    void checkInputs()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea(false);
        Window window;
        window.selectStudyArea();
        ModalAnswerer answerer;
        answerer.answer("OK");
        answerer.answer("OK");

        window.form.CheckInputs1->trigger();
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Check inputs"));
        const QString table = answerer.seen()[0].texts.join("\n");
        QVERIFY2(table.startsWith("year   type"), qPrintable(table));
        QVERIFY2(table.contains("cannot be met"), qPrintable(table));
        QCOMPARE(window.status(), QString("some year cannot be met"));
        QVERIFY(!QFile::exists("log.fil"));
        QVERIFY(noRunFolder());
        QVERIFY(!window.form.running());

        QVERIFY(QFile::remove("allow.txt"));
        window.form.CheckInputs1->trigger();
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].title, QString("Error"));
        QVERIFY2(answerer.seen()[1].texts.join("\n").contains("allow.txt"),
                 qPrintable(answerer.seen()[1].texts.join("\n")));
        QVERIFY(!QFile::exists("log.fil"));
        QVERIFY(noRunFolder());
    }

    // A warning of the run stays at the right of the status bar.
    void warningsShowInTheStatusBar()
    {
        Window window;
        WindowFrontend observer(window.form);
        observer.runStarted();
        observer.warning("year 2001: demand for type 1 9 ha exceeds the 6 ha that may hold it");
        observer.warning("year 2001: second");
        QCOMPARE(window.form.warninglabel->text(), QString("year 2001: second"));
        QCOMPARE(window.form.warninglabel->toolTip(),
                 QString("year 2001: demand for type 1 9 ha exceeds the 6 ha that may hold it\nyear 2001: second"));
    }

    // The events of a run, told to the window directly, land on its
    // controls: the Stop button, the status texts, the chart's red year mark
    // and yellow convergence line, the track bar, the mark of the largest
    // deviation, the year bar, and the controls of the end.
    void runEventsLandOnTheControls()
    {
        uitest::TestDirectory directory;
        Window window;
        TForm1& form = window.form;
        form.show();
        form.pausebutton->show(); // as a run shows it when it starts
        WindowFrontend observer(form);
        const TPerformanceGraph& chart = *form.PerformanceGraph1;
        const QRgb red = QColor(255, 0, 0).rgb();
        const QRgb yellow = QColor(255, 255, 0).rgb();

        form.YearBar->setValue(40);
        form.PerformanceGraph1->DataPoint(Qt::yellow, 50); // from an earlier run
        form.PerformanceGraph1->Update();
        observer.runStarted();
        QVERIFY(form.BitBtn1->isVisible());
        QVERIFY(form.pausebutton->isVisible());
        QCOMPARE(form.YearBar->value(), 0);
        QCOMPARE(chart.Updates(), 0);

        observer.loading();
        QCOMPARE(window.status(), QString("Loading..."));
        QVERIFY(!form.PerformanceGraph1->isVisible());
        observer.inputsLoaded();
        QVERIFY(form.PerformanceGraph1->isVisible());

        const orvane::YearOfRun year{1, 4, 2001};
        observer.yearStarted(year);
        QCOMPARE(window.status(), QString("Updating input information..."));
        QCOMPARE(chart.Updates(), 1);
        QCOMPARE(chart.LatestStep().size(), std::size_t(1));
        QCOMPARE(chart.LatestStep()[0].colour, red);
        QCOMPARE(chart.LatestStep()[0].value, 100.0);
        QCOMPARE(chart.LabelsInView(), QStringList{"2001"});

        observer.computingSuitability(year, 28);
        QCOMPARE(form.Iterbar->Position(), 28);
        QCOMPARE(window.status(), QString("Calculating preference maps...."));

        struct Display {
            int iteration;
            int indicator;
            bool onlyLargestAbove;
        };
        int steps = chart.Updates();
        for (const Display& d : {Display{30, 12, false}, Display{60, 7, true}, Display{90, 0, false}}) {
            orvane::IterationProgress progress;
            progress.year = year;
            progress.iteration = d.iteration;
            progress.convergenceIndicator = d.indicator;
            progress.onlyLargestDeviationAbove = d.onlyLargestAbove;
            observer.iterationProgress(progress);
            QCOMPARE(window.status(), QString("year 2001, iteration %1").arg(d.iteration));
            QCOMPARE(form.maxdevlabel->isVisible(), d.onlyLargestAbove);
            QCOMPARE(form.Iterbar->SelEnd(), d.indicator);
            QCOMPARE(chart.Updates(), ++steps);
            QCOMPARE(chart.LatestStep().size(), std::size_t(1));
            QCOMPARE(chart.LatestStep()[0].colour, yellow);
            QCOMPARE(chart.LatestStep()[0].value, d.indicator + 1.0);
        }
        QCOMPARE(form.Iterbar->Position(), 28);

        // The year ends at a count that no display showed.
        observer.yearAccepted({year, 97, 25});
        QCOMPARE(form.YearBar->value(), 25);
        QCOMPARE(window.status(), QString("year 2001, iteration 97"));

        form.maxdevlabel->show();
        observer.runFinished(true);
        QVERIFY(form.Button4->isVisible());
        QVERIFY(form.Image3->isVisible());
        for (QWidget* hidden : QList<QWidget*>{form.pausebutton, form.BitBtn1, form.maxdevlabel})
            QVERIFY(!hidden->isVisible());
        QVERIFY(form.PerformanceGraph1->isVisible());
        // Without autonomous change the mark is left as the start of the run set it.
        form.Image3->hide();
        observer.runFinished(false);
        QVERIFY(!form.Image3->isVisible());
        QCOMPARE(window.status(), QString("year 2001, iteration 97"));
    }

    // Stop and Pause act at the run's checkpoints, on the run's thread: a
    // paused checkpoint waits (and the window hears so) until Continue or
    // Stop; a stop counts once, at the first checkpoint after it. A thread
    // of the test plays the run.
    void checkpointsOfTheRunsThread_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("stop"); // released by Stop rather than Continue
        QTest::newRow("not paused") << false << false;
        QTest::newRow("not paused, stop") << false << true;
        QTest::newRow("paused, Continue") << true << false;
        QTest::newRow("paused, Stop") << true << true;
    }

    void checkpointsOfTheRunsThread()
    {
        QFETCH(bool, paused);
        QFETCH(bool, stop);
        uitest::TestDirectory directory;
        Window window;
        WindowFrontend frontend(window.form);
        WindowRun run(frontend);
        orvane::RunObserver& observer = run.observer();
        QSignalSpy held(&run, &WindowRun::heldChanged);

        if (paused) run.pause();
        if (stop && !paused) run.requestStop();
        std::atomic<bool> passed{false};
        std::atomic<bool> stopTaken{false};
        std::thread checkpoint([&] {
            observer.holdWhilePaused();
            passed = true;
            stopTaken = observer.stopRequested();
        });
        // A failed check leaves no thread behind: the stop lets it go.
        const std::unique_ptr<std::thread, std::function<void(std::thread*)>> joined(&checkpoint, [&](std::thread* t) {
            if (!t->joinable()) return;
            run.requestStop();
            t->join();
        });
        if (paused) {
            QTRY_VERIFY_WITH_TIMEOUT(run.held(), 10000);
            // Told before it waits, and nothing lets it go yet.
            QVERIFY(!passed);
            if (stop)
                run.requestStop();
            else
                run.resume();
        }
        checkpoint.join();

        QVERIFY(passed);
        QCOMPARE(bool(stopTaken), stop);
        // Taken once: the next checkpoint finds no stop.
        QVERIFY(!observer.stopRequested());
        QTRY_VERIFY_WITH_TIMEOUT(!run.held(), 10000);
        QCOMPARE(held.count(), paused ? 2 : 0);
    }

    // The events of the run's thread reach the controls in the order the
    // run made them, with what they told when made: the run changes its
    // data right after each event.
    void eventsCrossToTheWindowInOrder()
    {
        uitest::TestDirectory directory;
        Window window;
        TForm1& form = window.form;
        form.show();
        WindowFrontend frontend(form);
        WindowRun run(frontend);
        orvane::RunObserver& observer = run.observer();
        QStringList statuses;
        QObject::connect(form.bbar, &QStatusBar::messageChanged, &form,
                         [&](const QString& text) { statuses.append(text); });

        std::thread events([&] {
            observer.runStarted();
            observer.loading();
            observer.inputsLoaded();
            orvane::YearOfRun year{1, 2, 2001};
            observer.yearStarted(year);
            orvane::IterationProgress progress;
            progress.year = year;
            for (int iteration : {30, 60, 90}) {
                progress.iteration = iteration;
                progress.convergenceIndicator = iteration / 10;
                observer.iterationProgress(progress);
            }
            progress.iteration = 0;
            progress.convergenceIndicator = 0;
            std::string warning = "year 2001: a warning";
            observer.warning(warning);
            warning = "changed after it was told";
            orvane::YearAccepted accepted{year, 97, 50};
            observer.yearAccepted(accepted);
            accepted.iterations = 0;
        });
        events.join();
        // Nothing lands before the window's thread takes it.
        QVERIFY(statuses.isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(form.YearBar->value(), 50, 10000);
        QCOMPARE(statuses, (QStringList{"Loading...", "Updating input information...", "year 2001, iteration 30",
                                        "year 2001, iteration 60", "year 2001, iteration 90",
                                        "year 2001, iteration 97"}));
        QCOMPARE(form.Iterbar->SelEnd(), 9);
        QCOMPARE(form.PerformanceGraph1->Updates(), 4);
        QCOMPARE(form.warninglabel->text(), QString("year 2001: a warning"));
    }

    // The endings of a run that the window tells apart: the influence maps
    // end with the Finished box and a status naming the maps; a run from the
    // command line ends the program (a year without solution there leaves
    // its report file and shows no box); a run the user started leaves the
    // window open, and its Error box names the report file.
    void endingsOfARun_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("influenceOnly");
        QTest::addColumn<QString>("box"); // title of the box shown, empty: none
        QTest::addColumn<int>("exitStatus"); // -1: the program goes on
        QTest::addColumn<bool>("report");

        QTest::newRow("influence maps only") << QStringList() << true << "Finished" << -1 << false;
        QTest::newRow("influence maps only, command line")
            << QStringList{"demand.in1", "region.fil"} << true << "Finished" << orvane::exitNormal << false;
        QTest::newRow("no solution, command line")
            << QStringList{"demand.in1", "region.fil"} << false << QString() << orvane::exitNoSolution << true;
        QTest::newRow("no solution, one argument") << QStringList{"demand.in1"} << false << "Error" << -1 << true;
    }

    void endingsOfARun()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, influenceOnly);
        QFETCH(QString, box);
        QFETCH(int, exitStatus);
        QFETCH(bool, report);

        uitest::TestDirectory directory;
        uitest::writeStudyArea(influenceOnly);
        if (influenceOnly) {
            QByteArray main1 = readFile("main.1");
            QVERIFY(main1.contains("1 5\n0\n"));
            main1.replace("1 5\n0\n", "1 5\n2\n");
            writeFile("main.1", main1);
            writeFile("neighmat.txt", "0.5 0.5\n0 1\n0 1\n");
            writeFile("alloc2.reg", "0 0.0 0\n1 0.0 0\n");
        }
        std::vector<std::string> commandLine;
        for (const QString& argument : arguments)
            commandLine.push_back(argument.toStdString());
        Window window(commandLine);
        TForm1& form = window.form;
        if (arguments.size() < 2) window.selectStudyArea();
        QSignalSpy programEnd(&form, &TForm1::programEnd);
        ModalAnswerer answerer;
        if (!box.isEmpty()) answerer.answer("OK");

        form.Button1Click(nullptr);
        QVERIFY(window.waitForTheRun());

        QCOMPARE(answerer.seen().size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) QCOMPARE(answerer.seen()[0].title, box);
        if (exitStatus < 0) {
            QCOMPARE(programEnd.count(), 0);
        } else {
            QCOMPARE(programEnd.count(), 1);
            QCOMPARE(programEnd.at(0).at(0).toInt(), exitStatus);
        }
        const QStringList reports = QDir(latestRun()).entryList({"error*.txt"}, QDir::Files);
        QCOMPARE(!reports.isEmpty(), report);
        if (report && box == "Error")
            QVERIFY2(answerer.seen()[0].texts.join(' ').contains(reports.front()),
                     qPrintable(answerer.seen()[0].texts.join(' ')));
        if (influenceOnly) {
            QCOMPARE(window.status(), QString("Neighbourhood influence maps written: infl_0.0 … infl_1.0"));
            QVERIFY(QFile::exists(inRun("infl_0.0")) && QFile::exists(inRun("infl_1.0")));
        }
        QVERIFY(!form.running());
    }

    // The probability-map modes end with a full year bar and a status that
    // names the maps written, which are on disk.
    void probabilityMapModes_data()
    {
        QTest::addColumn<QString>("mode"); // c calculate, p prepare
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("maps");
        QTest::newRow("calculate") << "c" << "Probability maps written: prob1_0.1 … prob1_1.1, the suitability of 2001"
                                   << QStringList{"prob1_0.1", "prob1_1.1"};
        QTest::newRow("prepare")
            << "p" << "Probability maps without the neighbourhood written: prob1_0.1 … prob1_1.2, years 2001 to 2002"
            << QStringList{"prob1_0.1", "prob1_1.1", "prob1_0.2", "prob1_1.2"};
    }

    void probabilityMapModes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, status);
        QFETCH(QStringList, maps);
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        // Maps are prepared for the land use of each year, which a
        // simulation made before.
        if (mode == "p")
            for (const char* map : {"cov_all.1", "cov_all.2"}) writeFile(map, readFile("cov_all.0"));
        Window window;
        TForm1& form = window.form;
        form.show();
        window.selectStudyArea();
        (mode == "c" ? form.calcprob1 : form.prepprob1)->trigger();
        ModalAnswerer answerer;
        answerer.answer("OK");

        QVERIFY(window.run());

        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY2(answerer.seen()[0].title == "Finished", qPrintable(answerer.seen()[0].texts.join(' ')));
        QCOMPARE(window.status(), status);
        QCOMPARE(form.YearBar->value(), 100);
        for (const QString& map : maps) QVERIFY2(QFile::exists(inRun(map)), qPrintable(map));
        QVERIFY(!form.pausebutton->isVisible());
    }

    // Two arguments start the run on the first activation, without a click,
    // and the program is to end when it is done: no Finished box.
    void commandLineRunStartsOnActivation()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        Window window({"demand.in1", "region.fil"});
        TForm1& form = window.form;
        QSignalSpy programEnd(&form, &TForm1::programEnd);
        int loadings = 0;
        QObject::connect(form.bbar, &QStatusBar::messageChanged, &form, [&](const QString& text) {
            if (text == "Loading...") ++loadings;
        });
        ModalAnswerer answerer;

        form.show();
        form.activateWindow();
        QVERIFY(programEnd.wait(60000));

        QCOMPARE(programEnd.at(0).at(0).toInt(), orvane::exitNormal);
        QVERIFY(answerer.seen().isEmpty());
        const orvane::RunResult record = orvane::openRun(latestRun().toStdString());
        QCOMPARE(record.demand, std::string("demand.in1"));
        QCOMPARE(record.region, std::string("region.fil"));
        QVERIFY(readFile(inRun("log.fil")).contains("-- End of simulation at:"));

        // Another activation starts no second run.
        QEvent activation(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&form, &activation);
        QTest::qWait(20);
        QCOMPARE(loadings, 1);
        QCOMPARE(programEnd.count(), 1);
    }

    void oneArgumentWaitsForTheUser()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        Window window({"demand.in1"});
        window.form.show();
        window.form.activateWindow();
        QEvent activation(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&window.form, &activation);
        QTest::qWait(20);
        QCOMPARE(window.status(), QString("Welcome....."));
        QVERIFY(!QFile::exists("log.fil"));
        QVERIFY(noRunFolder());
    }

    // Help opens the bundled manual in a browser of the window, whatever the
    // working folder holds.
    void help()
    {
        uitest::TestDirectory directory;
        Window window;
        ModalAnswerer answerer;
        window.form.Help2->trigger();
        QVERIFY(window.form.helpWindow && window.form.helpWindow->isVisible());
        // The page shown is one that exists: the built manual's page on
        // the window when the build has it, else the compiled-in one.
        const QUrl shown = window.form.helpBrowser->source();
        const QString built = QDir(ORVANE_BUILT_MANUAL).filePath("reference/window.html");
        if (QFileInfo(built).isFile())
            QCOMPARE(shown, QUrl::fromLocalFile(QFileInfo(built).absoluteFilePath()));
        else
            QCOMPARE(shown, QUrl("qrc:/manual/index.html"));
        QVERIFY(shown.isLocalFile() ? QFileInfo(shown.toLocalFile()).isFile() : QFile::exists(":/manual/index.html"));
        const QString manual = window.form.helpBrowser->toPlainText();
        for (const char* topic : {"Area restrictions", "Demand scenario", "Open folder", "landarea.txt", "log.fil",
                                  "allow.txt", "types.csv", "Convergence"})
            QVERIFY2(manual.contains(topic), topic);
        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(window.status(), QString("Welcome....."));
    }

    // Help's page: the installed manual's page on the window, else the
    // built one's, else the compiled-in page; a manual's folder without
    // that page is passed over.
    void manualPageFound_data()
    {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QString>("expected");
        const QString page = "reference/window.html";
        QTest::newRow("installed and built")
            << QStringList{"share/html/" + page, "built/" + page} << "share/html/" + page;
        QTest::newRow("built alone") << QStringList{"built/" + page} << "built/" + page;
        QTest::newRow("installed alone") << QStringList{"share/html/" + page} << "share/html/" + page;
        QTest::newRow("installed without the page")
            << QStringList{"share/html/index.html", "built/" + page} << "built/" + page;
        QTest::newRow("neither") << QStringList{"share/html/index.html"} << "qrc:/manual/index.html";
    }

    void manualPageFound()
    {
        QFETCH(QStringList, pages);
        QFETCH(QString, expected);
        uitest::TestDirectory directory;
        QDir().mkpath("bin");
        for (const QString& page : pages) {
            QDir().mkpath(QFileInfo(page).path());
            writeFile(page, "<html><body>manual</body></html>\n");
        }
        const QUrl found =
            manualPage(QDir::current().filePath("bin"), "../share/html", QDir::current().filePath("built"));
        if (expected.startsWith("qrc:"))
            QCOMPARE(found, QUrl(expected));
        else
            QCOMPARE(found, QUrl::fromLocalFile(QDir::current().absoluteFilePath(expected)));
    }

    // The window resizes with its contents, and the log viewer is large and
    // set in a fixed-pitch font.
    void resizableWithALargeLogViewer()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        writeFile("log.fil", "1\t  6.0\t  6.0\t*\t0.000\t0.000\t*\t0.00\t0.00\n");
        Window window;
        TForm1& form = window.form;
        form.show();
        QVERIFY(form.minimumSize() != form.maximumSize());
        form.resize(1300, 900);
        QCOMPARE(form.size(), QSize(1300, 900));
        const int listHeight = form.FileListBox1->height();
        form.resize(1000, 680);
        QVERIFY(form.FileListBox1->height() < listHeight);

        form.Button4->show();
        form.Button4->click();
        QVERIFY(form.RichEdit1->isVisible());
        QVERIFY2(form.RichEdit1->width() >= 500 && form.RichEdit1->height() >= 250,
                 qPrintable(QString("%1 x %2").arg(form.RichEdit1->width()).arg(form.RichEdit1->height())));
        // Every character of the log takes one width, whatever the font says
        // of itself.
        const QFontMetrics metrics(form.RichEdit1->font());
        const int width = metrics.horizontalAdvance('i');
        QVERIFY(width > 0);
        for (const char c : {'W', 'm', '0', '.', ' '}) QCOMPARE(metrics.horizontalAdvance(QLatin1Char(c)), width);
        QVERIFY(form.EditorTitle->text().contains("log.fil"));
    }

    // A preferred font whose characters have different widths gives way to
    // one whose characters all have one width, in the same size.
    void monospaceFontOfOneWidth()
    {
        QFont proportional;
        for (const QString& family : QFontDatabase::families()) {
            QFont candidate(family, 11);
            const QFontMetrics metrics(candidate);
            if (metrics.horizontalAdvance('i') != metrics.horizontalAdvance('W')) {
                proportional = candidate;
                break;
            }
        }
        if (proportional.family().isEmpty()) QSKIP("no font on this machine has characters of different widths");
        QVERIFY(!hasOneWidth(proportional));

        const QFont chosen = monospaceFont(proportional);
        const QFontMetrics metrics(chosen);
        const int width = metrics.horizontalAdvance('i');
        QVERIFY(width > 0);
        for (const char c : {'W', 'm', '0', '.', ' '}) QCOMPARE(metrics.horizontalAdvance(QLatin1Char(c)), width);
        QCOMPARE(chosen.pointSize(), 11);
        QVERIFY(hasOneWidth(monospaceFont()));
    }

    // File ▸ Open folder: the lists show the other folder's files and the
    // title names it; during a run the item is disabled and a call refused.
    void openFolder()
    {
        uitest::TestDirectory directory;
        QVERIFY(QDir().mkdir("other"));
        writeFile("other/demand.in7", "0\n1\n");
        writeFile("other/region.fil", "0\n");
        writeFile("demand.in1", "0\n1\n");
        Window window;
        TForm1& form = window.form;
        QCOMPARE(form.FileListBox2->count(), 1);
        const QString other = QDir("other").absolutePath();
        WindowFrontend(form).warning("year 2001: a warning of the first folder");

        const QString here = QDir::currentPath();
        QCOMPARE(form.studyFolder(), here);

        QVERIFY(form.openFolder(other));

        // The warnings were of the first folder's inputs.
        QCOMPARE(form.warninglabel->text(), QString());
        QCOMPARE(form.warninglabel->toolTip(), QString());

        // The other folder is the study folder; the working directory stays.
        QCOMPARE(form.studyFolder(), other);
        QCOMPARE(QDir::currentPath(), here);
        QCOMPARE(form.windowTitle(), "Orvane — " + other);
        QCOMPARE(form.FileListBox2->item(0)->text(), QString("demand.in7"));
        QCOMPARE(form.FileListBox2->count(), 1);
        QCOMPARE(form.FileListBox1->item(0)->text(), QString("region.fil"));
        ModalAnswerer answerer;
        answerer.answer("OK");
        QVERIFY(!form.openFolder("no such folder"));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(form.studyFolder(), other);
        QCOMPARE(QDir::currentPath(), here);
    }

    // A window opened on a folder while the working directory is another
    // one, which holds files of the same names, lists, edits, checks, runs
    // and shows the results of the folder it opened, and leaves the working
    // directory where it was.
    void worksOnTheFolderItOpens()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        writeFile("types.csv", "code,name,colour\n0,open,#ffff00\n1,wood,#008000\n");
        const QString study = QDir::currentPath();
        QVERIFY(QDir().mkdir("elsewhere"));
        // Files that a window reading the working directory would take.
        writeFile("elsewhere/demand.in9", "2\n1 1\n");
        writeFile("elsewhere/region9.fil", "0\n");
        writeFile("elsewhere/main.1", "3\n"); // three land-use types, where the study has two
        writeFile("elsewhere/alloc1.reg", "not the study's alloc1.reg\n");
        // TestDirectory restores the working directory of the test program.
        QVERIFY(QDir::setCurrent("elsewhere"));
        const QString here = QDir::currentPath();

        Window window;
        TForm1& form = window.form;
        form.show();
        // Started without a folder, the window's study is the working directory.
        QCOMPARE(form.studyFolder(), here);
        QCOMPARE(form.FileListBox2->item(0)->text(), QString("demand.in9"));

        QVERIFY(form.openFolder(study));
        QCOMPARE(QDir::currentPath(), here);
        QCOMPARE(form.windowTitle(), "Orvane — " + study);
        QCOMPARE(form.FileListBox2->count(), 1);
        QCOMPARE(form.FileListBox2->item(0)->text(), QString("demand.in1"));
        QCOMPARE(form.FileListBox1->count(), 1);
        QCOMPARE(form.FileListBox1->item(0)->text(), QString("region.fil"));

        // The editor reads and writes the study's file, named by its name.
        const QString regression = QDir(study).filePath("alloc1.reg");
        const QString original = QString::fromLocal8Bit(readFile(regression)).trimmed();
        form.Regressionresults1->trigger();
        QCOMPARE(form.RichEdit1->toPlainText(), original);
        QVERIFY(form.EditorTitle->text().contains("<b>alloc1.reg</b>"));
        QString spaced = original;
        spaced.replace(' ', "  ");
        form.RichEdit1->setPlainText(spaced);
        form.SaveButton->click();
        QCOMPARE(readFile(regression), (spaced + "\n").toLocal8Bit());
        QCOMPARE(readFile("alloc1.reg"), QByteArray("not the study's alloc1.reg\n"));
        // The change matrix is a grid of the types of the study's main.1,
        // named after its types.csv.
        form.ChangeMatrix1->trigger();
        QVERIFY(form.ChangeGrid->isVisible());
        QCOMPARE(form.ChangeGrid->rowCount(), 2);
        QCOMPARE(form.ChangeGrid->verticalHeaderItem(1)->text(), QString("from 1 wood"));
        form.CancelButton->click();

        window.selectStudyArea();
        ModalAnswerer answerer;
        answerer.answer("OK");
        form.CheckInputs1->trigger();
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Check inputs"));
        QCOMPARE(window.status(), QString("every year can be met"));
        QCOMPARE(QDir::currentPath(), here);

        answerer.answer("OK");
        QVERIFY(window.run());
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].title, QString("Finished"));
        QCOMPARE(QDir::currentPath(), here);
        // The run's folder is under the study's runs/.
        const QStringList made = QDir(QDir(study).filePath("runs")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(made.size(), 1);
        const QString run = QDir(study).filePath("runs/" + made.front());
        for (const char* written : {"cov_all.2", "log.fil", "run.json"}) {
            QVERIFY2(QFile::exists(QDir(run).filePath(written)), written);
            QVERIFY2(!QFile::exists(QDir(study).filePath(written)), written);
            QVERIFY2(!QFile::exists(written), written);
        }
        QVERIFY(!QFileInfo::exists("runs"));
        // The results view opens on the study's run.
        QVERIFY(form.resultsWindow());
        QCOMPARE(form.resultsWindow()->results().folder(), run);
        QCOMPARE(form.resultsWindow()->year(), 2);
        form.resultsWindow()->close();
        form.ShowResults1->trigger();
        QVERIFY(form.resultsWindow());
        QCOMPARE(form.resultsWindow()->results().folder(), run);

        // The log viewer shows the run's log, named in the study folder.
        form.Button4->click();
        QCOMPARE(form.editFile(), "runs/" + made.front() + "/log.fil");
        QCOMPARE(form.RichEdit1->toPlainText() + "\n", QString::fromLocal8Bit(readFile(QDir(run).filePath("log.fil"))));
        QCOMPARE(QDir::currentPath(), here);
    }

    void openFolderWaitsForTheRun()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        QVERIFY(QDir().mkdir("other"));
        const QString here = QDir::currentPath();
        Window window;
        TForm1& form = window.form;
        form.setResultsAtEnd(false);
        form.show();
        window.selectStudyArea();
        bool refused = false;
        onFirstStatus(form, "Loading...", [&] {
            refused = !form.OpenFolder1->isEnabled() && !form.openFolder(QDir("other").absolutePath());
        });
        ModalAnswerer answerer;
        answerer.answer("OK");
        QVERIFY(window.run());
        QVERIFY(refused);
        QCOMPARE(QDir::currentPath(), here);
        QVERIFY(form.OpenFolder1->isEnabled());
    }

    void about()
    {
        uitest::TestDirectory directory;
        Window window;
        ModalAnswerer answerer;
        answerer.answer("OK");
        window.form.About1->trigger();
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("About Orvane"));
        QVERIFY(answerer.seen()[0].texts.contains("Version Orvane 2.0"));
    }

};

ORVANE_UI_TEST(MainWindowTest);

// The editor of the input files and the viewer of the log.
class InputEditorTest : public QObject {
    Q_OBJECT

private slots:
    void loadsEachInputFile_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("file");
        QTest::newRow("main parameters") << "Main parameters" << "main.1";
        QTest::newRow("regression results") << "Regression results" << "alloc1.reg";
        QTest::newRow("change matrix") << "Change matrix" << "allow.txt";
        QTest::newRow("neighbourhood settings") << "Neighborhood settings" << "neighmat.txt";
        QTest::newRow("neighbourhood results") << "Neighborhood results" << "alloc2.reg";
    }

    void loadsEachInputFile()
    {
        QFETCH(QString, item);
        QFETCH(QString, file);
        uitest::TestDirectory directory;
        for (const char* name : {"main.1", "alloc1.reg", "allow.txt", "neighmat.txt", "alloc2.reg"})
            writeFile(name, QByteArray("text of ") + name + "\nsecond line\n");
        Window window;
        TForm1& form = window.form;
        form.show();

        QAction* action = nullptr;
        for (QAction* candidate : form.In1->actions())
            if (candidate->text() == item) action = candidate;
        QVERIFY(action);
        action->trigger();

        QCOMPARE(form.editFile(), file);
        QCOMPARE(form.RichEdit1->toPlainText(), "text of " + file + "\nsecond line");
        QVERIFY(form.RichEdit1->isVisible());
        QVERIFY(form.SaveButton->isVisible());
        QVERIFY(form.CancelButton->isVisible());
        QVERIFY(form.EditorTitle->text().contains(file));
    }

    void saveWritesTheEditedText()
    {
        uitest::TestDirectory directory;
        writeFile("alloc1.reg", "0 0.0 1 1.0 0\r\n1 0.0 0\r\n");
        Window window;
        TForm1& form = window.form;
        form.show();
        form.Button4->show(); // as after a run

        form.Regressionresults1->trigger();
        QCOMPARE(form.RichEdit1->toPlainText(), QString("0 0.0 1 1.0 0\n1 0.0 0"));
        form.RichEdit1->setPlainText("0 0.5 1 1.0 0\n1 0.0 0");
        form.SaveButton->click();

        QCOMPARE(readFile("alloc1.reg"), QByteArray("0 0.5 1 1.0 0\n1 0.0 0\n"));
        QVERIFY(!form.RichEdit1->isVisible());
        QVERIFY(!form.SaveButton->isVisible());
        QVERIFY(!form.CancelButton->isVisible());
        QVERIFY(!form.Button4->isVisible());
        QCOMPARE(window.status(), QString(" "));
    }

    // allow.txt opens as a grid, rows the types a cell has, columns the
    // types it may become, named after types.csv (or "type N"); Save writes
    // the codes back as rows of the matrix.
    void changeMatrixAsALabelledGrid_data()
    {
        QTest::addColumn<QByteArray>("types");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("named") << QByteArray("code,name,colour\n0,open,#ffff00\n1,wood,#008000\n")
                               << QStringList{"from 0 open", "from 1 wood"} << QStringList{"to 0 open", "to 1 wood"};
        QTest::newRow("without types.csv") << QByteArray() << QStringList{"from type 0", "from type 1"}
                                           << QStringList{"to type 0", "to type 1"};
    }

    void changeMatrixAsALabelledGrid()
    {
        QFETCH(QByteArray, types);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, columns);
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        writeFile("allow.txt", "1 1\r\n1012 1\r\n");
        if (!types.isEmpty()) writeFile("types.csv", types);
        Window window;
        TForm1& form = window.form;
        form.show();

        form.ChangeMatrix1->trigger();

        QVERIFY(form.ChangeGrid->isVisible());
        QVERIFY(!form.RichEdit1->isVisible());
        QVERIFY(form.EditorTitle->text().contains("allow.txt"));
        QCOMPARE(form.ChangeGrid->rowCount(), 2);
        QCOMPARE(form.ChangeGrid->columnCount(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(form.ChangeGrid->verticalHeaderItem(i)->text(), rows[i]);
            QCOMPARE(form.ChangeGrid->horizontalHeaderItem(i)->text(), columns[i]);
        }
        QCOMPARE(form.ChangeGrid->item(1, 0)->text(), QString("1012"));
        QVERIFY(!form.editorModified());

        form.ChangeGrid->item(0, 1)->setText("0");
        QVERIFY(form.editorModified());
        form.SaveButton->click();
        QCOMPARE(readFile("allow.txt"), QByteArray("1 0\n1012 1\n"));
        QVERIFY(!form.ChangeGrid->isVisible());
    }

    // A code that is not an integer is refused on Save, naming the cell; the
    // file stays as it was.
    void changeMatrixRefusesAWrongCode()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        Window window;
        TForm1& form = window.form;
        form.show();
        form.ChangeMatrix1->trigger();
        form.ChangeGrid->item(1, 0)->setText("x");
        ModalAnswerer answerer;
        answerer.answer("OK");
        form.SaveButton->click();
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY2(answerer.seen()[0].texts.join(' ').contains("\"x\" from type 1 to type 0"),
                 qPrintable(answerer.seen()[0].texts.join(' ')));
        QCOMPARE(readFile("allow.txt"), QByteArray("1 1\n1 1\n"));
        QVERIFY(form.ChangeGrid->isVisible());
    }

    // Opening another file over edits that are not saved asks first: Cancel
    // keeps the edits, Discard opens the other file.
    void asksBeforeDiscardingEdits()
    {
        uitest::TestDirectory directory;
        writeFile("main.1", "2 1 2 1\n");
        writeFile("alloc1.reg", "0 0.0 0\n");
        Window window;
        TForm1& form = window.form;
        form.show();
        form.Mainparameters1->trigger();
        ModalAnswerer answerer;

        // Unchanged: no question.
        form.Regressionresults1->trigger();
        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(form.editFile(), QString("alloc1.reg"));

        // Typed, as a user would.
        form.RichEdit1->selectAll();
        form.RichEdit1->insertPlainText("0 1.0 0");
        answerer.answer("Cancel");
        form.Mainparameters1->trigger();
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY(answerer.seen()[0].texts.join(' ').contains("alloc1.reg"));
        QCOMPARE(form.editFile(), QString("alloc1.reg"));
        QCOMPARE(form.RichEdit1->toPlainText(), QString("0 1.0 0"));

        answerer.answer("Discard");
        form.Mainparameters1->trigger();
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(form.editFile(), QString("main.1"));
        QCOMPARE(form.RichEdit1->toPlainText(), QString("2 1 2 1"));
        QCOMPARE(readFile("alloc1.reg"), QByteArray("0 0.0 0\n"));
    }

    // Edits not saved are asked about before they would be lost: on
    // opening another file, on closing the window and on the editor's
    // Cancel. Save writes them, Discard drops them, Cancel keeps them.
    void editsAreAskedAbout_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("kept"); // the editor open with the edits
        for (const char* step : {"another file", "closing the window", "Cancel of the editor"}) {
            QTest::addRow("%s, Save", step) << step << "Save" << true << false;
            QTest::addRow("%s, Discard", step) << step << "Discard" << false << false;
            QTest::addRow("%s, Cancel", step) << step << "Cancel" << false << true;
        }
    }

    void editsAreAskedAbout()
    {
        QFETCH(QString, step);
        QFETCH(QString, answer);
        QFETCH(bool, saved);
        QFETCH(bool, kept);
        uitest::TestDirectory directory;
        writeFile("main.1", "2 1 2 1\n");
        writeFile("alloc1.reg", "0 0.0 0\n");
        Window window;
        TForm1& form = window.form;
        form.show();
        form.Mainparameters1->trigger();
        form.RichEdit1->selectAll();
        form.RichEdit1->insertPlainText("2 1 2 2");
        ModalAnswerer answerer;
        answerer.answer(answer);

        if (step == "another file")
            form.Regressionresults1->trigger();
        else if (step == "closing the window")
            form.close();
        else
            form.CancelButton->click();

        QCOMPARE(answerer.seen().size(), 1);
        const ModalAnswerer::Seen& question = answerer.seen()[0];
        QVERIFY2(question.texts.join(' ').contains("main.1"), qPrintable(question.texts.join(' ')));
        for (const char* button : {"Save", "Discard", "Cancel"})
            QVERIFY2(question.buttons.contains(button), qPrintable(question.buttons.join('|')));
        QCOMPARE(readFile("main.1"), QByteArray(saved ? "2 1 2 2\n" : "2 1 2 1\n"));
        if (kept) {
            QVERIFY(form.isVisible());
            QVERIFY(form.RichEdit1->isVisible());
            QCOMPARE(form.editFile(), QString("main.1"));
            QCOMPARE(form.RichEdit1->toPlainText(), QString("2 1 2 2"));
            QVERIFY(form.editorModified());
        } else if (step == "another file") {
            QCOMPARE(form.editFile(), QString("alloc1.reg"));
            QCOMPARE(form.RichEdit1->toPlainText(), QString("0 0.0 0"));
        } else if (step == "closing the window") {
            QVERIFY(!form.isVisible());
        } else {
            QVERIFY(!form.RichEdit1->isVisible());
            QVERIFY(!form.editorModified());
        }
    }

    // Run with edits not saved asks first: Save writes them and the run
    // reads them, Discard closes the editor and the run reads the file as
    // it was, Cancel keeps the edits and starts no run. The edit ends the
    // study a year earlier.
    void runAsksAboutEdits_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Save") << "Save" << true << true;
        QTest::newRow("Discard") << "Discard" << true << false;
        QTest::newRow("Cancel") << "Cancel" << false << false;
    }

    void runAsksAboutEdits()
    {
        QFETCH(QString, answer);
        QFETCH(bool, runs);
        QFETCH(bool, saved);
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        Window window;
        TForm1& form = window.form;
        form.setResultsAtEnd(false);
        form.show();
        window.selectStudyArea();
        form.Mainparameters1->trigger();
        // Edited in the text view of main.1, beside its form.
        QVERIFY(form.MainForm->isVisible());
        QVERIFY(form.toggleEditorView());
        QString edited = form.RichEdit1->toPlainText();
        QVERIFY(edited.contains("2000 2002"));
        edited.replace("2000 2002", "2000 2001");
        form.RichEdit1->selectAll();
        form.RichEdit1->insertPlainText(edited);
        ModalAnswerer answerer;
        answerer.answer(answer);
        if (runs) answerer.answer("OK");

        QVERIFY(window.run());

        QCOMPARE(answerer.seen().size(), runs ? 2 : 1);
        const QString question = answerer.seen()[0].texts.join(' ');
        QVERIFY2(question.contains("main.1") && question.contains("run"), qPrintable(question));
        QCOMPARE(readFile("main.1").contains("2000 2001"), saved);
        if (runs) {
            QCOMPARE(answerer.seen()[1].title, QString("Finished"));
            QVERIFY(QFile::exists(inRun("cov_all.1")));
            QCOMPARE(QFile::exists(inRun("cov_all.2")), !saved);
            QVERIFY(!form.RichEdit1->isVisible());
            QVERIFY(!form.editorModified());
        } else {
            QVERIFY(!QFile::exists("log.fil"));
            QVERIFY(noRunFolder());
        QVERIFY(noRunFolder());
            QVERIFY(form.RichEdit1->isVisible());
            QCOMPARE(form.RichEdit1->toPlainText(), edited);
            QVERIFY(form.editorModified());
            QVERIFY(form.Button1->isEnabled());
        }
    }

    void cancelLeavesTheFile()
    {
        uitest::TestDirectory directory;
        writeFile("main.1", "2 1 2 1\n");
        Window window;
        TForm1& form = window.form;
        form.show();

        form.Mainparameters1->trigger();
        form.RichEdit1->setPlainText("changed");
        form.CancelButton->click();

        QCOMPARE(readFile("main.1"), QByteArray("2 1 2 1\n"));
        QVERIFY(!form.RichEdit1->isVisible());
        QVERIFY(!form.SaveButton->isVisible());
        QVERIFY(!form.CancelButton->isVisible());
    }

    void viewsTheLogAfterARun()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        Window window;
        TForm1& form = window.form;
        form.setResultsAtEnd(false);
        form.show();
        window.selectStudyArea();
        ModalAnswerer answerer;
        answerer.answer("OK");
        QVERIFY(window.run());
        QVERIFY(form.Button4->isVisible());

        form.Button4->click();

        QCOMPARE(form.editFile(), inRun("log.fil"));
        QCOMPARE(form.RichEdit1->toPlainText() + "\n", QString::fromLocal8Bit(readFile(inRun("log.fil"))));
        QVERIFY(form.RichEdit1->isVisible());
        QVERIFY(!form.SaveButton->isVisible());
        QVERIFY(form.CancelButton->isVisible());
    }

    // A missing input file opens empty, says it is new, and Save creates
    // it; a missing allow.txt opens as a grid of the types of main.1, every
    // conversion allowed.
    void createsAMissingFile()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        QVERIFY(QFile::remove("allow.txt"));
        Window window;
        TForm1& form = window.form;
        form.show();

        form.Neighborhoodsettings1->trigger();
        QVERIFY(form.RichEdit1->isVisible());
        QCOMPARE(form.RichEdit1->toPlainText(), QString());
        QVERIFY(form.EditorTitle->text().contains("neighmat.txt"));
        QVERIFY(form.EditorTitle->text().contains("new file"));
        form.RichEdit1->setPlainText("0.5 0.5\n0 1\n0 1");
        form.SaveButton->click();
        QCOMPARE(readFile("neighmat.txt"), QByteArray("0.5 0.5\n0 1\n0 1\n"));

        form.ChangeMatrix1->trigger();
        QVERIFY(form.ChangeGrid->isVisible());
        QVERIFY(form.EditorTitle->text().contains("new file"));
        form.ChangeGrid->item(1, 0)->setText("0");
        form.SaveButton->click();
        QCOMPARE(readFile("allow.txt"), QByteArray("1 1\n0 1\n"));
    }

    // A file that cannot be read: the error is shown and the editor keeps
    // the file it had.
    void failedLoad()
    {
        uitest::TestDirectory directory;
        writeFile("main.1", "2 1 2 1\n");
        QVERIFY(QDir().mkdir("neighmat.txt")); // a folder, which no file read can open
        Window window;
        TForm1& form = window.form;
        form.show();
        form.Mainparameters1->trigger();
        QVERIFY(form.SaveButton->isVisible());

        ModalAnswerer answerer;
        answerer.answer("OK");
        form.Neighborhoodsettings1->trigger();

        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY(answerer.seen()[0].texts.join(' ').contains("neighmat.txt"));
        QCOMPARE(form.editFile(), QString("main.1"));
        QCOMPARE(form.RichEdit1->toPlainText(), QString("2 1 2 1"));
        QVERIFY(form.SaveButton->isVisible());
    }

    // During a run the editor shows but does not change a file.
    void readOnlyDuringARun()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        Window window;
        TForm1& form = window.form;
        form.setResultsAtEnd(false);
        form.show();
        window.selectStudyArea();
        form.Mainparameters1->trigger();
        bool readOnly = false;
        onFirstStatus(form, "Loading...", [&] {
            form.ChangeMatrix1->trigger();
            readOnly = form.ChangeGrid->isVisible() &&
                       form.ChangeGrid->editTriggers() == QAbstractItemView::NoEditTriggers &&
                       !form.SaveButton->isEnabled() && form.EditorTitle->text().contains("read-only");
            form.SaveButton->click();
        });
        ModalAnswerer answerer;
        answerer.answer("OK");
        const QByteArray allow = readFile("allow.txt");
        QVERIFY(window.run());
        QVERIFY(readOnly);
        QCOMPARE(readFile("allow.txt"), allow);
        QVERIFY(form.SaveButton->isEnabled());
        QVERIFY(!form.RichEdit1->isReadOnly());
        QVERIFY(form.ChangeGrid->editTriggers() != QAbstractItemView::NoEditTriggers);
        // The file opened during the run stays the editor's once the run is
        // over.
        QCOMPARE(form.editFile(), QString("allow.txt"));
    }
};

ORVANE_UI_TEST(InputEditorTest);

#include "Main_source_test.moc"
