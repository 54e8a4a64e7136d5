/*
 * Checks how the points of an XY plot are sorted into colour bins and categories. The tests follow
 * the path of the data: a range is resolved from the values, bins are computed over it, and the
 * bins then split the X and Y lists into groups, optionally in an order sorted by X. Bin -1 marks
 * a point that belongs to no group. The last test covers the legend's row hash, key and cache.
 */
#include "quorrel/XyColouring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorrel;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(XyColouring, BinCountFollowsPointCount)
{
    struct Case {
        qsizetype points;
        bool optimise;
        int bins;
    };
    for (const Case& c : {Case{1000, true, 12}, Case{90000, true, 28}, Case{1000, false, 32},
                          Case{200000, false, 512}, Case{0, true, 12}, Case{-5, false, 32}}) {
        // The count follows the points argument, not the list, which holds a single value here.
        // Zero and negative counts give as many bins as 1000 points do.
        SCOPED_TRACE(c.points);
        EXPECT_EQ(computeXyColourBins({1.0}, c.points, 0, 10, false, c.optimise).count, c.bins);
    }
}

TEST(XyColouring, LinearBinsSendOutOfRangeValuesToTheEnds)
{
    // 1000 points with the optimised count give 12 bins over 0..10.
    QList<double> values(1000, kNaN);
    // The expected bins fit floor(value / 10 * 11), limited to 0..11: 9.99 gives 10.989 and so bin
    // 10, and only 10.0 or more reaches the last bin.
    const QList<std::pair<double, int>> cases{{10.0, 11}, {9.99, 10}, {-5.0, 0}, {0.0, 0}, {20.0, 11}, {kNaN, -1}};
    for (qsizetype i = 0; i < cases.size(); ++i)
        values[i] = cases.at(i).first;
    const XyColourBins bins = computeXyColourBins(values, values.size(), 0, 10, false, true);
    ASSERT_EQ(bins.count, 12);
    ASSERT_EQ(bins.bins.size(), 1000);
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(bins.bins.at(i), cases.at(i).second) << cases.at(i).first;
    EXPECT_EQ(bins.bins.last(), -1);
}

TEST(XyColouring, HistogramStretchSpreadsRanks)
{
    // Ranks 0 to 3 are spread over bins 0 to 11, so rank 1 gives 11 / 3, cut to 3. Spaced by
    // value, 1, 2 and 3 would all share bin 0, because 100 stretches the range.
    const XyColourBins bins = computeXyColourBins({1, 2, 3, 100}, 4, 1, 100, true, true);
    EXPECT_EQ(bins.bins, (QList<int>{0, 3, 7, 11}));
}

TEST(XyColouring, RangeOfEqualValuesAndGivenBounds)
{
    const XyColourRange same = resolveXyColourRange({5, 5, kNaN, 5});
    ASSERT_TRUE(same.valid);
    EXPECT_EQ(same.dataMin, 5.0);
    // The upper end becomes the next double above 5, so the range is not zero wide.
    EXPECT_EQ(same.dataMax, std::nextafter(5.0, 6.0));
    const XyColourBins bins = computeXyColourBins({5, 5, 5}, 3, same.lo, same.hi, false, true);
    EXPECT_EQ(bins.bins, (QList<int>{0, 0, 0}));
    EXPECT_EQ(groupXyPointsByColourBin({1, 2, 3}, {1, 2, 3}, bins.bins, bins.count).positions.size(), 1);

    EXPECT_FALSE(resolveXyColourRange({kNaN}).valid);
    // 3 and 3 count as unset: the data range is used.
    const XyColourRange unset = resolveXyColourRange({1, 9}, 3.0, 3.0);
    EXPECT_EQ(unset.lo, 1.0);
    EXPECT_EQ(unset.hi, 9.0);
    const XyColourRange given = resolveXyColourRange({1, 9}, 2.0, 4.0);
    EXPECT_EQ(given.lo, 2.0);
    EXPECT_EQ(given.hi, 4.0);
    // Given bounds change lo and hi, while dataMax still describes the values.
    EXPECT_EQ(given.dataMax, 9.0);
}

TEST(XyColouring, BinGroupsKeepPointOrderAndSkipUnbinnedPoints)
{
    const XyColourGroups groups = groupXyPointsByColourBin({1, 2, 3, 4}, {5, 6, 7, 8}, {2, -1, 0, 2}, 3);
    // A position is bin / (count - 1), so bins 0 and 2 of 3 lie at 0 and 1. Bin 1 has no points
    // and gets no group.
    EXPECT_EQ(groups.positions, (QList<double>{0.0, 1.0}));
    EXPECT_EQ(groups.xs, (QList<QList<double>>{{3}, {1, 4}}));
    EXPECT_EQ(groups.ys, (QList<QList<double>>{{7}, {5, 8}}));
    EXPECT_TRUE(groupXyPointsByColourBin({1}, {1}, {0}, 0).positions.isEmpty());
}

TEST(XyColouring, KeyOrderSortsByXKeepingTiesInPointOrder)
{
    const QList<double> xs{3.0, -1.0, 3.0, 0.0, -0.0, 1e300, -2.5, 3.0};
    const QList<double> ys{1, 2, 3, 4, 5, 6, 7, 8};
    const XyKeyOrder keyed = xyKeyOrder(xs, ys);
    // -0.0 at index 4 comes before 0.0 at index 3, although the two compare equal. The check on xs
    // can't see that order, but this one and the check on ys can.
    EXPECT_EQ(keyed.order, (QList<int>{6, 1, 4, 3, 0, 2, 7, 5}));
    EXPECT_EQ(keyed.xs, (QList<double>{-2.5, -1.0, -0.0, 0.0, 3.0, 3.0, 3.0, 1e300}));
    EXPECT_EQ(keyed.ys, (QList<double>{7, 2, 5, 4, 1, 3, 8, 6}));

    // Groups taken in key order hold the same points, by X.
    const QList<int> bins{0, 1, 0, 1, 1, 0, 0, 1};
    const XyColourGroups plain = groupXyPointsByColourBin(xs, ys, bins, 2);
    const XyColourGroups ordered = groupXyPointsByColourBin(xs, ys, bins, 2, &keyed);
    EXPECT_EQ(ordered.positions, plain.positions);
    EXPECT_EQ(ordered.xs, (QList<QList<double>>{{-2.5, 3.0, 3.0, 1e300}, {-1.0, -0.0, 0.0, 3.0}}));
    EXPECT_EQ(ordered.ys, (QList<QList<double>>{{7, 1, 3, 6}, {2, 5, 4, 8}}));
    const QStringList labels{"b", "a", "b", "a", "a", "b", "b", "a"};
    const XyCategoryGroups categories = groupXyPointsByCategory(xs, ys, labels, &keyed);
    // Bin 0 holds the points labelled b and bin 1 those labelled a. Categories put a first, so the
    // two groups change places.
    EXPECT_EQ(categories.xs, ordered.xs.mid(1) + ordered.xs.mid(0, 1));
    EXPECT_EQ(categories.ys, ordered.ys.mid(1) + ordered.ys.mid(0, 1));
}

TEST(XyColouring, LargeGroupsKeepThePointOrderAcrossThreads)
{
    // Large enough to be grouped in chunks on several threads.
    constexpr int n = 300007;
    QList<double> xs(n), ys(n);
    QList<int> bins(n);
    for (int i = 0; i < n; ++i) {
        xs[i] = double((i * 7919) % 1009);
        // Y is the point's index, so a swapped, lost or repeated point shows up in the lists.
        ys[i] = double(i);
        bins[i] = (i * 31) % 41 == 0 ? -1 : (i * 13) % 7;
    }
    const XyKeyOrder keyed = xyKeyOrder(xs, ys);
    for (const XyKeyOrder* order : {static_cast<const XyKeyOrder*>(nullptr), &keyed}) {
        // The expected lists are built one point at a time, so they don't depend on how the work
        // is split.
        QList<QList<double>> expectX(7), expectY(7);
        for (int k = 0; k < n; ++k) {
            const int i = order ? order->order.at(k) : k;
            if (bins.at(i) >= 0) {
                expectX[bins.at(i)].append(xs.at(i));
                expectY[bins.at(i)].append(ys.at(i));
            }
        }
        const XyColourGroups groups = groupXyPointsByColourBin(xs, ys, bins, 7, order);
        EXPECT_EQ(groups.xs, expectX);
        EXPECT_EQ(groups.ys, expectY);
    }
}

TEST(XyColouring, CategoriesInCodeUnitOrderAndHashBuckets)
{
    const XyCategoryGroups few = groupXyPointsByCategory({1, 2, 3, 4}, {1, 2, 3, 4},
                                                         {QStringLiteral("b"), QStringLiteral("a"),
                                                          QStringLiteral("(blank)"), QStringLiteral("b")});
    EXPECT_EQ(few.positions, (QList<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(few.xs, (QList<QList<double>>{{3}, {2}, {1, 4}}));

    const XyCategoryGroups one = groupXyPointsByCategory({1, 2}, {1, 2}, {QStringLiteral("x"), QStringLiteral("x")});
    // A lone group sits in the middle, where index / (count - 1) would divide by zero.
    EXPECT_EQ(one.positions, (QList<double>{0.5}));

    QList<double> xs;
    QStringList labels;
    for (int i = 0; i < 10000; ++i) {
        xs.append(i);
        labels.append(QStringLiteral("L%1").arg(i % 300));
    }
    const XyCategoryGroups many = groupXyPointsByCategory(xs, xs, labels);
    // The 300 labels share at most 24 buckets, so positions are multiples of 1/23.
    EXPECT_LE(many.positions.size(), 24);
    EXPECT_GT(many.positions.size(), 12);
    qsizetype total = 0;
    for (const auto& g : many.xs)
        total += g.size();
    EXPECT_EQ(total, 10000);
    for (double p : many.positions)
        EXPECT_NEAR(p * 23.0, std::round(p * 23.0), 1e-9);
}

TEST(XyColouring, LegendKeyAndCache)
{
    EXPECT_EQ(plottedRowsHash({}), 4953163356653287321ULL);
    EXPECT_EQ(plottedRowsHash({0}), 10198626228384133817ULL);
    EXPECT_EQ(colourLegendKey(3, true, false, true, 12, 7), QStringLiteral("c=3|u=1|i=0|h=1|n=12|r=7"));

    ColourLegendCache cache;
    // Eighteen keys, k00 to k17, leave seventeen entries: the first one inserted is gone and the
    // last is kept.
    for (int i = 0; i < 18; ++i)
        cache.insert(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')), {{double(i)}, 0, 1});
    EXPECT_EQ(cache.size(), 17);
    EXPECT_EQ(cache.find(QStringLiteral("k00")), nullptr);
    ASSERT_NE(cache.find(QStringLiteral("k17")), nullptr);
    EXPECT_EQ(cache.find(QStringLiteral("k17"))->sorted, QList<double>{17.0});
}
