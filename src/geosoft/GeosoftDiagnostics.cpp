/*
 * Writes single-line diagnostic entries to a log file that belongs to this process alone.
 * logGeosoftDiagnostic() asks the setting first, while appendGeosoftDiagnosticsLog() writes
 * regardless; the latter creates the folder, rotates a large log, then opens, writes and closes
 * the file for each entry. A mutex makes these steps one unit among the threads of the process.
 */
#include "geosoft/GeosoftDiagnostics.h"
#include "platform/SafeWrite.h"

#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUuid>

namespace datareaders {

namespace {

constexpr qint64 kRotateAbove = 2097152;

// A function-local static is created on first use, so logging works even when it is called during
// static initialisation.
QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}

}  // namespace

QString geosoftDiagnosticsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Tessaron/Diagnostics"));
}

QString geosoftDiagnosticsLogPath()
{
    // The millisecond stamp alone would collide for processes started together.
    static const QString path = [] {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        return QDir(geosoftDiagnosticsFolder())
            .filePath(QStringLiteral("geosoft-runtime-%1-%2.log").arg(stamp, unique));
    }();
    return path;
}

void appendGeosoftDiagnosticsLog(const QString& message)
{
    // Held from the size check to the close, so no thread writes while another renames the log.
    // The mutex is not recursive: a Qt message handler that logged the warnings below through this
    // function would deadlock.
    QMutexLocker lock(&logMutex());
    const QString path = geosoftDiagnosticsLogPath();

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "Cannot create Geosoft diagnostics directory:" << folder;
        return;
    }

    const QFileInfo info(path);
    if (info.exists() && info.size() > kRotateAbove) {
        // QFile::rename() does not overwrite, so the older copy has to go first. One earlier log
        // is kept, and if rotation fails the message is dropped.
        const QString previous = path + QStringLiteral(".previous");
        const bool removed = !QFileInfo::exists(previous) || QFile::remove(previous);
        if (!removed || !QFile::rename(path, previous)) {
            qWarning().noquote() << "Cannot rotate Geosoft diagnostics log:" << path;
            return;
        }
    }

    QFile file;
    QString failure;
    if (!platform::openAppendFile(file, path, &failure)) {
        qWarning().noquote() << "Cannot open Geosoft diagnostics log:" << path << failure;
        return;
    }
    // Keeps an entry on one line; "a\r\nb" becomes "a" and "b" with two spaces between.
    QString cleaned = message;
    cleaned.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The message is inserted last, so a "%1" inside it is not taken for a placeholder.
    const QByteArray line = QStringLiteral("%1 pid=%2 %3\n")
                                .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                                .arg(QCoreApplication::applicationPid())
                                .arg(cleaned)
                                .toUtf8();
    const qint64 written = file.write(line);
    // QFile buffers writes, so an error such as a full disk may show only at the flush.
    if (written != line.size() || !file.flush())
        qWarning().noquote() << "Cannot write Geosoft diagnostics log:" << path << file.errorString();
    file.close();
}

void logGeosoftDiagnostic(const QString& message)
{
    if (settings::AppSettings::instance().geosoftRuntimeDiagnostics())
        appendGeosoftDiagnosticsLog(message);
}

}  // namespace datareaders
