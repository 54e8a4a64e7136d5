#pragma once

// What the vector writers (flight paths, Quorrel's points) share: the layer's spatial reference
// and the move of a finished file set from its staging folder into place.

#include "export/FlightPathExport.h"

#include <memory>

#include <gdal.h>
#include <ogr_srs_api.h>

class QDir;
namespace platform {
class StagingFolder;
}

namespace exporting {

// The GDAL and PROJ data paths, then every driver, once per process.
void ensureGdalDrivers();

// Null with no message for an unreferenced choice; null with the message when an EPSG code
// cannot be imported. The caller destroys a non-null result.
OGRSpatialReferenceH createExportSpatialReference(const FlightPathCoordinateReference& crs, QString* error);

// A new vector dataset of the named driver under the target's file name inside `staging`, a
// private folder beside the target made from `stagingTemplate` (with "XXXXXX"). Null with the
// message when the driver, the folder or the dataset cannot be had.
GDALDatasetH createStagedVectorDataset(const char* driverName, const QString& targetPath,
                                       std::unique_ptr<platform::StagingFolder>& staging, const QString& stagingTemplate,
                                       QString* stagedPath, QString* error);

// The files GDAL counts as the dataset at `path` when the named driver opens it (absolute paths);
// empty when the file is not a dataset of that format (a TAB whose .dat is not its table).
QStringList vectorDatasetFiles(const QString& path, const char* driverName);

// Moves `stagedPath` (and its companions, as a TAB has) from `staging` to `targetPath` as one
// step; the earlier file set there stays until the new one is complete. A companion would replace
// only a file of the earlier `driverName` set at the target: any other file is refused, untouched.
bool publishStagedVectorFile(const QDir& staging, const QString& stagedPath, const QString& targetPath,
                             const QString& suffix, const char* driverName, QString* error);

}  // namespace exporting
