#include "processing/PlanGridRecords.h"
#include "processing/RadiusMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using exporting::RadiusMask::computeFootprint;
using processing::plangrid::GridRegion;

GridRegion maskRegion(double xmin, double xmax, double ymin, double ymax, double cell)
{
    GridRegion g;
    g.xmin = xmin;
    g.xmax = xmax;
    g.ymin = ymin;
    g.ymax = ymax;
    g.cellSize = cell;
    g.nx = int(std::lround((xmax - xmin) / cell));
    g.ny = int(std::lround((ymax - ymin) / cell));
    return g;
}

// Whether the cell whose centre is nearest (x, y) is inside.
bool insideAt(const exporting::RadiusMask::FootprintResult& r, const GridRegion& g, double x, double y)
{
    const int j = int(std::floor((x - g.xmin) / g.cellSize));
    const int i = int(std::floor((g.ymax - y) / g.cellSize));
    return r.mask[qsizetype(i) * g.nx + j] != 0;
}

int insideCount(const exporting::RadiusMask::FootprintResult& r)
{
    return int(std::count(r.mask.cbegin(), r.mask.cend(), 1));
}

TEST(RadiusMask, TwoSamplesMarkTheSegmentOnlyWithinTwiceTheRadius)
{
    const GridRegion g = maskRegion(-100, 300, -100, 100, 10);
    const QList<QPointF> pts{QPointF(0, 0), QPointF(150, 0)};
    const auto wide = computeFootprint(pts, g, 100, nullptr);
    ASSERT_TRUE(wide.error.isEmpty());
    ASSERT_EQ(wide.mask.size(), g.nx * g.ny);
    EXPECT_TRUE(insideAt(wide, g, 75, 5));       // the middle of the band
    EXPECT_TRUE(insideAt(wide, g, 75, -5));
    EXPECT_FALSE(insideAt(wide, g, 75, 25));     // more than one cell off the segment
    EXPECT_FALSE(insideAt(wide, g, 215, 5));     // beyond the end and its one-cell buffer

    const auto narrow = computeFootprint(pts, g, 70, nullptr);
    ASSERT_TRUE(narrow.error.isEmpty());
    EXPECT_FALSE(insideAt(narrow, g, 75, 5));    // 150 > 2 × 70: no segment
    EXPECT_TRUE(insideAt(narrow, g, 5, 5));      // the samples' own cells
    EXPECT_TRUE(insideAt(narrow, g, 145, -5));
    EXPECT_FALSE(insideAt(narrow, g, 35, 5));
}

TEST(RadiusMask, WideTrianglesMarkOnlyTheirEdges)
{
    // An equilateral triangle of side 70: circumradius 40.4, every edge shorter than 2 × 40.
    const GridRegion g = maskRegion(-50, 120, -50, 120, 2);
    const QList<QPointF> pts{QPointF(0, 0), QPointF(70, 0), QPointF(35, 60.6)};
    const auto edges = computeFootprint(pts, g, 40, nullptr);
    ASSERT_TRUE(edges.error.isEmpty());
    EXPECT_FALSE(insideAt(edges, g, 35, 45));    // interior, 7.8 from the edges, 15.6 from a sample
    EXPECT_TRUE(insideAt(edges, g, 35, 1));      // on the bottom edge
    const auto filled = computeFootprint(pts, g, 45, nullptr);  // circumradius 40.4 <= 45
    EXPECT_TRUE(insideAt(filled, g, 35, 45));
}

TEST(RadiusMask, OneSampleMarksItsNeighbourCells)
{
    const GridRegion g = maskRegion(0, 100, 0, 100, 10);
    const QList<QPointF> pts{QPointF(50, 50), QPointF(50, 50)};
    const auto r = computeFootprint(pts, g, 20, nullptr);
    ASSERT_TRUE(r.error.isEmpty());
    EXPECT_EQ(insideCount(r), 4);  // centres (45|55, 45|55) lie within one cell (10) of the sample
}

TEST(RadiusMask, FailuresAndCancellation)
{
    const GridRegion g = maskRegion(0, 100, 0, 100, 10);
    const QList<QPointF> pts{QPointF(10, 10), QPointF(90, 90), QPointF(10, 90)};
    for (double r : {0.0, -5.0, double(INFINITY)}) {
        const auto result = computeFootprint(pts, g, r, nullptr);
        EXPECT_EQ(result.error, QStringLiteral("Invalid survey footprint geometry or search radius."));
        EXPECT_TRUE(result.mask.isEmpty());
    }
    EXPECT_EQ(computeFootprint({}, g, 10, nullptr).error,
              QStringLiteral("Invalid survey footprint geometry or search radius."));
    GridRegion huge = g;
    huge.nx = 50000;
    huge.ny = 50000;
    EXPECT_EQ(computeFootprint(pts, huge, 10, nullptr).error,
              QStringLiteral("Invalid survey footprint geometry or search radius."));
    const auto nonFinite = computeFootprint({QPointF(1, 1), QPointF(2, NAN)}, g, 10, nullptr);
    EXPECT_EQ(nonFinite.error, QStringLiteral("Survey footprint contains non-finite coordinates."));
    EXPECT_TRUE(nonFinite.mask.isEmpty());

    std::atomic_bool cancel{true};
    const auto cancelled = computeFootprint(pts, g, 50, &cancel);
    EXPECT_TRUE(cancelled.error.isEmpty());
    EXPECT_TRUE(cancelled.mask.isEmpty());
}

TEST(RadiusMask, CollinearSamplesNeverTriangulate)
{
    // A line that a triangulation would reject as degenerate still gives a band.
    QList<QPointF> pts;
    for (int i = 0; i < 50; ++i)
        pts.append(QPointF(1000 + i * 10.0, 2000 + i * 5.0));
    const GridRegion g = maskRegion(900, 1600, 1900, 2400, 5);
    const auto r = computeFootprint(pts, g, 20, nullptr);
    ASSERT_TRUE(r.error.isEmpty());
    EXPECT_TRUE(insideAt(r, g, 1245, 2122.5));
    EXPECT_FALSE(insideAt(r, g, 1245, 2200));
}

}  // namespace

// A dense, slightly uneven cloud: its small triangles cover every cell between the samples, in
// whatever order the samples come.
TEST(RadiusMask, SmallTrianglesCoverTheGroundBetweenTheSamples)
{
    const GridRegion g = maskRegion(0, 100, 0, 100, 1);
    QList<QPointF> pts;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            pts.append(QPointF(5 + j * 10 + ((i * 7 + j * 3) % 5) * 0.3, 5 + i * 10 + ((i * 3 + j * 5) % 7) * 0.2));
    std::reverse(pts.begin() + 20, pts.begin() + 70);
    const auto r = computeFootprint(pts, g, 30, nullptr);
    ASSERT_TRUE(r.error.isEmpty());
    // Inside the outermost samples every cell is covered.
    for (double y = 10.5; y < 90; y += 1)
        for (double x = 10.5; x < 90; x += 1)
            ASSERT_TRUE(insideAt(r, g, x, y)) << x << " " << y;
}
