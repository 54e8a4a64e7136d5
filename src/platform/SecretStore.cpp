#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

SecretStore*& installedStore()
{
    static SecretStore* store = nullptr;
    return store;
}

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

}  // namespace

SecretStore& SecretStore::instance()
{
    if (SecretStore* store = installedStore())
        return *store;
    static FileSecretStore fallback(FileSecretStore::defaultFolder());
    return fallback;
}

void SecretStore::setInstance(SecretStore* store)
{
    installedStore() = store;
}

FileSecretStore::FileSecretStore(const QString& folder) : m_folder(folder) {}

QString FileSecretStore::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Vantrel/Tessaron/secrets"));
}

QString FileSecretStore::filePathFor(const QString& key) const
{
    // Keys are ours ("cursorBridge/authTokens"); anything else in a name becomes "_".
    QString name;
    for (const QChar c : key)
        name.append((c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'-' ? c : QChar(u'_'));
    return QDir(m_folder).filePath(name + QStringLiteral(".secret"));
}

std::optional<QString> FileSecretStore::read(const QString& key) const
{
    QFile file(filePathFor(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

bool FileSecretStore::write(const QString& key, const QString& value)
{
    if (!QDir().mkpath(m_folder) || !QFile::setPermissions(m_folder, kOwnerOnlyFolder))
        return false;
    QSaveFile file(filePathFor(key));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file gets the mode before any byte of the secret reaches it.
    if (!file.setPermissions(kOwnerOnlyFile)) {
        file.cancelWriting();
        return false;
    }
    file.write(value.toUtf8());
    return file.commit();
}

bool FileSecretStore::remove(const QString& key)
{
    const QString path = filePathFor(key);
    return !QFile::exists(path) || QFile::remove(path);
}

}  // namespace platform
