/*
 * Checks the feed that describes the active line and its neighbours, and the timer that joins
 * several requests into one call. The feed tests use one dataset whose lines each fail or pass for
 * a different reason, then change one line so that it passes.
 */
#include "mainwindow/LineContextFeed.h"

#include "core/ProjectDataset.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

// A step of 0 puts all stations in one place, which leaves the line without a direction.
core::Line straight(double northing, int stations, double step = 10.0)
{
    core::Line line;
    for (int i = 0; i < stations; ++i) {
        core::Station s;
        s.station = 100.0 - 10.0 * i;  // reversed station order
        s.easting = 500.0 + step * i;
        s.northing = northing;
        line.stations.append(s);
    }
    return line;
}

TEST(LineContextFeed, MessagesAndTheSelectorFallback)
{
    core::ProjectDataset empty;
    EXPECT_EQ(mainwindow::buildLineContextFeed(empty, "", 0).message, "No loaded line data.");

    core::ProjectDataset d;
    d.lines = {straight(0, 3), straight(100, 1), straight(200, 3, 0.0), straight(300, 4)};
    d.cdiFiles = {"/s/a.cdi", "/s/b.cdi", "/s/c.cdi", "/s/d.cdi"};
    EXPECT_EQ(mainwindow::buildLineContextFeed(d, "/s/missing.cdi", -1).message, "Active line is unavailable.");
    EXPECT_EQ(mainwindow::buildLineContextFeed(d, "/s/b.cdi", -1).message, "Current line has insufficient geometry.");
    EXPECT_EQ(mainwindow::buildLineContextFeed(d, "/s/c.cdi", -1).message, "Current line has invalid map direction.");
    // With no path and an index past the four lines, the feed reports no change instead of an
    // error.
    EXPECT_TRUE(mainwindow::buildLineContextFeed(d, "", 9).unchanged);

    // A line with one position still has a direction when it carries its own.
    d.lines[2].hasStationFrame = true;
    d.lines[2].stationOriginEast = 500;
    d.lines[2].stationOriginNorth = 200;
    d.lines[2].stationDirectionEast = 0;
    d.lines[2].stationDirectionNorth = 1;
    EXPECT_TRUE(mainwindow::buildLineContextFeed(d, "/s/c.cdi", -1).message.isEmpty());

    const auto feed = mainwindow::buildLineContextFeed(d, "/s/missing.cdi", 3);  // the selector's line
    EXPECT_TRUE(feed.message.isEmpty());
    EXPECT_EQ(feed.activeIndex, 3);
    EXPECT_EQ(feed.track.size(), 4);
    // In list order the line runs from 500 to 530 east, hence +30; by rising station it would run
    // the other way.
    EXPECT_EQ(feed.direction, QPointF(30.0, 0.0));
    ASSERT_EQ(feed.otherLines.size(), 2);  // a and c; b has one station
    EXPECT_EQ(feed.otherLines[0].path, "/s/a.cdi");
    EXPECT_EQ(feed.otherLines[0].track.first(), QPointF(520.0, 0.0));  // sorted by station
}

TEST(LineContextFeed, TheEarlierDeadlineWins)
{
    QObject owner;
    QElapsedTimer clock;
    int fired = 0;
    qint64 at = -1;
    mainwindow::EarliestDeadlineTimer timer([&] { ++fired; at = clock.elapsed(); }, &owner);
    clock.start();
    timer.request(100);
    timer.request(30);
    const qint64 second = clock.elapsed();
    // Later than the pending deadline, so it must neither delay the call nor add a second one; the
    // wait outlasts all three.
    timer.request(200);
    QTest::qWait(350);
    EXPECT_EQ(fired, 1);
    // Leaves 5 ms for a timer that fires slightly early.
    EXPECT_GE(at, second + 25);
    EXPECT_LT(at, 100);
}

}  // namespace
