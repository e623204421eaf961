/*
 * Loads and checks an ensemble's output folder and turns its aggregate maps into pictures.
 * EnsembleResults::load reads summary.json through the ensemble library, resolves and describes
 * the study it names, and checks every type index and map path the scenarios list before
 * returning. The lookup methods afterwards only search the summary's lists. shares reads one float
 * map, checks its grid against the study and turns no-data into NaN. renderShares quantises those
 * shares into shareLevels indexed colours from shareColour, plus one transparent index for NaN.
 * Unusable files throw orvane::StudyError naming the file.
 */
#include "ui/EnsembleData.h"

#include "orvane/maps.h"
#include "orvane/orvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>

namespace {

// Its presence marks a folder as an ensemble's output, and load reads it.
const char* const summaryName = "summary.json";

std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString decoded(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The colours of the ramp at 0, 0.25, 0.5, 0.75 and 1.
constexpr QRgb shareStops[] = {0xff440154, 0xff3b528b, 0xff21918c, 0xff5ec962, 0xfffde725};
// Five stops give four segments between them.
constexpr int shareSteps = int(std::size(shareStops)) - 1;

} // namespace

bool holdsEnsemble(const QString& folder) { return QFileInfo(QDir(folder).filePath(summaryName)).isFile(); }

QRgb shareColour(double share)
{
    // NaN is drawn as 0. The share is clamped to 0..1 and then scaled to 0..4 along the stops.
    const double position = std::clamp(std::isnan(share) ? 0.0 : share, 0.0, 1.0) * shareSteps;
    // Capping lower at 3 keeps lower + 1 inside the stops for a share of exactly 1, which uses the
    // last segment with along equal to 1.
    const int lower = std::min(shareSteps - 1, int(std::floor(position)));
    // A share of 0.6 gives position 2.4, lower 2 and along 0.4, so each channel lies 40% of the
    // way from stop 2 to stop 3.
    const double along = position - lower;
    const auto mix = [along](int from, int to) { return int(std::lround(from + (to - from) * along)); };
    const QRgb from = shareStops[lower];
    const QRgb to = shareStops[lower + 1];
    return qRgb(mix(qRed(from), qRed(to)), mix(qGreen(from), qGreen(to)), mix(qBlue(from), qBlue(to)));
}

QImage renderShares(const float* shares, int rows, int cols)
{
    // The width is cols and the height is rows, so scan line r is grid row r.
    QImage image(cols, rows, QImage::Format_Indexed8);
    QVector<QRgb> table;
    // Indices 0 to 100 hold the ramp at k / 100; the appended index 101 is transparent.
    for (int k = 0; k < shareLevels; ++k) table.append(shareColour(k / double(shareLevels - 1)));
    table.append(qRgba(0, 0, 0, 0));
    image.setColorTable(table);
    for (int r = 0; r < rows; ++r) {
        uchar* line = image.scanLine(r);
        const float* row = shares + std::size_t(r) * std::size_t(cols);
        for (int c = 0; c < cols; ++c) {
            const float share = row[c];
            // A share of 0.456 gives round(45.6) = 46. The clamp keeps a value just outside 0..1
            // at a valid ramp index.
            line[c] = std::isnan(share)
                          ? uchar(shareLevels)
                          : uchar(std::clamp(int(std::lround(share * (shareLevels - 1))), 0, shareLevels - 1));
        }
    }
    return image;
}

std::unique_ptr<EnsembleResults> EnsembleResults::load(const QString& folder)
{
    // Created with new because the constructor is private, which std::make_unique could not call.
    std::unique_ptr<EnsembleResults> results(new EnsembleResults);
    EnsembleResults& e = *results;
    e.folder_ = QDir(folder).absolutePath();
    // A missing folder is reported here, before the library is asked to open it.
    if (!QFileInfo(e.folder_).isDir())
        throw orvane::StudyError(qPrintable(QString("cannot open the folder %1").arg(e.folder_)), encoded(e.folder_));
    e.summary_ = orvane::openEnsemble(encoded(e.folder_));
    const QString summaryPath = QDir(e.folder_).filePath(summaryName);
    // Every later complaint is prefixed with summary.json's path and carries that path in the
    // error.
    const auto refuse = [&](const QString& problem) {
        return orvane::StudyError(qPrintable(QString("%1: %2").arg(summaryPath, problem)), encoded(summaryPath));
    };
    if (e.summary_.scenarios.empty()) throw refuse("no scenario");

    const QString study = decoded(e.summary_.study);
    if (study.isEmpty()) throw refuse("no study folder");
    // A relative study path resolves against the ensemble folder, while an absolute one is kept as
    // it is. cleanPath removes . and .. parts.
    e.studyFolder_ = QDir::cleanPath(QDir(e.folder_).absoluteFilePath(study));
    if (!QFileInfo(e.studyFolder_).isDir())
        throw refuse(QString("the study folder %1 is not there").arg(e.studyFolder_));
    const orvane::StudyDescription description = orvane::Study(encoded(e.studyFolder_)).describe();
    e.rows_ = description.rows;
    e.cols_ = description.columns;
    e.startYear_ = description.startYear;
    for (const orvane::LandUseType& type : description.types) {
        e.typeNames_.append(QString::fromStdString(type.name));
        // The alpha byte is set to opaque, whatever the description's colour holds there.
        e.colours_.append(0xff000000u | type.colour);
    }

    const int types = e.types();
    const auto checkType = [&](int type, const QString& what) {
        // Type indices are checked against the study's type count, so 5 types allow 0 to 4. Later
        // lookups by these indices into typeNames() and colours() then stay in range.
        if (type < 0 || type >= types)
            throw refuse(QString("%1 of type %2, where main.1 of %3 has %4 land-use types (0 to %5)")
                             .arg(what)
                             .arg(type)
                             .arg(e.studyFolder_)
                             .arg(types)
                             .arg(types - 1));
    };
    const auto checkMap = [&](const orvane::ScenarioSummary::MapFile& map) {
        const QString path = QDir(e.folder_).filePath(decoded(map.file));
        if (!QFileInfo(path).isFile()) throw refuse(QString("the map %1 is not there").arg(path));
    };
    // Probability maps are checked for type and file, maps of change for file only, and area
    // envelopes for type only.
    for (const orvane::ScenarioSummary& scenario : e.summary_.scenarios) {
        for (const auto& map : scenario.probability) {
            checkType(map.type, "a probability map");
            checkMap(map);
        }
        for (const auto& map : scenario.changed) checkMap(map);
        for (const orvane::AreaEnvelope& area : scenario.areas) checkType(area.type, "areas");
    }
    return results;
}

std::vector<int> EnsembleResults::years(int scenario) const
{
    const orvane::ScenarioSummary& s = scenarios().at(std::size_t(scenario));
    // The set merges and orders the years from all four sources, so a year named several times
    // appears once.
    std::set<int> years(s.years.begin(), s.years.end());
    for (const auto& map : s.probability) years.insert(map.year);
    for (const auto& map : s.changed) years.insert(map.year);
    for (const orvane::AreaEnvelope& area : s.areas) years.insert(area.year);
    return {years.begin(), years.end()};
}

std::vector<int> EnsembleResults::mappedTypes(int scenario) const
{
    std::set<int> types;
    for (const auto& map : scenarios().at(std::size_t(scenario)).probability) types.insert(map.type);
    return {types.begin(), types.end()};
}

std::vector<int> EnsembleResults::typesWithAreas(int scenario) const
{
    std::set<int> types;
    for (const orvane::AreaEnvelope& area : scenarios().at(std::size_t(scenario)).areas) types.insert(area.type);
    return {types.begin(), types.end()};
}

std::vector<orvane::AreaEnvelope> EnsembleResults::envelopes(int scenario, int type) const
{
    std::vector<orvane::AreaEnvelope> result;
    for (const orvane::AreaEnvelope& area : scenarios().at(std::size_t(scenario)).areas)
        if (area.type == type) result.push_back(area);
    // A stable sort on year keeps the summary's order among entries of the same year.
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.year < b.year; });
    return result;
}

QString EnsembleResults::probabilityFile(int scenario, int type, int year) const
{
    for (const auto& map : scenarios().at(std::size_t(scenario)).probability)
        if (map.type == type && map.year == year) return QDir(folder_).filePath(decoded(map.file));
    return QString();
}

QString EnsembleResults::changedFile(int scenario, int year) const
{
    for (const auto& map : scenarios().at(std::size_t(scenario)).changed)
        if (map.year == year) return QDir(folder_).filePath(decoded(map.file));
    return QString();
}

std::vector<float> EnsembleResults::shares(const QString& file) const
{
    const orvane::Map<float> map = orvane::readFloatMap(encoded(file));
    // The grid must equal main.1's, because cells are later addressed as row × cols + column.
    if (map.frame.rows != rows_ || map.frame.columns != cols_)
        throw orvane::StudyError(qPrintable(QString("file %1 has %2 rows and %3 columns, where main.1 of %4 has %5 "
                                                    "rows and %6 columns")
                                                .arg(file)
                                                .arg(map.frame.rows)
                                                .arg(map.frame.columns)
                                                .arg(studyFolder_)
                                                .arg(rows_)
                                                .arg(cols_)),
                                 encoded(file));
    std::vector<float> shares(map.cells.size());
    for (std::size_t i = 0; i < shares.size(); ++i) {
        const float value = map.cells[i];
        // A cell counts as no-data when it is NaN, equals -9999, or equals the map's own no-data
        // value when the map declares one.
        if (std::isnan(value) || value == -9999.0f || (map.noData && value == *map.noData)) {
            shares[i] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        // Any other value outside 0..1 is an error located by its cell. With 200 columns, index
        // 405 is row 2, column 5.
        if (!(value >= 0.0f && value <= 1.0f)) {
            const int row = int(i / std::size_t(cols_));
            const int column = int(i % std::size_t(cols_));
            throw orvane::StudyError(qPrintable(QString("file %1, row %2, column %3: %4 is not a share of the members "
                                                        "(0 to 1)")
                                                    .arg(file)
                                                    .arg(row)
                                                    .arg(column)
                                                    .arg(double(value))),
                                     encoded(file), std::nullopt, row, column);
        }
        shares[i] = value;
    }
    return shares;
}
