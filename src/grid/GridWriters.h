#pragma once

// Georeferenced grid files written from computed 32-bit float grids.

#include "processing/GridRegion.h"

#include <QList>
#include <QString>

struct GridWriteRequest {
    QString outputPath;
    quint32 format = 0;  // exporting::GridExportFormat: 0 ERS, 1 netCDF ("GRD"), 2 Geosoft grid
    processing::plangrid::GridRegion region;
    double noData = -99999.0;
    qint32 epsg = 0;  // required for ERS and netCDF
    const QList<float>* values = nullptr;  // nx * ny values, northern row first; not owned
};

// Writes the grid under a temporary name beside the target (both files of an ER Mapper grid)
// and moves it into place only when complete, so a failure leaves an existing grid as it was.
bool exportGridWithEpsg(const GridWriteRequest& request, QString* error);

// Makes GDAL find the ER Mapper coordinate names (GDA94/MGA, AGD, WGS84/UTM) that Debian's
// gdal-data lacks, so the .ers grids we write read back with their coordinate system.
// Idempotent; any thread.
void ensureErMapperDictionary();
