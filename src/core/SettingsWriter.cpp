/*
 * Queues settings in memory and writes them to QSettings on a data worker. Stored values gather in
 * `waiting`, move to `writing` for the length of one write, and are dropped after the sync; reads
 * look in both maps before the file. A flush runs the same write on the calling thread.
 * `writeMutex` is taken before `mutex`, and `mutex` is not held during disk work.
 */
#include "core/SettingsWriter.h"

#include "core/DataWorkPool.h"

#include <QSettings>
#include <QThreadPool>

#include <map>
#include <mutex>

namespace core {

namespace {

struct Queue {
    std::mutex mutex;
    std::map<QString, QVariant> waiting;
    std::map<QString, QVariant> writing;  // taken by the write under way
    bool scheduled = false;
    // Held through a whole write, so a flush returns only once the file holds everything.
    std::mutex writeMutex;
};

Queue& queue()
{
    static Queue* instance = new Queue;  // lives as long as the pool's workers
    return *instance;
}

// The caller holds writeMutex.
void writeWaiting(Queue& q)
{
    {
        std::lock_guard lock(q.mutex);
        q.writing = std::move(q.waiting);
        q.waiting.clear();
        // Cleared as the values are taken, so a store arriving during the write starts another
        // task.
        q.scheduled = false;
    }
    if (q.writing.empty())
        return;
    {
        QSettings settings;
        // Read without `mutex`: only the holder of `writeMutex` changes `writing`.
        for (const auto& [key, value] : q.writing)
            settings.setValue(key, value);
        settings.sync();
    }
    // Cleared after the sync, so a reader finds each value either here or in the file.
    std::lock_guard lock(q.mutex);
    q.writing.clear();
}

}  // namespace

void storeSettingsInBackground(const std::vector<std::pair<QString, QVariant>>& values)
{
    Queue& q = queue();
    bool start = false;
    {
        std::lock_guard lock(q.mutex);
        for (const auto& [key, value] : values)
            q.waiting[key] = value;
        start = !q.scheduled && !q.waiting.empty();
        q.scheduled = q.scheduled || start;
    }
    if (start) {
        dataWorkPool()->start([&q] {
            std::lock_guard lock(q.writeMutex);
            writeWaiting(q);
        });
    }
}

QVariant storedSetting(const QString& key, const QVariant& fallback)
{
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        // `waiting` comes first because it holds the newer value.
        if (const auto found = q.waiting.find(key); found != q.waiting.end())
            return found->second;
        if (const auto found = q.writing.find(key); found != q.writing.end())
            return found->second;
    }
    return QSettings().value(key, fallback);
}

void flushBackgroundSettings()
{
    Queue& q = queue();
    std::lock_guard lock(q.writeMutex);
    writeWaiting(q);
}

}  // namespace core
