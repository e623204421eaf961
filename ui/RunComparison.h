#pragma once

#include "orvane/orvane.h"

#include <QImage>
#include <QMainWindow>
#include <QString>
#include <QVector>

#include <cstdint>
#include <vector>

class MapView;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

// The cells where two land-use maps differ, among the cells where both
// have a type (a cell outside the study area in either is not counted).
std::int64_t differingCells(const std::vector<std::int32_t>& first, const std::vector<std::int32_t>& second);

// The difference of two land-use maps at two pixels per cell across and
// down: a cell where they differ is split, its left half in the first
// map's type, its right half in the second's; a cell where they agree is
// grey (sameColour), a cell outside the study area transparent.
QImage renderDifference(const std::vector<std::int32_t>& first, const std::vector<std::int32_t>& second, int rows,
                        int cols, const QVector<QRgb>& colours);
inline constexpr QRgb sameColour = 0xffd8d8d8;

// Two runs of a study side by side: their land-use maps of one year with
// one zoom and position, the map of the cells where they differ, the areas
// of each type in both, and the figures of orvane-compare between the two
// maps (the first run's map as the reference). Export writes both runs'
// maps as GeoTIFFs and the tables as CSV.
class RunComparison : public QMainWindow {
    Q_OBJECT

public:
    // The runs of the folders; throws orvane::StudyError when either holds
    // no run that reads, or their study cannot be read.
    // The runs whose outputs are in firstFolder and secondFolder. Their
    // study is studyFolder when given, else the folder their run.json
    // records, which is as the command line gave it: relative to the
    // folder the run was started from.
    RunComparison(const QString& firstFolder, const QString& secondFolder, const QString& studyFolder = {},
                  QWidget* parent = nullptr);
    ~RunComparison() override;

    // The calendar years both runs have maps for.
    const std::vector<int>& years() const { return years_; }
    int year() const { return year_; }
    // Shows the maps, the difference and the figures of a calendar year;
    // false, with the reason in the status line, when it cannot be read.
    bool showYear(int year);
    // The cells where the maps of the year shown differ.
    std::int64_t differences() const { return differences_; }
    const orvane::RunResult& first() const { return first_; }
    const orvane::RunResult& second() const { return second_; }
    QString firstName() const { return firstName_; }
    QString secondName() const { return secondName_; }

    // Writes into folder: each run's land-use maps of every year both have,
    // NAME-land-use-YEAR.tif, the areas per type and year of both runs
    // (areas.csv), the differences per year (differences.csv) and the
    // figures of the year shown (figures-YEAR.csv). False, with the reason
    // in problem, when a file cannot be written; what was written before
    // stays.
    bool exportTo(const QString& folder, QString& problem);
    // The page shown, as a PNG picture.
    bool savePicture(const QString& fileName);

    QTabWidget* tabs;
    QComboBox* yearBox;
    QLabel* status;
    QPushButton* exportButton;
    MapView* firstView;
    MapView* secondView;
    QLabel* firstTitle;
    QLabel* secondTitle;
    MapView* differenceView;
    QLabel* differenceLabel;
    QChart* areaChart;
    QChartView* areaChartView;
    QTableWidget* areaTable;
    QTableWidget* figuresTable;
    QPlainTextEdit* figuresText;

private:
    void buildAreas();
    void chooseFolderAndExport();
    // The path of a run's land-use map of a calendar year.
    QString mapPath(const orvane::RunResult& run, int year) const;

    orvane::RunResult first_;
    orvane::RunResult second_;
    QString firstName_;
    QString secondName_;
    orvane::StudyDescription study_;
    QVector<QRgb> colours_;
    std::vector<int> years_;
    int year_ = 0;
    std::int64_t differences_ = 0;
    QString figuresCsv_;
};
