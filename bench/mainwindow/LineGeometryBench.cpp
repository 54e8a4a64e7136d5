// Geometry cache of the main window: rebuild rate, map-point lookup, warm nearest-station search.
#include "mainwindow/LineGeometry.h"
#include "mainwindow/StationLookup.h"

#include "core/ProjectDataset.h"

#include <limits>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Lines running north-east with a little wobble, 25 m station spacing, shuffled slightly so the
// sort is not free.
core::ProjectDataset survey(int lineCount, int stationCount)
{
    core::ProjectDataset dataset;
    dataset.lines.reserve(lineCount);
    for (int l = 0; l < lineCount; ++l) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(1000 + l * 10);
        line.stations.reserve(stationCount);
        for (int s = 0; s < stationCount; ++s) {
            core::Station station;
            station.station = s * 25.0;
            station.fid = s;
            // The wobble is at most 3 m either way. Steps of 17.7 m east and north make about 25 m
            // along the line, in keeping with the station numbers.
            station.easting = 500000.0 + l * 200.0 + s * 17.7 + 3.0 * std::sin(s * 0.1);
            station.northing = 7000000.0 + s * 17.7;
            station.rl = 300.0;
            line.stations.append(station);
        }
        // The station numbers then run 0, 50, 25, 75; index 2 exists only with three stations or
        // more.
        if (stationCount > 2)
            std::swap(line.stations[1], line.stations[2]);
        dataset.lines.append(line);
        dataset.linePaths().append(QStringLiteral("/survey/%1.cdi").arg(line.name));
    }
    return dataset;
}

// Times a full rebuild of the cache, 1000 x 2000 = 2 million stations per iteration at the
// registered arguments, which are lines first, then stations.
void BM_GeometryRebuild(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const int stations = int(state.range(1));
    const core::ProjectDataset dataset = survey(lines, stations);
    // Through the cache, as the window rebuilds: the previous index lives until the swap.
    mainwindow::LineGeometryCache cache;
    // Measured in place; the window moves large rebuilds to a worker.
    cache.setBackgroundThreshold(std::numeric_limits<qsizetype>::max());
    // Refers to the dataset by reference, so the dataset must outlive the rebuilds.
    const auto snapshot = [&dataset] { return std::optional<core::ProjectDataset>(dataset); };
    for (auto _ : state) {
        cache.rebuild(snapshot);
        benchmark::DoNotOptimize(cache.index().lines().constData());
    }
    state.SetItemsProcessed(state.iterations() * qint64(lines) * stations);
    state.SetLabel("items = stations");
}
BENCHMARK(BM_GeometryRebuild)->Args({1000, 2000})->MinTime(2.0)->Unit(benchmark::kMillisecond);

// Looks up points close to the line, near station index 847 (15,000 m / 17.7 m). The line is a
// reference into the index, which therefore has to stay alive through the loop.
void BM_StationForMapPoint(benchmark::State& state)
{
    const core::ProjectDataset dataset = survey(1, int(state.range(0)));
    const mainwindow::LineGeometryIndex index = mainwindow::LineGeometryIndex::build(dataset);
    const mainwindow::LineGeometry& line = index.lines().at(0);
    double offset = 0.0;
    for (auto _ : state) {
        const QPointF point(500000.0 + 15000.0 + offset, 7000000.0 + 15000.0);
        benchmark::DoNotOptimize(mainwindow::stationForMapPoint(line, point, mainwindow::kDefaultMapPointTolerance));
        // Moves the point east by 1 m a time, from 0 to 101 m and back to 0, so that successive
        // lookups differ.
        offset = offset > 100.0 ? 0.0 : offset + 1.0;
    }
}
BENCHMARK(BM_StationForMapPoint)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The point lies 20 km west and 10 km south of the first station, about 22 km from it, so the
// search has no close station to settle on.
void BM_StationForMapPointUnlimited(benchmark::State& state)
{
    const core::ProjectDataset dataset = survey(1, int(state.range(0)));
    const mainwindow::LineGeometryIndex index = mainwindow::LineGeometryIndex::build(dataset);
    const mainwindow::LineGeometry& line = index.lines().at(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            mainwindow::stationForMapPoint(line, QPointF(480000.0, 6990000.0), mainwindow::kUnlimitedMapPointTolerance));
}
BENCHMARK(BM_StationForMapPointUnlimited)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Searches one line, L6000, in a lookup built for all 1,000.
void BM_FindNearestStationWarm(benchmark::State& state)
{
    const core::ProjectDataset dataset = survey(1000, 2000);
    mainwindow::StationLookup lookup;
    lookup.rebuild(dataset);
    const QString key = dataset.linePaths().at(500);
    lookup.findNearestStation(dataset, key, 0.0);  // builds the sorted index
    double value = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup.findNearestStation(dataset, key, value));
        // Steps through the line and wraps after 49016.1, short of the last station at 49975. Most
        // values fall between stations: 137.3 lies between 125 and 150, slightly nearer 125.
        value = value > 49000.0 ? 0.0 : value + 137.3;
    }
}
BENCHMARK(BM_FindNearestStationWarm)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
