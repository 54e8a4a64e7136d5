/*
 * Swaps a coordinate reference text for GDAL's own definition of the EPSG system it names, and in
 * all other cases hands the text back trimmed.
 */
#include "gridrecord/OutputReference.h"

#include "import/EpsgCode.h"

#include <QString>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_spatialref.h>

namespace grid {

QByteArray outputReferenceWkt(const QByteArray& wkt)
{
    const QByteArray trimmed = wkt.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Declared right after the push, so each return below puts the previous GDAL error handler
    // back.
    struct PopHandler {
        ~PopHandler() { CPLPopErrorHandler(); }
    } popHandler;
    OGRSpatialReference source;
    if (source.importFromWkt(trimmed.constData()) != OGRERR_NONE)
        return trimmed;
    const char* authority = source.GetAuthorityName(nullptr);
    if (authority && QByteArray(authority).compare("EPSG", Qt::CaseInsensitive) == 0 && source.GetAuthorityCode(nullptr))
        return trimmed;
    const std::optional<int> code = qirdata::parseEpsgCode(QString::fromUtf8(trimmed));
    OGRSpatialReference named;
    if (!code || named.importFromEPSG(*code) != OGRERR_NONE)
        return trimmed;
    char* text = nullptr;
    QByteArray result = trimmed;
    if (named.exportToWkt(&text) == OGRERR_NONE && text && *text)
        result = text;
    // GDAL allocates the exported text and the caller frees it; result already holds a copy.
    CPLFree(text);
    return result;
}

}  // namespace grid
