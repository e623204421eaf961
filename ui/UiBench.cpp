// orvane-ui-bench: the time the results view takes to render the land-use
// map of the largest grid the model allows (1440 rows x 1070 columns): the
// indexed image made from the cells, and that image drawn to fit a view of
// the window's size. Prints the median and the slowest of the repetitions;
// the target is under 50 ms for the image.

#include "ui/ResultsData.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median;
    double slowest;
};

template <class Step>
Figures measure(int repetitions, Step step)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    constexpr int rows = 1440;
    constexpr int cols = 1070;
    constexpr int types = 10;
    constexpr double target = 50.0;
    constexpr int repetitions = 21;

    // Patches of types, with a margin outside the study area, as real maps have.
    std::mt19937 random(12345);
    std::vector<int> cells(std::size_t(rows) * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const bool outside = r < 20 || c < 20 || r >= rows - 20 || c >= cols - 20;
            cells[std::size_t(r) * cols + c] = outside ? -9999 : int(((r / 37) * 7 + (c / 53) * 3 + random() % 2) % types);
        }
    QVector<QRgb> colours;
    for (int t = 0; t < types; ++t) colours.append(qRgb(20 * t, 255 - 20 * t, (60 * t) % 256));

    QImage image;
    const Figures render = measure(repetitions, [&] { image = renderLandUse(cells.data(), rows, cols, colours); });

    QImage view(1000, 700, QImage::Format_RGB32);
    const Figures draw = measure(repetitions, [&] {
        QPainter painter(&view);
        painter.fillRect(view.rect(), Qt::white);
        const double zoom = std::min(double(view.width()) / cols, double(view.height()) / rows);
        painter.drawImage(QRectF(0, 0, cols * zoom, rows * zoom), image);
    });

    std::printf("orvane-ui-bench: land-use map of %d x %d cells, %d types, %d repetitions\n", rows, cols, types,
                repetitions);
    std::printf("%-44s %10s %10s\n", "step", "median ms", "slowest ms");
    std::printf("%-44s %10.2f %10.2f\n", "indexed image from the cells", render.median, render.slowest);
    std::printf("%-44s %10.2f %10.2f\n", "image drawn to fit a 1000 x 700 view", draw.median, draw.slowest);
    std::printf("%-44s %10.2f %10s\n", "both", render.median + draw.median, "");
    const bool met = render.median < target;
    std::printf("target: the image in under %.0f ms: %s\n", target, met ? "met" : "NOT MET");
    return met ? 0 : 1;
}
