#pragma once

#include "processing/PlanGridRecords.h"

#include <QList>
#include <QString>

// A grid of 32-bit floats with square cells and an EPSG reference, in the GridRegion layout.
struct GridWriteRequest {
    QString outputPath;
    quint32 format = 0;  // exporting::GridExportFormat: ERS, netCDF or Geosoft
    processing::plangrid::GridRegion region;
    double noData = -99999.0;
    qint32 epsg = 0;
    const QList<float>* values = nullptr;  // not owned
};

// Writes an ER Mapper, netCDF-4 or Geosoft grid. The file (both files of an ER Mapper grid) is
// written under a private name beside the target and renamed into place only when complete, so
// a failure leaves no partial file and an earlier grid unchanged.
bool exportGridWithEpsg(const GridWriteRequest& request, QString* error);

// The PROJ and GDAL data search has run in this process, and this thread's GDAL can read the
// ER Mapper coordinate names the writers use.
void ensureGridGdalDataPaths();
// ensureGridGdalDataPaths and every GDAL driver registered.
void initialiseGridGdal();

// The ER Mapper coordinate dictionary ("ecw_cs.wkt" lines) for the systems the writers name:
// GDA94 / MGA zones and WGS 84 / UTM zones with their datums, from the EPSG definitions.
QByteArray erMapperDictionary();
