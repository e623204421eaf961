#include "ui/PerformanceGraph.h"

#include "ui/UiTestSupport.h"

#include <QImage>
#include <QTest>

namespace {

// Sizes the chart so that its plot area is width x height pixels.
void givePlotArea(TPerformanceGraph& chart, int width, int height)
{
    chart.resize(400, 300);
    const QRect plot = chart.PlotArea();
    chart.resize(400 - plot.width() + width, 300 - plot.height() + height);
    QCOMPARE(chart.PlotArea().size(), QSize(width, height));
}

} // namespace

class PerformanceGraphTest : public QObject {
    Q_OBJECT

private slots:
    // The scale grows to the next multiple of the gradient while a larger
    // value is in view, and returns when it has scrolled out.
    void scaleFollowsTheValuesInView()
    {
        TPerformanceGraph chart;
        givePlotArea(chart, 20, 50); // 11 steps in view
        const struct {
            double value;
            double scale;
        } steps[] = {{100, 100}, {150, 200}, {200, 200}, {201, 300}, {-40, 300}};
        for (const auto& step : steps) {
            chart.DataPoint(Qt::yellow, step.value);
            chart.Update();
            QCOMPARE(chart.Scale(), step.scale);
        }
        // The 201 of step 4 stays in view until step 15.
        for (int i = 0; i < 9; ++i) chart.Update();
        QCOMPARE(chart.Scale(), 300.0);
        chart.Update();
        QCOMPARE(chart.Scale(), 100.0);
        QCOMPARE(chart.Updates(), 15);
    }

    // Each step draws at the right edge of the plot area a line from the
    // value of its colour at the previous step (0 without one) to the new
    // value; older steps move left by two pixels each.
    void drawsLinesFromThePreviousStep()
    {
        TPerformanceGraph chart;
        givePlotArea(chart, 60, 101);
        chart.DataPoint(Qt::red, 100);
        chart.Update();
        for (int i = 0; i < 9; ++i) chart.Update();
        chart.DataPoint(Qt::yellow, 50);
        chart.Update();
        for (int i = 0; i < 5; ++i) chart.Update();
        const QImage picture = chart.grab().toImage();
        const QColor background(128, 128, 128);
        const QRect plot = chart.PlotArea();
        const auto at = [&](int x, int y) { return picture.pixelColor(plot.left() + x, plot.top() + y); };

        // The red step, 15 steps back, ends at x = 59 - 30: a full-height mark.
        QCOMPARE(at(28, 5), QColor(Qt::red));
        QCOMPARE(at(28, 95), QColor(Qt::red));
        // The yellow step, 5 steps back, rises from 0 to half the height.
        QCOMPARE(at(48, 70), QColor(Qt::yellow));
        QCOMPARE(at(48, 20), background);
        // The steps without points draw nothing.
        QCOMPARE(at(58, 50), background);
        QCOMPARE(at(40, 50), background);
        // Nothing is drawn outside the plot area, where the axes are.
        QVERIFY(picture.pixelColor(plot.left() - 6, plot.top() + 50) != QColor(Qt::red));
    }

    // A marked step carries its label on the time axis while it is in view;
    // Clear empties the chart for the next run.
    void labelsOfMarkedSteps()
    {
        TPerformanceGraph chart;
        givePlotArea(chart, 20, 50); // 11 steps in view
        chart.DataPoint(Qt::red, 100);
        chart.MarkStep("2001");
        chart.Update();
        chart.Update();
        chart.MarkStep("2002");
        chart.Update();
        QCOMPARE(chart.LabelsInView(), QStringList({"2001", "2002"}));
        // Text is drawn below the plot area.
        const QImage picture = chart.grab().toImage();
        bool text = false;
        for (int y = chart.PlotArea().bottom() + 2; y < chart.height(); ++y)
            for (int x = 0; x < chart.width(); ++x)
                text = text || picture.pixelColor(x, y).lightness() < 100;
        QVERIFY(text);

        for (int i = 0; i < 9; ++i) chart.Update();
        QCOMPARE(chart.LabelsInView(), QStringList({"2002"}));

        chart.Clear();
        QCOMPARE(chart.Updates(), 0);
        QVERIFY(chart.LabelsInView().isEmpty());
        QCOMPARE(chart.Scale(), 100.0);
    }
};

ORVANE_UI_TEST(PerformanceGraphTest);

#include "PerformanceGraph_test.moc"
