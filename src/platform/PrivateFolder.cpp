#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace platform {

namespace {

QString privateFolderIn(const QString& base, const QString& name)
{
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(name);
    constexpr auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QDir().mkpath(base);
    // Another process of this user may make it at the same moment.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder, privateMode) && !QFileInfo(folder).isDir())
        return {};
    const QFileInfo info(folder);
    if (info.isSymLink() || info.ownerId() != uint(getuid()) || !QFile::setPermissions(folder, privateMode))
        return {};
    return folder;
}

}  // namespace

QString privateRuntimeFolder(const QString& name)
{
    // A runtime folder this user cannot use (another user's, which `sudo -u` and `runuser -u`
    // keep) gives way to the cache folder, as when there is none.
    const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!base.isEmpty() && QFileInfo(base).isDir()) {
        if (const QString folder = privateFolderIn(base, name); !folder.isEmpty())
            return folder;
    }
    return privateCacheFolder(name);
}

QString privateCacheFolder(const QString& name)
{
    return privateFolderIn(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), name);
}

}  // namespace platform
