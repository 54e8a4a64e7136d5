// Plan grids of the table's numeric columns through the suite's grid dialog and runner, from the
// Export menu and from a configuration file on the command line.

#include "quorrel/widgets/QuorrelWindow.h"

#include "core/ProjectDataset.h"
#include "export/ui/GridExportDialog.h"
#include "import/EpsgCode.h"
#include "platform/ProcessMemory.h"
#include "processing/LineCatalog.h"
#include "processing/PlanFields.h"
#include "processing/PlanGridArchive.h"
#include "processing/PlanGridExportRunner.h"
#include "quorrel/PlanGridExport.h"
#include "settings/AppSettings.h"
#include "settings/Scope.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include "platform/SafeWrite.h"
#include <QScopeGuard>
#include <QTextStream>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace quorrel {

namespace {

using namespace processing::plangrid;

// The values start at 0, so choosePlanGridChannels can use -1 for "no answer that covers the
// remaining files yet".
enum Overwrite { Yes = 0, No = 1, YesToAll = 2, NoToAll = 3 };

// The region snapped outward to whole cells.
QRectF snappedBounds(const QRectF& bounds, double cell)
{
    // Normalizing first keeps left below right, so floor and ceil both push outward. With a cell
    // of 50, x from 120 to 310 becomes 100 to 350: floor(2.4) is 2 and ceil(6.2) is 7.
    const QRectF b = bounds.normalized();
    return QRectF(QPointF(std::floor(b.left() / cell) * cell, std::floor(b.top() / cell) * cell),
                  QPointF(std::ceil(b.right() / cell) * cell, std::ceil(b.bottom() / cell) * cell));
}

// One cell size has to stand for both directions in the region and memory checks. Directional
// gridding gives the smaller one, so 25 by 100 counts as 25.
double effectiveCell(const exporting::GridExportRequest& request)
{
    return request.directionalGridding ? std::min(request.cellSizeX, request.cellSizeY) : request.cellSize;
}

void printLine(const QString& text)
{
    QTextStream out(stdout);
    out << text << '\n';
    // Flushed for each line, so the output follows the run step by step even when stdout is a
    // pipe.
    out.flush();
}

QString columnName(const QStringList& headers, int column)
{
    // A role without a column is held as a negative index and gives an empty name.
    return column >= 0 && column < headers.size() ? headers.at(column) : QString();
}

// A relative base output sits beside the loaded file, or in the working folder without one.
QString absoluteBaseOutput(const QString& baseOutput, const QString& currentFile)
{
    // With "/data/a.csv" loaded, "out/g.ers" becomes "/data/out/g.ers"; an absolute path is only
    // cleaned.
    const QString base = QDir::fromNativeSeparators(baseOutput);
    const QDir anchor = currentFile.trimmed().isEmpty() ? QDir::current() : QFileInfo(currentFile).absoluteDir();
    return QDir::cleanPath(QFileInfo(base).isRelative() ? anchor.absoluteFilePath(base) : base);
}

// The refusal of a run of `channelCount` channels beyond the machine's memory; empty when it fits
// or when the region is not valid (that has its own message).
QString planGridMemoryRefusalFor(exporting::GridExportRequest request, const PlanMapSampleSet& channels,
                                 int channelCount)
{
    const double cell = effectiveCell(request);
    // An empty region means the whole extent of the samples. The request is a copy, so the
    // caller's region stays empty. The cell test comes first because snappedBounds divides by it.
    if (request.region.isEmpty() && std::isfinite(cell) && cell > 0)
        request.region = snappedBounds(channels.bounds, cell);
    const GridRegion region = computeGridRegion(request.region, cell);
    if (!isValidGridRegion(region))
        return {};
    // Memory depends on how many channels are gridded at the same time, so the worker count is
    // worked out from the same request before the region is judged.
    const int atOnce =
        PlanGridExportRunner::workerCount(QThread::idealThreadCount(), channelCount, request.workerThreads);
    // When the physical memory cannot be read, 0 is passed in its place.
    return planGridMemoryRefusal(region, atOnce, platform::readPhysicalMemoryBytes().value_or(0));
}

// Interactive runs show a progress dialog over `parent` that can cancel; others print each step.
PlanGridExportRunnerResult runPlanGridJobs(const PlanGridExportRunnerInput& input, bool interactive, QWidget* parent)
{
    // This pointer also selects the mode: the hooks below print or stay silent when it is null,
    // and update the dialog when it is set.
    std::unique_ptr<QProgressDialog> progress;
    if (interactive) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Exporting grids…"), QStringLiteral("Cancel"), 0,
                                                     int(input.channels.size()), parent);
        progress->setWindowModality(Qt::ApplicationModal);
        // The dialog must not hide or reset itself when the value reaches the maximum, since label
        // updates can still follow the last channel.
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setMinimumDuration(0);
        progress->setValue(0);
        progress->show();
    }
    // The run holds the calling thread, so events are handled here for up to 50 ms at a time.
    // Without this the dialog would not repaint and a click on Cancel would not arrive.
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); };
    // The hooks capture locals by reference and are valid only until this function returns.
    PlanGridExportRunnerHooks hooks;
    hooks.log = [&](const QString& text) {
        if (!progress) {
            printLine(text);
            return;
        }
        progress->setLabelText(text);
        pump();
    };
    hooks.progress = [&](int done, int total, const QString& text) {
        // Fine-grained progress is left out of the printed output, which gets the log lines and
        // one line for each finished channel.
        if (!progress)
            return;
        progress->setRange(0, total);
        progress->setValue(done);
        if (!text.isEmpty())
            progress->setLabelText(text);
        pump();
    };
    hooks.channelFinished = [&](const PlanGridExportChannelResult& result, int done, int total) {
        if (!progress) {
            printLine(formatChannelResultLog(result, done, total));
            return;
        }
        progress->setValue(done);
        progress->setLabelText(QStringLiteral("Completed %1/%2").arg(done).arg(total));
        pump();
    };
    // Cancelling is polled: the click only sets the dialog's flag, and the runner learns of it
    // when it next asks. Without a dialog the answer is false.
    hooks.cancelRequested = [&] { return progress && progress->wasCanceled(); };
    return PlanGridExportRunner::run(input, hooks);
}

}  // namespace

// Passes the window's table and its current column roles to the free function of the same name, so
// the roles must be set before the call.
bool QuorrelWindow::buildGridExportDataset(core::ProjectDataset& dataset, PlanMapSampleSet& channels,
                                           QString* note) const
{
    return quorrel::buildGridExportDataset(m_headers, m_rows, m_roleColumns[LineRole], m_roleColumns[XRole],
                                           m_roleColumns[YRole], m_currentFile, dataset, channels, note);
}

void QuorrelWindow::exportPlanGrids()
{
    const QString title = QStringLiteral("Export Grids");
    // Both the rows and the headers are needed, since the channels are numeric columns known by
    // their header names.
    if (m_rows.isEmpty() || m_headers.isEmpty()) {
        inform(title, QStringLiteral("Load data before exporting grids."));
        return;
    }
    core::ProjectDataset dataset;
    PlanMapSampleSet channels;
    QString note;
    if (!buildGridExportDataset(dataset, channels, &note)) {
        warn(title, note);
        return;
    }
    // From here on the note is a remark on a successful build, and the guard shows it on whichever
    // return is taken, including a cancelled dialog. A failed build has already shown it as a
    // warning above.
    const auto showNote = qScopeGuard([&] {
        if (!note.isEmpty())
            showStatus(note, 8000);
    });
    const QList<processing::LineCatalogEntry> lines = processing::collectLineCatalog(dataset);
    const QRectF area = processing::unitedLineBounds(lines);
    // The area must have both width and height, so samples along one exact east or north line are
    // refused. The negated form also refuses a NaN size.
    if (channels.fieldNames.isEmpty() || !(area.width() > 0 && area.height() > 0)) {
        inform(title, QStringLiteral("No numeric channels with at least three valid XY samples are available."));
        return;
    }
    // The suggested file takes the loaded file's folder and base name, so "a.b.csv" gives
    // "a.b.ers"; completeBaseName cuts only the last suffix.
    QString defaultOutput = QDir::current().absoluteFilePath(QStringLiteral("grid_export.ers"));
    if (!m_currentFile.trimmed().isEmpty()) {
        const QFileInfo info(m_currentFile);
        defaultOutput = info.dir().filePath(info.completeBaseName() + QStringLiteral(".ers"));
    }
    ui::GridExportDialog dialog(this);
    const QString prefix = gridExportSettingsPrefix(m_currentFile);
    // An empty prefix hands the dialog no settings store.
    dialog.setSettingsStore(prefix.isEmpty() ? nullptr : &settings::AppSettings::instance().io(),
                            int(settings::Scope::Application), prefix);
    // Stations here are row positions: a section cell measures rows, not metres, and gives no default.
    dialog.setExportContext(defaultOutput, channels.fieldNames, channels.fieldKinds, area, std::nullopt,
                            processing::estimateStationSpacing(dataset), std::numeric_limits<double>::quiet_NaN(),
                            lines);
    // Refused while the dialog is open, before any other question: the user changes the cell
    // size or the region and keeps every other choice. The output reference is asked while it is
    // open too: Escape answers that question only, and the dialog keeps its channels.
    std::optional<QString> crs;
    dialog.setAcceptCheck([&](const exporting::GridExportRequest& asked) {
        // This uses the number of channels ticked at that moment, so unticking some of them can
        // turn a refusal into an accepted run.
        const QString refusal = planGridMemoryRefusalFor(asked, channels, int(asked.selectedChannels.size()));
        if (!refusal.isEmpty()) {
            warn(title, refusal);
            return false;
        }
        crs = askOutputCoordinateReference(QStringLiteral("Grid output CRS"));
        return crs.has_value();
    });
    // The hook takes precedence over everything else. A headless window without a hook gets no
    // request, so it ends quietly at the next test and opens no dialog.
    const std::optional<exporting::GridExportRequest> request =
        m_gridDialogHook ? m_gridDialogHook(dialog) : (m_headless ? std::nullopt : dialog.execForRequest());
    if (!request)
        return;
    // A request given without the dialog's accept (a test's hook) asks here.
    if (!crs)
        crs = askOutputCoordinateReference(QStringLiteral("Grid output CRS"));
    // No value means the question was cancelled, which ends the export without a message. An empty
    // answer is a value and is refused below.
    if (!crs)
        return;
    // Grids need an EPSG code, and neither a blank reference nor local metres has one. The text is
    // compared trimmed and without regard to case.
    if (crs->trimmed().isEmpty() || crs->trimmed().compare(QLatin1String("Local metres"), Qt::CaseInsensitive) == 0) {
        warn(title, QStringLiteral("Grid export requires a valid EPSG coordinate reference."));
        return;
    }
    QString error;
    if (!runPlanGridExport(*request, *crs, dataset, channels, lines, true, &error))
        warn(title, error.isEmpty() ? QStringLiteral("Grid export failed.") : error);
}

// Shared by the dialog and the configuration file. Everything that can be refused from the request
// and the data alone is checked before the folder is created, so those refusals leave nothing on
// disk. On failure the text goes to error, which may be null, and the caller decides how to show
// it.
bool QuorrelWindow::runPlanGridExport(exporting::GridExportRequest request, const QString& coordinateReference,
                                      const core::ProjectDataset& dataset, const PlanMapSampleSet& channels,
                                      const QList<processing::LineCatalogEntry>& lines, bool interactive,
                                      QString* error)
{
    const QString title = QStringLiteral("Export Grids");
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const std::optional<int> epsg = qirdata::parseEpsgCode(coordinateReference);
    if (!epsg || *epsg <= 0)
        return fail(QStringLiteral("Unable to resolve project EPSG from coordinate reference."));
    QString selectionError;
    // The error text is tested before the empty set, so a selection that cannot be resolved
    // reports its own reason and not the general one.
    const QSet<int> selected = resolveLineSelection(lines, request.lineSelection, &selectionError);
    if (!selectionError.isEmpty())
        return fail(selectionError);
    if (selected.isEmpty())
        return fail(QStringLiteral("No lines were selected for grid export."));

    // Made absolute before the channel paths and the folder are derived from it, so that the
    // overwrite check and the folder creation do not depend on the working folder. A path from
    // exportPlanGridsFromConfig is already absolute and keeps its place.
    request.baseOutput = absoluteBaseOutput(request.baseOutput, m_currentFile);
    const double cell = effectiveCell(request);
    // Same fallback as in planGridMemoryRefusalFor. Here the region is stored in the request, so
    // the record and the runner receive the real extent.
    if (request.region.isEmpty() && std::isfinite(cell) && cell > 0)
        request.region = snappedBounds(channels.bounds, cell);
    const GridRegion region = computeGridRegion(request.region, cell);
    if (!isValidGridRegion(region))
        return fail(QStringLiteral("The selected grid region and cell size are invalid."));

    QStringList toRun;
    int userSkipped = 0;
    const QString channelError = choosePlanGridChannels(request, channels, interactive, toRun, userSkipped);
    if (!channelError.isEmpty())
        return fail(channelError);
    const QString folder = QFileInfo(request.baseOutput).absolutePath();
    if (toRun.isEmpty()) {
        // Declining every overwrite is a valid choice and ends as a success with only skips. A
        // request that named no channels has userSkipped at 0 and fails.
        if (!interactive || userSkipped == 0)
            return fail(QStringLiteral("No grid files were selected for export."));
        const QString message =
            QStringLiteral("Grid export complete. Succeeded: 0, Failed: 0, Skipped: %1").arg(userSkipped);
        informWithFolder(title, message, folder);
        showStatus(message, 7000);
        if (error)
            error->clear();
        return true;
    }

    // A run beyond the machine's memory would only end in swapping or a killed process.
    const QString tooLarge = planGridMemoryRefusalFor(request, channels, int(toRun.size()));
    // Checked again because a configuration file does not pass through the dialog's check. The
    // count is now toRun, without the channels the user declined.
    if (!tooLarge.isEmpty())
        return fail(tooLarge);

    PlanGridExportRunnerInput input;
    // Fills input.sampleIndices from the selected lines and the region. This is a stricter test
    // than the one on the whole data set: a small region or few lines can leave fewer than three
    // samples.
    selectFootprintSamples(channels, selected, region, input);
    if (input.sampleIndices.size() < 3)
        return fail(QStringLiteral("Insufficient samples remain inside the selected extent."));
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("Unable to create grid output folder: %1").arg(folder));
    // The record is written before gridding starts, so it exists even when the run later fails or
    // is cancelled, and a record that cannot be saved stops the export. A batch run writes none.
    if (interactive) {
        const QString recordError = writePlanGridRecord(request, coordinateReference, folder);
        if (!recordError.isEmpty())
            return fail(recordError);
    }

    // The input borrows dataset and channels by pointer, so both must outlive the run; the callers
    // keep them on their own stack until this function returns.
    input.dataset = &dataset;
    input.samples = &channels;
    input.request = request;
    input.region = region;
    input.channels = toRun;
    input.epsg = *epsg;
    const PlanGridExportRunnerResult result = runPlanGridJobs(input, interactive, this);
    return reportPlanGridExport(title, result, userSkipped, interactive, folder, error);
}

// Fills toRun with the channels to grid and counts the ones the user declined. An unknown channel
// stops the loop with its message, and toRun may then be partly filled, so the caller must drop it
// on error.
QString QuorrelWindow::choosePlanGridChannels(const exporting::GridExportRequest& request,
                                              const PlanMapSampleSet& channels, bool interactive, QStringList& toRun,
                                              int& userSkipped)
{
    // Holds only an answer given for all files. If A, B and C exist and the answers are No for A
    // and Yes to All for B, then C is not asked about, toRun is B and C, and userSkipped is 1.
    int decision = -1;
    for (const QString& channel : request.selectedChannels) {
        if (!channels.fieldNames.contains(channel))
            return QStringLiteral("Selected channel '%1' is not available in the loaded data.").arg(channel);
        // The filter suffix is part of the file name, so a filtered export is checked against the
        // earlier filtered grid and not the plain one.
        const QString output = request.filterEnabled ? channelOutputPath(request.baseOutput, channel, request.filterSuffix)
                                                     : channelOutputPath(request.baseOutput, channel);
        // A batch run asks nothing and keeps channels whose output already exists.
        if (interactive && QFileInfo::exists(output)) {
            int answer = decision;
            if (answer < 0) {
                answer = askOverwriteGrid(output);
                if (answer == YesToAll || answer == NoToAll)
                    decision = answer;
            }
            if (answer == No || answer == NoToAll) {
                ++userSkipped;
                continue;
            }
        }
        toRun.append(channel);
    }
    return QString();
}

int QuorrelWindow::askOverwriteGrid(const QString& output)
{
    // A headless window without a hook answers NoToAll, so existing grids are kept when nobody can
    // be asked.
    int answer = m_overwriteHook ? m_overwriteHook(output) : NoToAll;
    if (!m_overwriteHook && !m_headless) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Overwrite Existing Grid"),
                        QStringLiteral("Output file already exists:\n%1\n\nOverwrite for this channel?")
                            .arg(QDir::toNativeSeparators(output)),
                        QMessageBox::Yes | QMessageBox::No, this);
        QPushButton* yesAll = box.addButton(QStringLiteral("Yes to All"), QMessageBox::AcceptRole);
        QPushButton* noAll = box.addButton(QStringLiteral("No to All"), QMessageBox::RejectRole);
        // Escape or closing the box means No to All, so dismissing the question does not overwrite
        // this file or a later one. The final case below gives the same answer.
        box.setEscapeButton(noAll);
        box.exec();
        answer = box.clickedButton() == yesAll                          ? YesToAll
                 : box.clickedButton() == box.button(QMessageBox::Yes) ? Yes
                 : box.clickedButton() == box.button(QMessageBox::No)  ? No
                                                                        : NoToAll;
    }
    return answer;
}

QString QuorrelWindow::writePlanGridRecord(const exporting::GridExportRequest& request,
                                           const QString& coordinateReference, const QString& folder) const
{
    // A record never replaces an earlier one: a second export in the same second gets "_2".
    const QString stamp =
        freePlanGridStamp(folder, QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmss")));
    const QString recordPath = QDir(folder).filePath(planGridArchiveFileName(stamp));
    // Columns are stored by header name, not by index; a role that is not set is stored as an
    // empty name.
    const QJsonObject record = writeExportPlanGridsArchive(
        request, coordinateReference.trimmed(),
        PlanGridArchiveSource{m_currentFile, columnName(m_headers, m_roleColumns[XRole]),
                              columnName(m_headers, m_roleColumns[YRole]),
                              columnName(m_headers, m_roleColumns[LineRole])});
    platform::SafeFile file(recordPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return QStringLiteral("Unable to write grid export config: %1").arg(recordPath);
    const QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Indented);
    // A short write counts as a failure, and the record is complete only once commit succeeds. An
    // empty return value means success.
    if (file.write(json) != json.size() || !file.commit())
        return QStringLiteral("Failed to save grid export config: %1").arg(recordPath);
    return QString();
}

bool QuorrelWindow::reportPlanGridExport(const QString& title, const PlanGridExportRunnerResult& result,
                                         int userSkipped, bool interactive, const QString& folder, QString* error)
{
    // The total joins the files the user declined with the channels the runner itself skipped.
    const int skipped = result.skippedCount + userSkipped;
    // Success needs at least one finished grid and no failure or cancellation; skips do not spoil
    // it. 3 succeeded with 2 skipped is a success, while 0 succeeded with 2 skipped is not.
    if (result.succeededCount > 0 && result.failedCount == 0 && result.cancelledCount == 0) {
        if (interactive) {
            const QString message = QStringLiteral("Grid export complete. Succeeded: %1, Failed: %2, Skipped: %3")
                                        .arg(result.succeededCount)
                                        .arg(result.failedCount)
                                        .arg(skipped);
            informWithFolder(title, message, folder);
            showStatus(message, 7000);
        }
        if (error)
            error->clear();
        return true;
    }
    // Cancelled channels are reported as failed: 2 succeeded, 1 failed and 3 cancelled reads "2
    // succeeded, 4 failed".
    const QString message = QStringLiteral("Grid export finished with %1 succeeded, %2 failed, %3 skipped.")
                                .arg(result.succeededCount)
                                .arg(result.failedCount + result.cancelledCount)
                                .arg(skipped);
    if (interactive)
        informWithFolder(title, message, folder);
    if (error)
        *error = message;
    return false;
}

// Runs the export without questions on the table that is already loaded. The input file named in
// the configuration is not opened here; it is only tested for being present, so the caller must
// load the data first.
bool QuorrelWindow::exportPlanGridsFromConfig(const QString& configPath, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    GridExportConfig config;
    QString message;
    if (!readGridExportConfig(configPath, &config, &message))
        return fail(message);
    const int x = config.xColumn.isEmpty() ? -1 : int(m_headers.indexOf(config.xColumn));
    const int y = config.yColumn.isEmpty() ? -1 : int(m_headers.indexOf(config.yColumn));
    // X and Y are required, but the line column is optional: left out, it keeps the current role,
    // which may be unset. A name that is given but not found is an error.
    const int line = config.lineColumn.isEmpty() ? m_roleColumns[LineRole] : int(m_headers.indexOf(config.lineColumn));
    if (x < 0 || y < 0 || (!config.lineColumn.isEmpty() && line < 0))
        return fail(QStringLiteral("Grid export config refers to a missing X, Y, or Line column."));
    // Assigned only after all three names are resolved, so a missing column leaves the old roles
    // in place. buildGridExportDataset reads them below, and they stay changed after the export.
    m_roleColumns[LineRole] = line;
    m_roleColumns[XRole] = x;
    m_roleColumns[YRole] = y;
    if (config.inputFile.isEmpty() && m_currentFile.trimmed().isEmpty())
        return fail(QStringLiteral("Grid export config must include input_file or an input file argument."));
    if (config.coordinateReference.isEmpty())
        return fail(QStringLiteral("Grid export config must include coordinate_reference."));
    if (!qirdata::parseEpsgCode(config.coordinateReference))
        return fail(QStringLiteral("Unable to resolve an EPSG code from coordinate_reference."));
    // A relative output is resolved against the configuration file's folder, not the data file's.
    // It has to happen here, because runPlanGridExport would place it beside the loaded file.
    const QString base = QDir::fromNativeSeparators(config.request.baseOutput);
    config.request.baseOutput = QDir::cleanPath(
        QFileInfo(base).isRelative() ? QFileInfo(configPath).absoluteDir().absoluteFilePath(base) : base);

    core::ProjectDataset dataset;
    PlanMapSampleSet channels;
    if (!buildGridExportDataset(dataset, channels, &message))
        return fail(message);
    const QList<processing::LineCatalogEntry> lines = processing::collectLineCatalog(dataset);
    if (channels.fieldNames.isEmpty())
        return fail(QStringLiteral("No numeric channels with at least three valid XY samples are available."));
    return runPlanGridExport(config.request, config.coordinateReference, dataset, channels, lines, false, error);
}

}  // namespace quorrel
