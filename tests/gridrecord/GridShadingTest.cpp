#include "gridrecord/GridShading.h"
#include "views/TerrariumRendering.h"

#include <QColor>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// A complete value raster of 1 m cells, north up, with z(column, row).
grid::GridRecord raster(int columns, int rows, const std::function<float(int, int)>& z)
{
    heatmap::CellLattice lattice;
    lattice.cornerX = 0;
    lattice.cornerY = rows;
    lattice.columns = columns;
    lattice.rows = rows;
    QList<float> values;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            values.append(z(c, r));
    grid::GridRecord record;
    record.rasterColumns = columns;
    record.rasterRows = rows;
    record.columns = columns;
    record.rows = rows;
    record.rasterCells = heatmap::CellArray::fromLattice(lattice, values);
    record.cells = record.rasterCells.validCells();
    record.dataMin = -1000;
    record.dataMax = 1000;
    record.loaded = true;
    return record;
}

int brightness(QRgb c)
{
    return qRed(c) + qGreen(c) + qBlue(c);
}

const QList<QRgb> kGrey = {qRgb(100, 100, 100), qRgb(140, 140, 140)};

TEST(GridShading, AGridFallingEastIsBrighterLitFromTheEastThanFromTheWest)
{
    grid::GridRecord record = raster(8, 6, [](int c, int) { return float(-10.0 * c); });
    ui::SunShadingSettings sun;
    sun.enabled = true;
    sun.elevation = 45;
    sun.azimuth = 90;
    const QImage east = grid::renderShadedRecordImage(&record, kGrey, sun, 0);
    sun.azimuth = 270;
    const QImage west = grid::renderShadedRecordImage(&record, kGrey, sun, 0);
    ASSERT_EQ(east.size(), QSize(8, 6));
    // Unshaded, the value there (-40 of -1000..1000) takes the lower entry.
    const int x = 4, y = 3;
    EXPECT_GT(brightness(east.pixel(x, y)), brightness(west.pixel(x, y)));
    EXPECT_GT(brightness(east.pixel(x, y)), brightness(kGrey[0]));
    EXPECT_LT(brightness(west.pixel(x, y)), brightness(kGrey[0]));
    // North and south rows look alike.
    EXPECT_EQ(east.pixel(x, 1), east.pixel(x, 4));
    EXPECT_TRUE(record.gradientScale.has_value());
}

// Previews through a kept cache of normal lengths are the pictures drawn without one, as the sun
// turns, at a new relief or size, and once the gradients were worked out again.
TEST(GridShading, PreviewsThroughTheNormalCacheEqualThePicturesDrawnWithout)
{
    grid::GridRecord record = raster(300, 200, [](int c, int r) {
        return float(40.0 * std::sin(c * 0.05) * std::cos(r * 0.07) + (c % 17 == 3 && r % 13 == 5 ? 1e9 : 0.0));
    });
    const QList<QRgb> ramp = {qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 255, 0), qRgb(255, 0, 0)};
    ui::SunShadingSettings sun;
    sun.enabled = true;
    sun.elevation = 35;
    grid::ShadedNormalCache cache;
    const struct {
        double azimuth;
        double relief;
        int side;
    } steps[] = {{0, 20, 128}, {45, 20, 128}, {350, 20, 128}, {90, 60, 128}, {90, 60, 77}};
    for (const auto& step : steps) {
        sun.azimuth = step.azimuth;
        sun.relief = step.relief;
        const QImage cached = grid::renderShadedRecordImage(&record, ramp, sun, step.side, &cache);
        ASSERT_FALSE(cached.isNull());
        EXPECT_EQ(cached, grid::renderShadedRecordImage(&record, ramp, sun, step.side))
            << step.azimuth << " relief " << step.relief << " side " << step.side;
    }
    EXPECT_EQ(cache.size, QSize(77, 51));
    // New gradients (another grid's values in the same record): the cache follows.
    record = raster(300, 200, [](int c, int r) { return float(3.0 * c - 2.0 * r); });
    EXPECT_EQ(grid::renderShadedRecordImage(&record, ramp, sun, 77, &cache),
              grid::renderShadedRecordImage(&record, ramp, sun, 77));
}

TEST(GridShading, AFlatGridKeepsItsPlainColoursAndNullsStayTransparent)
{
    grid::GridRecord record = raster(5, 4, [](int c, int r) {
        return c == 2 && r == 1 ? std::numeric_limits<float>::quiet_NaN() : 200.0f;
    });
    record.autoRange = false;
    record.rangeMin = 0;
    record.rangeMax = 400;
    ui::SunShadingSettings sun;
    sun.enabled = true;
    const QImage image = grid::renderShadedRecordImage(&record, kGrey, sun, 0);
    EXPECT_EQ(*record.gradientScale, 0.0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            if (x == 2 && y == 1)
                EXPECT_EQ(qAlpha(image.pixel(x, y)), 0);
            else
                EXPECT_EQ(image.pixel(x, y), kGrey[1]) << x << "," << y;
        }
    }
    // Scaled down to a largest side of 2; not for image rasters or incomplete rasters.
    EXPECT_EQ(grid::renderShadedRecordImage(&record, kGrey, sun, 2).size(), QSize(2, 2));
    record.rasterCells = record.cells;
    EXPECT_TRUE(grid::renderShadedRecordImage(&record, kGrey, sun, 0).isNull());
}

TEST(GridShading, DelayFollowsWorkloadMemoryAndPreviewTimes)
{
    grid::ShadingWorkload small;
    grid::addToShadingWorkload(&small, 100, 100);
    EXPECT_EQ(small.totalWork, 10000);
    grid::ShadingWorkload big;
    grid::addToShadingWorkload(&big, 4000, 4000);
    EXPECT_EQ(big.totalWork, 512 * 512);
    grid::ShadingWorkload medium;
    grid::addToShadingWorkload(&medium, 1000, 1000);
    grid::ShadingWorkload grouped;
    grouped.grouped = true;
    grid::addToShadingWorkload(&grouped, 4000, 4000);
    EXPECT_EQ(grouped.totalWork, 16000000);

    const quint64 plenty = 64ull << 30;
    struct Case {
        const char* name;
        grid::ShadingWorkload workload;
        double observed;
        std::optional<quint64> memory;
        int threads;
        int delay;
    } cases[] = {
        {"small", small, 0, plenty, 8, 0},
        {"slow previews", small, 50, plenty, 8, 180},
        {"slower previews", small, 120, plenty, 8, 240},
        {"grouped, 4 threads", grouped, 0, std::nullopt, 4, 500},
        {"big, no reading", big, 0, std::nullopt, 8, 360},
        {"medium, plenty of memory", medium, 0, plenty, 8, 0},
        {"medium, 64 MiB free", medium, 0, quint64(64) << 20, 8, 344},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid::sunShadingDelayMs(c.workload, c.observed, c.memory, c.threads), c.delay) << c.name;
}

}  // namespace
