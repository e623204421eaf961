#include "ui/PerformanceGraph.h"

#include <QPainter>

#include <cmath>

TPerformanceGraph::TPerformanceGraph(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The step before the first one holds no point: the first lines start at 0.
    steps_.emplace_back();
}

void TPerformanceGraph::DataPoint(const QColor& colour, double value) { current_.push_back({colour.rgb(), value}); }

void TPerformanceGraph::Update()
{
    steps_.push_back(std::move(current_));
    current_.clear();
    ++updates_;
    // Keep the visible steps and the one before them, whose values start the
    // lines of the oldest visible step.
    while (int(steps_.size()) > visibleSteps() + 1) steps_.pop_front();
    updateScale();
    update();
}

int TPerformanceGraph::visibleSteps() const { return width() / StepSize + 1; }

void TPerformanceGraph::updateScale()
{
    double largest = 0.0;
    std::size_t first = steps_.size() > std::size_t(visibleSteps()) ? steps_.size() - visibleSteps() : 0;
    for (std::size_t i = first; i < steps_.size(); ++i)
        for (const Point& point : steps_[i]) largest = std::max(largest, point.value);
    scale_ = largest > BaseScale ? std::ceil(largest / Gradient) * Gradient : BaseScale;
}

int TPerformanceGraph::yOf(double value) const
{
    const int bottom = height() - 1;
    return bottom - int(std::lround(value / scale_ * bottom));
}

void TPerformanceGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    painter.setClipRect(rect());

    const int newest = int(steps_.size()) - 1;
    for (int i = newest; i >= 1; --i) {
        const int x = width() - 1 - (newest - i) * StepSize;
        if (x < 0) break;
        for (const Point& point : steps_[std::size_t(i)]) {
            double previous = 0.0;
            for (const Point& before : steps_[std::size_t(i) - 1])
                if (before.colour == point.colour) previous = before.value;
            painter.setPen(QPen(QColor(point.colour), PenWidth, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(x - StepSize, yOf(previous), x, yOf(point.value));
        }
    }
}
