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
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder, privateMode))
        return {};
    const QFileInfo info(folder);
    if (info.isSymLink() || info.ownerId() != uint(getuid()) || !QFile::setPermissions(folder, privateMode))
        return {};
    return folder;
}

}  // namespace

QString privateRuntimeFolder(const QString& name)
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return privateFolderIn(base, name);
}

QString privateCacheFolder(const QString& name)
{
    return privateFolderIn(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), name);
}

}  // namespace platform
