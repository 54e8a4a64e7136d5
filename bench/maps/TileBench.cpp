// Tiles for a full-HD view with every tile at hand, and decoding plus caching of fetched tiles.
#include "common/BenchRun.h"
#include "TileTestServer.h"

#include "maps/tiles/XyzTileService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// The view is 9,000 by 5,062.5 units in the project CRS set below, which over 1920 x 1080 pixels
// gives 4.6875 units per pixel both ways, so the tiles are asked for without stretch.
const QRectF kView(495000.0, 6955000.0, 9000.0, 5062.5);
const QSize kPixels(1920, 1080);

// Asks for the view again and again until each tile has its picture, and leaves the last list in
// `tiles`. Returns false once 20 seconds have passed.
bool settle(ui::XyzTileService& service, QList<ui::XyzTile>& tiles)
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        tiles = service.tilesForView(kView, kPixels);
        // An empty list must count as not ready, since all_of is true on an empty range.
        if (!tiles.isEmpty()
            && std::all_of(tiles.cbegin(), tiles.cend(), [](const ui::XyzTile& t) { return !t.image.isNull(); }))
            return true;
        // Replies that come through this thread's event loop can only arrive while it turns, so a
        // plain sleep would not do.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return false;
}

void runTilesForView(benchmark::State& state, bool projectCrs)
{
    tiletest::TileTestServer server;
    // The handler answers the matrix definition for EPSG:28356 itself and leaves other paths, the
    // tile pictures among them, to the default response.
    server.handler = [](const tiletest::Request& r) {
        tiletest::Response response;
        if (r.path() == QLatin1String("/tile_matrix/28356.json")) {
            response.body = R"({"crs": "EPSG:28356", "origin": [400000, 7100000],
                "root_extent": [400000, 6900000, 600000, 7100000], "world_size": 204800, "tile_size": 256, "y_axis": "xyz"})";
            return response;
        }
        return tiletest::TileTestServer::defaultResponse(r);
    };
    // Declared before the service, so the folder is removed only after the service is destroyed.
    QTemporaryDir cache;
    ui::XyzTileService service;
    service.setDiskCacheRoot(cache.path());
    service.setProjectCrs(QStringLiteral("EPSG:28356"));
    ui::XyzTileServer definition;
    definition.id = QStringLiteral("bench");
    definition.name = QStringLiteral("bench");
    if (projectCrs) {
        definition.mode = ui::XyzTileServer::project_crs;
        definition.url = server.base() + QStringLiteral("/tiles/{z}/{x}/{y}.png");
        definition.matrixUrl = server.base() + QStringLiteral("/tile_matrix/{epsg}.json");
    } else {
        definition.url = server.base() + QStringLiteral("/tiles/{z}/{x}/{y}.png");
    }
    service.setServer(definition);
    QList<ui::XyzTile> tiles;
    // The tiles are fetched before the timed loop, so the loop repeats the same view and pixel
    // size with the pictures already there.
    if (!settle(service, tiles)) {
        state.SkipWithError("tiles did not arrive");
        return;
    }
    for (auto _ : state) {
        tiles = service.tilesForView(kView, kPixels);
        benchmark::DoNotOptimize(tiles.data());
    }
    state.counters["tiles"] = double(tiles.size());
}

void BM_TilesForViewWebMercatorCached(benchmark::State& state)
{
    runTilesForView(state, false);
}
BENCHMARK(BM_TilesForViewWebMercatorCached)->Unit(benchmark::kMicrosecond);

void BM_TilesForViewProjectCrsHeld(benchmark::State& state)
{
    runTilesForView(state, true);
}
BENCHMARK(BM_TilesForViewProjectCrsHeld)->Unit(benchmark::kMicrosecond);

// What a finished reply costs: decoding 36 PNG tiles and writing them to the disk cache.
void BM_Decode36TilesAndWriteDiskCache(benchmark::State& state)
{
    QList<QByteArray> bodies;
    // A block of 6 x 6 neighbouring tiles: i = 13 gives column 1, row 2.
    for (int i = 0; i < 36; ++i)
        bodies.append(tiletest::pictureTile(14, i % 6, i / 6));
    QTemporaryDir cache;
    ui::XyzTileService service;
    service.setDiskCacheRoot(cache.path());
    int round = 0;
    for (auto _ : state) {
        // The round goes into the key, so an iteration writes its 36 bodies under keys of its own
        // instead of over those of the round before.
        ++round;
        for (int i = 0; i < bodies.size(); ++i) {
            QPixmap image;
            image.loadFromData(bodies[i]);
            benchmark::DoNotOptimize(image.width());
            service.writeDiskCache(service.tileKey(14, round, i), bodies[i]);
        }
    }
}
BENCHMARK(BM_Decode36TilesAndWriteDiskCache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchsupport::useOffscreenPlatform();
    ::setenv("TESSARON_ISOLATED_SETTINGS", "1", 1);
    // Decoding into QPixmap needs a QGuiApplication; a QCoreApplication is not enough.
    return benchsupport::runBenchmarks<QGuiApplication>(argc, argv);
}
