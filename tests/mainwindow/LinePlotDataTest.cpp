/*
 * Checks how plot curves are built from a line's stations: core columns, decay channels, auxiliary
 * records, digitised surfaces and fitted time constants. The tests ask for a curve by its text key
 * and compare units and points, the latter sorted by x. Most share the line built by line(), whose
 * stations are out of order and carry gaps and null values, so expected values often run in
 * reverse of the station index. How a missing value shows up differs by curve: some plot NaN,
 * others skip the sample or the node.
 */
#include "mainwindow/LinePlotData.h"

#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace {

using core::kNaN;

class LinePlotDigitising : public core::digitising::DigitisingService {
public:
    QList<core::digitising::SurfaceDescriptor> surfaces{{0, "", {}}, {4, "Base", {}}};
    QString key;
    QList<core::digitising::Node> nodes;
    QList<core::digitising::SurfaceDescriptor> surfaceDescriptors() const override { return surfaces; }
    std::optional<core::digitising::DigitisedLine> surface(const QString& k, int n) const override
    {
        // Only number 4, the one listed as "Base", has a line, and the key must match exactly. A
        // caller has to trim the path before asking.
        if (k != key || n != 4)
            return std::nullopt;
        return core::digitising::DigitisedLine{nodes};
    }
};

core::Line line()
{
    core::Line l;
    // The stations run downwards with a NaN between them, so a curve has to sort and also find a
    // stand-by x for the middle one.
    const double stations[] = {20.0, kNaN, 0.0};
    for (int i = 0; i < 3; ++i) {
        core::Station s;
        s.station = stations[i];
        s.fid = i;
        s.easting = 100.0 + i;
        s.northing = kNaN;
        core::StationSeries z;
        z.kind = 0;
        z.name = "Z";
        z.metadata.insert("units", " pV ");
        z.metadata.insert("null_value", -99999);
        z.samples = {{0.1, 5.0 + i}, {0.2, i == 2 ? -99999.0 : 1.0}};
        core::StationSeries aux;
        aux.kind = 2;
        aux.name = "mag";
        aux.metadata.insert("null_value", -99999);
        // The first sample is null at every station, so a reader has to move on to 7, 8 or 9.
        aux.samples = {{0, -99999.0}, {1, 7.0 + i}};
        core::StationSeries unnamed;
        unnamed.kind = 2;
        // No null value is recorded here, so -5 counts as data unless the caller names it as null.
        unnamed.samples = {{0, -5.0}, {1, 3.0}};
        s.series = {z, aux, unnamed};
        l.stations.append(s);
    }
    return l;
}

QList<double> ys(const mainwindow::LinePlotCurve& c)
{
    QList<double> out;
    for (const QPointF& p : c.points)
        out.append(p.y());
    return out;
}

TEST(LinePlotData, LinePathsAndTitlesFallBack)
{
    core::ProjectDataset d;
    d.lines = {core::Line{}, core::Line{}};
    d.lines[0].name = " L10 ";
    d.lines[1].id = "";
    d.cdiFiles = {"/s/L10.cdi", "/s/line.20.cdi"};
    // The candidates are tried in order and the first one listed in the dataset wins, so the
    // missing path gives way to the second.
    EXPECT_EQ(mainwindow::linePlotLinePath(d, "/s/missing.cdi", "/s/line.20.cdi", "/s/L10.cdi"), "/s/line.20.cdi");
    EXPECT_EQ(mainwindow::linePlotLinePath(d, "", "", "/s/L10.cdi"), "/s/L10.cdi");
    EXPECT_TRUE(mainwindow::linePlotLinePath(d, "/x", "/y", "").isEmpty());
    EXPECT_EQ(mainwindow::linePlotTitle(d, "/s/L10.cdi"), "L10");
    // This line has an empty id and no name set, so the title comes from the file name, less its
    // last suffix.
    EXPECT_EQ(mainwindow::linePlotTitle(d, "/s/line.20.cdi"), "line.20");
    EXPECT_TRUE(mainwindow::linePlotTitle(d, "").isEmpty());
}

TEST(LinePlotData, CoreAndTemCurves)
{
    const core::Line l = line();
    const auto easting = mainwindow::coreChannelCurve(l, "core:easting");
    EXPECT_EQ(easting.units, "m");
    // x: station value, else the index; sorted: 0 (index 2), 1 (index 1, NaN station), 20.
    ASSERT_EQ(easting.points.size(), 3);
    EXPECT_DOUBLE_EQ(easting.points[0].x(), 0.0);
    EXPECT_DOUBLE_EQ(easting.points[1].x(), 1.0);
    EXPECT_EQ(ys(easting), (QList<double>{102.0, 101.0, 100.0}));

    // Core keys are matched with their case, so values under this spelling must be NaN rather than
    // eastings.
    const auto upper = mainwindow::coreChannelCurve(l, "CORE:EASTING");
    for (double v : ys(upper))
        EXPECT_TRUE(std::isnan(v));

    // Channel keys are trimmed and matched without case, and channels count from 1: CH02 is the
    // second sample. The point at x 0 comes from the third station, whose second sample is null.
    const auto ch2 = mainwindow::coreChannelCurve(l, " z_ch02 ");
    EXPECT_EQ(ch2.units, "pV");
    const QList<double> v = ys(ch2);
    EXPECT_TRUE(std::isnan(v[0]));  // the null value
    EXPECT_DOUBLE_EQ(v[2], 1.0);
}

// Each station gives its first sample that is not null. For "mag" that is 7, 8 and 9 by station
// index, which sorting by x turns into 9, 8, 7.
TEST(LinePlotData, AuxiliaryCurvesSkipNullSamples)
{
    const core::Line l = line();
    EXPECT_EQ(ys(mainwindow::auxiliaryChannelCurve(l, "MAG", {})), (QList<double>{9.0, 8.0, 7.0}));
    // "Aux 2": the unnamed record is the second auxiliary one; its configured null -5 is skipped.
    EXPECT_EQ(ys(mainwindow::auxiliaryChannelCurve(l, "aux 2", {{"Aux 2", -5.0}})), (QList<double>{3.0, 3.0, 3.0}));
    EXPECT_EQ(ys(mainwindow::auxiliaryChannelCurve(l, "Aux 2", {})), (QList<double>{-5.0, -5.0, -5.0}));
}

TEST(LinePlotData, DigitisedCurvesBySuffix)
{
    const core::Line l = line();
    LinePlotDigitising d;
    d.key = "/s/L10.cdi";
    core::digitising::Node a;
    a.station = 10.0;
    a.rl = 50.0;
    a.resistivity = 1000.0;
    core::digitising::Node b = a;
    // A node without a station has no x, so it is left out and one point remains.
    b.station = kNaN;
    d.nodes = {a, b};
    const auto rl = mainwindow::digitisedSurfaceCurve(l, " /s/L10.cdi ", &d, "Base_RL", 0, 1.0);
    EXPECT_EQ(rl.units, "m");
    EXPECT_EQ(ys(rl), QList<double>{50.0});
    // The logarithm is to base 10: 1000 gives 3.
    EXPECT_EQ(ys(mainwindow::digitisedSurfaceCurve(l, "/s/L10.cdi", &d, "Base_LogRes", 0, 1.0)), QList<double>{3.0});
    // The units follow from the suffix alone, so a surface that is not found still has "m" but no
    // points.
    const auto unknown = mainwindow::digitisedSurfaceCurve(l, "/s/L10.cdi", &d, "Top_RL", 0, 1.0);
    EXPECT_EQ(unknown.units, "m");
    EXPECT_TRUE(unknown.points.isEmpty());
    // The suffix is matched with its case, so "_rl" selects no quantity and leaves the units empty
    // too.
    const auto noSuffix = mainwindow::digitisedSurfaceCurve(l, "/s/L10.cdi", &d, "Base_rl", 0, 1.0);
    EXPECT_TRUE(noSuffix.units.isEmpty());
    EXPECT_TRUE(noSuffix.points.isEmpty());
    EXPECT_TRUE(mainwindow::digitisedSurfaceCurve(l, "/s/L10.cdi", nullptr, "Base_RL", 0, 1.0).units.isEmpty());
}

TEST(LinePlotData, TauCurvesPlotNaNForFailedFits)
{
    core::Line l;
    for (int i = 0; i < 2; ++i) {
        core::Station s;
        s.station = i;
        core::StationSeries z;
        z.metadata.insert("component", "Z");
        QVariantList times;
        for (int g = 0; g < 8; ++g) {
            const double t = 0.1 * (g + 1);
            // The first station decays with a time constant of 0.25: the logarithm falls by 4 per
            // unit of time, and 1 / 4 is the expected result. The second climbs from 1 to 8, so no
            // decay can be fitted.
            z.samples.append({t, i == 0 ? std::exp(-t / 0.25) : 1.0 + g});  // the second rises
            times.append(t);
        }
        z.metadata.insert("times_msec", times);
        s.series = {z};
        l.stations.append(s);
    }
    ui::TauFitOptions logLinear;
    logLinear.method = 1;
    const auto tau = mainwindow::tauCurve(l, {"Tau CH01-CH08", "Z", 1, 8, false}, logLinear);
    EXPECT_EQ(tau.units, "ms");
    EXPECT_NEAR(tau.points[0].y(), 0.25, 1e-9);
    // The failed station keeps its point with a NaN value, so the curve still has one point per
    // station.
    EXPECT_TRUE(std::isnan(tau.points[1].y()));
    // With the last flag set, the curve gives the number of the last channel used in the fit, here
    // 8, which has no units.
    const auto end = mainwindow::tauCurve(l, {"Tau end ch CH01-CH08", "Z", 1, 8, true}, logLinear);
    EXPECT_TRUE(end.units.isEmpty());
    EXPECT_DOUBLE_EQ(end.points[0].y(), 8.0);
}

}  // namespace
