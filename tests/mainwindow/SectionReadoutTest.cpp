/*
 * Checks the texts shown for a position on a section: the line, the value under the pointer and
 * the auxiliary curves. Small lines of three stations are built in memory and passed to
 * buildSectionReadout with a station, an RL, a display type and a list of auxiliary records. The
 * number formatting and the profile interpolation are also checked on their own, including
 * positions off the ends of a curve.
 */
#include "core/Line.h"
#include "mainwindow/SectionReadout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace mainwindow;

namespace {

// One sample is enough, as each station adds one point to a curve. When no null value is given the
// metadata key is left out altogether, not set to some default.
core::StationSeries aux(const QString& name, double value, std::optional<double> nullValue = std::nullopt)
{
    core::StationSeries s;
    s.kind = 2;
    s.name = name;
    s.samples = {QPointF(0, value)};
    if (nullValue)
        s.metadata.insert(QStringLiteral("null_value"), *nullValue);
    return s;
}

// Three stations 0, 10, 20 with one layer from RL 100 down to 0.
core::Line layeredLine(double layerValue)
{
    core::Line line;
    line.name = QStringLiteral("L1001");
    for (int i = 0; i < 3; ++i) {
        core::Station s;
        s.station = i * 10.0;
        s.easting = 1000.0 + i * 10.0;
        s.northing = 5000.0;
        s.rl = 100.0;
        // The layer value is narrowed to float. The values used here, 0, 5 and 100, are exact in
        // float, so the expected texts are not affected.
        s.layers = {core::CdiLayer{100.0, 0.0f, float(layerValue)}};
        line.stations.append(s);
    }
    return line;
}

}  // namespace

TEST(SectionReadout, NumbersAndInterpolation)
{
    EXPECT_EQ(formatReadoutNumber(NAN), QStringLiteral("n/a"));
    // One decimal is the default. The second argument sets another number of decimals and pads
    // with zeros.
    EXPECT_EQ(formatReadoutNumber(1.24), QStringLiteral("1.2"));
    EXPECT_EQ(formatReadoutNumber(1.5, 3), QStringLiteral("1.500"));

    // Two points share x = 10, which makes a step from 100 to 200. At x = 10 the segment that ends
    // there answers, giving 100, while x = 15 lies on the one from (10, 200) to (20, 0) and gives
    // 200 - 200 * 5 / 10 = 100.
    const QList<QPointF> points = {{0, 0}, {10, 100}, {10, 200}, {20, 0}};
    struct Case {
        double x;
        std::optional<double> expected;
    };
    const Case cases[] = {{0, 0.0}, {5, 50.0}, {10, 100.0}, {15, 100.0}, {-1, std::nullopt}, {21, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(interpolateProfileAt(points, c.x), c.expected) << c.x;
    // A single point counts as a constant and gives its y at any x, unlike a longer profile, which
    // has no value outside its ends.
    EXPECT_EQ(interpolateProfileAt({{3, 7}}, 100), 7.0);
    EXPECT_FALSE(interpolateProfileAt({}, 1));
    // A vertical segment gives its second y.
    EXPECT_EQ(interpolateProfileAt({{0, 1}, {0, 5}}, 0), 5.0);
}

TEST(SectionReadout, DisplayValuesFollowTheDisplayType)
{
    struct Case {
        int displayType;
        double storedResistivity;
        const char* expected;
    };
    // From a resistivity of 100 come log10(100) = 2, 1 / 100 = 0.01 and log10(0.01) = -2. A
    // resistivity of zero is shown as it is, but its conductivity comes out as 1e12, as if the
    // divisor were 1e-12, so no infinity reaches the text.
    const Case cases[] = {
        {0, 100.0, "Resistivity: 100.00"},
        {1, 100.0, "LogResistivity: 2.000"},
        {2, 100.0, "Conductivity: 0.01"},
        {3, 100.0, "LogConductivity: -2.000"},
        {0, 0.0, "Resistivity: 0.00"},
        {2, 0.0, "Conductivity: 1000000000000.00"},
    };
    for (const Case& c : cases) {
        const core::Line line = layeredLine(c.storedResistivity);
        // Station 10 is the middle station and RL 50 the middle of its layer, so the value does
        // not depend on how edges are treated.
        const SectionReadout r = buildSectionReadout(&line, line.name, 10.0, 50.0, c.displayType, 0, 1.0, {});
        EXPECT_EQ(r.valueText, QString::fromLatin1(c.expected)) << c.displayType << " " << c.storedResistivity;
        EXPECT_TRUE(r.lineText.startsWith(QStringLiteral("Line: L1001")));
    }
    // A null line is allowed and still gives a text for the line, with no finite value.
    const SectionReadout none = buildSectionReadout(nullptr, QString(), 10.0, 50.0, 1, 0, 1.0, {});
    EXPECT_EQ(none.lineText, QStringLiteral("Line: n/a"));
    EXPECT_FALSE(none.valueFinite);
}

TEST(SectionReadout, SctGridValueBelowTheDeepestLayerIsNotAvailable)
{
    core::Line line = layeredLine(5.0);
    // The layers stay in place beside the new series, so the test shows that the series value is
    // preferred to the layer value of 5.
    for (core::Station& s : line.stations) {
        core::StationSeries sct;
        sct.kind = 2;
        sct.name = QStringLiteral("SCT");
        sct.metadata.insert(QStringLiteral("sectionProduct"), QStringLiteral("SCT"));
        sct.samples = {QPointF(0, 42.0)};
        s.series.append(sct);
    }
    // Display type 1 would turn a resistivity into its logarithm. The grid value is printed as
    // stored, with six decimals.
    EXPECT_EQ(buildSectionReadout(&line, line.name, 10.0, 50.0, 1, 0, 1.0, {}).valueText,
              QStringLiteral("Grid value: 42.000000"));
    // The layers end at RL 0, so 50 below that there is no value, although each station still has
    // its SCT sample.
    EXPECT_EQ(buildSectionReadout(&line, line.name, 10.0, -50.0, 1, 0, 1.0, {}).valueText,
              QStringLiteral("Grid value: n/a"));
}

TEST(SectionReadout, AuxiliaryCurvesBridgeNullValues)
{
    core::Line line = layeredLine(5.0);
    line.stations[0].series = {aux(QStringLiteral("DOI"), 100.0), aux(QStringLiteral("Mag"), 1.0)};
    // The DOI sample differs from its null value by 1e-7 and must still count as null, so an exact
    // comparison would not do.
    line.stations[1].series = {aux(QStringLiteral("DOI"), -99999.0000001, -99999.0), aux(QStringLiteral("Mag"), 3.0)};
    line.stations[2].series = {aux(QStringLiteral("DOI"), 200.0), aux(QStringLiteral("Mag"), -5.0)};
    AuxiliaryRecord doi;
    // The blanks around the name must not hinder the match, and they do not appear in the text.
    doi.field = QStringLiteral(" DOI ");
    AuxiliaryRecord mag;
    mag.field = QStringLiteral("Mag");
    // This null value belongs to the record. The Mag series carries none of its own.
    mag.nullEnabled = true;
    mag.nullValue = -5.0;
    AuxiliaryRecord hidden;
    hidden.field = QStringLiteral("DOI");
    hidden.visible = false;
    AuxiliaryRecord missing;
    // No station has this series. A visible record without data keeps its place in the text as
    // n/a, while the hidden one leaves no trace.
    missing.field = QStringLiteral("Tau");
    const SectionReadout r =
        buildSectionReadout(&line, line.name, 10.0, 50.0, 1, 0, 1.0, {doi, mag, hidden, missing});
    // DOI bridges its null at station 10; Mag's entry null drops station 20 (beyond its last point).
    EXPECT_EQ(r.auxText, QStringLiteral("DOI: 150.00 | Mag: 3.00 | Tau: n/a"));

    // Stations in either order, and positions on and beyond the curves' ends.
    core::Line reversed = line;
    std::reverse(reversed.stations.begin(), reversed.stations.end());
    struct Case {
        double station;
        const char* expected;
    };
    // With its null left out, DOI runs straight from 100 at station 0 to 200 at station 20, so
    // station 15 gives 175. Mag ends at station 10, since its third value is null, and has nothing
    // to show at 15.
    const Case cases[] = {{10.0, "DOI: 150.00 | Mag: 3.00 | Tau: n/a"},
                          {0.0, "DOI: 100.00 | Mag: 1.00 | Tau: n/a"},
                          {15.0, "DOI: 175.00 | Mag: n/a | Tau: n/a"},
                          {25.0, "DOI: n/a | Mag: n/a | Tau: n/a"}};
    for (const core::Line* l : {&line, &reversed}) {
        for (const Case& c : cases) {
            EXPECT_EQ(buildSectionReadout(l, l->name, c.station, 50.0, 1, 0, 1.0, {doi, mag, hidden, missing}).auxText,
                      QString::fromLatin1(c.expected))
                << c.station << (l == &line ? " ascending" : " reversed");
        }
    }
}
