/*
 * Runs the decay analysis from its dialog to its files. handleDecayAnalysis opens the dialog,
 * whose export signal leads to runDecayAnalysis. That takes a snapshot of the dataset, scans and
 * edits it on a worker, swaps the edited copy into the model if the revision still matches, and
 * then has the CSV files written on a worker. The worker functions see just the snapshot, the scan
 * and the options; model and widgets are left to the calling side. m_running keeps a second run
 * from starting meanwhile.
 */
#include "mainwindow/commands/DecayAnalysisCommands.h"

#include "core/DataModel.h"
#include "core/PerfLog.h"
#include "core/DataWorkPool.h"
#include "core/ProjectDataset.h"
#include "mainwindow/TemComponents.h"
#include "mainwindow/commands/AllLinesLoad.h"
#include "mainwindow/commands/BackgroundExport.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/reprocessing/DecayAnalysisCsv.h"
#include "mainwindow/reprocessing/DecayAnalysisRun.h"
#include "mainwindow/commands/ViewWindows.h"
#include "ui/common/widgets/InformationBox.h"
#include "views/profile/widgets/DecayAnalysisDialog.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScopeGuard>

#include <memory>
#include <optional>

namespace mainwindow {

namespace {

// Progress from the worker, passed on at most every 20 ms; a new phase shows at once. The label
// is only made when it is passed on.
class ThrottledProgress {
public:
    explicit ThrottledProgress(const ExportProgress& progress) : m_progress(progress) {}
    template <typename Label>
    void report(int phase, int value, const Label& label)
    {
        // The clock restarts only on a call that passes, so of reports at 0, 15 and 25 ms in one
        // phase the first and third are shown. A skipped value is dropped, not queued, so the last
        // value of a phase may not appear.
        if (m_clock.isValid() && phase == m_phase && m_clock.elapsed() < 20)
            return;
        m_clock.start();
        m_phase = phase;
        m_progress(label(), value);
    }

private:
    // Held by reference, so the callback has to outlive this object; both users create it inside
    // the worker function that received the callback.
    const ExportProgress& m_progress;
    QElapsedTimer m_clock;
    int m_phase = -1;
};

// What the worker hands back of the scan and the channel edit.
struct DecayWork {
    bool cancelled = false;
    DecayScan scan;
    // Set before the writing starts, so it is also true for a run cancelled halfway; test
    // cancelled first.
    bool channelsWritten = false;
    DecayChannelTally tally;
    // Filled only when channels are written; otherwise it stays an empty dataset that must not
    // reach the model.
    core::ProjectDataset edited;
};

// Progress values are per mille of the whole run: scan, channels, files.
constexpr int kScanEnd = 600;
// The file phase starts here whether or not channels were written, so a run without a channel
// jumps from 600 to 800.
constexpr int kChannelsEnd = 800;
constexpr int kRunEnd = 1000;

int scaled(qint64 done, qint64 total, int from, int to)
{
    // For the channels, 50 of 200 done gives 600 + 200 * 0.25 = 650. A total of 0 is raised to 1,
    // which avoids a division by zero, and the product is taken in double before it is cut to int.
    return from + int((to - from) * double(done) / double(std::max<qint64>(1, total)));
}

// The scan of the decays and, when a channel is named, the channels written into a copy of the
// lines; runs on a worker.
DecayWork scanAndApplyDecays(const core::ProjectDataset& dataset, const ui::DecayAnalysisOptions& options,
                             const QString& channel, const std::atomic_bool& cancel, const ExportProgress& report)
{
    DecayWork out;
    ThrottledProgress throttled(report);
    const int lines = int(dataset.lines.size());
    // The callback's return value carries the cancel flag into the scan, and a false result of the
    // scan is taken as a cancel. line counts from 0, hence the + 1 that lets the last line reach
    // 600.
    if (!scanDecaySeries(dataset, options, &out.scan, [&](int line) {
            throttled.report(0, scaled(line + 1, lines, 0, kScanEnd), [] {
                return QCoreApplication::translate("DecayAnalysis", "Scanning decay series...");
            });
            return !cancel;
        })) {
        out.cancelled = true;
        return out;
    }
    sortDecayRows(out.scan);
    // The sort takes no cancel flag, so it is looked at again here, before the dataset is copied
    // and edited for a run nobody wants any more.
    if (cancel) {
        out.cancelled = true;
        return out;
    }
    // Without matches or without a channel name no copy is made, and channelsWritten stays false,
    // which tells the caller to leave the model alone.
    if (out.scan.rows.empty() || channel.isEmpty())
        return out;
    // The edit goes to this copy, so a cancel halfway or a refused swap later costs nothing but
    // the copy.
    out.edited = dataset;
    out.channelsWritten = true;
    if (!applyDecayChannels(out.edited, out.scan, channel, &out.tally, [&](qint64 done, qint64 total) {
            throttled.report(1, scaled(done, total, kScanEnd, kChannelsEnd), [&] {
                return QCoreApplication::translate("DecayAnalysis", "Writing aux values... %1/%2")
                    .arg(done)
                    .arg(total);
            });
            return !cancel;
        })) {
        // edited and tally may be half filled now; the caller returns on cancelled before it reads
        // either.
        out.cancelled = true;
    }
    return out;
}

// What the summary says of the channels written.
QString decayChannelSummary(const DecayChannelTally& tally, const QString& channel, const QString& integratedChannel,
                            const QLocale& locale)
{
    QString summary;
    // The text opens with a blank line because it is appended to the scan summary. The strings go
    // into one arg call, which replaces the markers in a single pass, so a channel named "a%2" is
    // shown as it is; chained calls would fill the marker inside the name.
    summary += DecayAnalysisCommands::tr("\n\nTemporary aux channel '%1' updated in memory: %2 stations changed, %3 matched, %4 skipped "
                  "(non-scalar conflict).")
                   .arg(channel, locale.toString(tally.changed), locale.toString(tally.matchedStations),
                        locale.toString(tally.skipped));
    summary += DecayAnalysisCommands::tr("\nIntegrated aux channel '%1': %2 stations changed, %3 skipped (non-scalar conflict).")
                   .arg(integratedChannel, locale.toString(tally.integratedChanged),
                        locale.toString(tally.integratedSkipped));
    summary += DecayAnalysisCommands::tr("\nThis aux output is session-only until you explicitly export/save the archive.");
    return summary;
}

void logDecayRun(const DecayScan& scan, const ui::DecayAnalysisOptions& options, const DecayWork& work,
                 const QString& channel)
{
    // QString::number writes a decimal point in every locale, so log lines stay comparable, unlike
    // the messages formatted through QLocale.
    const auto number = [](double value) { return QString::number(value); };
    // The first arg call fills %1 to %9 and the second %10 to %13, so the values must keep the
    // order of the labels. The first nine are plain numbers and bring in no new markers. A missing
    // upper time limit is logged as -1, and a run that wrote no channel logs an empty name.
    perf::logEvent(QStringLiteral("reprocess.tem.decay_analysis"),
                   QStringLiteral("selected_components=%1 inspected_series=%2 matches=%3 min_time_ms=%4 max_time_ms=%5 "
                                  "min_abs=%6 min_run=%7 min_strong=%8 min_fraction=%9 aux_channel=%10 aux_updated=%11 "
                                  "aux_matched=%12 aux_skipped=%13")
                       .arg(QString::number(scan.selectedKeys.size()), QString::number(scan.inspected),
                            QString::number(scan.matched), number(options.minTimeMs),
                            number(options.maxTimeMs ? *options.maxTimeMs : -1.0), number(options.minAbsAmplitude),
                            QString::number(options.minConsecutiveNegative),
                            QString::number(options.minStrongNegativeSamples), number(options.minNegativeFraction))
                       .arg(work.channelsWritten ? channel : QString(), QString::number(work.tally.changed),
                            QString::number(work.tally.matchedStations), QString::number(work.tally.skipped)));
}

// The CSV files of a run, written on a worker; none when the run stopped (the user was told).
std::optional<QStringList> writeDecayCsv(QObject* receiver, CommandContext& context, QProgressDialog& progress,
                                         const std::function<void(int)>& taskbarValue, const DecayScan& scan,
                                         const ui::DecayAnalysisOptions& options, const QString& integratedChannel,
                                         const QString& summary)
{
    using Commands = DecayAnalysisCommands;
    const QString title = Commands::tr("Decay Analysis");
    // 40 rows and 2 components give a total of 43, against which the writer's done count is scaled
    // into 800 to 1000.
    const qint64 total = qint64(scan.rows.size()) + scan.selectedKeys.size() + 1;
    // The lambda borrows the scan, options and channel name by reference, so this call must not
    // return before the worker has ended.
    const DecayCsvOutcome outcome = runExportInBackground(
        receiver, progress, taskbarValue,
        [&scan, &options, &integratedChannel, total](const std::atomic_bool& cancel, const ExportProgress& report) {
            ThrottledProgress throttled(report);
            const int components = std::max(1, int(scan.selectedKeys.size()));
            return writeDecayCsvFiles(scan, options, integratedChannel, cancel, [&](qint64 done, int component) {
                // Phases 0 and 1 belong to the scan and the channels. Each component gets a phase
                // of its own from 2 on, so the step to the next component is shown even within the
                // 20 ms.
                throttled.report(2 + component, scaled(done, total, kChannelsEnd, kRunEnd), [&] {
                    return QCoreApplication::translate("DecayAnalysis", "Writing export files... %1/%2")
                        .arg(component + 1)
                        .arg(components);
                });
            });
        });
    const QString failed = QDir::toNativeSeparators(outcome.failedPath);
    switch (outcome.failure) {
    case DecayCsvOutcome::None:
        break;
    case DecayCsvOutcome::Cancelled:
        context.showStatus(Commands::tr("Decay analysis export canceled."), 5000);
        return std::nullopt;
    case DecayCsvOutcome::OpenFailed:
        // The progress dialog is application-modal and is closed before the warning opens. The
        // warning repeats the summary because any channels are already in the model at this point
        // and stay there although the file failed.
        progress.close();
        context.warn(title, Commands::tr("%1\n\nFailed to save CSV file: %2").arg(summary, failed));
        return std::nullopt;
    case DecayCsvOutcome::CommitFailed:
        progress.close();
        context.warn(title, Commands::tr("%1\n\nFailed to finalise CSV file: %2").arg(summary, failed));
        return std::nullopt;
    case DecayCsvOutcome::SidecarCommitFailed:
        progress.close();
        context.warn(title, Commands::tr("%1\n\nFailed to finalise parameter sidecar: %2").arg(summary, failed));
        return std::nullopt;
    }
    return outcome.saved;
}

// The saved files are shown, the run logged and written to the project's history.
void reportDecayFiles(CommandContext& context, const QStringList& saved, const QString& summary, const DecayScan& scan,
                      const ui::DecayAnalysisOptions& options, const DecayWork& work, const QString& channel,
                      const QLocale& locale)
{
    using Commands = DecayAnalysisCommands;
    // saved must hold at least one path, as first() is read below without a test; the caller
    // returns earlier on an empty list.
    const QString title = Commands::tr("Decay Analysis");
    QStringList native;
    for (const QString& path : saved)
        native << QDir::toNativeSeparators(path);
    // One file is shown itself; several are shown by their folder.
    const QString shown = saved.size() == 1 ? saved.first() : QFileInfo(saved.first()).absolutePath();
    ui::showInformationWithExplorerButton(
        context.dialogParent(), title,
        Commands::tr("%1\n\nSaved CSV file(s):\n%2").arg(summary, native.join(QLatin1Char('\n'))), shown);
    logDecayRun(scan, options, work, channel);
    context.showStatus(
        Commands::tr("Decay analysis complete: %1 strong-negative matches.").arg(locale.toString(scan.matched)), 7000);
    // Like the log, the history takes numbers without locale grouping, and an empty field name
    // when no channel was written.
    context.appendProjectHistory(title, Commands::tr("%1 matches; auxiliary field=%2; %3 auxiliary values updated; output=%4")
                                            .arg(QString::number(scan.matched),
                                                 work.channelsWritten ? channel : QString(),
                                                 QString::number(work.tally.changed),
                                                 saved.join(QStringLiteral("; "))));
}

}  // namespace

DecayAnalysisCommands::DecayAnalysisCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void DecayAnalysisCommands::addEntry(QMenu* processing)
{
    m_registry.add(processing, tr("Decay Analysis..."), {}, Needs::Project | Needs::Lines,
                   [this] { handleDecayAnalysis(); })
        ->setObjectName(QStringLiteral("actionDecayAnalysis"));
}

void DecayAnalysisCommands::inform(const QString& text)
{
    QMessageBox box(QMessageBox::Information, tr("Decay Analysis"), text, QMessageBox::Ok, m_context.dialogParent());
    m_context.runDialog(box);
}

void DecayAnalysisCommands::handleDecayAnalysis()
{
    core::DataModel* model = m_context.dataModel();
    // runDecayAnalysis keeps m_running set while its own dialogs and progress are open, so a menu
    // trigger arriving then is dropped.
    if (!model || m_running)
        return;
    if (model->dataset().lines.isEmpty()) {
        inform(tr("No project data is loaded."));
        return;
    }
    // The component list counts every line, not only those read so far.
    if (loadEveryLine(m_context, tr("Decay Analysis"), tr("Preparing data for decay analysis..."), true)
        != AllLinesLoad::Loaded)
        return;
    const QList<TemComponentSummary> summaries = collectTemComponents(model->dataset());
    if (summaries.isEmpty()) {
        inform(tr("No TEM components were found."));
        return;
    }
    QList<ui::DecayAnalysisComponentRow> rows;
    for (const TemComponentSummary& summary : summaries)
        rows.append({summary.key, summary.label, summary.lineCount, summary.stationCount, summary.seriesCount});
    auto* dialog = new ui::DecayAnalysisDialog(rows, m_context.dialogParent(), ui::DecayAnalysisDialog::Run,
                                               m_context.projectFolder());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The profile view is asked for at each preview change instead of being captured, since it may
    // be absent or replaced while the dialog stays open.
    connect(dialog, &ui::DecayAnalysisDialog::previewChanged, this, [this] {
        if (ProfileView* profile = m_context.profileView())
            profile->handleDecayAnalysisPreviewChanged();
    });
    // The dialog deletes itself on close, which turns this pointer null; the handler tests it
    // before starting a run.
    const QPointer<ui::DecayAnalysisDialog> guarded(dialog);
    connect(dialog, &ui::DecayAnalysisDialog::exportRequested, this, [this, guarded] {
        if (guarded)
            runDecayAnalysis(guarded);
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void DecayAnalysisCommands::runDecayAnalysis(ui::DecayAnalysisDialog* dialog)
{
    core::DataModel* model = m_context.dataModel();
    if (!model || !dialog || m_running)
        return;
    m_running = true;
    // A shared_ptr runs its deleter even for a null pointer, so the flag is cleared on every
    // return below. A unique_ptr would skip the deleter here and leave the command blocked.
    const std::shared_ptr<void> running(nullptr, [this](void*) { m_running = false; });
    const QString title = tr("Decay Analysis");
    const QString cancelledText = tr("Decay analysis export canceled.");
    const std::optional<ui::DecayAnalysisOptions> chosen = ui::runDecayAnalysisDialog(*dialog);
    if (!chosen || chosen->selectedComponentKeys.isEmpty())
        return;
    ui::DecayAnalysisOptions options = *chosen;
    // Trimming comes before the tests, so a path of blanks is refused like an empty one, and a
    // channel name of blanks writes no channel.
    options.auxChannelName = options.auxChannelName.trimmed();
    options.csvOutputPath = options.csvOutputPath.trimmed();
    if (options.exportCsv && options.csvOutputPath.isEmpty()) {
        m_context.warn(title, tr("Choose a CSV file path or disable CSV export."));
        return;
    }
    if (model->dataset().lines.isEmpty()) {
        inform(tr("No TEM data is available."));
        return;
    }

    // Every line in memory first: a line not yet read would otherwise go unscanned.
    switch (loadEveryLine(m_context, title, tr("Preparing data for decay analysis..."), true)) {
    // Only a full load goes on; the lines are then taken from the model again below, because
    // loading may have changed them.
    case AllLinesLoad::Loaded:
        break;
    case AllLinesLoad::Cancelled:
        m_context.showStatus(cancelledText, 5000);
        return;
    case AllLinesLoad::Failed:
        return;
    }
    // The revision is read together with the snapshot and before the question below, so a change
    // of the project during the question or the scan makes the later swap fail instead of being
    // overwritten.
    const quint64 revision = model->datasetRevision();
    core::ProjectDataset dataset = model->dataset();
    if (dataset.lines.isEmpty()) {
        inform(tr("No TEM data is available."));
        return;
    }
    // An empty name is how the worker learns that no channel is to be written; it covers both the
    // option being off and a blank name.
    const QString channel = options.writeToAuxChannel ? options.auxChannelName : QString();
    // Values another source wrote under that name are not replaced without asking.
    if (const qint64 existing = countDecayChannelOverwrites(dataset, channel); existing > 0) {
        const QString question = tr("Write decay flags to aux channel: %1\nExisting values to overwrite: %2\n\nContinue?")
                                     .arg(channel, QLocale().toString(existing));
        QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No,
                        m_context.dialogParent());
        // Enter therefore keeps the existing values; closing the box in any way other than Yes
        // ends the run with nothing changed.
        box.setDefaultButton(QMessageBox::No);
        if (m_context.runDialog(box) != QMessageBox::Yes)
            return;
    }

    QProgressDialog progress(tr("Scanning decay series..."), tr("Cancel"), 0, kRunEnd, m_context.dialogParent());
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    // By default the dialog would reset and hide itself on reaching its maximum of 1000. With both
    // switched off it stays until close is called, which the branches below do before they show a
    // message.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    // The same null shared_ptr device as above: the taskbar is cleared on every way out, cancel
    // and failure included.
    const std::shared_ptr<void> taskbar(nullptr, [this](void*) { m_context.clearTaskbarProgress(); });
    const auto taskbarValue = [this](int value) { m_context.setTaskbarProgress(value, kRunEnd); };

    DecayWork work = runExportInBackground(
        this, progress, taskbarValue,
        [&dataset, &options, &channel](const std::atomic_bool& cancel, const ExportProgress& report) {
            return scanAndApplyDecays(dataset, options, channel, cancel, report);
        });
    // The old copy of the lines and the scan's rows are freed on a worker, whichever way this ends.
    const auto releaseCopies = qScopeGuard([&] {
        core::releaseOnDataWorker(std::move(dataset));
        core::releaseOnDataWorker(std::move(work));
    });
    // The dialog is asked as well, because Cancel may be pressed after the worker last looked at
    // its flag. The model has not been touched yet, so stopping here needs no undo.
    if (work.cancelled || progress.wasCanceled()) {
        m_context.showStatus(cancelledText, 5000);
        return;
    }

    const QLocale locale;
    const DecayScan& scan = work.scan;
    // No matches means that no channel was written, and the CSV step is left out even when it was
    // asked for.
    if (scan.rows.empty()) {
        progress.close();
        inform(decaySummaryLines(scan, options, locale));
        m_context.showStatus(tr("Decay analysis: no strong-negative stations matched."), 5000);
        return;
    }

    QString summary = decaySummaryText(scan, options, locale);
    QString integratedChannel;
    if (work.channelsWritten) {
        progress.setLabelText(tr("Applying aux updates to dataset..."));
        progress.setValue(kChannelsEnd);
        // The swap succeeds only if the model still has the revision of the snapshot. On refusal
        // the run ends before the CSV step, so no file describes channels that the project does
        // not hold.
        if (!model->replaceDatasetIfRevision(revision, work.edited)) {
            progress.close();
            m_context.warn(title, tr("The project changed while %1 was running; nothing was changed.").arg(title));
            return;
        }
        progress.setLabelText(tr("Refreshing visible data..."));
        // The names are refreshed only after the swap, once the model holds the new channels.
        m_context.refreshAuxChannelNames();
        integratedChannel = decayIntegratedChannelName(channel);
        summary += decayChannelSummary(work.tally, channel, integratedChannel, locale);
    }

    QStringList saved;
    // The files come after the model update, so a cancel or failure while writing them leaves the
    // channels in place. integratedChannel is still empty when no channel was written.
    if (options.exportCsv) {
        const std::optional<QStringList> written =
            writeDecayCsv(this, m_context, progress, taskbarValue, scan, options, integratedChannel, summary);
        if (!written)
            return;
        saved = *written;
    }

    progress.setValue(kRunEnd);
    progress.close();
    // Without saved files only the summary is shown; the log entry and the project history belong
    // to runs that produced files.
    if (saved.isEmpty()) {
        inform(summary);
        return;
    }
    reportDecayFiles(m_context, saved, summary, scan, options, work, channel, locale);
}

}  // namespace mainwindow
