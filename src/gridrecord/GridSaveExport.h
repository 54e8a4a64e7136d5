#pragma once

// Saving grid-window records as files of one format into one folder, optionally reprojected: the
// plan shared with the background phases, the phases themselves and the closing summary.

#include "gridrecord/GridRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace grid {

struct GridSaveFormat {
    QString label;
    QString suffix;
    QByteArray driver;  // "GEOSOFT" is the project's Geosoft grid writer, no GDAL driver
};

// ERMapper, netCDF and Geosoft, with GeoTIFF last when offered.
QList<GridSaveFormat> gridSaveFormats(bool withGeoTiff);
// The netCDF, Geosoft and GeoTIFF labels give their formats; any other text ERMapper.
GridSaveFormat gridSaveFormatForLabel(const QString& label);

struct GridSavePlan {
    QString targetFolder;
    QString suffix;
    QByteArray driver;
    bool reproject = false;
    QString sourceCrs;  // "EPSG:%1" or empty
    QString targetCrs;
    QByteArray outputWkt;  // given to outputs whose source has none, without reprojection
    QList<GridRecord> snapshot;
    std::atomic<int> currentIndex{0};
    std::atomic<bool> cancelled{false};
    // Read on the GUI thread only after a phase has finished.
    int saved = 0;
    int openable = 0;
    bool needsCrs = false;
    QStringList failures;

    int total() const { return int(snapshot.size()); }
    QString outputPathFor(const GridRecord& record) const;
};

// Before anything is written: a source that its output would replace, or two grids that would be
// saved as one file. The message, or empty. `existing` receives the native paths of outputs (and,
// when reprojecting, of the side files an output brings) that already exist.
QString gridSavePreflight(const GridSavePlan& plan, QStringList* existing);

// Background phases; they stop before the next grid once `cancelled` is set.
void runGridSaveCheck(GridSavePlan& plan);
void runGridSaveExport(GridSavePlan& plan);

// The closing text; `offerFolder` is set when the target folder is worth opening.
QString gridSaveSummary(const GridSavePlan& plan, bool* offerFolder);

// Test seam: called by both phases with each grid's index before its work starts.
void setGridSavePhaseHookForTests(std::function<void(int)> hook);

}  // namespace grid
