// Point annotations in a large file: one placement with its link rebuild, the store reload and
// the line's list, and loading a large file into the in-memory store.
#include "digitising/AnnotationStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Used both to create the file and to open it again.
const QString kCrs = QStringLiteral("EPSG:28354");

// Derives every value from i, so a file can be rebuilt identically. With 500 groups and 200 points
// a line, i = 450 is on L2 at station 500 as the first member of G450, and i = 950 is the second
// member, on L4. Links therefore run across lines.
core::NewAnnotationPoint annotation(int i, int groups, int perLine)
{
    core::NewAnnotationPoint p;
    p.lineKey = QStringLiteral("L%1").arg(i / perLine);
    p.label = QStringLiteral("P%1").arg(i);
    p.kind = QStringLiteral("target");
    p.station = (i % perLine) * 10.0;
    p.rl = 100.0 - i % 50;
    p.x = 500000.0 + i;
    p.y = 7000000.0 + (i % perLine);
    p.z = p.rl;
    // With no groups the point stays unlinked, and the modulo and division by zero are avoided.
    if (groups > 0) {
        p.linkGroup = QStringLiteral("G%1").arg(i % groups);
        p.linkOrder = i / groups + 1;
    }
    return p;
}

// The file written through replaceLinePoints, one transaction per line.
QString writeFile(const QTemporaryDir& dir, int count, int groups, int perLine)
{
    const QString path = dir.filePath(QStringLiteral("annotations.gpkg"));
    core::AnnotationRuntime runtime;
    QString error;
    runtime.open(path, kCrs, &error);
    // first is a multiple of perLine, so first / perLine gives the same line number as
    // annotation() does. The key is passed with the call and is not set on the points.
    for (int first = 0; first < count; first += perLine) {
        QList<core::AnnotationPoint> points;
        // The minimum ends the last line early when count is not a multiple of perLine.
        for (int i = first; i < std::min(count, first + perLine); ++i) {
            const core::NewAnnotationPoint n = annotation(i, groups, perLine);
            core::AnnotationPoint p;
            p.label = n.label;
            p.kind = n.kind;
            p.linkGroup = n.linkGroup;
            p.linkOrder = n.linkOrder;
            p.station = n.station;
            p.rl = n.rl;
            p.x = n.x;
            p.y = n.y;
            p.z = n.rl;
            points.append(p);
        }
        runtime.replaceLinePoints(QStringLiteral("L%1").arg(first / perLine), points, &error);
    }
    // Closed here because the benchmarks open the same file again themselves.
    runtime.close();
    return path;
}

void BM_PlaceAnnotationInLargeFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const int count = int(state.range(0));
    const int groups = int(state.range(1));
    const QString path = writeFile(dir, count, groups, 200);
    core::AnnotationRuntime runtime;
    core::AnnotationStore store;
    QString error;
    runtime.open(path, kCrs, &error);
    // Starts after the points already written, so the new labels do not repeat existing ones.
    int next = count;
    for (auto _ : state) {
        qint64 fid = -1;
        core::NewAnnotationPoint p = annotation(next, 0, 200);
        p.lineKey = QStringLiteral("L0");
        p.linkGroup = QStringLiteral("G0");
        // Far above the orders in the file, which reach 20 for 10000 points in 500 groups. Each
        // new point therefore goes to the end of G0, lengthening a link that has to be rebuilt.
        p.linkOrder = 1000000 + next++;
        runtime.createPoint(p, &error, &fid);
        // The store is kept between passes, so from the second pass on this replaces a loaded
        // state.
        store.loadFromGeoPackage(path, &error, true, &runtime);
        benchmark::DoNotOptimize(store.pointsForLine(QStringLiteral("L0")));
        benchmark::DoNotOptimize(store.linkPolylines());
    }
    runtime.close();
}
// Each pass adds a point, so the fixed 20 passes limit the growth of the file to 10020 points.
BENCHMARK(BM_PlaceAnnotationInLargeFile)->Args({10000, 500})->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LoadAnnotationStore(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, int(state.range(0)), 0, 1000);
    for (auto _ : state) {
        // A new store in each pass, so the load starts from empty.
        core::AnnotationStore store;
        QString error;
        benchmark::DoNotOptimize(store.loadFromGeoPackage(path, &error, true));
    }
}
BENCHMARK(BM_LoadAnnotationStore)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
