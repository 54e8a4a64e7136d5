/*
 * Takes a GDF export from the menu entry to the final report. handleExportGdf gathers and checks
 * the choices on the GUI thread, saves them as a config and hands a shared const dataset to a pool
 * thread that runs the writer. While it runs, the two sides meet in a GdfProgressState: the writer
 * stores counts and a label for a timer to read, and the cancel flag goes the other way. The
 * watcher's finished signal leads to finishGdfExport, which takes the Run apart and reports;
 * cancelAndWait takes it apart without a report.
 */
#include "mainwindow/commands/GdfExportCommands.h"

#include "core/DataModel.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "core/ArchiveRecords.h"
#include "export/GdfExport.h"
#include "export/GdfExportConfig.h"
#include "export/ui/GdfExportDialog.h"
#include "mainwindow/AuxiliaryRecords.h"
#include "mainwindow/commands/BackgroundExport.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/InformationBox.h"

#include <QAction>
#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMap>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace mainwindow {

namespace {

QString gdfTitle()
{
    return QCoreApplication::translate("GdfExportCommands", "Export GDF");
}

// A function-local static is built on first use, so the order of static initialisation does not
// matter. The worker reads the hook without a lock, so it has to be set before an export starts.
std::function<void()>& taskStartHook()
{
    static std::function<void()> hook;
    return hook;
}

}  // namespace

// Named, not anonymous: GdfExportCommands::Run holds these.
// What the worker and the GUI thread's pump share.
struct GdfProgressState {
    std::atomic_bool cancel{false};
    // done and total are stored one after the other, not as a pair, so a reader can meet a new
    // done beside an old total and has to clamp.
    std::atomic_int done{0};
    // Matches the 0 to 100 range the progress window starts with, until the writer reports its own
    // maximum.
    std::atomic_int total{100};
    std::mutex labelMutex;
    QString label = QCoreApplication::translate("GdfExportCommands", "Preparing GDF export...");
};

// Travels from the worker to finishGdfExport through the future. When succeeded is false,
// outcome.cancelled tells a cancelled export from a failed one.
struct GdfTaskResult {
    bool succeeded = false;
    QString error;
    exporting::GdfExportResult outcome;
};

namespace {

// Runs on a pool thread. The shared pointers keep the dataset and the state alive for the whole
// write even if the GUI side drops its own, and request refers to the copy that QtConcurrent::run
// made.
GdfTaskResult runGdfExportTask(std::shared_ptr<const core::ProjectDataset> dataset,
                               const exporting::GdfExportRequest& request, std::shared_ptr<GdfProgressState> state)
{
    if (const std::function<void()>& hook = taskStartHook())
        hook();
    GdfTaskResult result;
    exporting::GdfExportHooks hooks;
    hooks.progress = [state](const QString& text, int value, int maximum) {
        state->done = std::max(0, value);
        // A maximum of 0 becomes 1, because a range of 0 to 0 would turn the bar into a busy
        // indicator.
        state->total = std::max(1, maximum);
        std::lock_guard<std::mutex> lock(state->labelMutex);
        state->label = text;
    };
    // The write is also asked to stop when the application object is going away, without a press
    // of Cancel.
    hooks.cancelRequested = [state] { return state->cancel.load() || QCoreApplication::closingDown(); };
    result.succeeded = exporting::writeGdfExport(*dataset, request, &result.outcome, &result.error, hooks);
    return result;
}

}  // namespace

// Gives one entry per index of the longer of the two lists, so a path without a line is still
// offered. With two lines and three paths, index 2 has only its path: its id is the file's base
// name, or "line_3" when that is empty. Labels fall back from the line's name to its id, then the
// file's base name, then the entry's id, and the index stays the position in the dataset.
QList<ui::LineSelectionEntry> buildGdfLineEntries(const core::ProjectDataset& dataset)
{
    QList<ui::LineSelectionEntry> entries;
    const int count = int(std::max(dataset.lines.size(), dataset.linePaths().size()));
    for (int i = 0; i < count; ++i) {
        ui::LineSelectionEntry entry;
        entry.index = i;
        const QString pathName =
            i < dataset.linePaths().size() ? QFileInfo(dataset.linePaths()[i]).completeBaseName().trimmed() : QString();
        if (i < dataset.lines.size()) {
            const core::Line& line = dataset.lines[i];
            entry.id = exporting::gdfExportLineId(dataset, i);
            entry.label = line.name.trimmed();
            if (entry.label.isEmpty())
                entry.label = line.id.trimmed();
        } else {
            entry.id = pathName.isEmpty() ? QStringLiteral("line_%1").arg(i + 1) : pathName;
        }
        if (entry.label.isEmpty())
            entry.label = pathName;
        if (entry.label.isEmpty())
            entry.label = entry.id;
        entries << entry;
    }
    return entries;
}

QList<GdfFieldEntry> buildGdfFieldCatalog(const core::ProjectDataset& dataset, const QStringList& auxChannelNames,
                                          const core::archive::Manifest* manifest)
{
    using Dialog = ui::GdfExportDialog;
    QMap<QString, GdfFieldEntry> byKey;
    // The upper-case name is the key and the first caller wins, so the order of the calls below
    // decides kind and spelling. An auxiliary "east" is dropped because "EAST" is already there as
    // a core field.
    const auto add = [&byKey](const QString& text, int kind, bool cdi) {
        const QString name = text.trimmed();
        if (name.isEmpty())
            return;
        const QString key = name.toUpper();
        if (!byKey.contains(key))
            byKey.insert(key, {name, kind, cdi});
    };
    for (const char* name : {"LINE", "STN", "LINDEX", "EAST", "NORTH", "RL"})
        add(QLatin1String(name), Dialog::Core, false);
    add(QStringLiteral("CDI_COND"), Dialog::Core, true);
    add(QStringLiteral("CDI_DEPTH"), Dialog::Core, true);
    for (const QString& name : auxChannelNames)
        add(name, Dialog::Auxiliary, false);
    if (manifest) {
        for (const core::archive::ManifestLine& line : manifest->lines) {
            for (const std::string& name : line.auxiliaryFieldNames)
                add(QString::fromStdString(name), Dialog::Auxiliary, false);
            for (const std::string& name : line.temComponentNames)
                add(QString::fromStdString(name), Dialog::TemArray, false);
        }
    }
    for (const core::Line& line : dataset.lines) {
        // Three stations are enough to learn the usual channels without walking whole lines; a
        // channel that starts at the fourth is offered only if another source or line names it.
        const qsizetype stations = std::min<qsizetype>(line.stations.size(), 3);
        for (qsizetype s = 0; s < stations; ++s) {
            for (const core::StationSeries& channel : line.stations[s].series) {
                const QString name = channel.name.trimmed();
                if (name.isEmpty())
                    continue;
                // More than one sample makes a channel an array, listed under its base name; a
                // channel with one sample or none counts as a plain auxiliary field.
                if (channel.samples.size() > 1)
                    add(exporting::gdfArrayBaseName(exporting::gdfChannelComponent(channel), name), Dialog::TemArray, false);
                else
                    add(name, Dialog::Auxiliary, false);
            }
        }
    }
    QList<GdfFieldEntry> entries = byKey.values();
    QCollator collator;
    // Groups by kind first and sorts by the locale's collation within a kind. The map delivers its
    // values in key order, and the stable sort keeps that order for names the collator finds
    // equal.
    std::stable_sort(entries.begin(), entries.end(), [&collator](const GdfFieldEntry& a, const GdfFieldEntry& b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return collator.compare(a.name, b.name) < 0;
    });
    return entries;
}

ExportBase exportBaseFolder(const QString& projectFolder, const QString& startupProject, const QString& settingsFolder)
{
    ExportBase base;
    for (const QString& candidate : {projectFolder, startupProject, settingsFolder}) {
        base.folder = candidate.trimmed();
        if (!base.folder.isEmpty())
            break;
    }
    if (base.folder.isEmpty())
        base.folder = QDir::currentPath();
    // cleanPath drops a trailing slash, after which fileName would be empty: "C:/data/North/"
    // gives "North". A bare root still has no name and becomes "project".
    QString project = QFileInfo(QDir::cleanPath(base.folder)).fileName().trimmed();
    if (project.isEmpty())
        project = QStringLiteral("project");
    base.projectName = exporting::sanitizeGdfExportBaseName(project, QStringLiteral("export"));
    return base;
}

QString defaultGdfOutputPath(const QString& projectFolder, const QString& startupProject, const QString& settingsFolder)
{
    const ExportBase base = exportBaseFolder(projectFolder, startupProject, settingsFolder);
    return QDir(base.folder).filePath(QStringLiteral("export/%1.dat").arg(base.projectName));
}

// Lives from the start of an export until finishGdfExport or cancelAndWait takes it. The progress
// window belongs to a parent widget that may delete it first, hence the QPointer.
struct GdfExportCommands::Run {
    std::shared_ptr<GdfProgressState> state;
    QPointer<QProgressDialog> progress;
    QFutureWatcher<GdfTaskResult>* watcher = nullptr;
    QString configPath;
};

GdfExportCommands::GdfExportCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_registry(registry)
{
}

GdfExportCommands::~GdfExportCommands()
{
    cancelAndWait();
}

void GdfExportCommands::setTaskStartHookForTests(std::function<void()> hook)
{
    taskStartHook() = std::move(hook);
}

QAction* GdfExportCommands::addEntry(QMenu* menu)
{
    QAction* action = m_registry.add(menu, tr("GDF..."), {}, Needs::Nothing, [this] { handleExportGdf(); });
    action->setObjectName(QStringLiteral("actionExportGdf"));
    return action;
}

// Blocks the calling thread until the writer has returned, and does nothing when no export runs.
// No report is shown.
void GdfExportCommands::cancelAndWait()
{
    if (!m_run)
        return;
    // Raised before the wait; otherwise waitForFinished would sit through the whole export.
    m_run->state->cancel = true;
    // Keeps a finished signal from reaching finishGdfExport once the run has been taken apart
    // here.
    m_run->watcher->disconnect(this);
    m_run->watcher->waitForFinished();
    // Takes the pump timer, a child of the window, along with it. Deleting is harmless if the
    // window is already gone, since the QPointer is then null.
    delete m_run->progress;
    delete m_run->watcher;
    m_run.reset();
    m_running = false;
}

void GdfExportCommands::handleExportGdf()
{
    QWidget* parent = m_context.dialogParent();
    if (m_running) {
        QMessageBox::information(parent, gdfTitle(), tr("A GDF export is already running."));
        return;
    }
    core::DataModel* model = m_context.dataModel();
    if (!model || model->lineCount() == 0) {
        QMessageBox::information(parent, gdfTitle(), tr("Load a project before exporting GDF data."));
        return;
    }
    // One handle serves the line list, the field catalogue, the check and the worker, so the
    // indices chosen in the dialog refer to the dataset that is written.
    std::shared_ptr<const core::ProjectDataset> dataset = model->sharedDataset();
    settings::AppSettings& store = m_context.settings();
    const QString outputDefault =
        defaultGdfOutputPath(m_context.projectFolder(), store.startupProjectPath(), store.projectFolder());
    const std::shared_ptr<const core::archive::Manifest> manifest = m_context.archiveManifest();
    const QList<GdfFieldEntry> catalog =
        buildGdfFieldCatalog(*dataset, AuxChannelNameCache().collect(*model), manifest.get());

    std::optional<ui::GdfExportDialog::Request> request;
    {
        QList<ui::GdfExportDialog::FieldEntry> fields;
        for (const GdfFieldEntry& entry : catalog)
            fields.append({entry.name, entry.name, entry.kind, entry.isCdiArray});
        ui::GdfExportDialog dialog(parent);
        dialog.setDefaults(outputDefault, buildGdfLineEntries(*dataset), fields, m_context.projectFolder());
        request = dialog.execForRequest();
    }
    if (!request)
        return;
    const exporting::GdfExportConfig config = ui::GdfExportDialog::configFromRequest(*request);
    exporting::GdfExportRequest exportRequest;
    QString message;
    // message has two uses: the reason when resolving fails, and a notice for the status bar when
    // it succeeds.
    if (!exporting::resolveGdfExportRequest(*dataset, config, &exportRequest, &message)) {
        QMessageBox::warning(parent, gdfTitle(), message.isEmpty() ? tr("Invalid GDF export config.") : message);
        return;
    }
    if (!message.trimmed().isEmpty())
        m_context.showStatus(message, 6000);

    const QString folder = QFileInfo(config.outputPath).absolutePath();
    // The folder has to exist before the config and the data are written. The second test makes
    // sure that the path really is a directory.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        QMessageBox::warning(parent, gdfTitle(), tr("Unable to create %1.").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    QString configPath = exporting::defaultGdfExportConfigPath(config.outputPath);
    QString saveError;
    if (!exporting::saveGdfExportConfig(configPath, config, &saveError)) {
        QMessageBox::warning(parent, gdfTitle(),
                             tr("Export will continue, but config JSON could not be saved: %1")
                                 .arg(saveError.isEmpty() ? QDir::toNativeSeparators(configPath) : saveError));
        // An empty path makes the final report leave out its config line; the export itself goes
        // on.
        configPath.clear();
    }

    // Created only after the last early return, so a refused or abandoned request leaves no run
    // behind.
    m_run = std::make_unique<Run>();
    m_run->configPath = configPath;
    m_run->state = std::make_shared<GdfProgressState>();
    auto* progress = new QProgressDialog(tr("Preparing GDF export..."), tr("Cancel"), 0, 100, parent);
    m_run->progress = progress;
    showExportProgress(*progress, gdfTitle());

    // The GUI thread only polls what the writer reports.
    auto* pump = new QTimer(progress);
    pump->setInterval(80);
    const std::shared_ptr<GdfProgressState> state = m_run->state;
    connect(pump, &QTimer::timeout, progress, [this, progress, state] {
        const int maximum = std::max(state->total.load(), 1);
        progress->setRange(0, maximum);
        // Clamped because the two counters can be out of step: going from 5 of 20 to 90 of 100,
        // the pump may read 90 with the old total of 20, and then shows 20.
        progress->setValue(std::clamp(state->done.load(), 0, maximum));
        m_context.setTaskbarProgress(std::clamp(state->done.load(), 0, maximum), maximum);
        QString label;
        {
            // Held just for the copy, so the writer never waits for the label to be redrawn.
            std::lock_guard<std::mutex> lock(state->labelMutex);
            label = state->label;
        }
        if (!label.isEmpty())
            progress->setLabelText(label);
    });
    pump->start();
    // Only raises the flag. The writer returns in its own time, and the finished signal still
    // brings finishGdfExport to clean up.
    connect(progress, &QProgressDialog::canceled, progress, [state] { state->cancel = true; });

    m_run->watcher = new QFutureWatcher<GdfTaskResult>(this);
    // Connected before setFuture, so that even an export that ends at once is noticed.
    connect(m_run->watcher, &QFutureWatcher<GdfTaskResult>::finished, this, &GdfExportCommands::finishGdfExport);
    m_running = true;
    m_run->watcher->setFuture(QtConcurrent::run(runGdfExportTask, dataset, exportRequest, state));
}

void GdfExportCommands::finishGdfExport()
{
    if (!m_run)
        return;
    // Taken out of the member first: the message boxes below run their own event loops, and a new
    // export or cancelAndWait arriving then must not find this finished run.
    std::unique_ptr<Run> run = std::move(m_run);
    m_running = false;
    const GdfTaskResult result = run->watcher->result();
    // Deleted later because this slot is running inside the watcher's own signal.
    run->watcher->deleteLater();
    // Gone before the report: its pump timer (a child) would otherwise keep ticking under the
    // report's own event loop, setting the taskbar's progress again after it is cleared.
    delete run->progress.data();
    m_context.clearTaskbarProgress();
    QWidget* parent = m_context.dialogParent();
    if (result.succeeded) {
        const exporting::GdfExportResult& outcome = result.outcome;
        QString text = tr("Exported %1 station records\nDAT: %2\nDFN: %3")
                           .arg(outcome.recordsExported)
                           .arg(outcome.datPath, outcome.dfnPath);
        if (!run->configPath.trimmed().isEmpty())
            text += tr("\nConfig: %1").arg(QDir::toNativeSeparators(run->configPath));
        if (!outcome.warnings.isEmpty())
            text += tr("\n\nWarnings:\n%1").arg(outcome.warnings.join(QLatin1Char('\n')));
        m_context.showStatus(text, 6000);
        ui::showInformationWithExplorerButton(parent, gdfTitle(), text, outcome.datPath);
        return;
    }
    // Cancelling was the user's choice, so it gets a status line and no message box.
    if (result.outcome.cancelled) {
        m_context.showStatus(tr("GDF export cancelled"), 5000);
        return;
    }
    QMessageBox::critical(parent, gdfTitle(), result.error.isEmpty() ? tr("GDF export failed.") : result.error);
    m_context.showStatus(tr("GDF export failed"), 6000);
}

}  // namespace mainwindow
