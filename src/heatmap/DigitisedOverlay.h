#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

namespace heatmap {

// One digitised node of a section or map: station (x) and RL (y).
struct DigitisedNode {
    QPointF dataPoint;
    bool manual = true;  // placed by the user: editable and hit-testable
    bool selected = false;
    QString label;
};

// A polyline drawn over the raster; an invalid colour means the node colour.
struct OverlayPolyline {
    QList<QPointF> points;
    QColor colour;
};

// One point of the path previewed while a node is dragged.
struct DragPreviewPoint {
    QPointF dataPoint;
    bool dragged = false;
};

}  // namespace heatmap
