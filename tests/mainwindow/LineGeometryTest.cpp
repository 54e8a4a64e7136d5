#include "GeometryFixtures.h"

#include "mainwindow/LineGeometry.h"
#include "mainwindow/StationLookup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

using namespace shelltest;
using mainwindow::LineGeometryIndex;

namespace {

core::ProjectDataset oneLine(std::initializer_list<Pt> points)
{
    core::ProjectDataset dataset;
    addLine(dataset, QStringLiteral("/p/L100.cdi"), lineOf(QStringLiteral("L100"), points));
    return dataset;
}

}  // namespace

TEST(LineGeometryIndex, BuildsSortedPolylinesReachableByKeyAndName)
{
    core::ProjectDataset dataset;
    addLine(dataset, "/p/a.cdi", lineOf("A", {{30, 300, 0}, {10, 100, 0}, {20, 200, 0}}));
    addLine(dataset, "/p/unplaced.cdi", lineOf("U", {{10, NaN, 0}, {20, 5, NaN}}));
    addLine(dataset, "/p/b.cdi", lineOf("B", {{NaN, 0, 0}, {NaN, 0, 10}}));
    dataset.lines.append(lineOf("C", {{1, 1, 1}, {2, 2, 2}}));  // no key for this one

    const LineGeometryIndex index = LineGeometryIndex::build(dataset);
    ASSERT_EQ(index.lines().size(), 3);
    const mainwindow::LineGeometry* a = index.findByKey("/p/a.cdi");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "A");
    EXPECT_DOUBLE_EQ(a->firstStation, 10);
    EXPECT_DOUBLE_EQ(a->lastStation, 30);
    EXPECT_EQ(a->segments.size(), 2);
    EXPECT_EQ(a->bounds, QRectF(50, -50, 300, 100));

    EXPECT_EQ(index.findByKey("/p/unplaced.cdi"), nullptr);  // no station has both coordinates

    // NaN station values fall back to the index value (here the list position).
    const mainwindow::LineGeometry* b = index.findByName("B");
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(b->points.at(1).station, 1.0);

    const mainwindow::LineGeometry* c = index.findByName("C");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->key.isEmpty());
    EXPECT_EQ(index.findByKey(""), nullptr);

    QString key;
    QString name = "B";
    EXPECT_EQ(index.resolve(key, name), b);
    EXPECT_EQ(key, "/p/b.cdi");
    QString knownKey = "/p/a.cdi";
    QString otherName = "B";
    EXPECT_EQ(index.resolve(knownKey, otherName), a);
}

TEST(LineGeometryIndex, CoincidentStationsGiveOnePointAndNoSegment)
{
    const LineGeometryIndex index = LineGeometryIndex::build(oneLine({{10, 500, 500}, {10, 500, 500}}));
    const mainwindow::LineGeometry& line = index.lines().at(0);
    EXPECT_EQ(line.points.size(), 1);
    EXPECT_TRUE(line.segments.isEmpty());
    EXPECT_EQ(line.bounds, QRectF(450, 450, 101, 101));  // a unit square at the point, grown by 50
}

// A line running exactly north-south or east-west keeps its length in the bounds.
TEST(LineGeometryIndex, StraightLinesKeepTheirExtent)
{
    const LineGeometryIndex ns = LineGeometryIndex::build(oneLine({{0, 1000, 0}, {5000, 1000, 5000}}));
    EXPECT_EQ(ns.lines().at(0).bounds, QRectF(950, -50, 100, 5100));
    const LineGeometryIndex ew = LineGeometryIndex::build(oneLine({{0, 0, 200}, {3000, 3000, 200}}));
    EXPECT_EQ(ew.lines().at(0).bounds, QRectF(-50, 150, 3100, 100));
}

TEST(StationForMapPoint, DistanceTable)
{
    // East-west line from station 0 at (0, 0) to station 1000 at (1000, 0).
    const LineGeometryIndex index = LineGeometryIndex::build(oneLine({{0, 0, 0}, {1000, 1000, 0}}));
    const mainwindow::LineGeometry& line = index.lines().at(0);
    const struct {
        const char* what;
        QPointF point;
        double tolerance;
        std::optional<double> station;
    } cases[] = {
        {"on the line", {250, 0}, 750, 250.0},
        {"700 m off", {400, 700}, 750, 400.0},
        {"800 m off", {400, 800}, 750, std::nullopt},
        {"zero tolerance means 750", {400, 700}, 0, 400.0},
        {"NaN tolerance means 750", {400, 800}, NaN, std::nullopt},
        {"beyond the end clamps", {1300, 100}, 750, 1000.0},
        {"before the start clamps", {-200, 0}, 750, 0.0},
        {"unlimited", {500, 1e9}, mainwindow::kUnlimitedMapPointTolerance, 500.0},
        {"NaN point", {NaN, 0}, 750, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = mainwindow::stationForMapPoint(line, c.point, c.tolerance);
        ASSERT_EQ(got.has_value(), c.station.has_value()) << c.what;
        if (got) {
            EXPECT_NEAR(*got, *c.station, 1e-9) << c.what;
        }
    }
}

TEST(StationForMapPoint, NearestSegmentWinsAndOnePointLinesWork)
{
    // An L-shaped line: the point (900, 100) is 100 from the first leg's end region and 100
    // from the second leg; the first of equal distances wins, a nearer one replaces it.
    const LineGeometryIndex index =
        LineGeometryIndex::build(oneLine({{0, 0, 0}, {1000, 1000, 0}, {2000, 1000, 1000}}));
    const auto onSecondLeg = mainwindow::stationForMapPoint(index.lines().at(0), {950, 500}, 750);
    ASSERT_TRUE(onSecondLeg);
    EXPECT_NEAR(*onSecondLeg, 1500.0, 1e-9);

    const LineGeometryIndex single = LineGeometryIndex::build(oneLine({{42, 10, 10}}));
    EXPECT_EQ(mainwindow::stationForMapPoint(single.lines().at(0), {10, 700}, 750), 42.0);
    EXPECT_EQ(mainwindow::stationForMapPoint(single.lines().at(0), {10, 800}, 750), std::nullopt);
}

// A rebuild asked for while one runs (from an event the rebuild lets through) runs once after
// it, on the newest dataset; lookups meanwhile see the last complete index.
TEST(LineGeometryCache, NestedRebuildRunsOnceAfterAndSwapsWhole)
{
    core::ProjectDataset first;
    for (int i = 0; i < 40; ++i)
        addLine(first, QStringLiteral("/p/%1.cdi").arg(i), lineOf(QStringLiteral("L%1").arg(i), {{0, double(i), 0}, {10, double(i), 10}}));
    core::ProjectDataset second;
    addLine(second, "/p/new.cdi", lineOf("New", {{0, 0, 0}, {10, 10, 0}}));

    mainwindow::LineGeometryCache cache;
    const core::ProjectDataset* current = &first;
    int snapshots = 0;
    auto snapshot = [&]() -> std::optional<core::ProjectDataset> {
        ++snapshots;
        return *current;
    };
    int yields = 0;
    qsizetype seenDuringRebuild = -1;
    cache.rebuild(snapshot, [&] {
        ++yields;
        if (yields == 1) {
            seenDuringRebuild = cache.index().lines().size();  // the previous (empty) index
            current = &second;
            cache.rebuild(snapshot, {});  // nested: deferred
            cache.rebuild(snapshot, {});  // asked twice, still one more run
        }
    });
    EXPECT_EQ(seenDuringRebuild, 0);
    EXPECT_EQ(snapshots, 2);
    EXPECT_FALSE(cache.isRebuilding());
    ASSERT_EQ(cache.index().lines().size(), 1);
    EXPECT_NE(cache.index().findByKey("/p/new.cdi"), nullptr);

    cache.rebuild([] { return std::optional<core::ProjectDataset>(); });
    EXPECT_TRUE(cache.index().isEmpty());
}

// Lines loaded one at a time: a line whose key, name and revision are unchanged keeps the
// geometry built before; another revision or name builds it again.
TEST(LineGeometryCache, AnUnchangedLineKeepsItsGeometry)
{
    core::ProjectDataset dataset;
    addLine(dataset, "/p/a.cdi", lineOf("A", {{0, 0, 0}, {10, 100, 0}}));
    addLine(dataset, "/p/b.cdi", lineOf("B", {{0, 0, 50}, {10, 100, 50}}));
    QList<quint64> revisions{1, 2};
    const auto snapshot = [&] { return std::optional<core::ProjectDataset>(dataset); };
    const auto lineRevisions = [&] { return revisions; };
    mainwindow::LineGeometryCache cache;
    cache.rebuild(snapshot, {}, lineRevisions);
    ASSERT_EQ(cache.index().lines().size(), 2);
    const auto eastOf = [&cache](const char* key) {
        const mainwindow::LineGeometry* line = cache.index().findByKey(QString::fromLatin1(key));
        return line ? line->points.first().east : NaN;
    };

    // Both lines moved; only line b says so by its revision, so line a shows where it was.
    dataset.lines[0] = lineOf("A", {{0, 5000, 0}, {10, 5100, 0}});
    dataset.lines[1] = lineOf("B", {{0, 5000, 50}, {10, 5100, 50}});
    revisions = {1, 3};
    cache.rebuild(snapshot, {}, lineRevisions);
    EXPECT_DOUBLE_EQ(eastOf("/p/a.cdi"), 0.0);
    EXPECT_DOUBLE_EQ(eastOf("/p/b.cdi"), 5000.0);

    dataset.lines[0].name = "A2";
    cache.rebuild(snapshot, {}, lineRevisions);
    EXPECT_DOUBLE_EQ(eastOf("/p/a.cdi"), 5000.0) << "a new name builds the line again";
    EXPECT_NE(cache.index().findByName("A2"), nullptr);
}

// A rebuild with many stations to index runs on a worker: lookups see the last complete index
// until the new one arrives; a rebuild asked for meanwhile runs once after it, on the newest data,
// and a worker's index of data cleared meanwhile is never swapped in.
TEST(LineGeometryCache, ALargeRebuildRunsOnAWorker)
{
    const auto settle = [](const mainwindow::LineGeometryCache& cache) {
        for (int i = 0; i < 100 && cache.isRebuilding(); ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    };
    core::ProjectDataset first;
    addLine(first, "/p/a.cdi", lineOf("A", {{0, 0, 0}, {10, 100, 0}}));
    core::ProjectDataset second = first;
    addLine(second, "/p/b.cdi", lineOf("B", {{0, 0, 50}, {10, 100, 50}}));
    const core::ProjectDataset* current = &first;
    const auto snapshot = [&] { return std::optional<core::ProjectDataset>(*current); };

    mainwindow::LineGeometryCache cache;
    cache.setBackgroundThreshold(1);
    cache.rebuild(snapshot);
    EXPECT_TRUE(cache.isRebuilding());
    EXPECT_TRUE(cache.index().isEmpty()) << "nothing built on the spot";
    current = &second;
    cache.rebuild(snapshot);  // owed
    settle(cache);
    EXPECT_FALSE(cache.isRebuilding());
    EXPECT_EQ(cache.index().lines().size(), 2);
    const mainwindow::LineGeometry* b = cache.index().findByKey("/p/b.cdi");
    ASSERT_NE(b, nullptr);
    const mainwindow::LineGeometryIndex here = LineGeometryIndex::build(second);
    EXPECT_EQ(b->segments.size(), here.findByKey("/p/b.cdi")->segments.size());
    EXPECT_DOUBLE_EQ(b->points.first().north, 50.0);

    current = &first;
    cache.rebuild(snapshot);
    cache.clear();
    settle(cache);
    EXPECT_TRUE(cache.index().isEmpty()) << "cleared while the worker built";

    // Below the threshold the rebuild is done when it returns.
    cache.setBackgroundThreshold(1000);
    cache.rebuild(snapshot);
    EXPECT_FALSE(cache.isRebuilding());
    EXPECT_EQ(cache.index().lines().size(), 1);
}

TEST(StationLookup, TemIndexFollowsTheKeyList)
{
    core::ProjectDataset dataset;
    core::Line tem = lineOf("T", {{0, 0, 0}});
    core::StationSeries series;
    series.kind = core::kTemSeriesKind;
    series.samples = {QPointF(1e-5, 2.0)};
    tem.stations[0].series.append(series);
    addLine(dataset, "/p/t.tem", tem);
    addLine(dataset, "/p/c.cdi", lineOf("C", {{0, 0, 0}}));
    dataset.linePaths().append("/p/extra.cdi");  // more keys than lines

    mainwindow::StationLookup lookup;
    lookup.rebuild(dataset);
    EXPECT_EQ(lookup.temIndex().size(), 3);
    EXPECT_TRUE(lookup.hasTem("/p/t.tem"));
    EXPECT_FALSE(lookup.hasTem("/p/c.cdi"));
    EXPECT_TRUE(lookup.temIndex().contains("/p/extra.cdi"));
    EXPECT_FALSE(lookup.hasTem("/p/extra.cdi"));
}

TEST(StationLookup, NearestStationTable)
{
    core::ProjectDataset dataset;
    addLine(dataset, "/p/a.cdi", lineOf("A", {{100, 0, 0}, {110, 0, 0}, {NaN, 0, 0}, {120, 0, 0}, {120, 1, 0}}));
    mainwindow::StationLookup lookup;
    lookup.rebuild(dataset);
    const core::Line& line = dataset.lines[0];
    const struct {
        double value;
        int index;  // -1 = null
    } cases[] = {
        {105, 0},  // halfway: the smaller list index
        {100, 0}, {109, 1}, {119, 3}, {1e6, 3} /* beyond: the first station of the last value */,
        {-1e6, 0}, {NaN, -1},
    };
    for (const auto& c : cases) {
        const core::Station* s = lookup.findNearestStation(dataset, "/p/a.cdi", c.value);
        EXPECT_EQ(s, c.index < 0 ? nullptr : &line.stations[c.index]) << c.value;
    }
    EXPECT_EQ(lookup.findNearestStation(dataset, "/p/unknown.cdi", 100), nullptr);
}

TEST(StationLookup, NearestStationPrefersStationsWithLayers)
{
    core::ProjectDataset dataset;
    core::Line line = lineOf("A", {{100, 0, 0}, {110, 0, 0}, {200, 0, 0}});
    line.stations[2].layers.append({50.0, 40.0, 10.0});
    addLine(dataset, "/p/a.cdi", line);
    mainwindow::StationLookup lookup;
    lookup.rebuild(dataset);
    EXPECT_EQ(lookup.findNearestStation(dataset, "/p/a.cdi", 100), &dataset.lines[0].stations[2]);
}
