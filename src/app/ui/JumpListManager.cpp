/*
 * Keeps the list of recently opened project folders in a settings file, newest first, without
 * duplicates and capped in length. One process-wide manager is created by whichever install call
 * comes first. After installInBackground, loading and later additions run one by one on a single
 * worker thread; after install alone they run on the caller's thread. The mutex guards the list in
 * memory, while the slow folder checks are made before it is taken.
 */
#include "app/ui/JumpListManager.h"

#include "core/Paths.h"
#include "core/PerfLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <mutex>

namespace {

const QString kRecentPathsKey = QStringLiteral("recent/paths");
const QString kRemovedFoldersGroup = QStringLiteral("recent/removedFolders/");

// Created once and never deleted, so a queued task can keep using its pointer until the process
// ends.
JumpListManager* g_manager = nullptr;
QString g_applicationUserModelId;

std::mutex& managerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// TESSARON_RECENT_FOLDER_GATE names a file every existence check waits for (a minute at most):
// tests stand in for a folder on a share that does not answer.
void waitAtTestGate()
{
    // Read once per process, so a later change of the variable has no effect. The loop's 3000
    // turns of 20 ms make up the minute.
    static const QString gate = qEnvironmentVariable("TESSARON_RECENT_FOLDER_GATE");
    for (int i = 0; !gate.isEmpty() && i < 3000 && !QFile::exists(gate); ++i)
        QThread::msleep(20);
}

// Only a value that parses as the number 1 disables the list; unset, "0" or "yes" leave it
// enabled.
bool jumpListEnabled()
{
    if (QStandardPaths::isTestModeEnabled())
        return false;
    bool ok = false;
    const int disabled = qEnvironmentVariableIntValue("TESSARON_DISABLE_JUMP_LIST", &ok);
    return !(ok && disabled == 1);
}

// The closing slash makes a prefix test compare whole folder names: "/opt/app/" is no prefix of
// "/opt/app2/", whereas "/opt/app" would be one of "/opt/app2". An empty path stays empty, as
// cleaning must not turn it into a folder.
QString asFolderPrefix(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (!cleaned.endsWith(QLatin1Char('/')))
        cleaned += QLatin1Char('/');
    return cleaned;
}

bool programIsInstalled()
{
    // Fixed for the life of the process; the static's initialisation is thread-safe.
    static const bool installed = [] {
        return isUnderInstallPrefix(QCoreApplication::applicationDirPath(),
                                    QStringLiteral(TESSARON_INSTALL_PREFIX));
    }();
    return installed;
}

// The absolute, cleaned form of an existing folder; empty for anything else (a TEM file, a
// folder that is gone).
QString normalizedRecentFolder(const QString& folder)
{
    const QString trimmed = folder.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // A relative entry is resolved against the working directory of the moment, so what is stored
    // afterwards no longer depends on it.
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(trimmed));
    waitAtTestGate();
    const QFileInfo info(absolute);
    if (!info.exists() || !info.isDir())
        return QString();
    return absolute;
}

bool containsPath(const QStringList& list, const QString& path)
{
    for (const QString& entry : list) {
        if (core::samePath(entry, path))
            return true;
    }
    return false;
}

}  // namespace

JumpListConfig tessaronJumpListConfig()
{
    JumpListConfig config;
    config.tasks = {
        {QStringLiteral("New Project"), QStringLiteral("Create a new project"), QStringLiteral("--new")},
        {QStringLiteral("Select Project"), QStringLiteral("Open the project selection dialog"),
         QStringLiteral("--select-project")},
    };
    return config;
}

bool isUnderInstallPrefix(const QString& executableDir, const QString& installPrefix)
{
    const QString dir = asFolderPrefix(executableDir);
    const QString prefix = asFolderPrefix(installPrefix);
    if (dir.isEmpty() || prefix.isEmpty())
        return false;
    return dir.startsWith(prefix);
}

// "Vantrel.Tessaron" stays as it is under the install prefix and becomes "Vantrel.Tessaron.Dev"
// elsewhere.
QString effectiveApplicationId(const QString& identifier)
{
    return programIsInstalled() ? identifier : identifier + QStringLiteral(".Dev");
}

JumpListManager::JumpListManager(const JumpListConfig& config) : m_config(config) {}

JumpListManager* JumpListManager::install(QCoreApplication* app, const JumpListConfig& config)
{
    Q_UNUSED(app);
    // Declared in any case; this desktop groups windows by their desktop file, not by this id.
    g_applicationUserModelId = effectiveApplicationId(config.applicationId);
    if (!g_manager)
        g_manager = new JumpListManager(config);  // lives as long as the process
    g_manager->load();
    g_manager->publish();
    return g_manager;
}

JumpListManager* JumpListManager::installInBackground(const JumpListConfig& config, const QString& openedFolder)
{
    g_applicationUserModelId = effectiveApplicationId(config.applicationId);
    if (!g_manager)
        g_manager = new JumpListManager(config);
    JumpListManager* manager = g_manager;
    if (!manager->m_background) {
        manager->m_background = std::make_unique<QThreadPool>();
        // A second thread could let load() replace the list after a newer folder was added, and
        // lose that folder.
        manager->m_background->setMaxThreadCount(1);  // one after another, in order
    }
    manager->m_background->start([manager, openedFolder] {
        PerfScope phase(QStringLiteral("app.startup.recentFolders"), QString());
        manager->load();
        manager->publish();
        // Added after load(), which replaces the whole list and would drop a folder put there
        // earlier.
        if (!openedFolder.isEmpty())
            manager->addRecentFolderNow(openedFolder);
    });
    return manager;
}

// Blocks until the queue is empty, however long a folder check takes; does nothing when no
// background pool was created.
void JumpListManager::finishBackgroundWork()
{
    if (g_manager && g_manager->m_background)
        g_manager->m_background->waitForDone();
}

JumpListManager* JumpListManager::instance()
{
    return g_manager;
}

QStringList JumpListManager::recentFolders() const
{
    const std::lock_guard lock(managerMutex());
    return m_recentFolders;
}

QString JumpListManager::applicationUserModelId()
{
    return g_applicationUserModelId;
}

// Drops entries that are gone, are no folders or repeat an earlier one, and writes the file back
// only when the result differs. Stored A, B, A with B deleted gives A alone, and the first, most
// recent, place of A is kept.
void JumpListManager::load()
{
    if (!jumpListEnabled()) {
        const std::lock_guard lock(managerMutex());
        m_recentFolders.clear();
        return;
    }
    QSettings settings(QStringLiteral("Vantrel"), m_config.applicationName);
    const QStringList stored = settings.value(kRecentPathsKey).toStringList();
    bool changed = false;
    // Checked outside the lock: a folder on a share may take its time to answer.
    QStringList folders;
    for (const QString& entry : stored) {
        const QString folder = normalizedRecentFolder(entry);
        if (folder.isEmpty() || containsPath(folders, folder)) {
            changed = true;
            continue;
        }
        folders.append(folder);
    }
    if (folders.size() > kMaxRecentFolders) {
        folders.resize(kMaxRecentFolders);
        changed = true;
    }
    const std::lock_guard lock(managerMutex());
    m_recentFolders = folders;
    if (changed || m_recentFolders != stored)
        save();
}

// Takes no lock itself: the caller must hold managerMutex(), which is not recursive.
void JumpListManager::save() const
{
    QSettings settings(QStringLiteral("Vantrel"), m_config.applicationName);
    settings.setValue(kRecentPathsKey, m_recentFolders);
    settings.sync();
}

void JumpListManager::addRecentFolder(const QString& folder)
{
    if (m_background)
        m_background->start([this, folder] { addRecentFolderNow(folder); });
    else
        addRecentFolderNow(folder);
}

void JumpListManager::addRecentFolderNow(const QString& folder)
{
    const QString normalized = normalizedRecentFolder(folder);
    if (normalized.isEmpty() || !jumpListEnabled())
        return;
    const std::lock_guard lock(managerMutex());
    // Walks from the end so that a removal does not shift the entries still to be visited.
    for (qsizetype i = m_recentFolders.size() - 1; i >= 0; --i) {
        if (core::samePath(m_recentFolders.at(i), normalized))
            m_recentFolders.removeAt(i);
    }
    // With 12 folders stored, a new one makes 13 and the oldest, at the end, is cut off; one
    // already in the list was removed above and just moves to the head.
    m_recentFolders.prepend(normalized);
    if (m_recentFolders.size() > kMaxRecentFolders)
        m_recentFolders.resize(kMaxRecentFolders);
    save();

    // A folder opened again comes back to the jump list.
    QSettings settings(QStringLiteral("Vantrel"), m_config.applicationName);
    const QString removedKey = kRemovedFoldersGroup + effectiveApplicationId(m_config.applicationId);
    QStringList removed = settings.value(removedKey).toStringList();
    // The length tells whether anything was removed, so the file is not written a second time
    // without need.
    const qsizetype before = removed.size();
    removed.removeIf([&](const QString& entry) { return core::samePath(entry, normalized); });
    if (removed.size() != before) {
        settings.setValue(removedKey, removed);
        settings.sync();
    }
    // The mutex is still held here, so publish() must neither lock it nor call recentFolders().
    publish();
}

void JumpListManager::publish()
{
    if (!jumpListEnabled())
        return;
    // This desktop has no jump list to publish the tasks and folders to.
}
