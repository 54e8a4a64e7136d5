#pragma once

// A file's bytes read or written whole, for tests that compare files byte for byte.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <map>

namespace testsupport {

// Empty when the file cannot be read.
inline QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every entry under `root` by its path below it (hidden ones too, links not followed): a file's
// SHA-256, "<dir>", or "-> " and a link's target; for tests that prove a folder left as it was.
inline std::map<QString, QByteArray> folderEntries(const QString& root)
{
    std::map<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray value;
        if (info.isSymLink()) {
            value = "-> " + QFile::encodeName(info.symLinkTarget());
        } else if (info.isDir()) {
            value = "<dir>";
        } else {
            QFile file(path);
            value = file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                                   : QByteArray("<unreadable>");
        }
        entries[QDir(root).relativeFilePath(path)] = value;
    }
    return entries;
}

}  // namespace testsupport
