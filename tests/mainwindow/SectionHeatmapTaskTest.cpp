/*
 * Checks the steps between a section line and its rendered heatmap: making display cells, limiting
 * depth, building the cache key and keeping finished renders. The cell tests work on plain values
 * and need no view. The cache tests depend on implicit sharing, because a render still held
 * outside the cache does not count against its byte limit, so the lifetime of local copies is part
 * of what they test. The last tests cover fitting a view rectangle into bounds and the shared
 * render thread pool.
 */
#include "core/Line.h"
#include "mainwindow/SectionHeatmapTask.h"

#include <QImage>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using mainwindow::buildSectionDisplayCells;
using mainwindow::SectionBufferCache;

namespace {

// The y given here is the middle of the cell, not an edge: y = 100 with height 20 spans 90 to 110.
heatmap::HeatmapCell cell(double x, double y, double w, double h, double v, bool product = false)
{
    heatmap::HeatmapCell c;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.value = v;
    c.productValue = product;
    return c;
}

// Each pair is a station position and the ground elevation there, which the depth limit measures
// down from.
core::Line lineWithGround(std::initializer_list<std::pair<double, double>> stationsAndGround)
{
    core::Line line;
    for (const auto& [station, ground] : stationsAndGround) {
        core::Station s;
        s.station = station;
        s.rl = ground;
        line.stations.append(s);
    }
    return line;
}

}  // namespace

TEST(SectionDisplayCells, WidthAdjustFloorAndFlatRange)
{
    struct Case {
        double width;
        double adjust;
        double expected;
    };
    // A width that is adjusted gets at least 0.001, so 0.0002 + 0.0005 ends at 0.001 and not at
    // 0.0007. The floor belongs to the adjustment: with a negligible adjustment 0.0002 stays below
    // it.
    const Case cases[] = {
        {0.0002, 0.0005, 0.001},  // 0.0007 is below the floor
        {0.0002, 1e-13, 0.0002},  // too small an adjust leaves widths alone
        {10.0, 0.1, 10.1},
        {0.0, 0.5, 0.0},          // no width to widen
    };
    for (const Case& c : cases) {
        QList<heatmap::HeatmapCell> out;
        // Flagged as a product value so that 5.0 passes through without conversion.
        buildSectionDisplayCells({cell(0, 0, c.width, 1, 5.0, true)}, 2, 1, out, c.adjust, 1.0);
        ASSERT_EQ(out.size(), 1);
        EXPECT_NEAR(out[0].width, c.expected, 1e-12) << c.width << " + " << c.adjust;
    }

    QList<heatmap::HeatmapCell> out;
    // Two equal values would give a range of zero width, so it is opened by 0.005 on each side of
    // 5.
    const auto range = buildSectionDisplayCells({cell(0, 0, 1, 1, 5.0, true), cell(1, 0, 1, 1, 5.0, true)}, 2, 1, out,
                                                0.0, 1.0);
    ASSERT_TRUE(range.valid);
    EXPECT_DOUBLE_EQ(range.minimum, 4.995);
    EXPECT_DOUBLE_EQ(range.maximum, 5.005);

    // NaN does not count as a value, so a lone NaN cell leaves no valid range.
    const auto none = buildSectionDisplayCells({cell(0, 0, 1, 1, NAN, true)}, 2, 1, out, 0.0, 1.0);
    EXPECT_FALSE(none.valid);
}

TEST(SectionDisplayCells, ConvertsStoredConductivityToLogResistivity)
{
    QList<heatmap::HeatmapCell> out;
    // Log resistivity is -log10 of the conductivity, so the order turns round: the smaller stored
    // value, 0.01, gives the maximum of 2.
    const auto range = buildSectionDisplayCells({cell(0, 0, 1, 1, 0.01), cell(1, 0, 1, 1, 0.1)}, 2, 1, out, 0.0, 1.0);
    ASSERT_TRUE(range.valid);
    EXPECT_NEAR(out[0].value, 2.0, 1e-9);
    EXPECT_NEAR(out[1].value, 1.0, 1e-9);
    EXPECT_NEAR(range.minimum, 1.0, 1e-9);
    EXPECT_NEAR(range.maximum, 2.0, 1e-9);
}

TEST(SectionDepthLimit, ClipsAtTheFloorAndDropsCellsBelowIt)
{
    const core::Line line = lineWithGround({{0.0, 300.0}, {100.0, 300.0}});
    // Ground at 300 and a limit of 200 put the floor at 100. The first cell spans 90 to 110 and
    // keeps its upper half, so its height becomes 10 and its middle moves to 105. The last lies
    // wholly above the floor and stays as it is.
    QList<heatmap::HeatmapCell> cells = {cell(0, 100, 1, 20, 1.0), cell(0, 87.5, 1, 15, 2.0), cell(0, 250, 1, 20, 3.0)};
    EXPECT_TRUE(mainwindow::applySectionDepthLimit(cells, line, 200.0));
    ASSERT_EQ(cells.size(), 2);  // 80 to 95 is below the floor of 100
    EXPECT_DOUBLE_EQ(cells[0].height, 10.0);
    EXPECT_DOUBLE_EQ(cells[0].y, 105.0);
    EXPECT_DOUBLE_EQ(cells[1].value, 3.0);

    QList<heatmap::HeatmapCell> untouched = {cell(0, 0, 1, 20, 1.0)};
    // A limit of 0 means no limit: the call returns false and leaves the cells alone.
    EXPECT_FALSE(mainwindow::applySectionDepthLimit(untouched, line, 0.0));
    EXPECT_EQ(untouched.size(), 1);
}

TEST(SectionDepthLimit, NearestGroundTakesTheLowerStationOnTies)
{
    const QList<QPointF> grounds = {{0, 10}, {10, 20}, {20, 30}};
    // Position 5 is equally far from 0 and 10, and the lower station wins. Positions outside the
    // stations take the ground at the nearest end.
    EXPECT_DOUBLE_EQ(mainwindow::nearestGroundElevation(grounds, 5.0), 10.0);
    EXPECT_DOUBLE_EQ(mainwindow::nearestGroundElevation(grounds, 6.0), 20.0);
    EXPECT_DOUBLE_EQ(mainwindow::nearestGroundElevation(grounds, 99.0), 30.0);
    EXPECT_DOUBLE_EQ(mainwindow::nearestGroundElevation(grounds, -5.0), 10.0);
}

TEST(SectionCacheKey, CoversEverySettingThatChangesCellsAndTheLineRevision)
{
    mainwindow::SectionCacheKeyInputs base;
    base.linePath = QStringLiteral("lines/L1001.qirline");
    base.lineIndex = 3;
    base.stationWidthAdjust = 0.1;
    base.maxDepth = 1000;
    base.lineRevision = 7;
    const QString key = mainwindow::sectionCacheKey(base);
    // The width adjustment is written with 17 significant digits, enough to tell any two doubles
    // apart, so a tiny change of the setting cannot reuse an old render.
    EXPECT_EQ(key, QStringLiteral("lines/L1001.qirline|3|1|0|0|1000|0.10000000000000001|1|7"));

    auto changed = base;
    changed.stationWidthAdjust = 0.2;
    EXPECT_NE(mainwindow::sectionCacheKey(changed), key);
    changed = base;
    changed.lineRevision = 8;  // the line was replaced by newer data
    EXPECT_NE(mainwindow::sectionCacheKey(changed), key);
    changed = base;
    // A NaN depth must still give readable key text.
    changed.maxDepth = NAN;
    EXPECT_TRUE(mainwindow::sectionCacheKey(changed).contains(QStringLiteral("|nan|")));
}

TEST(SectionBufferCache, KeepsThirtyTwoAndEvictsTheLeastRecentlyUsed)
{
    SectionBufferCache cache;
    for (int i = 0; i < 32; ++i)
        cache.insert(QString::number(i), heatmap::HeatmapBuffers{});
    // A lookup counts as use, so "0" moves to the fresh end and "1" becomes the oldest. Without it
    // the insert below would drop "0".
    ASSERT_TRUE(cache.find(QStringLiteral("0")));  // now the most recently used
    cache.insert(QStringLiteral("32"), heatmap::HeatmapBuffers{});
    EXPECT_EQ(cache.size(), 32);
    EXPECT_TRUE(cache.contains(QStringLiteral("32")));  // never the entry just inserted
    EXPECT_TRUE(cache.contains(QStringLiteral("0")));
    EXPECT_FALSE(cache.contains(QStringLiteral("1")));

    SectionBufferCache tiny(1);
    tiny.insert(QStringLiteral("a"), {});
    tiny.insert(QStringLiteral("b"), {});
    EXPECT_TRUE(tiny.contains(QStringLiteral("b")));
    EXPECT_EQ(tiny.size(), 1);
}

TEST(SectionBufferCache, KeepsWhatItAloneHoldsWithinItsByteLimit)
{
    // Each render 1 MiB of image; the cache may hold 2.5 MiB of renders no view shows.
    const auto render = [] {
        // One byte per pixel and 1024 by 1024 pixels make exactly 1 MiB.
        heatmap::HeatmapBuffers b;
        b.valueImage = QImage(1024, 1024, QImage::Format_Grayscale8);
        b.valueImage.fill(7);
        return b;
    };
    // 5 << 19 bytes are 2.5 MiB.
    SectionBufferCache cache(32, qint64(5) << 19);
    std::optional<heatmap::HeatmapBuffers> shown = render();  // a view shows this one
    // The cached copy shares its image with the local one, so these bytes are not held by the
    // cache alone.
    cache.insert(QStringLiteral("shown"), *shown);
    for (const char* key : {"a", "b", "c", "d"})
        cache.insert(QString::fromLatin1(key), render());
    // A render being inserted is still its caller's; of the ones the cache alone held, the least
    // recently used went.
    EXPECT_TRUE(cache.contains(QStringLiteral("shown")));
    // When d arrives, the cache alone holds a, b and c, which is 3 MiB and over the limit, so a
    // goes and leaves 2 MiB.
    EXPECT_FALSE(cache.contains(QStringLiteral("a")));
    for (const char* key : {"b", "c", "d"})
        EXPECT_TRUE(cache.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(cache.bytes(), qint64(4) << 20);
    // The temporary for d ended after its insert, so b, c and d are now held by the cache alone.
    // This exceeds 2.5 MiB until the next call trims it.
    EXPECT_EQ(cache.keptBytes(), qint64(3) << 20);

    // The view let go of its section: the next call counts it and the oldest the cache alone
    // holds go until the rest fit, never the entry found.
    shown.reset();
    // With the view's copy gone the cache alone holds 4 MiB, and the lookup makes b the newest.
    // Dropping "shown" leaves 3 MiB, still too much, so c goes too and b and d remain.
    const std::optional<heatmap::HeatmapBuffers> back = cache.find(QStringLiteral("b"));
    ASSERT_TRUE(back);
    // The const read does not detach the image. A detached copy would end the sharing and change
    // the kept bytes checked below.
    EXPECT_EQ(back->valueImage.constScanLine(5)[5], 7);
    EXPECT_FALSE(cache.contains(QStringLiteral("shown")));
    EXPECT_FALSE(cache.contains(QStringLiteral("c")));
    EXPECT_TRUE(cache.contains(QStringLiteral("b")));
    EXPECT_TRUE(cache.contains(QStringLiteral("d")));
    EXPECT_EQ(cache.keptBytes(), qint64(1) << 20);  // b is shared with the copy handed out

    // One render above the limit alone stays: the entry just inserted is never the one to go.
    SectionBufferCache small(32, 1);
    // With a limit of one byte x still stays after its own insert and goes when y arrives.
    small.insert(QStringLiteral("x"), render());
    small.insert(QStringLiteral("y"), render());
    EXPECT_FALSE(small.contains(QStringLiteral("x")));
    EXPECT_TRUE(small.contains(QStringLiteral("y")));
    EXPECT_EQ(small.size(), 1);
}

TEST(SectionViewFit, FitViewRectInto)
{
    const QRectF bounds(0, 0, 100, 50);
    EXPECT_EQ(mainwindow::fitViewRectInto(QRectF(-10, 5, 20, 10), bounds), QRectF(0, 5, 20, 10));
    // The right edge would reach 115 and the bottom 55, so the rectangle moves back to 80 and 40
    // without changing size.
    EXPECT_EQ(mainwindow::fitViewRectInto(QRectF(95, 45, 20, 10), bounds), QRectF(80, 40, 20, 10));
    // Wider than the bounds: the centre is clamped, the size kept.
    EXPECT_EQ(mainwindow::fitViewRectInto(QRectF(150, 0, 200, 10), bounds), QRectF(0, 0, 200, 10));
    // A rectangle without width is returned unchanged.
    EXPECT_EQ(mainwindow::fitViewRectInto(QRectF(1, 1, 0, 5), bounds), QRectF(1, 1, 0, 5));
}

TEST(HeatmapRenderPool, IsNamedAndRunsTwoToEightThreads)
{
    QThreadPool* pool = mainwindow::heatmapRenderPool();
    EXPECT_EQ(pool->objectName(), QStringLiteral("HeatmapRenderPool"));
    EXPECT_GE(pool->maxThreadCount(), 2);
    EXPECT_LE(pool->maxThreadCount(), 8);
    EXPECT_EQ(pool->expiryTimeout(), 20000);
    // Repeated calls return the same pool, so all renders share one thread limit.
    EXPECT_EQ(pool, mainwindow::heatmapRenderPool());
}
