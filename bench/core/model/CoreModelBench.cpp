/*
 * Times geometry updates, station reassignment and performance logging on a synthetic survey line.
 * surveyLine builds the input ahead of the timed loop. The benchmarks then either change one line
 * again and again, with arguments that leave real work for the next pass, or restore a copy while
 * the clock is stopped. The logging benchmarks depend on global switches in perf, so they set
 * these before their loops. Benchmarks register themselves at static initialisation, and the main
 * at the end runs them.
 */
#include "core/PerfLog.h"
#include "core/StationReassign.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A gently curving survey line with a few stations lacking a position.
core::Line surveyLine(int stations)
{
    core::Line line;
    line.stations.reserve(stations);
    for (int i = 0; i < stations; ++i) {
        core::Station s;
        s.station = 1000.0 + 25.0 * i;
        s.easting = 500000.0 + 25.0 * i;
        s.northing = 7000000.0 + 5.0 * std::sin(i * 0.01) + 0.1 * i;
        s.rl = 300.0 + std::cos(i * 0.02);
        // Stations 13, 110, 207 and so on lose their easting, 21 of them in a line of 2000. Index
        // 0 is not among them, which the closed-loop benchmark needs when it copies the first
        // position to the last.
        if (i % 97 == 13)
            s.easting = std::numeric_limits<double>::quiet_NaN();
        line.stations.append(s);
    }
    return line;
}

void BM_UpdateGeometry(benchmark::State& state)
{
    core::Line line = surveyLine(int(state.range(0)));
    for (auto _ : state) {
        line.updateGeometry();
        benchmark::DoNotOptimize(line.azimuthDegrees);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateGeometry)->Arg(2000);

// Closed loop: the principal-axis branch.
void BM_UpdateGeometryPrincipalAxis(benchmark::State& state)
{
    core::Line line = surveyLine(int(state.range(0)));
    // With both ends on one point, the vector between them is zero and gives no azimuth.
    line.stations.last().easting = line.stations.first().easting;
    line.stations.last().northing = line.stations.first().northing;
    for (auto _ : state) {
        line.updateGeometry();
        benchmark::DoNotOptimize(line.azimuthDegrees);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateGeometryPrincipalAxis)->Arg(2000);

// Alternating frames, so every pass rewrites every value, sorts and recomputes.
void BM_ReassignCustomAxis(benchmark::State& state)
{
    core::Line line = surveyLine(int(state.range(0)));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const auto r = core::reassignStationsFromCustomAxis(line, 500000.0, 7000000.0, flip ? 1.0 : -1.0,
                                                            0.02, 1000.0);
        benchmark::DoNotOptimize(r.updated);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReassignCustomAxis)->Arg(2000);

void BM_ReassignFromCoordinate(benchmark::State& state)
{
    const core::Line source = surveyLine(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        core::Line line = source;
        // The copy shares its station array with source until something writes to it. Detaching
        // here keeps that deep copy out of the timed part.
        line.stations.detach();
        state.ResumeTiming();
        const auto r = core::reassignStationsFromCoordinate(line, true);
        benchmark::DoNotOptimize(r.updated);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReassignFromCoordinate)->Arg(2000);

void BM_ReassignAlongLine(benchmark::State& state)
{
    core::Line line = surveyLine(int(state.range(0)));
    // Fills the missing eastings, because a single NaN would spread through a running sum of
    // distances.
    for (auto& s : line.stations)
        if (!std::isfinite(s.easting))
            s.easting = 0.0;
    double start = 0.0;
    for (auto _ : state) {
        start += 1.0;  // a new start rewrites every value
        const auto r = core::reassignStationsAlongLine(line, start);
        benchmark::DoNotOptimize(r.updated);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReassignAlongLine)->Arg(2000);

void BM_LogEventOff(benchmark::State& state)
{
    perf::setPerfCsvPath(QString());
    perf::setPerfOverlayEnabled(false);
    const QString tag = QStringLiteral("bench.off");
    const QString detail = QStringLiteral("cells=1200|selection=3");
    for (auto _ : state)
        perf::logEvent(tag, detail);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogEventOff);

// One flushed CSV row per event, from one or several threads.
void BM_LogEventCsv(benchmark::State& state)
{
    // Static, so the 1-thread and 8-thread runs, and the threads within a run, share one folder.
    static QTemporaryDir dir;
    // One thread sets the path. The library holds the threads at the start of the loop until all
    // have arrived, so no event is logged before this is done.
    if (state.thread_index() == 0)
        perf::setPerfCsvPath(dir.filePath(QStringLiteral("bench.csv")));
    const QString tag = QStringLiteral("bench.csv");
    const QString detail = QStringLiteral("cells=1200|selection=3|note=a, \"quoted\" text");
    for (auto _ : state)
        perf::logEvent(tag, detail);
    state.SetItemsProcessed(state.iterations());
    // Clears the path before removing the file, so the next run starts without the rows of this
    // one.
    if (state.thread_index() == 0) {
        perf::setPerfCsvPath(QString());
        QFile::remove(dir.filePath(QStringLiteral("bench.csv")));
    }
}
BENCHMARK(BM_LogEventCsv)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
