/*
 * Looks up the value of the raster cell that contains a given point. open() tries GDAL first and
 * turns to the Geosoft reader for .grd files, and the mode it sets decides which branch sample()
 * takes. In the GDAL branch a point goes through the inverse geotransform to a column and row,
 * then to a cached block and to the cell's bytes in it. The Geosoft branch indexes a raster held
 * wholly in memory. Sampling changes the block cache without a lock, so one sampler must not serve
 * two threads at once.
 */
#include "quorrel/GridPointSampler.h"

#include "export/VectorExportSupport.h"
#include "grid/GdalFileGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gdal.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quorrel {

namespace {
// Counts blocks, not bytes, so the memory in use depends on the raster's block size and cell type.
constexpr std::size_t kMaxCachedBlocks = 256;
}

GridPointSampler::GridPointSampler() = default;

GridPointSampler::~GridPointSampler()
{
    reset();
}

// The band belongs to the dataset and dies with it, so both pointers are dropped together. Spare
// buffers go too, since the next raster may have another block size.
void GridPointSampler::reset()
{
    if (m_dataset)
        GDALClose(m_dataset);
    m_dataset = nullptr;
    m_band = nullptr;
    m_mode = None;
    m_raster = GeosoftRaster();
    m_width = m_height = m_blockWidth = m_blockHeight = 0;
    m_cellType = m_cellBytes = 0;
    m_naturalBlocks = false;
    std::fill(std::begin(m_inverse), std::end(m_inverse), 0.0);
    m_noData = std::nan("");
    m_hasNoData = false;
    m_blocks.clear();
    m_spareBlocks.clear();
}

bool GridPointSampler::open(const QString& path, QString* error)
{
    const bool grd = QFileInfo(path).suffix().trimmed().toLower() == QLatin1String("grd");
    // For a .grd file the Geosoft attempt has the last word on `error`; for other suffixes GDAL's
    // message stands.
    if (openGdal(path, error))
        return true;
    return grd && openGeosoft(path, error);
}

bool GridPointSampler::openGdal(const QString& path, QString* error)
{
    reset();
    // Every failure resets the sampler, which also closes a dataset already stored in m_dataset.
    auto fail = [&](const QString& text) {
        reset();
        if (error)
            *error = text;
        return false;
    };
    exporting::ensureGdalDrivers();
    // The header is checked before GDAL gets to open the file.
    if (const QString fault = rasterHeaderFault(path); !fault.isEmpty())
        return fail(fault);
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds)
        return fail(QStringLiteral("Cannot open raster grid: %1").arg(QDir::toNativeSeparators(path)));
    m_dataset = ds;
    GDALRasterBandH band = GDALGetRasterCount(ds) >= 1 ? GDALGetRasterBand(ds, 1) : nullptr;
    if (!band)
        return fail(QStringLiteral("Raster has no readable band."));
    double transform[6];
    if (GDALGetGeoTransform(ds, transform) != CE_None)
        return fail(QStringLiteral("Raster georeferencing is unavailable."));
    if (!GDALInvGeoTransform(transform, m_inverse))
        return fail(QStringLiteral("Raster transform is not invertible."));
    m_band = band;
    m_width = GDALGetRasterBandXSize(band);
    m_height = GDALGetRasterBandYSize(band);
    GDALGetBlockSize(band, &m_blockWidth, &m_blockHeight);
    m_naturalBlocks = m_blockWidth >= 1 && m_blockHeight >= 1;
    // Without a usable block size one full raster line serves as the block, and block() then reads
    // through RasterIO only.
    if (!m_naturalBlocks) {
        m_blockWidth = m_width;
        m_blockHeight = 1;
    }
    m_cellType = int(GDALGetRasterDataType(band));
    m_cellBytes = GDALGetDataTypeSizeBytes(GDALDataType(m_cellType));
    if (m_cellBytes < 1)
        return fail(QStringLiteral("Raster cells are of an unknown type."));
    int hasNoData = 0;
    m_noData = GDALGetRasterNoDataValue(band, &hasNoData);
    m_hasNoData = hasNoData != 0;
    // Set last, so sample() takes the GDAL branch only after all the fields it needs are filled.
    m_mode = Gdal;
    if (error)
        error->clear();
    return true;
}

bool GridPointSampler::openGeosoft(const QString& path, QString* error)
{
    reset();
    GeosoftRaster raster;
    QString message;
    if (!readGeosoftGrid(path, &raster, &message)) {
        if (error)
            *error = message;
        return false;
    }
    m_raster = std::move(raster);
    m_mode = Geosoft;
    if (error)
        error->clear();
    return true;
}

// Returns null when the block cannot be read. The pointer lasts until a later call empties the
// cache; insertions alone do not move the map's elements.
const std::vector<unsigned char>* GridPointSampler::block(int blockX, int blockY)
{
    // The block row fills the upper 32 bits and the block column the lower ones: column 3, row 2
    // gives 2 * 4294967296 + 3 = 8589934595.
    const long long key = (static_cast<long long>(blockY) << 32) | static_cast<unsigned>(blockX);
    const auto found = m_blocks.find(key);
    if (found != m_blocks.end())
        return &found->second;
    // A full cache is emptied, its buffers kept: fresh ones cost a page fault and a clear per page.
    if (m_blocks.size() >= kMaxCachedBlocks) {
        for (auto& entry : m_blocks)
            m_spareBlocks.push_back(std::move(entry.second));
        m_blocks.clear();
    }
    std::vector<unsigned char> cells;
    if (!m_spareBlocks.empty()) {
        cells = std::move(m_spareBlocks.back());
        m_spareBlocks.pop_back();
    }
    const std::size_t lineBytes = std::size_t(m_blockWidth) * std::size_t(m_cellBytes);
    // Blocks of one raster all have the same size, so a reused buffer needs no resizing and still
    // holds old cells. In a block at the right or bottom edge the part past the raster may keep
    // them; sample() never indexes there.
    cells.resize(lineBytes * std::size_t(m_blockHeight));
    // The natural block straight from the driver, past GDAL's block cache (which takes fresh
    // memory for every block it holds); else the block's cells through RasterIO, laid out alike.
    if (!m_naturalBlocks || GDALReadBlock(m_band, blockX, blockY, cells.data()) != CE_None) {
        const int x0 = blockX * m_blockWidth;
        const int y0 = blockY * m_blockHeight;
        // Blocks at the edge are clipped, as RasterIO refuses a window beyond the raster: at width
        // 1000 and block width 256, block 3 starts at 768 and is 232 cells wide. The line spacing
        // stays that of a full block, so the index in sample() holds for both kinds of read.
        const int w = std::min(m_blockWidth, m_width - x0);
        const int h = std::min(m_blockHeight, m_height - y0);
        if (GDALRasterIO(m_band, GF_Read, x0, y0, w, h, cells.data(), w, h, GDALDataType(m_cellType), m_cellBytes,
                         GSpacing(lineBytes))
            != CE_None) {
            // The buffer is kept for the next read, but the failure is not remembered: another
            // point in this block tries again.
            m_spareBlocks.push_back(std::move(cells));
            return nullptr;
        }
    }
    return &m_blocks.emplace(key, std::move(cells)).first->second;
}

double GridPointSampler::cellValue(const unsigned char* cell) const
{
    // The argument only supplies the type to read. memcpy is used because a cell's address in a
    // byte buffer need not be aligned for that type.
    const auto read = [cell](auto value) {
        std::memcpy(&value, cell, sizeof value);
        return double(value);
    };
    switch (GDALDataType(m_cellType)) {
    case GDT_Byte: return read(std::uint8_t());
    case GDT_UInt16: return read(std::uint16_t());
    case GDT_Int16: return read(std::int16_t());
    case GDT_UInt32: return read(std::uint32_t());
    case GDT_Int32: return read(std::int32_t());
    case GDT_Float32: return read(float());
    case GDT_Float64: return read(double());
    default: {
        double value = 0.0;
        GDALCopyWords(cell, GDALDataType(m_cellType), m_cellBytes, &value, GDT_Float64, int(sizeof value), 1);
        return value;
    }
    }
}

std::optional<double> GridPointSampler::sample(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    if (m_mode == Gdal && m_band) {
        const double pixel = m_inverse[0] + x * m_inverse[1] + y * m_inverse[2];
        const double line = m_inverse[3] + x * m_inverse[4] + y * m_inverse[5];
        // Finite coordinates can still overflow in the products above.
        if (!std::isfinite(pixel) || !std::isfinite(line))
            return std::nullopt;
        // floor, not a cast: a pixel of -0.3 would be cut to 0 and pass as inside the raster.
        const double column = std::floor(pixel);
        const double row = std::floor(line);
        // Compared as doubles before the casts, because converting a double that does not fit into
        // an int is undefined.
        if (column < 0 || row < 0 || column >= m_width || row >= m_height)
            return std::nullopt;
        const int c = int(column);
        const int r = int(row);
        const std::vector<unsigned char>* cells = block(c / m_blockWidth, r / m_blockHeight);
        if (!cells)
            return std::nullopt;
        // In blocks of 256 by 256, column 300 and row 10 fall in block 1, 0 at index 10 * 256 + 44
        // = 2604.
        const std::size_t index = std::size_t(r % m_blockHeight) * std::size_t(m_blockWidth) + std::size_t(c % m_blockWidth);
        const double value = cellValue(cells->data() + index * std::size_t(m_cellBytes));
        if (!std::isfinite(value))
            return std::nullopt;
        // The tolerance grows with the values, so a no-data value that was rounded on its way
        // still matches: for -99999 it is about 0.0001. A NaN no-data cell was already turned away
        // by the check above.
        if (m_hasNoData && std::isfinite(m_noData)
            && std::abs(value - m_noData) <= 1e-9 * std::max({1.0, std::abs(value), std::abs(m_noData)}))
            return std::nullopt;
        return value;
    }
    if (m_mode == Geosoft) {
        // The reader's raster is top row first whatever the file's order or orientation word.
        // Its origin is the centre of the first cell, so a cell reaches half a step either side.
        const double columnPosition = (x - m_raster.originX) / m_raster.cellSizeX + 0.5;
        // Rows count upwards from the origin here. The added half puts cell borders on whole
        // numbers: with origin 1000 and cells of 10, 995 gives 0 and 1005 gives 1.
        const double rowFromBottom = (y - m_raster.originY) / m_raster.cellSizeY + 0.5;
        if (!std::isfinite(columnPosition) || !std::isfinite(rowFromBottom))
            return std::nullopt;
        const double column = std::floor(columnPosition);
        const double row = std::floor(rowFromBottom);
        if (column < 0 || row < 0 || column >= m_raster.columns || row >= m_raster.rows)
            return std::nullopt;
        // Turns the row over, as the values start with the top row: in 100 rows of 50 columns,
        // bottom row 0 and column 7 is index 99 * 50 + 7 = 4957.
        const qsizetype index = (qsizetype(m_raster.rows) - 1 - qsizetype(row)) * m_raster.columns + qsizetype(column);
        const float stored = m_raster.values.at(index);
        if (!std::isfinite(stored) || isNearlyEqual(stored, kGeosoftDummy))
            return std::nullopt;
        return double(stored);
    }
    return std::nullopt;
}

QString sampleGridCancelledText()
{
    return QStringLiteral("Sampling cancelled; the table is unchanged.");
}

// With the columns " depth" and "DEPTH_2", the base "Depth" gives "Depth_3". The loop needs no
// limit, since a finite list cannot hold every number.
QString uniqueSampleColumnName(const QString& baseName, const QStringList& columns)
{
    QString base = baseName.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("grid_sample");
    QSet<QString> taken;
    for (const QString& column : columns)
        taken.insert(column.trimmed().toLower());
    if (!taken.contains(base.toLower()))
        return base;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1_%2").arg(base).arg(n);
        if (!taken.contains(candidate.toLower()))
            return candidate;
    }
}

// Fifteen digits write the double 0.1 as 0.1, while a 32-bit float cell of 0.1 shows its own
// rounding as 0.100000001490116.
QByteArray formatSampleValue(double value)
{
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.15g", value);
    // snprintf reports an error as a negative length, which becomes an empty result.
    return QByteArray(buffer, std::max(length, 0));
}

}  // namespace quorrel
