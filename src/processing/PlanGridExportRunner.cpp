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
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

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
    std::atomic_bool unwanted{false};  // a channel's own, once its job ends before masking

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
    // Computes the footprints one at a time: the run's first, then a channel's own where it has
    // fewer samples than the run, queued as soon as its samples are collected.
    QThreadPool* footprints = nullptr;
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

bool sameRegion(const GridRegion& a, const GridRegion& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax && a.cellSize == b.cellSize
           && a.nx == b.nx && a.ny == b.ny;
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

// One channel's job: its stages in order, up to its outcome; the run's footprint is waited for at
// the mask stage. A step that ends the job returns its result.
class ChannelJob {
public:
    ChannelJob(JobContext& ctx, int index, QElapsedTimer& timer)
        : ctx(ctx), in(*ctx.input), req(in.request), index(index), timer(timer)
    {
        out.index = index;
        r.channel = in.channels[index];
    }

    WorkerResult run();

private:
    using Ended = std::optional<WorkerResult>;

    WorkerResult finish(bool ok, const QString& status, const QString& details)
    {
        r.succeeded = ok;
        r.status = status;
        r.details = details;
        r.elapsedMs = timer.elapsed();
        return out;
    }
    WorkerResult cancelled(const QString& details)
    {
        r.cancelled = true;
        return finish(false, kCancelled, details);
    }
    bool isCancelled() const { return ctx.cancel->load(std::memory_order_relaxed); }
    void passed(ChannelStage stage)
    {
        ctx.stagesPassed[index].store(int(stage));
        ctx.wakeup->notify();
    }

    Ended claimOutput();
    Ended readValues();
    Ended collectSamples(GmtXyzGridRequest& grid);
    void averageBlocks(GmtXyzGridRequest& grid) const;
    Ended gridSamples(GmtXyzGridRequest grid);
    void startOwnFootprint();
    Ended maskToFootprint();
    Ended writeGrid();

    JobContext& ctx;
    const PlanGridExportRunnerInput& in;
    const exporting::GridExportRequest& req;
    const int index;
    QElapsedTimer& timer;
    WorkerResult out;
    PlanGridExportChannelResult& r = out.result;
    QString path;
    QList<double> values;
    qsizetype kept = 0;  // samples with a value: where fewer than all, the channel masks with its own footprint
    std::shared_ptr<SharedFootprint> own;  // that footprint, on the run's grid, computed while the channel grids
    GmtXyzGridResult gridded;
};

WorkerResult ChannelJob::run()
{
    if (Ended ended = claimOutput())
        return *ended;
    if (Ended ended = readValues())
        return *ended;
    GmtXyzGridRequest grid;
    if (Ended ended = collectSamples(grid))
        return *ended;
    passed(ChannelStage::Collect);
    startOwnFootprint();
    // A job that ends before masking lets its footprint go unstarted.
    const auto unwanted = qScopeGuard([this] {
        if (own)
            own->unwanted.store(true);
    });
    if (req.filterEnabled)
        averageBlocks(grid);
    passed(ChannelStage::Block);
    if (Ended ended = gridSamples(std::move(grid)))
        return *ended;
    passed(ChannelStage::Grid);
    if (Ended ended = maskToFootprint())
        return *ended;
    passed(ChannelStage::Mask);
    if (Ended ended = writeGrid())
        return *ended;
    passed(ChannelStage::Write);
    r.outputPath = path;
    return finish(true, QStringLiteral("Success"), QStringLiteral("output=%1").arg(path));
}

// The channel's output file, unless an earlier channel of the run writes the same one.
ChannelJob::Ended ChannelJob::claimOutput()
{
    if (isCancelled())
        return cancelled(QString());
    path = req.filterEnabled ? channelOutputPath(req.baseOutput, r.channel, req.filterSuffix)
                             : channelOutputPath(req.baseOutput, r.channel);

    if (!ctx.earlierOwner[index].isEmpty())
        return finish(false, QStringLiteral("Output file already used by channel %1").arg(ctx.earlierOwner[index]),
                      QStringLiteral("stage=prepare"));
    return std::nullopt;
}

// The channel's value per plan point: a digitised channel's read from its surface once, and kept
// for the run.
ChannelJob::Ended ChannelJob::readValues()
{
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
    return std::nullopt;
}

// The footprint's samples that have a value, as the worker's x, y and z.
ChannelJob::Ended ChannelJob::collectSamples(GmtXyzGridRequest& grid)
{
    grid.region = in.region;
    grid.cancel = ctx.cancel;
    const qsizetype count = in.sampleIndices.size();
    grid.x.reserve(count);
    grid.y.reserve(count);
    grid.z.reserve(count);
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
    return std::nullopt;
}

// The samples averaged per block of the filter's spacing.
void ChannelJob::averageBlocks(GmtXyzGridRequest& grid) const
{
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

// The samples gridded by the worker; they are let go once it has them.
ChannelJob::Ended ChannelJob::gridSamples(GmtXyzGridRequest grid)
{
    if (grid.x.size() < 3)
        return finish(false, QStringLiteral("Insufficient valid samples (%1)").arg(grid.x.size()),
                      QStringLiteral("stage=prepare"));

    grid.directional = req.directionalGridding;
    grid.cellSizeX = req.cellSizeX;
    grid.cellSizeY = req.cellSizeY;
    grid.azimuthDegrees = req.griddingAzimuth;
    gridded = req.interpolation == int(exporting::GridInterpolation::NearestNeighbour)
                  ? gridXyzWithNearestNeighbour(std::move(grid), req.searchRadius)
                  : gridXyzWithSurface(std::move(grid));
    if (gridded.error == QLatin1String(kGriddingCancelled) && isCancelled())
        return cancelled(QStringLiteral("stage=gridding"));
    if (!gridded.error.isEmpty() || gridded.values.isEmpty() || !isValidGridRegion(gridded.region))
        return finish(false, gridded.error.isEmpty() ? QStringLiteral("Gridding failed") : gridded.error,
                      QStringLiteral("stage=gridding"));
    return std::nullopt;
}

// A channel with fewer samples than the run masks with a footprint of its own: its triangulation
// is queued behind the run's (one at a time, the run's largest allocations) and computed while the
// worker grids, on the run's grid, which the worker keeps.
void ChannelJob::startOwnFootprint()
{
    if (kept == in.samplePositions.size() || !ctx.footprints)
        return;
    own = std::make_shared<SharedFootprint>();
    std::shared_ptr<SharedFootprint> shared = own;
    const QList<QPointF> positions = keptPositions(in, values, kept);
    const GridRegion region = in.region;
    const double radius = req.searchRadius;
    const std::atomic_bool* cancel = ctx.cancel;
    ctx.footprints->start([shared, positions, region, radius, cancel] {
        shared->publish(shared->unwanted.load() ? exporting::RadiusMask::FootprintResult()
                                                : exporting::RadiusMask::computeFootprint(positions, region, radius,
                                                                                          cancel));
    });
}

// Cells off the footprint, and empty ones, become no-data: the run's footprint, or the channel's
// own where its samples or grid differ from the run's.
ChannelJob::Ended ChannelJob::maskToFootprint()
{
    const exporting::RadiusMask::FootprintResult* mask = &ctx.footprint->wait();
    if (!mask->error.isEmpty())
        return finish(false, mask->error, QStringLiteral("stage=mask"));
    exporting::RadiusMask::FootprintResult computed;
    if (own && sameRegion(gridded.region, in.region)) {
        mask = &own->wait();
        if (!mask->error.isEmpty())
            return finish(false, mask->error, QStringLiteral("stage=mask"));
    } else if (kept != in.samplePositions.size() || gridded.region.nx != in.region.nx
               || gridded.region.ny != in.region.ny || gridded.values.size() != mask->mask.size()) {
        computed = exporting::RadiusMask::computeFootprint(keptPositions(in, values, kept), gridded.region,
                                                           req.searchRadius, ctx.cancel);
        if (!computed.error.isEmpty())
            return finish(false, computed.error, QStringLiteral("stage=mask"));
        mask = &computed;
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
    return std::nullopt;
}

// The masked grid, georeferenced, one writer at a time.
ChannelJob::Ended ChannelJob::writeGrid()
{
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
    return std::nullopt;
}

// A failed run footprint fails every channel at its mask stage, whatever the channel met before.
WorkerResult runPlanGridChannelJob(JobContext& ctx, int index)
{
    QElapsedTimer timer;
    timer.start();
    WorkerResult out = ChannelJob(ctx, index, timer).run();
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

const QString kPreparing = QStringLiteral("Preparing survey footprint\u2026");

// One run: the footprint on its own pool, the channels on theirs, and every hook on the thread
// that called the runner. The pools are the last members, so that they are destroyed first: their
// tasks use the cancel flag, the wakeup and the job context, and must have ended before those go.
class ExportRun {
public:
    ExportRun(const PlanGridExportRunnerInput& input, const PlanGridExportRunnerHooks& hooks)
        : input(input), hooks(hooks), total(int(input.channels.size())),
          unit(hooks.progressByStage ? kPlanGridStagesPerChannel : 1)
    {
    }

    PlanGridExportRunnerResult run();

private:
    struct Running {
        int index;
        std::shared_ptr<WorkerResult> result;
        std::shared_ptr<std::atomic_bool> finished;
    };

    void log(const QString& text) const
    {
        if (hooks.log)
            hooks.log(text);
    }
    // Whole channels as the callers count them, or their stages when asked for.
    void progress(int value, const QString& text) const
    {
        if (hooks.progress)
            hooks.progress(value, total * unit, text);
    }
    bool askCancel()
    {
        if (!cancel.load() && hooks.cancelRequested && hooks.cancelRequested())
            cancel.store(true);
        return cancel.load();
    }

    bool needsRunFootprint() const;
    void startFootprint();
    void prepareJobs();
    void findSharedOutputs();
    void startTasks();
    int progressNow() const;
    QString stageMessage(const QString& otherwise) const;
    bool awaitFootprint();
    void logFootprint();
    bool takeFinished();
    void cancelUnstarted();
    void exportChannels();

    const PlanGridExportRunnerInput& input;
    const PlanGridExportRunnerHooks& hooks;
    const int total;
    const int unit;
    PlanGridExportRunnerResult result;
    std::atomic_bool cancel{false};
    Wakeup wakeup;
    QElapsedTimer timer;
    std::shared_ptr<SharedFootprint> footprint = std::make_shared<SharedFootprint>();
    int w = 1;
    JobContext ctx;
    QList<Running> running;
    int next = 0;
    int done = 0;
    int collected = 0;  // channels whose results were taken, in progress units
    QThreadPool footprintPool;
    QThreadPool pool;
};

PlanGridExportRunnerResult ExportRun::run()
{
    progress(0, QStringLiteral("Starting export"));
    log(kPreparing);
    timer.start();
    prepareJobs();
    startFootprint();
    w = PlanGridExportRunner::workerCount(QThread::idealThreadCount(), total, input.request.workerThreads);
    pool.setMaxThreadCount(w);
    // The first channel collects and grids while the footprint is prepared; none finishes before it.
    startTasks();
    if (!awaitFootprint()) {
        footprint->wait();
        pool.waitForDone();
        result.cancelled = true;
        return result;
    }
    logFootprint();
    exportChannels();
    pool.waitForDone();
    result.cancelled = cancel.load() || result.cancelledCount > 0;
    return result;
}

// Whether a channel may mask with the run's footprint: a digitised one (its values are made
// later), or one with a value at every sample. Any other masks with its own or fails before.
bool ExportRun::needsRunFootprint() const
{
    for (int k = 0; k < total; ++k) {
        const QString& channel = input.channels[k];
        if (input.samples->fieldKinds.value(channel, 0) == DigitisedField)
            return true;
        const auto values = input.samples->values.constFind(channel);
        if (values == input.samples->values.constEnd() || values->isEmpty() || !ctx.earlierOwner[k].isEmpty())
            continue;
        qsizetype i = 0;
        while (i < input.sampleIndices.size() && sampleValue(input, *values, i))
            ++i;
        if (i == input.sampleIndices.size())
            return true;
    }
    return false;
}

// Its own pool, which the run waits for: the task still notifies after publishing. Where no
// channel masks with it, only its input is checked, and the channels' own footprints take the pool.
void ExportRun::startFootprint()
{
    footprintPool.setMaxThreadCount(1);
    const QList<QPointF> positions = input.samplePositions;
    const GridRegion region = input.region;
    const double radius = input.request.searchRadius;
    std::shared_ptr<SharedFootprint> shared = footprint;
    if (!needsRunFootprint()) {
        exporting::RadiusMask::FootprintResult checked;
        checked.error = exporting::RadiusMask::footprintInputError(positions, region, radius);
        shared->publish(std::move(checked));
        return;
    }
    footprintPool.start([=, this] {
        shared->publish(exporting::RadiusMask::computeFootprint(positions, region, radius, &cancel));
        wakeup.notify();
    });
}

void ExportRun::prepareJobs()
{
    ctx.input = &input;
    ctx.cancel = &cancel;
    ctx.footprint = footprint.get();
    ctx.footprints = &footprintPool;
    ctx.wakeup = &wakeup;
    ctx.stagesPassed = std::make_unique<std::atomic_int[]>(std::size_t(total));
    for (int k = 0; k < total; ++k)
        ctx.stagesPassed[k].store(0);
    ctx.cache = input.samples->values;
    findSharedOutputs();
}

// Two channels whose names clean to one file name would overwrite each other's grid.
void ExportRun::findSharedOutputs()
{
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
}

void ExportRun::startTasks()
{
    const int room = footprint->isReady() ? w : std::min(w, kChannelsBesideFootprint);
    while (!cancel.load() && next < total && running.size() < room) {
        Running task{next, std::make_shared<WorkerResult>(), std::make_shared<std::atomic_bool>(false)};
        const int index = next;
        JobContext* jobs = &ctx;
        Wakeup* wake = &wakeup;
        pool.start([jobs, wake, index, task] {
            *task.result = runPlanGridChannelJob(*jobs, index);
            task.finished->store(true);
            wake->notify();
        });
        running.append(task);
        ++next;
    }
}

// Progress in stages counts the running channels' passed stages; otherwise whole channels.
int ExportRun::progressNow() const
{
    int value = collected;
    if (unit > 1)
        for (const Running& task : running)
            value += ctx.stagesPassed[task.index].load();
    return value;
}

QString ExportRun::stageMessage(const QString& otherwise) const
{
    if (unit == 1 || running.isEmpty())
        return otherwise;
    const int index = running.first().index;
    return QStringLiteral("%1: %2").arg(input.channels[index], stageText(ctx.stagesPassed[index].load()));
}

// False when a cancel came before the footprint was ready.
bool ExportRun::awaitFootprint()
{
    while (!footprint->isReady()) {
        progress(progressNow(), kPreparing);
        if (askCancel())
            break;
        wakeup.wait(kPassWaitMs);
    }
    return !cancel.load();
}

void ExportRun::logFootprint()
{
    if (footprint->result.error.isEmpty())
        log(QStringLiteral("Survey footprint prepared (%1 cells, %2 ms)")
                .arg(qint64(input.region.nx) * input.region.ny)
                .arg(timer.elapsed()));
    else
        log(footprint->result.error);
    log(QStringLiteral("Exporting channels with %1 worker thread(s)\u2026").arg(w));
}

// The finished channels' results, taken and reported; whether there were any.
bool ExportRun::takeFinished()
{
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
    return any;
}

// Once the running channels have ended after a cancel, those never started are reported cancelled.
void ExportRun::cancelUnstarted()
{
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

void ExportRun::exportChannels()
{
    while (done < total) {
        startTasks();
        const bool any = takeFinished();
        if (askCancel())
            log(QStringLiteral("Cancelling\u2026 waiting for active workers"));
        if (cancel.load() && running.isEmpty())
            cancelUnstarted();
        if (!any && done < total) {
            progress(progressNow(), stageMessage(QStringLiteral("Completed %1/%2").arg(done).arg(total)));
            wakeup.wait(kPassWaitMs);
        }
    }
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
    if (!acceptable(input))
        return {};
    ExportRun run(input, hooks);
    return run.run();
}

}  // namespace processing::plangrid
