/*
 * Cuts a row count into contiguous bands and hands them out through one shared atomic counter, so
 * the calling thread and its helpers claim the next free band until none is left.
 */
#include "heatmap/RowBands.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace heatmap {

void forEachRowBand(int rows, qint64 work, qint64 workPerThread, const std::function<void(int, int)>& fill,
                    int bandsPerThread)
{
    if (rows <= 0)
        return;
    const qint64 byWork = workPerThread > 0 ? work / workPerThread : 1;
    // At least 16 rows go to a thread: 40 rows allow 2, however large the work.
    const int threads = int(std::clamp<qint64>(std::min<qint64>({byWork, QThread::idealThreadCount(), 4, rows / 16}), 1, 4));
    if (threads == 1) {
        fill(0, rows);
        return;
    }
    const int bands = std::clamp(threads * std::max(bandsPerThread, 1), threads, rows);
    // The 64-bit product cannot overflow, and start(bands) equals rows, so the bands tile the
    // range.
    const auto start = [&](int b) { return int(qint64(rows) * b / bands); };
    std::atomic<int> next{0};
    const auto take = [&] {
        for (int b = next.fetch_add(1); b < bands; b = next.fetch_add(1))
            fill(start(b), start(b + 1));
    };
    std::vector<std::thread> helpers;
    helpers.reserve(std::size_t(threads - 1));
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(take);
    take();
    for (std::thread& t : helpers)
        t.join();
}

}  // namespace heatmap
