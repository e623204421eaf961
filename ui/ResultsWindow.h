#pragma once

#include "ui/ResultsData.h"
#include "ui/ViewParts.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <vector>

class MapView;
namespace orvane {
struct CompareResult;
}
class QChart;
class QChartView;
class QComboBox;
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
    // A table as tab-separated text: the line of its column headings, then
    // a line per row; a table with row headings has them as its first
    // column (under an empty heading).
    static QString tableText(const QTableWidget* table);
    // Saves the page shown as a PNG picture; false when it cannot be written.
    // The map and change pages are drawn whole, at a whole number of pixels
    // per cell, with their title (the year) and legend; the charts as shown.
    bool savePicture(const QString& fileName);
    // The name "Save as PNG…" proposes for the page shown, in the folder:
    // map-YEAR.png, change-YEAR.png, areas.png, convergence.png,
    // validation-YEAR.png (YEAR the calendar year of the map shown or compared).
    QString suggestedPictureName() const;
    // The picture of the map page (change: of the change page): the title
    // with the year on top, the map below it, the legend at its right, on
    // white. mapArea receives where the map lies in it.
    QImage mapPicture(bool change, QRect* mapArea = nullptr) const;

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
    QPushButton* transitionCopyButton;

    QWidget* areasPage;
    QChart* areaChart;
    QChartView* areaChartView;
    QTableWidget* areaTable;
    QPushButton* copyButton;

    QWidget* convergencePage;
    QChart* convergenceChart;
    QChartView* convergenceChartView;
    QTableWidget* convergenceTable;
    QPushButton* convergenceCopyButton;

    QWidget* validationPage;
    QPushButton* observedButton;
    QLabel* observedLabel;
    QSpinBox* observedYear;
    QPushButton* compareButton;
    // The confusion matrix in cells (rows: observed, columns: simulated,
    // with totals) and the figures of the comparison, a row each; the full
    // report of the comparison in validationText.
    QTableWidget* confusionTable;
    QPushButton* confusionCopyButton;
    QTableWidget* figuresTable;
    QPushButton* figuresCopyButton;
    QPlainTextEdit* validationText;
    MapView* outcomeView;
    // Compares the observed map (a path, or a name in the study's folder)
    // with the simulated map of yearIndex, from cov_all.0, as orvane-compare
    // --initial cov_all.0 --region REGION --resolutions 1,2,4,8,16 does: the
    // figures in validationText, the three-map outcome in outcomeView. On a
    // fault, false with the reason in validationText.
    bool compareObserved(const QString& observedFile, int yearIndex);

    // The probability maps prob1_T.N of the run, when it wrote them: one
    // chosen at a time on a continuous ramp, with a legend from its lowest
    // to its highest value. nullptr when the folder holds none.
    QWidget* suitabilityPage = nullptr;
    QComboBox* suitabilityMap = nullptr;
    MapView* suitabilityView = nullptr;
    QLabel* suitabilityLegend = nullptr;
    // Shows a probability map by name; false, with the reason in the
    // legend's place, when it cannot be read.
    bool showSuitability(const QString& name);
    // The legend of the map shown, and its lowest and highest value.
    const MapKey& suitabilityKey() const { return suitabilityKey_; }
    double suitabilityLow() const { return suitabilityLow_; }
    double suitabilityHigh() const { return suitabilityHigh_; }

private:
    QWidget* buildMapPage();
    QWidget* buildChangePage();
    QWidget* buildAreasPage();
    QWidget* buildConvergencePage();
    QWidget* buildValidationPage();
    QWidget* buildSuitabilityPage(const QStringList& maps);
    QWidget* buildLegend(bool withPersistence);
    void showChange();
    void play();
    void chooseFileAndSave();
    // The confusion matrix and the figures of a comparison in their tables.
    void showFigures(const orvane::CompareResult& comparison);

    std::unique_ptr<StudyResults> results_;
    int year_ = -1;
    int comparedYear_ = -1;
    std::vector<int> landUse_;
    std::vector<int> firstLandUse_;
    std::vector<int> ages_;
    std::vector<int> regions_;
    QTimer playTimer_;
    MapKey suitabilityKey_;
    double suitabilityLow_ = 0.0;
    double suitabilityHigh_ = 0.0;
};
