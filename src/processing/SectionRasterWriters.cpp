/*
 * Writes section rasters as georeferenced TIFF or ERMapper files through GDAL, and derives the
 * names, numbers and cell sizes used for them. saveSectionTiff colours the raster into RGBA bytes,
 * writes and stamps the file in a staging folder, adds control points or a geotransform, and only
 * then publishes it to the requested path. The ERMapper writer stages its output in the same way,
 * while writeSectionGcps and embedTiffGeoreference update an existing file in place. GDAL reports
 * some failures only through its last-error state, so the order of resetting, closing and checking
 * matters here.
 */
#include "processing/SectionRasterWriters.h"
#include "platform/PublishFiles.h"

#include "core/Line.h"
#include "gdalenv/GdalDataPaths.h"
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/PublishStagedOutputs.h"
#include "core/HeatmapCell.h"
#include "import/EpsgCode.h"
#include "processing/CdiSectionView.h"
#include "processing/SectionRaster.h"

#include <QColor>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace processing {

namespace {

// The control points of every written section: a diagnostic, off unless asked for with
// QT_LOGGING_RULES="tessaron.sections.georeference.info=true".
Q_LOGGING_CATEGORY(lcSectionGeoreference, "tessaron.sections.georeference", QtWarningMsg)

QString trWriters(const char* text)
{
    return QCoreApplication::translate("SectionRasterWriters", text);
}

// Returns false in all cases, so a caller can set the message and leave in one statement. The
// error pointer may be null.
bool failWith(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// Row of the DOI line per column (NaN where it does not pass), the highest where it passes twice.
std::vector<double> doiRowsPerColumn(const SectionRaster& raster, const QList<QPointF>* doiLine)
{
    // Converts the line from station and RL to fractional columns and rows. With origin (100, 50)
    // and cells 10 wide and 5 high, the point (130, 40) becomes column 3, row 2.
    QList<QPointF> points;
    if (doiLine && doiLine->size() > 1) {
        for (const QPointF& p : *doiLine) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            const QPointF position((p.x() - raster.originX) / raster.cellWidth,
                                   (raster.originY - p.y()) / raster.cellHeight);
            if (std::isfinite(position.x()) && std::isfinite(position.y()))
                points << position;
        }
    }
    return doiRowPerColumn(raster.columns, points);
}

QRgb mutedRgb(QRgb rgb)
{
    return mutedColour(QColor::fromRgba(rgb)).rgba();
}

// Owns a GDAL handle, so each early return closes the dataset. Copying is disabled because two
// owners would close the same handle twice.
struct GdalDataset {
    GDALDatasetH handle = nullptr;
    explicit GdalDataset(GDALDatasetH h) : handle(h) {}
    ~GdalDataset()
    {
        if (handle)
            GDALClose(handle);
    }
    GdalDataset(const GdalDataset&) = delete;
    GdalDataset& operator=(const GdalDataset&) = delete;
    // Closes now; GDAL writes the file's last parts here.
    void close()
    {
        if (handle)
            GDALClose(handle);
        // Cleared so that the destructor does not close the dataset a second time.
        handle = nullptr;
    }
};

// The reference named by a project's coordinate reference text: an EPSG code, else WKT or PROJ
// text in the limited form, which reads no file and makes no network request.
bool resolveCoordinateReference(const QString& text, OGRSpatialReference* reference)
{
    reference->Clear();
    if (const std::optional<int> code = qirdata::parseEpsgCode(text)) {
        if (reference->importFromEPSG(*code) == OGRERR_NONE)
            return true;
        // Discards anything a failed EPSG import left behind before the text is tried as WKT or
        // PROJ.
        reference->Clear();
    }
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty()
           && reference->SetFromUserInput(trimmed.toUtf8().constData(),
                                          OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get())
                  == OGRERR_NONE;
}

// The log names the file where it will end up, also while it is still staged.
bool writeSectionGcpsReportedAs(const QString& path, const QString& reportedPath, const SectionGcpParameters& p,
                                QString* error)
{
    // Checked before the file is opened, so bad parameters leave it untouched.
    if (p.columns < 1 || p.rows < 1 || !std::isfinite(p.startEast) || !std::isfinite(p.startNorth)
        || !std::isfinite(p.endEast) || !std::isfinite(p.endNorth) || !std::isfinite(p.topElevation)
        || !std::isfinite(p.bottomElevation))
        return failWith(error, trWriters("Invalid section georeference GCP parameters."));
    ensureExportGdalDataPaths();
    GDALAllRegister();
    // Clears older GDAL errors, so that the message below belongs to this open.
    CPLErrorReset();
    GdalDataset dataset(GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    if (!dataset.handle)
        return failWith(error, trWriters("Failed to open TIFF for GCP write: %1").arg(gdalLastErrorMessage()));

    // GDAL_GCP holds non-const char pointers, hence local arrays in place of string literals. They
    // have to outlive the GDALSetGCPs call.
    char id1[] = "1";
    char id2[] = "2";
    char id3[] = "3";
    char info[] = "";
    // Ties three raster corners to the map in the order top left, top right, bottom left. The
    // section is vertical, so the first and third share easting and northing and differ only in
    // elevation.
    GDAL_GCP points[3] = {
        {id1, info, 0.0, 0.0, p.startEast, p.startNorth, p.topElevation},
        {id2, info, double(p.columns), 0.0, p.endEast, p.endNorth, p.topElevation},
        {id3, info, 0.0, double(p.rows), p.startEast, p.startNorth, p.bottomElevation},
    };
    // Eastings and northings mean nothing to a GIS without the reference they are in.
    QByteArray wkt;
    // A reference that cannot be resolved is not an error here: the WKT stays empty and the
    // control points are still written.
    OGRSpatialReference reference;
    if (resolveCoordinateReference(p.coordinateReference, &reference)) {
        char* text = nullptr;
        if (reference.exportToWkt(&text) == OGRERR_NONE && text)
            wkt = text;
        // The string is allocated by GDAL and has to be released with CPLFree, also when the
        // export fails; a null pointer is accepted.
        CPLFree(text);
    }
    if (GDALSetGCPs(dataset.handle, 3, points, wkt.constData()) != CE_None) {
        // Read before closing, because the close can raise errors of its own and replace this one.
        const QString reason = gdalLastErrorMessage();
        dataset.close();
        return failWith(error, trWriters("Failed to write section georeference GCPs: %1").arg(reason));
    }
    const auto g = [](double v) { return QString::number(v, 'g', 15); };
    qCInfo(lcSectionGeoreference).noquote() << QStringLiteral("GeoTIFF section georeference GCPs for %1:").arg(QDir::toNativeSeparators(reportedPath));
    qCInfo(lcSectionGeoreference).noquote() << QStringLiteral("  GCP 1: (0,0) -> (%1,%2,%3)").arg(g(p.startEast), g(p.startNorth), g(p.topElevation));
    qCInfo(lcSectionGeoreference).noquote() << QStringLiteral("  GCP 2: (%1,0) -> (%2,%3,%4)")
                             .arg(QString::number(p.columns), g(p.endEast), g(p.endNorth), g(p.topElevation));
    qCInfo(lcSectionGeoreference).noquote() << QStringLiteral("  GCP 3: (0,%1) -> (%2,%3,%4)")
                             .arg(QString::number(p.rows), g(p.startEast), g(p.startNorth), g(p.bottomElevation));
    dataset.close();
    if (error)
        error->clear();
    return true;
}

}  // namespace

// Expects four bytes per pixel in the order red, green, blue, alpha, top row first and without
// padding. The image is built in a memory dataset and then copied to TIFF in one go.
bool writeRgbaTiff(const QString& path, const std::vector<unsigned char>& rgba, int columns, int rows)
{
    if (columns <= 0 || rows <= 0 || rgba.size() != std::size_t(columns) * std::size_t(rows) * 4)
        return false;
    ensureExportGdalDataPaths();
    GDALAllRegister();
    GDALDriverH memDriver = GDALGetDriverByName("MEM");
    GDALDriverH tiffDriver = GDALGetDriverByName("GTiff");
    if (!memDriver || !tiffDriver)
        return false;
    GdalDataset memory(GDALCreate(memDriver, "", columns, rows, 4, GDT_Byte, nullptr));
    if (!memory.handle)
        return false;
    int bands[4] = {1, 2, 3, 4};
    // The spacings describe interleaved pixels: 4 bytes to the next pixel, 4 times the columns to
    // the next row and 1 to the next band. At 100 columns a row takes 400 bytes. The const_cast is
    // needed because GDAL uses one signature for reading and writing; GF_Write only reads the
    // buffer.
    if (GDALDatasetRasterIO(memory.handle, GF_Write, 0, 0, columns, rows, const_cast<unsigned char*>(rgba.data()),
                            columns, rows, GDT_Byte, 4, bands, 4, GSpacing(4) * columns, 1)
        != CE_None)
        return false;
    // Listed in the byte order of the buffer; GDAL numbers bands from 1, hence b + 1 below.
    const GDALColorInterp interpretations[4] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    for (int b = 0; b < 4; ++b)
        GDALSetRasterColorInterpretation(GDALGetRasterBand(memory.handle, b + 1), interpretations[b]);
    // Declares the colour bytes as not multiplied by alpha, which is how the caller's buffer holds
    // them.
    const char* options[] = {"PHOTOMETRIC=RGB", "ALPHA=NON-PREMULTIPLIED", nullptr};
    GdalDataset copy(GDALCreateCopy(tiffDriver, path.toUtf8().constData(), memory.handle, FALSE,
                                    const_cast<char**>(options), nullptr, nullptr));
    if (!copy.handle)
        return false;
    // Closing returns no status that is checked here, so the error state is cleared first and read
    // afterwards. This catches a failure while the last parts are written, such as a full disk.
    CPLErrorReset();
    copy.close();
    return CPLGetLastErrorType() != CE_Failure;
}

bool saveSectionTiff(const QString& path, const SectionRaster& raster, const QList<QRgb>& colours, double lo,
                     double hi, const SectionTiffOptions& options, const SectionGcpParameters& gcps,
                     QString* error, const QList<QPointF>* doiLine)
{
    // The pixel loop indexes the values without further checks and relies on the size matching
    // exactly.
    if (raster.columns <= 0 || raster.rows <= 0 || raster.values.isEmpty()
        || raster.values.size() != qsizetype(raster.columns) * raster.rows)
        return failWith(error, trWriters("Invalid section raster dimensions."));
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo >= hi)
        return failWith(error, trWriters("Invalid display range for GeoTIFF export."));

    const qsizetype colourCount = colours.size();
    // Index of the last colour. It is 0 when fewer than two colours are given, and all visible
    // pixels then use the single white entry.
    const int limit = colourCount >= 2 ? int(colourCount - 1) : 0;
    // Every colour the pixels can take, with its faded form for the part below the DOI line.
    std::vector<QRgb> palette;
    if (limit > 0)
        palette.assign(colours.cbegin(), colours.cend());
    else
        palette.push_back(qRgba(255, 255, 255, 255));
    // Fading once per palette entry avoids a colour conversion for each pixel. Both lists share
    // the same index.
    std::vector<QRgb> muted(palette.size());
    std::transform(palette.cbegin(), palette.cend(), muted.begin(), mutedRgb);

    const std::vector<double> doiRows = doiRowsPerColumn(raster, doiLine);
    // The lower bound on the range keeps the scale finite when lo and hi are almost equal.
    const double scale = 1.0 / std::max(hi - lo, 1e-12);
    const int columns = raster.columns;
    const int rows = raster.rows;
    std::vector<unsigned char> rgba(std::size_t(columns) * std::size_t(rows) * 4);
    const float* values = raster.values.constData();
    const float nullValue = raster.nullValue;
    unsigned char* pixel = rgba.data();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c, pixel += 4) {
            const float v = values[qsizetype(r) * columns + c];
            const double doiRow = doiRows[std::size_t(c)];
            // A row counts as below only when its index exceeds the line's row: with the line at
            // 4.2, row 4 is normal and row 5 is below. Columns the line does not cross hold NaN
            // and have no part below.
            const bool belowDoi = std::isfinite(doiRow) && double(r) > doiRow;
            // Missing values become fully transparent. Mode 1 hides the part below the DOI line in
            // the same way; with other modes it is drawn in the faded colours.
            if (!std::isfinite(v) || v == nullValue || (belowDoi && options.belowDoiMode == 1)) {
                pixel[0] = pixel[1] = pixel[2] = 255;
                pixel[3] = 0;
                continue;
            }
            std::size_t index = 0;
            if (limit > 0) {
                // Values outside the display range take the first or last colour. With 256 colours
                // and a range of 0 to 10, value 5 gives 127.5, which rounds to index 128.
                const double f = std::clamp((double(v) - lo) * scale, 0.0, 1.0);
                index = std::size_t(std::min(double(limit), std::floor(limit * f + 0.5)));
            }
            const QRgb colour = belowDoi ? muted[index] : palette[index];
            pixel[0] = static_cast<unsigned char>(qRed(colour));
            pixel[1] = static_cast<unsigned char>(qGreen(colour));
            pixel[2] = static_cast<unsigned char>(qBlue(colour));
            pixel[3] = static_cast<unsigned char>(qAlpha(colour));
        }
    }

    const QString nativePath = QDir::toNativeSeparators(path);
    ensureExportGdalDataPaths();
    GDALAllRegister();
    // The staging folder lies in the target's own directory. Each step up to publishing works on
    // the staged file, so a failure among them returns before anything is published to the
    // requested path.
    platform::StagingFolder staging(QFileInfo(path).absolutePath(), QStringLiteral(".section-tiff-"));
    if (!staging.isValid())
        return failWith(error, trWriters("Failed to save %1").arg(nativePath));
    const QString stagedPath = QDir(staging.path()).filePath(QFileInfo(path).fileName());
    if (!writeRgbaTiff(stagedPath, rgba, columns, rows))
        return failWith(error, trWriters("Failed to save %1").arg(nativePath));

    QString stampError;
    // Done before the georeferencing and on the staged file, so the published TIFF already carries
    // the tag.
    if (!stampGeoTiffSoftwareTagOnFile(stagedPath, &stampError))
        return failWith(error, trWriters("Saved TIFF, but failed to write software metadata: %1").arg(stampError));

    if (options.useGcps) {
        if (!gcps.available)
            return failWith(error, trWriters("Saved TIFF, but no section georeference GCP parameters were available."));
        // Opens the staged file but logs the final path. The error text is already set when this
        // fails.
        if (!writeSectionGcpsReportedAs(stagedPath, path, gcps, error))
            return false;
    } else {
        // GDAL's order is left edge, column width, row shear, top edge, column shear, row height.
        // The height is negative because rows run downwards while RL grows upwards.
        const std::array<double, 6> transform{raster.originX, raster.cellWidth, 0.0,
                                              raster.originY, 0.0,              -raster.cellHeight};
        if (!embedTiffGeoreference(stagedPath, transform, QString(), nullptr, 0.0, 0.0))
            return failWith(error, trWriters("Saved TIFF but failed to write section georeference."));
    }

    QString publishError;
    // The last step that can fail. TIFF writing and georeferencing have closed their datasets by
    // now, so the staged file is complete.
    if (!processing::polygonclip::publishStagedOutputs(QDir(staging.path()), path, nullptr, &publishError,
                                                       polygonclip::OutputSides::Grid))
        return failWith(error, publishError);
    if (error)
        error->clear();
    return true;
}

// Updates the file where it stands, without staging, so the path opened and the path logged are
// the same.
bool writeSectionGcps(const QString& path, const SectionGcpParameters& parameters, QString* error)
{
    return writeSectionGcpsReportedAs(path, path, parameters, error);
}

// A true result can still come with a message: the transform was written, but the reference could
// not be resolved or exported. Callers that need the CRS should look at the message as well; full
// success leaves it as it was.
bool embedTiffGeoreference(const QString& path, const std::array<double, 6>& geoTransform,
                           const QString& coordinateReference, QString* message, double offsetEast,
                           double offsetNorth)
{
    if (!std::isfinite(offsetEast) || !std::isfinite(offsetNorth))
        return failWith(message, trWriters("Saved TIFF, but the registration offset is invalid."));
    ensureExportGdalDataPaths();
    GDALAllRegister();

    OGRSpatialReference reference;
    const bool resolved = resolveCoordinateReference(coordinateReference, &reference);

    double factor = 1.0;
    // Offsets are in metres but the transform is in CRS units, so the factor is metres per unit.
    // In a CRS in feet of 0.3048 m, an offset of 3.048 moves the origin by 10. Geographic or
    // unresolved references have no such length and are refused, though only when there is an
    // offset to apply.
    if (offsetEast != 0.0 || offsetNorth != 0.0) {
        factor = resolved && reference.IsProjected() ? reference.GetLinearUnits() : 0.0;
        if (!std::isfinite(factor) || !(factor > 0.0))
            return failWith(message, trWriters("Saved TIFF, but a projected CRS with known linear units is required "
                                               "for registration offsets in metres."));
    }

    CPLErrorReset();
    GdalDataset dataset(GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    if (!dataset.handle)
        return failWith(message, trWriters("Saved TIFF, but failed to embed georeference: %1").arg(gdalLastErrorMessage()));
    double transform[6];
    std::copy(geoTransform.cbegin(), geoTransform.cend(), transform);
    // Only the origin moves, elements 0 and 3; cell sizes and shear stay as given.
    transform[0] += offsetEast / factor;
    transform[3] += offsetNorth / factor;
    if (GDALSetGeoTransform(dataset.handle, transform) != CE_None) {
        const QString reason = gdalLastErrorMessage();
        dataset.close();
        return failWith(message, trWriters("Saved TIFF, but failed to set GeoTIFF transform: %1").arg(reason));
    }
    // The transform alone still places the image, so this counts as success with a note. Closing
    // first writes the transform to the file.
    if (!resolved) {
        dataset.close();
        if (message)
            *message = trWriters("Saved TIFF with geotransform, but CRS could not be resolved.");
        return true;
    }
    char* wkt = nullptr;
    if (reference.exportToWkt(&wkt) != OGRERR_NONE || !wkt) {
        CPLFree(wkt);
        dataset.close();
        if (message)
            *message = trWriters("Saved TIFF with geotransform, but failed to export CRS WKT.");
        return true;
    }
    // GDAL keeps its own copy of the text, so it can be freed straight away, before the result is
    // looked at.
    const CPLErr set = GDALSetProjection(dataset.handle, wkt);
    CPLFree(wkt);
    if (set != CE_None) {
        const QString reason = gdalLastErrorMessage();
        dataset.close();
        return failWith(message, trWriters("Saved TIFF with geotransform, but failed to embed CRS: %1").arg(reason));
    }
    dataset.close();
    return true;
}

bool writeSectionErMapperGrid(const QString& path, const SectionRaster& raster, QString* error)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    ensureExportGdalDataPaths();
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ERS");
    if (!driver)
        return failWith(error, trWriters("GDAL ERMapper driver is unavailable: %1").arg(gdalLastErrorMessage()));
    if (raster.columns <= 0 || raster.rows <= 0 || raster.values.size() != qsizetype(raster.columns) * raster.rows)
        return failWith(error, trWriters("Failed to create ERMapper grid %1: %2")
                                   .arg(nativePath, trWriters("Invalid section raster dimensions.")));
    // Header and data file are made complete in a private folder, then published together.
    platform::StagingFolder staging(QFileInfo(path).absolutePath(), QStringLiteral(".section-ers-"));
    if (!staging.isValid())
        return failWith(error, trWriters("Failed to create ERMapper grid %1: %2").arg(nativePath, staging.errorString()));
    // Keeps the target's file name, since the staged files are published under the names they have
    // here.
    const QString stagedPath = QDir(staging.path()).filePath(QFileInfo(path).fileName());

    CPLErrorReset();
    GdalDataset dataset(GDALCreate(driver, stagedPath.toUtf8().constData(), raster.columns, raster.rows, 1,
                                   GDT_Float32, nullptr));
    if (!dataset.handle)
        return failWith(error, trWriters("Failed to create ERMapper grid %1: %2").arg(nativePath, gdalLastErrorMessage()));
    // Top row first, like the raster: the rows step down in RL.
    double transform[6] = {raster.originX, raster.cellWidth, 0.0, raster.originY, 0.0, -raster.cellHeight};
    if (GDALSetGeoTransform(dataset.handle, transform) != CE_None)
        return failWith(error, trWriters("Failed to set ERMapper geotransform: %1").arg(gdalLastErrorMessage()));
    GDALRasterBandH band = GDALGetRasterBand(dataset.handle, 1);
    if (!band)
        return failWith(error, trWriters("Failed to access ERMapper raster band."));
    // Taken from the raster's float and widened, so it equals the null values stored in the cells
    // exactly.
    GDALSetRasterNoDataValue(band, double(raster.nullValue));
    // Values go out as they are, with no colouring or masking. The two zero spacings tell GDAL
    // that the buffer is tightly packed.
    if (GDALRasterIO(band, GF_Write, 0, 0, raster.columns, raster.rows, const_cast<float*>(raster.values.constData()),
                     raster.columns, raster.rows, GDT_Float32, 0, 0)
        != CE_None)
        return failWith(error, trWriters("Failed to write ERMapper grid data: %1").arg(gdalLastErrorMessage()));
    // Flushing can fail without a result that is tested here, so the error state is cleared before
    // it and examined after it.
    CPLErrorReset();
    GDALFlushCache(dataset.handle);
    if (CPLGetLastErrorType() == CE_Failure)
        return failWith(error, trWriters("Failed to finalise ERMapper grid: %1").arg(gdalLastErrorMessage()));
    // The header and data have to be finished before publishing, so the dataset is closed here and
    // not left to the destructor. The check after it catches errors raised by the close itself.
    dataset.close();
    if (CPLGetLastErrorType() == CE_Failure)
        return failWith(error, trWriters("Failed to finalise ERMapper grid: %1").arg(gdalLastErrorMessage()));

    QString publishError;
    if (!processing::polygonclip::publishStagedOutputs(QDir(staging.path()), path, nullptr, &publishError,
                                                       polygonclip::OutputSides::Grid))
        return failWith(error, publishError);
    if (error)
        error->clear();
    return true;
}

double roundSectionCellSize(double size)
{
    if (!std::isfinite(size) || !(size > 0.0))
        return 1.0;
    // Rounds down to a multiple of 10 from size 10 upwards and of 5 below that: 37 gives 30 and 7
    // gives 5. Sizes under 5 would round to 0 and become 1.
    const double step = size >= 10.0 ? 10.0 : 5.0;
    return std::max(std::floor(size / step) * step, 1.0);
}

// Differs from sectionLineFileToken in trying the line's name before falling back to index + 1.
// Neither makes the result unique, so lines with the same id share a stem.
QString sectionFileStem(const core::Line& line, int index)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString stem = line.id.trimmed();
    if (stem.isEmpty())
        stem = line.name.trimmed();
    if (stem.isEmpty())
        stem = QString::number(index + 1);
    stem.replace(unsafe, QStringLiteral("_"));
    stem = stem.trimmed();
    return stem.isEmpty() ? QString::number(index + 1) : stem;
}

// Takes the first run of digits in the id, then in the name: "L1020_B2" gives 1020. A run too long
// for an int is passed over and the next text is tried, with index + 1 as the last resort.
int sectionLineNumber(const core::Line& line, int index)
{
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    for (const QString& text : {line.id.trimmed(), line.name.trimmed()}) {
        const QRegularExpressionMatch match = digits.match(text);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const int number = match.captured(1).toInt(&ok);
        if (ok)
            return number;
    }
    return index + 1;
}

// Unknown kinds become 1, log resistivity, whereas the label, units and token functions treat them
// as conductivity. Normalising first keeps values and labels in step.
int normaliseSectionValueKind(int kind)
{
    return (kind == 0 || kind == 2 || kind == 3) ? kind : 1;
}

}  // namespace processing
