#include "ui/PerformanceGraph.h"

#include "ui/UiTestSupport.h"

#include <QImage>
#include <QTest>

class PerformanceGraphTest : public QObject {
    Q_OBJECT

private slots:
    // The scale grows to the next multiple of the gradient while a larger
    // value is in view, and returns when it has scrolled out.
    void scaleFollowsTheValuesInView()
    {
        TPerformanceGraph chart;
        chart.resize(20, 50); // 11 steps in view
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

    // Each step draws at the right edge a line from the value of its colour
    // at the previous step (0 without one) to the new value; older steps move
    // left by two pixels each.
    void drawsLinesFromThePreviousStep()
    {
        TPerformanceGraph chart;
        chart.resize(60, 101);
        chart.DataPoint(Qt::red, 100);
        chart.Update();
        for (int i = 0; i < 9; ++i) chart.Update();
        chart.DataPoint(Qt::yellow, 50);
        chart.Update();
        for (int i = 0; i < 5; ++i) chart.Update();
        const QImage picture = chart.grab().toImage();
        const QColor background(128, 128, 128);

        // The red step, 15 steps back, ends at x = 59 - 30: a full-height mark.
        QCOMPARE(picture.pixelColor(28, 5), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(28, 95), QColor(Qt::red));
        // The yellow step, 5 steps back, rises from 0 to half the height.
        QCOMPARE(picture.pixelColor(48, 70), QColor(Qt::yellow));
        QCOMPARE(picture.pixelColor(48, 20), background);
        // The steps without points draw nothing.
        QCOMPARE(picture.pixelColor(58, 50), background);
        QCOMPARE(picture.pixelColor(40, 50), background);
    }
};

ORVANE_UI_TEST(PerformanceGraphTest);

#include "PerformanceGraph_test.moc"
