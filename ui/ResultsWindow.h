#pragma once

#include "ui/ResultsData.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <vector>

class MapView;
class QChart;
class QChartView;
class QLabel;
class QPushButton;
class QPlainTextEdit;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;

// The results of a study: the land-use map of any year with its legend and
// the cell under the cursor, the change of a year against year 0, the
// demanded and allocated areas, and the convergence of the iterations.
class ResultsWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit ResultsWindow(std::unique_ptr<StudyResults> results, QWidget* parent = nullptr);
    ~ResultsWindow() override;

    const StudyResults& results() const { return *results_; }
    // The year index shown on the map and change pages.
    int year() const { return year_; }
    void showYear(int yearIndex);
    // What the map says of the cell at row, col of the year shown.
    QString cellText(int row, int col) const;
    // The area table as tab-separated text, its heading first.
    QString areaTableText() const;
    // Saves the page shown as a PNG picture; false when it cannot be written.
    bool savePicture(const QString& fileName);

    QTabWidget* tabs;
    QSlider* yearSlider;
    QPushButton* playButton;
    QLabel* yearLabel;
    QLabel* cellLabel;
    QPushButton* saveButton;

    QWidget* mapPage;
    MapView* mapView;
    QWidget* legend;

    QWidget* changePage;
    MapView* changeView;
    QTableWidget* transitionTable;

    QWidget* areasPage;
    QChart* areaChart;
    QChartView* areaChartView;
    QTableWidget* areaTable;
    QPushButton* copyButton;

    QWidget* convergencePage;
    QChart* convergenceChart;
    QChartView* convergenceChartView;
    QTableWidget* convergenceTable;

    QWidget* validationPage;
    QPushButton* observedButton;
    QLabel* observedLabel;
    QSpinBox* observedYear;
    QPushButton* compareButton;
    QPlainTextEdit* validationText;
    MapView* outcomeView;
    // Compares the observed map (a path, or a name in the study's folder)
    // with the simulated map of yearIndex, from cov_all.0, as orvane-compare
    // --initial cov_all.0 --region REGION --resolutions 1,2,4,8,16 does: the
    // figures in validationText, the three-map outcome in outcomeView. On a
    // fault, false with the reason in validationText.
    bool compareObserved(const QString& observedFile, int yearIndex);

private:
    QWidget* buildMapPage();
    QWidget* buildChangePage();
    QWidget* buildAreasPage();
    QWidget* buildConvergencePage();
    QWidget* buildValidationPage();
    QWidget* buildLegend(bool withPersistence);
    void showChange();
    void play();
    void chooseFileAndSave();

    std::unique_ptr<StudyResults> results_;
    int year_ = -1;
    std::vector<int> landUse_;
    std::vector<int> firstLandUse_;
    std::vector<int> ages_;
    std::vector<int> regions_;
    QTimer playTimer_;
};
