/*
 * Draws ROC curves as PNG images with QtGui when built with ORVANE_FIT_PLOTS; otherwise it
 * provides stubs that report that no drawing is possible. With plots, startRocPlots creates the
 * one QGuiApplication held in the file-scope pointer, and finishRocPlots destroys it, so
 * writeRocPlot is meant to run between the two. writeRocPlot paints the frame, ticks, labels,
 * random-guess diagonal and curve onto an image, then passes it to writePng for the file.
 */
#include "RocPlot.h"

#ifdef ORVANE_FIT_PLOTS

#include "command/PngFile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<QGuiApplication> application;
}

bool rocPlotsAvailable() { return true; }

void startRocPlots(int& argc, char** argv)
{
    // Offscreen rendering: no display needed.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt allows a single application object, so a second call keeps the first one rather than
    // creating another.
    if (!application) application = std::make_unique<QGuiApplication>(argc, argv);
}

void finishRocPlots() { application.reset(); }

bool writeRocPlot(const std::string& fileName, const std::vector<orvane::RocCurvePoint>& curve, const std::string& title)
{
    constexpr int size = 480;
    constexpr int margin = 56;
    constexpr int side = size - 2 * margin;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps rates in 0..1 to pixels with the y axis flipped: side is 480 - 2 * 56 = 368, so at(0,
    // 0) is (56, 424) and at(1, 1) is (424, 56).
    auto at = [&](double fpr, double tpr) { return QPointF(margin + fpr * side, margin + (1.0 - tpr) * side); };

    painter.setPen(QPen(QColor(0xbb, 0xbb, 0xbb), 1, Qt::DashLine));
    painter.drawLine(at(0, 0), at(1, 1));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRectF(at(0, 1), at(1, 0)));
    // Five ticks per axis, at 0, 0.25, 0.5, 0.75 and 1, each labelled with its value.
    for (int i = 0; i <= 4; ++i) {
        const double v = i / 4.0;
        painter.drawLine(at(v, 0), at(v, 0) + QPointF(0, 4));
        painter.drawLine(at(0, v), at(0, v) - QPointF(4, 0));
        painter.drawText(QRectF(at(v, 0) + QPointF(-20, 6), QSizeF(40, 16)), Qt::AlignCenter, QString::number(v));
        painter.drawText(QRectF(at(0, v) + QPointF(-44, -8), QSizeF(36, 16)), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(v));
    }
    painter.drawText(QRectF(margin, size - 28, side, 20), Qt::AlignCenter, "false positive rate");
    // The save and restore limit the rotation to the vertical label, so the title below is drawn
    // upright.
    painter.save();
    painter.translate(14, margin + side / 2.0);
    painter.rotate(-90);
    painter.drawText(QRectF(-side / 2.0, -10, side, 20), Qt::AlignCenter, "true positive rate");
    painter.restore();
    painter.drawText(QRectF(0, 12, size, 24), Qt::AlignCenter, QString::fromStdString(title));

    QPainterPath path;
    // Points are joined in the order given; an empty curve leaves the path empty and draws no
    // line.
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const QPointF p = at(curve[i].falsePositiveRate, curve[i].truePositiveRate);
        if (i == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    painter.setPen(QPen(QColor(0x4e, 0x79, 0xa7), 2));
    painter.drawPath(path);
    painter.end();
    return orvane::writePng(image, fileName);
}

#else

bool rocPlotsAvailable() { return false; }
void startRocPlots(int&, char**) {}
void finishRocPlots() {}
bool writeRocPlot(const std::string&, const std::vector<orvane::RocCurvePoint>&, const std::string&) { return false; }

#endif
