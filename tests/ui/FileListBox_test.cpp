/*
 * Tests the mask matching of file lists and the TFileListBox that lists matching files. A data
 * table checks matchesMask one case at a time. The other two tests first create a
 * uitest::TestDirectory, write files by relative names, then check which names a list shows, in
 * what order, and how selection and a folder change behave.
 */
#include "ui/FileListBox.h"

#include "ui/UiTestSupport.h"

#include <QDir>
#include <QTest>

class FileListBoxTest : public QObject {
    Q_OBJECT

private slots:
    void masks_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");

        QTest::newRow("two digits") << "demand.in??" << "demand.in12" << true;
        QTest::newRow("one digit, ? matches none at the end") << "demand.in??" << "demand.in1" << true;
        QTest::newRow("no digit") << "demand.in??" << "demand.in" << true;
        QTest::newRow("three digits") << "demand.in??" << "demand.in123" << false;
        QTest::newRow("other extension") << "demand.in??" << "demand.txt" << false;
        QTest::newRow("other name") << "demand.in??" << "demands.in1" << false;
        // Inside a name "?" must match exactly one character, so "a?c" rejects "ac".
        QTest::newRow("? is one character inside a name") << "a?c" << "ac" << false;
        QTest::newRow("capitals") << "demand.in??" << "DEMAND.IN3" << true;
        QTest::newRow("region") << "regi*.*" << "region.fil" << true;
        QTest::newRow("empty runs") << "regi*.*" << "regi." << true;
        // A "*" run may hold dots, so the first "*" can take "on.2000" and the second "fil".
        QTest::newRow("dots in the run") << "regi*.*" << "region.2000.fil" << true;
        // "reg.fil" lacks the "i" of "regi", so it fails however the runs are split.
        QTest::newRow("too short") << "regi*.*" << "reg.fil" << false;
        QTest::newRow("no dot") << "regi*.*" << "region" << false;
    }

    void masks()
    {
        QFETCH(QString, mask);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(matchesMask(name, mask), matches);
    }

    // The lists show the matching files of the working directory, sorted,
    // and no directories.
    void listsTheMatchingFiles()
    {
        uitest::TestDirectory directory;
        for (const char* name : {"region.fil", "Regions.txt", "reg.fil", "demand.in1", "demand.in12", "demand.txt",
                                 "demand.in123", "main.1"})
            uitest::writeFile(name, "0\n");
        // This directory matches "regi*.*", so its absence from the list shows that directories
        // are left out.
        QDir().mkdir("region.dir");

        TFileListBox regions("regi*.*");
        TFileListBox demands("demand.in??");

        auto names = [](const TFileListBox& list) {
            QStringList result;
            for (int i = 0; i < list.count(); ++i) result.append(list.item(i)->text());
            return result;
        };
        // The order ignores case: "region." comes before "Regions" because '.' sorts below 's',
        // although 'R' sorts below 'r'.
        QCOMPARE(names(regions), QStringList({"region.fil", "Regions.txt"}));
        QCOMPARE(names(demands), QStringList({"demand.in1", "demand.in12"}));
        QCOMPARE(demands.selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(demands.selectedFile(), QString());
        // Item 1 is "demand.in12", by the sorted order checked above.
        demands.item(1)->setSelected(true);
        QCOMPARE(demands.selectedFile(), QString("demand.in12"));
    }

    // A list given a folder shows the names of that folder's files, whatever
    // the working directory holds, and reads it anew on reread.
    void listsTheFilesOfItsFolder()
    {
        uitest::TestDirectory directory;
        uitest::writeFile("demand.in1", "0\n");
        QDir().mkdir("study");
        uitest::writeFile("study/demand.in7", "0\n");
        uitest::writeFile("study/demand.in8", "0\n");
        const QString study = QDir("study").absolutePath();

        TFileListBox demands("demand.in??");
        QCOMPARE(demands.folder(), QDir::currentPath());
        demands.setFolder(study);
        // This selection is made before the reread, so the last check shows that a reread drops
        // it.
        demands.item(0)->setSelected(true);

        auto names = [](const TFileListBox& list) {
            QStringList result;
            for (int i = 0; i < list.count(); ++i) result.append(list.item(i)->text());
            return result;
        };
        QCOMPARE(demands.folder(), study);
        QCOMPARE(names(demands), QStringList({"demand.in7", "demand.in8"}));
        uitest::writeFile("study/demand.in9", "0\n");
        // Written to the working directory, so it must not appear while the list reads the study
        // folder.
        uitest::writeFile("demand.in2", "0\n");
        demands.reread();
        QCOMPARE(names(demands), QStringList({"demand.in7", "demand.in8", "demand.in9"}));
        QCOMPARE(demands.selectedFile(), QString());
    }
};

ORVANE_UI_TEST(FileListBoxTest);

#include "FileListBox_test.moc"
