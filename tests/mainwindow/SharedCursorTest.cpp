#include "GeometryFixtures.h"
#include "RecordingCursorPort.h"

#include "core/ProjectDataset.h"

#include <gtest/gtest.h>

using mainwindow::LineGeometry;
using shelltest::NaN;

namespace {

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
    mainwindow::SharedCursor cursor{cache, port};
};

TEST(CursorLookups, ElevationAndPositionAlongALine)
{
    LineGeometry line;
    line.points = {{0, 0, 0, NaN}, {100, 100, 0, 12.5}, {200, 200, 100, 20}};
    EXPECT_DOUBLE_EQ(mainwindow::elevationAtStation(line, 50), 12.5) << "a missing neighbour falls to the other";
    EXPECT_DOUBLE_EQ(mainwindow::elevationAtStation(line, 150), 16.25);
    EXPECT_TRUE(std::isnan(mainwindow::elevationAtStation(line, NaN)));
    EXPECT_EQ(mainwindow::positionAtStation(line, -10), QPointF(0, 0));
    EXPECT_EQ(mainwindow::positionAtStation(line, 500), QPointF(200, 100));
    EXPECT_EQ(mainwindow::positionAtStation(line, 150), QPointF(150, 50));
    LineGeometry single;
    single.points = {{10, 5, 5, 42}};
    EXPECT_DOUBLE_EQ(mainwindow::elevationAtStation(single, 1e6), 42);
    EXPECT_FALSE(mainwindow::positionAtStation(LineGeometry(), 1).has_value());
}

TEST_F(SharedCursorTest, NearestLineWithinToleranceAndAwayFromTheFirstPointOfAStraightLine)
{
    const auto& index = cache.index();
    auto match = mainwindow::nearestLineStation(index, QPointF(1500, 5700), 0);
    ASSERT_TRUE(match.found) << "tolerance 0 means 750";
    EXPECT_EQ(match.line->key, "/p/L100");
    EXPECT_DOUBLE_EQ(match.station, 500);
    EXPECT_FALSE(mainwindow::nearestLineStation(index, QPointF(1500, 5800), 750).found);
    match = mainwindow::nearestLineStation(index, QPointF(1500, 6000), 1500);
    ASSERT_TRUE(match.found);
    EXPECT_EQ(match.line->key, "/p/L100") << "a point between two lines keeps the first";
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
    EXPECT_TRUE(port.calls.contains("grid 1500,5700"));
    EXPECT_EQ(bridge.calls, QStringList{"publish project-demo tessaron-plan EPSG:28355 1500 5700"});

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
    EXPECT_FALSE(port.contains("clearStation"));
}

TEST_F(SharedCursorTest, ViewerPayloadAfterAPlanPayloadChangesNothing)
{
    cursor.handle(payload(CursorSource::PlanMap, 1500, 5700));
    port.calls.clear();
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
    cursor.setLinkedCursorOnPlots(321, 0, 0, 55);
    cursor.handle(payload(CursorSource::GridWindow, 1500, 6000));
    EXPECT_TRUE(port.calls.contains("plots 321 1500 6000 55")) << "no section line: station and RL stay";
    EXPECT_FALSE(port.contains("select"));
    EXPECT_FALSE(port.contains("sections"));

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
    EXPECT_TRUE(port.calls.contains("plots 250 1250 5000 100")) << "the map position follows from the line";
    EXPECT_TRUE(port.calls.contains("clearLabels"));

    core::ProjectDataset grown = cursorSurvey();
    shelltest::addLine(grown, "/p/L300", shelltest::lineOf("L300", {{0, 0, 9000}, {100, 100, 9000}}));
    int rebuilds = 0;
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
    port.onRebuild = [&] { ++rebuilds; };
    cache.rebuild([&] { return std::optional<core::ProjectDataset>(more); },
                  [&] { cursor.handle(payload(CursorSource::Profile, NaN, NaN, 50, "/p/Missing")); });
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(SharedCursorTest, BridgePublishesOnlyWithACodeAndWhileAllowed)
{
    shelltest::RecordingBridge bridge;
    port.bridge = &bridge;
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
    mainwindow::SegmentGrid grid;
    const auto& index = cache.index();
    for (double x = -1000; x <= 7000; x += 137) {
        for (double y = -1000; y <= 9000; y += 163) {
            for (const double tolerance : {0.0, 200.0, 750.0, 3000.0}) {
                const auto full = mainwindow::nearestLineStation(index, QPointF(x, y), tolerance);
                const auto fast = grid.nearest(index, QPointF(x, y), tolerance);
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
