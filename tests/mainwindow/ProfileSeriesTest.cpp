/*
 * Checks how the stations of a line become plot series: labels and scales, TEM gates grouped over
 * the stations, the decays, layers and DOI channels of one station, and a builder that attaches
 * TEM data when it is asked for a line. temSeries and lineWith make the input, which the earlier
 * tests hand straight to free functions. The last test goes through Host instead: the builder has
 * it fill a line, then swap the dataset, and must build from the swapped one.
 */
#include "mainwindow/ProfileSeries.h"

#include "core/ProjectDataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using mainwindow::profileSeriesLabel;
using mainwindow::profileSeriesScale;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gate i gets the time 0.5 * (i + 1) ms, so two values give 0.5 and 1.0; the first number of a
// sample is only the gate index. A negative decayIndex writes no entry at all, so the default
// series carries no decay number.
core::StationSeries temSeries(const QString& component, const QList<double>& values, int decayIndex = -1)
{
    core::StationSeries s;
    s.kind = 0;
    s.metadata.insert("component", component);
    QVariantList times;
    for (int i = 0; i < values.size(); ++i) {
        s.samples.append({double(i), values[i]});
        times.append(0.5 * (i + 1));
    }
    s.metadata.insert("times_msec", times);
    if (decayIndex >= 0)
        s.metadata.insert("decayIndex", decayIndex);
    return s;
}

core::Line lineWith(int stations, bool withTem)
{
    core::Line line;
    line.name = "L1";
    for (int i = stations - 1; i >= 0; --i) {  // out of order on purpose
        core::Station s;
        s.station = 10.0 * i;
        s.fid = i;
        s.rl = 100.0 + i;
        // Odd stations spell the component in lower case, so grouping has to fold case. With four
        // stations the first gate runs from 1e-3 to 4e-3 while the second stays at 2e-3.
        if (withTem)
            s.series = {temSeries(i % 2 ? "z" : "Z", {1e-3 * (i + 1), 2e-3})};
        line.stations.append(s);
    }
    return line;
}

TEST(ProfileSeries, LabelsAndScales)
{
    // Decay and gate count from 0 in the call and from 1 in the label: gate 11 reads CH12, decay 1
    // reads #2. A decay of -1 drops the number, a NaN time drops the brackets, and an empty
    // component reads TEM. Times show three significant digits.
    const struct { const char* component; int decay; int gate; double time; const char* label; } labels[] = {
        {"Z", -1, 0, 0.5, "Z CH01 (0.500 ms)"},
        {" Z ", 1, 11, 2.0, "Z #2 CH12 (2.00 ms)"},
        {"", 0, 2, kNaN, "TEM #1 CH03"},
    };
    for (const auto& row : labels)
        EXPECT_EQ(profileSeriesLabel(row.component, row.decay, row.gate, row.time), row.label);

    auto points = [](std::initializer_list<double> values) {
        QList<QPointF> out;
        for (double v : values)
            out.append({0.0, v});
        return out;
    };
    // Scales are powers of ten, and all zeros give 1.0. Values near 3e-9 still give 1e-6 and 5e7
    // gives 1e6, so the scale does not follow the data that far. The NaN is passed over: 20.0
    // alone decides the 10.0.
    const struct { QList<QPointF> points; double scale; } scales[] = {
        {points({0, 0, 0}), 1.0},
        {points({3e-9, 3.5e-9, -2.8e-9, 4e-9}), 1e-6},
        {points({4e-3, 4.2e-3, 3.9e-3, 5e-3}), 1e-3},
        {points({5e7, 6e7}), 1e6},
        {points({kNaN, 20.0}), 10.0},
    };
    for (const auto& row : scales)
        EXPECT_DOUBLE_EQ(profileSeriesScale(row.points), row.scale);
}

TEST(ProfileSeries, TemSeriesShareCaseFoldedComponentKeysAndHideTheElevation)
{
    int elevation = 0;
    int tem = 0;
    const auto series = mainwindow::buildLineProfileSeries(lineWith(4, true), "L1", &elevation, &tem);
    ASSERT_EQ(series.size(), 2);  // Z and z share CH01 and CH02
    EXPECT_EQ(series[0].name, "z CH01 (0.500 ms)");  // the first station met is 30 (z)
    // The component is folded to upper case, while the name above keeps the spelling of the
    // station met first.
    EXPECT_EQ(series[0].component, "Z");
    EXPECT_EQ(series[0].points.size(), 4);
    EXPECT_DOUBLE_EQ(series[0].points.first().x(), 0.0);  // sorted by station
    EXPECT_TRUE(series[0].hasGateTimes);
    EXPECT_DOUBLE_EQ(series[1].gateTimeMs, 1.0);
    EXPECT_DOUBLE_EQ(series[0].linearLimitHint, 1e-3);
    // The counts are of points, not series: four stations give 4 elevations, and with two gates
    // each 8 TEM values. Elevations are counted even though no elevation series is returned beside
    // TEM.
    EXPECT_EQ(elevation, 4);
    EXPECT_EQ(tem, 8);

    const auto plain = mainwindow::buildLineProfileSeries(lineWith(3, false), "L1");
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0].kind, 0);
    EXPECT_EQ(plain[0].name, "L1");
    EXPECT_EQ(plain[0].colour, QColor(32, 96, 196));
}

TEST(ProfileSeries, StationDecaysLayersAndDoiChannels)
{
    core::Station s;
    // Without a station number the decay id has to come from elsewhere: fid 4 appears as station_5
    // below.
    s.station = kNaN;
    s.fid = 4;
    s.lineId = "L7";
    s.rl = 200.0;
    s.layers = {{0.0, 10.0, 100.0}, {10.0, kNaN, 1000.0}};
    s.series = {temSeries("Z", {1.0, kNaN, 0.25})};
    core::StationSeries doi;
    doi.kind = 2;
    doi.name = "DOI_CDI";
    doi.metadata.insert("doiMethod", "slope");
    // Both variants are copies of doi. noMethod loses its metadata and its DOI name and must be
    // left out; range keeps doiMethod and must stay.
    core::StationSeries noMethod = doi;
    noMethod.metadata.clear();
    noMethod.name = "CDI";
    core::StationSeries range = doi;
    range.name = "DOI_CDI_range";
    s.series += {noMethod, range, doi};

    const auto decays = mainwindow::buildStationTemDecays(s);
    ASSERT_EQ(decays.size(), 1);
    EXPECT_EQ(decays[0].id, "L7|station_5|tem|1");
    EXPECT_EQ(decays[0].samples.size(), 2);
    // The NaN gate is dropped, but the gates after it keep their index: the second sample left is
    // still gate 2.
    EXPECT_EQ(std::get<2>(decays[0].samples[1]), 2);

    double reference = 0.0;
    const auto layers = mainwindow::stationCdiLayers(s, 0, 1.0, 0, &reference);
    EXPECT_DOUBLE_EQ(reference, 200.0);
    ASSERT_EQ(layers.size(), 2);
    // Layer depths come back as elevations below the reference: 200 - 10 = 190. An open bottom
    // stays NaN.
    EXPECT_DOUBLE_EQ(std::get<1>(layers[0]), 190.0);
    EXPECT_TRUE(std::isnan(std::get<1>(layers[1])));
    EXPECT_DOUBLE_EQ(std::get<2>(layers[1]), 1000.0);

    const auto channels = mainwindow::stationDoiChannels(s);
    ASSERT_EQ(channels.size(), 2);
    // range was added before doi, yet the plain channel is expected first.
    EXPECT_EQ(channels[0]->name, "DOI_CDI");
    EXPECT_EQ(channels[1]->name, "DOI_CDI_range");
}

// Keeps the dataset in memory and counts the calls that change it. Snapshots are shared and const,
// so a change means a new dataset behind a new pointer; one that a caller still holds stays as it
// was.
class Host : public mainwindow::ProfileSeriesHost {
public:
    std::shared_ptr<const core::ProjectDataset> data;
    int attachCalls = 0;
    int replaceCalls = 0;
    std::function<void()> onReplace;

    std::shared_ptr<const core::ProjectDataset> datasetSnapshot() const override { return data; }
    QString activeLinePath() const override { return {}; }
    QString cdiSelectionLinePath() const override { return {}; }
    QString lineDisplayName(const core::Line& line, int) const override { return line.name; }
    QString temPathForLine(int) const override { return "/survey/L1.tem"; }
    // Changes only the line it is given, replacing its series by one decay of two gates. The
    // dataset sees that line once replaceDataset is called.
    int attachTemSeries(const QString&, core::Line& line) override
    {
        ++attachCalls;
        for (core::Station& s : line.stations)
            s.series = {temSeries("Z", {1.0, 0.5})};
        return 1;
    }
    void replaceDataset(const core::ProjectDataset& dataset, int index, const core::Line& line, const QString&) override
    {
        ++replaceCalls;
        core::ProjectDataset next = dataset;
        next.lines[index] = line;
        data = std::make_shared<const core::ProjectDataset>(next);
        // Runs after data is swapped, so a build started from here already reads the new dataset.
        if (onReplace)
            onReplace();
    }
};

TEST(ProfileSeries, AttachesOnceAndBuildsFromTheReplacedDataset)
{
    Host host;
    core::ProjectDataset d;
    d.lines = {lineWith(3, false)};
    d.cdiFiles = {"/survey/L1.cdi"};
    host.data = std::make_shared<const core::ProjectDataset>(d);
    mainwindow::ProfileSeriesBuilder builder(host);
    QList<ui::ProfileSeries> nested;
    // Builds the same line from inside replaceDataset, while the outer build is still under way.
    // The counts of 1 below show that this inner build attaches nothing again.
    host.onReplace = [&] { nested = builder.buildProfileSeries("/survey/L1.cdi"); };  // a change handler

    const auto series = builder.buildProfileSeries("/survey/L1.cdi");
    EXPECT_EQ(host.attachCalls, 1);
    EXPECT_EQ(host.replaceCalls, 1);
    ASSERT_EQ(series.size(), 2);  // the TEM series of the new dataset, not the old elevation
    EXPECT_EQ(series[0].kind, 1);
    EXPECT_EQ(nested.size(), 2);

    builder.buildProfileSeries("/survey/L1.cdi");
    EXPECT_EQ(host.attachCalls, 1);  // the second build is a cache hit
    EXPECT_FALSE(builder.ensureTemAttachment("/survey/other.cdi"));
    EXPECT_FALSE(builder.ensureTemAttachment(""));
    EXPECT_TRUE(builder.buildProfileSeries("/survey/other.cdi").isEmpty());
}

}  // namespace
