#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <deque>
#include <vector>

// A strip chart that scrolls to the left. Points added with DataPoint belong
// to the current step; Update closes the step, moves the chart on by
// StepSize pixels and draws, for each point, a line in its colour from the
// value of that colour at the previous step (0 when it had none) to the new
// value. The vertical scale runs from 0 to Scale, and grows to the next
// multiple of Gradient while a larger value is in view.
//
// The lines are drawn in the plot area (PlotArea), framed by a vertical axis
// with its scale on the left and a time axis below, where a step marked
// with MarkStep carries its label (the calendar year at a year's start).
class TPerformanceGraph : public QWidget {
    Q_OBJECT

public:
    explicit TPerformanceGraph(QWidget* parent = nullptr);

    void DataPoint(const QColor& colour, double value);
    // Labels the current step on the time axis.
    void MarkStep(const QString& label);
    void Update();
    // Empties the chart for a new run.
    void Clear();

    // A point of a step: its colour and value.
    struct Point {
        QRgb colour;
        double value;
    };
    struct Step {
        std::vector<Point> points;
        QString label;
    };

    // The points of the latest step, in the order they were added.
    const std::vector<Point>& LatestStep() const { return steps_.back().points; }
    // The labels of the steps in view, oldest first.
    QStringList LabelsInView() const;

    // The top of the vertical scale now in use.
    double Scale() const { return scale_; }
    // Number of steps made since the chart was created or cleared.
    int Updates() const { return updates_; }
    // Where the lines are drawn; the axes and their labels lie outside it.
    QRect PlotArea() const;

    QSize sizeHint() const override { return {760, 220}; }
    QSize minimumSizeHint() const override { return {240, 120}; }

    // Settings of the chart.
    static constexpr int StepSize = 2;
    static constexpr double BaseScale = 100.0;
    static constexpr double Gradient = 100.0;
    static constexpr int PenWidth = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int visibleSteps() const;
    void dropStepsOutOfView();
    void updateScale();
    int yOf(double value) const;

    std::deque<Step> steps_;
    Step current_;
    double scale_ = BaseScale;
    int updates_ = 0;
};
