#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gdal.h>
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

// The EPSG code a written file's reference declares itself (its root ID / AUTHORITY), found
// without any identification, as a GIS reads it; 0 when the file declares none.
inline int declaredEpsgCode(const QString& path)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly);
    if (!ds)
        return 0;
    const QByteArray wkt(GDALGetProjectionRef(ds));
    GDALClose(ds);
    OGRSpatialReference srs;
    if (wkt.trimmed().isEmpty() || srs.importFromWkt(wkt.constData()) != OGRERR_NONE)
        return 0;
    const char* name = srs.GetAuthorityName(nullptr);
    const char* code = srs.GetAuthorityCode(nullptr);
    return name && code && QByteArray(name) == "EPSG" ? std::atoi(code) : 0;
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
