#pragma once

// One band of a grid record for stacking grids into a multiband raster: from the record's file,
// from its cells, or from the band values a multiband record holds.

#include <QList>
#include <QString>

#include <array>
#include <utility>

namespace grid {

struct GridRecord;

inline constexpr double kMultibandEmptyValue = double(-1.0e32f);

struct MultibandBand {
    QString sourcePath;
    QString name;
    QList<float> values;  // width x height, row by row from the raster's origin
    bool valuesInFile = false;  // values empty: read from sourcePath's first band as they are written
    double noData = kMultibandEmptyValue;
    int width = 0;
    int height = 0;
    bool hasGeoTransform = false;
    std::array<double, 6> geoTransform = {0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
    QString projectionWkt;
};

// Columns and rows of a record's raster (a multiband record keeps them as its column and row
// counts).
std::pair<int, int> recordRasterSize(const GridRecord& record);

// The file first (not for in-memory records), then the cells, then the first band held in memory.
bool extractMultibandBand(const GridRecord& record, MultibandBand* band);
// The band extractMultibandBand takes from the record's file, its values left there
// (valuesInFile); false for in-memory records and files without a band GDAL reads or without
// georeferencing of their own.
bool describeMultibandBandInFile(const GridRecord& record, MultibandBand* band);
// The record's complete cell table; values ordered so that pixel (0, 0) is the origin cell of
// the derived georeferencing.
bool bandFromRecordCells(const GridRecord& record, MultibandBand* band);
// The geotransform of a complete cell table (cell centres, sizes); false when incomplete.
bool geoTransformFromCells(const GridRecord& record, std::array<double, 6>* geoTransform);

}  // namespace grid
