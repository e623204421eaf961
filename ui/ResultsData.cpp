#include "ui/ResultsData.h"

#include "io/Demand.h"
#include "io/LandUseTypes.h"
#include "io/MainParameters.h"
#include "io/RasterFile.h"
#include "io/TextFile.h"
#include "model/Error.h"
#include "model/Log.h"
#include "model/ModelState.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The readers of io/ name files relative to the working directory: the
// folder is made the working directory while they read.
class InFolder {
public:
    explicit InFolder(const QString& folder) : previous_(QDir::currentPath())
    {
        if (!QDir::setCurrent(folder))
            throw orvane::Error(orvane::format("cannot open the folder %s", qPrintable(folder)), qPrintable(folder));
    }
    ~InFolder() { QDir::setCurrent(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    QString previous_;
};

QByteArray contentOf(const QString& name, bool& found)
{
    QFile file(name);
    found = file.open(QIODevice::ReadOnly);
    return found ? file.readAll() : QByteArray();
}

} // namespace

std::vector<YearConvergence> readConvergence(const QByteArray& logText)
{
    static const QRegularExpression yearLine(QStringLiteral("^_+\\s+year\\s+(\\d+)\\s+_+\\s*$"));
    std::vector<YearConvergence> years;
    int yearIndex = -1;
    bool haveLine = false;
    YearConvergence current;
    const auto close = [&] {
        if (yearIndex >= 0 && haveLine) years.push_back(current);
        haveLine = false;
    };
    for (const QByteArray& raw : logText.split('\n')) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        const QRegularExpressionMatch year = yearLine.match(line);
        if (year.hasMatch()) {
            close();
            yearIndex = year.captured(1).toInt();
            continue;
        }
        if (yearIndex < 0) continue;
        const QStringList fields = line.split('\t', Qt::SkipEmptyParts);
        if (fields.size() < 5 || fields.count(QStringLiteral("*")) != 2) continue;
        bool ok[3] = {};
        const int count = fields.front().trimmed().toInt(&ok[0]);
        const double largest = fields[fields.size() - 2].trimmed().toDouble(&ok[1]);
        const double average = fields.back().trimmed().toDouble(&ok[2]);
        if (!ok[0] || !ok[1] || !ok[2]) continue;
        current = {yearIndex, count, largest, average};
        haveLine = true;
    }
    close();
    return years;
}

QString fileNamedInLog(const QByteArray& logText, const QString& label)
{
    for (const QByteArray& raw : logText.split('\n')) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (line.startsWith(label.trimmed() + ':')) return line.mid(label.trimmed().size() + 1).trimmed();
    }
    return QString();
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
double StudyResults::averageLimit() const { return double(state_->maxAverageDeviation); }
double StudyResults::largestLimit() const { return double(state_->maxIndividualDeviation); }

std::unique_ptr<StudyResults> StudyResults::load(const QString& folder)
{
    std::unique_ptr<StudyResults> results(new StudyResults);
    StudyResults& r = *results;
    r.folder_ = QDir(folder).absolutePath();
    InFolder in(r.folder_);
    orvane::ModelState& s = *r.state_;

    // With no log open, the reader of the runs writes nothing.
    orvane::readMainParameters(s, s);

    orvane::readLandUseTypes(s, s);
    for (int t = 0; t < s.numLandUseTypes; ++t) {
        r.typeNames_.append(QString::fromStdString(s.gis.typeNames[std::size_t(t)]));
        r.colours_.append(0xff000000u | s.gis.typeColours[std::size_t(t)]);
    }

    bool found = false;
    const QByteArray log = contentOf(orvane::logFileName, found);
    r.hasLog_ = found;
    r.convergence_ = readConvergence(log);
    r.regionFile_ = fileNamedInLog(log, "region file used");

    // The demand file of the last run, or the only one of the folder.
    r.demandFile_ = fileNamedInLog(log, "demand file used");
    if (r.demandFile_.isEmpty()) {
        const QStringList candidates = QDir().entryList({"demand.in*"}, QDir::Files);
        if (candidates.size() == 1) r.demandFile_ = candidates.front();
    }
    if (!r.demandFile_.isEmpty() && QFile::exists(r.demandFile_)) {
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

    while (r.lastYearIndex_ < s.endYear - s.startYear && QFile::exists(QString("cov_all.%1").arg(r.lastYearIndex_ + 1)))
        ++r.lastYearIndex_;

    const QByteArray landArea = contentOf("landarea.txt", found);
    if (found) {
        r.allocated_ = parseLandArea(landArea, s.numLandUseTypes, "landarea.txt");
        // The lines of years not simulated hold 0.
        if (int(r.allocated_.size()) > r.lastYearIndex_ + 1 && r.lastYearIndex_ >= 0)
            r.allocated_.resize(std::size_t(r.lastYearIndex_) + 1);
        r.allocatedSource_ = "landarea.txt";
    } else if (r.lastYearIndex_ >= 0) {
        for (int y = 0; y <= r.lastYearIndex_; ++y) {
            std::vector<double> row(std::size_t(s.numLandUseTypes), 0.0);
            for (int type : r.readGrid(QString("cov_all.%1").arg(y)))
                if (type >= 0 && type < s.numLandUseTypes) row[std::size_t(type)] += s.cellArea;
            r.allocated_.push_back(std::move(row));
        }
        r.allocatedSource_ = "the maps cov_all.N";
    }
    return results;
}

std::vector<int> StudyResults::readGrid(const QString& name) const
{
    InFolder in(folder_);
    orvane::IntGrid grid;
    if (!grid.allocate(state_->numRows, state_->numCols))
        throw orvane::Error(orvane::format("no memory for the map %s", qPrintable(name)), qPrintable(name));
    if (!orvane::readRasterFile(*state_, QFile::encodeName(name).toStdString(), grid)) return {};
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
