/*
 * Checks which fields a survey offers for plan maps and which value each plan point gets for a
 * chosen field. The helpers build small datasets in memory: channel() makes a series, station() a
 * position, and survey() combines them with deliberate oddities. collectPlanMapSamples() is tested
 * for its field names and kinds, collectPlanFieldValues() for its value lists. Those lists have
 * one entry per station with a position, in line and station order, and NaN where a station has no
 * usable value.
 */
#include "processing/PlanFields.h"

#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace {

using processing::plangrid::collectPlanFieldValues;
using processing::plangrid::collectPlanMapSamples;

using core::kNaN;

// Supplies surface descriptors for the field names and no digitised lines, so it suits tests of
// the catalogue but gives no surface values.
class FakeDigitising : public core::digitising::DigitisingService {
public:
    QList<core::digitising::SurfaceDescriptor> surfaces;
    QList<core::digitising::SurfaceDescriptor> surfaceDescriptors() const override { return surfaces; }
    std::optional<core::digitising::DigitisedLine> surface(const QString&, int) const override { return {}; }
};

// Each sample pairs its index with the value. An empty list gives a series without samples, and a
// list of several values becomes fields numbered from _CH01.
core::StationSeries channel(const QString& name, int kind, const QList<double>& values)
{
    core::StationSeries s;
    s.kind = kind;
    s.name = name;
    for (int i = 0; i < values.size(); ++i)
        s.samples.append({double(i), values[i]});
    return s;
}

core::Station station(double value, double east, double north, std::optional<double> dem = {})
{
    core::Station s;
    s.station = value;
    s.easting = east;
    s.northing = north;
    s.demElevation = dem;
    return s;
}

// Two lines: EM (three entries, TEM), a derived scalar "cond", an empty channel and a channel
// that would shadow the DEM key.
core::ProjectDataset survey()
{
    core::ProjectDataset d;
    for (int l = 0; l < 2; ++l) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(l + 1);
        for (int i = 0; i < 3; ++i) {
            // The second line alone has DEM values, 42 to 44, so the first must show NaN for that
            // field.
            core::Station s = station(10.0 * i, 1000.0 + i, 5000.0 + 100 * l, l == 1 ? std::optional<double>(42.0 + i)
                                                                                    : std::nullopt);
            s.series.append(channel("", 2, {}));
            s.series.append(channel("EM", 0, {1.0 + i, 2.0, 3.0}));
            // The middle station's value misses its null value by 0.00001 and still has to count
            // as null. The series has no name of its own, so the field name comes from its
            // "channel" metadata.
            core::StationSeries cond = channel("", 2, {i == 1 ? -99999.00001 : 7.0 + i});
            cond.metadata.insert("channel", "cond");
            cond.metadata.insert("null_value", -99999);
            s.series.append(cond);
            s.series.append(channel("core:dem", 2, {5.0}));
            line.stations.append(s);
        }
        d.lines.append(line);
        d.cdiFiles.append(QStringLiteral("/p/L%1.cdi").arg(l + 1));
    }
    d.lines[0].stations.append(station(99.0, kNaN, 5000.0));  // no position: not a plan point
    return d;
}

TEST(PlanFields, CatalogueNamesChannelsAndSurfaces)
{
    FakeDigitising digitising;
    // A blank name is replaced by the surface's id, or by its position counted from one when the
    // id is 0: the first becomes Surface_3, the second Surface_2.
    digitising.surfaces = {{3, "", {}}, {0, " ", {}}, {0, "Base", {}}};
    const auto set = collectPlanMapSamples(survey(), &digitising);

    const QStringList expectedCore{"core:easting", "core:northing", "core:station", "core:dem"};
    // The default of -1 matters: kind 0 is a real kind, and a missing field would otherwise pass
    // for it.
    for (const QString& key : expectedCore)
        EXPECT_EQ(set.fieldKinds.value(key, -1), 0) << key.toStdString();
    EXPECT_EQ(set.fieldKinds.value("EM_CH01", -1), 0);
    EXPECT_EQ(set.fieldKinds.value("EM_CH03", -1), 0);
    // A channel with several entries is offered by its numbered entries and not under the bare
    // name.
    EXPECT_FALSE(set.fieldKinds.contains("EM"));
    EXPECT_EQ(set.fieldKinds.value("cond", -1), 1);
    EXPECT_EQ(set.fieldKinds.value("Surface_3_RL", -1), 2);
    EXPECT_EQ(set.fieldKinds.value("Surface_2_Conductance", -1), 2);
    EXPECT_EQ(set.fieldKinds.value("Base_LogRes", -1), 2);
    // The channel that carries the same name must not add a second entry.
    EXPECT_EQ(set.fieldNames.count("core:dem"), 1);
    EXPECT_EQ(set.fieldNames.size(), set.fieldKinds.size());
    // This call lists the fields and leaves points, values and bounds empty.
    EXPECT_TRUE(set.points.isEmpty());
    EXPECT_TRUE(set.values.isEmpty());
    EXPECT_TRUE(set.bounds.isNull());
    for (qsizetype i = 1; i < set.fieldNames.size(); ++i)
        EXPECT_LE(QString::localeAwareCompare(set.fieldNames[i - 1], set.fieldNames[i]), 0);

    EXPECT_TRUE(collectPlanMapSamples(survey(), nullptr).fieldKinds.value("Base_RL", -1) == -1);
}

TEST(PlanFields, ValuesFollowThePlanPointOrderAndSkipNulls)
{
    const core::ProjectDataset d = survey();
    // Names are trimmed, blank ones dropped and repeated ones merged, so seven requests give five
    // lists. The unknown name keeps its list, filled with NaN.
    const auto values = collectPlanFieldValues(d, nullptr,
                                               {" core:dem ", "core:easting", "EM_CH01", "cond", "missing", "", "core:dem"},
                                               {});
    EXPECT_EQ(values.size(), 5);
    const QList<double> dem = values.value("core:dem");
    // Two lines of three stations; the seventh station has no easting and takes no place. Index 3
    // is therefore the first station of the second line.
    ASSERT_EQ(dem.size(), 6);
    EXPECT_TRUE(std::isnan(dem[0]));
    EXPECT_DOUBLE_EQ(dem[3], 42.0);  // DEM from the station, not from the channel named like it
    EXPECT_DOUBLE_EQ(dem[5], 44.0);
    EXPECT_DOUBLE_EQ(values.value("core:easting")[4], 1001.0);
    EXPECT_DOUBLE_EQ(values.value("EM_CH01")[2], 3.0);
    const QList<double> cond = values.value("cond");
    EXPECT_DOUBLE_EQ(cond[0], 7.0);
    EXPECT_TRUE(std::isnan(cond[1]));  // the null value within 1e-6
    EXPECT_DOUBLE_EQ(cond[2], 9.0);
    for (double v : values.value("missing"))
        EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(collectPlanFieldValues(d, nullptr, {}, {}).isEmpty());
}

// Stations whose channels change from one to the next: each station's own names and nulls apply.
TEST(PlanFields, ValuesFollowEachStationsOwnChannelLayout)
{
    core::ProjectDataset d;
    core::Line line;
    const auto withNull = [](core::StationSeries s, double null) {
        s.metadata.insert("null_value", null);
        return s;
    };
    QList<core::Station> stations(5, station(0, 0, 0));
    for (int i = 0; i < stations.size(); ++i)
        stations[i] = station(i, 100.0 + i, 200.0);
    // The null value and the order of the series differ from station to station. For A, -1 is null
    // at stations 0 and 4 but a real value at station 1, whose null is -2. B keeps its plain name
    // just at station 3, where it has a single entry, so B and B_CH02 never both have a value at
    // one station.
    stations[0].series = {withNull(channel("A", 2, {-1.0}), -1.0), channel("B", 2, {1.0, 2.0})};
    stations[1].series = {channel("B", 2, {3.0, 4.0}), withNull(channel("A", 2, {-1.0}), -2.0)};
    stations[2].series = {channel("", 2, {}), withNull(channel("A", 2, {-2.0}), -2.0)};
    stations[3].series = {withNull(channel("A", 2, {5.0}), -1.0), channel("B", 2, {6.0})};
    stations[4].series = {withNull(channel("A", 2, {-1.0}), -1.0), channel("B", 2, {7.0, 8.0})};
    line.stations = stations;
    d.lines.append(line);

    const auto values = collectPlanFieldValues(d, nullptr, {"A", "B", "B_CH02"}, {});
    // NaN is not equal to itself, so a plain comparison of the lists would fail wherever NaN is
    // expected.
    const auto same = [](const QList<double>& got, const QList<double>& want) {
        if (got.size() != want.size())
            return false;
        for (int i = 0; i < got.size(); ++i)
            if (!(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i]))))
                return false;
        return true;
    };
    EXPECT_TRUE(same(values.value("A"), {kNaN, -1.0, kNaN, 5.0, kNaN}));
    EXPECT_TRUE(same(values.value("B"), {kNaN, kNaN, kNaN, 6.0, kNaN}));
    EXPECT_TRUE(same(values.value("B_CH02"), {2.0, 4.0, kNaN, kNaN, 8.0}));
}

// Lines of many sizes, read side by side: each value lands at its station's place in the plan
// point order, whatever line or channel layout it comes from.
TEST(PlanFields, ValuesOfManyLinesKeepThePlanPointOrder)
{
    core::ProjectDataset d;
    for (int l = 0; l < 9; ++l) {
        core::Line line;
        // The lines grow from 3000 to 15000 stations, so work shared out by line finishes at
        // different times.
        const int count = 3000 + 1500 * l;
        line.stations.reserve(count);
        for (int k = 0; k < count; ++k) {
            // Each 97th station has no easting and must not take a place in the lists.
            core::Station s = station(k, k % 97 == 0 ? kNaN : 1000.0 * l + k, 5000.0 + l);
            // On odd lines each 50th value is the null value. The others are 1e6 * l + k with k
            // below 15000, so no two stations share a value and a misplaced one is noticed.
            core::StationSeries a = channel("A", 2, {k % 50 == 0 && l % 2 ? -5.0 : 1e6 * l + k});
            a.metadata.insert("null_value", -5.0);
            const core::StationSeries b = channel("B", 2, {double(k), -double(k)});
            // Odd lines hold the channels in the other order, so a channel position remembered
            // from the line before would read the wrong series.
            s.series = l % 2 ? QList<core::StationSeries>{b, a} : QList<core::StationSeries>{a, b};
            line.stations.append(s);
        }
        d.lines.append(line);
    }
    const auto values = collectPlanFieldValues(d, nullptr, {"A", "B_CH02", "core:easting"}, {});
    const QList<double> a = values.value("A");
    const QList<double> b = values.value("B_CH02");
    const QList<double> east = values.value("core:easting");
    // Counts plan points, not stations: it moves on after the skip, the same way the lists are
    // filled.
    qsizetype index = 0;
    for (int l = 0; l < 9; ++l) {
        for (int k = 0; k < 3000 + 1500 * l; ++k) {
            if (k % 97 == 0)
                continue;
            // Stops the test before it reads past the end of a list that is too short.
            ASSERT_LT(index, a.size());
            SCOPED_TRACE(index);
            if (k % 50 == 0 && l % 2)
                EXPECT_TRUE(std::isnan(a[index]));
            else
                EXPECT_EQ(a[index], 1e6 * l + k);
            EXPECT_EQ(b[index], -double(k));
            EXPECT_EQ(east[index], 1000.0 * l + k);
            ++index;
        }
    }
    // The lists must not hold anything beyond the last plan point either.
    EXPECT_EQ(a.size(), index);
}

}  // namespace
