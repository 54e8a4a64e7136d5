// Grid transforms and record writers on a 4-million-cell Float32 grid (2000 x 2000, 5 % empty):
// the Sobel sweep on one core, writing the record as ERS and netCDF beside GDAL's own copy of the
// same values from a GeoTIFF, and every GMT method through the runner (worker, then the command
// line) beside the same GMT modules run by hand. Also the square-cell GeoTIFF of 5,000 x 2,500
// cells of 10 x 20 m held in memory beside gdal_translate -outsize 5000 5000 -r near of the same
// dataset (limit 1.2 x).

#include "common/BenchRun.h"
#include "common/GappedGrid.h"
#include "grid/GridGdal.h"
#include "grid/RasterWriters.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/GridRecordRaster.h"
#include "gridrecord/GridTransform.h"
#include "processing/GmtGridOperation.h"
#include "processing/GmtGridding.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_utils.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 2000;

// A north-up record of side x side 25 m cells holding `values`.
grid::GridRecord latticeRecord(int side, QList<float> values)
{
    heatmap::CellLattice g;
    g.cornerX = 500000.0;
    g.cornerY = 7000000.0;
    g.columnStepX = 25.0;
    g.rowStepY = -25.0;
    g.cellWidth = 25.0;
    g.cellHeight = 25.0;
    g.columns = side;
    g.rows = side;
    grid::GridRecord r;
    r.rasterCells = heatmap::CellArray::fromLattice(g, std::move(values));
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = r.columns = side;
    r.rasterRows = r.rows = side;
    r.loaded = true;
    return r;
}

grid::GridRecord makeRecord()
{
    QList<float> values(qsizetype(kSide) * kSide);
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = (i * 7919) % 20 == 0 ? NAN : float(std::sin(double(i % kSide) * 0.01) * std::cos(double(i / kSide) * 0.013) * 100.0);
    return latticeRecord(kSide, std::move(values));
}

const grid::GridRecord& record()
{
    static const grid::GridRecord r = makeRecord();
    return r;
}

void BM_SobelSweep(benchmark::State& state)
{
    // On the GUI thread, as in the window: the sweep turns the event loop every 40 ms (counted by
    // the dispatcher's wake-ups, about one a turn).
    const benchsupport::ScopedCoreApplication application;
    qint64 turns = 0;
    const QMetaObject::Connection counting = QObject::connect(QAbstractEventDispatcher::instance(),
                                                              &QAbstractEventDispatcher::awake, [&] { ++turns; });
    const grid::GridRecord& source = record();
    for (auto _ : state) {
        grid::GridRecord out;
        QString error, trace;
        if (!grid::runCustomConvolution(source, QStringLiteral("custom-convolution-sobel"), &out, &error, &trace))
            state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(out.dataMax);
    }
    QObject::disconnect(counting);
    state.SetItemsProcessed(state.iterations() * qint64(kSide) * kSide);
    state.counters["event_loop_turns"] = benchmark::Counter(double(turns), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SobelSweep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteGridRecordRaster(benchmark::State& state, const char* driver, const char* suffix)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.") + QLatin1String(suffix));
    for (auto _ : state) {
        QString error;
        if (!grid::writeGridRecordRaster(record(), path, driver, {}, &error))
            state.SkipWithError(qPrintable(error));
    }
    state.SetItemsProcessed(state.iterations() * qint64(kSide) * kSide);
}
BENCHMARK_CAPTURE(BM_WriteGridRecordRaster, ers, "ERS", "ers")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteGridRecordRaster, netcdf, "netCDF", "nc")->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: gdal_translate of the same values from a Float32 GeoTIFF.
void BM_GdalTranslate(benchmark::State& state, const char* driver, const char* suffix)
{
    QTemporaryDir dir;
    const QString tif = dir.filePath(QStringLiteral("source.tif"));
    QString error;
    grid::writeGridRecordRaster(record(), tif, "GTiff", {}, &error);
    GDALDatasetH source = GDALOpen(QFile::encodeName(tif).constData(), GA_ReadOnly);
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("copy.") + QLatin1String(suffix)));
    const char* arguments[] = {"-q", "-of", driver, nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    for (auto _ : state) {
        GDALDatasetH copy = GDALTranslate(out.constData(), source, options, nullptr);
        if (!copy)
            state.SkipWithError("gdal_translate failed");
        else
            GDALClose(copy);
    }
    GDALTranslateOptionsFree(options);
    GDALClose(source);
    state.SetItemsProcessed(state.iterations() * qint64(kSide) * kSide);
}
BENCHMARK_CAPTURE(BM_GdalTranslate, ers, "ERS", "ers")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_GdalTranslate, netcdf, "netCDF", "nc")->Unit(benchmark::kMillisecond)->UseRealTime();

// 5,000 x 2,500 cells of 10 x 20 m in memory, 5 % empty.
GDALDatasetH rectangularCellDataset()
{
    GDALAllRegister();
    constexpr int kWidth = 5000;
    constexpr int kHeight = 2500;
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", kWidth, kHeight, 1, GDT_Float32, nullptr);
    if (!ds)
        return nullptr;
    double gt[6] = {500000.0, 10.0, 0.0, 7050000.0, 0.0, -20.0};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, -99999.0);
    std::vector<float> row(kWidth);
    for (int r = 0; r < kHeight; ++r) {
        for (int c = 0; c < kWidth; ++c)
            row[std::size_t(c)] = (r * 31 + c) % 20 == 0 ? -99999.0f : float(std::sin(c * 0.003) * std::cos(r * 0.004) * 100.0);
        if (GDALRasterIO(band, GF_Write, 0, r, kWidth, 1, row.data(), kWidth, 1, GDT_Float32, 0, 0) != CE_None) {
            GDALClose(ds);
            return nullptr;
        }
    }
    return ds;
}

void BM_ExportSquareCellGeoTiff(benchmark::State& state)
{
    GDALDatasetH source = rectangularCellDataset();
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("square.tif"));
    for (auto _ : state) {
        QString note, error;
        if (!source || !exportSquareCellGeoTiff(source, out, &note, &error))
            state.SkipWithError(qPrintable(error));
    }
    if (source)
        GDALClose(source);
}
BENCHMARK(BM_ExportSquareCellGeoTiff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalTranslateOutsize(benchmark::State& state)
{
    GDALDatasetH source = rectangularCellDataset();
    QTemporaryDir dir;
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("copy.tif")));
    const char* arguments[] = {"-q", "-of", "GTiff", "-outsize", "5000", "5000", "-r", "near", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    for (auto _ : state) {
        GDALDatasetH copy = source ? GDALTranslate(out.constData(), source, options, nullptr) : nullptr;
        if (!copy)
            state.SkipWithError("gdal_translate failed");
        else
            GDALClose(copy);
    }
    GDALTranslateOptionsFree(options);
    if (source)
        GDALClose(source);
}
BENCHMARK(BM_GdalTranslateOutsize)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the child wait adds to one child beyond QProcess's own blocking wait: a child that
// sleeps 30 ms, through runGmtChildProcess on the GUI thread (arg 1) or waitForFinished (arg 0).
void BM_GmtChildWait(benchmark::State& state)
{
    const benchsupport::ScopedCoreApplication application;
    const bool runner = state.range(0) != 0;
    for (auto _ : state) {
        QProcess process;
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({QStringLiteral("-c"), QStringLiteral("sleep 0.03")});
        bool ok = false;
        if (runner) {
            const processing::plangrid::GmtChildOutcome run = processing::plangrid::runGmtChildProcess(process, nullptr, 60000);
            ok = run.started && !run.crashed && run.exitCode == 0;
        } else {
            process.start();
            ok = process.waitForFinished(-1) && process.exitCode() == 0;
        }
        if (!ok)
            state.SkipWithError("the child failed");
    }
}
BENCHMARK(BM_GmtChildWait)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The GMT runner against GMT's own modules run by hand on the same netCDF. Each iteration is a
// round of the three paths, by hand, worker and command line, in an order that rotates from round
// to round (ABC, BCA, CAB, ...), so that all three share the machine's load and none always runs
// on a cache another left warm; the input and GMT's programs are read once before the first
// round. By hand, one `gmt` process per module as at a shell: grdfill -As, grdfill -An (the runner
// fills what the spline leaves, as grdfft fails on a hole), then the method's modules.
// Counters, from each path's median over the rounds (a single GMT run wanders by 10-20 %):
// hand_s, worker_s, cli_s; worker_x and cli_x, the ratios of the medians to the hand median
// (limits: worker <= 1.1 x, command line <= 1.05 x); the same in CPU time (this process and its
// children); *_x_as against the hand run without its -An step; *_extra_s, the median of each
// round's difference to the hand run; *_paired_x, the median of each round's own ratio; *_min_x,
// the ratio of the fastest runs (the least disturbed by other work on the machine).
// The grid (benchsupport::gappedGridRecord) has gaps of 50 x 25 cells every 200 x 125 (5 %):
// GMT's spline fill works hole by hole (about 25 s at 5,000²; with 250 x 100 gaps 80-130 s),
// and scattered single holes would make it grow with the square of the cells (200 s at 1,000²).

double cpuSeconds()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

// The input of one size, written once per process into its own folder.
QString gappedInput(int side)
{
    static QTemporaryDir dir;
    static QMap<int, QString> written;
    if (!written.contains(side)) {
        const QString folder = dir.filePath(QStringLiteral("side%1").arg(side));
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(QStringLiteral("source_input.nc"));
        written[side] = benchsupport::writeGappedGrid(side, path, 50, 25) ? path : QString();
    }
    return written[side];
}

// The modules the runner calls after the fills, by hand, from `filled` to `output`.
QList<QStringList> methodModules(const QString& method, const QString& filled, const QString& output)
{
    if (method == QLatin1String("grdfft-vertical-derivative"))
        return {{QStringLiteral("grdfft"), filled, QStringLiteral("-N+a"), QStringLiteral("-D"), QStringLiteral("-G") + output}};
    if (method == QLatin1String("grdfft-second-vertical-derivative"))
        return {{QStringLiteral("grdfft"), filled, QStringLiteral("-N+a"), QStringLiteral("-D"), QStringLiteral("-Gfirst.nc")},
                {QStringLiteral("grdfft"), QStringLiteral("first.nc"), QStringLiteral("-N+a"), QStringLiteral("-D"),
                 QStringLiteral("-G") + output}};
    if (method == QLatin1String("grdmath-curvature"))
        return {{QStringLiteral("grdmath"), filled, QStringLiteral("CURV"), QStringLiteral("="), output}};
    return {{QStringLiteral("grdmath"), filled, QStringLiteral("DDX"), QStringLiteral("SQR"), filled, QStringLiteral("DDY"),
             QStringLiteral("SQR"), QStringLiteral("ADD"), QStringLiteral("SQRT"), QStringLiteral("="), output}};
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Reads the file through, so that the first round does not pay for the disk.
void readThrough(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(1 << 20).isEmpty()) {
    }
}

void BM_GmtRunnerAgainstHand(benchmark::State& state, const QString& method)
{
    // The runner's waits turn the event loop on the GUI thread, as in the window.
    const benchsupport::ScopedCoreApplication application;
    const int side = int(state.range(0));
    const QString input = gappedInput(side);
    if (input.isEmpty()) {
        state.SkipWithError("could not write the input grid");
        return;
    }
    QDir folder = QFileInfo(input).absoluteDir();
    const QString gmt = QStandardPaths::findExecutable(QStringLiteral("gmt"));
    const auto runGmt = [&](const QStringList& arguments) {
        QProcess p;
        p.setWorkingDirectory(folder.path());
        p.start(gmt, arguments);
        return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    double nearestWall = 0.0;
    const auto hand = [&] {
        const QList<QStringList> modules =
            QList<QStringList>{{QStringLiteral("grdfill"), QStringLiteral("source_input.nc"), QStringLiteral("-As"),
                                QStringLiteral("-Gs.nc")},
                               {QStringLiteral("grdfill"), QStringLiteral("s.nc"), QStringLiteral("-An"), QStringLiteral("-Gn.nc")}}
            + methodModules(method, QStringLiteral("n.nc"), QStringLiteral("hand.nc"));
        QFile::remove(folder.filePath(QStringLiteral("hand.nc")));
        for (qsizetype i = 0; i < modules.size(); ++i) {
            QElapsedTimer step;
            step.start();
            if (!runGmt(modules[i]))
                return false;
            if (i == 1)
                nearestWall = double(step.nsecsElapsed()) * 1e-9;
        }
        return QFileInfo(folder.filePath(QStringLiteral("hand.nc"))).isFile();
    };
    const auto runner = [&](bool worker) {
        processing::plangrid::setGmtWorkerProgramForTesting(worker ? QStringLiteral(TESSARON_GMT_WORKER)
                                                                   : QStringLiteral("/nonexistent/worker"));
        const QString output = folder.filePath(worker ? QStringLiteral("worker.nc") : QStringLiteral("cli.nc"));
        QFile::remove(output);
        QString error, trace;
        const bool ok = processing::gmt::runGmtGridOperation(input, output, method, &error, &trace);
        processing::plangrid::setGmtWorkerProgramForTesting(QString());
        // The worker leaves its prefilled grid in the work folder.
        for (const QString& name : folder.entryList({QStringLiteral("tessaron_prefilled_*.nc")}, QDir::Files))
            folder.remove(name);
        return ok && trace.contains(worker ? QStringLiteral("worker=success") : QStringLiteral("cli=success"));
    };
    const std::function<bool()> paths[3] = {hand, [&] { return runner(true); }, [&] { return runner(false); }};
    const char* failures[3] = {"gmt by hand failed", "the worker path failed", "the command-line path failed"};

    readThrough(input);
    readThrough(gmt);
    readThrough(QStringLiteral(TESSARON_GMT_WORKER));
    if (!runGmt({QStringLiteral("grdinfo"), QStringLiteral("source_input.nc")})) {
        state.SkipWithError("gmt grdinfo failed");
        return;
    }

    std::vector<double> wall[3], cpu[3], handWithoutNearest;
    QElapsedTimer clock;
    // Rounds go on where the last benchmark stopped, so that every order comes round.
    static int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            const int i = (turn + k) % 3;
            const double cpu0 = cpuSeconds();
            clock.start();
            if (!paths[i]()) {
                state.SkipWithError(failures[i]);
                return;
            }
            wall[i].push_back(double(clock.nsecsElapsed()) * 1e-9);
            cpu[i].push_back(cpuSeconds() - cpu0);
        }
        handWithoutNearest.push_back(wall[0].back() - nearestWall);
        ++turn;
    }
    const auto perRound = [&](int i, const std::function<double(double, double)>& f) {
        std::vector<double> out;
        for (std::size_t r = 0; r < wall[0].size(); ++r)
            out.push_back(f(wall[i][r], wall[0][r]));
        return median(out);
    };
    const double hand_s = median(wall[0]), worker_s = median(wall[1]), cli_s = median(wall[2]);
    state.counters["hand_s"] = hand_s;
    state.counters["worker_s"] = worker_s;
    state.counters["cli_s"] = cli_s;
    state.counters["worker_x"] = worker_s / hand_s;
    state.counters["cli_x"] = cli_s / hand_s;
    state.counters["worker_paired_x"] = perRound(1, [](double a, double b) { return a / b; });
    state.counters["cli_paired_x"] = perRound(2, [](double a, double b) { return a / b; });
    const auto fastest = [&](int i) { return *std::min_element(wall[i].begin(), wall[i].end()); };
    if (!wall[0].empty()) {
        state.counters["worker_min_x"] = fastest(1) / fastest(0);
        state.counters["cli_min_x"] = fastest(2) / fastest(0);
    }
    state.counters["worker_x_as"] = worker_s / median(handWithoutNearest);
    state.counters["cli_x_as"] = cli_s / median(handWithoutNearest);
    state.counters["worker_extra_s"] = perRound(1, [](double a, double b) { return a - b; });
    state.counters["cli_extra_s"] = perRound(2, [](double a, double b) { return a - b; });
    state.counters["hand_cpu_s"] = median(cpu[0]);
    state.counters["worker_cpu_x"] = median(cpu[1]) / median(cpu[0]);
    state.counters["cli_cpu_x"] = median(cpu[2]) / median(cpu[0]);
}

// Every method at 250² (no gaps: what each path costs beyond GMT's work), 1,000², 2,000² and
// 5,000² (a round of about 90 s); the rounds are the iterations.
const bool g_gmtRunnerRegistered = [] {
    const struct {
        const char* name;
        const char* method;
    } methods[] = {{"vd", "grdfft-vertical-derivative"},
                   {"svd", "grdfft-second-vertical-derivative"},
                   {"edge", "grdmath-edge-detect"},
                   {"thg", "grdmath-total-horizontal-gradient"},
                   {"curvature", "grdmath-curvature"}};
    for (const auto& m : methods) {
        const struct {
            int side;
            int rounds;
        } sizes[] = {{250, 15}, {1000, 9}, {2000, 5}, {5000, 5}};
        for (const auto& size : sizes)
            benchmark::RegisterBenchmark((std::string("BM_GmtRunnerAgainstHand/") + m.name).c_str(),
                                         BM_GmtRunnerAgainstHand, QString::fromLatin1(m.method))
                ->Arg(size.side)
                ->Unit(benchmark::kSecond)
                ->UseRealTime()
                ->Iterations(size.rounds);
    }
    return true;
}();

}  // namespace
