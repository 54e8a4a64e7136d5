#pragma once

// Grids of a realistic survey for the grid window's tests and pictures: a generated project's
// MagTMI and elevation gridded by the plan-grid export with the real GMT worker to ER Mapper,
// then GeoTIFF, netCDF, native Geosoft and three-band GeoTIFF copies made with GDAL. Made once
// per process in a private temporary folder.

#include <QString>
#include <QStringList>

namespace testsupport {

struct SurveyGrids {
    bool ok = false;
    QString error;
    QString magErs;        // survey_MagTMI.ers
    QString elevationErs;  // survey_Elevation.ers
    QString magTif;        // survey_MagTMI.tif
    QString elevationNc;   // survey_Elevation.nc
    QString magGeosoft;    // survey_MagTMI_geosoft.grd (the native uncompressed form)
    QString rgbTif;        // survey_MagTMI_Elevation_rgb.tif: three Float32 bands tagged red, green, blue
    QStringList all() const { return {magErs, elevationErs, magTif, elevationNc, magGeosoft, rgbTif}; }
};

// `workerProgram` is the TessaronGmtWorker to grid with.
const SurveyGrids& surveyGrids(const QString& workerProgram);

}  // namespace testsupport
