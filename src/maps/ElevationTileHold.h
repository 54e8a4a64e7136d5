#pragma once

// Elevation tiles that are still loading must not blank the map: the last complete set stays
// shown while it covers the view.

#include "maps/MapTiles.h"

#include <QList>
#include <QRectF>

namespace ui {

class ElevationTileHold {
public:
    enum class Shown { Current, Fresh, Previous };

    // Picks what to show for view. A complete elevation set is kept (Fresh); an incomplete one
    // for a view the kept set covers is replaced by the kept set (Previous); anything else, and
    // every set of an image server, drops the kept set (Current).
    Shown choose(QList<MapTile>& tiles, const QRectF& view, bool elevation);
    void drop();
    bool isEmpty() const { return m_tiles.isEmpty(); }

private:
    QList<MapTile> m_tiles;
    QRectF m_view;
};

}  // namespace ui
