/*
 * Writes the installed dataset back into its archive on a pool thread while the calling thread
 * keeps a progress dialog responsive, then reads the manifest back and hands it to the context.
 * The order is fixed: check that writing is possible, set up the progress, export, reload the
 * manifest, report. The export thread and the dialog share a line counter and an error text, and
 * the text is read after the export has finished. What differs between the forms is decided by
 * three flags, used in the reporting lambdas and in the closing branches.
 */
#include "mainwindow/commands/ReprocessPersist.h"

#include "core/DataModel.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "mainwindow/archive_export/ArchiveExportWriter.h"
#include "mainwindow/commands/CommandContext.h"
#include "mainwindow/reprocessing/ManifestReload.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace mainwindow {

namespace {

// Holds the caller until the future finishes but serves events in between, so other slots can run
// during the wait. An empty poll is allowed; the manifest reload passes one.
template <typename T>
void waitServingEvents(const QFuture<T>& future, const std::function<void()>& poll)
{
    while (!future.isFinished()) {
        if (poll)
            poll();
        // Serves events for at most 50 ms and returns early when none are pending; the short sleep
        // below then keeps the loop from taking a whole processor core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!future.isFinished())
            QThread::msleep(2);
    }
}

}  // namespace

bool reprocessedDatasetWritable(CommandContext& context)
{
    // A folder name made of blanks alone counts as no folder.
    const core::DataModel* model = context.dataModel();
    return model && model->hasManifest() && !context.loadedProjectFolder().trimmed().isEmpty();
}

bool persistReprocessedDataset(CommandContext& context, QProgressDialog& progress, const PersistRequest& request,
                               QString* outcome)
{
    core::DataModel* model = context.dataModel();
    // The archive the lines were read from: a selected subproject's, not the parent folder the
    // settings stay on.
    const QString folder = context.loadedProjectFolder().trimmed();
    // TemData has no flag of its own: it is the case where all three are false, so it takes the
    // last alternative of each choice below.
    const bool times = request.form == PersistForm::TemTimes;
    const bool stations = request.form == PersistForm::Stations;
    const bool quiet = request.form == PersistForm::GridSample;
    // Reports one outcome. GridSample stops after the status line, so the history entry and box
    // text passed for it are dropped. TemTimes writes its history after the box has been run and
    // even when the entry is empty; the other forms write it before the box and skip an empty one.
    const auto finish = [&](const QString& status, const QString& historyEntry, QMessageBox::Icon icon, const QString& box) {
        if (quiet) {
            progress.hide();
            if (!status.isEmpty())
                context.showStatus(status, 6000);
            return;
        }
        if (times || stations)
            progress.hide();
        if (!status.isEmpty())
            context.showStatus(status, times ? 7000 : 6000);
        if (!times && !historyEntry.isEmpty())
            context.appendProjectHistory(request.title, historyEntry);
        if (!box.isEmpty()) {
            QMessageBox message(icon, request.title, box, QMessageBox::Ok, context.dialogParent());
            context.runDialog(message);
        }
        if (times)
            context.appendProjectHistory(request.title, historyEntry);
    };
    const auto lineLabel = [times, stations](int done, int total) {
        if (stations)
            return QStringLiteral("Applying changes...");
        return (times ? QStringLiteral("Persisting archive line %1 of %2...") : QStringLiteral("Persisting line %1 of %2..."))
            .arg(done)
            .arg(total);
    };
    // A blank folder gives the first reason; a missing model or manifest gives the second.
    if (!model || !reprocessedDatasetWritable(context)) {
        const QString reason =
            folder.isEmpty()
                ? QStringLiteral("Project folder is not set; export the project archive to persist changes.")
                : QStringLiteral("Project was not opened from an archive; export the project archive to persist changes.");
        if (outcome)
            *outcome = reason;
        // TemTimes and Stations pass an empty status here, which leaves the status bar as it is;
        // the box still tells the reason.
        finish(times || stations ? QString() : request.summary,
               stations ? request.summary + QStringLiteral("; session-only")
                        : QStringLiteral("%1; session-only: %2").arg(request.summary, reason),
               QMessageBox::Information, request.unwrittenHint.arg(reason));
        return false;
    }

    const core::ProjectDataset& installed = model->dataset();
    // At least 1, so an empty dataset still gives the bar a step to move through.
    const int total = std::max(1, int(installed.lines.size()));
    progress.setCancelButton(nullptr);  // a rewrite is never cut off half-way
    progress.setValue(request.base);
    // The extra step stands for the manifest reload. With a base of 40 and 40 lines the range is 0
    // to 81: writing moves the bar from 40 to 80 and the reload takes it to 81. TemTimes keeps the
    // range its caller set.
    if (!times)
        progress.setRange(0, request.base + total + 1);
    progress.setLabelText(lineLabel(0, total));
    context.setTaskbarProgress(request.base, progress.maximum());
    if (times)
        context.showStatus(QStringLiteral("Persisting TEM time updates to project archive..."), 0);
    QCoreApplication::processEvents();

    ArchiveExportState state;
    state.projectFolder = folder;
    const core::archive::Manifest& manifest = *model->manifest();
    // The header repeats what the loaded manifest says, so a rewrite keeps the label, mapping hash
    // and import time; the separate coordinate reference below comes from the settings.
    state.manifestHeader = core::archive::ArchiveMetadata{manifest.projectLabel, manifest.coordinateReference,
                                                          manifest.mappingHash, manifest.importedAt};
    state.coordinateReference = context.settings().coordinateReference();

    auto written = std::make_shared<std::atomic<int>>(0);
    auto error = std::make_shared<QString>();
    // The lambda takes its own copies of the state, the dataset and both shared pointers, so it
    // does not reach into the model. Exceptions end here as false plus a text, so none comes out
    // of task.result().
    const QFuture<bool> task = QtConcurrent::run(QThreadPool::globalInstance(), [=, dataset = installed]() -> bool {
        try {
            return saveDatasetToArchive(state, dataset, error.get(), nullptr, QString(), std::nullopt, std::nullopt,
                                        [written](int done, int) { written->store(done, std::memory_order_relaxed); },
                                        false);
        } catch (const std::exception& e) {
            *error = QStringLiteral("Failed to export project archive: %1").arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            *error = QStringLiteral("Failed to export project archive: unexpected error");
        }
        return false;
    });
    // No real count is -1, so the first poll sets the label in any form. After that TemTimes
    // rewrites it when the count changes, the others at each poll.
    int shown = -1;
    const auto poll = [&] {
        const int done = std::clamp(written->load(std::memory_order_relaxed), 0, total);
        if (done != shown || !times) {
            shown = done;
            progress.setLabelText(lineLabel(done, total));
        }
        progress.setValue(request.base + done);
        context.setTaskbarProgress(request.base + done, progress.maximum());
    };
    waitServingEvents(task, poll);
    // Picks up lines counted between the last poll and the end of the task.
    poll();

    // Shared by a failed export and a failed reload. Stations gets neither status nor history,
    // just the warning box.
    const auto failed = [&](const QString& reason) {
        progress.setValue(request.base + total + 1);
        if (times)
            context.setTaskbarError();
        if (outcome)
            *outcome = reason.isEmpty() ? QStringLiteral("Failed to export project archive.") : reason;
        if (!times && !stations && !quiet)
            perf::logEvent(QStringLiteral("reprocess.tem.update.persist_failed"), QStringLiteral("reason=%1").arg(reason));
        finish(times ? reason : stations ? QString() : request.summary,
               stations ? QString() : QStringLiteral("%1; session-only: %2").arg(request.summary, reason),
               QMessageBox::Warning,
               QStringLiteral("%1\n\nChanges remain in memory; export the project archive manually to persist.").arg(reason));
    };
    if (!task.result()) {
        failed(*error);
        return false;
    }

    progress.setValue(request.base + total);
    progress.setLabelText(QStringLiteral("Persisting final step: Reloading manifest..."));
    QCoreApplication::processEvents();
    // The empty poll leaves label and bar still while the manifest is read; the dialog goes on
    // receiving events.
    const auto reload = QtConcurrent::run(QThreadPool::globalInstance(), [folder] { return reloadArchiveManifest(folder); });
    waitServingEvents(reload, {});
    const QPair<std::optional<core::archive::Manifest>, QString> reloaded = reload.result();
    if (!reloaded.first) {
        // Never an archive state without a manifest: the index is read anew at once.
        context.archiveRewritten(nullptr);
        failed(reloaded.second);
        return false;
    }
    // The pointer leads into a local result that ends with this function.
    context.archiveRewritten(&*reloaded.first);
    progress.setValue(request.base + total + 1);
    const QString exported = QStringLiteral("Exported project archive to %1").arg(folder);
    if (quiet) {
        finish(exported, QString(), QMessageBox::Information, QString());
        return true;
    }
    // Bypasses finish, so a written Stations run adds its history entry and shows no status.
    if (stations) {
        context.appendProjectHistory(request.title, request.summary + QStringLiteral("; saved to project archive"));
        return true;
    }
    if (!times) {
        const QString status = request.summary + QLatin1Char(' ') + exported;
        finish(status, status + QStringLiteral("; saved to project archive"), QMessageBox::Information, QString());
        return true;
    }
    finish(exported, QStringLiteral("%1; %2; saved to project archive").arg(exported, request.historyDetails),
           QMessageBox::Information, QString());
    return true;
}

}  // namespace mainwindow
