/*
 * Checks what feeds and triggers a redraw of the views: thinned flight paths, display settings
 * read from a dataset, and the scheduler that delays refreshes. The path and setting tests call
 * plain functions on small hand-built datasets. The scheduler tests go through a helper that
 * counts timeouts, and they follow a request as it either starts the timer or is remembered as
 * owed. Those that wait for a run need a working Qt event loop, since the timeout is delivered
 * through it.
 */
#include "GeometryFixtures.h"

#include "mainwindow/ViewRefresh.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace shelltest;

TEST(FlightPaths, StrideTable)
{
    // The stored value is clamped to 1..100, so zero or a negative number means that every station
    // is used.
    const struct {
        int stored, stride;
    } cases[] = {{0, 1}, {1, 1}, {-5, 1}, {2, 2}, {37, 37}, {100, 100}, {500, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(mainwindow::flightPathStride(c.stored), c.stride) << c.stored;
}

TEST(FlightPaths, DecimationKeepsBothEnds)
{
    core::Line line;
    for (int i = 0; i < 250; ++i) {
        core::Station s;
        s.easting = i;
        s.northing = 2 * i;
        line.stations.append(s);
    }
    // A station without a valid easting has no place on the map. This line has no other station,
    // so it yields no path at all instead of an empty one.
    core::Line unplaced = lineOf("U", {{0, NaN, 1}});
    core::Line repeated = lineOf("R", {{0, 5, 5}, {1, 5, 5}, {2, 5, 5}});
    const QList<mainwindow::Polyline> paths = mainwindow::decimatedFlightPaths({line, unplaced, repeated}, 100);
    ASSERT_EQ(paths.size(), 2);
    // Stride 100 picks stations 0, 100 and 200; the last one, 249, is added although it is off the
    // stride. The line that repeats one point shrinks to that single point.
    EXPECT_EQ(paths[0], (mainwindow::Polyline{{0, 0}, {100, 200}, {200, 400}, {249, 498}}));
    EXPECT_EQ(paths[1], (mainwindow::Polyline{{5, 5}}));
    EXPECT_EQ(mainwindow::decimatedFlightPaths({line}, 1).at(0).size(), 250);
}

// A survey large enough to be walked on several threads gives each line's path alone, in line
// order, with the lines that have no positioned station left out wherever they fall.
TEST(FlightPaths, ManyLinesGiveEachLinesOwnPathInOrder)
{
    QList<core::Line> lines;
    for (int l = 0; l < 90; ++l) {
        core::Line line;
        // Ten lines, l = 4, 13, ... 85, have no stations. The others differ in length, so the work
        // per line is uneven.
        const int stations = l % 9 == 4 ? 0 : 1500 + 37 * l;
        for (int i = 0; i < stations; ++i) {
            core::Station s;
            const bool unplaced = l % 7 == 3 || (i % 11 == 5);
            s.easting = unplaced ? NaN : 1000.0 * l + i / (1 + l % 3);  // runs of repeated points
            s.northing = 50.0 * l;
            line.stations.append(s);
        }
        lines.append(line);
    }
    for (const int stride : {1, 7, 100}) {
        // The reference handles one line per call, so neither threads nor neighbouring lines can
        // affect it.
        QList<mainwindow::Polyline> expected;
        for (const core::Line& line : lines)
            expected += mainwindow::decimatedFlightPaths({line}, stride);
        const QList<mainwindow::Polyline> paths = mainwindow::decimatedFlightPaths(lines, stride);
        EXPECT_EQ(paths.size(), 90 - 10 - 13 + 1) << stride;  // empty and unplaced lines (one is both) left out
        EXPECT_EQ(paths, expected) << stride;
    }
}

TEST(ViewSettings, OpacityLabelsAndDatasetFlags)
{
    EXPECT_DOUBLE_EQ(mainwindow::clampedTileOpacity(1.7), 1.0);
    EXPECT_DOUBLE_EQ(mainwindow::clampedTileOpacity(-0.2), 0.0);
    EXPECT_EQ(std::lround(mainwindow::clampedTileOpacity(0.354) * 100), 35);
    EXPECT_EQ(mainwindow::displayDataTypeLabel(0), QString::fromUtf8("Resistivity (ohm·m)"));
    EXPECT_EQ(mainwindow::displayDataTypeLabel(3), "Log10 Conductivity");
    // A type without a label of its own gets the general word "Value".
    EXPECT_EQ(mainwindow::displayDataTypeLabel(7), "Value");

    core::ProjectDataset dataset;
    EXPECT_FALSE(mainwindow::datasetFlags(dataset).stations);
    core::Line cdi = lineOf("C", {{0, 0, 0}});
    // One layer on a station is enough here to report cdi along with stations.
    cdi.stations[0].layers.append({100, 90, 12});
    addLine(dataset, "/p/c.cdi", cdi);
    mainwindow::DatasetFlags flags = mainwindow::datasetFlags(dataset);
    EXPECT_TRUE(flags.stations);
    EXPECT_TRUE(flags.cdi);
    EXPECT_FALSE(flags.tem);
    // An entry with an empty list does not count as tem data; a single number in it does.
    dataset.projectTem = QList<core::ProjectTemEntry>{{"gates", 0, {}}};
    EXPECT_FALSE(mainwindow::datasetFlags(dataset).tem);
    dataset.projectTem = QList<core::ProjectTemEntry>{{"gates", 0, {1e-5}}};
    EXPECT_TRUE(mainwindow::datasetFlags(dataset).tem);
}

TEST(ViewSettings, AuxiliaryNullValue)
{
    // Numbers and numeric text are accepted if they are finite. Text such as "none", NaN and
    // infinity give no null value, the same as when the key is missing.
    const struct {
        QVariant stored;
        std::optional<double> value;
    } cases[] = {
        {QVariant(), std::nullopt},         {QVariant(-99999.0), -99999.0}, {QVariant("-9999.5"), -9999.5},
        {QVariant("none"), std::nullopt},   {QVariant(NaN), std::nullopt},  {QVariant("inf"), std::nullopt},
    };
    for (const auto& c : cases) {
        core::StationSeries series;
        if (c.stored.isValid())
            series.metadata.insert("null_value", c.stored);
        EXPECT_EQ(mainwindow::auxiliaryChannelNullValue(series), c.value) << c.stored.toString().toStdString();
    }
}

TEST(ViewSettings, ResolveViewLineKey)
{
    core::ProjectDataset dataset;
    EXPECT_TRUE(mainwindow::resolveViewLineKey(dataset, {"x"}).isEmpty());
    addLine(dataset, "/p/empty.cdi", core::Line());
    addLine(dataset, "/p/a.cdi", lineOf("A", {{0, 0, 0}}));
    // Adds a key with no line behind it, which must not be chosen.
    dataset.linePaths().append("/p/keyonly.cdi");
    // Neither candidate is usable, so the choice falls back to a line that has stations and passes
    // over the empty one added before it.
    EXPECT_EQ(mainwindow::resolveViewLineKey(dataset, {"/p/unknown.cdi", ""}), "/p/a.cdi");
    // A candidate that was asked for needs a line but no stations, so the empty line is accepted
    // here.
    EXPECT_EQ(mainwindow::resolveViewLineKey(dataset, {"/p/keyonly.cdi", "/p/empty.cdi"}), "/p/empty.cdi");
    EXPECT_EQ(mainwindow::resolveViewLineKey(dataset, {"/p/empty.cdi"}), "/p/empty.cdi");
}

namespace {

// Wraps a scheduler and counts its timeouts. Both lambdas hold a pointer to this object, so it has
// to stay in place while the scheduler lives.
struct Refresh {
    mainwindow::DeferredRefresh scheduler;
    bool visible = true;
    int runs = 0;
    Refresh()
    {
        scheduler.targetVisible = [this] { return visible; };
        QObject::connect(&scheduler, &mainwindow::DeferredRefresh::timeout, [this] { ++runs; });
        // While the startup refresh is pending, requests are just remembered, so the flag is
        // cleared to let them start the timer.
        scheduler.setStartupRefreshPending(false);
    }
};

}  // namespace

TEST(DeferredRefresh, BurstRunsOnceAfterTheLastRequest)
{
    Refresh r;
    QElapsedTimer clock;
    clock.start();
    // Requests with events delivered between, well within the delay on any machine; the clock is
    // read before each, so the measured wait is never longer than the real one.
    qint64 lastRequest = 0;
    for (int i = 0; i < 3; ++i) {
        lastRequest = clock.elapsed();
        r.scheduler.schedule(100);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(r.runs, 0);
    (void)QTest::qWaitFor([&] { return r.runs == 1; }, 20000);
    ASSERT_EQ(r.runs, 1);
    // The 5 ms of slack allow for a coarse Qt timer, which may fire up to 5% early.
    EXPECT_GE(clock.elapsed() - lastRequest, 95);
    // This is longer than the delay of 100, so a second run left over from the burst would show up
    // in the count.
    QTest::qWait(150);
    QCoreApplication::processEvents();  // a second run due by now has come
    EXPECT_EQ(r.runs, 1);
}

TEST(DeferredRefresh, RequestsThatCannotRunAreOwed)
{
    Refresh r;
    // The target is visible here, so the pending startup is the one thing that holds the request
    // back.
    r.scheduler.setStartupRefreshPending(true);
    r.scheduler.schedule(0);
    EXPECT_TRUE(r.scheduler.refreshOwed());
    EXPECT_FALSE(r.scheduler.isActive());

    Refresh hidden;
    hidden.visible = false;
    hidden.scheduler.scheduleForLine("/p/a.cdi", 2, 0);
    EXPECT_TRUE(hidden.scheduler.refreshOwed());
    // Taking the line also clears it, so the second call below comes back empty.
    const auto pending = hidden.scheduler.takePendingLine();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->lineKey, "/p/a.cdi");
    EXPECT_EQ(pending->surfaceNumber, 2);
    EXPECT_FALSE(hidden.scheduler.takePendingLine());
    // An empty key names no line, so nothing is stored for it, even though a surface number is
    // given.
    hidden.scheduler.scheduleForLine("", 2, 0);
    EXPECT_FALSE(hidden.scheduler.takePendingLine());
}

TEST(DeferredRefresh, NestedHoldsRunTheOwedRefreshOnlyAtTheLastRelease)
{
    Refresh r;
    // An unmatched release must not push the count below zero, or the next hold would have no
    // effect.
    r.scheduler.releaseHold(true);  // no hold: nothing
    EXPECT_EQ(r.scheduler.holdCount(), 0);
    r.scheduler.acquireHold();
    r.scheduler.acquireHold();
    r.scheduler.schedule(0);
    EXPECT_TRUE(r.scheduler.refreshOwed());
    // One hold is left, so the request stays owed although this release asks for it to run.
    r.scheduler.releaseHold(true);
    EXPECT_FALSE(r.scheduler.isActive());
    EXPECT_TRUE(r.scheduler.refreshOwed());
    // The last release turns the owed request into a running timer. The refresh itself comes
    // later, through the event loop.
    r.scheduler.releaseHold(true);
    EXPECT_TRUE(r.scheduler.isActive());
    EXPECT_FALSE(r.scheduler.refreshOwed());
    (void)QTest::qWaitFor([&] { return r.runs == 1; }, 1000);
    ASSERT_EQ(r.runs, 1);

    // Released without asking for the owed refresh: it stays owed.
    r.scheduler.acquireHold();
    r.scheduler.schedule(0);
    r.scheduler.releaseHold(false);
    EXPECT_TRUE(r.scheduler.refreshOwed());
    EXPECT_FALSE(r.scheduler.isActive());
}
