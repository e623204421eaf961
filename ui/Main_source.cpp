#include "ui/Main_source.h"

#include "model/Log.h"
#include "run/InputCheck.h"
#include "run/NoSolutionReport.h"
#include "run/Simulation.h"
#include "ui/AboutBox.h"
#include "ui/FileListBox.h"
#include "ui/FinishBox.h"
#include "ui/PerformanceGraph.h"
#include "ui/Pictures.h"
#include "ui/TrackBar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <utility>

namespace {

constexpr int clientWidth = 770;
constexpr int clientHeight = 339;
const char* const helpFileName = "orvanehelp.hlp";

// Widens a control whose caption does not fit the width it was given.
void giveRoomForText(QWidget* control)
{
    const int needed = control->sizeHint().width();
    if (needed > control->width()) control->resize(needed, control->height());
}

QLabel* label(const QString& text, QWidget* parent, QPoint at, const QFont& font, const QColor& colour)
{
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    QPalette colours = result->palette();
    colours.setColor(QPalette::WindowText, colour);
    result->setPalette(colours);
    result->move(at);
    result->adjustSize();
    return result;
}

QPushButton* button(const QString& text, QWidget* parent, QRect bounds, bool visible)
{
    auto* result = new QPushButton(text, parent);
    result->setGeometry(bounds);
    giveRoomForText(result);
    result->setVisible(visible);
    return result;
}

// The lines of a text file, without their line ends; a line end after the
// last line does not start another line.
bool readLines(const QString& fileName, QStringList& lines, QString& error)
{
    QFile file(fileName);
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

// Writes the lines as plain text, each ended by a line end, replacing the file.
bool writeLines(const QString& fileName, const QStringList& lines, QString& error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = file.errorString();
        return false;
    }
    QByteArray text;
    for (const QString& line : lines) text += line.toLocal8Bit() + '\n';
    if (file.write(text) != text.size() || !file.flush()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

TForm1::TForm1(orvane::ModelState& state, std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent), state_(state), arguments_(std::move(arguments)), frontend_(*this)
{
    setWindowTitle("Orvane");
    setWindowIcon(programIcon());
    QFont dialogFont = font();
    dialogFont.setPointSize(8);
    setFont(dialogFont);

    buildMenu();
    buildControls();

    AboutBox = new TAboutBox(this);
    finishbox = new Tfinishbox(this);
    errorbox = new Terrorbox(this);
    pausebox = new Tpausebox(this);

    setFixedSize(clientWidth, MainMenu1->sizeHint().height() + clientHeight);
}

TForm1::~TForm1() = default;

void TForm1::buildMenu()
{
    MainMenu1 = menuBar();

    In1 = MainMenu1->addMenu("Edit input");
    Mainparameters1 = In1->addAction("Main parameters", this, &TForm1::Mainparameters1Click);
    Regressionresults1 = In1->addAction("Regression results", this, &TForm1::Regressionresults1Click);
    ChangeMatrix1 = In1->addAction("Change matrix", this, &TForm1::ChangeMatrix1Click);
    Neighborhoodsettings1 = In1->addAction("Neighborhood settings", this, &TForm1::Neighborhoodsettings1Click);
    Neighborhoodresults1 = In1->addAction("Neighborhood results", this, &TForm1::Neighborhoodresults1Click);

    // The check marks are set by the handlers, from the flags of the model.
    Mode1 = MainMenu1->addMenu("Mode");
    calcprob1 = Mode1->addAction("Calculate probability maps", this, &TForm1::calcprob1Click);
    prepprob1 = Mode1->addAction("Prepare probability maps", this, &TForm1::prepprob1Click);
    Metarun1 = Mode1->addAction("Meta-model run", this, &TForm1::Metarun1Click);
    // Beside the modes, not one of them: the maps are also written as GeoTIFFs.
    Mode1->addSeparator();
    GeoTiff1 = Mode1->addAction("GeoTIFF outputs");
    GeoTiff1->setCheckable(true);
    GeoTiff1->setChecked(state_.gis.geotiffOutputs);
    connect(GeoTiff1, &QAction::toggled, this, [this](bool on) { state_.gis.geotiffOutputs = on; });

    FileCheck1 = MainMenu1->addMenu("File Check");
    FileCheckon1 = FileCheck1->addAction("File Check on", this, &TForm1::FileCheckon1Click);
    FileCheckoff1 = FileCheck1->addAction("File Check off", this, &TForm1::FileCheckoff1Click);
    FileCheck1->addSeparator();
    CheckInputs1 = FileCheck1->addAction("Check inputs", this, &TForm1::CheckInputs1Click);

    for (QAction* item : {calcprob1, prepprob1, Metarun1, FileCheckon1, FileCheckoff1}) item->setCheckable(true);
    FileCheckoff1->setChecked(true);

    Help1 = MainMenu1->addMenu("Help");
    Help2 = Help1->addAction("Help", this, &TForm1::Help2Click);
    About1 = Help1->addAction("About", this, &TForm1::About1Click);
}

void TForm1::buildControls()
{
    auto* client = new QWidget(this);
    client->setFixedSize(clientWidth, clientHeight);
    setCentralWidget(client);

    const QColor green(0, 128, 0);
    const QFont arial10("Arial", 10);

    // The panel and what lies on it, the lowest first: the logo, the chart
    // over it during a run, then the editor, the lists and their buttons.
    Panel1 = new QFrame(client);
    Panel1->setGeometry(2, 0, 761, 209);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel1->setAutoFillBackground(true);
    QPalette shadow = Panel1->palette();
    shadow.setColor(QPalette::Window, shadow.color(QPalette::Dark));
    Panel1->setPalette(shadow);

    Image2 = new QLabel(Panel1);
    Image2->setGeometry(496, 13, 289, 209);
    Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image2->setPixmap(productLogo());

    PerformanceGraph1 = new TPerformanceGraph(Panel1);
    PerformanceGraph1->setGeometry(2, 2, 759, 207);
    PerformanceGraph1->hide();

    RichEdit1 = new QPlainTextEdit(Panel1);
    RichEdit1->setGeometry(471, 7, 279, 193);
    QFont courier("Courier New", 10);
    courier.setStyleHint(QFont::TypeWriter);
    RichEdit1->setFont(courier);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setPlainText("RichEdit1");
    RichEdit1->hide();

    GroupBox2 = new QGroupBox("Area restrictions", Panel1);
    GroupBox2->setGeometry(8, 10, 149, 189);
    FileListBox1 = new TFileListBox("regi*.*", Panel1);
    FileListBox1->setGeometry(16, 31, 129, 154);

    GroupBox1 = new QGroupBox("Demand scenario", Panel1);
    GroupBox1->setGeometry(165, 10, 150, 189);
    FileListBox2 = new TFileListBox("demand.in??", Panel1);
    FileListBox2->setGeometry(176, 31, 129, 154);

    SaveButton = button("Save", Panel1, QRect(328, 153, 137, 21), false);
    CancelButton = button("Cancel", Panel1, QRect(328, 178, 137, 21), false);
    connect(SaveButton, &QPushButton::clicked, this, &TForm1::SaveButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TForm1::CancelButtonClick);

    // The run controls.
    Button1 = button("Run Orvane", client, QRect(12, 221, 143, 41), true);
    BitBtn1 = button("Stop", client, QRect(160, 221, 161, 41), false);
    BitBtn1->setIcon(abortGlyph());
    pausebutton = button("Pause", client, QRect(328, 221, 145, 41), false);
    Button4 = button("View LOG-file", client, QRect(328, 221, 145, 41), false);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(pausebutton, &QPushButton::clicked, this, &TForm1::pausebuttonClick);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);

    // The progress displays.
    Label7 = label("Years", client, QPoint(480, 220), arial10, green);
    YearBar = new QProgressBar(client);
    YearBar->setGeometry(480, 244, 233, 17);
    YearBar->setRange(0, 100);
    YearBar->setValue(0);
    YearBar->setTextVisible(false);
    Label6 = label("Finish", client, QPoint(724, 246), font(), palette().color(QPalette::WindowText));

    Image1 = new QLabel(client);
    Image1->setGeometry(726, 272, 33, 33);
    Image1->setPixmap(programIcon());
    Image3 = new QLabel(client);
    Image3->setGeometry(722, 267, 47, 46);
    Image3->setPixmap(redSignal());
    Image3->hide();

    Iteration = label("Iteration", client, QPoint(16, 262), arial10, green);
    Iterbar = new TTrackBar(client);
    Iterbar->setGeometry(8, 280, 713, 25);

    QFont arial8Bold("Arial", 8, QFont::Bold);
    maxdevlabel = label("Maximum deviation large", client, QPoint(66, 264), arial8Bold, Qt::red);
    maxdevlabel->resize(std::max(138, maxdevlabel->width()), 14);
    maxdevlabel->setAutoFillBackground(true);
    QPalette scrollBarColour = maxdevlabel->palette();
    scrollBarColour.setColor(QPalette::Window, QColor(200, 200, 200));
    maxdevlabel->setPalette(scrollBarColour);
    maxdevlabel->hide();

    // The status bar holds one text and no panels. It is a child of the
    // client area rather than the window's status bar, so that hovering over
    // the menus does not replace its text.
    bbar = new QStatusBar(client);
    bbar->setGeometry(0, 317, 770, 22);
    bbar->setSizeGripEnabled(false);
    bbar->showMessage("Welcome.....");
    warninglabel = new QLabel(bbar);
    warninglabel->setMaximumWidth(440);
    bbar->addPermanentWidget(warninglabel);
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

void TForm1::Button1Click(QObject*)
{
    if (running_) return; // one run at a time
    running_ = true;
    Button1->setEnabled(false);
    // A mode change during a run would change how the running one addresses
    // its driving factors.
    Mode1->menuAction()->setEnabled(false);

    std::optional<int> ending;
    try {
        if (const std::optional<orvane::RunInputs> inputs = chooseRunInputs()) {
            stopPressed_ = false;
            ending = presentOutcome(orvane::runSimulation(state_, *inputs, frontend_));
        }
    } catch (const std::exception& failure) {
        QMessageBox::critical(this, "Orvane", QString::fromLocal8Bit(failure.what()));
    }

    running_ = false;
    Button1->setEnabled(true);
    Mode1->menuAction()->setEnabled(true);
    if (ending) endProgram(*ending);
}

std::optional<orvane::RunInputs> TForm1::chooseRunInputs()
{
    pausebutton->setVisible(true);
    Image3->setVisible(false);
    // The check mark decides: a check that passed cleared the flag of the
    // menu's choice.
    if (!FileCheckon1->isChecked()) state_.fileCheckEnabled = 0;

    // A command line names both files; a file chosen in a list takes the
    // place of its argument.
    const bool commandLine = arguments_.size() >= 2;
    orvane::RunInputs inputs;
    inputs.demandFile = QFile::encodeName(FileListBox2->selectedFile()).toStdString();
    if (inputs.demandFile.empty()) {
        if (!commandLine) {
            bbar->showMessage("select demand");
            return std::nullopt;
        }
        inputs.demandFile = arguments_[0];
    }
    inputs.calculateProbabilityMaps = state_.calculateProbabilityMode == 1;
    inputs.prepareProbabilityMaps = state_.prepareProbabilityMode == 1;
    inputs.metaModel = state_.metaModelMode == 1;
    inputs.regionFile = QFile::encodeName(FileListBox1->selectedFile()).toStdString();
    if (inputs.regionFile.empty()) {
        if (!commandLine) {
            bbar->showMessage("select region");
            return std::nullopt;
        }
        inputs.regionFile = arguments_[1];
        if (arguments_.size() >= 3) orvane::applyModeArgument(inputs, arguments_[2]);
        QApplication::beep();
    }
    inputs.fileCheck = state_.fileCheckEnabled == 1;
    // Any argument makes a year without solution leave its report file.
    inputs.noSolutionReportFile = !arguments_.empty();
    return inputs;
}

std::optional<int> TForm1::presentOutcome(const orvane::RunOutcome& outcome)
{
    using orvane::RunEnding;
    switch (outcome.ending) {
    case RunEnding::completed:
        // A command-line run ends the program instead of the Finished box.
        if (arguments_.size() >= 2) return orvane::exitNormal;
        finishbox->exec();
        return std::nullopt;
    case RunEnding::influenceOnly:
        finishbox->exec();
        break;
    case RunEnding::noSolution:
        // The report file and the beep tell of it in a run with arguments.
        if (!outcome.reportFile.empty()) {
            QApplication::beep();
            break;
        }
        [[fallthrough]];
    case RunEnding::failed:
        if (outcome.diagnosis.empty()) {
            errorbox->setMessage(QString::fromLocal8Bit(outcome.message.c_str()), outcome.logged);
        } else {
            // Why the year has no solution is shown in the box itself.
            QString text = QString::fromLocal8Bit((outcome.message + "\n\n" + outcome.diagnosis).c_str()).trimmed();
            if (outcome.logged) text += QString("\n\nsee %1 and %2").arg(orvane::logFileName, orvane::diagnosisFileName);
            errorbox->setMessage(text, false);
        }
        errorbox->exec();
        break;
    }
    return orvane::exitStatusOf(outcome.ending);
}

bool TForm1::takeStopRequest()
{
    return std::exchange(stopPressed_, false);
}

void TForm1::endProgram(int exitStatus)
{
    endStatus_ = exitStatus;
    emit programEnd(exitStatus);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The run executes inside a handler of this window: closing it would pull
    // the window from under the run. Stop ends a run.
    if (running_) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::BitBtn1Click()
{
    stopPressed_ = true;
}

void TForm1::pausebuttonClick() { pausebox->exec(); }

void TForm1::About1Click() { AboutBox->exec(); }

void TForm1::Help2Click()
{
    const QFileInfo help(QDir::current(), helpFileName);
    if (!help.exists()) {
        QMessageBox::warning(this, "Help",
                             QString("The help file %1 is not in the working directory.").arg(helpFileName));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(help.absoluteFilePath())))
        QMessageBox::warning(this, "Help", QString("No viewer could open the help file %1.").arg(helpFileName));
}

void TForm1::FileCheckon1Click()
{
    state_.fileCheckEnabled = 1;
    FileCheckon1->setChecked(true);
    FileCheckoff1->setChecked(false);
}

void TForm1::FileCheckoff1Click()
{
    state_.fileCheckEnabled = 0;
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
    orvane::RunInputs inputs;
    inputs.demandFile = QFile::encodeName(FileListBox2->selectedFile()).toStdString();
    if (inputs.demandFile.empty() && commandLine) inputs.demandFile = arguments_[0];
    inputs.regionFile = QFile::encodeName(FileListBox1->selectedFile()).toStdString();
    if (inputs.regionFile.empty() && commandLine) inputs.regionFile = arguments_[1];
    if (inputs.demandFile.empty() || inputs.regionFile.empty()) {
        bbar->showMessage(inputs.demandFile.empty() ? "select demand" : "select region");
        return;
    }
    inputs.metaModel = state_.metaModelMode == 1;
    inputs.fileCheck = FileCheckon1->isChecked();

    running_ = true;
    Button1->setEnabled(false);
    bbar->showMessage("Checking inputs...");
    warninglabel->clear();
    CheckObserver observer(*warninglabel);
    try {
        const orvane::InputCheck check = orvane::checkInputs(state_, inputs, observer);
        bbar->showMessage(check.feasible() ? "every year can be met" : "some year cannot be met");
        delete checkbox;
        checkbox = new QDialog(this);
        checkbox->setWindowTitle("Check inputs");
        auto* layout = new QVBoxLayout(checkbox);
        auto* table = new QLabel(QString::fromLocal8Bit(orvane::inputCheckTable(state_, state_, check).c_str()));
        table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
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
    } catch (const orvane::Error& error) {
        bbar->showMessage(" ");
        errorbox->setMessage(QString::fromLocal8Bit(error.message().c_str()), false);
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
    state_.calculateProbabilityMode = 0;
    state_.prepareProbabilityMode = 0;
    state_.metaModelMode = 0;
    for (QAction* other : {calcprob1, prepprob1, Metarun1}) other->setChecked(false);
    flag = 1;
    item->setChecked(true);
}

void TForm1::calcprob1Click() { toggleMode(state_.calculateProbabilityMode, calcprob1); }

void TForm1::prepprob1Click() { toggleMode(state_.prepareProbabilityMode, prepprob1); }

void TForm1::Metarun1Click() { toggleMode(state_.metaModelMode, Metarun1); }

// ---- input editor and log viewer -------------------------------------------

void TForm1::loadIntoEditor(const QString& fileName, bool offerSave)
{
    RichEdit1->show();
    state_.editFileName = QFile::encodeName(fileName).toStdString();
    QStringList lines;
    QString error;
    if (!readLines(fileName, lines, error)) {
        // The box still holds the previous file's lines: Save would write
        // them under the new name. Cancel closes the box.
        SaveButton->hide();
        CancelButton->show();
        QMessageBox::critical(this, "Orvane", QString("Cannot open file \"%1\". %2").arg(fileName, error));
        return;
    }
    RichEdit1->setPlainText(lines.join('\n'));
    if (offerSave) SaveButton->show();
    CancelButton->show();
}

void TForm1::Mainparameters1Click() { loadIntoEditor("main.1", true); }

void TForm1::Regressionresults1Click() { loadIntoEditor("alloc1.reg", true); }

void TForm1::ChangeMatrix1Click() { loadIntoEditor("allow.txt", true); }

void TForm1::Neighborhoodsettings1Click() { loadIntoEditor("neighmat.txt", true); }

void TForm1::Neighborhoodresults1Click() { loadIntoEditor("alloc2.reg", true); }

void TForm1::Button4Click() { loadIntoEditor("log.fil", false); }

void TForm1::SaveButtonClick()
{
    RichEdit1->hide();
    const QString text = RichEdit1->toPlainText();
    const QStringList lines = text.isEmpty() ? QStringList() : text.split('\n');
    const QString fileName = QFile::decodeName(QByteArray::fromStdString(state_.editFileName));
    QString error;
    if (!writeLines(fileName, lines, error)) {
        // Save and Cancel stay, and the box keeps the lines for another try.
        QMessageBox::critical(this, "Orvane", QString("Cannot create file \"%1\". %2").arg(fileName, error));
        return;
    }
    SaveButton->hide();
    CancelButton->hide();
    bbar->showMessage(" ");
    Button4->hide();
}

void TForm1::CancelButtonClick()
{
    RichEdit1->hide();
    CancelButton->hide();
    SaveButton->hide();
}
