#pragma once

#include <QString>

typedef void* GDALDatasetH;

// "Tessaron " and the four-part version that --version reports.
QString geoTiffSoftwareTag();

// Sets TIFFTAG_SOFTWARE on an open, writable GeoTIFF; other drivers pass unchanged (true).
bool stampGeoTiffSoftwareTag(GDALDatasetH dataset, QString* error);
// Opens an existing GeoTIFF for update, stamps it, flushes and closes it.
bool stampGeoTiffSoftwareTagOnFile(const QString& path, QString* error);
// True when `path` is a GeoTIFF whose software tag says one of our programs wrote it.
bool isGeoTiffWithSoftwareTag(const QString& path);
