#include "heatmap/RowBands.h"

#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

namespace heatmap {

void forEachRowBand(int rows, qint64 work, qint64 workPerThread, const std::function<void(int, int)>& fill)
{
    if (rows <= 0)
        return;
    const qint64 byWork = workPerThread > 0 ? work / workPerThread : 1;
    const int bands = int(std::clamp<qint64>(std::min<qint64>({byWork, QThread::idealThreadCount(), 4, rows / 16}), 1, 4));
    const auto start = [&](int b) { return int(qint64(rows) * b / bands); };
    std::vector<std::thread> helpers;
    helpers.reserve(std::size_t(bands - 1));
    for (int b = 1; b < bands; ++b)
        helpers.emplace_back(fill, start(b), start(b + 1));
    fill(0, start(1));
    for (std::thread& t : helpers)
        t.join();
}

}  // namespace heatmap
