#pragma once

// Section cells straight from a line's CDI layers (log10 conductivity), for pictures and
// benchmarks of the raster widgets.

#include "core/Line.h"
#include "heatmap/HeatmapCell.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace testsupport {

struct LineCells {
    QList<heatmap::HeatmapCell> cells;
    double valueMin = 0.0;
    double valueMax = 1.0;
};

// stationSpacing > 0 places station i at i × spacing; otherwise the line's own stations are used
// and each cell reaches half way to its neighbours, so irregular spacing leaves no gaps.
inline LineCells lineLayerCells(const core::Line& line, double stationSpacing = 0.0)
{
    LineCells out;
    const qsizetype n = line.stations.size();
    const auto xAt = [&](qsizetype i) { return stationSpacing > 0.0 ? i * stationSpacing : line.stations[i].station; };
    const auto edges = [&](qsizetype i, double& left, double& right) {
        const double x = xAt(i);
        const double before = i > 0 ? (xAt(i - 1) + x) / 2.0 : (n > 1 ? x - (xAt(1) - x) / 2.0 : x - 0.5);
        const double after = i + 1 < n ? (x + xAt(i + 1)) / 2.0 : (n > 1 ? x + (x - xAt(n - 2)) / 2.0 : x + 0.5);
        left = std::min(before, after);
        right = std::max(before, after);
    };
    double lo = INFINITY, hi = -INFINITY;
    for (qsizetype i = 0; i < line.stations.size(); ++i) {
        const core::Station& s = line.stations[i];
        double left = 0.0, right = 0.0;
        edges(i, left, right);
        const double x = (left + right) / 2.0;
        const double width = right - left;
        for (const core::CdiLayer& layer : s.layers) {
            if (!(layer.value > 0.0) || !std::isfinite(layer.top) || !std::isfinite(layer.bottom))
                continue;
            const double value = std::log10(layer.value);
            out.cells.append({x, (layer.top + layer.bottom) / 2.0, width, std::abs(layer.top - layer.bottom), value,
                              false});
            lo = std::min(lo, value);
            hi = std::max(hi, value);
        }
    }
    if (lo < hi) {
        out.valueMin = lo;
        out.valueMax = hi;
    }
    return out;
}

}  // namespace testsupport
