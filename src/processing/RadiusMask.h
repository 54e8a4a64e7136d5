#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <atomic>

namespace processing::plangrid {
struct GridRegion;
}

namespace exporting::RadiusMask {

// 1 for a cell on the surveyed ground, 0 outside, in the grid layout; empty after a failure or
// a cancellation (then `error` is empty).
struct FootprintResult {
    QList<unsigned char> mask;
    QString error;
};

// The cells covered by the Delaunay triangles of the points whose circumradius is at most
// `searchRadius`, by edges up to twice the radius and by the points, each widened by one cell,
// and whose centre lies within the radius of a point.
FootprintResult computeFootprint(const QList<QPointF>& points, const processing::plangrid::GridRegion& region,
                                 double searchRadius, const std::atomic_bool* cancel);

// Why computeFootprint would fail on this input before any work, else empty.
QString footprintInputError(const QList<QPointF>& points, const processing::plangrid::GridRegion& region,
                            double searchRadius);

}  // namespace exporting::RadiusMask
