/*
 * Shows a map image that the user pans by dragging with the left button and zooms with the wheel
 * about the pointer; a double click fits it again. The view is a zoom, in pixels per cell, and an
 * origin where the image's top-left corner lands. Panning and zooming emit viewChanged, so another
 * view can follow through setView, which emits nothing. Pointer moves emit hovered with the row
 * and column under the pointer, or -1, -1 off the map.
 */
#include "ui/MapView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

MapView::MapView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(200, 160);
    setCursor(Qt::OpenHandCursor);
}

void MapView::setImage(const QImage& image)
{
    // A new image of the same size keeps the user's zoom and pan once fitted, so a map that
    // changes from year to year stays in place.
    const bool sameSize = image.size() == image_.size();
    image_ = image;
    if (!sameSize || !fitted_) fit();
    update();
}

void MapView::fit()
{
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    // The smaller ratio makes the whole image fit. For example, a 400x200 widget and a 100x100
    // image give zoom 2 and origin (100, 0).
    zoom_ = std::min(double(width()) / image_.width(), double(height()) / image_.height());
    origin_ = QPointF((width() - zoom_ * image_.width()) / 2.0, (height() - zoom_ * image_.height()) / 2.0);
    fitted_ = true;
    update();
    emit viewChanged(zoom_, origin_);
}

void MapView::setView(double zoom, QPointF origin)
{
    zoom_ = zoom;
    origin_ = origin;
    fitted_ = true;
    update();
}

void MapView::setZoom(double zoom, QPointF about)
{
    // For example, with origin 0 and zoom 2, a pointer at x 100 is over cell 50; at zoom 4 the
    // origin becomes 100 - 200 = -100.
    zoom = std::clamp(zoom, 0.05, 64.0);
    // The cell under `about` stays there.
    const QPointF cell = (about - origin_) / zoom_;
    zoom_ = zoom;
    origin_ = about - cell * zoom_;
    update();
    emit viewChanged(zoom_, origin_);
}

QPoint MapView::cellAt(QPointF point) const
{
    if (image_.isNull()) return {-1, -1};
    const QPointF cell = (point - origin_) / zoom_;
    // floor rather than truncation, so points just left of or above the image give -1 instead of
    // cell 0.
    const int col = int(std::floor(cell.x()));
    const int row = int(std::floor(cell.y()));
    if (col < 0 || row < 0 || col >= image_.width() || row >= image_.height()) return {-1, -1};
    return {col, row};
}

void MapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (image_.isNull()) return;
    // Cells stay sharp squares at any zoom.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(origin_, QSizeF(image_.width() * zoom_, image_.height() * zoom_)), image_);
}

void MapView::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120 units, so each notch zooms in or out by a factor of 1.25.
    const double steps = event->angleDelta().y() / 120.0;
    setZoom(zoom_ * std::pow(1.25, steps), event->position());
    event->accept();
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        origin_ += event->position() - dragFrom_;
        dragFrom_ = event->position();
        update();
        emit viewChanged(zoom_, origin_);
    }
    const QPoint cell = cellAt(event->position());
    emit hovered(cell.y(), cell.x());
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
}

void MapView::mouseDoubleClickEvent(QMouseEvent*) { fit(); }

void MapView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

void MapView::leaveEvent(QEvent*) { emit hovered(-1, -1); }
