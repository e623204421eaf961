#pragma once

#include "orvane/ensemble.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

// What the results view of an ensemble reads from the ensemble's output
// folder: summary.json through the library interface (orvane/ensemble.h),
// the study it names (main.1 and types.csv, through Study::describe), and
// the maps of the aggregates through orvane::readFloatMap, by their paths
// relative to the folder. A file that cannot be used throws
// orvane::StudyError naming it and what is wrong.

// Whether folder holds an ensemble's summary.json.
bool holdsEnsemble(const QString& folder);

// The colour of a share of the members, from 0 to 1: a ramp through dark
// purple (0), blue (0.25), teal (0.5), green (0.75) and yellow (1), the
// colours between them mixed in straight lines.
QRgb shareColour(double share);

// The shares a map shows apart: hundredths, 0 to 100.
inline constexpr int shareLevels = 101;

// A map of shares as an 8-bit indexed image, one pixel per cell: index k
// for a share of k hundredths (rounded), in shareColour(k / 100.0); index
// shareLevels for a cell outside the study area (NaN), transparent.
QImage renderShares(const float* shares, int rows, int cols);

class EnsembleResults {
public:
    // Reads summary.json of folder and the study it names (a relative study
    // folder is taken from folder). Throws orvane::StudyError when there is
    // no summary.json that reads, when it holds no scenario or names a type
    // main.1 does not have, when the study cannot be described, and when a
    // map it names is not there.
    static std::unique_ptr<EnsembleResults> load(const QString& folder);

    QString folder() const { return folder_; }
    QString studyFolder() const { return studyFolder_; }
    const std::vector<orvane::ScenarioSummary>& scenarios() const { return summary_.scenarios; }
    // The grid and types of the study.
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int startYear() const { return startYear_; }
    int types() const { return int(typeNames_.size()); }
    const QStringList& typeNames() const { return typeNames_; }
    const QVector<QRgb>& colours() const { return colours_; }

    // The calendar years of a scenario: those it lists, and those of its
    // maps and areas, ascending.
    std::vector<int> years(int scenario) const;
    // The types a scenario has probability maps of, ascending.
    std::vector<int> mappedTypes(int scenario) const;
    // The types a scenario has areas of, ascending.
    std::vector<int> typesWithAreas(int scenario) const;
    // The envelope of the areas of a type in a scenario, a year each,
    // ascending.
    std::vector<orvane::AreaEnvelope> envelopes(int scenario, int type) const;

    // The path of the map summary.json names for a scenario, type and year
    // (of change: for a scenario and year); empty when it names none.
    QString probabilityFile(int scenario, int type, int year) const;
    QString changedFile(int scenario, int year) const;
    // The shares of a map of the aggregates: rows() x cols() values, row 0
    // first, NaN outside the study area (the map's no-data value, or
    // -9999). Throws orvane::StudyError naming the file when it cannot be
    // read, has a grid other than main.1's, or holds a value that is not a
    // share from 0 to 1.
    std::vector<float> shares(const QString& file) const;

private:
    EnsembleResults() = default;

    QString folder_;
    QString studyFolder_;
    orvane::EnsembleSummary summary_;
    int rows_ = 0;
    int cols_ = 0;
    int startYear_ = 0;
    QStringList typeNames_;
    QVector<QRgb> colours_;
};
