/*
 * Feeds synthetic exponential decays with a known time constant to the tau curve builder and
 * checks the fitted values, labels, colours and the cases that yield no curve. decaySeries() makes
 * one series per gate, and withRanges() supplies the fit method and channel ranges.
 * buildTauSeries() picks the gates and names the curves, while computeTauProfile() fits station by
 * station. The last test covers the shading colour and legend entry of the decay analysis.
 */
#include "ui/common/TauSettings.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"
#include "views/profile/DecayAnalysis.h"
#include "views/profile/TauProfile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Gate series of one component whose decays fall with a time constant of tauMs everywhere.
QList<ui::ProfileSeries> decaySeries(const QString& component, int gates, double tauMs = 1.0, int stations = 6)
{
    QList<ui::ProfileSeries> out;
    for (int g = 0; g < gates; ++g) {
        ui::ProfileSeries s;
        s.kind = 1;
        s.component = component.toUpper();
        s.componentLabel = component;
        s.gateIndex = g;
        s.hasGateTimes = true;
        // Gate times grow by a factor of 1.25: 0.05, 0.0625, 0.078 ms and so on, up to about 3.5
        // ms for the twentieth gate.
        s.gateTimeMs = 0.05 * std::pow(1.25, g);
        s.units = QStringLiteral("pV/Am^4");
        for (int i = 0; i < stations; ++i)
            s.points.append({10.0 * i, 1000.0 * std::exp(-s.gateTimeMs / tauMs)});
        out.append(s);
    }
    return out;
}

ui::ProfileAnalysisSettings withRanges(QList<std::pair<int, int>> ranges)
{
    ui::ProfileAnalysisSettings settings;
    settings.tauFitOptions.method = 1;  // log-linear over the window
    // Ranges hold channel numbers counted from 1, while gateIndex counts from 0: {3, 10} means
    // gate indexes 2 to 9.
    settings.tauRanges = std::move(ranges);
    return settings;
}

}  // namespace

TEST(TauProfile, RangesGiveOneCurveEachInPaletteOrder)
{
    const auto series = decaySeries("Z", 20);
    const auto curves = ui::buildTauSeries(series, ProfileRowSettings(), withRanges({{3, 10}, {11, 20}}));
    ASSERT_EQ(curves.size(), 2);
    EXPECT_EQ(curves[0].label, "Tau CH03-CH10");
    EXPECT_EQ(curves[1].label, "Tau CH11-CH20");
    EXPECT_EQ(curves[0].colour, ui::seriesPaletteColour(0));
    EXPECT_EQ(curves[1].colour, ui::seriesPaletteColour(1));
    EXPECT_DOUBLE_EQ(curves[0].startTimeMs, series[2].gateTimeMs);
    EXPECT_DOUBLE_EQ(curves[0].endTimeMs, series[9].gateTimeMs);
    ASSERT_EQ(curves[0].points.size(), 6);
    // The logarithm of these amplitudes is a straight line in time with slope -1/tauMs, so a fit
    // over any window should return 1 ms.
    for (const QPointF& p : curves[0].points)
        EXPECT_NEAR(p.y(), 1.0, 0.05);  // the decays' own time constant

    // Two components: every label names its component.
    auto both = series;
    both.append(decaySeries("X", 20));
    const auto named = ui::buildTauSeries(both, ProfileRowSettings(), withRanges({{3, 10}}));
    ASSERT_EQ(named.size(), 2);
    EXPECT_EQ(named[0].label, "Tau CH03-CH10 Z");
    EXPECT_EQ(named[1].label, "Tau CH03-CH10 X");
    EXPECT_EQ(named[1].colour, ui::seriesPaletteColour(0));  // a window keeps its colour across components

    // Without ranges: one black curve over the row's channels, named by the component.
    const auto plain = ui::buildTauSeries(series, ProfileRowSettings(), withRanges({}));
    // An empty range list does not mean no curve; it falls back to a single fit without CHxx in
    // the label.
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0].label, "Tau Z");
    EXPECT_EQ(plain[0].colour, QColor(Qt::black));
}

TEST(TauProfile, MissingGatesHiddenOrDisabledComponentsGiveNoCurve)
{
    auto series = decaySeries("Z", 20);
    series.removeAt(2);  // gate index 2, the first of range 3-10
    const auto curves = ui::buildTauSeries(series, ProfileRowSettings(), withRanges({{3, 10}, {11, 20}}));
    ASSERT_EQ(curves.size(), 1);
    EXPECT_EQ(curves[0].label, "Tau CH11-CH20");
    // The colour follows the position in the range list, so the second range keeps colour 1
    // although its curve is now first. The range that lost its first gate is dropped, not
    // shortened.
    EXPECT_EQ(curves[0].colour, ui::seriesPaletteColour(1));

    // A single gate gives no slope to fit.
    EXPECT_TRUE(ui::buildTauSeries(decaySeries("Z", 1), ProfileRowSettings(), withRanges({})).isEmpty());

    ProfileRowSettings hidden;
    hidden.componentVisibility = {{"z", false}};
    EXPECT_TRUE(ui::buildTauSeries(decaySeries("Z", 20), hidden, withRanges({{3, 10}})).isEmpty());

    auto disabled = withRanges({{3, 10}});
    // The key has a trailing space and lower case, yet must still match component "Z". A component
    // that is not listed counts as enabled.
    disabled.tauComponents = {{QStringLiteral("z "), false}};
    EXPECT_TRUE(ui::buildTauSeries(decaySeries("Z", 20), ProfileRowSettings(), disabled).isEmpty());
    EXPECT_FALSE(ui::isTauComponentEnabled(disabled.tauComponents, "Z"));
    EXPECT_TRUE(ui::isTauComponentEnabled(disabled.tauComponents, "X"));
}

TEST(TauProfile, AStationWithoutAFitKeepsItsPointAsNaN)
{
    auto series = decaySeries("Z", 8, 1.0, 3);
    for (ui::ProfileSeries& s : series)
        s.points[1].setY(std::nan(""));  // station 10 has no values
    // Holds pointers into series, so series must not be changed or go out of scope while the map
    // is in use; the values were therefore edited beforehand.
    QMap<int, const ui::ProfileSeries*> gates;
    for (const ui::ProfileSeries& s : series)
        gates.insert(s.gateIndex, &s);
    // The bounds here are gate indexes from 0, unlike the channel numbers in a range.
    const auto points = ui::computeTauProfile(gates, 0, 7, withRanges({}));
    ASSERT_EQ(points.size(), 3);
    EXPECT_DOUBLE_EQ(points[1].x(), 10.0);
    EXPECT_TRUE(std::isnan(points[1].y()));
    EXPECT_TRUE(std::isfinite(points[0].y()));
    // Equal bounds select one gate, too few for a fit, so the result is empty instead of a row of
    // NaN points.
    EXPECT_TRUE(ui::computeTauProfile(gates, 3, 3, withRanges({})).isEmpty());
    EXPECT_TRUE(ui::computeTauProfile({}, 0, 3, withRanges({})).isEmpty());
}

TEST(TauProfile, AnalysisShadingAndLegendEntry)
{
    EXPECT_EQ(ui::decayAnalysisShadeColour(), QColor(220, 60, 60, 45));
    ui::ProfileAnalysisSettings settings;
    settings.analysisLabel = QStringLiteral("DecayNegStrongFlag");
    const ui::ProfileLegendEntry entry = ui::decayAnalysisLegendEntry(settings);
    EXPECT_EQ(entry.label, "DecayNegStrongFlag");
    // The legend brush must equal the shading colour, including its alpha of 45 out of 255.
    EXPECT_EQ(entry.brush.color(), QColor(220, 60, 60, 45));
    // A default QBrush has the style NoBrush and paints nothing, so the colour alone would not
    // show in the legend.
    EXPECT_EQ(entry.brush.style(), Qt::SolidPattern);
}
