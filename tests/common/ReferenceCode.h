#pragma once

#include <QByteArray>

#include <ogr_spatialref.h>

#include <cstdlib>

namespace testsupport {

// The EPSG code GDAL finds for a written file's reference (WKT); 0 when it has none or no code.
inline int epsgOfWkt(const QByteArray& wkt)
{
    if (wkt.trimmed().isEmpty())
        return 0;
    OGRSpatialReference srs;
    if (srs.importFromWkt(wkt.constData()) != OGRERR_NONE)
        return 0;
    srs.AutoIdentifyEPSG();
    const char* code = srs.GetAuthorityCode(nullptr);
    return code ? std::atoi(code) : 0;
}

// True when both texts describe the same reference as GDAL compares them (names aside).
inline bool sameReference(const QByteArray& a, const QByteArray& b)
{
    OGRSpatialReference first;
    OGRSpatialReference second;
    return !a.trimmed().isEmpty() && first.importFromWkt(a.constData()) == OGRERR_NONE
           && second.importFromWkt(b.constData()) == OGRERR_NONE && first.IsSame(&second);
}

}  // namespace testsupport
