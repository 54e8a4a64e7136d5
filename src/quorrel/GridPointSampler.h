#pragma once

#include "grid/GeosoftGrid.h"

#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quorrel {

// The value of a grid file at points: any raster GDAL opens with a geotransform, else (".grd")
// a Geosoft grid through the suite's reader. Cells are taken as they are, no interpolation.
class GridPointSampler {
public:
    GridPointSampler();
    ~GridPointSampler();
    GridPointSampler(const GridPointSampler&) = delete;
    GridPointSampler& operator=(const GridPointSampler&) = delete;

    bool open(const QString& path, QString* error);
    // No value outside the grid, on a no-data cell or where the cell cannot be read.
    std::optional<double> sample(double x, double y);

private:
    void reset();
    bool openGdal(const QString& path, QString* error);
    bool openGeosoft(const QString& path, QString* error);
    const std::vector<unsigned char>* block(int blockX, int blockY);
    double cellValue(const unsigned char* cell) const;

    enum Mode { None = 0, Geosoft = 1, Gdal = 2 };
    Mode m_mode = None;
    GeosoftRaster m_raster;
    void* m_dataset = nullptr;
    void* m_band = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_blockWidth = 0;
    int m_blockHeight = 0;
    int m_cellType = 0;  // GDALDataType
    int m_cellBytes = 0;
    bool m_naturalBlocks = false;  // the driver's block size, so blocks can be read whole
    double m_inverse[6] = {};
    double m_noData = 0.0;
    bool m_hasNoData = false;
    // Blocks read so far as stored (whole natural blocks, cells widened when sampled); points
    // arrive along lines, so few blocks stay in use.
    std::unordered_map<long long, std::vector<unsigned char>> m_blocks;
    std::vector<std::vector<unsigned char>> m_spareBlocks;
};

// The base name, or "grid_sample", made unique among the columns ignoring case: base_2, base_3, ...
QString uniqueSampleColumnName(const QString& baseName, const QStringList& columns);

// The status text of a Sample grid stopped by its Cancel.
QString sampleGridCancelledText();

// A value as printf's %.15g writes it.
QByteArray formatSampleValue(double value);

}  // namespace quorrel
