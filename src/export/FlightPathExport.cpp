/*
 * Writes flight lines as 2D line strings with direction, spacing and length attributes to a
 * GeoPackage or MapInfo TAB file. The dataset overload wraps its input as a line sequence and
 * hands it to the main export, which checks the request, builds the spatial reference, creates a
 * staged dataset and then visits the lines. For a visited line, the finite station positions are
 * collected, measured and stored as one feature. The steps after the visit depend on order: flush,
 * close the dataset, then publish the staged file to the target path. Problems come back as false
 * plus a message, while lines too short to draw produce a warning.
 */
#include "export/FlightPathExport.h"
#include "platform/PublishFiles.h"

#include "core/archive/LineSequence.h"
#include "export/VectorExportSupport.h"

#include "core/ProjectDataset.h"
#include "gdalenv/GdalDataPaths.h"
#include "import/EpsgCode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <mutex>

namespace exporting {

// Any format other than GeoPackage gets the TAB suffix, matching how the export picks its driver,
// so a new format has to be added in both places.
QString flightPathFormatSuffix(FlightPathFormat format)
{
    return format == FlightPathFormat::GeoPackage ? QStringLiteral(".gpkg") : QStringLiteral(".tab");
}

// Blank text counts as unreferenced rather than as an error. Text that matches no branch,
// including a code of zero or below, leaves the result default-constructed; the export refuses the
// kind Invalid.
FlightPathCoordinateReference classifyFlightPathCoordinateReference(const QString& text)
{
    const QString t = text.trimmed();
    FlightPathCoordinateReference r;
    if (t.isEmpty() || t.compare(QLatin1String("unreferenced"), Qt::CaseInsensitive) == 0) {
        r.kind = FlightPathCoordinateReference::Unreferenced;
    } else if (t.compare(QLatin1String("local metres"), Qt::CaseInsensitive) == 0
               || t.compare(QLatin1String("local meters"), Qt::CaseInsensitive) == 0) {
        r.kind = FlightPathCoordinateReference::LocalMetres;
    } else if (const std::optional<int> code = qirdata::parseEpsgCode(t); code && *code > 0) {
        r.kind = FlightPathCoordinateReference::Epsg;
        r.epsgCode = *code;
    }
    return r;
}

QList<QPair<double, double>> collectFlightPathPoints(const core::Line& line)
{
    QList<QPair<double, double>> points;
    points.reserve(line.stations.size());
    for (const core::Station& s : line.stations) {
        // Dropping a bad position makes its neighbours adjacent, so the spacing bridges the gap:
        // eastings 0, 25, NaN, 75 on one northing give spacings of 25 and 50.
        if (std::isfinite(s.easting) && std::isfinite(s.northing))
            points.append({s.easting, s.northing});
    }
    return points;
}

// Works on points in line order and leaves a value unset when it cannot be derived, which the
// writer turns into a fallback or a null field. With fewer than two points everything stays unset.
FlightPathStatistics computeFlightPathStatistics(const QList<QPair<double, double>>& p)
{
    FlightPathStatistics stats;
    if (p.size() < 2)
        return stats;
    double dx = p.last().first - p.first().first;
    double dy = p.last().second - p.first().second;
    double length = std::hypot(dx, dy);
    // A line that ends where it began has no end-to-end direction, so the longest single segment
    // supplies it. For (0,0), (300,0), (300,400), (0,0) the segments are 300, 400 and 500; the
    // last one wins with dx -300 and dy -400, giving about 216.9 degrees. Among equal segments the
    // first is kept.
    if (!std::isfinite(length) || !(length > 0)) {
        double longest = 0;
        for (qsizetype i = 1; i < p.size(); ++i) {
            const double sx = p[i].first - p[i - 1].first, sy = p[i].second - p[i - 1].second;
            const double d = std::hypot(sx, sy);
            if (std::isfinite(d) && d > longest) {
                longest = d;
                dx = sx;
                dy = sy;
            }
        }
        length = longest;
    }
    // Still zero when all points coincide, in which case the direction stays unset.
    if (std::isfinite(length) && length > 0) {
        // Passing dx before dy measures the angle clockwise from north instead of counterclockwise
        // from east. Due east gives 90; due west gives -90, which the next step turns into 270.
        double bearing = std::atan2(dx, dy) * 180.0 / M_PI;
        if (bearing < 0)
            bearing += 360.0;
        stats.directionDegrees = bearing;
    }
    double sum = 0, lo = INFINITY, hi = -INFINITY;
    bool any = false;
    for (qsizetype i = 1; i < p.size(); ++i) {
        const double d = std::hypot(p[i].first - p[i - 1].first, p[i].second - p[i - 1].second);
        // Repeated positions are left out, otherwise a single duplicate would pull the minimum
        // spacing down to 0.
        if (!std::isfinite(d) || !(d > 0))
            continue;
        any = true;
        sum += d;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    // Without a usable segment, lo and hi still hold their infinite starting values and must not
    // reach the result.
    if (any) {
        stats.minSpacing = lo;
        stats.maxSpacing = hi;
    }
    // Coordinates are taken as metres here: the loop of 300, 400 and 500 above gives 1.2 km. A sum
    // that overflowed to infinity leaves the length unset.
    if (std::isfinite(sum) && sum > 0)
        stats.lengthKm = sum / 1000.0;
    return stats;
}

bool exportFlightPaths(const core::ProjectDataset& dataset, const QString& coordinateReference,
                       const QString& outputPath, FlightPathFormat format, QString* error, QStringList* warnings)
{
    // The temporary sequence lives until the end of this full expression, so it outlasts the call
    // that reads from it.
    return exportFlightPaths(core::archive::DatasetLineSequence(dataset), coordinateReference, outputPath, format,
                             error, warnings);
}

namespace {

struct FlightPathField {
    const char* name;
    OGRFieldType type;
    int width;
    // A negative precision means none is set, as for the text field.
    int precision;
};

// The order is a contract: writeFlightPathFeature addresses these entries by position 0 to 4, and
// the index array has a fixed size of 5. Reordering or adding an entry means changing those places
// too.
constexpr FlightPathField kFlightPathFields[] = {{"LINE_NO", OFTString, 64, -1},
                                                 {"DIR_DEG", OFTReal, 12, 3},
                                                 {"MIN_SP", OFTReal, 14, 3},
                                                 {"MAX_SP", OFTReal, 14, 3},
                                                 {"Length_km", OFTReal, 14, 3}};

bool createFlightPathFields(OGRLayerH layer, QString* error)
{
    for (const auto& f : kFlightPathFields) {
        OGRFieldDefnH defn = OGR_Fld_Create(f.name, f.type);
        if (f.width > 0)
            OGR_Fld_SetWidth(defn, f.width);
        if (f.precision >= 0)
            OGR_Fld_SetPrecision(defn, f.precision);
        // TRUE lets the driver adjust a definition it cannot store exactly instead of refusing it.
        const OGRErr err = OGR_L_CreateField(layer, defn, TRUE);
        // The layer keeps its own copy, so the definition is released before the result is checked
        // and the error return cannot leak it.
        OGR_Fld_Destroy(defn);
        if (err != OGRERR_NONE) {
            *error = QStringLiteral("Failed to create field %1: %2")
                         .arg(QString::fromLatin1(f.name), gdalLastErrorMessage());
            return false;
        }
    }
    return true;
}

// One line's feature; false (with the failure) stops the export, a line too short is skipped with a warning.
bool writeFlightPathFeature(OGRLayerH layer, OGRFeatureDefnH layerDefn, const int (&index)[5], int k,
                            const core::Line& line, QStringList* warnings, QString& failure, int& written)
{
    const QList<QPair<double, double>> points = collectFlightPathPoints(line);
    const FlightPathStatistics stats = computeFlightPathStatistics(points);
    // Returning true keeps the visit going, and written is not raised, so an export in which every
    // line is skipped still ends as a failure.
    if (points.size() < 2) {
        if (warnings)
            warnings->append(QStringLiteral("Skipped line %1: fewer than 2 valid XY points")
                                 .arg(line.id.isEmpty() ? QString::number(k + 1) : line.id));
        return true;
    }
    OGRFeatureH feature = OGR_F_Create(layerDefn);
    if (!feature) {
        failure = QStringLiteral("Failed to allocate feature for line index %1").arg(k);
        return false;
    }
    // The label falls back from id to name to the one-based position, so the first line without
    // either becomes "1".
    QString label = line.id.trimmed();
    if (label.isEmpty())
        label = line.name.trimmed();
    if (label.isEmpty())
        label = QString::number(k + 1);
    // A negative index means the layer has no field of that name, and the value is then skipped. A
    // missing value is written as an explicit null, not as 0.
    auto setReal = [&](int field, std::optional<double> value) {
        if (index[field] < 0)
            return;
        if (value)
            OGR_F_SetFieldDouble(feature, index[field], *value);
        else
            OGR_F_SetFieldNull(feature, index[field]);
    };
    if (index[0] >= 0)
        OGR_F_SetFieldString(feature, index[0], label.toUtf8().constData());
    // A finite azimuth stored on the line takes precedence over the computed direction. The two
    // spacings below work the other way round: the measured value comes first and the stored one
    // only fills in.
    setReal(1, std::isfinite(line.azimuthDegrees) ? std::optional<double>(line.azimuthDegrees) : stats.directionDegrees);
    setReal(2, stats.minSpacing ? stats.minSpacing
                                : (std::isfinite(line.minStationSpacing) ? std::optional<double>(line.minStationSpacing)
                                                                          : std::nullopt));
    setReal(3, stats.maxSpacing ? stats.maxSpacing
                                : (std::isfinite(line.maxStationSpacing) ? std::optional<double>(line.maxStationSpacing)
                                                                          : std::nullopt));
    setReal(4, stats.lengthKm);
    OGRGeometryH geometry = OGR_G_CreateGeometry(wkbLineString);
    OGR_G_Set3D(geometry, FALSE);
    for (const auto& [x, y] : points)
        OGR_G_AddPoint_2D(geometry, x, y);
    // The feature takes over the geometry even when this call fails, so destroying the feature is
    // the whole cleanup.
    const OGRErr set = OGR_F_SetGeometryDirectly(feature, geometry);
    if (set != OGRERR_NONE) {
        OGR_F_Destroy(feature);
        failure = QStringLiteral("Failed to assign geometry for line %1: %2").arg(k + 1).arg(gdalLastErrorMessage());
        return false;
    }
    const OGRErr wrote = OGR_L_CreateFeature(layer, feature);
    // Creating the feature in the layer does not take ownership, so it is destroyed here whether
    // or not the write succeeded.
    OGR_F_Destroy(feature);
    if (wrote != OGRERR_NONE) {
        failure = QStringLiteral("Failed to write feature for line %1: %2").arg(k + 1).arg(gdalLastErrorMessage());
        return false;
    }
    ++written;
    return true;
}

}  // namespace

bool exportFlightPaths(const core::archive::LineSequence& lines, const QString& coordinateReference,
                       const QString& outputPath, FlightPathFormat format, QString* error, QStringList* warnings)
{
    QString message;
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Both outputs are optional and are emptied first, so a reused string or list holds no
    // messages from an earlier call.
    if (error)
        error->clear();
    if (warnings)
        warnings->clear();
    if (lines.lineCount() == 0)
        return fail(QStringLiteral("Dataset has no flight lines to export."));
    const bool gpkg = format == FlightPathFormat::GeoPackage;
    const char* driverName = gpkg ? "GPKG" : "MapInfo File";
    const QString suffix = flightPathFormatSuffix(format);
    const QFileInfo target(QDir::cleanPath(QFileInfo(outputPath).absoluteFilePath()));
    // The comparison ignores case, so "LINES.GPKG" is accepted for GeoPackage.
    if (!target.fileName().endsWith(suffix, Qt::CaseInsensitive))
        return fail(QStringLiteral("Output path must end with %1").arg(suffix));
    const FlightPathCoordinateReference crs = classifyFlightPathCoordinateReference(coordinateReference);
    if (crs.kind == FlightPathCoordinateReference::Invalid)
        return fail(QStringLiteral("Unable to parse EPSG code from coordinate reference: %1").arg(coordinateReference));

    ensureGdalDrivers();

    QString srsError;
    OGRSpatialReferenceH srs = createExportSpatialReference(crs, &srsError);
    if (!srsError.isEmpty())
        return fail(srsError);
    // Releases the spatial reference on every return path below, and tolerates a null handle.
    struct SrsGuard {
        OGRSpatialReferenceH h;
        ~SrsGuard()
        {
            if (h)
                OSRDestroySpatialReference(h);
        }
    } srsGuard{srs};

    // Everything is written in a private folder beside the target, then moved in.
    std::unique_ptr<platform::StagingFolder> staging;
    QString stagedPath;
    QString createError;
    GDALDatasetH ds = createStagedVectorDataset(driverName, target.filePath(), staging,
                                                QStringLiteral(".flightpaths-XXXXXX"), &stagedPath, &createError);
    if (!ds)
        return fail(createError);
    // For failures while the dataset is open. After the regular GDALClose further down, plain fail
    // must be used, or the handle would be closed twice.
    auto failClosed = [&](const QString& text) {
        GDALClose(ds);
        return fail(text);
    };
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "flightpaths", srs, wkbLineString, nullptr);
    if (!layer)
        return failClosed(QStringLiteral("Failed to create flightpaths layer: %1").arg(gdalLastErrorMessage()));
    QString fieldError;
    if (!createFlightPathFields(layer, &fieldError))
        return failClosed(fieldError);
    OGRFeatureDefnH layerDefn = OGR_L_GetLayerDefn(layer);
    if (!layerDefn)
        return failClosed(QStringLiteral("Unable to access layer definition."));
    int index[5];
    // Looked up by name after creation because the driver decides the final positions; an absent
    // name yields -1.
    for (int i = 0; i < 5; ++i)
        index[i] = OGR_FD_GetFieldIndex(layerDefn, kFlightPathFields[i].name);

    int written = 0;
    QString failure;
    QString readError;
    const bool visited = lines.visit({}, [&](int k, std::shared_ptr<const core::Line> linePointer) {
        return writeFlightPathFeature(layer, layerDefn, index, k, *linePointer, warnings, failure, written);
    }, &readError);
    // A false visit has two causes: the callback stopped it and filled failure, or reading a line
    // failed and readError holds the reason.
    if (!visited)
        return failClosed(failure.isEmpty() ? QStringLiteral("Failed to read line: %1").arg(readError) : failure);
    // Nothing to show leaves nothing behind (the staging folder goes with this call).
    if (written == 0)
        return failClosed(QStringLiteral("No flight path features were exported."));
    // The flush is judged by the last recorded GDAL error, so an older one has to be cleared first
    // or it would be mistaken for a failed flush.
    CPLErrorReset();
    GDALFlushCache(ds);
    if (CPLGetLastErrorType() == CE_Failure)
        return failClosed(QStringLiteral("Failed to flush dataset to disk: %1").arg(gdalLastErrorMessage()));
    // Closing finishes the files and releases their handles, which has to happen before they are
    // moved; Windows in particular can refuse to move an open file.
    GDALClose(ds);
    if (!publishStagedVectorFile(QDir(staging->path()), stagedPath, target.absoluteFilePath(), suffix, driverName,
                                 &message))
        return fail(message);
    return true;
}

}  // namespace exporting
