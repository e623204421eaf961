// "New study…": the dialog makes the study orvane-init makes from the same choices.

#include "ui/NewStudyWizard.h"
#include "ui/UiTestSupport.h"

#include "orvane/init.h"

#include <QAbstractButton>
#include <QChart>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using uitest::readFile;

namespace {

// Runs a program to its end; its output and exit status.
int runProgram(const QString& program, const QStringList& arguments, QString& output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(300000)) {
        output = process.errorString();
        return -1;
    }
    output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The files under a folder, by their paths in it.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    const QDir root(QDir(folder).absolutePath());
    for (QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files.append(root.relativeFilePath(it.next()));
    files.sort();
    return files;
}

// study.toml without the lines that record a time.
QString withoutTimes(const QByteArray& text)
{
    QStringList kept;
    const QRegularExpression time("\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}");
    for (const QString& line : QString::fromUtf8(text).split('\n'))
        if (!time.match(line).hasMatch()) kept.append(line);
    return kept.join('\n');
}

} // namespace

class NewStudyTest : public QObject {
    Q_OBJECT

private slots:
    void makesTheStudyOfOrvaneInit()
    {
        uitest::TestDirectory directory;
        QString output;
        // Debian's python3, with python3-gdal; another python3 on PATH may lack it.
        const QString python = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        QDir().mkpath("gis");
        QCOMPARE_EQ(runProgram(python, {ORVANE_SOURCE_DIR "/tests/init/make_gis_data.py", "gis"}, output), 0);

        const QStringList choices = {"-q", "--land-use", "gis/landuse2010.tif", "--start", "2010", "--end", "2014",
                                     "--mask", "gis/partial.tif", "--driver", "gis/elevation.tif", "--driver",
                                     "gis/soil.tif:near", "--distance-to-type", "3", "--observed",
                                     "2000:gis/landuse2000.tif", "--demand", "trend", "cli"};
        QVERIFY2(runProgram(ORVANE_INIT_PATH, choices, output) == 0, qPrintable(output));

        NewStudyWizard wizard;
        wizard.show();
        wizard.folder->setText("window");
        wizard.landUse->setText("gis/landuse2010.tif");
        wizard.startYear->setValue(2010);
        wizard.endYear->setValue(2014);
        wizard.addObserved(2000, "gis/landuse2000.tif");
        QVERIFY(wizard.previewGrid());
        // The grid and the classes of the raster, before anything is written.
        QVERIFY2(wizard.previewText->text().startsWith("30 rows, 40 columns, cells of 100 map units"),
                 qPrintable(wizard.previewText->text()));
        QVERIFY2(wizard.previewText->text().contains("5 classes: 0 → type 0, 1 → type 1, 2 → type 2, 3 → type 3, "
                                                     "4 → type 4"),
                 qPrintable(wizard.previewText->text()));
        wizard.next();
        QCOMPARE(wizard.currentId(), 1);
        wizard.mask->setText("gis/partial.tif");
        wizard.addDriver("gis/elevation.tif", "bilinear");
        wizard.addDriver("gis/soil.tif", "near");
        wizard.distanceTypes->setText("3");
        wizard.next();
        QCOMPARE(wizard.currentId(), 2);
        wizard.demandMethod->setCurrentIndex(wizard.demandMethod->findData("trend"));
        // The demand chart: a line per type, shown before the folder is written.
        QVERIFY2(wizard.previewDemand(), qPrintable(wizard.demandMessage->text()));
        QCOMPARE(wizard.demandChart->series().size(), 5);
        QVERIFY(!QFileInfo::exists("window"));
        wizard.button(QWizard::FinishButton)->click();
        QVERIFY(wizard.made());
        QCOMPARE(wizard.result(), int(QDialog::Accepted));

        // The same folder, file by file; study.toml apart from the time it records.
        const QStringList files = filesUnder("cli");
        QVERIFY(files.contains("main.1") && files.contains("study.toml") && files.contains("demand.in1"));
        QCOMPARE(filesUnder("window"), files);
        for (const QString& file : files) {
            const QByteArray cli = readFile("cli/" + file);
            const QByteArray window = readFile("window/" + file);
            if (file == "study.toml")
                QCOMPARE(withoutTimes(window), withoutTimes(cli));
            else
                QVERIFY2(window == cli, qPrintable(file + " differs"));
        }
    }

    // A raster that cannot be read is named in the preview, and the dialog
    // stays on its page.
    void refusesARasterItCannotRead()
    {
        uitest::TestDirectory directory;
        uitest::writeFile("landuse.tif", "not a raster\n");
        NewStudyWizard wizard;
        wizard.folder->setText("study");
        wizard.landUse->setText("landuse.tif");
        wizard.distanceTypes->setText("0");
        QVERIFY(!wizard.previewGrid());
        QVERIFY2(wizard.previewText->text().contains("landuse.tif"), qPrintable(wizard.previewText->text()));
        QString problem;
        QVERIFY(!wizard.makeStudy(problem));
        QVERIFY2(problem.contains("landuse.tif"), qPrintable(problem));
        QVERIFY(!wizard.made());
    }
};

ORVANE_UI_TEST(NewStudyTest);

#include "NewStudy_test.moc"
