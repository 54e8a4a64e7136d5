// Polygon clip of a 10,000 x 10,000 Float32 GeoTIFF by a 1,000-vertex polygon with a hole: the
// point test alone, the whole pair, and gdalwarp -cutline -crop_to_cutline on the same inputs.
// Set TESSARON_CLIP_BENCH_SIZE to a smaller edge length for a quick run.

#include "grid/ClipPolygons.h"
#include "grid/GridGdal.h"
#include "grid/PolygonClipGrid.h"
#include "gridrecord/GridClipping.h"
#include "gridrecord/GridUtilities.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace processing::polygonclip;

namespace {

// Times a polygon clip over one generated grid and outline, from the bare point test up to whole
// clips. The first benchmark to call inputs() writes the raster and the polygon file before its
// timed loop, and the rest reuse them. Some benchmarks load or pass on the polygon file, while the
// path-level ones get the same rings in memory from blockPolygons. The origin, the 25-unit cell
// and the ring radii are repeated as literals in inputs(), blockPolygons and the loops, so they
// have to change together.
struct Inputs {
    QTemporaryDir dir;
    QString grid;
    QString polygon;
    int size = 10000;
};

// The ring's vertices, not closed: a circle, or a seven-lobed one when wobbling.
QList<QPointF> ringPoints(double cx, double cy, double radius, int vertices, bool wobble)
{
    QList<QPointF> points;
    for (int i = 0; i < vertices; ++i) {
        const double angle = 2.0 * M_PI * i / vertices;
        // The wobble moves the radius between 0.92 and 1.08 times its nominal value, seven times
        // round the ring.
        const double r = radius * (wobble ? 1.0 + 0.08 * std::sin(angle * 7.0) : 1.0);
        points.append({cx + r * std::cos(angle), cy + r * std::sin(angle)});
    }
    return points;
}

QString ringWkt(double cx, double cy, double radius, int vertices, bool wobble)
{
    const QList<QPointF> points = ringPoints(cx, cy, radius, vertices, wobble);
    QString text = QStringLiteral("(");
    // The loop runs one step past the last vertex and the modulo brings back the first, because a
    // WKT ring must end where it starts. With 900 vertices, i = 900 writes points[0] again, giving
    // 901 pairs.
    for (int i = 0; i <= vertices; ++i) {
        const QPointF& p = points[i % vertices];
        // Fixed notation with three decimals keeps millimetres in northings near seven million.
        text += QStringLiteral("%1 %2").arg(p.x(), 0, 'f', 3).arg(p.y(), 0, 'f', 3);
        text += i == vertices ? QStringLiteral(")") : QStringLiteral(",");
    }
    return text;
}

// The block's outline and hole as the path-level engine takes them.
grid::ClipPolygons blockPolygons(const Inputs& in)
{
    // Must match the grid that inputs() writes: the centre lies half an extent east and south of
    // the north-west corner.
    const double extent = in.size * 25.0;
    const double cx = 500000.0 + extent / 2.0;
    const double cy = 7000000.0 - extent / 2.0;
    // At the default size the extent is 250,000, so the outline reaches at most 105,000 x 1.08 =
    // 113,400 from the centre, inside the 125,000 to the grid's edge. The hole's radius of 25,000
    // stays well within the outline's smallest, 96,600.
    return {ringPoints(cx, cy, extent * 0.42, 900, true), ringPoints(cx, cy, extent * 0.1, 100, false)};
}

// Returns the same object on each call. A failed write ends the process, so callers have no error
// to check.
const Inputs& inputs()
{
    // Kept until the process ends, when the temporary folder with the large grid is removed.
    static const std::unique_ptr<Inputs> made = [] {
        auto in = std::make_unique<Inputs>();
        // Text that is not a number reads as 0 and is lifted to 100, as is any smaller size. The
        // default holds only when the variable is unset.
        if (const char* size = std::getenv("TESSARON_CLIP_BENCH_SIZE"))
            in->size = std::max(100, std::atoi(size));
        initialiseGridGdal();
        in->grid = QDir(in->dir.path()).filePath(QStringLiteral("survey.tif"));
        in->polygon = QDir(in->dir.path()).filePath(QStringLiteral("block.gpkg"));
        const double cell = 25.0;
        const double west = 500000.0;
        const double north = 7000000.0;
        const char* const options[] = {"TILED=YES", nullptr};
        GDALDatasetH grid = GDALCreate(GDALGetDriverByName("GTiff"), in->grid.toUtf8().constData(), in->size, in->size, 1,
                                       GDT_Float32, const_cast<char**>(options));
        // North-up: the negative last term makes rows run south from the north edge, so row 0 has
        // its centre at 7000000 - 12.5.
        double transform[6] = {west, cell, 0, north, 0, -cell};
        GDALSetGeoTransform(grid, transform);
        OGRSpatialReference reference;
        reference.importFromEPSG(28355);
        char* crs = nullptr;
        reference.exportToWkt(&crs);
        GDALSetProjection(grid, crs);
        CPLFree(crs);
        // One row is held at a time: 40 KB at the default size, where the whole grid would take
        // 400 MB.
        std::vector<float> row(size_t(in->size));
        bool written = true;
        for (int r = 0; r < in->size && written; ++r) {
            for (int c = 0; c < in->size; ++c)
                row[size_t(c)] = float(std::sin(r * 0.01) * 100.0 + c * 0.001);
            written = GDALRasterIO(GDALGetRasterBand(grid, 1), GF_Write, 0, r, in->size, 1, row.data(), in->size, 1,
                                   GDT_Float32, 0, 0) == CE_None;
        }
        // Closing flushes the cached blocks to disk, which has to happen before a benchmark opens
        // the file by its path.
        GDALClose(grid);

        const double extent = in->size * cell;
        const double cx = west + extent / 2.0;
        const double cy = north - extent / 2.0;
        // ringWkt brings its own parentheses, so the template adds only the outer pair. The first
        // ring is the outline and the second the hole.
        const QByteArray wkt = QStringLiteral("POLYGON (%1,%2)")
                                   .arg(ringWkt(cx, cy, extent * 0.42, 900, true), ringWkt(cx, cy, extent * 0.1, 100, false))
                                   .toUtf8();
        // Zero bands and no raster size make this a vector-only dataset.
        GDALDatasetH vector = GDALCreate(GDALGetDriverByName("GPKG"), in->polygon.toUtf8().constData(), 0, 0, 0,
                                         GDT_Unknown, nullptr);
        OGRLayerH layer = GDALDatasetCreateLayer(vector, "block", OGRSpatialReference::ToHandle(&reference), wkbPolygon, nullptr);
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGRGeometryH geometry = nullptr;
        // The WKT parser advances the pointer it is given, so it gets a separate cursor while wkt
        // keeps owning the text.
        char* cursor = const_cast<char*>(wkt.constData());
        OGR_G_CreateFromWkt(&cursor, nullptr, &geometry);
        // The feature takes ownership of the geometry here, and OGR_F_Destroy frees both. The
        // geometry must not be destroyed separately.
        OGR_F_SetGeometryDirectly(feature, geometry);
        // After a failed raster write the feature is not created, and the flag stays false for the
        // check below.
        written = written && OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
        OGR_F_Destroy(feature);
        GDALClose(vector);
        if (!written) {
            std::fprintf(stderr, "cannot write the clip inputs in %s\n", qPrintable(in->dir.path()));
            std::exit(1);
        }
        return in;
    }();
    return *made;
}

// The cell-centre test over every cell of the polygon's window, a row at a time as the mask pass runs it.
void BM_PolygonCellTest(benchmark::State& state)
{
    const Inputs& in = inputs();
    const PolygonSet set = loadClipPolygons(in.polygon, {});
    const std::array<double, 6> transform{500000.0, 25.0, 0, 7000000.0, 0, -25.0};
    const CellWindow window = polygonWindowOnGrid(set, transform, in.size, in.size);
    // Sized once for the window's width and refilled by each includesRow call, so the loop does
    // not allocate.
    std::vector<unsigned char> keep(size_t(window.columns));
    int64_t cells = 0;
    for (auto _ : state) {
        int64_t inside = 0;
        for (int r = 0; r < window.rows; ++r) {
            // The half cell moves from the row's edge to its centre, since the test is made at
            // cell centres.
            const double y = transform[3] + (window.rowOffset + r + 0.5) * transform[5];
            set.includesRow(y, transform[0] + (window.columnOffset + 0.5) * transform[1], transform[1], window.columns,
                            keep.data());
            for (unsigned char k : keep)
                inside += k;
        }
        // Using the sum keeps the compiler from dropping the test as unused work.
        benchmark::DoNotOptimize(inside);
        // Counts the window's cells only, whereas the rates of the whole clip and of the
        // path-level mask count the entire grid.
        cells += int64_t(window.columns) * window.rows;
    }
    state.counters["cells/s"] = benchmark::Counter(double(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PolygonCellTest)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ClipGridByPolygons(benchmark::State& state)
{
    const Inputs& in = inputs();
    // Loaded ahead of the loop, so reading the polygon file is not part of the measured time.
    const PolygonSet set = loadClipPolygons(in.polygon, {});
    RasterClipSource source;
    source.inputPath = in.grid;
    RasterClipPair pair;
    pair.polygonPath = in.polygon;
    pair.outputPath = QDir(in.dir.path()).filePath(QStringLiteral("out/clip.tif"));
    for (auto _ : state) {
        QStringList written;
        benchmark::DoNotOptimize(clipGridByPolygons(source, pair, set, {}, 0, 1, &written));
    }
    state.counters["cells/s"] =
        benchmark::Counter(double(in.size) * in.size * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClipGridByPolygons)->Unit(benchmark::kMillisecond)->Iterations(1);

// The path-level engine's mask pass on one core: pointInPolygonsRow over every row of the grid
// (limit: 50 M cells/s).
void BM_PointInPolygonsRowMask(benchmark::State& state)
{
    const Inputs& in = inputs();
    const grid::ClipPolygons polygons = blockPolygons(in);
    std::vector<unsigned char> inside(size_t(in.size));
    int64_t cells = 0;
    for (auto _ : state) {
        int64_t count = 0;
        for (int r = 0; r < in.size; ++r) {
            grid::pointInPolygonsRow(7000000.0 - (r + 0.5) * 25.0, 500000.0, 25.0, in.size, polygons, inside.data());
            for (unsigned char k : inside)
                count += k;
        }
        benchmark::DoNotOptimize(count);
        cells += int64_t(in.size) * in.size;
    }
    state.counters["cells/s"] = benchmark::Counter(double(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PointInPolygonsRowMask)->Unit(benchmark::kMillisecond)->Iterations(1);

// The path-level engine on the same grid and outline (limit: 1.5 x gdalwarp below, same run).
void BM_ClipGridToPolygonsEngine(benchmark::State& state)
{
    const Inputs& in = inputs();
    const grid::ClipPolygons polygons = blockPolygons(in);
    const QString output = QDir(in.dir.path()).filePath(QStringLiteral("engine.tif"));
    for (auto _ : state) {
        QString error;
        // The engine's own message becomes the benchmark's error, and the loop then ends.
        if (!grid::clipGridToPolygons(in.grid, output, polygons, &error))
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(BM_ClipGridToPolygonsEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_GdalWarpCutline(benchmark::State& state)
{
    const Inputs& in = inputs();
    // Held in a named variable because args keeps a bare pointer into it until the options are
    // parsed.
    const QByteArray polygon = in.polygon.toUtf8();
    const char* const args[] = {"-of", "GTiff", "-cutline", polygon.constData(), "-crop_to_cutline", "-overwrite", nullptr};
    const QByteArray output = QDir(in.dir.path()).filePath(QStringLiteral("warp.tif")).toUtf8();
    for (auto _ : state) {
        GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(args), nullptr);
        GDALDatasetH source = GDALOpen(in.grid.toUtf8().constData(), GA_ReadOnly);
        int usageError = 0;
        GDALDatasetH warped = GDALWarp(output.constData(), nullptr, 1, &source, options, &usageError);
        // Closing inside the loop counts the final writing of the output in gdalwarp's time, along
        // with opening the source and parsing the options.
        GDALClose(warped);
        GDALClose(source);
        GDALWarpAppOptionsFree(options);
    }
}
BENCHMARK(BM_GdalWarpCutline)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
