// Plan-grid export hot paths: the survey footprint of 2 M samples against GDAL's own Delaunay
// triangulation of them, and the plan-map sample collection (stations × fields per second).
#include "core/ProjectDataset.h"
#include "processing/GmtGridding.h"
#include "processing/PlanFields.h"
#include "processing/PlanGridRecords.h"
#include "processing/RadiusMask.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <gdal_alg.h>

#include <cmath>
#include <vector>

namespace {

// 1,000 lines × 2,000 stations, 100 m apart across, 25 m along, slightly wavy.
const QList<QPointF>& surveyPoints()
{
    static const QList<QPointF> points = [] {
        QList<QPointF> p;
        p.reserve(2000000);
        for (int l = 0; l < 1000; ++l)
            for (int s = 0; s < 2000; ++s)
                p.append(QPointF(500000.0 + s * 25.0, 7000000.0 + l * 100.0 + 8.0 * std::sin(s * 0.05 + l)));
        return p;
    }();
    return points;
}

void BM_FootprintMask2M(benchmark::State& state)
{
    const QList<QPointF>& points = surveyPoints();
    // Cell a quarter of the line spacing, radius one and a half line spacings.
    const processing::plangrid::GridRegion region =
        processing::plangrid::computeGridRegion(QRectF(QPointF(499900, 6999900), QPointF(550100, 7100100)), 25.0);
    for (auto _ : state) {
        const auto result = exporting::RadiusMask::computeFootprint(points, region, 150.0, nullptr);
        benchmark::DoNotOptimize(result.mask.constData());
        if (!result.error.isEmpty())
            state.SkipWithError(result.error.toUtf8().constData());
    }
    state.counters["cells"] = double(region.nx) * region.ny;
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(BM_FootprintMask2M)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The triangulation alone, the bound the footprint is measured against.
void BM_GdalDelaunay2M(benchmark::State& state)
{
    const QList<QPointF>& points = surveyPoints();
    std::vector<double> x, y;
    for (const QPointF& p : points) {
        x.push_back(p.x() - 500000.0);
        y.push_back(p.y() - 7000000.0);
    }
    for (auto _ : state) {
        GDALTriangulation* t = GDALTriangulationCreateDelaunay(int(x.size()), x.data(), y.data());
        benchmark::DoNotOptimize(t);
        GDALTriangulationFree(t);
    }
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(BM_GdalDelaunay2M)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The hand-over of one channel's 600,000 samples to the worker: the text it reads and the
// process start, with a worker that ends at once (its failure is expected).
void BM_WorkerHandOver600k(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("worker.sh"));
    {
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\nexit 4\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    processing::plangrid::setGmtWorkerProgramForTesting(script);
    processing::plangrid::GmtXyzGridRequest request;
    request.region = processing::plangrid::computeGridRegion(QRectF(QPointF(499900, 6999900), QPointF(550100, 7030100)), 50.0);
    const QList<QPointF>& points = surveyPoints();
    for (qsizetype i = 0; i < 600000; ++i) {
        request.x.append(points[i].x());
        request.y.append(points[i].y());
        request.z.append(1e3 * std::sin(double(i)));
    }
    for (auto _ : state) {
        const auto result = processing::plangrid::gridXyzWithSurface(request);
        benchmark::DoNotOptimize(result.error.constData());
    }
    processing::plangrid::setGmtWorkerProgramForTesting(QString());
    state.SetItemsProcessed(state.iterations() * request.x.size());
}
BENCHMARK(BM_WorkerHandOver600k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Stations with three components of 30 gates and a scalar channel; copies of one prototype, as
// a loaded project's stations share their channel names and metadata.
core::ProjectDataset temSurvey(int lines, int stations)
{
    core::ProjectDataset d;
    core::Station prototype;
    for (const char* component : {"Z", "X", "Y"}) {
        core::StationSeries s;
        s.name = QString::fromLatin1(component);
        for (int g = 0; g < 30; ++g)
            s.samples.append({double(g), 1.0 / (g + 1)});
        prototype.series.append(s);
    }
    core::StationSeries alt;
    alt.kind = 2;
    alt.name = QStringLiteral("Alt");
    alt.samples = {{0.0, 30.0}};
    alt.metadata.insert(QStringLiteral("null_value"), -99999.0);
    prototype.series.append(alt);
    for (int l = 0; l < lines; ++l) {
        core::Line line;
        line.stations.reserve(stations);
        for (int s = 0; s < stations; ++s) {
            core::Station st = prototype;
            st.station = s * 25.0;
            st.easting = 500000.0 + s * 25.0;
            st.northing = 7000000.0 + l * 100.0;
            st.demElevation = 300.0;
            // Values differ per station; the channel layout does not.
            st.series[0].samples.setValue(0, double(s));
            line.stations.append(st);
        }
        d.lines.append(std::move(line));
    }
    return d;
}

void BM_CollectPlanMapSamplesWithProgress(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const core::ProjectDataset d = temSurvey(lines, 2000);
    qint64 stored = 0;
    int reports = 0;
    for (auto _ : state) {
        const processing::plangrid::PlanMapSampleSet set = processing::plangrid::collectPlanMapSamplesWithProgress(
            d, nullptr, [&reports](int, int, const QString&) { ++reports; });
        stored = qint64(set.points.size()) * set.values.size();
        benchmark::DoNotOptimize(set.points.constData());
    }
    // Stations × fields: 2 M stations × (3 × 30 gates + Alt + 3 core fields) at 1,000 lines.
    state.counters["values/s"] = benchmark::Counter(double(stored) * state.iterations(), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(reports);
}
BENCHMARK(BM_CollectPlanMapSamplesWithProgress)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
