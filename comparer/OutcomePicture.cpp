/*
 * Draws the grid of three-map outcomes as a PNG with QtGui, offscreen, when the build defines
 * ORVANE_COMPARE_PICTURES; without it, stubs report that drawing is unavailable. A file-level
 * QGuiApplication, created by startOutcomePictures and destroyed by finishOutcomePictures, must
 * exist while a picture is drawn. writeOutcomePicture checks the grid, paints each cell as one
 * pixel of a colour from the legend while counting the cells of each code, then scales that map
 * onto a larger white image with a title and a legend of the counts, and saves it through
 * writePng.
 */
#include "OutcomePicture.h"

#ifdef ORVANE_COMPARE_PICTURES

#include "command/PngFile.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Lives from startOutcomePictures to finishOutcomePictures; Qt's text drawing needs a
// QGuiApplication to exist.
std::unique_ptr<QGuiApplication> application;

// The colours of validation maps: agreement on change in green, change
// missed in red, change wrongly simulated in orange, change to the wrong
// type in purple, persistence in light grey.
struct Legend {
    const char* label;
    QRgb colour;
};
// Indexed by outcome code from 0 to outcomeKinds - 1, so the order of the entries must follow the
// codes.
constexpr Legend legend[orvane::outcomeKinds] = {
    {"correct rejection (no change in either)", qRgb(0xd9, 0xd9, 0xd9)},
    {"hit (the same change in both)", qRgb(0x1a, 0x98, 0x50)},
    {"wrong hit (change to another type)", qRgb(0x76, 0x2a, 0x83)},
    {"miss (change in the reference only)", qRgb(0xd7, 0x30, 0x27)},
    {"false alarm (change in the simulation only)", qRgb(0xfd, 0xae, 0x61)},
};
// White, the same as the background of the picture, for cells holding any other code, such as
// -9999.
constexpr QRgb notComparedColour = qRgb(0xff, 0xff, 0xff);

} // namespace

bool outcomePicturesAvailable() { return true; }

void startOutcomePictures(int& argc, char** argv)
{
    // Offscreen rendering: no display needed.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Only the first call creates the application; argc and argv must stay valid while it lives,
    // which main's own arguments do.
    if (!application) application = std::make_unique<QGuiApplication>(argc, argv);
}

// Destroys the application; a later start creates a new one.
void finishOutcomePictures() { application.reset(); }

bool writeOutcomePicture(const std::string& fileName, const orvane::OutcomeGrid& outcome, const std::string& title)
{
    const int rows = outcome.rows;
    const int cols = outcome.columns;
    // An empty grid, or one whose cells do not number rows x columns, returns false before
    // anything is drawn.
    if (rows <= 0 || cols <= 0 || outcome.cells.size() != std::size_t(rows) * std::size_t(cols)) return false;
    // Small maps drawn with square cells of several pixels, so that the
    // picture is readable; large maps one pixel a cell.
    const int scale = std::max(1, 480 / std::max(rows, cols));
    // One count per outcome code and a last slot for the cells not compared; these are the numbers
    // printed in the legend.
    long long counts[orvane::outcomeKinds + 1] = {};
    // The map is first built at one pixel a cell, row r as scan line r, and scaled later when it
    // is drawn.
    QImage map(cols, rows, QImage::Format_RGB32);
    for (int r = 0; r < rows; ++r) {
        QRgb* line = reinterpret_cast<QRgb*>(map.scanLine(r));
        for (int c = 0; c < cols; ++c) {
            const int code = outcome.cells[std::size_t(r) * std::size_t(cols) + std::size_t(c)];
            // Any code outside 0 to outcomeKinds - 1 is drawn white and counted as not compared.
            if (code >= 0 && code < orvane::outcomeKinds) {
                line[c] = legend[code].colour;
                ++counts[code];
            } else {
                line[c] = notComparedColour;
                ++counts[orvane::outcomeKinds];
            }
        }
    }

    constexpr int margin = 16;
    constexpr int titleHeight = 28;
    constexpr int legendWidth = 330;
    constexpr int swatch = 14;
    constexpr int legendLine = 22;
    // With scale as 480 divided by the longer side and at least 1, a 40 x 30 grid gets 12 pixels a
    // cell and a map of 360 x 480 pixels, while a grid of 1440 rows gets 1 pixel a cell.
    const int mapWidth = cols * scale;
    const int mapHeight = rows * scale;
    const int width = margin + mapWidth + margin + legendWidth;
    // The legend has outcomeKinds + 1 lines; the height leaves room for seven legend lines below
    // the title even when the map is shorter.
    const int height = std::max(titleHeight + mapHeight + margin, titleHeight + 7 * legendLine + margin);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // drawImage stretches the one-pixel-a-cell map into the scaled rectangle.
    painter.drawImage(QRect(margin, titleHeight, mapWidth, mapHeight), map);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    // A grey frame one pixel outside the map.
    painter.drawRect(QRect(margin - 1, titleHeight - 1, mapWidth + 1, mapHeight + 1));
    painter.setPen(Qt::black);
    painter.drawText(QRect(margin, 4, width - 2 * margin, titleHeight - 8), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(title));
    const int left = margin + mapWidth + margin;
    // k runs to outcomeKinds inclusive: the last line is the not-compared entry, with its white
    // swatch and its count.
    for (int k = 0; k <= orvane::outcomeKinds; ++k) {
        const int top = titleHeight + k * legendLine;
        const bool compared = k < orvane::outcomeKinds;
        painter.fillRect(QRect(left, top + 2, swatch, swatch), QColor(compared ? legend[k].colour : notComparedColour));
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        painter.drawRect(QRect(left, top + 2, swatch, swatch));
        painter.setPen(Qt::black);
        const QString label = QString::fromUtf8(compared ? legend[k].label : "not compared") +
                              QStringLiteral(": %1").arg(counts[k]);
        painter.drawText(QRect(left + swatch + 8, top, legendWidth - swatch - 8, legendLine - 2),
                         Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    painter.end();
    // Returns writePng's result: false when the PNG could not be written.
    return orvane::writePng(image, fileName);
}

#else

// Without ORVANE_COMPARE_PICTURES every call does nothing and drawing reports itself unavailable,
// which makes main refuse --picture while parsing.
bool outcomePicturesAvailable() { return false; }
void startOutcomePictures(int&, char**) {}
void finishOutcomePictures() {}
bool writeOutcomePicture(const std::string&, const orvane::IntGrid&, const std::string&) { return false; }

#endif
