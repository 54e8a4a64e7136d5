/*
 * Resamples loaded elevation tiles onto a regular grid in a projected coordinate system, and
 * writes a text file naming the tile source beside a grid. Each row of cell centres is transformed
 * to Web Mercator in one batch, turned into pixel positions in the whole-world tile mosaic, and
 * interpolated from the surrounding pixels. All checks on input and tiles come before the grid is
 * allocated. Any failure or cancellation returns a result carrying just an error text, never a
 * partly filled grid.
 */
#include "views/TerrariumExport.h"

#include "maps/tiles/XyzTileServer.h"
#include "views/TerrariumRendering.h"

#include <QCoreApplication>
#include "platform/SafeWrite.h"
#include <QSet>
#include <QUrl>

#include <ogr_spatialref.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ui {

namespace {

QString trTerrariumExport(const char* text)
{
    return QCoreApplication::translate("ui::TerrariumExport", text);
}

constexpr double kHalfWorld = 20037508.342789244;
constexpr double kWorld = 40075016.68557849;
// Upper bound on columns times rows. At four bytes per float cell this is 128 MB; 8000 by 4000 is
// still accepted.
constexpr qint64 kMaxCells = 32000000;

// A non-empty error marks failure; the success path leaves error untouched.
TerrariumGridResult failed(const QString& text)
{
    TerrariumGridResult r;
    r.error = text;
    return r;
}

// Releases the transformation through GDAL's own destroy function, as an object made by its
// factory requires.
struct TransformDeleter {
    void operator()(OGRCoordinateTransformation* t) const { OCTDestroyCoordinateTransformation(OGRCoordinateTransformation::ToHandle(t)); }
};

// Scheme, host, port and path only.
QString publicTileUrl(const QString& text)
{
    QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid())
        return {};
    // authority() would otherwise include a user name and password. Query and fragment are dropped
    // by not being appended below.
    url.setUserInfo(QString());
    // Built from its parts so that the placeholders keep their braces.
    return url.scheme() + QStringLiteral("://") + url.authority() + url.path(QUrl::FullyDecoded);
}

}  // namespace

// The first tile sets the zoom and tile size that the others must match. The grid is anchored at
// the area's west and north edges, and its east and south edges may overshoot the area by less
// than one cell.
TerrariumGridResult resampleTerrariumGrid(const QList<MapTile>& tiles, int epsg, const QRectF& area, double cellSize,
                                          const std::function<bool()>& cancelled,
                                          const std::function<void(int, int)>& progress)
{
    if (tiles.isEmpty())
        return failed(trTerrariumExport("No elevation tiles are loaded for this view."));
    const int z = tiles.first().zoom;
    const int tileSize = tiles.first().image.width();
    // The zoom cap keeps the world width in pixels well inside 64 bits: 256-pixel tiles at zoom 25
    // give 8589934592, already too large for an int.
    if (epsg <= 0 || z < 0 || z > 25 || tileSize <= 0 || !std::isfinite(area.left()) || !std::isfinite(area.right())
        || !std::isfinite(area.top()) || !std::isfinite(area.bottom()) || !area.isValid() || !std::isfinite(cellSize)
        || cellSize <= 0)
        return failed(trTerrariumExport("Invalid export bounds, projection, zoom or cell size."));
    const double columnsD = std::ceil(area.width() / cellSize);
    const double rowsD = std::ceil(area.height() / cellSize);
    // Compared as doubles before any conversion, since casting an oversized double to int is
    // undefined. Bounding each side by kMaxCells also guarantees that it fits an int.
    if (!std::isfinite(columnsD) || !std::isfinite(rowsD) || columnsD < 1 || rowsD < 1 || columnsD > kMaxCells
        || rowsD > kMaxCells || columnsD * rowsD > kMaxCells)
        return failed(trTerrariumExport("The export exceeds the limit of %1 cells. Increase the cell size.").arg(kMaxCells));
    TerrariumGridResult result;
    result.columns = int(columnsD);
    result.rows = int(rowsD);
    result.cellSize = cellSize;
    result.west = area.left();
    // QRectF's top is its smaller y, while northing grows upwards, so north is the larger of the
    // two.
    result.north = std::max(area.top(), area.bottom());
    result.east = result.west + result.columns * cellSize;
    result.south = result.north - result.rows * cellSize;
    const double areaSouth = std::min(area.top(), area.bottom());

    OGRSpatialReference project;
    OGRSpatialReference mercator;
    if (project.importFromEPSG(epsg) != OGRERR_NONE || mercator.importFromEPSG(3857) != OGRERR_NONE
        || !project.IsProjected())
        return failed(trTerrariumExport("A valid projected EPSG coordinate system is required."));
    // Forces x as easting and y as northing on both sides. Without it, a system that EPSG defines
    // northing first would have its coordinates swapped.
    project.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    mercator.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation, TransformDeleter> toMercator(
        OGRCreateCoordinateTransformation(&project, &mercator));
    if (!toMercator)
        return failed(trTerrariumExport("Cannot transform the project CRS to Web Mercator."));

    QString samplerError;
    TerrariumTileSampler sampler;
    sampler.tileSize = tileSize;
    sampler.worldSize = qint64(tileSize) << z;
    // The sampler reports failures through this string, so it has to be checked after every
    // elevationAt call, before the returned value is used.
    sampler.error = &samplerError;
    const qint64 tilesPerSide = qint64(1) << z;
    for (const MapTile& t : tiles) {
        const quint64 key = terrariumTileKey(t.column, t.row);
        // Rejects mixed zooms or sizes, positions outside the zoom's tile range and duplicates. A
        // gap in the set is not noticed here; it shows up while sampling, as a pixel without a
        // value.
        if (t.zoom != z || t.column < 0 || t.row < 0 || t.column >= tilesPerSide || t.row >= tilesPerSide
            || t.image.width() != tileSize || t.image.height() != tileSize || sampler.tiles.contains(key))
            return failed(trTerrariumExport("The map's elevation tile set is incomplete or inconsistent."));
        sampler.tiles.insert(key, t.image.toImage().convertToFormat(QImage::Format_ARGB32));
    }

    result.values.resize(qsizetype(result.columns) * result.rows);
    // Pixels per Mercator metre at this zoom.
    const double h = double(sampler.worldSize) / kWorld;
    std::vector<double> xs(size_t(result.columns));
    std::vector<double> ys(size_t(result.columns));
    std::vector<int> ok(size_t(result.columns));
    for (int r = 0; r < result.rows; ++r) {
        if (progress)
            progress(r, result.rows);
        if (cancelled && cancelled())
            return failed(trTerrariumExport("Elevation export cancelled."));
        float* row = result.values.data() + qsizetype(r) * result.columns;
        // Filling with the no-data value first lets each later skip simply leave its cell alone.
        std::fill(row, row + result.columns, kTerrariumNoData);
        const double y = result.north - (r + 0.5) * cellSize;
        // The last row's centre may lie beyond the area. With a height of 91 and a cell size of 10
        // there are 10 rows, and the last centre is 95 below north, so that row stays no-data.
        // Columns are cut off the same way at the right edge.
        if (y < areaSouth)
            continue;
        int count = 0;
        for (int c = 0; c < result.columns; ++c) {
            const double x = result.west + (c + 0.5) * cellSize;
            if (x > area.right())
                break;
            xs[size_t(c)] = x;
            ys[size_t(c)] = y;
            ++count;
        }
        if (count == 0)
            continue;
        // Transforms in place, which is why xs and ys are refilled for each row; ok receives a
        // success flag per point.
        if (!toMercator->Transform(count, xs.data(), ys.data(), nullptr, ok.data()))
            return failed(trTerrariumExport("Cannot transform the export area to Web Mercator."));
        for (int c = 0; c < count; ++c) {
            const double X = xs[size_t(c)];
            const double Y = ys[size_t(c)];
            // The west and north edges are inclusive and the opposite ones exclusive, so the
            // nearest pixel chosen below stays inside the world.
            if (!ok[size_t(c)] || !std::isfinite(X) || !std::isfinite(Y) || X < -kHalfWorld || X >= kHalfWorld
                || Y <= -kHalfWorld || Y > kHalfWorld)
                return failed(trTerrariumExport("The export area extends outside Web Mercator coverage."));
            // Pixel values sit at pixel centres, hence the half-pixel shift. At zoom 0 with
            // 256-pixel tiles, X = 0 gives px = 127.5: ix is 127, fx is 0.5, and pixels 127 and
            // 128 weigh equally.
            const double px = (X + kHalfWorld) * h - 0.5;
            const double py = (kHalfWorld - Y) * h - 0.5;
            const qint64 ix = qint64(std::floor(px));
            const qint64 iy = qint64(std::floor(py));
            const double fx = px - double(ix);
            const double fy = py - double(iy);
            const int ni = fx >= 0.5 ? 1 : 0;
            const int nj = fy >= 0.5 ? 1 : 0;
            const std::optional<float> nearest = sampler.elevationAt(ix + ni, iy + nj);
            if (!samplerError.isEmpty())
                return failed(samplerError);
            // A missing nearest pixel means that the tiles leave a hole and fails the export,
            // whereas a nearest pixel holding no-data just leaves this cell empty.
            if (!nearest)
                return failed(trTerrariumExport("The loaded map tiles do not cover the export area."));
            if (*nearest == kTerrariumNoData)
                continue;
            double sum = 0.0;
            double weights = 0.0;
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    const double w = (j ? fy : 1.0 - fy) * (i ? fx : 1.0 - fx);
                    if (w <= 0)
                        continue;
                    const std::optional<float> v = (i == ni && j == nj) ? nearest : sampler.elevationAt(ix + i, iy + j);
                    if (!samplerError.isEmpty())
                        return failed(samplerError);
                    // Missing or no-data neighbours drop out, and the division by weights rescales
                    // the rest. The weights cannot be zero: the nearest pixel is valid here and
                    // its weight is at least 0.5 * 0.5 = 0.25.
                    if (v && *v != kTerrariumNoData) {
                        sum += *v * w;
                        weights += w;
                    }
                }
            }
            row[c] = float(sum / weights);
        }
    }
    // The loop reports rows before they are done, so completion needs this extra call.
    if (progress)
        progress(result.rows, result.rows);
    return result;
}

// The sidecar's name is the full grid path plus a suffix, so "dem.tif" gets
// "dem.tif.attribution.txt". A null error is allowed; otherwise it is cleared first and set on
// failure.
bool writeTerrariumAttributionSidecar(const QString& gridPath, const XyzTileServer& server, QString* error)
{
    if (error)
        error->clear();
    const QString path = gridPath + QStringLiteral(".attribution.txt");
    // One arg call with all four strings replaces the markers in a single pass, so a "%2" inside a
    // server name stays as text.
    const QString text = QStringLiteral("Source: %1\nAttribution: %2\nAttribution link: %3\nTile URL: %4\n")
                             .arg(server.name, server.attribution, server.attributionLink, publicTileUrl(server.url));
    const QByteArray bytes = text.toUtf8();
    platform::SafeFile file(path);
    // The order matters: a failed open or a short write stops the chain before commit is reached.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = trTerrariumExport("Cannot save attribution sidecar %1: %2").arg(path, file.errorString());
    return false;
}

}  // namespace ui
