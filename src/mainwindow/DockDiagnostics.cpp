/*
 * Appends timestamped lines to a per-user log file while an environment switch is on. The switch
 * is tested before the path is built, so with logging off no folder is created.
 */
#include "mainwindow/DockDiagnostics.h"
#include "platform/SafeWrite.h"

#include "core/EnvFlag.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

bool dockDiagnosticsEnabled()
{
    // Initialised on the first call, thread-safely, so changing the variable later has no effect.
    static const bool enabled = envFlag("TESSARON_DOCK_DIAG", false);
    return enabled;
}

QString dockDiagnosticsLogPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("dock_diagnostics.log"));
}

void logDockDiagnostic(const QString& text)
{
    if (!dockDiagnosticsEnabled())
        return;
    // The file is opened for each call and closed by its destructor, so no handle is shared
    // between threads.
    QFile file;
    if (!platform::openAppendFile(file, dockDiagnosticsLogPath(), nullptr, QIODevice::Text))
        return;
    // One write per line, so lines from several threads interleave whole.
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QStringLiteral(" [tid=")
                         + QString::number(quintptr(QThread::currentThreadId())) + QStringLiteral("] ") + text
                         + QLatin1Char('\n');
    file.write(line.toUtf8());
}
