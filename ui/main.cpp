// orvane: the desktop window.

#include "command/CommandLine.h"
#include "ui/EnsembleWindow.h"
#include "ui/Main_source.h"
#include "ui/NewStudyWizard.h"
#include "ui/ResultsWindow.h"
#include "ui/RunComparison.h"
#include "ui/RunFolders.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>

#include <clocale>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "2.0"
#endif

namespace {

const char* usage = "usage: orvane [options] [DEMAND REGION [MODE]]\n"
                    "       orvane --picture PART FILE.png\n"
                    "       orvane --results-picture PAGE FILE.png\n";

const char* description = "Opens the window on the study in the working directory: its inputs, its runs\n"
                          "(runs/NAME/), their maps, areas and convergence, its ensembles and the manual.\n"
                          "With DEMAND and REGION the window starts their run at once and ends with the\n"
                          "run's exit status, as orvane-run does; with any argument a year without\n"
                          "solution leaves its report. Qt's own options (-platform NAME, -style NAME)\n"
                          "are taken before the others.\n";

const char* exitStatuses = "exit status: 0 closed (or the run finished), 1 error, 2 a year without\n"
                           "solution, 64 wrong command line.\n";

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

// Saves the page index of a results view as a PNG picture.
template <class View>
int savePage(TForm1& form, View* view, int index, const std::string& file)
{
    if (!view) {
        std::fprintf(stderr, "orvane: %s\n", qPrintable(form.bbar->currentMessage()));
        return 1;
    }
    view->resize(1100, 860);
    view->tabs->setCurrentIndex(index);
    QCoreApplication::processEvents();
    if (!view->savePicture(QString::fromLocal8Bit(file.c_str()))) {
        std::fprintf(stderr, "orvane: cannot write %s\n", file.c_str());
        return 1;
    }
    return 0;
}

// orvane --results-picture PAGE FILE: saves the page (map, change, areas or
// convergence) of the results view of the latest run of the working
// directory's study (of the working directory when it has no run folder) as
// a PNG picture, for the documentation; works without a display. In the
// output folder of an ensemble (one with summary.json) the pages are those
// of its view: map (the probability map), change and areas.
int saveResultsPicture(TForm1& form, const std::string& page, const std::string& file)
{
    static const char* const pages[] = {"map", "change", "areas", "convergence"};
    const bool ensemble = holdsEnsemble(form.studyFolder());
    const int count = ensemble ? 3 : 4;
    int index = -1;
    for (int i = 0; i < count; ++i)
        if (page == pages[i]) index = i;
    if (index < 0) {
        std::fprintf(stderr, "orvane: --results-picture: no page \"%s\" (%s)\n", page.c_str(),
                     ensemble ? "map, change, areas of an ensemble" : "map, change, areas, convergence");
        return 64;
    }
    if (ensemble) return savePage(form, form.showEnsemble(form.studyFolder()), index, file);
    const QString latest = form.latestRunFolder();
    return savePage(form, form.showResults(latest.isEmpty() ? form.studyFolder() : latest), index, file);
}

// orvane --picture PART FILE: saves a picture of a part of the window, for
// the documentation; works without a display. form: the editor of the
// working directory's main.1 as a form; new-study: the first page of the
// New study dialog; compare: the two newest runs of the working
// directory's study side by side.
int savePicture(TForm1& form, const std::string& part, const std::string& file)
{
    const QString path = QString::fromLocal8Bit(file.c_str());
    QWidget* shown = nullptr;
    NewStudyWizard wizard;
    if (part == "form") {
        form.resize(1100, 760);
        form.show();
        form.Mainparameters1->trigger();
        shown = &form;
    } else if (part == "new-study") {
        wizard.folder->setText("study");
        wizard.landUse->setText("gis/landuse2010.tif");
        wizard.addObserved(2000, "gis/landuse2000.tif");
        wizard.previewGrid();
        wizard.show();
        shown = &wizard;
    } else if (part == "compare") {
        const std::vector<RunEntry> runs = listRuns(form.studyFolder());
        if (runs.size() < 2) {
            std::fprintf(stderr, "orvane: --picture compare: the study has fewer than two runs\n");
            return 1;
        }
        RunComparison* view = form.compareRuns(runs[1].folder, runs[0].folder);
        if (!view) {
            std::fprintf(stderr, "orvane: %s\n", qPrintable(form.bbar->currentMessage()));
            return 1;
        }
        view->resize(1200, 640);
        shown = view;
    } else {
        std::fprintf(stderr, "orvane: --picture: no part \"%s\" (form, new-study, compare)\n", part.c_str());
        return 64;
    }
    QCoreApplication::processEvents();
    if (!shown->grab().save(path, "PNG")) {
        std::fprintf(stderr, "orvane: cannot write %s\n", file.c_str());
        return 1;
    }
    return 0;
}

} // namespace

// Whether the command line asks only for text or a picture (--help,
// --version, --manual-page, --picture, --results-picture): no window is
// shown, so no display is needed.
bool windowless(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        for (const std::string_view option : {"--help", "-h", "--version", "--manual-page", "--picture",
                                              "--results-picture"})
            if (argument == option || (option.size() > 2 && argument.starts_with(std::string(option) + "=")))
                return true;
    }
    return false;
}

int main(int argc, char** argv)
{
    // Those answers come on a server without a display too: Qt then draws
    // off screen, unless the user chose a platform.
    if (windowless(argc, argv) && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    app.setApplicationName("Orvane");
    // Qt takes the user's locale; the model's files and log are written and
    // read with a decimal point whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");

    // QApplication has taken its own options out of argv.
    std::vector<std::string> arguments;
    std::string picture, resultsPicture;
    orvane::CommandLine line("orvane", ORVANE_VERSION, "the window: set up a study, run it and look at its results",
                             usage, description, exitStatuses, 28);
    line.option("--picture", "PART", "needs a part: form, new-study or compare",
                "save a picture of PART of the window (form,\nnew-study, compare) as FILE.png and exit", picture);
    line.option(
        "--results-picture", "PAGE", "needs a page: map, change, areas or convergence",
        "save the page PAGE of the latest run's results\n(map, change, areas, convergence) as FILE.png and\nexit",
        resultsPicture);
    line.positionals(arguments,
                     {{"DEMAND", "the demand file of a run started at once"},
                      {"REGION", "the region map of that run"},
                      {"MODE", "\"1\": a meta-model run; \"2\": prepare the\nprobability maps of every year"},
                      {"FILE.png", "the picture that --picture or\n--results-picture saves"}});
    if (const std::optional<int> status = line.parse(argc, argv)) return *status;
    if (!picture.empty() && !resultsPicture.empty())
        return line.usageError("--picture and --results-picture exclude each other");
    if (!picture.empty() || !resultsPicture.empty()) {
        if (arguments.size() != 1) return line.usageError("a picture needs one file, FILE.png");
        TForm1 form({});
        if (!resultsPicture.empty()) return saveResultsPicture(form, resultsPicture, arguments[0]);
        form.setResultsAtEnd(false);
        return savePicture(form, picture, arguments[0]);
    }
    if (arguments.size() > 3) return line.usageError("too many arguments");
    TForm1 Form1(arguments);
    QObject::connect(&Form1, &TForm1::programEnd, &app, [](int exitStatus) { QCoreApplication::exit(exitStatus); });

    // A picture of the window during a run, for the documentation:
    // ORVANE_SCREENSHOT=file.png ORVANE_SCREENSHOT_STEP=n saves it at the
    // n-th step of the chart.
    const QString screenshot = qEnvironmentVariable("ORVANE_SCREENSHOT");
    if (!screenshot.isEmpty()) Form1.grabAtChartStep(screenshot, qEnvironmentVariableIntValue("ORVANE_SCREENSHOT_STEP"));

    Form1.show();
    return app.exec();
}
