#pragma once

// Drill holes as one view draws them, already placed in the view's data coordinates (east and
// north in plan, station and elevation in a section). Plain copyable values.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace core::drilling {

// Placement of one vertex of a metre-wide ribbon in a section: the trace point it belongs to,
// the trace's unit normal there (metres along the line and up), the stations per metre along
// the line there, and how far across the trace the vertex lies. In stations and elevation the
// trace runs along (stationsPerMetre * normalElevation, -normalAlong) and its normal points to
// (stationsPerMetre * normalAlong, normalElevation).
struct OverlayVertexFrame {
    double station = 0.0;
    double elevation = 0.0;
    double normalAlong = 0.0;
    double normalElevation = 0.0;
    double stationsPerMetre = 0.0;
    double offset = 0.0;  // metres across the trace
};

struct OverlayLine {
    QList<QPointF> points;
    QColor colour = QColor(Qt::darkCyan);  // invalid: the overlay's colour
    double width = 2.0;                    // pen width in pixels
    double pixelOffset = 0.0;
    QList<double> pixelOffsets;            // used when it has one entry per point
    int penStyle = 1;                      // Qt::PenStyle
    QString holeId;
    int capStyle = 32;                     // Qt::PenCapStyle
    bool filled = false;                   // a closed polygon to fill
    QList<OverlayVertexFrame> frames;      // used when it has one entry per point
    QList<double> dashPattern;
};

struct OverlayLabel {
    double x = 0.0;
    double y = 0.0;
    QString text;
    double angle = 0.0;
    bool compassAngle = false;  // angle is an azimuth in data space
    int anchor = 0;             // 0 beside a collar, 1 beside a depth tick, 2 below an end mark
};

struct OverlayCrossing {
    QPointF position;
    QString holeId;
};

struct DrillingOverlay {
    QList<OverlayLine> lines;
    QList<OverlayLabel> labels;
    QList<QPointF> collars;
    QColor colour = QColor(Qt::darkCyan);
    double markerSize = 7.0;  // collar marker diameter in pixels
    QStringList holeIds;      // one per collar
    QStringList designedHoleIds;
    QString highlightedHoleId;
    QList<OverlayCrossing> crossings;
};

// The rectangle a view without its own view fits to show the holes: every finite collar and
// trace point, widened on each side by 5 % of the larger side and at least 50 so that short
// traces stay off the frame. Null when there is no such point.
inline QRectF overlayViewExtent(const DrillingOverlay& overlay)
{
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto take = [&](const QPointF& p) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return;
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    };
    for (const QPointF& p : overlay.collars)
        take(p);
    for (const OverlayLine& line : overlay.lines) {
        for (const QPointF& p : line.points)
            take(p);
    }
    if (!(x0 <= x1))
        return QRectF();
    const double margin = std::max(0.05 * std::max(x1 - x0, y1 - y0), 50.0);
    return QRectF(QPointF(x0 - margin, y0 - margin), QPointF(x1 + margin, y1 + margin));
}

}  // namespace core::drilling

// Lists of these move their records by memory copy when they grow.
Q_DECLARE_TYPEINFO(core::drilling::OverlayVertexFrame, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::OverlayLine, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::OverlayLabel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::OverlayCrossing, Q_RELOCATABLE_TYPE);
