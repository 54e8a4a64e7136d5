/*
 * Tests the axis helpers without a profile window: tick positions and labels for station and
 * amplitude axes, and the padding of axis ranges. Tickers are asked for ticks directly through
 * generate(), so expected labels can be compared as text. The amplitude cases need a laid-out
 * plot, because tick spacing depends on the axis height in pixels.
 */
#include "views/AmplitudeScale.h"
#include "views/ProfileRowSettings.h"
#include "views/widgets/ProfileTickers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Generated {
    QVector<double> ticks;
    QVector<QString> labels;
};

Generated generate(QCPAxisTicker& ticker, const QCPRange& range)
{
    Generated g;
    QVector<double> subTicks;
    ticker.generate(range, QLocale::c(), QLatin1Char('g'), 6, g.ticks, &subTicks, &g.labels);
    return g;
}

}  // namespace

TEST(ProfileTickers, StationLabelsCarryJustTheDecimalsTheStepNeeds)
{
    ui::FixedNumberTicker ticker;
    ticker.setTickCount(4);
    const struct { QCPRange range; QVector<QString> labels; } cases[] = {
        {{0.0, 1.0}, {"0", "0.25", "0.5", "0.75", "1"}},
        {{-0.5, 0.5}, {"-0.5", "-0.25", "0", "0.25", "0.5"}},  // never "-0"
        {{0.0, 4000.0}, {"0", "1000", "2000", "3000", "4000"}},
    };
    for (const auto& c : cases) {
        const Generated g = generate(ticker, c.range);
        EXPECT_EQ(g.labels, c.labels) << c.range.lower << ".." << c.range.upper;
    }
}

TEST(ProfileTickers, AmplitudeAxisThinsByItsPixelHeightAndSurvivesAnyZoom)
{
    QCustomPlot plot;
    plot.resize(400, 300);
    // Gives the axis rectangle its height, which the spacing below divides by.
    plot.replot();
    QCPAxis* axis = plot.yAxis;
    for (const int mode : {int(ProfileScaleLogLinear), int(ProfileScaleLog)}) {
        const auto ticker = makeAmplitudeAxisTicker(axis, mode, 1.0);
        for (const double end : {4.0, 400.0, 1e6}) {
            const Generated g = generate(*ticker, {-end, end});
            ASSERT_GE(g.ticks.size(), 1) << mode << " " << end;
            // The axis units taken by one label's height plus 6 pixels. With end 4, a 14 pixel
            // font and a 250 pixel axis it is 8 * 20 / 250 = 0.64.
            const double spacing = 2 * end * (QFontMetrics(axis->tickLabelFont()).height() + 6) / axis->axisRect()->height();
            for (int i = 0; i < g.ticks.size(); ++i) {
                EXPECT_TRUE(std::isfinite(g.ticks[i]));
                EXPECT_FALSE(g.labels[i].isEmpty());
                if (i > 0) {
                    EXPECT_GE(g.ticks[i] - g.ticks[i - 1], spacing * (1 - 1e-9));
                }
            }
        }
    }
    // A linear axis gets QCustomPlot's own ticker; a null axis is left alone.
    applyAmplitudeTicker(axis, ProfileScaleLinear, 1.0);
    EXPECT_EQ(generate(*axis->ticker(), {0, 10}).labels.first(), "0");
    applyAmplitudeTicker(nullptr, ProfileScaleLog, 1.0);
    applyAmplitudeTicker(axis, ProfileScaleLogLinear, 1.0);
    // With a linear limit of 1, axis value 1 stands for amplitude 1 and each further unit for a
    // decade, so 3 is labelled 100.
    EXPECT_EQ(generate(*axis->ticker(), {-3, 3}).labels.last(), "100");
}

TEST(PaddedAxisRange, WidensEmptyRangesAndKeepsAMinimumPad)
{
    struct Case {
        double lo, hi, widen, share, minPad, lower, upper;
    };
    // The pad is the larger of share times span and minPad: 0..10 gets 0.5, 0..1 gets 0.1 instead
    // of 0.05. The equal pair 1, 1 first becomes 0.5..1.5, and the reversed pair 2, 1 becomes
    // 1..2.
    for (const Case& c : {Case{1, 1, 0.5, 0.1, 0.1, 0.4, 1.6}, Case{0, 10, 1, 0.05, 0.1, -0.5, 10.5},
                          Case{0, 1, 1, 0.05, 0.1, -0.1, 1.1}, Case{2, 1, 1, 0.05, 0.1, 0.9, 2.1}}) {
        const QCPRange r = paddedAxisRange(c.lo, c.hi, c.widen, c.share, c.minPad);
        EXPECT_NEAR(r.lower, c.lower, 1e-12) << c.lo << " " << c.hi;
        EXPECT_NEAR(r.upper, c.upper, 1e-12) << c.lo << " " << c.hi;
    }
}
