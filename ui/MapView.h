#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

// Shows a map image, one pixel per cell, zoomed with the mouse wheel (about
// the cursor) and panned by dragging; a double click fits the map to the
// view again. Tells which cell is under the cursor.
class MapView : public QWidget {
    Q_OBJECT

public:
    explicit MapView(QWidget* parent = nullptr);

    // A new image of the same size keeps the zoom and the position.
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

    // Pixels of the view per cell, and the view's point of cell (0, 0).
    double zoom() const { return zoom_; }
    void setZoom(double zoom, QPointF about);
    void fit();
    // Where the top-left corner of the map lies in the view.
    QPointF origin() const { return origin_; }
    // Shows the map at zoom with its corner at origin, as another view
    // shows its map, without telling viewChanged.
    void setView(double zoom, QPointF origin);
    // The cell under a point of the view; (-1, -1) outside the map.
    QPoint cellAt(QPointF point) const;

    QSize sizeHint() const override { return {560, 440}; }

signals:
    // row and column of the cell under the cursor, -1 when it is off the map.
    void hovered(int row, int col);
    // The user zoomed or moved the map, or it was fitted to the view.
    void viewChanged(double zoom, QPointF origin);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QImage image_;
    double zoom_ = 1.0;
    QPointF origin_; // where the top-left corner of the map lies in the view
    bool fitted_ = false;
    bool dragging_ = false;
    QPointF dragFrom_;
};
