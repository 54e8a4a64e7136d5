#pragma once

#include <QPointF>

#include <cmath>

namespace heatmap {

// Overlay points with a NaN coordinate mark gaps and are never drawn.
inline bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace heatmap
