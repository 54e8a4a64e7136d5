/*
 * Writes grids to disk in three ways: values held in memory, through the Geosoft writer or a GDAL
 * driver; the first band of an open GDAL dataset, as a Geosoft grid; and a whole dataset as a
 * GeoTIFF with square cells. The first two hand their work to writeGeosoftGrid or writeGdalGrid
 * once the geometry is converted. The GeoTIFF export is written into a staging folder, closed, and
 * only then published over the target. Failures come back as false with the text in an optional
 * error string, cleared at the start of each writer.
 */
#include "grid/RasterWriters.h"
#include "gdalenv/GdalDataPaths.h"

#include "grid/GeoTiffSoftwareTag.h"
#include "grid/GeosoftGrid.h"
#include "grid/GridGdal.h"
#include "grid/GridWriters.h"
#include "grid/PublishStagedOutputs.h"
#include "platform/PublishFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <climits>
#include <cmath>

namespace {

// Returns false so that a caller can set the message and leave in one statement; a null `error`
// drops the text.
bool failWrite(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// GDAL's error state outlives the call that set it, so callers reset it before the step whose
// failure they want to name.
QString lastGdalText(const QString& fallback)
{
    const QString gdal = lastGdalErrorMessage();
    return gdal.isEmpty() ? fallback : gdal;
}

}  // namespace

// The suffix comes without its dot: " TIF " gives GTiff, while ".tif" gives the empty label, as
// any unlisted suffix does.
QByteArray gridFormatLabel(const QString& suffix)
{
    const QString s = suffix.trimmed().toLower();
    if (s == QLatin1String("ers"))
        return "ERS";
    if (s == QLatin1String("grd"))
        return "GEOSOFT";
    if (s == QLatin1String("nc"))
        return "netCDF";
    if (s == QLatin1String("tif") || s == QLatin1String("tiff"))
        return "GTiff";
    return {};
}

bool writeLegacyGeosoftRaster(const GeosoftRaster& raster, const QString& outputPath, const QByteArray& driver,
                              const QByteArray& wkt, QString* error)
{
    if (error)
        error->clear();
    // Written as !(size > 0) so that NaN is refused along with zero and negatives. The product is
    // taken in qsizetype because columns times rows can exceed an int.
    if (raster.columns <= 0 || raster.rows <= 0 || !(raster.cellSizeX > 0) || !(raster.cellSizeY > 0)
        || raster.values.size() != qsizetype(raster.columns) * raster.rows)
        return failWrite(error, QStringLiteral("Legacy Geosoft raster is invalid."));
    if (driver == "GEOSOFT")
        return writeGeosoftGrid(outputPath, raster, error);
    initialiseGridGdal();
    QByteArray name = driver;
    if (!GetGDALDriverManager()->GetDriverByName(name.constData()) && name == "GSBG")
        name = "GS7BG";
    if (!GetGDALDriverManager()->GetDriverByName(name.constData()))
        return failWrite(error, QStringLiteral("Missing GDAL driver for output format."));
    // An infinite cell size passes the check above, since it is greater than 0, and is replaced by
    // 1 here.
    const double cw = std::isfinite(raster.cellSizeX) ? raster.cellSizeX : 1.0;
    const double ch = std::isfinite(raster.cellSizeY) ? raster.cellSizeY : 1.0;
    GdalGridWrite write;
    write.outputPath = outputPath;
    write.driver = name;
    write.columns = raster.columns;
    write.rows = raster.rows;
    // The raster's origin is the centre of its bottom-left cell, while GDAL wants the outer corner
    // of the top-left one. With originY 10, 3 rows and a height of 2, the centres lie at 10, 12
    // and 14, and the top edge is 10 + 2.5 * 2 = 15.
    write.geoTransform =
        std::array<double, 6>{raster.originX - cw / 2.0, cw, 0.0, raster.originY + (raster.rows - 0.5) * ch, 0.0, -ch};
    write.wkt = wkt;
    write.stampSoftwareTag = true;
    write.plainGdalMessages = true;
    GdalGridBand band;
    // Only a pointer into `raster` is passed, so its values must stay unchanged until
    // writeGdalGrid returns.
    band.values = raster.values.constData();
    if (std::isfinite(raster.noDataValue))
        band.noData = double(raster.noDataValue);
    write.bands << band;
    return writeGdalGrid(write, error);
}

bool writeDatasetAsGeosoftGrid(GDALDatasetH source, const QString& outputPath, QString* error)
{
    if (error)
        error->clear();
    if (!source)
        return failWrite(error, QStringLiteral("Invalid source raster dataset."));
    GDALRasterBandH band = GDALGetRasterCount(source) >= 1 ? GDALGetRasterBand(source, 1) : nullptr;
    if (!band)
        return failWrite(error, QStringLiteral("Source raster has no readable band."));
    const int width = GDALGetRasterBandXSize(band);
    const int height = GDALGetRasterBandYSize(band);
    if (width <= 0 || height <= 0)
        return failWrite(error, QStringLiteral("Source raster has invalid dimensions."));
    GeosoftRaster raster;
    raster.columns = width;
    raster.rows = height;
    raster.values = QList<float>(qsizetype(width) * height, kGeosoftDummy);
    CPLErrorReset();
    if (GDALRasterIO(band, GF_Read, 0, 0, width, height, raster.values.data(), width, height, GDT_Float32, 0, 0)
        != CE_None)
        return failWrite(error, lastGdalText(QStringLiteral("Failed to read source raster values.")));
    // The Geosoft writer turns values close to the declared no-data, and every NaN or infinity,
    // into its dummy.
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    // Without a finite declared no-data value, the dummy itself serves as the marker.
    raster.noDataValue = hasNoData && std::isfinite(noData) ? float(noData) : kGeosoftDummy;
    double gt[6] = {0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
    const bool georeferenced = GDALGetGeoTransform(source, gt) == CE_None;
    // Cell size is the length of an axis vector, so the negative row step of a north-up grid
    // becomes positive, and a rotated axis of (3, 4) gives 5. A zero or non-finite length becomes
    // 1.
    const auto spacing = [](double a, double b) {
        const double length = std::hypot(a, b);
        return std::isfinite(length) && length > 0 ? length : 1.0;
    };
    raster.cellSizeX = spacing(gt[1], gt[4]);
    raster.cellSizeY = spacing(gt[2], gt[5]);
    if (georeferenced) {
        // Centre of the first cell in the last row, at pixel 0.5 and line height - 0.5. For a top
        // edge of 100, a row step of -10 and 4 rows, originY is 100 - 35 = 65.
        raster.originX = gt[0] + 0.5 * gt[1] + (height - 0.5) * gt[2];
        raster.originY = gt[3] + 0.5 * gt[4] + (height - 0.5) * gt[5];
    } else {
        raster.originX = 0.5;
        raster.originY = height - 0.5;
    }
    return writeGeosoftGrid(outputPath, raster, error);
}

// A grid whose cells cannot be split evenly is still exported, with its cells as they are and the
// reason in `note`; only real failures return false.
bool exportSquareCellGeoTiff(GDALDatasetH source, const QString& outputPath, QString* note, QString* error)
{
    if (note)
        note->clear();
    if (error)
        error->clear();
    if (!source)
        return failWrite(error, QStringLiteral("Invalid source raster dataset."));
    const auto setNote = [&](const QString& text) {
        if (note)
            *note = text;
    };
    int width = GDALGetRasterXSize(source);
    int height = GDALGetRasterYSize(source);
    double gt[6];
    if (GDALGetGeoTransform(source, gt) != CE_None) {
        setNote(QCoreApplication::translate("TilvaneWindow",
                                            "Square cells could not be determined: grid has no geotransform."));
    } else {
        const double w = std::hypot(gt[1], gt[4]);
        const double h = std::hypot(gt[2], gt[5]);
        // Zero when the cell axes are perpendicular. Dividing by w * h would give the cosine of
        // their angle, so the 1e-9 tolerance does not depend on cell size.
        const double dot = gt[1] * gt[2] + gt[4] * gt[5];
        if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0 || !std::isfinite(dot)
            || std::abs(dot) > w * h * 1e-9) {
            setNote(QCoreApplication::translate("TilvaneWindow",
                                                "Square-cell splitting is not possible for invalid or non-orthogonal "
                                                "cell axes; original cells retained."));
        } else {
            const double ratio = std::max(w, h) / std::min(w, h);
            // Cells of 20 x 5 give 4, so each is cut into four columns; 20 x 7 gives about 2.857
            // and is left alone.
            const double k = std::round(ratio);
            if (!std::isfinite(ratio) || std::abs(ratio - k) > 1e-9) {
                setNote(QCoreApplication::translate("TilvaneWindow",
                                                    "Cell sizes %1 x %2 are not an integer multiple; rectangular cells "
                                                    "retained (no interpolation).")
                            .arg(QString::number(w, 'g', 12), QString::number(h, 'g', 12)));
            } else if (k > 1) {
                // The longer side is the one to split: wide cells need more columns, tall ones
                // more rows.
                int& along = w > h ? width : height;
                // Checked before multiplying, and as a double, so neither the cast of a huge `k`
                // nor the product can overflow. With 1000000 columns the largest factor allowed is
                // 2147.
                if (k > double(INT_MAX / along))
                    return failWrite(error, QCoreApplication::translate(
                                           "TilvaneWindow", "Square-cell export exceeds the supported raster dimensions."));
                along *= int(k);
            }
        }
    }

    const QFileInfo target(outputPath);
    platform::StagingFolder staging(target.absolutePath(), QStringLiteral(".tessaron-stage-"));
    QString markError;
    if (!staging.mark(&markError))
        return failWrite(error, QStringLiteral("Unable to create output raster: %1").arg(markError));
    const FirstGdalFailure failures;
    // Staged under the final name, because publication carries each staged file's name over to the
    // target folder.
    const QString staged = staging.filePath(target.fileName());
    // Named variables keep the bytes alive while `arguments` points into them.
    const QByteArray widthText = QByteArray::number(width);
    const QByteArray heightText = QByteArray::number(height);
    // With a whole-number factor, nearest only repeats each source value, so no new values arise.
    const char* arguments[] = {"-of", "GTiff", "-outsize", widthText.constData(), heightText.constData(),
                               "-r", "nearest", nullptr};
    // Cells already square: a plain copy, without a resampling pass over every band.
    const bool resized = width != GDALGetRasterXSize(source) || height != GDALGetRasterYSize(source);
    // The null ends the list early, dropping the size and resampling options and leaving just the
    // format.
    if (!resized)
        arguments[2] = nullptr;
    CPLErrorReset();
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    if (!options)
        return failWrite(error, lastGdalText(QStringLiteral("Unknown GDAL error")));
    int usageError = 0;
    GDALDatasetH copy = GDALTranslate(QFile::encodeName(QDir::toNativeSeparators(staged)).constData(), source, options,
                                      &usageError);
    GDALTranslateOptionsFree(options);
    if (!copy)
        return failWrite(error, lastGdalText(QStringLiteral("Unknown GDAL error")));
    QString stampError;
    if (!stampGeoTiffSoftwareTag(copy, &stampError)) {
        GDALClose(copy);
        return failWrite(error, stampError);
    }
    // Closing flushes what is still buffered, so a full disk may show only now. The reset lets the
    // check afterwards see errors of the close alone.
    CPLErrorReset();
    GDALClose(copy);
    if (CPLGetLastErrorType() >= CE_Failure)
        return failWrite(error, lastGdalText(QStringLiteral("Unknown GDAL error")));
    QString message;
    // Runs after the close, when the staged file is complete. The Grid choice also replaces the
    // .aux.xml, .ovr and .hst files of an earlier output, which would describe the old cells.
    if (!processing::polygonclip::publishStagedOutputs(QDir(staging.path()), target.absoluteFilePath(), nullptr,
                                                       &message, processing::polygonclip::OutputSides::Grid))
        return failWrite(error, message);
    return true;
}
