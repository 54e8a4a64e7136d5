#pragma once

// Size, orientation and geotransform of a raster written from a record's complete cells.

#include <QString>

#include <array>

namespace grid {

struct GridRecord;

struct GridExportGeometry {
    int columns = 0;
    int rows = 0;
    bool flipColumns = false;  // output column c from source column columns - 1 - c
    bool flipRows = false;     // output row r from source row rows - 1 - r
    std::array<double, 6> geoTransform = {0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
};

// False with a message unless the record holds a complete raster of cells.
bool computeExportGeometry(const GridRecord& record, GridExportGeometry* out, QString* error);

}  // namespace grid
