/*
 * Exports plan map channels as grids and flight paths as GeoPackage or MapInfo TAB files. For
 * grids, a worker first reads the project's channels, extents and spacings to fill the grid
 * dialog; each request from that dialog then becomes one job, which gathers samples, checks the
 * selection, settles overwrites, size and EPSG code, and grids the queued channels on a worker.
 * The job keeps a run log and a list of produced files, and gives the dialog one status row per
 * channel. Dialogs and status rows belong to the GUI thread, so the worker posts its updates
 * there. Flight paths take a shorter route that asks for a file and a coordinate reference and
 * exports directly on the calling thread.
 */
#include "mainwindow/commands/PlanGridExportCommands.h"

#include "core/DataModel.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "import/EpsgCode.h"
#include "mainwindow/commands/BackgroundExport.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/CoordinateReferencePrompt.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "processing/LineCatalog.h"
#include "processing/PlanFields.h"
#include "processing/PlanGridArchive.h"
#include "processing/PlanGridExportRunner.h"
#include "settings/AppSettings.h"
#include "settings/Scope.h"
#include "settings/SettingsIO.h"
#include "ui/common/widgets/InformationBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace mainwindow {

namespace {

using ChannelStatus = ui::GridExportDialog::ChannelProcessStatus;
using namespace processing::plangrid;

// Both limits count the cells of one grid, nx times ny, whatever the number of channels. Above
// this one the job refuses to run; above the next it asks first. Both tests are strict, so a grid
// of 5000 by 5000, exactly 25000000 cells, passes without a question.
constexpr qint64 kMaxGridCells = 120000000;
constexpr qint64 kSlowGridCells = 25000000;

// The job's run log: lines stamped with the local time as they are appended.
class PlanGridExportLog {
public:
    // The lock is needed because the runner's hooks append from the worker while the job's own
    // steps append from the GUI thread.
    void append(const QString& message)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_lines << QStringLiteral("[%1] %2").arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), message);
    }
    // Returns a copy taken under the lock, so the caller can write it out while other lines are
    // still being appended.
    QStringList lines() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Lists the paths between a begin and an end marker, with a "(none)" entry when there are none, so
// the block is never empty. The list's mutex is held while append takes the log's own; code that
// took the two in the opposite order could deadlock.
void writeProducedFilesBlock(PlanGridExportLog& log, std::mutex& producedMutex, const QStringList& produced,
                             const QString& summary)
{
    if (!summary.isEmpty())
        log.append(summary);
    log.append(QStringLiteral("produced_files_begin"));
    {
        const std::lock_guard<std::mutex> lock(producedMutex);
        if (produced.isEmpty())
            log.append(QStringLiteral("produced_file=(none)"));
        for (const QString& path : produced)
            log.append(QStringLiteral("produced_file=%1").arg(QDir::toNativeSeparators(path)));
    }
    log.append(QStringLiteral("produced_files_end"));
}

// Gives each selected channel the same message and result, for outcomes that concern the whole
// request and not a single channel.
QList<ChannelStatus> fillChannelStatuses(const exporting::GridExportRequest& request, const QString& message,
                                         bool success)
{
    QList<ChannelStatus> rows;
    rows.reserve(request.selectedChannels.size());
    for (const QString& channel : request.selectedChannels)
        rows.append({channel, success, message});
    return rows;
}

// The digitised surfaces as they are now, read on the GUI thread that owns the service.
QList<core::digitising::SurfaceDescriptor> surfacesOf(const core::digitising::DigitisingService* digitising)
{
    // A null service gives an empty list, so callers need no check of their own. The worker
    // receives these descriptors and has no need of the service itself.
    return digitising ? digitising->surfaceDescriptors() : QList<core::digitising::SurfaceDescriptor>();
}

// A progress window without Cancel over its parent while project-wide reading runs on a worker.
void showReadingProgress(QProgressDialog& progress, const QString& title)
{
    // A null button removes Cancel. The two reading tasks shown this way ignore the cancel flag
    // they are handed, so a button would have no effect.
    progress.setCancelButton(nullptr);
    showExportProgress(progress, title);
    progress.setWindowModality(Qt::ApplicationModal);
}

// Whether a widget is hidden, readable from any thread: closing the grid dialog while the job
// runs cancels it.
class HiddenFlag : public QObject {
public:
    // The starting value comes from the widget's present state, since the filter only hears later
    // changes. Build it on the widget's own thread: Qt requires an event filter and the object it
    // watches to share one.
    explicit HiddenFlag(QWidget* watched) : m_hidden(!watched->isVisible()) { watched->installEventFilter(this); }
    bool hidden() const { return m_hidden.load(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only notes the event and passes it on, so the watched dialog still shows and hides as
        // usual.
        if (event->type() == QEvent::Hide || event->type() == QEvent::Show)
            m_hidden.store(event->type() == QEvent::Hide);
        return QObject::eventFilter(watched, event);
    }

private:
    // Stored by the GUI thread in the event filter and loaded by the worker each time it asks
    // whether to stop.
    std::atomic_bool m_hidden;
};

// What one "Process" reads of every station before it asks anything: the samples, and the ones
// inside the request's lines and region.
struct GatheredSamples {
    // The footprint stays empty when the selection or the region is unusable, so those two have to
    // be checked before its sample count means anything.
    PlanMapSampleSet samples;
    QSet<int> lines;
    QString selectionError;
    GridRegion region;
    PlanGridExportRunnerInput footprint;
};

// Runs on the worker and shows no dialogs: a bad selection travels back as text in the result, for
// the job to report on the GUI thread.
GatheredSamples gatherSamples(const core::ProjectDataset& dataset,
                              const QList<core::digitising::SurfaceDescriptor>& surfaces,
                              const QList<processing::LineCatalogEntry>& catalog,
                              const exporting::GridExportRequest& request, const ExportProgress& progress)
{
    GatheredSamples out;
    // Turns the reader's count into a percentage for a bar of 0 to 100: 30 of 120 gives 25. The
    // product is formed in 64 bits because done times 100 overflows a 32-bit int beyond about 21
    // million, and a total of zero reports 0 instead of dividing by it.
    out.samples = collectPlanMapSamplesWithProgress(dataset, surfaces, [&](int done, int total, const QString& message) {
        progress(message, total > 0 ? int(qint64(done) * 100 / total) : 0);
    });
    out.lines = resolveLineSelection(catalog, request.lineSelection, &out.selectionError);
    // With separate cell sizes the finer one defines the region: 25 by 100 gives 25.
    const double cell = request.directionalGridding ? std::min(request.cellSizeX, request.cellSizeY) : request.cellSize;
    out.region = computeGridRegion(request.region, cell);
    // Samples are picked only when all three inputs are usable. Otherwise the footprint is left
    // empty, and run() stops on the selection or the region before it counts samples.
    if (out.selectionError.isEmpty() && !out.lines.isEmpty() && isValidGridRegion(out.region))
        selectFootprintSamples(out.samples, out.lines, out.region, out.footprint);
    return out;
}

// Everything one "Process" of the grid dialog runs, from the request to the status rows.
class PlanGridExportJob {
public:
    // The context, catalogue and runner are held by reference and the dialog by raw pointer, so
    // all four must outlive the job. Each request gets a new job, which is why the log and the
    // list of produced files need no resetting.
    PlanGridExportJob(CommandContext& context, const QList<processing::LineCatalogEntry>& catalog,
                      ui::GridExportDialog* dialog, const PlanGridExportCommands::Runner& runner)
        : m_context(context)
        , m_catalog(catalog)
        , m_dialog(dialog)
        , m_runner(runner)
    {
    }

    QList<ChannelStatus> run(const exporting::GridExportRequest& request);

private:
    QWidget* window() const { return m_context.dialogParent(); }
    QList<ChannelStatus> stop(const exporting::GridExportRequest& request, const QString& logLine,
                              const QString& boxText, const QString& shortMessage);
    bool writeLog();
    GatheredSamples gatherInBackground(const std::shared_ptr<const core::ProjectDataset>& dataset,
                                       const core::digitising::DigitisingService* digitising,
                                       const exporting::GridExportRequest& request,
                                       std::optional<perf::ScopedTimer>& starting);
    QStringList chooseOverwrites(const exporting::GridExportRequest& request, QList<ChannelStatus>& skipRows);
    QList<ChannelStatus> finishNothingQueued(const QList<ChannelStatus>& skipRows, const QString& outputFolder);
    // An empty optional means the run may go on; a value holds the rows that run() must return at
    // once. resolveEpsg follows the same convention.
    std::optional<QList<ChannelStatus>> checkGridSize(const exporting::GridExportRequest& request,
                                                      const GridRegion& region, int queuedCount);
    std::optional<QList<ChannelStatus>> resolveEpsg(const exporting::GridExportRequest& request, QString& crs,
                                                    int& epsg);
    void writeRequestArchive(const exporting::GridExportRequest& request, const QString& crs,
                             const QString& outputFolder, const QString& stamp);
    // Inside the class this name hides the free function showExportProgress, which takes a title
    // and serves the reading windows.
    void showExportProgress(QProgressDialog& progress, int total);
    PlanGridExportRunnerResult runChannels(const PlanGridExportRunnerInput& input, QProgressDialog& progress,
                                           QList<ChannelStatus>& finishedRows);
    void reportResult(const PlanGridExportRunnerResult& result, int total, const QString& outputFolder);

    CommandContext& m_context;
    const QList<processing::LineCatalogEntry>& m_catalog;
    ui::GridExportDialog* m_dialog;
    const PlanGridExportCommands::Runner& m_runner;
    PlanGridExportLog m_log;
    // Guards the list below; writeProducedFilesBlock receives both and takes the lock itself.
    std::mutex m_producedMutex;
    QStringList m_produced;
    // Empty until run() has worked out the output folder and stamp, so writeLog must not be called
    // earlier.
    QString m_logPath;
};

// Hands over all lines gathered so far. Only reportResult looks at the returned success; the early
// exits ignore it and return their rows regardless.
bool PlanGridExportJob::writeLog()
{
    return writeRunLogFile(m_logPath, m_log.lines());
}

// The log is saved before the box opens, so it does not wait for the user to close it. An empty
// box text means no box, as when the user has just declined a question and needs no second
// message. The rows returned cover all selected channels, including any already set aside in
// chooseOverwrites.
QList<ChannelStatus> PlanGridExportJob::stop(const exporting::GridExportRequest& request, const QString& logLine,
                                             const QString& boxText, const QString& shortMessage)
{
    m_log.append(logLine);
    writeLog();
    if (!boxText.isEmpty())
        QMessageBox::warning(window(), QObject::tr("Export Grids"), boxText);
    return fillChannelStatuses(request, shortMessage, false);
}

// The order matters: the log path is set before the first step that can write the log, the
// selection is checked before the user is asked about files, and the size and sample checks come
// before the coordinate reference prompt. Nothing is gridded until all of them have passed.
QList<ChannelStatus> PlanGridExportJob::run(const exporting::GridExportRequest& request)
{
    // Times the span from the request to the first progress window. It is handed by reference to
    // gatherInBackground, which ends it there; without a dataset it ends with the early return.
    std::optional<perf::ScopedTimer> starting(std::in_place, QStringLiteral("ui.planGrids.processStart"), QString());
    core::DataModel* model = m_context.dataModel();
    // The snapshot stays alive until the runner returns, whatever loads meanwhile.
    const std::shared_ptr<const core::ProjectDataset> dataset = model ? model->sharedDataset() : nullptr;
    if (!dataset)
        return fillChannelStatuses(request, QObject::tr("Load a project before exporting grids."), false);
    const core::digitising::DigitisingService* digitising = m_context.digitising().service();

    GatheredSamples gathered = gatherInBackground(dataset, digitising, request, starting);
    const PlanMapSampleSet& samples = gathered.samples;

    const QString outputFolder = QFileInfo(request.baseOutput).absolutePath();
    // One stamp names both the run log and the request archive, so the two files of a run can be
    // matched. The current local time, twelve digits long, is only the candidate;
    // freePlanGridStamp settles the final one for this folder.
    const QString stamp =
        freePlanGridStamp(outputFolder, QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmss")));
    // Has to come before any call to stop(), which writes the log to this path.
    m_logPath = QDir(outputFolder).filePath(planGridLogFileName(stamp));
    for (const QString& line : planGridRunLogBegin(request))
        m_log.append(line);

    const QString& selectionError = gathered.selectionError;
    // Tested ahead of the overwrite questions, so nobody is asked about the files of a run that
    // cannot start.
    if (!selectionError.isEmpty() || gathered.lines.isEmpty()) {
        return stop(request, QStringLiteral("ERROR %1").arg(selectionError), selectionError,
                    QObject::tr("Invalid line selection"));
    }

    QList<ChannelStatus> skipRows;
    const QStringList queued = chooseOverwrites(request, skipRows);
    // Reached when the user kept all the existing files, and also when the request selected no
    // channel.
    if (queued.isEmpty())
        return finishNothingQueued(skipRows, outputFolder);

    const GridRegion region = gathered.region;
    if (std::optional<QList<ChannelStatus>> stopped = checkGridSize(request, region, int(queued.size())))
        return *stopped;

    // Moves the footprint alone. The samples member of the same struct stays in place, because the
    // reference taken above is passed on to the runner further down.
    PlanGridExportRunnerInput input = std::move(gathered.footprint);
    // Fewer than three points cannot span a surface, so two samples or none end the run here,
    // before any coordinate reference prompt.
    if (input.sampleIndices.size() < 3) {
        return stop(request,
                    QStringLiteral("ERROR insufficient samples in region count=%1").arg(input.sampleIndices.size()),
                    QObject::tr("Insufficient samples remain inside the selected extent."),
                    QObject::tr("Insufficient samples in region"));
    }

    QString crs;
    int epsg = 0;
    if (std::optional<QList<ChannelStatus>> stopped = resolveEpsg(request, crs, epsg))
        return *stopped;
    // Written before gridding starts, so a run that is cancelled or fails still leaves a record of
    // what was requested.
    writeRequestArchive(request, crs, outputFolder, stamp);

    const int total = int(queued.size());
    QProgressDialog progress(QObject::tr("Exporting grids…"), QObject::tr("Cancel"), 0, total, m_dialog);
    showExportProgress(progress, total);
    // Clears the taskbar progress on leaving run() by whatever route. That happens after
    // reportResult has returned, so the taskbar keeps its progress while the closing message is
    // open.
    struct TaskbarClear {
        CommandContext& context;
        ~TaskbarClear() { context.clearTaskbarProgress(); }
    } taskbarClear{m_context};

    // The input carries plain pointers to the dataset and samples, both kept alive by locals of
    // this function. That holds because runChannels returns only when the worker is done.
    input.dataset = dataset.get();
    input.digitising = digitising;
    input.samples = &samples;
    input.request = request;
    input.region = region;
    input.channels = queued;
    input.epsg = epsg;

    QList<ChannelStatus> finishedRows;
    const PlanGridExportRunnerResult result = runChannels(input, progress, finishedRows);
    reportResult(result, total, outputFolder);
    // Declined channels come first, then the finished ones in the order they were reported.
    return skipRows + finishedRows;
}

// Every station is read on a worker; the window keeps turning meanwhile.
GatheredSamples PlanGridExportJob::gatherInBackground(const std::shared_ptr<const core::ProjectDataset>& dataset,
                                                      const core::digitising::DigitisingService* digitising,
                                                      const exporting::GridExportRequest& request,
                                                      std::optional<perf::ScopedTimer>& starting)
{
    QProgressDialog reading(QObject::tr("Collecting plan map points and values..."), QString(), 0, 100, m_dialog);
    showReadingProgress(reading, QObject::tr("Export Grids"));
    // Ends the start-up timing now that a window is showing, so the reading itself is not counted.
    starting.reset();
    // The surface list is built as the lambda is created, still on the GUI thread. The request is
    // copied, while the catalogue is only referred to and must stay unchanged until the worker
    // returns.
    return runExportInBackground(
        m_dialog, reading, {},
        [dataset, surfaces = surfacesOf(digitising), &catalog = m_catalog, request](const std::atomic_bool&,
                                                                                    const ExportProgress& progress) {
            return gatherSamples(*dataset, surfaces, catalog, request, progress);
        });
}

// The channels to grid: those without an output yet, and those the user lets overwrite theirs.
QStringList PlanGridExportJob::chooseOverwrites(const exporting::GridExportRequest& request,
                                                QList<ChannelStatus>& skipRows)
{
    // Starts by asking and changes at most once, to a standing answer for the remaining channels.
    // With existing files for a, b and c, No for a and then Yes to All for b skips a and queues b
    // and c, with no box for c.
    enum class Overwrite { Ask, All, None } decision = Overwrite::Ask;
    QStringList queued;
    for (const QString& channel : request.selectedChannels) {
        // The filter suffix becomes part of the file name when filtering is on, so filtered and
        // unfiltered exports of a channel are checked separately.
        const QString output = request.filterEnabled ? channelOutputPath(request.baseOutput, channel, request.filterSuffix)
                                                     : channelOutputPath(request.baseOutput, channel);
        if (!QFileInfo::exists(output)) {
            queued << channel;
            continue;
        }
        // After Yes to All this is true and after No to All it is false, in both cases without a
        // box.
        bool overwrite = decision == Overwrite::All;
        if (decision == Overwrite::Ask) {
            QMessageBox box(QMessageBox::Question, QObject::tr("Overwrite Existing Grid"),
                            QObject::tr("Output file already exists:\n%1\n\nOverwrite for this channel?")
                                .arg(QDir::toNativeSeparators(output)),
                            QMessageBox::Yes | QMessageBox::No, window());
            QPushButton* yesToAll = box.addButton(QObject::tr("Yes to All"), QMessageBox::AcceptRole);
            QPushButton* noToAll = box.addButton(QObject::tr("No to All"), QMessageBox::RejectRole);
            box.exec();
            if (box.clickedButton() == yesToAll) {
                decision = Overwrite::All;
                overwrite = true;
            } else if (box.clickedButton() == noToAll) {
                decision = Overwrite::None;
            } else {
                overwrite = box.clickedButton() == box.button(QMessageBox::Yes);
            }
        }
        if (overwrite) {
            queued << channel;
            m_log.append(QStringLiteral("QUEUE channel=%1 output=%2").arg(channel, QDir::toNativeSeparators(output)));
        } else {
            // A declined channel gets its row here because it never reaches the runner, which
            // reports only on queued channels.
            skipRows.append({channel, false, QObject::tr("Skipped (file exists)")});
            m_log.append(QStringLiteral("SKIP channel=%1 reason=file exists output=%2")
                             .arg(channel, QDir::toNativeSeparators(output)));
        }
    }
    return queued;
}

// Ends a run in which nothing was left to grid. The log still receives its summary and an empty
// produced files block, so it has the same closing part as a full run.
QList<ChannelStatus> PlanGridExportJob::finishNothingQueued(const QList<ChannelStatus>& skipRows,
                                                            const QString& outputFolder)
{
    const int skipped = int(skipRows.size());
    ui::showInformationWithExplorerButton(
        window(), QObject::tr("Export Grids"),
        QObject::tr("Grid export complete. Succeeded: 0, Failed: 0, Skipped: %1").arg(skipped), outputFolder);
    m_context.showStatus(QObject::tr("Grid export complete: 0 succeeded, 0 failed, %1 skipped").arg(skipped), 7000);
    writeProducedFilesBlock(m_log, m_producedMutex, m_produced,
                            QStringLiteral("summary=0 succeeded, 0 failed, %1 skipped").arg(skipped));
    writeLog();
    return skipRows;
}

// A region the grids cannot be made for, or too large to go on without the user's word.
std::optional<QList<ChannelStatus>> PlanGridExportJob::checkGridSize(const exporting::GridExportRequest& request,
                                                                     const GridRegion& region, int queuedCount)
{
    const QString title = QObject::tr("Export Grids");
    if (!isValidGridRegion(region)) {
        return stop(request, QStringLiteral("ERROR invalid region"), QObject::tr("The selected region is invalid."),
                    QObject::tr("Invalid region"));
    }

    // Both factors are widened before multiplying: 50000 by 50000 is 2500000000, more than a
    // 32-bit int can hold.
    const qint64 cells = qint64(region.nx) * qint64(region.ny);
    // Four bytes per cell for all queued channels together, in units of 1048576 bytes. A grid of
    // 10000 by 10000 cells for six channels comes to about 2288.8 and is asked about; 5000 by 5000
    // for six comes to about 572.2 and is not.
    const double mib = double(cells) * 4.0 * double(queuedCount) / 1048576.0;
    if (mib > 2048.0) {
        const auto answer = QMessageBox::question(
            window(), title,
            QObject::tr("Estimated memory/output footprint is about %1 MB. Continue?").arg(QString::number(mib, 'f', 1)),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            return stop(request,
                        QStringLiteral("CANCEL memory confirmation declined estimated_mib=%1")
                            .arg(QString::number(mib, 'f', 1)),
                        {}, QObject::tr("Cancelled"));
        }
    }
    // A hard stop that no answer can override, unlike the questions before and after it.
    if (cells < 1 || cells > kMaxGridCells) {
        return stop(request, QStringLiteral("ERROR grid too large total_cells=%1").arg(cells),
                    QObject::tr("Selected region/cell size produces %1 cells, which exceeds safe processing limits for "
                                "mask preparation. Increase cell size or reduce region and try again.")
                        .arg(cells),
                    QObject::tr("Grid too large"));
    }
    // Asked separately from the footprint because it concerns a single grid: 30000000 cells for
    // one channel are only about 114 MB, yet still lead to this question.
    if (cells > kSlowGridCells) {
        const auto answer = QMessageBox::question(
            window(), title,
            QObject::tr("The selected region and cell size produce %1 cells per grid. This may be very slow and can "
                        "make the UI appear unresponsive. Continue?")
                .arg(cells),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            return stop(request, QStringLiteral("CANCEL large grid confirmation declined total_cells=%1").arg(cells), {},
                        QObject::tr("Cancelled (grid too large)"));
        }
    }
    return std::nullopt;
}

// Fills crs at the start but epsg only on success, so a caller may use epsg only when the result
// is empty.
std::optional<QList<ChannelStatus>> PlanGridExportJob::resolveEpsg(const exporting::GridExportRequest& request,
                                                                   QString& crs, int& epsg)
{
    crs = m_context.projectCoordinateReference().trimmed();
    bool changed = false;
    if (!promptForMissingCoordinateReference(window(), QObject::tr("Export Grids"), &crs, &changed)) {
        return stop(request, QStringLiteral("CANCEL missing coordinate reference prompt cancelled"), {},
                    QObject::tr("Cancelled"));
    }
    // Announced as soon as the prompt has changed the reference and before the code is parsed, so
    // the rest of the window hears of it even if the run stops at the next check.
    if (changed)
        m_context.coordinateReferenceChanged();
    const std::optional<int> code = qirdata::parseEpsgCode(crs);
    // Text without a code and a code of zero or below are treated alike, since the runner's input
    // needs a positive number.
    if (!code || *code <= 0) {
        return stop(request, QStringLiteral("ERROR missing EPSG from coordinate reference=%1").arg(crs),
                    QObject::tr("Unable to resolve project EPSG from coordinate reference."),
                    QObject::tr("Missing EPSG"));
    }
    epsg = *code;
    return std::nullopt;
}

void PlanGridExportJob::writeRequestArchive(const exporting::GridExportRequest& request, const QString& crs,
                                            const QString& outputFolder, const QString& stamp)
{
    const QString archivePath = QDir(outputFolder).filePath(planGridArchiveFileName(stamp));
    // A failed write only adds a warning to the log. The archive records the request and the grids
    // do not depend on it, so the run continues.
    if (writeJsonObjectFile(archivePath, writeExportPlanGridsArchive(request, crs)))
        m_log.append(QStringLiteral("export_plan_grids_archive=%1").arg(QDir::toNativeSeparators(archivePath)));
    else
        m_log.append(QStringLiteral("WARN unable to write export plan grids archive path=%1")
                         .arg(QDir::toNativeSeparators(archivePath)));
}

void PlanGridExportJob::showExportProgress(QProgressDialog& progress, int total)
{
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Left on, the next two settings would reset and hide the window whenever the bar reached its
    // maximum. The range can still grow during the run, so a full bar does not mean the run is
    // over; runChannels hides the window itself.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Without this QProgressDialog would hold back its window for a while, going by its estimate
    // of how long the work takes.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    m_context.setTaskbarProgress(0, total);
    centreOverParent(progress);
    progress.show();
}

// The runner works on a worker; what it reports reaches the window through its event loop,
// so the window never waits on a step of the run.
PlanGridExportRunnerResult PlanGridExportJob::runChannels(const PlanGridExportRunnerInput& input,
                                                          QProgressDialog& progress,
                                                          QList<ChannelStatus>& finishedRows)
{
    // Declared ahead of the run and alive until it returns, because the worker asks it through the
    // cancel hook. A dialog already hidden at this point cancels the run at the first check.
    const HiddenFlag dialogHidden(m_dialog);
    QProgressDialog* shown = &progress;
    // Called from the worker, this queues the update on the dialog's thread and returns without
    // waiting. Updates run after the hook has returned, so they must own copies of whatever the
    // hook was given.
    const auto onWindow = [this](std::function<void()> update) { QMetaObject::invokeMethod(m_dialog, std::move(update)); };
    PlanGridExportRunnerHooks hooks;
    hooks.progressByStage = true;  // the bar moves within a channel, not only between channels
    // The hook itself refers to locals of this function and is valid only until it returns. The
    // line is logged at once on the calling thread; only the label change is posted.
    hooks.log = [&, shown](const QString& message) {
        m_log.append(message);
        onWindow([shown, message] { shown->setLabelText(message); });
    };
    // The bar follows the runner's own steps, which may be finer than whole channels.
    hooks.progress = [&, shown](int done, int steps, const QString& message) {
        onWindow([this, shown, done, steps, message] {
            // Never below 1, because a range of 0 to 0 turns the bar into a busy indicator, and
            // never below done: 6 steps done of an announced 4 give a range of 6.
            const int range = std::max({1, steps, done});
            if (shown->maximum() != range)
                shown->setMaximum(range);
            shown->setValue(done);
            m_context.setTaskbarProgress(done, range);
            if (!message.isEmpty())
                shown->setLabelText(message);
        });
    };
    // The row is built here because the result is only borrowed for the call. It is appended by
    // the posted update, so the list is touched on the GUI thread alone and needs no lock.
    hooks.channelFinished = [&, shown](const PlanGridExportChannelResult& result, int done, int count) {
        m_log.append(formatChannelResultLog(result, done, count));
        const ChannelStatus row{result.channel, result.succeeded, result.status};
        onWindow([&finishedRows, shown, row, done, count] {
            finishedRows.append(row);
            shown->setLabelText(QObject::tr("Completed %1/%2").arg(done).arg(count));
        });
    };
    // The cancel hook is installed inside the worker's function because the flag it reads is
    // handed over only there. The other hooks are complete before the worker starts.
    const PlanGridExportRunnerResult result = runExportInBackground(
        m_dialog, progress, {}, [&](const std::atomic_bool& cancel, const ExportProgress&) {
            // Cancel, the program quitting or the grid dialog closed all stop the run.
            hooks.cancelRequested = [&cancel, &dialogHidden] { return cancel.load() || dialogHidden.hidden(); };
            // A runner supplied from outside takes the place of the built-in one and gets the same
            // input and hooks; an empty one selects the default.
            return m_runner ? m_runner(input, hooks) : PlanGridExportRunner::run(input, hooks);
        });

    {
        const std::lock_guard<std::mutex> lock(m_producedMutex);
        m_produced << result.producedFiles;
    }
    progress.hide();
    // Delivers the updates the worker posted last. They fill finishedRows, which run() reads next,
    // and they point at the progress window and that list, so they must not be left pending when
    // those go away.
    QCoreApplication::processEvents();
    return result;
}

void PlanGridExportJob::reportResult(const PlanGridExportRunnerResult& result, int total, const QString& outputFolder)
{
    // Worked out as the remainder: 10 queued, 7 succeeded, 1 failed and none cancelled leave 2
    // skipped. The total counts queued channels only, so files the user chose to keep are not
    // included; they appear in the returned rows.
    const int skipped =
        std::max(0, total - result.succeededCount - result.failedCount - result.cancelledCount);
    QString report = QObject::tr("Grid export complete. Succeeded: %1, Failed: %2, Skipped: %3, Cancelled: %4")
                         .arg(result.succeededCount)
                         .arg(result.failedCount)
                         .arg(skipped)
                         .arg(result.cancelledCount);
    if (result.cancelled)
        report += QObject::tr("\n\nExport cancelled before all channels completed.");
    // Counts alone leave the user to search the log for which grids are missing.
    QStringList failed;
    for (const processing::plangrid::PlanGridExportChannelResult& channel : result.channels) {
        if (channel.succeeded || channel.skipped || channel.cancelled)
            continue;
        // The details are preferred to the shorter status; if both are blank the channel is listed
        // by name alone.
        const QString why = channel.details.trimmed().isEmpty() ? channel.status.trimmed() : channel.details.trimmed();
        failed << (why.isEmpty() ? channel.channel : QStringLiteral("%1: %2").arg(channel.channel, why));
    }
    if (!failed.isEmpty())
        report += QObject::tr("\n\nFailed channels:\n%1").arg(failed.join(QLatin1Char('\n')));
    writeProducedFilesBlock(m_log, m_producedMutex, m_produced,
                            QStringLiteral("summary=%1 succeeded, %2 failed, %3 skipped, %4 cancelled")
                                .arg(result.succeededCount)
                                .arg(result.failedCount)
                                .arg(skipped)
                                .arg(result.cancelledCount));
    // Written once the summary and file list are in the log, and before the message opens, so that
    // a failure to write it can be mentioned there.
    if (!writeLog())
        report += QObject::tr("\n\nRun log not written: %1").arg(QDir::toNativeSeparators(m_logPath));
    ui::showInformationWithExplorerButton(window(), QObject::tr("Export Grids"), report, outputFolder);
    m_context.showStatus(QObject::tr("Grid export complete: %1 succeeded, %2 failed, %3 skipped, %4 cancelled")
                             .arg(result.succeededCount)
                             .arg(result.failedCount)
                             .arg(skipped)
                             .arg(result.cancelledCount),
                         7000);
}

}  // namespace

// A known extension typed by the user wins over the filter: a.gpkg stays a GeoPackage even under
// the MapInfo filter, and a.tab is a MapInfo table under either. The filter decides only for other
// names, so a plain "a" under the MapInfo filter becomes a table. Anything unrecognised under
// another filter is a GeoPackage.
std::pair<QString, exporting::FlightPathFormat> flightPathOutputFor(const QString& chosen, const QString& filter)
{
    using exporting::FlightPathFormat;
    FlightPathFormat format = FlightPathFormat::GeoPackage;
    if (chosen.endsWith(QLatin1String(".tab"), Qt::CaseInsensitive))
        format = FlightPathFormat::MapInfoTab;
    else if (!chosen.endsWith(QLatin1String(".gpkg"), Qt::CaseInsensitive)
             && filter.contains(QLatin1String("MapInfo"), Qt::CaseInsensitive))
        format = FlightPathFormat::MapInfoTab;
    const QString suffix = exporting::flightPathFormatSuffix(format);
    QString path = chosen;
    // Appends the suffix and replaces nothing: a.txt keeps its name and gains the suffix after it,
    // while A.GPKG already matches and is left alone.
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    return {path, format};
}

PlanGridExportCommands::PlanGridExportCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_registry(registry)
{
}

QAction* PlanGridExportCommands::addPlanGridsEntry(QMenu* menu)
{
    // Enabled without a project: the command itself says that one must be loaded.
    QAction* action = m_registry.add(menu, tr("Plan Grids..."), {}, Needs::Nothing, [this] { handleExportPlanGrids(); });
    // The object name is not translated, so the action can be found by it in any interface
    // language.
    action->setObjectName(QStringLiteral("actionExportPlanGrids"));
    return action;
}

QAction* PlanGridExportCommands::addFlightPathEntry(QMenu* menu)
{
    QAction* action =
        m_registry.add(menu, tr("Flight path..."), {}, Needs::Nothing, [this] { handleExportFlightPaths(); });
    action->setObjectName(QStringLiteral("actionExportFlightPaths"));
    return action;
}

void PlanGridExportCommands::handleExportPlanGrids()
{
    const QString title = tr("Export Grids");
    core::DataModel* model = m_context.dataModel();
    const std::shared_ptr<const core::ProjectDataset> dataset = model ? model->sharedDataset() : nullptr;
    // A loaded project without lines is treated like no project, as there is nothing to read
    // extents or spacings from.
    if (!dataset || dataset->lines.isEmpty()) {
        QMessageBox::information(m_context.dialogParent(), title, tr("Load a project before exporting grids."));
        return;
    }
    // The channels, line extents and spacings come from every station: read on a worker.
    struct Catalogue {
        QList<processing::LineCatalogEntry> lines;
        QRectF area;
        PlanMapSampleSet fields;
        double spacing = 0.0;
        double cell = 0.0;
    };
    // Declared outside the block so that it outlives the reading window, which closes with the
    // block before the grid dialog is built. The dialog's processor later refers to the lines kept
    // in it.
    Catalogue read;
    {
        std::optional<perf::ScopedTimer> shown(std::in_place, QStringLiteral("ui.planGrids.readingShown"), QString());
        // A bar that counts the steps: a busy bar costs the window a long first paint.
        const QString label = tr("Reading the project's channels...");
        QProgressDialog reading(label, QString(), 0, 4, m_context.dialogParent());
        showReadingProgress(reading, title);
        shown.reset();
        // The surfaces are read and the label translated before the worker starts; its function
        // works on its own copies and on the dataset it shares.
        read = runExportInBackground(
            this, reading, {},
            [dataset, surfaces = surfacesOf(m_context.digitising().service()),
             label](const std::atomic_bool&, const ExportProgress& progress) {
                Catalogue c;
                c.lines = processing::collectLineCatalog(*dataset);
                // Needs the catalogue from the step before; the later steps each read the dataset
                // by themselves.
                c.area = processing::unitedLineBounds(c.lines);
                progress(label, 1);
                c.fields = collectPlanMapSamples(*dataset, surfaces);
                progress(label, 2);
                c.spacing = processing::estimateStationSpacing(*dataset);
                progress(label, 3);
                c.cell = processing::estimateSectionCellWidth(*dataset);
                progress(label, 4);
                return c;
            });
    }
    std::optional<perf::ScopedTimer> building(std::in_place, QStringLiteral("ui.planGrids.dialogBuilt"), QString());
    const QList<processing::LineCatalogEntry>& catalog = read.lines;
    const QRectF area = read.area;
    // A surface nobody digitised has nothing to grid. The service is the GUI thread's: asked here,
    // once the worker is done (a surface never digitised costs one failed open per line).
    dropDigitisedFieldsWithoutValues(read.fields, *dataset, m_context.digitising().service());
    const PlanMapSampleSet& fields = read.fields;
    // Fields are judged only after the empty surfaces have been dropped, so a project whose sole
    // fields were undigitised surfaces ends here too. An invalid area means no line supplied
    // usable bounds.
    if (fields.fieldNames.isEmpty() || !area.isValid()) {
        QMessageBox::information(m_context.dialogParent(), title,
                                 tr("No numeric channels with valid XY samples are available."));
        return;
    }
    const double spacing = read.spacing;
    const double cell = read.cell;

    const QString folder = m_context.projectFolder().trimmed();
    QString defaultOutput = QStringLiteral("grid_export.nc");
    if (!folder.isEmpty()) {
        // The path is cleaned first because a trailing slash would leave the file name empty. The
        // folder /data/north/ proposes /data/north/north.nc; a root folder has no name and falls
        // back to grid_export.nc inside it.
        QString name = QFileInfo(QDir::cleanPath(folder)).fileName().trimmed();
        if (name.isEmpty())
            name = QStringLiteral("grid_export");
        defaultOutput = QDir(folder).filePath(name + QStringLiteral(".nc"));
    }

    // Declared before the dialog, which is given its address, so it is destroyed after the dialog.
    settings::SettingsIO store;
    ui::GridExportDialog dialog(m_context.dialogParent());
    if (!folder.isEmpty()) {
        store.setProjectFolder(folder);
        dialog.setSettingsStore(&store, int(settings::Scope::Project), QStringLiteral("gridExport/tessaron/"));
    } else {
        // Without a project folder there is no project scope to read from or save to, so the
        // dialog gets no store.
        dialog.setSettingsStore(nullptr, int(settings::Scope::Project), QString());
    }
    dialog.setExportContext(defaultOutput, fields.fieldNames, fields.fieldKinds, area, std::nullopt, spacing, cell,
                            catalog);
    // Stops the timing before the dialog runs, so the time the user spends in it is not counted.
    building.reset();
    // Refers to the catalogue and the dialog, both locals of this function, so the processor must
    // not be called after it returns. The rows from run() go back to the dialog as its channel
    // statuses.
    dialog.execWithProcessor([this, &catalog, &dialog](const exporting::GridExportRequest& request) {
        PlanGridExportJob job(m_context, catalog, &dialog, m_runner);
        return job.run(request);
    });
}

// Unlike the grid export this runs wholly on the calling thread, with no progress window or run
// log. The dataset is held by a shared pointer, so it stays valid while the file dialog and the
// prompt are open.
void PlanGridExportCommands::handleExportFlightPaths()
{
    const QString title = tr("Export Flight Paths");
    core::DataModel* model = m_context.dataModel();
    const std::shared_ptr<const core::ProjectDataset> dataset = model ? model->sharedDataset() : nullptr;
    if (!dataset || dataset->lines.isEmpty()) {
        QMessageBox::information(m_context.dialogParent(), title, tr("Load a project before exporting flight paths."));
        return;
    }
    // The project folder comes first and the startup project's path second. With neither, the
    // start path is empty and the file dialog picks its own folder.
    QString folder = m_context.projectFolder().trimmed();
    if (folder.isEmpty())
        folder = m_context.settings().startupProjectPath().trimmed();
    const QString start = folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("flight_paths.gpkg"));
    // Works both ways: it preselects the GeoPackage filter and comes back as the one the user
    // chose, which flightPathOutputFor needs for names without a known extension.
    QString filter = tr("GeoPackage (*.gpkg)");
    const QString chosen = QFileDialog::getSaveFileName(
        m_context.dialogParent(), title, start, tr("GeoPackage (*.gpkg);;MapInfo TAB (*.tab);;All Files (*)"), &filter);
    if (chosen.isEmpty())
        return;
    const auto [path, format] = flightPathOutputFor(chosen, filter);

    QString crs = m_context.projectCoordinateReference().trimmed();
    bool changed = false;
    // Cancelling the prompt ends the export quietly, before anything is written. The reference is
    // passed on as text; no EPSG code is parsed from it here, as resolveEpsg does for grids.
    if (!promptForMissingCoordinateReference(m_context.dialogParent(), title, &crs, &changed))
        return;
    if (changed)
        m_context.coordinateReferenceChanged();

    QString error;
    QStringList warnings;
    // Failure shows the exporter's own message, or a general one if it left none. Warnings do not
    // count as failure: they are added to the success message.
    if (!exporting::exportFlightPaths(*dataset, crs, path, format, &error, &warnings)) {
        QMessageBox::critical(m_context.dialogParent(), title,
                              error.isEmpty() ? tr("Flight path export failed.") : error);
        m_context.showStatus(tr("Flight path export failed"), 6000);
        return;
    }
    QString text = tr("Flight paths exported to %1").arg(QDir::toNativeSeparators(path));
    if (!warnings.isEmpty())
        text += tr("\n\nWarnings:\n%1").arg(warnings.join(QLatin1Char('\n')));
    ui::showInformationWithExplorerButton(m_context.dialogParent(), title, text, path);
    m_context.showStatus(tr("Flight paths exported to %1").arg(path), 5000);
}

}  // namespace mainwindow
