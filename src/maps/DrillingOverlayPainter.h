#pragma once

// Drawing and hit testing of drill holes, shared by every view that shows them. Views pass a
// mapper from their data coordinates to widget pixels.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QTransform;

namespace core::drilling {
struct DrillingOverlay;
struct LogRibbon;
struct OverlayLine;
}  // namespace core::drilling

namespace ui {

using DataToPixel = std::function<QPointF(const QPointF&)>;

// Where one paint placed an overlay's line vertices. A view keeps it for its hit tests while its
// view stays as the key says and the overlay is the one painted: a click then measures distances
// without placing the vertices again.
class DrillingPlacement {
public:
    DrillingPlacement();
    ~DrillingPlacement();
    DrillingPlacement(const DrillingPlacement&) = delete;
    DrillingPlacement& operator=(const DrillingPlacement&) = delete;
    void clear();

    struct Data;
    std::unique_ptr<Data> d;
};

// Widget pixel of one vertex of a trace as the painter places it; NaN when it cannot be placed.
QPointF drillingTracePointToPixel(const core::drilling::OverlayLine& trace, int index,
                                  const DataToPixel& dataToPixel, double sizeScale);

// Widget pixel of a drawn vertex of a log ribbon of one colour (a run of one, as
// core::drilling::forEachLogRibbonRun gives it) as the painter places it; NaN when it cannot be placed.
QPointF drillingRibbonPointToPixel(const core::drilling::DrillingOverlay& overlay,
                                   const core::drilling::LogRibbon& ribbon, int index, const DataToPixel& dataToPixel);

// Id of the hole nearest to position within its hit distance; empty when none, when the
// position is outside plotRect or when the mapper is empty.
// With placed, the vertices a paint of this overlay under the same view key placed are taken from
// it; the key stands for everything the mapper depends on.
// With affine, the mapper is that transform to within rounding: lines whose data bounds lie out of
// reach of position are passed over unplaced. The answer is the same either way.
QString drillingHoleIdAt(const core::drilling::DrillingOverlay& overlay, const DataToPixel& dataToPixel,
                         const QRectF& plotRect, const QPointF& position, const DrillingPlacement* placed = nullptr,
                         const QList<double>& viewKey = {}, const QTransform* affine = nullptr);

// Draws the overlay inside plotRect; the painter's state is restored afterwards. At size scale 1
// the vertices placed go to keep, under the view key, for later hit tests. On a plain image the
// threads painting its bands share the placing: the mapper is then called from several threads
// at once.
void paintDrillingOverlay(QPainter& painter, const core::drilling::DrillingOverlay& overlay,
                          const DataToPixel& dataToPixel, const QRectF& plotRect, double sizeScale,
                          DrillingPlacement* keep = nullptr, const QList<double>& viewKey = {});

}  // namespace ui
