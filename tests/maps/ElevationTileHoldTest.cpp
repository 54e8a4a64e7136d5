/*
 * Checks when a hold shows the last complete tile set instead of one still loading. Each case
 * gives a new hold a full set at zoom 12, then a partly loaded one at zoom 14, and reads the
 * result from the return value, the list and isEmpty().
 */
#include "maps/ElevationTileHold.h"

#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// Tiles from index loaded onwards keep a null image, so a set is complete only when loaded equals
// total.
QList<ui::MapTile> tileSet(int zoom, int loaded, int total)
{
    QList<ui::MapTile> tiles;
    for (int i = 0; i < total; ++i) {
        ui::MapTile tile;
        tile.zoom = zoom;
        tile.column = i;
        if (i < loaded) {
            tile.image = QPixmap(4, 4);
            tile.image.fill(Qt::gray);
        }
        tiles.append(tile);
    }
    return tiles;
}

TEST(ElevationTileHold, TheLastCompleteSetCoversViewsInsideIt)
{
    const QRectF wide(0, 0, 1000, 500);
    const QRectF inside(100, 100, 200, 100);
    // Ends at x 1100 and y 600, past the 1000 by 500 of the complete set's view.
    const QRectF outside(900, 400, 200, 200);
    const struct {
        const char* name;
        QRectF view;
        bool elevation;
        ui::ElevationTileHold::Shown shown;
        int zoomShown;
        bool keptAfter;
    } cases[] = {
        {"inside", inside, true, ui::ElevationTileHold::Shown::Previous, 12, true},
        {"reaching outside", outside, true, ui::ElevationTileHold::Shown::Current, 14, false},
        {"image server", inside, false, ui::ElevationTileHold::Shown::Current, 14, false},
    };
    for (const auto& c : cases) {
        ui::ElevationTileHold hold;
        QList<ui::MapTile> complete = tileSet(12, 4, 4);
        ASSERT_EQ(hold.choose(complete, wide, true), ui::ElevationTileHold::Shown::Fresh) << c.name;
        QList<ui::MapTile> loading = tileSet(14, 1, 6);
        EXPECT_EQ(hold.choose(loading, c.view, c.elevation), c.shown) << c.name;
        // choose() changes the list it is given: for the inside view the kept zoom 12 tiles
        // replace the zoom 14 ones.
        EXPECT_EQ(loading.first().zoom, c.zoomShown) << c.name;
        EXPECT_EQ(!hold.isEmpty(), c.keptAfter) << c.name;
    }
    // An empty set is never complete.
    ui::ElevationTileHold hold;
    QList<ui::MapTile> none;
    EXPECT_EQ(hold.choose(none, wide, true), ui::ElevationTileHold::Shown::Current);
    EXPECT_TRUE(hold.isEmpty());
}

}  // namespace
