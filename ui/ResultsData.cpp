/*
 * Reads the outputs of a run folder for the window and turns its grids into images.
 * StudyResults::load finds the study folder, then takes the grid, years, cell area and land-use
 * types from its main.1 through orvane::Study or, without main.1, from the maps cov_all.N and
 * landarea.txt. It then reads run.json for the convergence, region and demand, and the allocated
 * areas from landarea.txt or by counting the cells of each land-use map. pathOf finds a file in
 * the folder of the outputs first and the study folder second, and readGrid reads maps against the
 * grid taken at load. Problems are thrown as orvane::StudyError with the file and, where known,
 * its line.
 */
#include "ui/ResultsData.h"

#include "orvane/maps.h"
#include "orvane/orvane.h"
#include "ui/RunFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const char* const runRecordName = "run.json";

// found is false only when the file cannot be opened; an empty file gives found true and an empty
// array.
QByteArray contentOf(const QString& path, bool& found)
{
    QFile file(path);
    found = file.open(QIODevice::ReadOnly);
    return found ? file.readAll() : QByteArray();
}

} // namespace

// The record must be a JSON object with an object inputs holding the strings demand and region,
// and an array years; any other shape is refused as an orvane::StudyError naming run.json.
RunRecordSummary readRunRecord(const QByteArray& recordText)
{
    const auto refuse = [](const QString& problem) {
        return orvane::StudyError(qPrintable(QString("file %1: %2").arg(runRecordName, problem)), runRecordName);
    };
    QJsonParseError parsing;
    const QJsonDocument document = QJsonDocument::fromJson(recordText, &parsing);
    if (parsing.error != QJsonParseError::NoError) throw refuse(QString("not JSON (%1)").arg(parsing.errorString()));
    const auto notARun = [&](const QString& what) {
        return refuse(QString("not the record of a run (%1)").arg(what));
    };
    if (!document.isObject()) throw notARun("not an object");
    const QJsonObject record = document.object();
    const QJsonValue inputs = record.value("inputs");
    const QJsonValue demand = inputs.toObject().value("demand");
    const QJsonValue region = inputs.toObject().value("region");
    // toObject gives an empty object for a value that is not an object, so a missing inputs also
    // leaves demand and region undefined and fails here.
    if (!inputs.isObject() || !demand.isString() || !region.isString()) throw notARun("no inputs with demand and region");
    RunRecordSummary summary;
    summary.demandFile = demand.toString();
    summary.regionFile = region.toString();
    const QJsonValue years = record.value("years");
    if (!years.isArray()) throw notARun("no years");
    for (const QJsonValue& entry : years.toArray()) {
        const QJsonObject year = entry.toObject();
        const auto whole = [&](const char* key) {
            const QJsonValue value = year.value(key);
            // A number with a fraction, such as 2.5, is refused because it differs from its floor.
            const double number = value.toDouble(std::nan(""));
            if (!value.isDouble() || number != std::floor(number)) throw notARun(QString("%1 of a year").arg(key));
            return int(number);
        };
        // A deviation that was not finite is null.
        const auto figure = [&](const char* key) {
            const QJsonValue value = year.value(key);
            if (value.isNull()) return std::nan("");
            if (!value.isDouble()) throw notARun(QString("%1 of a year").arg(key));
            return value.toDouble();
        };
        // Checked before any key is read, so a year that is not an object is reported as such
        // rather than as a missing index.
        if (!entry.isObject()) throw notARun("a year that is not an object");
        // The elements of a braced list are evaluated left to right, so a year lacking both index
        // and passes is reported for index.
        summary.years.push_back(
            {whole("index"), whole("passes"), figure("largest_deviation"), figure("average_deviation")});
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
                throw orvane::StudyError(qPrintable(QString("%1, line %2: \"%3\" is not a number")
                                                        .arg(fileName)
                                                        .arg(lineNumber)
                                                        .arg(QString::fromLocal8Bit(field))),
                                         qPrintable(fileName), lineNumber);
        }
        if (int(row.size()) != types)
            throw orvane::StudyError(qPrintable(QString("%1, line %2: %3 areas where main.1 has %4 land-use types")
                                                    .arg(fileName)
                                                    .arg(lineNumber)
                                                    .arg(int(row.size()))
                                                    .arg(types)),
                                     qPrintable(fileName), lineNumber);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The colour table is colours plus one transparent entry. A type below 0 turns into a large
// unsigned value and, like a type at or above the count, takes that entry: with four colours, the
// types 2, 7 and -1 get the indexes 2, 4 and 4. cells holds rows x cols values, row by row.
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

// The table holds the colours, then persistenceColour at index types, then a transparent entry.
// With four types, a cell that stays 2 gets index 4, a cell going from 1 to 3 gets index 3, and a
// cell with either value outside 0..3 gets index 5.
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

StudyResults::StudyResults() = default;

StudyResults::~StudyResults() = default;

namespace {

QString landUseMapName(int yearIndex) { return QString("cov_all.%1").arg(yearIndex); }

// The path of a file of the folder; name itself when absolute.
QString inFolder(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

// Paths go to the model as local 8-bit bytes and come back through QFile::decodeName.
std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The areas of the types on each line of landarea.txt: the most numbers on
// a line, 0 without the file.
int typesOfLandArea(const QByteArray& text)
{
    // Lines "1 2 3" and "4 5" give 3; a file not found gives an empty text and so 0.
    int most = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray numbers = line.simplified();
        if (!numbers.isEmpty()) most = std::max(most, int(numbers.split(' ').size()));
    }
    return most;
}

// The study folder of a folder of outputs: the folder itself when it holds
// main.1; for runs/NAME, the folder that holds runs/ when it holds main.1;
// else the study folder run.json names (a relative one taken from the
// working directory, as the run took it, or else from the folder), when
// that holds main.1; else the folder itself.
QString studyOfRunFolder(const QString& folder)
{
    const auto hasMain = [](const QString& candidate) { return QFileInfo(inFolder(candidate, "main.1")).isFile(); };
    if (hasMain(folder)) return folder;
    QDir parent(folder);
    // The first cdUp reaches the parent of folder, which must be named runsFolderName, and the
    // second the folder above it; cdUp fails at the root, which ends the test.
    if (parent.cdUp() && parent.dirName() == runsFolderName && parent.cdUp() && hasMain(parent.absolutePath()))
        return parent.absolutePath();
    try {
        const orvane::RunResult run = orvane::openRun(encoded(folder));
        const QString named = QFile::decodeName(QByteArray::fromStdString(run.studyFolder));
        if (!named.isEmpty())
            for (const QString& candidate : {QDir::current().absoluteFilePath(named), QDir(folder).absoluteFilePath(named)})
                if (hasMain(candidate)) return QDir(candidate).absolutePath();
    } catch (const orvane::StudyError&) {
        // No record that reads: the folder stands alone.
    }
    return folder;
}

} // namespace

// Only regular files count; a name absent from both folders gives an empty path.
QString StudyResults::pathOf(const QString& name) const
{
    for (const QString& folder : {folder_, studyFolder_}) {
        const QString path = inFolder(folder, name);
        if (QFileInfo(path).isFile()) return path;
    }
    return QString();
}

// Falls back to the path in the folder of the outputs, so a caller always has a path to name, even
// for a file that is not there.
QString StudyResults::fileOf(const QString& name) const
{
    const QString path = pathOf(name);
    return path.isEmpty() ? inFolder(folder_, name) : path;
}

void StudyResults::takeStudyFromOutputs()
{
    hasMainParameters_ = false;
    int first = 0;
    while (first <= orvane::limits::years && pathOf(landUseMapName(first)).isEmpty()) ++first;
    // Indexes are searched from 0, so a folder whose maps start at cov_all.5 takes 5 as its first
    // year index.
    if (first > orvane::limits::years)
        throw orvane::StudyError(qPrintable(QString("%1 holds neither main.1 nor a land-use map cov_all.N of a run").arg(folder_)),
                                 "main.1");
    // The first map's header stands in for main.1, as for a comparison
    // outside a study.
    const orvane::Map<std::int32_t> firstMap = orvane::readIntegerMap(encoded(pathOf(landUseMapName(first))));
    // Set before the maps are read below, since readGrid without a study compares each map with
    // rows_ and cols_.
    rows_ = firstMap.frame.rows;
    cols_ = firstMap.frame.columns;
    // The cell area in hectares, from the cell's side in metres.
    cellArea_ = (firstMap.frame.cellSize / 100.0) * (firstMap.frame.cellSize / 100.0);
    startYear_ = 0;
    endYear_ = orvane::limits::years;
    // The types: as many as the highest type of the maps, or the areas of
    // a line of landarea.txt, whichever is more.
    firstYearIndex_ = first;
    lastYearIndex_ = first;
    // The count stops at the first missing map, so maps after a gap are left out.
    while (lastYearIndex_ < orvane::limits::years && !pathOf(landUseMapName(lastYearIndex_ + 1)).isEmpty())
        ++lastYearIndex_;
    int types = 1;
    for (int y = first; y <= lastYearIndex_; ++y)
        for (int type : readGrid(landUseMapName(y))) types = std::max(types, type + 1);
    bool found = false;
    // landarea.txt is looked for in the folder of the outputs only, not through pathOf.
    types = std::max(types, typesOfLandArea(contentOf(inFolder(folder_, "landarea.txt"), found)));
    if (types > orvane::limits::landUseTypes)
        throw orvane::StudyError(qPrintable(QString("the maps cov_all.N hold %1 land-use types, where the model takes at "
                                                    "most %2")
                                                .arg(types)
                                                .arg(orvane::limits::landUseTypes)),
                                 qPrintable(landUseMapName(first)));
    for (const orvane::LandUseType& type : orvane::landUseTypes(encoded(studyFolder_), types)) {
        typeNames_.append(QString::fromStdString(type.name));
        colours_.append(0xff000000u | type.colour);
    }
}

std::unique_ptr<StudyResults> StudyResults::load(const QString& folder)
{
    std::unique_ptr<StudyResults> results(new StudyResults);
    StudyResults& r = *results;
    r.folder_ = QDir(folder).absolutePath();
    if (!QFileInfo(r.folder_).isDir())
        throw orvane::StudyError(qPrintable(QString("cannot open the folder %1").arg(r.folder_)), encoded(r.folder_));
    r.studyFolder_ = studyOfRunFolder(r.folder_);
    const auto path = [&](const QString& name) { return inFolder(r.folder_, name); };
    const auto studyPath = [&](const QString& name) { return inFolder(r.studyFolder_, name); };

    // With main.1, orvane::Study gives the grid, the years, the cell area, the two deviation
    // limits and the types.
    if (QFile::exists(studyPath("main.1"))) {
        r.study_ = std::make_unique<orvane::Study>(encoded(r.studyFolder_));
        const orvane::StudyDescription study = r.study_->describe();
        r.rows_ = study.rows;
        r.cols_ = study.columns;
        r.startYear_ = study.startYear;
        r.endYear_ = study.endYear;
        r.cellArea_ = study.cellArea;
        r.averageLimit_ = study.averageLimit;
        r.largestLimit_ = study.largestLimit;
        for (const orvane::LandUseType& type : study.types) {
            r.typeNames_.append(QString::fromStdString(type.name));
            r.colours_.append(0xff000000u | type.colour);
        }
    } else {
        r.takeStudyFromOutputs();
    }
    const int types = int(r.typeNames_.size());

    bool found = false;
    // run.json is read only from the folder of the outputs; one that is present but malformed
    // makes load throw, and one that is absent leaves the convergence, region and demand names
    // empty.
    const QByteArray recordText = contentOf(path(runRecordName), found);
    r.hasRecord_ = found;
    const RunRecordSummary record = found ? readRunRecord(recordText) : RunRecordSummary{};
    r.convergence_ = record.years;
    r.regionFile_ = record.regionFile;

    // The demand file of the last run, or the only one of the folder.
    r.demandFile_ = record.demandFile;
    // Without a demand in the record, a demand.in* file of the study folder is taken only when it
    // is the only one. The name is then cleared unless the demand was read, so a non-empty
    // demandFile_ goes with a demand_ that was read.
    if (r.demandFile_.isEmpty()) {
        const QStringList candidates = QDir(r.studyFolder_).entryList({"demand.in*"}, QDir::Files);
        if (candidates.size() == 1) r.demandFile_ = candidates.front();
    }
    // The demand's years and regions are main.1's.
    if (r.study_ && !r.demandFile_.isEmpty() && QFile::exists(studyPath(r.demandFile_)))
        r.demand_ = r.study_->demand(encoded(r.demandFile_));
    else
        r.demandFile_.clear();

    if (r.study_) {
        // Counts consecutive maps cov_all.N up to the index endYear_ - startYear_: for the years
        // 2000 to 2010 that is index 10, and a missing map ends the count.
        while (r.lastYearIndex_ < r.endYear_ - r.startYear_ && !r.pathOf(landUseMapName(r.lastYearIndex_ + 1)).isEmpty())
            ++r.lastYearIndex_;
        r.firstYearIndex_ = r.lastYearIndex_ >= 0 ? 0 : -1;
    }

    const QByteArray landArea = contentOf(path("landarea.txt"), found);
    if (found) {
        // Lines beyond lastYearIndex_ are dropped after parsing: with lastYearIndex_ 4 and 11
        // lines, 5 are kept; without any map every line is kept. Every line must still hold types
        // numbers.
        r.allocated_ = parseLandArea(landArea, types, "landarea.txt");
        // The lines of years not simulated hold 0.
        if (int(r.allocated_.size()) > r.lastYearIndex_ + 1 && r.lastYearIndex_ >= 0)
            r.allocated_.resize(std::size_t(r.lastYearIndex_) + 1);
        r.allocatedSource_ = "landarea.txt";
    } else if (r.lastYearIndex_ >= 0) {
        // The rows before firstYearIndex_ are left empty so that allocated_[y] belongs to year
        // index y.
        r.allocated_.resize(std::size_t(r.firstYearIndex_));
        for (int y = r.firstYearIndex_; y <= r.lastYearIndex_; ++y) {
            std::vector<double> row(std::size_t(types), 0.0);
            // Each cell adds cellArea_ to its type; cells with a type outside 0..types-1 are not
            // counted.
            for (int type : r.readGrid(landUseMapName(y)))
                if (type >= 0 && type < types) row[std::size_t(type)] += r.cellArea_;
            r.allocated_.push_back(std::move(row));
        }
        r.allocatedSource_ = "the maps cov_all.N";
    }
    return results;
}

std::vector<int> StudyResults::readGrid(const QString& name) const
{
    // A name is looked for in the folder of the outputs, then in the study
    // folder; a path is read where it is.
    const QString path = QDir::isAbsolutePath(name) ? name : pathOf(name);
    // A name found in neither folder gives an empty grid rather than an error; map turns that into
    // a StudyError.
    if (path.isEmpty() || !QFileInfo::exists(path)) return {};
    if (study_) {
        const orvane::Map<std::int32_t> map = orvane::readStudyMap(*study_, encoded(path));
        return std::vector<int>(map.cells.begin(), map.cells.end());
    }
    // Outside a study every map has the grid of the first one.
    const orvane::Map<std::int32_t> map = orvane::readIntegerMap(encoded(path));
    if (map.frame.rows != rows_ || map.frame.columns != cols_)
        throw orvane::StudyError(qPrintable(QString("file %1 has %2 rows and %3 columns, where the maps of %4 have %5 "
                                                    "rows and %6 columns")
                                                .arg(name)
                                                .arg(map.frame.rows)
                                                .arg(map.frame.columns)
                                                .arg(folder_)
                                                .arg(rows_)
                                                .arg(cols_)),
                                 encoded(name));
    return std::vector<int>(map.cells.begin(), map.cells.end());
}

std::vector<int> StudyResults::map(const QString& name) const
{
    std::vector<int> cells = readGrid(name);
    if (cells.empty()) throw orvane::StudyError(qPrintable(QString("no file: %1").arg(name)), encoded(name));
    return cells;
}

std::vector<int> StudyResults::landUse(int yearIndex) const { return readGrid(landUseMapName(yearIndex)); }

std::vector<int> StudyResults::ages(int yearIndex) const { return readGrid(QString("age.%1").arg(yearIndex)); }

std::vector<int> StudyResults::regions() const
{
    // Empty when run.json named no region file or there was no run.json.
    if (regionFile_.isEmpty()) return {};
    return readGrid(regionFile_);
}

QRgb rampColour(double at)
{
    // Stops of a perceptually even ramp, dark blue to yellow.
    static const QRgb stops[] = {0xff440154, 0xff3b528b, 0xff21918c, 0xff5ec962, 0xfffde725};
    constexpr int last = int(std::size(stops)) - 1;
    // at is clamped to 0..1, NaN taken as 0.5, and spread over the four segments between the five
    // stops: 0.6 gives 2.4, so i is 2 and f is 0.4. At 1 the min keeps i at 3 with f 1, the last
    // stop.
    at = std::clamp(std::isnan(at) ? 0.5 : at, 0.0, 1.0) * last;
    const int i = std::min(int(at), last - 1);
    const double f = at - i;
    auto mix = [f](int a, int b) { return int(std::lround(a + (b - a) * f)); };
    return qRgb(mix(qRed(stops[i]), qRed(stops[i + 1])), mix(qGreen(stops[i]), qGreen(stops[i + 1])),
                mix(qBlue(stops[i]), qBlue(stops[i + 1])));
}

QImage renderContinuous(const std::vector<float>& cells, int rows, int cols, double low, double high)
{
    QImage image(cols, rows, QImage::Format_ARGB32);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const float value = cells[std::size_t(r) * std::size_t(cols) + std::size_t(c)];
            // NaN cells get pixel 0, which is fully transparent; when high is not above low, every
            // other cell gets the middle of the ramp.
            image.setPixel(c, r, std::isnan(value) ? 0u : rampColour(high > low ? (value - low) / (high - low) : 0.5));
        }
    return image;
}

QStringList StudyResults::probabilityMaps() const
{
    // Listed from the folder of the outputs only; the glob also passes names such as prob1_2.asc,
    // and the expression keeps only prob1_<number>.<number>.
    QStringList names = QDir(folder_).entryList({"prob1_*.*"}, QDir::Files);
    const QRegularExpression name("^prob1_(\\d+)\\.(\\d+)$");
    QStringList maps;
    for (const QString& file : names)
        if (name.match(file).hasMatch()) maps.append(file);
    // Sorted by the two numbers rather than as text: prob1_2.9 comes before prob1_2.10, and
    // prob1_9.1 before prob1_10.1.
    std::sort(maps.begin(), maps.end(), [&](const QString& a, const QString& b) {
        const auto x = name.match(a);
        const auto y = name.match(b);
        return std::pair(x.captured(1).toInt(), x.captured(2).toInt()) <
               std::pair(y.captured(1).toInt(), y.captured(2).toInt());
    });
    return maps;
}

std::vector<float> StudyResults::probabilityMap(const QString& name) const
{
    const QString path = inFolder(folder_, name);
    const orvane::Map<float> map =
        study_ ? orvane::readStudyFloatMap(*study_, encoded(path)) : orvane::readFloatMap(encoded(path));
    std::vector<float> cells = map.cells;
    // Cells equal to the map's no-data value, or to -9999, become NaN, which renderContinuous
    // draws transparent.
    for (float& value : cells)
        if ((map.noData && value == *map.noData) || value == -9999.0f) value = std::nanf("");
    return cells;
}
