#include "core/ProjectHistory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QLockFile>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace core {

namespace {

constexpr int kLockTimeoutMs = 1000;

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// One entry must stay one line.
QString singleLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

}  // namespace

bool appendProjectHistory(const QString& folder, const QString& action, const QString& message,
                          QString* error)
{
    if (error)
        error->clear();
    const QString dir = folder.trimmed();
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return fail(error, QStringLiteral("Project history requires an existing project folder."));

    const QString logPath = QDir(dir).filePath(QStringLiteral("project.log"));
    const QString lockPath = logPath + QStringLiteral(".lock");
    const QDeadlineTimer deadline(kLockTimeoutMs);
    // Threads of this process queue on a mutex first: QLockFile polls with growing sleeps,
    // so a busy writer in this process would starve the others past the timeout.
    static std::timed_mutex processMutex;
    std::unique_lock guard(processMutex, std::defer_lock);
    if (!guard.try_lock_for(std::chrono::milliseconds(kLockTimeoutMs)))
        return fail(error, QStringLiteral("Cannot lock project history: %1").arg(lockPath));
    QLockFile lock(lockPath);
    if (!lock.tryLock(int(std::max<qint64>(0, deadline.remainingTime()))))
        return fail(error, QStringLiteral("Cannot lock project history: %1").arg(lockPath));

    QFile file(logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return fail(error, QStringLiteral("Cannot append project history %1: %2")
                               .arg(logPath, file.errorString()));

    const QString line = QStringLiteral("[%1] INFO %2: %3\n")
                             .arg(QDateTime::currentDateTime().toString(
                                      QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                  singleLine(action), singleLine(message));
    const QByteArray bytes = line.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(error, QStringLiteral("Cannot write project history %1: %2")
                               .arg(logPath, file.errorString()));
    return true;
}

}  // namespace core
