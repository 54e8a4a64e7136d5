// Band helpers of colour composites and the cached percentile ranges.
#include "gridrecord/GridBands.h"

#include "GridFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using gridtest::kNaN;
using gridtest::kNaNf;
using gridtest::writeFile;


grid::GridRecord composite(QList<QList<float>> bands, QList<double> nulls)
{
    grid::GridRecord r;
    r.rgbComposite = true;
    r.imageRaster = true;
    r.columns = 2;
    r.rows = 1;
    r.bandValues = std::move(bands);
    r.bandNullValues = std::move(nulls);
    return r;
}

}  // namespace

TEST(GridBands, ExportNamesFromBandNames)
{
    struct Case {
        QStringList names;
        bool equalize;
        QString expected;
    };
    const Case cases[] = {
        {{"Band1", "Band2", "b3"}, false, "RGB_b3_L"},
        {{"Band1", "Band2", "Band3"}, true, "RGB_H"},
        {{" Red-Edge ", "", "NIR (2)", "ignored"}, false, "RGB_rededgenir2_L"},
        {{"Band2", "band1", "--"}, false, "RGB_band2band1_L"},
        {{}, false, "RGB_L"},
    };
    for (const Case& c : cases) {
        grid::GridRecord r;
        r.bandNames = c.names;
        r.equalize = c.equalize;
        EXPECT_EQ(grid::exportBandName(r), c.expected);
    }
}

TEST(GridBands, CompositeImageStretchesAndTransparentNulls)
{
    grid::GridRecord r = composite({{0, 10}, {5, 10}, {0, 20}}, {0, 5, kNaN});
    EXPECT_TRUE(grid::isBandNodata(r, 0, 0));
    EXPECT_TRUE(grid::isBandNodata(r, 1, 5.000001));
    EXPECT_FALSE(grid::isBandNodata(r, 2, 0));
    EXPECT_TRUE(grid::isBandNodata(r, 2, kNaN));
    EXPECT_FALSE(grid::isBandNodata(r, -1, 0));
    EXPECT_FALSE(grid::isBandNodata(r, 3, 0));

    ASSERT_TRUE(grid::rebuildRgbCompositeImage(&r));
    ASSERT_EQ(r.rasterImage.size(), QSize(2, 1));
    // Bands 0 and 1 are null at pixel 0; band 2 is 0 there, the bottom of its stretch.
    EXPECT_EQ(r.rasterImage.pixelColor(0, 0), QColor(0, 0, 0, 255));
    // Bands with a single valid value stretch over 0 to 1, so 10 is full.
    EXPECT_EQ(r.rasterImage.pixelColor(1, 0), QColor(255, 255, 255, 255));
    EXPECT_EQ(r.bandRangeMin, (QList<double>{0, 0, 0}));
    EXPECT_EQ(r.bandRangeMax, (QList<double>{1, 1, 20}));

    grid::GridRecord allNull = composite({{0, 1}, {5, 1}, {kNaN, 1}}, {0, 5, kNaN});
    allNull.bandRangeMin = {0, 0, 0};
    allNull.bandRangeMax = {2, 2, 2};
    allNull.equalize = true;
    ASSERT_TRUE(grid::rebuildRgbCompositeImage(&allNull));
    EXPECT_EQ(allNull.rasterImage.pixelColor(0, 0), QColor(255, 255, 255, 0));
    EXPECT_EQ(qAlpha(allNull.rasterImage.pixel(1, 0)), 255);

    grid::GridRecord incomplete = composite({{0, 1}, {0, 1}, {0}}, {});
    EXPECT_FALSE(grid::rebuildRgbCompositeImage(&incomplete));
    EXPECT_TRUE(incomplete.rasterImage.isNull());
    grid::GridRecord scalar = composite({{0, 1}, {0, 1}, {0, 1}}, {});
    scalar.rgbComposite = false;
    EXPECT_FALSE(grid::rebuildRgbCompositeImage(&scalar));
}

TEST(GridBands, PercentileRangesAndExcludedValues)
{
    QList<double> ramp;
    for (int i = 0; i <= 1000; ++i)
        ramp.append(i);
    const grid::PercentileRanges ranges = grid::computePercentileRanges(ramp);
    EXPECT_EQ(ranges[2], grid::ClipRange(10, 990));
    EXPECT_EQ(ranges[5], grid::ClipRange(0, 1000));
    EXPECT_EQ(ranges[4], grid::ClipRange(0, 1000));  // 99.9: floor(0.5) and ceil(999.5)
    for (const auto& entry : grid::computePercentileRanges({4, 4, 4}))
        EXPECT_FALSE(entry);
    for (const auto& entry : grid::computePercentileRanges({4}))
        EXPECT_FALSE(entry);

    // Shuffled values with long runs of equal ones: the same ends as read from a full sort.
    QList<double> mixed;
    quint32 seed = 12345;
    for (int i = 0; i < 40000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        mixed.append(seed % 7 == 0 ? 5.0 : double(seed >> 12) * (seed % 2 ? 1.0 : -0.25));
    }
    QList<double> sorted = mixed;
    std::sort(sorted.begin(), sorted.end());
    const grid::PercentileRanges selected = grid::computePercentileRanges(mixed);
    const qsizetype last = sorted.size() - 1;
    for (size_t k = 0; k < grid::kStandardClipPercents.size(); ++k) {
        const double tail = (100.0 - grid::kStandardClipPercents[k]) / 200.0;
        const auto i = qsizetype(std::floor(double(last) * tail));
        const auto j = qsizetype(std::ceil((1.0 - tail) * double(last)));
        EXPECT_EQ(selected[k], grid::ClipRange(sorted[i], sorted[j])) << grid::kStandardClipPercents[k];
    }

    EXPECT_EQ(grid::finiteValuesExcluding({-99999.05f, -99999.2f, NAN, INFINITY, 3}, -99999),
              (QList<double>{double(-99999.2f), 3}));
    EXPECT_EQ(grid::finiteValuesExcluding({-99999.0f, NAN, 3}, kNaN), (QList<double>{-99999, 3}));
}

TEST(GridBands, PercentClipRangeOfABand)
{
    QList<float> band;
    for (int i = 0; i <= 1000; ++i)
        band.append(float(i));
    band.append(-9999.0f);
    EXPECT_EQ(grid::percentClipRange(band, -9999, 98.0), grid::ClipRange(10, 990));
    EXPECT_EQ(grid::percentClipRange(band, -9999, std::nullopt), grid::ClipRange(0, 1000));
    EXPECT_EQ(grid::percentClipRange(band, kNaN, std::nullopt), grid::ClipRange(-9999, 1000));
    EXPECT_FALSE(grid::percentClipRange(QList<float>(5, -9999.0f), -9999, 99.0));
    EXPECT_FALSE(grid::percentClipRange(QList<float>(5, -9999.0f), -9999, std::nullopt));
}

TEST(GridBands, RasterExtentFromCorners)
{
    const grid::RasterExtent plain = grid::rasterExtentFromGeoTransform(4, 3, std::nullopt);
    EXPECT_EQ(plain.maxX, 4);
    EXPECT_EQ(plain.maxY, 3);
    const grid::RasterExtent rotated =
        grid::rasterExtentFromGeoTransform(2, 2, std::array<double, 6>{10, 1, -1, 20, 1, 1});
    EXPECT_EQ(rotated.minX, 8);
    EXPECT_EQ(rotated.maxX, 12);
    EXPECT_EQ(rotated.minY, 20);
    EXPECT_EQ(rotated.maxY, 24);
    const grid::RasterExtent flat = grid::rasterExtentFromGeoTransform(3, 1, std::array<double, 6>{5, 2, 0, 7, 0, 0});
    EXPECT_EQ(flat.minY, 6.5);
    EXPECT_EQ(flat.maxY, 7.5);
}

// Switching histogram mapping on and off again reuses the stored stretches: the same picture.
TEST(GridBands, EqualisingTwiceGivesTheSameComposite)
{
    grid::GridRecord r = composite({{0, 3, 9, 10}, {1, 2, 3, 4}, {5, 5, 6, 8}}, {-1, -1, -1});
    r.columns = 4;
    ASSERT_TRUE(grid::rebuildRgbCompositeImage(&r));
    const QImage linear = r.rasterImage;
    r.equalize = true;
    ASSERT_TRUE(grid::rebuildRgbCompositeImage(&r));
    const QImage equalised = r.rasterImage;
    r.equalize = false;
    ASSERT_TRUE(grid::rebuildRgbCompositeImage(&r));
    EXPECT_EQ(r.rasterImage, linear);
    r.equalize = true;
    ASSERT_TRUE(grid::rebuildRgbCompositeImage(&r));
    EXPECT_EQ(r.rasterImage, equalised);
}

// Histogram mapping gives each value the share of the band's valid values at or below it, as
// a level of 255 (rounded); nulls count for nothing and stay transparent.
TEST(GridBands, EqualisedLevelsOfKnownValueSets)
{
    struct Case {
        const char* name;
        QList<float> values;  // -1 is the band's null
        QList<int> levels;    // red of each pixel; -1 for a transparent one
    };
    const std::vector<Case> cases = {
        {"skewed", {0, 0, 0, 10}, {191, 191, 191, 255}},
        // One value stretches over 0 to 1: 5 lies above it, at the top.
        {"constant", {5, 5, 5, 5}, {255, 255, 255, 255}},
        {"with nulls", {2, -1, 4, -1, 6}, {85, -1, 170, -1, 255}},
        {"two clusters", {0, 1, 9, 10}, {64, 128, 191, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid::GridRecord r = composite({c.values, c.values, c.values}, {-1, -1, -1});
        r.columns = int(c.values.size());
        r.equalize = true;
        ASSERT_TRUE(grid::rebuildRgbCompositeImage(&r));
        QList<int> levels;
        for (int x = 0; x < r.columns; ++x) {
            const QRgb p = r.rasterImage.pixel(x, 0);
            levels << (qAlpha(p) == 0 ? -1 : qRed(p));
        }
        EXPECT_EQ(levels, c.levels);
    }
}

// A composite big enough to be drawn by several threads: every row is the picture of that row
// drawn alone, with the same stretches and nulls.
// Drawn whole (large enough for the rows to be shared out and the levels looked up) or one row at
// a time (every level computed), a composite is the same: linear with its own rows, and
// equalised with every row alike, so each row's histogram is the whole one's in proportion.
TEST(GridBands, LargeCompositeRowsMatchTheRowsDrawnAlone)
{
    constexpr int kColumns = 1031;
    constexpr int kRows = 1019;
    for (const bool equalised : {false, true}) {
        QList<QList<float>> bands(3);
        for (int b = 0; b < 3; ++b) {
            bands[b].resize(qsizetype(kColumns) * kRows);
            for (qsizetype i = 0; i < bands[b].size(); ++i) {
                const qsizetype k = equalised ? i % kColumns : i;
                const float v = float((k * (b + 7) + k / kColumns * 13) % 1000) * 0.25f - 40.0f
                                + float(k % 7) * 0.0371f;
                // Each band has its null value and NaN in its own places, so some pixels are null in all.
                bands[b][i] = k % 97 == 0 ? kNaNf : k % (11 + b) == 0 ? -99.0f : v;
            }
        }
        grid::GridRecord whole = composite(bands, {-99, -99, -99});
        whole.columns = kColumns;
        whole.rows = kRows;
        whole.equalize = equalised;
        whole.bandRangeMin = {-40, -30, 0};
        whole.bandRangeMax = {209.75, 150, 100};
        ASSERT_TRUE(grid::rebuildRgbCompositeImage(&whole));
        ASSERT_EQ(whole.rasterImage.size(), QSize(kColumns, kRows));
        EXPECT_EQ(whole.rasterImage.pixelColor(0, 0), QColor(255, 255, 255, 0));
        for (int r = 0; r < kRows; ++r) {
            QList<QList<float>> row(3);
            for (int b = 0; b < 3; ++b)
                row[b] = bands[b].mid(qsizetype(r) * kColumns, kColumns);
            grid::GridRecord alone = composite(row, whole.bandNullValues);
            alone.columns = kColumns;
            alone.equalize = equalised;
            alone.bandRangeMin = whole.bandRangeMin;
            alone.bandRangeMax = whole.bandRangeMax;
            ASSERT_TRUE(grid::rebuildRgbCompositeImage(&alone));
            ASSERT_EQ(alone.rasterImage, whole.rasterImage.copy(0, r, kColumns, 1))
                << "row " << r << " equalised " << equalised;
        }
    }
}
