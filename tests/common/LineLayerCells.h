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
// and each cell is as wide as the median gap.
inline LineCells lineLayerCells(const core::Line& line, double stationSpacing = 0.0)
{
    LineCells out;
    double width = stationSpacing;
    if (!(width > 0.0)) {
        QList<double> gaps;
        for (qsizetype i = 1; i < line.stations.size(); ++i)
            gaps.append(std::abs(line.stations[i].station - line.stations[i - 1].station));
        std::sort(gaps.begin(), gaps.end());
        width = gaps.isEmpty() ? 1.0 : gaps.at(gaps.size() / 2);
    }
    double lo = INFINITY, hi = -INFINITY;
    for (qsizetype i = 0; i < line.stations.size(); ++i) {
        const core::Station& s = line.stations[i];
        const double x = stationSpacing > 0.0 ? i * stationSpacing : s.station;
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
