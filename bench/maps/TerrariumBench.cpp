// Relief rendering of a 6 x 6 mosaic of 256-pixel Terrarium tiles, with and without sun shading.
#include "common/BenchRun.h"
#include "platform/Allocator.h"
#include "views/TerrariumExport.h"
#include "views/TerrariumRendering.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

QList<ui::MapTile> mosaic()
{
    QList<ui::MapTile> tiles;
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 6; ++column) {
            QImage image(256, 256, QImage::Format_ARGB32);
            for (int i = 0; i < 256; ++i) {
                for (int j = 0; j < 256; ++j) {
                    // Pixel positions count across the whole mosaic, not within a tile, so the
                    // relief runs on smoothly over tile seams.
                    const double x = (column * 256 + j) / 300.0;
                    const double y = (row * 256 + i) / 300.0;
                    const double v = 400.0 + 250.0 * std::sin(x) * std::cos(y * 1.3) + 32768.0;
                    // Terrarium stores height + 32768 as red x 256 + green + blue / 256. A height
                    // of 400.5 gives v = 33168.5, hence 129, 144 and 128. Heights stay within 150
                    // to 650, so v is positive and the int casts round down.
                    image.setPixel(j, i, qRgba(int(v / 256.0), int(v) % 256, int((v - std::floor(v)) * 256.0), 255));
                }
            }
            ui::MapTile t;
            t.zoom = 14;
            t.column = column;
            t.row = row;
            // Rows count southwards, so y falls as row grows: row 1 spans -2400 to -4800.
            // Neighbouring tiles share their edges exactly.
            const double x0 = column * 2400.0;
            const double y0 = -row * 2400.0;
            t.topLeft = {x0, y0};
            t.topRight = {x0 + 2400.0, y0};
            t.bottomRight = {x0 + 2400.0, y0 - 2400.0};
            t.bottomLeft = {x0, y0 - 2400.0};
            t.image = QPixmap::fromImage(image);
            tiles.append(t);
        }
    }
    return tiles;
}

void run(benchmark::State& state, bool shading)
{
    const QList<ui::MapTile> raw = mosaic();
    ui::TerrariumDisplayOptions options;
    for (int i = 0; i < 256; ++i)
        options.colours.append(qRgb(i, 255 - i, 128));
    options.shading.enabled = shading;
    options.shading.snowCap = shading ? 20.0 : 0.0;
    ui::TerrariumHistogramData histogram;
    for (auto _ : state) {
        // Each pass starts from the encoded tiles. The QList copy is shared until it is changed,
        // then detaches, so raw stays intact; rendering raw itself would feed coloured tiles to
        // the next pass.
        QList<ui::MapTile> tiles = raw;
        QString error;
        if (!ui::renderTerrariumTiles(tiles, options, &histogram, &error))
            state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(tiles.data());
    }
}

void BM_RenderTerrarium6x6(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(BM_RenderTerrarium6x6)->Unit(benchmark::kMillisecond);

void BM_RenderTerrarium6x6Shaded(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_RenderTerrarium6x6Shaded)->Unit(benchmark::kMillisecond);

// 2000 x 2000 cells of 1 m resampled from zoom-15 tiles (about 4.8 m pixels) near Brisbane.
void BM_ResampleTerrarium2000(benchmark::State& state)
{
    QList<ui::MapTile> tiles;
    QImage image(256, 256, QImage::Format_ARGB32);
    // A flat height of 300 m: 129 x 256 + 44 - 32768. All 36 tiles share this one pixmap.
    image.fill(qRgba(129, 44, 0, 255));
    const QPixmap pixmap = QPixmap::fromImage(image);
    // 6 x 6 tiles of zoom 15 around column 30311, row 18986 cover the area.
    for (int row = 18984; row < 18990; ++row) {
        for (int column = 30308; column < 30314; ++column) {
            ui::MapTile t;
            // Only zoom, column and row are set, not the corners, so these must place the tile.
            t.zoom = 15;
            t.column = column;
            t.row = row;
            t.image = pixmap;
            tiles.append(t);
        }
    }
    // With the 1.0 cell size passed below, this makes 4,000,000 cells. A tile is about 1,230 m
    // wide, so the six each way leave a margin round the area.
    const QRectF area(500000.0, 6960000.0, 2000.0, 2000.0);
    for (auto _ : state) {
        const ui::TerrariumGridResult grid = ui::resampleTerrariumGrid(tiles, 28356, area, 1.0, {}, {});
        if (!grid.error.isEmpty())
            state.SkipWithError(qPrintable(grid.error));
        benchmark::DoNotOptimize(grid.values.constData());
    }
}
BENCHMARK(BM_ResampleTerrarium2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The platform must be chosen before the application object exists. A QGuiApplication is
    // enough here, since QPixmap needs one but no widget is used.
    benchsupport::useOffscreenPlatform();
    // As the programs do at start-up.
    platform::tuneAllocatorForLargeData();
    return benchsupport::runBenchmarks<QGuiApplication>(argc, argv);
}
