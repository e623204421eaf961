#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;

namespace uitest {

// Registers a Qt Test class with the window's test program, which runs every
// registered class (or the one named by its first argument).
using TestFactory = std::function<std::unique_ptr<QObject>()>;
int registerTestClass(const char* name, TestFactory factory);
int runTestClasses(int argc, char** argv);

#define ORVANE_UI_TEST(Class)                                                                                          \
    [[maybe_unused]] static const int registered##Class =                                                             \
        uitest::registerTestClass(#Class, [] { return std::unique_ptr<QObject>(new Class); })

// A fresh temporary directory that is the working directory for the life of
// the object.
class TestDirectory {
public:
    TestDirectory();
    ~TestDirectory();
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;

private:
    QString previous_;
    QTemporaryDir directory_;
};

void writeFile(const QString& name, const QByteArray& content);
QByteArray readFile(const QString& name);

// Copies the files of the bundled example study area into the working directory.
void copyExample();

// The input files of a small study area: 3 x 4 cells, two land-use types,
// one driving factor, years 2000 to 2002. In the converging one the demand
// keeps the initial areas; in the other the demand asks for changes that the
// conversion matrix forbids, so no year can meet it.
void writeStudyArea(bool converging = true);

// A study area of 100 x 100 cells whose first year never converges, like
// the other one: a run makes 20000 passes over its cells before it ends
// without a solution, long enough for the window to act while it goes.
void writeLongStudyArea();

// Answers the modal windows that open while the test runs, one after the
// other, by clicking the button named for each. A modal window for which no
// answer is waiting is noted and closed.
class ModalAnswerer : public QObject {
    Q_OBJECT

public:
    struct Seen {
        QString title;
        QStringList texts; // the labels of the window
        QString toolTip;   // of the window itself
        QStringList buttons; // the texts of its buttons
    };

    ModalAnswerer();

    // Answers the next modal window with the button of this text. While
    // holdOpen returns true the window stays open; it is asked at every look.
    void answer(const QString& buttonText, std::function<bool()> holdOpen = {});

    const QList<Seen>& seen() const { return seen_; }
    // Answers not yet given.
    int waiting() const { return int(answers_.size()); }

private:
    struct Answer {
        QString button;
        std::function<bool()> holdOpen;
    };

    void look();

    QTimer timer_;
    QList<Answer> answers_;
    QList<Seen> seen_;
    QWidget* open_ = nullptr;
};

} // namespace uitest
