/*
 * Checks how stations of an incoming line are merged into an archived one: which archived station
 * takes an incoming one, whose position and data survive, and where unmatched stations go. Small
 * builders make lines with known spacing and data; the matching tests pass two of them to
 * mergeIntoArchivedLine and read the result by index. That works because archived stations keep
 * their places and added ones follow behind them. Counters of a diagnostics writer show which path
 * a station took. Other tests call the tolerance, station merge, channel merge and position search
 * functions directly.
 */
#include "core/Paths.h"
#include "import/AppendPointLog.h"
#include "import/LineMerge.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include "core/Nan.h"

using core::archive::AuxChannelPayload;
using core::archive::LinePayload;
using core::archive::StationPayload;
using core::archive::TemComponentPayload;
using qirdata::AppendSnapMode;
using qirdata::ImportTargetMode;

namespace {

using core::kNaN;

// Selects the data that station() puts into a station. The merge rules depend on it: CDI and TEM
// stations match more strictly and hold on to their position in more cases than Aux stations do.
enum Kind { Aux, Cdi, Tem };

// Builds one station. NaN for east and north stands for a station without a position, and NaN for
// elevation for one without a height, which are the cases the merge has to tell from real numbers.
StationPayload station(double value, double east, double north, Kind kind = Aux, double elevation = kNaN)
{
    StationPayload s;
    s.station = value;
    s.easting = east;
    s.northing = north;
    s.elevation = elevation;
    s.demElevation = elevation;  // as an elevation read from a DEM field
    // One layer exists for each kind, so tests can index cdiLayers[0] directly. An Aux or Tem
    // station differs from a Cdi one by its empty conductivity, not by the number of layers.
    s.cdiLayers.resize(1);
    if (kind == Cdi)
        s.cdiLayers[0].conductivity = {0.01f, 0.02f};
    if (kind == Tem)
        s.temComponents.push_back(TemComponentPayload{"Z", {1.0f}, "Z", "{}"});
    return s;
}

// Stations 100, 102, ... along an east-running line (easting = 1000 + station).
LinePayload archivedLine(int count, Kind kind = Aux, double spacing = 2.0)
{
    LinePayload line;
    line.lineId = "L1";
    for (int i = 0; i < count; ++i) {
        const double value = 100.0 + 2.0 * i;
        line.stations.push_back(station(value, 1000.0 + value, 5000.0, kind));
    }
    // Sets just the recorded spacing; the stations stay 2.0 apart whatever is passed. With the
    // default 2.0 the merge tolerance becomes 0.5, the limit behind the numbers in the matching
    // tests.
    line.minStationSpacing = spacing;
    return line;
}

// Fills in the id and the stations alone, so line-level values found in a merged result beyond
// these must have come from the archived line.
LinePayload incomingLine(std::vector<StationPayload> stations)
{
    LinePayload line;
    line.lineId = "L1";
    line.stations = std::move(stations);
    return line;
}

// Returns the first channel of that name, or nullptr. The pointer refers into the station passed
// in, so that station must outlive it, and tests that read through it assert first that it is not
// null.
const AuxChannelPayload* aux(const StationPayload& s, const std::string& name)
{
    for (const AuxChannelPayload& c : s.auxChannels) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

// The directory is declared before the writer because members are built in order and destroyed in
// reverse: the path must exist when the writer is made, and the writer must be gone before the
// directory is removed.
struct DiagnosticsWriter {
    QTemporaryDir dir;
    qirdata::AppendDiagnosticsWriter writer{core::toFsPath(dir.filePath("log.csv")), true};
};

}  // namespace

TEST(LineMerge, ToleranceFromTheArchivedSpacing)
{
    const auto stations = [](std::vector<double> values) {
        std::vector<StationPayload> list;
        for (double v : values)
            list.push_back(station(v, kNaN, kNaN));
        return list;
    };
    EXPECT_DOUBLE_EQ(qirdata::mergeTolerance(stations({}), 2.0), 0.5);
    EXPECT_DOUBLE_EQ(qirdata::mergeTolerance(stations({}), 0.2), 0.1);
    EXPECT_DOUBLE_EQ(qirdata::mergeTolerance(stations({100}), kNaN), 0.1);
    EXPECT_DOUBLE_EQ(qirdata::mergeTolerance(stations({100, kNaN}), 0.0), 0.1);
    // The duplicate 100 would make a gap of zero, which must not count. The gaps left are 4 and 6,
    // and a quarter of 4 is 1.0.
    EXPECT_DOUBLE_EQ(qirdata::mergeTolerance(stations({110, 100, 100, 104}), kNaN), 1.0);  // smallest gap 4
}

TEST(LineMerge, AppendMatchesByStationValueWithinTheTolerance)
{
    const LinePayload archived = archivedLine(3);
    DiagnosticsWriter log;
    const LinePayload merged = qirdata::mergeIntoArchivedLine(
        archived,
        incomingLine({station(100.3, 1100.0, 5000.0), station(100.6, 1100.0, 5000.0), station(104.0, 1104.0, 5000.3)}),
        "L1", ImportTargetMode::Append, AppendSnapMode::None, &log.writer);
    ASSERT_EQ(merged.stations.size(), 4u);
    EXPECT_DOUBLE_EQ(merged.stations[0].station, 100.3);  // merged into station 100
    EXPECT_DOUBLE_EQ(merged.stations[2].northing, 5000.3);
    EXPECT_DOUBLE_EQ(merged.stations[3].station, 100.6);  // 0.6 away: added
    EXPECT_EQ(log.writer.appendMatched, 2);
    EXPECT_EQ(log.writer.appendNew, 1);
    EXPECT_EQ(log.writer.appendSnapped, 0);
}

// Extend matches here by the same rules as Append. The first station has exactly the value 100,
// yet its northing differs by 0.6 against a tolerance of 0.5, so an equal value alone is not
// enough when both positions are known.
TEST(LineMerge, AppendRequiresCoordinatesWithinTheToleranceToo)
{
    const LinePayload archived = archivedLine(2);
    const LinePayload merged = qirdata::mergeIntoArchivedLine(
        archived, incomingLine({station(100.0, 1100.0, 5000.6), station(102.0, kNaN, kNaN)}), "L1",
        ImportTargetMode::Extend, AppendSnapMode::None, nullptr);
    ASSERT_EQ(merged.stations.size(), 3u);
    EXPECT_DOUBLE_EQ(merged.stations[2].northing, 5000.6);  // 0.6 m off: added
    EXPECT_DOUBLE_EQ(merged.stations[1].easting, 1102.0);   // no position: matched by value, kept its own
}

// The value 5000 and the missing value cannot match any archived station, so both stations fall
// through to the snap, which goes by position. The first lands on station 102, 250 m to its south,
// and the second on station 104, exactly where it lies.
TEST(LineMerge, SnapClosestHasNoDistanceLimitAndRecordsTheOffset)
{
    const LinePayload archived = archivedLine(3);
    DiagnosticsWriter log;
    const LinePayload merged = qirdata::mergeIntoArchivedLine(
        archived, incomingLine({station(5000.0, 1102.0, 5250.0), station(kNaN, 1104.0, 5000.0)}), "L1",
        ImportTargetMode::Append, AppendSnapMode::Closest, &log.writer);
    ASSERT_EQ(merged.stations.size(), 3u);
    const StationPayload& snapped = merged.stations[1];
    EXPECT_DOUBLE_EQ(snapped.station, 5000.0);
    ASSERT_TRUE(aux(snapped, "append_snap_delta_e_m"));
    EXPECT_EQ(aux(snapped, "append_snap_delta_e_m")->values, std::vector<float>{0.0f});
    // Offsets run from the archived station to the incoming one: 5250 - 5000 = +250 north and 0
    // east, which makes the azimuth 0 degrees, due north.
    EXPECT_EQ(aux(snapped, "append_snap_delta_n_m")->values, std::vector<float>{250.0f});
    EXPECT_EQ(aux(snapped, "append_snap_distance_m")->values, std::vector<float>{250.0f});
    ASSERT_TRUE(aux(snapped, "append_snap_azimuth_deg"));
    EXPECT_EQ(aux(snapped, "append_snap_azimuth_deg")->values, std::vector<float>{0.0f});
    EXPECT_EQ(aux(snapped, "append_snap_azimuth_deg")->kind, 2);
    // At distance 0 there is no azimuth.
    const StationPayload& onTop = merged.stations[2];
    EXPECT_TRUE(aux(onTop, "append_snap_distance_m"));
    EXPECT_FALSE(aux(onTop, "append_snap_azimuth_deg"));
    EXPECT_EQ(log.writer.appendSnapped, 2);
    // A snapped station counts as matched as well, so the two counters overlap and must not be
    // added up.
    EXPECT_EQ(log.writer.appendMatched, 2);
}

// Forward takes the next archived station along the line, Back the one before, Closest the nearer
// one. At 1102.9 station 1104 is 1.1 ahead and 1102 is 0.9 behind, hence positions 2, 1 and 1.
// Beyond the end in the search direction nothing is found and the station is added. Forward from
// 1102.0 yields position 2: a station level with the incoming one is not ahead of it.
TEST(LineMerge, SnapForwardAndBackLookAlongTheArchivedLine)
{
    const LinePayload archived = archivedLine(3);  // eastings 1100, 1102, 1104
    struct SnapCase {
        AppendSnapMode mode;
        double east;
        int expected;  // archived position, -1 for added
    };
    const SnapCase cases[] = {
        {AppendSnapMode::Forward, 1102.9, 2}, {AppendSnapMode::Back, 1102.9, 1},   {AppendSnapMode::Closest, 1102.9, 1},
        {AppendSnapMode::Forward, 1110.0, -1}, {AppendSnapMode::Back, 1090.0, -1}, {AppendSnapMode::Forward, 1102.0, 2},
    };
    for (const SnapCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.mode) << " at " << c.east);
        // The value 9000 is far from 100 to 104, so matching by value fails and the snap mode
        // alone decides.
        StationPayload p = station(9000.0, c.east, 5000.0);
        // The marker travels with the incoming station's channels, so the station that carries it
        // afterwards is the one that took the merge.
        p.auxChannels.push_back(AuxChannelPayload{"marker", {1.0f}, {}, "", 2, ""});
        const LinePayload merged = qirdata::mergeIntoArchivedLine(archived, incomingLine({p}), "L1",
                                                                  ImportTargetMode::Append, c.mode, nullptr);
        if (c.expected < 0) {
            ASSERT_EQ(merged.stations.size(), 4u);
            EXPECT_TRUE(aux(merged.stations[3], "marker"));
        } else {
            ASSERT_EQ(merged.stations.size(), 3u);
            EXPECT_TRUE(aux(merged.stations[std::size_t(c.expected)], "marker"));
        }
    }
}

// With the stations on one point, a projection onto the line cannot tell what lies ahead or
// behind. The order then comes from the station values: 101 lies between 100 and 102, and Back
// picks 100.
TEST(LineMerge, SnapWithoutLineDirectionUsesStationValues)
{
    LinePayload archived = archivedLine(2);
    for (StationPayload& s : archived.stations)
        s.easting = 1000.0;  // all at one point: no direction
    StationPayload p = station(101.0, 1000.0, 5000.0);
    p.auxChannels.push_back(AuxChannelPayload{"marker", {1.0f}, {}, "", 2, ""});
    archived.minStationSpacing = 0.2;  // tolerance 0.1: no match by value
    const LinePayload merged =
        qirdata::mergeIntoArchivedLine(archived, incomingLine({p}), "L1", ImportTargetMode::Append, AppendSnapMode::Back, nullptr);
    ASSERT_EQ(merged.stations.size(), 2u);
    EXPECT_TRUE(aux(merged.stations[0], "marker"));  // station 100 is behind 101
}

// The tolerance is 0.5, so both incoming stations fit archived station 100. The first claims it;
// the second is counted as a skip and added. Without the claim, the second would overwrite the
// data just merged from the first.
TEST(LineMerge, AClaimedStationIsNotMergedTwice)
{
    const LinePayload archived = archivedLine(2);
    DiagnosticsWriter log;
    const LinePayload merged = qirdata::mergeIntoArchivedLine(
        archived, incomingLine({station(100.1, 1100.1, 5000.0), station(100.2, 1100.2, 5000.0)}), "L1",
        ImportTargetMode::Append, AppendSnapMode::None, &log.writer);
    ASSERT_EQ(merged.stations.size(), 3u);
    EXPECT_DOUBLE_EQ(merged.stations[0].station, 100.1);
    EXPECT_DOUBLE_EQ(merged.stations[2].station, 100.2);
    EXPECT_EQ(log.writer.appendClaimedSkips, 1);
    EXPECT_EQ(log.writer.appendNew, 1);

    // With a snap mode the second one goes to the nearest unclaimed station instead.
    DiagnosticsWriter snapLog;
    const LinePayload snapped = qirdata::mergeIntoArchivedLine(
        archived, incomingLine({station(100.1, 1100.1, 5000.0), station(100.2, 1100.2, 5000.0)}), "L1",
        ImportTargetMode::Append, AppendSnapMode::Closest, &snapLog.writer);
    ASSERT_EQ(snapped.stations.size(), 2u);
    // Station 100 is taken, so the snap moves on to station 102, 1.8 m away, and that station then
    // takes over the incoming value 100.2.
    EXPECT_DOUBLE_EQ(snapped.stations[1].station, 100.2);
    EXPECT_EQ(snapLog.writer.appendClaimedSkips, 2);  // once by value, once by the snap
}

// The ordinary tolerance would accept 100.3 for station 100, being 0.3 away against 0.5. Between
// CDI and TEM data the tighter limits apply, so it is added as a third station instead.
TEST(LineMerge, CdiAndTemStationsMatchOnlyWhenNearlyIdentical)
{
    const LinePayload archived = archivedLine(2, Tem);  // t = 0.5
    const LinePayload apart = qirdata::mergeIntoArchivedLine(
        archived, incomingLine({station(100.3, 1100.0, 5000.0, Cdi)}), "L1", ImportTargetMode::Append,
        AppendSnapMode::None, nullptr);
    EXPECT_EQ(apart.stations.size(), 3u);

    // Station tolerance 0.01, coordinate tolerance 0.025.
    const LinePayload close = qirdata::mergeIntoArchivedLine(
        archived, incomingLine({station(100.005, 1100.02, 5000.0, Cdi), station(102.0, kNaN, kNaN, Cdi)}), "L1",
        ImportTargetMode::Append, AppendSnapMode::None, nullptr);
    ASSERT_EQ(close.stations.size(), 3u);  // the one without a position is no candidate
    // The archived station now holds both kinds of data: the conductivity came in with the CDI
    // station and its own TEM component stayed.
    EXPECT_EQ(close.stations[0].cdiLayers[0].conductivity.size(), 2u);
    EXPECT_EQ(close.stations[0].temComponents.size(), 1u);
    EXPECT_DOUBLE_EQ(close.stations[0].station, 100.0);  // the TEM station keeps its position
}

// Update ignores station values and looks for the nearest position within 0.1 m. Stations added on
// the way are candidates for later ones: 8 is 0.11 m from archived station 3 and is added, then 9
// lies at the same spot and merges into it. Station 10 is 0.05 m from archived station 3 but about
// 0.12 m from the added one, so it goes to the former. That makes one new station and three
// matched.
TEST(LineMerge, UpdateMatchesByPositionWithinTenCentimetres)
{
    LinePayload archived;
    archived.stations = {station(1, 0.0, 0.0), station(2, 0.1, 0.0), station(3, 50.0, 0.0)};
    DiagnosticsWriter log;
    const LinePayload merged = qirdata::mergeIntoArchivedLine(
        archived,
        incomingLine({station(7, 0.05, 0.0), station(8, 50.0, 0.11), station(9, 50.0, 0.11), station(10, 50.05, 0.0)}),
        "L1", ImportTargetMode::Update, AppendSnapMode::Closest, &log.writer);
    ASSERT_EQ(merged.stations.size(), 4u);
    EXPECT_DOUBLE_EQ(merged.stations[0].station, 1.0);
    EXPECT_DOUBLE_EQ(merged.stations[1].station, 7.0);   // both 0.05 away: the later one
    EXPECT_DOUBLE_EQ(merged.stations[2].station, 10.0);  // 0.05 m
    EXPECT_DOUBLE_EQ(merged.stations[3].station, 9.0);   // 0.11 m: added, and its twin joined it
    EXPECT_EQ(log.writer.appendNew, 1);
    EXPECT_EQ(log.writer.appendMatched, 3);
    EXPECT_EQ(log.writer.appendSnapped, 0);  // Update never snaps
}

// With nothing archived, the first station is added and the second finds it at distance 0 and
// merges into it, leaving the value 2. The third is 1 m away and becomes a station of its own.
TEST(LineMerge, UpdateOfAnEmptyLineFoldsIdenticalPositions)
{
    const LinePayload merged = qirdata::mergeIntoArchivedLine(
        LinePayload(), incomingLine({station(1, 5.0, 5.0), station(2, 5.0, 5.0), station(3, 6.0, 5.0)}), "L1",
        ImportTargetMode::Update, AppendSnapMode::None, nullptr);
    ASSERT_EQ(merged.stations.size(), 2u);
    EXPECT_DOUBLE_EQ(merged.stations[0].station, 2.0);
}

// The incoming station equals archived station 100 in value and position and a snap mode is set,
// yet it is added: Overwrite does no matching at all. The incoming line brings no TEM times,
// definition or azimuth, so these carry over from the archived line.
TEST(LineMerge, OverwriteAddsEveryStationBehindTheArchivedOnes)
{
    LinePayload archived = archivedLine(2);
    archived.temTimes = {{"Z", {1.0f}}};
    archived.stationDefinition = core::StationDefinition();
    archived.azimuthDegrees = 90.0;
    const LinePayload merged = qirdata::mergeIntoArchivedLine(
        archived, incomingLine({station(100.0, 1100.0, 5000.0)}), "L1", ImportTargetMode::Overwrite,
        AppendSnapMode::Closest, nullptr);
    ASSERT_EQ(merged.stations.size(), 3u);
    EXPECT_EQ(merged.lineId, "L1");
    EXPECT_EQ(merged.temTimes.size(), 1u);
    EXPECT_TRUE(merged.stationDefinition.has_value());
    EXPECT_DOUBLE_EQ(merged.azimuthDegrees, 90.0);
}

// Depth breaks are held as elevations, so they must move with the ground when a CDI merge changes
// the station's elevation but brings no breaks. From 100 to 102 the shift is +2: 90 becomes 92, 80
// becomes 82 and the top 100 becomes 102. A NaN break stays NaN and keeps its place in the list.
TEST(LineMerge, IncomingCdiShiftsArchivedDepthBreaksWithTheElevation)
{
    StationPayload archived = station(100, 0, 0, Aux, 100.0);
    archived.cdiLayers[0].depthBreaks = {90.0f, std::numeric_limits<float>::quiet_NaN(), 80.0f};
    archived.cdiLayers[0].topElevation = 100.0f;
    StationPayload incoming = station(100, 0, 0, Cdi, 102.0);
    qirdata::mergeStationPayload(archived, incoming);
    EXPECT_DOUBLE_EQ(archived.elevation, 102.0);
    EXPECT_EQ(archived.cdiLayers[0].conductivity, (std::vector<float>{0.01f, 0.02f}));
    EXPECT_EQ(archived.cdiLayers[0].depthBreaks[0], 92.0f);
    EXPECT_TRUE(std::isnan(archived.cdiLayers[0].depthBreaks[1]));
    EXPECT_EQ(archived.cdiLayers[0].depthBreaks[2], 82.0f);
    EXPECT_EQ(archived.cdiLayers[0].topElevation, 102.0f);

    // Depth breaks that come in replace the archived ones unshifted.
    StationPayload withBreaks = station(100, 0, 0, Cdi, 110.0);
    withBreaks.cdiLayers[0].depthBreaks = {100.0f, 95.0f};
    // This merge starts from the result of the first one, at elevation 102. The new elevation is
    // 110, but the incoming breaks already belong to it; shifting them by 8 would give 108 and
    // 103.
    qirdata::mergeStationPayload(archived, withBreaks);
    EXPECT_EQ(archived.cdiLayers[0].depthBreaks, (std::vector<float>{100.0f, 95.0f}));
}

// Which side's position survives depends on the data both stations hold. The incoming station
// differs in each coordinate it has, so an unwanted overwrite shows up in the numbers.
TEST(LineMerge, PositionRulesOfAStationMerge)
{
    // CDI into a TEM station: the TEM position stays; a missing elevation is taken.
    StationPayload tem = station(100, 10, 20, Tem, kNaN);
    qirdata::mergeStationPayload(tem, station(101, 11, 21, Cdi, 50));
    EXPECT_DOUBLE_EQ(tem.station, 100);
    EXPECT_DOUBLE_EQ(tem.easting, 10);
    EXPECT_DOUBLE_EQ(tem.elevation, 50);
    EXPECT_DOUBLE_EQ(tem.demElevation, 50);
    EXPECT_EQ(tem.cdiLayers[0].conductivity.size(), 2u);

    // No CDI into a CDI station: all four stay.
    StationPayload cdi = station(100, 10, 20, Cdi, 40);
    qirdata::mergeStationPayload(cdi, station(101, 11, 21, Tem, 50));
    EXPECT_DOUBLE_EQ(cdi.station, 100);
    EXPECT_DOUBLE_EQ(cdi.elevation, 40);
    EXPECT_DOUBLE_EQ(cdi.demElevation, 40);
    EXPECT_EQ(cdi.temComponents.size(), 1u);

    // Otherwise finite incoming values win.
    StationPayload plain = station(100, 10, 20, Aux, 40);
    // A NaN counts as not given and must not erase a stored number: easting stays 10 and elevation
    // 40, while the finite value 101 and northing 21 are taken. The next merge brings a finite 45,
    // which does replace the height.
    qirdata::mergeStationPayload(plain, station(101, kNaN, 21, Aux, kNaN));
    EXPECT_DOUBLE_EQ(plain.station, 101);
    EXPECT_DOUBLE_EQ(plain.easting, 10);
    EXPECT_DOUBLE_EQ(plain.northing, 21);
    EXPECT_DOUBLE_EQ(plain.elevation, 40);
    EXPECT_DOUBLE_EQ(plain.demElevation, 40);
    qirdata::mergeStationPayload(plain, station(101, 11, 21, Aux, 45));
    EXPECT_DOUBLE_EQ(plain.demElevation, 45);
}

// An incoming entry replaces the first one of its name. B overwrites the first B and leaves the
// second; C is new and appended, so the second C finds that entry and replaces it. The entry with
// an empty id matches nothing and is appended, giving 3 + 2 = 5 components.
TEST(LineMerge, ComponentsAndChannelsMergeByName)
{
    StationPayload archived = station(1, 0, 0);
    archived.temComponents = {TemComponentPayload{"A", {1}, "A", "{}"}, TemComponentPayload{"B", {2}, "B", "{}"},
                              TemComponentPayload{"B", {3}, "B", "{}"}};
    archived.auxChannels = {AuxChannelPayload{"dtm", {1}, {}, "", 2, ""}};
    StationPayload incoming = station(1, 0, 0);
    incoming.temComponents = {TemComponentPayload{"B", {9}, "B", "{}"}, TemComponentPayload{"C", {4}, "C", "{}"},
                              TemComponentPayload{"C", {5}, "C", "{}"}, TemComponentPayload{"", {6}, "", "{}"}};
    incoming.auxChannels = {AuxChannelPayload{"dtm", {7}, {}, "", 2, ""}, AuxChannelPayload{"mag", {8}, {}, "", 2, ""}};
    qirdata::mergeStationPayload(archived, incoming);
    ASSERT_EQ(archived.temComponents.size(), 5u);
    EXPECT_EQ(archived.temComponents[1].samples, std::vector<float>{9});  // the first B is replaced
    EXPECT_EQ(archived.temComponents[2].samples, std::vector<float>{3});
    EXPECT_EQ(archived.temComponents[3].samples, std::vector<float>{5});  // the second new C replaces the first
    EXPECT_EQ(archived.temComponents[4].id, "");
    ASSERT_EQ(archived.auxChannels.size(), 2u);
    EXPECT_EQ(archived.auxChannels[0].values, std::vector<float>{7});
}

// Few channels are looked up in place, many through an index: both replace the first entry
// of a name (added ones included) and append the rest, empty names always appended.
TEST(LineMerge, ManyOrFewChannelsMergeTheSameWay)
{
    std::mt19937 random(48);
    for (const int count : {3, 12, 40}) {
        SCOPED_TRACE(count);
        // Names are drawn from 1 to count for a list of count entries, so repeated names turn up
        // within a list and across both lists, which is where the order of replacement matters.
        std::uniform_int_distribution<int> pick(0, count);  // 0: no name
        const auto channels = [&](int n, float base) {
            std::vector<AuxChannelPayload> list;
            for (int i = 0; i < n; ++i) {
                const int name = pick(random);
                // The value identifies the entry: archived ones hold 0, 1, 2 and so on, incoming
                // ones start at 1000. A comparison of values therefore shows exactly which entry
                // won.
                list.push_back(AuxChannelPayload{name == 0 ? std::string() : "c" + std::to_string(name),
                                                 {base + float(i)}, {}, "", 2, ""});
            }
            return list;
        };
        for (int round = 0; round < 20; ++round) {
            std::vector<AuxChannelPayload> merged = channels(count, 0.0f);
            const std::vector<AuxChannelPayload> incoming = channels(count, 1000.0f);
            std::vector<AuxChannelPayload> expected = merged;
            for (const AuxChannelPayload& entry : incoming) {
                auto it = expected.begin();
                // The reference is a plain scan of the growing list. An empty name skips each
                // entry and reaches the end, so it is appended, and an entry appended earlier can
                // be found and replaced by a later one.
                while (it != expected.end() && (entry.name.empty() || it->name != entry.name))
                    ++it;
                if (it != expected.end())
                    *it = entry;
                else
                    expected.push_back(entry);
            }
            qirdata::mergeAuxChannelsByName(merged, incoming);
            ASSERT_EQ(merged.size(), expected.size());
            for (std::size_t i = 0; i < merged.size(); ++i) {
                EXPECT_EQ(merged[i].name, expected[i].name);
                EXPECT_EQ(merged[i].values, expected[i].values);
            }
        }
    }
}

// Replacing swaps the whole content, not just the first value: the second value and the abscissa
// of x are gone and its kind changes from 5 to 2. An unknown name is appended with the same kind.
TEST(LineMerge, SetAuxiliaryValueReplacesOrAppends)
{
    StationPayload s = station(1, 0, 0);
    s.auxChannels = {AuxChannelPayload{"x", {1, 2}, {0, 1}, "meta", 5, ""}};
    qirdata::setAuxiliaryValue(s, "x", 3.5f);
    qirdata::setAuxiliaryValue(s, "y", 4.5f);
    ASSERT_EQ(s.auxChannels.size(), 2u);
    EXPECT_EQ(s.auxChannels[0].values, std::vector<float>{3.5f});
    EXPECT_TRUE(s.auxChannels[0].abscissa.empty());
    EXPECT_EQ(s.auxChannels[0].kind, 2);
    EXPECT_EQ(s.auxChannels[1].name, "y");
    EXPECT_EQ(s.auxChannels[1].kind, 2);
}

// Compares matchByPosition with a scan over the full list, which must agree on whether there is a
// match and on the index, including the choice between equal distances.
TEST(LineMerge, PositionSearchFindsWhatAFullScanFinds)
{
    // Dense random stations, many within 0.1 m of each other and of cell borders.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    std::vector<StationPayload> archived;
    for (int i = 0; i < 400; ++i)
        archived.push_back(station(i, 500000.0 + coordinate(random), 6000000.0 + coordinate(random)));
    archived.push_back(station(400, 500000.25, 6000000.0));
    // A coordinate this large exceeds what an integer cell number can hold. It must neither upset
    // the search nor be found by any query near the others.
    archived.push_back(station(401, 1e300, 0.0));  // no cell of its own
    qirdata::LineMergeState state(archived, kNaN);
    int found = 0;
    for (int q = 0; q < 400; ++q) {
        StationPayload p = station(kNaN, 500000.0 + coordinate(random), 6000000.0 + coordinate(random));
        if (q == 0)
            p.easting = 500000.15;  // 0.1 from the station on the cell border
        std::size_t expected = archived.size();
        double bound = 0.1;
        for (std::size_t j = 0; j < archived.size(); ++j) {
            const double d = std::hypot(archived[j].easting - p.easting, archived[j].northing - p.northing);
            // The bound shrinks to each distance found, and "<=" lets a later station win a tie,
            // the same rule as in an Update merge.
            if (d <= bound) {
                bound = d;
                expected = j;
            }
        }
        const qirdata::StationMatch match = qirdata::matchByPosition(p, state);
        ASSERT_EQ(match.found, expected < archived.size()) << q;
        if (match.found) {
            EXPECT_EQ(match.index, expected) << q;
            ++found;
        }
    }
    // Guards against a test that passes because nothing is ever found. 400 stations on 16 square
    // metres put about 0.8 of them within 0.1 m of a query, so roughly half of the 400 queries
    // should find one.
    EXPECT_GT(found, 50);
}
