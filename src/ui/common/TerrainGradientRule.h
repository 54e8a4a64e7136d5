#pragma once

// The plan gradient of one grid cell from its neighbours along its row and its column: one rule
// for relief shading of terrain tiles and of grids. A Grid offers usable(r, c),
// position(r, c, &x, &y) and elevation(r, c).

#include <QPointF>

#include <cmath>

namespace ui {

// Slope along one grid direction from the usable neighbours on either side (the centre stands in
// for a missing one), as a unit direction in plan and a rise per unit distance.
struct DirectionalSlope {
    double dx = 0.0;
    double dy = 0.0;
    double slope = 0.0;
    bool valid = false;
};

template <typename Grid>
inline DirectionalSlope directionalSlope(const Grid& g, int row, int column, int rowStep, int columnStep)
{
    const int r0 = row - rowStep;
    const int c0 = column - columnStep;
    const int r1 = row + rowStep;
    const int c1 = column + columnStep;
    const bool beforeOk = g.usable(r0, c0);
    const bool afterOk = g.usable(r1, c1);
    if (!beforeOk && !afterOk)
        return {};
    double ax, ay, bx, by;
    if (beforeOk)
        g.position(r0, c0, &ax, &ay);
    else
        g.position(row, column, &ax, &ay);
    if (afterOk)
        g.position(r1, c1, &bx, &by);
    else
        g.position(row, column, &bx, &by);
    const double ex = bx - ax;
    const double ny = by - ay;
    const double dist = std::sqrt(ex * ex + ny * ny);
    if (!(dist > 0) || !std::isfinite(dist))
        return {};
    const double za = beforeOk ? g.elevation(r0, c0) : g.elevation(row, column);
    const double zb = afterOk ? g.elevation(r1, c1) : g.elevation(row, column);
    const double slope = (zb - za) / dist;
    if (!std::isfinite(slope))
        return {};
    return {ex / dist, ny / dist, slope, true};
}

// The plan gradient from the slopes along a cell's row and its column; zero where neither gives one.
[[gnu::always_inline]] inline void combineSlopes(const DirectionalSlope& a, const DirectionalSlope& b, float* gx, float* gy)
{
    const double d = a.dx * b.dy - a.dy * b.dx;
    double x = 0.0;
    double y = 0.0;
    if (a.valid && b.valid && std::abs(d) > 1e-12) {
        const double inverse = 1.0 / d;
        x = (a.slope * b.dy - b.slope * a.dy) * inverse;
        y = (b.slope * a.dx - a.slope * b.dx) * inverse;
    } else if (a.valid) {
        x = a.slope * a.dx;
        y = a.slope * a.dy;
    } else if (b.valid) {
        x = b.slope * b.dx;
        y = b.slope * b.dy;
    }
    const float fx = float(x);
    const float fy = float(y);
    const bool finite = std::isfinite(fx) && std::isfinite(fy);
    *gx = finite ? fx : 0.0f;
    *gy = finite ? fy : 0.0f;
}

template <typename Grid>
inline void cellGradient(const Grid& g, int row, int column, float* gx, float* gy)
{
    combineSlopes(directionalSlope(g, row, column, 0, 1), directionalSlope(g, row, column, 1, 0), gx, gy);
}

// The step between neighbouring cell centres along one grid direction, where it is the same for
// a whole row or column (terrain tiles, regular grids): the slope then needs no positions.
struct CellStep {
    double dx = 0.0;  // unit direction
    double dy = 0.0;
    double inverseLength = 0.0;  // 0: no usable step
};

inline CellStep cellStep(const QPointF& step)
{
    const double length = std::hypot(step.x(), step.y());
    if (!(length > 0) || !std::isfinite(length))
        return {};
    return {step.x() / length, step.y() / length, 1.0 / length};
}

// Slope across a cell from the neighbours at -1 and +1 (either may be missing) a step apart.
[[gnu::always_inline]] inline DirectionalSlope slopeAcross(const CellStep& step, float before, float centre, float after)
{
    const bool beforeOk = std::isfinite(before);
    const bool afterOk = std::isfinite(after);
    if ((!beforeOk && !afterOk) || !(step.inverseLength > 0))
        return {};
    const double rise = double(afterOk ? after : centre) - double(beforeOk ? before : centre);
    const double slope = rise * step.inverseLength * ((beforeOk && afterOk) ? 0.5 : 1.0);
    if (!std::isfinite(slope))
        return {};
    return {step.dx, step.dy, slope, true};
}

}  // namespace ui
