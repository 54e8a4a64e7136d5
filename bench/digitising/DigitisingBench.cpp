// Surface files and edits as a user meets them: writing and reading a long surface, one node
// placed on a long surface with immediate saving, and the interpolation rebuild of a long line.
#include "core/Line.h"
#include "core/Station.h"
#include "digitising/AutoPick.h"
#include "digitising/DigitisingService.h"
#include "digitising/SurfaceCsv.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace core::digitising;

namespace {

// Not owned. main points it at its own temporary folder before the benchmarks run, and it is null
// until then.
QTemporaryDir* workDir = nullptr;

// Nodes lie 5 apart, and rl and depth add up to 100 at each of them: node 40 has station 200, rl
// 97 and depth 3.
QList<Node> surfaceNodes(int count)
{
    QList<Node> nodes;
    nodes.reserve(count);
    for (int i = 0; i < count; ++i) {
        Node n;
        n.station = i * 5.0;
        n.rl = 100.0 - (i % 37);
        n.east = 500000.0 + i;
        n.north = 7000000.0 + i * 0.5;
        n.resistivity = 10.0 + i % 13;
        n.depth = i % 37;
        n.line = QStringLiteral("L1001");
        n.autoPickRule = {AutoPickConductiveTop, 1.5, core::kNaN, core::kNaN, false};
        nodes.append(n);
    }
    return nodes;
}

void BM_WriteSurface(benchmark::State& state)
{
    DigitisingService service;
    // No CDI file is created at this path; it identifies the surface together with the number 1.
    // The write, read and edit benchmarks use different folders, so their surfaces have different
    // paths.
    const QString cdi = QDir(workDir->path()).filePath(QStringLiteral("write/L1001.cdi"));
    DigitisedSurface* surface = service.surface(cdi, 1);
    surface->resetNodes(surfaceNodes(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(service.writeSurfaceCsv(*surface));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteSurface)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReadSurface(benchmark::State& state)
{
    DigitisingService service;
    const QString cdi = QDir(workDir->path()).filePath(QStringLiteral("read/L1001.cdi"));
    DigitisedSurface* surface = service.surface(cdi, 1);
    surface->resetNodes(surfaceNodes(int(state.range(0))));
    // The file has to be written before the loop can read it. This happens once and is not timed.
    service.writeSurfaceCsv(*surface);
    const QString csv = service.resolveSurfaceCsvPath(cdi, 1);
    for (auto _ : state) {
        // A new list for each pass, so no nodes are carried over from the one before.
        QList<Node> nodes;
        benchmark::DoNotOptimize(readSurfaceCsv(csv, nodes));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadSurface)->Arg(20000)->Unit(benchmark::kMillisecond);

// The latency of one placed node: the edit and the rewrite of the whole file.
void BM_UpsertWithImmediateSave(benchmark::State& state)
{
    DigitisingService service;
    const QString cdi = QDir(workDir->path()).filePath(QStringLiteral("edit/L1001.cdi"));
    // Fills the surface that upsertNode addresses below by the same path and number.
    service.surface(cdi, 1)->resetNodes(surfaceNodes(int(state.range(0))));
    Node n;
    n.rl = 50;
    // Existing nodes are at multiples of 5, so 0.5, 5.5, 10.5 and so on match none of them. Passes
    // place new nodes instead of repeating an earlier edit.
    double station = 0.5;
    for (auto _ : state) {
        n.station = station;
        station += 5.0;
        benchmark::DoNotOptimize(service.upsertNode(cdi, 1, n, true));
    }
}
BENCHMARK(BM_UpsertWithImmediateSave)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_RebuildInterpolatedNodes(benchmark::State& state)
{
    const int stations = int(state.range(0));
    const int anchors = int(state.range(1));
    core::Line line;
    line.id = QStringLiteral("L1001");
    for (int i = 0; i < stations; ++i) {
        core::Station s;
        s.station = i * 10.0;
        s.rl = 200.0;
        s.easting = 500000.0 + i * 10.0;
        s.northing = 7000000.0;
        // Layers are 5 thick from 200 downwards. The third value changes from 1000 to 5 between
        // layers 9 and 10, at level 150, which is also the rl given to the anchors below.
        for (int l = 0; l < 30; ++l)
            s.layers.append({200.0 - l * 5.0, float(195.0 - l * 5.0), l < 10 ? 1000.0f : 5.0f});
        line.stations.append(s);
    }
    QList<Node> nodes;
    for (int a = 0; a < anchors; ++a) {
        Node n;
        // Spreads the anchors evenly: 10000 stations and 100 anchors put them 1000 apart, so
        // anchor 3 is at 3000. The last is at 99000, short of the final station at 99990.
        // Converting a first keeps the product out of integer range limits.
        n.station = double(a) * stations * 10.0 / anchors;
        n.rl = 150;
        n.autoPickRule = {AutoPickConductiveTop, 1.5, core::kNaN, core::kNaN, false};
        nodes.append(n);
    }
    for (auto _ : state) {
        // Each pass has to start from the anchors alone, because the rebuild works on the list it
        // is given. The copy is shared until the first write, so duplicating the 100 nodes is part
        // of the time.
        QList<Node> work = nodes;
        benchmark::DoNotOptimize(rebuildInterpolatedNodes(line, work, 12, 0, 1.0, QString()));
    }
}
BENCHMARK(BM_RebuildInterpolatedNodes)->Args({10000, 100})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Never touch the real user's settings.
    ::setenv("TESSARON_ISOLATED_SETTINGS", "1", 1);
    // Redirects the standard locations to test folders. This and the environment variable above
    // come before the first use of AppSettings, so that it cannot pick up the normal locations
    // first.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // dir is local to main and outlives the benchmark run, so the pointer is valid throughout it.
    workDir = &dir;
    settings::AppSettings::instance().setProjectFolder(dir.filePath(QStringLiteral("project")));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Clears the project folder while dir still exists; the folder is deleted when main returns,
    // and the settings should not go on naming it.
    settings::AppSettings::instance().io().setProjectFolder(QString());
    return 0;
}
