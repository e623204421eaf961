#include "ui/Main_source.h"

#include "model/Grid.h"
#include "run/RunLock.h"
#include "run/Simulation.h"
#include "ui/FileListBox.h"
#include "ui/PerformanceGraph.h"
#include "ui/TrackBar.h"
#include "ui/UiTestSupport.h"
#include "ui/WindowFrontend.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <unistd.h>

using uitest::ModalAnswerer;
using uitest::readFile;
using uitest::writeFile;

namespace {

// A window over its own model, in a working directory of the test's.
struct Window {
    explicit Window(std::vector<std::string> arguments = {})
        : state(std::make_unique<orvane::ModelState>()), form(*state, std::move(arguments))
    {
    }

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

    std::unique_ptr<orvane::ModelState> state;
    TForm1 form;
};

// Calls fn once, when the status bar first shows text (or, with an empty
// text, a number: the iteration count of a display update).
void onFirstStatus(TForm1& form, const QString& text, std::function<void()> fn)
{
    auto done = std::make_shared<bool>(false);
    QObject::connect(form.bbar, &QStatusBar::messageChanged, &form, [=](const QString& message) {
        bool number = false;
        message.toInt(&number);
        if (*done || !(text.isEmpty() ? number : message == text)) return;
        *done = true;
        fn();
    });
}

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

    RefusedCells() : previous_(orvane::setGridAllocator(refuse)) {}
    ~RefusedCells() { orvane::setGridAllocator(previous_); }
    RefusedCells(const RefusedCells&) = delete;
    RefusedCells& operator=(const RefusedCells&) = delete;

private:
    static void* refuse(std::size_t, std::size_t) { throw std::runtime_error(message); }

    orvane::GridAllocator previous_;
};

} // namespace

// Takes the place of the desktop's viewer.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened.append(url.toLocalFile()); }
};

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startsIdle()
    {
        uitest::TestDirectory directory;
        Window window;
        window.form.show();
        TForm1& form = window.form;
        QCOMPARE(form.windowTitle(), QString("Orvane"));
        QCOMPARE(window.status(), QString("Welcome....."));
        QVERIFY(form.Button1->isVisible());
        for (QWidget* hidden : QList<QWidget*>{form.pausebutton, form.BitBtn1, form.Button4,
                                                               form.maxdevlabel, form.PerformanceGraph1, form.Image3,
                                                               form.RichEdit1, form.SaveButton, form.CancelButton})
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
        QVERIFY(window.form.pausebutton->isVisible());
        QVERIFY(!window.form.Image3->isVisible());
        QVERIFY(!window.form.BitBtn1->isVisible());

        window.select(window.form.FileListBox2, "demand.in1");
        window.form.Button1->click();
        QCOMPARE(window.status(), QString("select region"));
        QVERIFY(!window.form.BitBtn1->isVisible());
        QVERIFY(!QFile::exists("log.fil"));
        QVERIFY(window.form.Button1->isEnabled());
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
        window.state->metaModelMode = metaFromCommandLine ? 1 : 0;
        for (QChar click : clicks) {
            QAction* item = click == 'c' ? form.calcprob1 : click == 'p' ? form.prepprob1 : form.Metarun1;
            item->trigger();
        }
        const orvane::ModelState& state = *window.state;
        QString flags = QString::number(state.calculateProbabilityMode) +
                        QString::number(state.prepareProbabilityMode) + QString::number(state.metaModelMode);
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
        QVERIFY(window.state->gis.geotiffOutputs);
        QVERIFY(form.GeoTiff1->isChecked());
        QCOMPARE(window.state->metaModelMode, 1);
        QVERIFY(form.Metarun1->isChecked());
        form.Metarun1->trigger();
        QVERIFY(window.state->gis.geotiffOutputs);

        form.show();
        window.selectStudyArea();
        ModalAnswerer answerer;
        answerer.answer("OK");
        form.Button1->click();
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Finished"));
        for (const char* map : {"cov_all.1.tif", "age.1.tif", "age.0.tif"})
            QVERIFY2(QFileInfo::exists(map), map);

        form.GeoTiff1->trigger();
        QVERIFY(!window.state->gis.geotiffOutputs);
        QVERIFY(!form.GeoTiff1->isChecked());
    }

    void fileCheckMenu()
    {
        uitest::TestDirectory directory;
        Window window;
        TForm1& form = window.form;

        form.FileCheckon1->trigger();
        QCOMPARE(window.state->fileCheckEnabled, 1);
        QVERIFY(form.FileCheckon1->isChecked());
        QVERIFY(!form.FileCheckoff1->isChecked());
        // Clicking the checked item again keeps it checked.
        form.FileCheckon1->trigger();
        QVERIFY(form.FileCheckon1->isChecked());

        // A run reads the check mark: with "on" checked the flag stays.
        form.Button1->click();
        QCOMPARE(window.status(), QString("select demand"));
        QCOMPARE(window.state->fileCheckEnabled, 1);

        form.FileCheckoff1->trigger();
        QCOMPARE(window.state->fileCheckEnabled, 0);
        QVERIFY(!form.FileCheckon1->isChecked());
        QVERIFY(form.FileCheckoff1->isChecked());

        // With "off" checked a run clears a flag that a finished check left.
        window.state->fileCheckEnabled = 1;
        form.Button1->click();
        QCOMPARE(window.state->fileCheckEnabled, 0);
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
            QVERIFY(form.FileCheck1->menuAction()->isEnabled());
            QMetaObject::invokeMethod(&form, [&] { form.Button1Click(nullptr); }, Qt::QueuedConnection);
            checkedDuringRun = true;
        });

        form.Button1->click();

        QVERIFY(checkedDuringRun);
        QCOMPARE(loadings, 1);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Finished"));
        QVERIFY(answerer.seen()[0].texts.contains("Calculations finished"));
        QCOMPARE(programEnd.count(), 0);
        QVERIFY(!form.endStatus());

        QCOMPARE(form.YearBar->value(), 100);
        QVERIFY(form.Button4->isVisible());
        for (QWidget* hidden : QList<QWidget*>{form.pausebutton, form.BitBtn1, form.maxdevlabel,
                                                               form.PerformanceGraph1})
            QVERIFY(!hidden->isVisible());
        QVERIFY(form.Button1->isEnabled());
        QVERIFY(form.Mode1->menuAction()->isEnabled());
        // The example's change matrix holds a 1012 code: autonomous change.
        QVERIFY(form.Image3->isVisible());
        // A red mark for each year, and the iterations between them.
        const int years = window.state->endYear - window.state->startYear;
        QVERIFY(years > 1);
        QVERIFY(form.PerformanceGraph1->Updates() > years);
        QVERIFY(readFile("log.fil").contains("-- End of simulation at:"));
        QVERIFY(QFile::exists(QString("cov_all.%1").arg(years)));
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
        form.Button1->click();
        for (const QString& map : maps) first.append(readFile(map));
        form.Button1->click();

        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].title, QString("Finished"));
        for (int i = 0; i < maps.size(); ++i) {
            QVERIFY2(!first[i].isEmpty(), qPrintable(maps[i]));
            QVERIFY2(readFile(maps[i]) == first[i], qPrintable(maps[i]));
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

        form.Button1->click();
        QVERIFY(form.Image3->isVisible());

        QByteArray allow = readFile("allow.txt");
        QVERIFY(allow.contains("1012"));
        allow.replace("1012", "1");
        writeFile("allow.txt", allow);
        form.Button1->click();

        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].title, QString("Finished"));
        QVERIFY(!form.Image3->isVisible());
    }

    // A run that ends with an error: the Error box carries the message as
    // its tool tip and sends the user to log.fil when the log holds it, or
    // shows the message itself when it does not; the program is to end with
    // status 1. The log line comes before the box, the demand file's too.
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
        if (!removed.isEmpty()) QVERIFY(QFile::remove(removed));
        std::vector<std::string> commandLine;
        for (const QString& argument : arguments) commandLine.push_back(argument.toStdString());
        Window window(commandLine);
        TForm1& form = window.form;
        form.show();
        if (arguments.isEmpty()) window.selectStudyArea();
        QSignalSpy programEnd(&form, &TForm1::programEnd);
        ModalAnswerer answerer;
        QByteArray logWhileShown;
        answerer.answer("OK", [&] {
            logWhileShown = readFile("log.fil");
            return false;
        });

        form.Button1Click(nullptr);

        QCOMPARE(answerer.seen().size(), 1);
        const ModalAnswerer::Seen& box = answerer.seen()[0];
        QCOMPARE(box.title, QString("Error"));
        QCOMPARE(box.toolTip, message);
        if (logged) {
            QVERIFY2(box.texts.contains("see log.fil for details"), qPrintable(box.texts.join('|')));
        } else {
            QVERIFY2(box.texts.contains(message), qPrintable(box.texts.join('|')));
            QVERIFY2(!box.texts.join(' ').contains("log.fil"), qPrintable(box.texts.join('|')));
        }
        const QByteArray line = message.toLocal8Bit();
        QCOMPARE(logWhileShown.endsWith(line), loggedBeforeTheBox);
        QCOMPARE(readFile("log.fil").endsWith(line), logged);

        QCOMPARE(programEnd.count(), 1);
        QCOMPARE(programEnd.at(0).at(0).toInt(), orvane::exitFatal);
        QCOMPARE(form.endStatus(), std::optional<int>(orvane::exitFatal));
        QVERIFY(!form.running());
        QVERIFY(!QFile::exists("cov_all.1"));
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
            form.Button1->click();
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

        form.Button1->click();

        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].title, QString("Finished"));
        QVERIFY(readFile("log.fil").contains("-- End of simulation at:"));
        QCOMPARE(programEnd.count(), 0);
    }

    // While another run holds the working directory, Run is refused at once:
    // the Error box names the other process, no log is made, and the program
    // is to end with status 1.
    void runRefusedWhileTheDirectoryIsHeld()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        orvane::RunLock other = orvane::RunLock::take();
        QVERIFY(other.held());
        Window window;
        TForm1& form = window.form;
        form.show();
        window.selectStudyArea();
        QSignalSpy programEnd(&form, &TForm1::programEnd);
        ModalAnswerer answerer;
        answerer.answer("OK");

        form.Button1->click();

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Error"));
        const QString text = answerer.seen()[0].texts.join(' ');
        QVERIFY2(text.contains(QString("process %1").arg(::getpid())), qPrintable(text));
        QVERIFY2(!text.contains("log.fil"), qPrintable(text));
        QCOMPARE(programEnd.count(), 1);
        QCOMPARE(programEnd.at(0).at(0).toInt(), orvane::exitFatal);
        QVERIFY(!QFile::exists("log.fil"));
    }

    // Pause: the run waits inside the modal Pause box until Continue.
    void pause()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        Window window;
        TForm1& form = window.form;
        form.show();
        window.selectStudyArea();

        onFirstStatus(form, "Updating input information...", [&] { clickLater(form.pausebutton); });
        ModalAnswerer answerer;
        int looks = 0;
        int stepsWhenPaused = -1;
        bool runWaited = true;
        answerer.answer("Continue", [&] {
            // Look a few times at the run while the box is open.
            if (stepsWhenPaused < 0) stepsWhenPaused = form.PerformanceGraph1->Updates();
            runWaited = runWaited && form.PerformanceGraph1->Updates() == stepsWhenPaused &&
                        window.status() == "Updating input information..." && !QFile::exists("cov_all.1");
            return ++looks < 5;
        });
        answerer.answer("OK");

        form.Button1->click();

        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[0].title, QString("Pause"));
        QVERIFY(answerer.seen()[0].texts.contains("Calculations paused"));
        QVERIFY(runWaited);
        QCOMPARE(stepsWhenPaused, 1);
        QCOMPARE(answerer.seen()[1].title, QString("Finished"));
        QCOMPARE(form.YearBar->value(), 100);
    }

    // Stop during the iterations ends the run on the no-solution path: the
    // Error box, and the program is to end with status 2. The window leaves
    // the ending of the process to the program's main.
    void stopDuringTheIterations()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea(false);
        Window window;
        TForm1& form = window.form;
        form.show();
        window.selectStudyArea();
        QSignalSpy programEnd(&form, &TForm1::programEnd);

        QString stoppedAt;
        onFirstStatus(form, QString(), [&] {
            stoppedAt = window.status();
            clickLater(form.BitBtn1);
        });
        ModalAnswerer answerer;
        answerer.answer("OK");

        form.Button1->click();

        QVERIFY(!stoppedAt.isEmpty());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Error"));
        // The box shows why the year has no solution, and where it is kept.
        const QString shown = answerer.seen()[0].texts.join("\n");
        QVERIFY2(shown.contains("no solution; program terminated\n\nDiagnosis of year 2001"), qPrintable(shown));
        QVERIFY2(shown.endsWith("see log.fil and diagnosis.txt"), qPrintable(shown));
        QCOMPARE(programEnd.count(), 1);
        QCOMPARE(programEnd.at(0).at(0).toInt(), orvane::exitNoSolution);
        QCOMPARE(form.endStatus(), std::optional<int>(orvane::exitNoSolution));
        // The iterations ended at the display update that handled the stop.
        QCOMPARE(window.status(), stoppedAt);
        QCOMPARE(window.state->iterationCount, orvane::maxIterations);
        QVERIFY(endsWith(readFile("log.fil"), "\nERROR: no solution; program terminated"));
        QVERIFY(!QFile::exists("cov_all.1"));
        QCOMPARE(form.YearBar->value(), 0);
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
        QVERIFY(!window.form.running());

        QVERIFY(QFile::remove("allow.txt"));
        window.form.CheckInputs1->trigger();
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].title, QString("Error"));
        QVERIFY2(answerer.seen()[1].texts.join("\n").contains("allow.txt"),
                 qPrintable(answerer.seen()[1].texts.join("\n")));
        QVERIFY(!QFile::exists("log.fil"));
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
        observer.runStarted();
        QVERIFY(form.BitBtn1->isVisible());
        QCOMPARE(form.YearBar->value(), 0);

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
            QCOMPARE(window.status(), QString::number(d.iteration));
            QCOMPARE(form.maxdevlabel->isVisible(), d.onlyLargestAbove);
            QCOMPARE(form.Iterbar->SelEnd(), d.indicator);
            QCOMPARE(chart.Updates(), ++steps);
            QCOMPARE(chart.LatestStep().size(), std::size_t(1));
            QCOMPARE(chart.LatestStep()[0].colour, yellow);
            QCOMPARE(chart.LatestStep()[0].value, d.indicator + 1.0);
        }
        QCOMPARE(form.Iterbar->Position(), 28);

        observer.yearAccepted({year, 90, 25});
        QCOMPARE(form.YearBar->value(), 25);

        form.maxdevlabel->show();
        observer.runFinished(true);
        QVERIFY(form.Button4->isVisible());
        QVERIFY(form.Image3->isVisible());
        for (QWidget* hidden :
             QList<QWidget*>{form.pausebutton, form.BitBtn1, form.maxdevlabel, form.PerformanceGraph1})
            QVERIFY(!hidden->isVisible());
        // Without autonomous change the mark is left as the start of the run set it.
        form.Image3->hide();
        observer.runFinished(false);
        QVERIFY(!form.Image3->isVisible());
        QCOMPARE(window.status(), QString::number(90));
    }

    // Stop is asked of the window at the run's checkpoints: a click counts
    // once, at the first checkpoint after it.
    void stopIsAskedAtTheCheckpoints()
    {
        uitest::TestDirectory directory;
        Window window;
        TForm1& form = window.form;
        form.show();
        WindowFrontend observer(form);

        QVERIFY(!observer.stopRequested());
        clickLater(form.BitBtn1);
        QVERIFY2(!observer.stopRequested(), "the click waits for the checkpoint");
        observer.holdWhilePaused();
        QVERIFY(observer.stopRequested());
        QVERIFY(!observer.stopRequested());
    }

    // The endings of a run that the window tells apart: the influence maps
    // end the program after the Finished box, also in an interactive run; a
    // year without solution in a run given any argument leaves its report
    // file and shows no box.
    void endingsOfARun_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("influenceOnly");
        QTest::addColumn<QString>("box"); // title of the box shown, empty: none
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<bool>("report");

        QTest::newRow("influence maps only") << QStringList() << true << "Finished" << orvane::exitNormal << false;
        QTest::newRow("no solution, command line")
            << QStringList{"demand.in1", "region.fil"} << false << QString() << orvane::exitNoSolution << true;
        QTest::newRow("no solution, one argument")
            << QStringList{"demand.in1"} << false << QString() << orvane::exitNoSolution << true;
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

        QCOMPARE(answerer.seen().size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) QCOMPARE(answerer.seen()[0].title, box);
        QCOMPARE(programEnd.count(), 1);
        QCOMPARE(programEnd.at(0).at(0).toInt(), exitStatus);
        QCOMPARE(!QDir().entryList({"error*.txt"}, QDir::Files).isEmpty(), report);
        QVERIFY(!form.running());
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
        QCOMPARE(window.state->demandFileName, std::string("demand.in1"));
        QCOMPARE(window.state->regionFileName, std::string("region.fil"));
        QVERIFY(readFile("log.fil").contains("-- End of simulation at:"));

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
    }

    // Help opens orvanehelp.hlp of the working directory; when it is missing
    // a message says so and nothing else changes.
    void help()
    {
        uitest::TestDirectory directory;
        Window window;
        ModalAnswerer answerer;
        answerer.answer("OK");
        window.form.Help2->trigger();
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY(answerer.seen()[0].texts.join(' ').contains("orvanehelp.hlp"));
        QCOMPARE(window.status(), QString("Welcome....."));

        writeFile("orvanehelp.hlp", "help\n");
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        window.form.Help2->trigger();
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(catcher.opened, QStringList({QDir::current().absoluteFilePath("orvanehelp.hlp")}));
        QCOMPARE(answerer.seen().size(), 1);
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

        QCOMPARE(window.state->editFileName, file.toStdString());
        QCOMPARE(form.RichEdit1->toPlainText(), "text of " + file + "\nsecond line");
        QVERIFY(form.RichEdit1->isVisible());
        QVERIFY(form.SaveButton->isVisible());
        QVERIFY(form.CancelButton->isVisible());
    }

    void saveWritesTheEditedText()
    {
        uitest::TestDirectory directory;
        writeFile("allow.txt", "1 1\r\n1 1\r\n");
        Window window;
        TForm1& form = window.form;
        form.show();
        form.Button4->show(); // as after a run

        form.ChangeMatrix1->trigger();
        QCOMPARE(form.RichEdit1->toPlainText(), QString("1 1\n1 1"));
        form.RichEdit1->setPlainText("1 0\n0 1");
        form.SaveButton->click();

        QCOMPARE(readFile("allow.txt"), QByteArray("1 0\n0 1\n"));
        QVERIFY(!form.RichEdit1->isVisible());
        QVERIFY(!form.SaveButton->isVisible());
        QVERIFY(!form.CancelButton->isVisible());
        QVERIFY(!form.Button4->isVisible());
        QCOMPARE(window.status(), QString(" "));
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
        form.show();
        window.selectStudyArea();
        ModalAnswerer answerer;
        answerer.answer("OK");
        form.Button1->click();
        QVERIFY(form.Button4->isVisible());

        form.Button4->click();

        QCOMPARE(window.state->editFileName, std::string("log.fil"));
        QCOMPARE(form.RichEdit1->toPlainText() + "\n", QString::fromLocal8Bit(readFile("log.fil")));
        QVERIFY(form.RichEdit1->isVisible());
        QVERIFY(!form.SaveButton->isVisible());
        QVERIFY(form.CancelButton->isVisible());
    }

    // A file that cannot be opened: the error is shown, the box keeps the
    // previous lines, and Save is hidden so that they cannot be written under
    // the new name; Cancel still closes the box.
    void failedLoad()
    {
        uitest::TestDirectory directory;
        writeFile("main.1", "2 1 2 1\n");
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
        QCOMPARE(window.state->editFileName, std::string("neighmat.txt"));
        QVERIFY(form.RichEdit1->isVisible());
        QCOMPARE(form.RichEdit1->toPlainText(), QString("2 1 2 1"));
        QVERIFY(!form.SaveButton->isVisible());
        QVERIFY(form.CancelButton->isVisible());
        form.CancelButton->click();
        QVERIFY(!form.RichEdit1->isVisible());
        QVERIFY(!QFile::exists("neighmat.txt"));
    }
};

ORVANE_UI_TEST(InputEditorTest);

#include "Main_source_test.moc"
