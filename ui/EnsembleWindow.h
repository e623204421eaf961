#pragma once

#include "ui/EnsembleData.h"

#include <QMainWindow>

#include <memory>
#include <vector>

class MapView;
struct MapKey;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableWidget;
class QValueAxis;

// The results of an ensemble: for the scenario, land-use type and year
// chosen, the probability map (the share of the members in which a cell
// holds the type) and the map of change (the share in which it changed
// since the start year), each with the colour ramp of the shares; and per
// type the envelope of the areas allocated over the members.
class EnsembleWindow : public QMainWindow {
    Q_OBJECT

public:
    // Shows the first scenario, its first type and its last year. Throws
    // orvane::StudyError when a map of that choice cannot be read.
    explicit EnsembleWindow(std::unique_ptr<EnsembleResults> ensemble, QWidget* parent = nullptr);
    ~EnsembleWindow() override;

    const EnsembleResults& ensemble() const { return *ensemble_; }
    // The choice shown: the scenario (its index), the type (its code, -1
    // when the scenario has no probability map) and the calendar year (0
    // when it has no year).
    int scenario() const;
    int type() const;
    int year() const;
    // What the maps say of the cell at row, col.
    QString cellText(int row, int col) const;
    // The area table as tab-separated text, its heading first.
    QString areaTableText() const;
    // The message of a map of the choice that could not be read; empty when
    // both were read, or are not named.
    QString problem() const { return problem_; }
    // Saves the page shown as a PNG picture; false when it cannot be
    // written. The map pages are drawn whole, at a whole number of pixels
    // per cell, with their title and colour ramp; the chart as shown.
    bool savePicture(const QString& fileName);
    // The name "Save as PNG…" proposes for the page shown, in the folder:
    // probability-SCENARIO-TYPE-YEAR.png, change-SCENARIO-YEAR.png,
    // areas-SCENARIO.png (TYPE the type's code).
    QString suggestedPictureName() const;
    // The picture of the probability page (change: of the change page): the
    // title on top, the map below it, the ramp at its right, on white.
    // mapArea receives where the map lies in it.
    QImage mapPicture(bool change, QRect* mapArea = nullptr) const;

    // The choice: the scenario (hidden, with its label, when there is only
    // one), the type (each item's data its code), the year (an index into
    // the scenario's years).
    QLabel* scenarioLabel;
    QComboBox* scenarioBox;
    QComboBox* typeBox;
    QSlider* yearSlider;
    QLabel* yearLabel;
    QLabel* cellLabel;
    QPushButton* saveButton;
    QTabWidget* tabs;

    QWidget* probabilityPage;
    MapView* probabilityView;
    QLabel* probabilityNote; // a map not named, or not read
    QLabel* probabilityLegend;

    QWidget* changePage;
    MapView* changeView;
    QLabel* changeNote;
    QLabel* changeLegend;

    QWidget* areasPage;
    QChart* areaChart;
    QChartView* areaChartView;
    QTableWidget* areaTable;
    QPushButton* copyButton;

private:
    QWidget* buildMapPage(bool change);
    QWidget* buildAreasPage();
    // The type and year choices of the scenario shown, keeping the type and
    // year chosen where the scenario has them.
    void fillChoices();
    // Reads and shows the maps of the choice; throws orvane::StudyError when
    // one cannot be read.
    void showMaps();
    // The same for a choice of the user's: a map that cannot be read is
    // said in a message box and beside its empty view.
    void choiceChanged();
    // The chart and table of the areas of the scenario shown.
    void showAreas();
    MapKey shareKey() const;
    QString scenarioText() const;
    void chooseFileAndSave();

    std::unique_ptr<EnsembleResults> ensemble_;
    // The years of the scenario shown.
    std::vector<int> years_;
    // The maps shown, empty when not named or not read.
    std::vector<float> probability_;
    std::vector<float> changed_;
    QString problem_;
    QValueAxis* yearAxis_ = nullptr;
    QValueAxis* areaAxis_ = nullptr;
};
