#pragma once

#include <QtGlobal>

#include <functional>

namespace heatmap {

// Runs fill(rowBegin, rowEnd) over [0, rows) on up to four threads side by side, one per
// workPerThread units of work, the calling thread among them; returns when all are done. The rows
// are cut into bandsPerThread bands per thread, which the threads take in turn, so a caller whose
// helpers are slow to start takes their bands itself instead of waiting. Each band must write only
// its own rows.
void forEachRowBand(int rows, qint64 work, qint64 workPerThread, const std::function<void(int, int)>& fill,
                    int bandsPerThread = 1);

}  // namespace heatmap
