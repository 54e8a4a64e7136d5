/*
 * Builds the scene's terrain as a regular grid of heights around the stations. The station extent
 * is padded first, then the DEM is resampled over it; if that fails, heights are interpolated from
 * the stations' own elevations. Both ways store rows from north to south and columns from west to
 * east. DEM pixels are read in cached blocks, and vertex and point budgets bound the size of the
 * result and the cost of the interpolation.
 */
#include "mainwindow/viewer3d/SectionScene3D.h"

#include "core/Line.h"
#include "core/Nan.h"
#include "grid/GdalFileGuard.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QLocale>

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

namespace mainwindow {

namespace {

constexpr int kDemBlock = 128;
// 128 blocks of 128 x 128 doubles are 16 MiB of values. A row of vertices over a north-up raster
// up to 16384 pixels wide stays within the cache, so neighbouring rows reuse its blocks.
constexpr int kDemBlockCache = 128;
// Equal to 512 x 512 vertices.
constexpr double kDemVertexBudget = 262144.0;
constexpr double kDemSideBudget = 131072.0;
constexpr int kStationGrid = 48;
constexpr int kStationPointBudget = 4000;

// Logged, and kept for the window when the caller asks.
void demWarning(const QString& path, const QString& text, QString* refusal)
{
    qWarning().noquote() << path << QStringLiteral("\"%1\"").arg(text);
    // The log puts the text in quotes; the kept message is path and text joined directly, so texts
    // begin with their own colon.
    if (refusal)
        *refusal = path + text;
}

// Pixels are stored row by row with the block's real width as the stride, which is below kDemBlock
// at the raster's right edge.
struct DemBlock {
    std::vector<double> values;
    std::vector<uchar> mask;  // empty: every pixel valid
    int width = 0;
};

// Blocks of the DEM's first band, the least recently used dropped beyond the cache size.
class DemBlockReader {
public:
    // The column count rounds up so that a partial last block has its own key: 300 pixels give 3
    // columns, the last 44 pixels wide.
    DemBlockReader(GDALRasterBandH band, int rasterX, int rasterY)
        : m_band(band), m_rasterX(rasterX), m_rasterY(rasterY), m_blockColumns((rasterX + kDemBlock - 1) / kDemBlock)
    {
        // The mask band is fetched only when GDAL does not report every pixel valid, which saves a
        // second read per block.
        if (!(GDALGetMaskFlags(band) & GMF_ALL_VALID))
            m_mask = GDALGetMaskBand(band);
    }

    // Null on a read failure.
    const DemBlock* block(int blockRow, int blockColumn)
    {
        // Row and column are packed into one number, unique as long as the column stays below
        // m_blockColumns.
        const qint64 key = qint64(blockRow) * m_blockColumns + blockColumn;
        const auto found = m_index.find(key);
        if (found != m_index.end()) {
            // Splicing moves the node to the front without copying it, so the iterators kept in
            // m_index stay valid.
            m_order.splice(m_order.begin(), m_order, found.value());
            return &m_order.front().second;
        }
        const int x0 = blockColumn * kDemBlock;
        const int y0 = blockRow * kDemBlock;
        const int w = std::min(kDemBlock, m_rasterX - x0);
        const int h = std::min(kDemBlock, m_rasterY - y0);
        DemBlock data;
        data.width = w;
        data.values.resize(size_t(w) * size_t(h));
        if (GDALRasterIO(m_band, GF_Read, x0, y0, w, h, data.values.data(), w, h, GDT_Float64, 0, 0) != CE_None)
            return nullptr;
        if (m_mask) {
            data.mask.resize(size_t(w) * size_t(h));
            if (GDALRasterIO(m_mask, GF_Read, x0, y0, w, h, data.mask.data(), w, h, GDT_Byte, 0, 0) != CE_None)
                return nullptr;
        }
        // Eviction waits until both reads have succeeded, so a failed read leaves the cache as it
        // was. The key must leave the index before its node is destroyed.
        if (int(m_order.size()) >= kDemBlockCache) {
            m_index.remove(m_order.back().first);
            m_order.pop_back();
        }
        m_order.emplace_front(key, std::move(data));
        m_index.insert(key, m_order.begin());
        return &m_order.front().second;
    }

private:
    GDALRasterBandH m_band;
    GDALRasterBandH m_mask = nullptr;
    int m_rasterX;
    int m_rasterY;
    int m_blockColumns;
    std::list<std::pair<qint64, DemBlock>> m_order;
    QHash<qint64, std::list<std::pair<qint64, DemBlock>>::iterator> m_index;
};

struct TerrainPoint {
    double east;
    double north;
    double rl;
};

}  // namespace

// Resamples the DEM over the given extent, which must have a positive width and height. The
// outputs are written at the very end, so on false columns, rows and heights keep the caller's
// values. An empty path fails without a message.
bool sampleDemTerrain(const QString& demPath, double minEast, double maxEast, double minNorth, double maxNorth,
                      int& columns, int& rows, QJsonArray& heights, QString* refusal)
{
    const QString path = demPath.trimmed();
    if (path.isEmpty())
        return false;
    QString why;
    if (!isOpenableGdalFile(path, &why)) {
        // A missing file is no news; anything else that names a file we will not open is.
        if (QFileInfo::exists(path) || path.contains(QLatin1String("://"))
            || path.startsWith(QLatin1String("/vsi"), Qt::CaseInsensitive))
            demWarning(path, QStringLiteral(": DEM refused: %1.").arg(why), refusal);
        return false;
    }

    // The header is examined before GDAL opens the file, so a faulty one is refused with its own
    // message.
    if (const QString fault = rasterHeaderFault(path); !fault.isEmpty()) {
        demWarning(path, QStringLiteral(": DEM refused: %1").arg(fault), refusal);
        return false;
    }
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                      projectRasterDrivers(), nullptr, nullptr);
    // Closes the dataset on each return from here on; the null test covers a failed open. The band
    // handles belong to the dataset and must not be used after that.
    struct Closer {
        GDALDatasetH handle;
        ~Closer()
        {
            if (handle)
                GDALClose(handle);
        }
    } closer{dataset};
    double gt[6] = {0, 1, 0, 0, 0, 1};
    double inv[6] = {0, 1, 0, 0, 0, 1};
    // The inverse transform is what turns project coordinates into pixels below, so a singular
    // geotransform makes the DEM unusable.
    if (!dataset || GDALGetGeoTransform(dataset, gt) != CE_None || !GDALInvGeoTransform(gt, inv)
        || GDALGetRasterCount(dataset) < 1) {
        demWarning(path, QStringLiteral(": DEM could not be opened or has no invertible geotransform."), refusal);
        return false;
    }

    // Pixels crossed per unit of easting; hypot takes both inverse terms, so a rotated raster is
    // measured correctly too.
    const double perEast = std::hypot(inv[1], inv[4]);
    const double perNorth = std::hypot(inv[2], inv[5]);
    // Vertex count at the DEM's own resolution: 10 unit pixels over an extent of 2000 give 200
    // steps and 201 vertices. Two is the least that makes a mesh and keeps the divisions by count
    // - 1 valid.
    const double l = std::max(2.0, std::ceil(perEast * (maxEast - minEast)) + 1.0);
    const double m = std::max(2.0, std::ceil(perNorth * (maxNorth - minNorth)) + 1.0);
    // Tested before the casts to int further down, which would be undefined for an infinite size.
    if (!std::isfinite(l * m)) {
        demWarning(path, QStringLiteral(": DEM has invalid terrain sampling dimensions."), refusal);
        return false;
    }
    // Factor by which both sides shrink, 1 when within budget. For 2000 x 2000 vertices it is
    // sqrt(4000000 / 262144) = 3.90625, giving 512 x 512; the side limits catch long, thin
    // extents.
    const double p = std::max({1.0, std::sqrt(l * m / kDemVertexBudget), l / kDemSideBudget, m / kDemSideBudget});
    // The tolerance keeps an exact quotient (2000 / (2000 / 512)) from flooring one short.
    const int cols = int(std::max(2.0, std::floor(l / p + 1e-9)));
    const int rws = int(std::max(2.0, std::floor(m / p + 1e-9)));
    if (p > 1.0) {
        const QLocale c = QLocale::c();
        qWarning().noquote() << path << ": 3D DEM mesh reduced to" << cols << "x" << rws
                             << "vertices to stay within the terrain budget; spacing"
                             << c.toString((maxEast - minEast) / (cols - 1), 'g', 6) << "x"
                             << c.toString((maxNorth - minNorth) / (rws - 1), 'g', 6) << "project units.";
    }

    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    const int rasterX = GDALGetRasterXSize(dataset);
    const int rasterY = GDALGetRasterYSize(dataset);
    DemBlockReader reader(band, rasterX, rasterY);

    // Starts as NaN, which marks a hole; vertices outside the raster or on invalid pixels are
    // simply left that way.
    std::vector<double> grid(size_t(cols) * size_t(rws), core::kNaN);
    for (int j = 0; j < rws; ++j) {
        const double north = maxNorth - j * (maxNorth - minNorth) / (rws - 1);
        for (int k = 0; k < cols; ++k) {
            const double east = minEast + k * (maxEast - minEast) / (cols - 1);
            const double pixel = inv[0] + inv[1] * east + inv[2] * north;
            const double linePos = inv[3] + inv[4] * east + inv[5] * north;
            // The range test comes before the casts, so px and py are valid indices and truncation
            // equals flooring. The upper bounds are exclusive because pixel n covers n up to n +
            // 1.
            if (!std::isfinite(pixel) || !std::isfinite(linePos) || pixel < 0.0 || linePos < 0.0 || pixel >= rasterX
                || linePos >= rasterY)
                continue;
            const int px = int(pixel);
            const int py = int(linePos);
            const DemBlock* block = reader.block(py / kDemBlock, px / kDemBlock);
            // One failed read gives up the whole DEM instead of leaving a gap that would look like
            // missing data.
            if (!block) {
                demWarning(path, QStringLiteral(": Could not read DEM terrain block; falling back to station-derived "
                                                "topography."),
                           refusal);
                return false;
            }
            const size_t at = size_t(py % kDemBlock) * size_t(block->width) + size_t(px % kDemBlock);
            const double v = block->values[at];
            if (std::isnan(v) || (hasNoData && v == noData) || (!block->mask.empty() && block->mask[at] == 0))
                continue;
            grid[size_t(j) * size_t(cols) + size_t(k)] = v;
        }
    }

    const auto has = [&](int j, int k) { return !std::isnan(grid[size_t(j) * size_t(cols) + size_t(k)]); };
    bool usable = false;
    for (int j = 0; j + 1 < rws && !usable; ++j) {
        for (int k = 0; k + 1 < cols; ++k) {
            // A cell counts when the two ends of its north-east to south-west diagonal and one
            // more corner have heights, which is one full triangle. Scattered single vertices
            // would draw nothing, so they do not make the DEM usable.
            if (has(j, k + 1) && has(j + 1, k) && (has(j, k) || has(j + 1, k + 1))) {
                usable = true;
                break;
            }
        }
    }
    if (!usable) {
        demWarning(path, QStringLiteral(": DEM has no usable terrain triangles in the project extent; falling back "
                                        "to station-derived topography."),
                   refusal);
        return false;
    }
    for (const double v : grid)
        heights.append(std::isnan(v) ? QJsonValue(QJsonValue::Null) : QJsonValue(v));
    columns = cols;
    rows = rws;
    return true;
}

// Needs scene.originRl to be set already, because the fallback surface uses it when no station has
// an elevation.
void buildSectionViewer3DTerrain(const SectionViewer3DSceneRequest& request, ui::SectionViewer3DService::Scene& scene)
{
    double minEast = core::kInf, maxEast = -core::kInf, minNorth = core::kInf, maxNorth = -core::kInf;
    std::vector<TerrainPoint> points;
    for (const core::Line& line : request.dataset.lines) {
        for (const core::Station& st : line.stations) {
            if (!std::isfinite(st.easting) || !std::isfinite(st.northing))
                continue;
            minEast = std::min(minEast, st.easting);
            maxEast = std::max(maxEast, st.easting);
            minNorth = std::min(minNorth, st.northing);
            maxNorth = std::max(maxNorth, st.northing);
            // A station without its own elevation takes the top of its first layer. One that has
            // neither still widens the extent but adds no point.
            double rl = st.rl;
            if (!std::isfinite(rl) && !st.layers.isEmpty())
                rl = st.layers.constFirst().top;
            if (std::isfinite(rl))
                points.push_back({st.easting, st.northing, rl});
        }
    }
    // True for no positioned stations, where the bounds are still infinite, and for stations all
    // at one spot; the scene's terrain fields then stay as they came in.
    if (!(maxEast > minEast) && !(maxNorth > minNorth))
        return;

    // The least padding of 100 gives width to a line running exactly north-south or east-west: an
    // east span of 0 becomes 200, a span of 2000 becomes 2600.
    const double padEast = std::max(100.0, 0.15 * (maxEast - minEast));
    const double padNorth = std::max(100.0, 0.15 * (maxNorth - minNorth));
    scene.topoMinEast = minEast - padEast;
    scene.topoMaxEast = maxEast + padEast;
    scene.topoMinNorth = minNorth - padNorth;
    scene.topoMaxNorth = maxNorth + padNorth;

    int columns = kStationGrid;
    int rows = kStationGrid;
    QJsonArray heights;
    if (sampleDemTerrain(request.demPath, scene.topoMinEast, scene.topoMaxEast, scene.topoMinNorth,
                         scene.topoMaxNorth, columns, rows, heights, &scene.demRefusal)) {
        scene.topoRls = heights;
        scene.topoWidth = columns;
        scene.topoHeight = rows;
        scene.demName = QFileInfo(request.demPath.trimmed()).fileName();
    } else {
        // The interpolation visits each point for each vertex, so 4000 points already mean 48 * 48
        // * 4000 = 9.2 million weights.
        if (points.size() > size_t(kStationPointBudget)) {
            std::vector<TerrainPoint> kept;
            kept.reserve(kStationPointBudget);
            // Picks evenly through the list, so the whole survey stays represented: of 10000
            // points, indices 0, 2, 5, 7 and so on are kept.
            for (size_t k = 0; k < size_t(kStationPointBudget); ++k)
                kept.push_back(points[k * points.size() / kStationPointBudget]);
            points.swap(kept);
        }
        double fallback = scene.originRl;
        if (!points.empty()) {
            double sum = 0.0;
            for (const TerrainPoint& p : points)
                sum += p.rl;
            fallback = sum / double(points.size());
        }
        QJsonArray fallbackHeights;
        for (int i = 0; i < kStationGrid; ++i) {
            const double north = scene.topoMaxNorth - i * (scene.topoMaxNorth - scene.topoMinNorth) / (kStationGrid - 1);
            for (int j = 0; j < kStationGrid; ++j) {
                const double east = scene.topoMinEast + j * (scene.topoMaxEast - scene.topoMinEast) / (kStationGrid - 1);
                double weighted = 0.0;
                double weights = 0.0;
                for (const TerrainPoint& p : points) {
                    const double dx = p.east - east;
                    const double dy = p.north - north;
                    // Inverse squared distance; the added 1 avoids a division by zero on a
                    // station. Elevations 100 at distance 0 and 200 at distance 10 weigh 1 and
                    // 1/101, giving about 101.
                    const double w = 1.0 / (dx * dx + dy * dy + 1.0);
                    weighted += w * p.rl;
                    weights += w;
                }
                // Without points the weights stay 0 and the surface is flat at the scene's origin
                // elevation.
                fallbackHeights.append(weights > 0.0 ? weighted / weights : fallback);
            }
        }
        scene.topoRls = fallbackHeights;
        scene.topoWidth = kStationGrid;
        scene.topoHeight = kStationGrid;
        scene.demName.clear();
    }
    const double opacity = request.basemapOpacity;
    // The comparison also sends NaN to 0.
    scene.basemapOpacity = opacity > 0.0 ? std::min(opacity, 1.0) : 0.0;
}

}  // namespace mainwindow
