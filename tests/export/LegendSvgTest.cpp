/*
 * Checks the SVG text of a colour legend by calling one builder with small colour tables and
 * comparing the returned string. A refused input comes back as an empty string with a message in
 * the error argument. The other tests cut the output into lines and compare gradient stops, labels
 * and tick marks, so indentation, attribute order and number format are part of what they fix. The
 * fifth argument selects the layout: 1 gives the wide horizontal legend and 0 the tall vertical
 * one.
 */
#include "export/LegendSvg.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

using exporting::buildLegendSvg;

namespace {

// Lines keep their leading spaces and their order, so callers can compare whole lines and use the
// index as the position along the bar.
QStringList linesWith(const QString& svg, const QString& part)
{
    QStringList out;
    for (const QString& line : svg.split(u'\n')) {
        if (line.contains(part))
            out.append(line);
    }
    return out;
}

}  // namespace

TEST(LegendSvg, RefusesAnEmptyTableOrAnUnusableRange)
{
    struct Case {
        QList<unsigned int> colours;
        double lo;
        double hi;
        const char* error;
    };
    const char* lut = "Legend was not written because the colour LUT is empty.";
    const char* range = "Legend was not written because the data range is invalid.";
    // An empty table is tried with a good range, and the bad ranges with a good table, so each row
    // has one reason to fail. Equal ends are refused like reversed ones.
    const Case cases[] = {
        {{}, 0, 1, lut},
        {{0xff0000}, 1, 1, range},
        {{0xff0000}, 2, 1, range},
        {{0xff0000}, NAN, 1, range},
        {{0xff0000}, 0, INFINITY, range},
    };
    for (const Case& c : cases) {
        // The old text shows that a refusal replaces the message and, in the call after the loop,
        // that a success clears it.
        QString error = QStringLiteral("stale");
        EXPECT_TRUE(buildLegendSvg(c.colours, c.lo, c.hi, {}, 1, {}, &error, {}, {}).isEmpty());
        EXPECT_EQ(error, QString::fromLatin1(c.error));
    }
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(buildLegendSvg({0x102030}, 0, 1, {}, 1, {}, &error, {}, {}).isEmpty());
    EXPECT_TRUE(error.isEmpty());
}

TEST(LegendSvg, StopsSpanTheBarWithFourDecimalOffsetsAndLowerCaseColours)
{
    // The top byte of each entry is dropped: 0xffAA0000 becomes #aa0000. Four colours leave three
    // gaps, so stop 1 sits at 100 / 3 = 33.3333 percent.
    const QString svg = buildLegendSvg({0xffAA0000u, 0xff00BB00u, 0xff0000CCu, 0xff123456u}, 0, 10, {}, 1, {},
                                       nullptr, QStringLiteral("T"), {});
    const QStringList stops = linesWith(svg, QStringLiteral("<stop "));
    ASSERT_EQ(stops.size(), 4);
    EXPECT_EQ(stops[0], QStringLiteral("      <stop offset=\"0.0000%\" stop-color=\"#aa0000\"/>"));
    EXPECT_EQ(stops[1], QStringLiteral("      <stop offset=\"33.3333%\" stop-color=\"#00bb00\"/>"));
    EXPECT_EQ(stops[3], QStringLiteral("      <stop offset=\"100.0000%\" stop-color=\"#123456\"/>"));
    // One colour has no gap to divide by; it gets a single stop at 0 percent.
    const QString one = buildLegendSvg({0x000000}, 0, 1, {}, 1, {}, nullptr, {}, {});
    EXPECT_EQ(linesWith(one, QStringLiteral("<stop ")),
              QStringList{QStringLiteral("      <stop offset=\"0.0000%\" stop-color=\"#000000\"/>")});
}

TEST(LegendSvg, TextsAreEscapedAndDefaultsFillBlanks)
{
    const QString svg = buildLegendSvg({0x000000, 0xffffff}, 0, 1, QStringLiteral("  "), 0, {}, nullptr,
                                       QStringLiteral("a <&> \"b\" 'c'"), QString());
    EXPECT_TRUE(svg.contains(QStringLiteral(">a &lt;&amp;&gt; &quot;b&quot; &apos;c&apos;</text>"))) << qPrintable(svg);
    EXPECT_TRUE(svg.contains(QStringLiteral("style=\"display:none\">Data Type</text>")));
    EXPECT_TRUE(svg.contains(QStringLiteral("style=\"display:none\">[Units]</text>")));
    EXPECT_TRUE(buildLegendSvg({0}, 0, 1, {}, 1, {}, nullptr, QStringLiteral(" "), {})
                    .contains(QStringLiteral("fill=\"#222222\">Grid</text>")));
    // Text that already looks escaped is escaped once more, so the legend shows it exactly as
    // given.
    EXPECT_EQ(exporting::escapeXml(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;"));
}

TEST(LegendSvg, TicksAreSpacedEvenlyAlongEitherBar)
{
    // Fewer than two finite ticks: five over the range.
    const QString horizontal = buildLegendSvg({0, 0xffffff}, 0, 10, {}, 1, {NAN, 3.0}, nullptr, {}, {});
    EXPECT_TRUE(horizontal.contains(QStringLiteral("width=\"640\" height=\"220\" viewBox=\"0 0 640 220\"")));
    // The labels run from x = 60 to x = 580, so five of them are 520 / 4 = 130 apart: the second
    // is at 190 with the value 2.5.
    const QStringList labels = linesWith(horizontal, QStringLiteral("font-size=\"1em\""));
    ASSERT_EQ(labels.size(), 5);
    EXPECT_TRUE(labels[0].startsWith(QStringLiteral("  <text x=\"60\" y=\"126\"")));
    EXPECT_TRUE(labels[1].contains(QStringLiteral("x=\"190\"")) && labels[1].endsWith(QStringLiteral(">2.5</text>")));
    EXPECT_TRUE(labels[4].contains(QStringLiteral("x=\"580\"")) && labels[4].endsWith(QStringLiteral(">10</text>")));

    // Quantile ticks keep their values but not their spacing; the first sits at the bottom.
    const QString vertical = buildLegendSvg({0, 0xffffff}, 0, 100, {}, 0, {0.0, 1.0, 99.1254}, nullptr, {}, {});
    EXPECT_TRUE(vertical.contains(QStringLiteral("width=\"320\" height=\"520\"")));
    EXPECT_TRUE(vertical.contains(QStringLiteral("<linearGradient id=\"lut\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">")));
    // The marks are spread over 400 units from y = 452 upwards, 200 apart for three ticks. The
    // value 1.0 therefore stands at 252, halfway, although it is 1 percent of the range.
    const QStringList ticks = linesWith(vertical, QStringLiteral("<line "));
    ASSERT_EQ(ticks.size(), 3);
    EXPECT_EQ(ticks[0], QStringLiteral("  <line x1=\"120\" y1=\"452\" x2=\"128\" y2=\"452\" stroke=\"black\"/>"));
    EXPECT_EQ(ticks[1], QStringLiteral("  <line x1=\"120\" y1=\"252\" x2=\"128\" y2=\"252\" stroke=\"black\"/>"));
    EXPECT_TRUE(vertical.contains(QStringLiteral(">99.125</text>")));
    EXPECT_TRUE(vertical.endsWith(QStringLiteral("  </g>\n</svg>\n")));
}
