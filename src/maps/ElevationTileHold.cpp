/*
 * Swaps a half-loaded elevation set for the last complete one in the caller's own list, keeping
 * tiles and view in step.
 */
#include "maps/ElevationTileHold.h"

#include <algorithm>

namespace ui {

ElevationTileHold::Shown ElevationTileHold::choose(QList<MapTile>& tiles, const QRectF& view, bool elevation)
{
    if (!elevation) {
        drop();
        return Shown::Current;
    }
    // none_of is true for an empty list, so without the first test no tiles would pass as
    // complete.
    const bool complete = !tiles.isEmpty()
        && std::none_of(tiles.cbegin(), tiles.cend(), [](const MapTile& t) { return t.image.isNull(); });
    if (complete) {
        m_tiles = tiles;
        m_view = view;
        return Shown::Fresh;
    }
    if (!m_tiles.isEmpty() && m_view.contains(view)) {
        tiles = m_tiles;
        return Shown::Previous;
    }
    drop();
    return Shown::Current;
}

void ElevationTileHold::drop()
{
    m_tiles.clear();
    m_view = QRectF();
}

}  // namespace ui
