#include "ui/RunFolders.h"

#include "ui/FileListBox.h"
#include "ui/Main_source.h"
#include "ui/ResultsData.h"
#include "ui/ResultsWindow.h"
#include "ui/UiTestSupport.h"

#include "orvane/orvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include <memory>

using uitest::ModalAnswerer;
using uitest::readFile;
using uitest::writeFile;

namespace {

// The files of a folder, without its subfolders.
QStringList filesOf(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// A window over the small study area of the working directory.
struct StudyWindow {
    StudyWindow() : form({})
    {
        form.setResultsAtEnd(false);
        form.show();
    }

    void select(TFileListBox* list, const QString& name)
    {
        const QList<QListWidgetItem*> items = list->findItems(name, Qt::MatchExactly);
        QVERIFY2(items.size() == 1, qPrintable(name));
        items.front()->setSelected(true);
    }

    // Runs the demand file, as the user clicks Run, to the run's end, with
    // the run's name typed in first.
    bool run(const QString& demand, const QString& name = QString())
    {
        select(form.FileListBox2, demand);
        select(form.FileListBox1, "region.fil");
        form.RunName->setText(name);
        form.Button1->click();
        return QTest::qWaitFor([this] { return !form.running(); }, 60000);
    }

    QStringList listed() const
    {
        QStringList texts;
        for (int i = 0; i < form.RunList->count(); ++i) texts.append(form.RunList->item(i)->text());
        return texts;
    }

    TForm1 form;
};

} // namespace

class RunFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void namesOfRuns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "scenario-a" << true;
        QTest::newRow("dots inside") << "demand.in1.v2" << true;
        QTest::newRow("space inside") << "high demand" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces only") << "   " << false;
        QTest::newRow("leading space") << " a" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("up and across") << "../study" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("line end") << "a\nb" << false;
    }

    void namesOfRuns()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        const QString problem = runNameProblem(name);
        QCOMPARE(problem.isEmpty(), accepted);
    }

    void automaticNameFromTheDemandAndTheMinute()
    {
        const QDateTime time(QDate(2026, 12, 15), QTime(22, 31, 59));
        QCOMPARE(automaticRunName("demand.in1", time), QString("demand.in1-20261215-2231"));
        QCOMPARE(automaticRunName("scenarios/demand.in2", time), QString("demand.in2-20261215-2231"));
    }

    // A name whose folder is there already is not reused: the next free one
    // with a count is taken.
    void freshNameBesideTakenOnes()
    {
        QTemporaryDir study;
        QCOMPARE(freshRunName(study.path(), "base"), QString("base"));
        QVERIFY(QDir().mkpath(runFolderPath(study.path(), "base")));
        QCOMPARE(freshRunName(study.path(), "base"), QString("base-2"));
        QVERIFY(QDir().mkpath(runFolderPath(study.path(), "base-2")));
        QCOMPARE(freshRunName(study.path(), "base"), QString("base-3"));
        QCOMPARE(runFolderPath(study.path(), "base"), study.path() + "/runs/base");
    }

    // Only the subfolders of runs/ with a run.json are runs; one whose record
    // does not read is listed with the reason.
    void listedRunsHoldARecord()
    {
        QTemporaryDir study;
        QVERIFY(QDir().mkpath(runFolderPath(study.path(), "empty")));
        QVERIFY(QDir().mkpath(runFolderPath(study.path(), "broken")));
        QFile broken(runFolderPath(study.path(), "broken") + "/run.json");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ not json");
        broken.close();
        const std::vector<RunEntry> runs = listRuns(study.path());
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].name, QString("broken"));
        QVERIFY(!runs[0].completed);
        QVERIFY2(runs[0].ending.contains("run.json"), qPrintable(runs[0].ending));
        QVERIFY(listRuns(study.path() + "/nowhere").empty());
    }

    // A run from the window writes every output into runs/NAME; the study
    // folder keeps exactly the files it had.
    void runLandsInItsFolder()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        const QStringList studyFiles = filesOf(".");
        StudyWindow window;
        ModalAnswerer answerer;
        answerer.answer("OK");

        QVERIFY(window.run("demand.in1", "first"));

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Finished"));
        QCOMPARE(filesOf("."), studyFiles);
        QCOMPARE(QDir("runs").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"first"});
        const QStringList written = filesOf("runs/first");
        for (const char* output : {"cov_all.1", "cov_all.2", "age.1", "age.2", "log.fil", "run.json"})
            QVERIFY2(written.contains(output), output);
        QVERIFY(readFile("runs/first/log.fil").contains("-- End of simulation at:"));
        QCOMPARE(window.form.latestRunFolder(), QDir::current().absoluteFilePath("runs/first"));
        // The name is for one run: the next one is named anew.
        QVERIFY(window.form.RunName->text().isEmpty());
        QCOMPARE(window.listed(), QStringList{"first — completed"});
    }

    // Two runs give two folders, listed newest first with their endings; the
    // one without a name is named after its demand file.
    void twoRunsListedNewestFirst()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        StudyWindow window;
        ModalAnswerer answerer;
        answerer.answer("OK");
        answerer.answer("OK");

        QVERIFY(window.run("demand.in1", "older"));
        QVERIFY(window.run("demand.in1"));

        const QStringList folders = QDir("runs").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(folders.size(), 2);
        QVERIFY(folders.contains("older"));
        const QString automatic = folders[folders[0] == "older" ? 1 : 0];
        QVERIFY2(QRegularExpression("^demand\\.in1-\\d{8}-\\d{4}$").match(automatic).hasMatch(),
                 qPrintable(automatic));
        QCOMPARE(window.listed(), (QStringList{automatic + " — completed", "older — completed"}));
        QCOMPARE(window.form.RunList->item(0)->data(Qt::UserRole).toString(),
                 QDir::current().absoluteFilePath("runs/" + automatic));
        // A new window reads the same list from the folders.
        StudyWindow again;
        QCOMPARE(again.listed(), window.listed());
        QCOMPARE(again.form.latestRunFolder(), QDir::current().absoluteFilePath("runs/" + automatic));
    }

    // Opening a run of the list shows its own years: a completed run shows
    // its two years, the later run that had no solution none beyond year 0.
    void openingARunShowsItsYears()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        // A second demand that no year can meet once the conversions close.
        writeFile("demand.in2", "2\n6 6\n9 3\n9 3\n");
        StudyWindow window;
        ModalAnswerer answerer;
        answerer.answer("OK");
        QVERIFY(window.run("demand.in1", "completed"));
        const QByteArray allow = readFile("allow.txt");
        writeFile("allow.txt", "1 0\n0 1\n");
        answerer.answer("OK");
        QVERIFY(window.run("demand.in2", "stuck"));
        writeFile("allow.txt", allow);

        QCOMPARE(window.listed(), (QStringList{"stuck — no solution", "completed — completed"}));

        emit window.form.RunList->itemActivated(window.form.RunList->item(1));
        ResultsWindow* view = window.form.resultsWindow();
        QVERIFY(view);
        QCOMPARE(view->results().folder(), QDir::current().absoluteFilePath("runs/completed"));
        QCOMPARE(view->results().studyFolder(), QDir::currentPath());
        QCOMPARE(view->results().startYear(), 2000);
        QCOMPARE(view->results().lastYearIndex(), 2);
        QCOMPARE(int(view->results().convergence().size()), 2);
        QCOMPARE(view->results().demandFile(), QString("demand.in1"));
        QCOMPARE(view->year(), 2);

        emit window.form.RunList->itemActivated(window.form.RunList->item(0));
        view = window.form.resultsWindow();
        QVERIFY(view);
        QCOMPARE(view->results().folder(), QDir::current().absoluteFilePath("runs/stuck"));
        QCOMPARE(view->results().lastYearIndex(), 0);
        QVERIFY(view->results().convergence().empty());
        QCOMPARE(view->results().demandFile(), QString("demand.in2"));
    }

    // The modes that read maps of an earlier run take them from the newest
    // run that made them: a preparation the year maps of a simulation, a
    // meta-model run the maps of a preparation; without such a run neither
    // starts. The earlier runs keep their files.
    void earlierMapsFromTheNewestRunThatMadeThem()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        StudyWindow window;
        TForm1& form = window.form;
        ModalAnswerer answerer;

        form.Metarun1->trigger();
        QVERIFY(window.run("demand.in1", "meta"));
        QCOMPARE(form.bbar->currentMessage(), QString("No prepared probability maps: run \"Prepare probability maps\" first."));
        form.prepprob1->trigger();
        QVERIFY(window.run("demand.in1", "prep"));
        QCOMPARE(form.bbar->currentMessage(),
                 QString("No year maps to prepare probability maps for: run a simulation first."));
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(!QFileInfo::exists("runs/meta") && !QFileInfo::exists("runs/prep"));

        form.prepprob1->trigger(); // off again: a simulation
        answerer.answer("OK");
        QVERIFY(window.run("demand.in1", "sim"));
        const QStringList simulated = filesOf("runs/sim");
        form.prepprob1->trigger();
        answerer.answer("OK");
        QVERIFY(window.run("demand.in1", "prep"));
        form.Metarun1->trigger();
        answerer.answer("OK");
        QVERIFY(window.run("demand.in1", "meta"));

        QCOMPARE(answerer.seen().size(), 3);
        for (const uitest::ModalAnswerer::Seen& seen : answerer.seen()) QCOMPARE(seen.title, QString("Finished"));
        QCOMPARE(filesOf("runs/sim"), simulated);
        for (const char* map : {"cov_all.1", "cov_all.2"}) {
            QVERIFY2(QFileInfo::exists(QString("runs/prep/") + map), map);
            QCOMPARE(readFile(QString("runs/prep/") + map), readFile(QString("runs/sim/") + map));
        }
        const QStringList prepared{"prob1_0.1", "prob1_0.2", "prob1_1.1", "prob1_1.2"};
        for (const QString& map : prepared) {
            QVERIFY2(QFileInfo::exists("runs/prep/" + map), qPrintable(map));
            QCOMPARE(readFile("runs/meta/" + map), readFile("runs/prep/" + map));
        }
        QVERIFY(readFile("runs/meta/log.fil").contains("-- End of simulation at:"));
        QVERIFY(QFileInfo::exists("runs/meta/cov_all.2"));
        QCOMPARE(window.listed(), (QStringList{"meta — completed", "prep — completed", "sim — completed"}));
        QVERIFY(QDir().entryList({"prob1_*", "cov_all.1"}, QDir::Files).isEmpty());
    }

    // A folder of outputs outside runs/ belongs to the study its run.json
    // names: the results take main.1, types.csv and the initial map there.
    void resultsOfAFolderElsewhereFindTheirStudy()
    {
        uitest::TestDirectory directory;
        QVERIFY(QDir().mkdir("study"));
        QVERIFY(QDir::setCurrent("study"));
        uitest::writeStudyArea();
        writeFile("types.csv", "code,name,colour\n0,open,#ffff00\n1,wood,#008000\n");
        QVERIFY(QDir::setCurrent(".."));
        orvane::RunOptions options;
        options.demand = "demand.in1";
        options.region = "region.fil";
        options.output = "elsewhere/out";
        const orvane::RunResult run = orvane::Study("study").run(options);
        QCOMPARE(int(run.ending), int(orvane::Ending::completed));

        const std::unique_ptr<StudyResults> results = StudyResults::load("elsewhere/out");
        QCOMPARE(results->studyFolder(), QDir::current().absoluteFilePath("study"));
        QCOMPARE(results->typeNames(), (QStringList{"open", "wood"}));
        QCOMPARE(results->startYear(), 2000);
        QCOMPARE(results->lastYearIndex(), 2);
        QCOMPARE(results->landUse(0).size(), std::size_t(12));
        QCOMPARE(results->demandFile(), QString("demand.in1"));
        QCOMPARE(int(results->demand().size()), 3);
    }

    // A name that is not one folder's, or whose folder is there already, is
    // refused with a message, and no run starts.
    void badNameRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("said");
        QTest::newRow("separator") << "a/b" << "path separator";
        QTest::newRow("up") << ".." << "not the name of a folder";
        QTest::newRow("spaces") << "  " << "empty";
        QTest::newRow("taken") << "taken" << "runs/taken is there already";
    }

    void badNameRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, said);
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        QVERIFY(QDir().mkpath("runs/taken"));
        writeFile("runs/taken/kept.txt", "an earlier file");
        const QStringList studyFiles = filesOf(".");
        StudyWindow window;
        ModalAnswerer answerer;

        QVERIFY(window.run("demand.in1", name));

        QVERIFY(answerer.seen().isEmpty());
        const QString status = window.form.bbar->currentMessage();
        QVERIFY2(status.startsWith("Run name refused: ") && status.contains(said), qPrintable(status));
        QCOMPARE(QDir("runs").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"taken"});
        QCOMPARE(filesOf("runs/taken"), QStringList{"kept.txt"});
        QCOMPARE(filesOf("."), studyFiles);
        // The name stays for the user to mend, and Run is ready again.
        QCOMPARE(window.form.RunName->text(), name);
        QVERIFY(window.form.Button1->isEnabled());
    }
};

ORVANE_UI_TEST(RunFoldersTest);

#include "RunFolders_test.moc"
