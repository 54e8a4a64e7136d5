#pragma once

// Elevations behind a Terrarium basemap resampled to a project-CRS grid, and the attribution
// sidecar written beside the exported grid.

#include "maps/MapTiles.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

namespace ui {

struct XyzTileServer;

struct TerrariumGridResult {
    double west = 0.0;
    double east = 0.0;
    double south = 0.0;
    double north = 0.0;
    double cellSize = 0.0;
    int columns = 0;
    int rows = 0;
    QList<float> values;  // rows * columns, northern row first; -99999 marks no value
    QString error;
};

inline constexpr float kTerrariumNoData = -99999.0f;

// Bilinear resampling of raw (undecoded) Terrarium tiles onto cells of the area in the project
// CRS. progress(done, total) is called once per row; cancelled() is asked once per row.
TerrariumGridResult resampleTerrariumGrid(const QList<MapTile>& tiles, int epsg, const QRectF& area, double cellSize,
                                          const std::function<bool()>& cancelled,
                                          const std::function<void(int, int)>& progress);

// "<gridPath>.attribution.txt": source name, attribution, link and the tile address without user
// information, query or fragment, so keys and tokens never travel with a grid.
bool writeTerrariumAttributionSidecar(const QString& gridPath, const XyzTileServer& server, QString* error);

}  // namespace ui
