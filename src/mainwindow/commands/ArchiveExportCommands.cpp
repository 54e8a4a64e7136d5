#include "mainwindow/commands/ArchiveExportCommands.h"

#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "digitising/ProjectStores.h"
#include "mainwindow/archive_export/ArchiveExportWriter.h"
#include "mainwindow/archive_export/widgets/ProjectArchiveExportDialog.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "platform/SafeWrite.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/InformationBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

namespace mainwindow {

namespace {

constexpr int kMaxListedLines = 8;

QString exportTitle()
{
    return QCoreApplication::translate("ArchiveExportCommands", "Export Project Archive");
}

// Line j's name in the zero-station list: its id, else its path's base or file name, else "Line j+1".
QString zeroStationName(const core::ProjectDataset& dataset, int index)
{
    QString name = index < dataset.lines.size() ? dataset.lines.at(index).id.trimmed() : QString();
    const QFileInfo path(dataset.linePathAt(index));
    if (name.isEmpty())
        name = path.completeBaseName().trimmed();
    if (name.isEmpty())
        name = path.fileName().trimmed();
    if (name.isEmpty())
        name = QCoreApplication::translate("ArchiveExportCommands", "Line %1").arg(index + 1);
    return name;
}

// A progress bar repaints synchronously whenever its value moves, and a modal QProgressDialog
// runs the event loop from inside setValue; in the export's loops both held the GUI thread. The
// bar takes a new value only when the percentage it shows changes, and then schedules a paint.
void showProgress(QProgressDialog& progress, int value)
{
    auto* bar = progress.findChild<QProgressBar*>();
    if (!bar) {
        progress.setValue(value);
        return;
    }
    const qint64 low = bar->minimum();
    const qint64 span = qint64(bar->maximum()) - low;
    value = std::clamp(value, bar->minimum(), bar->maximum());
    const auto percent = [&](qint64 v) { return span <= 0 ? 0 : (v - low) * 100 / span; };
    const int current = bar->value();
    if (current == value || (current >= low && percent(current) == percent(value)))
        return;
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);
}

// One of the project's stores copied whole to `target` (staged beside it, then renamed into
// place); empty on success, else why not.
QString copyStoreFile(const QString& source, const QString& target)
{
    // A store the window holds open is never read as a plain file: its latest points may still be
    // in the write-ahead log, and closing a descriptor of ours on it would drop the window's locks.
    QTemporaryDir snapshotFolder;
    QString from = source;
    if (core::digitising::isStoreHeldByThisProgram(source)) {
        if (!snapshotFolder.isValid())
            return snapshotFolder.errorString();
        from = snapshotFolder.filePath(QFileInfo(source).fileName());
        QString error;
        if (!core::digitising::backupStore(source, from, &error))
            return error;
    }
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return QStringLiteral("cannot make %1").arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()));
    platform::SafeFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    for (QByteArray chunk = in.read(1 << 20); !chunk.isEmpty(); chunk = in.read(1 << 20))
        if (out.write(chunk) != chunk.size())
            return out.errorString();
    if (in.error() != QFileDevice::NoError)
        return in.errorString();
    if (!out.commit())
        return out.errorString();
    return {};
}

// Runs the event loop until the task ends, calling `tick` every 25 ms; the task's result.
bool waitTurningEvents(const QFuture<bool>& task, const std::function<void()>& tick)
{
    QEventLoop loop;
    QFutureWatcher<bool> watcher;
    QObject::connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(task);
    QTimer poll;
    poll.setInterval(25);
    QObject::connect(&poll, &QTimer::timeout, &loop, tick);
    poll.start();
    if (!task.isFinished())
        loop.exec();
    poll.stop();
    QFuture<bool> finished = task;
    finished.waitForFinished();
    return finished.result();
}

}  // namespace

ArchiveExportCommands::ArchiveExportCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

QAction* ArchiveExportCommands::addEntry(QMenu* menu)
{
    QAction* action = m_registry.add(menu, tr("Project Archive..."), {}, Needs::Project | Needs::Lines,
                                     [this] { handleExportProjectArchive(); });
    action->setObjectName(QStringLiteral("actionExportProjectArchive"));
    return action;
}

bool ArchiveExportCommands::exportRunning() const
{
    return m_task.isRunning();
}

void ArchiveExportCommands::waitForExport()
{
    if (m_task.isRunning()) {
        perf::logEvent(QStringLiteral("archive.export.wait_on_close"), QString());
        m_task.waitForFinished();
    }
}

// One export as its steps hand it on: the choice, the lines, the dataset written and its summary.
struct ArchiveExportCommands::ArchiveExportRun {
    core::DataModel* model = nullptr;
    settings::AppSettings* store = nullptr;
    QString title;
    std::function<void(const QString&)> report;
    QString projectFolder;
    std::optional<ui::ProjectArchiveExportSelection> chosen;
    QString destination;
    std::optional<QList<SubsetPolygon>> polygons;
    std::optional<QSet<QString>> keys;
    int lineCount = 0;
    QList<int> wanted;
    core::ProjectDataset exported;
    QString summary;
};

void ArchiveExportCommands::handleExportProjectArchive()
{
    core::DataModel* model = m_context.dataModel();
    if (!model || m_running)
        return;
    m_running = true;
    const std::shared_ptr<void> running(nullptr, [this](void*) { m_running = false; });
    ArchiveExportRun run;
    run.model = model;
    run.store = &m_context.settings();
    run.title = exportTitle();
    run.report = [this, &run](const QString& text) {
        m_context.showStatus(text, 5000);
        m_context.warn(run.title, text);
    };
    if (!chooseArchiveExport(run))
        return;

    // Application-modal: nothing else may change the project while its lines are loaded and written.
    QProgressDialog progress(m_context.dialogParent());
    progress.setWindowTitle(run.title);
    progress.setCancelButtonText(tr("Cancel"));
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setRange(0, 0);
    progress.setLabelText(tr("Preparing export..."));
    progress.show();
    QCoreApplication::processEvents();
    progress.setRange(0, run.lineCount);
    progress.setValue(0);
    progress.setLabelText(tr("Hydration: scanning project lines..."));

    if (!hydrateExportLines(run, progress) || !takeExportedLines(run, progress) || !writeExportedArchive(run, progress))
        return;
    finishArchiveExport(run, progress);
}

// The dialog's choice, its subset and the destination folder; false when there is nothing to do.
bool ArchiveExportCommands::chooseArchiveExport(ArchiveExportRun& run)
{
    core::DataModel* model = run.model;
    settings::AppSettings& store = *run.store;
    const auto& report = run.report;
    run.projectFolder = m_context.projectFolder().trimmed();
    const QString& projectFolder = run.projectFolder;
    QString startFolder = projectFolder;
    if (startFolder.isEmpty())
        startFolder = store.startupProjectPath().trimmed();
    if (startFolder.isEmpty())
        startFolder = QDir::homePath();
    QString sourceName = QFileInfo(projectFolder).fileName();
    if (sourceName.isEmpty())
        sourceName = QStringLiteral("Unknown source project");
    run.chosen = promptProjectArchiveExportSelectionDialogImpl(
        m_context.dialogParent(), model->dataset(), startFolder, projectFolder, sourceName,
        [this](QDialog& dialog) { return m_context.runDialog(dialog); });
    if (!run.chosen)
        return false;
    const ui::ProjectArchiveExportSelection* chosen = &*run.chosen;

    run.destination = QDir::cleanPath(chosen->exportDestinationFolder);
    const QString& destination = run.destination;
    std::optional<QList<SubsetPolygon>>& polygons = run.polygons;
    if (chosen->subsetMode) {
        polygons = chosen->subsetPolygons;
        const QString from = chosen->sourcePath.trimmed().isEmpty() ? tr("map digitising")
                                                                     : QFileInfo(chosen->sourcePath).fileName();
        const QString source =
            chosen->sourceProjectName.isEmpty() ? QString() : tr(" (source: %1)").arg(chosen->sourceProjectName);
        m_context.showStatus(tr("Loaded %1 subset polygon(s) from %2%3").arg(polygons->size()).arg(from, source), 5000);
    }
    std::optional<QSet<QString>>& keys = run.keys;
    if (chosen->subsetDataFields) {
        keys.emplace();
        for (const QString& field : chosen->selectedDataFields)
            if (!field.trimmed().isEmpty())
                keys->insert(field.trimmed().toLower());
    }
    // A destination typed as a new folder beside an existing one is made now.
    if (!QFileInfo::exists(destination) && !QFileInfo(destination).isSymLink()
        && QFileInfo(destination).absoluteDir().exists())
        QDir().mkdir(destination);
    if (!QFileInfo(destination).isDir()) {
        report(tr("The selected folder does not exist: %1").arg(QDir::toNativeSeparators(destination)));
        return false;
    }
    run.lineCount = int(model->dataset().linePaths().size());
    if (run.lineCount == 0) {
        report(tr("No CDI/TEM sources available to export"));
        return false;
    }
    return true;
}

// Every line the export needs comes into memory first (and into the model, so the views gain
// it too); a placeholder is never written as an empty line.
bool ArchiveExportCommands::hydrateExportLines(ArchiveExportRun& run, QProgressDialog& progress)
{
    core::DataModel* model = run.model;
    const ui::ProjectArchiveExportSelection* chosen = &*run.chosen;
    const int lineCount = run.lineCount;
    QList<int>& wanted = run.wanted;
    for (int i = 0; i < lineCount; ++i)
        if (!chosen->selectLines || chosen->selectedLineIndices.contains(i))
            wanted.append(i);
    QList<int> unloaded;
    for (int i : std::as_const(wanted))
        if (i >= model->dataset().lines.size() || model->dataset().lines.at(i).stations.isEmpty())
            unloaded.append(i);

    bool cancelled = false;
    const auto hydrationStep = [&](int done, int total) {
        if (done < unloaded.size()) {
            const int index = unloaded.at(done);
            progress.setLabelText(tr("Hydration: loading %1 (%2/%3)")
                                      .arg(QFileInfo(model->dataset().linePathAt(index)).fileName())
                                      .arg(index + 1)
                                      .arg(lineCount));
        }
        showProgress(progress, lineCount - int(unloaded.size()) + done * int(unloaded.size()) / std::max(1, total));
        QCoreApplication::processEvents();
        cancelled = cancelled || progress.wasCanceled();
        return !cancelled;
    };
    QCoreApplication::processEvents();
    QString loadError;
    if (progress.wasCanceled()
        || !m_context.loadLines(chosen->selectLines ? chosen->selectedLineIndices : QList<int>{}, hydrationStep, &loadError)) {
        progress.close();
        if (cancelled || progress.wasCanceled()) {
            m_context.showStatus(tr("Export canceled"), 4000);
            return false;
        }
        m_context.showStatus(loadError, 6000);
        m_context.warn(run.title, loadError);
        return false;
    }
    if (chosen->temFiles) {
        // A TEM export carries each line's decays: lines whose TEM channels sit in a separate file get them now.
        for (int i : std::as_const(wanted)) {
            const core::ProjectDataset& dataset = model->dataset();
            if (i < dataset.lines.size() && !dataset.lines.at(i).stations.isEmpty() && !dataset.lines.at(i).hasTemSeries())
                m_context.attachLineTemSeries(dataset.linePathAt(i));
        }
    }
    return true;
}

// The lines to write, copied from the model; a wanted line without stations stops the export.
bool ArchiveExportCommands::takeExportedLines(ArchiveExportRun& run, QProgressDialog& progress)
{
    const ui::ProjectArchiveExportSelection* chosen = &*run.chosen;
    core::ProjectDataset working = run.model->dataset();
    while (working.lines.size() < working.linePaths().size())
        working.lines.append(core::Line());
    if (working.lines.isEmpty()) {
        progress.close();
        run.report(tr("No station data loaded; import or load lines before exporting"));
        return false;
    }
    QStringList empty;
    for (int i : std::as_const(run.wanted))
        if (working.lines.at(i).stations.isEmpty())
            empty.append(zeroStationName(working, i));
    if (!empty.isEmpty()) {
        QStringList listed = empty.mid(0, kMaxListedLines);
        if (empty.size() > kMaxListedLines)
            listed.append(tr("... (%1 more)").arg(empty.size() - kMaxListedLines));
        m_context.showStatus(tr("Export stopped: one or more lines have no stations"), 7000);
        progress.hide();
        m_context.warn(run.title, tr("Export stopped: %1 line(s) have zero stations after hydration.\nStation counts in archive "
                                     "headers would be zero for these lines.\n\nAffected lines:\n%2")
                                      .arg(empty.size())
                                      .arg(listed.join(QLatin1Char('\n'))));
        return false;
    }

    core::ProjectDataset& exported = run.exported;
    if (chosen->selectLines) {
        exported.timestamp = working.timestamp;
        exported.mappingHash = working.mappingHash;
        for (int i = 0; i < working.lines.size(); ++i) {
            if (!chosen->selectedLineIndices.contains(i))
                continue;
            exported.lines.append(working.lines.at(i));
            exported.linePaths().append(working.linePathAt(i));
        }
    } else {
        exported = std::move(working);
    }
    return true;
}

// The writer runs on a worker while the dialog follows it; true when an archive (not TEM
// files) was written and its settings are still to be copied.
bool ArchiveExportCommands::writeExportedArchive(ArchiveExportRun& run, QProgressDialog& progress)
{
    const ui::ProjectArchiveExportSelection* chosen = &*run.chosen;
    const QString& title = run.title;
    const QString& destination = run.destination;
    const std::optional<QList<SubsetPolygon>>& polygons = run.polygons;
    const std::optional<QSet<QString>>& keys = run.keys;
    // What the writer needs of the window, taken here on the GUI thread.
    ArchiveExportState state;
    state.projectFolder = run.projectFolder;
    if (const std::optional<core::archive::Manifest>& manifest = run.model->manifest())
        state.manifestHeader = core::archive::ArchiveMetadata{manifest->projectLabel, manifest->coordinateReference,
                                                              manifest->mappingHash, manifest->importedAt};
    state.coordinateReference = run.store->coordinateReference();

    const int total = int(run.exported.lines.size());
    progress.setRange(0, total);
    progress.setValue(0);
    progress.setLabelText(chosen->temFiles ? tr("Export: writing TEM files...") : tr("Export: writing archive files..."));
    auto written = std::make_shared<std::atomic<int>>(0);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto texts = std::make_shared<std::pair<QString, QString>>();
    const bool temFiles = chosen->temFiles;
    m_task = QtConcurrent::run(QThreadPool::globalInstance(), [=, dataset = std::move(run.exported)]() -> bool {
        try {
            return saveDatasetToArchive(
                state, dataset, &texts->first, &texts->second, destination, polygons, keys,
                [written](int done, int) { written->store(done); }, temFiles, [cancel] { return cancel->load(); });
        } catch (const std::exception& e) {
            texts->first = QStringLiteral("Failed to export project archive: %1").arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            texts->first = QStringLiteral("Failed to export project archive: unexpected error");
        }
        texts->second.clear();
        return false;
    });

    // The dialog follows the writer; Cancel asks it to stop at the next line.
    bool cancelRequested = false;
    const bool ok = waitTurningEvents(m_task, [&] {
        showProgress(progress, written->load());
        if (!cancelRequested && progress.wasCanceled()) {
            cancelRequested = true;
            cancel->store(true);
            const QString waiting = tr("Export cancellation requested. Waiting for current write to finish...");
            progress.setLabelText(waiting);
            m_context.showStatus(waiting, 5000);
        }
    });
    progress.setValue(total);
    if (!ok || temFiles)
        progress.hide();

    if (cancelRequested && !ok) {
        m_context.showStatus(tr("Export canceled"), 4000);
        return false;
    }
    if (!ok) {
        m_context.showStatus(texts->first, 6000);
        m_context.warn(title, texts->first);
        return false;
    }
    run.summary = texts->second;
    if (temFiles) {
        m_context.showStatus(run.summary, 6000);
        ui::showInformationWithExplorerButton(m_context.dialogParent(), tr("Export TEM Files"), run.summary, destination);
        return false;
    }
    return true;
}

// The project's settings go beside the archive; the summary, then the offer to open it.
void ArchiveExportCommands::finishArchiveExport(ArchiveExportRun& run, QProgressDialog& progress)
{
    settings::AppSettings& store = *run.store;
    const QString& title = run.title;
    const QString& destination = run.destination;
    QString& summary = run.summary;
    const ui::ProjectArchiveExportSelection* chosen = &*run.chosen;
    const std::optional<QList<SubsetPolygon>>& polygons = run.polygons;
    const std::optional<QSet<QString>>& keys = run.keys;
    QString settingsFolder = store.projectFolder();
    if (settingsFolder.isEmpty())
        settingsFolder = store.startupProjectPath().trimmed();
    const QString sourceIni = QDir(settingsFolder).filePath(QStringLiteral("tessaron.ini"));
    const QString targetIni = QDir(destination).filePath(QStringLiteral("tessaron.ini"));
    const bool copySettings = !settingsFolder.isEmpty()
                              && !core::samePath(QDir::cleanPath(sourceIni), QDir::cleanPath(targetIni))
                              && QFileInfo::exists(sourceIni);
    // The user's annotations and drill design travel with the archive, each at its place in the project.
    QList<std::pair<QString, QString>> stores;
    for (const QString& source : core::digitising::projectStoreFiles(run.projectFolder)) {
        const QString target = QDir(destination).filePath(QDir(run.projectFolder).relativeFilePath(source));
        if (!core::samePath(QDir::cleanPath(source), QDir::cleanPath(target)))
            stores.append({source, target});
    }
    auto storeFailures = std::make_shared<QStringList>();
    // Saving and copying the settings sync files to disk, so a worker does it (the store locks
    // itself) while the window keeps turning behind the progress window.
    auto copyError = std::make_shared<QString>();
    m_task = QtConcurrent::run(QThreadPool::globalInstance(), [&store, copySettings, destination, copyError, stores,
                                                               storeFailures]() -> bool {
        for (const auto& [source, target] : stores)
            if (const QString failure = copyStoreFile(source, target); !failure.isEmpty())
                storeFailures->append(
                    tr("Archive exported, but failed to copy %1 to the destination folder: %2")
                        .arg(QFileInfo(source).fileName(), failure));
        try {
            store.save();
            return !copySettings
                   || store.io().copyProjectSettingsToFolder(destination, QStringLiteral("parentProject"), copyError.get());
        } catch (const std::exception& e) {
            *copyError = QString::fromLocal8Bit(e.what());
        } catch (...) {
            *copyError = QStringLiteral("unexpected error");
        }
        return false;
    });
    if (!waitTurningEvents(m_task, [] {}) && copySettings)
        summary += QStringLiteral("\n")
                   + tr("Archive exported, but failed to copy tessaron.ini to the destination folder: %1").arg(*copyError);
    for (const QString& failure : std::as_const(*storeFailures))
        summary += QStringLiteral("\n") + failure;
    progress.hide();
    m_context.showStatus(summary, 6000);
    ui::showInformationWithExplorerButton(m_context.dialogParent(), title, summary,
                                          QDir(destination).filePath(QStringLiteral("project.archive")));
    QMessageBox question(QMessageBox::Question, title, tr("Open the exported archive now?\n\nThis will restart Tessaron."),
                         QMessageBox::Yes | QMessageBox::No, m_context.dialogParent());
    question.setObjectName(QStringLiteral("OpenExportedArchiveQuestion"));
    question.setDefaultButton(QMessageBox::Yes);
    const int answer = m_context.runDialog(question);
    // Only an export of every line, every field and no polygon keeps the calculated fields.
    if (!chosen->selectLines && !polygons && !keys)
        m_context.calculatedFieldsSaved();
    if (answer == QMessageBox::Yes)
        m_context.restartWithProject(destination);
}

}  // namespace mainwindow
