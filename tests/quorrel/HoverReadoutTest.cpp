/*
 * Pins the exact texts of the hover read-outs and the choice of the point nearest to the pointer.
 * Numbers and labels are tested alone first and then inside the joined lines, so a change in
 * padding or elision shows in both places.
 */
#include "quorrel/HoverReadout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorrel;

TEST(QuorrelHoverReadout, NumbersAreTwelveWideWithThreeDecimals)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Twelve is a minimum width: 1e12 takes 17 characters and is not cut. NaN and infinity become
    // a right-aligned n/a.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "       0.000"},          {-1.23456, "      -1.235"},     {948001.6, "  948001.600"},
        {std::nan(""), "         n/a"}, {inf, "         n/a"},       {1e12, "1000000000000.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatHoverNumber(c.value), QLatin1String(c.text)) << c.value;
}

TEST(QuorrelHoverReadout, TextsAreSimplifiedAndElided)
{
    EXPECT_EQ(elideHoverText(QStringLiteral("  Line \t 12 ")), QStringLiteral("Line 12"));
    EXPECT_EQ(elideHoverText(QStringLiteral("   ")), QStringLiteral("n/a"));
    const QString thirty(30, QLatin1Char('a'));
    EXPECT_EQ(elideHoverText(thirty), thirty);
    // Thirty characters still fit; the thirty-first leaves 29 and an ellipsis, again thirty in
    // all.
    EXPECT_EQ(elideHoverText(thirty + QLatin1Char('b')), QString(29, QLatin1Char('a')) + QChar(0x2026));
}

TEST(QuorrelHoverReadout, ReadOutFormats)
{
    EXPECT_EQ(linePlotHoverText(1.0, 2.5, QStringLiteral("Con_5"), QString(), QStringLiteral(" 7 ")),
              QStringLiteral("Line X:       1.000  Y:       2.500  Series:Con_5  Line:n/a  Rec:7"));
    EXPECT_EQ(xyHoverText(std::nan(""), std::nan(""), QString(), QString(), QString()),
              QStringLiteral("X:         n/a  Y:         n/a  Colour:n/a  Line:n/a  Rec:n/a"));
    EXPECT_EQ(xyHoverText(10.0, -3.0, QStringLiteral("0.5"), QStringLiteral("L100"), QStringLiteral("3")),
              QStringLiteral("X:      10.000  Y:      -3.000  Colour:0.5  Line:L100  Rec:3"));
}

TEST(QuorrelHoverReadout, NearestPointIsMeasuredInPixelsAndTheFirstWinsATie)
{
    // x: 1 unit = 100 px, y: 1 unit = -1 px (screen y down): closeness in data units would differ.
    const HoverAxisMap xMap{0.0, 0.0, 100.0};
    // A map holds data origin, pixel origin and pixels per unit. Point 2 lands at 0.1 * 100 = 10
    // and 500 - 40 = 460.
    const HoverAxisMap yMap{0.0, 500.0, -1.0};
    const QList<double> xs{0.0, 1.0, 0.1, 1.0};
    const QList<double> ys{0.0, 0.0, 40.0, 0.0};
    // Pointer at pixel (100, 500): points 1 and 3 are both at distance 0; the first wins.
    EXPECT_EQ(nearestHoverPoint(xs, ys, xMap, yMap, 100.0, 500.0), 1);
    // Pointer at pixel (12, 460): point 2 is at (10, 460); point 0, closer in data units, is 40 px away.
    EXPECT_EQ(nearestHoverPoint(xs, ys, xMap, yMap, 12.0, 460.0), 2);
    EXPECT_EQ(nearestHoverPoint({}, {}, xMap, yMap, 0.0, 0.0), -1);
    // Lists of unequal length give -1, like empty ones.
    EXPECT_EQ(nearestHoverPoint(xs, {1.0}, xMap, yMap, 0.0, 0.0), -1);
}
