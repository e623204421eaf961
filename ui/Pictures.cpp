/*
 * Paints the window's pictures with QPainter into pixmaps of fixed size, each filled first so that
 * no pixel is left undefined. The program icon and the logo share the cell pattern of drawCells.
 */
#include "ui/Pictures.h"

#include <QFont>
#include <QPainter>

namespace {

// Colours of the land-use cells in the pictures.
const QColor cellColours[] = {QColor(232, 214, 120), QColor(76, 150, 66), QColor(176, 64, 52), QColor(70, 120, 190)};

// A patch of land-use cells, n x n, of size cell pixels each.
void drawCells(QPainter& painter, QPoint origin, int n, int cell)
{
    // A fixed pattern that reads as fields, forest, town and water.
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) {
            // The sum modulo 11 is split 4:4:2:1 into an index of cellColours: 0..3 give the first
            // colour, 4..7 the second, 8..9 the third and 10 the last. Row 1, column 1 gives 7 + 3
            // + 0 = 10, the last colour.
            int kind = (row * 7 + col * 3 + (row / 2) * (col / 2)) % 11;
            kind = kind < 4 ? 0 : kind < 8 ? 1 : kind < 10 ? 2 : 3;
            // Each cell is filled one pixel short, leaving a one-pixel line of the background
            // between cells.
            painter.fillRect(origin.x() + col * cell, origin.y() + row * cell, cell - 1, cell - 1,
                             cellColours[kind]);
        }
}

} // namespace

QPixmap programIcon()
{
    QPixmap icon(32, 32);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    // 4 cells of 8 pixels fill the 32-pixel icon.
    drawCells(painter, QPoint(0, 0), 4, 8);
    return icon;
}

QPixmap productLogo()
{
    QPixmap logo(248, 180);
    logo.fill(QColor(240, 240, 232));
    QPainter painter(&logo);
    // The patch of 8 cells of 12 pixels ends at x 110, left of the text that starts at 116.
    drawCells(painter, QPoint(14, 14), 8, 12);
    painter.setPen(QColor(40, 70, 40));
    QFont title("Arial", 22, QFont::Bold);
    painter.setFont(title);
    painter.drawText(QRect(116, 20, 124, 40), Qt::AlignLeft | Qt::AlignVCenter, "Orvane");
    painter.setFont(QFont("Arial", 8));
    painter.drawText(QRect(116, 62, 124, 48), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     "land-use change\nallocation");
    painter.setPen(QColor(120, 120, 110));
    // Shrunk by one pixel so that the outline's right and bottom edges fall inside the pixmap.
    painter.drawRect(logo.rect().adjusted(0, 0, -1, -1));
    return logo;
}

QPixmap redSignal()
{
    QPixmap signal(40, 40);
    signal.fill(Qt::transparent);
    QPainter painter(&signal);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 0, 0), 2));
    painter.setBrush(QColor(220, 20, 20));
    painter.drawEllipse(QRect(3, 3, 34, 34));
    painter.setBrush(QColor(255, 140, 140));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(11, 9, 10, 8));
    return signal;
}

QPixmap abortGlyph()
{
    QPixmap glyph(18, 18);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 0, 0));
    painter.drawEllipse(QRect(1, 1, 16, 16));
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(6, 6), QPointF(12, 12));
    painter.drawLine(QPointF(12, 6), QPointF(6, 12));
    return glyph;
}
