/*
 * Supports the window tests: test classes register a factory by name from static initializers, and
 * runTestClasses runs every one or only the one named by the first argument. TestDirectory moves
 * the working directory into a temporary folder for its lifetime, and the file helpers and
 * study-area writers fill that folder. ModalAnswerer polls every 5 ms for the active modal window,
 * records each new one once, then clicks the first queued answer's button or closes the window.
 */
#include "ui/UiTestSupport.h"

#include "support/StudyArea.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <map>
#include <string>

namespace uitest {

namespace {
// A function-local static is constructed on first use, so registrations from other files' static
// initializers find it whatever their initialization order.
std::map<std::string, TestFactory>& registry()
{
    static std::map<std::string, TestFactory> classes;
    return classes;
}

// Every '&' is dropped, so "&Yes" matches "Yes".
QString withoutMnemonic(QString text) { return text.remove('&'); }
} // namespace

int registerTestClass(const char* name, TestFactory factory)
{
    // A repeated name replaces the earlier factory; the returned size only gives the macro's
    // static variable a value.
    registry()[name] = std::move(factory);
    return int(registry().size());
}

// previous_ is declared first, so the old path is taken before anything changes.
TestDirectory::TestDirectory() : previous_(QDir::currentPath())
{
    if (!directory_.isValid() || !QDir::setCurrent(directory_.path()))
        qFatal("cannot make a temporary working directory");
}

// The body runs before directory_ is destroyed, so the working directory leaves the folder before
// it is removed.
TestDirectory::~TestDirectory() { QDir::setCurrent(previous_); }

void writeFile(const QString& name, const QByteArray& content)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(name));
}

QByteArray readFile(const QString& name)
{
    QFile file(name);
    // A missing or unreadable file gives an empty array instead of stopping the test.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void copyExample()
{
    // Only plain files are copied; QFile::copy fails if a file of that name already exists.
    const QDir example(QStringLiteral(ORVANE_SOURCE_DIR "/examples/basic"));
    const QStringList names = example.entryList(QDir::Files);
    if (names.isEmpty()) qFatal("the example study area is missing");
    for (const QString& name : names)
        if (!QFile::copy(example.filePath(name), name)) qFatal("cannot copy %s", qPrintable(name));
}

void writeStudyArea(bool converging)
{
    orvane::test::StudyArea area;
    if (!converging) {
        // No cell may change while the demand moves: the year never converges.
        area.demand = "2\n6 6\n9 3\n9 3\n";
        area.allow = "1 0\n0 1\n";
    }
    area.write();
}

void writeLongStudyArea()
{
    constexpr int side = 100;
    orvane::test::StudyArea area;
    // If the "3 4\n" size line is absent, find gives npos and replace throws.
    area.main1.replace(area.main1.find("3 4\n"), 4, std::to_string(side) + " " + std::to_string(side) + "\n");
    area.region.clear();
    area.landUse.clear();
    area.driver0.clear();
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const char* separator = c + 1 < side ? " " : "\n";
            area.region += std::string("0") + separator;
            area.landUse += std::string(c < side / 2 ? "0" : "1") + separator;
            // Cell values cycle through 0.0 to 1.2 in steps of 0.1; cell 14 gives 14 % 13 = 1, so
            // 0.1.
            area.driver0 += std::to_string((r * side + c) % 13 / 10.0) + separator;
        }
    }
    // Half of the cells of each type; the demand moves while no cell may change.
    const std::string half = std::to_string(side * side / 2);
    // With side 100: half 5000, more 7500, less 2500.
    const std::string more = std::to_string(side * side * 3 / 4);
    const std::string less = std::to_string(side * side / 4);
    area.demand = "2\n" + half + " " + half + "\n" + more + " " + less + "\n" + more + " " + less + "\n";
    area.allow = "1 0\n0 1\n";
    area.write();
}

ModalAnswerer::ModalAnswerer()
{
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::look);
    timer_.start();
}

void ModalAnswerer::answer(const QString& buttonText, std::function<bool()> holdOpen)
{
    answers_.append({buttonText, std::move(holdOpen)});
}

void ModalAnswerer::look()
{
    QWidget* window = QApplication::activeModalWidget();
    if (!window) return;
    if (window != open_) {
        open_ = window;
        Seen seen{window->windowTitle(), {}, window->toolTip(), {}};
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (!label->text().isEmpty()) seen.texts.append(label->text());
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (!button->text().isEmpty()) seen.buttons.append(withoutMnemonic(button->text()));
        seen_.append(seen);
    }
    // open_ stays set while held open, so the window is not recorded again on the next tick.
    if (!answers_.isEmpty() && answers_.front().holdOpen && answers_.front().holdOpen()) return;
    open_ = nullptr;
    if (!answers_.isEmpty()) {
        // The answer is used up even when no button matches; the window is then rejected or closed
        // below.
        const QString wanted = answers_.takeFirst().button;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (withoutMnemonic(button->text()) == wanted) {
                button->click();
                return;
            }
        }
    }
    // Not the window the test waits for: closed, so that the test goes on to
    // fail on what it saw.
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

int runTestClasses(int argc, char** argv)
{
    const auto& classes = registry();
    if (argc > 1 && classes.count(argv[1])) {
        std::unique_ptr<QObject> test = classes.at(argv[1])();
        std::vector<char*> rest{argv[0]};
        // argv[1] is dropped so Qt Test does not read the class name as a test function.
        rest.insert(rest.end(), argv + 2, argv + argc);
        return QTest::qExec(test.get(), int(rest.size()), rest.data());
    }
    int failures = 0;
    for (const auto& [name, factory] : classes) {
        std::unique_ptr<QObject> test = factory();
        // Counts failing classes, not failing test functions.
        failures += QTest::qExec(test.get(), argc, argv) != 0;
    }
    return failures == 0 ? 0 : 1;
}

} // namespace uitest
