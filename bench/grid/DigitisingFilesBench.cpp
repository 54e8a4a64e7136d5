// Polygon files of the Digitising panel: 1,000 polygons of 1,000 nodes saved as GeoPackage and
// DXF and read back, and Clip grid over a displayed 4,000^2 grid (the engine's work and the
// command's around it).

#include "gridrecord/DigitisingFiles.h"
#include "gridrecord/DisplayedGridClip.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <gdal.h>

#include <cmath>
#include <vector>

namespace {

// Generates wavy closed shapes on a regular layout, which serve as input for the save, load and
// clip benchmarks. Saving and loading go through exportDigitisingPaths and readDigitisingFile,
// with the file format as the captured argument. The clip benchmark writes its own GeoTIFF and
// runs either the clipping engine alone or the command for displayed grids over it.
QList<grid::DigitisingPath> benchPolygons(int polygons, int nodes)
{
    QList<grid::DigitisingPath> paths;
    paths.reserve(polygons);
    for (int p = 0; p < polygons; ++p) {
        grid::DigitisingPath path;
        path.points.reserve(nodes);
        // Forty shapes per row with centres 1,000 apart: p = 41 is centred on 501000, 7001000.
        const double cx = 500000 + (p % 40) * 1000.0;
        const double cy = 7000000 + (p / 40) * 1000.0;
        for (int i = 0; i < nodes; ++i) {
            // i stops short of nodes, so the first point is not repeated at the end of the ring.
            const double a = 2 * M_PI * i / nodes;
            // The radius stays between 350 and 450, so two neighbours reach at most 900 across
            // their spacing of 1,000 and never overlap.
            const double r = 400 + 50 * std::sin(7 * a);
            path.points.append({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        // Marks 100 of 1,000 paths as open, so the files hold both kinds.
        path.open = p % 10 == 0;
        paths.append(std::move(path));
    }
    return paths;
}

void BM_SaveDigitisingPolygons(benchmark::State& state, const char* suffix)
{
    const QList<grid::DigitisingPath> paths = benchPolygons(1000, 1000);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("digitised_polygons.") + QLatin1String(suffix));
    for (auto _ : state) {
        QString error;
        if (!grid::exportDigitisingPaths(paths, out, QStringLiteral("EPSG:28355"), false, std::nullopt, &error))
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK_CAPTURE(BM_SaveDigitisingPolygons, gpkg, "gpkg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveDigitisingPolygons, dxf, "dxf")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadDigitisingPolygons(benchmark::State& state, const char* suffix)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("digitised_polygons.") + QLatin1String(suffix));
    QString error;
    // The file is written once before the loop, so only reading is timed.
    if (!grid::exportDigitisingPaths(benchPolygons(1000, 1000), file, QString(), false, std::nullopt, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    for (auto _ : state) {
        const QList<grid::DigitisingPath> read = grid::readDigitisingFile(file, &error);
        // Expects the open paths back too: all 1,000, not just the 900 closed ones.
        if (read.size() != 1000)
            state.SkipWithError("not every polygon was read");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK_CAPTURE(BM_LoadDigitisingPolygons, gpkg, "gpkg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadDigitisingPolygons, dxf, "dxf")->Unit(benchmark::kMillisecond)->UseRealTime();

bool writeDisplayedBenchGrid(const QString& path, int size)
{
    // Drivers must be registered before GDALGetDriverByName can find GTiff.
    GDALAllRegister();
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), size, size, 1, GDT_Float32, nullptr);
    if (!ds)
        return false;
    // Upper left corner at 500000, 7000000 with cells of 10; the negative last term makes rows run
    // southwards.
    double gt[6] = {500000, 10, 0, 7000000, 0, -10};
    GDALSetGeoTransform(ds, gt);
    GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 1), -99999);
    std::vector<float> row(size_t(size), 0.0f);
    bool ok = true;
    // Writes one row at a time from a single buffer and stops at the first failure, after which
    // the dataset is still closed.
    for (int r = 0; r < size && ok; ++r) {
        for (int c = 0; c < size; ++c)
            row[size_t(c)] = float(std::sin(r * 1e-3) * 100.0 + (r * 31 + c * 17) % 101);
        ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, r, size, 1, row.data(), size, 1, GDT_Float32, 0, 0)
             == CE_None;
    }
    // Closing flushes what GDAL still caches, so the file is complete before a clip opens it.
    GDALClose(ds);
    return ok;
}

// The command over one displayed grid against the engine alone on the same grid and polygons.
void BM_ClipDisplayedGrid4000(benchmark::State& state)
{
    const bool engineOnly = state.range(0) != 0;
    QTemporaryDir dir;
    // The folder has to exist first, as creating a GeoTIFF does not create its parent folder.
    QDir(dir.path()).mkdir(QStringLiteral("Block7"));
    const QString source = dir.filePath(QStringLiteral("Block7/grid.tif"));
    if (!writeDisplayedBenchGrid(source, 4000)) {
        state.SkipWithError("cannot write the grid");
        return;
    }
    grid::DisplayedGridClipRequest request;
    request.sources = {{source, source}};
    // Only the points are passed on, so the open flag of paths 0 and 10 plays no part in the clip.
    for (const grid::DigitisingPath& p : benchPolygons(20, 1000))
        request.polygons.append(p.points);
    // One untimed run first, so that neither variant pays for the freshly written source.
    grid::clipGridToPolygons(source, dir.filePath(QStringLiteral("Block7/warm.tif")), request.polygons, nullptr);
    for (auto _ : state) {
        if (engineOnly) {
            QString error;
            if (!grid::clipGridToPolygons(source, dir.filePath(QStringLiteral("Block7/engine.tif")), request.polygons,
                                          &error))
                state.SkipWithError(qPrintable(error));
        } else if (grid::clipDisplayedGrids(request).outputs.size() != 1) {
            state.SkipWithError("the grid was not clipped");
        }
    }
}
// Argument 1 times the engine alone and 0 the whole command; the gap between the two is the
// command's own work.
BENCHMARK(BM_ClipDisplayedGrid4000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
