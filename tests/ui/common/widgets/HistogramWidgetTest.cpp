/*
 * Tests the histogram from its numbers to its pointer handling: binning, the marked range,
 * percentiles, the focus view, dragging and the label texts. HistogramTest shows a widget of fixed
 * size, feeds it samples and turns values into pixels, so a drag can be written in data units and
 * its result compared with a tolerance of about one pixel. A feed resets both the marked range and
 * the focus view, so focus has to be switched on after it. The spies tell rangeAdjusting, sent
 * during a drag, from rangeAdjustFinished, sent when a drag ends in a changed range. The
 * screenshot tests save pictures under fixed palettes.
 */
#include "ui/common/widgets/HistogramWidget.h"

#include "ui/common/LutPalettes.h"

#include "common/Screenshot.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include "core/Nan.h"

using ui::HistogramWidget;

namespace {

using core::kNaN;
using core::kInf;

// Fixed colours keep the screenshots independent of the desktop's theme.
QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(242, 244, 247));
    p.setColor(QPalette::Base, QColor(255, 255, 255));
    p.setColor(QPalette::Text, QColor(30, 33, 38));
    p.setColor(QPalette::WindowText, QColor(30, 33, 38));
    p.setColor(QPalette::Highlight, QColor(0, 102, 204));
    return p;
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(34, 37, 42));
    p.setColor(QPalette::Base, QColor(24, 26, 30));
    p.setColor(QPalette::Text, QColor(230, 234, 240));
    p.setColor(QPalette::WindowText, QColor(230, 234, 240));
    p.setColor(QPalette::Highlight, QColor(88, 155, 255));
    return p;
}

// Log-normal values like a CDI conductivity field (mS/m), with a few gaps.
QList<double> logNormalValues(int count, double nanShare = 0.0)
{
    // The fixed seed gives the same values on each run with the same standard library.
    std::mt19937 rng(1234);
    // The first parameter is the mean of the logarithm, so the values have their median at 40.
    std::lognormal_distribution<double> dist(std::log(40.0), 0.4);
    // Draws from 0 up to but not including 1, so a share of 0 yields no gaps, and 0.01 turns about
    // 500 of 50,000 values into NaN.
    std::uniform_real_distribution<double> gap(0.0, 1.0);
    QList<double> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values.append(gap(rng) < nanShare ? kNaN : dist(rng));
    return values;
}

// A shown widget of the screenshot size, with helpers to point at values.
class HistogramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pixel arithmetic in the tests depends on this size; at 400 wide the plot is 384
        // pixels across.
        widget.resize(400, 200);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }

    // Leaving out low and high marks the whole data range.
    void feed(const QList<double>& values, std::optional<double> low = std::nullopt,
              std::optional<double> high = std::nullopt)
    {
        // Kept in the fixture so a test can later edit the same array in place and pass it again.
        samples = values;
        ui::updateHistogramFromSamples(&widget, samples, heatmap::buildDefaultColourTable(), low, high, QColor(),
                                       QColor(), false);
    }

    // Maps linearly over the full data range, so it does not fit while the focus view is on. With
    // data from 0 to 10, the value 5 gives f = 0.5, the middle of the plot. The data must span
    // more than a single value.
    QPoint at(double value) const
    {
        const QRectF plot = widget.plotRect();
        const double f = (value - widget.dataMinimum()) / (widget.dataMaximum() - widget.dataMinimum());
        return QPoint(static_cast<int>(std::lround(plot.left() + f * plot.width())),
                      static_cast<int>(plot.center().y()));
    }

    // Moves in two steps, so the widget sees the pointer on the way as well as at the target. The
    // release happens where the last move ended.
    void drag(Qt::MouseButton button, QPoint from, QPoint to)
    {
        QTest::mousePress(&widget, button, {}, from);
        QTest::mouseMove(&widget, (from + to) / 2);
        QTest::mouseMove(&widget, to);
        QTest::mouseRelease(&widget, button, {}, to);
    }

    HistogramWidget widget;
    QList<double> samples;
};

// Evenly spaced with both ends included: 101 values from 0 to 10 are 0.1 apart. Needs a count of
// at least 2, since it divides by count - 1.
QList<double> ramp(int count, double low, double high)
{
    QList<double> values;
    for (int i = 0; i < count; ++i)
        values.append(low + (high - low) * i / (count - 1));
    return values;
}

TEST_F(HistogramTest, BinsValuesAndReportsBadInput)
{
    // Equal values have no width to divide into bins, so the range is widened by 1e-6 on either
    // side. The value then sits in the middle, in bin 50 of 100.
    feed(QList<double>(1000, 5.0));
    EXPECT_TRUE(widget.message().isEmpty());
    EXPECT_DOUBLE_EQ(widget.dataMinimum(), 5.0 - 1e-6);
    EXPECT_DOUBLE_EQ(widget.dataMaximum(), 5.0 + 1e-6);
    ASSERT_EQ(widget.binCounts().size(), 100);
    EXPECT_EQ(widget.binCounts().at(50), 1000);

    // NaN and infinity are left out, so the range is 0 to 10 with bins 0.1 wide. 2.5 falls in bin
    // 25; 10.0 would compute to bin 100 and is held in bin 99.
    feed({0.0, 2.5, 10.0, kNaN, kInf});
    EXPECT_EQ(widget.binCounts().at(0), 1);
    EXPECT_EQ(widget.binCounts().at(25), 1);
    EXPECT_EQ(widget.binCounts().at(99), 1) << "the maximum lands in the last bin";
    EXPECT_DOUBLE_EQ(widget.dataMaximum(), 10.0);

    struct Case {
        const char* name;
        QList<double> values;
        int bins;
        const char* message;
    };
    // "Invalid values" is for samples of which none is finite; having no samples or no bins gives
    // "No samples".
    const Case cases[] = {
        {"all NaN", {kNaN, kNaN}, 100, "Invalid values"},
        {"only infinities", {kInf, -kInf}, 100, "Invalid values"},
        {"empty", {}, 100, "No samples"},
        {"no bins", {1.0, 2.0}, 0, "No samples"},
        {"negative bin count", {1.0, 2.0}, -3, "No samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        widget.setValues(c.values.constData(), c.values.size(), 0, c.bins, {}, {}, {}, QColor(), QColor(), false);
        EXPECT_EQ(widget.message(), QString::fromLatin1(c.message));
        EXPECT_FALSE(widget.hasData());
        EXPECT_FALSE(widget.hasMarkedRange());
    }
}

TEST_F(HistogramTest, MarkedRangeFromTheOwner)
{
    struct Case {
        const char* name;
        std::optional<double> low, high;
        double expectedLow, expectedHigh;
    };
    // The check for equal ends applies to the values as given, before clamping. That is why 4 and
    // 4 give the whole range, while 20 and 30 are both clamped to 10 and stay a range without
    // width.
    const Case cases[] = {
        {"inside", 2.0, 8.0, 2.0, 8.0},
        {"low equals high: whole range", 4.0, 4.0, 0.0, 10.0},
        {"one end missing: whole range", 4.0, std::nullopt, 0.0, 10.0},
        {"clamped to the data", -5.0, 50.0, 0.0, 10.0},
        {"NaN end: whole range", kNaN, 5.0, 0.0, 10.0},
        {"both above the data", 20.0, 30.0, 10.0, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed(ramp(101, 0.0, 10.0), c.low, c.high);
        EXPECT_TRUE(widget.hasMarkedRange());
        EXPECT_DOUBLE_EQ(widget.markedLow(), c.expectedLow);
        EXPECT_DOUBLE_EQ(widget.markedHigh(), c.expectedHigh);
    }
}

TEST_F(HistogramTest, ValuesEditedInPlaceAreBinnedAgain)
{
    feed(ramp(1000, 0.0, 10.0));
    // Values are 10 * i / 999, and the last bin starts at 9.9, which i = 990 to 999 reach: ten
    // values.
    ASSERT_EQ(widget.binCounts().at(99), 10);
    const double* address = samples.constData();

    // Same array, same count: a value the old sampling fingerprint never looked at.
    samples[501] = 10.0;
    // Writing to a shared QList would copy it. The unchanged address proves the edit happened in
    // place, so the widget has to notice new contents behind the same pointer and count.
    ASSERT_EQ(samples.constData(), address);
    ui::updateHistogramFromSamples(&widget, samples, {}, {}, {}, QColor(), QColor(), false);
    EXPECT_EQ(widget.binCounts().at(99), 11);

    // A caller that passes its own revision keeps control of rebuilding.
    widget.setValues(samples.constData(), samples.size(), 7, 100, {}, {}, {}, QColor(), QColor(), false);
    samples[502] = 10.0;
    // Still revision 7, so the edit to samples[502] goes unnoticed and the count stays at 11.
    // Passing 8 triggers the rebuild that finds the twelfth value.
    widget.setValues(samples.constData(), samples.size(), 7, 100, {}, {}, {}, QColor(), QColor(), false);
    EXPECT_EQ(widget.binCounts().at(99), 11);
    widget.setValues(samples.constData(), samples.size(), 8, 100, {}, {}, {}, QColor(), QColor(), false);
    EXPECT_EQ(widget.binCounts().at(99), 12);
}

TEST_F(HistogramTest, FingerprintSeesEveryValue)
{
    QList<double> values = ramp(10000, -3.0, 7.0);
    const quint64 original = ui::histogramFingerprint(values.constData(), values.size());
    EXPECT_EQ(ui::histogramFingerprint(values.constData(), values.size()), original);
    // Both ends, their neighbours and a value in the middle.
    for (qsizetype i : {qsizetype(0), qsizetype(1), qsizetype(4999), qsizetype(9998), qsizetype(9999)}) {
        SCOPED_TRACE(i);
        const double kept = values[i];
        // The smallest possible step upwards, so even a change in the last bit must show. The
        // value is put back afterwards so that each index is tested alone.
        values[i] = std::nextafter(kept, 100.0);
        EXPECT_NE(ui::histogramFingerprint(values.constData(), values.size()), original);
        values[i] = kept;
    }
    // The same values in another order, so the fingerprint must depend on position as well as
    // content.
    std::swap(values[10], values[11]);
    EXPECT_NE(ui::histogramFingerprint(values.constData(), values.size()), original);
    EXPECT_NE(ui::histogramFingerprint(values.constData(), 9999), original);
}

TEST_F(HistogramTest, SampleValuesTakeBinnedCounts)
{
    // The negative count is treated as zero, which leaves 3, 0, 0, 5 and agrees with the total of
    // 8 passed in.
    widget.setSampleValues({3, -2, 0, 5}, 0.0, 4.0, 8, {}, 1.0, 3.0, QColor(), QColor(), false);
    EXPECT_TRUE(widget.message().isEmpty());
    EXPECT_EQ(widget.binCounts(), (QList<int>{3, 0, 0, 5}));
    EXPECT_DOUBLE_EQ(widget.markedLow(), 1.0);
    EXPECT_DOUBLE_EQ(widget.markedHigh(), 3.0);

    struct Case {
        const char* name;
        QList<int> bins;
        double min, max;
        qint64 total;
        const char* message;
    };
    // A NaN minimum is reported as "No samples" but an infinite maximum as "Invalid values", so
    // the message does not simply follow whether the ends are finite.
    const Case cases[] = {
        {"no bins", {}, 0, 1, 1, "No samples"},
        {"reversed range", {1}, 2, 1, 1, "No samples"},
        {"zero total", {1}, 0, 1, 0, "No samples"},
        {"only negative counts", {-1, -4}, 0, 1, 5, "No samples"},
        {"infinite maximum", {1, 2}, 0, kInf, 3, "Invalid values"},
        {"NaN minimum", {1, 2}, kNaN, 1, 3, "No samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        widget.setSampleValues(c.bins, c.min, c.max, c.total, {}, {}, {}, QColor(), QColor(), false);
        EXPECT_EQ(widget.message(), QString::fromLatin1(c.message));
        EXPECT_FALSE(widget.hasData());
    }
}

TEST_F(HistogramTest, PercentileRange)
{
    feed(ramp(1001, 0.0, 100.0));
    double low = 0.0;
    double high = 0.0;
    // Asking for 100 percent cuts nothing off. The bins are 1 wide here, so the upper end only has
    // to lie in the last bin, between 99 and 100.
    ASSERT_TRUE(widget.percentileRange(100, low, high));
    EXPECT_DOUBLE_EQ(low, 0.0) << "the lower edge of the first occupied bin";
    EXPECT_GT(high, 99.0);
    EXPECT_LE(high, 100.0);

    // 90 percent leaves out 5 percent at either end, which on an even ramp from 0 to 100 gives
    // about 5 and 95.
    ASSERT_TRUE(widget.percentileRange(90, low, high));
    EXPECT_NEAR(low, 5.0, 0.2);
    EXPECT_NEAR(high, 95.0, 0.2);

    EXPECT_FALSE(widget.percentileRange(kNaN, low, high));
    // With 0 percent both ends meet, and a range without width counts as failure.
    EXPECT_FALSE(widget.percentileRange(0, low, high)) << "no width at the median";
    widget.clearWithMessage(QStringLiteral("Nothing here"));
    EXPECT_FALSE(widget.percentileRange(99, low, high));
    EXPECT_EQ(widget.message(), QStringLiteral("Nothing here"));
}

TEST_F(HistogramTest, FocusView)
{
    double low = 0.0;
    double high = 0.0;
    // Switching focus on without a marked range has no effect, so the widget still reports it as
    // off.
    widget.setFocusEnabled(true);
    EXPECT_FALSE(widget.isFocusEnabled()) << "no marked range yet";
    EXPECT_FALSE(widget.focusViewRange(low, high));

    feed(ramp(101, 0.0, 100.0), 20.0, 60.0);
    widget.setFocusEnabled(true);
    // The view is a quarter as wide as the marked range and shares its centre: 20 to 60 is 40 wide
    // around 40, so the view is 10 wide, from 35 to 45.
    ASSERT_TRUE(widget.focusViewRange(low, high));
    EXPECT_DOUBLE_EQ(low, 35.0);
    EXPECT_DOUBLE_EQ(high, 45.0);

    feed(ramp(101, 0.0, 100.0), 98.0, 100.0);
    EXPECT_FALSE(widget.isFocusEnabled()) << "every feed switches the focus view off";
    widget.setFocusEnabled(true);
    // The same rule near the edge of the data: 98 to 100 is 2 wide around 99, which gives 98.75 to
    // 99.25.
    ASSERT_TRUE(widget.focusViewRange(low, high));
    EXPECT_DOUBLE_EQ(low, 98.75);
    EXPECT_DOUBLE_EQ(high, 99.25);

    // The pointer works in the zoomed scale the bars are drawn in.
    feed(ramp(101, 0.0, 100.0), 20.0, 60.0);
    widget.setFocusEnabled(true);
    QSignalSpy finished(&widget, &HistogramWidget::rangeAdjustFinished);
    const QRectF plot = widget.plotRect();
    const int y = static_cast<int>(plot.center().y());
    const QPoint quarter(static_cast<int>(plot.left() + plot.width() / 4), y);
    const QPoint threeQuarters(static_cast<int>(plot.left() + plot.width() * 3 / 4), y);
    // Both marked ends lie outside the view of 35 to 45, so the press draws a new range. A quarter
    // of the way along is 37.5 and three quarters is 42.5.
    drag(Qt::LeftButton, quarter, threeQuarters);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_NEAR(widget.markedLow(), 37.5, 0.05);
    EXPECT_NEAR(widget.markedHigh(), 42.5, 0.05);
    // The new range of 37.5 to 42.5 narrows the view to about 39.4 to 40.6, still centred on 40.
    ASSERT_TRUE(widget.focusViewRange(low, high)) << "the focus view stays on, re-centred";
    EXPECT_NEAR((low + high) / 2, 40.0, 0.05);

    widget.setFocusEnabled(false);
    EXPECT_FALSE(widget.focusViewRange(low, high));
}

TEST_F(HistogramTest, DraggingAHandleBackToTheOwnersRangeReportsNoChange)
{
    // One value per pixel of the 384-pixel plot, so a pixel maps back to the value exactly.
    feed(ramp(385, 0.0, 384.0), 96.0, 288.0);
    QSignalSpy adjusting(&widget, &HistogramWidget::rangeAdjusting);
    QSignalSpy finished(&widget, &HistogramWidget::rangeAdjustFinished);

    const QPoint handle = at(96.0);
    // Pressed and moved by hand, not through drag(), because the pointer has to leave the handle
    // and come back before the release.
    QTest::mousePress(&widget, Qt::LeftButton, {}, handle);
    QTest::mouseMove(&widget, at(150.0));
    QTest::mouseMove(&widget, handle);
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, handle);
    EXPECT_GE(adjusting.count(), 2);
    // The owner hears of the moves on the way, but no final change, because the range ends where
    // it was fed.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_DOUBLE_EQ(widget.markedLow(), 96.0);

    drag(Qt::LeftButton, at(288.0), at(300.0));
    ASSERT_EQ(finished.count(), 1);
    // The signal carries both ends, low first, including the one that was not dragged.
    EXPECT_DOUBLE_EQ(finished.at(0).at(0).toDouble(), 96.0);
    EXPECT_DOUBLE_EQ(finished.at(0).at(1).toDouble(), 300.0);

    // The low handle cannot pass the high one.
    drag(Qt::LeftButton, at(96.0), at(380.0));
    // The drag aims at 380, beyond the high handle at 300. The low end has to stay below it and
    // the high end must not be pushed along.
    EXPECT_LT(widget.markedLow(), widget.markedHigh());
    EXPECT_DOUBLE_EQ(widget.markedHigh(), 300.0);
}

TEST_F(HistogramTest, PanningMovesTheWholeRange)
{
    feed(ramp(101, 0.0, 10.0), 2.0, 4.0);
    QSignalSpy adjusting(&widget, &HistogramWidget::rangeAdjusting);
    QSignalSpy finished(&widget, &HistogramWidget::rangeAdjustFinished);
    // The press at 5 lies outside the marked 2 to 4, so a right-button drag moves the range from
    // anywhere in the plot. Moving by 4 takes it to 6 to 8.
    drag(Qt::RightButton, at(5.0), at(9.0));
    EXPECT_GE(adjusting.count(), 1);
    ASSERT_EQ(finished.count(), 1);
    // One pixel is 10 / 384, about 0.026, so 0.03 allows for rounding to a pixel. The width is
    // checked far more tightly, since both ends must shift by the same amount.
    EXPECT_NEAR(widget.markedLow(), 6.0, 0.03);
    EXPECT_NEAR(widget.markedHigh() - widget.markedLow(), 2.0, 1e-9);

    // Past the end the range stops at the data maximum.
    drag(Qt::RightButton, at(5.0), at(10.0) + QPoint(40, 0));
    // The drag asks for more than 5 units, which would take 6 to 8 past the end of the data.
    EXPECT_DOUBLE_EQ(widget.markedHigh(), 10.0);
}

TEST_F(HistogramTest, SelectingDrawsANewRange)
{
    feed(ramp(101, 0.0, 10.0));
    QSignalSpy finished(&widget, &HistogramWidget::rangeAdjustFinished);

    // The marked range is the whole data range: no handle to grab at its ends, a press there
    // starts a selection.
    const QPoint left = at(0.0) + QPoint(1, 0);
    drag(Qt::LeftButton, left, left + QPoint(3, 0));
    // Such a short drag counts as a click: no signal is sent and the range stays whole.
    EXPECT_EQ(finished.count(), 0) << "narrower than 4 pixels";
    EXPECT_DOUBLE_EQ(widget.markedLow(), 0.0);
    EXPECT_DOUBLE_EQ(widget.markedHigh(), 10.0);

    // Dragged from right to left; the ends are still reported in order, low 3 and high 6.
    drag(Qt::LeftButton, at(6.0), at(3.0));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_NEAR(widget.markedLow(), 3.0, 0.03);
    EXPECT_NEAR(widget.markedHigh(), 6.0, 0.03);
}

TEST_F(HistogramTest, Screenshots)
{
    const LutColourTable cet = loadLut(QStringLiteral(":/app/lut/CET-L08.csv"), false);
    ASSERT_EQ(cet.size(), 256);
    const QList<double> values = logNormalValues(50000, 0.01);

    widget.setPalette(lightPalette());
    samples = values;
    ui::updateHistogramFromSamples(&widget, samples, cet, 25.0, 90.0, QColor(), QColor(), false);
    ASSERT_TRUE(widget.message().isEmpty());
    testsupport::saveScreenshot(&widget, QStringLiteral("histogram-linear"));

    widget.setPalette(darkPalette());
    ui::updateHistogramFromSamples(&widget, samples, cet, 25.0, 90.0, QColor(), QColor(), true);
    // Has to follow the update, because an update switches the focus view off.
    widget.setFocusEnabled(true);
    ASSERT_TRUE(widget.isFocusEnabled());
    testsupport::saveScreenshot(&widget, QStringLiteral("histogram-equalised-focus"));

    // Close handles: the two range labels give way to one.
    widget.setPalette(lightPalette());
    ui::updateHistogramFromSamples(&widget, samples, cet, 40.0, 42.0, QColor(), QColor(), false);
    testsupport::saveScreenshot(&widget, QStringLiteral("histogram-narrow-range"));

    // Never given any data, so this shows how the widget looks before its first feed.
    HistogramWidget empty;
    empty.resize(400, 200);
    empty.setPalette(darkPalette());
    testsupport::saveScreenshot(&empty, QStringLiteral("histogram-empty"));
}

TEST(HistogramRangeTexts, AsManyDigitsAsTellTheEndsApart)
{
    struct Case {
        double low, high;
        const char* lowText;
        const char* highText;
    } cases[] = {
        {56310.0, 56820.0, "56310", "56820"},           // a magnetic grid: no exponent, no lost digit
        {56310.42, 56310.47, "56310.42", "56310.47"},   // a narrow window of it
        {-56820.0, -56310.0, "-56820", "-56310"},
        {0.0, 56820.0, "0", "56820"},
        {25.0, 90.0, "25", "90"},                       // small values keep their short texts
        {1.2, 1.7, "1.2", "1.7"},
        {0.00012, 0.00035, "0.00012", "0.00035"},
        {1234567.0, 1234999.0, "1234567", "1234999"},
        {3.25, 3.25, "3.25", "3.25"},                   // one value
        {1.5e12, 2.5e12, "1.5e+12", "2.5e+12"},         // beyond ten million the exponent stays
    };
    for (const Case& c : cases) {
        // Equal ends cannot be told apart by adding digits, so 3.25 and 3.25 must simply give the
        // same short text twice.
        const auto [low, high] = ui::histogramRangeTexts(c.low, c.high);
        EXPECT_EQ(low, QString::fromLatin1(c.lowText)) << c.low << " " << c.high;
        EXPECT_EQ(high, QString::fromLatin1(c.highText)) << c.low << " " << c.high;
    }
}

TEST_F(HistogramTest, AMagneticGridsLabelsShowItsValues)
{
    // Total field intensity between 56,310 and 56,820 nT, with the range marked inside it.
    std::mt19937 rng(77);
    // The limits lie a little over three standard deviations from the mean, so clamping touches
    // few of the values.
    std::normal_distribution<double> field(56560.0, 80.0);
    QList<double> values;
    for (int i = 0; i < 40000; ++i)
        values.append(std::clamp(field(rng), 56310.0, 56820.0));
    // Adding both limits makes the data range exactly 56310 to 56820 whatever was drawn, so the
    // checks below can compare for equality.
    values.append(56310.0);
    values.append(56820.0);
    widget.setPalette(lightPalette());
    feed(values, 56420.0, 56705.5);
    ASSERT_TRUE(widget.message().isEmpty());
    EXPECT_EQ(widget.dataMinimum(), 56310.0);
    EXPECT_EQ(widget.dataMaximum(), 56820.0);
    testsupport::saveScreenshot(&widget, QStringLiteral("histogram-magnetic-field"));
}

}  // namespace
