#pragma once

#include <QtGlobal>

#include <functional>

namespace heatmap {

// Runs fill(rowBegin, rowEnd) over [0, rows) in up to four bands side by side, one per
// workPerThread units of work, the calling thread taking the first; returns when all are done.
// Each band must write only its own rows.
void forEachRowBand(int rows, qint64 work, qint64 workPerThread, const std::function<void(int, int)>& fill);

}  // namespace heatmap
