#include "views/TerrariumRendering.h"

#include "common/Screenshot.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using ui::MapTile;

namespace {

QRgb encode(double metres)
{
    const double v = metres + 32768.0;
    const int r = int(std::floor(v / 256.0));
    const int g = int(std::floor(v)) % 256;
    const int b = int(std::floor((v - std::floor(v)) * 256.0));
    return qRgba(r, g, b, 255);
}

// A tile of b pixels whose ground spans 100 m, placed by column and row.
MapTile tile(int column, int row, int b, const std::function<QRgb(int, int)>& pixel, int zoom = 14)
{
    QImage image(b, b, QImage::Format_ARGB32);
    for (int i = 0; i < b; ++i) {
        for (int j = 0; j < b; ++j)
            image.setPixel(j, i, pixel(column * b + j, row * b + i));
    }
    MapTile t;
    t.zoom = zoom;
    t.column = column;
    t.row = row;
    const double x0 = column * 100.0;
    const double y0 = -row * 100.0;
    t.topLeft = {x0, y0};
    t.topRight = {x0 + 100.0, y0};
    t.bottomRight = {x0 + 100.0, y0 - 100.0};
    t.bottomLeft = {x0, y0 - 100.0};
    t.bounds = QRectF(x0, y0 - 100.0, 100.0, 100.0);
    t.image = QPixmap::fromImage(image);
    return t;
}

// A round hill 300 m high over a 2 x 2 mosaic of 64-pixel tiles.
QList<MapTile> hill()
{
    const auto height = [](int x, int y) {
        const double dx = (x - 64) / 40.0;
        const double dy = (y - 64) / 40.0;
        return encode(100.0 + 300.0 * std::exp(-(dx * dx + dy * dy)));
    };
    return {tile(0, 0, 64, height), tile(1, 0, 64, height), tile(0, 1, 64, height), tile(1, 1, 64, height)};
}

ui::TerrariumDisplayOptions greyOptions()
{
    ui::TerrariumDisplayOptions o;
    for (int i = 0; i < 256; ++i)
        o.colours.append(qRgb(i, i, i));
    return o;
}

QRgb at(const MapTile& t, int x, int y)
{
    return t.image.toImage().pixel(x, y);
}

}  // namespace

TEST(TerrariumRendering, DecodesPixelsAndSamplesTheMosaicByDistinctTileKeys)
{
    EXPECT_EQ(ui::terrariumElevation(qRgba(128, 0, 0, 255)), 0.0);
    EXPECT_EQ(ui::terrariumElevation(qRgba(0, 0, 0, 255)), -32768.0);
    EXPECT_EQ(ui::terrariumElevation(qRgba(255, 255, 255, 255)), 32767.99609375);
    EXPECT_EQ(ui::terrariumElevation(qRgba(128, 10, 128, 255)), 10.5);

    EXPECT_NE(ui::terrariumTileKey(1, 0), ui::terrariumTileKey(0, 1));
    QString error;
    ui::TerrariumTileSampler sampler;
    sampler.tileSize = 4;
    sampler.worldSize = 16;
    sampler.error = &error;
    QImage east(4, 4, QImage::Format_ARGB32);
    east.fill(encode(10.0));
    QImage south(4, 4, QImage::Format_ARGB32);
    south.fill(encode(-20.0));
    south.setPixel(1, 1, qRgba(0, 0, 0, 0));
    sampler.tiles.insert(ui::terrariumTileKey(1, 0), east);
    sampler.tiles.insert(ui::terrariumTileKey(0, 1), south);
    EXPECT_EQ(sampler.elevationAt(5, 2), 10.0f);
    EXPECT_EQ(sampler.elevationAt(2, 5), -20.0f);
    EXPECT_EQ(sampler.elevationAt(1, 5), -99999.0f);
    EXPECT_FALSE(sampler.elevationAt(2, 2).has_value());
    EXPECT_FALSE(sampler.elevationAt(-50, 99).has_value()) << "clamped to (0, 15): no tile there";
    EXPECT_EQ(sampler.elevationAt(7, -3), 10.0f) << "clamped onto the top edge";
    EXPECT_TRUE(error.isEmpty());
    south.setPixel(2, 2, qRgba(1, 2, 3, 200));
    sampler.tiles.insert(ui::terrariumTileKey(0, 1), south);
    EXPECT_EQ(sampler.elevationAt(2, 6), -99999.0f);
    EXPECT_EQ(error, QStringLiteral("A tile contains partially transparent pixels; elevation values cannot be decoded reliably."));
}

TEST(TerrariumRendering, FailuresInTheirOrderLeaveTheTilesAlone)
{
    const auto flat = [](int, int) { return encode(50.0); };
    const ui::TerrariumDisplayOptions grey = greyOptions();
    ui::TerrariumDisplayOptions oneColour = grey;
    oneColour.colours = {qRgb(1, 2, 3)};
    ui::TerrariumDisplayOptions shaded = grey;
    shaded.shading.enabled = true;
    struct Case {
        const char* what;
        QList<MapTile> tiles;
        ui::TerrariumDisplayOptions options;
        QString error;
    };
    MapTile otherZoom = tile(1, 0, 8, flat, 13);
    MapTile blank = tile(0, 0, 8, flat);
    blank.image = QPixmap();
    const std::vector<Case> cases = {
        {"no tiles", {}, grey, QStringLiteral("No elevation tiles or colour palette available.")},
        {"one colour", {tile(0, 0, 8, flat)}, oneColour, QStringLiteral("No elevation tiles or colour palette available.")},
        {"null image", {tile(0, 0, 8, flat), blank}, grey, QStringLiteral("Elevation tiles are incomplete or have inconsistent sizes.")},
        {"sizes", {tile(0, 0, 8, flat), tile(1, 0, 4, flat)}, grey,
         QStringLiteral("Elevation tiles are incomplete or have inconsistent sizes.")},
        {"zoom", {tile(0, 0, 8, flat), otherZoom}, grey, QStringLiteral("Elevation tiles are incomplete or have inconsistent sizes.")},
        {"too large", {tile(0, 0, 8, flat), tile(5000000, 0, 8, flat)}, grey,
         QStringLiteral("Elevation tile display exceeds the raster size limit.")},
        {"partial alpha", {tile(0, 0, 8, [](int x, int) { return x == 3 ? qRgba(128, 0, 0, 200) : encode(1.0); })}, grey,
         QStringLiteral("Elevation tiles contain partially transparent pixels.")},
        {"all transparent", {tile(0, 0, 8, [](int, int) { return qRgba(0, 0, 0, 0); })}, grey,
         QStringLiteral("The elevation tiles contain no valid values.")},
        {"shading a single pixel", {tile(0, 0, 1, flat)}, shaded, QStringLiteral("Cannot calculate elevation shading.")},
    };
    for (const Case& c : cases) {
        QList<MapTile> tiles = c.tiles;
        QList<qint64> before;
        for (const MapTile& t : tiles)
            before.append(t.image.cacheKey());
        QString error = QStringLiteral("stale");
        EXPECT_FALSE(ui::renderTerrariumTiles(tiles, c.options, nullptr, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        for (int i = 0; i < tiles.size(); ++i)
            EXPECT_EQ(tiles[i].image.cacheKey(), before[i]) << c.what;
    }
}

TEST(TerrariumRendering, ColoursHolesAndSingleValues)
{
    // Columns 10 and 12: the missing column 11 is a hole that changes nothing.
    const auto ramp = [](int x, int) { return encode(x % 4 == 3 ? 300.0 : 100.0 + (x % 4) * 50.0); };
    QList<MapTile> tiles = {tile(10, 0, 4, ramp), tile(12, 0, 4, ramp)};
    ui::TerrariumHistogramData histogram;
    QString error;
    ASSERT_TRUE(ui::renderTerrariumTiles(tiles, greyOptions(), &histogram, &error)) << qPrintable(error);
    EXPECT_EQ(histogram.low, 100.0);
    EXPECT_EQ(histogram.high, 300.0);
    // Without shading each pixel is its table entry: (n - 1) * t rounded.
    EXPECT_EQ(at(tiles[0], 0, 0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(at(tiles[0], 1, 0), qRgba(64, 64, 64, 255));  // 255 * 0.25 = 63.75
    EXPECT_EQ(at(tiles[1], 2, 1), qRgba(128, 128, 128, 255));  // 127.5 rounds away from zero
    EXPECT_EQ(at(tiles[1], 3, 3), qRgba(255, 255, 255, 255));
    // 32 samples (stride 1), then the minimum and the maximum.
    EXPECT_EQ(histogram.values.size(), 34);
    EXPECT_EQ(histogram.values.last(), 300.0);

    ui::TerrariumDisplayOptions inverted = greyOptions();
    inverted.inverted = true;
    inverted.manualRange = std::make_pair(0.0, 200.0);
    QList<MapTile> again = {tile(10, 0, 4, ramp)};
    ASSERT_TRUE(ui::renderTerrariumTiles(again, inverted, nullptr, &error));
    EXPECT_EQ(at(again[0], 0, 0), qRgba(127, 127, 127, 255));  // t = 0.5 of the reversed table
    EXPECT_EQ(at(again[0], 3, 0), qRgba(0, 0, 0, 255));  // clamped at the top

    // One value everywhere: the range is (v, next double) and every pixel takes the first entry.
    QList<MapTile> single = {tile(0, 0, 4, [](int, int) { return encode(42.0); })};
    ASSERT_TRUE(ui::renderTerrariumTiles(single, greyOptions(), &histogram, &error));
    EXPECT_EQ(histogram.low, 42.0);
    EXPECT_EQ(histogram.high, std::nextafter(42.0, 1e9));
    EXPECT_EQ(at(single[0], 2, 2), qRgba(0, 0, 0, 255));
    EXPECT_EQ(histogram.values.size(), 17);
}

TEST(TerrariumRendering, SunShadingSnowCapAndSampleCap)
{
    QString error;
    const QList<MapTile> raw = hill();
    QList<MapTile> plain = raw;
    ASSERT_TRUE(ui::renderTerrariumTiles(plain, greyOptions(), nullptr, &error));
    // Shading on with zero strength changes nothing.
    ui::TerrariumDisplayOptions weak = greyOptions();
    weak.shading.enabled = true;
    weak.shading.strength = 0.0;
    QList<MapTile> same = raw;
    ASSERT_TRUE(ui::renderTerrariumTiles(same, weak, nullptr, &error));
    EXPECT_EQ(same[0].image.toImage(), plain[0].image.toImage());

    // A sun straight overhead only darkens slopes.
    ui::TerrariumDisplayOptions overhead = greyOptions();
    overhead.shading.enabled = true;
    overhead.shading.elevation = 90.0;
    QList<MapTile> lit = raw;
    ASSERT_TRUE(ui::renderTerrariumTiles(lit, overhead, nullptr, &error)) << qPrintable(error);
    int darker = 0;
    for (int t = 0; t < 4; ++t) {
        const QImage a = lit[t].image.toImage();
        const QImage b = plain[t].image.toImage();
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                EXPECT_LE(qRed(p) + qGreen(p) + qBlue(p), qRed(q) + qGreen(q) + qBlue(q) + 2);
                darker += qRed(p) < qRed(q) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(darker, 1000);
    // A sun in the north-west lights the north-western flank and darkens the south-eastern one.
    ui::TerrariumDisplayOptions northWest = greyOptions();
    northWest.shading.enabled = true;
    northWest.shading.azimuth = 315.0;
    QList<MapTile> flanks = raw;
    ASSERT_TRUE(ui::renderTerrariumTiles(flanks, northWest, nullptr, &error));
    EXPECT_GT(qRed(at(flanks[0], 40, 40)), qRed(at(plain[0], 40, 40)));
    EXPECT_LT(qRed(at(flanks[3], 24, 24)), qRed(at(plain[3], 24, 24)));
    // The raw tiles handed in as a copy keep their elevations.
    EXPECT_EQ(ui::terrariumElevation(raw[0].image.toImage().pixel(63, 63)),
              ui::terrariumElevation(hill()[0].image.toImage().pixel(63, 63)));

    // Snow cap: the top 20 % of the table fades to white, looked up with interpolation.
    ui::TerrariumDisplayOptions snow;
    snow.colours = {qRgb(20, 80, 20), qRgb(120, 90, 40)};
    snow.shading.enabled = true;
    snow.shading.strength = 0.0;
    snow.shading.snowCap = 20.0;
    QList<MapTile> capped = raw;
    ui::TerrariumHistogramData histogram;
    ASSERT_TRUE(ui::renderTerrariumTiles(capped, snow, &histogram, &error));
    EXPECT_EQ(histogram.colours.last(), qRgb(255, 255, 255));
    EXPECT_EQ(at(capped[0], 63, 63), qRgba(255, 255, 255, 255)) << "the summit is snow";
    const QRgb foot = at(capped[0], 0, 0);
    EXPECT_LT(qRed(foot), 40);

    // 2 x 2 tiles of 256 pixels: 262144 valid pixels sampled every 4th, plus minimum and maximum.
    QList<MapTile> large;
    for (int i = 0; i < 4; ++i)
        large.append(tile(i % 2, i / 2, 256, [](int x, int y) { return encode(x * 0.25 + y); }));
    ASSERT_TRUE(ui::renderTerrariumTiles(large, greyOptions(), &histogram, &error));
    EXPECT_EQ(histogram.values.size(), 65536 + 2);
}

// Rows of a 4 x 8 lattice (two tiles of 4 pixels stacked, 25 m cells) rise southwards by 10, 20,
// ... 70 m. By hand the northward slope is (north - south) / 50 m inside and one-sided at the
// edges: -0.4 on row 0, -0.6, -1.0, ... -2.6 inside (row 3 reads row 4 across the tile edge),
// -2.8 on the south edge row 7; the slope scale q is the 90th percentile of the magnitudes, 2.6.
// A sun in the north at 45 degrees, no ambient, full strength, gamma 1 and relief 20 (1 / q)
// lights a grey of 128 by o = (qq sy + sz) / sqrt(qq^2 + 1) - sz with qq = -slope / q.
TEST(TerrariumRendering, ShadingReadsTheSouthNeighbour)
{
    const double rows[8] = {0, 10, 30, 60, 100, 150, 210, 280};
    const auto height = [&](int, int y) { return encode(rows[y]); };
    QList<MapTile> tiles = {tile(0, 0, 4, height), tile(0, 1, 4, height)};
    ui::TerrariumDisplayOptions options;
    options.colours = {qRgb(128, 128, 128), qRgb(128, 128, 128)};
    options.shading.enabled = true;
    options.shading.azimuth = 0.0;
    options.shading.elevation = 45.0;
    options.shading.strength = 1.0;
    options.shading.ambient = 0.0;
    options.shading.relief = 20.0;
    options.shading.gamma = 1.0;
    options.shading.vibrance = 0.0;
    QString error;
    ASSERT_TRUE(ui::renderTerrariumTiles(tiles, options, nullptr, &error)) << qPrintable(error);

    const double northSlope[8] = {-0.4, -0.6, -1.0, -1.4, -1.8, -2.2, -2.6, -2.8};
    const double q = 2.6;
    const double s = std::sqrt(0.5);
    for (int y = 0; y < 8; ++y) {
        SCOPED_TRACE(y);
        const double qq = northSlope[y] / q;
        const double o = std::clamp(std::max((qq * -s + s) / std::sqrt(qq * qq + 1.0), 0.0) - s, -1.0, 1.0);
        const double grey = o < 0 ? 128.0 * (1.0 + o) : 128.0 + 127.0 * o;
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(qRed(at(tiles[y / 4], x, y % 4)), grey, 1.0) << "column " << x;
    }
}

TEST(TerrariumRendering, GradientsAndSlopeScale)
{
    // A plane rising 2 m per metre eastwards on a 1 m grid.
    QList<ui::TerrainPoint> grid;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 5; ++c)
            grid.append({double(c), double(-r), 2.0 * c});
    }
    grid[7].elevation = std::nan("");
    QList<float> gx;
    QList<float> gy;
    QByteArray mask;
    ASSERT_TRUE(ui::computeTerrainGradients(grid, 5, 4, &gx, &gy, &mask));
    EXPECT_EQ(mask[7], 0);
    EXPECT_EQ(mask[0], 1);
    EXPECT_FLOAT_EQ(gx[0], 2.0f);
    EXPECT_NEAR(gy[0], 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(gx[8], 2.0f) << "beside the hole, one-sided";
    EXPECT_DOUBLE_EQ(ui::slopeMagnitudeP90(gx, gy, mask), 2.0);
    EXPECT_FALSE(ui::computeTerrainGradients(grid, 20, 1, &gx, &gy, &mask));
    EXPECT_FALSE(ui::computeTerrainGradients(grid, 5, 4, nullptr, &gy, &mask));
    EXPECT_EQ(ui::slopeMagnitudeP90({}, {}, {}), 0.0);
    const auto gamma = ui::makeShadingGammaTable(0.5);
    EXPECT_FLOAT_EQ(gamma[4095], 1.0f);
    EXPECT_FLOAT_EQ(gamma[1], float(std::sqrt(1.0 / 4095.0)));
}

TEST(TerrariumRendering, PictureOfAShadedHillWithASnowCap)
{
    // Two hills and a valley over 3 x 3 tiles of 256 pixels, 100 m per tile.
    const auto height = [](int x, int y) {
        const auto bump = [](double dx, double dy, double h, double r) { return h * std::exp(-(dx * dx + dy * dy) / (r * r)); };
        const double z = 120.0 + bump(x - 300.0, y - 330.0, 900.0, 170.0) + bump(x - 560.0, y - 420.0, 520.0, 120.0)
                         + 25.0 * std::sin(x / 37.0) * std::cos(y / 53.0);
        return encode(z);
    };
    QList<MapTile> tiles;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            tiles.append(tile(column, row, 256, height));
    }
    ui::TerrariumDisplayOptions options;
    options.colours = {qRgb(38, 115, 77), qRgb(120, 170, 90), qRgb(220, 205, 130), qRgb(170, 120, 70), qRgb(120, 90, 70)};
    options.shading.enabled = true;
    options.shading.azimuth = 315.0;
    options.shading.snowCap = 20.0;
    QString error;
    ASSERT_TRUE(ui::renderTerrariumTiles(tiles, options, nullptr, &error)) << qPrintable(error);
    QPixmap mosaic(768, 768);
    mosaic.fill(Qt::white);
    QPainter painter(&mosaic);
    for (const MapTile& t : tiles)
        painter.drawPixmap(t.column * 256, t.row * 256, t.image);
    painter.end();
    // The summit is snow, the valley floor green.
    const QImage image = mosaic.toImage();
    EXPECT_GT(qGray(image.pixel(300, 330)), 200);
    EXPECT_GT(qGreen(image.pixel(20, 740)), qRed(image.pixel(20, 740)));
    QLabel label;
    label.setPixmap(mosaic);
    testsupport::saveScreenshot(&label, QStringLiteral("terrarium-shaded-relief-snow-cap"));
}
