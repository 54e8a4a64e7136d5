#include "heatmap/RowBands.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Every row is filled exactly once, in bands that never overlap, whatever the split.
TEST(RowBands, EveryRowIsFilledOnce)
{
    const struct {
        int rows;
        qint64 work;
        qint64 perThread;
        int bandsPerThread;
    } cases[] = {
        {1, 1, 1, 1},          // one row: the caller alone
        {15, 1000, 1, 8},      // too few rows to split
        {100, 1000, 1, 1},     // one band a thread
        {100, 1000, 1, 8},     // more bands than threads
        {37, 1000, 1, 64},     // more bands asked for than rows
        {1000, 10, 100, 8},    // too little work to split
        {4096, 1 << 24, 1 << 20, 8},
    };
    for (const auto& c : cases) {
        std::vector<std::atomic<int>> filled(std::size_t(c.rows));
        heatmap::forEachRowBand(c.rows, c.work, c.perThread, [&](int begin, int end) {
            ASSERT_LT(begin, end);
            for (int r = begin; r < end; ++r)
                filled[std::size_t(r)].fetch_add(1);
        }, c.bandsPerThread);
        for (int r = 0; r < c.rows; ++r)
            ASSERT_EQ(filled[std::size_t(r)].load(), 1) << c.rows << " rows, " << c.bandsPerThread << " bands a thread, row " << r;
    }
}

// Helpers that cannot get on hold none of the caller's work up: the caller takes every band they
// have not reached, while each holds its first.
TEST(RowBands, TheCallerTakesTheBandsOfStalledHelpers)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one thread: nothing runs beside the caller";
    const std::thread::id caller = std::this_thread::get_id();
    const int rows = 1 << 12;
    std::mutex mutex;
    std::condition_variable changed;
    int callerRows = 0;
    int heldRows = 0;
    bool helpersWaitedInVain = false;
    heatmap::forEachRowBand(rows, qint64(rows) * 4, rows, [&](int begin, int end) {
        std::unique_lock lock(mutex);
        if (std::this_thread::get_id() == caller) {
            callerRows += end - begin;
            changed.notify_all();
            return;
        }
        heldRows += end - begin;
        const auto everythingElseDone = [&] { return callerRows + heldRows == rows; };
        if (!changed.wait_for(lock, std::chrono::seconds(30), everythingElseDone))
            helpersWaitedInVain = true;
        changed.notify_all();
    }, 8);
    EXPECT_FALSE(helpersWaitedInVain);
    EXPECT_EQ(callerRows + heldRows, rows);
    EXPECT_GT(callerRows, rows / 2);
}

}  // namespace
