#pragma once

// Map tiles ready to draw under a plan view, and the attribution of the tile server.

#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>

class QFont;

namespace ui {

struct MapTile {
    int zoom = 0;
    int column = 0;
    int row = 0;
    QRectF bounds;  // data coordinates, to skip tiles outside the view
    // Data positions of the image's top-left, top-right, bottom-right and bottom-left corners.
    QPointF topLeft;
    QPointF topRight;
    QPointF bottomRight;
    QPointF bottomLeft;
    QPixmap image;  // may be null
};

struct TileAttribution {
    QString text;
    QString link;  // opened on click; may be empty
};

// The box the attribution is drawn in, anchored bottom-right inside plotRect inset by 4*scale;
// empty for an empty text or a plot too small to hold it.
QRectF tileAttributionRect(const TileAttribution& attribution, const QRectF& plotRect, double scale);

// Arial at 12*scale pixels (at least 1), underlined when there is a link.
QFont tileAttributionFont(const TileAttribution& attribution, double scale);

// Opens http and https links with the desktop's URL handler. Anything else, or a failure,
// is only reported as a warning. True when the link was handed over.
bool openTileAttributionLink(const TileAttribution& attribution);

}  // namespace ui
