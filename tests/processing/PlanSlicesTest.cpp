/*
 * Checks how tau values and plan slices become named series on a station, and how slices are
 * labelled. A slice runs from buildStationSliceModel through sampleSliceAtDepth or sampleSliceAtRl
 * to a sample, which storePlanSliceChannels spreads over four series. Both store functions find an
 * existing series by name, so their tests call them twice on one station and check that the series
 * count stays the same.
 */
#include "processing/PlanSlices.h"
#include "processing/TauChannels.h"

#include "core/Line.h"
#include "core/Nan.h"
#include "core/ProjectDataset.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::kNaN;
using namespace processing;

// The two samples and the "keep" entry are markers: after a store they show whether the samples
// were replaced and whether metadata the store does not write survived.
core::StationSeries seriesNamed(const QString& name, int kind)
{
    core::StationSeries s;
    s.kind = kind;
    s.name = name;
    s.samples = {QPointF(1, 2), QPointF(3, 4)};
    s.metadata.insert(QStringLiteral("keep"), 7);
    return s;
}

TEST(TauChannels, StoresOnePointPerRangeAndReusesByName)
{
    core::Station station;
    // The TEM series matches the name exactly and comes first, the other only when case is
    // ignored. The store must still pass over the first and reuse the second.
    station.series = {seriesNamed(QStringLiteral("Tau_Z_CH05_CH12_TauMs"), core::kTemSeriesKind),
                      seriesNamed(QStringLiteral("tau_z_ch05_ch12_taums"), 3)};
    // Three ranges come with two values, so the range 1 to 2 gets no series: two existing series
    // plus one added make three.
    storeTauAuxChannels(&station, QStringLiteral("Z"), QStringLiteral("Z (dB/dt)"), {{5, 12}, {3, 100}, {1, 2}},
                        {1.5, -99999.0});
    ASSERT_EQ(station.series.size(), 3);
    // The TEM component of the same name is left alone.
    EXPECT_EQ(station.series[0].kind, core::kTemSeriesKind);
    EXPECT_EQ(station.series[0].samples.size(), 2);

    const core::StationSeries& reused = station.series[1];
    // Reuse also resets the kind, from 3 to 2, and the spelling of the name.
    EXPECT_EQ(reused.kind, 2);
    EXPECT_EQ(reused.name, QStringLiteral("Tau_Z_CH05_CH12_TauMs"));
    EXPECT_EQ(reused.source, QStringLiteral("tau_export"));
    EXPECT_EQ(reused.samples, (QList<QPointF>{QPointF(0, 1.5)}));
    EXPECT_EQ(reused.metadata.value(QStringLiteral("component")).toString(), QStringLiteral("Z (dB/dt)"));
    EXPECT_EQ(reused.metadata.value(QStringLiteral("from_channel")).toInt(), 5);
    EXPECT_EQ(reused.metadata.value(QStringLiteral("to_channel")).toInt(), 12);
    EXPECT_EQ(reused.metadata.value(QStringLiteral("null_value")).toInt(), -99999);
    EXPECT_EQ(reused.metadata.value(QStringLiteral("keep")).toInt(), 7);

    const core::StationSeries& added = station.series[2];
    EXPECT_EQ(added.name, QStringLiteral("Tau_Z_CH03_CH100_TauMs"));
    // The null value is stored as an ordinary sample; a reader recognises it through the
    // null_value metadata.
    EXPECT_EQ(added.samples, (QList<QPointF>{QPointF(0, -99999.0)}));
    EXPECT_FALSE(added.metadata.contains(QStringLiteral("keep")));

    // Running again replaces instead of adding.
    storeTauAuxChannels(&station, QStringLiteral("Z"), QStringLiteral("Z (dB/dt)"), {{5, 12}}, {2.5});
    // This call names only the range 5 to 12, and the channel for 3 to 100 stays on the station.
    EXPECT_EQ(station.series.size(), 3);
    EXPECT_EQ(station.series[1].samples, (QList<QPointF>{QPointF(0, 2.5)}));
    storeTauAuxChannels(nullptr, QStringLiteral("Z"), {}, {{1, 2}}, {1});
}

TEST(PlanSlices, SliceValues)
{
    struct Case {
        bool rl;
        double start;
        double end;
        double step;
        // Depths start no higher than the ground, so -10 becomes 0, while RLs may be negative. A
        // zero or negative step gives no slices, but a NaN step or an end before the start gives
        // the start alone. At 1e20 adding 1 does not change a double, so stepping could never
        // reach the end and only the start comes back.
        QList<double> values;
    } cases[] = {
        {false, -10, 30, 10, {0, 10, 20, 30}},
        {true, -10, 30, 10, {-10, 0, 10, 20, 30}},
        {false, 0, 25, 10, {0, 10, 20}},
        {false, 0, 30.0000005, 10, {0, 10, 20, 30}},
        {false, 0, 30, 0, {}},
        {false, 0, 30, -5, {}},
        {false, 20, 5, 10, {20}},
        {false, 5, 30, kNaN, {5}},
        {true, 1e20, 2e20, 1, {1e20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildSliceValues(c.rl, c.start, c.end, c.step), c.values) << c.start << " " << c.step;
}

TEST(PlanSlices, LabelsAndHeaderColumns)
{
    // The width is the digit count of the longest label, 3 for 100, so that 5 becomes 005; an
    // empty list still gives 1.
    EXPECT_EQ(sliceLabelWidth({5, 50, 100}), 3);
    EXPECT_EQ(sliceLabelWidth({}), 1);
    EXPECT_EQ(depthSliceLabel(5, 3), QStringLiteral("005m"));
    // Width 0 means no padding, and a half rounds up.
    EXPECT_EQ(depthSliceLabel(2.5, 0), QStringLiteral("3m"));
    EXPECT_EQ(rlSliceLabel(100, 3), QStringLiteral("p100mRL"));
    EXPECT_EQ(rlSliceLabel(-50, 3), QStringLiteral("n050mRL"));
    // The sign letter follows the rounded number: -0.4 rounds to 0 and gets p, so there is no
    // separate n0 label.
    EXPECT_EQ(rlSliceLabel(-0.4, 1), QStringLiteral("p0mRL"));

    const QStringList depth = planSliceHeaderColumns({5, 50, 100}, false);
    EXPECT_EQ(depth.mid(0, 9), (QStringList{"Line", "Station", "East", "North", "LocalEast", "LocalNorth", "005m_RL",
                                            "050m_RL", "100m_RL"}));
    EXPECT_EQ(depth.mid(9), (QStringList{"LogRes_005m", "Conductance_005m-surface", "Conductance_005m-000m",
                                         "LogRes_050m", "Conductance_050m-surface", "Conductance_050m-005m",
                                         "LogRes_100m", "Conductance_100m-surface", "Conductance_100m-050m"}));
    // Nothing lies above a slice at depth 0, so its step column ends at the surface too and bears
    // the same name as the column before it. Such columns can be told apart only by position.
    const QStringList shallow = planSliceHeaderColumns({0, 5}, false);
    EXPECT_EQ(shallow.mid(8, 3), (QStringList{"LogRes_0m", "Conductance_0m-surface", "Conductance_0m-surface"}));

    // RLs rise through the list, so the slice above 100 is the next one, 110. The highest slice
    // steps to the ground, and the suffix _top keeps that column apart from its to-surface column.
    const QStringList rl = planSliceHeaderColumns({100, 110}, true);
    EXPECT_EQ(rl.mid(6), (QStringList{"100mRL_Depth", "110mRL_Depth", "LogRes_100mRL", "Conductance_100mRL-surface",
                                      "Conductance_100mRL-110mRL", "LogRes_110mRL", "Conductance_110mRL-surface",
                                      "Conductance_110mRL-surface_top"}));

    core::Line line;
    // The name wins over the id, the trimmed id over the fixed word.
    EXPECT_EQ(planSliceLineLabel(line), QStringLiteral("Line"));
    line.id = QStringLiteral(" L7 ");
    EXPECT_EQ(planSliceLineLabel(line), QStringLiteral("L7"));
    line.name = QStringLiteral("Line 7");
    EXPECT_EQ(planSliceLineLabel(line), QStringLiteral("Line 7"));
    core::Station station;
    // The index counts from 0 and the label from 1.
    EXPECT_EQ(planSliceStationLabel(station, 4), QStringLiteral("Station_5"));
    station.station = 1234.5678901234567;
    // The number is written with 15 significant digits.
    EXPECT_EQ(planSliceStationLabel(station, 4), QStringLiteral("1234.56789012346"));
    EXPECT_EQ(planSliceSourceTag(true), QStringLiteral("plan_slice_export_rl"));
    EXPECT_EQ(planSliceSourceTag(false), QStringLiteral("plan_slice_export_depth"));
}

// DEM 200, layers 200-190 (10 ohm m) and 190-170 (50 ohm m), stored as linear resistivity.
core::Station twoLayerStation()
{
    core::Station s;
    s.rl = 200;
    s.demElevation = 200;
    s.layers = {{200, 190, 10}, {190, 170, 50}};
    return s;
}

TEST(PlanSlices, SamplesAtDepthAndRl)
{
    const core::Line line;
    const core::Station station = twoLayerStation();
    const StationSliceModel model = buildStationSliceModel(line, station, 0, 1.0);
    EXPECT_DOUBLE_EQ(model.groundRl, 200);
    ASSERT_EQ(model.layers.size(), 2);
    ASSERT_EQ(model.conductanceLayers.size(), 2);

    // Depth 15 is RL 185, 5 m into the second layer. The conductance above it sums thickness over
    // resistivity: 10 / 10 + 5 / 50 = 1.1.
    const PlanSliceSample at15 = sampleSliceAtDepth(model, 15, 200);
    EXPECT_DOUBLE_EQ(at15.rl, 185);
    EXPECT_DOUBLE_EQ(at15.logRes, std::log10(50.0));
    EXPECT_NEAR(at15.conductanceToSurface, 10.0 / 10 + 5.0 / 50, 1e-12);
    // A step needs the neighbouring slice, which a single sample does not know, so it stays NaN.
    EXPECT_TRUE(std::isnan(at15.conductanceStep));

    // On the boundary the layer stored first wins; below the deepest layer there is no value.
    EXPECT_DOUBLE_EQ(sampleSliceAtDepth(model, 10.0000005, 200).logRes, 1.0);
    EXPECT_TRUE(std::isnan(sampleSliceAtDepth(model, 45, 200).logRes));
    // No DEM, no conductance.
    EXPECT_TRUE(std::isnan(sampleSliceAtDepth(model, 15, kNaN).conductanceToSurface));

    const PlanSliceSample atRl = sampleSliceAtRl(model, 185, 200);
    EXPECT_DOUBLE_EQ(atRl.depth, 15);
    EXPECT_DOUBLE_EQ(atRl.rl, 185);
    EXPECT_DOUBLE_EQ(atRl.logRes, std::log10(50.0));
    EXPECT_NEAR(atRl.conductanceToSurface, 1.1, 1e-12);
    // A slice above the ground has no conductance above it.
    EXPECT_DOUBLE_EQ(sampleSliceAtRl(model, 210, 200).conductanceToSurface, 0.0);

    // Without a DEM the first finite layer bound is the ground.
    core::Station noDem = station;
    // After both prepends the list starts with the layer that has only a bottom, 205, followed by
    // the one without bounds. The ground is thus taken from a bottom when the top is NaN, and the
    // station's own rl of 200 is not used.
    noDem.demElevation.reset();
    noDem.layers.prepend({kNaN, kNaN, 5});
    noDem.layers.prepend({kNaN, 205, 5});
    EXPECT_DOUBLE_EQ(buildStationSliceModel(line, noDem, 0, 1.0).groundRl, 205);
    core::Station bare;
    const StationSliceModel empty = buildStationSliceModel(line, bare, 0, 1.0);
    const PlanSliceSample nothing = sampleSliceAtRl(empty, 100, kNaN);
    EXPECT_DOUBLE_EQ(nothing.rl, 100);
    EXPECT_TRUE(std::isnan(nothing.depth));
    EXPECT_TRUE(std::isnan(nothing.logRes));
}

TEST(PlanSlices, StoredChannelsAreReplacedNotAdded)
{
    core::Station station;
    // The name differs in case from the one the store writes, yet the series is reused. That is
    // why four series remain in the end and not five.
    station.series = {seriesNamed(QStringLiteral("planslicedepth_rl_010m"), 5)};
    PlanSliceSample sample;
    sample.rl = 190;
    sample.logRes = 1.2;
    sample.conductanceToSurface = 0.5;
    sample.conductanceStep = 0.25;
    storePlanSliceChannels(&station, false, 10, 3, sample);
    // Only the RL changes between the two calls, so 180 in the first series proves that the second
    // call overwrote it.
    sample.rl = 180;
    storePlanSliceChannels(&station, false, 10, 3, sample);
    ASSERT_EQ(station.series.size(), 4);
    const QStringList names{"PlanSliceDepth_RL_010m", "PlanSliceDepth_LogRes_010m", "PlanSliceDepth_Conductance_010m",
                            "PlanSliceDepth_ConductanceStep_010m"};
    const QStringList quantities{"rl", "log_res", "conductance_to_surface", "conductance_to_increment_above"};
    const double values[4] = {180, 1.2, 0.5, 0.25};
    for (int i = 0; i < 4; ++i) {
        const core::StationSeries& s = station.series[i];
        EXPECT_EQ(s.name, names[i]);
        EXPECT_EQ(s.kind, 2);
        EXPECT_EQ(s.source, QStringLiteral("plan_slice_export_depth"));
        // The slice depth is kept as the x of the sample, whereas tau channels put 0 there.
        EXPECT_EQ(s.samples, (QList<QPointF>{QPointF(10, values[i])}));
        EXPECT_EQ(s.metadata.value(QStringLiteral("quantity")).toString(), quantities[i]);
        EXPECT_EQ(s.metadata.value(QStringLiteral("slice_type")).toString(), QStringLiteral("depth"));
        EXPECT_DOUBLE_EQ(s.metadata.value(QStringLiteral("slice_input_m")).toDouble(), 10);
    }
    EXPECT_EQ(station.series[0].metadata.value(QStringLiteral("keep")).toInt(), 7);

    core::Station rlStation;
    storePlanSliceChannels(&rlStation, true, 100, 3, sample);
    // An RL slice has a known RL, so its first channel holds the depth instead. QList::value gives
    // a default series if the list is empty, which makes the check fail without an out-of-range
    // access.
    EXPECT_EQ(rlStation.series.value(0).name, QStringLiteral("PlanSliceRl_Depth_p100mRL"));
    EXPECT_EQ(rlStation.series.value(0).metadata.value(QStringLiteral("slice_type")).toString(), QStringLiteral("rl"));
    storePlanSliceChannels(nullptr, true, 100, 3, sample);
}

TEST(PlanSlices, ProjectDepthAndRlRange)
{
    EXPECT_DOUBLE_EQ(maximumLayerDepth(nullptr, 0, 1.0), 0.0);
    EXPECT_FALSE(projectRlRange(nullptr).seen);
    core::ProjectDataset dataset;
    core::Line line;
    // The stations reach 200 - 170 = 30 m and 250 - 150 = 100 m below their ground, so the
    // greatest depth is 100. The RL range spans both, from the lowest bottom, 150, to the highest
    // top, 250.
    line.stations = {twoLayerStation(), core::Station{}};
    line.stations[1].demElevation = 250;
    line.stations[1].layers = {{250, 150, 5}};
    dataset.lines = {line};
    EXPECT_DOUBLE_EQ(maximumLayerDepth(&dataset, 0, 1.0), 100.0);
    const RlRange range = projectRlRange(&dataset);
    EXPECT_TRUE(range.seen);
    EXPECT_DOUBLE_EQ(range.minimum, 150);
    EXPECT_DOUBLE_EQ(range.maximum, 250);
}

}  // namespace
