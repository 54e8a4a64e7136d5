// Thin antialiased polylines on their own: the line context map's overlay strokes (three layers of
// 20 lines of 1,000 vertices across a 1600 x 320 image, 1.6 px) and its other lines (1.4 px), drawn
// by maps::drawThinPolylines and, for comparison, by Qt's own stroke. One thread, no bands.
#include "maps/ThinLines.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

QList<QPolygonF> overlayLines()
{
    QList<QPolygonF> lines;
    for (int k = 0; k < 3; ++k) {
        for (int p = 0; p < 20; ++p) {
            QPolygonF line;
            for (int v = 0; v < 1000; ++v)
                line.append(QPointF(-800.0 + v * 6.4, 10.0 + p * 15.0 + k * 4.2 + 2.6 * std::sin(v * 0.05)));
            lines.append(line);
        }
    }
    return lines;
}

// Arg 0: maps::drawThinPolylines; 1: Qt's stroke. Arg 2: pen width in tenths of a pixel.
void BM_ThinPolylines(benchmark::State& state)
{
    const bool byQt = state.range(0) == 1;
    const double width = state.range(1) / 10.0;
    const QList<QPolygonF> lines = overlayLines();
    QImage image(1600, 320, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const QColor colour(200, 40, 40);
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (byQt) {
            p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            for (const QPolygonF& line : lines)
                p.drawPolyline(line);
        } else {
            maps::drawThinPolylines(*maps::thinTargetOf(p), {lines.constData(), size_t(lines.size())}, colour, width,
                                    maps::ThinCap::Round);
        }
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["vertices"] = double(lines.size() * 1000);
}
BENCHMARK(BM_ThinPolylines)->Args({0, 16})->Args({1, 16})->Args({0, 14})->Args({0, 30})->Unit(benchmark::kMillisecond);

}  // namespace
