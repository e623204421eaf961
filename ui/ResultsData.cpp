#include "ui/ResultsData.h"

#include "orvane/orvane.h"

#include "io/Demand.h"
#include "io/InputFile.h"
#include "io/LandUseTypes.h"
#include "io/MainParameters.h"
#include "io/RasterFile.h"
#include "io/TextFile.h"
#include "model/Error.h"
#include "model/Json.h"
#include "model/Log.h"
#include "model/ModelState.h"
#include "run/RunRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QByteArray contentOf(const QString& path, bool& found)
{
    QFile file(path);
    found = file.open(QIODevice::ReadOnly);
    return found ? file.readAll() : QByteArray();
}

} // namespace

RunRecordSummary readRunRecord(const QByteArray& recordText)
{
    const char* name = orvane::runRecordFileName;
    auto refuse = [&](const std::string& problem) {
        return orvane::Error(orvane::format("\n\n ERROR: file %s: %s\n", name, problem.c_str()), name);
    };
    const orvane::Json record = orvane::Json::parse(recordText.constData(), recordText.constData() + recordText.size(),
                                                    nullptr, false);
    if (record.is_discarded()) throw refuse("not JSON");
    RunRecordSummary summary;
    try {
        const orvane::Json& inputs = record.at("inputs");
        summary.demandFile = QString::fromStdString(inputs.at("demand").get<std::string>());
        summary.regionFile = QString::fromStdString(inputs.at("region").get<std::string>());
        for (const orvane::Json& year : record.at("years")) {
            // A deviation that was not finite is null.
            auto figure = [&](const char* key) {
                const orvane::Json& value = year.at(key);
                return value.is_number() ? value.get<double>() : std::nan("");
            };
            summary.years.push_back({year.at("index").get<int>(), year.at("passes").get<int>(),
                                     figure("largest_deviation"), figure("average_deviation")});
        }
    } catch (const orvane::Json::exception& error) {
        throw refuse(std::string("not the record of a run (") + error.what() + ")");
    }
    return summary;
}

std::vector<std::vector<double>> parseLandArea(const QByteArray& text, int types, const QString& fileName)
{
    std::vector<std::vector<double>> rows;
    int lineNumber = 0;
    for (const QByteArray& raw : text.split('\n')) {
        ++lineNumber;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        std::vector<double> row;
        for (const QByteArray& field : fields) {
            bool ok = false;
            row.push_back(field.toDouble(&ok));
            if (!ok)
                throw orvane::Error(orvane::format("%s, line %d: \"%s\" is not a number", qPrintable(fileName),
                                                   lineNumber, field.constData()),
                                    qPrintable(fileName), orvane::ErrorPlace::atLine(lineNumber));
        }
        if (int(row.size()) != types)
            throw orvane::Error(orvane::format("%s, line %d: %d areas where main.1 has %d land-use types",
                                               qPrintable(fileName), lineNumber, int(row.size()), types),
                                qPrintable(fileName), orvane::ErrorPlace::atLine(lineNumber));
        rows.push_back(std::move(row));
    }
    return rows;
}

QImage renderLandUse(const int* cells, int rows, int cols, const QVector<QRgb>& colours)
{
    QImage image(cols, rows, QImage::Format_Indexed8);
    QVector<QRgb> table = colours;
    const int outside = int(colours.size());
    table.append(qRgba(0, 0, 0, 0));
    image.setColorTable(table);
    for (int r = 0; r < rows; ++r) {
        uchar* line = image.scanLine(r);
        const int* row = cells + std::size_t(r) * std::size_t(cols);
        for (int c = 0; c < cols; ++c) {
            const unsigned type = unsigned(row[c]);
            line[c] = uchar(type < unsigned(outside) ? type : unsigned(outside));
        }
    }
    return image;
}

QImage renderChange(const int* before, const int* after, int rows, int cols, const QVector<QRgb>& colours)
{
    QImage image(cols, rows, QImage::Format_Indexed8);
    const int types = int(colours.size());
    QVector<QRgb> table = colours;
    table.append(persistenceColour);
    table.append(qRgba(0, 0, 0, 0));
    image.setColorTable(table);
    for (int r = 0; r < rows; ++r) {
        uchar* line = image.scanLine(r);
        const std::size_t offset = std::size_t(r) * std::size_t(cols);
        for (int c = 0; c < cols; ++c) {
            const unsigned from = unsigned(before[offset + c]);
            const unsigned to = unsigned(after[offset + c]);
            if (from >= unsigned(types) || to >= unsigned(types))
                line[c] = uchar(types + 1);
            else
                line[c] = uchar(from == to ? unsigned(types) : to);
        }
    }
    return image;
}

// ---- the results of a folder -------------------------------------------------

StudyResults::StudyResults() : state_(std::make_unique<orvane::ModelState>()) {}

StudyResults::~StudyResults() = default;

int StudyResults::rows() const { return state_->numRows; }
int StudyResults::cols() const { return state_->numCols; }
int StudyResults::startYear() const { return state_->startYear; }
double StudyResults::cellArea() const { return state_->cellArea; }
double StudyResults::averageLimit() const
{
    return hasMainParameters_ ? double(state_->maxAverageDeviation) : std::numeric_limits<double>::quiet_NaN();
}
double StudyResults::largestLimit() const
{
    return hasMainParameters_ ? double(state_->maxIndividualDeviation) : std::numeric_limits<double>::quiet_NaN();
}

namespace {

QString landUseMapName(int yearIndex) { return QString("cov_all.%1").arg(yearIndex); }

// The path of a file of the folder; name itself when absolute.
QString inFolder(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

// The areas of the types on each line of landarea.txt: the most numbers on
// a line, 0 without the file.
int typesOfLandArea(const QByteArray& text)
{
    int most = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray numbers = line.simplified();
        if (!numbers.isEmpty()) most = std::max(most, int(numbers.split(' ').size()));
    }
    return most;
}

// The study folder of a folder of outputs: the folder itself when it holds
// main.1; for runs/NAME, the folder that holds runs/ when it holds main.1;
// else the study folder run.json names, when that holds main.1; else the
// folder itself.
QString studyOfRunFolder(const QString& folder)
{
    const auto hasMain = [](const QString& candidate) {
        return QFileInfo(inFolder(candidate, orvane::mainParameterFileName)).isFile();
    };
    if (hasMain(folder)) return folder;
    QDir parent(folder);
    if (parent.cdUp() && parent.dirName() == "runs" && parent.cdUp() && hasMain(parent.absolutePath()))
        return parent.absolutePath();
    try {
        const orvane::RunResult run = orvane::openRun(QFile::encodeName(folder).toStdString());
        const QString named = QDir(folder).absoluteFilePath(QFile::decodeName(QByteArray::fromStdString(run.studyFolder)));
        if (!run.studyFolder.empty() && hasMain(named)) return QDir(named).absolutePath();
    } catch (const orvane::StudyError&) {
        // No record that reads: the folder stands alone.
    }
    return folder;
}

} // namespace

QString StudyResults::pathOf(const QString& name) const
{
    for (const QString& folder : {folder_, studyFolder_}) {
        const QString path = inFolder(folder, name);
        if (QFileInfo(path).isFile()) return path;
    }
    return QString();
}

void StudyResults::takeStudyFromOutputs()
{
    orvane::ModelState& s = *state_;
    hasMainParameters_ = false;
    int first = 0;
    while (first <= orvane::maxYearIndex && pathOf(landUseMapName(first)).isEmpty()) ++first;
    if (first > orvane::maxYearIndex)
        throw orvane::Error(orvane::format("%s holds neither %s nor a land-use map cov_all.N of a run",
                                           qPrintable(folder_), orvane::mainParameterFileName),
                            orvane::mainParameterFileName);
    // The first map's header stands in for main.1, as for a comparison
    // outside a study.
    const std::string mapName = QFile::encodeName(landUseMapName(first)).toStdString();
    orvane::Parameters largest;
    largest.numRows = orvane::maxRows;
    largest.numCols = orvane::maxCols;
    std::string content;
    orvane::readInputFile(mapName, orvane::rasterFileSizeLimit(largest), content,
                          QFile::encodeName(pathOf(landUseMapName(first))).toStdString());
    const orvane::GridDescription grid = orvane::describeRaster(mapName, content);
    if (grid.rows > orvane::maxRows || grid.cols > orvane::maxCols)
        throw orvane::Error(orvane::format("%s: a grid of %d rows and %d columns, where the model takes at most %d rows "
                                           "and %d columns",
                                           mapName.c_str(), grid.rows, grid.cols, orvane::maxRows, orvane::maxCols),
                            mapName);
    orvane::takeGridOfMap(s, grid);
    s.startYear = 0;
    s.endYear = orvane::maxYearIndex;
    // The types: as many as the highest type of the maps, or the areas of
    // a line of landarea.txt, whichever is more.
    firstYearIndex_ = first;
    lastYearIndex_ = first;
    while (lastYearIndex_ < orvane::maxYearIndex && !pathOf(landUseMapName(lastYearIndex_ + 1)).isEmpty())
        ++lastYearIndex_;
    int types = 1;
    for (int y = first; y <= lastYearIndex_; ++y)
        for (int type : readGrid(landUseMapName(y))) types = std::max(types, type + 1);
    bool found = false;
    types = std::max(types, typesOfLandArea(contentOf(inFolder(folder_, "landarea.txt"), found)));
    if (types > orvane::maxLandUseTypes)
        throw orvane::Error(orvane::format("the maps cov_all.N hold %d land-use types, where the model takes at most %d",
                                           types, orvane::maxLandUseTypes),
                            mapName);
    s.numLandUseTypes = types;
}

std::unique_ptr<StudyResults> StudyResults::load(const QString& folder)
{
    std::unique_ptr<StudyResults> results(new StudyResults);
    StudyResults& r = *results;
    r.folder_ = QDir(folder).absolutePath();
    if (!QFileInfo(r.folder_).isDir())
        throw orvane::Error(orvane::format("cannot open the folder %s", qPrintable(r.folder_)), qPrintable(r.folder_));
    orvane::ModelState& s = *r.state_;
    r.studyFolder_ = studyOfRunFolder(r.folder_);
    // The readers of io/ find every file by its name in the folder of the
    // outputs or in the study folder, which are one for a study's own
    // outputs.
    s.studyFolder = QFile::encodeName(r.studyFolder_).toStdString();
    s.outputFolder = QFile::encodeName(r.folder_).toStdString();
    const auto path = [&](const QString& name) { return inFolder(r.folder_, name); };
    const auto studyPath = [&](const QString& name) { return inFolder(r.studyFolder_, name); };

    // With no log open, the reader of the runs writes nothing.
    if (QFile::exists(studyPath(orvane::mainParameterFileName)))
        orvane::readMainParameters(s, s);
    else
        r.takeStudyFromOutputs();

    orvane::readLandUseTypes(s, s);
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        r.typeNames_.append(QString::fromStdString(s.gis.typeNames[std::size_t(t)]));
        r.colours_.append(0xff000000u | s.gis.typeColours[std::size_t(t)]);
    }

    bool found = false;
    const QByteArray recordText = contentOf(path(orvane::runRecordFileName), found);
    r.hasRecord_ = found;
    const RunRecordSummary record = found ? readRunRecord(recordText) : RunRecordSummary{};
    r.convergence_ = record.years;
    r.regionFile_ = record.regionFile;

    // The demand file of the last run, or the only one of the folder.
    r.demandFile_ = record.demandFile;
    if (r.demandFile_.isEmpty()) {
        const QStringList candidates = QDir(r.studyFolder_).entryList({"demand.in*"}, QDir::Files);
        if (candidates.size() == 1) r.demandFile_ = candidates.front();
    }
    // The demand's years and regions are main.1's.
    if (r.hasMainParameters_ && !r.demandFile_.isEmpty() && QFile::exists(studyPath(r.demandFile_))) {
        s.demandFileName = QFile::encodeName(r.demandFile_).toStdString();
        orvane::readDemand(s, s, s);
        const int blocks = orvane::regionsInUse(s);
        for (int y = 0; y <= s.endYear - s.startYear; ++y) {
            std::vector<double> row(std::size_t(s.numLandUseTypes), 0.0);
            for (int b = 0; b < blocks; ++b)
                for (int k = 0; k < s.numLandUseTypes; ++k) row[std::size_t(k)] += s.demand[b][k][y];
            r.demand_.push_back(std::move(row));
        }
    } else {
        r.demandFile_.clear();
    }

    if (r.hasMainParameters_) {
        while (r.lastYearIndex_ < s.endYear - s.startYear && !r.pathOf(landUseMapName(r.lastYearIndex_ + 1)).isEmpty())
            ++r.lastYearIndex_;
        r.firstYearIndex_ = r.lastYearIndex_ >= 0 ? 0 : -1;
    }

    const QByteArray landArea = contentOf(path("landarea.txt"), found);
    if (found) {
        r.allocated_ = parseLandArea(landArea, s.numLandUseTypes, "landarea.txt");
        // The lines of years not simulated hold 0.
        if (int(r.allocated_.size()) > r.lastYearIndex_ + 1 && r.lastYearIndex_ >= 0)
            r.allocated_.resize(std::size_t(r.lastYearIndex_) + 1);
        r.allocatedSource_ = "landarea.txt";
    } else if (r.lastYearIndex_ >= 0) {
        r.allocated_.resize(std::size_t(r.firstYearIndex_));
        for (int y = r.firstYearIndex_; y <= r.lastYearIndex_; ++y) {
            std::vector<double> row(std::size_t(s.numLandUseTypes), 0.0);
            for (int type : r.readGrid(landUseMapName(y)))
                if (type >= 0 && type < s.numLandUseTypes) row[std::size_t(type)] += s.cellArea;
            r.allocated_.push_back(std::move(row));
        }
        r.allocatedSource_ = "the maps cov_all.N";
    }
    return results;
}

std::vector<int> StudyResults::readGrid(const QString& name) const
{
    orvane::IntGrid grid;
    if (!grid.allocate(state_->numRows, state_->numCols))
        throw orvane::Error(orvane::format("no memory for the map %s", qPrintable(name)), qPrintable(name));
    // A name in neither folder is looked for in the folder of the outputs,
    // where it is missing; a path is read where it is.
    const bool inOutputs = QDir::isAbsolutePath(name) || QFile::exists(inFolder(folder_, name)) ||
                           !QFile::exists(inFolder(studyFolder_, name));
    if (!orvane::readRasterFile(*state_, QFile::encodeName(name).toStdString(), grid,
                                inOutputs ? orvane::Folder::output : orvane::Folder::study))
        return {};
    return std::vector<int>(grid.data(), grid.data() + grid.size());
}

std::vector<int> StudyResults::map(const QString& name) const
{
    std::vector<int> cells = readGrid(name);
    if (cells.empty())
        throw orvane::Error(orvane::format("no file: %s", qPrintable(name)), QFile::encodeName(name).toStdString());
    return cells;
}

std::vector<int> StudyResults::landUse(int yearIndex) const { return readGrid(QString("cov_all.%1").arg(yearIndex)); }

std::vector<int> StudyResults::ages(int yearIndex) const { return readGrid(QString("age.%1").arg(yearIndex)); }

std::vector<int> StudyResults::regions() const
{
    if (regionFile_.isEmpty()) return {};
    return readGrid(regionFile_);
}
