/*
 * Exports one grid per chosen channel from a JSON configuration and writes a run log beside the
 * grids. One run object carries the state through fixed steps: read samples, resolve output,
 * region and EPSG code, start the log, choose lines and samples, grid the channels, report. Each
 * step relies on members set by the one before. The runner's input points into those members, so
 * they must stay alive and in place until gridding ends. Exit code 1 means no gridding was
 * started, 2 an incomplete run, 3 a cancelled run without failed channels.
 */
#include "app/CliArchiveContext.h"
#include "app/CliCommands.h"
#include "app/CliConsole.h"
#include "app/CommandLineOptions.h"
#include "app/PlanGridExportConfig.h"
#include "digitising/DigitisingService.h"
#include "import/EpsgCode.h"
#include "processing/GridExportRequest.h"
#include "processing/LineCatalog.h"
#include "processing/PlanGridArchive.h"
#include "processing/PlanFields.h"
#include "processing/PlanGridExportRunner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include "platform/SafeWrite.h"
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <optional>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The command's run log: timestamped lines, written beside the grids.
class PlanGridRunLog {
public:
    // The lock allows messages from several threads; each line is stamped and added as one step.
    void append(const QString& message)
    {
        QMutexLocker lock(&m_mutex);
        m_lines.append(QStringLiteral("[%1] %2")
                           .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), message));
    }
    // Hands out a copy taken under the lock, so the caller can write it to disk while other
    // messages arrive.
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Rounds down, also below zero: with a step of 50, 1234.5 gives 1200 and -12 gives -50. A step
// that is zero, negative or not finite returns the value unchanged, which leaves the bad cell size
// to the region check.
double floorToMultiple(double value, double step)
{
    return std::isfinite(value) && std::isfinite(step) && step > 0 ? std::floor(value / step) * step : value;
}

// The counterpart for upper edges: with a step of 50, 1234.5 gives 1250.
double ceilToMultiple(double value, double step)
{
    return std::isfinite(value) && std::isfinite(step) && step > 0 ? std::ceil(value / step) * step : value;
}

// Cells of one grid, as the footprint and the writers can address them.
constexpr double kMaxGridCells = 2147483647.0;

QString fixed6(double value)
{
    return QString::number(value, 'f', 6);
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

using namespace processing::plangrid;

// One run of the command, from the configuration to the exit code.
class ExportPlanGridsCliRun {
public:
    // Keeps references to both arguments, so they must outlive the run. The streams are opened on
    // stdout and stderr here.
    ExportPlanGridsCliRun(const CommandLineOptions& options, LoadedCliArchiveContext& context)
        : options(options), context(context), out(stdout), err(stderr)
    {
    }

    int run();

private:
    bool readSamples();
    void resolveOutputBase();
    bool resolveRegion();
    bool resolveEpsg();
    void beginRunLog();
    bool writeLog();
    bool selectInput();
    void releaseWhatTheRunDoesNotRead();
    PlanGridExportRunnerResult runChannels();
    int reportResult(const PlanGridExportRunnerResult& result, QString& status);

    const CommandLineOptions& options;
    LoadedCliArchiveContext& context;
    QTextStream out;
    QTextStream err;
    const QString failed = QStringLiteral("Grid export failed: ");
    std::optional<PlanGridExportConfig> config;
    // Filled in readSamples. `digitising` points into it, so it must not be reset or rebuilt while
    // `input` is in use.
    std::optional<core::digitising::DigitisingService> surfaces;
    const core::digitising::DigitisingService* digitising = nullptr;
    // The project's dataset with its lines replaced by position-only ones. `input` holds its
    // address.
    core::ProjectDataset positions;
    PlanMapSampleSet samples;
    QList<processing::LineCatalogEntry> catalog;
    // A working copy: the output base and region are resolved in it, while `config` keeps what the
    // file said.
    exporting::GridExportRequest request;
    GridRegion region;
    QString crs;
    int epsg = 0;
    QString logPath;
    PlanGridRunLog runLog;
    // Holds bare addresses of `positions`, `samples` and the digitising service, and owns none of
    // them.
    PlanGridExportRunnerInput input;
};

int ExportPlanGridsCliRun::run()
{
    CliRunLog cliLog(&out, QStringLiteral("export-plan-grids"),
                     QStringLiteral("project=%1, config=%2")
                         .arg(QDir::toNativeSeparators(options.projectPath),
                              QDir::toNativeSeparators(options.exportPlanGridsConfig)));

    QString error;
    config = readPlanGridExportConfig(options.exportPlanGridsConfig, &error);
    if (!config) {
        err << failed << error << Qt::endl;
        return 1;
    }
    // Comes before the region step, which needs the samples' bounds when the configuration names
    // no region.
    if (!readSamples())
        return 1;
    resolveOutputBase();
    if (!resolveRegion() || !resolveEpsg())
        return 1;
    // Starts only after the settings are known to be usable. Failures before this point are
    // reported on the console alone and leave no log file.
    beginRunLog();
    if (!selectInput())
        return 1;
    const PlanGridExportRunnerResult result = runChannels();
    // The status is passed by reference, so reportResult decides what the command log ends with.
    return reportResult(result, cliLog.status);
}

bool ExportPlanGridsCliRun::readSamples()
{
    // Surfaces are only read here: their files beside the lines give the digitised channels.
    surfaces.emplace();
    surfaces->switchProject(options.projectPath, false);
    digitising = &*surfaces;
    // The channels are read line by line into the samples; beside them only the stations'
    // positions and the values of the asked channels are held.
    QString readError;
    // The whole dataset is copied first to keep its other members, then its lines are exchanged
    // for those read with positions only.
    positions = context.dataset;
    positions.lines = planPositionsDataset(*context.lines, &readError).lines;
    // When reading the positions failed, the channels are not read at all. Both reads share
    // `readError`, so the one test below covers them.
    samples = readError.isEmpty() ? collectPlanMapSamplesWithProgress(positions, *context.lines, digitising, {},
                                                                      &readError, &config->request.selectedChannels)
                                  : PlanMapSampleSet{};
    if (!readError.isEmpty()) {
        err << failed << readError << Qt::endl;
        return false;
    }
    // Must be taken while the stations are still held; they may be released before gridding
    // starts.
    catalog = processing::collectLineCatalog(positions);
    // Without a point, a channel or valid bounds there is nothing to grid and no default region to
    // derive.
    if (samples.points.isEmpty() || samples.fieldNames.isEmpty() || !samples.bounds.isValid()) {
        err << failed << QStringLiteral("no numeric channels with valid XY samples are available.") << Qt::endl;
        return false;
    }
    return true;
}

void ExportPlanGridsCliRun::resolveOutputBase()
{
    request = config->request;
    QString base = request.baseOutput.trimmed();
    if (QDir::isRelativePath(QDir::fromNativeSeparators(base)))
        base = QDir(options.projectPath).filePath(QDir::fromNativeSeparators(base));
    // The path is made absolute before the format's own rule for base names is applied. Later
    // steps take the log folder from this result.
    request.baseOutput = exporting::baseOutputForFormat(QDir::cleanPath(resolveCliPath(base)), request.format);
}

bool ExportPlanGridsCliRun::resolveRegion()
{
    // Directional gridding has two cell sizes, and the smaller one sets the region's raster: 25 by
    // 50 gives 25.
    const double cell = request.directionalGridding ? std::min(request.cellSizeX, request.cellSizeY) : request.cellSize;
    if (!config->hasRegion) {
        // The bounds grow outwards to whole cells, so no sample falls off the edge: 1012 to 1988
        // with a cell of 25 becomes 1000 to 2000. In a normalized QRectF, top is the smaller y,
        // hence the rounding down there.
        const QRectF b = samples.bounds.normalized();
        request.region = QRectF(QPointF(floorToMultiple(b.left(), cell), floorToMultiple(b.top(), cell)),
                                QPointF(ceilToMultiple(b.right(), cell), ceilToMultiple(b.bottom(), cell)))
                             .normalized();
    }
    // A cell far too small for the region is its own cause, not a degenerate region.
    const QRectF& wanted = request.region;
    // Counted in double so that a huge product cannot overflow. A region of 100000 by 100000 with
    // a cell of 1 gives 10000000000 cells, above the limit of 2147483647.
    const double columns = std::ceil(wanted.right() / cell) - std::floor(wanted.left() / cell);
    const double rows = std::ceil(wanted.bottom() / cell) - std::floor(wanted.top() / cell);
    // Counts that are not finite or are below 1, as a cell size of zero produces, skip this
    // message and are refused by the region check below.
    if (std::isfinite(columns) && std::isfinite(rows) && columns >= 1 && rows >= 1 && columns * rows > kMaxGridCells) {
        err << failed
            << QStringLiteral("cell size %1 is too small for the region: %2 x %3 cells are more than a grid can hold.")
                   .arg(QString::number(cell), QString::number(columns, 'f', 0), QString::number(rows, 'f', 0))
            << Qt::endl;
        return false;
    }
    region = computeGridRegion(request.region, cell);
    if (!isValidGridRegion(region)) {
        err << failed << QStringLiteral("invalid region/cell size.") << Qt::endl;
        return false;
    }
    return true;
}

bool ExportPlanGridsCliRun::resolveEpsg()
{
    // The configuration's reference wins; the project's is used only when that one is blank.
    crs = config->coordinateReference.trimmed();
    if (crs.isEmpty())
        crs = context.coordinateReference.trimmed();
    // The code must be a positive number, because the runner receives it as a plain integer.
    const std::optional<int> code = qirdata::parseEpsgCode(crs);
    if (!code || *code <= 0) {
        err << failed << QStringLiteral("unable to resolve EPSG from coordinate reference.") << Qt::endl;
        return false;
    }
    epsg = *code;
    return true;
}

void ExportPlanGridsCliRun::beginRunLog()
{
    const QString outputFolder = QFileInfo(request.baseOutput).absolutePath();
    QDir().mkpath(outputFolder);
    // The name carries the start time to the second, so runs started in different seconds keep
    // separate logs.
    logPath = QDir(outputFolder).filePath(
        QStringLiteral("plan_grid_log_%1.log").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss"))));
    // Logs the region actually used, including one derived from the samples, in the order smallest
    // x, largest x, smallest y, largest y.
    const QRectF& r = request.region;
    for (const QString& line : {
             QStringLiteral("plan_grid_export_begin"),
             QStringLiteral("base_output=%1").arg(QDir::toNativeSeparators(request.baseOutput)),
             QStringLiteral("format=%1").arg(planGridFormatName(request.format)),
             QStringLiteral("interpolation=%1")
                 .arg(request.interpolation == int(exporting::GridInterpolation::NearestNeighbour)
                          ? QStringLiteral("NearestNeighbour")
                          : QStringLiteral("MinimumCurvature")),
             QStringLiteral("worker_threads=%1").arg(request.workerThreads),
             QStringLiteral("cell_size=%1").arg(fixed6(request.cellSize)),
             QStringLiteral("cell_size_y=%1").arg(fixed6(request.cellSizeY)),
             QStringLiteral("directional_gridding=%1 cell_size_x=%2 gridding_azimuth=%3")
                 .arg(flag(request.directionalGridding), fixed6(request.cellSizeX), fixed6(request.griddingAzimuth)),
             QStringLiteral("search_radius=%1").arg(fixed6(request.searchRadius)),
             QStringLiteral("no_data=%1").arg(fixed6(request.noData)),
             QStringLiteral("region=%1,%2,%3,%4")
                 .arg(fixed6(r.left()), fixed6(r.right()), fixed6(r.top()), fixed6(r.bottom())),
             QStringLiteral("filter_enabled=%1").arg(flag(request.filterEnabled)),
             QStringLiteral("filter_block_spacing=%1").arg(fixed6(request.filterBlockSpacing)),
             QStringLiteral("filter_suffix=%1").arg(request.filterSuffix),
             QStringLiteral("selected_channels=%1").arg(request.selectedChannels.join(QStringLiteral(", "))),
             QStringLiteral("line_selection_mode=%1").arg(planGridLineModeName(request.lineSelection.mode)),
             QStringLiteral("selected_lines=%1").arg(request.lineSelection.selectedLines.join(QStringLiteral(", "))),
             QStringLiteral("line_filter=%1").arg(request.lineSelection.lineFilter),
             QStringLiteral("coordinate_reference=%1").arg(crs),
         })
        runLog.append(line);
}

// The log is one of the files the command writes: a run whose log cannot be written is incomplete.
bool ExportPlanGridsCliRun::writeLog()
{
    // Writes all lines gathered so far, so a message appended after this call does not reach the
    // file.
    if (writeRunLogFile(logPath, runLog.lines()))
        return true;
    // Asked only after a failure, to add the reason when the path is something other than a
    // regular file.
    const QString refusal = platform::notRegularFileText(logPath, platform::FollowLinks::No);
    err << QStringLiteral("Error: unable to write run log ") << QDir::toNativeSeparators(logPath)
        << (refusal.isEmpty() ? QString() : QStringLiteral(": ") + refusal) << Qt::endl;
    return false;
}

// Chooses the lines and samples and fills the runner's input. From here on a failure is also
// logged, and the log is written before leaving, because the run then ends without reportResult.
bool ExportPlanGridsCliRun::selectInput()
{
    QString selectionError;
    const QSet<int> lines = resolveLineSelection(catalog, request.lineSelection, &selectionError);
    // An empty choice is a failure even when no error text came back, since no sample could belong
    // to it.
    if (!selectionError.isEmpty() || lines.isEmpty()) {
        err << failed << selectionError << Qt::endl;
        runLog.append(QStringLiteral("ERROR %1").arg(selectionError));
        writeLog();
        return false;
    }

    input.dataset = &positions;
    input.digitising = digitising;
    input.samples = &samples;
    input.region = region;
    input.channels = request.selectedChannels;
    input.epsg = epsg;
    // Needs the samples' line numbers, so it must run before they are released at the end of this
    // method.
    selectFootprintSamples(samples, lines, region, input);
    // At least three samples are required, as two points cannot form a triangle.
    if (input.sampleIndices.size() <= 2) {
        err << failed << QStringLiteral("insufficient samples remain inside selected region.") << Qt::endl;
        runLog.append(QStringLiteral("ERROR insufficient samples in region count=%1").arg(input.sampleIndices.size()));
        writeLog();
        return false;
    }
    // Copied only now, when the output base and region in it are final.
    input.request = request;
    releaseWhatTheRunDoesNotRead();
    return true;
}

// What the run no longer reads goes before the footprint's triangulation, the run's largest
// allocation: the samples' line numbers (the lines are chosen), and the stations unless a
// digitised channel, read along them, is asked for.
void ExportPlanGridsCliRun::releaseWhatTheRunDoesNotRead()
{
    samples.lineIndices = {};
    // One digitised channel among those chosen is enough to keep all stations. A channel without a
    // recorded kind reads as 0.
    for (const QString& channel : std::as_const(input.channels))
        if (samples.fieldKinds.value(channel, 0) == DigitisedField)
            return;
    for (core::Line& line : positions.lines)
        line.stations = {};
#ifdef __GLIBC__
    // Freed small blocks stay with this thread's heap, which the footprint's thread does not
    // allocate from: their pages go back to the system before the triangulation.
    malloc_trim(0);
#endif
}

PlanGridExportRunnerResult ExportPlanGridsCliRun::runChannels()
{
    PlanGridExportRunnerHooks hooks;
    hooks.log = [this](const QString& message) { runLog.append(message); };
    // Each finished channel goes to both the log and the console; Qt::endl flushes, so progress
    // shows while later channels are still running.
    hooks.channelFinished = [&](const PlanGridExportChannelResult& result, int done, int total) {
        const QString line = formatChannelResultLog(result, done, total);
        runLog.append(line);
        out << line << Qt::endl;
    };
    // The hook asks for cancellation once the application object is shutting down.
    hooks.cancelRequested = [] { return QCoreApplication::closingDown(); };
    return PlanGridExportRunner::run(input, hooks);
}

// Completes and writes the run log, prints the outcome and derives the exit code. `status`
// receives the matching word: ok, error or cancelled.
int ExportPlanGridsCliRun::reportResult(const PlanGridExportRunnerResult& result, QString& status)
{
    runLog.append(QStringLiteral("produced_files_begin"));
    if (result.producedFiles.isEmpty())
        runLog.append(QStringLiteral("produced_file=(none)"));
    for (const QString& file : result.producedFiles)
        runLog.append(QStringLiteral("produced_file=%1").arg(QDir::toNativeSeparators(file)));
    runLog.append(QStringLiteral("produced_files_end"));
    const QString summary = QStringLiteral("%1 succeeded, %2 failed, %3 skipped, %4 cancelled")
                                .arg(result.succeededCount)
                                .arg(result.failedCount)
                                .arg(result.skippedCount)
                                .arg(result.cancelledCount);
    runLog.append(QStringLiteral("summary=%1").arg(summary));
    // Called once the file list and summary are in the log. The result is kept, because a missing
    // log turns an otherwise complete run into exit code 2.
    const bool logWritten = writeLog();
    out << QStringLiteral("Grid export complete: ") << summary << Qt::endl;
    if (logWritten)
        out << QStringLiteral("Run log: ") << QDir::toNativeSeparators(logPath) << Qt::endl;

    // Every channel asked for that left no grid is named, so a partial run cannot pass unnoticed.
    QStringList notWritten;
    // Success alone is not enough: a channel that was skipped or has no output path is listed too.
    for (const PlanGridExportChannelResult& channel : result.channels)
        if (!channel.succeeded || channel.skipped || channel.outputPath.isEmpty())
            notWritten.append(channel.channel);
    if (!notWritten.isEmpty())
        err << QStringLiteral("No grid was written for %1 of %2 channel(s): %3")
                   .arg(notWritten.size())
                   .arg(request.selectedChannels.size())
                   .arg(notWritten.join(QStringLiteral(", ")))
            << Qt::endl;
    // Tested before completeness, since a cancelled run normally lacks grids as well. It returns 2
    // if a channel had already failed, otherwise 3.
    if (result.cancelled) {
        status = QStringLiteral("cancelled");
        return result.failedCount > 0 ? 2 : 3;
    }
    // Exit 0 only when every channel asked for has its grid, and the log is written.
    if (!notWritten.isEmpty() || result.channels.size() != request.selectedChannels.size()
        || result.producedFiles.isEmpty() || !logWritten) {
        // The size comparison catches channels that have no result at all: with five asked for and
        // four good results, `notWritten` is empty and the run still ends with 2.
        status = QStringLiteral("error");
        return 2;
    }
    status = QStringLiteral("ok");
    return 0;
}

}  // namespace

int runExportPlanGridsCli(const CommandLineOptions& options, LoadedCliArchiveContext& context)
{
    // Done before the run object exists, because its constructor opens the streams on stdout and
    // stderr.
    attachCliConsole();
    ExportPlanGridsCliRun run(options, context);
    return run.run();
}
