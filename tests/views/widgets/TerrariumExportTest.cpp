#include "grid/GridWriters.h"
#include "maps/tiles/XyzTileServer.h"
#include "views/TerrariumExport.h"
#include "views/TerrariumRendering.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using ui::MapTile;

namespace {

constexpr double kHalf = 20037508.342789244;
constexpr int kZoom = 15;
constexpr int kTile = 256;
const QRectF kArea(500000.0, 6960000.0, 1000.5, 600.0);

QRgb terrainEncode(double metres)
{
    const double v = metres + 32768.0;
    return qRgba(int(std::floor(v / 256.0)), int(std::floor(v)) % 256, int(std::floor((v - std::floor(v)) * 256.0)), 255);
}

// Web Mercator pixel position of a project point, as the export computes it.
QPointF mercatorPixel(double x, double y)
{
    OGRSpatialReference project;
    OGRSpatialReference mercator;
    project.importFromEPSG(28356);
    mercator.importFromEPSG(3857);
    project.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    mercator.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&project, &mercator));
    t->Transform(1, &x, &y);
    const double h = double(qint64(kTile) << kZoom) / 40075016.68557849;
    return {(x + kHalf) * h - 0.5, (kHalf - y) * h - 0.5};
}

// Every tile under the area (and one around it) with elevations from global pixel positions.
QList<MapTile> tilesFor(const std::function<QRgb(qint64, qint64)>& pixel, int skipColumn = -1)
{
    const QPointF a = mercatorPixel(kArea.left() - 200, kArea.bottom() + 200);
    const QPointF b = mercatorPixel(kArea.right() + 200, kArea.top() - 200);
    QList<MapTile> tiles;
    for (int y = int(a.y()) / kTile; y <= int(b.y()) / kTile; ++y) {
        for (int x = int(a.x()) / kTile; x <= int(b.x()) / kTile; ++x) {
            if (x == skipColumn)
                continue;
            QImage image(kTile, kTile, QImage::Format_ARGB32);
            for (int i = 0; i < kTile; ++i) {
                for (int j = 0; j < kTile; ++j)
                    image.setPixel(j, i, pixel(qint64(x) * kTile + j, qint64(y) * kTile + i));
            }
            MapTile t;
            t.zoom = kZoom;
            t.column = x;
            t.row = y;
            t.image = QPixmap::fromImage(image);
            tiles.append(t);
        }
    }
    return tiles;
}

// A plane in pixel space, measured from a corner outside the area.
QPointF rampOrigin()
{
    return mercatorPixel(kArea.left() - 400, kArea.bottom() + 400);
}

double ramp(double px, double py)
{
    static const QPointF origin = rampOrigin();
    return 100.0 + 0.5 * (px - std::floor(origin.x())) + 0.25 * (py - std::floor(origin.y()));
}

}  // namespace

TEST(TerrariumExport, ResamplesTrueElevationsOntoWholeCells)
{
    const QList<MapTile> raw = tilesFor([](qint64 x, qint64 y) { return terrainEncode(ramp(double(x), double(y))); });
    // A shaded display of a copy leaves the raw set untouched.
    QList<MapTile> shown = raw;
    ui::TerrariumDisplayOptions options;
    options.colours = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    options.shading.enabled = true;
    QString error;
    ASSERT_TRUE(ui::renderTerrariumTiles(shown, options, nullptr, &error)) << qPrintable(error);

    QList<int> progress;
    const ui::TerrariumGridResult grid =
        ui::resampleTerrariumGrid(raw, 28356, kArea, 10.0, {}, [&](int done, int) { progress.append(done); });
    ASSERT_TRUE(grid.error.isEmpty()) << qPrintable(grid.error);
    EXPECT_EQ(grid.columns, 101);
    EXPECT_EQ(grid.rows, 60);
    EXPECT_DOUBLE_EQ(grid.east, 500000.0 + 1010.0);
    EXPECT_DOUBLE_EQ(grid.north, 6960600.0);
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 60);
    // The last column's centre lies beyond the view.
    for (int r = 0; r < grid.rows; ++r)
        EXPECT_EQ(grid.values[r * 101 + 100], ui::kTerrariumNoData);
    // Bilinear blending reproduces a plane in pixel space.
    for (const auto& [r, c] : {std::pair{0, 0}, std::pair{17, 42}, std::pair{59, 99}}) {
        const QPointF p = mercatorPixel(500000.0 + (c + 0.5) * 10.0, 6960600.0 - (r + 0.5) * 10.0);
        EXPECT_NEAR(grid.values[r * 101 + c], ramp(p.x(), p.y()), 0.01) << r << "," << c;
    }
}

TEST(TerrariumExport, HolesGapsAndRefusals)
{
    // Transparent pixels on every 7th pixel column: such a nearest pixel gives no value, and a
    // neighbour of one is averaged from the others.
    const QList<MapTile> holes = tilesFor([](qint64 x, qint64) { return x % 7 == 0 ? qRgba(0, 0, 0, 0) : terrainEncode(250.0); });
    const ui::TerrariumGridResult grid = ui::resampleTerrariumGrid(holes, 28356, kArea, 3.0, {}, {});
    ASSERT_TRUE(grid.error.isEmpty()) << qPrintable(grid.error);
    int empty = 0;
    for (float v : grid.values) {
        if (v == ui::kTerrariumNoData)
            ++empty;
        else
            EXPECT_FLOAT_EQ(v, 250.0f);
    }
    EXPECT_GT(empty, 0);

    struct Case {
        const char* what;
        QList<MapTile> tiles;
        int epsg;
        QRectF area;
        double cell;
        QString error;
    };
    const QList<MapTile> good = tilesFor([](qint64, qint64) { return terrainEncode(1.0); });
    QList<MapTile> zoom26 = good;
    zoom26[0].zoom = 26;
    QList<MapTile> duplicated = good;
    duplicated.append(good.first());
    const QPointF centre = mercatorPixel(kArea.center().x(), kArea.center().y());
    const std::vector<Case> cases = {
        {"no tiles", {}, 28356, kArea, 10.0, QStringLiteral("No elevation tiles are loaded for this view.")},
        {"zoom 26", zoom26, 28356, kArea, 10.0, QStringLiteral("Invalid export bounds, projection, zoom or cell size.")},
        {"no EPSG", good, 0, kArea, 10.0, QStringLiteral("Invalid export bounds, projection, zoom or cell size.")},
        {"zero cell", good, 28356, kArea, 0.0, QStringLiteral("Invalid export bounds, projection, zoom or cell size.")},
        {"too many cells", good, 28356, kArea, 0.01,
         QStringLiteral("The export exceeds the limit of 32000000 cells. Increase the cell size.")},
        {"geographic", good, 4326, QRectF(150, -28, 0.1, 0.1), 0.001,
         QStringLiteral("A valid projected EPSG coordinate system is required.")},
        {"duplicate tile", duplicated, 28356, kArea, 10.0,
         QStringLiteral("The map's elevation tile set is incomplete or inconsistent.")},
        {"gap", tilesFor([](qint64, qint64) { return terrainEncode(1.0); }, int(centre.x()) / kTile), 28356, kArea, 10.0,
         QStringLiteral("The loaded map tiles do not cover the export area.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::resampleTerrariumGrid(c.tiles, c.epsg, c.area, c.cell, {}, {}).error, c.error) << c.what;
    int asked = 0;
    EXPECT_EQ(ui::resampleTerrariumGrid(good, 28356, kArea, 10.0, [&] { return ++asked > 5; }, {}).error,
              QStringLiteral("Elevation export cancelled."));
}

TEST(TerrariumExport, GridAndSidecarKeepNoSecretsOfTheTileAddress)
{
    QTemporaryDir dir;
    const QList<MapTile> tiles = tilesFor([](qint64, qint64) { return terrainEncode(321.5); });
    const ui::TerrariumGridResult grid = ui::resampleTerrariumGrid(tiles, 28356, kArea, 20.0, {}, {});
    ASSERT_TRUE(grid.error.isEmpty());
    GridWriteRequest request;
    request.outputPath = dir.filePath(QStringLiteral("dem.ers"));
    request.format = 0;
    request.region = {grid.west, grid.east, grid.south, grid.north, grid.cellSize, grid.columns, grid.rows};
    request.epsg = 28356;
    request.values = &grid.values;
    QString error;
    ASSERT_TRUE(exportGridWithEpsg(request, &error)) << qPrintable(error);

    ui::XyzTileServer server;
    server.name = QStringLiteral("Terrain tiles");
    server.attribution = QStringLiteral("Terrain data: Mapzen and contributors");
    server.attributionLink = QStringLiteral("https://example.org/attribution");
    server.url = QStringLiteral("https://surveyor:pa55@tiles.example.org:8443/terrarium/{z}/{x}/{y}.png?key=SECRET#frag");
    ASSERT_TRUE(ui::writeTerrariumAttributionSidecar(request.outputPath, server, &error));
    QFile sidecar(request.outputPath + QStringLiteral(".attribution.txt"));
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(sidecar.readAll()),
              QStringLiteral("Source: Terrain tiles\nAttribution: Terrain data: Mapzen and contributors\n"
                             "Attribution link: https://example.org/attribution\n"
                             "Tile URL: https://tiles.example.org:8443/terrarium/{z}/{x}/{y}.png\n"));

    EXPECT_FALSE(ui::writeTerrariumAttributionSidecar(dir.filePath(QStringLiteral("missing/dem.ers")), server, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot save attribution sidecar %1: ")
                                     .arg(dir.filePath(QStringLiteral("missing/dem.ers.attribution.txt")))))
        << qPrintable(error);
}
