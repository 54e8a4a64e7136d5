/*
 * Follows the shared cursor from a payload sent by one view to the calls it causes on the others.
 * The geometry cache is filled from a small survey, SharedCursor resolves each payload to a line,
 * station, position and RL with its help, and a recording port keeps the resulting calls as text.
 * A recording bridge does the same for what is published outside. The nearest-line lookups are
 * also tested directly, the bucketed one against the full scan. Most tests clear the recorded
 * calls between payloads, because an expected absence only means something for the last one.
 */
#include "GeometryFixtures.h"
#include "RecordingCursorPort.h"

#include "core/ProjectDataset.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <array>
#include <iostream>

using mainwindow::LineGeometry;
using shelltest::NaN;

namespace {

// NaN and an empty path stand for what the sending view does not know. The RL is not set here, so
// a test that needs a depth sets it on the returned value.
CursorPayload payload(CursorSource kind, double east = NaN, double north = NaN, double station = NaN,
                      const QString& path = QString())
{
    CursorPayload p;
    p.kind = int(kind);
    p.east = east;
    p.north = north;
    p.station = station;
    p.sourcePath = path;
    return p;
}

// Two east-west lines 2 km apart and a straight north-south one.
core::ProjectDataset cursorSurvey()
{
    core::ProjectDataset dataset;
    shelltest::addLine(dataset, "/p/L100", shelltest::lineOf("L100", {{0, 1000, 5000}, {1000, 2000, 5000}}));
    shelltest::addLine(dataset, "/p/L200", shelltest::lineOf("L200", {{0, 1000, 7000}, {1000, 2000, 7000}}));
    // The last segment is 2500 long, so a point beside it can be far from each of the stations
    // while close to the line itself.
    shelltest::addLine(dataset, "/p/T1", shelltest::lineOf("T1", {{0, 5000, 0}, {500, 5000, 500}, {3000, 5000, 3000}}));
    return dataset;
}

class SharedCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const core::ProjectDataset dataset = cursorSurvey();
        cache.rebuild([&] { return std::optional<core::ProjectDataset>(dataset); });
    }
    mainwindow::LineGeometryCache cache;
    shelltest::RecordingCursorPort port;
    // Declared after the cache and the port because it works on both. Members are built in the
    // order of their declaration and destroyed in reverse, so the cursor does not outlive them.
    mainwindow::SharedCursor cursor{cache, port};
};

TEST(CursorLookups, ElevationAndPositionAlongALine)
{
    LineGeometry line;
    // Each point holds station, east, north and RL. Between stations 100 and 200 the RL at 150 is
    // (12.5 + 20) / 2 = 16.25.
    line.points = {{0, 0, 0, NaN}, {100, 100, 0, 12.5}, {200, 200, 100, 20}};
    EXPECT_DOUBLE_EQ(mainwindow::elevationAtStation(line, 50), 12.5) << "a missing neighbour falls to the other";
    EXPECT_DOUBLE_EQ(mainwindow::elevationAtStation(line, 150), 16.25);
    EXPECT_TRUE(std::isnan(mainwindow::elevationAtStation(line, NaN)));
    // Positions before the first and after the last station are held at the ends of the line, not
    // extended beyond them.
    EXPECT_EQ(mainwindow::positionAtStation(line, -10), QPointF(0, 0));
    EXPECT_EQ(mainwindow::positionAtStation(line, 500), QPointF(200, 100));
    EXPECT_EQ(mainwindow::positionAtStation(line, 150), QPointF(150, 50));
    LineGeometry single;
    single.points = {{10, 5, 5, 42}};
    // With one point its RL holds for each station, however far away.
    EXPECT_DOUBLE_EQ(mainwindow::elevationAtStation(single, 1e6), 42);
    // A line without points has no position at all, which is why the result is optional.
    EXPECT_FALSE(mainwindow::positionAtStation(LineGeometry(), 1).has_value());
}

TEST_F(SharedCursorTest, NearestLineWithinToleranceAndAwayFromTheFirstPointOfAStraightLine)
{
    const auto& index = cache.index();
    // The point lies 700 from L100 and 1300 from L200. At north 5800 the distance to L100 is 800,
    // which is beyond the limit of 750.
    auto match = mainwindow::nearestLineStation(index, QPointF(1500, 5700), 0);
    ASSERT_TRUE(match.found) << "tolerance 0 means 750";
    EXPECT_EQ(match.line->key, "/p/L100");
    EXPECT_DOUBLE_EQ(match.station, 500);
    EXPECT_FALSE(mainwindow::nearestLineStation(index, QPointF(1500, 5800), 750).found);
    // Both lines are exactly 1000 away, so only the order of the lines in the index decides.
    match = mainwindow::nearestLineStation(index, QPointF(1500, 6000), 1500);
    ASSERT_TRUE(match.found);
    EXPECT_EQ(match.line->key, "/p/L100") << "a point between two lines keeps the first";
    // The point is 100 from the line but about 500 from the nearest station, so the distance has
    // to be measured to the segments.
    match = mainwindow::nearestLineStation(index, QPointF(5100, 2500), 750);
    ASSERT_TRUE(match.found) << "a north-south line is found far from its first point";
    EXPECT_EQ(match.line->key, "/p/T1");
    EXPECT_DOUBLE_EQ(match.station, 2500);
}

TEST_F(SharedCursorTest, PlanMapPayloadSnapsWithin750AndDoesNotMoveThePlanMap)
{
    port.crs = QStringLiteral("EPSG:28355");
    shelltest::RecordingBridge bridge;
    port.bridge = &bridge;
    cursor.handle(payload(CursorSource::PlanMap, 1500, 5700));
    EXPECT_TRUE(port.calls.contains("select /p/L100 500"));
    EXPECT_TRUE(port.calls.contains("sections /p/L100 500 100"));
    EXPECT_FALSE(port.contains("plan ")) << "the plan map's own marker stays";
    // The grid marker and the published position keep the pointer's own coordinates. Only the
    // selection and the sections move to the line, at station 500.
    EXPECT_TRUE(port.calls.contains("grid 1500,5700"));
    EXPECT_EQ(bridge.calls, QStringList{"publish project-demo tessaron-plan EPSG:28355 1500 5700"});

    // The earlier select call would otherwise still be in the record and fail the check for its
    // absence.
    port.calls.clear();
    cursor.handle(payload(CursorSource::PlanMap, 1500, 5800));
    EXPECT_FALSE(port.contains("select")) << "800 map units from every line names no line";
    EXPECT_TRUE(port.calls.contains("clearStation"));
}

TEST_F(SharedCursorTest, PlanMapWithoutProfileOnHoverMovesOnlyTheMapViews)
{
    port.planMapFollows = false;
    cursor.handle(payload(CursorSource::PlanMap, 1500, 5700));
    EXPECT_TRUE(port.contains("sections /p/L100"));
    EXPECT_TRUE(port.contains("grid "));
    EXPECT_FALSE(port.contains("plots"));
    EXPECT_FALSE(port.contains("select"));
    // The station shown on the profile is neither moved nor cleared when the plan map is not
    // followed.
    EXPECT_FALSE(port.contains("clearStation"));
}

TEST_F(SharedCursorTest, ViewerPayloadAfterAPlanPayloadChangesNothing)
{
    cursor.handle(payload(CursorSource::PlanMap, 1500, 5700));
    port.calls.clear();
    // A viewer payload without a position is a request to clear. The cursor now belongs to the
    // plan map, so the request is ignored.
    cursor.handle(payload(CursorSource::SectionViewer3D));
    EXPECT_TRUE(port.calls.isEmpty());
    cursor.handle(payload(CursorSource::SectionViewer3D, 1, 2));
    cursor.handle(payload(CursorSource::SectionViewer3D));
    EXPECT_EQ(port.calls, (QStringList{"applyLinkedCursor 1", "applyLinkedCursor nan"}))
        << "the viewer may clear the cursor it set";
}

TEST_F(SharedCursorTest, GridPayloads)
{
    port.dataset = false;
    cursor.handle(payload(CursorSource::GridWindow, 1500, 5000));
    EXPECT_EQ(port.calls, QStringList{"hover ''"}) << "without a project only the hover text is cleared";

    port.dataset = true;
    port.calls.clear();
    // Gives the cursor a station and an RL first, so the next payload can show that both survive a
    // hover that brings only a map position.
    cursor.setLinkedCursorOnPlots(321, 0, 0, 55);
    cursor.handle(payload(CursorSource::GridWindow, 1500, 6000));
    EXPECT_TRUE(port.calls.contains("plots 321 1500 6000 55")) << "no section line: station and RL stay";
    EXPECT_FALSE(port.contains("select"));
    EXPECT_FALSE(port.contains("sections"));

    // Empty paths and repeats in the list of sections must do no harm. The hover point is 1000
    // from L200, beyond the usual 750, and as near to L100, yet L200 is chosen because it is the
    // only line shown.
    port.sectionPaths = {"/p/L200", "", "/p/L200"};
    port.calls.clear();
    cursor.handle(payload(CursorSource::GridWindow, 1500, 6000));
    EXPECT_TRUE(port.calls.contains("select /p/L200 500"));
    EXPECT_TRUE(port.calls.contains("sections /p/L200 500 100"));
}

TEST_F(SharedCursorTest, ProfileMissRebuildsOnceAndNeverInsideARebuild)
{
    port.registeredKinds = {int(CursorSource::Profile)};
    cursor.handle(payload(CursorSource::Profile, NaN, NaN, 250, "/p/L100"));
    EXPECT_FALSE(port.contains("rebuild"));
    // The values are station, east, north and RL. Station 250 on a line that starts at east 1000
    // gives 1250.
    EXPECT_TRUE(port.calls.contains("plots 250 1250 5000 100")) << "the map position follows from the line";
    EXPECT_TRUE(port.calls.contains("clearLabels"));

    core::ProjectDataset grown = cursorSurvey();
    shelltest::addLine(grown, "/p/L300", shelltest::lineOf("L300", {{0, 0, 9000}, {100, 100, 9000}}));
    int rebuilds = 0;
    // Refills the cache while the cursor is still handling the payload, so the second lookup
    // within the same call finds L300.
    port.onRebuild = [&] {
        ++rebuilds;
        cache.rebuild([&] { return std::optional<core::ProjectDataset>(grown); });
    };
    port.calls.clear();
    cursor.handle(payload(CursorSource::Profile, NaN, NaN, 50, "/p/L300"));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(port.calls.contains("select /p/L300 50"));

    // A cursor that arrives from the rebuild's own event processing is handled on the last index.
    core::ProjectDataset more = grown;
    shelltest::addLine(more, "/p/L400", shelltest::lineOf("L400", {{0, 0, 9500}, {100, 100, 9500}}));
    rebuilds = 0;
    // This time the hook only counts, as a request for a rebuild would already be the failure.
    port.onRebuild = [&] { ++rebuilds; };
    // The second function runs while the rebuild is in progress. Its payload names an unknown
    // line, which would normally ask for a rebuild and so start one inside another.
    cache.rebuild([&] { return std::optional<core::ProjectDataset>(more); },
                  [&] { cursor.handle(payload(CursorSource::Profile, NaN, NaN, 50, "/p/Missing")); });
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(SharedCursorTest, BridgePublishesOnlyWithACodeAndWhileAllowed)
{
    shelltest::RecordingBridge bridge;
    port.bridge = &bridge;
    // Blanks, lower case and an equals sign are brought to the plain EPSG form. Empty text and
    // text without a code are skipped for two different reasons, and the second message repeats
    // the text so that it can be found in the settings.
    const struct {
        QString crs;
        QString expected;
    } cases[] = {
        {"EPSG:28355", "publish project-demo tessaron-section EPSG:28355 1250 5000"},
        {" epsg = 28355 ", "publish project-demo tessaron-section EPSG:28355 1250 5000"},
        {"", "skip no_crs tessaron-section session_id=project-demo coordinate_reference="},
        {"GDA94 / somewhere", "skip invalid_crs tessaron-section session_id=project-demo coordinate_reference=GDA94 / somewhere"},
    };
    for (const auto& c : cases) {
        bridge.calls.clear();
        port.crs = c.crs;
        cursor.handle(payload(CursorSource::Section, NaN, NaN, 250, "/p/L100"));
        EXPECT_EQ(bridge.calls, QStringList{c.expected}) << c.crs.toStdString();
    }
    bridge.calls.clear();
    // The coordinate text is still the unusable one from the last case, yet the reason given is
    // the position. The position is therefore checked before the code.
    cursor.handle(payload(CursorSource::Section, NaN, NaN, NaN, QString()));
    EXPECT_EQ(bridge.calls, QStringList{"skip non_finite_xy tessaron-section east=nan north=nan"});

    bridge.calls.clear();
    port.publishAllowed = false;
    cursor.handle(payload(CursorSource::Section, NaN, NaN, 250, "/p/L100"));
    EXPECT_TRUE(bridge.calls.isEmpty()) << "another window is active: not even a skip";
}

}  // namespace

namespace {

TEST_F(SharedCursorTest, BucketedLookupFindsWhatAFullScanFinds)
{
    // One grid serves all the lookups, so whatever it keeps between calls must stay right when the
    // tolerance changes from one call to the next.
    mainwindow::SegmentGrid grid;
    const auto& index = cache.index();
    // Steps of 137 and 163 do not divide the round coordinates of the survey, so the points fall
    // at varied places around the lines. With four tolerances this makes 14632 comparisons.
    for (double x = -1000; x <= 7000; x += 137) {
        for (double y = -1000; y <= 9000; y += 163) {
            for (const double tolerance : {0.0, 200.0, 750.0, 3000.0}) {
                const auto full = mainwindow::nearestLineStation(index, QPointF(x, y), tolerance);
                const auto fast = grid.nearest(index, QPointF(x, y), tolerance);
                // Stops at the first difference, where a softer check could print thousands.
                ASSERT_EQ(fast.found, full.found) << x << "," << y << " tol " << tolerance;
                if (full.found) {
                    EXPECT_EQ(fast.line, full.line) << x << "," << y;
                    EXPECT_DOUBLE_EQ(fast.station, full.station) << x << "," << y;
                }
            }
        }
    }
}

}  // namespace

namespace {

core::Line stationsOf(const QString& name, std::initializer_list<std::array<double, 4>> points)
{
    core::Line line;
    line.name = name;
    for (const auto& [station, east, north, rl] : points) {
        core::Station s;
        s.station = station;
        s.easting = east;
        s.northing = north;
        s.rl = rl;
        // Taken before the append, so the stations are numbered from 0.
        s.fid = double(line.stations.size());
        line.stations.append(s);
    }
    return line;
}

// Two parallel lines 400 apart, a line of one station, a line with stations that share a place
// or a station number, and a line whose stations all stand on one spot.
core::ProjectDataset smallSurvey()
{
    core::ProjectDataset dataset;
    shelltest::addLine(dataset, "/q/A", stationsOf("A", {{0, 0, 0, 10}, {500, 500, 0, 20}, {1000, 1000, 0, 30}}));
    // The stations start at 2000, so a lookup that returned the distance along the line instead of
    // the station would be noticed: east 300 is station 2300.
    shelltest::addLine(dataset, "/q/B", stationsOf("B", {{2000, 0, 400, 50}, {3000, 1000, 400, 60}}));
    shelltest::addLine(dataset, "/q/S", stationsOf("S", {{7, 3000, 0, 70}}));
    // Stations 0 and 100 share a place, which gives a segment of no length. Station 200 appears at
    // 5100 and again at 5150, which gives a step in place with no change in station.
    shelltest::addLine(dataset, "/q/C", stationsOf("C", {{0, 5000, 0, 1}, {100, 5000, 0, 2}, {200, 5100, 0, 3},
                                                        {200, 5150, 0, 4}, {300, 5200, 0, 5}}));
    shelltest::addLine(dataset, "/q/D", stationsOf("D", {{0, 8000, 0, 9}, {10, 8000, 0, 9}}));
    return dataset;
}

// The same arrangement as above over the small survey, whose lines cover the awkward shapes.
class NearestLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const core::ProjectDataset dataset = smallSurvey();
        cache.rebuild([&] { return std::optional<core::ProjectDataset>(dataset); });
    }
    mainwindow::LineGeometryCache cache;
    shelltest::RecordingCursorPort port;
    mainwindow::SharedCursor cursor{cache, port};
};

// Map points against the small survey: the full scan, the bucketed lookup and a plan-map hover
// all name the same line and station.
TEST_F(NearestLineTest, MapPointsFindTheNearestLineAndStation)
{
    // The distances can be read off the points. At (300, 200) lines A and B are both 200 away and
    // A comes first. At (5175, 0) the point is half way from station 200 at 5150 to station 300 at
    // 5200, which gives 250.
    const struct {
        QPointF point;
        double tolerance;
        QString key;  // empty: no line
        double station;
    } cases[] = {
        {{-100, 0}, 750, "/q/A", 0},          // before the first station
        {{1100, 30}, 750, "/q/A", 1000},      // after the last
        {{300, 150}, 750, "/q/A", 300},       // between two lines, nearer the first
        {{300, 250}, 750, "/q/B", 2300},      // nearer the second
        {{300, 200}, 750, "/q/A", 300},       // half way: the line met first
        {{300, -700}, 750, "/q/A", 300},
        {{300, -800}, 750, "", 0},            // beyond the tolerance
        {{300, 150}, 100, "", 0},
        {{3000, 300}, 750, "/q/S", 7},        // one station
        {{3000, 800}, 750, "", 0},
        {{5000, 50}, 750, "/q/C", 100},       // two stations on one spot: the segment's own
        {{5120, 10}, 750, "/q/C", 200},       // one station number on two spots: no segment between
        {{5175, 0}, 750, "/q/C", 250},
        {{8000, 30}, 750, "/q/D", 0},         // every station on one spot
    };
    // Shared by all the cases, so it also meets a change of tolerance from 750 to 100 and back.
    mainwindow::SegmentGrid grid;
    for (const auto& c : cases) {
        const std::string where = QStringLiteral("%1,%2 tol %3").arg(c.point.x()).arg(c.point.y()).arg(c.tolerance).toStdString();
        for (const auto& match : {mainwindow::nearestLineStation(cache.index(), c.point, c.tolerance),
                                  grid.nearest(cache.index(), c.point, c.tolerance)}) {
            ASSERT_EQ(match.found, !c.key.isEmpty()) << where;
            // Without a match there is no line to read, and the check above has already compared
            // the outcome.
            if (!match.found)
                continue;
            EXPECT_EQ(match.line->key, c.key) << where;
            EXPECT_DOUBLE_EQ(match.station, c.station) << where;
        }
        // A hover on the plan map uses the default tolerance, so a case with another one has
        // nothing to compare with.
        if (c.tolerance != mainwindow::kDefaultMapPointTolerance)
            continue;
        port.calls.clear();
        cursor.handle(payload(CursorSource::PlanMap, c.point.x(), c.point.y()));
        if (c.key.isEmpty())
            EXPECT_FALSE(port.contains("select")) << where;
        else
            EXPECT_TRUE(port.calls.contains(QStringLiteral("select %1 %2").arg(c.key).arg(c.station))) << where;
    }
}

// A grid hover follows the nearest of the lines shown in the sections, at any distance.
TEST_F(NearestLineTest, GridHoverFollowsTheNearestSectionLine)
{
    port.sectionPaths = {"/q/A", "/q/B", "/q/S"};
    // Points off the ends take the end station, so (-5000, 420) gives 2000, the start of B. The
    // last point lies on line C itself, yet S is chosen from 2000 away because C is not among the
    // sections.
    const struct {
        QPointF point;
        QString expected;
    } cases[] = {
        {{300, 150}, "select /q/A 300"},
        {{300, 250}, "select /q/B 2300"},
        {{-5000, 420}, "select /q/B 2000"},
        {{3200, 3000}, "select /q/S 7"},
        {{1000, -9000}, "select /q/A 1000"},
        {{5000, 0}, "select /q/S 7"},  // the nearest line that is not in the sections does not count
    };
    for (const auto& c : cases) {
        port.calls.clear();
        cursor.handle(payload(CursorSource::GridWindow, c.point.x(), c.point.y()));
        EXPECT_TRUE(port.calls.contains(c.expected)) << c.expected.toStdString() << " in "
                                                     << port.calls.join(" | ").toStdString();
    }
}

// The 3-D viewer gets the station and RL the shared cursor resolved; points from the map or
// grid (and sections without a depth) sit on the surface at the pointer, the others at their
// place on the line and their own depth.
TEST_F(NearestLineTest, ViewerCursorCarriesTheResolvedStationDepthAndPlace)
{
    port.viewer = true;
    // Needed for the grid payload, which looks for its line only among these.
    port.sectionPaths = {"/q/A", "/q/B"};
    port.registeredKinds = {int(CursorSource::Profile)};
    CursorPayload deep = payload(CursorSource::Section, NaN, NaN, 250, "/q/A");
    // The surface of line A at station 250 is at RL 15, so -40 can only be the payload's own
    // depth.
    deep.rl = -40;
    // A view that knows its line: its own map position gives way to the line's.
    CursorPayload profile = payload(CursorSource::Profile, 999, 999, 250, "/q/A");
    profile.rl = -40;
    // Surface RLs are interpolated along the line: 10 + 10 * 300 / 500 = 16 on A, and on B 50 + 10
    // * 0.75 = 57.5 and 50 + 10 * 0.3 = 53. The section without a depth gets 15 in the same way.
    const struct {
        CursorPayload payload;
        QString expected;
    } cases[] = {
        {payload(CursorSource::PlanMap, 300, 150), "viewer 4 300 16 300,150 surface"},
        {payload(CursorSource::PlanMap, 750, 380), "viewer 4 2750 57.5 750,380 surface"},
        {payload(CursorSource::GridWindow, 300, 250), "viewer 2 2300 53 300,250 surface"},
        {deep, "viewer 3 250 -40 250,0 depth"},
        {profile, "viewer 1 250 -40 250,0 depth"},
        {payload(CursorSource::Section, NaN, NaN, 250, "/q/A"), "viewer 3 250 15 250,0 surface"},
    };
    for (const auto& c : cases) {
        port.calls.clear();
        cursor.handle(c.payload);
        // The filter keeps the viewer calls alone, and comparing with a list of one also shows
        // that each payload sends exactly one.
        EXPECT_EQ(port.calls.filter(QRegularExpression("^viewer ")), QStringList{c.expected})
            << port.calls.join(" | ").toStdString();
    }
    port.viewer = false;
    port.calls.clear();
    cursor.handle(payload(CursorSource::PlanMap, 300, 150));
    EXPECT_FALSE(port.contains("viewer")) << "no viewer running, nothing sent";
}

}  // namespace

namespace {

// Another survey after the first is released (a project switch) may be built in the memory the
// first index used, with as many lines: the lookup must still see the new lines.
TEST(SegmentGridTest, AnIndexInTheMemoryOfAReleasedOneIsLookedUpAfresh)
{
    // The two surveys have the same number of lines and points and differ by 50000 in east, so
    // their indexes need blocks of equal size and the allocator may hand out the same one again.
    core::ProjectDataset first;
    core::ProjectDataset second;
    for (int i = 0; i < 3; ++i) {
        const double north = 1000.0 * i;
        shelltest::addLine(first, QStringLiteral("/old/L%1").arg(i),
                           shelltest::lineOf("old", {{0, 0, north}, {100, 100, north}}));
        shelltest::addLine(second, QStringLiteral("/new/L%1").arg(i),
                           shelltest::lineOf("new", {{0, 50000, north}, {100, 50100, north}}));
    }
    mainwindow::SegmentGrid grid;
    auto index = std::make_optional(mainwindow::LineGeometryIndex::build(first));
    // This lookup fills the grid from the first index. Without it there would be nothing old to
    // mistake for the new.
    ASSERT_TRUE(grid.nearest(*index, QPointF(50, 1000), 750).found);
    // Kept only to compare addresses. It is not read through once the index is gone.
    const void* released = index->lines().constData();
    // The old index must be released before the new one is built. Assigning directly would build
    // the second while the first still held its memory, so the address could not be reused.
    index.reset();
    index = mainwindow::LineGeometryIndex::build(second);
    // Reuse is up to the allocator, so its absence is reported and not counted as a failure. The
    // checks below hold in both cases.
    if (index->lines().constData() != released)
        std::cout << "note: the new index was given other memory, so this run does not meet the reuse\n";
    // The point is 10 from the new middle line and about 50000 from the old ones, so a grid still
    // holding the old segments would find nothing.
    const auto match = grid.nearest(*index, QPointF(50050, 1010), 750);
    ASSERT_TRUE(match.found);
    EXPECT_EQ(match.line->key, "/new/L1");
    EXPECT_DOUBLE_EQ(match.station, 50);
}

}  // namespace
