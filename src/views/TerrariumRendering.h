#pragma once

// Terrarium elevation tiles turned into a coloured, optionally sun-shaded relief, and point
// sampling of a Terrarium tile mosaic. Tile images are pixmaps: GUI thread.

#include "maps/MapTiles.h"
#include "views/SunShadingSettings.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRgb>

#include <array>
#include <optional>
#include <utility>

namespace ui {

struct TerrariumDisplayOptions {
    QList<QRgb> colours;  // low to high, at least two
    std::optional<std::pair<double, double>> manualRange;
    bool equalised = false;
    bool inverted = false;
    SunShadingSettings shading;
};

struct TerrariumHistogramData {
    QList<double> values;
    double low = 0.0;
    double high = 0.0;
    QList<QRgb> colours;  // after snow cap and inversion, not equalised
};

struct TerrainPoint {
    double easting = 0.0;
    double northing = 0.0;
    double elevation = 0.0;  // NaN: no value
};

// Elevation in metres of one opaque Terrarium pixel.
inline double terrariumElevation(QRgb pixel)
{
    return qRed(pixel) * 256.0 + qGreen(pixel) + qBlue(pixel) / 256.0 - 32768.0;
}

// Key of a tile by column and row: distinct for every pair, (1, 0) and (0, 1) included.
inline quint64 terrariumTileKey(int x, int y)
{
    return (quint64(quint32(x)) << 32) | quint32(y);
}

// Replaces every tile's image by its relief rendering. On failure nothing is changed and error
// names the first problem.
bool renderTerrariumTiles(QList<MapTile>& tiles, const TerrariumDisplayOptions& options,
                          TerrariumHistogramData* histogram, QString* error);

bool computeTerrainGradients(const QList<TerrainPoint>& grid, int width, int height, QList<float>* gradientX,
                             QList<float>* gradientY, QByteArray* validMask);
double slopeMagnitudeP90(const QList<float>& gradientX, const QList<float>& gradientY, const QByteArray& validMask);
std::array<float, 4096> makeShadingGammaTable(double gamma);

// Point sampling of a mosaic in global Web Mercator pixels of the tiles' zoom level.
struct TerrariumTileSampler {
    qint64 worldSize = 0;
    QHash<quint64, QImage> tiles;  // keyed by terrariumTileKey
    int tileSize = 256;
    QString* error = nullptr;

    // Found with the value, -99999 for a transparent pixel; not found where no tile lies.
    std::optional<float> elevationAt(qint64 pixelX, qint64 pixelY) const;
};

}  // namespace ui
