// main.1 as a form and a demand file as a table, in the window's editor.

#include "ui/DemandTable.h"
#include "ui/FileListBox.h"
#include "ui/Main_source.h"
#include "ui/ParametersForm.h"
#include "ui/UiTestSupport.h"

#include "orvane/orvane.h"
#include "support/StudyArea.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include <cmath>

using uitest::ModalAnswerer;
using uitest::readFile;
using uitest::writeFile;

namespace {

// The example's main.1 with its numbers in the order of the file, each
// number of it by its place: an independent account of which number is
// which item.
const char* const exampleKeys[] = {
    "types", "regions", "factors.per.equation", "drivers", "rows", "columns", "cell.area", "xll.corner",
    "yll.corner", "demand.type.0", "demand.type.1", "demand.type.2", "demand.type.3", "demand.type.4",
    "elasticity.0", "elasticity.1", "elasticity.2", "elasticity.3", "elasticity.4", "iteration.mode",
    "max.average.deviation", "max.individual.deviation", "year.start", "year.end", "changing.drivers",
    "changing.driver.1", "output.switch", "region.specific.regression", "history.mode", "max.age",
    "neighbourhood.switch", "location.specific.switch", "iteration.seed"};

// The example's main.1 with the number of key replaced by value, written by
// hand (every line as it is, one number changed).
QString exampleWith(const QString& key, const QString& value)
{
    const QString text = QString::fromLocal8Bit(readFile("main.1"));
    int place = -1;
    for (int i = 0; i < int(std::size(exampleKeys)); ++i)
        if (key == exampleKeys[i]) place = i;
    if (place < 0) qFatal("no key %s in the example", qPrintable(key));
    QString made;
    int number = 0;
    const QRegularExpression token("\\S+|\\s+");
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QString piece = it.next().captured();
        if (!piece.at(0).isSpace()) {
            made += number == place ? value : piece;
            ++number;
        } else {
            made += piece;
        }
    }
    return made;
}

// What the library says of the example with one value replaced: orvane-run
// --set's refusal of the value, else the reader's of the main.1 it makes.
QString libraryMessage(const QString& key, const QString& value)
{
    const std::string refused = orvane::settingProblem({key.toStdString(), value.toStdString()});
    if (!refused.empty()) return QString::fromStdString(refused);
    QDir().mkpath("reference");
    writeFile("reference/main.1", exampleWith(key, value).toLocal8Bit());
    try {
        orvane::Study("reference").describe();
    } catch (const orvane::StudyError& error) {
        return QString::fromLocal8Bit(error.what()).trimmed().replace("reference/", QString());
    }
    return QString();
}

struct EditorWindow {
    EditorWindow() : form({})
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
    TForm1 form;
};

} // namespace

class EditorsTest : public QObject {
    Q_OBJECT

private slots:
    // The form's items are the items of docs/files.md, in their order.
    void formItemsAreTheDocumentedItems()
    {
        QFile docs(ORVANE_SOURCE_DIR "/docs/files.md");
        QVERIFY(docs.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(docs.readAll());
        const int from = text.indexOf("### Items");
        const int to = text.indexOf("**Grid-layer limit.**");
        QVERIFY(from > 0 && to > from);
        QStringList documented;
        const QRegularExpression row("^\\| \\d+ \\| `([a-z.N]+)` \\|", QRegularExpression::MultilineOption);
        for (auto it = row.globalMatch(text.mid(from, to - from)); it.hasNext();)
            documented.append(it.next().captured(1));
        QStringList shown;
        for (const ParameterItem& item : parameterItems()) shown.append(item.key);
        QCOMPARE(documented.size(), 26);
        QCOMPARE(shown, documented);
    }

    // Every value of the example's main.1 shows by its key.
    void formShowsTheExample()
    {
        uitest::TestDirectory directory;
        uitest::copyExample();
        EditorWindow window;
        window.form.Mainparameters1->trigger();
        QVERIFY(window.form.MainForm->isVisible());
        QVERIFY(!window.form.RichEdit1->isVisible());
        QCOMPARE(window.form.MainForm->table->rowCount(), int(std::size(exampleKeys)));
        const QStringList numbers = QString::fromLocal8Bit(readFile("main.1")).simplified().split(' ');
        for (int i = 0; i < int(std::size(exampleKeys)); ++i)
            QCOMPARE(window.form.MainForm->value(exampleKeys[i]), numbers[i]);
        QVERIFY(window.form.MainForm->problem().isEmpty());
        QVERIFY(!window.form.editorModified());
    }

    void formRefusesWhatTheReaderRefuses_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("part"); // a part of the message, that it says why
        QTest::newRow("types not a number") << "types" << "abc" << "integer";
        QTest::newRow("rows not an integer") << "rows" << "80.5" << "integer";
        QTest::newRow("elasticity not a number") << "elasticity.1" << "high" << "number";
        QTest::newRow("iteration mode not an integer") << "iteration.mode" << "1.5" << "integer";
        QTest::newRow("rows above 1440") << "rows" << "2000" << "rows";
        QTest::newRow("columns below 1") << "columns" << "0" << "columns";
        QTest::newRow("drivers above 106") << "drivers" << "200" << "driving factors";
        QTest::newRow("cell area 0") << "cell.area" << "0" << "cell area";
        QTest::newRow("demand type 10") << "demand.type.2" << "10" << "demand type";
        QTest::newRow("101 years") << "year.end" << "2111" << "years";
        QTest::newRow("changing driver beyond the drivers") << "changing.driver.1" << "5" << "changing driver";
        QTest::newRow("largest age 0") << "max.age" << "0" << "age";
        QTest::newRow("two regions") << "regions" << "2" << "regions";
    }

    void formRefusesWhatTheReaderRefuses()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, part);
        uitest::TestDirectory directory;
        uitest::copyExample();
        const QByteArray original = readFile("main.1");
        const QString expected = libraryMessage(key, value);
        QVERIFY2(expected.contains(part), qPrintable(expected));

        EditorWindow window;
        TForm1& form = window.form;
        form.Mainparameters1->trigger();
        QVERIFY(form.MainForm->setValue(key, value));
        QCOMPARE(form.MainForm->problem(), expected);
        QCOMPARE(form.MainForm->message->text(), expected);
        QVERIFY(form.editorModified());

        // Save refuses it with the message, and the file stays as it was.
        ModalAnswerer answerer;
        answerer.answer("OK");
        form.SaveButton->click();
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY2(answerer.seen()[0].texts.join(' ').contains(expected), qPrintable(answerer.seen()[0].texts.join(' ')));
        QCOMPARE(readFile("main.1"), original);
        QVERIFY(form.MainForm->isVisible());
        // Nor does the text view take it.
        answerer.answer("OK");
        QVERIFY(!form.toggleEditorView());
        QVERIFY(form.MainForm->isVisible());
    }

    // A value the reader takes is written in its place, every other byte kept.
    void formSavesAValueInPlace_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("elasticity") << "elasticity.1" << "0.9";
        QTest::newRow("end year") << "year.end" << "2020";
        QTest::newRow("rows at the limit") << "rows" << "1440";
    }

    void formSavesAValueInPlace()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        uitest::TestDirectory directory;
        uitest::copyExample();
        writeFile("main.1", readFile("main.1") + "notes after the last item\n");
        const QString expected = exampleWith(key, value);
        QVERIFY(libraryMessage(key, value).isEmpty());
        EditorWindow window;
        TForm1& form = window.form;
        form.Mainparameters1->trigger();
        QVERIFY(form.MainForm->setValue(key, value));
        QCOMPARE(form.MainForm->problem(), QString());
        // The text view shows what the form makes.
        QVERIFY(form.toggleEditorView());
        QVERIFY(form.RichEdit1->isVisible());
        QCOMPARE(form.RichEdit1->toPlainText() + "\n", expected);
        QVERIFY(form.toggleEditorView());
        QVERIFY(form.MainForm->isVisible());
        form.SaveButton->click();
        QCOMPARE(QString::fromLocal8Bit(readFile("main.1")), expected);
        QVERIFY(!form.MainForm->isVisible());
    }

    // A main.1 that is not whole shows as text, with the reason.
    void incompleteMainShowsAsText()
    {
        uitest::TestDirectory directory;
        writeFile("main.1", "2 1 2 1\n3 4\n");
        EditorWindow window;
        window.form.Mainparameters1->trigger();
        QVERIFY(window.form.RichEdit1->isVisible());
        QVERIFY(!window.form.MainForm->isVisible());
        QVERIFY(window.form.ViewToggle->isVisible());
        QCOMPARE(window.form.ViewToggle->text(), QString("Form view"));
    }

    // Each year's total and the study area: the region map's cells in the
    // study area (fixed ones too) times the cell area.
    void demandTableTotalsAndStudyArea()
    {
        uitest::TestDirectory directory;
        orvane::test::StudyArea area;
        area.main1.replace(area.main1.find("1.0 1000"), 3, "2.5");
        area.region = "-9999 0 0 0\n0 -9998 0 0\n0 0 0 -9999\n";
        area.demand = "2\n15 10\n12.5 12.5\n20 7.25\n";
        area.write();
        EditorWindow window;
        TForm1& form = window.form;
        window.select(form.FileListBox1, "region.fil");
        window.select(form.FileListBox2, "demand.in1");
        form.DemandScenario1->trigger();
        QVERIFY(form.DemandGrid->isVisible());
        QTableWidget* table = form.DemandGrid->table;
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->columnCount(), 4); // year, two types, total
        // 10 cells of 2.5 each.
        QCOMPARE(form.DemandGrid->studyArea(), 25.0);
        const double totals[] = {25.0, 25.0, 27.25};
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(form.DemandGrid->total(r), totals[r]);
            QCOMPARE(table->item(r, 3)->text(), QString::number(totals[r], 'f', 1));
            QCOMPARE(table->item(r, 0)->text(), QString::number(2000 + r));
        }
        QVERIFY(form.DemandGrid->area->text().contains("25.0"));
        QVERIFY(form.DemandGrid->area->text().contains("1 years"));

        // An edit changes its year's total; the file is written as the table says.
        table->item(2, 1)->setText("17.75");
        QCOMPARE(form.DemandGrid->total(2), 25.0);
        QVERIFY(form.DemandGrid->area->text().contains("0 years"));
        QVERIFY(form.editorModified());
        form.SaveButton->click();
        QCOMPARE(readFile("demand.in1"), QByteArray("2\n15 10\n12.5 12.5\n17.75 7.25\n"));
        QCOMPARE(orvane::Study(".").demand("demand.in1")[2][0], 17.75);
    }

    // The example's demand: every year adds up to the study area, 6004 ha.
    void exampleDemandAddsUpToTheStudyArea()
    {
        uitest::TestDirectory directory;
        uitest::copyExample();
        EditorWindow window;
        TForm1& form = window.form;
        window.select(form.FileListBox1, "region.fil");
        window.select(form.FileListBox2, "demand.in1");
        form.DemandScenario1->trigger();
        QVERIFY(form.DemandGrid->isVisible());
        QCOMPARE(form.DemandGrid->studyArea(), 6004.0);
        const QStringList numbers = QString::fromLocal8Bit(readFile("demand.in1")).simplified().split(' ');
        QCOMPARE(form.DemandGrid->table->rowCount(), numbers[0].toInt() + 1);
        for (int r = 0; r < form.DemandGrid->table->rowCount(); ++r) {
            double sum = 0.0;
            for (int t = 0; t < 5; ++t) sum += numbers[1 + r * 5 + t].toDouble();
            QCOMPARE(form.DemandGrid->total(r), sum);
            QCOMPARE(sum, 6004.0);
        }
    }

    // A value the reader of demand files refuses is not saved, with its message.
    void demandTableRefusesWhatTheReaderRefuses()
    {
        uitest::TestDirectory directory;
        uitest::writeStudyArea();
        const QByteArray original = readFile("demand.in1");
        // The reader's message for the same file written by hand.
        QDir().mkpath("reference");
        QFile::copy("main.1", "reference/main.1");
        writeFile("reference/demand.in1", "2\n6 6\n6 x\n6 6\n");
        QString expected;
        try {
            orvane::Study("reference").demand("demand.in1");
        } catch (const orvane::StudyError& error) {
            expected = QString::fromLocal8Bit(error.what()).trimmed().replace("reference/", QString());
        }
        QVERIFY(!expected.isEmpty());

        EditorWindow window;
        TForm1& form = window.form;
        window.select(form.FileListBox2, "demand.in1");
        form.DemandScenario1->trigger();
        QVERIFY(form.DemandGrid->isVisible());
        form.DemandGrid->table->item(1, 2)->setText("x");
        QCOMPARE(form.DemandGrid->message->text(), expected);
        QVERIFY(std::isnan(form.DemandGrid->total(1)));
        ModalAnswerer answerer;
        answerer.answer("OK");
        form.SaveButton->click();
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY(answerer.seen()[0].texts.join(' ').contains(expected));
        QCOMPARE(readFile("demand.in1"), original);
    }
};

ORVANE_UI_TEST(EditorsTest);

#include "Editors_test.moc"
