#pragma once

#include "orvane/orvane.h"
#include "ui/WindowFrontend.h"
#include "ui/RunComparison.h"
#include "ui/WindowRun.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class EnsembleWindow;
class QAction;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTextBrowser;
class ResultsWindow;
class ParametersForm;
class DemandTable;
class TAboutBox;
class TFileListBox;
class TPerformanceGraph;
class TTrackBar;
class Terrorbox;
class Tfinishbox;
class Tpausebox;

// The main window: the demand and region lists of the study folder, the
// run controls and their progress displays, the Mode and File Check menus,
// the results of a run, the manual, and the editor of the input files and
// the log.
//
// Button1Click starts a run on a thread of its own (WindowRun) and returns;
// the window stays responsive, shows the run's events as they come
// (WindowFrontend), and its result when the run's thread is over. A run
// started from the command line (a demand and a region file given) ends
// the program when it is done; the window does not end the process itself:
// it emits programEnd with the exit status, and the program's main ends it.
// A run started by the user ends in the Finished or Error box and leaves the
// window idle, ready for the next run.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // arguments: the command line without the program name.
    explicit TForm1(std::vector<std::string> arguments, QWidget* parent = nullptr);
    ~TForm1() override;

    const std::vector<std::string>& arguments() const { return arguments_; }

    // What the menus chose for the next run: one of the three modes (a
    // flag of 1), the GeoTIFF outputs, and the File Check (1: on; a run
    // whose check passed clears it, while the check mark stays).
    struct Choices {
        int calculateProbabilityMode = 0;
        int prepareProbabilityMode = 0;
        int metaModelMode = 0;
        bool geotiffOutputs = false;
        int fileCheckEnabled = 0;
    };
    Choices& choices() { return choices_; }
    const Choices& choices() const { return choices_; }
    // The file of the editor, by its name in the study folder.
    QString editFile() const { return editFile_; }
    // From the start of a run until the box that tells how it ended is
    // closed.
    bool running() const { return running_; }
    // The run waits at a checkpoint for the Pause box to close.
    bool runHeld() const { return run_.held(); }
    // The exit status that a run asked for when it ended the program.
    std::optional<int> endStatus() const { return endStatus_; }
    // Saves a picture of the window as a PNG file at the given step of the
    // chart during a run (for the documentation); a step of 0 saves none.
    void grabAtChartStep(const QString& path, int step);

    // The folder of the study: its files are listed and edited, and runs
    // read their inputs from it. The working directory when the window
    // starts; the window never changes the working directory of the process.
    const QString& studyFolder() const { return studyFolder_; }
    // Makes folder the study folder: the lists are read anew and the title
    // names it. Refused during a run, and when the user keeps edits that are
    // not saved. False when refused or the folder cannot be opened.
    bool openFolder(const QString& folder);
    // Opens the results view of a folder; nullptr when it holds no results
    // that can be read (the status bar says why).
    ResultsWindow* showResults(const QString& folder);
    // Opens the results view of an ensemble's output folder, the folder of
    // its summary.json; nullptr when it cannot be read (the status bar says
    // why).
    EnsembleWindow* showEnsemble(const QString& folder);
    // Opens two run folders side by side; nullptr when either cannot be
    // read (the status bar says why).
    RunComparison* compareRuns(const QString& first, const QString& second);
    // The side-by-side view opened last, while it is open.
    RunComparison* comparison() const { return comparison_; }
    // The same, as the Results menu opens an ensemble: a message box says
    // why there is no view. False when there is none.
    bool openEnsembleResults(const QString& folder);
    // What "Results of another folder…" does with the folder chosen: the
    // results view of an ensemble when it holds summary.json (as
    // openEnsembleResults), else of a study or a run (as showResults).
    // False when none is shown.
    bool openFolderResults(const QString& folder);
    // Every run writes into a folder of its own, runs/NAME under the study
    // folder: the name in RunName when the user gives one (refused when it
    // is not one folder's name or the folder is there already), else the
    // demand file's name and the minute of the start. The folder of the
    // latest run started, or else the newest of RunList; empty when the
    // study has none.
    QString latestRunFolder() const;
    // Reads the list of the study's runs anew (RunList).
    void refreshRuns();
    // The results view opened last, while it is open: of a study or a run,
    // or of an ensemble. One of them is open at a time.
    ResultsWindow* resultsWindow() const;
    EnsembleWindow* ensembleWindow() const;
    // Whether the results view opens by itself at the end of a run.
    void setResultsAtEnd(bool open) { resultsAtEnd_ = open; }
    // Whether the editor holds changes that are not saved.
    bool editorModified() const;

    // Controls, named after their kind and number or their role.
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* OpenFolder1;
    // A study made from GIS data (NewStudyWizard), then opened.
    QAction* NewStudy1;
    QMenu* In1;
    QAction* Mainparameters1;
    QAction* Regressionresults1;
    QAction* ChangeMatrix1;
    QAction* Neighborhoodsettings1;
    QAction* Neighborhoodresults1;
    // The demand file chosen in the Demand scenario list, as a table.
    QAction* DemandScenario1;
    QMenu* Mode1;
    QAction* calcprob1;
    QAction* prepprob1;
    QAction* Metarun1;
    QAction* GeoTiff1;
    QAction* LargeGrids1;
    QMenu* FileCheck1;
    QAction* FileCheckon1;
    QAction* FileCheckoff1;
    QAction* CheckInputs1;
    QMenu* Results1;
    QAction* ShowResults1;
    QAction* FolderResults1;
    QAction* EnsembleResults1;
    // Two runs of the study side by side (RunComparison).
    QAction* CompareRuns1;
    QMenu* Help1;
    QAction* Help2;
    QAction* About1;

    QFrame* Panel1;
    QLabel* Image2;
    TPerformanceGraph* PerformanceGraph1;
    QWidget* EditorPanel;
    QLabel* EditorTitle;
    QPlainTextEdit* RichEdit1;
    // allow.txt as a grid of the land-use types, from and to.
    QTableWidget* ChangeGrid;
    // main.1 as a form, and a demand file as a table of years and types;
    // ViewToggle turns between them and the text.
    ParametersForm* MainForm;
    DemandTable* DemandGrid;
    QPushButton* ViewToggle;
    QGroupBox* GroupBox2;
    TFileListBox* FileListBox1;
    QGroupBox* GroupBox1;
    TFileListBox* FileListBox2;
    // The study's runs, newest first, with their endings; activating one
    // opens its results. Above them the name of the next run.
    QGroupBox* GroupBox3;
    QLineEdit* RunName;
    QListWidget* RunList;
    QPushButton* SaveButton;
    QPushButton* CancelButton;
    QPushButton* Button1;
    QPushButton* BitBtn1;
    QPushButton* pausebutton;
    QPushButton* Button4;
    QLabel* Label7;
    QProgressBar* YearBar;
    QLabel* Label6;
    QLabel* Image1;
    QLabel* Image3;
    QLabel* Iteration;
    QLabel* maxdevlabel;
    TTrackBar* Iterbar;
    QStatusBar* bbar;
    // The latest warning of the run, at the right of the status bar; all of
    // them in its tool tip.
    QLabel* warninglabel;

    // The dialogs, created with the window and shown modally.
    TAboutBox* AboutBox;
    Tfinishbox* finishbox;
    Terrorbox* errorbox;
    Tpausebox* pausebox;
    // The table of "Check inputs", rebuilt at every check.
    QDialog* checkbox = nullptr;
    // The manual of the window and the files, opened by Help.
    QDialog* helpWindow = nullptr;
    QTextBrowser* helpBrowser = nullptr;

public slots:
    // Activation: a command line with a demand and a region file starts the run.
    void testcommandline();
    void Button1Click(QObject* Sender);
    void BitBtn1Click();
    void pausebuttonClick();
    void About1Click();
    void Help2Click();
    void FileCheckon1Click();
    void FileCheckoff1Click();
    // Reads and checks the inputs chosen for a run, and shows the smallest
    // and largest area of every type in every year against its demand.
    void CheckInputs1Click();
    void calcprob1Click();
    void prepprob1Click();
    void Metarun1Click();

    // The input editor and the log viewer.
    void Mainparameters1Click();
    void Regressionresults1Click();
    void ChangeMatrix1Click();
    void Neighborhoodsettings1Click();
    void Neighborhoodresults1Click();
    void DemandScenario1Click();
    // Between the form (or table) and the text of the file in the editor;
    // false, with the reason in a message box, when the text cannot be
    // shown as a form or the form's values make no text.
    bool toggleEditorView();
    void Button4Click();
    void OpenFolder1Click();
    void NewStudy1Click();
    void ShowResults1Click();
    void FolderResults1Click();
    void EnsembleResults1Click();
    // Asks for two of the study's runs and compares them.
    void CompareRuns1Click();
    void SaveButtonClick();
    void CancelButtonClick();

signals:
    // The program is to end with this exit status.
    void programEnd(int exitStatus);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class WindowFrontend;

    void buildMenu();
    void buildControls();
    void toggleMode(int& flag, QAction* item);
    // The options of a run from the lists, the menus and the command line;
    // none when a file is missing, which the status bar then asks for.
    std::optional<orvane::RunOptions> chooseRunOptions();
    // Shows how a run ended; the exit status when the program is to end.
    // stopTaken: the run took a stop of the user's (Stop, or Stop in the
    // Pause box).
    std::optional<int> presentResult(const orvane::RunResult& result, bool stopTaken);
    void loadIntoEditor(const QString& fileName, bool offerSave);
    // allow.txt in the grid; false when its text is not a square matrix of
    // integers, which then goes to the text box.
    bool loadChangeGrid(const QString& text, bool newFile);
    QString changeGridText(QString& problem) const;
    void closeEditor();
    // Asks what becomes of edits that are not saved, with the question
    // after "NAME has changes that are not saved.": Save writes them,
    // Discard drops them and closes the editor, Cancel keeps them. True
    // when there are none, or they were saved or dropped.
    bool settleEdits(const QString& question);
    // Writes the editor's text to its file and closes the editor; false,
    // with the editor open and the reason shown, when it cannot.
    bool saveEditor();
    void setEditorTitle();
    // The region map whose study area the demand table shows: the one
    // chosen, else region.fil when the study has it.
    QString regionForDemand() const;
    // The run's thread is over: shows how the run ended.
    void runEnded(const WindowRun::End& end);
    // What a run changes of the choices once it is over: a File Check that
    // passed is done, unless the user chose again during the run.
    void runOver(const orvane::RunResult* result);
    void setEditFile(const QString& fileName);
    // The controls of a run, and the editor read-only, while running_.
    void setRunning(bool running);
    void showRunControls(bool running);
    void endProgram(int exitStatus);
    void chartStepped();
    void showFolderInTitle();
    // The path of a file of the study folder; name itself when absolute.
    QString inStudy(const QString& name) const;
    // What a probability-map run wrote, for the status bar.
    QString probabilityMapsWritten(const orvane::RunResult& result) const;
    // Makes the folder of the run about to start, with the maps of an
    // earlier run that its mode reads, and names it in options; false, with
    // the reason in the status bar, when the run cannot have one.
    bool prepareRunFolder(orvane::RunOptions& options);
    // The results view of an ensemble's folder, or nullptr with the reason
    // in problem (and in the status bar).
    EnsembleWindow* openEnsembleView(const QString& folder, QString& problem);
    // Closes the results view that is open, of either kind.
    void closeResultsViews();

    std::vector<std::string> arguments_;
    Choices choices_;
    // The options of the run going on.
    orvane::RunOptions runOptions_;
    QString studyFolder_;
    WindowFrontend frontend_;
    WindowRun run_;
    bool running_ = false;
    // A File Check choice made during a run, which a check that passed
    // leaves as it is.
    bool fileCheckChosenDuringRun_ = false;
    QString editFile_;
    bool commandLineRunStarted_ = false;
    bool placed_ = false;
    std::optional<int> endStatus_;
    QString grabPath_;
    int grabStep_ = 0;
    bool editorNewFile_ = false;
    bool gridModified_ = false;
    bool resultsAtEnd_ = true;
    QPointer<ResultsWindow> resultsWindow_;
    QPointer<EnsembleWindow> ensembleWindow_;
    QPointer<RunComparison> comparison_;
    // The folder of the latest run started from the window.
    QString runFolder_;
};
