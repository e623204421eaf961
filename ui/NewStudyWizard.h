#pragma once

#include <QString>
#include <QWizard>

#include <memory>

// The options and the result of orvane/init.h, declared only: the window's
// other parts need not see them.
namespace orvane {
struct InitOptions;
struct InitResult;
} // namespace orvane

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;

// "New study…": a study folder made from GIS data, as orvane-init makes
// it (orvane/init.h), in three steps: the land-use maps of the start year
// and of later observed years with a preview of the grid and the classes;
// the study area and the driving factors (each raster with its
// resampling, distances to a type or to vector features); the demand
// method with a chart of the demand it gives, before anything is written.
// Finish writes the folder.
class NewStudyWizard : public QWizard {
    Q_OBJECT

public:
    explicit NewStudyWizard(QWidget* parent = nullptr);

    // The options of initStudy that the pages give.
    orvane::InitOptions options() const;
    // The grid and the classes of the land-use raster, in previewText;
    // false with the reason there when it cannot be read.
    bool previewGrid();
    // The demand the choices give, made in a temporary folder, in the
    // chart; false with the reason in demandMessage.
    bool previewDemand();
    // Makes the study; false with the reason in problem (nothing of an
    // earlier study in the folder is replaced then).
    bool makeStudy(QString& problem);
    // The result of the last makeStudy that succeeded; nullptr before.
    const orvane::InitResult* made() const { return made_.get(); }
    // What was made, in a line.
    QString madeSummary() const;

    // Page 1: the folder, the land use and the years.
    QLineEdit* folder;
    QLineEdit* landUse;
    QSpinBox* startYear;
    QSpinBox* endYear;
    // Later (or earlier) observed land-use maps: year and path a row.
    QTableWidget* observed;
    QLabel* previewText;
    // Page 2: the study area and the drivers.
    QLineEdit* mask;
    // Rasters: path and resampling ("bilinear", "near") a row.
    QTableWidget* drivers;
    // Distances to the cells of land-use types, "3" or "1,3".
    QLineEdit* distanceTypes;
    // Distances to the features of vector files, a path a line.
    QPlainTextEdit* distanceFeatures;
    // Page 3: the demand.
    QComboBox* demandMethod;
    QLineEdit* demandTable;
    QChart* demandChart;
    QChartView* demandChartView;
    QLabel* demandMessage;

    // Adds a row to observed or drivers.
    void addObserved(int year, const QString& path);
    void addDriver(const QString& path, const QString& resampling);

protected:
    bool validateCurrentPage() override;
    void initializePage(int id) override;

private:
    std::shared_ptr<const orvane::InitResult> made_;
};
