/*
 * Checks names for snapshots, lists the .ini files of a folder and copies one file's bytes onto
 * another. The functions share only the settings file name, which the name check reserves and the
 * listing leaves out, so the project's own settings file is never offered as a snapshot.
 */
#include "mainwindow/project/SettingsSnapshots.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "platform/SafeWrite.h"

#include <algorithm>

namespace mainwindow {

namespace {

const QString kSettingsFileName = QStringLiteral("tessaron.ini");

}  // namespace

SnapshotNameCheck checkSnapshotName(const QString& name)
{
    // Only the trimmed text is judged, so a caller that builds a path from the name has to trim it
    // too.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return SnapshotNameCheck::Invalid;
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    if (std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return forbidden.contains(c); }))
        return SnapshotNameCheck::Invalid;
    const QChar last = trimmed.back();
    if (last.isSpace() || last == QLatin1Char('.'))
        return SnapshotNameCheck::Invalid;
    // The suffix is added before comparing: "Tessaron" is reserved, while "tessaron.ini" would
    // become "tessaron.ini.ini" and passes.
    if ((trimmed + QStringLiteral(".ini")).compare(kSettingsFileName, Qt::CaseInsensitive) == 0)
        return SnapshotNameCheck::Reserved;
    return SnapshotNameCheck::Valid;
}

QList<SnapshotFile> listSnapshotFiles(const QString& folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.ini")}, QDir::Files | QDir::Readable,
                                                              QDir::Name | QDir::IgnoreCase);
    QList<SnapshotFile> files;
    for (const QFileInfo& info : entries) {
        if (info.fileName().compare(kSettingsFileName, Qt::CaseInsensitive) == 0)
            continue;
        // Only the last suffix is dropped, so "line.a.ini" is listed as "line.a".
        files.append({info.completeBaseName(), info.absoluteFilePath()});
    }
    return files;
}

bool copyFileBytesSafely(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    const QByteArray bytes = in.readAll();
    // readAll() returns whatever it got before an error, so without this test a truncated source
    // would replace the target.
    if (in.error() != QFileDevice::NoError) {
        if (error)
            *error = in.errorString();
        return false;
    }
    platform::SafeFile out(target);
    // The order matters: commit() is reached only once every byte has been accepted, and a short
    // write counts as a failure.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

}  // namespace mainwindow
