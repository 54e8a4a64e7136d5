#include "processing/PlanGridExportRunner.h"

#include "core/Paths.h"
#include "grid/GridWriters.h"
#include "processing/GmtGridding.h"
#include "processing/LineCatalog.h"
#include "processing/PlanFields.h"
#include "processing/RadiusMask.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <cmath>
#include <memory>

namespace processing::plangrid {
namespace {

const QString kCancelled = QStringLiteral("Cancelled");
constexpr unsigned long kPassWaitMs = 50;
// Channels that collect and grid while the footprint's triangulation is alive: that triangulation
// is the run's largest allocation, and each channel beside it holds its own copy of the samples.
constexpr int kChannelsBesideFootprint = 1;

QMutex& writeLock()
{
    static QMutex* mutex = new QMutex;  // shared by every run, never destroyed
    return *mutex;
}

// Wakes the runner's thread when a task ends, so it waits without spinning.
struct Wakeup {
    QMutex mutex;
    QWaitCondition condition;
    int pending = 0;

    void notify()
    {
        QMutexLocker lock(&mutex);
        ++pending;
        condition.wakeAll();
    }
    void wait(unsigned long ms)
    {
        QMutexLocker lock(&mutex);
        if (pending == 0)
            condition.wait(&mutex, ms);
        pending = 0;
    }
};

// The run's footprint, computed while the first channels collect their samples and grid: a job
// waits for it only where it masks.
struct SharedFootprint {
    exporting::RadiusMask::FootprintResult result;
    QMutex mutex;
    QWaitCondition condition;
    bool ready = false;

    void publish(exporting::RadiusMask::FootprintResult value)
    {
        QMutexLocker lock(&mutex);
        result = std::move(value);
        ready = true;
        condition.wakeAll();
    }
    bool isReady()
    {
        QMutexLocker lock(&mutex);
        return ready;
    }
    const exporting::RadiusMask::FootprintResult& wait()
    {
        QMutexLocker lock(&mutex);
        while (!ready)
            condition.wait(&mutex);
        return result;
    }
};

// A channel's stages, in the order its job passes them; a stage it has no work for still counts.
enum class ChannelStage : int { Collect = 1, Block, Grid, Mask, Write };

QString stageText(int passed)
{
    switch (passed) {
    case 0: return QStringLiteral("collecting samples");
    case 1: return QStringLiteral("averaging blocks");
    case 2: return QStringLiteral("gridding");
    case 3: return QStringLiteral("masking");
    default: return QStringLiteral("writing");
    }
}

struct JobContext {
    const PlanGridExportRunnerInput* input = nullptr;
    const std::atomic_bool* cancel = nullptr;
    Wakeup* wakeup = nullptr;
    // Per channel: the stages its job has passed, read by the runner's thread for progress.
    std::unique_ptr<std::atomic_int[]> stagesPassed;
    SharedFootprint* footprint = nullptr;
    QMutex cacheLock;
    QHash<QString, QList<double>> cache;
    QMutex materialiseLock;
    QStringList earlierOwner;  // per channel: the earlier channel writing the same file, if any
};

struct WorkerResult {
    int index = -1;
    PlanGridExportChannelResult result;
};

bool isNull(double v, double noData)
{
    return std::isfinite(noData) && std::abs(v - noData) <= std::max(std::abs(noData), 1.0) * 1e-6;
}

// The channel's value of sample i, or null where it has none (out of its list, not finite, no-data).
const double* sampleValue(const PlanGridExportRunnerInput& in, const QList<double>& values, qsizetype i)
{
    const int j = in.sampleIndices[i];
    if (j < 0 || j >= values.size())
        return nullptr;
    const double* v = values.constData() + j;
    return std::isfinite(*v) && !isNull(*v, in.request.noData) ? v : nullptr;
}

// The positions of the samples with a value, in sample order: built only for a channel that masks
// with its own footprint, so that a channel holds no copy of the run's positions while it grids.
QList<QPointF> keptPositions(const PlanGridExportRunnerInput& in, const QList<double>& values, qsizetype kept)
{
    QList<QPointF> points;
    points.reserve(kept);
    for (qsizetype i = 0; i < in.sampleIndices.size(); ++i)
        if (sampleValue(in, values, i))
            points.append(in.samplePositions[i]);
    return points;
}

// The channel's work up to its outcome; the run's footprint is waited for at the mask stage.
WorkerResult channelJobBody(JobContext& ctx, int index, QElapsedTimer& timer)
{
    const PlanGridExportRunnerInput& in = *ctx.input;
    const exporting::GridExportRequest& req = in.request;
    WorkerResult out;
    out.index = index;
    PlanGridExportChannelResult& r = out.result;
    r.channel = in.channels[index];
    auto finish = [&](bool ok, const QString& status, const QString& details) {
        r.succeeded = ok;
        r.status = status;
        r.details = details;
        r.elapsedMs = timer.elapsed();
        return out;
    };
    auto cancelled = [&](const QString& details) {
        r.cancelled = true;
        return finish(false, kCancelled, details);
    };
    auto isCancelled = [&] { return ctx.cancel->load(std::memory_order_relaxed); };
    auto passed = [&](ChannelStage stage) {
        ctx.stagesPassed[index].store(int(stage));
        ctx.wakeup->notify();
    };

    if (isCancelled())
        return cancelled(QString());
    const QString path = req.filterEnabled ? channelOutputPath(req.baseOutput, r.channel, req.filterSuffix)
                                           : channelOutputPath(req.baseOutput, r.channel);

    if (!ctx.earlierOwner[index].isEmpty())
        return finish(false, QStringLiteral("Output file already used by channel %1").arg(ctx.earlierOwner[index]),
                      QStringLiteral("stage=prepare"));

    QList<double> values;
    if (in.samples->fieldKinds.value(r.channel, 0) == DigitisedField) {
        if (isCancelled())
            return cancelled(QString());
        {
            QMutexLocker lock(&ctx.materialiseLock);
            values = materializeDigitisedChannelValues(*in.dataset, in.digitising, r.channel);
        }
        QMutexLocker lock(&ctx.cacheLock);
        ctx.cache.insert(r.channel, values);
    } else {
        QMutexLocker lock(&ctx.cacheLock);
        values = ctx.cache.value(r.channel);
    }
    if (values.isEmpty())
        return finish(false, QStringLiteral("Missing channel values"), QStringLiteral("stage=prepare"));

    GmtXyzGridRequest grid;
    grid.region = in.region;
    grid.cancel = ctx.cancel;
    const qsizetype count = in.sampleIndices.size();
    grid.x.reserve(count);
    grid.y.reserve(count);
    grid.z.reserve(count);
    qsizetype kept = 0;  // samples with a value: where fewer than all, the channel masks with its own footprint
    for (qsizetype i = 0; i < count; ++i) {
        if (isCancelled())
            return cancelled(QString());
        const double* v = sampleValue(in, values, i);
        if (!v)
            continue;
        const QPointF& p = in.samplePositions[i];
        grid.x.append(p.x());
        grid.y.append(p.y());
        grid.z.append(*v);
        ++kept;
    }
    passed(ChannelStage::Collect);
    if (req.filterEnabled) {
        struct Block {
            double x = 0, y = 0, z = 0;
            int n = 0;
        };
        const double s = req.filterBlockSpacing;
        QHash<QPair<qint32, qint32>, Block> blocks;
        for (qsizetype i = 0; i < grid.x.size(); ++i) {
            Block& b = blocks[{qint32(std::floor(grid.x[i] / s)), qint32(std::floor(grid.y[i] / s))}];
            b.x += grid.x[i];
            b.y += grid.y[i];
            b.z += grid.z[i];
            ++b.n;
        }
        grid.x.clear();
        grid.y.clear();
        grid.z.clear();
        for (const Block& b : std::as_const(blocks)) {
            grid.x.append(b.x / b.n);
            grid.y.append(b.y / b.n);
            grid.z.append(b.z / b.n);
        }
    }
    passed(ChannelStage::Block);
    if (grid.x.size() < 3)
        return finish(false, QStringLiteral("Insufficient valid samples (%1)").arg(grid.x.size()),
                      QStringLiteral("stage=prepare"));

    grid.directional = req.directionalGridding;
    grid.cellSizeX = req.cellSizeX;
    grid.cellSizeY = req.cellSizeY;
    grid.azimuthDegrees = req.griddingAzimuth;
    GmtXyzGridResult gridded = req.interpolation == int(exporting::GridInterpolation::NearestNeighbour)
                                   ? gridXyzWithNearestNeighbour(std::move(grid), req.searchRadius)
                                   : gridXyzWithSurface(std::move(grid));
    if (gridded.error == QLatin1String(kGriddingCancelled) && isCancelled())
        return cancelled(QStringLiteral("stage=gridding"));
    if (!gridded.error.isEmpty() || gridded.values.isEmpty() || !isValidGridRegion(gridded.region))
        return finish(false, gridded.error.isEmpty() ? QStringLiteral("Gridding failed") : gridded.error,
                      QStringLiteral("stage=gridding"));
    passed(ChannelStage::Grid);

    const exporting::RadiusMask::FootprintResult* mask = &ctx.footprint->wait();
    if (!mask->error.isEmpty())
        return finish(false, mask->error, QStringLiteral("stage=mask"));
    exporting::RadiusMask::FootprintResult own;
    if (kept != in.samplePositions.size() || gridded.region.nx != in.region.nx
        || gridded.region.ny != in.region.ny || gridded.values.size() != mask->mask.size()) {
        own = exporting::RadiusMask::computeFootprint(keptPositions(in, values, kept), gridded.region,
                                                      req.searchRadius, ctx.cancel);
        if (!own.error.isEmpty())
            return finish(false, own.error, QStringLiteral("stage=mask"));
        mask = &own;
    }
    if (isCancelled())
        return cancelled(QStringLiteral("stage=mask"));
    if (mask->mask.size() != gridded.values.size())
        return finish(false, QStringLiteral("Survey footprint dimensions mismatch"), QStringLiteral("stage=mask"));
    const float noData = float(req.noData);
    float* cells = gridded.values.data();
    const unsigned char* inside = mask->mask.constData();
    const qsizetype cellCount = gridded.values.size();
    for (qsizetype j = 0; j < cellCount; ++j) {
        if ((j & 4095) == 0 && isCancelled())
            return cancelled(QStringLiteral("stage=mask"));
        if (!inside[j] || !std::isfinite(cells[j]))
            cells[j] = noData;
    }

    passed(ChannelStage::Mask);

    GridWriteRequest write;
    write.outputPath = path;
    write.format = quint32(req.format);
    write.region = gridded.region;
    write.noData = req.noData;
    write.epsg = in.epsg;
    write.values = &gridded.values;
    QString error;
    bool written = false;
    {
        QMutexLocker lock(&writeLock());
        written = exportGridWithEpsg(write, &error);
    }
    if (!written || !error.isEmpty())
        return finish(false, error.isEmpty() ? QStringLiteral("Write failed") : error, QStringLiteral("stage=write"));
    passed(ChannelStage::Write);
    r.outputPath = path;
    return finish(true, QStringLiteral("Success"), QStringLiteral("output=%1").arg(path));
}

// A failed run footprint fails every channel at its mask stage, whatever the channel met before.
WorkerResult runPlanGridChannelJob(JobContext& ctx, int index)
{
    QElapsedTimer timer;
    timer.start();
    WorkerResult out = channelJobBody(ctx, index, timer);
    if (out.result.cancelled)
        return out;
    const exporting::RadiusMask::FootprintResult& footprint = ctx.footprint->wait();
    if (!footprint.error.isEmpty() && out.result.details != QLatin1String("stage=mask")) {
        PlanGridExportChannelResult failed;
        failed.channel = out.result.channel;
        failed.status = footprint.error;
        failed.details = QStringLiteral("stage=mask");
        failed.elapsedMs = timer.elapsed();
        out.result = failed;
    }
    return out;
}

bool acceptable(const PlanGridExportRunnerInput& in)
{
    return in.dataset && in.samples && !in.channels.isEmpty() && isValidGridRegion(in.region) && !in.sampleIndices.isEmpty()
           && !in.samplePositions.isEmpty() && in.epsg > 0;
}

void count(PlanGridExportRunnerResult& result, const PlanGridExportChannelResult& r)
{
    if (r.cancelled || r.status.compare(kCancelled, Qt::CaseInsensitive) == 0)
        ++result.cancelledCount;
    else if (r.skipped)
        ++result.skippedCount;
    else if (r.succeeded)
        ++result.succeededCount;
    else
        ++result.failedCount;
}

}  // namespace

int PlanGridExportRunner::workerCount(int idealThreads, int channels, int requested)
{
    int w = idealThreads < 2 ? 1 : std::min(idealThreads, 8);
    w = std::min({w, channels, requested});
    return w < 2 ? 1 : w;
}

PlanGridExportRunnerResult PlanGridExportRunner::run(const PlanGridExportRunnerInput& input,
                                                     const PlanGridExportRunnerHooks& hooks)
{
    PlanGridExportRunnerResult result;
    if (!acceptable(input))
        return result;
    const int total = int(input.channels.size());
    auto log = [&](const QString& text) {
        if (hooks.log)
            hooks.log(text);
    };
    // Whole channels as the callers count them, or their stages when asked for.
    const int unit = hooks.progressByStage ? kPlanGridStagesPerChannel : 1;
    auto progress = [&](int done, const QString& text) {
        if (hooks.progress)
            hooks.progress(done, total * unit, text);
    };
    std::atomic_bool cancel{false};
    auto askCancel = [&] {
        if (!cancel.load() && hooks.cancelRequested && hooks.cancelRequested())
            cancel.store(true);
        return cancel.load();
    };
    Wakeup wakeup;

    const QString preparing = QStringLiteral("Preparing survey footprint\u2026");
    progress(0, QStringLiteral("Starting export"));
    log(preparing);
    QElapsedTimer timer;
    timer.start();
    auto footprint = std::make_shared<SharedFootprint>();
    // Its own pool, destroyed before the cancel flag and the wakeup it uses: the task still
    // notifies after publishing, so the run must not return before the task has ended.
    QThreadPool footprintPool;
    footprintPool.setMaxThreadCount(1);
    {
        const QList<QPointF> positions = input.samplePositions;
        const GridRegion region = input.region;
        const double radius = input.request.searchRadius;
        footprintPool.start([=, &cancel, &wakeup] {
            footprint->publish(exporting::RadiusMask::computeFootprint(positions, region, radius, &cancel));
            wakeup.notify();
        });
    }

    const int w = workerCount(QThread::idealThreadCount(), total, input.request.workerThreads);
    JobContext ctx;
    ctx.input = &input;
    ctx.cancel = &cancel;
    ctx.footprint = footprint.get();
    ctx.wakeup = &wakeup;
    ctx.stagesPassed = std::make_unique<std::atomic_int[]>(std::size_t(total));
    for (int k = 0; k < total; ++k)
        ctx.stagesPassed[k].store(0);
    ctx.cache = input.samples->values;
    // Two channels whose names clean to one file name would overwrite each other's grid.
    QStringList paths;
    for (const QString& channel : input.channels) {
        const exporting::GridExportRequest& req = input.request;
        const QString path = req.filterEnabled ? channelOutputPath(req.baseOutput, channel, req.filterSuffix)
                                               : channelOutputPath(req.baseOutput, channel);
        QString owner;
        for (qsizetype k = 0; k < paths.size() && owner.isEmpty(); ++k) {
            if (core::samePath(paths[k], path))
                owner = input.channels[k];
        }
        ctx.earlierOwner.append(owner);
        paths.append(path);
    }
    QThreadPool pool;
    pool.setMaxThreadCount(w);
    struct Running {
        int index;
        std::shared_ptr<WorkerResult> result;
        std::shared_ptr<std::atomic_bool> finished;
    };
    QList<Running> running;
    int next = 0;
    int done = 0;
    auto startTasks = [&] {
        const int room = footprint->isReady() ? w : std::min(w, kChannelsBesideFootprint);
        while (!cancel.load() && next < total && running.size() < room) {
            Running task{next, std::make_shared<WorkerResult>(), std::make_shared<std::atomic_bool>(false)};
            const int index = next;
            pool.start([&ctx, &wakeup, index, task] {
                *task.result = runPlanGridChannelJob(ctx, index);
                task.finished->store(true);
                wakeup.notify();
            });
            running.append(task);
            ++next;
        }
    };
    // The first channel collects and grids while the footprint is prepared; none finishes before it.
    startTasks();
    int collected = 0;  // channels whose results were taken, in progress units
    // Progress in stages counts the running channels' passed stages; otherwise whole channels.
    auto progressNow = [&] {
        int value = collected;
        if (unit > 1)
            for (const Running& task : running)
                value += ctx.stagesPassed[task.index].load();
        return value;
    };
    auto stageMessage = [&](const QString& otherwise) {
        if (unit == 1 || running.isEmpty())
            return otherwise;
        const int index = running.first().index;
        return QStringLiteral("%1: %2").arg(input.channels[index], stageText(ctx.stagesPassed[index].load()));
    };

    while (!footprint->isReady()) {
        progress(progressNow(), preparing);
        if (askCancel())
            break;
        wakeup.wait(kPassWaitMs);
    }
    if (cancel.load()) {
        footprint->wait();
        pool.waitForDone();
        result.cancelled = true;
        return result;
    }
    if (footprint->result.error.isEmpty())
        log(QStringLiteral("Survey footprint prepared (%1 cells, %2 ms)")
                .arg(qint64(input.region.nx) * input.region.ny)
                .arg(timer.elapsed()));
    else
        log(footprint->result.error);
    log(QStringLiteral("Exporting channels with %1 worker thread(s)\u2026").arg(w));

    while (done < total) {
        startTasks();
        bool any = false;
        for (qsizetype k = running.size() - 1; k >= 0; --k) {
            if (!running[k].finished->load())
                continue;
            const PlanGridExportChannelResult r = running[k].result->result;
            running.removeAt(k);
            result.channels.append(r);
            if (!r.outputPath.isEmpty())
                result.producedFiles.append(r.outputPath);
            count(result, r);
            ++done;
            collected += unit;
            any = true;
            if (hooks.channelFinished)
                hooks.channelFinished(r, done, total);
            progress(progressNow(), QStringLiteral("Completed %1/%2").arg(done).arg(total));
        }
        if (askCancel())
            log(QStringLiteral("Cancelling\u2026 waiting for active workers"));
        if (cancel.load() && running.isEmpty()) {
            for (; next < total; ++next) {
                PlanGridExportChannelResult r;
                r.channel = input.channels[next];
                r.cancelled = true;
                r.status = kCancelled;
                result.channels.append(r);
                count(result, r);
                ++done;
                if (hooks.channelFinished)
                    hooks.channelFinished(r, done, total);
            }
        }
        if (!any && done < total) {
            progress(progressNow(), stageMessage(QStringLiteral("Completed %1/%2").arg(done).arg(total)));
            wakeup.wait(kPassWaitMs);
        }
    }
    pool.waitForDone();
    result.cancelled = cancel.load() || result.cancelledCount > 0;
    return result;
}

}  // namespace processing::plangrid
