/*
 * Feeds small hand-worked inputs to three contour geometry helpers and compares the results with
 * values that can be checked on paper. The helpers take the bounds of a set of paths, the share of
 * one rectangle that another covers, and pixel paths mapped through a record's geotransform. The
 * tests share no state and can run in any order.
 */
#include "gridrecord/ContourSidecar.h"
#include "gridrecord/GridRecord.h"

#include <QtNumeric>

#include <gtest/gtest.h>

namespace {

using Paths = QList<QList<QPointF>>;

TEST(ContourGeometryTest, BoundsSkipNonFinitePoints)
{
    EXPECT_FALSE(grid::contourPathsBounds({}).has_value());
    EXPECT_FALSE(grid::contourPathsBounds({{QPointF(qQNaN(), 1), QPointF(2, qInf())}, {}}).has_value());
    // The point (NaN, 100) is dropped whole, so its finite 100 does not stretch the box, which
    // stays 1 to 3 by 5 to 9.
    const std::optional<QRectF> box = grid::contourPathsBounds({{QPointF(3, 5), QPointF(qQNaN(), 100)}, {QPointF(1, 9)}});
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(*box, QRectF(QPointF(1, 5), QPointF(3, 9)));
    EXPECT_EQ(*grid::contourPathsBounds({{QPointF(4, 4)}}), QRectF(4, 4, 0, 0));
}

TEST(ContourGeometryTest, OverlapIsMeasuredAgainstB)
{
    struct Case {
        const char* name;
        QRectF a;
        QRectF b;
        double expected;
    };
    // The shared area is divided by the area of b: "half of b" is 50 / 100, and "a inside b" is 25
    // / 100, where dividing by a would give 1. A b without area gives 0 instead of a division by
    // zero.
    const Case cases[] = {
        {"equal", QRectF(0, 0, 10, 10), QRectF(0, 0, 10, 10), 1.0},
        {"disjoint", QRectF(0, 0, 10, 10), QRectF(20, 20, 5, 5), 0.0},
        {"half of b", QRectF(0, 0, 10, 10), QRectF(5, 0, 10, 10), 0.5},
        {"a inside b", QRectF(0, 0, 5, 5), QRectF(0, 0, 10, 10), 0.25},
        {"b of zero width", QRectF(0, 0, 10, 10), QRectF(5, 0, 0, 10), 0.0},
        {"b of zero height", QRectF(0, 0, 10, 10), QRectF(0, 5, 10, 0), 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(grid::rectOverlapFraction(c.a, c.b), c.expected) << c.name;
}

TEST(ContourGeometryTest, PixelPathsMapThroughTheGeotransform)
{
    grid::GridRecord record;
    // GDAL order, so x = 100 + 10 * column and y = 500 - 10 * row. The last argument shifts both
    // pixel coordinates first: with 0.5, (2, 3) becomes (2.5, 3.5) and maps to (125, 465).
    record.geoTransform = {100, 10, 0, 500, 0, -10};
    const Paths centre = grid::pixelPathsToMap(record, {{QPointF(0, 0), QPointF(2, 3)}}, 0.5);
    ASSERT_EQ(centre.size(), 1);
    EXPECT_EQ(centre[0], (QList<QPointF>{{105, 495}, {125, 465}}));
    const Paths corner = grid::pixelPathsToMap(record, {{QPointF(0, 0), QPointF(2, 3)}}, 0.0);
    EXPECT_EQ(corner[0][1], QPointF(120, 470));

    // A path left with fewer than two finite points is dropped; the others keep their order.
    const Paths kept = grid::pixelPathsToMap(
        record,
        {{QPointF(1, 1), QPointF(qQNaN(), 0), QPointF(0, qInf())}, {QPointF(1, 1), QPointF(2, 2)}, {QPointF(3, 3)}},
        0.0);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0], (QList<QPointF>{{110, 490}, {120, 480}}));
}

}  // namespace
