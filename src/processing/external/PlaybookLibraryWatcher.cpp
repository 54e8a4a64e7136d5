#include "processing/external/PlaybookLibraryWatcher.h"

#include "processing/external/PlaybookLibrary.h"
#include "settings/SettingsLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace processing::external {

namespace {

// The folder itself when it exists, else the nearest one above it that does, so that a folder
// made later is still noticed.
QString nearestExistingFolder(QString path)
{
    while (!path.isEmpty()) {
        if (QFileInfo(path).isDir())
            return path;
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return {};
}

}  // namespace

PlaybookLibraryWatcher::PlaybookLibraryWatcher(QObject* parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(250);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_settle, &QTimer::timeout, this, [this] {
        // A store replaced by a rename is a new file: watch it (and any new Library) again.
        rewatch();
        emit librariesMayHaveChanged();
    });
    rewatch();
}

void PlaybookLibraryWatcher::rewatch()
{
    QSet<QString> wanted;
    const QString store = settings::applicationSettingsFilePath();
    if (!store.isEmpty()) {
        if (QFileInfo(store).isFile())
            wanted.insert(store);
        if (const QString folder = nearestExistingFolder(QFileInfo(store).path()); !folder.isEmpty())
            wanted.insert(folder);
    }
    for (const QString& library : configuredLibraries()) {
        const QFileInfo info(library);
        if (!info.isDir()) {
            if (const QString folder = nearestExistingFolder(info.path()); !folder.isEmpty())
                wanted.insert(folder);
            continue;
        }
        wanted.insert(QDir::cleanPath(info.absoluteFilePath()));
        // A Playbook is listed once its folder holds playbook.json.
        for (const QFileInfo& playbook : QDir(library).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            wanted.insert(QDir::cleanPath(playbook.absoluteFilePath()));
    }
    QSet<QString> watched;
    for (const QString& path : m_watcher.files() + m_watcher.directories())
        watched.insert(path);
    const QStringList gone = QStringList((watched - wanted).values());
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    const QStringList added = QStringList((wanted - watched).values());
    if (!added.isEmpty())
        m_watcher.addPaths(added);
}

}  // namespace processing::external
