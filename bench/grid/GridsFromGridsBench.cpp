// Grids from grids: the difference of a 2,000² grid at 25 m and one at 50 m; four 4,000² grids
// read as bands and written as one multiband GeoTIFF (then loaded); four bands written beside
// as ER Mapper grids; contour level suggestion plus a 1,000-level ".cnt".

#include "common/LatticeCells.h"
#include "grid/GridGdal.h"
#include "grid/GridWriters.h"
#include "gridrecord/ContourLevels.h"
#include "gridrecord/GridDifference.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/MultibandBand.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Builds a loaded record in memory, with no file behind it and no gaps, so every cell takes part
// in the work being timed.
grid::GridRecord latticeRecord(double cell, int size)
{
    QList<float> values(qsizetype(size) * size);
    // The index splits into column (i % size) and row (i / size, an integer division): with size
    // 2000, i = 4005 is column 5 of row 2, giving 100 sin(0.05) + 0.1, about 5.1.
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = float(std::sin(double(i % size) * 0.01) * 100.0 + double(i / size) * 0.05);
    grid::GridRecord r;
    r.rasterCells = benchsupport::northUpLatticeCells(500000, 7000000, cell, size, size, std::move(values));
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = r.columns = size;
    r.rasterRows = r.rows = size;
    r.loaded = true;
    return r;
}

void BM_DifferenceOf25mAnd50mGrids(benchmark::State& state)
{
    // Both grids start at the same corner and cover the same square, 2000 x 25 = 1000 x 50 =
    // 50,000 m a side, so they overlap fully and differ only in cell size.
    const grid::GridRecord a = latticeRecord(25, 2000);
    const grid::GridRecord b = latticeRecord(50, 1000);
    for (auto _ : state) {
        grid::DifferencePlan plan;
        grid::planGridDifference(a, b, &plan);
        // The plan filled in just above drives both the sampling and the record built from the
        // samples, so planning must come first.
        grid::GridRecord d = grid::differenceGridRecord(plan, grid::sampleGridDifference(a, b, plan, false, {}));
        benchmark::DoNotOptimize(d.rangeMax);
    }
}
BENCHMARK(BM_DifferenceOf25mAnd50mGrids)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes its four source files on construction. They live in its temporary folder, which is
// deleted with the object, so it must outlive every read of the paths.
struct FourGrids {
    QTemporaryDir dir;
    QStringList paths;
    static constexpr int kSize = 4000;
    FourGrids()
    {
        // One buffer of 16,000,000 floats is refilled for each grid. The band below holds only a
        // pointer into it, so the write has to finish before the next refill.
        QList<float> values(qsizetype(kSize) * kSize);
        for (int g = 0; g < 4; ++g) {
            // The offset of 10 per grid tells the files apart: grid 3 spans about -20 to 80. No
            // value comes near the no-data value -9999.
            for (qsizetype i = 0; i < values.size(); ++i)
                values[i] = float(g * 10 + std::sin(double(i % kSize) * 0.003) * 50.0);
            GdalGridWrite write;
            write.outputPath = dir.filePath(QStringLiteral("grid%1.tif").arg(g));
            write.driver = "GTiff";
            write.columns = kSize;
            write.rows = kSize;
            write.geoTransform = std::array<double, 6>{500000, 25, 0, 7000000, 0, -25};
            write.bands.append(GdalGridBand{values.constData(), {}, -9999.0, {}, 0});
            writeGdalGrid(write, nullptr);
            paths << write.outputPath;
        }
    }
};

void BM_CombineFour4000GridsInMemory(benchmark::State& state)
{
    initialiseGridGdal();
    FourGrids grids;
    for (auto _ : state) {
        QList<grid::MultibandBand> bands;
        for (const QString& path : grids.paths) {
            grid::GridRecord r;
            // The record carries only a path, no cells, so getting the band's values is part of
            // the timed work.
            r.path = path;
            grid::MultibandBand band;
            grid::extractMultibandBand(r, &band);
            bands.append(std::move(band));
        }
        // A new folder per iteration means the combined file is always created, never overwritten;
        // its removal at the end of the body is timed as well.
        QTemporaryDir scratch;
        GdalGridWrite write;
        write.outputPath = scratch.filePath(QStringLiteral("combined.tif"));
        write.driver = "GTiff";
        // The first band's size and position stand for all four, which holds because FourGrids
        // writes them with the same shape and transform.
        write.columns = bands.first().width;
        write.rows = bands.first().height;
        write.geoTransform = bands.first().geoTransform;
        // The write description points into the values owned by bands, so that list must stay
        // alive and unchanged until writeGdalGrid returns.
        for (const grid::MultibandBand& b : bands)
            write.bands.append(GdalGridBand{b.values.constData(), {}, b.noData, b.name, 0});
        QString error;
        if (!writeGdalGrid(write, &error))
            state.SkipWithError(qPrintable(error));
        grid::GridRecord loaded;
        grid::LoadOptions options;
        // Keeps the histogram sidecar out of the measured load.
        options.generateHistogramSidecar = false;
        if (!grid::loadGridFile(write.outputPath, &loaded, &error, grid::GrdFlavor::Undetermined, options))
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(BM_CombineFour4000GridsInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SplitFour4000BandsBeside(benchmark::State& state)
{
    initialiseGridGdal();
    constexpr int kSize = FourGrids::kSize;
    // The four entries are implicitly shared copies of one list, and constData does not detach
    // them, so they take about 64 MB together, not 256 MB.
    QList<QList<float>> bands(4, QList<float>(qsizetype(kSize) * kSize, 1.5f));
    QTemporaryDir dir;
    for (auto _ : state) {
        for (int i = 0; i < bands.size(); ++i) {
            GdalGridWrite write;
            write.outputPath = dir.filePath(QStringLiteral("survey_Band%1.ers").arg(i + 1));
            write.driver = "ERS";
            write.columns = kSize;
            write.rows = kSize;
            write.geoTransform = std::array<double, 6>{500000, 25, 0, 7000000, 0, -25};
            write.bands.append(GdalGridBand{bands[i].constData(), {}, -1.0e32, QStringLiteral("Band%1").arg(i + 1), 0});
            QString error;
            if (!writeGdalGrid(write, &error))
                state.SkipWithError(qPrintable(error));
        }
    }
}
BENCHMARK(BM_SplitFour4000BandsBeside)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SuggestLevelsAndWriteThousandLevelCnt(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("area.cnt"));
    for (auto _ : state) {
        const grid::ContourLevelRange suggested = grid::suggestContourLevels(-123.4, 5678.9);
        benchmark::DoNotOptimize(suggested.count);
        // 0 to 249.75 in steps of 0.25 makes 1,000 levels. The step and the end are exact in
        // binary, so no rounding shifts the count. The suggestion above does not feed into these
        // levels.
        const QList<double> levels = grid::contourLevels(0.0, 999 * 0.25, 0.25);
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Text);
        file.write(grid::contourLevelSidecarText(levels, 0.25));
        // QSaveFile writes to a temporary file and replaces the target only here; without the
        // commit the text would be discarded.
        file.commit();
    }
}
BENCHMARK(BM_SuggestLevelsAndWriteThousandLevelCnt)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
