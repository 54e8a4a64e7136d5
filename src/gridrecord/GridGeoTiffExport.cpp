/*
 * Produces coloured RGBA GeoTIFFs from grids, along with their name parts and reference systems.
 * colourMappedExportImage paints the cells in output orientation, orientShadedExportImage turns a
 * finished shaded picture the same way, and writeRgbaGeoTiff hands a picture to GDAL. The flips
 * have to come from the same GridExportGeometry as the geotransform, otherwise picture and
 * coordinates disagree. The writers report failure by returning false, with a message where an
 * error pointer was given.
 */
#include "gridrecord/GridGeoTiffExport.h"

#include "gdalenv/GdalDataPaths.h"
#include "grid/GridGdal.h"
#include "grid/RasterWriters.h"
#include "gridrecord/GridBands.h"
#include "gridrecord/GridExportGeometry.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/OutputReference.h"

#include <QImage>

#include "grid/GdalFileGuard.h"

#include <QDir>

#include <gdal.h>
#include <sys/mman.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace grid {

namespace {

constexpr QRgb kEmptyPixel = 0x00ffffffu;  // white, transparent

// The constant false lets a caller set the message and leave in one return statement. error may be
// null.
bool failGeoTiff(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Has to be called right after the GDAL call that failed, since a later call may replace the
// message.
QString gdalErrorOr(const QString& fallback)
{
    const QString text = lastGdalErrorMessage().trimmed();
    return text.isEmpty() ? fallback : text;
}

}  // namespace

QString geoTiffShadingSuffix(bool shading, double azimuth, double elevation)
{
    if (!shading)
        return {};
    // Rounding comes first, so an elevation of 89.5 becomes 90 and already takes the _wet branch.
    const long long az = std::llround(azimuth);
    const long long el = std::llround(elevation);
    if (el >= 90)
        return QStringLiteral("_wet");
    // The % operator keeps the sign of a negative number, hence the added 360: -45 gives 315. An
    // azimuth of 359.6 was rounded to 360 and wraps to 000.
    const long long wrapped = ((az % 360) + 360) % 360;
    return QStringLiteral("_Az%1El%2")
        .arg(wrapped, 3, 10, QLatin1Char('0'))
        .arg(std::clamp<long long>(el, 0, 90), 2, 10, QLatin1Char('0'));
}

// Names are compared in lower case because a file system that ignores case would treat "Mag" and
// "mag" as one file. Given both, the second becomes mag_2, and a further "mag" becomes mag_3. The
// returned name keeps its own case, and used must not be null.
QString uniqueExportName(const QString& name, QSet<QString>* used)
{
    QString candidate = name;
    for (int counter = 2; used->contains(candidate.toLower()); ++counter)
        candidate = name + QLatin1Char('_') + QString::number(counter);
    used->insert(candidate.toLower());
    return candidate;
}

namespace {

// A large RGBA image in memory the kernel may back with huge pages: first touching a picture of
// many millions of cells page by page costs more than colouring it.
QImage largeRgbaImage(int columns, int rows)
{
    // The pixels are left uninitialised on each path, so the caller has to write all of them.
    constexpr size_t kHugePage = size_t(2) << 20;
    const size_t bytes = size_t(columns) * size_t(rows) * 4;
    if (columns <= 0 || rows <= 0 || bytes < kHugePage)
        return QImage(columns, rows, QImage::Format_RGBA8888);
    // aligned_alloc expects a size that is a multiple of the alignment: 1000 by 1000 pixels take
    // 4000000 bytes, rounded up to 4194304.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* data = std::aligned_alloc(kHugePage, rounded);
    if (!data)
        return QImage(columns, rows, QImage::Format_RGBA8888);
#ifdef MADV_HUGEPAGE
    // This is only a hint to the kernel, so nothing depends on its result.
    madvise(data, rounded, MADV_HUGEPAGE);
#endif
    // The image takes over the buffer and has std::free called on it when the last copy of the
    // image goes away.
    return QImage(static_cast<uchar*>(data), columns, rows, qsizetype(columns) * 4, QImage::Format_RGBA8888, std::free,
                  data);
}

}  // namespace

// Returns a null image when none could be allocated, and a fully transparent one when there are
// too few cells or no colours. The output row and column are mapped back to the source through the
// flips in geometry.
QImage colourMappedExportImage(const GridRecord& record, const GridExportGeometry& geometry,
                               const QList<QRgb>& colours, double lo, double hi)
{
    QImage image = largeRgbaImage(geometry.columns, geometry.rows);
    if (image.isNull())
        return image;
    const heatmap::CellArray& cells = record.rasterCells;
    if (cells.size() < qsizetype(geometry.columns) * geometry.rows || colours.isEmpty()) {
        image.fill(QColor::fromRgba(kEmptyPixel));
        return image;
    }
    std::vector<double> nulls;
    for (double n : record.nullValues) {
        if (std::isfinite(n))
            nulls.push_back(n);
    }
    // The lower bound keeps the division defined when hi equals lo or lies below it.
    const double span = std::max(hi - lo, 1e-12);
    const int last = colours.size() < 2 ? 0 : int(colours.size()) - 1;
    const double scale = last / span;
    // Opaque RGBA8888 pixels of the table, as stored in memory.
    std::vector<quint32> palette(size_t(colours.size()));
    for (qsizetype k = 0; k < colours.size(); ++k) {
        // Alpha is forced to 255, so transparency in the colour table has no effect. Copying the
        // bytes in memory order makes the words correct on either byte order.
        const uchar bytes[4] = {uchar(qRed(colours[k])), uchar(qGreen(colours[k])), uchar(qBlue(colours[k])), 255};
        std::memcpy(&palette[size_t(k)], bytes, 4);
    }
    const bool below = record.nullBelowEnabled;
    const double threshold = record.nullBelowThreshold;
    // Lattice values are read straight; other arrays cell by cell.
    const float* lattice = cells.isLattice() ? cells.latticeValues().constData() : nullptr;
    // Same as trunc(last * clamp((v - lo) / span, 0, 1) + 0.5), clamped before the conversion so
    // that a value far outside the range cannot overflow it.
    const double top = double(last);
    // With 256 colours and a range of 0 to 100 the scale is 2.55: a value of 40 gives 102.5 and so
    // index 102, while 150 is clamped to 255. The value must be finite, which both loops test
    // before calling.
    const auto colourIndex = [lo, scale, top](double v) {
        return quint32(std::min(std::max((v - lo) * scale + 0.5, 0.0), top));
    };
    if (lattice && nulls.empty()) {
        // The common case without branches per cell: an empty cell picks the extra entry after
        // the table, every other the clamped index.
        const uchar empty[4] = {uchar(qRed(kEmptyPixel)), uchar(qGreen(kEmptyPixel)), uchar(qBlue(kEmptyPixel)),
                                uchar(qAlpha(kEmptyPixel))};
        palette.emplace_back();
        std::memcpy(&palette.back(), empty, 4);
        const quint32 emptyIndex = quint32(last + 1);
        // With the cut-off disabled, minus infinity lets every finite value pass, so the loop
        // needs just one comparison. A value equal to the threshold counts as empty, as it does in
        // the slower loop.
        const double cut = below ? threshold : -std::numeric_limits<double>::infinity();
        for (int i = 0; i < geometry.rows; ++i) {
            const int sourceRow = geometry.flipRows ? geometry.rows - 1 - i : i;
            auto* line = reinterpret_cast<quint32*>(image.scanLine(i));
            const float* source = lattice + qsizetype(sourceRow) * geometry.columns;
            const qsizetype step = geometry.flipColumns ? -1 : 1;
            // For flipped columns the pointer starts at the row's last value and the step walks
            // back: with 4 columns, j = 1 reads source column 2.
            if (geometry.flipColumns)
                source += geometry.columns - 1;
            for (int j = 0; j < geometry.columns; ++j) {
                const double v = double(source[j * step]);
                const bool shown = std::isfinite(v) && v > cut;
                line[j] = palette[shown ? colourIndex(v) : emptyIndex];
            }
        }
        return image;
    }
    // The loop below skips empty cells, so the transparent background has to be in place first.
    image.fill(QColor::fromRgba(kEmptyPixel));
    for (int i = 0; i < geometry.rows; ++i) {
        const int sourceRow = geometry.flipRows ? geometry.rows - 1 - i : i;
        auto* line = reinterpret_cast<quint32*>(image.scanLine(i));
        const qsizetype rowStart = qsizetype(sourceRow) * geometry.columns;
        for (int j = 0; j < geometry.columns; ++j) {
            const int sourceColumn = geometry.flipColumns ? geometry.columns - 1 - j : j;
            const double v = lattice ? double(lattice[rowStart + sourceColumn]) : cells.at(rowStart + sourceColumn).value;
            if (!std::isfinite(v) || (below && v <= threshold))
                continue;
            if (!nulls.empty() && std::find(nulls.begin(), nulls.end(), v) != nulls.end())
                continue;
            line[j] = palette[colourIndex(v)];
        }
    }
    return image;
}

// The picture must still be in source order and have the raster's exact size. When false is
// returned, out is left as it was.
bool orientShadedExportImage(const QImage& shaded, const GridExportGeometry& geometry, QImage* out)
{
    if (shaded.isNull() || shaded.width() != geometry.columns || shaded.height() != geometry.rows)
        return false;
    const QImage source = shaded.convertToFormat(QImage::Format_RGBA8888);
    *out = source.mirrored(geometry.flipColumns, geometry.flipRows);
    return true;
}

// geoTransform may be null and wkt blank; that part of the reference is then not set. Other
// picture formats are accepted because the input is converted first. warning is filled on success
// only and is empty after a failure.
bool writeRgbaGeoTiff(const QImage& rgba, const std::array<double, 6>* geoTransform, const QByteArray& wkt,
                      const QString& path, QString* warning, QString* error)
{
    if (error)
        error->clear();
    if (warning)
        warning->clear();
    initialiseGridGdal();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    if (!mem)
        return failGeoTiff(error, QStringLiteral("Missing GDAL MEM driver for GeoTIFF export."));
    // This image has to stay alive and unchanged until the dataset is closed, because the bands
    // point straight into its memory.
    const QImage image = rgba.convertToFormat(QImage::Format_RGBA8888);
    const int columns = image.width();
    const int rows = image.height();
    // The four bands are views of the picture's interleaved bytes: nothing is copied before the
    // GeoTIFF is written.
    GDALDatasetH ds = GDALCreate(mem, "", columns, rows, 0, GDT_Byte, nullptr);
    if (!ds)
        return failGeoTiff(error, gdalErrorOr(QStringLiteral("Unable to create GeoTIFF output.")));
    // Closes the dataset on every return. It is declared after image and so destroyed before it,
    // which keeps the dataset from outliving the pixels it points to.
    struct Closer {
        GDALDatasetH ds;
        ~Closer() { GDALClose(ds); }
    } closer{ds};
    if (geoTransform) {
        double gt[6];
        std::copy(geoTransform->begin(), geoTransform->end(), gt);
        GDALSetGeoTransform(ds, gt);
    }
    if (!wkt.trimmed().isEmpty())
        GDALSetProjection(ds, wkt.trimmed().constData());
    const GDALColorInterp interps[4] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    const QByteArray pixelOffset = "PIXELOFFSET=4";
    // The line length is asked of the image and not computed from the width, so any padding at the
    // end of a row is respected.
    const QByteArray lineOffset = "LINEOFFSET=" + QByteArray::number(image.bytesPerLine());
    for (int b = 0; b < 4; ++b) {
        // Band b starts at byte b of the first pixel and advances by 4, so in the first row the
        // alpha of pixel 3 is at byte 15.
        const QByteArray dataPointer =
            "DATAPOINTER=0x" + QByteArray::number(quintptr(image.constBits() + b), 16);
        const char* options[] = {dataPointer.constData(), pixelOffset.constData(), lineOffset.constData(), nullptr};
        if (GDALAddBand(ds, GDT_Byte, const_cast<char**>(options)) != CE_None)
            return failGeoTiff(error, gdalErrorOr(QStringLiteral("Failed to write GeoTIFF image bands.")));
        // GDAL counts bands from 1, hence b + 1.
        GDALRasterBandH band = GDALGetRasterBand(ds, b + 1);
        if (!band)
            return failGeoTiff(error, gdalErrorOr(QStringLiteral("Failed to write GeoTIFF image bands.")));
        GDALSetRasterColorInterpretation(band, interps[b]);
    }
    QString note;
    if (!exportSquareCellGeoTiff(ds, path, &note, error))
        return false;
    if (warning)
        *warning = note;
    return true;
}

// The record is not const because its composite picture is rebuilt before it is written. A record
// without an image raster and a failed rebuild give the same message.
bool writeRgbCompositeGeoTiff(GridRecord& record, const QByteArray& wkt, const QString& path, QString* warning,
                              QString* error)
{
    if (!record.imageRaster || !rebuildRgbCompositeImage(&record))
        return failGeoTiff(error, QStringLiteral("Grid does not have an RGB composite image."));
    return writeRgbaGeoTiff(record.rasterImage, record.hasGeoTransform ? &record.geoTransform : nullptr, wkt, path,
                            warning, error);
}

QByteArray storedGridProjection(const QString& path)
{
    initialiseGridGdal();
    GDALDatasetH ds = openGdalRasterWithFallbackDrivers(QDir::toNativeSeparators(path).toUtf8());
    if (!ds)
        return {};
    // The text from GDALGetProjectionRef belongs to the dataset, so it is copied before the
    // dataset is closed.
    const QByteArray wkt = outputReferenceWkt(QByteArray(GDALGetProjectionRef(ds)));
    GDALClose(ds);
    return wkt;
}

// A file on disk takes precedence over the reference held in the record. If that file cannot be
// opened the result is empty, and referenceWkt is not used in its place.
QByteArray recordReferenceWkt(const GridRecord& record)
{
    if (record.generated || record.path.trimmed().isEmpty() || !QFileInfo(record.path).isFile())
        return record.referenceWkt.trimmed();
    return storedGridProjection(record.path);
}

// Without a code the result is a local system in metres, not tied to a place on Earth. nullopt
// means failure, with the reason in error.
std::optional<QByteArray> exportReferenceWkt(std::optional<int> epsgCode, QString* error)
{
    OGRSpatialReference srs;
    if (epsgCode) {
        if (*epsgCode < 1 || srs.importFromEPSG(*epsgCode) != OGRERR_NONE) {
            failGeoTiff(error, QStringLiteral("Unable to use the selected CRS."));
            return std::nullopt;
        }
    } else {
        srs.SetLocalCS("Local Metres");
        srs.SetLinearUnits(SRS_UL_METER, 1.0);
    }
    char* text = nullptr;
    // exportToWkt hands over a buffer that has to be released with CPLFree on both paths; on
    // success its text is copied first.
    if (srs.exportToWkt(&text) != OGRERR_NONE || !text) {
        CPLFree(text);
        failGeoTiff(error, QStringLiteral("Failed to export CRS WKT."));
        return std::nullopt;
    }
    const QByteArray wkt(text);
    CPLFree(text);
    return wkt;
}

}  // namespace grid
