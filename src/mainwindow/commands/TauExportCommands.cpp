/*
 * Exports fitted Tau values of the loaded TEM lines to a CSV file in the project's Tau folder.
 * handleExportTauValues runs the steps in order: find the components, let the user choose
 * settings, load the lines, then fit and write in a background task while a progress dialog offers
 * cancelling. The task works on a shared dataset and returns a TauOutcome, and the model is
 * changed only after it has ended, if the user asked to keep the values. Ranges and the storing
 * choice last for the session, while defaults come from the project settings.
 */
#include "mainwindow/commands/TauExportCommands.h"

#include "core/DataModel.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "export/StationSeriesLookups.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/commands/BackgroundExport.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "processing/TauChannels.h"
#include "processing/TauExport.h"
#include "ui/common/widgets/InformationBox.h"
#include "ui/common/widgets/TauRangeEditor.h"
#include "ui/common/widgets/TauSettingsCommit.h"

#include <QAction>
#include <QCheckBox>
#include <QCollator>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include "platform/SafeWrite.h"
#include <QSet>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace mainwindow {

namespace {

QString tauTitle()
{
    return QCoreApplication::translate("TauExportCommands", "Export Tau");
}

// Needs no TauExportCommands object, so the background task can use it for its messages too.
QString trTau(const char* text)
{
    return QCoreApplication::translate("TauExportCommands", text);
}

bool sameRanges(const QList<ui::TauChannelRange>& a, const QList<ui::TauChannelRange>& b)
{
    return a == b;
}

// The comparison goes by position, so the same components in another order count as different.
// Names are compared with case here, unlike in tauChannelCount.
bool sameComponents(const QList<ui::TauComponentSetting>& a, const QList<ui::TauComponentSetting>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].enabled != b[i].enabled)
            return false;
    return true;
}

// The largest gate count among the checked components that have real gate times.
int tauChannelCount(const core::ProjectDataset& dataset, const QStringList& checked)
{
    // Stays 0 when nothing checked has usable series. If the checked component has series of 20
    // and 25 gates, the result is 25, so the longest series decides.
    int count = 0;
    for (const core::Line& line : dataset.lines)
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series) {
                if (series.kind != core::kTemSeriesKind || series.samples.isEmpty() || !exporting::hasTemGateTimes(series))
                    continue;
                const QString name = exporting::temComponentName(series);
                if (std::any_of(checked.cbegin(), checked.cend(),
                                [&name](const QString& c) { return c.compare(name, Qt::CaseInsensitive) == 0; }))
                    count = std::max(count, int(series.samples.size()));
            }
    return count;
}

// Empty unless setTaskStartHookForTests has set it; runTauExport calls it before any other work.
std::function<void()>& tauTaskStartHook()
{
    static std::function<void()> hook;
    return hook;
}

// Index and id are kept together so that storeTausForSession can tell whether the same line still
// stands at that place. The nested lists go by station, then by component in the order of the
// chosen settings, then by fitted value.
struct TauLineResult {
    int index = -1;
    QString id;
    QList<QList<QList<double>>> taus;
};

// Success means not cancelled and an empty failure text. The lines are filled only when the
// settings ask to keep the Taus, so a plain export does not hold them in memory.
struct TauOutcome {
    bool cancelled = false;
    QString failure;
    qsizetype rows = 0;
    QList<TauLineResult> lines;
};

// The shared pointer keeps this dataset alive for the whole run, even if the model takes on
// another one meanwhile.
TauOutcome runTauExport(std::shared_ptr<const core::ProjectDataset> dataset, const QList<int>& lines,
                        const processing::TauExportSettings& tauSettings, const QString& path, const std::atomic_bool& cancel,
                        const ExportProgress& report)
{
    if (const std::function<void()>& hook = tauTaskStartHook())
        hook();
    TauOutcome out;
    const QString shown = QDir::toNativeSeparators(path);
    // Writing ends in one of two ways: commit once every block is written, or cancelWriting when
    // the user stops.
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.failure = trTau("Unable to open %1 for writing.").arg(shown);
        return out;
    }
    file.write(processing::tauCsvHeader(tauSettings.components, tauSettings.ranges));
    // Lines are fitted side by side, a block at a time, and written in list order.
    const int block = std::max(QThread::idealThreadCount(), 1);
    for (qsizetype first = 0; first < lines.size(); first += block) {
        // Cancelling is noticed between blocks, so the lines already being fitted are finished
        // first.
        if (cancel) {
            out.cancelled = true;
            file.cancelWriting();
            return out;
        }
        const QList<int> indices = lines.mid(first, block);
        // blockingMapped returns results in the order of its input whichever line finishes first,
        // so results[r] belongs to indices[r] and the file keeps the list order.
        const QList<processing::TauLineRows> results = QtConcurrent::blockingMapped(
            indices, [&dataset, &tauSettings](int index) { return processing::tauLineRows(dataset->lines[index], tauSettings); });
        for (qsizetype r = 0; r < results.size(); ++r) {
            file.write(results[r].rows);
            out.rows += results[r].count;
            if (tauSettings.keepTaus)
                out.lines.append({indices[r], dataset->lines[indices[r]].id, results[r].taus});
        }
        // The progress value is an int, so a larger row count is held at the int maximum instead
        // of overflowing.
        report(trTau("Exporting Tau…"), int(std::min<qsizetype>(out.rows, std::numeric_limits<int>::max())));
    }
    // Catches a cancel that arrived during the last block, which the check at the top of the loop
    // no longer sees.
    if (cancel) {
        out.cancelled = true;
        file.cancelWriting();
        return out;
    }
    if (!file.commit())
        out.failure = trTau("Failed to save %1.").arg(shown);
    return out;
}

// The TEM components with gate times, in collation order; none (after the message) when a
// series lacks its times or there is no TEM data.
std::optional<QStringList> tauComponentNames(const core::ProjectDataset& data, QWidget* parent)
{
    // Scans the whole dataset before anything is chosen. A single non-empty TEM series without
    // gate times ends the export, even if its component would have been left unchecked.
    const core::ProjectDataset* dataset = &data;
    QSet<QString> seen;
    qlonglong withoutTimes = 0;
    for (const core::Line& line : dataset->lines)
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series) {
                if (series.kind != core::kTemSeriesKind || series.samples.isEmpty())
                    continue;
                if (exporting::hasTemGateTimes(series))
                    seen.insert(exporting::temComponentName(series));
                else
                    ++withoutTimes;
            }
    if (withoutTimes > 0) {
        QMessageBox::warning(
            parent, tauTitle(),
            TauExportCommands::tr("TEM times must be set before exporting Tau values.\n\nChannel-index placeholder times (e.g. CH1=0 ms, "
               "CH10=9 ms) are not valid for Tau.\n\nFound %1 TEM series without valid times. Use Processing > Update "
               "TEM Times, then retry export.")
                .arg(QLocale().toString(withoutTimes)));
        return std::nullopt;
    }
    // A QSet has no dependable order, so the names are sorted to give the dialog the same sequence
    // each time.
    QStringList names(seen.cbegin(), seen.cend());
    QCollator collator;
    std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    if (names.isEmpty()) {
        QMessageBox::information(parent, tauTitle(), TauExportCommands::tr("No TEM profile data is available."));
        return std::nullopt;
    }
    return names;
}

// Stores the fitted Tau values as auxiliary fields of the lines they were fitted on, while that
// project is open; the sentence the summary gains.
QString storeTausForSession(CommandContext& context, core::DataModel* model, int generation, const TauOutcome& outcome,
                            const processing::TauExportSettings& tauSettings)
{
    QString text;
    // The model pointer alone would not show that another project was loaded into the same model,
    // so the load generation noted before the export is compared too.
    if (context.projectLoadGeneration() != generation || model != context.dataModel()) {
        text += TauExportCommands::tr("\n\nTau values were not stored: the project changed during the export.");
    } else {
        // The values go into a copy that is handed back in one piece, so the model changes once
        // rather than for each station.
        core::ProjectDataset current = model->dataset();
        for (const TauLineResult& line : outcome.lines) {
            // A line that has moved, gone or been replaced since the export is passed over, so
            // values do not end up on the wrong line.
            if (line.index >= current.lines.size() || current.lines[line.index].id != line.id)
                continue;
            QList<core::Station>& stations = current.lines[line.index].stations;
            // Both loops stop at the shorter side, which guards against a station list that has
            // changed length and against missing component results.
            for (qsizetype s = 0; s < line.taus.size() && s < stations.size(); ++s)
                for (qsizetype c = 0; c < tauSettings.components.size() && c < line.taus[s].size(); ++c) {
                    if (line.taus[s][c].isEmpty())
                        continue;
                    processing::storeTauAuxChannels(&stations[s], exporting::sanitiseTemComponentName(tauSettings.components[c]),
                                                    tauSettings.components[c], tauSettings.ranges, line.taus[s][c]);
                }
        }
        model->setDataset(std::move(current));
        context.setCalculatedFieldsInMemory();
        context.refreshAuxChannelNames();
        text += TauExportCommands::tr("\n\nTau values were also stored as auxiliary fields for this session.");
    }
    return text;
}

}  // namespace

// A single state for the life of the program, shared by all TauExportCommands objects and not
// written to disk here.
TauExportSessionState& tauExportSessionState()
{
    static TauExportSessionState state;
    return state;
}

void TauExportCommands::setTaskStartHookForTests(std::function<void()> hook)
{
    tauTaskStartHook() = std::move(hook);
}

TauExportCommands::TauExportCommands(CommandContext& context, CommandRegistry& registry,
                                     std::function<void()> refreshTauViews, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_registry(registry)
    , m_refreshTauViews(std::move(refreshTauViews))
{
}

QAction* TauExportCommands::addEntry(QMenu* menu)
{
    // The entry asks nothing of the registry because handleExportTauValues makes its own checks
    // and tells the user what is missing.
    QAction* action = m_registry.add(menu, tr("Tau..."), {}, Needs::Nothing, [this] { handleExportTauValues(); });
    action->setObjectName(QStringLiteral("actionExportTau"));
    return action;
}

void TauExportCommands::handleExportTauValues()
{
    // A second trigger during a running export is ignored; the flag is set just before the task
    // starts and cleared as soon as it returns.
    if (m_running)
        return;
    QWidget* parent = m_context.dialogParent();
    core::DataModel* model = m_context.dataModel();
    if (!model || model->lineCount() == 0) {
        QMessageBox::information(parent, tauTitle(), tr("Load a project before exporting Tau values."));
        return;
    }
    // This dataset serves the component scan and the dialog. It is fetched again further down,
    // after lines have been loaded.
    std::shared_ptr<const core::ProjectDataset> dataset = model->sharedDataset();
    const std::optional<QStringList> names = tauComponentNames(*dataset, parent);
    if (!names)
        return;
    const std::optional<processing::TauExportSettings> chosen = chooseTauSettings(*names, dataset);
    if (!chosen)
        return;
    const processing::TauExportSettings& tauSettings = *chosen;

    const QString projectFolder = m_context.projectFolder().trimmed();
    if (projectFolder.isEmpty()) {
        QMessageBox::warning(parent, tauTitle(), tr("Project folder is not set. Open a project folder first."));
        return;
    }
    const QString folder = QDir(projectFolder).filePath(QStringLiteral("Tau"));
    // mkpath also succeeds when the folder already exists, so repeated exports pass here.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        QMessageBox::critical(parent, tauTitle(),
                              tr("Failed to create Tau folder: %1").arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath())));
        return;
    }
    const QString path = processing::freeTauCsvPath(folder, tauSettings.options.method, tauSettings.components);

    QStringList warnings;
    const QList<int> kept = loadedTemLines(model, warnings);
    if (kept.isEmpty()) {
        QMessageBox::information(parent, tauTitle(), tr("No loaded lines with TEM profile data are available."));
        return;
    }
    // Checking the lines may have brought data into the model, so the task must get the dataset as
    // it stands now. The indices in kept refer to this one.
    dataset = model->sharedDataset();
    qsizetype total = 0;
    for (int index : std::as_const(kept))
        total += dataset->lines[index].stations.size();
    // The maximum is the number of stations, held between 1 and the int limit. A maximum of 0
    // would turn the progress dialog into a busy indicator without a percentage.
    const int maximum = int(std::clamp<qsizetype>(total, 1, std::numeric_limits<int>::max()));
    // Noted before the task starts, so that storeTausForSession can recognise a project loaded in
    // the meantime.
    const int generation = m_context.projectLoadGeneration();

    QProgressDialog progress(tr("Exporting Tau…"), tr("Cancel"), 0, maximum, parent);
    showExportProgress(progress, tauTitle());
    m_context.setTaskbarProgress(0, maximum);
    m_running = true;
    // The lambda takes its own copies of the dataset pointer, line list, settings and path, so the
    // task does not depend on this method's variables. The result is returned here only when the
    // task is over.
    const TauOutcome outcome = runExportInBackground(
        this, progress, [this, maximum](int value) { m_context.setTaskbarProgress(value, maximum); },
        [dataset, kept, tauSettings, path](const std::atomic_bool& cancel, const ExportProgress& report) {
            return runTauExport(dataset, kept, tauSettings, path, cancel, report);
        });
    m_running = false;
    m_context.clearTaskbarProgress();
    progress.close();

    if (outcome.cancelled) {
        QMessageBox::information(parent, tauTitle(), tr("Tau export cancelled."));
        return;
    }
    if (!outcome.failure.isEmpty()) {
        QMessageBox::critical(parent, tauTitle(), outcome.failure);
        return;
    }
    QString text = tr("Exported %1 Tau rows to %2").arg(outcome.rows).arg(QDir::toNativeSeparators(path));
    if (!warnings.isEmpty())
        text += tr("\n\nWarnings:\n%1").arg(warnings.join(QLatin1Char('\n')));
    // The file is already saved at this point, so if the project has changed, only the session
    // fields are lost and the summary says so.
    if (tauSettings.keepTaus)
        text += storeTausForSession(m_context, model, generation, outcome, tauSettings);
    ui::showInformationWithExplorerButton(parent, tauTitle(), text, path);
    m_context.showStatus(tr("Tau export complete: %1 rows").arg(outcome.rows), 5000);
}


// The dialog: components, channel ranges and options; none when it is cancelled or its ranges
// are not valid. The accepted ranges and choice are remembered for the next run.
std::optional<processing::TauExportSettings>
TauExportCommands::chooseTauSettings(const QStringList& names, const std::shared_ptr<const core::ProjectDataset>& dataset)
{
    QWidget* parent = m_context.dialogParent();
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("TauExportDialog"));
    dialog.setWindowTitle(tauTitle());
    dialog.resize(760, 560);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* editor = new ui::TauRangeEditor(&dialog);
    layout->addWidget(editor, 1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto* store = new QCheckBox(tr("Store Tau as auxiliary fields"), &dialog);
    store->setObjectName(QStringLiteral("tauStoreAuxiliary"));
    auto* save = new QPushButton(tr("Save to Project Settings"), &dialog);
    save->setObjectName(QStringLiteral("tauSaveSettings"));
    save->setToolTip(tr("Store these From/To ranges, algorithm options and TEM components in the project settings so "
                        "they are used for Tau on the Profile Plot and Plan Map and as the default here."));
    row->addWidget(store);
    row->addStretch();
    row->addWidget(save);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);

    // Two sources fill the dialog: the session gives the storing choice and the ranges last
    // accepted, the project settings give the components and fit options.
    TauExportSessionState& session = tauExportSessionState();
    store->setChecked(session.storeAsAuxiliaryFields);
    editor->setComponents(names, ui::loadTauComponents());
    // The count follows the checked components, so it has to be worked out again whenever they
    // change. Capturing the pointer by value keeps the dataset alive for as long as the dialog may
    // call this.
    const auto refreshChannelCount = [editor, dataset] {
        editor->setChannelCount(tauChannelCount(*dataset, editor->selectedComponents()));
    };
    // Save is enabled while ranges, options or components differ from the stored settings, which
    // are read afresh on each call.
    const auto refreshSaveButton = [editor, save] {
        save->setEnabled(!sameRanges(editor->ranges(), ui::loadTauRanges()) || !(editor->fitOptions() == ui::loadTauFitOptions())
                         || !sameComponents(editor->componentSettings(), ui::loadTauComponents()));
    };
    refreshChannelCount();
    QList<ui::TauChannelRange> ranges;
    // Ranges are remembered as text such as "5:12", which becomes channels 5 to 12. Entries like
    // "7", "0:8", "5:5" or "12:5" are dropped, and if none is left the project's ranges are used.
    for (const QString& text : std::as_const(session.ranges)) {
        const QStringList parts = text.split(u':');
        bool fromOk = false;
        bool toOk = false;
        const int from = parts.size() == 2 ? parts[0].toInt(&fromOk) : 0;
        const int to = parts.size() == 2 ? parts[1].toInt(&toOk) : 0;
        if (fromOk && toOk && from > 0 && from < to)
            ranges.append({from, to});
    }
    editor->setRanges(ranges.isEmpty() ? ui::loadTauRanges() : ranges);
    editor->setFitOptions(ui::loadTauFitOptions());
    refreshSaveButton();

    connect(editor, &ui::TauRangeEditor::componentsChanged, &dialog, [=] {
        refreshChannelCount();
        refreshSaveButton();
    });
    connect(editor, &ui::TauRangeEditor::rangesChanged, &dialog, refreshSaveButton);
    connect(editor, &ui::TauRangeEditor::optionsChanged, &dialog, refreshSaveButton);
    // A successful save makes the editor equal to the stored settings, so refreshing disables the
    // button again. The Tau views are refreshed only then, and only if a callback was given.
    // Saving is independent of OK: cancelling the dialog later does not undo it.
    connect(save, &QPushButton::clicked, &dialog, [this, editor, &dialog, refreshSaveButton] {
        if (ui::saveTauSettings(editor->ranges(), editor->fitOptions(), editor->componentSettings(), &dialog)) {
            refreshSaveButton();
            if (m_refreshTauViews)
                m_refreshTauViews();
        }
    });
    // OK does not close the dialog directly. With no component or no range it warns and stays
    // open, so the user keeps what was entered.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [editor, &dialog] {
        if (editor->selectedComponents().isEmpty())
            QMessageBox::warning(&dialog, tauTitle(), trTau("Check at least one TEM component."));
        else if (editor->ranges().isEmpty())
            QMessageBox::warning(&dialog, tauTitle(), trTau("Add at least one From/To channel range."));
        else
            dialog.accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (m_context.runDialog(dialog) != QDialog::Accepted)
        return std::nullopt;

    processing::TauExportSettings tauSettings;
    tauSettings.components = editor->selectedComponents();
    tauSettings.options = editor->fitOptions();
    tauSettings.keepTaus = store->isChecked();
    QStringList rangeTexts;
    for (const ui::TauChannelRange& range : editor->ranges()) {
        // The same test as when the remembered ranges are read back, so every text kept here can
        // be restored next time.
        if (range.first > 0 && range.first < range.second) {
            tauSettings.ranges.append(range);
            rangeTexts << QStringLiteral("%1:%2").arg(range.first).arg(range.second);
        }
    }
    // The OK handler only asks for a non-empty list; a list holding nothing but reversed ranges
    // such as 9 to 4 gets past it and is stopped here.
    if (tauSettings.ranges.isEmpty()) {
        QMessageBox::warning(parent, tauTitle(), tr("No valid From/To channel ranges selected."));
        return std::nullopt;
    }
    // Reached only after all checks, so a cancelled or refused dialog leaves the remembered
    // choices as they were.
    session.ranges = rangeTexts;
    session.storeAsAuxiliaryFields = tauSettings.keepTaus;
    return tauSettings;
}

// The lines: the window's order, else the dataset's; lines not in memory start loading and are
// skipped this time.
QList<int> TauExportCommands::loadedTemLines(core::DataModel* model, QStringList& warnings)
{
    QList<int> order = m_context.lineOrder().order();
    if (order.isEmpty())
        for (int i = 0; i < model->lineCount(); ++i)
            order << i;
    QList<int> kept;
    for (int index : std::as_const(order)) {
        // The window's order may name lines the model does not have; these are left out without a
        // warning.
        if (index < 0 || index >= model->lineCount())
            continue;
        if (!m_context.ensureLineLoaded(index)) {
            warnings << tr("Skipped line %1: not loaded.").arg(index + 1);
            continue;
        }
        // The line count is checked again after the load call, before the index is used to read
        // the dataset.
        if (index >= m_context.dataModel()->lineCount()) {
            warnings << tr("Skipped line %1: data unavailable.").arg(index + 1);
            continue;
        }
        // Looked up only after loading, when the line's series can be judged. Lines without TEM
        // data are left out silently, and an empty result makes the caller stop.
        if (model->dataset().lines[index].hasTemSeries())
            kept << index;
    }
    return kept;
}

}  // namespace mainwindow
