#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

class QFont;
class QFontMetrics;
class QPainter;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QValueAxis;
class QWidget;

// What the results views of a run and of an ensemble share: the pieces of
// their pages and the pictures of their maps.

// A colour of a legend: 14 x 14 pixels with a black frame.
QPixmap swatch(QRgb colour);

// A cell of a read-only table, its text at the right.
QTableWidgetItem* tableCell(const QString& text);

// An area in a table, to a tenth.
QString areaText(double value);

// A read-only table whose cells keep to one line.
QTableWidget* readOnlyTable(int rows, int cols, QWidget* parent);

// A table as tab-separated text: the line of its column headings, then a
// line per row; a table with row headings has them as its first column
// (under an empty heading).
QString tableText(const QTableWidget* table);

// "Copy": the table on the clipboard as tab-separated text.
QPushButton* copyButtonOf(const QString& text, QTableWidget* table, QWidget* parent);

// A table with its Copy button below it, at the left.
QWidget* withCopy(QTableWidget* table, QPushButton* button, QWidget* parent);

// A year axis from first to last with a labelled tick at whole years: every
// year, or every 2, 5, 10 … years when there are more than ten.
void setYearTicks(QValueAxis* axis, int first, int last);

// The key beside a map in its picture: a heading, then either a swatch and
// a text for each colour, or a ramp: a bar of the colours from the lowest
// value (at the bottom) to the highest, with the tick texts spaced evenly
// along it from the bottom up.
struct MapKey {
    QString heading;
    QVector<QRgb> colours;
    QStringList texts;
    QVector<QRgb> ramp;
    QStringList ticks;
};

// The room a key takes, its lines line pixels high.
QSize keySize(const MapKey& key, const QFontMetrics& metrics, int line);
// Draws the key with its top-left corner at topLeft.
void drawKey(QPainter& painter, QPoint topLeft, const MapKey& key, const QFontMetrics& metrics, int line);
// The key alone, on a transparent ground, for the legend beside a view.
QPixmap keyPicture(const MapKey& key, const QFont& font);

// The picture of a map: the title on top, the map below it at a whole
// number of pixels per cell (about 800 pixels across), the key at its
// right, on white. mapArea receives where the map lies in it. A null map
// leaves its place white.
QImage mapWithKey(const QImage& map, int rows, int cols, const QString& title, const MapKey& key, const QFont& font,
                  QRect* mapArea = nullptr);
