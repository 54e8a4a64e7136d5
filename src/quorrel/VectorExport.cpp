/*
 * Writes table rows to a GIS point file through GDAL, and separately groups them into flight lines
 * held in memory. The point export checks its input, builds a staged dataset, adds one text field
 * per column, then writes the features and publishes the result once the dataset is closed. The
 * flight path builder needs no GDAL dataset and fills the caller's project dataset. Both take
 * coordinates through the same cell test, so a row without finite X and Y is skipped and counted
 * in either case.
 */
#include "quorrel/VectorExport.h"
#include "platform/PublishFiles.h"

#include "core/NumberParse.h"
#include "core/ProjectDataset.h"
#include "export/VectorExportSupport.h"
#include "gdalenv/GdalDataPaths.h"
#include "quorrel/CompactRows.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace quorrel {

namespace {

// A cell as a finite number: trimmed, or with a comma as decimal mark when there is no point.
bool finiteCell(const CompactRows& rows, qsizetype row, int column, double* value)
{
    // Rows may be shorter than the header, and a missing cell counts as no number. Only the upper
    // end is tested, so callers rule out negative columns first.
    if (column >= rows.fieldCount(row))
        return false;
    const QByteArrayView cell = rows.cellUtf8(row, column);
    // The parsed value is looked at only after a successful parse; infinities and NaN are refused
    // too, as they give no usable position.
    return core::parseFlexibleDouble(std::string_view(cell.data(), std::size_t(cell.size())), value)
           && std::isfinite(*value);
}

}  // namespace

// The name is cleaned, shortened and then numbered until it is unused. " Mag (nT) " is trimmed,
// becomes "Mag__nT_" and ends as "Mag_nT_"; a second such header gives "Mag_nT__2".
QString vectorFieldName(const QString& header, int column, QSet<QString>& used)
{
    QString name = header.trimmed();
    // Columns are numbered from one here, so a blank first header becomes "field_1". The name is
    // never empty after this, which the look at its first character relies on.
    if (name.isEmpty())
        name = QStringLiteral("field_%1").arg(column + 1);
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    // One replacement pass only halves a long run: four underscores become two, and the next pass
    // leaves one.
    while (name.contains(QLatin1String("__")))
        name.replace(QLatin1String("__"), QLatin1String("_"));
    if (name.at(0).isDigit())
        name.prepend(QLatin1String("f_"));
    // Done after the "f_" prefix is added, so the prefix counts towards the 30 characters.
    name.truncate(30);
    QString result = name;
    for (int n = 2; used.contains(result.toLower()); ++n) {
        const QString suffix = QStringLiteral("_%1").arg(n);
        // The base is cut again to make room: "_2" leaves 28 characters of it and "_10" leaves 27,
        // so the result stays within 30.
        result = name.left(std::max(30 - int(suffix.size()), 1)) + suffix;
    }
    used.insert(result.toLower());
    return result;
}

QString pointExportCancelledText()
{
    return QStringLiteral("Point export cancelled; nothing was written.");
}

bool exportPointsToVector(const PointExportRequest& request, const QString& coordinateReference,
                          const QString& outputPath, bool geoPackage, QString* error, QStringList* warnings)
{
    if (error)
        error->clear();
    if (warnings)
        warnings->clear();
    auto fail = [&](const QString& text) {
        if (error)
            *error = error->isEmpty() ? text : *error + QLatin1Char('\n') + text;
        return false;
    };
    // Both pointers are followed without a test, so the caller must set them and keep the table
    // unchanged until the export returns.
    const QStringList& headers = *request.headers;
    const CompactRows& rows = *request.rows;
    if (headers.isEmpty() || rows.isEmpty())
        return fail(QStringLiteral("Point export has no table data to write."));
    const int columns = int(headers.size());
    if (request.xColumn < 0 || request.xColumn >= columns || request.yColumn < 0 || request.yColumn >= columns)
        return fail(QStringLiteral("Point export requires valid X and Y column indexes."));
    const QString suffix = geoPackage ? QStringLiteral(".gpkg") : QStringLiteral(".tab");
    const QFileInfo target(QDir::cleanPath(QFileInfo(outputPath).absoluteFilePath()));
    if (!target.fileName().endsWith(suffix, Qt::CaseInsensitive))
        return fail(QStringLiteral("Output path must end with %1").arg(suffix));
    const auto crs = exporting::classifyFlightPathCoordinateReference(coordinateReference);
    if (crs.kind == exporting::FlightPathCoordinateReference::Invalid)
        return fail(QStringLiteral("Unable to parse EPSG code from coordinate reference: %1").arg(coordinateReference));

    exporting::ensureGdalDrivers();
    const char* driverName = geoPackage ? "GPKG" : "MapInfo File";
    QString srsError;
    // The handle may be null without an error text, in which case the layer is created with no
    // spatial reference. The deleter covers each return below.
    const std::unique_ptr<void, void (*)(void*)> srs(exporting::createExportSpatialReference(crs, &srsError),
                                                      [](void* h) {
                                                          if (h)
                                                              OSRDestroySpatialReference(h);
                                                      });
    if (!srsError.isEmpty())
        return fail(srsError);

    // Written in a private folder beside the target: a failure leaves the earlier file as it was.
    std::unique_ptr<platform::StagingFolder> staging;
    // The staging folder and this path are used again when the file is published, so both live to
    // the end of the function.
    QString stagedPath;
    QString createError;
    GDALDatasetH ds = exporting::createStagedVectorDataset(driverName, target.filePath(), staging,
                                                           QStringLiteral(".points-XXXXXX"), &stagedPath, &createError);
    if (!ds)
        return fail(createError);
    // From here until the dataset is closed, failures must go through this to release the handle.
    // The message is built before the call, so it still holds GDAL's last error from before the
    // close.
    auto failClosed = [&](const QString& text) {
        GDALClose(ds);
        return fail(text);
    };
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "points", srs.get(), wkbPoint, nullptr);
    if (!layer)
        return failClosed(QStringLiteral("Failed to create points layer: %1").arg(gdalLastErrorMessage()));
    QSet<QString> used;
    QStringList names;
    for (int c = 0; c < columns; ++c) {
        const QString name = vectorFieldName(headers.at(c), c, used);
        names.append(name);
        OGRFieldDefnH defn = OGR_Fld_Create(name.toUtf8().constData(), OFTString);
        OGR_Fld_SetWidth(defn, 254);
        // TRUE lets the driver adjust a field it cannot take as given. The layer keeps its own
        // copy, so the definition can be destroyed before the result is tested.
        const OGRErr err = OGR_L_CreateField(layer, defn, TRUE);
        OGR_Fld_Destroy(defn);
        if (err != OGRERR_NONE)
            return failClosed(QStringLiteral("Failed to create field %1: %2").arg(name, gdalLastErrorMessage()));
    }
    OGRFeatureDefnH layerDefn = OGR_L_GetLayerDefn(layer);
    if (!layerDefn)
        return failClosed(QStringLiteral("Unable to access points layer definition."));
    // Indexes are looked up by name once the fields exist, rather than assumed to equal the column
    // numbers. A negative one means the name was not found, and that column is passed over when
    // writing.
    QList<int> fieldIndex;
    for (const QString& name : names)
        fieldIndex.append(OGR_FD_GetFieldIndex(layerDefn, name.toUtf8().constData()));

    // Large tables go in as one transaction: a GeoPackage commits per feature otherwise.
    const bool transaction = GDALDatasetStartTransaction(ds, FALSE) == OGRERR_NONE;
    qsizetype skipped = 0;
    qsizetype written = 0;
    std::string text;
    const qsizetype rowCount = rows.size();
    for (qsizetype r = 0; r < rowCount; ++r) {
        // Every 4096 rows, starting with row 0, to keep the atomics out of most iterations. Row
        // 8192 of 16384 stores 500. The row count cannot be zero after the check for an empty
        // table.
        if ((r & 4095) == 0) {
            if (request.cancel && request.cancel->load() != 0)
                return failClosed(pointExportCancelledText());
            if (request.progress)
                request.progress->store(int(r * 1000 / rowCount));
        }
        double x = 0.0;
        double y = 0.0;
        if (!finiteCell(rows, r, request.xColumn, &x) || !finiteCell(rows, r, request.yColumn, &y)) {
            ++skipped;
            continue;
        }
        OGRFeatureH feature = OGR_F_Create(layerDefn);
        if (!feature)
            return failClosed(QStringLiteral("Failed to allocate point feature at row %1").arg(r + 1));
        const int present = rows.fieldCount(r);
        for (int c = 0; c < columns; ++c) {
            if (fieldIndex.at(c) < 0)
                continue;
            // A cell beyond the end of a short row becomes null, while a cell that is present but
            // empty is written as an empty string.
            if (c >= present) {
                OGR_F_SetFieldNull(feature, fieldIndex.at(c));
                continue;
            }
            const QByteArrayView cell = rows.cellUtf8(r, c);
            // The cell is a view with a length, but OGR wants a terminated string. Reusing one
            // buffer avoids a new string per cell.
            text.assign(cell.data(), std::size_t(cell.size()));
            OGR_F_SetFieldString(feature, fieldIndex.at(c), text.c_str());
        }
        OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(point, 0, x, y);
        // The feature takes ownership of the point even when this fails, so destroying the feature
        // is the only clean-up needed.
        if (OGR_F_SetGeometryDirectly(feature, point) != OGRERR_NONE) {
            OGR_F_Destroy(feature);
            return failClosed(
                QStringLiteral("Failed to assign point geometry at row %1: %2").arg(r + 1).arg(gdalLastErrorMessage()));
        }
        const OGRErr wrote = OGR_L_CreateFeature(layer, feature);
        // Creating a feature in the layer does not take ownership, so it is released here for
        // success and failure alike.
        OGR_F_Destroy(feature);
        if (wrote != OGRERR_NONE)
            return failClosed(
                QStringLiteral("Failed to write point feature at row %1: %2").arg(r + 1).arg(gdalLastErrorMessage()));
        ++written;
    }
    // Catches a cancel that came after the last check in the loop; a table of 1000 rows is
    // otherwise checked only at row 0.
    if (request.cancel && request.cancel->load() != 0)
        return failClosed(pointExportCancelledText());
    if (request.progress)
        request.progress->store(1000);
    if (transaction && GDALDatasetCommitTransaction(ds) != OGRERR_NONE)
        return failClosed(QStringLiteral("Failed to flush dataset to disk: %1").arg(gdalLastErrorMessage()));
    // Added before the test for zero points, so an export that fails because every row was skipped
    // still reports how many there were.
    if (skipped > 0 && warnings)
        warnings->append(QStringLiteral("Skipped %1 row(s) with missing/invalid X or Y.").arg(skipped));
    if (written == 0)
        return failClosed(QStringLiteral("No point features were exported."));
    // Clears older errors so that the test after the flush sees only what the flush itself raised.
    CPLErrorReset();
    GDALFlushCache(ds);
    if (CPLGetLastErrorType() == CE_Failure)
        return failClosed(QStringLiteral("Failed to flush dataset to disk: %1").arg(gdalLastErrorMessage()));
    // Closing finishes the staged file and must come before it is published. Later failures use
    // the plain handler, since the handle is gone.
    GDALClose(ds);
    QString message;
    if (!exporting::publishStagedVectorFile(QDir(staging->path()), stagedPath, target.absoluteFilePath(), suffix,
                                            driverName, &message))
        return fail(message);
    return true;
}

bool buildFlightPathDataset(const CompactRows& rows, int lineColumn, int xColumn,
                            int yColumn, core::ProjectDataset& dataset, QString* error, int* skipped)
{
    // The old contents are dropped before any check, so the caller's dataset is empty after a
    // failure.
    dataset = core::ProjectDataset();
    if (error)
        error->clear();
    if (skipped)
        *skipped = 0;
    if (lineColumn < 0 || xColumn < 0 || yColumn < 0) {
        if (error)
            *error = QStringLiteral("Set Line, X, and Y columns before exporting flight paths.");
        return false;
    }
    // Holds indexes rather than pointers, because appending a line may move the others in memory.
    // Names are compared with case, so "L1" and "l1" are two lines.
    QHash<QString, qsizetype> lineOfName;
    int skippedRows = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        double x = 0.0;
        double y = 0.0;
        const QString name = lineColumn < rows.fieldCount(r) ? rows.cell(r, lineColumn).trimmed() : QString();
        if (name.isEmpty() || !finiteCell(rows, r, xColumn, &x) || !finiteCell(rows, r, yColumn, &y)) {
            ++skippedRows;
            continue;
        }
        auto it = lineOfName.find(name);
        if (it == lineOfName.end()) {
            core::Line line;
            line.name = name;
            line.id = name;
            dataset.lines.append(line);
            it = lineOfName.insert(name, dataset.lines.size() - 1);
        }
        core::Line& line = dataset.lines[*it];
        core::Station station;
        // The station is the one-based table row and the fid counts from zero within the line. For
        // rows L1, L2, L1, line L1 gets stations 1 and 3 with fids 0 and 1.
        station.station = double(r + 1);
        station.fid = double(line.stations.size());
        station.lineId = name;
        station.easting = x;
        station.northing = y;
        // No column is passed for this value, so NaN marks it as unset instead of a misleading 0.
        station.rl = std::numeric_limits<double>::quiet_NaN();
        line.stations.append(station);
    }
    if (skipped)
        *skipped = skippedRows;
    // Run once per line after its last station is in, not for each row.
    for (core::Line& line : dataset.lines)
        line.updateGeometry();
    if (dataset.lines.isEmpty()) {
        if (error)
            *error = QStringLiteral("No valid flight-path rows were found. Check Line/X/Y assignments and numeric values.");
        return false;
    }
    return true;
}

}  // namespace quorrel
