#include "maps/DrillingOverlayPainter.h"

#include "drilling/DrillingOverlay.h"

#include <QPainter>

#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace ui {

namespace {

using core::kNaN;

bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

double markerDiameter(double markerSize)
{
    return std::isfinite(markerSize) ? std::max(markerSize, 1.0) : 7.0;
}

}  // namespace

QPointF drillingTracePointToPixel(const core::drilling::OverlayLine& trace, int index,
                                  const DataToPixel& dataToPixel, double sizeScale)
{
    if (!dataToPixel || index < 0 || index >= trace.points.size())
        return {kNaN, kNaN};
    if (!trace.frames.isEmpty() && trace.frames.size() == trace.points.size()) {
        const core::drilling::OverlayVertexFrame& f = trace.frames.at(index);
        const QPointF p0 = dataToPixel({f.station, f.elevation});
        const QPointF p1 = dataToPixel({f.station + f.tangentStation, f.elevation + f.tangentElevation});
        const QPointF p2 = dataToPixel({f.station + f.normalStation, f.elevation + f.normalElevation});
        const QPointF p3 = dataToPixel({f.station + f.stationsPerMetre, f.elevation});
        const double b = std::hypot(p1.x() - p0.x(), p1.y() - p0.y());
        const double c = std::hypot(p3.x() - p0.x(), p3.y() - p0.y());
        const QPointF side = p2 - p0;
        if (!std::isfinite(b) || !std::isfinite(c) || !finitePoint(side) || !std::isfinite(f.offset)
            || b < 1e-12 || c < 1e-12)
            return {kNaN, kNaN};
        QPointF n(-(p1.y() - p0.y()) / b, (p1.x() - p0.x()) / b);
        if (n.x() * side.x() + n.y() * side.y() < 0.0)
            n = -n;
        return p0 + f.offset * c * n;
    }
    QPointF p = dataToPixel(trace.points.at(index));
    if (!trace.filled) {
        const bool perVertex = trace.pixelOffsets.size() == trace.points.size();
        const double offset = perVertex ? trace.pixelOffsets.at(index) : trace.pixelOffset;
        p.rx() += offset * sizeScale;
    }
    return p;
}

QString drillingHoleIdAt(const core::drilling::DrillingOverlay& overlay, const DataToPixel& dataToPixel,
                         const QRectF& plotRect, const QPointF& position)
{
    if (!dataToPixel || !plotRect.contains(position))
        return {};
    double best = INFINITY;
    QString result;
    const double tolerance = markerDiameter(overlay.markerSize) / 2.0 + 6.0;
    const qsizetype n = std::min(overlay.collars.size(), overlay.holeIds.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString& id = overlay.holeIds.at(i);
        if (id.isEmpty() || !finitePoint(overlay.collars.at(i)))
            continue;
        const QPointF p = dataToPixel(overlay.collars.at(i));
        if (!finitePoint(p))
            continue;
        const double distance = std::hypot(position.x() - p.x(), position.y() - p.y());
        if (distance > tolerance)
            continue;
        if (distance < best || (distance == best && (result.isEmpty() || id.compare(result) < 0))) {
            best = distance;
            result = id;
        }
    }
    return result;
}

void paintDrillingOverlay(QPainter& painter, const core::drilling::DrillingOverlay& overlay,
                          const DataToPixel& dataToPixel, const QRectF& plotRect, double sizeScale)
{
    if (!plotRect.isValid() || !dataToPixel || !std::isfinite(sizeScale) || !(sizeScale > 0.0))
        return;
    painter.save();
    painter.setClipRect(plotRect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor base = overlay.colour.isValid() ? overlay.colour : QColor(Qt::darkCyan);
    painter.setPen(QPen(base, sizeScale, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(base);
    const double d = sizeScale * markerDiameter(overlay.markerSize);
    for (const QPointF& collar : overlay.collars) {
        if (!finitePoint(collar))
            continue;
        const QPointF p = dataToPixel(collar);
        if (!finitePoint(p))
            continue;
        const QRectF circle(p.x() - d / 2.0, p.y() - d / 2.0, d, d);
        if (!circle.adjusted(-sizeScale, -sizeScale, sizeScale, sizeScale).intersects(plotRect))
            continue;
        painter.drawEllipse(circle);
    }
    painter.restore();
}

}  // namespace ui
