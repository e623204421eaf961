// orvane: the desktop window.

#include "model/ModelState.h"
#include "ui/Main_source.h"

#include <QApplication>
#include <QMessageBox>

#include <clocale>
#include <exception>
#include <string>
#include <vector>

namespace {

// Shows an error that escaped a handler, and goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& failure) {
            QMessageBox::critical(activeWindow(), "Orvane", QString::fromLocal8Bit(failure.what()));
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    app.setApplicationName("Orvane");
    // Qt takes the user's locale; the model's files and log are written and
    // read with a decimal point whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");

    // The model of the process: one for the program's life; every run
    // starts it afresh, keeping the modes chosen in the menus.
    static orvane::ModelState state;

    // QApplication has taken its own options out of argv.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    TForm1 Form1(state, arguments);
    QObject::connect(&Form1, &TForm1::programEnd, &app, [](int exitStatus) { QCoreApplication::exit(exitStatus); });

    // A picture of the window during a run, for the documentation:
    // ORVANE_SCREENSHOT=file.png ORVANE_SCREENSHOT_STEP=n saves it at the
    // n-th step of the chart.
    const QString screenshot = qEnvironmentVariable("ORVANE_SCREENSHOT");
    if (!screenshot.isEmpty()) Form1.grabAtChartStep(screenshot, qEnvironmentVariableIntValue("ORVANE_SCREENSHOT_STEP"));

    Form1.show();
    return app.exec();
}
