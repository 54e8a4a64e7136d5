// TilvaneWindow::runGridTransform on a 5,000² Float32 netCDF with 5 % empty cells, which it
// subsamples by 3 to 1,667²: the whole call beside the runner it calls (the convolution, or
// runGmtGridOperation), run alone on the same subsampled grid in the same iteration. The time is
// the whole call; overhead_ms (wall) and overhead_cpu_ms (this process's CPU, all threads) are
// what the call adds beyond the runner (limit 0.5 s). For GMT's methods a worker that copies its
// input stands in for GMT, so the subtraction leaves our own work and not GMT's noise; the real
// worker variant shows the same with GMT's grdfill and grdfft.

#include "common/GappedGrid.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridRecordRaster.h"
#include "gridrecord/GridTransform.h"
#include "processing/GmtGridOperation.h"
#include "processing/GmtGridding.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>

namespace gridtransformbench {

constexpr int kSide = 5000;

// Only differences between two readings mean anything. A reading of 2 s and 500,000,000 ns gives
// 2500 ms. CPU used by a worker running as a process of its own is not in it.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Prepares everything the variants share: the source file, its subsampled copy in memory and on
// disk, the copying script, and a window holding the full grid. Any failed step returns early and
// leaves ready false, which each benchmark must check before it uses the other members.
struct TransformFixture {
    QTemporaryDir dir;
    QString source;
    QString subsampledInput;  // the grid the runner sees, as the window writes it for GMT
    QString copyingWorker;
    grid::GridRecord subsampled;
    // Declared after dir, so it is destroyed first: the window is gone before the temporary folder
    // and its files are removed.
    std::unique_ptr<TilvaneWindow> window;
    bool ready = false;

    TransformFixture()
    {
        source = dir.filePath(QStringLiteral("survey_tmi.nc"));
        if (!benchsupport::writeGappedGrid(kSide, source))
            return;
        grid::GridRecord record = grid::initialiseRecordForPath(source, false);
        grid::LoadOptions options;
        options.generateHistogramSidecar = false;
        QString error;
        if (!grid::loadGridFile(source, &record, &error, record.grdFlavor, options))
            return;
        // The factor comes from the cell count, widened to qint64 before multiplying: 5000 x 5000
        // = 25,000,000 cells give a factor of 3. Taking it from the same function as the window
        // keeps the runner's grid the same size as the one inside the whole call.
        const int factor = grid::transformSubsampleFactor(qint64(record.rasterColumns) * record.rasterRows);
        if (!grid::subsampleGridRecord(record, factor, &subsampled, &error))
            return;
        subsampledInput = dir.filePath(QStringLiteral("runner/source_input.nc"));
        // The folder must exist before the raster is written into it. The runner's output later
        // goes into it too, apart from the source grid.
        QDir(dir.path()).mkdir(QStringLiteral("runner"));
        if (!grid::writeGridRecordRaster(subsampled, subsampledInput, "netCDF", {}, &error))
            return;
        copyingWorker = dir.filePath(QStringLiteral("copying-worker.sh"));
        QFile script(copyingWorker);
        if (!script.open(QIODevice::WriteOnly))
            return;
        // Walks the arguments one at a time and takes the word after each known option as its
        // value; others are passed over. Both file names are relative to the work folder: with
        // --workdir /w --grid-input a.nc --grid-output b.nc it copies /w/a.nc to /w/b.nc.
        script.write("#!/bin/sh\n"
                     "while [ $# -gt 0 ]; do\n"
                     "  case \"$1\" in --grid-input) in=$2;; --grid-output) out=$2;; --workdir) dir=$2;; esac\n"
                     "  shift\n"
                     "done\n"
                     "cp \"$dir/$in\" \"$dir/$out\"\n");
        script.close();
        // The script is started as a program, so it needs the execute bit, which a newly written
        // file lacks.
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        window = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        record.visible = true;
        window->addGridRecord(record, true);
        // Set last, so that true means every step above succeeded.
        ready = true;
    }
};

TransformFixture* g_fixture = nullptr;

// Made once, and gone with the application (its window cannot outlive it).
TransformFixture& fixture()
{
    // A fixture whose preparation failed is kept too: later variants skip at once instead of
    // repeating the slow set-up.
    if (!g_fixture) {
        g_fixture = new TransformFixture;
        qAddPostRoutine([] {
            delete g_fixture;
            g_fixture = nullptr;
        });
    }
    return *g_fixture;
}

// Each iteration times the whole call, undoes its effects on the window, then times the runner
// alone and adds up the differences. With beside set, the call leaves its result in a file, which
// is deleted again. A null worker selects the copying script.
void BM_RunGridTransformOverhead(benchmark::State& state, const char* method, bool beside, const char* worker)
{
    TransformFixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("could not prepare the 5,000² grid");
        return;
    }
    const QString m = QLatin1String(method);
    const bool convolution = grid::customConvolutionKernel(m).valid;
    // Set before either measurement, so the whole call and the lone runner start the same program.
    // It is process-wide and therefore reset after the loop, which the break paths reach as well.
    processing::plangrid::setGmtWorkerProgramForTesting(worker ? QString::fromLocal8Bit(worker) : f.copyingWorker);
    const QString runnerOutput = QFileInfo(f.subsampledInput).absoluteDir().filePath(QStringLiteral("transformed.nc"));
    // The runner alone, as runGridTransform calls it.
    const std::function<bool()> runner = [&] {
        grid::GridRecord out;
        QString error, trace;
        if (convolution)
            return grid::runCustomConvolution(f.subsampled, m, &out, &error, &trace);
        // Removes the previous iteration's output, so each run starts without one and an old file
        // can't pass for a new result.
        QFile::remove(runnerOutput);
        return processing::gmt::runGmtGridOperation(f.subsampledInput, runnerOutput, m, &error, &trace);
    };
    double overheadWall = 0.0, overheadCpu = 0.0, runnerWall = 0.0;
    QElapsedTimer clock;
    for (auto _ : state) {
        // The transform must start from the source record at index 0, whichever record the
        // previous iteration left current.
        f.window->setCurrentGridIndex(0);
        QString error;
        // The CPU reading is taken before the wall clock starts and again after it has been read,
        // so the reading itself adds nothing to the wall time.
        const double cpu0 = processCpuMs();
        clock.start();
        const bool ok = f.window->runGridTransform(QStringLiteral("Bench"), m, QStringLiteral("transformed.nc"),
                                                   QStringLiteral("B"), QStringLiteral("Bench"), QStringLiteral("bench"),
                                                   QStringLiteral("%1"), {}, false, nullptr, beside, &error);
        const double whole = double(clock.nsecsElapsed()) * 1e-6;
        const double wholeCpu = processCpuMs() - cpu0;
        // Cleaning up and running the runner alone stay out of the reported time, which is that of
        // the whole call.
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        // The path must be read before the record is removed. Afterwards the last record is the
        // source, and the deletion below would hit the source grid.
        const QString written = beside ? f.window->records().last().path : QString();
        f.window->removeGridRecordAt(int(f.window->records().size()) - 1);
        if (!written.isEmpty())
            QFile::remove(written);
        const double runnerCpu0 = processCpuMs();
        clock.start();
        if (!runner()) {
            state.SkipWithError("the runner alone failed");
            break;
        }
        const double alone = double(clock.nsecsElapsed()) * 1e-6;
        const double aloneCpu = processCpuMs() - runnerCpu0;
        // If the call takes 900 ms and the runner alone 700 ms, this adds 200 ms. A single
        // difference can be negative when the runner happens to be slower the second time.
        overheadWall += whole - alone;
        overheadCpu += wholeCpu - aloneCpu;
        runnerWall += alone;
        state.ResumeTiming();
    }
    QFile::remove(processing::gmt::transformLogPath(f.source));
    processing::plangrid::setGmtWorkerProgramForTesting(QString());
    // The counter divides the sum by the number of iterations: 1000 ms over 5 iterations is
    // reported as 200.
    const auto average = [&](double sum) { return benchmark::Counter(sum, benchmark::Counter::kAvgIterations); };
    state.counters["overhead_ms"] = average(overheadWall);
    state.counters["overhead_cpu_ms"] = average(overheadCpu);
    state.counters["runner_ms"] = average(runnerWall);
}
BENCHMARK_CAPTURE(BM_RunGridTransformOverhead, sobel_memory, "custom-convolution-sobel", false, nullptr)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_RunGridTransformOverhead, sobel_beside, "custom-convolution-sobel", true, nullptr)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_RunGridTransformOverhead, gmt_vd_memory, "grdfft-vertical-derivative", false, nullptr)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_RunGridTransformOverhead, gmt_vd_beside, "grdfft-vertical-derivative", true, nullptr)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// TESSARON_GMT_WORKER must expand to a path string; a null here would select the copying script
// instead.
BENCHMARK_CAPTURE(BM_RunGridTransformOverhead, gmt_vd_real_worker, "grdfft-vertical-derivative", false,
                  TESSARON_GMT_WORKER)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace gridtransformbench
