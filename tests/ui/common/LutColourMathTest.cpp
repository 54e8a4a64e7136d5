/*
 * Checks the colour table calculations: turning components into bytes, picking a colour by
 * fraction, equalising and fading a table, building a section's colour scale and placing a value
 * in a sorted window. Most tests run a table of named cases with hand-worked results. The tables
 * are short ramps, so each expected entry can be followed by hand. Non-finite numbers, empty lists
 * and reversed ranges appear throughout, because these functions must answer them with a defined
 * result.
 */
#include "ui/common/LutColourMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>
#include "core/Nan.h"

namespace {

using core::kNaN;
using core::kInf;

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

}  // namespace

TEST(LutColourMath, ComponentToByte)
{
    struct Case {
        double x;
        bool scale255;
        int expected;
    };
    // Fractions are scaled by 255 and rounded: 0.5 gives 127.5 and so 128, and 0.25 gives 63.75
    // and so 64. On the 0-255 scale the value is only rounded and clamped. NaN becomes 0 on both
    // scales.
    const Case cases[] = {
        {0.5, false, 128}, {0.25, false, 64}, {1.5, false, 255}, {-1.0, false, 0},  {kNaN, false, 0},
        {kInf, false, 255}, {-kInf, true, 0}, {254.5, true, 255}, {300.0, true, 255}, {kNaN, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << (c.scale255 ? " on 0-255" : " as fraction"));
        EXPECT_EQ(lutComponentToByte(c.x, c.scale255), c.expected);
    }
}

TEST(LutColourMath, ColourAtFraction)
{
    const LutColourTable redBlue{kRed, kBlue};
    struct Case {
        const char* name;
        LutColourTable table;
        double t;
        QColor fallback;
        QColor expected;
    };
    // Halfway from red to blue, both channels are 127.5 and round to 128. The single entry has
    // alpha 40 but comes back opaque, and the fallback is used only for an empty table.
    const Case cases[] = {
        {"empty, invalid fallback", {}, 0.5, QColor(), QColor(Qt::black)},
        {"empty, valid fallback", {}, 0.5, QColor(10, 20, 30), QColor(10, 20, 30)},
        {"one entry", {qRgba(1, 2, 3, 40)}, 0.9, QColor(), QColor(1, 2, 3)},
        {"below 0", redBlue, -3.0, QColor(), QColor(kRed)},
        {"above 1", redBlue, 7.0, QColor(), QColor(kBlue)},
        {"middle", redBlue, 0.5, QColor(), QColor(128, 0, 128)},
        {"NaN is the first colour", redBlue, kNaN, QColor(), QColor(kRed)},
        {"+inf is the last colour", redBlue, kInf, QColor(), QColor(kBlue)},
        {"-inf is the first colour", redBlue, -kInf, QColor(), QColor(kRed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor got = lutColourAt(c.table, c.t, c.fallback);
        // Comparing rgba values looks at the 8-bit channels only; QColor's own equality also
        // compares the colour spec and its 16-bit components.
        EXPECT_EQ(got.rgba(), c.expected.rgba()) << got.name(QColor::HexArgb).toStdString();
    }
}

TEST(LutColourMath, EqualiseAndFade)
{
    const LutColourTable ramp{kBlack, qRgb(128, 128, 128), kWhite};

    // Everything at the minimum: the cumulative share is 1 from the first bin on.
    const LutColourTable flat = equaliseLut(ramp, {0.0, 0.0, 0.0}, 0.0, 1.0);
    EXPECT_EQ(flat, (LutColourTable{kWhite, kWhite, kWhite}));

    // Unusable inputs leave the table as it was.
    EXPECT_EQ(equaliseLut(ramp, {}, 0.0, 1.0), ramp);
    // A range of no width, an infinite end and a list without finite values each count as
    // unusable.
    EXPECT_EQ(equaliseLut(ramp, {0.5}, 1.0, 1.0), ramp);
    EXPECT_EQ(equaliseLut(ramp, {0.5}, 0.0, kInf), ramp);
    EXPECT_EQ(equaliseLut(ramp, {kNaN, kInf}, 0.0, 1.0), ramp);

    // Values spread evenly keep a linear ramp nearly linear.
    QList<double> even;
    for (int i = 0; i <= 1000; ++i)
        even.append(i / 1000.0);
    const LutColourTable spread = equaliseLut(ramp, even, 0.0, 1.0);
    ASSERT_EQ(spread.size(), 3);
    EXPECT_NEAR(qRed(spread.at(1)), 128, 2);

    // The first entry keeps its colour and the last reaches white, both at 50 and at 150. An
    // amount of 0 or NaN changes nothing.
    EXPECT_EQ(fadeLutToWhite({kBlack, kBlack}, 50), (LutColourTable{kBlack, kWhite}));
    EXPECT_EQ(fadeLutToWhite(ramp, 0), ramp);
    EXPECT_EQ(fadeLutToWhite(ramp, kNaN), ramp);
    const LutColourTable whole = fadeLutToWhite({kRed, kRed, kRed}, 150);
    EXPECT_EQ(whole.front(), kRed);
    EXPECT_EQ(whole.back(), kWhite);
}

// Equalised levels worked out by hand. Over [0, 1] a value falls in bin floor(v * 1023) of 1024,
// and level j of five reads the cumulative share at bin 1023 * j / 4 (255.75, 511.5, 767.25),
// so each set keeps its values off those bins; on the grey ramp a share of 1/4 is one step.
TEST(LutColourMath, EqualisedLevelsOfKnownValueSets)
{
    // The five greys sit at shares 0, 1/4, 1/2, 3/4 and 1, so a share of 3/4 reads entry 3, which
    // is 192.
    const LutColourTable ramp{qRgb(0, 0, 0), qRgb(64, 64, 64), qRgb(128, 128, 128), qRgb(192, 192, 192), kWhite};
    struct Case {
        const char* name;
        QList<double> values;
        QList<int> levels;  // the grey of each equalised entry
    };
    // In the first row 0.1 * 1023 = 102.3 falls in bin 102. Level 1 reads at 255.75, past three of
    // the four values, and gives 192. In the last row -5 already counts in bin 0, so even level 0
    // has a share of 1/4 and starts at 64.
    const std::vector<Case> cases = {
        // Shares: 3/4 from bin 102, all from bin 920.
        {"skewed to the low end", {0.1, 0.1, 0.1, 0.9}, {0, 192, 192, 192, 255}},
        // All in bin 511: nothing below, everything from there on.
        {"one value inside the range", {0.5, 0.5, 0.5, 0.5}, {0, 0, 255, 255, 255}},
        // The two non-finite values count for nothing: 1/2 from bin 102, all from bin 920.
        {"with nulls", {0.1, kNaN, 0.9, kInf, -kInf}, {0, 128, 128, 128, 255}},
        // Halves in bins 204 and 613.
        {"two clusters", {0.2, 0.6, 0.2, 0.6}, {0, 128, 128, 255, 255}},
        // Values beyond the range count in the end bins: 1/4 in bin 0, 3/4 from 511, all at 1023.
        {"beyond the range", {-5.0, 0.5, 7.0, 0.5}, {64, 64, 192, 192, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LutColourTable equalised = equaliseLut(ramp, c.values, 0.0, 1.0);
        QList<int> levels;
        // An entry whose channels differ is recorded as -1, which matches no expected level.
        // Checking red alone would let a tinted result pass.
        for (QRgb colour : equalised)
            levels << (qRed(colour) == qGreen(colour) && qGreen(colour) == qBlue(colour) ? qRed(colour) : -1);
        EXPECT_EQ(levels, c.levels);
    }
}

TEST(LutColourMath, SectionColourScale)
{
    const LutColourTable colours{kBlack, kWhite};
    struct Case {
        const char* name;
        double dataMin, dataMax, userMin, userMax;
        bool global;
        double projectMin, projectMax;
        bool valid;
        double min, max;
        const char* error;
    };
    // An ordered user range comes first, even in global mode; 0 to 0 and 3 to 1 are not ordered
    // and are passed over. Global mode then needs both project ends, and otherwise the data range
    // is used. A constant 5 is widened by a thousandth of itself to 4.995 and 5.005, while 0 has
    // no size to scale by and takes 1e-6 on each side.
    const Case cases[] = {
        {"data range", 0, 10, 0, 0, false, kNaN, kNaN, true, 0, 10, ""},
        {"constant 5 widened", 5, 5, 0, 0, false, kNaN, kNaN, true, 4.995, 5.005, ""},
        {"constant 0 widened", 0, 0, 0, 0, false, kNaN, kNaN, true, -1e-6, 1e-6, ""},
        {"ordered user range wins", 0, 10, 2, 4, true, 0, 1, true, 2, 4, ""},
        {"user range 3..1 ignored", 0, 10, 3, 1, false, kNaN, kNaN, true, 0, 10, ""},
        {"global uses the project range", 0, 10, 0, 0, true, -5, 50, true, -5, 50, ""},
        {"global without project range", 0, 10, 0, 0, true, kNaN, 50, false, 0, 0,
         "Project CDI minimum and maximum are required in global range mode."},
        {"reversed data range", 10, 0, 0, 0, false, kNaN, kNaN, false, 0, 0, "Invalid section data range."},
        {"infinite data range", 0, kInf, 0, 0, false, kNaN, kNaN, false, 0, 0, "Invalid section data range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a non-empty text shows that a successful build clears the error.
        QString error = QStringLiteral("stale");
        const SectionColourScale scale = buildSectionColourScale(colours, {}, c.dataMin, c.dataMax, c.userMin,
                                                                 c.userMax, c.global, false, c.projectMin,
                                                                 c.projectMax, &error);
        EXPECT_EQ(scale.valid, c.valid);
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        if (c.valid) {
            EXPECT_DOUBLE_EQ(scale.minimum, c.min);
            EXPECT_DOUBLE_EQ(scale.maximum, c.max);
            EXPECT_EQ(scale.colours, colours);
        } else {
            EXPECT_TRUE(scale.colours.isEmpty());
        }
    }

    QString error;
    EXPECT_FALSE(buildSectionColourScale({}, {}, 0, 1, 0, 0, false, false, 0, 0, &error).valid);
    EXPECT_EQ(error, QStringLiteral("Invalid section colours."));

    // Equalising happens only outside global mode.
    const LutColourTable ramp{kBlack, qRgb(128, 128, 128), kWhite};
    // Both calls ask for equalising over 0 to 1 with the same values, and only the global flag
    // separates a white table from the untouched ramp.
    const QList<double> atMinimum{0.0, 0.0};
    EXPECT_EQ(buildSectionColourScale(ramp, atMinimum, 0, 1, 0, 0, false, true, 0, 0).colours,
              (LutColourTable{kWhite, kWhite, kWhite}));
    EXPECT_EQ(buildSectionColourScale(ramp, atMinimum, 0, 1, 0, 0, true, true, 0, 1).colours, ramp);
}

TEST(LutColourMath, PositionInSortedWindow)
{
    const QList<int> channels{2, 4, 6, 8, 10};
    struct Case {
        const char* name;
        QList<int> sorted;
        int value, first, last;
        double expected;
    };
    // The window bounds are values, not positions, so 4 to 8 selects 4, 6 and 8, and 6 lies at 1 /
    // 2. The value 5 is not among them and is itself divided by the last index, 5 / 2 = 2.5, so
    // the result can exceed 1. A window that selects nothing falls back to the whole list, where 6
    // lies at 2 / 4. A single element gives 0, which avoids dividing by zero.
    const Case cases[] = {
        {"negative value", channels, -1, 2, 10, 0.0},
        {"first of the window", channels, 4, 4, 8, 0.0},
        {"middle of the window", channels, 6, 4, 8, 0.5},
        {"last of the window", channels, 8, 4, 8, 1.0},
        {"not in the window: the value itself", channels, 5, 4, 8, 2.5},
        {"window past the end: the whole list", channels, 10, 11, 20, 1.0},
        {"empty window: the whole list", channels, 6, 5, 5, 0.5},
        {"single element", {7}, 7, 0, 10, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(normalizedPositionInSortedWindow(c.sorted, c.value, c.first, c.last), c.expected);
    }
}
