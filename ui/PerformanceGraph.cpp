/*
 * Draws a strip chart that scrolls to the left. DataPoint and MarkStep fill current_, and Update
 * moves it to the back of the deque steps_, drops the steps that have scrolled out of the plot,
 * takes the scale from the steps still in view and asks for a repaint. Clear puts in one step
 * without points, and trimming never takes the deque below two steps, so steps_ is never empty and
 * LatestStep always has a step to return. paintEvent puts the newest step at the plot's right edge
 * and each older one StepSize pixels further left.
 */
#include "ui/PerformanceGraph.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int axisGap = 4;   // between an axis and its labels
constexpr int tickLength = 4;

} // namespace

TPerformanceGraph::TPerformanceGraph(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole widget with the window colour, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    Clear();
}

void TPerformanceGraph::Clear()
{
    steps_.clear();
    // The step before the first one holds no point: the first lines start at 0.
    steps_.emplace_back();
    current_ = Step();
    scale_ = BaseScale;
    updates_ = 0;
    update();
}

void TPerformanceGraph::DataPoint(const QColor& colour, double value) { current_.points.push_back({colour.rgb(), value}); }

void TPerformanceGraph::MarkStep(const QString& label) { current_.label = label; }

void TPerformanceGraph::Update()
{
    // The step is stored before trimming, so it counts among the steps in view; the scale is taken
    // after trimming, from the steps that remain.
    steps_.push_back(std::move(current_));
    current_ = Step();
    ++updates_;
    dropStepsOutOfView();
    updateScale();
    update();
}

QRect TPerformanceGraph::PlotArea() const
{
    const QFontMetrics metrics(font());
    const int left = metrics.horizontalAdvance("00000") + axisGap + tickLength;
    const int bottom = metrics.height() + axisGap + tickLength;
    const int top = metrics.height() / 2 + 1;
    return QRect(left, top, std::max(1, width() - left - 8), std::max(1, height() - top - bottom));
}

// The step at the right edge plus one per StepSize pixels: a plot 600 pixels wide shows 600 / 2 +
// 1 = 301 steps, and 302 are kept.
int TPerformanceGraph::visibleSteps() const { return PlotArea().width() / StepSize + 1; }

// Keeps the visible steps and the one before them, whose values start the
// lines of the oldest visible step.
void TPerformanceGraph::dropStepsOutOfView()
{
    while (int(steps_.size()) > visibleSteps() + 1) steps_.pop_front();
}

void TPerformanceGraph::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    dropStepsOutOfView();
    updateScale();
}

void TPerformanceGraph::updateScale()
{
    double largest = 0.0;
    // Only the steps in view count; the extra step kept before them starts lines but does not
    // raise the scale.
    std::size_t first = steps_.size() > std::size_t(visibleSteps()) ? steps_.size() - visibleSteps() : 0;
    for (std::size_t i = first; i < steps_.size(); ++i)
        for (const Point& point : steps_[i].points) largest = std::max(largest, point.value);
    // A largest value of 250 gives ceil(2.5) * 100 = 300, a largest of 200 stays 200, and anything
    // up to 100 keeps the base scale.
    scale_ = largest > BaseScale ? std::ceil(largest / Gradient) * Gradient : BaseScale;
}

QStringList TPerformanceGraph::LabelsInView() const
{
    QStringList labels;
    for (std::size_t i = 1; i < steps_.size(); ++i)
        if (!steps_[i].label.isEmpty()) labels.append(steps_[i].label);
    return labels;
}

int TPerformanceGraph::yOf(double value) const
{
    const QRect plot = PlotArea();
    const int bottom = plot.height() - 1;
    // Value 0 lands on the plot's bottom row and scale_ on its top row; with the plot's top at 10,
    // height 101 and scale 100, the value 50 gives 10 + 100 - 50 = 60.
    return plot.top() + bottom - int(std::lround(value / scale_ * bottom));
}

void TPerformanceGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QRect plot = PlotArea();
    painter.fillRect(plot, QColor(128, 128, 128));

    // The vertical axis: 0, half and the whole of the scale.
    const QFontMetrics metrics(font());
    painter.setPen(palette().color(QPalette::WindowText));
    for (double value : {0.0, scale_ / 2.0, scale_}) {
        const int y = yOf(value);
        painter.drawLine(plot.left() - tickLength, y, plot.left() - 1, y);
        const QString text = QString::number(value, 'g', 6);
        const QRect box(0, y - metrics.height() / 2, plot.left() - tickLength - axisGap, metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    }
    painter.drawLine(plot.left() - 1, plot.top(), plot.left() - 1, plot.bottom() + 1);
    painter.drawLine(plot.left() - 1, plot.bottom() + 1, plot.right(), plot.bottom() + 1);

    // The lines, and the labels of the marked steps below the time axis.
    painter.save();
    // Clipped so the wide pens, and the lines of the oldest step that start left of the plot, stay
    // off the axes; restore drops the clip before the labels are drawn.
    painter.setClipRect(plot);
    const int newest = int(steps_.size()) - 1;
    const int right = plot.right();
    for (int i = newest; i >= 1; --i) {
        const int x = right - (newest - i) * StepSize;
        if (x < plot.left()) break;
        const Step& step = steps_[std::size_t(i)];
        for (const Point& point : step.points) {
            double previous = 0.0;
            // A colour missing from the previous step starts at 0; with several points of one
            // colour there, the last one added is taken.
            for (const Point& before : steps_[std::size_t(i) - 1].points)
                if (before.colour == point.colour) previous = before.value;
            painter.setPen(QPen(QColor(point.colour), PenWidth, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(x - StepSize, yOf(previous), x, yOf(point.value));
        }
    }
    painter.restore();

    // A label is left out where it would overlap the one to its right.
    painter.setPen(palette().color(QPalette::WindowText));
    // Labels go from right to left and freeUpTo is the left edge of the last one drawn. A label 30
    // pixels wide at x 500 takes 485 onwards; one at x 490 would end at 475 + 30 + 4 = 509 > 485,
    // so it is skipped, though its tick is still drawn.
    int freeUpTo = width();
    for (int i = newest; i >= 1; --i) {
        const int x = right - (newest - i) * StepSize;
        if (x < plot.left()) break;
        const QString& label = steps_[std::size_t(i)].label;
        if (label.isEmpty()) continue;
        painter.drawLine(x, plot.bottom() + 1, x, plot.bottom() + tickLength);
        const int textWidth = metrics.horizontalAdvance(label);
        const int textLeft = std::max(0, x - textWidth / 2);
        if (textLeft + textWidth + axisGap > freeUpTo) continue;
        painter.drawText(textLeft, plot.bottom() + tickLength + axisGap + metrics.ascent(), label);
        freeUpTo = textLeft;
    }
}
