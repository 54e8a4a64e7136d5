/*
 * Maps a stored format number to its file extension and fits an output name to it, leaving a name
 * that already suits the format unchanged.
 */
#include "processing/GridExportRequest.h"

#include <QFileInfo>

namespace exporting {

QString gridFormatSuffix(int format)
{
    switch (GridExportFormat(format)) {
    case GridExportFormat::NetCdf: return QStringLiteral(".nc");
    case GridExportFormat::Geosoft: return QStringLiteral(".grd");
    // Any number other than 1 or 2, not just Ers, ends up here.
    default: return QStringLiteral(".ers");
    }
}

QString baseOutputForFormat(const QString& baseOutput, int format)
{
    const QString suffix = QFileInfo(baseOutput).suffix().toLower();
    const bool ownSuffix = QLatin1Char('.') + suffix == gridFormatSuffix(format)
                           || (format == int(GridExportFormat::NetCdf) && suffix == QLatin1String("grd"));
    if (ownSuffix)
        return baseOutput;
    const bool otherGridSuffix =
        suffix == QLatin1String("ers") || suffix == QLatin1String("nc") || suffix == QLatin1String("grd");
    // Only the last extension goes: a.b.nc becomes a.b.grd for Geosoft, while survey.v2 becomes
    // survey.v2.grd.
    const QString stem = otherGridSuffix ? baseOutput.left(baseOutput.size() - suffix.size() - 1) : baseOutput;
    return stem + gridFormatSuffix(format);
}

} // namespace exporting
