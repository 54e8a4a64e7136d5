/*
 * Turns lists of cells into a grey value image and a coverage mask of the same size, then reads
 * single pixels back. Grey holds the value scaled to the given range, while the mask tells a
 * covered pixel of grey 0 from one without data. Unrotated and rotated input take different paths
 * with different image sizes, so both are covered. Positions are turned into pixels through the
 * bounds that the buffers return.
 */
#include "heatmap/HeatmapBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"

using heatmap::HeatmapCell;

namespace {

using core::kNaN;

// Cell i spans width * i to width * (i + 1), so neighbours touch without a gap, and values rise by
// 1 from cell to cell.
QList<HeatmapCell> row(int count, double width, double value = 1.0)
{
    QList<HeatmapCell> cells;
    for (int i = 0; i < count; ++i)
        cells.append({width * (i + 0.5), 0.5, width, 1.0, value + i, false});
    return cells;
}

}  // namespace

TEST(HeatmapBuffers, ImageSizeFollowsNarrowestCellWithinLimits)
{
    struct Case {
        const char* name;
        QList<HeatmapCell> cells;
        int width;
    };
    // 100 cells get 440 pixels, about 4.4 each. At such a rate a million 1-wide cells would need
    // millions of pixels, so the width stops at 4096, while a lone cell still gets 70.
    const Case cases[] = {
        {"100 cells 10 wide over 0..1000", row(100, 10.0), 440},
        {"1-wide cells over 10^6 are capped", {{0.5, 0.5, 1.0, 1.0, 1.0, false}, {1e6 - 0.5, 0.5, 1.0, 1.0, 2.0, false}}, 4096},
        {"one 1-wide cell", row(1, 1.0), 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const heatmap::HeatmapBuffers b = heatmap::buildHeatmapBuffers(c.cells, 0.0, 100.0, 0.0);
        ASSERT_TRUE(b.hasBounds);
        EXPECT_EQ(b.valueImage.width(), c.width);
        EXPECT_EQ(b.valueImage.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(b.coverageMask.format(), QImage::Format_Alpha8);
        EXPECT_EQ(b.coverageMask.size(), b.valueImage.size());
    }
}

TEST(HeatmapBuffers, RotationChoosesPath)
{
    struct Case {
        double rotation;
        double normalised;
        bool rotated;
    };
    // Whole turns in either direction come back to 0 and keep the unrotated path. -90 becomes 270,
    // and NaN counts as no rotation.
    const Case cases[] = {{360.0, 0.0, false}, {-720.0, 0.0, false}, {90.0, 90.0, true}, {-90.0, 270.0, true},
                          {kNaN, 0.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        EXPECT_DOUBLE_EQ(heatmap::normaliseRotation(c.rotation), c.normalised);
        EXPECT_EQ(heatmap::isUnrotated(c.rotation), !c.rotated);
        // One cell 1 x 1: 70 pixels unrotated, four times the supersampling rotated.
        const heatmap::HeatmapBuffers b = heatmap::buildHeatmapBuffers(row(1, 1.0), 0.0, 1.0, c.rotation);
        EXPECT_EQ(b.valueImage.width(), c.rotated ? 281 : 70);
    }
}

TEST(HeatmapBuffers, RotatedCellsAreStrokedWithTheirOwnWidth)
{
    // Turned by 90 degrees, a cell's width runs down the image. A narrow first cell must not
    // thin the wide one after it.
    QList<HeatmapCell> cells = {{0.0, 0.0, 2.0, 40.0, 1.0, false}, {0.0, 100.0, 40.0, 40.0, 1.0, false}};
    const heatmap::HeatmapBuffers b = heatmap::buildHeatmapBuffers(cells, 0.0, 1.0, 90.0);
    ASSERT_TRUE(b.hasBounds);
    // Turned by 90 degrees a cell's width runs down the image: at x = 0 the wide cell covers
    // 40 units of rows, the narrow one 2.
    const int column = int(std::round((0.0 - b.x0) / (b.x1 - b.x0) * (b.valueImage.width() - 1)));
    // Counts the covered pixels down that one column, across both cells.
    int rows = 0;
    for (int r = 0; r < b.coverageMask.height(); ++r)
        rows += qAlpha(b.coverageMask.pixel(column, r)) > 0;
    // The first and last pixel stand for the two bounds, so the scale uses height - 1, as the
    // column above does with the width.
    const double pixelsPerUnit = (b.valueImage.height() - 1) / (b.y1 - b.y0);
    // The two cells cover 40 + 2 = 42 units, and the limits leave room for partly covered edge
    // pixels. Drawing both with the narrow width would give only about 4.
    EXPECT_GT(rows, 38.0 * pixelsPerUnit);
    EXPECT_LT(rows, 46.0 * pixelsPerUnit);

    // Equal widths give the same image as a single shared width.
    QList<HeatmapCell> equal = {{0.0, 0.0, 10.0, 40.0, 1.0, false}, {0.0, 100.0, 10.0, 40.0, 0.5, false}};
    const heatmap::HeatmapBuffers e = heatmap::buildHeatmapBuffers(equal, 0.0, 1.0, 90.0);
    // The expected image is drawn here segment by segment at the same size, so the two can be
    // compared pixel for pixel.
    QImage expected(e.valueImage.size(), QImage::Format_Grayscale8);
    expected.fill(0);
    QImage mask(e.valueImage.size(), QImage::Format_Alpha8);
    mask.fill(0);
    // Maps a position to a pixel. Image rows count downwards while y grows upwards, hence the 1 -
    // for y.
    const auto px = [&](double x, double y) {
        return QPointF((x - e.x0) / (e.x1 - e.x0) * (e.valueImage.width() - 1),
                       (1.0 - (y - e.y0) / (e.y1 - e.y0)) * (e.valueImage.height() - 1));
    };
    // The points 5 above and 5 below zero are one cell width of 10 apart, so their distance in
    // pixels is the stroke width.
    const double stroke = std::hypot(px(0, 5).x() - px(0, -5).x(), px(0, 5).y() - px(0, -5).y());
    // After the quarter turn the height of 40 lies along x, so each segment runs 20 to either side
    // of the centre. The value 0.5 becomes int(127.5 + 0.5) = 128.
    for (const HeatmapCell& c : equal) {
        heatmap::drawCoverageSegment(expected, mask, px(c.x + 20.0, c.y), px(c.x - 20.0, c.y), stroke,
                                     int(c.value * 255 + 0.5));
    }
    EXPECT_EQ(e.valueImage, expected);
}

TEST(HeatmapBuffers, NaNValuesWidenBoundsButStayUncovered)
{
    // The first cell spans 0 to 10 and the NaN-valued one 20 to 30, so the bounds reach 30
    // although nothing is drawn there.
    QList<HeatmapCell> cells = {{5.0, 5.0, 10.0, 10.0, 2.0, false}, {25.0, 5.0, 10.0, 10.0, kNaN, false},
                                {kNaN, 5.0, 10.0, 10.0, 1.0, false}, {5.0, 5.0, 0.0, 10.0, 1.0, false}};
    const heatmap::HeatmapBuffers b = heatmap::buildHeatmapBuffers(cells, 0.0, 4.0, 0.0);
    ASSERT_TRUE(b.hasBounds);
    EXPECT_EQ(b.cells.size(), 2);  // the NaN position and the zero width are dropped
    EXPECT_DOUBLE_EQ(b.x0, 0.0);
    EXPECT_DOUBLE_EQ(b.x1, 30.0);
    const int y = b.valueImage.height() / 2;
    // One sixth and five sixths of 0..30 are x = 5 and x = 25, the centres of the two cells that
    // are kept.
    const int left = b.valueImage.width() / 6;
    const int right = b.valueImage.width() * 5 / 6;
    EXPECT_EQ(qAlpha(b.coverageMask.pixel(left, y)), 255);
    EXPECT_EQ(qGray(b.valueImage.pixel(left, y)), 128);  // 2 of 0..4
    EXPECT_EQ(qAlpha(b.coverageMask.pixel(right, y)), 0);
}

TEST(HeatmapBuffers, DegenerateRangeGivesGreyZeroAndEmptyInputGivesNothing)
{
    // A range of 5..5 has no width to divide by. The values 7, 8 and 9 all become grey 0, yet the
    // mask still marks them as covered.
    const heatmap::HeatmapBuffers b = heatmap::buildHeatmapBuffers(row(3, 10.0, 7.0), 5.0, 5.0, 0.0);
    ASSERT_TRUE(b.hasBounds);
    for (int x = 0; x < b.valueImage.width() - 1; x += 7)
        EXPECT_EQ(qGray(b.valueImage.pixel(x, 1)), 0);
    EXPECT_EQ(qAlpha(b.coverageMask.pixel(1, 1)), 255);

    const heatmap::HeatmapBuffers empty = heatmap::buildHeatmapBuffers(QList<heatmap::HeatmapCell>(), 0.0, 1.0, 0.0);
    EXPECT_FALSE(empty.hasBounds);
    EXPECT_TRUE(empty.valueImage.isNull());
    EXPECT_TRUE(empty.coverageMask.isNull());
    EXPECT_DOUBLE_EQ(empty.valueMax, 1.0);
}

TEST(HeatmapBuffers, SubPixelSliversBetweenCellsAreFilled)
{
    // Centred cells on irregular spacing leave slivers narrower than a pixel between them.
    for (const double gap : {0.02, 0.1, 0.2}) {
        SCOPED_TRACE(gap);
        // The second cell starts at 10 + gap, so the gap is the only uncovered stretch between the
        // bounds.
        const QList<HeatmapCell> cells = {{5.0, 0.5, 10.0, 1.0, 1.0, false}, {15.0 + gap, 0.5, 10.0, 1.0, 1.0, false}};
        const heatmap::HeatmapBuffers b = heatmap::buildHeatmapBuffers(cells, 0.0, 1.0, 0.0);
        ASSERT_TRUE(b.hasBounds);
        // A precondition of the case: the sliver must be narrower than one pixel at this image
        // size, or it would be a real gap.
        ASSERT_LT(gap * (b.valueImage.width() - 1) / (b.x1 - b.x0), 1.0);
        const int row = b.valueImage.height() / 2;
        for (int x = 0; x < b.coverageMask.width() - 1; ++x)
            EXPECT_EQ(qAlpha(b.coverageMask.pixel(x, row)), 255) << "column " << x;
    }
}
