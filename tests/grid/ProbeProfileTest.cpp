/*
 * Checks the calculations behind a profile sampled along a line over grids, mostly as tables of
 * inputs and expected numbers. They follow the data's path: a line's length and the points along
 * it, the sampling step and sample count, the smooth curve drawn between samples, the lookup of a
 * sample under the pointer, the CSV text and the axis ticks. Much of the weight is on the edges:
 * NaN samples, repeated points, zero lengths, null outputs and values outside their range.
 */
#include "grid/ProbeProfile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double nan = std::nan("");

TEST(ProbeInterpolation, NaturalSplineThroughAPeakIsSymmetric)
{
    QList<double> xs, ys;
    grid::interpolateProbeSeries({0, 1, 2}, {0, 1, 0}, false, &xs, &ys);
    // Each interval is split into 8 parts, so 3 samples give 2 * 8 + 1 = 17 points and sample k
    // sits at index 8k. Index 8 is thus the peak itself, and index i mirrors 16 - i.
    ASSERT_EQ(xs.size(), 17);
    EXPECT_DOUBLE_EQ(xs[8], 1.0);
    EXPECT_DOUBLE_EQ(ys[8], 1.0);
    for (int i = 0; i < 17; ++i) {
        EXPECT_LE(ys[i], 1.0 + 1e-12);
        EXPECT_NEAR(ys[i], ys[16 - i], 1e-12) << i;
        EXPECT_NEAR(xs[i], 2.0 - xs[16 - i], 1e-12) << i;
    }
}

TEST(ProbeInterpolation, NonFiniteSamplesSplitAndLoneSamplesVanish)
{
    QList<double> xs, ys, outX, outY;
    for (int i = 0; i < 10; ++i) {
        xs << i;
        ys << std::sin(i);
    }
    ys[4] = nan;
    grid::interpolateProbeSeries(xs, ys, true, &outX, &outY);
    // 4 samples then 5 samples, one NaN between them.
    ASSERT_EQ(outX.size(), (1 + 3 * 8) + 1 + (1 + 4 * 8));
    // Samples 0 to 3 fill indices 0 to 24, so the separator is at 25 and the second run starts at
    // 26. NaN is not equal to itself, hence isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(outX[25]) && std::isnan(outY[25]));
    EXPECT_DOUBLE_EQ(outX[26], 5.0);

    grid::interpolateProbeSeries({0, 1, 2, 3, 4}, {1, 2, nan, 3, nan}, false, &outX, &outY);
    // A run of two samples is passed on without subdivision. The dropped sample must not leave a
    // NaN separator behind either, and the results of the previous call must be gone from the
    // lists.
    EXPECT_EQ(outX, (QList<double>{0, 1})) << "the lone sample at 3 is dropped";

    // A distance that goes back starts a new run.
    grid::interpolateProbeSeries({0, 1, 1, 2}, {0, 1, 2, 3}, false, &outX, &outY);
    // A repeated distance is already enough to split, which avoids an interval of zero width. The
    // runs (0, 1) and (1, 2) have two samples each, with one separator between them at index 2.
    EXPECT_EQ(outX.size(), 2 + 1 + 2);
    EXPECT_EQ(outY.mid(3), (QList<double>{2, 3}));
}

TEST(ProbeInterpolation, MonotoneCurveNeverOvershoots)
{
    QList<double> xs, ys;
    grid::interpolateProbeSeries({0, 1, 2, 3}, {0, 1, 1, 2}, true, &xs, &ys);
    ASSERT_EQ(xs.size(), 25);
    for (int i = 1; i < ys.size(); ++i)
        EXPECT_GE(ys[i], ys[i - 1] - 1e-12) << i;
    // Indices 8 to 16 span the interval from x = 1 to x = 2, where both samples are 1.
    for (int i = 8; i <= 16; ++i)
        EXPECT_DOUBLE_EQ(ys[i], 1.0) << "flat stretch stays flat at " << i;

    // The natural spline does overshoot here: the flag matters.
    grid::interpolateProbeSeries({0, 1, 2, 3}, {0, 1, 1, 2}, false, &xs, &ys);
    // The natural spline has second derivatives of -2 at x = 1 and 2 at x = 2, so it bulges above
    // 1 in the first half of the flat stretch. At index 10, where x = 1.25, it reaches 1.03125.
    EXPECT_GT(*std::max_element(ys.begin() + 8, ys.begin() + 16), 1.0);
}

TEST(ProbeInterpolation, DegenerateInputs)
{
    // The 99s are leftovers that the call has to replace, not append to.
    QList<double> xs{99}, ys{99};
    grid::interpolateProbeSeries({0, 10}, {1, 3}, true, &xs, &ys);
    EXPECT_EQ(xs, (QList<double>{0, 10}));
    EXPECT_EQ(ys, (QList<double>{1, 3}));
    grid::interpolateProbeSeries({0, 1, 2}, {nan, 1, nan}, true, &xs, &ys);
    EXPECT_TRUE(xs.isEmpty() && ys.isEmpty());
    // Lists of different lengths give an empty result instead of a curve through the part they
    // share.
    grid::interpolateProbeSeries({0, 1}, {1}, true, &xs, &ys);
    EXPECT_TRUE(xs.isEmpty());
    grid::interpolateProbeSeries({0, 1}, {1, 2}, true, nullptr, &ys);  // no crash
    // Subdivisions below two are raised to two.
    xs.clear();
    ys.clear();
    grid::monotoneCubicCurve({0, 1, 2}, {0, 1, 2}, &xs, &ys, 0);
    EXPECT_EQ(xs, (QList<double>{0, 0.5, 1, 1.5, 2}));
}

TEST(ProbeSettings, ThicknessSpacingAndStoredMode)
{
    // Finite values are held between 0.2 and 12. Infinity is not treated as a very large width:
    // like NaN, it gives the default of 1.5.
    const struct {
        double in, out;
    } thickness[] = {{50, 12}, {0.05, 0.2}, {nan, 1.5}, {INFINITY, 1.5}, {3.3, 3.3}};
    for (const auto& c : thickness)
        EXPECT_DOUBLE_EQ(grid::clampProbeLineThickness(c.in), c.out) << c.in;
    // Zero, negative and NaN values take the fallback, and the lower limit of 1e-6 comes after
    // that. A fallback of 0 is therefore raised as well, so the spacing stays positive.
    const struct {
        double value, fallback, out;
    } spacing[] = {{0, 4, 4}, {-3, 4, 4}, {nan, 4, 4}, {1e-9, 4, 1e-6}, {2.5, 4, 2.5}, {0, 0, 1e-6}};
    for (const auto& c : spacing)
        EXPECT_DOUBLE_EQ(grid::sanitiseProbeSpacing(c.value, c.fallback), c.out) << c.value;
    // A stored number outside the known modes becomes 4, whether it is too large or negative.
    const int modes[][2] = {{0, 0}, {3, 3}, {4, 4}, {7, 4}, {-1, 4}};
    for (const auto& m : modes)
        EXPECT_EQ(grid::probeInterpolationModeFromStored(m[0]), m[1]);
}

TEST(ProbeLine, LengthAndPointsAlongIt)
{
    // The legs measure 50, 0 and 40. The repeated node makes a leg of zero length that must not
    // disturb the search: distance 50 falls right on it, and 70 lies 20 into the last leg, at (30,
    // 20).
    const QList<QPointF> nodes{{0, 0}, {30, 40}, {30, 40}, {30, 0}};
    EXPECT_DOUBLE_EQ(grid::probeLineLength(nodes), 90.0);
    const struct {
        double d;
        QPointF p;
    } cases[] = {{-5, {0, 0}}, {25, {15, 20}}, {50, {30, 40}}, {70, {30, 20}}, {500, {30, 0}}};
    for (const auto& c : cases) {
        QPointF p;
        ASSERT_TRUE(grid::pointAtProbeDistance(nodes, c.d, &p)) << c.d;
        EXPECT_NEAR(p.x(), c.p.x(), 1e-9) << c.d;
        EXPECT_NEAR(p.y(), c.p.y(), 1e-9) << c.d;
    }
    QPointF p;
    // A line without length has no direction to walk along, so even distance 0 is refused.
    EXPECT_FALSE(grid::pointAtProbeDistance({{5, 5}, {5, 5}}, 0, &p));
    EXPECT_FALSE(grid::pointAtProbeDistance({{5, 5}}, 0, &p));
    EXPECT_FALSE(grid::pointAtProbeDistance(nodes, 1, nullptr));
    EXPECT_EQ(grid::probeLineLength({{5, 5}, {5, 5}}), 0.0);
}

TEST(ProbeSampling, StepsAndSampleCounts)
{
    // 1000 m over 25 m cells in Minimum: 41 samples at 25 m.
    grid::ProbeSteps steps = grid::computeProbeSteps({25.0}, 1000.0);
    EXPECT_DOUBLE_EQ(steps.minStep, 25.0);
    double step = grid::probeSeriesStep(grid::ProbeSamplingMinimum, 1.0, steps.gridSteps[0], steps.minStep);
    // 1000 / 25 is 40 intervals, and one more sample closes the line, so indices run from 0 to 40
    // and the last one lands on the end.
    ASSERT_EQ(grid::probeSampleCount(1000.0, step), 41);
    EXPECT_DOUBLE_EQ(grid::probeSampleDistance(1, 41, 1000.0), 25.0);
    EXPECT_DOUBLE_EQ(grid::probeSampleDistance(40, 41, 1000.0), 1000.0);

    // Cells of 0.01 m: the step is L / 2000.
    steps = grid::computeProbeSteps({0.01, nan}, 1000.0);
    EXPECT_DOUBLE_EQ(steps.gridSteps[0], 0.5);
    EXPECT_DOUBLE_EQ(steps.gridSteps[1], 5.0) << "a grid without cell sizes samples at L / 200";
    EXPECT_EQ(grid::probeSampleCount(1000.0, steps.minStep), 2001);

    // 100 km in Set at 1 m is capped.
    steps = grid::computeProbeSteps({1.0}, 100000.0);
    // Set mode uses the requested 1 m, not the grid's step, which is raised to L / 2000 = 50 m
    // here.
    step = grid::probeSeriesStep(grid::ProbeSamplingSet, 1.0, steps.gridSteps[0], steps.minStep);
    const int count = grid::probeSampleCount(100000.0, step);
    EXPECT_EQ(count, 5000);
    // A step of 1 m would need 100001 samples. After the cap, the 5000 samples are spread over the
    // full length, 100000 / 4999 = 20.004 m apart, so the profile still reaches the end of the
    // line.
    EXPECT_NEAR(grid::probeSampleDistance(1, count, 100000.0), 20.004, 1e-3);
    // A step longer than the line still yields a sample at both ends.
    EXPECT_EQ(grid::probeSampleCount(1.0, 1e9), 2);

    // Individual shows the median step.
    steps = grid::computeProbeSteps({40, 10, 20}, 1000.0);
    EXPECT_DOUBLE_EQ(grid::probeSpacingForMode(grid::ProbeSamplingIndividual, 1.0, steps), 20.0);
    EXPECT_DOUBLE_EQ(grid::probeSpacingForMode(grid::ProbeSamplingMinimum, 1.0, steps), 10.0);
    EXPECT_DOUBLE_EQ(grid::probeSpacingForMode(grid::ProbeSamplingSet, 3.0, steps), 3.0);
    // A spacing that is not positive falls back to the smallest step, as NaN does in the last
    // check below.
    EXPECT_DOUBLE_EQ(grid::probeSpacingForMode(grid::ProbeSamplingSet, -3.0, steps), 10.0);
    steps = grid::computeProbeSteps({10, 40}, 1000.0);
    // With an even number of grids the upper of the two middle steps is taken, 40 here, not their
    // mean of 25.
    EXPECT_DOUBLE_EQ(grid::probeSpacingForMode(grid::ProbeSamplingIndividual, 1.0, steps), 40.0);
    EXPECT_DOUBLE_EQ(grid::probeSeriesStep(grid::ProbeSamplingIndividual, 1.0, 40.0, 10.0), 40.0);
    EXPECT_DOUBLE_EQ(grid::probeSeriesStep(grid::ProbeSamplingSet, nan, 40.0, 10.0), 10.0);
}

TEST(ProbeSampling, NearestSampleToAHoverDistance)
{
    const QList<double> distances{0, 10, 20, 30};
    const struct {
        double d;
        qsizetype index;
    } cases[] = {{-4, 0}, {0, 0}, {4, 0}, {5, 0}, {5.01, 1}, {15, 1}, {29, 3}, {30, 3}, {99, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(grid::probeNearestSampleIndex(distances, c.d), c.index) << c.d;
    EXPECT_EQ(grid::probeNearestSampleIndex({}, 1.0), -1);
}

TEST(ProbeProfileCsv, HeaderRowsAndSparseIndividualFields)
{
    const QList<QPointF> line{{1000, 2000}, {1030, 2000}};
    const QList<grid::ProbeCsvSeries> series{
        {QStringLiteral("fine"), {0, 10, 20, 30}, {1, 2, nan, 4}},
        {QStringLiteral("say \"coarse\""), {0, 15, 30}, {0.5, 1e-5, 12345678901.0}},
    };
    // The rows are the sorted union of both series' distances: 0, 10, 15, 20 and 30. A field is
    // empty when the series has no sample at that distance, as for the second at 10, and also when
    // its sample is NaN, as for the first at 20. Quotes inside a name are doubled.
    EXPECT_EQ(grid::probeProfileCsvText(line, series, true),
              QStringLiteral("distance_m,easting,northing,\"fine\",\"say \"\"coarse\"\"\"\n"
                             "0,1000,2000,1,0.5\n"
                             "10,1010,2000,2,\n"
                             "15,1015,2000,,1e-05\n"
                             "20,1020,2000,,\n"
                             "30,1030,2000,4,1.23456789e+10\n"));
    // Other modes use the first series' distances and the next sample of the others.
    EXPECT_EQ(grid::probeProfileCsvText({}, series.mid(0, 1), false),
              QStringLiteral("distance_m,easting,northing,\"fine\"\n0,,,1\n10,,,2\n20,,,\n30,,,4\n"));
}

TEST(ProbeDistanceAxis, TicksAlongAStraightLine)
{
    // The line runs due east for 1040 units, so a distance added to 500000 is the easting. In each
    // case both ends of the view get a tick even when they are off the round step, as 380 is.
    const QList<QPointF> nodes{{500000, 7000000}, {501040, 7000000}};
    const struct {
        double lower, upper;
        QList<double> ticks;
    } cases[] = {
        {0, 1000, {0, 200, 400, 600, 800, 1000}},
        {100, 380, {100, 200, 300, 380}},
        {0, 1040, {0, 500, 740, 1040}},
        {0, 390, {0, 100, 200, 300, 390}},
        {-50, 5000, {0, 500, 740, 1040}},  // clamped to the line
        {300, 300, {0, 500, 740, 1040}},   // an empty view shows the whole line
    };
    for (const auto& c : cases) {
        const grid::ProbeDistanceTicks t = grid::computeProbeDistanceTicks(nodes, c.lower, c.upper);
        EXPECT_EQ(t.distances, c.ticks) << c.lower << ".." << c.upper;
        EXPECT_EQ(t.eastDecimals, 0);
    }
    const grid::ProbeDistanceTicks t = grid::computeProbeDistanceTicks(nodes, 0, 1000);
    // Tick 1 lies at distance 200, which gives the easting 500000 + 200.
    EXPECT_EQ(t.label(1), QStringLiteral("500200 E\n7000000 N"));
    EXPECT_FALSE(grid::computeProbeDistanceTicks({{1, 1}, {1, 1}}, 0, 10).valid());
}

TEST(ProbeDistanceAxis, DecimalsFollowTheTickSpacing)
{
    const QList<QPointF> nodes{{100, 200}, {100.25, 200}};
    const grid::ProbeDistanceTicks t = grid::computeProbeDistanceTicks(nodes, 0, 0.25);
    ASSERT_TRUE(t.valid());
    EXPECT_NEAR(t.distances[1] - t.distances[0], 0.05, 1e-12);
    // Steps of 0.05 need two decimals to tell neighbouring eastings apart. The northing does not
    // change along this line, so it gets none; the decimals are chosen for each axis by itself.
    EXPECT_EQ(t.eastDecimals, 2);
    EXPECT_EQ(t.northDecimals, 0);
    EXPECT_EQ(t.label(1), QStringLiteral("100.05 E\n200 N"));
}

}  // namespace
