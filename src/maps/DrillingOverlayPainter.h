#pragma once

// Drawing and hit testing of drill holes, shared by every view that shows them. Views pass a
// mapper from their data coordinates to widget pixels.

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace core::drilling {
struct DrillingOverlay;
struct OverlayLine;
}  // namespace core::drilling

namespace ui {

using DataToPixel = std::function<QPointF(const QPointF&)>;

// Widget pixel of one vertex of a trace as the painter places it; NaN when it cannot be placed.
QPointF drillingTracePointToPixel(const core::drilling::OverlayLine& trace, int index,
                                  const DataToPixel& dataToPixel, double sizeScale);

// Id of the hole nearest to position within its hit distance; empty when none, when the
// position is outside plotRect or when the mapper is empty.
QString drillingHoleIdAt(const core::drilling::DrillingOverlay& overlay, const DataToPixel& dataToPixel,
                         const QRectF& plotRect, const QPointF& position);

// Draws the overlay inside plotRect; the painter's state is restored afterwards.
void paintDrillingOverlay(QPainter& painter, const core::drilling::DrillingOverlay& overlay,
                          const DataToPixel& dataToPixel, const QRectF& plotRect, double sizeScale);

}  // namespace ui
