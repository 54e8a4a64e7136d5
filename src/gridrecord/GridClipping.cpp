/*
 * Cuts grids down to a central percentile range of values or to a set of polygons, and writes the
 * result as a new file. A source is opened through GDAL, its bands are read as floats, band 1
 * decides which cells survive in every band, and the outcome goes as a ClipOutput to
 * writeClipOutput. Geosoft grids take a second route with their own reader and writer: polygon
 * clips go there at once for a Geosoft .grd, and both kinds of clip fall back to it when GDAL
 * cannot open the source. The entry points return false with a text in `error`, and they refuse an
 * output path that is the source before reading anything.
 */
#include "gridrecord/GridClipping.h"

#include "gridrecord/FloatRankSelect.h"
#include "gridrecord/OutputReference.h"

#include "core/Paths.h"
#include "gdalenv/GdalDataPaths.h"
#include "grid/GdalFileGuard.h"
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/GeosoftGrid.h"
#include "grid/GridWriters.h"
#include "grid/PublishStagedOutputs.h"
#include "grid/RasterWriters.h"
#include "gridrecord/GridFileKind.h"
#include "gridrecord/GridUtilities.h"
#include "ui/common/ColourRangeMath.h"
#include "platform/PublishFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace grid {
namespace {

// Stands in for the no-data value when the source gives no usable one. It is a float, so cells set
// to it compare equal to it exactly.
constexpr float kClipDefaultNoData = -1.0e32f;

// Returns false every time, so a caller can store the text and leave in one statement. A null
// `error` just drops the text.
bool clipFail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString clipSuffix(const QString& path)
{
    return QFileInfo(path).suffix().trimmed().toLower();
}

// True means stop: the paths name the same file and the error text is already set, so callers
// return false without adding their own.
bool clipOverwritesSource(const QString& source, const QString& output, QString* error)
{
    if (!core::samePath(source, output))
        return false;
    clipFail(error, QStringLiteral("Output path would overwrite input"));
    return true;
}

// Owns the handle and closes it when the scope ends, which covers the many early returns. It must
// not be copied, since both copies would close the same dataset.
struct ClipDataset {
    GDALDatasetH handle = nullptr;
    ~ClipDataset()
    {
        if (handle)
            GDALClose(handle);
    }
};

// Cells are read over at once, so they are not zero-filled first. A large band is placed on huge
// pages where the system offers them: first touches of a grid's worth of small pages cost more
// than reading the file.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    // Huge pages are 2 MiB, and blocks from 16 MiB up use them; for floats that is 4,194,304 cells
    // or more.
    static constexpr size_t kHugePage = size_t(2) << 20;
    static constexpr size_t kHugeFrom = size_t(16) << 20;
    // Keeps this allocator, rather than the base class's, when a container rebinds it to another
    // element type.
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kHugeFrom)
            return std::allocator<T>::allocate(n);
        // aligned_alloc wants a size that is a multiple of the alignment. 5,000,000 floats are
        // 20,000,000 bytes, which round up to 10 pages or 20,971,520 bytes. The madvise result is
        // ignored because it is only a hint: the memory is usable either way.
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (!p)
            throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    // Must apply the same size test as allocate, because a block from aligned_alloc has to go back
    // through free and a smaller one through std::allocator.
    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) < kHugeFrom)
            std::allocator<T>::deallocate(p, n);
        else
            std::free(p);
    }
    // Default-initialises instead of value-initialising, which for a float writes nothing. This is
    // what leaves vector(n) unfilled, so cells hold indeterminate values until something is read
    // into them.
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
};
using ClipBand = std::vector<float, UninitialisedAllocator<float>>;

// The bands of a source, each as floats the size of band 1.
struct ClipSourceBands {
    // The three vectors below run in parallel: index k holds GDAL band k + 1.
    int width = 0;
    int height = 0;
    std::vector<ClipBand> values;
    // Empty when the band declares no no-data value, which keeps a declared 0 distinct from none.
    // A declared NaN is stored as it is, so users test for finiteness.
    std::vector<std::optional<double>> declaredNoData;
    std::vector<int> colour;
};

// Fills `out` band by band and stops at the first failure, leaving it partly filled, so callers
// must drop it when this returns false. On success there is at least one band, which lets callers
// index band 1 without a check. `readError` is the caller's own wording for a failed read.
bool readClipBands(GDALDatasetH dataset, ClipSourceBands* out, const QString& readError, QString* error)
{
    GDALRasterBandH first = GDALGetRasterCount(dataset) >= 1 ? GDALGetRasterBand(dataset, 1) : nullptr;
    if (!first)
        return clipFail(error, QStringLiteral("Source raster has no readable band."));
    out->width = GDALGetRasterBandXSize(first);
    out->height = GDALGetRasterBandYSize(first);
    const int count = std::max(1, GDALGetRasterCount(dataset));
    // Widened before multiplying, since width times height can pass the range of int.
    const size_t cells = size_t(out->width) * size_t(out->height);
    for (int k = 1; k <= count; ++k) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, k);
        if (!band)
            return clipFail(error, QStringLiteral("Source raster has unreadable bands."));
        ClipBand values(cells);
        // Read a few megabytes of rows at a time, dropping the driver's cached blocks after each,
        // so the block cache never holds a second copy of the band.
        const int chunkRows = std::max(1, int((qint64(4) << 20) / (qint64(out->width) * 4)));
        for (int row0 = 0; row0 < out->height; row0 += chunkRows) {
            const int rows = std::min(chunkRows, out->height - row0);
            if (GDALRasterIO(band, GF_Read, 0, row0, out->width, rows, values.data() + size_t(row0) * out->width,
                             out->width, rows, GDT_Float32, 0, 0)
                != CE_None)
                return clipFail(error, readError);
            GDALFlushRasterCache(band);
        }
        int has = 0;
        const double noData = GDALGetRasterNoDataValue(band, &has);
        out->declaredNoData.push_back(has ? std::optional<double>(noData) : std::nullopt);
        out->colour.push_back(int(GDALGetRasterColorInterpretation(band)));
        out->values.push_back(std::move(values));
    }
    return true;
}

// A driver that can write our output: the source's own, else the one of the output suffix. A
// driver that only reads (AIG) yields to the suffix's.
GDALDriverH clipWritableDriver(GDALDriverH driver)
{
    if (!driver)
        return nullptr;
    if (GDALGetMetadataItem(driver, GDAL_DCAP_CREATECOPY, nullptr) || GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr))
        return driver;
    return nullptr;
}

// Null when the suffix has no format label, when GDAL has no driver of that name, or when the
// driver cannot write. The GEOSOFT label is turned into GSBG, the driver asked for in its place.
GDALDriverH clipSuffixDriver(const QString& outputPath)
{
    QByteArray name = gridFormatLabel(clipSuffix(outputPath));
    if (name == "GEOSOFT")
        name = "GSBG";
    return name.isEmpty() ? nullptr : clipWritableDriver(GDALGetDriverByName(name.constData()));
}

// What writeClipOutput needs for one file. `noData` and `colour` must have one entry for each
// entry of `bands`.
struct ClipOutput {
    int width = 0;
    int height = 0;
    std::optional<std::array<double, 6>> geoTransform;
    QByteArray projection;
    // Borrowed pointers to width * height cells in row order. The buffers belong to the caller and
    // must stay alive and unmoved until writeClipOutput returns.
    std::vector<const float*> bands;
    std::vector<double> noData;
    std::vector<int> colour;
};

// Written into a staging folder beside the output, then published whole (an ER Mapper grid's
// data file with its header), so a failure leaves an earlier output as it was. A plain GeoTIFF
// is created by its driver and written row block by row block; other outputs are built in memory
// and copied by their driver (AAIGrid and GSAG can only copy), as are GeoTIFFs whose bands carry
// colour roles that only a copy turns into the file's photometric tags.
bool writeClipOutput(GDALDriverH driver, const QString& outputPath, const ClipOutput& output, QString* error)
{
    const QString failedWrite = QStringLiteral("Failed writing clipped raster values.");
    const QString createFailed = QStringLiteral("Unable to create clipped grid output.");
    GdalGridWrite write;
    write.columns = output.width;
    write.rows = output.height;
    write.geoTransform = output.geoTransform;
    write.wkt = outputReferenceWkt(output.projection);
    for (size_t k = 0; k < output.bands.size(); ++k) {
        GdalGridBand band;
        band.values = output.bands[k];
        band.noData = output.noData[k];
        band.colourInterpretation = output.colour[k];
        write.bands << band;
    }
    // Only undefined and grey bands count as plain; a single red or alpha band sends a GeoTIFF
    // down the copy route.
    const bool plainBands = std::all_of(output.colour.cbegin(), output.colour.cend(),
                                        [](int c) { return c == GCI_Undefined || c == GCI_GrayIndex; });
    if (QByteArray(GDALGetDriverShortName(driver)) == "GTiff" && plainBands) {
        if (!QFileInfo(QFileInfo(outputPath).absolutePath()).isDir())
            return clipFail(error, createFailed);
        write.outputPath = outputPath;
        write.driver = "GTiff";
        write.stampSoftwareTag = true;
        write.plainGdalMessages = true;
        for (GdalGridBand& band : write.bands)
            band.colourInterpretation = 0;  // the driver's own grey bands
        QString message;
        if (writeGdalGrid(write, &message))
            return true;
        // Two of writeGdalGrid's messages are recognised by their exact text and replaced with
        // this function's wording. Other messages pass through unchanged, so rewording them there
        // changes what the user sees here.
        if (message == QLatin1String("Unable to create output raster."))
            return clipFail(error, createFailed);
        return clipFail(error, message.trimmed().isEmpty() || message == QLatin1String("Failed to write raster values.")
                                   ? failedWrite
                                   : message);
    }
    QString memoryError;
    ClipDataset memory{createMemoryGdalGrid(write, &memoryError)};
    if (!memory.handle)
        return clipFail(error, QStringLiteral("Unable to create clipped grid output."));

    const QFileInfo target(outputPath);
    const QByteArray driverName = GDALGetDriverShortName(driver);
    const bool ers = driverName == "ERS";
    if (ers)
        ensureErMapperDictionary();
    // The ER Mapper header must end in .ers. An output of "out.grd" is therefore staged and
    // published with the header "out.grd.ers", while "out.ERS" keeps its name because the test
    // ignores case.
    const bool ersSuffix = target.suffix().compare(QLatin1String("ers"), Qt::CaseInsensitive) == 0;
    const QString name = ers && !ersSuffix ? target.fileName() + QStringLiteral(".ers") : target.fileName();
    if (!QFileInfo(target.absolutePath()).isDir())
        return clipFail(error, QStringLiteral("Unable to create clipped grid output."));
    platform::StagingFolder staging(target.absolutePath(), QStringLiteral(".tessaron-stage-"));
    if (!staging.isValid() || !platform::markStagingFolder(staging.path()))
        return clipFail(error, QStringLiteral("Unable to create clipped grid output."));
    const QString staged = staging.filePath(name);
    // The FALSE below asks for a non-strict copy, so a driver may approximate what its format
    // cannot hold instead of refusing.
    CPLErrorReset();
    GDALDatasetH copy = GDALCreateCopy(driver, QFile::encodeName(QDir::toNativeSeparators(staged)).constData(),
                                       memory.handle, FALSE, nullptr, nullptr, nullptr);
    if (!copy)
        return clipFail(error, QStringLiteral("Unable to create clipped grid output."));
    // Closing flushes what the driver still holds, so a full disk may show up only here. The error
    // state is cleared first so that the check after the close sees errors of the close alone. The
    // file must be closed before it is stamped and published.
    CPLErrorReset();
    GDALClose(copy);
    if (CPLGetLastErrorType() >= CE_Failure)
        return clipFail(error, failedWrite);
    // GeoTIFFs with colour roles arrive here and not at the direct writer, which is asked for the
    // tag through stampSoftwareTag. The tag goes in while the file is still staged, so a failed
    // stamp publishes nothing.
    if (driverName == "GTiff") {
        QString stampError;
        if (!stampGeoTiffSoftwareTagOnFile(staged, &stampError))
            return clipFail(error, stampError.trimmed().isEmpty() ? failedWrite : stampError);
    }
    QString message;
    if (!processing::polygonclip::publishStagedOutputs(QDir(staging.path()), target.absolutePath() + QLatin1Char('/') + name,
                                                       nullptr, &message, processing::polygonclip::OutputSides::Grid))
        return clipFail(error, message.trimmed().isEmpty() ? failedWrite : message);
    return true;
}

// A clip source opened so that an uncompressed GeoTIFF is read straight from the file into the
// caller's buffer, not through the block cache (the option is read when the file opens).
GDALDatasetH openClipSource(const QString& sourcePath)
{
    // Copied into a QByteArray because the pointer GDAL returns may not outlive the change of the
    // option. The separate flag tells an option that was unset, restored with null, from one set
    // to an empty text.
    const QByteArray earlier = CPLGetThreadLocalConfigOption("GTIFF_DIRECT_IO", nullptr);
    const bool hadEarlier = CPLGetThreadLocalConfigOption("GTIFF_DIRECT_IO", nullptr) != nullptr;
    CPLSetThreadLocalConfigOption("GTIFF_DIRECT_IO", "YES");
    GDALDatasetH dataset = openGdalRasterWithFallbackDrivers(QDir::toNativeSeparators(sourcePath).toUtf8());
    CPLSetThreadLocalConfigOption("GTIFF_DIRECT_IO", hadEarlier ? earlier.constData() : nullptr);
    return dataset;
}

// Empty when the dataset has no geotransform, so that callers can tell this from the default
// values GDAL would leave in the array.
std::optional<std::array<double, 6>> clipGeoTransform(GDALDatasetH dataset)
{
    std::array<double, 6> gt{};
    if (GDALGetGeoTransform(dataset, gt.data()) != CE_None)
        return std::nullopt;
    return gt;
}

// Reads with the C locale, so "-9999.5" means the same under a user locale with decimal commas.
// Missing text, "nan" and "inf" are refused. `value` means something only when this returns true,
// as a failed parse may overwrite it.
bool parseClipNumber(const char* text, double* value)
{
    if (!text)
        return false;
    bool ok = false;
    *value = QLocale::c().toDouble(QString::fromUtf8(text).trimmed(), &ok);
    return ok && std::isfinite(*value);
}

// Valid in the sense of the dummy tests: finite and not within a relative 1e-5 of the dummy.
bool clipValidAgainstDummy(float value, float dummy)
{
    if (!std::isfinite(value))
        return false;
    // With a dummy of 1000, the value 1000.005 differs by 0.005, and 1000 < 500 fails, so it
    // counts as null; 1000.02 gives 1000 < 2000 and is valid. Taking the smaller magnitude makes a
    // dummy of 0 match only 0 itself. With a huge dummy the product may overflow to infinity,
    // which still compares as valid.
    return std::min(std::fabs(value), std::fabs(dummy)) < std::fabs(value - dummy) * 100000.0f;
}

// The loops index `values` by row and column without further checks, so the cell count has to
// match exactly. The product is formed as qsizetype to avoid int overflow.
bool clipRasterUsable(const GeosoftRaster& r)
{
    return r.columns > 0 && r.rows > 0 && r.cellSizeX > 0 && r.cellSizeY > 0
           && r.values.size() == qsizetype(r.columns) * r.rows;
}

// Tests each node against the polygons, tracks the box around the surviving valid nodes, then
// writes that box with the rest set to the dummy. `nullInside` swaps which side of the polygons is
// dropped.
bool clipGeosoftByPolygons(const QString& sourcePath, const QString& outputPath, const ClipPolygons& polygons,
                           bool nullInside, QString* error)
{
    if (error)
        error->clear();
    if (clipOverwritesSource(sourcePath, outputPath, error))
        return false;
    GeosoftRaster source;
    QString readError;
    if (!readGeosoftGrid(sourcePath, &source, &readError))
        return clipFail(error, readError.trimmed().isEmpty() ? QStringLiteral("Unable to open source grid for clipping.")
                                                         : readError);
    if (!clipRasterUsable(source))
        return clipFail(error, QStringLiteral("Source Geosoft grid is invalid."));
    if (clipSuffix(outputPath) != QLatin1String("grd"))
        return clipFail(error, QStringLiteral("Legacy grid clipping fallback supports .grd output only."));
    const float dummy = std::isfinite(source.noDataValue) ? source.noDataValue : kClipDefaultNoData;
    const int columns = source.columns;
    const int rows = source.rows;
    std::vector<unsigned char> keep(size_t(columns) * rows, 0);
    // The box starts inverted, so c1 stays at -1 when no cell survives, which is the test for an
    // empty result below.
    int c0 = columns, c1 = -1, r0 = rows, r1 = -1;
    for (int r = 0; r < rows; ++r) {
        // Row 0 is the top row while originY belongs to the bottom one, so y counts back from the
        // last row. Positions are the nodes themselves, with no half-cell shift.
        const double y = source.originY + double(rows - 1 - r) * source.cellSizeY;
        for (int c = 0; c < columns; ++c) {
            const double x = source.originX + double(c) * source.cellSizeX;
            const bool inside = pointInPolygons(x, y, polygons);
            const size_t i = size_t(r) * columns + c;
            // Clipping (nullInside false) skips cells outside, and nulling (nullInside true) skips
            // cells inside; one comparison serves both.
            if (inside == nullInside || !clipValidAgainstDummy(source.values[qsizetype(i)], dummy))
                continue;
            keep[i] = 1;
            c0 = std::min(c0, c);
            c1 = std::max(c1, c);
            r0 = std::min(r0, r);
            r1 = std::max(r1, r);
        }
    }
    if (c1 < 0)
        return clipFail(error, nullInside ? QStringLiteral("No valid data found outside the selected polygon.")
                                      : QStringLiteral("No valid data found inside the selected polygon."));
    GeosoftRaster output;
    output.cellSizeX = source.cellSizeX;
    output.cellSizeY = source.cellSizeY;
    output.noDataValue = dummy;
    // A source with fewer than four columns or rows keeps its full size, and only its values are
    // masked.
    if (columns < 4 || rows < 4) {
        c0 = 0;
        r0 = 0;
        c1 = columns - 1;
        r1 = rows - 1;
    }
    output.columns = c1 - c0 + 1;
    output.rows = r1 - r0 + 1;
    output.originX = source.originX + double(c0) * source.cellSizeX;
    // The new origin is the y of the last kept row. With 10 rows, r1 = 7, a cell size of 50 and
    // originY 1000, it is 1000 + 2 * 50 = 1100.
    output.originY = source.originY + double(rows - 1 - r1) * source.cellSizeY;
    output.values.resize(qsizetype(output.columns) * output.rows);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const size_t i = size_t(r) * columns + c;
            output.values[qsizetype(r - r0) * output.columns + (c - c0)] = keep[i] ? source.values[qsizetype(i)] : dummy;
        }
    QString writeError;
    if (!writeGeosoftGrid(outputPath, output, &writeError))
        return clipFail(error, writeError.trimmed().isEmpty() ? QStringLiteral("Unable to create clipped grid output.")
                                                          : writeError);
    return true;
}

}  // namespace

// Makes the number fit for a file name: 99.5 becomes "99.500", then "99.5", then "99_5". Zeros are
// stripped only after a decimal point, and stripping stops at that point, so 100 gives "100" and
// not "1". More than three decimals are rounded, so 99.9999 also gives "100".
QString percentToken(double percentage)
{
    QString text = QLocale::c().toString(percentage, 'f', 3);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// Only the last suffix is split off: "survey.v2.grd" at 99.5 gives "survey.v2_clip99_5.grd". A
// name without a suffix gets none.
QString clipOutputFileName(const QString& sourcePath, double percentage)
{
    const QFileInfo info(sourcePath);
    QString name = info.completeBaseName() + QStringLiteral("_clip") + percentToken(percentage);
    if (!info.suffix().trimmed().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    return name;
}

// Finds the central range from band 1's counted cells, blanks the cells outside it in all bands
// and writes a grid of the same size; unlike the polygon clips it does not crop.
bool clipGridToCentralPercentile(const QString& sourcePath, const QString& outputPath, double percentage,
                                 QString* error)
{


    if (error)
        error->clear();
    if (clipOverwritesSource(sourcePath, outputPath, error))
        return false;
    ClipDataset source{openClipSource(sourcePath)};
    if (!source.handle)
        return clipGeosoftGridToCentralPercentile(sourcePath, outputPath, percentage, error);
    ClipSourceBands bands;
    if (!readClipBands(source.handle, &bands, QStringLiteral("Unable to read source raster values."), error))
        return false;

    // Values that count as no-data in band 1: the declared one, then fill values named in metadata.
    QList<double> candidates;
    if (bands.declaredNoData[0] && std::isfinite(*bands.declaredNoData[0]))
        candidates << *bands.declaredNoData[0];
    GDALRasterBandH first = GDALGetRasterBand(source.handle, 1);
    // Both the band's and the dataset's metadata are searched under each key. The same value found
    // twice is harmless, since a cell only has to match one candidate.
    for (const char* key : {"NODATA", "NoData", "NoDataValue", "missing_value", "_FillValue", "null_value"}) {
        double value = 0.0;
        if (parseClipNumber(GDALGetMetadataItem(first, key, nullptr), &value))
            candidates << value;
        if (parseClipNumber(GDALGetMetadataItem(source.handle, key, nullptr), &value))
            candidates << value;
    }
    // The default is tried only when neither the declaration nor the metadata names a finite
    // value.
    if (candidates.isEmpty())
        candidates << double(kClipDefaultNoData);
    // Each candidate with its tolerance, worked out once rather than per cell.
    std::vector<std::pair<double, double>> fills;
    // The tolerance is relative with a floor: -9999 gets about 0.01, and 0 gets 1e-9 where a
    // purely relative one would be 0. For -1e32 it is 1e26, enough to absorb the rounding of that
    // value to float.
    for (double c : std::as_const(candidates))
        fills.emplace_back(c, std::max(std::fabs(c) * 1e-6, 1e-9));
    const auto counted = [&fills](float cell) {
        if (!std::isfinite(cell))
            return false;
        const double v = cell;
        for (const auto& [c, tolerance] : fills)
            if (std::fabs(v - c) <= tolerance)
                return false;
        return true;
    };

    // A reference, not a copy: the blanking loop changes these same cells, and it relies on the
    // cells still being in grid order after the range is computed.
    ClipBand& band1 = bands.values[0];
    const FloatCentralRange range =
        centralPercentileRangeOfFloats(band1.data(), qsizetype(band1.size()), counted, percentage);
    if (range.valid == 0)
        return clipFail(error, QStringLiteral("No valid raster values were found."));
    if (!range.range)
        return clipFail(error, QStringLiteral("Unable to determine percentile clip range."));

    ClipOutput output;
    output.width = bands.width;
    output.height = bands.height;
    output.geoTransform = clipGeoTransform(source.handle);
    output.projection = GDALGetProjectionRef(source.handle);
    for (size_t k = 0; k < bands.values.size(); ++k) {
        // A band's own finite no-data value wins, then band 1's declared value narrowed to float,
        // even if that is NaN, and last the default. These values are both declared in the output
        // and written into blanked cells.
        double noData = double(kClipDefaultNoData);
        if (bands.declaredNoData[k] && std::isfinite(*bands.declaredNoData[k]))
            noData = *bands.declaredNoData[k];
        else if (bands.declaredNoData[0])
            noData = double(float(*bands.declaredNoData[0]));
        output.noData.push_back(noData);
        output.colour.push_back(bands.colour[k]);
    }
    // Blank every band where band 1 lies outside the range; the other bands are blanked first so
    // band 1 still holds the values that decide.
    const size_t cells = band1.size();
    for (size_t i = 0; i < cells; ++i) {
        const float v = band1[i];
        // Both ends of the range are kept. Cells that are already null in band 1 are skipped too,
        // so all bands keep what they held there.
        if (!counted(v) || (double(v) >= range.range->first && double(v) <= range.range->second))
            continue;
        for (size_t k = bands.values.size(); k-- > 0;)
            bands.values[k][i] = float(output.noData[k]);
    }
    // These point into `bands`, which therefore must not be resized or destroyed before the write
    // below ends.
    for (const auto& values : bands.values)
        output.bands.push_back(values.data());

    GDALDriverH driver = clipWritableDriver(GDALGetDatasetDriver(source.handle));
    if (!driver)
        driver = clipSuffixDriver(outputPath);
    if (!driver)
        return clipFail(error, QStringLiteral("Unable to resolve GDAL output driver for clipped grid."));
    return writeClipOutput(driver, outputPath, output, error);
}

// Shared by both polygon operations. It marks the cells on the wanted side, crops to the ones
// valid in band 1 and copies each band into the cropped frame. A Geosoft .grd never reaches GDAL
// here, even if its own route fails.
bool clipGridFileByPolygons(const QString& sourcePath, const QString& outputPath, const ClipPolygons& polygons,
                            bool nullInside, QString* error)
{
    if (error)
        error->clear();
    if (polygons.isEmpty())
        return clipFail(error, QStringLiteral("No polygons available for clipping."));
    if (clipOverwritesSource(sourcePath, outputPath, error))
        return false;
    // Chooses the Geosoft counterpart of the same operation, so either route gives the same side
    // of the polygons.
    const auto fallback = [&](QString* message) {
        return nullInside ? clipGeosoftGridNullInside(sourcePath, outputPath, polygons, message)
                          : clipGeosoftGridToPolygons(sourcePath, outputPath, polygons, message);
    };
    const QString unopened = QStringLiteral("Unable to open source grid for clipping.");
    if (clipSuffix(sourcePath) == QLatin1String("grd") && detectGrdFlavor(sourcePath) == GrdFlavor::Geosoft) {
        QString message;
        if (fallback(&message))
            return true;
        return clipFail(error, message.trimmed().isEmpty() ? unopened : message);
    }
    ClipDataset source{openClipSource(sourcePath)};
    if (!source.handle) {
        QString message;
        if (fallback(&message))
            return true;
        if (message.trimmed().isEmpty())
            return clipFail(error, unopened);
        QString gdal = lastGdalErrorMessage();
        if (gdal.isEmpty())
            gdal = QStringLiteral("Unknown GDAL error");
        // Both routes have failed by now, so both reasons are reported.
        return clipFail(error, QStringLiteral("Unable to open source grid for clipping. GDAL: %1. Legacy: %2").arg(gdal, message));
    }
    ClipSourceBands bands;
    if (!readClipBands(source.handle, &bands, QStringLiteral("Unable to read source raster values for clipping."), error))
        return false;
    const float fill = bands.declaredNoData[0] ? float(*bands.declaredNoData[0]) : kClipDefaultNoData;
    const int width = bands.width;
    const int height = bands.height;
    const auto gt = clipGeoTransform(source.handle);

    // Keep flags per cell and the box of kept valid cells.
    std::vector<unsigned char> keep(size_t(width) * height, 0);
    int c0 = width, c1 = -1, r0 = height, r1 = -1;
    const ClipBand& band1 = bands.values[0];
    // North-up grids test a row at a time; rotated ones cell by cell.
    const bool rows = !gt || ((*gt)[2] == 0.0 && (*gt)[4] == 0.0);
    std::vector<unsigned char> rowInside(rows ? size_t(width) : 0);
    for (int r = 0; r < height; ++r) {
        if (rows)
            pointInPolygonsRow(gt ? (*gt)[3] + (r + 0.5) * (*gt)[5] : r + 0.5, gt ? (*gt)[0] : 0.0,
                               gt ? (*gt)[1] : 1.0, width, polygons, rowInside.data());
        for (int c = 0; c < width; ++c) {
            bool inside = false;
            if (rows) {
                inside = rowInside[size_t(c)] != 0;
            } else {
                // `gt` is set here, because `rows` is true whenever it is missing. The 0.5 offsets
                // give the cell's centre, as a geotransform refers to its corner.
                const double x = (*gt)[0] + (c + 0.5) * (*gt)[1] + (r + 0.5) * (*gt)[2];
                const double y = (*gt)[3] + (c + 0.5) * (*gt)[4] + (r + 0.5) * (*gt)[5];
                inside = pointInPolygons(x, y, polygons);
            }
            if (inside == nullInside)
                continue;
            const size_t i = size_t(r) * width + c;
            // Marked before band 1's validity is checked, so the other bands keep their values
            // where only band 1 is null. Such cells do not widen the box, though, and are lost if
            // they fall outside it.
            keep[i] = 1;
            if (!clipValidAgainstDummy(band1[i], fill))
                continue;
            c0 = std::min(c0, c);
            c1 = std::max(c1, c);
            r0 = std::min(r0, r);
            r1 = std::max(r1, r);
        }
    }
    if (c1 < 0)
        return clipFail(error, nullInside ? QStringLiteral("No valid data found outside the selected polygon.")
                                      : QStringLiteral("No valid data found inside the selected polygon."));
    // Small sources are masked at full size, as in clipGeosoftByPolygons.
    const bool crop = width >= 4 && height >= 4;
    if (!crop) {
        c0 = 0;
        r0 = 0;
        c1 = width - 1;
        r1 = height - 1;
    }
    ClipOutput output;
    output.width = c1 - c0 + 1;
    output.height = r1 - r0 + 1;
    output.projection = GDALGetProjectionRef(source.handle);
    // Moves the corner to the first kept cell and leaves cell size and rotation alone. From a
    // corner of (500000, 4200000) with 30 by -30 cells, c0 = 10 and r0 = 5 give (500300, 4199850).
    if (gt)
        output.geoTransform = std::array<double, 6>{(*gt)[0] + c0 * (*gt)[1] + r0 * (*gt)[2], (*gt)[1], (*gt)[2],
                                                    (*gt)[3] + c0 * (*gt)[4] + r0 * (*gt)[5], (*gt)[4], (*gt)[5]};
    else
        output.geoTransform = std::array<double, 6>{double(c0), 1.0, 0.0, double(r0), 0.0, -1.0};
    // Sized once before the loop, since `output.bands` collects pointers to the inner buffers and
    // these have to last until the write.
    std::vector<std::vector<float>> cropped(bands.values.size());
    for (size_t k = 0; k < bands.values.size(); ++k) {
        const double noData =
            bands.declaredNoData[k] && std::isfinite(*bands.declaredNoData[k]) ? *bands.declaredNoData[k] : double(fill);
        output.noData.push_back(noData);
        output.colour.push_back(bands.colour[k]);
        std::vector<float>& out = cropped[k];
        // Starts as all no-data, so only marked cells need copying and the rest are already blank.
        out.assign(size_t(output.width) * output.height, float(noData));
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const size_t i = size_t(r) * width + c;
                if (keep[i])
                    out[size_t(r - r0) * output.width + (c - c0)] = bands.values[k][i];
            }
        output.bands.push_back(out.data());
    }
    GDALDriverH driver = clipWritableDriver(GDALGetDatasetDriver(source.handle));
    // The fallback differs from the percentile clip's: ERS for an .ers output and GSBG for any
    // other suffix.
    if (!driver)
        driver = clipWritableDriver(GDALGetDriverByName(clipSuffix(outputPath) == QLatin1String("ers") ? "ERS" : "GSBG"));
    if (!driver)
        return clipFail(error, QStringLiteral("Unable to resolve GDAL output driver for clipped grid."));
    return writeClipOutput(driver, outputPath, output, error);
}

bool clipGridToPolygons(const QString& sourcePath, const QString& outputPath, const ClipPolygons& polygons,
                        QString* error)
{
    return clipGridFileByPolygons(sourcePath, outputPath, polygons, false, error);
}

// The result is still cropped, here to the valid cells left outside the polygons, so it can be
// smaller than the source.
bool setGridNullInsidePolygons(const QString& sourcePath, const QString& outputPath, const ClipPolygons& polygons,
                               QString* error)
{
    return clipGridFileByPolygons(sourcePath, outputPath, polygons, true, error);
}

// Repeats the path check because it can also be called directly, not just as a fallback. It works
// in place on the raster it has read, so the grid keeps its size and origin.
bool clipGeosoftGridToCentralPercentile(const QString& sourcePath, const QString& outputPath, double percentage,
                                        QString* error)
{
    if (error)
        error->clear();
    if (clipOverwritesSource(sourcePath, outputPath, error))
        return false;
    GeosoftRaster raster;
    QString readError;
    if (!readGeosoftGrid(sourcePath, &raster, &readError))
        return clipFail(error, readError.trimmed().isEmpty() ? QStringLiteral("Unable to open source grid.") : readError);
    if (!clipRasterUsable(raster))
        return clipFail(error, QStringLiteral("Source Geosoft grid is invalid."));
    const float dummy = std::isfinite(raster.noDataValue) ? raster.noDataValue : kClipDefaultNoData;
    // Values at or below -1e30 count as null whatever the dummy is, so a stray -1e32 cannot drag
    // the lower end of the range down.
    const auto counted = [dummy](float v) { return clipValidAgainstDummy(v, dummy) && v > -1.0e30f; };
    QList<double> valid;
    for (float v : raster.values)
        if (counted(v))
            valid.append(double(v));
    if (valid.isEmpty())
        return clipFail(error, QStringLiteral("No valid raster values were found."));
    // `valid` is given away here and must not be used afterwards.
    const auto range = ui::computeCentralPercentileRange(std::move(valid), percentage);
    if (!range)
        return clipFail(error, QStringLiteral("Unable to determine percentile clip range."));
    // Null cells are left as they are, and values equal to either end of the range survive.
    for (float& v : raster.values)
        if (counted(v) && (double(v) < range->first || double(v) > range->second))
            v = dummy;
    // Other suffixes are also accepted here, through their format label, whereas the Geosoft
    // polygon route writes .grd only. The empty QByteArray passes no projection on.
    const QString suffix = clipSuffix(outputPath);
    if (suffix == QLatin1String("grd")) {
        QString writeError;
        if (!writeGeosoftGrid(outputPath, raster, &writeError))
            return clipFail(error, writeError.trimmed().isEmpty() ? QStringLiteral("Unable to write clipped grid output.")
                                                              : writeError);
        return true;
    }
    const QByteArray driver = gridFormatLabel(suffix);
    if (driver.isEmpty())
        return clipFail(error, QStringLiteral("Unable to resolve output format for clipped grid."));
    return writeLegacyGeosoftRaster(raster, outputPath, driver, QByteArray(), error);
}

bool clipGeosoftGridToPolygons(const QString& sourcePath, const QString& outputPath, const ClipPolygons& polygons,
                               QString* error)
{
    return clipGeosoftByPolygons(sourcePath, outputPath, polygons, false, error);
}

bool clipGeosoftGridNullInside(const QString& sourcePath, const QString& outputPath, const ClipPolygons& polygons,
                               QString* error)
{
    return clipGeosoftByPolygons(sourcePath, outputPath, polygons, true, error);
}

}  // namespace grid
