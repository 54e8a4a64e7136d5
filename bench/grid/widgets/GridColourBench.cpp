// The grid window's colour mapping and list upkeep, offscreen: a percentile preset on a 4,000^2
// grid (first click and later ones), the histogram panel over 250,000 values, a palette change
// applied to nine shown 2,000^2 grids (repaints excluded), the composite image of three equalised
// 4,000^2 bands, F5 over 500 unchanged grids, and a 100,000-line log read as a grid filter list.
//
// Limits: first preset <= 40 ms, later presets <= 1 ms; histogram panel <= 15 ms; palette on nine
// grids <= 60 ms; composite <= 200 ms; F5 over 500 <= 100 ms with nothing re-read; filter list
// <= 40 ms.

#include "GeneratedGrid.h"
#include "common/BenchRun.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridBands.h"
#include "ui/common/widgets/ColourMappingPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>

namespace {

std::unique_ptr<TilvaneWindow> colourBenchWindow()
{
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w->resize(1400, 900);
    w->show();
    QApplication::processEvents();
    return w;
}

// Each iteration forgets the grid's cached percentile ranges: the click that sorts its sample.
void BM_PercentilePresetFirstClick4000(benchmark::State& state)
{
    auto w = colourBenchWindow();
    w->setCurrentGridIndex(w->addGridRecord(benchsupport::generatedLoadedGridRecord(4000, 0), true));
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        w->record(0)->percentClipCache = {};
        w->record(0)->clipPercent.reset();
        state.ResumeTiming();
        w->applyPercentilePreset(98.0);
    }
}
BENCHMARK(BM_PercentilePresetFirstClick4000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PercentilePresetLaterClicks4000(benchmark::State& state)
{
    auto w = colourBenchWindow();
    w->setCurrentGridIndex(w->addGridRecord(benchsupport::generatedLoadedGridRecord(4000, 0), true));
    w->applyPercentilePreset(98.0);
    QApplication::processEvents();
    const double presets[] = {94.0, 96.0, 99.0, 99.9, 100.0, 98.0};
    int i = 0;
    for (auto _ : state)
        w->applyPercentilePreset(presets[i++ % 6]);
}
BENCHMARK(BM_PercentilePresetLaterClicks4000)->Unit(benchmark::kMicrosecond)->Iterations(40)->UseRealTime();

// 500^2 cells: 250,000 values (less the generated nulls); the grid's sample kept from its last showing.
void BM_UpdateHistogramPanel250k(benchmark::State& state)
{
    auto w = colourBenchWindow();
    w->setCurrentGridIndex(w->addGridRecord(benchsupport::generatedGridRecord(500, 0), true));
    QApplication::processEvents();
    for (auto _ : state)
        w->updateHistogramPanel();
}
BENCHMARK(BM_UpdateHistogramPanel250k)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The same when the grid's cells were just replaced: the sample is gathered and binned again.
void BM_UpdateHistogramPanel250kNewCells(benchmark::State& state)
{
    auto w = colourBenchWindow();
    w->setCurrentGridIndex(w->addGridRecord(benchsupport::generatedGridRecord(500, 0), true));
    QApplication::processEvents();
    grid::GridRecord* r = w->record(0);
    const QList<float>& stored = r->rasterCells.latticeValues();
    for (auto _ : state) {
        state.PauseTiming();
        r->cells = heatmap::CellArray::fromLattice(*r->rasterCells.lattice(), QList<float>(stored.begin(), stored.end()))
                       .validCells();
        state.ResumeTiming();
        w->updateHistogramPanel();
    }
}
BENCHMARK(BM_UpdateHistogramPanel250kNewCells)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_PaletteOnNineShownGrids2000(benchmark::State& state)
{
    auto w = colourBenchWindow();
    for (int i = 0; i < 9; ++i)
        w->addGridRecord(benchsupport::generatedLoadedGridRecord(2000, i), i == 0);
    w->renderVisibleGrids();
    QApplication::processEvents();
    w->applyToAllPlotsCheck()->setChecked(true);
    QComboBox* palettes = w->colourWidgets().paletteCombo;
    if (palettes->count() < 2) {
        state.SkipWithError("fewer than two palettes");
        return;
    }
    int index = 0;
    for (auto _ : state) {
        index = (index + 1) % std::min(palettes->count(), 4);
        palettes->setCurrentIndex(index);
    }
}
BENCHMARK(BM_PaletteOnNineShownGrids2000)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void BM_RebuildRgbCompositeEqualised4000(benchmark::State& state)
{
    constexpr int side = 4000;
    grid::GridRecord r;
    r.rgbComposite = true;
    r.equalize = true;
    r.columns = r.rows = side;
    r.rasterBandCount = 3;
    for (int b = 0; b < 3; ++b) {
        QList<float> values(qsizetype(side) * side);
        for (qsizetype i = 0; i < values.size(); ++i)
            values[i] = float(1000.0 + 400.0 * std::sin(double(i % side) * 0.002 * (b + 1))
                              * std::cos(double(i / side) * 0.003));
        r.bandValues.append(std::move(values));
    }
    for (auto _ : state) {
        if (!grid::rebuildRgbCompositeImage(&r))
            state.SkipWithError("composite not built");
    }
}
BENCHMARK(BM_RebuildRgbCompositeEqualised4000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// 500 grid files read once; F5 finds every one unchanged, so none is read again.
void BM_RefreshFiveHundredUnchangedGrids(benchmark::State& state)
{
    QTemporaryDir folder;
    for (int i = 0; i < 500; ++i) {
        QFile f(folder.filePath(QStringLiteral("g%1.grd").arg(i, 3, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly) || f.write("grid") != 4) {
            state.SkipWithError("cannot write the grid files");
            return;
        }
    }
    auto w = colourBenchWindow();
    std::atomic<int> reads{0};
    const grid::GridRecord small = benchsupport::generatedGridRecord(8, 0);
    w->setGridLoader([&reads, small](const QString& path, grid::GridRecord* r, QString*, grid::GrdFlavor,
                                     const grid::LoadOptions&) {
        ++reads;
        *r = small;
        r->path = path;
        r->fileStamps = {{QFileInfo(path).absoluteFilePath(), QFileInfo(path).lastModified()}};
        return true;
    });
    w->openWorkingFolder(folder.path(), QString(), true);
    QList<int> all;
    for (int i = 0; i < w->records().size(); ++i)
        all.append(i);
    w->queueHydration(all);
    while (w->isHydrationBusy())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const int before = reads;
    for (auto _ : state)
        w->refreshWorkingFolder();
    while (w->isHydrationBusy())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    state.counters["reread"] = reads - before;
}
BENCHMARK(BM_RefreshFiveHundredUnchangedGrids)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// A processing log: every line names a grid, in folders, some quoted, some repeated.
void BM_ParseGridFilterList100k(benchmark::State& state)
{
    QString text;
    for (int i = 0; i < 100000; ++i) {
        if (i % 3 == 0)
            text += QStringLiteral("2026-12-18 10:%1 wrote \"/data/survey %2/L%3_zrs_n%4.ers\"\r\n")
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .arg(i % 7)
                        .arg(i % 4000)
                        .arg(i % 5);
        else if (i % 3 == 1)
            text += QStringLiteral("  C:\\grids\\line_%1.GRD\n").arg(i % 9000);
        else
            text += QStringLiteral("note: %1 cells skipped\n").arg(i);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(TilvaneWindow::parseGridFilterList(text));
}
BENCHMARK(BM_ParseGridFilterList100k)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
