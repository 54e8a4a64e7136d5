/*
 * Runs one queue of lines over a fixed set of worker threads, with a single mutex guarding the
 * queue, the counters and the spare chunks. The caller opens a line, adds its chunks and closes
 * it; one worker keeps that line from its first chunk to its end, so its rows are interpreted in
 * order without locking each row. Lines may finish in any order, but takeFinished() looks only at
 * the oldest, which restores the order of opening. Interpreted chunks return through the spare
 * list for add() to hand out again.
 */
#include "import/LinePipeline.h"

namespace qirdata {

LinePool::LinePool(int threads, MakeInterpreter make, Finish finish)
    : m_make(std::move(make)), m_finish(std::move(finish))
{
    // A count of 0 or less still gives one worker; without it no line would ever finish.
    for (int i = 0; i < std::max(1, threads); ++i)
        m_threads.emplace_back([this] { work(); });
}

LinePool::~LinePool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // Workers holding a line sleep on that line's own condition, so waking m_lineOpened alone
        // would leave them asleep and the joins below would hang.
        for (const std::unique_ptr<LineJob>& job : m_jobs)
            job->m_rowsArrived.notify_all();
    }
    m_lineOpened.notify_all();
    // A worker inside a chunk or m_finish completes it before it sees m_stop, so this can take
    // that long.
    for (std::thread& thread : m_threads)
        thread.join();
}

LineJob& LinePool::open()
{
    LineJob* job = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::make_unique<LineJob>());
        job = m_jobs.back().get();
    }
    m_lineOpened.notify_one();
    return *job;
}

LinePool::Load LinePool::add(LineJob& job, RowChunk& rows)
{
    bool wake = false;
    Load load;
    // Counted here so that the bound holds whatever the cells' widths.
    rows.bytes = 0;
    for (std::size_t i = 0; i < rows.count; ++i)
        rows.bytes += rows.rows[i].tokens.storageBytes();
    {
        std::lock_guard lock(m_mutex);
        if (rows.count > 0) {
            m_pendingRows += qsizetype(rows.count);
            m_pendingBytes += rows.bytes;
            job.m_chunks.push_back(std::move(rows));
            // Moving a chunk empties its vector but leaves count as it was; without this reset
            // next() would index past the end of an empty vector.
            rows = RowChunk();
            if (!m_spare.empty()) {
                rows = std::move(m_spare.back());
                m_spare.pop_back();
                rows.clear();
            }
            // A line no worker has yet is found with its chunks by the worker that takes it.
            wake = job.m_taken;
        }
        load = loadLocked();
    }
    // Only the line's own worker wakes. The job stays valid: it is taken back only once it is
    // closed, by the caller.
    if (wake)
        job.m_rowsArrived.notify_one();
    return load;
}

// Must follow the line's last add(): once the queue is drained the worker marks the line done and
// looks at it no more.
void LinePool::close(LineJob& job, bool prepare)
{
    {
        std::lock_guard lock(m_mutex);
        job.prepare = prepare;
        job.m_closed = true;
        ++m_closedLines;
    }
    job.m_rowsArrived.notify_one();
}

LinePool::Load LinePool::loadLocked() const
{
    return Load{m_pendingRows, m_pendingBytes, m_closedLines, !m_jobs.empty() && m_jobs.front()->m_done};
}

LinePool::Load LinePool::load() const
{
    std::lock_guard lock(m_mutex);
    return loadLocked();
}

bool LinePool::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.empty();
}

std::unique_ptr<LineJob> LinePool::takeFinished(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [&] { return !m_jobs.empty() && m_jobs.front()->m_done; };
    if (!ready()) {
        if (timeout.count() <= 0)
            return nullptr;
        // Any progress wakes the caller, which rechecks its bounds.
        m_progress.wait_for(lock, timeout);
        // Null may come before the timeout, when the progress was on another line or only part of
        // this one; empty() tells whether lines remain.
        if (!ready())
            return nullptr;
    }
    std::unique_ptr<LineJob> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    if (job->m_closed)
        --m_closedLines;
    // The failed line has already left the queue and the count, so after the throw the next call
    // goes on with the following line.
    if (job->m_failure)
        std::rethrow_exception(job->m_failure);
    return job;
}

void LinePool::interpret(LineJob& job, RowChunk& rows)
{
    for (std::size_t i = 0; i < rows.count; ++i) {
        RoutedRow& row = rows.rows[i];
        if (job.notes.stopped())
            return;  // the line ends the run here: later rows are never read
        if (!row.notes.isEmpty())
            job.notes.append(std::move(row.notes));
        if (row.station)
            job.interpreter->interpretStation(row.tokens, row.number, row.route);
    }
}

// The lock is held throughout except while m_make, interpret() or m_finish runs.
void LinePool::work()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        LineJob* job = nullptr;
        bool moreLines = false;
        m_lineOpened.wait(lock, [&] {
            if (m_stop)
                return true;
            // Picks the oldest untaken line. With A taken and B and C waiting, job becomes B and C
            // sets moreLines.
            for (const std::unique_ptr<LineJob>& candidate : m_jobs) {
                if (candidate->m_taken)
                    continue;
                if (job) {
                    moreLines = true;
                    break;
                }
                job = candidate.get();
            }
            return job != nullptr;
        });
        if (m_stop)
            return;
        job->m_taken = true;
        // Lines opened while every worker was busy: one more worker looks for them.
        if (moreLines)
            m_lineOpened.notify_one();
        while (true) {
            job->m_rowsArrived.wait(lock, [&] { return m_stop || !job->m_chunks.empty() || job->m_closed; });
            if (m_stop)
                return;
            // Tested before closing matters: a closed line with chunks left still has them
            // interpreted first.
            if (job->m_chunks.empty()) {
                // Closed and every chunk interpreted.
                if (job->prepare && !job->m_failure && !job->notes.stopped()) {
                    lock.unlock();
                    try {
                        m_finish(*job);
                    } catch (...) {
                        job->m_failure = std::current_exception();
                    }
                    lock.lock();
                }
                break;
            }
            RowChunk rows = std::move(job->m_chunks.front());
            job->m_chunks.pop_front();
            lock.unlock();
            try {
                // After a failure the remaining chunks are still drained, so the pending counts
                // fall and the line can reach done.
                if (!job->m_failure) {
                    if (!job->interpreter)
                        job->interpreter = m_make(*job);
                    interpret(*job, rows);
                }
            } catch (...) {
                job->m_failure = std::current_exception();
            }
            lock.lock();
            m_pendingRows -= qsizetype(rows.count);
            m_pendingBytes -= rows.bytes;
            // Enough spares for every row in flight; more would only hold memory.
            if (qsizetype(m_spare.size()) * qsizetype(rows.rows.size()) < 2 * m_pendingRows + 4096)
                m_spare.push_back(std::move(rows));
            m_progress.notify_all();
        }
        // Last touch of the job: once the lock is released, the caller may take and destroy it.
        job->m_done = true;
        m_progress.notify_all();
    }
}

}  // namespace qirdata
