/*
 * Loads a project into the data model and reads its lines in the background or on demand. loadData
 * picks the folder and either restores a snapshot or starts buildProjectLoadResult on a pool;
 * handleProjectLoadFinished brings the result back and applyLoadedProject installs it. Archive
 * lines are then hydrated in the background, while ensureLineLoaded and ensureAllLinesLoaded read
 * wanted lines ahead of them. Workers get copies or shared constant data, and members are changed
 * on the GUI thread. Generation counters and cancel flags decide whether a late result still
 * counts.
 */
#include "mainwindow/project/ProjectController.h"

#include "core/DataModel.h"
#include "core/DataWorkPool.h"
#include "core/Paths.h"
#include "core/PerfLog.h"
#include "core/ProjectHistory.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/Manifest.h"
#include "datareaders/CdiFile.h"
#include "datareaders/TemLine.h"
#include "datareaders/TemPath.h"
#include "import/DatasetAssembly.h"
#include "mainwindow/SubprojectList.h"
#include "mainwindow/project/ProjectFiles.h"
#include "mainwindow/project/ProjectHost.h"
#include "mainwindow/project/ProjectIndexRefresh.h"
#include "mainwindow/project/ProjectMessages.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureSynchronizer>
#include <QFutureWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>

#include <exception>
#include <memory>
#include <mutex>

namespace mainwindow::project {

namespace detail {

namespace {
// Read by pooled tasks while the GUI thread may replace it: each call holds its own copy, so a
// hook replaced meanwhile is never destroyed under a task that runs it.
std::mutex& taskFaultHookGuard()
{
    static std::mutex guard;
    return guard;
}

// Read and written only while taskFaultHookGuard is held; a null pointer means that no hook is
// set.
std::shared_ptr<const std::function<void(const char*)>>& taskFaultHookSlot()
{
    static std::shared_ptr<const std::function<void(const char*)>> hook;
    return hook;
}

std::shared_ptr<const std::function<void(const char*)>> taskFaultHook()
{
    // The lock covers just the copying of the pointer. The hook itself runs after it is released,
    // so a slow hook does not block setTaskFaultHook.
    const std::lock_guard<std::mutex> lock(taskFaultHookGuard());
    return taskFaultHookSlot();
}
}  // namespace

void setTaskFaultHook(std::function<void(const char*)> hook)
{
    // An empty function becomes a null pointer, which makes taskStarts do nothing. The allocation
    // happens before the lock is taken, which keeps the locked part short.
    auto held = hook ? std::make_shared<const std::function<void(const char*)>>(std::move(hook)) : nullptr;
    const std::lock_guard<std::mutex> lock(taskFaultHookGuard());
    taskFaultHookSlot() = std::move(held);
}

}  // namespace detail

namespace {

// The project this window opened. The start-up path is shared by every running program (an import
// started elsewhere rewrites it), so it counts only while it still names this window's settings
// folder, itself or as a TEM file in it.
QString windowProjectPath(const settings::AppSettings& store)
{
    const QString own = store.projectFolder().trimmed();
    const QString startup = store.startupProjectPath().trimmed();
    if (own.isEmpty() || startup.isEmpty())
        return startup;
    // With the settings folder /p, a start-up path of /p/line1.tem is returned whole because its
    // parent is /p, so the chosen file is kept. A start-up path of /q names another program's
    // project and gives /p.
    const QFileInfo info(startup);
    if (core::samePath(startup, own) || core::samePath(info.absolutePath(), own))
        return startup;
    return own;
}

// Called inside the try block of each pooled task, so an exception thrown by the hook takes the
// same way into the result as one thrown by a reader.
void taskStarts(const char* task)
{
    if (const auto hook = detail::taskFaultHook())
        (*hook)(task);
}

QString errorText(const std::error_code& ec)
{
    return QString::fromStdString(ec.message());
}

// A thrown reader error becomes the result's message; nothing is rethrown on the GUI thread.
QString exceptionText(std::exception_ptr error)
{
    // Rethrowing is the standard way to look into an exception_ptr. Whatever does not derive from
    // std::exception has no text to offer and ends as "Unknown error".
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

// Lets no reader exception out: the caller gets a result with either a line or an error text.
// Pooled tasks rely on this, since they read the result without expecting a throw. A missing
// manifest is a failure too, as lines cannot be looked up without it.
qirdata::LineLoadResult loadArchiveLineSafely(const QString& folder,
                                              const std::shared_ptr<const core::archive::Manifest>& manifest,
                                              const QString& lineId)
{
    if (!manifest)
        return qirdata::LineLoadResult::failure(QStringLiteral("Archive manifest unavailable"));
    try {
        taskStarts("line");
        return core::archive::loadLine(folder, manifest, lineId);
    } catch (...) {
        return qirdata::LineLoadResult::failure(exceptionText(std::current_exception()));
    }
}

qirdata::LineLoadResult loadCdiLineSafely(const QString& path)
{
    try {
        taskStarts("line");
        return qirdata::loadLineFromCdi(path);
    } catch (...) {
        return qirdata::LineLoadResult::failure(exceptionText(std::current_exception()));
    }
}

// The test for "this line is loaded" used throughout. A line that was read but has no stations
// counts as not loaded. The index is checked against the lines, not the line paths, because the
// two lists can differ in length.
bool hasStations(const core::ProjectDataset& dataset, int index)
{
    return index >= 0 && index < dataset.lines.size() && !dataset.lines.at(index).stations.isEmpty();
}

// The project memory key: the cleaned folder, compared case-sensitively as the file system does.
QString memoryKey(const QString& folder)
{
    return QDir::cleanPath(folder);
}

// Runs the event loop for `ms` while waiting on the readers: a sleep instead would leave the
// window's events, paints and Cancel waiting until it ended.
void turnEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

ProjectController::ProjectController(ProjectHost& host, QObject* parent) : QObject(parent), m_host(host) {}

ProjectController::~ProjectController()
{
    // Running tasks are not waited for. They hold their own copies of the folder, the manifest and
    // this flag, so they can end after the controller is gone; the flag makes hydration stop at
    // its next check.
    if (m_hydrationCancel)
        m_hydrationCancel->store(true);
    abandonLineLoadWatchers();
}

core::ProjectDataset ProjectController::currentDataset() const
{
    const core::DataModel* model = m_host.dataModel();
    return model ? model->dataset() : core::ProjectDataset();
}

// --- Switch and background load -----------------------------------------------------------------

namespace {

// A line someone waits for (a view, a command) is read before the queued background hydration of
// the other lines, which would otherwise hold it back until most of the project is read.
constexpr int kWantedLinePriority = 1;

}  // namespace

QThreadPool* ProjectController::projectLoadThreadPool()
{
    // Created on first use and kept for the life of the program. It is separate from the global
    // pool because hydrateArchiveLines sits on a global thread while it waits for tasks that run
    // here; in one shared pool such waiting could use up the threads that the tasks need.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(std::max(QThread::idealThreadCount(), 2));
        created->setExpiryTimeout(30000);
        return created;
    }();
    return pool;
}

// Packs the CDI column and scaling settings into bytes that can be compared in one step. loadData
// accepts a remembered project only when these bytes match, so a new setting that changes how CDI
// files are read has to be added here, or old snapshots would be reused under it.
QByteArray ProjectController::cdiSettingsSignature()
{
    const settings::CdiDataSettings cdi = settings::AppSettings::instance().cdiDataGroup();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(cdi.fidColumn) << qint32(cdi.lineColumn) << qint32(cdi.stationColumn) << qint32(cdi.eastColumn)
        << qint32(cdi.northColumn) << qint32(cdi.rlColumn) << qint32(cdi.dataColumn) << qint32(cdi.dataType)
        << cdi.dataScalar << qint32(cdi.sensorHeight) << qint32(cdi.decimation);
    return bytes;
}

void ProjectController::setProjectLoadInProgress(bool inProgress)
{
    // A repeated call with the same value does nothing, so callers may end a load that was never
    // marked as begun, as showNoProject does.
    if (m_projectLoadInProgress == inProgress)
        return;
    m_projectLoadInProgress = inProgress;
    if (inProgress) {
        m_host.stopSectionViewPersistence();
        return;
    }
    m_host.persistPendingSectionViewRect();
    // The refresh waits for the next turn of the event loop, so the views are redrawn after the
    // caller has finished installing the project, not in the middle of it.
    QTimer::singleShot(0, this, [this] { m_host.refreshVisibleViews(); });
}

void ProjectController::abandonLineLoadWatchers()
{
    QHash<int, LineLoadWatcher*> old;
    // The hash is emptied first, so from here on a line index counts as not loading, and
    // ensureLineLoaded could start it again.
    old.swap(m_lineLoadWatchers);
    for (LineLoadWatcher* watcher : std::as_const(old)) {
        // Cancelling a future does not stop a read that has already begun. The future is kept so
        // that holdArchiveReads can wait for that read to end.
        m_abandonedReads.append(QFuture<void>(watcher->future()));
        watcher->disconnect(this);
        // Once disconnected, the watcher cannot deliver its result to handleLineLoadFinished,
        // which would otherwise install a line read for the previous project or index. The
        // deletion is deferred because this code may run inside a signal.
        QObject::disconnect(watcher, nullptr, nullptr, nullptr);
        watcher->cancel();
        watcher->deleteLater();
    }
}

// Also forgets which lines failed, so they may be tried again. refreshProjectIndex calls
// abandonLineLoadWatchers directly instead, which leaves the failure marks and the pending reorder
// alone until the new index is really there.
void ProjectController::cancelLineLoads()
{
    m_host.cancelPendingReorder();
    m_failedLineLoads.clear();
    abandonLineLoadWatchers();
}

void ProjectController::cancelArchiveHydration()
{
    // Three things end a run: the new generation makes its result ignored even if its signal is
    // already on the way, the flag stops the worker between lines, and the watcher is let go. The
    // watcher is not deleted here, because handleArchiveHydrationFinished does that for outdated
    // runs as well.
    ++m_hydrationGeneration;
    if (m_hydrationCancel) {
        m_hydrationCancel->store(true);
        m_hydrationCancel.reset();
    }
    if (m_hydrationWatcher) {
        m_abandonedReads.append(QFuture<void>(m_hydrationWatcher->future()));
        m_hydrationWatcher->cancel();
        m_hydrationWatcher = nullptr;
    }
    // Finished reads need no waiting, so they are removed here to keep the list from growing over
    // many switches.
    m_abandonedReads.removeIf([](const QFuture<void>& task) { return task.isFinished(); });
}

void ProjectController::holdArchiveReads()
{
    // The flag is set before anything is cancelled, so that no new line read can start in between.
    // The calling thread then blocks until the abandoned reads are done. A hydration run ends only
    // after its line tasks have ended, so waiting for its one future covers all of them.
    m_archiveReadsHeld = true;
    cancelArchiveHydration();
    cancelLineLoads();
    // A task already reading a blob finishes its read; only then may the archive change.
    for (QFuture<void>& task : m_abandonedReads) {
        // waitForFinished rethrows what a task threw. The result is no longer wanted, and an
        // exception here would skip the waiting for the remaining tasks.
        try {
            task.waitForFinished();
        } catch (...) {
        }
    }
    m_abandonedReads.clear();
}

void ProjectController::resumeArchiveReads()
{
    // A project switch clears the flag itself, so a resume that arrives after one does nothing.
    // Otherwise hydration starts over for the lines that still have no stations.
    if (!m_archiveReadsHeld)
        return;
    m_archiveReadsHeld = false;
    startArchiveHydration();
}

void ProjectController::cancelDeferredRefresh()
{
    m_host.cancelDeferredRefresh();
}

void ProjectController::clearSectionCaches()
{
    m_host.clearSectionCaches();
}

void ProjectController::releaseProjectCaches()
{
    m_projectMemory.clear();
    m_temFileCache.clear();
}

// The order of the steps matters. The snapshot is taken before the runtime reset, while the old
// project is still complete. The token is raised before the first early return, so a load still
// running is ignored whichever way this call ends. The host must accept the switch before any
// state of the old project is replaced. A call returns while the task is still running; the rest
// happens in handleProjectLoadFinished.
void ProjectController::loadData(bool subprojectSwitch)
{
    settings::AppSettings& store = settings::AppSettings::instance();
    core::DataModel* model = m_host.dataModel();

    // 1. Project memory.
    rememberProject(subprojectSwitch, store, model);

    // 2. Runtime state of the previous project. The calculated-fields flag is cleared only once
    // the switch has been accepted, so a refused switch keeps its warning on exit.
    resetPreviousProjectRuntime(subprojectSwitch);

    // 3. This load's token.
    const int token = ++m_loadGeneration;

    // 4. Folder.
    const int startMode = m_host.startupMode();
    // Start modes 1 and 2 count once. chooseProjectFolder then marks them as consumed and returns
    // an empty folder, so this load ends in showNoProject; mode 1 also selects the texts about
    // importing. Later loads use the configured folder.
    const bool startModeLoad = (startMode == 1 || startMode == 2) && !m_host.startupModeConsumed();
    QString folder = chooseProjectFolder(store, startModeLoad);

    // 5. Subprojects.
    const QString parentFolder = folder;
    // `folder` may become the subproject's folder below, so the parent is kept for resolving the
    // entries again after a refusal and for the list of recent projects.
    const QStringList subprojects = folder.isEmpty() ? QStringList() : m_host.enabledSubProjects();
    if (!subprojects.isEmpty())
        folder = chooseActiveSubproject(store, parentFolder, subprojects);

    // 6. A TEM file opens its folder.
    QString sourcePath = folder;
    if (!folder.isEmpty() && qirdata::isTemPath(folder) && !QFileInfo(folder).isDir()) {
        // For /p/a.tem the project folder becomes /p, while sourcePath keeps the file, so the
        // loader still knows which file was chosen.
        const QFileInfo info(folder);
        folder = info.absolutePath();
        sourcePath = info.absoluteFilePath();
    }

    // 7, 8. The digitising service switches first; it may refuse.
    const QString oldFolder = m_projectFolder;
    // The member changes before the service is asked, so oldFolder is the value that
    // keepPreviousProject puts back when the answer is no.
    m_projectFolder = folder;
    if (!m_host.switchDigitisingProject(folder, subprojectSwitch)) {
        keepPreviousProject(store, oldFolder, parentFolder, subprojects);
        return;
    }
    m_host.projectFolderChanged(folder);
    m_host.setCalculatedFieldsInMemory(false);

    // 9. Switch accepted.
    acceptProjectSwitch(folder, subprojectSwitch);

    // 10. No project configured.
    if (folder.isEmpty()) {
        showNoProject(model, startMode == 1 && startModeLoad);
        return;
    }

    // 11. Memory or kind.
    const QString key = memoryKey(folder);
    const auto remembered = m_projectMemory.constFind(key);
    // acceptProjectSwitch has just renewed m_loadedCdiSignature, so this compares the snapshot
    // with the settings of this moment. Only a subproject switch may use a snapshot; any other
    // load has already emptied the memory in rememberProject.
    const bool fromMemory = subprojectSwitch && remembered != m_projectMemory.constEnd()
        && remembered->cdiSignature == m_loadedCdiSignature;
    // The kinds exclude one another in this order: memory, a single TEM file, an archive folder,
    // another native TEM source, and CDI files when none of these applies.
    const bool sourceIsTem = qirdata::isTemPath(sourcePath) && QFileInfo(sourcePath).isFile();
    const bool archive = !fromMemory && !sourceIsTem && core::archive::looksLikeArchiveFolder(core::toFsPath(folder));
    const bool nativeTem = !fromMemory && !archive && qirdata::isNativeTemSource(sourcePath);

    // 12. State of the new project.
    if (model)
        model->setManifest(std::nullopt);
    m_pendingManifest.reset();
    m_archiveManifest.reset();
    m_archiveLineIndex.clear();
    m_archiveLoaded = false;
    // A first value for the time until the task reports; handleProjectLoadFinished replaces it
    // with what really happened. An error code of zero stands for "no error".
    m_archiveAttempted = archive;
    m_archiveError = std::error_code(0, std::system_category());

    // 13. Recent projects, load in progress.
    if (!subprojectSwitch)
        m_host.rememberRecentProject(subprojects.isEmpty() ? sourcePath : parentFolder);
    // Set before both ways of loading, because applyLoadedProject clears it at the end of either
    // one, and clearing it is what persists the view and refreshes it.
    setProjectLoadInProgress(true);

    // 14. Back from memory.
    if (fromMemory) {
        restoreFromMemory(*remembered, token);
        return;
    }
    // 15. A snapshot taken under other CDI settings is stale.
    if (subprojectSwitch)
        m_projectMemory.remove(key);

    // 16. Busy texts.
    const QString statusText = showLoadingTexts(folder, sourcePath, archive, nativeTem);

    // 17. The task.
    startProjectLoad(token, folder, sourcePath, nativeTem, archive, !subprojects.isEmpty());
    m_host.showStatusMessage(statusText, 0);
}

void ProjectController::rememberProject(bool subprojectSwitch, settings::AppSettings& store, core::DataModel* model)
{
    // A full load drops all snapshots. A subproject switch stores one only for a settled project:
    // not while it is loading, not after a load error, and not with calculated fields that exist
    // only in memory. A later return would otherwise bring back an incomplete or failed state as
    // if it were the project.
    if (!subprojectSwitch) {
        m_projectMemory.clear();
    } else if (model && !m_projectFolder.isEmpty() && !m_projectLoadInProgress && !m_host.calculatedFieldsInMemory()
               && m_loadError.isEmpty()) {
        ProjectMemorySnapshot snapshot;
        snapshot.dataset = model->dataset();
        snapshot.manifest = model->manifest();
        snapshot.sectionCaches = m_host.sectionCaches();
        snapshot.cdiSignature = m_loadedCdiSignature;
        snapshot.archiveLoaded = m_archiveLoaded;
        snapshot.histogramFile = store.sectionGroup().histogramFile;
        m_projectMemory.insert(memoryKey(m_projectFolder), std::move(snapshot));
    }
}

void ProjectController::resetPreviousProjectRuntime(bool subprojectSwitch)
{
    m_host.resetAnnotationRuntime(subprojectSwitch);
    cancelArchiveHydration();
    cancelLineLoads();
    // The hold belonged to the previous project. Clearing it lets the new project read its lines
    // and turns a late resumeArchiveReads into a no-op.
    m_archiveReadsHeld = false;
    cancelDeferredRefresh();
    m_host.dropPendingPlanFocus();
    m_host.resetLinkedCursor();
}

QString ProjectController::chooseProjectFolder(settings::AppSettings& store, bool startModeLoad)
{
    QString folder;
    if (startModeLoad) {
        m_host.markStartupModeConsumed();
    } else {
        folder = windowProjectPath(store);
        if (!folder.trimmed().isEmpty()) {
            const QFileInfo info(folder.trimmed());
            // Resolving links gives one spelling per folder, which the memory key depends on.
            // canonicalFilePath is empty for a path that does not exist, so such a path falls back
            // to its absolute form and the load can report it by name.
            QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty())
                canonical = info.absoluteFilePath();
            folder = QDir::cleanPath(canonical);
        } else {
            folder.clear();
        }
    }
    return folder;
}

QString ProjectController::chooseActiveSubproject(settings::AppSettings& store, const QString& parentFolder,
                                                  const QStringList& subprojects)
{
    QString active = store.activeSubProject();
    // A stored subproject that is no longer enabled is replaced by ".". The corrected value is
    // written back before the selector is refreshed.
    if (!subprojects.contains(active))
        active = QStringLiteral(".");
    store.setActiveSubProject(active);
    const QString folder = resolveSubProjectEntry(parentFolder, active);
    m_host.refreshSubprojectSelector();
    return folder;
}

// The digitising service refused the switch: the previous project and its subproject stay.
void ProjectController::keepPreviousProject(settings::AppSettings& store, const QString& oldFolder,
                                            const QString& parentFolder, const QStringList& subprojects)
{
    m_projectFolder = oldFolder;
    if (!subprojects.isEmpty()) {
        // chooseActiveSubproject has already stored the new choice, so the old one has to be found
        // again: the entry whose resolved folder equals the old project folder. If none matches,
        // "." is stored.
        QString restored = QStringLiteral(".");
        for (const QString& name : subprojects) {
            if (core::samePath(resolveSubProjectEntry(parentFolder, name), oldFolder)) {
                restored = name;
                break;
            }
        }
        store.setActiveSubProject(restored);
        m_host.refreshSubprojectSelector();
    }
    m_host.runMessageBox(okWarning(QStringLiteral("Subproject"),
                                   QStringLiteral("Unable to save digitising data. The project was not switched.")));
}

void ProjectController::acceptProjectSwitch(const QString& folder, bool subprojectSwitch)
{
    // Must come before loadData looks for a snapshot, because the comparison there uses this
    // value.
    m_loadedCdiSignature = cdiSettingsSignature();
    if (!folder.isEmpty())
        m_host.refreshAnnotationOverlays();
    if (!subprojectSwitch)
        m_host.reloadSpatialOverlays();
    // The cache is keyed by line index, and the same index names another line in the next project.
    m_temFileCache.clear();
    m_host.updateWindowTitle();
    m_loadOk = true;
    m_compatibilityWarningShown = false;
    m_loadError.clear();
    m_loadWarnings.clear();
    m_loadIssues.clear();
}

void ProjectController::showNoProject(core::DataModel* model, bool readyToImport)
{
    const QString title =
        readyToImport ? QStringLiteral("Ready to import data") : QStringLiteral("No project folder configured");
    m_host.resetSectionViews(title);
    if (model) {
        model->replaceDataset(core::ProjectDataset());
        model->setManifest(std::nullopt);
    }
    m_archiveManifest.reset();
    m_archiveLineIndex.clear();
    m_archiveLoaded = false;
    m_host.refreshCdiLineCombo(false);
    m_host.scheduleVisibleLinesUpdate();
    m_host.refreshPlanMapData();
    m_firstLoadCompleted = true;
    // An earlier load may still be running. Its result will be dropped for its old token before it
    // reaches this call, so the flag has to be cleared here.
    setProjectLoadInProgress(false);
    if (readyToImport)
        m_host.clearStatusMessage();
    else
        m_host.showStatusMessage(QStringLiteral("Project folder is not configured"), 5000);
}

// The section and plan views say what is loading; the status text is shown once the task runs.
QString ProjectController::showLoadingTexts(const QString& folder, const QString& sourcePath, bool archive,
                                            bool nativeTem)
{
    QString sectionTitle, planText, statusText;
    if (archive) {
        sectionTitle = QStringLiteral("Loading project archive...");
        planText = QStringLiteral("Loading digitising surfaces from archive...");
        statusText = QStringLiteral("Loading project archive from %1...").arg(folder);
    } else if (nativeTem) {
        sectionTitle = QStringLiteral("Loading TEM data...");
        planText = QStringLiteral("Loading digitising surfaces...");
        statusText = QStringLiteral("Loading TEM data from %1...").arg(sourcePath);
    } else {
        sectionTitle = QStringLiteral("Loading CDI data...");
        planText = QStringLiteral("Loading digitising surfaces...");
        statusText = QStringLiteral("Loading CDI data from %1...").arg(folder);
    }
    m_host.resetSectionViews(sectionTitle);
    m_host.setPlanMapBusyMessage(true, planText);
    m_host.clearPlanMapSamples();
    return statusText;
}

void ProjectController::startProjectLoad(int token, const QString& folder, const QString& sourcePath, bool nativeTem,
                                         bool archive, bool disable)
{
    auto* watcher = new LoadWatcher(this);
    // The window is disabled only for projects with subprojects. handleProjectLoadFinished enables
    // it again, provided that the load has not been replaced by a newer one.
    if (disable)
        m_host.setWindowEnabled(false);
    // Connected before the future is set, so that a task that ends at once cannot finish
    // unnoticed. The lambda carries the token and folder of this load, since the members may
    // belong to another project by the time it runs.
    connect(watcher, &LoadWatcher::finished, this, [this, watcher, token, folder, archive, disable] {
        handleProjectLoadFinished(watcher, token, folder, archive, disable);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &ProjectController::buildProjectLoadResult,
                                         folder, sourcePath, nativeTem, archive));
    m_projectLoadWatcher = watcher;
}

void ProjectController::restoreFromMemory(const ProjectMemorySnapshot& stored, int token)
{
    // `stored` refers into the memory hash; working from a copy also keeps the data valid should
    // the hash change during the calls below.
    const ProjectMemorySnapshot snapshot = stored;  // stays in the memory
    m_archiveLoaded = snapshot.archiveLoaded;
    // Has to be in place before applyLoadedProject, which takes the manifest from here and clears
    // the member.
    m_pendingManifest = snapshot.manifest;
    m_host.resetSectionViews(QString());
    // While set, applyLoadedProject does not write the native TEM settings again, since the first
    // load of this project did so.
    m_restoringFromMemory = true;
    clearSectionCaches();
    // The host is told whether the histogram file is still the one in use when the snapshot was
    // taken, because that setting can change between two switches.
    const bool sameHistogram = snapshot.histogramFile == settings::AppSettings::instance().sectionGroup().histogramFile;
    m_host.restoreSectionCaches(snapshot.sectionCaches, sameHistogram);
    // A previous load may have disabled the window and then been replaced by this restore. Its
    // handler returns early on the old token, so the window is enabled here.
    m_host.setWindowEnabled(true);
    applyLoadedProject(snapshot.dataset, token, snapshot.archiveLoaded);
    m_restoringFromMemory = false;
    m_host.showStatusMessage(QStringLiteral("Restored project from memory"), 3000);
}

// Runs on a pool thread and therefore works from its arguments alone. A native TEM source is read
// directly. An archive that does not open is not the end: its error is kept and the folder is
// tried as CDI files. Failures end up in the result, so the handler can tell a failed archive, a
// failed import and a thrown error apart.
std::shared_ptr<ProjectLoadResult> ProjectController::buildProjectLoadResult(QString folder, QString sourcePath,
                                                                             bool nativeTem, bool archive)
{
    auto result = std::make_shared<ProjectLoadResult>();
    try {
        taskStarts("project");
        if (nativeTem) {
            qirdata::NativeTemProject tem = qirdata::loadNativeTemProject(sourcePath);
            result->ok = tem.error.isEmpty();
            result->message = tem.error;
            result->warnings = tem.warnings;
            auto dataset = std::make_shared<core::ProjectDataset>();
            dataset->lines = std::move(tem.lines);
            dataset->timestamp = tem.timestamp;
            dataset->linePaths() = std::move(tem.linePaths);
            // This mark travels with the dataset and is how applyLoadedProject recognises native
            // TEM data later, also when the dataset comes back from a snapshot.
            dataset->mappingHash = QString::fromLatin1(kNativeTemSignature);
            result->dataset = std::move(dataset);
            return result;
        }
        if (archive) {
            result->archiveAttempted = true;
            core::ProjectDataset dataset;
            core::archive::Manifest manifest;
            core::archive::ArchiveOpenReport report;
            std::error_code ec;
            if (core::archive::openArchiveDataset(core::toFsPath(folder), dataset, manifest, ec, {}, &report)) {
                // A manifest without a label takes the folder's name, so /data/north gives
                // "north". The change stays in memory unless the manifest is saved later.
                if (manifest.projectLabel.empty())
                    manifest.projectLabel = QFileInfo(folder).fileName().toStdString();
                result->dataset = std::make_shared<core::ProjectDataset>(std::move(dataset));
                result->manifest = std::move(manifest);
                result->manifestMissing = report.manifestMissing;
                result->manifestRebuilt = report.manifestRebuilt;
                for (const std::string& id : report.missingManifestEntries)
                    result->missingManifestEntries.append(QString::fromStdString(id));
                result->archiveLoaded = true;
                return result;
            }
            // No return here: the code goes on to list the folder as CDI files, and the stored
            // error later explains why the archive was not used.
            result->archiveError = ec;
        }
        // Only the files are listed; each is read when a view first needs its line.
        qirdata::CdiFolderLoadOptions lazily;
        lazily.eager = false;
        qirdata::CdiFolderLoadResult cdi = qirdata::loadCdiFolderProject(folder, lazily);
        result->ok = cdi.ok;
        result->message = cdi.error;
        result->warnings = cdi.messages;
        result->issues = cdi.failures;
        auto dataset = std::make_shared<core::ProjectDataset>();
        dataset->lines = std::move(cdi.lines);
        dataset->timestamp = cdi.timestamp;
        dataset->linePaths() = std::move(cdi.sourcePaths);
        dataset->name = cdi.name;
        result->dataset = std::move(dataset);
    } catch (...) {
        // Whatever was built before the exception may still be in the result. Clearing
        // archiveLoaded makes the handler treat it as a failed load and show the message, not as
        // an opened archive.
        result->ok = false;
        result->message = exceptionText(std::current_exception());
        if (!result->dataset)
            result->dataset = std::make_shared<core::ProjectDataset>();
        result->archiveLoaded = false;
    }
    return result;
}

// --- Load completion -----------------------------------------------------------------------------

bool ProjectController::shouldOfferIndexRefresh(const QString& error) const
{
    return project::shouldOfferIndexRefresh(m_projectFolder, error);
}

void ProjectController::showCompatibilityWarningOnce(const QString& message)
{
    // Shown once per project; acceptProjectSwitch allows it again. The mark is set before the box
    // opens, so another failing line that reports while it is open does not bring up a second one.
    if (m_compatibilityWarningShown || !isNewerBuildMessage(message))
        return;
    m_compatibilityWarningShown = true;
    m_host.runMessageBox(okWarning(QStringLiteral("Archive Compatibility"), message));
}

void ProjectController::handleProjectLoadFinished(LoadWatcher* watcher, int token, const QString& folder, bool archive,
                                                  bool windowDisabled)
{
    watcher->deleteLater();
    if (m_projectLoadWatcher == watcher)
        m_projectLoadWatcher = nullptr;
    // A newer load has taken over. Nothing else may be touched here, not even the window's enabled
    // state, which may belong to that load by now.
    if (token != m_loadGeneration)
        return;
    if (windowDisabled)
        m_host.setWindowEnabled(true);

    std::shared_ptr<ProjectLoadResult> result;
    try {
        // A cancelled or empty future leaves `result` null, which is reported further down as a
        // project that could not be loaded. result() can also rethrow a worker's exception, and
        // the catch block treats that in the same way.
        if (!watcher->isCanceled() && watcher->future().resultCount() > 0)
            result = watcher->result();
    } catch (...) {
        result.reset();
    }
    m_pendingManifest.reset();
    core::ProjectDataset dataset;
    if (result) {
        if (result->dataset)
            dataset = std::move(*result->dataset);
        m_pendingManifest = result->manifest;
        m_archiveAttempted = result->archiveAttempted;
        m_archiveError = result->archiveError;
    }

    if (result && result->archiveLoaded) {
        // The manifest in memory already lists the lines that were found; the question is only
        // whether to write it to the folder. The load continues with it after any answer, and
        // after a failed save too. Nothing is asked while archive reads are held.
        if (m_pendingManifest && !m_archiveReadsHeld
            && (result->manifestMissing || !result->missingManifestEntries.isEmpty())) {
            const int answer = m_host.runMessageBox(manifestRepairQuestion(
                result->manifestMissing, result->missingManifestEntries, int(dataset.linePaths().size())));
            if (answer == kAnswerYes) {
                std::error_code ec;
                const auto file = core::toFsPath(QDir(folder).filePath(QString::fromLatin1(core::archive::kManifestFileName)));
                if (core::archive::saveManifest(*m_pendingManifest, file, ec)) {
                    m_host.showStatusMessage(QStringLiteral("Updated project.archive with %1 available lines")
                                                 .arg(m_pendingManifest->lines.size()),
                                             5000);
                } else {
                    const QString text = QStringLiteral("Failed to update project.archive: %1").arg(errorText(ec));
                    m_host.showStatusMessage(text, 7000);
                    m_host.runMessageBox(okWarning(QStringLiteral("Update Project Manifest"), text));
                }
            }
        }
        const QString detail = QStringLiteral("folder=%1 lines=%2").arg(folder).arg(dataset.lines.size());
        perf::logEvent(QStringLiteral("archive.load.success"), detail);
        perf::logProcessSnapshot(QStringLiteral("app.memory.project.loaded"), detail);
    } else if (result && result->archiveAttempted) {
        // Two different outcomes: an error code means that the archive could not be opened, while
        // no code means that it was simply not available and CDI files were used.
        if (m_archiveError)
            perf::logEvent(QStringLiteral("archive.load.failed"),
                           QStringLiteral("folder=%1 error=%2").arg(folder, errorText(m_archiveError)));
        else
            perf::logEvent(QStringLiteral("archive.load.fallback"), QStringLiteral("folder=%1").arg(folder));
    }
    if (!result) {
        m_archiveAttempted = archive;
        m_archiveError = std::error_code(0, std::system_category());
    }

    m_loadOk = true;
    m_loadError.clear();
    m_loadWarnings.clear();
    m_loadIssues.clear();
    // Messages are taken over only from results that did not come from an archive; an opened
    // archive keeps the clean state set just above.
    if (result && !result->archiveLoaded) {
        m_loadOk = result->ok;
        m_loadError = result->message;
        m_loadWarnings = result->warnings;
        m_loadIssues = result->issues;
    }
    if (!result) {
        m_loadOk = false;
        m_loadError = QStringLiteral("Unable to load the project in %1.").arg(folder);
    }

    // An invalid-argument error can mean that the line files were written in a later format. If
    // the version found is above the supported one, for example 5 with support up to 4, that
    // explanation replaces the messages of the CDI attempt, which would only mislead.
    if (result && result->archiveAttempted && !result->archiveLoaded
        && m_archiveError == std::errc::invalid_argument) {
        std::uint32_t version = 0;
        std::error_code ec;
        if (core::archive::readLineBlobVersion(core::toFsPath(folder), version, ec)
            && version > core::archive::supportedBlobVersion()) {
            m_loadError = newerBlobVersionMessage(version, core::archive::supportedBlobVersion());
            m_loadWarnings.clear();
            m_loadIssues.clear();
        }
    }
    m_archiveLoaded = result && result->archiveLoaded;
    // Taken again at completion, because this is the value stored in the snapshot when the user
    // switches away.
    m_loadedCdiSignature = cdiSettingsSignature();
    applyLoadedProject(std::move(dataset), token, m_archiveLoaded);
}

// --- Installing ----------------------------------------------------------------------------------

void ProjectController::applyLoadedProject(core::ProjectDataset dataset, int token, bool fromArchive)
{
    settings::AppSettings& store = settings::AppSettings::instance();
    core::DataModel* model = m_host.dataModel();
    m_host.clearAwaitedReorderLines();

    const bool nativeTem = dataset.mappingHash == QLatin1String(kNativeTemSignature);
    if (nativeTem && !dataset.lines.isEmpty() && !m_restoringFromMemory) {
        // An empty coordinate reference is written only where the project has no entry of its own,
        // so a value the project already stores is kept.
        if (!store.io().contains(settings::Scope::Project, QStringLiteral("project/coordinateReference")))
            store.setCoordinateReference(QString());
        store.io().setValue(settings::Scope::Project, QStringLiteral("nativeTem/manifest"),
                            QStringLiteral("project.tem.json"));
    }

    if (fromArchive && dataset.linePaths().isEmpty()) {
        for (int i = 0; i < dataset.lines.size(); ++i) {
            const core::Line& line = dataset.lines.at(i);
            QString path = line.id.trimmed().isEmpty() ? line.name : line.id;
            if (path.trimmed().isEmpty())
                path = QStringLiteral("Archive line %1").arg(i + 1);
            dataset.linePaths().append(path);
        }
    }
    const int pathCount = int(dataset.linePaths().size());
    const int lineCount = int(dataset.lines.size());
    // Lines of a CDI folder listed but not read yet have no stations.
    const int readCount = int(std::count_if(dataset.lines.cbegin(), dataset.lines.cend(),
                                            [](const core::Line& line) { return !line.stations.isEmpty(); }));
    if (dataset.timestamp.isNull())
        dataset.timestamp = QDateTime::currentDateTimeUtc();

    m_host.dropPendingSectionRenders();

    if (fromArchive && m_pendingManifest) {
        if (model)
            model->setManifest(*m_pendingManifest);
        // Workers share this constant copy. When the member later points to another manifest, a
        // running task goes on with the one it started with.
        m_archiveManifest = std::make_shared<const core::archive::Manifest>(*m_pendingManifest);
    } else {
        if (model)
            model->setManifest(std::nullopt);
        m_archiveManifest.reset();
    }
    m_pendingManifest.reset();
    m_archiveLineIndex.clear();
    // Remembered apart from the manifest, so that line paths are still known to be archive ids and
    // not file names if the manifest is dropped later.
    m_installedFromArchive = fromArchive;

    // Looks for one station with layers and one TEM series with samples, and stops as soon as both
    // are found. Lines not read yet have no stations, so a CDI folder that has only been listed
    // leaves both flags false.
    bool hasCdi = false;
    bool hasTem = false;
    for (const core::Line& line : std::as_const(dataset.lines)) {
        for (const core::Station& station : line.stations) {
            hasCdi = hasCdi || !station.layers.isEmpty();
            if (!hasTem) {
                for (const core::StationSeries& series : station.series) {
                    if (series.kind == 0 && !series.samples.isEmpty()) {
                        hasTem = true;
                        break;
                    }
                }
            }
            if (hasCdi && hasTem)
                break;
        }
        if (hasCdi && hasTem)
            break;
    }

    // Read before the dataset is replaced and the line order applied, so it reflects what was
    // stored for the project and not a choice made during the install.
    const bool activeLineRestored = !store.activeLine().isEmpty();
    if (model)
        model->replaceDataset(dataset);
    m_host.refreshAuxChannelNames();
    rebuildArchiveLineIndex();
    m_host.setPlanMapBusyMessage(false, QString());
    // The first line is selected in any project with subprojects; otherwise only when there are
    // lines and no active line was stored.
    const bool selectFirst = !m_host.enabledSubProjects().isEmpty() || (!activeLineRestored && pathCount > 0);
    m_host.applyStoredLineOrder(selectFirst);
    m_host.refreshCdiLineCombo(false);
    // The shell has a fixed layout; no view-dock layout is ever stored.
    m_host.arrangeDocksForData(hasCdi, hasTem);
    m_host.restoreSidePanelVisibility();
    m_host.setSectionCount(std::max(1, store.sectionCount()));
    m_host.refreshPlanMapData();

    if (!fromArchive && pathCount == 0)
        m_host.resetSectionViews(nativeTem ? QStringLiteral("No TEM data loaded") : QStringLiteral("No CDI data found"));

    if (m_host.hasStatusBar()) {
        QString text;
        // Distinguishes files that were only listed from lines that were read: 12 paths without a
        // single station give "Found 12 CDI files", while 12 read lines give "Loaded 12 CDI
        // sections".
        if (fromArchive)
            text = lineCount == 0 ? QStringLiteral("Project archive contained no lines")
                                  : QStringLiteral("Loaded %1 lines from project archive").arg(lineCount);
        else if (pathCount > 0 && readCount == 0)
            text = QStringLiteral("Found %1 CDI files (loading sections on demand)").arg(pathCount);
        else if (pathCount > 0 && nativeTem)
            text = QStringLiteral("Loaded %1 native TEM lines").arg(lineCount);
        else if (pathCount > 0)
            text = QStringLiteral("Loaded %1 CDI sections").arg(lineCount);
        else
            text = nativeTem ? QStringLiteral("No TEM data loaded") : QStringLiteral("No CDI files were found");
        m_host.showStatusMessage(text, 5000);
        if (!fromArchive && m_archiveAttempted) {
            m_host.showStatusMessage(m_archiveError ? QStringLiteral("Archive load failed (%1); re-imported CDI data.")
                                                          .arg(errorText(m_archiveError))
                                                    : QStringLiteral("Archive not available; re-imported CDI data."),
                                     6000);
        }
    }

    // An archive opens with its lines still to be filled, so hydration starts here, once the model
    // and the index are complete. Other sources stop any hydration left over and report their
    // messages.
    if (fromArchive) {
        startArchiveHydration();
    } else {
        cancelArchiveHydration();
        reportLoadOutcome(nativeTem);
    }

    m_firstLoadCompleted = true;
    if (m_projectLoadInProgress)
        setProjectLoadInProgress(false);

    // Edit mode is switched on once per load. refreshProjectIndex passes the token of the current
    // load, so a user who has left edit mode is not put back into it by a refresh.
    if (token != m_lastDigitisingToken) {
        m_lastDigitisingToken = token;
        if (store.editOnStartup() && !m_host.digitisingEditMode() && m_host.hasDigitisingService())
            m_host.setDigitisingEditMode(true);
    }
}

void ProjectController::installDetachedDataset(core::ProjectDataset dataset)
{
    cancelArchiveHydration();
    cancelLineLoads();
    // A new generation makes a project load that is still running drop its result, which would
    // otherwise replace the dataset installed here.
    const int token = ++m_loadGeneration;
    m_pendingManifest.reset();
    m_archiveManifest.reset();
    m_archiveLineIndex.clear();
    if (core::DataModel* model = m_host.dataModel())
        model->setManifest(std::nullopt);
    m_host.resetAnnotationRuntime(false);
    m_projectFolder.clear();
    // The settings leave the project open before, its own values written first: what the
    // window keeps of the data loaded now (active line, view ranges) stays in memory.
    settings::AppSettings& store = settings::AppSettings::instance();
    store.save();
    store.io().setProjectFolder(QString());
    m_host.switchDigitisingProject(QString(), false);
    m_host.projectFolderChanged(QString());
    m_archiveLoaded = false;
    m_archiveAttempted = false;
    m_archiveError = std::error_code(0, std::system_category());
    m_loadOk = true;
    m_loadError.clear();
    m_loadWarnings.clear();
    m_loadIssues.clear();
    m_temFileCache.clear();
    m_host.updateWindowTitle();
    applyLoadedProject(std::move(dataset), token, false);
}

void ProjectController::resetSectionViews(const QString& title)
{
    m_host.resetSectionViews(title);
}

void ProjectController::reportLoadOutcome(bool nativeTem)
{
    // An error hides the warnings: the user gets one box about the failure, not a list of details
    // beside it.
    if (!m_loadError.isEmpty()) {
        m_host.showStatusMessage(m_loadError, 8000);
        m_host.runMessageBox(okWarning(nativeTem ? QStringLiteral("TEM Project Load Issues") : QStringLiteral("Import Issues"),
                                       m_loadError));
        return;
    }
    if (m_loadWarnings.isEmpty())
        return;
    QStringList entries;
    if (!m_loadIssues.isEmpty()) {
        // Each issue pairs a source with a text and is shown as "source: text", or as the text
        // alone when the source is empty. The plain warnings are used only when there are no such
        // pairs.
        for (const auto& issue : std::as_const(m_loadIssues))
            entries.append(issue.first.isEmpty() ? issue.second : QStringLiteral("%1: %2").arg(issue.first, issue.second));
    } else {
        entries = m_loadWarnings;
    }
    m_host.showStatusMessage(entries.join(QStringLiteral("; ")), 7000);
    // The TEM lines are loaded; what went wrong beside them (a file's timing, the folder's
    // manifest) is told, not reported as a failed load. The import report speaks of CDI files.
    MessageBoxContent box = importWarningsReport(entries);
    if (nativeTem) {
        box.title = QStringLiteral("TEM Project Load Issues");
        box.text = QStringLiteral("Some TEM files produced warnings while loading.");
    }
    m_host.runMessageBox(box);
}

void ProjectController::rebuildArchiveLineIndex()
{
    // Maps a line id to its position in the dataset, but only for ids that the manifest lists;
    // other paths are not treated as archive lines. It must be rebuilt after every change of the
    // dataset's order or of the manifest. A path that occurs twice keeps its last position.
    m_archiveLineIndex.clear();
    const core::DataModel* model = m_host.dataModel();
    if (!model || !m_archiveManifest)
        return;
    QSet<QString> ids;
    ids.reserve(qsizetype(m_archiveManifest->lines.size()));
    for (const core::archive::ManifestLine& entry : m_archiveManifest->lines)
        ids.insert(QString::fromStdString(entry.lineId));
    const QStringList& paths = model->dataset().linePaths();
    for (int i = 0; i < paths.size(); ++i) {
        if (ids.contains(paths.at(i)))
            m_archiveLineIndex.insert(paths.at(i), i);
    }
}

// --- History and files ---------------------------------------------------------------------------

void ProjectController::appendProjectHistory(const QString& action, const QString& details)
{
    QString error;
    if (core::appendProjectHistory(m_projectFolder, action, details, &error))
        return;
    // A history that cannot be written does not undo or stop the action it describes; the failure
    // is logged and shown, nothing more.
    qWarning().noquote() << error;
    if (m_host.hasStatusBar())
        m_host.showStatusMessage(QStringLiteral("Project history not saved: %1").arg(error), 10000);
}

QString ProjectController::findTemFileForLine(int lineIndex, const core::Line& line) const
{
    const core::DataModel* model = m_host.dataModel();
    if (!model)
        return {};
    return project::findTemFileForLine(model->dataset(), m_projectFolder, lineIndex, line);
}

QString ProjectController::resolveLineTemFile(int lineIndex, const core::Line& line)
{
    if (lineIndex < 0)
        return {};
    // An empty answer is cached as well, so a line without a TEM file is searched for once and not
    // again until the cache is cleared.
    const auto cached = m_temFileCache.constFind(lineIndex);
    if (cached != m_temFileCache.constEnd())
        return *cached;
    const QString path = findTemFileForLine(lineIndex, line);
    m_temFileCache.insert(lineIndex, path);
    return path;
}

QString ProjectController::resolvePackagedFilePath(int displayDataType) const
{
    return project::resolvePackagedFilePath(settings::AppSettings::instance(), m_projectFolder, displayDataType);
}

// --- Lines on demand -----------------------------------------------------------------------------

bool ProjectController::lineLoaded(int lineIndex) const
{
    const core::DataModel* model = m_host.dataModel();
    return model && hasStations(model->dataset(), lineIndex);
}

bool ProjectController::isArchiveLine(int lineIndex, const QString& path) const
{
    if (!m_archiveManifest)
        return false;
    const auto it = m_archiveLineIndex.constFind(path);
    // Path and position must both agree, so an index left over from an earlier line order is not
    // taken for an archive line.
    return it != m_archiveLineIndex.constEnd() && *it == lineIndex;
}

QString ProjectController::displayNameFor(int lineIndex, const QString& path, bool archive) const
{
    if (archive)
        return path;
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("Line %1").arg(lineIndex + 1) : name;
}

// Returns true only when the stations are there already. Otherwise it starts a read where that is
// possible and returns false at once; the views are refreshed when the read ends and can ask
// again. It is therefore cheap enough to be called repeatedly while drawing.
bool ProjectController::ensureLineLoaded(int lineIndex)
{
    const core::DataModel* model = m_host.dataModel();
    if (!model || lineIndex < 0 || lineIndex >= model->dataset().linePaths().size())
        return false;
    if (hasStations(model->dataset(), lineIndex))
        return true;
    // A line that failed is not read again until its mark is removed, for example by an index
    // refresh or a project switch. Without this, the refresh that follows each failure would start
    // the same read over and over.
    if (m_archiveReadsHeld || m_failedLineLoads.contains(lineIndex) || m_lineLoadWatchers.contains(lineIndex))
        return false;

    const QString path = model->dataset().linePathAt(lineIndex);
    // An archive project whose manifest is gone fails its lines rather than reading ids as files.
    const bool archive = isArchiveLine(lineIndex, path) || (m_installedFromArchive && !m_archiveManifest);
    const QString displayName = displayNameFor(lineIndex, path, archive);
    if (archive)
        perf::logEvent(QStringLiteral("archive.loadLine.request"),
                       QStringLiteral("lineIndex=%1 lineId=%2").arg(lineIndex).arg(path));
    else
        perf::logEvent(QStringLiteral("cdi.loadLine.request"),
                       QStringLiteral("lineIndex=%1 file=%2").arg(lineIndex).arg(path));

    auto* watcher = new LineLoadWatcher(this);
    m_lineLoadWatchers.insert(lineIndex, watcher);
    // This connection is queued and the next one is direct, so handleLineLoadFinished installs the
    // line before the views are refreshed, although the refresh is connected first.
    connect(watcher, &LineLoadWatcher::finished, this, [this] { m_host.refreshVisibleViews(); }, Qt::QueuedConnection);
    connect(watcher, &LineLoadWatcher::finished, this, [this, watcher, lineIndex, displayName, path, archive] {
        handleLineLoadFinished(watcher, lineIndex, displayName, path, archive);
    });
    if (archive) {
        // The task gets copies and not `this`, because the project may change while it runs.
        const QString folder = m_projectFolder;
        const std::shared_ptr<const core::archive::Manifest> manifest = m_archiveManifest;
        watcher->setFuture(QtConcurrent::task([folder, manifest, path] {
                               return loadArchiveLineSafely(folder, manifest, path);
                           })
                               .onThreadPool(*projectLoadThreadPool())
                               .withPriority(kWantedLinePriority)
                               .spawn());
    } else {
        watcher->setFuture(QtConcurrent::task([path] { return loadCdiLineSafely(path); })
                               .onThreadPool(*projectLoadThreadPool())
                               .withPriority(kWantedLinePriority)
                               .spawn());
    }
    m_host.refreshCdiLineCombo(true);
    m_host.scheduleVisibleLinesUpdate();
    m_host.showStatusMessage(archive ? QStringLiteral("Loading archive line %1...").arg(displayName)
                                     : QStringLiteral("Loading %1...").arg(displayName),
                             0);
    return false;
}

void ProjectController::handleLineLoadFinished(LineLoadWatcher* watcher, int lineIndex, const QString& displayName,
                                               const QString& linePath, bool archive)
{
    // After an abandoned read, a newer watcher can be registered under the same index; that entry
    // must stay.
    if (m_lineLoadWatchers.value(lineIndex) == watcher)
        m_lineLoadWatchers.remove(lineIndex);
    watcher->deleteLater();
    core::DataModel* model = m_host.dataModel();
    // While reads are held the archive may be about to change, so a result arriving now is
    // dropped. The line stays unloaded and can be requested again later.
    if (!model || m_archiveReadsHeld)
        return;

    qirdata::LineLoadResult result;
    try {
        if (!watcher->isCanceled() && watcher->future().resultCount() > 0)
            result = watcher->result();
        else
            result = qirdata::LineLoadResult::failure(QString());
    } catch (...) {
        result = qirdata::LineLoadResult::failure(exceptionText(std::current_exception()));
    }

    // The index may name another line by now (a refreshed index); such a result is dropped.
    const core::ProjectDataset& installed = model->dataset();
    if (lineIndex < installed.linePaths().size() && installed.linePathAt(lineIndex) != linePath)
        return;

    if (result.line) {
        m_failedLineLoads.remove(lineIndex);
        // The changes go into a copy, and the model gets it in one step through replaceDataset.
        // `installed` keeps referring to the model's own dataset.
        core::ProjectDataset dataset = installed;
        core::Line line = std::move(*result.line);
        if (archive && m_archiveManifest) {
            // The azimuths of the manifest replace those read with the line, as the other two ways
            // of loading do, so a line looks the same however it was loaded.
            if (const auto* entry = core::archive::findLine(*m_archiveManifest, linePath.toStdString())) {
                line.azimuthDegrees = entry->azimuthDegrees;
                line.acquisitionAzimuthDegrees = entry->acquisitionAzimuthDegrees;
            }
        }
        const QString path = lineIndex < dataset.linePaths().size() ? dataset.linePathAt(lineIndex) : linePath;
        const QString profilePath = m_host.profileLinePath();
        // TEM decays are read here, on the GUI thread, only for the line that the profile shows.
        // Other lines are installed without this extra file read.
        if (!path.isEmpty() && path == profilePath) {
            const QString temFile = resolveLineTemFile(lineIndex, line);
            if (!temFile.isEmpty()) {
                const qirdata::TemSeriesAttachment attached = qirdata::loadTemSeriesFromFile(temFile, line);
                if (attached.stationsMatched > 0)
                    perf::logEvent(QStringLiteral("tem.attach"), QStringLiteral("lineIndex=%1 stations=%2 series=%3")
                                                                     .arg(lineIndex)
                                                                     .arg(attached.stationsMatched)
                                                                     .arg(attached.seriesAttached));
            }
        }
        const QString fields =
            QStringLiteral("lineIndex=%1 source=%2 stations=%3").arg(lineIndex).arg(path).arg(line.stations.size());
        perf::logEvent(QStringLiteral("ui.lineLoad.ready"), fields);
        // Another reader installed the line meanwhile, and it may carry attached TEM decays or
        // calculated channels since: the late copy would silently drop them.
        if (!hasStations(installed, lineIndex)) {
            dataset = qirdata::placeLineInDataset(std::move(dataset), lineIndex, std::move(line), path);
            model->replaceDataset(dataset);
        }
        perf::logProcessSnapshot(QStringLiteral("app.memory.line.loaded"), fields);
        m_host.refreshAuxChannelNames();
        if (archive)
            rebuildArchiveLineIndex();
        m_host.refreshCdiLineCombo(true);
        m_host.refreshPlanMapData();
        m_host.refreshStationCdiView();
        m_host.scheduleVisibleLinesUpdate();
        m_host.showStatusMessage(archive ? QStringLiteral("Loaded archive line %1").arg(displayName)
                                         : QStringLiteral("Loaded %1").arg(displayName),
                                 2000);
        // The host hears of the result after the model and the lists are up to date, so code
        // waiting for this line finds it loaded.
        m_host.lineLoadSettled(lineIndex, true);
        m_host.continuePendingReorder(lineIndex, true);
        return;
    }

    QString message = result.error;
    if (message.isEmpty())
        message = archive ? QStringLiteral("Failed to load archive line %1").arg(displayName)
                          : QStringLiteral("Failed to load %1").arg(displayName);
    if (archive && shouldOfferIndexRefresh(message)) {
        const int mode = askRefreshProjectIndex(message);
        // A successful refresh has replaced the dataset, cleared the failure marks and scheduled
        // another read of this line, so the failure must not be recorded after it.
        if (refreshProjectIndex(mode, lineIndex))
            return;
    }
    // Recorded before the views are updated below, because those updates may ask for the line
    // again and have to find the mark.
    m_failedLineLoads.insert(lineIndex, message);
    m_host.showStatusMessage(message, 4000);
    if (archive)
        showCompatibilityWarningOnce(message);
    m_host.lineLoadSettled(lineIndex, false);
    m_host.refreshCdiLineCombo(true);
    m_host.refreshPlanMapData();
    m_host.continuePendingReorder(lineIndex, false);
    m_host.scheduleVisibleLinesUpdate();
}

// Blocks its caller but keeps the event loop running. An empty lineIndices means every line, and a
// false return from progress cancels. Without `skipped`, one failing line makes the whole call
// fail and nothing is installed. With it, failures are counted, the other lines are installed, and
// the result is true even if some are missing.
bool ProjectController::ensureAllLinesLoaded(const std::function<bool(int, int)>& progress, QString* error,
                                             const QList<int>& lineIndices, LineLoadCounts* skipped)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (error)
        error->clear();
    core::DataModel* model = m_host.dataModel();
    if (!model)
        return fail(QStringLiteral("No project is open."));
    // The event loop runs in the waits below, so the user can open another project meanwhile. Each
    // wait is followed by a comparison with this token before the model is used again.
    const int token = m_loadGeneration;
    const auto stillCurrent = [this, token] { return token == m_loadGeneration; };
    // Walks the dataset and not the request, so indices out of range and repeated ones have no
    // effect. It is evaluated anew at each use because the set of lines can change during the
    // waits.
    auto wanted = [model, &lineIndices] {
        QList<int> indices;
        const int count = int(model->dataset().linePaths().size());
        for (int i = 0; i < count; ++i) {
            if (lineIndices.isEmpty() || lineIndices.contains(i))
                indices.append(i);
        }
        return indices;
    };
    auto unloaded = [model, &wanted] {
        QList<int> indices;
        const core::ProjectDataset& dataset = model->dataset();
        for (int i : wanted()) {
            if (!hasStations(dataset, i))
                indices.append(i);
        }
        return indices;
    };
    const int total = int(wanted().size());

    // Loads already under way finish first; their results are installed by their own handlers.
    while (m_hydrationWatcher || !m_lineLoadWatchers.isEmpty() || m_projectLoadInProgress) {
        // With ten wanted lines of which four are unloaded, this reports 6 of 10.
        if (progress && !progress(total - int(unloaded().size()), total))
            return fail(QStringLiteral("Loading the project lines was cancelled."));
        turnEventLoop(1);
        if (!stillCurrent())
            return fail(QStringLiteral("The project changed while its lines were loading."));
    }

    // Determined after the wait, since the loads that have just finished may have filled some or
    // all of the lines.
    const QList<int> indices = unloaded();
    if (indices.isEmpty())
        return true;
    for (int index : indices) {
        // A strict call fails at once on a line that is known to be unreadable, before any task is
        // started. A call with `skipped` tries such lines again.
        if (!skipped && m_failedLineLoads.contains(index)) {
            const QString path = model->dataset().linePathAt(index);
            return fail(QStringLiteral("Line %1 could not be loaded: %2")
                            .arg(displayNameFor(index, path, isArchiveLine(index, path)), m_failedLineLoads.value(index)));
        }
    }

    struct Pending {
        int index;
        QString path;
        bool archive;
        QFuture<qirdata::LineLoadResult> future;
    };
    QList<Pending> pending;
    // Shared with the tasks, so it outlives this function when it returns early. Tasks that have
    // not begun reading see it and give up.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const QString folder = m_projectFolder;
    const std::shared_ptr<const core::archive::Manifest> manifest = m_archiveManifest;
    for (int index : indices) {
        const QString path = model->dataset().linePathAt(index);
        const bool archive = isArchiveLine(index, path) || (m_installedFromArchive && !m_archiveManifest);
        // Worked out here because it needs the model's dataset, which the tasks must not touch.
        const QString key = qirdata::lineKeyInDataset(model->dataset(), index, path);
        // The reader also fills in what the install would per station, so the GUI thread only places lines.
        QFuture<qirdata::LineLoadResult> future =
            QtConcurrent::task([folder, manifest, path, archive, cancel, key] {
                if (cancel->load())
                    return qirdata::LineLoadResult::failure(QStringLiteral("Cancelled"));
                qirdata::LineLoadResult result =
                    archive ? loadArchiveLineSafely(folder, manifest, path) : loadCdiLineSafely(path);
                if (result.line) {
                    if (archive && manifest)
                        if (const auto* entry = core::archive::findLine(*manifest, path.toStdString())) {
                            result.line->azimuthDegrees = entry->azimuthDegrees;
                            result.line->acquisitionAzimuthDegrees = entry->acquisitionAzimuthDegrees;
                        }
                    qirdata::prepareLineForDataset(*result.line, key, path);
                }
                return result;
            })
                .onThreadPool(*projectLoadThreadPool())
                .withPriority(kWantedLinePriority)
                .spawn();
        pending.append({index, path, archive, future});
    }
    // Does not wait: running reads finish in the background on their own copies, and their results
    // are discarded with the futures.
    auto abandon = [&pending, cancel] {
        cancel->store(true);
        for (Pending& p : pending)
            p.future.cancel();
    };
    for (;;) {
        int done = 0;
        for (const Pending& p : std::as_const(pending))
            done += p.future.isFinished() ? 1 : 0;
        // Lines loaded before count as done: ten in total, four to read and one of them finished
        // give 7 of 10. The call comes before the test for the end, so the full count is reported
        // too.
        if (progress && !progress(total - int(indices.size()) + done, total)) {
            abandon();
            return fail(QStringLiteral("Loading the project lines was cancelled."));
        }
        if (done == pending.size())
            break;
        turnEventLoop(2);
        if (!stillCurrent()) {
            abandon();
            return fail(QStringLiteral("The project changed while its lines were loading."));
        }
    }

    // Installed only when every line came back, so a partial project is never written out.
    core::ProjectDataset dataset = model->dataset();
    for (Pending& p : pending) {
        // Taken, not copied: a copy would share the stations and be copied again on the first write.
        qirdata::LineLoadResult result = p.future.takeResult();
        const QString name = displayNameFor(p.index, p.path, p.archive);
        // The failure is counted and marked, so views do not request the line again, and the loop
        // goes on. A missing error text is replaced by one that names the line or its file.
        if (!result.line && skipped) {
            ++skipped->failed;
            QString reason = result.error;
            if (reason.isEmpty())
                reason = p.archive ? QStringLiteral("Failed to load %1").arg(p.path) : QFileInfo(p.path).fileName();
            m_failedLineLoads.insert(p.index, reason);
            continue;
        }
        if (!result.line)
            return fail(QStringLiteral("Line %1 could not be loaded: %2").arg(name, result.error));
        // The path shows whether the index still names the same line. Returning here leaves the
        // model as it was, because only the local copy has been filled so far.
        if (dataset.linePathAt(p.index) != p.path)
            return fail(QStringLiteral("The project changed while its lines were loading."));
        // The line was loaded by another reader during the wait. That version is kept, as it may
        // have gained data since.
        if (hasStations(dataset, p.index))
            continue;
        dataset = qirdata::placePreparedLine(std::move(dataset), p.index, std::move(*result.line));
        if (skipped) {
            ++skipped->loaded;
            m_failedLineLoads.remove(p.index);
        }
    }
    model->replaceDataset(dataset);
    if (!skipped)
        m_failedLineLoads.clear();
    // One rebuild and one round of host updates follow the single replacement, however many lines
    // were placed.
    rebuildArchiveLineIndex();
    m_host.refreshAuxChannelNames();
    m_host.refreshCdiLineCombo(true);
    m_host.refreshPlanMapData();
    m_host.refreshStationCdiView();
    m_host.scheduleVisibleLinesUpdate();
    return true;
}

// --- Index refresh -------------------------------------------------------------------------------

int ProjectController::askRefreshProjectIndex(const QString& detail, IndexRefreshCause cause)
{
    // While reads are held, the question is answered with cancel without being shown, since
    // refreshProjectIndex would refuse any choice.
    if (m_archiveReadsHeld)
        return RefreshCancel;
    const int answer = m_host.runMessageBox(refreshIndexQuestion(detail, cause));
    // Answers outside the range from RefreshFast to RefreshSessionOnly count as cancel. This
    // relies on the three modes being consecutive enum values.
    return answer >= RefreshFast && answer <= RefreshSessionOnly ? answer : int(RefreshCancel);
}

// Returns true only when a new index has been installed; false covers a refusal, a cancelled
// question and a failed rebuild, and the callers then go on with their own error handling.
bool ProjectController::refreshProjectIndex(int mode, int lineIndex)
{
    if (m_archiveReadsHeld || (mode != RefreshFast && mode != RefreshFull && mode != RefreshSessionOnly))
        return false;
    // The refresh replaces the dataset: channels that exist only in memory would be lost.
    if (m_host.calculatedFieldsInMemory() && !m_host.confirmDiscardCalculatedFields())
        return false;
    // Lines in flight were read under the old index; their indices may name other lines now.
    cancelArchiveHydration();
    abandonLineLoadWatchers();

    // The session-only mode also reads the complete line details; it differs from the full mode in
    // that the index is not saved.
    const bool full = mode != RefreshFast;
    m_host.showBusyProgress(QStringLiteral("Refresh project index"),
                            full ? QStringLiteral("Refreshing project index with complete line details...")
                                 : QStringLiteral("Refreshing project index from available line files..."));
    // The rebuild below blocks this thread, so the progress window is painted first. User input is
    // left out so that no other command can begin at this point.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QString error;
    core::ProjectDataset dataset;
    std::optional<core::archive::Manifest> manifest;
    const bool ok = rebuildProjectIndex(m_projectFolder, m_archiveManifest.get(), full, mode != RefreshSessionOnly,
                                        &error, &dataset, &manifest);
    m_host.hideBusyProgress();
    // The old dataset and manifest are still installed, because nothing has been handed over
    // before this test.
    if (!ok || !manifest) {
        const QString text = error.isEmpty() ? QStringLiteral("Unable to refresh the project index.") : error;
        m_host.showStatusMessage(text, 7000);
        m_host.runMessageBox(okWarning(QStringLiteral("Refresh project index"), text));
        return false;
    }

    m_failedLineLoads.clear();
    // Counted before the manifest is moved away; the history entry at the end needs the number.
    const int entries = int(manifest->lines.size());
    m_pendingManifest = std::move(manifest);
    m_archiveLoaded = true;
    m_archiveAttempted = true;
    m_archiveError = std::error_code(0, std::system_category());
    applyLoadedProject(std::move(dataset), m_loadGeneration, true);
    // Cleared after the install, since only then are the calculated channels really gone; a failed
    // rebuild keeps the warning for them.
    m_host.setCalculatedFieldsInMemory(false);
    m_host.showStatusMessage(mode == RefreshSessionOnly ? QStringLiteral("Opened the project with a refreshed session-only index.")
                             : mode == RefreshFull      ? QStringLiteral("Refreshed the saved project index with complete line details.")
                                                        : QStringLiteral("Refreshed the saved project index."),
                             6000);
    // Deferred to the next turn of the event loop, so that a caller such as handleLineLoadFinished
    // returns before the same line is requested again.
    if (lineIndex >= 0)
        QTimer::singleShot(0, this, [this, lineIndex] { ensureLineLoaded(lineIndex); });
    appendProjectHistory(QStringLiteral("Rebuild index"),
                         QStringLiteral("%1 lines; complete details=%2; saved=%3")
                             .arg(entries)
                             .arg(full ? QStringLiteral("yes") : QStringLiteral("no"),
                                  mode == RefreshSessionOnly ? QStringLiteral("no") : QStringLiteral("yes")));
    return true;
}

void ProjectController::adoptRewrittenArchive(const core::archive::Manifest* manifest)
{
    core::DataModel* model = m_host.dataModel();
    // Without a manifest the old one no longer describes the folder, so it is dropped and the fast
    // refresh builds a new one along with the dataset. The refresh refuses while reads are held,
    // so they have to be released before such a call.
    if (!manifest) {
        if (model)
            model->setManifest(std::nullopt);
        m_archiveManifest.reset();
        m_archiveLoaded = false;
        rebuildArchiveLineIndex();
        refreshProjectIndex(RefreshFast, -1);
        return;
    }
    // With a manifest, the lines in the model stay as they are; only the manifest and the
    // positions derived from it are renewed.
    if (model)
        model->setManifest(*manifest);
    m_archiveManifest = std::make_shared<const core::archive::Manifest>(*manifest);
    m_pendingManifest.reset();
    m_archiveLoaded = true;
    m_archiveAttempted = true;
    m_archiveError = std::error_code(0, std::system_category());
    rebuildArchiveLineIndex();
}

void ProjectController::handleRefreshProjectIndex()
{
    if (m_projectFolder.trimmed().isEmpty()) {
        m_host.runMessageBox(okInformation(QStringLiteral("Refresh project index"),
                                           QStringLiteral("Open a project folder before refreshing the project index.")));
        return;
    }
    const int mode = askRefreshProjectIndex(QString(), IndexRefreshCause::UserRequest);
    if (mode != RefreshCancel)
        refreshProjectIndex(mode, -1);
}

// --- Hydration -----------------------------------------------------------------------------------

void ProjectController::startArchiveHydration()
{
    const core::DataModel* model = m_host.dataModel();
    if (!model || m_archiveReadsHeld || m_projectFolder.isEmpty() || !m_archiveManifest)
        return;
    const core::ProjectDataset& dataset = model->dataset();
    QStringList ids;
    for (int i = 0; i < dataset.linePaths().size(); ++i) {
        const QString& path = dataset.linePaths().at(i);
        // The position must match as well, so a path that occurs twice is read once, for the
        // position kept in the index.
        if (!hasStations(dataset, i) && m_archiveLineIndex.value(path, -1) == i)
            ids.append(path);
    }
    if (ids.isEmpty())
        return;
    cancelArchiveHydration();
    // Each run gets its own flag. The flag of the previous run stays set for its worker, which may
    // not have noticed it yet.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_hydrationCancel = cancel;
    const int generation = ++m_hydrationGeneration;
    auto* watcher = new HydrationWatcher(this);
    m_hydrationWatcher = watcher;
    // Queued, so it runs after the direct connection below has merged the lines into the model.
    connect(watcher, &HydrationWatcher::finished, this, [this] { m_host.refreshVisibleViews(); }, Qt::QueuedConnection);
    connect(watcher, &HydrationWatcher::finished, this, [this, watcher, generation, cancel] {
        handleArchiveHydrationFinished(watcher, generation, cancel);
    });
    // The run occupies a global thread while it waits, and the line reads use the project pool, so
    // the waiting takes no thread from the reads.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &ProjectController::hydrateArchiveLines,
                                         m_projectFolder, m_archiveManifest, ids, cancel));
}

void ProjectController::applyUpdatedManifest(const core::archive::Manifest& manifest)
{
    // A new shared object replaces the pointer; tasks that hold the previous manifest are not
    // affected.
    m_archiveManifest = std::make_shared<const core::archive::Manifest>(manifest);
    core::DataModel* model = m_host.dataModel();
    if (!model)
        return;
    model->setManifest(manifest);
    core::ProjectDataset dataset = model->dataset();
    const QStringList paths = dataset.linePaths();
    for (int i = 0; i < dataset.lines.size(); ++i) {
        // A line beyond the end of the path list is looked up by its own id. Lines that the
        // manifest does not list keep their azimuths.
        const QString id = i < paths.size() ? paths.at(i) : dataset.lines.at(i).id;
        if (const core::archive::ManifestLine* entry = core::archive::findLine(manifest, id.toStdString())) {
            core::Line& line = dataset.lines[i];
            line.azimuthDegrees = entry->azimuthDegrees;
            line.acquisitionAzimuthDegrees = entry->acquisitionAzimuthDegrees;
        }
    }
    model->setDataset(std::move(dataset));
}

// Starts one task per line and returns when all of them have ended. A null result means that the
// run was cancelled. Otherwise the result holds the lines that were read and, separately, those
// that failed with their texts, so one bad line does not cost the others.
std::shared_ptr<ArchiveHydrationResult> ProjectController::hydrateArchiveLines(
    QString folder, std::shared_ptr<const core::archive::Manifest> manifest, QStringList lineIds,
    std::shared_ptr<std::atomic<bool>> cancel)
{
    if (!manifest || cancel->load())
        return nullptr;
    auto result = std::make_shared<ArchiveHydrationResult>();
    // The tasks use this mutex and the semaphore through pointers, so both must outlive them. The
    // synchronizer is declared last and therefore destroyed first, and its destructor waits for
    // the tasks on every way out of the function.
    QMutex mutex;
    // Two of the pool's threads stay free of hydration, so a line someone waits for (the lines on
    // screen at open, a line step) starts reading at once instead of after a hydrated line.
    QSemaphore hydrationSlots(std::max(1, projectLoadThreadPool()->maxThreadCount() - 2));
    QFutureSynchronizer<void> synchronizer;
    synchronizer.setCancelOnWait(false);
    try {
        taskStarts("hydration");
        result->loadedLines.reserve(lineIds.size());
        for (const QString& id : std::as_const(lineIds)) {
            // Waits until a slot is free: a pool of 8 threads allows 6 hydration reads at once, a
            // pool of 2 allows one. The flag is checked after the wait, because it may have been
            // set during it.
            hydrationSlots.acquire();
            if (cancel->load()) {
                hydrationSlots.release();
                break;
            }
            // One line per task, never throwing: a failure is recorded with its text.
            std::function<void()> hydrateArchiveLine = [folder, manifest, id, result, mutexPtr = &mutex, cancel,
                                                        slotsPtr = &hydrationSlots] {
                // Gives the slot back on each way out of the task, including the early returns; a
                // lost slot would in the end stop the loop above.
                const QSemaphoreReleaser slot(slotsPtr);
                if (cancel->load())
                    return;
                qirdata::LineLoadResult loaded = loadArchiveLineSafely(folder, manifest, id);
                if (cancel->load())
                    return;
                // Ids, names and station line ids are filled here, so the merge on the GUI
                // thread only moves lines into place.
                if (loaded.line)
                    loaded.line = std::move(qirdata::placeLineInDataset({}, 0, std::move(*loaded.line), id).lines[0]);
                // Guards the two result lists, which all tasks share. Reading and preparing the
                // line happen before the lock, so the tasks do not hold each other up.
                QMutexLocker lock(mutexPtr);
                if (loaded.line)
                    result->loadedLines.append({id, std::move(*loaded.line)});
                else
                    result->failedLines.append({id, loaded.error.isEmpty() ? QStringLiteral("Unknown error") : loaded.error});
            };
            synchronizer.addFuture(QtConcurrent::run(projectLoadThreadPool(), hydrateArchiveLine));
        }
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        // The tasks already started still write to the result, so they must end before it is
        // changed and returned.
        synchronizer.waitForFinished();
        QMutexLocker lock(&mutex);
        // Put in front because the handler reports the first failure only, and this one explains
        // why the later lines are missing.
        result->failedLines.prepend({lineIds.value(0), text});
        return result;
    }
    synchronizer.waitForFinished();
    if (cancel->load())
        return nullptr;
    return result;
}

void ProjectController::handleArchiveHydrationFinished(HydrationWatcher* watcher, int generation,
                                                       const std::shared_ptr<std::atomic<bool>>& cancel)
{
    watcher->deleteLater();
    // A newer run may have taken over both members, so they are cleared only if they still belong
    // to this one.
    if (m_hydrationWatcher == watcher)
        m_hydrationWatcher = nullptr;
    if (m_hydrationCancel == cancel)
        m_hydrationCancel.reset();
    core::DataModel* model = m_host.dataModel();
    // The result of a cancelled or replaced run is dropped here, after its watcher has been
    // scheduled for deletion above.
    if (generation != m_hydrationGeneration || !model || m_archiveReadsHeld)
        return;
    std::shared_ptr<ArchiveHydrationResult> result;
    try {
        if (!watcher->isCanceled() && watcher->future().resultCount() > 0)
            result = watcher->result();
    } catch (...) {
        result.reset();
    }
    if (!result || cancel->load())
        return;

    core::ProjectDataset dataset = model->dataset();
    int placed = 0;
    for (auto& entry : result->loadedLines) {
        // Positions are looked up now and not at the start of the run, because lines can have been
        // reordered since. A line that another reader has filled meanwhile is kept.
        const int index = m_archiveLineIndex.value(entry.first, -1);
        if (index < 0 || index >= dataset.linePaths().size() || hasStations(dataset, index))
            continue;
        // The worker already filled ids and station line ids; only a missing slot needs the
        // full placement. Walking every station again here would hold the window.
        if (index < dataset.lines.size())
            dataset.lines[index] = std::move(entry.second);
        else
            dataset = qirdata::placeLineInDataset(std::move(dataset), index, std::move(entry.second),
                                                  dataset.linePathAt(index));
        ++placed;
    }
    if (placed > 0) {
        // The model is replaced once for the whole run; doing so for each line would repeat the
        // updates that follow.
        model->replaceDataset(dataset);
        // The reads' buffers are free now and not wanted again soon.
        core::returnFreeHeapSoon();
        rebuildArchiveLineIndex();
        // The merged lines bring their auxiliary channels, as a single line load does.
        m_host.refreshAuxChannelNames();
        m_host.refreshCdiLineCombo(true);
        m_host.scheduleVisibleLinesUpdate();
        m_host.refreshPlanMapData();
        m_host.refreshStationCdiView();
    }
    if (result->failedLines.isEmpty())
        return;
    // One message stands for all failures, since an index refresh deals with the whole archive.
    // The lines are not marked in m_failedLineLoads, so a view that needs one can still request it
    // on its own.
    const auto& first = result->failedLines.constFirst();
    if (shouldOfferIndexRefresh(first.second)) {
        const int mode = askRefreshProjectIndex(first.second);
        if (refreshProjectIndex(mode, -1))
            return;
    }
    m_host.showStatusMessage(QStringLiteral("Failed to load archive line %1: %2").arg(first.first, first.second), 6000);
    showCompatibilityWarningOnce(first.second);
}

}  // namespace mainwindow::project
