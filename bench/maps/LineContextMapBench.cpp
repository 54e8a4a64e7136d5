// The line context map: painting a busy map on screen and into a 300-dpi report image, with
// many other lines, after a pan, after a zoom and again in the same state, and computing its geometry.
#include "common/BenchRun.h"

#include "drilling/DrillingOverlay.h"
#include "maps/widgets/LineContextMapWidget.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>

namespace {

using Map = ui::LineContextMapWidget;

// CPU time of every thread of the process: the bands and the preparation run on the data workers,
// which Google Benchmark's CPU column (the calling thread) leaves out.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void reportAllThreadsCpu(benchmark::State& state, double startMs)
{
    state.counters["all_threads_cpu_ms"] =
        benchmark::Counter(processCpuMs() - startMs, benchmark::Counter::kAvgIterations);
}

// A 2,000-station line running north-east with 36 tiles, three overlay layers of 20,000
// vertices, 200 annotation points and 60 drill holes; otherLines other lines 100 m apart.
std::unique_ptr<Map> busyMap(int otherLines)
{
    auto map = std::make_unique<Map>();
    map->resize(1600, 320);
    const double c = std::cos(0.5), s = std::sin(0.5);
    auto at = [&](double along, double cross) {
        return QPointF(500000 + along * c - cross * s, 7000000 + along * s + cross * c);
    };
    QList<Map::LineSample> samples;
    for (int i = 0; i < 2000; ++i) {
        const QPointF p = at(i * 10.0, std::sin(i * 0.01) * 20.0);
        samples.append({i * 10.0, p.x(), p.y()});
    }
    map->setLine("1010", samples, 500000, 7000000, c, s);
    map->setStationRange(5000, 10000);
    QList<Map::OtherLine> others;
    for (int l = 1; l <= otherLines; ++l) {
        QList<QPointF> path;
        for (int i = 0; i < 2000; ++i)
            path.append(at(i * 10.0, (l - otherLines / 2) * 100.0));
        others.append({QString::number(l), QString::number(l), path});
    }
    map->setOtherLines(others);
    QList<Map::OverlayLayer> layers;
    for (int k = 0; k < 3; ++k) {
        Map::OverlayLayer layer;
        layer.name = QStringLiteral("layer %1").arg(k);
        for (int p = 0; p < 20; ++p) {
            QList<QPointF> polyline;
            for (int v = 0; v < 1000; ++v)
                polyline.append(at(v * 20.0, (p - 10) * 40.0 + k * 13.0 + std::sin(v * 0.05) * 8.0));
            layer.polylines.append(polyline);
        }
        layer.colour = QColor::fromHsv(k * 100, 200, 200);
        layers.append(layer);
    }
    map->setSpatialOverlays(layers);
    QList<QPointF> points;
    QList<QString> labels;
    for (int i = 0; i < 200; ++i) {
        points.append(at(5000 + i * 25.0, std::cos(i * 0.3) * 150.0));
        labels.append(QStringLiteral("A%1").arg(i));
    }
    map->setShowAnnotationLabels(true);
    map->setAnnotationPoints(points, labels, 10.0, QColor());
    core::drilling::DrillingOverlay holes;
    for (int i = 0; i < 60; ++i) {
        holes.collars.append(at(5000 + i * 80.0, (i % 5 - 2) * 60.0));
        holes.holeIds.append(QStringLiteral("DH-%1").arg(i));
    }
    map->setDrillingOverlay(holes);
    QList<ui::MapTile> tiles;
    QImage tileImage(256, 256, QImage::Format_RGB32);
    tileImage.fill(QColor(180, 200, 170));
    const QPixmap pixmap = QPixmap::fromImage(tileImage);
    for (int tx = 0; tx < 9; ++tx) {
        for (int ty = 0; ty < 4; ++ty) {
            ui::MapTile tile;
            const double e = 503000 + tx * 700.0, n = 7004000 - ty * 700.0;
            tile.topLeft = {e, n};
            tile.topRight = {e + 700, n};
            tile.bottomRight = {e + 700, n - 700};
            tile.bottomLeft = {e, n - 700};
            tile.image = pixmap;
            tiles.append(tile);
        }
    }
    map->setTiles(tiles, 0.8);
    map->setTileAttribution("(c) Example Tiles contributors", "https://tiles.example.org/");
    map->setCursorStation(7500);
    return map;
}

void paintInto(benchmark::State& state, const Map& map, QSize size, double scale)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const int dotsPerMetre = int(std::lround(scale * 96.0 / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    const double start = processCpuMs();
    for (auto _ : state) {
        QPainter painter(&image);
        map.paintMap(painter, QRectF(image.rect()), true, true, scale);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    reportAllThreadsCpu(state, start);
}

// What a user sees when the map moves: every paint follows a change of the station range, as in a
// drag: the map moves by 6.4 px along the line and by a fraction of a pixel across it.
void paintPannedInto(benchmark::State& state, Map& map, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const int dotsPerMetre = int(std::lround(96.0 / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    double shift = 0.0;
    const double start = processCpuMs();
    for (auto _ : state) {
        shift = shift > 500.0 ? 0.0 : shift + 20.0;
        map.setStationRange(5000 + shift, 10000 + shift);
        QPainter painter(&image);
        map.paintMap(painter, QRectF(image.rect()), true, true, 1.0);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    reportAllThreadsCpu(state, start);
}

// A cold paint: every paint follows a zoom between two scales, which leaves nothing kept from the
// paint before of any use.
void paintZoomedInto(benchmark::State& state, Map& map, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const int dotsPerMetre = int(std::lround(96.0 / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    bool wide = false;
    const double start = processCpuMs();
    for (auto _ : state) {
        wide = !wide;
        map.setStationRange(5000, wide ? 10100 : 10000);
        QPainter painter(&image);
        map.paintMap(painter, QRectF(image.rect()), true, true, 1.0);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    reportAllThreadsCpu(state, start);
}

void BM_PaintLineContextMapAfterZoom(benchmark::State& state)
{
    const auto map = busyMap(int(state.range(0)));
    paintZoomedInto(state, *map, {1600, 320});
}
BENCHMARK(BM_PaintLineContextMapAfterZoom)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PaintLineContextMapAfterPan(benchmark::State& state)
{
    const auto map = busyMap(int(state.range(0)));
    paintPannedInto(state, *map, {1600, 320});
}
BENCHMARK(BM_PaintLineContextMapAfterPan)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PaintLineContextMap(benchmark::State& state)
{
    const auto map = busyMap(0);
    paintInto(state, *map, {1600, 320}, 1.0);
}
BENCHMARK(BM_PaintLineContextMap)->Unit(benchmark::kMillisecond);

void BM_PaintLineContextMapThousandOtherLines(benchmark::State& state)
{
    const auto map = busyMap(1000);
    paintInto(state, *map, {1600, 320}, 1.0);
}
BENCHMARK(BM_PaintLineContextMapThousandOtherLines)->Unit(benchmark::kMillisecond);

void BM_PaintLineContextMapReport300Dpi(benchmark::State& state)
{
    const auto map = busyMap(0);
    const double scale = 300.0 / 96.0;
    paintInto(state, *map, {int(1600 * scale), int(320 * scale)}, scale);
}
BENCHMARK(BM_PaintLineContextMapReport300Dpi)->Unit(benchmark::kMillisecond);

// What a drag step repaints: the widget's own paint, through its image, after its range moved.
void BM_LineContextMapDragRepaint(benchmark::State& state)
{
    const auto map = busyMap(0);
    QImage image(map->size(), QImage::Format_ARGB32_Premultiplied);
    double shift = 0.0;
    for (auto _ : state) {
        shift = shift > 500.0 ? 0.0 : shift + 20.0;
        map->setStationRange(5000 + shift, 10000 + shift);
        map->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_LineContextMapDragRepaint)->Unit(benchmark::kMillisecond);

void BM_LineContextMapGeometry(benchmark::State& state)
{
    const auto map = busyMap(0);
    const QRectF rect(0, 0, 1600, 320);
    for (auto _ : state)
        benchmark::DoNotOptimize(map->computeGeometry(rect).metresPerPixel);
}
BENCHMARK(BM_LineContextMapGeometry)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
