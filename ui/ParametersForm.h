#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QTableWidget;

// The items of main.1 as the window shows them: each item's key (the key
// orvane-run --set takes), its name, unit, limits and a short help, in the
// order of the file, as docs/files.md (section 3) lists them. A key ending
// in ".N" is a list: one value per land-use type, or per changing driver
// (counted from 1).
struct ParameterItem {
    const char* key;
    const char* name;
    const char* unit;
    const char* limits;
    const char* help;
    bool integer;
};
const std::vector<ParameterItem>& parameterItems();

// One value of main.1 by its key ("elasticity.3"), with the item it belongs to.
struct ParameterValue {
    QString key;
    QString value;
    const ParameterItem* item = nullptr;
};

// The values of a main.1 text in the order of the file, each with its key;
// none when the text does not hold the 26 items as numbers, or a count
// (types, changing drivers) that gives no sensible list, with the reason
// in problem. Anything after the last item is left out.
std::optional<std::vector<ParameterValue>> parameterValues(const QString& text, QString& problem);

// What the reader of main.1 says of text as the main.1 of the study in
// folder (its other files are not read): empty when it takes it, else its
// message. largeGrids: rows and columns beyond the model's limits.
QString mainParametersProblem(const QString& text, bool largeGrids = false);

// main.1 as a form: a row per value with its name, key, value, unit and
// limits, the help of the row chosen below, and the problem of the values
// as the reader of main.1 states it. The values are checked as orvane-run
// --set checks them, and the text they make as the reader of main.1 checks
// it; the form keeps every other byte of the text (spacing, notes after the
// last item).
class ParametersForm : public QWidget {
    Q_OBJECT

public:
    explicit ParametersForm(QWidget* parent = nullptr);

    // Shows the values of text; false (and the form empty) when text cannot
    // be shown as a form, with the reason in problem.
    bool load(const QString& text, QString& problem);
    // Whether a value differs from the text loaded.
    bool modified() const;
    // The value shown for a key; setValue types one in, as a user would.
    QString value(const QString& key) const;
    bool setValue(const QString& key, const QString& value);
    // The text of main.1 with the values of the form, or an empty text and
    // the reason in problem: the message of orvane-run --set for a value it
    // refuses, or of the reader of main.1 for the file the values make.
    QString text(QString& problem) const;
    // The problem of the values shown, as text gives it; empty when none.
    QString problem() const;
    void setLargeGrids(bool on) { largeGrids_ = on; }

    QTableWidget* table;
    QLabel* help;
    QLabel* message;

signals:
    void edited();

private:
    void showHelp(int row);
    void recheck();

    QString text_;
    std::vector<ParameterValue> values_;
    bool largeGrids_ = false;
    bool loading_ = false;
};
