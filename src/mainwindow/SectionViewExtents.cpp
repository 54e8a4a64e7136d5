/*
 * Computes section view rectangles, in which y grows with RL, so top() is the smallest RL and
 * bottom() the largest. Unusable input is answered with an empty optional or with the input
 * itself, so callers need no separate error path. The fitting functions convert between pixels and
 * station units through one horizontal scale, and the exaggeration multiplies it for RL. The last
 * function turns station windows into plan polylines by sorting a line's stations and picking the
 * nearest ones.
 */
#include "mainwindow/SectionViewExtents.h"

#include "core/Line.h"

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

bool usable(const QRectF& r)
{
    return r.isValid() && r.width() > 0.0 && r.height() > 0.0;
}

}  // namespace

bool viewRectsNearlyEqual(const QRectF& a, const QRectF& b)
{
    return std::abs(a.left() - b.left()) < 1e-6 && std::abs(a.top() - b.top()) < 1e-6
        && std::abs(a.width() - b.width()) < 1e-6 && std::abs(a.height() - b.height()) < 1e-6;
}

std::optional<QRectF> unitedSectionBounds(const QList<std::optional<QRectF>>& bounds)
{
    std::optional<QRectF> united;
    for (const auto& b : bounds) {
        if (!b || !usable(*b))
            continue;
        united = united ? united->united(*b) : *b;
    }
    if (!united)
        return std::nullopt;
    const QRectF r = *united;
    // An infinite rectangle passes the size test above, so the edges are tested here. The negated
    // comparisons also catch a union that collapsed through rounding.
    if (!std::isfinite(r.left()) || !std::isfinite(r.right()) || !std::isfinite(r.top())
        || !std::isfinite(r.bottom()) || !(r.left() < r.right()) || !(r.top() < r.bottom()))
        return std::nullopt;
    return r;
}

void pushSectionViewHistory(QList<QRectF>& history, const QRectF& rect)
{
    if (!usable(rect) || (!history.isEmpty() && viewRectsNearlyEqual(history.last(), rect)))
        return;
    history.append(rect);
    while (history.size() > 5)
        history.removeFirst();
}

std::optional<QRectF> exaggeratedViewRect(const QRectF& view, int plotWidth, int plotHeight, double exaggeration)
{
    if (view.isNull() || !(view.width() > 0.0) || plotWidth <= 0)
        return std::nullopt;
    // A view 1000 wide in a 500 x 250 plot at exaggeration 2 has aspect 4 and so becomes 250 high.
    // Exaggeration 0 makes the height infinite, which the next test rejects.
    const double aspect = plotWidth * exaggeration / std::max(plotHeight, 1);
    const double height = view.width() / aspect;
    if (!(height > 0.0) || !std::isfinite(height))
        return std::nullopt;
    // bottom() is the largest RL: the ground line stays where it was.
    return QRectF(view.left(), view.bottom() - height, view.width(), height);
}

QRectF fitDataRectToPlot(const QRectF& data, double plotLeft, double plotWidth, double plotHeight,
                         double exaggeration, const QList<QRect>& sharedPlotAreas)
{
    if (!data.isValid() || !(plotWidth > 0.0) || !(plotHeight > 0.0) || !(data.width() > 0.0)
        || !(data.height() > 0.0))
        return data;
    const double c = plotLeft;
    const double d = plotLeft + plotWidth;
    double from = c;
    double to = d;
    // Narrows the span to what the areas have in common. An area that does not overlap the span so
    // far is passed over, so the span cannot become empty.
    for (const QRect& area : sharedPlotAreas) {
        if (!area.isValid())
            continue;
        const double a = std::max(from, double(area.left()));
        // QRect::right() is left + width - 1, so the true edge is computed from the width.
        const double b = std::min(to, double(area.left() + area.width()));
        if (a < b) {
            from = a;
            to = b;
        }
    }
    const double v = exaggeration > 0.0 ? exaggeration : 1.0;
    // Pixels per station unit, taken from the tighter direction so that the data fits both ways.
    // Data 1000 x 100 in a 300 pixel span and 200 pixel height at exaggeration 2 gives min(0.3, 1)
    // = 0.3.
    const double scale = std::min((to - from) / data.width(), plotHeight / (data.height() * v));
    if (!(scale > 0.0) || !std::isfinite(scale))
        return data;
    const double width = plotWidth / scale;
    const double height = plotHeight / (scale * v);
    const QPointF centre = data.center();
    // The middle of the shared span, measured in pixels from the plot's left edge, becomes station
    // units. With a plot from 100, a span of 200 to 500 and scale 0.3, the view starts 250 / 0.3 =
    // 833.3 before the data centre.
    const double left = centre.x() - ((from + to) / 2.0 - c) / scale;
    return QRectF(left, centre.y() - height / 2.0, width, height);
}

std::pair<double, double> stationRangeForPlotArea(const QRect& reference, double a, double b, const QRect& target)
{
    if (!reference.isValid() || !target.isValid() || reference.width() <= 0)
        return {a, b};
    // Extrapolates linearly: a reference at 50, 400 wide, showing 0 to 800 has 2 units per pixel,
    // so a target at 150, 200 wide, spans 200 to 600.
    const double perPixel = (b - a) / reference.width();
    return {a + (target.left() - reference.left()) * perPixel,
            a + (target.left() + target.width() - reference.left()) * perPixel};
}

QList<QList<QPointF>> collectViewedRanges(const QList<ViewedRangeInput>& lines, double from, double to)
{
    QList<QList<QPointF>> ranges;
    struct Point {
        double position;
        QPointF plan;
    };
    QList<Point> points;
    for (const ViewedRangeInput& input : lines) {
        if (!input.line)
            continue;
        double b = from;
        double d = to;
        // A slot's own window replaces the shared one and may be given in either direction.
        if (input.ownWindow) {
            b = std::min(input.ownWindow->first, input.ownWindow->second);
            d = std::max(input.ownWindow->first, input.ownWindow->second);
        }
        points.clear();
        for (const core::Station& station : input.line->stations) {
            const double position = station.station;
            if (!std::isfinite(position) || !std::isfinite(station.easting) || !std::isfinite(station.northing))
                continue;
            points.append({position, QPointF(station.easting, station.northing)});
        }
        if (points.isEmpty())
            continue;
        // The binary search below needs this order; a stable sort keeps stations at equal
        // positions in their stored order.
        std::stable_sort(points.begin(), points.end(), [](const Point& x, const Point& y) { return x.position < y.position; });
        if (d < points.first().position || b > points.last().position)
            continue;
        auto nearest = [&points](double at) {
            const auto it = std::lower_bound(points.begin(), points.end(), at,
                                             [](const Point& p, double v) { return p.position < v; });
            if (it == points.begin())
                return qsizetype(0);
            if (it == points.end())
                return points.size() - 1;
            const qsizetype after = it - points.begin();
            // Both neighbours exist here. At 15 between stations 10 and 20 the distances are equal
            // and the earlier one is taken.
            return (at - points.at(after - 1).position) <= (points.at(after).position - at) ? after - 1 : after;
        };
        const qsizetype first = nearest(b);
        const qsizetype last = nearest(d);
        // Happens when the shared window runs backwards, from above to.
        if (last < first)
            continue;
        QList<QPointF> polyline;
        polyline.reserve(last - first + 1);
        for (qsizetype i = first; i <= last; ++i)
            polyline.append(points.at(i).plan);
        // Skipped lines add no entry, so positions in the result need not match those in the
        // input.
        ranges.append(polyline);
    }
    return ranges;
}

}  // namespace mainwindow
