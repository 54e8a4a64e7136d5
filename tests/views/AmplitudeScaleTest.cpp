/*
 * Checks the amplitude axis from end to end: amplitudes are mapped to axis positions and back,
 * ticks are chosen for a stretch of the axis, thinned to a minimum spacing and labelled with the
 * amplitudes they stand for. A tick is just an axis position until a mode and a limit turn it into
 * an amplitude, so both must be the same when ticks are made and when they are labelled.
 */
#include "views/AmplitudeScale.h"
#include "views/ProfileRowSettings.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The C locale pins the decimal point and exponent format, so the expected strings hold on any
// machine.
QStringList labels(const QVector<double>& ticks, int mode, double limit)
{
    QStringList out;
    for (const double t : ticks)
        out.append(amplitudeTickLabel(t, mode, limit, QLocale::c()));
    return out;
}

}  // namespace

TEST(AmplitudeScale, AmplitudesMapToAxisValues)
{
    // In log-linear mode values up to the limit are divided by it, and larger ones become 1 +
    // log10(|v| / limit) with the sign put back: -10 at limit 1 gives -(1 + 1) = -2. The log rows
    // follow sign * log10(1 + |v|), so 9 gives log10(10) = 1.
    const struct { double value; int mode; double limit; double axis; } cases[] = {
        {1, ProfileScaleLogLinear, 1, 1}, {10, ProfileScaleLogLinear, 1, 2}, {100, ProfileScaleLogLinear, 1, 3},
        {-10, ProfileScaleLogLinear, 1, -2}, {0.5, ProfileScaleLogLinear, 1, 0.5},
        {1e6, ProfileScaleLogLinear, 1e7, 1},  // the threshold is held to 1e6
        {9, ProfileScaleLog, 1, 1}, {-99, ProfileScaleLog, 1, -2},
        {42, ProfileScaleLinear, 1, 42}, {2, ProfileScaleLogLinear, 0.0, 1.0 + std::log10(2.0)},  // a limit of 0 counts as 1
    };
    for (const auto& c : cases)
        EXPECT_NEAR(amplitudeToAxis(c.value, c.mode, c.limit), c.axis, 1e-12) << c.value << " " << c.mode;
    EXPECT_TRUE(std::isnan(amplitudeToAxis(kNaN, ProfileScaleLinear, 1)));
    EXPECT_TRUE(std::isnan(amplitudeToAxis(INFINITY, ProfileScaleLogLinear, 1)));
    EXPECT_NEAR(axisToAmplitude(1, ProfileScaleLog, 1), 9, 1e-12);
    EXPECT_NEAR(axisToAmplitude(-3, ProfileScaleLogLinear, 1), -100, 1e-9);
}

TEST(AmplitudeScale, LinearRegionTicksCarryAmplitudeLabels)
{
    // Quarter steps on the axis times the limit give the labels: 0.75 * 2 reads as 1.5.
    const auto ticks = amplitudeTickValues(-0.8, 0.8, ProfileScaleLogLinear, 2);
    EXPECT_EQ(ticks, (QVector<double>{-0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75}));
    EXPECT_EQ(labels(ticks, ProfileScaleLogLinear, 2), (QStringList{"-1.5", "-1", "-0.5", "0", "0.5", "1", "1.5"}));

    // 1..3 merges the linear region's 1 with the decade 1.
    const auto decades = amplitudeTickValues(1, 3, ProfileScaleLogLinear, 1);
    EXPECT_EQ(labels(decades, ProfileScaleLogLinear, 1), (QStringList{"1", "2", "5", "10", "20", "50", "100"}));
    // The limit 1e7 keeps its own linear-region candidates at multiples of 2.5e6.
    const QStringList big = labels(amplitudeTickValues(-1.5, 1.5, ProfileScaleLogLinear, 1e7), ProfileScaleLogLinear, 1e7);
    // With the threshold held to 1e6, 2.5e6 sits at 1 + log10(2.5), about 1.4, which is inside the
    // range that ends at 1.5.
    EXPECT_TRUE(big.contains("2.5e+06")) << big.join(QLatin1Char(32)).toStdString();
}

TEST(AmplitudeScale, DegenerateRangesGiveNoTicks)
{
    EXPECT_TRUE(amplitudeTickValues(1, 1, ProfileScaleLogLinear, 1).isEmpty());
    EXPECT_TRUE(amplitudeTickValues(kNaN, 1, ProfileScaleLog, 1).isEmpty());
    EXPECT_TRUE(amplitudeTickValues(0, INFINITY, ProfileScaleLog, 1).isEmpty());
    EXPECT_EQ(amplitudeTickValues(3, 1, ProfileScaleLogLinear, 1), amplitudeTickValues(1, 3, ProfileScaleLogLinear, 1));
    // Linear mode gives no ticks even for a sound range, so an empty result does not by itself
    // mean bad limits.
    EXPECT_TRUE(amplitudeTickValues(0, 10, ProfileScaleLinear, 1).isEmpty());
}

TEST(AmplitudeScale, LabelsUseExponentsOutsideTheReadableBand)
{
    // 0.01 still prints plainly, while 0.005 and 1e4 already take an exponent. Four significant
    // digits remain, so 123456 becomes 1.235e+05, and 1e-13 counts as zero.
    const struct { double amplitude; QString text; } cases[] = {
        {1e4, "1e+04"}, {0.01, "0.01"}, {0.005, "5e-03"}, {2.5e6, "2.5e+06"}, {-0.0025, "-2.5e-03"}, {2e5, "2e+05"}, {0, "0"}, {1e-13, "0"}, {-250, "-250"}, {123456, "1.235e+05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(amplitudeTickLabel(c.amplitude, ProfileScaleLinear, 1, QLocale::c()), c.text) << c.amplitude;
    EXPECT_EQ(amplitudeTickLabel(kNaN, ProfileScaleLog, 1, QLocale::c()), "");
}

TEST(AmplitudeScale, FarZoomKeepsFiniteTicks)
{
    // Past about 310 axis units the amplitude is infinite; the ticks must neither vanish nor
    // come from an undefined conversion.
    for (const int mode : {int(ProfileScaleLogLinear), int(ProfileScaleLog)}) {
        for (const double end : {400.0, 1e6}) {
            const auto ticks = amplitudeTickValues(-end, end, mode, 1);
            ASSERT_GE(ticks.size(), 3) << mode << " " << end;
            for (const double t : ticks)
                EXPECT_TRUE(std::isfinite(t) && std::abs(t) <= end);
            // The range is 2 * end wide, so a spacing of end / 5 leaves room for at most eleven
            // ticks.
            const auto thinned = thinTicksBySpacing(ticks, end / 5);
            EXPECT_FALSE(thinned.isEmpty());
            EXPECT_LT(thinned.size(), ticks.size());
            EXPECT_TRUE(thinned.contains(0.0));
        }
    }
}

TEST(AmplitudeScale, ThinningKeepsTicksNearestZero)
{
    // Zero is kept first, 0.5 is closer to it than 0.9 and goes, then 1 and 3 each clear the last
    // kept tick. The result stays in ascending order.
    EXPECT_EQ(thinTicksBySpacing({-3, -1, -0.5, 0, 0.5, 1, 3}, 0.9), (QVector<double>{-3, -1, 0, 1, 3}));
    EXPECT_EQ(thinTicksBySpacing({}, 1), (QVector<double>{}));
}
