/*
 * Turns scattered x, y, z samples into a grid of floats with GMT in a worker process, and provides
 * the child process runner that the grid transforms use too. gridXyzWithGmtWorker checks the
 * request, sets up a WorkerFrame, writes the samples as text, runs the signed worker and reads its
 * binary payload; the surface and nearest neighbour entries only choose module and options. A
 * directional request is gridded in a rotated frame and resampled onto the north-up region, so all
 * steps must use the same frame. The steps return an empty string on success and an error text
 * otherwise. The worker path override is shared by all threads behind a mutex.
 */
#include "processing/GmtGridding.h"

#include "core/WorkerThreads.h"
#include "platform/ProcessGroups.h"
#include "worker/GmtWorkerSignature.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <vector>
#include <cmath>
#include <cstring>

namespace processing::plangrid {
namespace {

// Bounds both the requested region and the rotated frame. At four bytes a float, this many cells
// take 2147483644 bytes, still within a signed 32-bit count.
constexpr qint64 kMaxCells = 536870911;

// The mutex and the path live inside functions, so they are built on first use, whatever the order
// in which other globals are set up.
QMutex& programMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& programOverride()
{
    static QString path;
    return path;
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Takes the result by value and returns it without values but with its region, so a failed call
// still tells which grid was asked for.
GmtXyzGridResult failure(GmtXyzGridResult result, const QString& error)
{
    result.values.clear();
    result.error = error;
    return result;
}

// Appends "x y z\n" with 12 decimals, C locale, without a QString per number.
void appendFixed12(QByteArray& out, double value)
{
    // The largest double has 309 digits before the point; with sign, point and 12 decimals that
    // makes 323 characters. The buffer therefore cannot run out, and the error code needs no test.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 12);
    out.append(buffer, r.ptr - buffer);
}

// The child leads its own process group: GMT's helpers and a script's children end with it.
void endWorker(QProcess& process)
{
    // Read before any wait, because QProcess reports 0 once the child has ended, and the group
    // number is still needed for the last signal.
    const qint64 group = process.processId();
    // A negative number addresses the whole process group. Without a known group, only the child
    // itself can be asked to end.
    if (group > 0)
        ::kill(pid_t(-group), SIGTERM);
    else
        process.terminate();
    // Two seconds to end after SIGTERM, then SIGKILL and at most two more, so a cancel or timeout
    // returns after about four seconds at the latest.
    if (!process.waitForFinished(2000)) {
        if (group > 0)
            ::kill(pid_t(-group), SIGKILL);
        process.kill();
        process.waitForFinished(2000);
    }
    // Members of the group can outlive their leader, so the group gets SIGKILL even when the child
    // itself ended in time.
    if (group > 0)
        ::kill(pid_t(-group), SIGKILL);
}

}  // namespace

// The caller sets program, arguments, environment and folder beforehand. Blocks until the child
// ends, the flag is set or the limit passes. Exit code and crash flag mean something only when
// started is true and neither cancelled nor timedOut is set.
GmtChildOutcome runGmtChildProcess(QProcess& process, const std::atomic_bool* cancel, int limitMs)
{
    GmtChildOutcome outcome;
    // The worker ends with this process, even when it is killed: no orphan grids on.
    const qint64 parent = qint64(::getpid());
    // The modifier runs in the child between fork and exec, so it has to be set before start. The
    // parent's number is captured here because getpid() in the child would return the child's own.
    process.setChildProcessModifier([parent] { platform::leadOwnGroupAndEndWithParent(parent); });
    process.start();
    // Waiting for the start has its own limit of 30 seconds; the clock for limitMs starts only
    // afterwards.
    if (!process.waitForStarted(30000)) {
        outcome.startError = process.errorString();
        return outcome;
    }
    outcome.started = true;
    // The event loop is served only when the call blocks the GUI thread. Windows then stay alive
    // and a cancel button can set the flag, but other handlers may also run in the middle of this
    // call.
    const bool guiThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        // The 100 ms wait sets how soon a cancel is noticed. Output is collected in each round, so
        // a cancelled or timed out run still returns what the child had printed by then.
        process.waitForFinished(100);
        outcome.standardOutput += process.readAllStandardOutput();
        outcome.standardError += process.readAllStandardError();
        // A child that ended during this wait counts as finished, even if the flag was set or the
        // limit passed in the same round.
        if (process.state() == QProcess::NotRunning)
            break;
        if (guiThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (cancel && cancel->load()) {
            endWorker(process);
            outcome.cancelled = true;
            return outcome;
        }
        if (clock.elapsed() > limitMs) {
            endWorker(process);
            outcome.timedOut = true;
            return outcome;
        }
    }
    outcome.standardOutput += process.readAllStandardOutput();
    outcome.standardError += process.readAllStandardError();
    outcome.crashed = process.exitStatus() != QProcess::NormalExit;
    outcome.exitCode = process.exitCode();
    return outcome;
}

int gmtWorkerTimeoutMs()
{
    // Unset, not a number, too large for an int or below 1 gives the default of 900000 ms; small
    // values are raised to 30000. So "0" gives 900000, "5000" gives 30000 and "60000" stays.
    bool ok = false;
    const int value = qEnvironmentVariable("TESSARON_GMT_WORKER_TIMEOUT_MS").trimmed().toInt(&ok);
    if (!ok || value < 1)
        return 900000;
    return std::max(value, 30000);
}

QString gmtWorkerProgram()
{
    // The lock is held until the returned copy is made, so a change of the override on another
    // thread cannot interfere with reading it.
    QMutexLocker lock(&programMutex());
    if (!programOverride().isEmpty())
        return programOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("TessaronGmtWorker"));
}

void setGmtWorkerProgramForTesting(const QString& path)
{
    QMutexLocker lock(&programMutex());
    programOverride() = path;
}

GmtXyzGridResult gridXyzWithSurface(GmtXyzGridRequest request)
{
    // -T0 is surface without tension, the pure minimum curvature solution.
    return gridXyzWithGmtWorker(std::move(request), "surface", QStringLiteral("-T0"));
}

GmtXyzGridResult gridXyzWithNearestNeighbour(GmtXyzGridRequest request, double searchRadius)
{
    // Written as !(radius > 0) so that NaN fails too; infinity passes that comparison and needs
    // isfinite.
    if (!(searchRadius > 0) || !std::isfinite(searchRadius)) {
        GmtXyzGridResult result;
        result.region = request.region;
        result.error = QStringLiteral("Nearest neighbour requires a positive search radius.");
        return result;
    }
    // A radius of 250 gives "-S250.0000000000 -N4": the search circle in the units of x and y,
    // divided into four sectors.
    return gridXyzWithGmtWorker(std::move(request), "nearneighbor",
                                QStringLiteral("-S%1 -N4").arg(fixed(searchRadius, 10)));
}

namespace {
// The worker's grid: the region itself, or a rotated frame around the region's centre.
struct WorkerFrame {
    // Map coordinates for a plain request. For a directional one these are rotated coordinates,
    // measured from the centre (cx, cy).
    double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0, cell = 0.0;
    int nx = 0, ny = 0;
    double cx = 0.0, cy = 0.0;
    // The defaults are the cosine and sine of a zero angle, so a plain frame has no rotation.
    double c = 1.0, s = 0.0;
};

QString checkGridRequest(const GmtXyzGridRequest& request)
{
    const GridRegion& g = request.region;
    // The conditions are stated positively and negated as a whole, because a NaN makes each
    // comparison false and is rejected this way.
    if (!(g.nx > 0 && g.ny > 0 && g.xmax > g.xmin && g.ymax > g.ymin && g.cellSize > 0))
        return QStringLiteral("Invalid grid specification.");
    // Infinite bounds can pass the comparisons above. The product is taken in 64 bits: 50000 x
    // 50000 cells are 2.5 billion, more than an int holds.
    if (!std::isfinite(g.xmin) || !std::isfinite(g.xmax) || !std::isfinite(g.ymin) || !std::isfinite(g.ymax)
        || !std::isfinite(g.cellSize) || qint64(g.nx) * qint64(g.ny) > kMaxCells)
        return QStringLiteral("Grid dimensions or coordinates are invalid.");
    if (request.x.size() != request.y.size() || request.x.size() != request.z.size())
        return QStringLiteral("XYZ vectors must have equal length.");
    if (request.x.size() < 3)
        return QStringLiteral("At least three samples are required for gridding.");
    // The two cell sizes and the azimuth are checked only here; a plain request does not use them,
    // so their values do not matter then.
    if (request.directional
        && (!(request.cellSizeX > 0) || !std::isfinite(request.cellSizeX) || !(request.cellSizeY > 0)
            || !std::isfinite(request.cellSizeY) || !std::isfinite(request.azimuthDegrees)))
        return QStringLiteral("Directional gridding requires positive finite cell sizes and a finite azimuth.");
    return {};
}

QString workerFrame(const GmtXyzGridRequest& request, WorkerFrame& frame)
{
    const GridRegion& g = request.region;
    frame.xmin = g.xmin, frame.xmax = g.xmax, frame.ymin = g.ymin, frame.ymax = g.ymax, frame.cell = g.cellSize;
    frame.nx = g.nx, frame.ny = g.ny;
    frame.cx = (g.xmin + g.xmax) / 2.0, frame.cy = (g.ymin + g.ymax) / 2.0;
    if (!request.directional)
        return {};
    const double cx = frame.cx, cy = frame.cy;
    // Brings the angle into -180..180 before the conversion to radians: 450 becomes 90 and 270
    // becomes -90.
    const double theta = std::remainder(request.azimuthDegrees, 360.0) * M_PI / 180.0;
    const double c = frame.c = std::cos(theta);
    const double s = frame.s = std::sin(theta);
    double umin = INFINITY, umax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
    for (const auto& [x, y] : {std::pair{g.xmin, g.ymin}, {g.xmax, g.ymin}, {g.xmin, g.ymax}, {g.xmax, g.ymax}}) {
        // Rotation about the centre, with v running along the azimuth. At 90 degrees c is 0 and s
        // is 1, so a point 10 east of the centre gets u = 0 and v = 10.
        const double u = (x - cx) * c - (y - cy) * s;
        const double v = (y - cy) * c + (x - cx) * s;
        umin = std::min(umin, u);
        umax = std::max(umax, u);
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
    }
    const double csx = request.cellSizeX, csy = request.cellSizeY;
    // The start is snapped down to a multiple of the cell and moved one cell further out; the
    // count adds a cell at the far end. For u from -50 to 50 and a cell of 20: floor(-2.5) * 20 -
    // 20 = -80, then ceil(130 / 20) + 1 = 8 cells, ending at 80. The margin gives the resampling
    // neighbours beyond the region's corners.
    const double uStart = std::floor(umin / csx) * csx - csx;
    const double vStart = std::floor(vmin / csy) * csy - csy;
    const double nu = std::ceil((umax - uStart) / csx) + 1;
    const double nv = std::ceil((vmax - vStart) / csy) + 1;
    // The counts are tested as doubles, because converting one that does not fit an int would be
    // undefined behaviour.
    if (!std::isfinite(nu) || !std::isfinite(nv) || nu < 2 || nv < 2 || nu > 2147483647.0 || nv > 2147483647.0
        || nu * nv > double(kMaxCells))
        return QStringLiteral("Directional gridding dimensions are too large.");
    frame.nx = int(nu);
    frame.ny = int(nv);
    frame.xmin = uStart;
    // The far edge is computed from the count, so the extent is a whole number of cells;
    // readWorkerPayload insists on exactly that count.
    frame.xmax = uStart + nu * csx;
    frame.ymin = vStart;
    frame.ymax = vStart + nv * csy;
    frame.cell = csx;
    return {};
}

QString writeWorkerXyz(const GmtXyzGridRequest& request, const WorkerFrame& frame, const QString& xyzPath)
{
    QFile xyz(xyzPath);
    if (!xyz.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("Failed to create worker XYZ file: %1").arg(xyz.errorString());
    // Formatted in chunks on a few threads and written in order, a round of chunks at a time,
    // so the text held stays a few megabytes whatever the survey.
    const double cx = frame.cx, cy = frame.cy, c = frame.c, s = frame.s;
    const qsizetype n = request.x.size();
    constexpr qsizetype kChunk = 32768;
    // Rounded up: 70000 samples make three chunks, of 32768, 32768 and 4464.
    const qsizetype chunks = (n + kChunk - 1) / kChunk;
    const int threads = core::workerThreadsFor(n, kChunk);
    std::vector<QByteArray> texts(static_cast<std::size_t>(threads));
    // Room for a chunk of usual lines, taken once here: a buffer then keeps its storage from chunk
    // to chunk instead of growing again on whichever thread formats it.
    constexpr qsizetype kUsualLine = 64;
    for (QByteArray& text : texts)
        text.reserve(std::min(n, kChunk) * kUsualLine);
    const auto format = [&](qsizetype chunk, QByteArray& out) {
        // resize(0) empties the text but keeps its storage, which is the point of the reservation
        // above.
        out.resize(0);
        const qsizetype end = std::min(n, (chunk + 1) * kChunk);
        for (qsizetype i = chunk * kChunk; i < end; ++i) {
            double x = request.x[i], y = request.y[i];
            if (request.directional) {
                // Must stay the same rotation as in workerFrame, or the samples would not match
                // the extent given to the worker.
                const double dx = x - cx, dy = y - cy;
                x = dx * c - dy * s;
                y = dy * c + dx * s;
            }
            appendFixed12(out, x);
            out.append(' ');
            appendFixed12(out, y);
            out.append(' ');
            appendFixed12(out, request.z[i]);
            out.append('\n');
        }
    };
    // One round fills at most one buffer per thread. With 4 threads and 10 chunks the rounds take
    // 4, 4 and 2 chunks.
    for (qsizetype first = 0; first < chunks; first += threads) {
        const qsizetype round = std::min<qsizetype>(threads, chunks - first);
        std::atomic<qsizetype> next{0};
        core::runOnWorkerThreads(int(round), [&](int) {
            // The counter gives each chunk of the round to one thread, and slot k always holds
            // chunk first + k. The file therefore keeps the order of the samples whichever thread
            // finishes first.
            for (qsizetype k = next++; k < round; k = next++)
                format(first + k, texts[std::size_t(k)]);
        });
        // Relies on runOnWorkerThreads returning only after the whole round is formatted; from
        // here the buffers are read by this thread alone.
        for (qsizetype k = 0; k < round; ++k) {
            const QByteArray& text = texts[std::size_t(k)];
            if (xyz.write(text) != text.size())
                return QStringLiteral("Failed to create worker XYZ file: %1").arg(xyz.errorString());
        }
    }
    // QFile buffers its writes, so a full disk may show only at this point. Closing in the
    // destructor would lose the error, and the worker would read a shortened file.
    if (!xyz.flush())
        return QStringLiteral("Failed to create worker XYZ file: %1").arg(xyz.errorString());
    return {};
}

QStringList workerJob(const GmtXyzGridRequest& request, const char* module, const QString& extra,
                      const WorkerFrame& frame, const QString& xyzPath, const QString& payloadPath,
                      const QString& workDir)
{
    QStringList job{QStringLiteral("--method"), QString::fromLatin1(module),
                    QStringLiteral("--xmin"), fixed(frame.xmin, 12),
                    QStringLiteral("--xmax"), fixed(frame.xmax, 12),
                    QStringLiteral("--ymin"), fixed(frame.ymin, 12),
                    QStringLiteral("--ymax"), fixed(frame.ymax, 12),
                    QStringLiteral("--cell"), fixed(frame.cell, 12),
                    QStringLiteral("--xyz"), xyzPath,
                    QStringLiteral("--out"), payloadPath,
                    QStringLiteral("--workdir"), workDir};
    // For a directional request --cell carries the size along u and this option the size along v.
    if (request.directional)
        job << QStringLiteral("--celly") << fixed(request.cellSizeY, 12);
    if (!extra.trimmed().isEmpty())
        job << QStringLiteral("--extra") << extra.trimmed();
    // Zero, a negative number, NaN or infinity all mean no prefilter, and the option is left out.
    if (request.prefilterBlockSize > 0 && std::isfinite(request.prefilterBlockSize))
        job << QStringLiteral("--prefilter-block") << fixed(request.prefilterBlockSize, 10);
    return job;
}

QString runWorker(const GmtXyzGridRequest& request, const QString& program, const QStringList& job,
                  const QString& workDir)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TESSARON_GEOSOFT_DB_USER"));
    environment.remove(QStringLiteral("TESSARON_GEOSOFT_DB_PASSWORD"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workDir);
    process.setProgram(program);
    // Signed last, when the list is complete; an option added afterwards would not be covered.
    process.setArguments(worker::signGmtWorkerArguments(job));
    const GmtChildOutcome run = runGmtChildProcess(process, request.cancel, gmtWorkerTimeoutMs());
    if (!run.started)
        return QStringLiteral("Failed to start GMT worker process: %1").arg(run.startError);
    if (run.cancelled)
        return QString::fromLatin1(kGriddingCancelled);
    if (run.timedOut)
        return QStringLiteral("GMT worker process timed out after %1 ms.").arg(gmtWorkerTimeoutMs());
    // A failure here goes back to the caller as it is; gridding has no command line route to fall
    // back on.
    if (run.crashed || run.exitCode != 0) {
        QString text = QString::fromUtf8(run.standardError).trimmed();
        if (text.isEmpty())
            text = QString::fromUtf8(run.standardOutput).trimmed();
        return QStringLiteral("GMT worker failed (%1): %2").arg(run.exitCode).arg(text);
    }
    return {};
}

QString readWorkerPayload(const QString& payloadPath, const WorkerFrame& frame, QList<float>& raw)
{
    QFile payload(payloadPath);
    if (!payload.open(QIODevice::ReadOnly))
        return QStringLiteral("Failed to read GMT worker payload: %1").arg(payload.errorString());
    QDataStream stream(&payload);
    // Applies to the three header numbers only. The stream does not read ahead, so the file stands
    // right behind the header and the values are then read directly, in the machine's own byte
    // order.
    stream.setByteOrder(QDataStream::BigEndian);
    quint32 magic = 0;
    qint32 columns = 0, rows = 0;
    stream >> magic >> columns >> rows;
    if (stream.status() != QDataStream::Ok || magic != 0x51494752u || columns < 1 || rows < 1)
        return QStringLiteral("Invalid payload returned by GMT worker process.");
    // The exact match also bounds the allocation below, since the frame's size has already been
    // held to kMaxCells.
    if (columns != frame.nx || rows != frame.ny)
        return QStringLiteral("GMT returned %1 x %2 cells; expected a pixel-registered %3 x %4 grid.")
            .arg(columns)
            .arg(rows)
            .arg(frame.nx)
            .arg(frame.ny);
    raw.resize(qsizetype(columns) * rows);
    const qint64 bytes = qint64(raw.size()) * qint64(sizeof(float));
    if (payload.read(reinterpret_cast<char*>(raw.data()), bytes) != bytes)
        return QStringLiteral("Incomplete payload returned by GMT worker process.");
    return {};
}

// Bilinear resampling of the rotated grid onto the north-up region; a neighbour whose
// weight is zero never reaches the cell, so NaN spreads only where it carries weight.
void resampleOntoRegion(const GmtXyzGridRequest& request, const WorkerFrame& frame, const QList<float>& raw,
                        QList<float>& values)
{
    const GridRegion& g = request.region;
    const double cx = frame.cx, cy = frame.cy, c = frame.c, s = frame.s;
    const double wxmin = frame.xmin, wymax = frame.ymax;
    const int wnx = frame.nx, wny = frame.ny;
    const double csx = request.cellSizeX, csy = request.cellSizeY;
    values.resize(qsizetype(g.nx) * g.ny);
    for (int r = 0; r < g.ny; ++r) {
        for (int j = 0; j < g.nx; ++j) {
            // Centre of the cell, relative to the region's centre. Row 0 is the northern one, so y
            // falls as r grows.
            const double xp = g.xmin + (j + 0.5) * g.cellSize - cx;
            const double yp = g.ymax - (r + 0.5) * g.cellSize - cy;
            const double u = xp * c - yp * s;
            const double v = yp * c + xp * s;
            // The half cell turns a distance from the edge into an index between cell centres: 3.5
            // cells from the left edge is index 3, the centre of cell 3. Rows count from ymax
            // downwards. Both are clamped to the grid, so no index leaves it.
            const double fc = std::max(0.0, std::min((u - wxmin) / csx - 0.5, double(wnx - 1)));
            const double fr = std::max(0.0, std::min((wymax - v) / csy - 0.5, double(wny - 1)));
            const int i0 = int(std::floor(fc)), k0 = int(std::floor(fr));
            const double tx = fc - i0, ty = fr - k0;
            // In the last column or row the neighbour is the cell itself; its fraction is 0 there,
            // so it adds nothing.
            const int i1 = std::min(i0 + 1, wnx - 1), k1 = std::min(k0 + 1, wny - 1);
            // The weights sum to 1: tx = 0.25 and ty = 0.5 give 0.375, 0.125, 0.375 and 0.125.
            const double weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
            const qsizetype cells[4] = {qsizetype(k0) * wnx + i0, qsizetype(k0) * wnx + i1, qsizetype(k1) * wnx + i0,
                                        qsizetype(k1) * wnx + i1};
            double value = 0.0;
            for (int t = 0; t < 4; ++t) {
                // Skipping is needed because 0 times NaN is still NaN and would spoil the sum.
                if (weights[t] > 0)
                    value += weights[t] * double(raw[cells[t]]);
            }
            values[j + qsizetype(r) * g.nx] = float(value);
        }
    }
}
}  // namespace

GmtXyzGridResult gridXyzWithGmtWorker(GmtXyzGridRequest request, const char* module, const QString& extra)
{
    GmtXyzGridResult result;
    result.region = request.region;
    WorkerFrame frame;
    if (const QString error = checkGridRequest(request); !error.isEmpty())
        return failure(result, error);
    if (const QString error = workerFrame(request, frame); !error.isEmpty())
        return failure(result, error);

    // Holds the sample text and the payload; both are deleted when the function returns, so the
    // payload has to be read into memory before that.
    QTemporaryDir dir;
    if (!dir.isValid())
        return failure(result, QStringLiteral("Failed to create temporary directory for GMT worker process."));
    const QString xyzPath = dir.filePath(QStringLiteral("points.xyz"));
    const QString payloadPath = dir.filePath(QStringLiteral("grid_payload.bin"));
    if (const QString error = writeWorkerXyz(request, frame, xyzPath); !error.isEmpty())
        return failure(result, error);
    // The worker reads the text: samples the caller handed over go before the worker grids.
    request.x = {};
    request.y = {};
    request.z = {};

    const QString program = gmtWorkerProgram();
    if (!QFileInfo(program).isFile())
        return failure(result, QStringLiteral("GMT worker executable not found: %1").arg(QDir::toNativeSeparators(program)));
    const QStringList job = workerJob(request, module, extra, frame, xyzPath, payloadPath, dir.path());
    if (const QString error = runWorker(request, program, job, dir.path()); !error.isEmpty())
        return failure(result, error);

    QList<float> raw;
    if (const QString error = readWorkerPayload(payloadPath, frame, raw); !error.isEmpty())
        return failure(result, error);
    // The plain grid already has the region's size, so it is moved into the result without a copy.
    if (!request.directional) {
        result.values = std::move(raw);
        return result;
    }
    resampleOntoRegion(request, frame, raw, result.values);
    return result;
}

}  // namespace processing::plangrid
