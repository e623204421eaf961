#include "ui/Main_source.h"
#include "ui/Manual.h"

#include "orvane/events.h"
#include "orvane/orvane.h"
#include "ui/AboutBox.h"
#include "ui/DemandTable.h"
#include "ui/NewStudyWizard.h"
#include "ui/ParametersForm.h"
#include "ui/EnsembleWindow.h"
#include "ui/FileListBox.h"
#include "ui/FinishBox.h"
#include "ui/Fonts.h"
#include "ui/PerformanceGraph.h"
#include "ui/Pictures.h"
#include "ui/ResultsWindow.h"
#include "ui/RunComparison.h"
#include "ui/RunFolders.h"
#include "ui/TrackBar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QDesktopServices>
#include <QScrollArea>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <utility>

namespace {

const char* const changeMatrixFileName = "allow.txt";
const char* const stoppedByTheUser = "stopped by the user";

// The status of a run that ended with an error: its first line.
QString errorStatus(const QString& message)
{
    return QString("Ended with an error: %1").arg(message.trimmed().section('\n', 0, 0));
}

QLabel* label(const QString& text, QWidget* parent, const QFont& font, const QColor& colour)
{
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    QPalette colours = result->palette();
    colours.setColor(QPalette::WindowText, colour);
    result->setPalette(colours);
    return result;
}

QPushButton* button(const QString& text, QWidget* parent, QSize least, bool visible)
{
    auto* result = new QPushButton(text, parent);
    result->setMinimumSize(least);
    result->setVisible(visible);
    return result;
}

// The names of the outputs of a run in its folder.
const char* const runLogName = "log.fil";

// The exit status of a program whose run failed without a result.
constexpr int exitFailed = 1;

// The number of land-use types main.1 of the folder gives (its first item),
// 0 when it cannot be read: the grid of allow.txt needs no more of main.1,
// which may be in the middle of being edited.
int typesOfMainParameters(const QString& folder)
{
    QFile main1(QDir(folder).filePath("main.1"));
    if (!main1.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> items = main1.read(4096).simplified().split(' ');
    bool number = false;
    const int types = items.isEmpty() ? 0 : items.front().toInt(&number);
    return number ? std::max(0, types) : 0;
}

// "0 forest" for each type: the names of the study's types.csv, or "type N"
// when the study cannot be read as a whole (the run says why).
QStringList typeLabels(int types, const QString& folder)
{
    std::vector<orvane::LandUseType> described;
    try {
        described = orvane::Study(QFile::encodeName(folder).toStdString()).describe().types;
    } catch (const std::exception&) {
        described.clear();
    }
    QStringList labels;
    for (int t = 0; t < types; ++t) {
        const std::size_t i = std::size_t(t);
        const QString name = int(described.size()) == types ? QString::fromStdString(described[i].name)
                                                             : QString("type %1").arg(t);
        labels.append(name == QString("type %1").arg(t) ? name : QString("%1 %2").arg(t).arg(name));
    }
    return labels;
}

// The lines of the text file at path, without their line ends; a line end
// after the last line does not start another line. A missing file is no
// error: it has no lines and `missing` is set.
bool readLines(const QString& path, QStringList& lines, QString& error, bool& missing)
{
    QFile file(path);
    missing = !QFileInfo::exists(path);
    if (missing) {
        lines.clear();
        return true;
    }
    if (QFileInfo(path).isDir()) {
        error = "It is a folder.";
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QString text = QString::fromLocal8Bit(file.readAll());
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    if (text.endsWith('\n')) text.chop(1);
    lines = text.isEmpty() ? QStringList() : text.split('\n');
    return true;
}

// Writes the lines as plain text, each ended by a line end, replacing the
// file at path once the whole text is written: a failed write leaves the
// file as it was.
bool writeLines(const QString& path, const QStringList& lines, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    QByteArray text;
    for (const QString& line : lines) text += line.toLocal8Bit() + '\n';
    if (file.write(text) != text.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

TForm1::TForm1(std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)), studyFolder_(QDir::currentPath()), frontend_(*this),
      run_(frontend_)
{
    Q_INIT_RESOURCE(orvane); // the manual, compiled into the window's library
    setWindowIcon(programIcon());
    showFolderInTitle();

    buildMenu();
    buildControls();
    refreshRuns();

    AboutBox = new TAboutBox(this);
    finishbox = new Tfinishbox(this);
    errorbox = new Terrorbox(this);
    pausebox = new Tpausebox(this);
    // The Pause box is shown without a loop of its own; how it closes lets
    // the held run go on, or end.
    connect(pausebox, &QDialog::finished, this, [this](int result) {
        if (result == Tpausebox::stopped)
            run_.requestStop();
        else
            run_.resume();
    });
    connect(&run_, &WindowRun::ended, this, &TForm1::runEnded);

    resize(1000, 680);
}

// A window that goes during a run takes the run's thread with it.
TForm1::~TForm1() { run_.stopAndWait(); }

void TForm1::showFolderInTitle() { setWindowTitle(QString("Orvane — %1").arg(studyFolder_)); }

QString TForm1::inStudy(const QString& name) const { return QDir(studyFolder_).filePath(name); }

void TForm1::buildMenu()
{
    MainMenu1 = menuBar();

    File1 = MainMenu1->addMenu("File");
    NewStudy1 = File1->addAction("New study…", this, &TForm1::NewStudy1Click);
    OpenFolder1 = File1->addAction("Open folder…", this, &TForm1::OpenFolder1Click);
    OpenFolder1->setShortcut(QKeySequence::Open);

    In1 = MainMenu1->addMenu("Edit input");
    Mainparameters1 = In1->addAction("Main parameters", this, &TForm1::Mainparameters1Click);
    Regressionresults1 = In1->addAction("Regression results", this, &TForm1::Regressionresults1Click);
    ChangeMatrix1 = In1->addAction("Change matrix", this, &TForm1::ChangeMatrix1Click);
    Neighborhoodsettings1 = In1->addAction("Neighborhood settings", this, &TForm1::Neighborhoodsettings1Click);
    Neighborhoodresults1 = In1->addAction("Neighborhood results", this, &TForm1::Neighborhoodresults1Click);
    DemandScenario1 = In1->addAction("Demand scenario", this, &TForm1::DemandScenario1Click);

    // The check marks are set by the handlers, from the flags of the model.
    Mode1 = MainMenu1->addMenu("Mode");
    calcprob1 = Mode1->addAction("Calculate probability maps", this, &TForm1::calcprob1Click);
    prepprob1 = Mode1->addAction("Prepare probability maps", this, &TForm1::prepprob1Click);
    Metarun1 = Mode1->addAction("Meta-model run", this, &TForm1::Metarun1Click);
    // Beside the modes, not one of them: the maps are also written as GeoTIFFs.
    Mode1->addSeparator();
    GeoTiff1 = Mode1->addAction("GeoTIFF outputs");
    GeoTiff1->setCheckable(true);
    GeoTiff1->setChecked(choices_.geotiffOutputs);
    connect(GeoTiff1, &QAction::toggled, this, [this](bool on) { choices_.geotiffOutputs = on; });
    // Grids beyond 1440 x 1070 cells, as far as memory allows.
    LargeGrids1 = Mode1->addAction("Large grids");
    LargeGrids1->setCheckable(true);

    FileCheck1 = MainMenu1->addMenu("File Check");
    FileCheckon1 = FileCheck1->addAction("File Check on", this, &TForm1::FileCheckon1Click);
    FileCheckoff1 = FileCheck1->addAction("File Check off", this, &TForm1::FileCheckoff1Click);
    FileCheck1->addSeparator();
    CheckInputs1 = FileCheck1->addAction("Check inputs", this, &TForm1::CheckInputs1Click);

    for (QAction* item : {calcprob1, prepprob1, Metarun1, FileCheckon1, FileCheckoff1}) item->setCheckable(true);
    FileCheckoff1->setChecked(true);

    Results1 = MainMenu1->addMenu("Results");
    ShowResults1 = Results1->addAction("Results of the latest run", this, &TForm1::ShowResults1Click);
    FolderResults1 = Results1->addAction("Results of another folder…", this, &TForm1::FolderResults1Click);
    EnsembleResults1 = Results1->addAction("Results of an ensemble…", this, &TForm1::EnsembleResults1Click);
    CompareRuns1 = Results1->addAction("Compare two runs…", this, &TForm1::CompareRuns1Click);

    Help1 = MainMenu1->addMenu("Help");
    Help2 = Help1->addAction("Help", this, &TForm1::Help2Click);
    Help2->setShortcut(QKeySequence::HelpContents);
    About1 = Help1->addAction("About", this, &TForm1::About1Click);
}

void TForm1::buildControls()
{
    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* layout = new QVBoxLayout(client);

    const QColor green(0, 128, 0);
    const QFont arial10("Arial", 10);

    // The panel: the two lists on the left; on the right the editor, or the
    // logo while it is closed.
    Panel1 = new QFrame(client);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* panel = new QHBoxLayout(Panel1);

    GroupBox2 = new QGroupBox("Area restrictions", Panel1);
    FileListBox1 = new TFileListBox("regi*.*", GroupBox2);
    (new QVBoxLayout(GroupBox2))->addWidget(FileListBox1);
    GroupBox1 = new QGroupBox("Demand scenario", Panel1);
    FileListBox2 = new TFileListBox("demand.in??", GroupBox1);
    (new QVBoxLayout(GroupBox1))->addWidget(FileListBox2);
    GroupBox3 = new QGroupBox("Runs", Panel1);
    auto* runs = new QVBoxLayout(GroupBox3);
    RunName = new QLineEdit(GroupBox3);
    RunName->setPlaceholderText("name of the next run");
    RunName->setToolTip("The folder runs/NAME of the next run; empty: the demand file and the time");
    runs->addWidget(RunName);
    RunList = new QListWidget(GroupBox3);
    RunList->setToolTip("The runs of the study, newest first: activate one to see its results");
    runs->addWidget(RunList, 1);
    connect(RunList, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (item) showResults(item->data(Qt::UserRole).toString());
    });
    // The lists of the inputs side by side, the runs below them.
    auto* lists = new QVBoxLayout;
    auto* inputs = new QHBoxLayout;
    for (QGroupBox* box : {GroupBox2, GroupBox1}) {
        box->setMinimumWidth(150);
        box->setMaximumWidth(200);
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        inputs->addWidget(box);
    }
    lists->addLayout(inputs, 3);
    GroupBox3->setMinimumWidth(300);
    GroupBox3->setMaximumWidth(400);
    GroupBox3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    lists->addWidget(GroupBox3, 2);
    panel->addLayout(lists);

    Image2 = new QLabel(Panel1);
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setPixmap(productLogo());
    panel->addWidget(Image2, 1);

    EditorPanel = new QWidget(Panel1);
    auto* editor = new QVBoxLayout(EditorPanel);
    editor->setContentsMargins(0, 0, 0, 0);
    EditorTitle = new QLabel(EditorPanel);
    EditorTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    editor->addWidget(EditorTitle);
    RichEdit1 = new QPlainTextEdit(EditorPanel);
    RichEdit1->setFont(monospaceFont());
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->hide();
    editor->addWidget(RichEdit1, 1);
    ChangeGrid = new QTableWidget(EditorPanel);
    ChangeGrid->setFont(monospaceFont());
    ChangeGrid->hide();
    connect(ChangeGrid, &QTableWidget::itemChanged, this, [this] { gridModified_ = true; });
    editor->addWidget(ChangeGrid, 1);
    MainForm = new ParametersForm(EditorPanel);
    MainForm->hide();
    editor->addWidget(MainForm, 1);
    DemandGrid = new DemandTable(EditorPanel);
    DemandGrid->hide();
    editor->addWidget(DemandGrid, 1);
    auto* editorButtons = new QHBoxLayout;
    SaveButton = button("Save", EditorPanel, QSize(110, 24), false);
    CancelButton = button("Cancel", EditorPanel, QSize(110, 24), false);
    ViewToggle = button("Text view", EditorPanel, QSize(110, 24), false);
    editorButtons->addWidget(SaveButton);
    editorButtons->addWidget(CancelButton);
    editorButtons->addWidget(ViewToggle);
    connect(ViewToggle, &QPushButton::clicked, this, &TForm1::toggleEditorView);
    editorButtons->addStretch(1);
    editor->addLayout(editorButtons);
    EditorPanel->hide();
    panel->addWidget(EditorPanel, 3);
    connect(SaveButton, &QPushButton::clicked, this, &TForm1::SaveButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TForm1::CancelButtonClick);

    // The chart of the iterations below the panel, where nothing covers it.
    PerformanceGraph1 = new TPerformanceGraph(client);
    PerformanceGraph1->hide();

    auto* splitter = new QSplitter(Qt::Vertical, client);
    splitter->addWidget(Panel1);
    splitter->addWidget(PerformanceGraph1);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);

    // The run controls, each in a place of its own.
    auto* controls = new QHBoxLayout;
    Button1 = button("Run Orvane", client, QSize(143, 41), true);
    BitBtn1 = button("Stop", client, QSize(143, 41), false);
    BitBtn1->setIcon(abortGlyph());
    pausebutton = button("Pause", client, QSize(120, 41), false);
    Button4 = button("View LOG-file", client, QSize(120, 41), false);
    for (QPushButton* control : {Button1, BitBtn1, pausebutton, Button4}) controls->addWidget(control);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(pausebutton, &QPushButton::clicked, this, &TForm1::pausebuttonClick);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);

    auto* years = new QVBoxLayout;
    Label7 = label("Years", client, arial10, green);
    years->addWidget(Label7);
    auto* yearRow = new QHBoxLayout;
    YearBar = new QProgressBar(client);
    YearBar->setRange(0, 100);
    YearBar->setValue(0);
    YearBar->setTextVisible(false);
    YearBar->setMinimumWidth(200);
    Label6 = new QLabel("Finish", client);
    yearRow->addWidget(YearBar, 1);
    yearRow->addWidget(Label6);
    years->addLayout(yearRow);
    controls->addLayout(years, 1);

    // The program icon, and over it the red signal of autonomous change.
    auto* signal = new QWidget(client);
    signal->setFixedSize(47, 46);
    Image1 = new QLabel(signal);
    Image1->setGeometry(4, 5, 33, 33);
    Image1->setPixmap(programIcon());
    Image3 = new QLabel(signal);
    Image3->setGeometry(0, 0, 47, 46);
    Image3->setPixmap(redSignal());
    Image3->hide();
    controls->addWidget(signal);
    layout->addLayout(controls);

    auto* iterationRow = new QHBoxLayout;
    Iteration = label("Iteration", client, arial10, green);
    QFont arial8Bold("Arial", 8, QFont::Bold);
    maxdevlabel = label("Maximum deviation large", client, arial8Bold, Qt::red);
    maxdevlabel->setAutoFillBackground(true);
    QPalette scrollBarColour = maxdevlabel->palette();
    scrollBarColour.setColor(QPalette::Window, QColor(200, 200, 200));
    maxdevlabel->setPalette(scrollBarColour);
    maxdevlabel->hide();
    iterationRow->addWidget(Iteration);
    iterationRow->addWidget(maxdevlabel);
    iterationRow->addStretch(1);
    layout->addLayout(iterationRow);
    Iterbar = new TTrackBar(client);
    Iterbar->setMinimumHeight(25);
    layout->addWidget(Iterbar);

    // The status bar holds one text and no panels. It is a child of the
    // client area rather than the window's status bar, so that hovering over
    // the menus does not replace its text.
    bbar = new QStatusBar(client);
    bbar->setSizeGripEnabled(false);
    bbar->showMessage("Welcome.....");
    warninglabel = new QLabel(bbar);
    warninglabel->setMaximumWidth(440);
    bbar->addPermanentWidget(warninglabel);
    layout->addWidget(bbar);
}

void TForm1::grabAtChartStep(const QString& path, int step)
{
    grabPath_ = path;
    grabStep_ = step;
}

void TForm1::chartStepped()
{
    if (grabStep_ > 0 && PerformanceGraph1->Updates() == grabStep_) grab().save(grabPath_, "PNG");
}

// ---- run controls ------------------------------------------------------------

bool TForm1::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) testcommandline();
    return QMainWindow::event(event);
}

void TForm1::showEvent(QShowEvent* event)
{
    if (!placed_) {
        placed_ = true;
        centreOnScreen(this);
    }
    QMainWindow::showEvent(event);
}

void TForm1::testcommandline()
{
    // The window is activated again whenever a dialog closes: only the first
    // activation starts the run.
    if (arguments_.size() < 2 || commandLineRunStarted_) return;
    commandLineRunStarted_ = true;
    // Started once the activation has been handled, so that the run does not
    // execute inside the window system's activation.
    QTimer::singleShot(0, this, [this] { Button1Click(nullptr); });
}

void TForm1::setRunning(bool running)
{
    running_ = running;
    showRunControls(running);
}

void TForm1::showRunControls(bool running)
{
    Button1->setEnabled(!running);
    // A mode change during a run would change how the running one addresses
    // its driving factors; another folder would pull its files away.
    Mode1->menuAction()->setEnabled(!running);
    for (QAction* mode : {calcprob1, prepprob1, Metarun1, GeoTiff1, LargeGrids1}) mode->setEnabled(!running);
    OpenFolder1->setEnabled(!running);
    RichEdit1->setReadOnly(running);
    ChangeGrid->setEditTriggers(running ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
    SaveButton->setEnabled(!running);
    if (!running) {
        pausebutton->setVisible(false);
        BitBtn1->setVisible(false);
        maxdevlabel->setVisible(false);
    }
    setEditorTitle();
}

void TForm1::Button1Click(QObject*)
{
    if (running_) return; // one run at a time
    // The run reads the files on disk: edits not saved would not count.
    if (!settleEdits("Save them before the run?")) return;
    setRunning(true);

    std::optional<orvane::RunOptions> options = chooseRunOptions();
    if (!options || !prepareRunFolder(*options)) {
        setRunning(false);
        return;
    }
    const std::string programPath = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    try {
        runOptions_ = *options;
        fileCheckChosenDuringRun_ = false;
        run_.start(orvane::Study(QFile::encodeName(studyFolder_).toStdString()), *options, programPath);
    } catch (const std::exception& failure) {
        WindowRun::End end;
        end.failure = QString::fromLocal8Bit(failure.what());
        runEnded(end);
    }
}

bool TForm1::prepareRunFolder(orvane::RunOptions& options)
{
    const QString given = RunName->text();
    QString name;
    if (!given.isEmpty()) {
        const QString problem = runNameProblem(given);
        if (!problem.isEmpty()) {
            bbar->showMessage(QString("Run name refused: %1").arg(problem));
            return false;
        }
        if (QFileInfo::exists(runFolderPath(studyFolder_, given))) {
            bbar->showMessage(
                QString("Run name refused: %1/%2 is there already; give another name.").arg(runsFolderName, given));
            return false;
        }
        name = given;
    } else {
        name = freshRunName(studyFolder_, automaticRunName(QFile::decodeName(QByteArray::fromStdString(options.demand)),
                                                           QDateTime::currentDateTime()));
    }
    // Made here, so that no other run takes the name meanwhile.
    const QString folder = runFolderPath(studyFolder_, name);
    const QString runs = QDir(studyFolder_).filePath(runsFolderName);
    if (!QDir().mkpath(runs) || !QDir(runs).mkdir(name)) {
        bbar->showMessage(QString("Cannot make the run's folder %1/%2.").arg(runsFolderName, name));
        return false;
    }
    // A preparation of probability maps reads the year maps of a simulation,
    // a meta-model run the maps a preparation wrote: those of the newest
    // completed run that made them, or else those of the study folder.
    if (options.prepareProbabilityMaps || options.metaModel) {
        const EarlierMaps kind = options.metaModel ? EarlierMaps::probabilityMaps : EarlierMaps::yearMaps;
        const QStringList makers = options.metaModel ? QStringList{"prepare_probability_maps"}
                                                    : QStringList{"simulation", "meta_model"};
        QString from = latestRunOf(studyFolder_, makers);
        if (from.isEmpty() && !earlierMapsIn(studyFolder_, kind).isEmpty()) from = studyFolder_;
        // The folder was made just now, for this run: it goes with it.
        if (from.isEmpty()) {
            QDir(folder).removeRecursively();
            bbar->showMessage(options.metaModel
                                  ? "No prepared probability maps: run \"Prepare probability maps\" first."
                                  : "No year maps to prepare probability maps for: run a simulation first.");
            return false;
        }
        QString error;
        if (!takeMaps(from, folder, earlierMapsIn(from, kind), error)) {
            QDir(folder).removeRecursively();
            bbar->showMessage(error);
            return false;
        }
    }
    options.output = QFile::encodeName(folder).toStdString();
    runFolder_ = folder;
    RunName->clear();
    return true;
}

QString TForm1::latestRunFolder() const
{
    if (!runFolder_.isEmpty() && QFileInfo(runFolder_).isDir()) return runFolder_;
    const std::vector<RunEntry> runs = listRuns(studyFolder_);
    return runs.empty() ? QString() : runs.front().folder;
}

void TForm1::refreshRuns()
{
    RunList->clear();
    for (const RunEntry& run : listRuns(studyFolder_)) {
        auto* item = new QListWidgetItem(QString("%1 — %2").arg(run.name, run.ending), RunList);
        item->setData(Qt::UserRole, run.folder);
        item->setToolTip(QString("%1\n%2 %3, started %4").arg(run.folder, run.mode, run.demand, run.started));
    }
}

void TForm1::runEnded(const WindowRun::End& end)
{
    // A run may end between Pause and the checkpoint that would hold it.
    if (pausebox->isVisible()) pausebox->done(QDialog::Rejected);
    runOver(end.result ? &*end.result : nullptr);
    refreshRuns();
    // Idle controls behind the box that tells how the run ended; the run
    // counts as going on until the box is closed.
    showRunControls(false);
    std::optional<int> ending;
    if (end.result) {
        ending = presentResult(*end.result, end.stopTaken);
    } else {
        bbar->showMessage(errorStatus(end.failure));
        QMessageBox::critical(this, "Orvane", end.failure);
    }
    setRunning(false);
    if (ending) endProgram(*ending);
}

void TForm1::runOver(const orvane::RunResult* result)
{
    // The file check of a run that completed has passed: it is done, unless
    // the user chose again during the run.
    if (result && result->ending == orvane::Ending::completed && runOptions_.fileCheck && !fileCheckChosenDuringRun_)
        choices_.fileCheckEnabled = 0;
}

void TForm1::setEditFile(const QString& fileName) { editFile_ = fileName; }

std::optional<orvane::RunOptions> TForm1::chooseRunOptions()
{
    Image3->setVisible(false);
    // The check mark decides: a check that passed cleared the flag of the
    // menu's choice.
    if (!FileCheckon1->isChecked()) choices_.fileCheckEnabled = 0;

    // A command line names both files; a file chosen in a list takes the
    // place of its argument.
    const bool commandLine = arguments_.size() >= 2;
    orvane::RunOptions options;
    options.demand = QFile::encodeName(FileListBox2->selectedFile()).toStdString();
    if (options.demand.empty()) {
        if (!commandLine) {
            bbar->showMessage("select demand");
            return std::nullopt;
        }
        options.demand = arguments_[0];
    }
    options.calculateProbabilityMaps = choices_.calculateProbabilityMode == 1;
    options.prepareProbabilityMaps = choices_.prepareProbabilityMode == 1;
    options.metaModel = choices_.metaModelMode == 1;
    options.region = QFile::encodeName(FileListBox1->selectedFile()).toStdString();
    if (options.region.empty()) {
        if (!commandLine) {
            bbar->showMessage("select region");
            return std::nullopt;
        }
        options.region = arguments_[1];
        if (arguments_.size() >= 3) orvane::applyModeArgument(options, arguments_[2]);
        QApplication::beep();
    }
    options.fileCheck = choices_.fileCheckEnabled == 1;
    options.largeGrids = LargeGrids1->isChecked();
    options.geotiff = choices_.geotiffOutputs;
    // Any argument makes a year without solution leave its report file.
    options.noSolutionReport = !arguments_.empty();
    return options;
}

QString TForm1::probabilityMapsWritten(const orvane::RunResult& result) const
{
    const auto item = [&](const char* key) {
        const auto found = result.parameters.find(key);
        return found == result.parameters.end() ? 0 : int(found->second);
    };
    const int last = std::max(0, item("types") - 1);
    const int start = item("year.start");
    const int end = item("year.end");
    if (runOptions_.calculateProbabilityMaps)
        return QString("Probability maps written: prob1_0.1 … prob1_%1.1, the suitability of %2").arg(last).arg(
            start + 1);
    return QString("Probability maps without the neighbourhood written: prob1_0.1 … prob1_%1.%2, years %3 to %4")
        .arg(last)
        .arg(end - start)
        .arg(start + 1)
        .arg(end);
}

std::optional<int> TForm1::presentResult(const orvane::RunResult& result, bool stopTaken)
{
    using orvane::Ending;
    // A run started from the command line ends the program; one started by
    // the user leaves the window ready for the next.
    const bool commandLine = arguments_.size() >= 2;
    const std::optional<int> status = commandLine ? std::optional<int>(result.exitStatus) : std::nullopt;
    switch (result.ending) {
    case Ending::completed: {
        if (result.firstYearMapsOnly) {
            const auto types = result.parameters.find("types");
            const int last = types == result.parameters.end() ? 0 : std::max(0, int(types->second) - 1);
            bbar->showMessage(QString("Neighbourhood influence maps written: infl_0.0 … infl_%1.0").arg(last));
            finishbox->exec();
            return status;
        }
        const bool probabilityMaps = runOptions_.calculateProbabilityMaps || runOptions_.prepareProbabilityMaps;
        if (probabilityMaps) {
            YearBar->setValue(100);
            bbar->showMessage(probabilityMapsWritten(result));
        }
        if (commandLine) return status;
        finishbox->exec();
        if (!probabilityMaps && resultsAtEnd_) showResults(runFolder_);
        return std::nullopt;
    }
    case Ending::noSolution:
    case Ending::stopped:
        // A stop of the user's ends the run without a year that failed.
        if (stopTaken && !commandLine) {
            bbar->showMessage(stoppedByTheUser);
            return std::nullopt;
        }
        // The report file and the beep tell of it in a run from the command line.
        if (!result.reportFile.empty() && commandLine) {
            QApplication::beep();
            return status;
        }
        break;
    case Ending::failed:
        break;
    }
    QString message = QString::fromLocal8Bit(result.message.c_str()).trimmed();
    if (!result.reportFile.empty())
        message += QString("\nThe report is in %1.").arg(QString::fromLocal8Bit(result.reportFile.c_str()));
    if (!result.diagnosis.empty()) {
        // Why the year has no solution is shown in the box itself.
        message += "\n\n" + QString::fromLocal8Bit(result.diagnosis.c_str()).trimmed();
        if (!result.diagnosisFile.empty())
            message += QString("\n\n%1 holds it too.")
                           .arg(QFileInfo(QString::fromLocal8Bit(result.diagnosisFile.c_str())).fileName());
    }
    // The status of the run's last step ("Loading...") is over.
    bbar->showMessage(errorStatus(message));
    errorbox->setMessage(message, result.logged);
    errorbox->exec();
    return status;
}

void TForm1::endProgram(int exitStatus)
{
    endStatus_ = exitStatus;
    emit programEnd(exitStatus);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Not while the box that tells how a run ended is open; during a run,
    // once the edits are settled, the run stops and the window waits for
    // its thread before it goes.
    const bool endShown = running_ && !run_.active();
    if (endShown || !settleEdits("Save them before closing?")) {
        event->ignore();
        return;
    }
    if (const std::optional<WindowRun::End> end = run_.stopAndWait()) {
        if (pausebox->isVisible()) pausebox->done(QDialog::Rejected);
        runOver(end->result ? &*end->result : nullptr);
        setRunning(false);
        refreshRuns();
        // A run from the command line ends the program as its ending says.
        if (arguments_.size() >= 2) endProgram(end->result ? end->result->exitStatus : exitFailed);
    }
    closeResultsViews();
    if (helpWindow) helpWindow->close();
    QMainWindow::closeEvent(event);
}

void TForm1::BitBtn1Click()
{
    run_.requestStop();
    // A paused run is let go, to end at once.
    if (pausebox->isVisible()) pausebox->done(Tpausebox::stopped);
}

// The run waits at its next checkpoint while the box is open; the window
// goes on behind the box.
void TForm1::pausebuttonClick()
{
    if (!run_.active() || pausebox->isVisible()) return;
    run_.pause();
    pausebox->show();
}

void TForm1::About1Click() { AboutBox->exec(); }

void TForm1::Help2Click()
{
    if (!helpWindow) {
        helpWindow = new QDialog(this);
        helpWindow->setWindowTitle("Orvane manual");
        auto* layout = new QVBoxLayout(helpWindow);
        helpBrowser = new QTextBrowser(helpWindow);
        helpBrowser->setOpenExternalLinks(true);
        helpBrowser->setSource(manualPage());
        layout->addWidget(helpBrowser);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, helpWindow);
        connect(buttons, &QDialogButtonBox::rejected, helpWindow, &QDialog::close);
        layout->addWidget(buttons);
        helpWindow->resize(760, 640);
    }
    helpWindow->show();
    helpWindow->raise();
}

void TForm1::FileCheckon1Click()
{
    // During a run the choice is for the next one: the running one took its
    // file check when it started.
    fileCheckChosenDuringRun_ = run_.active();
    choices_.fileCheckEnabled = 1;
    FileCheckon1->setChecked(true);
    FileCheckoff1->setChecked(false);
}

void TForm1::FileCheckoff1Click()
{
    fileCheckChosenDuringRun_ = run_.active();
    choices_.fileCheckEnabled = 0;
    FileCheckon1->setChecked(false);
    FileCheckoff1->setChecked(true);
}

namespace {

// The check tells the window only of the warnings about its inputs.
class CheckObserver : public orvane::RunObserver {
public:
    explicit CheckObserver(QLabel& label) : label_(label) {}
    void warning(const std::string& message) override
    {
        label_.setText(QString::fromLocal8Bit(message.c_str()));
        std::fprintf(stderr, "orvane: warning: %s\n", message.c_str());
    }

private:
    QLabel& label_;
};

} // namespace

void TForm1::CheckInputs1Click()
{
    if (running_) return;
    const bool commandLine = arguments_.size() >= 2;
    orvane::RunOptions options;
    options.demand = QFile::encodeName(FileListBox2->selectedFile()).toStdString();
    if (options.demand.empty() && commandLine) options.demand = arguments_[0];
    options.region = QFile::encodeName(FileListBox1->selectedFile()).toStdString();
    if (options.region.empty() && commandLine) options.region = arguments_[1];
    if (options.demand.empty() || options.region.empty()) {
        bbar->showMessage(options.demand.empty() ? "select demand" : "select region");
        return;
    }
    options.metaModel = choices_.metaModelMode == 1;
    options.fileCheck = FileCheckon1->isChecked();
    options.largeGrids = LargeGrids1->isChecked();

    running_ = true;
    Button1->setEnabled(false);
    bbar->showMessage("Checking inputs...");
    warninglabel->clear();
    CheckObserver observer(*warninglabel);
    try {
        const orvane::CheckResult check =
            orvane::Study(QFile::encodeName(studyFolder_).toStdString()).check(options, &observer);
        bbar->showMessage(check.feasible ? "every year can be met" : "some year cannot be met");
        delete checkbox;
        checkbox = new QDialog(this);
        checkbox->setWindowTitle("Check inputs");
        auto* layout = new QVBoxLayout(checkbox);
        auto* table = new QLabel(QString::fromLocal8Bit(check.table.c_str()));
        table->setFont(monospaceFont());
        table->setTextInteractionFlags(Qt::TextSelectableByMouse);
        table->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* scroll = new QScrollArea(checkbox);
        scroll->setWidget(table);
        layout->addWidget(scroll);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, checkbox);
        connect(buttons, &QDialogButtonBox::accepted, checkbox, &QDialog::accept);
        layout->addWidget(buttons);
        checkbox->resize(900, 500);
        checkbox->exec();
    } catch (const orvane::StudyError& error) {
        bbar->showMessage(" ");
        errorbox->setMessage(QString::fromLocal8Bit(error.what()), false);
        errorbox->exec();
    }
    running_ = false;
    Button1->setEnabled(true);
}

// The three modes exclude each other; each item switches its own mode on or
// off. The flags, not the check marks, decide: the command line may have set
// a flag without a check mark.
void TForm1::toggleMode(int& flag, QAction* item)
{
    if (flag != 0) {
        flag = 0;
        item->setChecked(false);
        return;
    }
    choices_.calculateProbabilityMode = 0;
    choices_.prepareProbabilityMode = 0;
    choices_.metaModelMode = 0;
    for (QAction* other : {calcprob1, prepprob1, Metarun1}) other->setChecked(false);
    flag = 1;
    item->setChecked(true);
}

void TForm1::calcprob1Click() { toggleMode(choices_.calculateProbabilityMode, calcprob1); }

void TForm1::prepprob1Click() { toggleMode(choices_.prepareProbabilityMode, prepprob1); }

void TForm1::Metarun1Click() { toggleMode(choices_.metaModelMode, Metarun1); }

// ---- folder and results --------------------------------------------------------

bool TForm1::openFolder(const QString& folder)
{
    if (running_ || !settleEdits("Save them before opening the folder?")) return false;
    const QFileInfo opened(folder);
    if (!opened.isDir() || !opened.isReadable() || !opened.isExecutable()) {
        QMessageBox::critical(this, "Orvane", QString("Cannot open the folder \"%1\".").arg(folder));
        return false;
    }
    studyFolder_ = opened.absoluteFilePath();
    runFolder_.clear();
    refreshRuns();
    closeEditor();
    FileListBox1->setFolder(studyFolder_);
    FileListBox2->setFolder(studyFolder_);
    Button4->hide();
    Image3->hide();
    // The warnings were of the last folder's inputs.
    warninglabel->clear();
    warninglabel->setToolTip(QString());
    showFolderInTitle();
    bbar->showMessage(QString("Folder %1").arg(studyFolder_));
    return true;
}

void TForm1::NewStudy1Click()
{
    NewStudyWizard wizard(this);
    if (wizard.exec() != QDialog::Accepted || !wizard.made()) return;
    openFolder(wizard.folder->text().trimmed());
    bbar->showMessage(QString("The study %1 is made: %2").arg(studyFolder_, wizard.madeSummary()));
}

void TForm1::OpenFolder1Click()
{
    const QString folder = QFileDialog::getExistingDirectory(this, "Open folder", studyFolder_);
    if (!folder.isEmpty()) openFolder(folder);
}

ResultsWindow* TForm1::showResults(const QString& folder)
{
    std::unique_ptr<ResultsWindow> opened;
    try {
        opened = std::make_unique<ResultsWindow>(StudyResults::load(folder), this);
    } catch (const std::exception& error) {
        const QString reason = QString::fromLocal8Bit(error.what()).trimmed();
        bbar->showMessage(QString("No results shown: %1").arg(reason));
        return nullptr;
    }
    closeResultsViews();
    ResultsWindow* view = opened.release();
    view->setWindowFlag(Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    resultsWindow_ = view;
    view->show();
    return view;
}

EnsembleWindow* TForm1::openEnsembleView(const QString& folder, QString& problem)
{
    std::unique_ptr<EnsembleWindow> opened;
    try {
        opened = std::make_unique<EnsembleWindow>(EnsembleResults::load(folder), this);
    } catch (const std::exception& error) {
        problem = QString::fromLocal8Bit(error.what()).trimmed();
        bbar->showMessage(QString("No results shown: %1").arg(problem));
        return nullptr;
    }
    closeResultsViews();
    EnsembleWindow* view = opened.release();
    view->setWindowFlag(Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    ensembleWindow_ = view;
    view->show();
    return view;
}

EnsembleWindow* TForm1::showEnsemble(const QString& folder)
{
    QString problem;
    return openEnsembleView(folder, problem);
}

bool TForm1::openEnsembleResults(const QString& folder)
{
    QString problem;
    if (openEnsembleView(folder, problem)) return true;
    QMessageBox::critical(this, "Orvane", QString("No results shown: %1").arg(problem));
    return false;
}

bool TForm1::openFolderResults(const QString& folder)
{
    // The output folder of an ensemble holds its summary.json.
    if (holdsEnsemble(folder)) return openEnsembleResults(folder);
    return showResults(folder) != nullptr;
}

void TForm1::closeResultsViews()
{
    if (resultsWindow_) resultsWindow_->close();
    if (ensembleWindow_) ensembleWindow_->close();
}

ResultsWindow* TForm1::resultsWindow() const { return resultsWindow_; }

EnsembleWindow* TForm1::ensembleWindow() const { return ensembleWindow_; }

void TForm1::ShowResults1Click()
{
    // A study with no run folder shows what its own folder holds.
    const QString latest = latestRunFolder();
    showResults(latest.isEmpty() ? studyFolder_ : latest);
}

void TForm1::FolderResults1Click()
{
    const QString folder = QFileDialog::getExistingDirectory(this, "Results of a folder", studyFolder_);
    if (!folder.isEmpty()) openFolderResults(folder);
}

void TForm1::EnsembleResults1Click()
{
    const QString folder = QFileDialog::getExistingDirectory(this, "Results of an ensemble", studyFolder_);
    if (!folder.isEmpty()) openEnsembleResults(folder);
}

RunComparison* TForm1::compareRuns(const QString& first, const QString& second)
{
    try {
        // The runs of this window's study, wherever they were started from.
        auto* view = new RunComparison(first, second, studyFolder_);
        comparison_ = view;
        view->show();
        return view;
    } catch (const std::exception& error) {
        bbar->showMessage(QString("The runs cannot be compared: %1").arg(QString::fromLocal8Bit(error.what())));
        return nullptr;
    }
}

void TForm1::CompareRuns1Click()
{
    const std::vector<RunEntry> runs = listRuns(studyFolder_);
    if (runs.size() < 2) {
        QMessageBox::information(this, "Orvane", "The study has fewer than two runs to compare.");
        return;
    }
    QDialog dialog(this);
    dialog.setWindowTitle("Compare two runs");
    auto* layout = new QFormLayout(&dialog);
    auto* first = new QComboBox(&dialog);
    auto* second = new QComboBox(&dialog);
    for (const RunEntry& run : runs) {
        first->addItem(run.name, run.folder);
        second->addItem(run.name, run.folder);
    }
    second->setCurrentIndex(1);
    layout->addRow("First run", first);
    layout->addRow("Second run", second);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return;
    if (!compareRuns(first->currentData().toString(), second->currentData().toString()))
        QMessageBox::critical(this, "Orvane", bbar->currentMessage());
}

// ---- input editor and log viewer -------------------------------------------

bool TForm1::editorModified() const
{
    if (EditorPanel->isHidden()) return false;
    if (!ChangeGrid->isHidden()) return gridModified_;
    if (!MainForm->isHidden() && MainForm->modified()) return true;
    if (!DemandGrid->isHidden() && DemandGrid->modified()) return true;
    return RichEdit1->document()->isModified();
}

bool TForm1::settleEdits(const QString& question)
{
    if (!editorModified()) return true;
    const QString fileName = editFile();
    // Save only where the editor offers it: not for the log, not during a run.
    const bool saveable = !SaveButton->isHidden() && SaveButton->isEnabled() && !running_;
    QMessageBox::StandardButtons choices = QMessageBox::Discard | QMessageBox::Cancel;
    if (saveable) choices |= QMessageBox::Save;
    const auto answer =
        QMessageBox::question(this, "Orvane", QString("%1 has changes that are not saved. %2").arg(fileName, question),
                              choices, saveable ? QMessageBox::Save : QMessageBox::Cancel);
    if (answer == QMessageBox::Save) return saveEditor();
    if (answer != QMessageBox::Discard) return false;
    RichEdit1->document()->setModified(false);
    gridModified_ = false;
    closeEditor();
    return true;
}

void TForm1::setEditorTitle()
{
    const QString fileName = editFile();
    QString title = QString("<b>%1</b>").arg(fileName.toHtmlEscaped());
    if (editorNewFile_) title += " (new file: Save creates it)";
    if (running_ && !SaveButton->isHidden()) title += " (read-only during the run)";
    EditorTitle->setText(title);
}

void TForm1::closeEditor()
{
    EditorPanel->hide();
    RichEdit1->hide();
    ChangeGrid->hide();
    MainForm->hide();
    DemandGrid->hide();
    ViewToggle->hide();
    SaveButton->hide();
    CancelButton->hide();
    Image2->show();
}

bool TForm1::loadChangeGrid(const QString& text, bool newFile)
{
    int types = typesOfMainParameters(studyFolder_);
    QList<QStringList> rows;
    for (const QString& line : text.split('\n')) {
        const QStringList codes = line.simplified().split(' ', Qt::SkipEmptyParts);
        if (!codes.isEmpty()) rows.append(codes);
    }
    if (newFile) {
        if (types <= 0) return false;
        // Every conversion allowed, to be edited.
        for (int r = 0; r < types; ++r) rows.append(QStringList(QList<QString>(types, "1")));
    }
    if (types <= 0) types = int(rows.size());
    if (types <= 0 || rows.size() != types) return false;
    for (const QStringList& row : rows) {
        if (row.size() != types) return false;
        for (const QString& code : row) {
            bool integer = false;
            code.toInt(&integer);
            if (!integer) return false;
        }
    }
    const QSignalBlocker quiet(ChangeGrid);
    ChangeGrid->clear();
    ChangeGrid->setRowCount(types);
    ChangeGrid->setColumnCount(types);
    const QStringList labels = typeLabels(types, studyFolder_);
    QStringList from;
    QStringList to;
    for (const QString& name : labels) {
        from.append("from " + name);
        to.append("to " + name);
    }
    ChangeGrid->setVerticalHeaderLabels(from);
    ChangeGrid->setHorizontalHeaderLabels(to);
    for (int r = 0; r < types; ++r)
        for (int c = 0; c < types; ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            item->setTextAlignment(Qt::AlignCenter);
            ChangeGrid->setItem(r, c, item);
        }
    ChangeGrid->resizeColumnsToContents();
    gridModified_ = newFile;
    return true;
}

QString TForm1::changeGridText(QString& problem) const
{
    QStringList lines;
    for (int r = 0; r < ChangeGrid->rowCount(); ++r) {
        QStringList codes;
        for (int c = 0; c < ChangeGrid->columnCount(); ++c) {
            const QTableWidgetItem* item = ChangeGrid->item(r, c);
            const QString code = item ? item->text().trimmed() : QString();
            bool integer = false;
            code.toInt(&integer);
            if (!integer) {
                problem = QString("The code \"%1\" from %2 to %3 is not an integer.")
                              .arg(code, ChangeGrid->verticalHeaderItem(r)->text().mid(5),
                                   ChangeGrid->horizontalHeaderItem(c)->text().mid(3));
                return QString();
            }
            codes.append(code);
        }
        lines.append(codes.join(' '));
    }
    return lines.join('\n');
}

void TForm1::loadIntoEditor(const QString& fileName, bool offerSave)
{
    if (!settleEdits(QString("Save them before opening %1?").arg(fileName))) return;
    QStringList lines;
    QString error;
    bool missing = false;
    if (!readLines(inStudy(fileName), lines, error, missing)) {
        QMessageBox::critical(this, "Orvane", QString("Cannot open file \"%1\". %2").arg(fileName, error));
        return;
    }
    // The log is only read: a missing log has nothing to show.
    if (missing && !offerSave) {
        QMessageBox::critical(this, "Orvane", QString("There is no file \"%1\" in this folder.").arg(fileName));
        return;
    }
    setEditFile(fileName);
    editorNewFile_ = missing;
    Image2->hide();
    EditorPanel->show();
    const bool grid = fileName == changeMatrixFileName && loadChangeGrid(lines.join('\n'), missing);
    RichEdit1->setPlainText(lines.join('\n'));
    RichEdit1->document()->setModified(false);
    // main.1 and a demand file show as a form when their text can be read so.
    QString problem;
    const bool form = !grid && !missing && fileName == "main.1" && MainForm->load(lines.join('\n') + '\n', problem);
    const bool table = !grid && !missing && matchesMask(fileName, "demand.in??") &&
                       DemandGrid->load(studyFolder_, inStudy(fileName), lines.join('\n') + '\n', regionForDemand(),
                                        problem);
    RichEdit1->setVisible(!grid && !form && !table);
    ChangeGrid->setVisible(grid);
    MainForm->setVisible(form);
    DemandGrid->setVisible(table);
    const bool toggled = !missing && (fileName == "main.1" || matchesMask(fileName, "demand.in??"));
    ViewToggle->setVisible(toggled);
    ViewToggle->setText(form || table ? "Text view" : fileName == "main.1" ? "Form view" : "Table view");
    if (toggled && !form && !table) bbar->showMessage(QString("%1 shows as text: %2").arg(fileName, problem));
    SaveButton->setVisible(offerSave);
    CancelButton->show();
    setEditorTitle();
}

void TForm1::Mainparameters1Click() { loadIntoEditor("main.1", true); }

void TForm1::Regressionresults1Click() { loadIntoEditor("alloc1.reg", true); }

void TForm1::ChangeMatrix1Click() { loadIntoEditor(changeMatrixFileName, true); }

void TForm1::Neighborhoodsettings1Click() { loadIntoEditor("neighmat.txt", true); }

void TForm1::Neighborhoodresults1Click() { loadIntoEditor("alloc2.reg", true); }

void TForm1::DemandScenario1Click()
{
    const QString demand = FileListBox2->selectedFile();
    if (demand.isEmpty()) {
        bbar->showMessage("select demand");
        return;
    }
    loadIntoEditor(demand, true);
}

QString TForm1::regionForDemand() const
{
    const QString chosen = FileListBox1->selectedFile();
    if (!chosen.isEmpty()) return chosen;
    return QFileInfo::exists(inStudy("region.fil")) ? QString("region.fil") : QString();
}

bool TForm1::toggleEditorView()
{
    const QString fileName = editFile();
    QString problem;
    if (!MainForm->isHidden() || !DemandGrid->isHidden()) {
        const bool changed = MainForm->isHidden() ? DemandGrid->modified() : MainForm->modified();
        const QString text = MainForm->isHidden() ? DemandGrid->text(problem) : MainForm->text(problem);
        if (!problem.isEmpty()) {
            QMessageBox::critical(this, "Orvane", QString("%1: %2").arg(fileName, problem));
            return false;
        }
        if (changed) {
            QString shown = text;
            if (shown.endsWith('\n')) shown.chop(1);
            RichEdit1->setPlainText(shown);
            RichEdit1->document()->setModified(true);
        }
        MainForm->hide();
        DemandGrid->hide();
        RichEdit1->show();
        ViewToggle->setText(fileName == "main.1" ? "Form view" : "Table view");
        return true;
    }
    const QString text = RichEdit1->toPlainText() + '\n';
    const bool shown = fileName == "main.1"
                           ? MainForm->load(text, problem)
                           : DemandGrid->load(studyFolder_, inStudy(fileName), text, regionForDemand(), problem);
    if (!shown) {
        QMessageBox::critical(this, "Orvane", QString("%1 cannot be shown as a form: %2").arg(fileName, problem));
        return false;
    }
    RichEdit1->hide();
    (fileName == "main.1" ? static_cast<QWidget*>(MainForm) : DemandGrid)->show();
    ViewToggle->setText("Text view");
    return true;
}

void TForm1::Button4Click()
{
    // The log of the latest run, by its name in the study folder.
    const QString latest = latestRunFolder();
    const QString log = latest.isEmpty() ? QString(runLogName)
                                         : QDir(studyFolder_).relativeFilePath(QDir(latest).filePath(runLogName));
    loadIntoEditor(log, false);
}

void TForm1::SaveButtonClick() { saveEditor(); }

bool TForm1::saveEditor()
{
    if (running_) return false;
    QString text = RichEdit1->toPlainText();
    if (!MainForm->isHidden() || !DemandGrid->isHidden()) {
        // What the reader refuses is not written.
        QString problem;
        text = MainForm->isHidden() ? DemandGrid->text(problem) : MainForm->text(problem);
        if (!problem.isEmpty()) {
            QMessageBox::critical(this, "Orvane", QString("%1 is not saved: %2").arg(editFile(), problem));
            return false;
        }
        if (text.endsWith('\n')) text.chop(1);
    }
    if (!ChangeGrid->isHidden()) {
        QString problem;
        text = changeGridText(problem);
        if (!problem.isEmpty()) {
            QMessageBox::critical(this, "Orvane", problem);
            return false;
        }
    }
    const QStringList lines = text.isEmpty() ? QStringList() : text.split('\n');
    const QString fileName = editFile();
    QString error;
    if (!writeLines(inStudy(fileName), lines, error)) {
        // The editor stays open with the edits for another try.
        QMessageBox::critical(this, "Orvane", QString("Cannot create file \"%1\". %2").arg(fileName, error));
        return false;
    }
    RichEdit1->document()->setModified(false);
    gridModified_ = false;
    editorNewFile_ = false;
    closeEditor();
    bbar->showMessage(" ");
    Button4->hide();
    return true;
}

void TForm1::CancelButtonClick()
{
    if (!settleEdits("Save them before closing the editor?")) return;
    RichEdit1->document()->setModified(false);
    gridModified_ = false;
    closeEditor();
}
