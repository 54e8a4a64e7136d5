/*
 * Checks the lookups that decide whether a sounding series has real gate times, what its component
 * is called and which series of a station stands for a given name. Gate times matter to the last
 * step, because a series whose times are mere counting numbers is passed over even if it has the
 * most points. The tests build series through one helper that can also attach separate times as
 * metadata.
 */
#include "export/StationSeriesLookups.h"

#include "core/Station.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace {

using core::kNaN;

// Values fall as 100, 50, 33.3 and so on, all finite, so the tests depend on the times alone.
// Without the last argument the variant is invalid and no metadata key is written.
core::StationSeries temSeries(const QString& name, const QList<double>& times, const QVariant& timesMsec = {})
{
    core::StationSeries s;
    s.kind = 0;
    s.name = name;
    for (int i = 0; i < times.size(); ++i)
        s.samples.append({times[i], 100.0 / (i + 1)});
    if (timesMsec.isValid())
        s.metadata.insert("times_msec", timesMsec);
    return s;
}

TEST(TemComponentLookups, GateTimesRejectPlaceholdersAndNonRisingTimes)
{
    // Whole numbers counting up from 0 or 1 are taken as placeholders, even with a NaN among them.
    // The single 2.5 in the last row is enough to make 0, 1, 2.5, 3 real times. Fewer than two
    // finite times never qualify here.
    const struct { QList<double> times; bool gates; } rows[] = {
        {{0, 1, 2, 3}, false},
        {{1, 2, 3, 4}, false},
        {{0.01, 0.02, 0.04}, true},
        {{1, 2, kNaN, 4}, false},
        {{5, 4, 3}, false},
        {{0.5}, false},
        {{kNaN, 0.1, kNaN}, false},
        {{0, 1, 2.5, 3}, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(exporting::hasTemGateTimes(temSeries("Z", row.times)), row.gates) << row.times.size();
    EXPECT_FALSE(exporting::hasTemGateTimes(core::StationSeries{}));

    // The metadata times win when they match the points in number; otherwise the points' times.
    EXPECT_TRUE(exporting::hasTemGateTimes(temSeries("Z", {0, 1, 2}, QVariantList{0.1, 0.2, 0.4})));
    EXPECT_FALSE(exporting::hasTemGateTimes(temSeries("Z", {0, 1, 2}, QVariantList{0.1, 0.2})));
    EXPECT_TRUE(exporting::hasTemGateTimes(temSeries("Z", {0.1, 0.2, 0.4}, QVariantList{0, 1})));
}

TEST(TemComponentLookups, VariantListsConvertAndMarkBadElements)
{
    // Text that holds a number is converted, and text that does not becomes NaN in its place, so
    // the list keeps its length and its match with the points.
    const QList<double> v = exporting::variantToDoubleList(QVariantList{1.5, "2.25", "abc", 4});
    ASSERT_EQ(v.size(), 4);
    EXPECT_DOUBLE_EQ(v[0], 1.5);
    EXPECT_DOUBLE_EQ(v[1], 2.25);
    EXPECT_TRUE(std::isnan(v[2]));
    EXPECT_DOUBLE_EQ(v[3], 4.0);
}

TEST(TemComponentLookups, ComponentNamesAndTokens)
{
    core::StationSeries s;
    EXPECT_EQ(exporting::temComponentName(s), "TEM");
    s.name = " Hz ";
    EXPECT_EQ(exporting::temComponentName(s), "Hz");
    // The component in the metadata goes ahead of the series name, and both are trimmed.
    s.metadata.insert("component", " Z ");
    EXPECT_EQ(exporting::temComponentName(s), "Z");

    // After trimming, each run of other characters becomes one underscore: the space and bracket
    // after Z give one, the slash one and the closing bracket one. Letters, digits, hyphens and
    // underscores stay, and an empty result becomes TEM.
    const struct { const char* in; const char* out; } rows[] = {
        {" Z (dB/dt) ", "Z_dB_dt_"}, {"a  b", "a_b"}, {"++", "_"}, {"", "TEM"}, {"   ", "TEM"}, {"X-1_b", "X-1_b"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(exporting::sanitiseTemComponentName(row.in), row.out) << row.in;
}

TEST(TemComponentLookups, FindsTheLargestUsableComponentOfAName)
{
    core::Station station;
    QList<double> t30;
    for (int i = 0; i < 30; ++i)
        t30.append(0.01 * (i + 1));
    const QList<double> t20 = t30.mid(0, 20);
    // The candidates are 20 gates, 30 gates under a lower-case name, 32 points with placeholder
    // times, and an entry of another kind. Entry 1 wins if case is ignored and unusable times are
    // ruled out before sizes are compared.
    station.series.append(temSeries("Z", t20));
    station.series.append(temSeries("z", t30));
    station.series.append(temSeries("Z", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                          21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));  // placeholder times
    core::StationSeries aux = temSeries("Z", t30);
    // This entry has the same 30 times as entry 1 but is not of kind 0, the kind the helper gives
    // the others.
    aux.kind = 2;
    station.series.append(aux);

    const core::StationSeries* found = exporting::findTemComponentByName(station, "Z");
    ASSERT_NE(found, nullptr);
    // The result points into the station's own list, so it holds only while that list is neither
    // changed nor destroyed.
    EXPECT_EQ(found, &station.series[1]);
    EXPECT_EQ(exporting::findTemComponentByName(station, "X"), nullptr);

    core::Station noGates;
    // The name matches, but 1, 2, 3 are placeholder times, so there is no component to return.
    noGates.series.append(temSeries("Z", {1, 2, 3}));
    EXPECT_EQ(exporting::findTemComponentByName(noGates, "Z"), nullptr);
}

TEST(TemComponentLookups, FirstFiniteValueSkipsNaN)
{
    core::StationSeries s;
    EXPECT_FALSE(exporting::firstFiniteValue(s).has_value());
    s.samples = {{0, kNaN}, {1, 7.5}, {2, 8.0}};
    EXPECT_EQ(exporting::firstFiniteValue(s), 7.5);
}

}  // namespace
