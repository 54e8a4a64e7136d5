// Section and slice export hot paths: rasterising a long line's section cells, writing a large
// section TIFF with its GCPs, a histogram over 25 M values, and plan slices per station.
#include "core/Line.h"
#include "heatmap/ColourTable.h"
#include "core/HeatmapCell.h"
#include "processing/LegendFiles.h"
#include "processing/PlanSlices.h"
#include "processing/SectionRaster.h"
#include "processing/SectionRasterWriters.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

// 10,000 stations 10 m apart, 30 layers each growing downwards from a rolling ground.
const QList<heatmap::HeatmapCell>& longLineCells()
{
    // Built on the first call and kept, so that the library can call the benchmark function again
    // with other iteration counts without making the 300,000 cells anew.
    static const QList<heatmap::HeatmapCell> cells = [] {
        QList<heatmap::HeatmapCell> list;
        list.reserve(300000);
        for (int i = 0; i < 10000; ++i) {
            double top = 300.0 + 20.0 * std::sin(i / 300.0);
            for (int k = 0; k < 30; ++k) {
                // Layers thicken from 2.0 m to 13.6 m, 234 m in all, so a column holds both thin
                // cells and cells that span several raster rows.
                const double thickness = 2.0 + 0.4 * k;
                heatmap::HeatmapCell cell;
                cell.x = 10.0 * i;
                // y is the middle of the cell while top is its upper edge. From a ground of 300,
                // the first layer is centred at 299 and ends at 298; the next, 2.4 thick, is
                // centred at 296.8. Moving top down only after the append keeps the layers free of
                // gaps and overlaps.
                cell.y = top - thickness / 2.0;
                cell.width = 10.0;
                cell.height = thickness;
                cell.value = 50.0 + 40.0 * std::sin(i / 50.0 + k / 5.0);
                list.append(cell);
                top -= thickness;
            }
        }
        return list;
    }();
    return cells;
}

void BM_RasteriseSectionCells(benchmark::State& state)
{
    // Fetched before the timed loop, so that making the cells is not measured.
    const QList<heatmap::HeatmapCell>& cells = longLineCells();
    processing::SectionRaster raster;
    QString error;
    for (auto _ : state) {
        if (!processing::rasteriseSectionCells(cells, 10.0, 5.0, -99999.9f, 0, 1, &raster, &error, nullptr, 1.0))
            state.SkipWithError(error.toUtf8().constData());
        benchmark::DoNotOptimize(raster.values.constData());
    }
    // Taken from the raster the last run left behind. The product is formed in double, so a large
    // raster cannot overflow int.
    state.counters["cells"] = double(raster.columns) * raster.rows;
}
BENCHMARK(BM_RasteriseSectionCells)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raster, the depth line and the ground control describe the same section and have to change
// together: 4,000 columns of 10 make the 40,000 between startEast and endEast and the last x of
// doi, and 1,000 rows of 0.5 make the 500 between the elevations 400 and -100.
void BM_SaveSectionTiffWithGcps(benchmark::State& state)
{
    processing::SectionRaster raster;
    raster.columns = 4000;
    raster.rows = 1000;
    raster.originX = 0;
    raster.originY = 400;
    raster.cellWidth = 10;
    raster.cellHeight = 0.5;
    // Row by row, with the index r × columns + c: row 2, column 5 is value 8005. The cast comes
    // first so that the multiplication is done in 64 bits. The values lie between 0 and 2, the
    // same limits that are passed to the writer.
    raster.values.resize(qsizetype(raster.columns) * raster.rows);
    for (int r = 0; r < raster.rows; ++r)
        for (int c = 0; c < raster.columns; ++c)
            raster.values[qsizetype(r) * raster.columns + c] = float(1.0 + std::sin(c / 200.0) * std::cos(r / 80.0));
    const QList<QPointF> doi{{0, 150}, {20000, 250}, {40000, 120}};
    processing::SectionGcpParameters gcps;
    gcps.columns = raster.columns;
    gcps.rows = raster.rows;
    gcps.startEast = 400000;
    gcps.startNorth = 7000000;
    gcps.endEast = 440000;
    gcps.endNorth = 7000000;
    gcps.topElevation = 400;
    gcps.bottomElevation = -100;
    gcps.available = true;
    const LutColourTable colours = heatmap::buildDefaultColourTable();
    // The folder and the image go when the function returns. Each iteration writes to the same
    // path, so from the second one on the file already exists.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("section.tif"));
    QString error;
    for (auto _ : state) {
        if (!processing::saveSectionTiff(path, raster, colours, 0.0, 2.0, {}, gcps, &error, &doi))
            state.SkipWithError(error.toUtf8().constData());
    }
}
BENCHMARK(BM_SaveSectionTiffWithGcps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteHistogramSvg25M(benchmark::State& state)
{
    static const QList<double> values = [] {
        // A fixed seed gives the same sequence on each run, so timings can be compared. The median
        // is e^1.5, about 4.5, and just under 1 % of the values lie above the limit of 30 used
        // below, so the long tail is exercised too. The list takes 200 MB and is made once.
        std::mt19937_64 random(46);
        std::lognormal_distribution<double> distribution(1.5, 0.8);
        QList<double> list(25000000);
        for (double& v : list)
            v = distribution(random);
        return list;
    }();
    const LutColourTable colours = heatmap::buildDefaultColourTable();
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("histogram.svg"));
    QString error;
    for (auto _ : state) {
        if (!processing::writeHistogramSvg(path, values, colours, 0.0, 30.0, {}, true, &error, {}, {}))
            state.SkipWithError(error.toUtf8().constData());
    }
}
BENCHMARK(BM_WriteHistogramSvg25M)->Unit(benchmark::kMillisecond)->UseRealTime();

// The station model and 10 depth slices with their conductances, per station.
void BM_PlanSlicesPerStation(benchmark::State& state)
{
    core::Line line;
    for (int i = 0; i < 20000; ++i) {
        core::Station s;
        s.station = 10.0 * i;
        s.rl = 300.0 + 10.0 * std::sin(i / 100.0);
        // Has to be set for each station, since the timed loop dereferences demElevation without a
        // check.
        s.demElevation = s.rl;
        double top = s.rl;
        for (int k = 0; k < 30; ++k) {
            const double thickness = 2.0 + 0.4 * k;
            // Each layer starts exactly where the one above ended. The stack reaches 234 m below
            // the ground, so the deepest slice at 100 m still falls inside it.
            s.layers.append({top, float(top - thickness), float(20.0 + 10.0 * std::cos(i / 40.0 + k))});
            top -= thickness;
        }
        line.stations.append(s);
    }
    const QList<double> depths = processing::buildSliceValues(false, 10, 100, 10);
    double sum = 0.0;
    for (auto _ : state) {
        for (const core::Station& station : line.stations) {
            // Built once per station and used for all depths, so the time per station is one model
            // plus its slices.
            const processing::StationSliceModel model = processing::buildStationSliceModel(line, station, 0, 1.0);
            for (double d : depths) {
                const processing::PlanSliceSample sample = processing::sampleSliceAtDepth(model, d, *station.demElevation);
                sum += sample.conductanceToSurface + sample.logRes;
            }
        }
    }
    // Without a use of the sum the compiler could drop the sampling.
    benchmark::DoNotOptimize(sum);
    state.counters["stations/s"] =
        benchmark::Counter(double(line.stations.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlanSlicesPerStation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
