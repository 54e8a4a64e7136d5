#pragma once

// Values of a georeferenced raster written into every station of a project: the station's RL or
// a scalar auxiliary channel. The raster is read one cell at a time through GDAL; no widgets.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

typedef void* GDALDatasetH;
typedef void* GDALRasterBandH;

namespace core {
struct Line;
struct ProjectDataset;
}  // namespace core

namespace mainwindow {

// The numbers are the target combo box's item data.
enum class GridSampleTarget { Elevation = 0, ExistingAux = 1, NewAux = 2 };

struct GridSampleHit {
    int lineIndex = 0;
    int stationIndex = 0;
    double value = 0.0;
};

struct GridSampleCounts {
    qint64 sampled = 0;
    qint64 outside = 0;
    qint64 nodata = 0;
    qint64 invalidXy = 0;
};

// The finite no-data values of band 1: the band's own, then the metadata items "NODATA",
// "NoData", "NoDataValue", "nullCellValue", "NullCellValue", "nullcellvalue" of the band and of
// the dataset in that order. Duplicates stay.
QList<double> collectGridNoDataValues(GDALDatasetH dataset, GDALRasterBandH band);

// The value of the cell containing (x, y), without interpolation. The flags (null allowed) are
// cleared first; at most one is set when the reason is known: outside the raster, or a masked,
// non-finite or no-data cell (within max(|m| * 1e-6, 1e-9) of a listed value m).
std::optional<double> sampleGridValueAt(GDALDatasetH dataset, GDALRasterBandH band, GDALRasterBandH mask,
                                        const QList<double>& noData, double x, double y, bool* outside = nullptr,
                                        bool* nodata = nullptr);

// An opened raster ready for sampling; closes its dataset when it goes.
class GridSampleRaster {
public:
    GridSampleRaster() = default;
    ~GridSampleRaster();
    GridSampleRaster(const GridSampleRaster&) = delete;
    GridSampleRaster& operator=(const GridSampleRaster&) = delete;

    // Opens a local regular file as a raster: any driver first, then the grid drivers, then
    // GDAL's plain open. Refuses a raster without band 1 or an invertible geotransform, and one
    // whose coordinate reference differs from `projectReference` when both are known. False with
    // the message to show.
    bool open(const QString& path, const QString& projectReference, QString* error);
    void close();

    // Samples every station of the line, appending hits in station order and counting misses.
    void sampleLine(const core::Line& line, int lineIndex, QList<GridSampleHit>& hits, GridSampleCounts& counts) const;

private:
    GDALDatasetH m_dataset = nullptr;
    GDALRasterBandH m_band = nullptr;
    GDALRasterBandH m_mask = nullptr;
    QList<double> m_noData;
};

// Hits whose station already holds a finite value in the target: the RL, or the first scalar
// auxiliary channel named `targetName` (any letter case).
qint64 countGridSampleOverwrites(const core::ProjectDataset& dataset, const QList<GridSampleHit>& hits,
                                 GridSampleTarget target, const QString& targetName);

struct GridSampleApplied {
    qint64 changedValues = 0;
    QList<int> changedLines;       // ascending
    bool nonScalarSkipped = false;  // a station held a non-scalar channel of the target name
};

// Writes the hits into the dataset. An RL that moves shifts the station's CDI layer bounds with
// it; the changed lines' section cells are built again. `source` labels written aux values.
GridSampleApplied applyGridSampleHits(core::ProjectDataset& dataset, const QList<GridSampleHit>& hits,
                                      GridSampleTarget target, const QString& targetName, const QString& source);

}  // namespace mainwindow
