/*
 * Turns a grid file on disk into a filled GridRecord: values with empty cells marked, ranges,
 * geometry, a small preview, slopes and sidecar data. Control enters at loadGridFile, which
 * chooses between the Geosoft reader and GDAL, then hands three or more bands to the composite
 * path and fewer to the single-band path. The paths fill a local record and move it to the caller
 * at the end, so a failed load leaves the caller's record as it was. Order matters inside them:
 * range first, then the histogram sidecar, then the lattice that takes over the values, then
 * preview, slopes and contours. A separate check reads a grid in blocks of rows to answer whether
 * it has values, without holding it whole.
 */
#include "gridrecord/GridLoad.h"

#include "core/WorkerThreads.h"
#include "gdalenv/GdalDataPaths.h"
#include "grid/GdalFileGuard.h"
#include "grid/GeosoftGrid.h"
#include "gridrecord/ContourSidecar.h"
#include "gridrecord/GridBands.h"
#include "gridrecord/GridComputations.h"
#include "gridrecord/GridFileKind.h"
#include "gridrecord/HistogramSidecar.h"
#include "heatmap/HeatmapBuffers.h"
#include "platform/Allocator.h"
#include "ui/common/TerrainGradientRule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QtEndian>

#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcGridLoad, "tessaron.grid.load")

namespace grid {

namespace {

// A band buffer of n floats, its pages asked for in huge pages before the first touch: a whole
// grid is written once by GDAL and read many times.
void allocateBand(QList<float>& values, qsizetype n, float fill = 0.0f)
{
    // Reserving first keeps the allocation apart from the fill, so the advice below reaches pages
    // that nothing has touched yet; the later fill then stays within the reserved capacity.
    values.reserve(n);
    // A refused reservation is not reported by the list itself.
    if (values.capacity() < n || !values.data())
        throw std::bad_alloc();
    platform::adviseHugePages(values.data(), size_t(n) * sizeof(float));
    values.fill(fill, n);
}

// The same, its values left as they are for a reader that writes every one of them: filling
// 400 MB first costs a pass of its own.
void allocateBandToOverwrite(QList<float>& values, qsizetype n)
{
    // A list of n floats taken as allocated (floats need no construction).
    QList<float> taken(QArrayDataPointer<float>(QTypedArrayData<float>::allocate(n), n));
    if (!taken.constData() || taken.size() != n)
        throw std::bad_alloc();
    platform::adviseHugePages(taken.data(), size_t(n) * sizeof(float));
    values = std::move(taken);
}

constexpr double kGrdNull = -1.0000000331813535e32;  // the single-precision value nearest -1e32
constexpr double kRadiansToDegrees = 57.29577951308232;
// Looked up on the band and on the dataset, as the no-data value may be recorded at either level.
// Repeats are harmless because NullTest drops equal entries.
const char* const kNullKeys[] = {"NODATA", "NoData", "NoDataValue", "nullCellValue", "NullCellValue", "nullcellvalue"};

// Zero, negative, infinite and NaN inputs give the fallback, so cell sizes and divisors taken from
// file data stay usable: a cell width of 0 with fallback 1.0 becomes 1.0.
double positiveOr(double v, double fallback)
{
    return std::isfinite(v) && v > 0 ? v : fallback;
}

// A null error pointer means the caller does not want the text; the failure is still told by the
// return value.
void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

QString outOfMemory(qint64 columns, qint64 rows)
{
    return QStringLiteral("Not enough memory to read %1 \u00d7 %2 cells.").arg(columns).arg(rows);
}

// Closes the dataset on every way out.
struct DatasetCloser {
    GDALDatasetH handle = nullptr;
    ~DatasetCloser() { close(); }
    void close()
    {
        if (handle)
            GDALClose(handle);
        // Cleared so that the destructor does not close a dataset a second time after an explicit
        // close().
        handle = nullptr;
    }
};

// The nulls a value is tested against, with their tolerances worked out once.
struct NullTest {
    std::vector<std::pair<double, double>> entries;  // value, tolerance
    explicit NullTest(const QList<double>& nulls)
    {
        for (double n : nulls) {
            // The same value is often named twice (band and metadata); each cell tries every entry.
            const std::pair<double, double> entry(n, nullTolerance(n));
            // Finiteness is tested first, so a NaN or infinite null is not kept as an entry; such
            // cell values are caught by the callers' own isfinite test before isNull is asked.
            if (std::isfinite(n) && std::find(entries.begin(), entries.end(), entry) == entries.end())
                entries.push_back(entry);
        }
    }
    bool isNull(double v) const
    {
        for (const auto& [n, tolerance] : entries) {
            // A tolerance is used instead of equality because the cell was narrowed to float while
            // the null is a double; a null such as -1.0e32 has no exact float form.
            if (std::abs(v - n) <= tolerance)
                return true;
        }
        return false;
    }
};

// Gathers candidate nulls while the dataset is still open: the band's own no-data value, then
// metadata numbers, then the customary .grd null whether or not the file names it. The list may
// hold repeats; the single-band path also stores it in the record as it stands.
QList<double> bandNullList(GDALDatasetH dataset, GDALRasterBandH band, bool grd)
{
    QList<double> nulls;
    int has = 0;
    const double nodata = GDALGetRasterNoDataValue(band, &has);
    if (has && std::isfinite(nodata))
        nulls.append(nodata);
    for (const char* key : kNullKeys) {
        if (const auto v = readMetadataNumber(band, key))
            nulls.append(*v);
        if (const auto v = readMetadataNumber(dataset, key))
            nulls.append(*v);
    }
    if (grd)
        nulls.append(kGrdNull);
    return nulls;
}

// Replaces every invalid value by NaN and returns the valid range (none when nothing is valid),
// counting the valid values block by block for the raster's valid-cell index on the way. The
// parts of a large raster go side by side.
struct NullPass {
    std::optional<std::pair<double, double>> range;
    QList<qint64> validBefore;  // before each block of heatmap::CellArray::kValidBlock values
    qint64 valid = 0;
};
// Works in place and in parallel without locks: a part owns its stretch of values, its block
// counts and its entry in ranges, and the atomic counter hands a part to one thread. A mask
// shorter than the values, such as an empty one, applies to just the cells it covers.
NullPass invalidateNulls(QList<float>& values, const QByteArray& mask, const NullTest& nulls)
{
    constexpr qsizetype block = heatmap::CellArray::kValidBlock;
    // A whole number of counting blocks, so no block straddles two parts and no count is written
    // by two threads.
    constexpr qsizetype partSize = block * 1024;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const qsizetype n = values.size();
    const qsizetype blocks = (n + block - 1) / block;
    const qsizetype parts = (n + partSize - 1) / partSize;
    NullPass pass;
    pass.validBefore.resize(blocks);  // first each block's own count
    qint64* counts = pass.validBefore.data();
    float* v = values.data();
    const qsizetype maskSize = mask.size();
    const char* m = mask.constData();
    // The start values are neutral for min and max: a part with no valid cell leaves infinity,
    // minus infinity and does not disturb the merged range.
    std::vector<std::pair<float, float>> ranges(std::size_t(parts), {inf, -inf});
    std::atomic<qsizetype> next{0};
    core::runOnWorkerThreads(core::workerThreadsFor(n, 4 * partSize), [&](int) {
        for (qsizetype p = next++; p < parts; p = next++) {
            float lo = inf;
            float hi = -inf;
            const qsizetype end = std::min(n, (p + 1) * partSize);
            for (qsizetype start = p * partSize; start < end; start += block) {
                const qsizetype blockEnd = std::min(end, start + block);
                qint64 valid = 0;
                for (qsizetype i = start; i < blockEnd; ++i) {
                    const float x = v[i];
                    if (!std::isfinite(x) || (i < maskSize && m[i] == 0) || nulls.isNull(x)) {
                        v[i] = nan;
                        continue;
                    }
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                    ++valid;
                }
                counts[start / block] = valid;
            }
            ranges[std::size_t(p)] = {lo, hi};
        }
    });
    // Turns the per-block counts into running totals in place. Counts of 5, 3 and 4 become 0, 5
    // and 8, with 12 left as the total, so an entry tells how many valid values come before its
    // block.
    for (qsizetype b = 0; b < blocks; ++b) {
        const qint64 own = counts[b];
        counts[b] = pass.valid;
        pass.valid += own;
    }
    float lo = inf;
    float hi = -inf;
    for (const auto& [partLo, partHi] : ranges) {
        lo = std::min(lo, partLo);
        hi = std::max(hi, partHi);
    }
    // With no valid value lo is still infinity and hi minus infinity, the test fails and range
    // stays empty; callers take that as a grid with nothing to render.
    if (lo <= hi)
        pass.range = std::pair<double, double>{lo, hi};
    return pass;
}

// Sidecar range, or a new sidecar built from the values (NaN where invalid), into the record.
void applyHistogramSidecar(GridRecord& r, const QString& gridPath, const std::function<HistogramSidecar()>& build,
                           const LoadOptions& options)
{
    const QString sidecarPath = histogramSidecarPath(gridPath);
    if (const auto found = loadHistogramSidecarRange(gridPath)) {
        // A sidecar left from another grid of the same base name would hide this grid's values.
        if (found->maximum < r.dataMin || found->minimum > r.dataMax) {
            appendRecordNote(&r.loadNote, QStringLiteral("Histogram sidecar %1 does not match the grid's values")
                                              .arg(QDir::toNativeSeparators(found->path)));
            return;
        }
        r.histogramSidecarPath = found->path;
        r.autoRange = false;
        r.rangeMin = found->minimum;
        r.rangeMax = found->maximum;
        return;
    }
    if (!options.generateHistogramSidecar || sidecarPath.trimmed().isEmpty())
        return;
    // Whatever is in its place is someone else's and stays; a link (dangling or not) is neither
    // written through nor replaced.
    const QFileInfo existing(sidecarPath);
    if (existing.isSymLink()) {
        appendRecordNote(&r.loadNote, QStringLiteral("Histogram sidecar not written: %1 is a link")
                                          .arg(QDir::toNativeSeparators(sidecarPath)));
        return;
    }
    // Reached also when a file is there but gave no usable range, for instance one that could not
    // be parsed. It is kept, and the record goes on with its automatic range.
    if (existing.exists())
        return;
    const HistogramSidecar histogram = build();
    if (!histogram.valid)
        return;
    QString writeError;
    // The record switches to the histogram's range only after the file was written, so
    // histogramSidecarPath does not point to a file that failed to appear.
    if (writeHistogramSidecar(sidecarPath, histogram, &writeError)) {
        r.histogramSidecarPath = QDir::cleanPath(sidecarPath);
        r.autoRange = false;
        r.rangeMin = histogram.minimum;
        r.rangeMax = histogram.maximum;
    } else if (writeError.trimmed().isEmpty()) {
        appendRecordNote(&r.loadNote, QStringLiteral("Histogram sidecar not written for %1")
                                          .arg(QDir::toNativeSeparators(QFileInfo(sidecarPath).fileName())));
    } else {
        appendRecordNote(&r.loadNote, QStringLiteral("Histogram sidecar not written: %1")
                                          .arg(QDir::toNativeSeparators(writeError.trimmed())));
    }
}

// Call this once the record's geometry is filled, since the contour lines are adjusted against the
// record. Whatever the sidecar reader or the adjustment has to say ends up in the load note; the
// grid loads either way.
void applyContourSidecar(GridRecord& r, const QString& gridPath)
{
    const ContourSidecar sidecar = readContourSidecar(gridPath);
    QString note;
    r.contourStrips = adjustErsContourCoordinates(r, sidecar.lines, &note);
    appendRecordNote(&r.loadNote, sidecar.message);
    appendRecordNote(&r.loadNote, note);
}

// Shading is an extra: without memory for it the grid still loads, unshaded.
void fillGradients(GridRecord& r)
{
    try {
        computeGradientField(r.imageRaster, r.rasterColumns, r.rasterRows, r.rasterCells, &r.gradientsValid,
                             &r.gradientX, &r.gradientY, &r.gradientMask);
    } catch (const std::bad_alloc&) {
        // The flag and the three arrays belong together, so they are reset as a set and a reader
        // does not meet slopes without a matching mask.
        r.gradientsValid = false;
        r.gradientX.clear();
        r.gradientY.clear();
        r.gradientMask.clear();
    }
}

// Reads the grid without GDAL. Called first when the flavour is Geosoft, and as a last resort when
// GDAL could not open a .grd of another flavour. On failure message is set and record is left
// alone, so the caller can still try another route.
bool loadGeosoft(const QString& path, const QString& absolutePath, const QHash<QString, QDateTime>& stamps,
                 GridRecord* record, QString* message, const LoadOptions& options)
{
    GeosoftRaster raster;
    raster.cellSizeX = 1.0;
    raster.cellSizeY = 1.0;
    QString readerError;
    try {
        if (!readGeosoftGrid(absolutePath, &raster, &readerError)) {
            *message = readerError.isEmpty() ? QStringLiteral("Failed to read Geosoft grid") : readerError;
            return false;
        }
    } catch (const std::bad_alloc&) {
        // The size for the message comes from the header words the reader could not serve.
        QFile file(absolutePath);
        // Sixteen bytes are enough to reach the two little-endian 32-bit counts at offsets 8 and
        // 12. A shorter or unopenable file falls back to the general message.
        const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
        *message = head.size() == 16 ? outOfMemory(qFromLittleEndian<qint32>(head.constData() + 8),
                                                   qFromLittleEndian<qint32>(head.constData() + 12))
                                     : QStringLiteral("Failed to read Geosoft grid");
        return false;
    }
    // The product is formed in qsizetype, as two int counts can multiply past the int range. The
    // loops and the lattice below rely on the list holding exactly columns times rows values.
    if (raster.columns <= 0 || raster.rows <= 0 || raster.values.size() != qsizetype(raster.columns) * raster.rows) {
        *message = QStringLiteral("Failed to read Geosoft grid");
        return false;
    }
    const double dx = positiveOr(raster.cellSizeX, 1.0);
    const double dy = positiveOr(raster.cellSizeY, 1.0);
    QList<float> values = std::move(raster.values);
    float* v = values.data();
    float lo = std::numeric_limits<float>::infinity();
    float hi = -lo;
    for (qsizetype i = 0, n = values.size(); i < n; ++i) {
        // Values at or below -1e30 count as empty here, whatever null the file declares. The same
        // cut is stored in the record below as nullBelowThreshold, and the two should stay equal.
        if (!std::isfinite(v[i]) || v[i] <= -1e30f) {
            v[i] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    // When no cell was valid lo is infinity and hi minus infinity, so lo <= hi is false and the
    // grid is refused before a record is built.
    if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) {
        *message = QStringLiteral("Geosoft grid contains no finite data values");
        return false;
    }
    GridRecord r;
    r.path = absolutePath;
    r.fileStamps = stamps;
    const QFileInfo info(absolutePath);
    r.name = info.completeBaseName().isEmpty() ? absolutePath : info.completeBaseName();
    r.loaded = true;
    r.grdFlavor = GrdFlavor::Geosoft;
    r.columns = raster.columns;
    r.rows = raster.rows;
    r.dataMin = lo;
    // A flat grid gets a range one unit wide, so 7..7 becomes 7..8 and later scaling by the span
    // does not divide by zero.
    r.dataMax = boundsCoincide(lo, hi) ? double(lo) + 1.0 : double(hi);
    r.rangeMin = r.dataMin;
    r.rangeMax = r.dataMax;
    r.autoRange = true;
    r.nullValues = {double(raster.noDataValue)};
    r.nullBelowEnabled = true;
    r.nullBelowThreshold = -1e30;
    heatmap::CellLattice lattice;
    // The origin is the centre of the lower left cell, while the lattice starts at the outer
    // corner of the top row and steps down. With originY 100, 3 rows and dy 10 the corner is at
    // 125 and the row centres at 120, 110 and 100.
    lattice.cornerX = raster.originX - 0.5 * dx;
    lattice.cornerY = raster.originY + (raster.rows - 0.5) * dy;
    lattice.columnStepX = dx;
    lattice.columnStepY = 0.0;
    lattice.rowStepX = 0.0;
    lattice.rowStepY = -dy;
    lattice.cellWidth = dx;
    lattice.cellHeight = dy;
    lattice.columns = raster.columns;
    lattice.rows = raster.rows;
    // Has to come before the next statement, which moves the values away: the histogram builder
    // reads them through a reference.
    applyHistogramSidecar(r, path, [&] { return buildSidecarHistogram(values, {}, false, nullptr); }, options);
    r.rasterCells = heatmap::CellArray::fromLattice(lattice, std::move(values));
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = raster.columns;
    r.rasterRows = raster.rows;
    if (options.computeGradients)
        fillGradients(r);
    // Reads rasterCells, the raster size and the data range from the record, so it comes after
    // those are set.
    applyCellPreview(&r);
    appendRecordNote(&r.loadNote, QStringLiteral("Loaded using legacy Geosoft fallback parser"));
    applyContourSidecar(r, path);
    *record = std::move(r);
    return true;
}

// Prefers the description, then the first metadata name that is not blank, then a made-up name
// from the band number, such as Band2. The result is therefore not empty.
QString bandDisplayName(GDALRasterBandH band, int number)
{
    const QString description = QString::fromUtf8(GDALGetDescription(band)).trimmed();
    if (!description.isEmpty())
        return description;
    for (const char* key : {"BANDNAME", "BandName", "NETCDF_VARNAME", "LAYER_NAME"}) {
        const QString item = QString::fromUtf8(GDALGetMetadataItem(band, key, nullptr)).trimmed();
        if (!item.isEmpty())
            return item;
    }
    return QStringLiteral("Band%1").arg(number);
}

// What loadGridFile learnt from the open dataset, handed to either band path. The dataset handle
// is borrowed: DatasetCloser owns it, and after its close() just the remaining fields may be used.
struct OpenRaster {
    GDALDatasetH dataset = nullptr;
    QString absolutePath;
    QString suffix;
    int width = 0;
    int height = 0;
    int bandCount = 0;
    bool hasGeoTransform = false;
    // GDAL's order: corner x, column step x, row step x, corner y, column step y, row step y.
    // Without a stored transform it keeps a unit one, and hasGeoTransform tells the two cases
    // apart.
    std::array<double, 6> gt{};
    bool shear = false;
    double rotationDegrees = 0.0;
};

GridRecord freshRecord(const OpenRaster& o, const QHash<QString, QDateTime>& stamps, GrdFlavor flavor)
{
    GridRecord r;
    r.path = o.absolutePath;
    r.fileStamps = stamps;
    const QFileInfo info(o.absolutePath);
    // A name such as a.b.grd gives a.b. A file called just .grd has an empty base name, and then
    // the whole path serves as the name.
    r.name = info.completeBaseName().isEmpty() ? o.absolutePath : info.completeBaseName();
    r.loaded = true;
    if (o.suffix == QLatin1String("ers"))
        r.grdFlavor = GrdFlavor::ErMapper;
    else if (o.suffix == QLatin1String("grd") || o.suffix == QLatin1String("nc"))
        r.grdFlavor = flavor == GrdFlavor::Undetermined ? GrdFlavor::NetCdf : flavor;
    r.columns = o.width;
    r.rows = o.height;
    r.hasGeoTransform = o.hasGeoTransform;
    r.geoTransform = o.gt;
    r.rotationDegrees = o.rotationDegrees;
    return r;
}

// Builds a composite from three bands. Unlike the single-band path it keeps null cells in
// bandValues as they were read and stores one null value per band beside them; no histogram
// sidecar and no slopes are made. The caller has checked that there are at least three bands.
bool loadMultiband(DatasetCloser& closer, const OpenRaster& o, const QHash<QString, QDateTime>& stamps,
                   GrdFlavor flavor, GridRecord* record, QString* error)
{
    GDALDatasetH ds = o.dataset;
    int chosen[3] = {findBandByColourInterpretation(ds, GCI_RedBand), findBandByColourInterpretation(ds, GCI_GreenBand),
                     findBandByColourInterpretation(ds, GCI_BlueBand)};
    // One missing colour discards the other two as well. A file with red in band 4 and green in
    // band 3 but no blue is shown from bands 1, 2 and 3, not from a mixture.
    if (chosen[0] < 0 || chosen[1] < 0 || chosen[2] < 0) {
        chosen[0] = 1;
        chosen[1] = 2;
        chosen[2] = 3;
    }
    GridRecord r = freshRecord(o, stamps, flavor);
    const bool grd = o.suffix == QLatin1String("grd");
    const qsizetype n = qsizetype(o.width) * o.height;
    // The per-band lists are appended in this order, so index 0 is red, 1 green and 2 blue
    // throughout the record.
    for (int number : chosen) {
        GDALRasterBandH band = GDALGetRasterBand(ds, number);
        QList<float> values;
        bool read = band != nullptr;
        if (read) {
            try {
                allocateBand(values, n);
            } catch (const std::bad_alloc&) {
                setError(error, outOfMemory(o.width, o.height));
                return false;
            }
            read = GDALRasterIO(band, GF_Read, 0, 0, o.width, o.height, values.data(), o.width, o.height, GDT_Float32,
                                0, 0) == CE_None;
        }
        if (!read) {
            setError(error, QStringLiteral("Failed to read multiband raster values"));
            return false;
        }
        const NullTest nulls(bandNullList(ds, band, grd));
        // The range is scanned in row bands on every core; minimum and maximum do not depend on order.
        std::vector<std::pair<double, double>> ranges(size_t(std::max(o.height, 1)), {INFINITY, -INFINITY});
        const float* v = values.constData();
        forRowBands(o.height, o.width, [&](int first, int end) {
            double blo = INFINITY, bhi = -INFINITY;
            for (const float* f = v + qsizetype(first) * o.width, *stop = v + qsizetype(end) * o.width; f < stop; ++f) {
                if (!std::isfinite(*f) || nulls.isNull(*f))
                    continue;
                blo = std::min(blo, double(*f));
                bhi = std::max(bhi, double(*f));
            }
            ranges[size_t(first)] = {blo, bhi};
        });
        double lo = INFINITY, hi = -INFINITY;
        for (const auto& [blo, bhi] : ranges) {
            lo = std::min(lo, blo);
            hi = std::max(hi, bhi);
        }
        // A band with no valid cell gets 0..1 and does not fail the load; the other bands may
        // still have something to show. A flat band is widened by one, as in the single-band path.
        if (!std::isfinite(lo)) {
            lo = 0.0;
            hi = 1.0;
        } else if (boundsCoincide(lo, hi)) {
            hi = lo + 1.0;
        }
        int has = 0;
        const double nodata = GDALGetRasterNoDataValue(band, &has);
        r.bandNames.append(bandDisplayName(band, number));
        r.bandNullValues.append(has && std::isfinite(nodata) ? nodata : kGrdNull);
        r.bandRangeMin.append(lo);
        r.bandRangeMax.append(hi);
        r.bandValues.append(std::move(values));
    }
    r.dataMin = 0.0;
    r.dataMax = 255.0;
    r.rangeMin = 0.0;
    r.rangeMax = 255.0;
    r.autoRange = true;
    r.imageRaster = true;
    r.rgbComposite = true;
    r.rasterBandCount = o.bandCount;
    const RasterExtent e = rasterExtentFromGeoTransform(
        o.width, o.height, o.hasGeoTransform ? std::optional<std::array<double, 6>>(o.gt) : std::nullopt);
    r.imageX0 = e.minX;
    r.imageX1 = e.maxX;
    r.imageY0 = e.minY;
    r.imageY1 = e.maxY;
    // Comes after the three bands' values, nulls and ranges are in the record, since the image is
    // built from the record itself.
    if (!rebuildRgbCompositeImage(&r)) {
        setError(error, QStringLiteral("Unable to build RGB composite from multiband raster"));
        return false;
    }
    if (o.shear)
        appendRecordNote(&r.loadNote, QStringLiteral("Affine shear detected in multiband raster geotransform"));
    closer.close();
    applyContourSidecar(r, o.absolutePath);
    *record = std::move(r);
    return true;
}

// Loads band 1, also for a file with two bands. The stages pass the memory along: GDAL fills
// values, invalidateNulls marks empty cells as NaN, the sidecar and preview read them, and the
// lattice finally takes them over.
bool loadSingleBand(DatasetCloser& closer, const OpenRaster& o, const QHash<QString, QDateTime>& stamps,
                    GrdFlavor flavor, GridRecord* record, QString* error, const LoadOptions& options)
{
    GDALDatasetH ds = o.dataset;
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    const int W = o.width;
    const int H = o.height;
    const qsizetype n = qsizetype(W) * H;
    QList<float> values;
    QByteArray mask;
    try {
        allocateBandToOverwrite(values, n);
        if (GDALRasterIO(band, GF_Read, 0, 0, W, H, values.data(), W, H, GDT_Float32, 0, 0) != CE_None) {
            setError(error, QStringLiteral("Failed to read raster band values"));
            return false;
        }
        // A mask made from the no-data value alone says nothing the null test does not; reading it
        // would read the band a second time.
        const int maskFlags = GDALGetMaskFlags(band);
        GDALRasterBandH maskBand = GDALGetMaskBand(band);
        if (maskBand && !(maskFlags & GMF_ALL_VALID) && maskFlags != GMF_NODATA) {
            mask.resize(n);
            // A mask that cannot be read is dropped, and an empty mask excludes nothing in
            // invalidateNulls. The values alone then decide which cells are valid.
            if (GDALRasterIO(maskBand, GF_Read, 0, 0, W, H, mask.data(), W, H, GDT_Byte, 0, 0) != CE_None)
                mask.clear();
        }
    } catch (const std::bad_alloc&) {
        setError(error, outOfMemory(W, H));
        return false;
    }
    const bool grd = o.suffix == QLatin1String("grd");
    const QList<double> nullList = bandNullList(ds, band, grd);
    // The null list and the mask have been copied out, so the dataset can go now; GDAL's cached
    // blocks are released before the null pass and the preview ask for more memory.
    closer.close();
    NullPass nulls;
    try {
        nulls = invalidateNulls(values, mask, NullTest(nullList));
    } catch (const std::bad_alloc&) {
        setError(error, outOfMemory(W, H));
        return false;
    }
    const std::optional<std::pair<double, double>>& range = nulls.range;
    // Gives the mask's memory back early; its effect is already in the values as NaN.
    mask = QByteArray();
    if (!range || !std::isfinite(range->first) || !std::isfinite(range->second)) {
        setError(error, QStringLiteral("Raster has no finite values to render"));
        return false;
    }
    GridRecord r = freshRecord(o, stamps, flavor);
    r.dataMin = range->first;
    r.dataMax = boundsCoincide(range->first, range->second) ? range->first + 1.0 : range->second;
    r.rangeMin = r.dataMin;
    r.rangeMax = r.dataMax;
    r.autoRange = true;
    r.nullValues = nullList;
    // Runs while values still holds the grid and after dataMin and dataMax are set; both are
    // needed by the sidecar step.
    applyHistogramSidecar(r, o.absolutePath, [&] { return buildSidecarHistogram(values, {}, false, nullptr); },
                          options);

    const std::array<double, 6> unit = {0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
    const auto& g = o.hasGeoTransform ? o.gt : unit;
    heatmap::CellLattice lattice;
    // The steps keep their signs, so a raster stored bottom-up has a positive rowStepY. The cell
    // sizes are lengths and come out positive either way: steps of (3, 4) give 5.
    if (o.hasGeoTransform) {
        lattice.cornerX = g[0];
        lattice.cornerY = g[3];
        lattice.columnStepX = g[1];
        lattice.columnStepY = g[4];
        lattice.rowStepX = g[2];
        lattice.rowStepY = g[5];
        lattice.cellWidth = positiveOr(std::hypot(g[1], g[4]), 1.0);
        lattice.cellHeight = positiveOr(std::hypot(g[2], g[5]), 1.0);
    } else {
        // Pixel space: centres at (c + 0.5, r + 0.5), y growing downwards.
        lattice.rowStepY = 1.0;
    }
    lattice.columns = W;
    lattice.rows = H;
    // Rotation is the direction of the column step, so a raster running from east to west counts
    // as turned by 180 degrees and takes the other branch. One stored bottom-up has no rotation
    // and stays here.
    const bool axisAligned = !o.shear && std::abs(o.rotationDegrees) < 0.001;
    if (axisAligned) {
        try {
            // Shrinks the longer side to 4096 pixels and does not enlarge. A raster of 10000 by
            // 5000 gets scale 0.4096 and a preview of 4096 by 2048; for 100000 by 10 the height
            // rounds to 0 and is raised to 1.
            const double scale = std::min({1.0, 4096.0 / std::max(W, 1), 4096.0 / std::max(H, 1)});
            const int pw = std::clamp(int(std::lround(W * scale)), 1, 4096);
            const int ph = std::clamp(int(std::lround(H * scale)), 1, 4096);
            QImage image(pw, ph, QImage::Format_Grayscale8);
            QImage alpha(pw, ph, QImage::Format_Alpha8);
            image.fill(0);
            alpha.fill(0);
            QList<float> preview;
            allocateBand(preview, qsizetype(pw) * ph, std::numeric_limits<float>::quiet_NaN());
            // The floor keeps the division below defined when the two ends are almost equal.
            const double span = std::max(1e-12, r.dataMax - r.dataMin);
            std::vector<int> sourceColumn(static_cast<size_t>(pw), 0);
            // Picks the cell under the pixel's centre, with no averaging. For 10000 columns on
            // 4096 pixels, pixel 0 falls at 1.22 and takes column 1. Worked out once, as the
            // columns are the same for each preview row.
            for (int px = 0; px < pw; ++px)
                sourceColumn[size_t(px)] = std::clamp(int((px + 0.5) * W / pw), 0, W - 1);
            const float* v = values.constData();
            for (int py = 0; py < ph; ++py) {
                const int sr = std::clamp(int((py + 0.5) * H / ph), 0, H - 1);
                const float* row = v + qsizetype(sr) * W;
                uchar* grey = image.scanLine(py);
                uchar* a = alpha.scanLine(py);
                float* out = preview.data() + qsizetype(py) * pw;
                for (int px = 0; px < pw; ++px) {
                    const float x = row[sourceColumn[size_t(px)]];
                    // An empty cell keeps grey 0 with alpha 0 and NaN in the preview values. The
                    // lowest valid value also has grey 0, so the alpha image is what tells them
                    // apart.
                    if (!std::isfinite(x))
                        continue;
                    const double t = std::clamp((x - r.dataMin) / span, 0.0, 1.0);
                    // Adding 0.5 rounds to the nearest level: for a range of 10..50 the value 30
                    // gives t = 0.5, then 127.5 + 0.5, grey 128.
                    grey[px] = uchar(std::clamp(int(t * 255 + 0.5), 0, 255));
                    a[px] = 255;
                    out[px] = x;
                }
            }
            // Axis-aligned: the bounds follow the pixel size alone, whatever rotation below 0.001 degrees.
            const RasterExtent e = rasterExtentFromGeoTransform(
                W, H,
                o.hasGeoTransform ? std::optional(std::array<double, 6>{g[0], g[1], 0.0, g[3], 0.0, g[5]}) : std::nullopt);
            r.imageX0 = e.minX;
            r.imageX1 = e.maxX;
            r.imageY0 = e.minY;
            r.imageY1 = e.maxY;
            r.previewImage = std::move(image);
            r.previewMask = std::move(alpha);
            r.previewValues = std::move(preview);
            // QImage reports a failed allocation by being null, not by throwing, so the images are
            // tested here.
            r.previewValid = !r.previewImage.isNull() && !r.previewMask.isNull();
            // The block counts go along with the values they were counted from, so the values must
            // not gain or lose a NaN between invalidateNulls and this point. The preview loop
            // above reads through a pointer into values and has to be finished before the move.
            r.rasterCells = heatmap::CellArray::fromLattice(lattice, std::move(values), std::move(nulls.validBefore), nulls.valid);
            r.cells = r.rasterCells.validCells();
        } catch (const std::bad_alloc&) {
            setError(error, outOfMemory(W, H));
            return false;
        }
    } else {
        // rasterCells keeps the grid in file order with its true steps, while cells and the
        // preview below come from the buffers built for the rotation. Slopes are computed from
        // rasterCells, so they do not depend on that rebuilding.
        r.rasterCells = heatmap::CellArray::fromLattice(lattice, std::move(values), std::move(nulls.validBefore), nulls.valid);
        try {
            const heatmap::HeatmapBuffers buffers =
                heatmap::buildHeatmapBuffers(r.rasterCells.validCells(), r.dataMin, r.dataMax, r.rotationDegrees);
            r.cells = heatmap::CellArray(buffers.cells);
            adoptPreview(&r, buffers);
        } catch (const std::bad_alloc&) {
            setError(error, outOfMemory(W, H));
            return false;
        }
    }
    r.rasterColumns = W;
    r.rasterRows = H;
    if (options.computeGradients)
        fillGradients(r);
    if (o.shear)
        appendRecordNote(&r.loadNote, QStringLiteral("Affine shear detected; rendering uses approximate rotation"));
    applyContourSidecar(r, o.absolutePath);
    *record = std::move(r);
    return true;
}

}  // namespace

// Parses in the C locale, so the user's decimal separator has no influence. Missing, unparsable
// and non-finite items give no value: "-9999.0" yields -9999, while a text reading as NaN yields
// nothing.
std::optional<double> readMetadataNumber(GDALMajorObjectH object, const char* key)
{
    if (!object || !key)
        return std::nullopt;
    const char* item = GDALGetMetadataItem(object, key, nullptr);
    if (!item)
        return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(QString::fromUtf8(item).trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<SidecarRange> loadHistogramSidecarRange(const QString& gridPath)
{
    const QString path = histogramSidecarPath(gridPath);
    if (path.trimmed().isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    HistogramSidecar sidecar;
    // The maximum must be strictly larger, so a sidecar with a flat or reversed range counts as
    // having none and cannot become a display range of zero width.
    if (!readHistogramSidecar(path, &sidecar, nullptr) || !std::isfinite(sidecar.minimum)
        || !std::isfinite(sidecar.maximum) || !(sidecar.maximum > sidecar.minimum))
        return std::nullopt;
    return SidecarRange{QDir::cleanPath(path), sidecar.minimum, sidecar.maximum};
}

// Makes a placeholder that knows its name and likely flavour but holds no cells: loaded stays
// false and the range is a stand-by 0..1 until a load fills in real values.
GridRecord initialiseRecordForPath(const QString& path, bool equalize)
{
    GridRecord r;
    const QFileInfo info(path);
    r.path = info.absoluteFilePath();
    r.name = info.completeBaseName().isEmpty() ? r.path : info.completeBaseName();
    r.loaded = false;
    r.equalize = equalize;
    r.visible = false;
    r.generated = false;
    r.autoRange = true;
    r.rangeMin = 0.0;
    r.rangeMax = 1.0;
    const QString suffix = info.suffix().trimmed().toLower();
    if (suffix == QLatin1String("ers")) {
        r.grdFlavor = GrdFlavor::ErMapper;
    } else if (suffix == QLatin1String("grd")) {
        const GrdFlavor detected = detectGrdFlavor(r.path);
        // An undetermined .grd is listed as Geosoft here, whereas freshRecord calls it netCDF once
        // GDAL has opened it. The flavour of a record may thus change on loading.
        r.grdFlavor = detected == GrdFlavor::Undetermined ? GrdFlavor::Geosoft : detected;
    } else if (suffix == QLatin1String("nc")) {
        r.grdFlavor = GrdFlavor::NetCdf;
    }
    return r;
}

// Tries readers in an order set by the flavour. A Geosoft .grd goes to its own reader first and to
// GDAL if that fails; any other .grd goes to GDAL first and to the Geosoft reader if GDAL cannot
// open it. A flavour passed by the caller skips the detection.
bool loadGridFile(const QString& path, GridRecord* record, QString* error, GrdFlavor flavor, const LoadOptions& options)
{
    if (!record) {
        setError(error, QStringLiteral("Internal error"));
        return false;
    }
    const QFileInfo info(path);
    const QString absolutePath = info.absoluteFilePath();
    QHash<QString, QDateTime> stamps;
    // Taken before reading starts, so a file rewritten during the load is left with a stamp older
    // than its new time.
    stamps.insert(absolutePath, info.lastModified());
    const QString suffix = info.suffix().trimmed().toLower();
    const bool grd = suffix == QLatin1String("grd");
    if (grd && flavor == GrdFlavor::Undetermined)
        flavor = detectGrdFlavor(absolutePath);
    QString geosoftMessage;
    if (grd && flavor == GrdFlavor::Geosoft) {
        if (loadGeosoft(path, absolutePath, stamps, record, &geosoftMessage, options))
            return true;
    }
    DatasetCloser closer;
    QString refusal;
    {
        // Tiled rasters decode their blocks on every core when opened with this set; only this
        // thread's open sees it, so other GDAL users keep their own setting.
        const CPLString previous = CPLGetThreadLocalConfigOption("GDAL_NUM_THREADS", "");
        CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", "ALL_CPUS");
        closer.handle = openGdalRasterWithFallbackDrivers(QDir::toNativeSeparators(absolutePath).toUtf8(), &refusal);
        // Restored straight after the open, before any return below, so the setting cannot leak
        // into later work on this thread. Passing null removes the option when there was none. The
        // earlier value was copied to a string because setting the option may free the old text.
        CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", previous.empty() ? nullptr : previous.c_str());
    }
    if (!closer.handle && !refusal.isEmpty()) {
        // The suite's own check refused the header; GDAL was not asked.
        setError(error, refusal);
        return false;
    }
    if (!closer.handle) {
        // Fetched before the Geosoft attempt, so the text belongs to the failed open and not to
        // something that happened afterwards.
        const QString gdalMessage = lastGdalErrorMessage();
        if (grd && flavor != GrdFlavor::Geosoft) {
            if (loadGeosoft(path, absolutePath, stamps, record, &geosoftMessage, options))
                return true;
        }
        // For a .grd the Geosoft reader's message goes to the user and GDAL's goes to the log;
        // other files report GDAL's own message.
        if (grd && !geosoftMessage.trimmed().isEmpty()) {
            if (!gdalMessage.isEmpty())
                qCWarning(lcGridLoad).noquote()
                    << QStringLiteral("Unable to open Geosoft grid: %1. GDAL error: %2").arg(absolutePath, gdalMessage);
            setError(error, geosoftMessage);
        } else {
            setError(error, gdalMessage.isEmpty() ? QStringLiteral("Unable to open raster with GDAL")
                                                  : QStringLiteral("Unable to open raster with GDAL: %1").arg(gdalMessage));
        }
        return false;
    }
    if (char** files = GDALGetFileList(closer.handle)) {
        for (char** f = files; *f; ++f) {
            // Virtual and remote entries have no local modification time, so they get no stamp.
            // Relative names are resolved against the grid's folder, not the working directory,
            // and the grid itself is already in the table.
            const QString entry = QString::fromUtf8(*f);
            if (entry.startsWith(QLatin1String("/vsi")) || entry.contains(QLatin1String("://")))
                continue;
            const QString absolute = QFileInfo(QDir(info.absolutePath()), entry).absoluteFilePath();
            if (!stamps.contains(absolute))
                stamps.insert(absolute, QFileInfo(absolute).lastModified());
        }
        // The list returned by GDALGetFileList belongs to the caller.
        CSLDestroy(files);
    }
    OpenRaster o;
    o.dataset = closer.handle;
    o.absolutePath = absolutePath;
    o.suffix = suffix;
    GDALRasterBandH band = GDALGetRasterBand(closer.handle, 1);
    if (!band) {
        setError(error, QStringLiteral("Raster has no readable bands"));
        return false;
    }
    o.width = GDALGetRasterBandXSize(band);
    o.height = GDALGetRasterBandYSize(band);
    o.bandCount = GDALGetRasterCount(closer.handle);
    if (o.width < 1 || o.height < 1) {
        setError(error, QStringLiteral("Raster dimensions are invalid"));
        return false;
    }
    o.gt = {0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
    o.hasGeoTransform = GDALGetGeoTransform(closer.handle, o.gt.data()) == CE_None;
    const std::array<double, 6> d = o.hasGeoTransform ? o.gt : std::array<double, 6>{0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
    const double dx = positiveOr(std::hypot(d[1], d[4]), 1.0);
    const double dy = positiveOr(std::hypot(d[2], d[5]), 1.0);
    // The dot product of column and row step over their lengths, which is the cosine of the angle
    // between them; a plain rotation gives 0. Steps (10, 0) and (1, -10) give 10 / 100.5, about
    // 0.1, and count as shear. The limit 0.01 is roughly half a degree off a right angle.
    o.shear = std::abs(d[4] * d[5] + d[2] * d[1]) / positiveOr(dx * dy, 1.0) > 0.01;
    o.rotationDegrees = o.hasGeoTransform ? std::atan2(o.gt[4], o.gt[1]) * kRadiansToDegrees : 0.0;
    if (o.bandCount >= 3)
        return loadMultiband(closer, o, stamps, flavor, record, error);
    return loadSingleBand(closer, o, stamps, flavor, record, error, options);
}

// Answers whether the single-band path would find something to render, using the loader's null
// rules and messages but memory for just one block of rows. It may also write the histogram
// sidecar, whose failure does not change the result. Only GDAL is tried here; there is no Geosoft
// fallback.
bool checkSingleBandGridInBlocks(const QString& path, const LoadOptions& options, QString* error)
{
    const QFileInfo info(path);
    const QString absolutePath = info.absoluteFilePath();
    DatasetCloser closer;
    QString refusal;
    closer.handle = openGdalRasterWithFallbackDrivers(QDir::toNativeSeparators(absolutePath).toUtf8(), &refusal);
    if (!closer.handle) {
        const QString gdalMessage = lastGdalErrorMessage();
        if (!refusal.isEmpty()) {
            setError(error, refusal);
            return false;
        }
        setError(error, gdalMessage.isEmpty() ? QStringLiteral("Unable to open raster with GDAL")
                                              : QStringLiteral("Unable to open raster with GDAL: %1").arg(gdalMessage));
        return false;
    }
    GDALRasterBandH band = GDALGetRasterBand(closer.handle, 1);
    if (!band) {
        setError(error, QStringLiteral("Raster has no readable bands"));
        return false;
    }
    const int W = GDALGetRasterBandXSize(band);
    const int H = GDALGetRasterBandYSize(band);
    if (W < 1 || H < 1) {
        setError(error, QStringLiteral("Raster dimensions are invalid"));
        return false;
    }
    const NullTest nulls(bandNullList(closer.handle, band, info.suffix().trimmed().toLower() == QLatin1String("grd")));
    const int maskFlags = GDALGetMaskFlags(band);
    GDALRasterBandH maskBand = GDALGetMaskBand(band);
    // As the loader: a mask that cannot be read counts for nothing.
    bool useMask = maskBand && !(maskFlags & GMF_ALL_VALID) && maskFlags != GMF_NODATA;
    bool maskFailed = false;
    // About 4 MiB of floats per block and at least one row. A width of 1000 gives 4194304 / 4000 +
    // 1 = 1049 rows, limited to H; a width of 2000000 gives a single row.
    const int blockRows = std::max(1, std::min(H, int((4 << 20) / (qint64(W) * 4) + 1)));
    QList<float> block(qsizetype(blockRows) * W);
    QByteArray maskBlock(useMask ? qsizetype(blockRows) * W : 0, '\0');
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Each block of rows with NaN where the loader would have it, then let go of GDAL's copy; a
    // body returning false ends the reading there.
    const auto eachBlock = [&](const std::function<bool(qsizetype first, qsizetype count)>& body) {
        for (int row0 = 0; row0 < H; row0 += blockRows) {
            const int rows = std::min(blockRows, H - row0);
            const qsizetype count = qsizetype(rows) * W;
            if (GDALRasterIO(band, GF_Read, 0, row0, W, rows, block.data(), W, rows, GDT_Float32, 0, 0) != CE_None)
                return false;
            if (useMask
                && GDALRasterIO(maskBand, GF_Read, 0, row0, W, rows, maskBlock.data(), W, rows, GDT_Byte, 0, 0) != CE_None) {
                // Switching the mask off and reporting failure lets the caller start again from
                // row 0, so one pass does not mix masked and unmasked blocks.
                useMask = false;
                maskFailed = true;
                return false;
            }
            float* values = block.data();
            const char* mask = maskBlock.constData();
            for (qsizetype i = 0; i < count; ++i) {
                const float x = values[i];
                if (!std::isfinite(x) || (useMask && mask[i] == 0) || nulls.isNull(x))
                    values[i] = nan;
            }
            // Drops the blocks GDAL cached for this read; otherwise a pass over a large grid would
            // gather the whole of it in the cache.
            GDALFlushRasterCache(band);
            if (useMask)
                GDALFlushRasterCache(maskBand);
            if (!body(qsizetype(row0) * W, count))
                break;
        }
        return true;
    };
    // Whether the grid has a value to show is known at its first one: the values are read whole
    // only for a sidecar, and the write that follows a check reads them anyway.
    bool shown = false;
    const auto findShown = [&](qsizetype, qsizetype count) {
        const float* values = block.constData();
        shown = std::any_of(values, values + count, [](float v) { return std::isfinite(v); });
        return !shown;
    };
    bool read = eachBlock(findShown);
    // The second try happens just when the mask was at fault, and it runs without one. A failure
    // to read the values themselves is final.
    if (!read && maskFailed)
        read = eachBlock(findShown);
    if (!read) {
        setError(error, QStringLiteral("Failed to read raster band values"));
        return false;
    }
    if (!shown) {
        setError(error, QStringLiteral("Raster has no finite values to render"));
        return false;
    }
    // Nothing of the range is kept: a sidecar there already is left as it is.
    GridRecord r;
    // With an unbounded range no sidecar can look foreign to the grid, so the mismatch test in
    // applyHistogramSidecar cannot fire. The record is a throwaway and its range is discarded on
    // return.
    r.dataMin = -std::numeric_limits<double>::infinity();
    r.dataMax = std::numeric_limits<double>::infinity();
    // Builds the histogram in two passes over the file, since the bins cannot be placed until the
    // window is known: the first takes a thin sample to choose the window, the second counts the
    // values into it.
    applyHistogramSidecar(r, absolutePath, [&]() -> HistogramSidecar {
        const qsizetype step = sidecarSampleStep(qsizetype(W) * H);
        QList<double> sample;
        const bool sampled = eachBlock([&](qsizetype first, qsizetype count) {
            // Starts at the first multiple of step inside the block, so the sampled cells are the
            // same as in one run over the whole grid. With first 1000 and step 7 it begins at
            // 1001.
            for (qsizetype p = (first + step - 1) / step * step; p < first + count; p += step) {
                if (std::isfinite(block[p - first]))
                    sample.append(block[p - first]);
            }
            return true;
        });
        const std::optional<std::pair<double, double>> window = sampled ? sidecarRangeOfSample(sample) : std::nullopt;
        if (!window)
            return {};
        QList<qint32> counts(kHistogramBins, 0);
        qint64 binned = 0;
        if (!eachBlock([&](qsizetype, qsizetype count) {
                binned += binSidecarValues(block.constData(), count, window->first, window->second, nullptr, &counts);
                return true;
            })
            || binned == 0)
            return {};
        return makeHistogramSidecar(window->first, window->second, counts, 1);
    }, options);
    return true;
}

namespace {

// Lets ui::cellGradient walk a flat, row-by-row cell list as a grid. The list is borrowed and must
// outlive this object. Only usable() checks bounds, so it has to be asked before at(), position()
// or elevation().
struct ListGrid {
    const QList<heatmap::HeatmapCell>* cells;
    int columns;
    int rows;
    // Widened before multiplying: 50000 rows of 50000 columns reach 2.5e9, past the int range.
    const heatmap::HeatmapCell& at(int r, int c) const { return (*cells)[c + qsizetype(r) * columns]; }
    bool usable(int r, int c) const
    {
        return r >= 0 && r < rows && c >= 0 && c < columns && std::isfinite(at(r, c).value);
    }
    void position(int r, int c, double* x, double* y) const
    {
        *x = at(r, c).x;
        *y = at(r, c).y;
    }
    double elevation(int r, int c) const { return at(r, c).value; }
};

// Writes slopes and mask for usable cells and leaves the other entries as the caller set them, so
// the buffers must come in zeroed. Row bands write separate entries; the shared flag is atomic and
// is touched at most once per band.
template <typename Grid>
bool gradientsOver(const Grid& grid, int columns, int rows, float* gx, float* gy, char* mask)
{
    std::atomic<bool> any = false;
    forRowBands(rows, columns, [&](int first, int end) {
        bool found = false;
        for (int r = first; r < end; ++r) {
            for (int c = 0; c < columns; ++c) {
                if (!grid.usable(r, c))
                    continue;
                const qsizetype i = c + qsizetype(r) * columns;
                mask[i] = 1;
                found = true;
                ui::cellGradient(grid, r, c, gx + i, gy + i);
            }
        }
        if (found)
            any = true;
    });
    return any;
}

}  // namespace

// Results are built in local buffers and moved out at the very end. If memory runs out on the way,
// the exception leaves valid false and the three outputs empty, which fillGradients relies on to
// carry on unshaded.
void computeGradientField(bool imageRaster, int columns, int rows, const heatmap::CellArray& cells, bool* valid,
                          QList<float>* gradientX, QList<float>* gradientY, QByteArray* mask)
{
    if (!valid || !gradientX || !gradientY || !mask)
        return;
    *valid = false;
    gradientX->clear();
    gradientY->clear();
    mask->clear();
    // A slope needs neighbours in both directions, so a single row or column is turned away. A
    // list of valid cells alone is refused as well: there the index r * columns + c would no
    // longer find the cell.
    if (imageRaster || columns <= 1 || rows <= 1 || cells.size() != qsizetype(columns) * rows || cells.isValidOnly())
        return;
    const qsizetype n = cells.size();
    QList<float> gx;
    QList<float> gy;
    allocateBand(gx, n);
    allocateBand(gy, n);
    QByteArray m(n, '\0');
    bool any = false;
    if (cells.isLattice()) {
        // Neighbour steps of a lattice are the same everywhere, so slopes need no positions.
        const heatmap::CellLattice& g = *cells.lattice();
        // The signs of the steps are carried into these two, so the loop can use plain row order
        // whether the rows run up or down on the map.
        const ui::CellStep along = ui::cellStep(QPointF(g.columnStepX, g.columnStepY));
        const ui::CellStep across = ui::cellStep(QPointF(g.rowStepX, g.rowStepY));
        const float* v = cells.latticeValues().constData();
        float* outX = gx.data();
        float* outY = gy.data();
        char* outMask = m.data();
        std::atomic<bool> found = false;
        forRowBands(rows, columns, [&](int first, int end) {
            constexpr float nan = std::numeric_limits<float>::quiet_NaN();
            bool seen = false;
            for (int r = first; r < end; ++r) {
                const qsizetype rowStart = qsizetype(r) * columns;
                const float* row = v + rowStart;
                // North and south here mean the previous and next row in storage. Null pointers
                // mark the grid's edge.
                const float* north = r > 0 ? row - columns : nullptr;
                const float* south = r + 1 < rows ? row + columns : nullptr;
                for (int c = 0; c < columns; ++c) {
                    const float centre = row[c];
                    if (!std::isfinite(centre))
                        continue;
                    seen = true;
                    const qsizetype i = rowStart + c;
                    outMask[i] = 1;
                    // A neighbour beyond the edge is passed as NaN, the same as an empty cell
                    // inside the grid, so slopeAcross has one kind of missing neighbour to deal
                    // with.
                    ui::combineSlopes(ui::slopeAcross(along, c > 0 ? row[c - 1] : nan, centre,
                                                      c + 1 < columns ? row[c + 1] : nan),
                                      ui::slopeAcross(across, north ? north[c] : nan, centre, south ? south[c] : nan),
                                      outX + i, outY + i);
                }
            }
            if (seen)
                found = true;
        });
        any = found;
    } else {
        // Cells without a lattice carry their own positions, so slopes are worked out cell by cell
        // from the list instead of from two fixed steps.
        const QList<heatmap::HeatmapCell> list = cells.toList();
        const ListGrid grid{&list, columns, rows};
        any = gradientsOver(grid, columns, rows, gx.data(), gy.data(), m.data());
    }
    if (!any)
        return;
    *valid = true;
    *gradientX = std::move(gx);
    *gradientY = std::move(gy);
    *mask = std::move(m);
}

// Rebuilds the preview from rasterCells and the data range, which must be set already. On failure
// an earlier preview is removed, so the images and values do not outlive the cells they came from;
// the image bounds keep their old numbers and count just while previewValid is true.
void applyCellPreview(GridRecord* record)
{
    GridRecord& r = *record;
    CellPreview preview;
    r.previewValid = buildCellPreview(r.rasterCells, r.rasterColumns, r.rasterRows, r.dataMin, r.dataMax, &preview);
    if (!r.previewValid) {
        r.previewImage = QImage();
        r.previewMask = QImage();
        r.previewValues.clear();
        return;
    }
    r.imageX0 = preview.x0;
    r.imageX1 = preview.x1;
    r.imageY0 = preview.y0;
    r.imageY1 = preview.y1;
    r.previewImage = std::move(preview.image);
    r.previewMask = std::move(preview.mask);
    r.previewValues = std::move(preview.values);
}

// Takes the preview from buffers built elsewhere. Buffers without bounds or without an image
// change nothing, so the record keeps the preview state it had, unlike applyCellPreview, which
// clears it.
void adoptPreview(GridRecord* record, const heatmap::HeatmapBuffers& buffers)
{
    if (!record || !buffers.hasBounds || buffers.valueImage.isNull())
        return;
    record->previewValid = true;
    record->imageX0 = buffers.x0;
    record->imageX1 = buffers.x1;
    record->imageY0 = buffers.y0;
    record->imageY1 = buffers.y1;
    record->previewImage = buffers.valueImage;
    record->previewMask = buffers.coverageMask;
    record->previewValues = buffers.pixelValues;
}

// The way back from adoptPreview: wraps the record's stored preview as buffers without computing
// it again. The cell list is not filled in, and hasBounds follows previewValid, so a record
// without a preview gives buffers that adoptPreview would ignore.
heatmap::HeatmapBuffers previewBuffers(const GridRecord& record)
{
    heatmap::HeatmapBuffers buffers;
    buffers.valueMin = record.dataMin;
    buffers.valueMax = record.dataMax;
    buffers.rotation = record.rotationDegrees;
    buffers.x0 = record.imageX0;
    buffers.x1 = record.imageX1;
    buffers.y0 = record.imageY0;
    buffers.y1 = record.imageY1;
    buffers.hasBounds = record.previewValid;
    buffers.valueImage = record.previewImage;
    buffers.coverageMask = record.previewMask;
    buffers.pixelValues = record.previewValues;
    return buffers;
}

}  // namespace grid
