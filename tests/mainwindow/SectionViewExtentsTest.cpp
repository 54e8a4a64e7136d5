/*
 * Checks the arithmetic behind the section views: which lines fill the visible slots, how view
 * rectangles are compared, remembered, united and stretched, and how station ranges are matched
 * between plots. The functions work on plain values and keep no state of their own. The history
 * list belongs to the caller and is changed in place. Unusable input, such as a plot without
 * width, gives either no result or the input unchanged.
 */
#include "core/Line.h"
#include "mainwindow/SectionSlotPlan.h"
#include "mainwindow/SectionViewExtents.h"

#include <gtest/gtest.h>

using namespace mainwindow;

TEST(SectionSlotPlan, WantedLinesFollowTheActiveEntry)
{
    const QList<int> entries = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The result has one position for each requested section, and those past the last entry are
    // filled with -1.
    EXPECT_EQ(wantedSectionLines(8, 3, entries, 10), (QList<int>{8, 9, -1}));
    EXPECT_EQ(wantedSectionLines(0, 3, entries, 10), (QList<int>{0, 1, 2}));
    // An entry outside the dataset leaves its position empty.
    EXPECT_EQ(wantedSectionLines(0, 3, {0, 12, 2}, 10), (QList<int>{0, -1, 2}));
    // A line named twice is shown once, at its first position.
    EXPECT_EQ(wantedSectionLines(0, 3, {4, 4, 5}, 10), (QList<int>{4, -1, 5}));
    EXPECT_EQ(clampSelectorEntry(12, 10), 9);
    EXPECT_EQ(clampSelectorEntry(-3, 10), 0);
    // With no entries at all the result is 0, which is not a valid index, so a caller still has to
    // check for an empty list.
    EXPECT_EQ(clampSelectorEntry(5, 0), 0);
    EXPECT_EQ(clampSectionCount(0), 1);
    EXPECT_EQ(clampSectionCount(25), 20);
}

TEST(SectionViewExtents, NearlyEqualAndHistory)
{
    const QRectF a(0, 2, 3, 4);
    EXPECT_TRUE(viewRectsNearlyEqual(a, QRectF(5e-7, 2 + 5e-7, 3 + 5e-7, 4 + 5e-7)));
    // The tolerance is exclusive: 5e-7 on each number passes, a difference of 1e-6 does not.
    EXPECT_FALSE(viewRectsNearlyEqual(a, QRectF(1e-6, 2, 3, 4)));

    QList<QRectF> history;
    for (int i = 0; i < 7; ++i)
        pushSectionViewHistory(history, QRectF(i, 0, 10, 10));
    pushSectionViewHistory(history, QRectF(6, 0, 10, 10));  // equal to the newest
    pushSectionViewHistory(history, QRectF(0, 0, 0, 10));   // no area
    // Seven views were pushed and only the newest five stay, with left edges 2 to 6. If the repeat
    // or the empty rectangle had been taken, the oldest would now start at 3.
    ASSERT_EQ(history.size(), 5);
    EXPECT_EQ(history.first().left(), 2);
    EXPECT_EQ(history.last().left(), 6);
}

TEST(SectionViewExtents, BoundsUnionSkipsUnusableRectangles)
{
    EXPECT_FALSE(unitedSectionBounds({}));
    EXPECT_FALSE(unitedSectionBounds({QRectF(0, 0, 0, 5), std::nullopt}));
    // The first two span 0 to 30 across and -5 to 5 in height. The third has no area and is
    // skipped.
    const auto united = unitedSectionBounds({QRectF(0, 0, 10, 5), QRectF(20, -5, 10, 5), QRectF(5, 5, 0, 0)});
    ASSERT_TRUE(united);
    EXPECT_EQ(*united, QRectF(0, -5, 30, 10));
}

TEST(SectionViewExtents, ExaggerationKeepsTheBottomEdge)
{
    const QRectF view(1000, -200, 800, 400);  // RL -200 to 200
    // The plot shows one station unit per pixel. An exaggeration of 2 needs half an RL unit per
    // pixel, and 400 pixels then cover 200. The bottom of the rectangle is the largest RL, so that
    // stays at 200 and the top moves from -200 to 0.
    const auto twice = exaggeratedViewRect(view, 800, 400, 2.0);
    ASSERT_TRUE(twice);
    EXPECT_DOUBLE_EQ(twice->bottom(), 200.0);
    EXPECT_DOUBLE_EQ(twice->width(), 800.0);
    EXPECT_DOUBLE_EQ(twice->height(), 200.0);
    EXPECT_FALSE(exaggeratedViewRect(QRectF(), 800, 400, 2.0));
    EXPECT_FALSE(exaggeratedViewRect(view, 0, 400, 2.0));
}

TEST(SectionViewExtents, StationRangesLineUpOnScreen)
{
    // An 800 px reference showing 1000 to 1800; a target 50 px further right and 700 px wide.
    const auto range = stationRangeForPlotArea(QRect(100, 0, 800, 10), 1000, 1800, QRect(150, 0, 700, 10));
    // The reference shows one unit per pixel. Its left edge is at pixel 100, so pixel 150 stands
    // for 1050 and pixel 850 for 1750.
    EXPECT_DOUBLE_EQ(range.first, 1050.0);
    EXPECT_DOUBLE_EQ(range.second, 1750.0);
    // A reference without width has no scale to carry over, so the range comes back as it was
    // given.
    const auto degenerate = stationRangeForPlotArea(QRect(100, 0, 0, 10), 1000, 1800, QRect(150, 0, 700, 10));
    EXPECT_EQ(degenerate, std::make_pair(1000.0, 1800.0));

    // Fitting a section centres it under the span shared with the profile.
    const QRectF data(0, 0, 1000, 100);
    const QRectF fitted = fitDataRectToPlot(data, 0, 1000, 500, 1.0, {QRect(100, 0, 800, 100)});
    EXPECT_NEAR(fitted.width(), 1250.0, 1e-9);  // 0.8 px per station
    // The shared span is centred on pixel 500, which lies 500 / 0.8 = 625 units from the left
    // edge. The middle of the data, 500, must fall there, so the left edge is at -125.
    EXPECT_NEAR(fitted.left() + (500.0 - 0.0) / 0.8, 500.0, 1e-9);
    EXPECT_EQ(fitDataRectToPlot(data, 0, 0, 500, 1.0), data);
}

TEST(SectionViewExtents, ViewedRangesCutEachLineToItsWindow)
{
    core::Line line;
    for (int i = 0; i < 5; ++i) {
        core::Station s;
        s.station = 100.0 * i;
        // Each station has its own easting, so the eastings in the result name the stations that
        // were kept.
        s.easting = 1000.0 + i;
        s.northing = 2000.0;
        line.stations.append(s);
    }
    struct Case {
        double from, to;
        std::optional<std::pair<double, double>> own;
        QList<double> eastings;
    };
    // The ends go to the nearest station: 120 to 100 and 290 to 300, which gives three stations.
    // Both 160 and 180 go to 200, so one is left. In the last case 410 lies past the end and stops
    // at 400.
    const Case cases[] = {
        {120, 290, std::nullopt, {1001, 1002, 1003}},
        {-500, -10, std::nullopt, {}},             // entirely left of the line
        {160, 180, std::nullopt, {1002}},          // narrower than the spacing: one station
        {0, 400, std::make_pair(300.0, 410.0), {1003, 1004}},  // the slot's own view wins
    };
    for (const Case& c : cases) {
        const auto ranges = collectViewedRanges({ViewedRangeInput{&line, c.own}}, c.from, c.to);
        QList<double> eastings;
        // The pieces are joined before the comparison, so the number of polylines is not checked.
        for (const auto& polyline : ranges) {
            for (const QPointF& p : polyline)
                eastings.append(p.x());
        }
        EXPECT_EQ(eastings, c.eastings) << c.from << " " << c.to;
    }
}
