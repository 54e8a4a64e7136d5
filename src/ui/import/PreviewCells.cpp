/*
 * Scales a list of numbers into a rectangle in two passes: the first finds the finite extremes,
 * the second adds one point per value.
 */
#include "ui/import/PreviewCells.h"

#include <QPainterPath>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace ui {

bool buildArrayPlotPath(const QList<double>& values, const QRectF& area, QPainterPath* path)
{
    if (!path || values.isEmpty() || area.width() < 1.0 || area.height() < 1.0)
        return false;
    double low = 0.0;
    double high = 0.0;
    bool any = false;
    for (const double value : values) {
        if (!std::isfinite(value))
            continue;
        low = any ? std::min(low, value) : value;
        high = any ? std::max(high, value) : value;
        any = true;
    }
    if (!any)
        return false;
    // Keeps the division below valid for a flat series, which is drawn along the bottom edge.
    const double range = std::max(high - low, 1e-12);
    if (values.size() == 1) {
        path->moveTo(area.center().x(), area.center().y());
        // A path holding just a move counts as empty, so this returns false.
        return !path->isEmpty();
    }
    bool drawing = false;
    const double last = double(values.size() - 1);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const double value = values[i];
        if (!std::isfinite(value)) {
            drawing = false;
            continue;
        }
        // Values 2, 4, 6 in an area 100 wide and 50 high put 4 at 50 across and 25 up.
        const QPointF point(area.left() + area.width() * double(i) / last,
                            area.bottom() - area.height() * (value - low) / range);
        if (drawing)
            path->lineTo(point);
        else
            path->moveTo(point);
        drawing = true;
    }
    return !path->isEmpty();
}

}  // namespace ui
