/*
 * Runs two bulk edits of TEM components over the lines of the loaded project, one for gate times
 * and one for sign, signal type and units. Both take a full copy of the dataset with its revision,
 * list the components found, ask the user for changes, walk the lines under a progress dialog and
 * pass the result on to be saved. They differ in how they edit: the times command stamps a private
 * copy and swaps it in at the end, while the data command edits the model line by line and reverts
 * on failure. One running flag covers both, so neither can start while the other is in progress.
 */
#include "mainwindow/commands/TemUpdateCommands.h"

#include "core/DataModel.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "mainwindow/TemComponents.h"
#include "mainwindow/commands/AllLinesLoad.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ReprocessPersist.h"
#include "mainwindow/reprocessing/TemDataUpdate.h"
#include "mainwindow/reprocessing/TemTimesStamp.h"
#include "export/ui/UpdateTemDataDialog.h"
#include "ui/import/TemTimesDialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>

#include <memory>

namespace mainwindow {

// The context and registry are kept as references, so both must outlive this object.
TemUpdateCommands::TemUpdateCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

QAction* TemUpdateCommands::addDataEntry(QMenu* menu)
{
    // The handler behind this entry also sets signal type and units, although its name mentions
    // only the sign. The lambda holds `this`, so the object has to live as long as the action can
    // fire.
    QAction* action = m_registry.add(menu, tr("Update TEM Data..."), {}, Needs::Project | Needs::Lines,
                                     [this] { handleFlipTemComponentSign(); });
    action->setObjectName(QStringLiteral("actionUpdateTemData"));
    return action;
}

QAction* TemUpdateCommands::addTimesEntry(QMenu* menu)
{
    QAction* action = m_registry.add(menu, tr("Update TEM Times..."), {}, Needs::Project | Needs::Lines,
                                     [this] { handleUpdateTemTimes(); });
    action->setObjectName(QStringLiteral("actionUpdateTemTimes"));
    return action;
}

// Cancelling takes effect between lines: the flag is read after events are processed and before
// the next edit, so a line is never left half edited by it. The caller decides what to do with
// lines already edited, since nothing is undone here.
TemUpdateCommands::Walk TemUpdateCommands::walkLines(QProgressDialog& progress, const QString& title, int lines,
                                                     const std::function<bool(int)>& edit)
{
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // With auto close and auto reset on, the dialog would reset and hide itself on reaching its
    // maximum. The callers go on using the same dialog for the save, so both are turned off.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    m_context.setTaskbarProgress(0, progress.maximum());
    for (int i = 0; i < lines; ++i) {
        progress.setLabelText(tr("Updating line %1 of %2...").arg(i + 1).arg(lines));
        progress.setValue(i);
        m_context.setTaskbarProgress(i, progress.maximum());
        // Lets the dialog repaint and receive the click on Cancel. Other events run here too, so
        // the project can change during the walk; the callers guard against that with the
        // revision.
        QCoreApplication::processEvents();
        if (progress.wasCanceled())
            return Walk::Cancelled;
        if (!edit(i))
            return Walk::Stopped;
        progress.setValue(i + 1);
        m_context.setTaskbarProgress(i + 1, progress.maximum());
    }
    progress.setValue(lines);
    return Walk::Done;
}

void TemUpdateCommands::inform(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, m_context.dialogParent());
    m_context.runDialog(box);
}

bool TemUpdateCommands::takeWholeDataset(core::DataModel& model, const QString& title, core::ProjectDataset* dataset,
                                         quint64* revision)
{
    if (model.dataset().lines.isEmpty()) {
        inform(title, tr("No project data is loaded."));
        return false;
    }
    // The revision and the copy are read only after the load has finished, and back to back, so
    // that they describe the same state. A revision read before the load could be out of date by
    // the time the edit is applied.
    if (loadEveryLine(m_context, title, tr("Loading project lines..."), true) != AllLinesLoad::Loaded)
        return false;
    *revision = model.datasetRevision();
    *dataset = model.dataset();
    if (dataset->lines.isEmpty()) {
        inform(title, tr("No TEM data is available."));
        return false;
    }
    return true;
}

// Stamps new gate times on a copy of the dataset and installs that copy only if the model is still
// at the revision it was taken from. Until that swap, any exit simply drops the copy and the model
// stays as it was.
void TemUpdateCommands::handleUpdateTemTimes()
{
    core::DataModel* model = m_context.dataModel();
    if (!model || m_running)
        return;
    m_running = true;
    // A shared_ptr built with a deleter calls it even for a null pointer, so this clears the flag
    // on every return below. The flag is needed because dialogs and event processing can let the
    // menu entry fire again.
    const std::shared_ptr<void> running(nullptr, [this](void*) { m_running = false; });
    const QString title = tr("Update TEM Times");
    const auto inform = [&](const QString& text) { this->inform(title, text); };
    quint64 revision = 0;
    core::ProjectDataset checked;
    if (!takeWholeDataset(*model, title, &checked, &revision))
        return;
    const QList<TemComponentSummary> components = collectTemComponents(checked);
    if (components.isEmpty()) {
        inform(tr("No TEM components were found."));
        return;
    }
    QList<ui::TemTimesDialog::ComponentSummary> rows;
    for (const TemComponentSummary& c : components)
        rows.append({c.key, c.label, c.lineCount, c.stationCount, c.seriesCount, c.sampleCounts});
    ui::TemTimesDialog dialog(rows, m_context.dialogParent());
    const std::optional<ui::TemTimesUpdate> update = dialog.promptTemTimesUpdate();
    // A dismissed dialog, no chosen component or no gate centres all end the command without a
    // message.
    if (!update || update->components.isEmpty() || update->centresMs.isEmpty())
        return;

    TemTimesStamp stamp;
    stamp.centresMs = update->centresMs;
    stamp.startsMs = update->startsMs;
    stamp.endsMs = update->endsMs;
    stamp.signalType = update->signalType;
    for (const QString& key : update->components)
        stamp.keys.insert(key);
    // Labels are stored for all components, not just the chosen ones, and the key stands in where
    // a label is empty.
    for (const TemComponentSummary& c : components)
        stamp.labels.insert(c.key, c.label.isEmpty() ? c.key : c.label);

    // Checked before the first line is touched, so one mismatch rejects the whole update and no
    // component is stamped on its own.
    const QList<GateCountMismatch> mismatches = findGateCountMismatches(checked, stamp);
    if (!mismatches.isEmpty()) {
        m_context.warn(title, gateCountWarning(mismatches, int(stamp.centresMs.size())));
        return;
    }

    core::ProjectDataset working = checked;
    const int lines = int(working.lines.size());
    const bool writable = reprocessedDatasetWritable(m_context);
    // One step per line for the walk and, if the archive can be written, further steps for saving.
    // With 10 lines that makes 10 + 10 + 1 = 21, or just 10 when it is not writable.
    const int total = lines + (writable ? std::max(1, lines) + 1 : 0);
    QProgressDialog progress(tr("Updating TEM times..."), tr("Cancel"), 0, total, m_context.dialogParent());
    // Clears the taskbar progress on every way out, including the early returns and after the
    // save.
    const std::shared_ptr<void> taskbar(nullptr, [this](void*) { m_context.clearTaskbarProgress(); });
    TemTimesTally tally;
    // The callback always returns true, so anything other than Done here means the user cancelled.
    if (walkLines(progress, title, lines, [&](int i) {
            stampTemTimesOnLine(working, i, stamp, tally);
            return true;
        }) != Walk::Done) {
        m_context.showStatus(tr("TEM time update cancelled."), 4000);
        return;
    }
    if (tally.series == 0) {
        progress.hide();
        inform(tr("No matching TEM series required updating."));
        return;
    }
    // The working copy is moved in, not copied again. The swap is refused if the revision has
    // moved on since the snapshot, which would otherwise overwrite the newer data.
    if (!model->replaceDatasetIfRevision(revision, std::move(working))) {
        progress.hide();
        m_context.warn(title, tr("The project changed while %1 was running; nothing was changed.").arg(title));
        return;
    }
    perf::logEvent(QStringLiteral("reprocess.tem.times"),
                   QStringLiteral("components=%1 series=%2 lines=%3 stations=%4 gates=%5 signal_override=%6 signal_type=%7")
                       .arg(stamp.keys.size())
                       .arg(tally.series)
                       .arg(tally.lines.size())
                       .arg(tally.stations.size())
                       .arg(stamp.centresMs.size())
                       .arg(stamp.signalType != 0 ? 1 : 0)
                       .arg(temSignalTypeText(stamp.signalType)));
    const QLocale locale;
    const QString summary = tr("Updated TEM times for %1 series across %2 component(s).")
                                .arg(locale.toString(tally.series), locale.toString(qlonglong(tally.components.size())));
    m_context.showStatus(summary, 6000);

    // By now the model already holds the new times; what follows concerns writing them out. The
    // base equals the steps the walk has used, so progress carries on from there.
    PersistRequest request;
    request.title = title;
    request.base = lines;
    request.summary = summary;
    request.historyDetails = QStringLiteral("components=%1; gates=%2; %3 series, %4 lines")
                                 .arg(QStringList(tally.components.values()).join(QStringLiteral(", ")))
                                 .arg(stamp.centresMs.size())
                                 .arg(tally.series)
                                 .arg(tally.lines.size());
    request.unwrittenHint = tr("%1\n\nUse Export Project Archive to persist the updated times.");
    persistReprocessedDataset(m_context, progress, request);
}

// Turns the dialog's choices into one change per component, asks for confirmation, then edits the
// model's own lines. Unlike the times command it has no spare copy to discard, so a walk that does
// not finish must be reverted.
void TemUpdateCommands::handleFlipTemComponentSign()
{
    core::DataModel* model = m_context.dataModel();
    if (!model || m_running)
        return;
    m_running = true;
    const std::shared_ptr<void> running(nullptr, [this](void*) { m_running = false; });
    const QString title = tr("Update TEM Data");
    const auto inform = [&](const QString& text) { this->inform(title, text); };
    quint64 revision = 0;
    core::ProjectDataset inventory;
    if (!takeWholeDataset(*model, title, &inventory, &revision))
        return;
    const QList<TemDataRow> rows = collectTemDataRows(inventory);
    const int lines = int(inventory.lines.size());
    // The edit reads the model's lines; a copy held here would keep every old line alive.
    inventory = {};
    if (rows.isEmpty()) {
        inform(tr("No TEM components were found."));
        return;
    }
    QList<ui::UpdateTemDataDialog::ComponentSummary> summaries;
    for (const TemDataRow& row : rows)
        summaries.append({row.key, row.label, qint64(row.lineKeys.size()), row.seriesCount, row.sampleCount});
    ui::UpdateTemDataDialog dialog(summaries, m_context.dialogParent());
    const std::optional<QList<ui::TemDataUpdate>> updates = dialog.promptTemDataUpdates();
    if (!updates)
        return;

    QHash<QString, TemDataChange> changes;
    qint64 seriesTotal = 0;
    qint64 sampleTotal = 0;
    QSet<QString> affectedLines;
    QStringList descriptions;
    // Series and samples are summed, but lines are united as a set because components share them.
    // If one component has 2 series on lines A and B and another has 3 on B and C, the prompt
    // reports 5 series in 3 lines. Updates whose key matches no row are skipped.
    for (const ui::TemDataUpdate& update : *updates) {
        const auto row = std::find_if(rows.cbegin(), rows.cend(),
                                      [&](const TemDataRow& r) { return r.key == update.componentKey; });
        if (row == rows.cend())
            continue;
        changes.insert(row->key, {update.flipSign, update.signalType, update.units});
        seriesTotal += row->seriesCount;
        sampleTotal += row->sampleCount;
        affectedLines.unite(row->lineKeys);
        QStringList parts;
        if (update.flipSign)
            parts.append(tr("flip sign"));
        if (!update.signalType.isEmpty())
            parts.append(tr("set signal type to %1").arg(update.signalTypeLabel));
        if (!update.units.isEmpty())
            parts.append(tr("set units to %1").arg(update.units));
        descriptions.append(QStringLiteral("%1: %2").arg(row->label.isEmpty() ? row->key : row->label,
                                                         parts.join(QStringLiteral(", "))));
    }
    if (changes.isEmpty()) {
        inform(tr("No updates were selected."));
        return;
    }
    const QLocale locale;
    QMessageBox confirm(QMessageBox::Question, title,
                        tr("Apply updates to %1 components across %2 TEM series (%3 samples) in %4 lines?\n\n%5")
                            .arg(locale.toString(qlonglong(changes.size())), locale.toString(seriesTotal),
                                 locale.toString(sampleTotal), locale.toString(qlonglong(affectedLines.size())),
                                 temDataUpdateDetails(descriptions)),
                        QMessageBox::Yes | QMessageBox::No, m_context.dialogParent());
    // No is the default, so pressing Enter by reflex does not start the edit.
    confirm.setDefaultButton(QMessageBox::No);
    if (m_context.runDialog(confirm) != QMessageBox::Yes)
        return;

    QProgressDialog progress(tr("Updating TEM data..."), tr("Cancel"), 0, lines, m_context.dialogParent());
    const std::shared_ptr<void> taskbar(nullptr, [this](void*) { m_context.clearTaskbarProgress(); });
    // Each line is installed as soon as it is edited, so the heap holds one line twice at most;
    // a cancel or a model changed by anything else puts the installed lines back.
    TemDataLineEdit edit(*model, revision, changes);
    // A false from the edit stops the walk, and it is reported below as a project that changed
    // meanwhile, separately from a cancel.
    const Walk walk = walkLines(progress, title, lines, [&](int i) { return edit.apply(i); });
    if (walk != Walk::Done) {
        // The callback only moves the progress display and keeps the window responsive. Cancel is
        // not checked here, so the revert runs to its end.
        edit.revert([&](int lineIndex) {
            progress.setValue(lineIndex);
            m_context.setTaskbarProgress(lineIndex, progress.maximum());
            QCoreApplication::processEvents();
        });
        edit.announce();
        if (walk == Walk::Cancelled)
            m_context.showStatus(tr("TEM data update cancelled."), 4000);
        else
            m_context.warn(title, tr("The project changed while %1 was running; nothing was changed.").arg(title));
        return;
    }
    const TemDataTally& tally = edit.tally();
    if (tally.series == 0) {
        inform(tr("No matching TEM series required updating."));
        return;
    }
    // Announced once after the whole walk, not once per line.
    edit.announce();
    perf::logEvent(QStringLiteral("reprocess.tem.update"),
                   QStringLiteral("components=%1 series=%2 flipped_samples=%3 signal_series=%4 units_series=%5 lines=%6")
                       .arg(changes.size())
                       .arg(tally.series)
                       .arg(tally.flippedSamples)
                       .arg(tally.signalSeries)
                       .arg(tally.unitsSeries)
                       .arg(tally.lines));
    // Only the kinds of change that took effect are named. With 500 flipped samples, no signal
    // type change and units set on 3 series, the text reads "flipped 500 samples, updated units on
    // 3 series".
    QStringList parts;
    if (tally.flippedSamples > 0)
        parts.append(tr("flipped %1 samples").arg(locale.toString(tally.flippedSamples)));
    if (tally.signalSeries > 0)
        parts.append(tr("updated signal type on %1 series").arg(locale.toString(tally.signalSeries)));
    if (tally.unitsSeries > 0)
        parts.append(tr("updated units on %1 series").arg(locale.toString(tally.unitsSeries)));
    PersistRequest request;
    // Marks the request as a data update; the times command leaves this field at its default.
    request.form = PersistForm::TemData;
    request.title = title;
    request.base = lines;
    request.summary = tr("Updated %1 across %2 components (%3 series).")
                          .arg(parts.join(QStringLiteral(", ")), locale.toString(qlonglong(changes.size())),
                               locale.toString(tally.series));
    request.unwrittenHint = tr("%1\n\nUse Export Project Archive to persist the updated values.");
    persistReprocessedDataset(m_context, progress, request);
}

}  // namespace mainwindow
