#pragma once

// Measurements and fitting of the section views (x = station, y = RL).

#include <QList>
#include <QRect>
#include <QRectF>
#include <QPointF>
#include <QSizeF>

#include <optional>
#include <utility>

namespace core {
struct Line;
}

namespace mainwindow {

// Left, top, width and height each within 1e-6.
bool viewRectsNearlyEqual(const QRectF& a, const QRectF& b);

// The union of the bounds that are valid with positive size; empty when none is, or the union
// is not finite or has no extent.
std::optional<QRectF> unitedSectionBounds(const QList<std::optional<QRectF>>& bounds);

// Appends a usable rectangle unless it equals the newest entry; keeps the newest 5.
void pushSectionViewHistory(QList<QRectF>& history, const QRectF& rect);

// The view after an exaggeration change: same width and bottom edge (the largest RL), height
// from the aspect of the area the plot fills (the widget less its margins and caption band).
// Empty when the view or the area gives no usable size.
std::optional<QRectF> exaggeratedViewRect(const QRectF& view, int plotWidth, int plotHeight, double exaggeration);

// The view that shows `data` in a plot area [plotLeft, plotLeft + plotWidth] x plotHeight (global
// x), its centre landing in the middle of the span shared with the other station-axis views.
// The data rectangle itself when nothing fits.
QRectF fitDataRectToPlot(const QRectF& data, double plotLeft, double plotWidth, double plotHeight,
                         double exaggeration, const QList<QRect>& sharedPlotAreas = {});

// (station at the target's left edge, station at its right edge) for a reference plot area that
// shows [a, b]; (a, b) when either area is unusable.
std::pair<double, double> stationRangeForPlotArea(const QRect& reference, double a, double b, const QRect& target);

// The plan polyline of one line between two stations: (easting, northing) of the stations from
// the one nearest `from` to the one nearest `to` (stations sorted by position, the earlier on
// ties). Empty when the window misses the line. Stations without a position or coordinates are
// skipped; their second station value stands in for a missing first.
struct ViewedRangeInput {
    const core::Line* line = nullptr;
    std::optional<std::pair<double, double>> ownWindow;  // the slot's own view, when it shows the line
};
QList<QList<QPointF>> collectViewedRanges(const QList<ViewedRangeInput>& lines, double from, double to);

}  // namespace mainwindow
