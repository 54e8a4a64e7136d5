#pragma once

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QString>

#include <functional>

namespace fixturefiles {

// A point shapefile of `points` features with an integer ID and a 12-character NAME
// (`prefix` then the number modulo 100,000), each placed where `place` says. False when any
// part of it could not be written.
bool writePointShapefile(const QString& path, const char* layerName, qint64 points, const char* prefix,
                         const std::function<OGRPoint(qint64)>& place);

}  // namespace fixturefiles
