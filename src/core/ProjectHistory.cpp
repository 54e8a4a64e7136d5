#include "core/ProjectHistory.h"

#include "platform/FileLock.h"
#include "platform/SafeWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include <unistd.h>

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

// Writers of this process take turns in the order they arrive. A plain mutex is not fair: under
// load one writer can lose every hand-over to the others until its timeout runs out. The timeout
// counts from the last turn that ended: a queue that moves is not a lock held elsewhere.
class HistoryTurns {
public:
    bool enter(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        const std::uint64_t ticket = m_nextTicket++;
        m_waiting.push_back(ticket);
        const auto isMine = [&] { return !m_busy && m_waiting.front() == ticket; };
        bool mine = false;
        for (;;) {
            const std::uint64_t endedBefore = m_turnsEnded;
            mine = m_changed.wait_for(lock, timeout, isMine);
            if (mine || m_turnsEnded == endedBefore)
                break;
        }
        if (!mine) {
            m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), ticket));
            m_changed.notify_all();
            return false;
        }
        m_waiting.pop_front();
        m_busy = true;
        return true;
    }
    void leave()
    {
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
            ++m_turnsEnded;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::uint64_t> m_waiting;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_turnsEnded = 0;
    bool m_busy = false;
};

struct HistoryTurn {
    HistoryTurns& turns;
    ~HistoryTurn() { turns.leave(); }
};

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
    // Threads of this process queue first: the lock is polled, so a busy writer in this
    // process would starve the others past the timeout.
    static HistoryTurns turns;
    if (!turns.enter(std::chrono::milliseconds(kLockTimeoutMs)))
        return fail(error, QStringLiteral("Cannot lock project history: %1").arg(lockPath));
    const HistoryTurn turn{turns};
    platform::FileLock lock(lockPath);
    if (!lock.lock(kLockTimeoutMs)) {
        if (lock.failure() != platform::FileLock::Failure::Busy)
            return fail(error, QStringLiteral("Cannot lock project history: %1").arg(lock.errorText()));
        const QString holder = lock.holder();
        return fail(error, QStringLiteral("Cannot lock project history: %1").arg(lockPath)
                               + (holder.isEmpty() ? QString() : QStringLiteral(" (locked by %1)").arg(holder)));
    }

    QFile file;
    QString refusal;
    // Unbuffered: a line the disk takes only in part is not written again when the file closes.
    if (!platform::openAppendFile(file, logPath, &refusal, QIODevice::Unbuffered)) {
        // The refusal names the file already: only its reason is added.
        const QString named = QStringLiteral("Cannot append to %1: ").arg(logPath);
        return fail(error, QStringLiteral("Cannot append project history %1: %2")
                               .arg(logPath, refusal.startsWith(named) ? refusal.mid(named.size()) : refusal));
    }

    const QString line = QStringLiteral("[%1] INFO %2: %3\n")
                             .arg(QDateTime::currentDateTime().toString(
                                      QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                  singleLine(action), singleLine(message));
    const QByteArray bytes = line.toUtf8();
    // Writers take turns under the lock: a line cut short by a full disk is taken back whole.
    const qint64 before = file.size();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = platform::writeErrorText(file);
        (void)!::ftruncate(file.handle(), before);
        return fail(error, QStringLiteral("Cannot write project history %1: %2").arg(logPath, reason));
    }
    return true;
}

}  // namespace core
