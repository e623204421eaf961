#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QTableWidget;

// The rows of a demand file: n, then n + 1 rows of `types` areas; none when
// the text is not laid out so, with the reason in problem.
std::optional<std::vector<std::vector<double>>> demandRows(const QString& text, int types, QString& problem);

// A demand file as a table: a row per year (index and calendar year), a
// column per land-use type and the year's total, with the study area below
// it; a year whose total differs from the study area is marked. The text it
// makes is checked by the reader of demand files of the study.
class DemandTable : public QWidget {
    Q_OBJECT

public:
    explicit DemandTable(QWidget* parent = nullptr);

    // Shows the demand file text of the study in studyFolder, whose region
    // map (a name in the study folder; empty: none) gives the study area.
    // False, with the reason in problem, when main.1 cannot be read or the
    // text is not a demand file of its types.
    bool load(const QString& studyFolder, const QString& fileName, const QString& text, const QString& regionFile,
              QString& problem);
    bool modified() const;

    // The total of a row, from the cells shown; NaN when one is not a number.
    double total(int row) const;
    // The cells of the study area (the region map's cells not -9999) times
    // the cell area; NaN without a region map.
    double studyArea() const { return studyArea_; }
    // The text of the demand file, or an empty text with the reader's
    // message in problem.
    QString text(QString& problem) const;

    QTableWidget* table;
    QLabel* area;
    QLabel* message;

signals:
    void edited();

private:
    void refreshTotals();

    QString studyFolder_;
    QString fileName_;
    QString loaded_;
    int types_ = 0;
    double studyArea_ = 0.0;
    bool loading_ = false;
};
