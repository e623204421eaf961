/*
 * Builds the pieces the results pages share: legend swatches, read-only tables with a button that
 * copies them as tab-separated text, year axes, and map keys and map pictures. keySize measures a
 * MapKey and drawKey paints it, using the same line height. keyPicture and mapWithKey size their
 * canvas with keySize and then paint with drawKey. mapWithKey also enlarges the map cell by cell
 * through inBlocks and places the key at the map's right.
 */
#include "ui/ViewParts.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstring>

QPixmap swatch(QRgb colour)
{
    QPixmap picture(14, 14);
    // fromRgba keeps the colour's alpha in the fill. The 13 x 13 rect drawn from 0 outlines the
    // outermost pixels of the 14 x 14 picture.
    picture.fill(QColor::fromRgba(colour));
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 13, 13);
    return picture;
}

QTableWidgetItem* tableCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Without ItemIsEditable the cell stays read-only whatever edit triggers its table has.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QString areaText(double value) { return QString::number(value, 'f', 1); }

QTableWidget* readOnlyTable(int rows, int cols, QWidget* parent)
{
    auto* result = new QTableWidget(rows, cols, parent);
    result->setWordWrap(false);
    result->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return result;
}

QString tableText(const QTableWidget* table)
{
    // Row headings are written only while the vertical header is shown.
    const bool rowHeadings = !table->verticalHeader()->isHidden();
    // A cell or heading that was never set gives an empty field, so every line has the same number
    // of fields.
    const auto heading = [](const QTableWidgetItem* item) { return item ? item->text() : QString(); };
    QStringList lines;
    QStringList headings;
    if (rowHeadings) headings.append(QString());
    for (int c = 0; c < table->columnCount(); ++c) headings.append(heading(table->horizontalHeaderItem(c)));
    lines.append(headings.join('\t'));
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList fields;
        if (rowHeadings) fields.append(heading(table->verticalHeaderItem(r)));
        for (int c = 0; c < table->columnCount(); ++c) fields.append(heading(table->item(r, c)));
        lines.append(fields.join('\t'));
    }
    return lines.join('\n') + '\n';
}

QPushButton* copyButtonOf(const QString& text, QTableWidget* table, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // With the table as the connection's context, the connection goes when the table is destroyed,
    // so the lambda never reaches a deleted table.
    QObject::connect(button, &QPushButton::clicked, table,
                     [table] { QApplication::clipboard()->setText(tableText(table)); });
    return button;
}

QWidget* withCopy(QTableWidget* table, QPushButton* button, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table, 1);
    layout->addWidget(button, 0, Qt::AlignLeft);
    return box;
}

void setYearTicks(QValueAxis* axis, int first, int last)
{
    // The axis spans at least one year: first 2000 and last 2000 give 2000 to 2001.
    last = std::max(first + 1, last);
    int step = 1;
    // Each factor replaces the step while the span divided by the current step is over 10. For
    // 2000 to 2050: 50/1 gives 2, 50/2 gives 5, and 50/5 = 10 stops there, so the step is 5. Spans
    // over 500 years still end at 50.
    for (int factor : {2, 5, 10, 20, 50})
        if ((last - first) / step > 10) step = factor;
    axis->setRange(first, last);
    axis->setTickType(QValueAxis::TicksDynamic);
    // Anchoring at first makes the labelled ticks fall on first, first + step, and so on.
    axis->setTickAnchor(first);
    axis->setTickInterval(step);
}

namespace {

// The height of a ramp's bar: two lines between neighbouring ticks.
int rampHeight(const MapKey& key, int line) { return 2 * line * std::max(2, int(key.ticks.size()) - 1); }

// The map with each cell a block of scale x scale pixels, copied exactly
// (a painter's scaling may put a block's edge a pixel off).
QImage inBlocks(const QImage& map, int scale)
{
    if (scale == 1) return map;
    const bool indexed = map.format() == QImage::Format_Indexed8;
    // Other formats become ARGB32 so every pixel is 4 bytes. An indexed map keeps its 1-byte
    // indices, with its colour table copied so they keep their colours.
    const QImage source = indexed ? map : map.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.width() * scale, source.height() * scale, source.format());
    if (indexed) result.setColorTable(source.colorTable());
    const int bytes = indexed ? 1 : 4;
    for (int y = 0; y < result.height(); ++y) {
        // Integer division maps each pixel back to its cell: at scale 3, result row 7 reads source
        // row 2.
        const uchar* from = source.constScanLine(y / scale);
        uchar* to = result.scanLine(y);
        for (int x = 0; x < result.width(); ++x)
            std::memcpy(to + x * bytes, from + (x / scale) * bytes, std::size_t(bytes));
    }
    return result;
}

} // namespace

QSize keySize(const MapKey& key, const QFontMetrics& metrics, int line)
{
    // Each text and tick needs 20 pixels before it, 14 for the swatch or bar and 6 of gap; the
    // heading needs none.
    int width = metrics.horizontalAdvance(key.heading);
    for (const QStringList* texts : {&key.texts, &key.ticks})
        for (const QString& text : *texts) width = std::max(width, 20 + metrics.horizontalAdvance(text));
    if (!key.ramp.isEmpty()) return {std::max(width, 14), line + line / 2 + rampHeight(key, line) + line / 2};
    return {width, line * (int(key.texts.size()) + 1)};
}

void drawKey(QPainter& painter, QPoint topLeft, const MapKey& key, const QFontMetrics& metrics, int line)
{
    const int width = keySize(key, metrics, line).width();
    const int left = topLeft.x();
    painter.drawText(QRect(left, topLeft.y(), width, line), Qt::AlignLeft | Qt::AlignVCenter, key.heading);
    if (key.ramp.isEmpty()) {
        for (int k = 0; k < int(key.texts.size()); ++k) {
            const int top = topLeft.y() + line * (k + 1);
            // value(k) gives 0, drawn black, when there are fewer colours than texts; fromRgb
            // drops the alpha that swatch keeps.
            painter.fillRect(QRect(left, top + (line - 14) / 2, 14, 14), QColor::fromRgb(key.colours.value(k)));
            painter.drawText(QRect(left + 20, top, width - 20, line), Qt::AlignLeft | Qt::AlignVCenter, key.texts[k]);
        }
        return;
    }
    // The bar, a row of pixels per value from the highest (top) down, and
    // the ticks at its right.
    const int barTop = topLeft.y() + line + line / 2;
    const int bar = rampHeight(key, line);
    const int colours = int(key.ramp.size());
    for (int y = 0; y < bar; ++y) {
        // The top row has value 1 and the bottom row 0. With bar 144 and 11 colours, row 72 gives
        // 1 − 72/143 ≈ 0.497, which rounds to colour 5. bar − 1 is never 0, since rampHeight is at
        // least four lines.
        const double value = 1.0 - double(y) / double(bar - 1);
        const QRgb colour = key.ramp[int(std::lround(value * (colours - 1)))];
        painter.fillRect(QRect(left, barTop + y, 14, 1), QColor::fromRgba(colour));
    }
    const int ticks = int(key.ticks.size());
    for (int i = 0; i < ticks; ++i) {
        // Tick 0 sits on the bottom row and the last on the top. With bar 144 and 5 ticks, tick 1
        // is 143·1/4 = 35 rows up. A lone tick sits at the bottom.
        const int y = barTop + (bar - 1) - (ticks > 1 ? i * (bar - 1) / (ticks - 1) : 0);
        painter.drawLine(left + 14, y, left + 17, y);
        painter.drawText(QRect(left + 20, y - line / 2, width - 20, line), Qt::AlignLeft | Qt::AlignVCenter,
                         key.ticks[i]);
    }
}

QPixmap keyPicture(const MapKey& key, const QFont& font)
{
    const QFontMetrics metrics(font);
    // mapWithKey uses the same line formula, so a key drawn there has this same size.
    const int line = std::max(18, metrics.height() + 4);
    QPixmap picture(keySize(key, metrics, line));
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setFont(font);
    drawKey(painter, QPoint(0, 0), key, metrics, line);
    return picture;
}

QImage mapWithKey(const QImage& map, int rows, int cols, const QString& title, const MapKey& key, const QFont& font,
                  QRect* mapArea)
{
    // A whole number of pixels per cell, the map about 800 pixels across.
    const int scale = std::max(1, 800 / std::max({1, rows, cols}));
    QFont titleFont = font;
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics keyMetrics(font);
    const int margin = 12;
    const int line = std::max(18, keyMetrics.height() + 4);
    const QSize keyRoom = keySize(key, keyMetrics, line);
    // With 100 rows and 150 columns, scale is 800/150 = 5 and the map is 750 x 500 pixels. A grid
    // over 800 cells across gives scale 1.
    const QRect area(margin, margin + titleMetrics.height() + margin, cols * scale, rows * scale);
    // The key starts two margins right of the map. The picture is as wide as the map and key
    // together, or as the title if that is wider.
    const int width = std::max(area.right() + 1 + 2 * margin + keyRoom.width() + margin,
                               margin + titleMetrics.horizontalAdvance(title) + margin);
    // Map and key both start at area.top(), so the taller of the two sets the height.
    const int height = std::max(area.bottom() + 1 + margin, area.top() + keyRoom.height() + margin);

    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    painter.setFont(titleFont);
    painter.drawText(QRect(margin, margin, width - 2 * margin, titleMetrics.height()), Qt::AlignLeft, title);
    // Cells as blocks of whole pixels, without smoothing.
    if (!map.isNull()) painter.drawImage(area.topLeft(), inBlocks(map, scale));
    painter.setFont(font);
    drawKey(painter, QPoint(area.right() + 1 + 2 * margin, area.top()), key, keyMetrics, line);
    painter.end();
    // The title is kept as a text entry of the image, which a PNG file written from it can carry.
    picture.setText("Title", title);
    // mapArea may be null when the caller does not need the map's place.
    if (mapArea) *mapArea = area;
    return picture;
}
