/*
 * Tests the tile service and its arithmetic: choosing a zoom, finding the tile range, placing
 * tiles in project coordinates, reading the tile matrix and the theme capabilities, and preparing
 * an export background. Most tests start a loopback server with a handler, point a service at it
 * and ask for the same view until the images have arrived. tilesForView() returns at once and
 * starts the requests, so the polling drives the loading, while prepareLineContextBackground()
 * blocks until it is done, cancelled or timed out. The requests recorded by the server show what
 * was asked for and how often.
 */
#include "TileTestSupport.h"

#include "maps/tiles/XyzTileService.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <cmath>

using namespace tiletest;
using ui::XyzTile;
using ui::XyzTileServer;
using ui::XyzTileService;

namespace {

// A projected system in metres; its code 28356 also appears in the matrix and tile paths.
const QString kMga56 = QStringLiteral("EPSG:28356");
// About 2 km of a survey near Brisbane shown 960 pixels wide.
const QRectF kView(500000.0, 6960000.0, 2000.0, 1200.0);
// Matches the shape of the view: 2000 / 960 and 1200 / 576 are both about 2.083 m per pixel.
const QSize kPixels(960, 576);

class TileView : public TileTest {
protected:
    // Builds a service ready for requests, with its disk cache in the test's own directory. Cache
    // and CRS are in place before the server is set.
    std::unique_ptr<XyzTileService> makeService(const XyzTileServer& definition)
    {
        auto service = std::make_unique<XyzTileService>();
        service->setDiskCacheRoot(cacheDir.path());
        service->setProjectCrs(kMga56);
        service->setServer(definition);
        return service;
    }

    // Asks for the view again until every tile has its image (what a view does on tileReady).
    static QList<XyzTile> settle(XyzTileService& service, const QRectF& view = kView, const QSize& pixels = kPixels)
    {
        QList<XyzTile> tiles;
        // After a time-out the last list is returned as it is, perhaps with images missing, so
        // callers check what they depend on.
        waitFor([&] {
            tiles = service.tilesForView(view, pixels);
            // all_of is true for an empty list, so without the first condition the wait would end
            // before any tile was known.
            return !tiles.isEmpty()
                   && std::all_of(tiles.cbegin(), tiles.cend(), [](const XyzTile& t) { return !t.image.isNull(); });
        });
        return tiles;
    }
};

// The square starts at its top-left corner (400000, 7100000) and is 204800 m wide; the extent of
// 200000 m by 200000 m lies inside it. The document test replaces literal pieces of this text, so
// a change of spacing here would turn its edits into no-ops.
QByteArray matrixJson(int epsg, int tileSize = 256)
{
    return QStringLiteral(R"({"crs": "EPSG:%1", "origin": [400000, 7100000], "root_extent": [400000, 6900000, 600000, 7100000],
        "world_size": 204800, "tile_size": %2, "y_axis": "xyz"})")
        .arg(epsg)
        .arg(tileSize)
        .toUtf8();
}

TEST(XyzTileZoom, ZoomForResolutionAndTileRanges)
{
    // The width of the Web Mercator world in metres. Over one 256-pixel tile it gives the
    // resolution of zoom 0.
    const double world = 40075016.68557849;
    struct ZoomCase {
        double unitsPerPixel;
        int minZoom;
        int maxZoom;
        int zoom;
    };
    // The nearest zoom on a logarithmic scale is chosen: log2(1448) is just under 10.5 and gives
    // 10, log2(1449) is just over and gives 11. Results are then limited, so 0.01 stops at 19 and
    // 1e9 at 3. NaN gives the minimum, and so does a minimum of 12 above a maximum of 8.
    const std::vector<ZoomCase> zooms = {
        {world / 256.0, 0, 20, 0},       {world / 256.0 / 1024.0, 0, 20, 10}, {world / 256.0 / 1448.0, 0, 20, 10},
        {world / 256.0 / 1449.0, 0, 20, 11}, {0.01, 0, 19, 19},                 {1e9, 3, 19, 3},
        {std::nan(""), 4, 19, 4},         {10.0, 12, 8, 12},
    };
    for (const ZoomCase& c : zooms)
        EXPECT_EQ(ui::zoomForResolution(world, 256, c.unitsPerPixel, c.minZoom, c.maxZoom), c.zoom) << c.unitsPerPixel;

    // A grid of 1024 units with its origin at the top-left; zoom 5 tiles are 32 units wide.
    const QRectF exactly36(0.0, 1024.0 - 192.0, 192.0, 192.0);
    const ui::XyzTileRange fits = ui::findTileRange(exactly36, 0.0, 1024.0, 1024.0, 5, 0);
    ASSERT_TRUE(fits.found);
    EXPECT_EQ(fits.zoom, 5);
    EXPECT_EQ(fits.lastColumn - fits.firstColumn + 1, 6);
    EXPECT_EQ(fits.lastRow - fits.firstRow + 1, 6);
    EXPECT_EQ(fits.firstRow, 0);
    // One unit wider needs 7 x 6 = 42 tiles, so the search goes down to zoom 4, where tiles are
    // 1024 / 16 = 64 units wide.
    const ui::XyzTileRange coarser = ui::findTileRange(exactly36.adjusted(0, 0, 1, 0), 0.0, 1024.0, 1024.0, 5, 0);
    ASSERT_TRUE(coarser.found);
    EXPECT_EQ(coarser.zoom, 4);
    EXPECT_DOUBLE_EQ(coarser.span, 64.0);
    // With the minimum also at 5 there is no coarser zoom to fall back to.
    EXPECT_FALSE(ui::findTileRange(exactly36.adjusted(0, 0, 1, 0), 0.0, 1024.0, 1024.0, 5, 5).found);
    // The starting zoom 2 lies below the minimum of 3, so nothing is found although the tile count
    // would fit.
    EXPECT_FALSE(ui::findTileRange(exactly36, 0.0, 1024.0, 1024.0, 2, 3).found);
}

TEST_F(TileView, WebMercatorTilesArePlacedRowByRowWithTheirCorners)
{
    TileTestServer server;
    auto service = makeService(serverFor(server, QStringLiteral("placement")));
    ASSERT_TRUE(service->isReady());
    const QList<XyzTile> tiles = settle(*service);
    ASSERT_FALSE(tiles.isEmpty());
    EXPECT_LE(tiles.size(), ui::kMaxTilesPerView);
    EXPECT_TRUE(service->lastWarning().isEmpty());
    const int zoom = tiles.first().zoom;
    // At 2.083 m per pixel, 156543 / 2.083 is about 75150, whose log2 is 16.2. Mercator's stretch
    // away from the equator lowers this a little, and the tile limit may lower it further.
    EXPECT_GE(zoom, 14);
    EXPECT_LE(zoom, 16);
    QRectF covered;
    for (int i = 0; i < tiles.size(); ++i) {
        const XyzTile& t = tiles[i];
        EXPECT_EQ(t.zoom, zoom);
        if (i > 0) {
            // Compares each tile with its predecessor: either the next column in the same row or a
            // later row.
            const XyzTile& p = tiles[i - 1];
            EXPECT_TRUE(t.row > p.row || (t.row == p.row && t.column == p.column + 1)) << i;
        }
        // Corners: top-left is north-west, bottom-right south-east (project y grows northwards).
        EXPECT_LT(t.topLeft.x(), t.topRight.x());
        EXPECT_GT(t.topLeft.y(), t.bottomLeft.y());
        EXPECT_LT(t.bottomLeft.x(), t.bottomRight.x());
        // The corners are reprojected, so a tile is slightly turned in project coordinates and its
        // bounds must enclose the outermost corners. QRectF's bottom() is the larger y, which is
        // north here.
        EXPECT_NEAR(t.bounds.left(), std::min(t.topLeft.x(), t.bottomLeft.x()), 1e-6);
        EXPECT_NEAR(t.bounds.bottom(), std::max(t.topLeft.y(), t.topRight.y()), 1e-6);
        EXPECT_EQ(t.image.size(), QSize(256, 256));
        covered = covered.united(t.bounds);
    }
    // The joined bounds must reach past the view on all sides, or a strip along an edge would stay
    // blank.
    EXPECT_TRUE(covered.contains(kView));
    // Northern rows have smaller numbers.
    EXPECT_GT(tiles.first().topLeft.y(), tiles.last().bottomLeft.y());
    // settle() asks for the view many times, yet each tile may be requested once only.
    EXPECT_EQ(server.requests.size(), tiles.size());

    // The same view counted in TMS rows asks for the flipped row numbers.
    TileTestServer tmsServer;
    // A server of its own keeps these request counts apart from those above.
    XyzTileServer tms = serverFor(tmsServer, QStringLiteral("placement_tms"));
    tms.tms = true;
    auto flipped = makeService(tms);
    const QList<XyzTile> tmsTiles = settle(*flipped);
    ASSERT_EQ(tmsTiles.size(), tiles.size());
    for (int i = 0; i < tmsTiles.size(); ++i) {
        const XyzTile& t = tmsTiles[i];
        // At zoom 15, for example, row 100 is requested as 32768 - 1 - 100 = 32667.
        const QString path = QStringLiteral("/tiles/%1/%2/%3.png").arg(t.zoom).arg(t.column).arg((1 << t.zoom) - 1 - t.row);
        EXPECT_EQ(tmsServer.countPath(path), 1) << qPrintable(path);
        // The flip belongs to the address alone; the tile itself keeps its XYZ row.
        EXPECT_EQ(t.row, tiles[i].row);
    }
}

TEST_F(TileView, TooManyTilesAndInvalidServersWarnOnce)
{
    TileTestServer server;
    XyzTileServer fine = serverFor(server, QStringLiteral("toomany"));
    // With one zoom allowed the service cannot go coarser. A zoom 18 tile is about 153 m wide at
    // most, so the view needs at least 14 x 8 = 112 tiles.
    fine.minZoom = 18;
    fine.maxZoom = 18;
    auto service = makeService(fine);
    QSignalSpy ready(service.get(), &XyzTileService::tileReady);
    EXPECT_TRUE(service->tilesForView(kView, kPixels).isEmpty());
    EXPECT_EQ(service->lastWarning(), QStringLiteral("Visible tile count exceeds 36 at the server's minimum zoom; lower Min zoom."));
    // A new warning is announced through tileReady as well, so that a view redraws and can show
    // it.
    EXPECT_EQ(ready.size(), 1);
    EXPECT_TRUE(service->tilesForView(kView, kPixels).isEmpty());
    // The repeated warning must stay silent: a view that asks again on each tileReady would
    // otherwise never come to rest.
    EXPECT_EQ(ready.size(), 1);

    XyzTileServer broken = fine;
    broken.url = server.base() + QStringLiteral("/tiles/{z}/{x}.png");
    service->setServer(broken);
    // Drops whatever setServer() may have emitted, so the count below belongs to the two
    // tilesForView() calls.
    ready.clear();
    EXPECT_TRUE(service->tilesForView(kView, kPixels).isEmpty());
    EXPECT_EQ(service->lastWarning(), QStringLiteral("Tile URL must contain {y}."));
    EXPECT_TRUE(service->tilesForView(kView, kPixels).isEmpty());
    EXPECT_EQ(ready.size(), 1);
    // Neither the oversized view nor the invalid address may lead to a request.
    EXPECT_EQ(server.requests.size(), 0);

    // A geographic project CRS, a degenerate view or pixel size give nothing, silently.
    service->setServer(serverFor(server, QStringLiteral("degenerate")));
    EXPECT_TRUE(service->tilesForView(QRectF(1, 1, 0, 5), kPixels).isEmpty());
    EXPECT_TRUE(service->tilesForView(kView, QSize(0, 10)).isEmpty());
    // EPSG:4326 is measured in degrees, not in metres, so the service is not ready. The warning of
    // the earlier server must be gone as well.
    service->setProjectCrs(QStringLiteral("EPSG:4326"));
    EXPECT_FALSE(service->isReady());
    EXPECT_TRUE(service->tilesForView(kView, kPixels).isEmpty());
    EXPECT_TRUE(service->lastWarning().isEmpty());
}

TEST_F(TileView, TerrariumStepsDownWhereTilesAreMissing)
{
    TileTestServer server;
    server.handler = [](const Request& r) {
        Response response;
        // The path starts with a slash, so section 0 is empty, section 1 is "terrarium" and
        // section 2 is the zoom.
        const int z = r.path().section(QLatin1Char('/'), 2, 2).toInt();
        if (z >= 14) {
            response.status = 404;
            return response;
        }
        response.body = terrariumTile([](int px, int py) { return 100.0 + px * 0.5 - py * 0.25; });
        return response;
    };
    XyzTileServer terrarium = serverFor(server, QStringLiteral("terrarium"), QStringLiteral("/terrarium/{z}/{x}/{y}.png"));
    terrarium.encoding = XyzTileServer::terrarium;
    auto service = makeService(terrarium);
    // The first call already lists the wanted tiles without their images, so this reads the
    // preferred zoom before any 404 has arrived.
    const int wanted = service->tilesForView(kView, kPixels).first().zoom;
    ASSERT_GE(wanted, 15);
    const QList<XyzTile> tiles = settle(*service);
    ASSERT_FALSE(tiles.isEmpty());
    EXPECT_EQ(tiles.first().zoom, 13);
    EXPECT_GE(server.countPath(QStringLiteral("/terrarium/14/")), 1);
    // 13 is the highest zoom served. The descent must pass through 14 and stop there without
    // trying 12.
    EXPECT_EQ(server.countPath(QStringLiteral("/terrarium/12/")), 0);
}

TEST_F(TileView, ProjectCrsTilesFollowTheServersMatrix)
{
    TileTestServer server;
    server.handler = [](const Request& r) {
        Response response;
        if (r.path() == QLatin1String("/tile_matrix/28356.json")) {
            response.body = matrixJson(28356, 512);
        } else if (r.path().startsWith(QLatin1String("/tiles_crs/28356/"))) {
            // Without the empty parts the list is tiles_crs, 28356, zoom, column and "row.png";
            // chopped(4) removes the ".png".
            const QStringList p = r.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
            response.body = pictureTile(p[2].toInt(), p[3].toInt(), p[4].chopped(4).toInt(), 512);
        } else {
            response.status = 404;
        }
        return response;
    };
    XyzTileServer crs = serverFor(server, QStringLiteral("crs"), QStringLiteral("/tiles_crs/{epsg}/{z}/{x}/{y}.png"));
    crs.mode = XyzTileServer::project_crs;
    auto service = makeService(crs);
    // Until the matrix has arrived the grid is unknown, so the first call has no tiles to list.
    EXPECT_TRUE(service->tilesForView(kView, kPixels).isEmpty());
    const QList<XyzTile> tiles = settle(*service);
    ASSERT_FALSE(tiles.isEmpty());
    EXPECT_TRUE(service->tileMatrix().loaded);
    // Repeated polling must not fetch the matrix again.
    EXPECT_EQ(server.countPath(QStringLiteral("/tile_matrix/")), 1);
    const XyzTile& first = tiles.first();
    // The square halves with each zoom: at zoom 8 a tile spans 204800 / 256 = 800 m, so column 125
    // starts at 400000 + 125 * 800 = 500000.
    const double span = 204800.0 / std::ldexp(1.0, first.zoom);
    EXPECT_DOUBLE_EQ(first.topLeft.x(), 400000.0 + first.column * span);
    EXPECT_DOUBLE_EQ(first.topLeft.y(), 7100000.0 - first.row * span);
    EXPECT_DOUBLE_EQ(first.bounds.height(), span);
    EXPECT_EQ(first.image.size(), QSize(512, 512));
    // Rows count downwards: the view's northern edge lies in the first row.
    EXPECT_LE(tiles.last().bottomLeft.y(), kView.top());
    // kView.bottom() is the larger y, 6961200, and so the northern edge; kView.top() is the
    // southern one.
    EXPECT_GE(first.topLeft.y(), kView.bottom());
    // Nothing of a project-CRS server goes to disk.
    EXPECT_FALSE(QFileInfo::exists(service->diskCachePath(service->tileKey(first.zoom, first.column, first.row))));

    // A line context background too coarse for the output is refused in the words of the other mode.
    XyzTileServer coarse = crs;
    // At zoom 0 one 512-pixel tile spans 204800 m, which is 400 m per pixel, while 2000 m over
    // 4000 pixels asks for 0.5.
    coarse.maxZoom = 0;
    service->setServer(coarse);
    // Called for its effect of loading the matrix, so the refusal below concerns the resolution
    // and not a missing matrix.
    settle(*service);
    QList<XyzTile> background;
    QStringList notes;
    QString error;
    EXPECT_FALSE(service->prepareLineContextBackground(kView, QSize(4000, 2400), false, {}, {}, &background, &notes,
                                                       &error, 20000));
    EXPECT_EQ(error, QStringLiteral("Line context background cannot meet the requested resolution within the server "
                                    "zoom and 36-tile limits. Enable Allow lower resolution or reduce output DPI."));
}

TEST(XyzTileMatrix, DocumentChecksAndTheirMessages)
{
    const QByteArray good = matrixJson(28356);
    struct Case {
        const char* what;
        QByteArray body;
        int epsg;
        QString error;
    };
    const QString finiteText =
        QStringLiteral("Tile matrix requires finite origin/extent, positive world_size and integer tile_size.");
    // QByteArray::replace() changes the array in place, so each edit works on a copy and leaves
    // the good document intact.
    const auto edit = [&](const char* from, const char* to) { return QByteArray(good).replace(from, to); };
    // The first three cases are spellings that must be accepted. In the last, the square runs from
    // x = 900000 to 1104800 and so misses the extent, which ends at 600000.
    const std::vector<Case> cases = {
        {"good", good, 28356, QString()},
        {"bare number crs",
         edit("\"EPSG:28356\"", "28356").replace("[400000, 7100000]", R"({"x": 400000, "y": 7100000})"), 28356, QString()},
        {"padded upper-case axis", edit("\"xyz\"", "\" XYZ \""), 28356, QString()},
        {"array", "[1, 2]", 28356, QStringLiteral("Invalid tile matrix JSON: expected an object")},
        {"other project", good, 28355, QStringLiteral("Tile matrix CRS EPSG:28356 does not match project EPSG:28355.")},
        {"no project code", good, 0, QStringLiteral("Tile matrix CRS EPSG:28356 does not match project EPSG:0.")},
        {"one-element origin", edit("[400000, 7100000]", "[400000]"), 28356, finiteText},
        {"fractional tile", edit("\"tile_size\": 256", "\"tile_size\": 256.5"), 28356, finiteText},
        {"zero tile", edit("\"tile_size\": 256", "\"tile_size\": 0"), 28356, finiteText},
        {"huge tile", edit("\"tile_size\": 256", "\"tile_size\": 65536"), 28356, finiteText},
        {"zero world", edit("204800", "0"), 28356, finiteText},
        {"flat extent", edit("[400000, 6900000, 600000", "[400000, 6900000, 400000"), 28356, finiteText},
        {"missing axis", edit(", \"y_axis\": \"xyz\"", ""), 28356,
         QStringLiteral("Project-CRS tile matrix must use top-left XYZ indexing (y_axis: xyz).")},
        {"tms axis", edit("\"xyz\"", "\"tms\""), 28356,
         QStringLiteral("Project-CRS tile matrix must use top-left XYZ indexing (y_axis: xyz).")},
        {"extent beside the square", edit("[400000, 7100000]", "[900000, 7100000]"), 28356,
         QStringLiteral("Tile matrix root_extent does not overlap its origin/world_size bounds.")},
    };
    for (const Case& c : cases) {
        // Starts with old text, so a successful parse has to clear the message and not just leave
        // it alone.
        QString error = QStringLiteral("stale");
        const auto matrix = ui::parseTileMatrixJson(c.body, c.epsg, &error);
        EXPECT_EQ(error, c.error) << c.what;
        // A matrix is returned exactly when there is no message.
        EXPECT_EQ(matrix.has_value(), c.error.isEmpty()) << c.what;
        if (matrix) {
            EXPECT_TRUE(matrix->loaded);
            EXPECT_EQ(matrix->origin, QPointF(400000, 7100000)) << c.what;
            EXPECT_EQ(matrix->tile_size, 256);
        }
    }
    QString error;
    EXPECT_TRUE(ui::parseTileMatrixJson("{oops", 28356, &error) == std::nullopt);
    // The rest of the text comes from the JSON parser, so only the fixed beginning is compared.
    EXPECT_TRUE(error.startsWith(QLatin1String("Invalid tile matrix JSON: "))) << qPrintable(error);
}

TEST_F(TileView, CapabilitiesAreTakenOnlyFromTheLocalServersOwnOrigin)
{
    // Another port makes another origin. This server has to remain without a single request.
    TileTestServer foreign;
    TileTestServer server;
    // The handler captures this by reference, so each case can swap the document without a new
    // handler.
    QByteArray capabilities;
    server.handler = [&](const Request& r) {
        Response response;
        if (r.path() == QLatin1String("/capabilities"))
            response.body = capabilities;
        else if (r.path() == QLatin1String("/themes"))
            response.body = R"({"themes": [{"id": "dark", "name": "Dark"}, {"theme_id": " light "}, 5, {"id": ""}]})";
        else
            response = TileTestServer::defaultResponse(r);
        return response;
    };
    // The header and query are the values in force afterwards, and themeRequests tells how often
    // /themes must have been fetched.
    struct Case {
        const char* what;
        QString document;
        QString header;
        QString query;
        int themeRequests;
    };
    const QString foreignThemes = foreign.base() + QStringLiteral("/themes");
    const QString anyHost = QStringLiteral("http://0.0.0.0:%1/themes").arg(server.port());
    // A refused header leaves the default X-QGIS-Theme in force but does not stop the theme list
    // from loading. The padding in the last case alone is 2 MiB, and that document is ignored as a
    // whole.
    const std::vector<Case> cases = {
        {"standard header refused",
         R"({"theme": {"supported": true, "query_param": "style", "header": "Cookie"}, "endpoints": {"themes": "themes"}})",
         QStringLiteral("X-QGIS-Theme"), QStringLiteral("style"), 1},
        {"header with a line break refused",
         R"({"theme": {"supported": true, "header": "X-A\r\nHost: evil"}, "endpoints": {"themes": "/themes"}})",
         QStringLiteral("X-QGIS-Theme"), QStringLiteral("theme"), 1},
        {"custom header and 0.0.0.0 endpoint",
         QStringLiteral(R"({"theme": {"supported": true, "header": "X-Map-Theme"}, "endpoints": {"themes": "%1"}})").arg(anyHost),
         QStringLiteral("X-Map-Theme"), QStringLiteral("theme"), 1},
        {"foreign endpoint ignored",
         QStringLiteral(R"({"theme": {"supported": true}, "endpoints": {"themes": "%1"}})").arg(foreignThemes),
         QStringLiteral("X-QGIS-Theme"), QStringLiteral("theme"), 0},
        {"oversized document ignored",
         QStringLiteral(R"({"theme": {"supported": true, "pad": "%1"}, "endpoints": {"themes": "/themes"}})")
             .arg(QString(2 * 1024 * 1024, QLatin1Char('x'))),
         QStringLiteral("X-QGIS-Theme"), QStringLiteral("theme"), 0},
    };
    for (const Case& c : cases) {
        capabilities = c.document.toUtf8();
        server.requests.clear();
        // A new service for each case, so no header or theme list carries over from the one
        // before.
        auto service = makeService(serverFor(server, QStringLiteral("caps")));
        service->refreshCapabilities();
        waitFor([&] { return server.countPath(QStringLiteral("/capabilities")) == 1; });
        // Where no themes are expected the condition cannot come true; the shorter wait just gives
        // an unwanted request time to show up.
        waitFor([&] { return !service->themeOptions().isEmpty(); }, c.themeRequests ? 3000 : 300);
        EXPECT_EQ(service->themeHeader(), c.header) << c.what;
        EXPECT_EQ(service->themeQueryParameter(), c.query) << c.what;
        EXPECT_EQ(server.countPath(QStringLiteral("/themes")), c.themeRequests) << c.what;
        // Of the four entries two are usable: the number 5 is no object, and an empty id is
        // dropped.
        EXPECT_EQ(service->themeOptions().size(), c.themeRequests ? 2 : 0) << c.what;
        if (c.themeRequests) {
            // This entry uses theme_id, is trimmed from " light ", and takes its id as label
            // because it has no name.
            EXPECT_EQ(service->themeOptions().at(1).id, QStringLiteral("light"));
            EXPECT_EQ(service->themeOptions().at(1).label, QStringLiteral("light"));
        }
    }
    EXPECT_EQ(foreign.requests.size(), 0);

    // A server elsewhere is no local tile server: nothing is asked of it (the trap would see it).
    XyzTileServer remote = serverFor(server, QStringLiteral("remote"));
    remote.url = QStringLiteral("http://tiles.example.org/tiles/{z}/{x}/{y}.png");
    auto service = makeService(remote);
    service->refreshCapabilities();
    service->refreshLocalServer();
    // The condition is never met, so this simply lets events run for 200 ms.
    waitFor([] { return false; }, 200);
    EXPECT_FALSE(service->themesSupported());
    EXPECT_FALSE(service->transportWarning().isEmpty());
}

TEST_F(TileView, LineContextBackgroundCompletesTimesOutAndCancels)
{
    TileTestServer server;
    // Captured by reference: setting it later makes the running server stop answering.
    bool stall = false;
    server.handler = [&](const Request& r) {
        Response response = TileTestServer::defaultResponse(r);
        response.neverAnswer = stall;
        return response;
    };
    XyzTileServer definition = serverFor(server, QStringLiteral("lcm"));
    auto service = makeService(definition);
    QList<XyzTile> tiles;
    QStringList notes;
    QString error;
    QStringList progress;
    const auto record = [&](const QString& text) { progress << text; };
    // The two callbacks are the cancel check, left empty here, and the progress report. True
    // allows a lower resolution, and 20000 is the time limit in milliseconds.
    ASSERT_TRUE(service->prepareLineContextBackground(kView, QSize(400, 240), true, {}, record, &tiles, &notes, &error, 20000))
        << qPrintable(error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(tiles.isEmpty());
    EXPECT_TRUE(std::all_of(tiles.cbegin(), tiles.cend(), [](const XyzTile& t) { return !t.image.isNull(); }));
    EXPECT_FALSE(service->lineContextExportActive());
    EXPECT_TRUE(progress.last().startsWith(QLatin1String("Loading Line context tiles: ")));

    // A server capped below the wanted zoom: refused, or accepted with a note.
    XyzTileServer coarse = definition;
    // Zoom 10 offers about 153 m per pixel, while 2000 m over 400 pixels asks for 5.
    coarse.maxZoom = 10;
    service->setServer(coarse);
    EXPECT_FALSE(service->prepareLineContextBackground(kView, QSize(400, 240), false, {}, {}, &tiles, &notes, &error, 20000));
    EXPECT_EQ(error, QStringLiteral("Line context background cannot meet the requested resolution within the server "
                                    "zoom and 36-tile limits. Enable Allow lower resolution or reduce output DPI."));
    // The list still held the tiles of the first call, so a refusal has to empty it.
    EXPECT_TRUE(tiles.isEmpty());
    ASSERT_TRUE(service->prepareLineContextBackground(kView, QSize(400, 240), true, {}, {}, &tiles, &notes, &error, 20000));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().startsWith(QLatin1String("Line context background uses zoom 10 instead of requested zoom ")));

    // A stalled server runs into the time-out; a nested call is refused meanwhile.
    stall = true;
    XyzTileServer stalled = definition;
    // The address is unchanged, so the new id sets this definition apart from the one whose tiles
    // are already loaded. If those were reused, the call would finish instead of timing out.
    stalled.id = QStringLiteral("lcm_stalled");
    service->setServer(stalled);
    QString nestedError;
    // Starts as true, so the false checked below must come from the nested call.
    bool nested = true;
    const auto tryNested = [&](const QString&) {
        // Progress is reported from inside the waiting outer call. The nested call fills
        // nestedError at once, which keeps later reports from trying again.
        if (nestedError.isEmpty()) {
            QList<XyzTile> t;
            QStringList n;
            nested = service->prepareLineContextBackground(kView, kPixels, true, {}, {}, &t, &n, &nestedError, 1000);
        }
    };
    EXPECT_FALSE(service->prepareLineContextBackground(kView, QSize(400, 240), true, {}, tryNested, &tiles, &notes, &error, 500));
    EXPECT_EQ(error, QStringLiteral("Line context tile preparation timed out after 0.5 seconds."));
    EXPECT_FALSE(nested);
    EXPECT_EQ(nestedError, QStringLiteral("A Line context tile preparation is already active."));
    EXPECT_FALSE(service->lineContextExportActive());
    // The time-out must also give up the unanswered requests, not just end the wait.
    EXPECT_EQ(service->tilesInFlight(), 0);

    // The cancel check is polled while waiting and answers true at the fourth poll. The server is
    // still stalled, so the tiles cannot complete first.
    int passes = 0;
    EXPECT_FALSE(service->prepareLineContextBackground(
        kView, QSize(400, 240), true, [&] { return ++passes > 3; }, {}, &tiles, &notes, &error, 20000));
    EXPECT_EQ(error, QStringLiteral("Line context tile preparation cancelled."));

    // A default QSize is -1 x -1 and thus invalid.
    EXPECT_FALSE(service->prepareLineContextBackground(kView, QSize(), true, {}, {}, &tiles, &notes, &error, 1000));
    EXPECT_EQ(error, QStringLiteral("Invalid Line context tile preparation input."));
    service->setProjectCrs(QStringLiteral("EPSG:4326"));
    // The view and size are acceptable here, so the refusal comes from the geographic CRS.
    EXPECT_FALSE(service->prepareLineContextBackground(kView, kPixels, true, {}, {}, &tiles, &notes, &error, 1000));
    EXPECT_EQ(error, QStringLiteral("Line context export requires a valid projected project CRS."));
}

}  // namespace
