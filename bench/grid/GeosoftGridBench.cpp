// Native Geosoft grid read and write of a 5-million-cell grid (2500 x 2000 floats, 20 MB).

#include "common/BenchRun.h"
#include "grid/GeosoftGrid.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Generates one raster in memory that both benchmarks use: the first writes it to a file
// repeatedly, the second writes it once and then reads it back repeatedly. Files live in a
// temporary folder that goes away with the benchmark.
GeosoftRaster makeGrid()
{
    GeosoftRaster raster;
    raster.columns = 2500;
    raster.rows = 2000;
    raster.originX = 500000;
    raster.originY = 7000000;
    raster.cellSizeX = 25;
    raster.cellSizeY = 25;
    // The cast widens the product before it is used as a size; here it is 5,000,000.
    raster.values.resize(qsizetype(raster.columns) * raster.rows);
    // Every 97th cell, starting with the first, holds -1.0e32, far outside the sine's range of
    // -100 to 100.
    for (qsizetype i = 0; i < raster.values.size(); ++i)
        raster.values[i] = (i % 97 == 0) ? -1.0e32f : float(std::sin(double(i) * 1e-4) * 100.0);
    return raster;
}

void BM_WriteGeosoftGrid(benchmark::State& state)
{
    QTemporaryDir dir;
    const GeosoftRaster raster = makeGrid();
    const QString path = dir.filePath(QStringLiteral("bench.grd"));
    for (auto _ : state) {
        QString error;
        if (!writeGeosoftGrid(path, raster, &error))
            state.SkipWithError(qPrintable(error));
    }
    // Four bytes per float make 20,000,000 per iteration; anything else in the file is not
    // counted.
    state.SetBytesProcessed(state.iterations() * raster.values.size() * 4);
}
BENCHMARK(BM_WriteGeosoftGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadGeosoftGrid(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.grd"));
    const GeosoftRaster source = makeGrid();
    writeGeosoftGrid(path, source, nullptr);
    for (auto _ : state) {
        // A fresh raster per iteration means that allocating the cells is part of the read time.
        GeosoftRaster raster;
        QString error;
        if (!readGeosoftGrid(path, &raster, &error))
            state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(raster.values.data());
    }
    state.SetBytesProcessed(state.iterations() * source.values.size() * 4);
}
BENCHMARK(BM_ReadGeosoftGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv);
}
