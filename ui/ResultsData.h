#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cmath>
#include <memory>
#include <vector>

namespace orvane {
class Study;
}

// What the results view reads from a study's folder: main.1, types.csv, the
// demand file, landarea.txt, run.json and the maps cov_all.N, age.N and the
// region map. The study and the maps are read through the library interface
// (orvane/orvane.h, orvane/maps.h), with the readers of the runs, so that a
// file the run would refuse is refused here with the same message.
// Files are opened by their paths in the folder, and named by their names in
// messages; the working directory of the process plays no part.

// One accepted year of a run as run.json records it.
struct YearConvergence {
    int yearIndex = 0;
    int iterations = 0; // the passes of the year
    double largestDeviation = 0.0;
    double averageDeviation = 0.0;
};

// What the results view takes from run.json: the accepted years and the
// demand file and region map the run used.
struct RunRecordSummary {
    std::vector<YearConvergence> years;
    QString demandFile;
    QString regionFile;
};

// Reads the text of run.json; a deviation that was not finite (null) is
// NaN. Text that is not the JSON of a run throws orvane::StudyError naming
// run.json and what is wrong.
RunRecordSummary readRunRecord(const QByteArray& recordText);

// The rows of landarea.txt: one per year index, the area of each type.
// Throws orvane::StudyError naming the file and line when a row does not hold
// `types` numbers.
std::vector<std::vector<double>> parseLandArea(const QByteArray& text, int types, const QString& fileName);

// The land-use map as an 8-bit indexed image, one pixel per cell: index t
// for type t (in colours[t]), index colours.size() for a cell outside the
// study area or of no known type (transparent).
QImage renderLandUse(const int* cells, int rows, int cols, const QVector<QRgb>& colours);

// Change of a year against year 0: index t where a cell became type t,
// index types for a cell that kept its type (grey), types + 1 outside
// (transparent).
QImage renderChange(const int* before, const int* after, int rows, int cols, const QVector<QRgb>& colours);
inline constexpr QRgb persistenceColour = 0xffd0d0d0;

// The colour of a value of a continuous map on a ramp from dark blue (low)
// through green to yellow (high); at is the value's place from 0 to 1.
QRgb rampColour(double at);
// A continuous map as an image, one pixel per cell: low to high on the
// ramp, a NaN cell transparent. An equal low and high give the ramp's
// middle.
QImage renderContinuous(const std::vector<float>& cells, int rows, int cols, double low, double high);

class StudyResults {
public:
    // Reads what a folder holds: the outputs of a run, and the study they
    // belong to. A run folder (runs/NAME of a study, or any folder whose
    // run.json names its study folder) takes main.1, types.csv, the demand
    // file, the region map and the maps of year 0 it lacks from its study;
    // a study folder holds both. Throws orvane::StudyError when main.1 or a
    // file that is present cannot be read, and when there is neither main.1
    // nor a map cov_all.N with a grid header; a missing demand file,
    // landarea.txt or log.fil leaves its part empty.
    static std::unique_ptr<StudyResults> load(const QString& folder);
    ~StudyResults();

    QString folder() const { return folder_; }
    // The folder of the study the outputs belong to (folder() itself for a
    // study folder, or one without main.1 anywhere).
    QString studyFolder() const { return studyFolder_; }
    int types() const { return int(typeNames_.size()); }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int startYear() const { return startYear_; }
    double cellArea() const { return cellArea_; }
    double averageLimit() const { return averageLimit_; }
    double largestLimit() const { return largestLimit_; }
    // The lowest N of a map cov_all.N present (0 in a study with its
    // initial map), and the highest N of the maps from there without a gap;
    // -1 when there is none.
    int firstYearIndex() const { return firstYearIndex_; }
    int lastYearIndex() const { return lastYearIndex_; }
    // Whether main.1 gave the study; without it the grid is the one of the
    // first map's header, the types those the maps and landarea.txt hold,
    // the years counted from 0, and the deviation limits unknown (NaN).
    bool hasMainParameters() const { return hasMainParameters_; }

    const QStringList& typeNames() const { return typeNames_; }
    const QVector<QRgb>& colours() const { return colours_; }

    QString demandFile() const { return demandFile_; }
    // [year index][type], summed over the regions; empty without a demand file.
    const std::vector<std::vector<double>>& demand() const { return demand_; }
    // [year index][type]: from landarea.txt, or counted from the maps (a
    // year before the first map has no row: an empty one).
    const std::vector<std::vector<double>>& allocated() const { return allocated_; }
    QString allocatedSource() const { return allocatedSource_; }
    const std::vector<YearConvergence>& convergence() const { return convergence_; }
    // Whether run.json was found.
    bool hasRecord() const { return hasRecord_; }

    // The maps of a year index, row 0 first; empty when the file is missing.
    std::vector<int> landUse(int yearIndex) const;
    std::vector<int> ages(int yearIndex) const;
    std::vector<int> regions() const;
    // Any land-use map of the study's grid, read as a run reads cov_all.0:
    // a name relative to the folder, or a path. Throws orvane::StudyError
    // when the file is missing or faulty.
    std::vector<int> map(const QString& name) const;
    QString regionFile() const { return regionFile_; }
    // The probability maps prob1_T.N that a run wrote into the folder, by
    // name, ordered by type T and then year index N.
    QStringList probabilityMaps() const;
    // A probability map's values, row 0 first, read as a run reads them
    // (on main.1's grid when there is one); NaN for a cell without data.
    // Throws orvane::StudyError naming the file when it cannot be read.
    std::vector<float> probabilityMap(const QString& name) const;
    // The path of a file of the results: in the folder, or else in the
    // study folder; where neither holds it, the path it would have in the
    // folder (a name that is a path stays as it is).
    QString fileOf(const QString& name) const;

private:
    StudyResults();
    std::vector<int> readGrid(const QString& name) const;
    // The path of a file of the results: in the folder, or else in the
    // study folder; empty when neither holds it.
    QString pathOf(const QString& name) const;
    // Where there is no main.1: the grid from the header of the first map
    // cov_all.N, the types from the maps and landarea.txt.
    void takeStudyFromOutputs();

    QString folder_;
    QString studyFolder_;
    // The study of main.1, whose grid the maps are read on; none without
    // main.1.
    std::unique_ptr<orvane::Study> study_;
    int rows_ = 0;
    int cols_ = 0;
    int startYear_ = 0;
    int endYear_ = 0;
    double cellArea_ = 0.0;
    double averageLimit_ = std::nan("");
    double largestLimit_ = std::nan("");
    int firstYearIndex_ = -1;
    int lastYearIndex_ = -1;
    bool hasMainParameters_ = true;
    QStringList typeNames_;
    QVector<QRgb> colours_;
    QString demandFile_;
    QString regionFile_;
    std::vector<std::vector<double>> demand_;
    std::vector<std::vector<double>> allocated_;
    QString allocatedSource_;
    std::vector<YearConvergence> convergence_;
    bool hasRecord_ = false;
};
