/*
 * Cuts a grid down to the cells whose centres lie in a set of polygons and saves the result in the
 * source's format. clipGridByPolygons runs the steps: open the source, find the cell window under
 * the polygons' bounds, fill a temporary GeoTIFF crop through the polygon mask, then save the
 * smaller window that holds kept cells and publish it from a staging folder. Cells travel in
 * blocks through shared ClipBuffers, and the NoData choice made in decideOutputBands is used by
 * each later step. Failures are thrown, while polygons that keep no cell end in a "skipped"
 * status.
 */
#include "grid/PolygonClipGrid.h"

#include "grid/ClipPolygons.h"
#include "grid/GdalFileGuard.h"
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/GeosoftGrid.h"
#include "grid/PublishStagedOutputs.h"
#include "platform/PublishFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace processing::polygonclip {

void GdalDatasetCloser::operator()(void* dataset) const
{
    if (dataset)
        GDALClose(dataset);
}

namespace {
// A block holds at most 128 x 512 = 65536 cells. The buffers in ClipBuffers are sized from these
// two numbers, so loops that use them must step by the same constants.
constexpr int kBlockRows = 128;
constexpr int kBlockColumns = 512;

// GDAL takes file names as UTF-8 by default, on Windows too, so the local 8-bit encoding is not
// used here.
QByteArray nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toUtf8();
}

// Silences GDAL's error output for the life of the object. The handlers form a stack, and popping
// in the destructor keeps it balanced when an exception leaves the scope. GDAL still records the
// last error, so its text can be read afterwards.
struct QuietErrors {
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
};

// Puts a raster from the Geosoft reader into a one-band in-memory dataset, so that the clip can
// treat it like a grid opened by GDAL. The cells are copied, so the raster may go away afterwards.
OwnedGdalDataset nativeGeosoftDataset(const GeosoftRaster& raster)
{
    GDALDriverH mem = GDALGetDriverByName("MEM");
    requireOrThrow(mem != nullptr, QStringLiteral("GDAL MEM driver unavailable."));
    OwnedGdalDataset dataset(GDALCreate(mem, "", raster.columns, raster.rows, 1, GDT_Float32, nullptr));
    requireOrThrow(dataset != nullptr, QStringLiteral("Cannot allocate native grid raster."));
    // The raster's origin is the centre of its lower-left cell, while GDAL wants the outer corner
    // of the top-left one. With originY 100, 3 rows and a cell size of 10 the row centres are 100,
    // 110 and 120, and the top edge is 100 + 2.5 * 10 = 125. The y step is negative because rows
    // run from north to south.
    double transform[6] = {raster.originX - raster.cellSizeX / 2.0, raster.cellSizeX, 0.0,
                           raster.originY + (raster.rows - 0.5) * raster.cellSizeY, 0.0, -raster.cellSizeY};
    requireGdalOk(GDALSetGeoTransform(dataset.get(), transform), QStringLiteral("Setting native grid extent"));
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
    requireGdalOk(GDALSetRasterNoDataValue(band, raster.noDataValue), QStringLiteral("Setting native NoData"));
    requireGdalOk(GDALRasterIO(band, GF_Write, 0, 0, raster.columns, raster.rows,
                               const_cast<float*>(raster.values.constData()), raster.columns, raster.rows,
                               GDT_Float32, 0, 0),
                  QStringLiteral("Loading native grid"));
    return dataset;
}

bool isIntegerType(GDALDataType type)
{
    return GDALDataTypeIsInteger(type) != 0;
}

// One pixel type shared by all output bands, and one NoData value per band; GDAL counts bands from
// 1, so band b is at index b - 1.
struct OutputBands {
    GDALDataType type = GDT_Unknown;
    std::vector<double> noData;
};

// NaN never equals itself, so two NaN values need their own test to count as the same.
bool sameNoData(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Keeps the source's type and NoData where one type and one value can serve all bands, and
// otherwise falls back to Float64. An Int16 grid with NoData -32768 in each band stays as it is; a
// Byte grid without NoData becomes Float64 with NaN.
OutputBands decideOutputBands(GDALDatasetH source)
{
    OutputBands out;
    const int count = GDALGetRasterCount(source);
    const GDALDataType first = GDALGetRasterDataType(GDALGetRasterBand(source, 1));
    out.type = first;
    for (int b = 1; b <= count; ++b) {
        const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(source, b));
        // Cells pass through double buffers later, which would drop the imaginary part and round
        // 64-bit integers beyond 2^53.
        if (GDALDataTypeIsComplex(type) || type == GDT_Int64 || type == GDT_UInt64)
            throwMessage(QStringLiteral("Complex and 64-bit integer grids are not supported for polygon clipping."));
    }
    for (int b = 1; b <= count; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(source, b);
        const GDALDataType type = GDALGetRasterDataType(band);
        int has = 0;
        const double value = GDALGetRasterNoDataValue(band, &has);
        if (has) {
            out.noData.push_back(value);
        } else {
            // Cells outside the polygons need some NoData value even if the source has none. NaN
            // serves for that, but an integer type cannot hold it, so such a band widens the whole
            // output.
            out.noData.push_back(std::numeric_limits<double>::quiet_NaN());
            if (isIntegerType(type))
                out.type = GDT_Float64;
        }
        if (type != first)
            out.type = GDT_Float64;
    }
    const bool allEqual = std::all_of(out.noData.begin(), out.noData.end(),
                                      [&](double v) { return sameNoData(v, out.noData.front()); });
    // A GeoTIFF, the format of the temporary crop, keeps a single NoData value for the whole file.
    // Bands with -9999 and 0 therefore both change to NaN. No old marker is left behind as a
    // value, since copyMaskedRowBand finds invalid cells by the mask band.
    if (!allEqual) {
        out.type = GDT_Float64;
        std::fill(out.noData.begin(), out.noData.end(), std::numeric_limits<double>::quiet_NaN());
    }
    return out;
}

// Copies description, scale, offset, units, colour table and interpretation between bands;
// the names are the step names of the checks, in the order they apply.
struct BandStepNames {
    QString scale, offset, units, colourTable, interpretation;
};

// Copies a property only when the source band has it, so an absent scale or unit is not stored as
// a default. A failed setter throws with the step name given by the caller; only the description
// is set without a check.
void copyBandLook(GDALRasterBandH from, GDALRasterBandH to, const BandStepNames& names, bool tableBeforeInterpretation)
{
    if (const char* description = GDALGetDescription(from); description && *description)
        GDALSetDescription(to, description);
    int hasScale = 0;
    const double scale = GDALGetRasterScale(from, &hasScale);
    if (hasScale)
        requireGdalOk(GDALSetRasterScale(to, scale), names.scale);
    int hasOffset = 0;
    const double offset = GDALGetRasterOffset(from, &hasOffset);
    if (hasOffset)
        requireGdalOk(GDALSetRasterOffset(to, offset), names.offset);
    if (const char* unit = GDALGetRasterUnitType(from); unit && *unit)
        requireGdalOk(GDALSetRasterUnitType(to, unit), names.units);
    auto table = [&] {
        if (GDALColorTableH colours = GDALGetRasterColorTable(from))
            requireGdalOk(GDALSetRasterColorTable(to, colours), names.colourTable);
    };
    auto interpretation = [&] {
        // Setting what the band already reports would only add a metadata side file.
        const GDALColorInterp wanted = GDALGetRasterColorInterpretation(from);
        if (GDALGetRasterColorInterpretation(to) != wanted)
            requireGdalOk(GDALSetRasterColorInterpretation(to, wanted), names.interpretation);
    };
    // The order matters to the comparison in the interpretation step: with the table first it sees
    // the band as the table call left it, otherwise it sees the band before any table is set.
    if (tableBeforeInterpretation) {
        table();
        interpretation();
    } else {
        interpretation();
        table();
    }
}

void reportProgress(const RasterRunHooks& hooks, int pairIndex, int pairCount, double fraction)
{
    if (hooks.progress)
        hooks.progress(pairIndex, pairCount, fraction);
}
}  // namespace

// Tries GDAL first and the Geosoft reader only for a ".grd" file that GDAL could not open.
// `native` becomes true only in that second case and later selects the native writer. The result
// is never null, as failure throws.
OwnedGdalDataset openClipSource(const QString& path, bool* native)
{
    *native = false;
    const QByteArray utf8 = nativePath(path);
    QString refused;
    if (!isOpenableGdalFile(path, &refused))
        throwMessage(QStringLiteral("Cannot open grid %1: %2").arg(path, refused));
    OwnedGdalDataset dataset;
    {
        QuietErrors quiet;
        // Clears older errors, so that the message thrown at the end belongs to this attempt.
        CPLErrorReset();
        dataset.reset(openGdalRasterWithFallbackDrivers(utf8));
        // A netCDF file with several variables can open as a mere container without bands. It is
        // then closed and opened again with its variables presented as bands.
        if (dataset && GDALGetRasterCount(dataset.get()) == 0
            && qstrcmp(GDALGetDriverShortName(GDALGetDatasetDriver(dataset.get())), "netCDF") == 0) {
            dataset.reset();
            const char* const options[] = {"VARIABLES_AS_BANDS=YES", nullptr};
            const char* const netcdf[] = {"netCDF", nullptr};
            dataset.reset(GDALOpenEx(utf8.constData(), GDAL_OF_RASTER, netcdf, options, nullptr));
        }
    }
    if (dataset)
        return dataset;
    QString readerError;
    if (QFileInfo(path).suffix().compare(QLatin1String("grd"), Qt::CaseInsensitive) == 0) {
        GeosoftRaster raster;
        // nativeGeosoftDataset hands GDAL a bare pointer and the two sizes, so a value array that
        // is too short would be read past its end. The product is taken in 64 bits, because 50000
        // x 50000 = 2.5 billion does not fit in 32.
        if (readGeosoftGrid(path, &raster, &readerError) && raster.columns > 0 && raster.rows > 0
            && raster.cellSizeX > 0 && raster.cellSizeY > 0
            && raster.values.size() == qint64(raster.columns) * raster.rows) {
            OwnedGdalDataset memory = nativeGeosoftDataset(raster);
            *native = true;
            return memory;
        }
    }
    // The Geosoft reader's message wins when there is one; otherwise GDAL's last message explains
    // the failure.
    throwMessage(QStringLiteral("Cannot open grid %1: %2")
                     .arg(path, readerError.isEmpty() ? lastGdalMessage() : readerError));
}

// Turns the polygons' bounds into a window of whole cells inside the grid. Rounding goes outwards
// so that no touched cell is lost: columns 2.3 to 7.1 give offset 2 and 8 - 2 = 6 columns. A
// window with 0 columns or rows means no overlap.
CellWindow polygonWindowOnGrid(const PolygonSet& polygons, const std::array<double, 6>& geoTransform,
                               qint32 columns, qint32 rows)
{
    double inverse[6];
    double forward[6];
    std::copy(geoTransform.begin(), geoTransform.end(), forward);
    requireOrThrow(GDALInvGeoTransform(forward, inverse) != 0, QStringLiteral("Grid transform is not invertible."));
    const OGREnvelope& b = polygons.bounds;
    double minColumn = std::numeric_limits<double>::infinity(), maxColumn = -minColumn;
    double minRow = minColumn, maxRow = -minColumn;
    // All four corners are converted, because in a rotated grid any of them may give the lowest or
    // highest column or row. Even in a north-up grid the largest y gives the smallest row.
    for (double x : {b.MinX, b.MaxX}) {
        for (double y : {b.MinY, b.MaxY}) {
            const double column = inverse[0] + x * inverse[1] + y * inverse[2];
            const double row = inverse[3] + x * inverse[4] + y * inverse[5];
            if (!std::isfinite(column) || !std::isfinite(row))
                throwMessage(QStringLiteral("Non-finite polygon/grid bounds."));
            minColumn = std::min(minColumn, column);
            maxColumn = std::max(maxColumn, column);
            minRow = std::min(minRow, row);
            maxRow = std::max(maxRow, row);
        }
    }
    // Clamping before the casts keeps the values within qint32. It also collapses bounds beside
    // the grid: columns 120 to 150 on a grid 100 wide both become 100, which leaves a width of 0.
    minColumn = std::clamp(minColumn, 0.0, double(columns));
    maxColumn = std::clamp(maxColumn, 0.0, double(columns));
    minRow = std::clamp(minRow, 0.0, double(rows));
    maxRow = std::clamp(maxRow, 0.0, double(rows));
    CellWindow window;
    window.columnOffset = qint32(std::floor(minColumn));
    window.rowOffset = qint32(std::floor(minRow));
    window.columns = qint32(std::ceil(maxColumn)) - window.columnOffset;
    window.rows = qint32(std::ceil(maxRow)) - window.rowOffset;
    return window;
}

int createCopyProgress(double done, const char*, void* userData)
{
    const auto* progress = static_cast<const ClipCopyProgress*>(userData);
    if (!progress || !progress->hooks)
        return 1;
    if (progress->hooks->cancelRequested && progress->hooks->cancelRequested())
        return 0;
    reportProgress(*progress->hooks, progress->pairIndex, progress->pairCount, 0.8 + 0.2 * done);
    return 1;
}

namespace {
// The source grid as the clip reads it.
struct ClipSourceGrid {
    OwnedGdalDataset data;
    // Borrowed from `data` and valid only as long as that dataset is open; clipGridByPolygons
    // closes it before publishing.
    GDALDatasetH handle = nullptr;
    bool native = false;
    int bandCount = 0;
    std::array<double, 6> gt{};
    QByteArray projection;
};

// The part of the crop that holds kept cells.
struct KeptWindow {
    // Cell indices within the crop, both ends included. The reversed start values let the first
    // row with a kept cell set all four limits through plain min and max.
    qint32 minColumn = std::numeric_limits<qint32>::max(), maxColumn = -1;
    qint32 minRow = std::numeric_limits<qint32>::max(), maxRow = -1;
    qint32 columns = 0;
    qint32 rows = 0;
    std::array<double, 6> gt{};
};

// Work space allocated once per clip. bandKeep holds 128 rows at full window width, the other
// three hold one block. valid and values take their size from keep, so keep has to stay declared
// before them.
struct ClipBuffers {
    explicit ClipBuffers(int windowColumns)
        : bandKeep(size_t(kBlockRows) * windowColumns), keep(size_t(kBlockRows) * kBlockColumns), valid(keep.size()),
          values(keep.size())
    {}
    std::vector<unsigned char> bandKeep;
    std::vector<unsigned char> keep;
    std::vector<unsigned char> valid;
    std::vector<double> values;
};

// Holds a reference to the hooks, so it must not outlive them.
struct ClipProgress {
    const RasterRunHooks& hooks;
    int pairIndex;
    int pairCount;
};

// Opens the source and refuses it early if it has no bands, no usable transform or a CRS that
// fails the check against the polygons. The grid's size goes into the result here, so a clip that
// is skipped later still reports it.
ClipSourceGrid openSourceGrid(const RasterClipSource& source, const RasterClipPair& pair, const PolygonSet& polygons,
                              RasterClipOutput& result)
{
    ClipSourceGrid grid;
    grid.data = openClipSource(source.inputPath, &grid.native);
    GDALDatasetH src = grid.data.get();
    grid.handle = src;
    result.sourceColumns = GDALGetRasterXSize(src);
    result.sourceRows = GDALGetRasterYSize(src);
    grid.bandCount = GDALGetRasterCount(src);
    requireOrThrow(grid.bandCount > 0, QStringLiteral("Grid has no raster bands: %1").arg(source.inputPath));
    requireGdalOk(GDALGetGeoTransform(src, grid.gt.data()), QStringLiteral("Reading source grid extent"));
    requireOrThrow(std::all_of(grid.gt.begin(), grid.gt.end(), [](double v) { return std::isfinite(v); }),
                   QStringLiteral("Invalid grid transform."));
    // Takes a copy of the text, because the string GDAL returns belongs to the dataset.
    grid.projection = QByteArray(GDALGetProjectionRef(src));
    checkPolygonGridCrs(polygons, pair.polygonPath, grid.projection.constData(), source.inputPath);
    return grid;
}

std::array<double, 6> cropTransform(const std::array<double, 6>& gt, const CellWindow& window)
{
    // Only the origin moves; cell sizes and rotation stay. With a left edge of 1000, cells 25 wide
    // and a column offset of 4, the crop of a north-up grid starts at 1100.
    std::array<double, 6> cropGt = gt;
    cropGt[0] = gt[0] + window.columnOffset * gt[1] + window.rowOffset * gt[2];
    cropGt[3] = gt[3] + window.columnOffset * gt[4] + window.rowOffset * gt[5];
    return cropGt;
}

GDALDriverH geoTiffDriver()
{
    GDALDriverH gtiff = GDALGetDriverByName("GTiff");
    requireOrThrow(gtiff != nullptr, QStringLiteral("GDAL GeoTIFF driver is unavailable."));
    return gtiff;
}

OwnedGdalDataset createCropGrid(GDALDriverH gtiff, const ClipSourceGrid& source, const CellWindow& window,
                                const OutputBands& bands, const std::array<double, 6>& cropGt, const QDir& workDir)
{
    // The crop is a GeoTIFF whatever the source format, since it is written block by block and
    // read back later. IF_SAFER switches to BigTIFF when the file might pass the 4 GB limit of the
    // classic form.
    const char* const cropOptions[] = {"TILED=YES", "BIGTIFF=IF_SAFER", nullptr};
    CPLErrorReset();
    OwnedGdalDataset crop(GDALCreate(gtiff, nativePath(workDir.filePath(QStringLiteral("crop.tif"))).constData(),
                                     window.columns, window.rows, source.bandCount, bands.type,
                                     const_cast<char**>(cropOptions)));
    requireOrThrow(crop != nullptr, QStringLiteral("Cannot create cropped grid: %1").arg(lastGdalMessage()));
    requireGdalOk(GDALSetGeoTransform(crop.get(), const_cast<double*>(cropGt.data())),
                  QStringLiteral("Setting cropped extent"));
    requireGdalOk(GDALSetProjection(crop.get(), source.projection.constData()), QStringLiteral("Setting output CRS"));
    const BandStepNames cropNames{QStringLiteral("Setting band scale"), QStringLiteral("Setting band offset"),
                                  QStringLiteral("Setting band units"), QStringLiteral("Setting colour table"),
                                  QStringLiteral("Setting colour interpretation")};
    for (int b = 1; b <= source.bandCount; ++b) {
        GDALRasterBandH to = GDALGetRasterBand(crop.get(), b);
        requireGdalOk(GDALSetRasterNoDataValue(to, bands.noData[size_t(b - 1)]), QStringLiteral("Setting output NoData"));
        copyBandLook(GDALGetRasterBand(source.handle, b), to, cropNames, false);
    }
    return crop;
}

// Marks which cell centres of one row band lie in a polygon and widens the kept window.
void markRowBand(const PolygonSet& polygons, const std::array<double, 6>& cropGt, const CellWindow& window, int row0,
                 int blockRows, std::vector<unsigned char>& bandKeep, KeptWindow& kept, RasterClipOutput& result)
{
    // Without rotation all centres of a row share one y, so a whole row can be tested in one call
    // from its first centre and the cell width. Other grids take the slower way, one centre at a
    // time through the full transform.
    const bool northUp = cropGt[2] == 0.0 && cropGt[4] == 0.0 && cropGt[1] > 0.0;
    for (int r = 0; r < blockRows; ++r) {
        unsigned char* rowKeep = bandKeep.data() + size_t(r) * window.columns;
        // The half leads to the cell's centre: row 3 of the band that starts at row 128 is tested
        // at 131.5.
        const double rowCentre = row0 + r + 0.5;
        if (northUp) {
            polygons.includesRow(cropGt[3] + rowCentre * cropGt[5], cropGt[0] + 0.5 * cropGt[1], cropGt[1],
                                 window.columns, rowKeep);
        } else {
            for (int c = 0; c < window.columns; ++c) {
                const double columnCentre = c + 0.5;
                rowKeep[c] = polygons.includesPoint(cropGt[0] + columnCentre * cropGt[1] + rowCentre * cropGt[2],
                                                    cropGt[3] + columnCentre * cropGt[4] + rowCentre * cropGt[5])
                    ? 1
                    : 0;
            }
        }
        // The counts go by the polygons alone: a NoData cell within a polygon counts as inside and
        // widens the kept window too. Grid cells beyond the window are in neither count.
        qint64 inside = 0;
        int first = -1, last = -1;
        for (int c = 0; c < window.columns; ++c) {
            if (rowKeep[c]) {
                ++inside;
                if (first < 0)
                    first = c;
                last = c;
            }
        }
        result.insideCells += inside;
        result.outsideCells += window.columns - inside;
        // A row without kept cells must not touch the limits, as its `first` is still -1 and would
        // pull minColumn down to that.
        if (inside > 0) {
            kept.minColumn = std::min(kept.minColumn, first);
            kept.maxColumn = std::max(kept.maxColumn, last);
            kept.minRow = std::min(kept.minRow, row0 + r);
            kept.maxRow = std::max(kept.maxRow, row0 + r);
        }
    }
}

// Copies every band of one row band of the source into the crop, NoData outside the mask.
void copyMaskedRowBand(const ClipSourceGrid& source, GDALDatasetH crop, const CellWindow& window,
                       const OutputBands& bands, int row0, int blockRows, ClipBuffers& buffers,
                       const RasterRunHooks& hooks)
{
    for (int column0 = 0; column0 < window.columns; column0 += kBlockColumns) {
        throwIfCancelled(hooks);
        const int blockColumns = std::min(kBlockColumns, window.columns - column0);
        // Packs the block's part of the mask tightly, so that index i means the same cell in keep,
        // valid and values. In a window 700 wide the second block has 188 columns; its row 1
        // starts at 700 + 512 = 1212 in bandKeep and at 188 in keep.
        for (int r = 0; r < blockRows; ++r)
            std::copy_n(buffers.bandKeep.data() + size_t(r) * window.columns + column0, blockColumns,
                        buffers.keep.data() + size_t(r) * blockColumns);
        const size_t cells = size_t(blockRows) * blockColumns;
        for (int b = 1; b <= source.bandCount; ++b) {
            GDALRasterBandH from = GDALGetRasterBand(source.handle, b);
            // The source is addressed with the window offsets added, whereas the write below uses
            // positions within the crop.
            requireGdalOk(GDALRasterIO(from, GF_Read, window.columnOffset + column0, window.rowOffset + row0,
                                       blockColumns, blockRows, buffers.values.data(), blockColumns, blockRows,
                                       GDT_Float64, 0, 0),
                          QStringLiteral("Reading grid block"));
            // The mask band reads 0 where the source cell is invalid, whether through a NoData
            // value or another kind of mask. Such cells get the output's NoData even where that
            // value differs from the source's.
            requireGdalOk(GDALRasterIO(GDALGetMaskBand(from), GF_Read, window.columnOffset + column0,
                                       window.rowOffset + row0, blockColumns, blockRows, buffers.valid.data(),
                                       blockColumns, blockRows, GDT_Byte, 0, 0),
                          QStringLiteral("Reading source validity mask"));
            const double noData = bands.noData[size_t(b - 1)];
            for (size_t i = 0; i < cells; ++i) {
                if (!buffers.keep[i] || !buffers.valid[i])
                    buffers.values[i] = noData;
            }
            // GDAL converts the doubles to the crop's own type while writing.
            requireGdalOk(GDALRasterIO(GDALGetRasterBand(crop, b), GF_Write, column0, row0, blockColumns, blockRows,
                                       buffers.values.data(), blockColumns, blockRows, GDT_Float64, 0, 0),
                          QStringLiteral("Writing cropped grid block"));
        }
    }
}

// Mask pass: which cell centres lie in a polygon, a row band at a time, then every band of
// the source through that mask.
KeptWindow maskIntoCrop(const ClipSourceGrid& source, GDALDatasetH crop, const PolygonSet& polygons,
                        const CellWindow& window, const OutputBands& bands, const std::array<double, 6>& cropGt,
                        ClipBuffers& buffers, const ClipProgress& progress, RasterClipOutput& result)
{
    KeptWindow kept;
    // Working by bands of 128 rows keeps memory bound to the window's width and not its height.
    // The mask for a band has to be complete before copyMaskedRowBand uses it.
    for (int row0 = 0; row0 < window.rows; row0 += kBlockRows) {
        const int blockRows = std::min(kBlockRows, window.rows - row0);
        markRowBand(polygons, cropGt, window, row0, blockRows, buffers.bandKeep, kept, result);
        copyMaskedRowBand(source, crop, window, bands, row0, blockRows, buffers, progress.hooks);
        // The mask pass takes the first 0.8 of the progress: in a window of 300 rows the first
        // band reports 0.8 * 128 / 300, about 0.34.
        reportProgress(progress.hooks, progress.pairIndex, progress.pairCount,
                       0.8 * double(row0 + blockRows) / window.rows);
    }
    // Both limits are included, hence the + 1: columns 3 to 9 make 7. If no cell was kept, these
    // sizes and the transform are meaningless, so the caller tests insideCells before using them.
    kept.columns = kept.maxColumn - kept.minColumn + 1;
    kept.rows = kept.maxRow - kept.minRow + 1;
    kept.gt = cropGt;
    kept.gt[0] = cropGt[0] + kept.minColumn * cropGt[1] + kept.minRow * cropGt[2];
    kept.gt[3] = cropGt[3] + kept.minColumn * cropGt[4] + kept.minRow * cropGt[5];
    return kept;
}

void writeNativeOutput(const ClipSourceGrid& source, GDALDatasetH crop, const KeptWindow& kept,
                       const OutputBands& bands, const QString& stagedPath)
{
    // GeosoftRaster as filled here carries one origin, two positive cell sizes and a single set of
    // values, so it has no room for rotation or further bands.
    requireOrThrow(source.bandCount == 1 && kept.gt[2] == 0.0 && kept.gt[4] == 0.0 && kept.gt[1] > 0.0
                       && kept.gt[5] < 0.0,
                   QStringLiteral("Native Geosoft output requires a north-up single-band grid."));
    GeosoftRaster raster;
    raster.columns = kept.columns;
    raster.rows = kept.rows;
    raster.cellSizeX = kept.gt[1];
    raster.cellSizeY = -kept.gt[5];
    // The reverse of the conversion in nativeGeosoftDataset, back to the centre of the lower-left
    // cell. With a top edge of 125, 3 rows and cells of 10, originY is 125 - 2.5 * 10 = 100. Both
    // conversions have to change together, or the grid shifts by half a cell.
    raster.originX = kept.gt[0] + raster.cellSizeX / 2.0;
    raster.originY = kept.gt[3] - (kept.rows - 0.5) * raster.cellSizeY;
    raster.noDataValue = float(bands.noData.front());
    // The product is formed in 64 bits before the comparison, as two large 32-bit sizes could
    // overflow. The test comes before the array is allocated.
    requireOrThrow(qint64(kept.columns) * kept.rows <= std::numeric_limits<qint32>::max(),
                   QStringLiteral("Native Geosoft output exceeds the supported cell count."));
    raster.values.resize(qsizetype(kept.columns) * kept.rows);
    requireGdalOk(GDALRasterIO(GDALGetRasterBand(crop, 1), GF_Read, kept.minColumn, kept.minRow, kept.columns,
                               kept.rows, raster.values.data(), kept.columns, kept.rows, GDT_Float32, 0, 0),
                  QStringLiteral("Reading native cropped output"));
    QString error;
    if (!writeGeosoftGrid(stagedPath, raster, &error))
        throwMessage(QStringLiteral("Writing native output: %1").arg(error));
}

// A VRT over the kept window of the crop, the source of the saved output.
OwnedGdalDataset keptWindowVrt(GDALDatasetH crop, const KeptWindow& kept, const QDir& workDir)
{
    // These arrays own the text that translateArgs points to, so they have to live until the
    // options are built.
    const QByteArray srcwin[] = {QByteArray::number(kept.minColumn), QByteArray::number(kept.minRow),
                                 QByteArray::number(kept.columns), QByteArray::number(kept.rows)};
    const char* const translateArgs[] = {"-of", "VRT", "-srcwin", srcwin[0].constData(), srcwin[1].constData(),
                                         srcwin[2].constData(), srcwin[3].constData(), nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(translateArgs), nullptr);
    requireOrThrow(options != nullptr, QStringLiteral("Cannot configure cropped raster window."));
    // The VRT copies no cells but refers to the crop, so the crop must stay open as long as the
    // window is read.
    OwnedGdalDataset windowVrt(GDALTranslate(nativePath(workDir.filePath(QStringLiteral("window.vrt"))).constData(),
                                             crop, options, nullptr));
    // Freed before the result is checked, because the check may throw and would then leak the
    // options.
    GDALTranslateOptionsFree(options);
    requireOrThrow(windowVrt != nullptr, QStringLiteral("Cannot create cropped raster window."));
    return windowVrt;
}

void copyWindowBlocks(GDALDatasetH windowVrt, GDALDatasetH output, int bandCount, const KeptWindow& kept,
                      ClipBuffers& buffers, const ClipProgress& progress)
{
    // Blocks keep the same size limits as in the mask pass, so the values buffer can be used
    // again. Cancelling is looked at once per row band.
    for (int b = 1; b <= bandCount; ++b) {
        GDALRasterBandH from = GDALGetRasterBand(windowVrt, b);
        GDALRasterBandH to = GDALGetRasterBand(output, b);
        for (int row0 = 0; row0 < kept.rows; row0 += kBlockRows) {
            throwIfCancelled(progress.hooks);
            const int blockRows = std::min(kBlockRows, kept.rows - row0);
            for (int column0 = 0; column0 < kept.columns; column0 += kBlockColumns) {
                const int blockColumns = std::min(kBlockColumns, kept.columns - column0);
                requireGdalOk(GDALRasterIO(from, GF_Read, column0, row0, blockColumns, blockRows,
                                           buffers.values.data(), blockColumns, blockRows, GDT_Float64, 0, 0),
                              QStringLiteral("Reading cropped output block"));
                requireGdalOk(GDALRasterIO(to, GF_Write, column0, row0, blockColumns, blockRows,
                                           buffers.values.data(), blockColumns, blockRows, GDT_Float64, 0, 0),
                              QStringLiteral("Saving clipped output block"));
            }
            // Bands share the last 0.2 equally: with two bands, halfway through the second gives
            // 0.8 + 0.2 * 1.5 / 2 = 0.95.
            reportProgress(progress.hooks, progress.pairIndex, progress.pairCount,
                           0.8 + 0.2 * (b - 1 + double(row0 + blockRows) / kept.rows) / bandCount);
        }
    }
}

// Writes the output with the source format's own driver, band looks first, then the cells.
OwnedGdalDataset createSourceFormatOutput(GDALDriverH driver, const ClipSourceGrid& source, GDALDatasetH windowVrt,
                                          const KeptWindow& kept, const OutputBands& bands,
                                          const QString& stagedPath, ClipBuffers& buffers,
                                          const ClipProgress& progress)
{
    // Cleared so that the message below tells why this creation failed, for instance a pixel type
    // the driver does not take.
    CPLErrorReset();
    OwnedGdalDataset output(GDALCreate(driver, nativePath(stagedPath).constData(), kept.columns, kept.rows,
                                       source.bandCount, bands.type, nullptr));
    requireOrThrow(output != nullptr, QStringLiteral("Creating clipped grid: %1").arg(lastGdalMessage()));
    requireGdalOk(GDALSetGeoTransform(output.get(), const_cast<double*>(kept.gt.data())),
                  QStringLiteral("Writing cropped extent"));
    if (!source.projection.isEmpty())
        requireGdalOk(GDALSetProjection(output.get(), source.projection.constData()),
                      QStringLiteral("Writing grid CRS"));
    const BandStepNames outputNames{QStringLiteral("Writing band scale"), QStringLiteral("Writing band offset"),
                                    QStringLiteral("Writing band units"), QStringLiteral("Writing colour table"),
                                    QStringLiteral("Writing band colour interpretation")};
    for (int b = 1; b <= source.bandCount; ++b) {
        GDALRasterBandH from = GDALGetRasterBand(windowVrt, b);
        GDALRasterBandH to = GDALGetRasterBand(output.get(), b);
        requireGdalOk(GDALSetRasterNoDataValue(to, bands.noData[size_t(b - 1)]), QStringLiteral("Writing band NoData"));
        copyBandLook(from, to, outputNames, true);
    }
    copyWindowBlocks(windowVrt, output.get(), source.bandCount, kept, buffers, progress);
    return output;
}

void writeSourceFormatOutput(const RasterClipSource& clipSource, const ClipSourceGrid& source, GDALDatasetH crop,
                             const KeptWindow& kept, const OutputBands& bands, const QString& stagedPath,
                             const QDir& workDir, ClipBuffers& buffers, const ClipProgress& progress)
{
    OwnedGdalDataset windowVrt = keptWindowVrt(crop, kept, workDir);

    GDALDriverH driver = GDALGetDatasetDriver(source.handle);
    // Drivers that can create a file are preferred, because the cells then go through
    // copyWindowBlocks with its own cancel checks. The others can only copy a finished dataset,
    // which the window VRT provides.
    const bool canCreate = driver && GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr);
    const bool canCopy = driver && GDALGetMetadataItem(driver, GDAL_DCAP_CREATECOPY, nullptr);
    requireOrThrow(canCreate || canCopy,
                   QStringLiteral("Source format cannot create clipped copies: %1").arg(clipSource.inputPath));
    OwnedGdalDataset output;
    if (canCreate) {
        output = createSourceFormatOutput(driver, source, windowVrt.get(), kept, bands, stagedPath, buffers,
                                          progress);
    } else {
        ClipCopyProgress copyProgress{&progress.hooks, progress.pairIndex, progress.pairCount};
        CPLErrorReset();
        // FALSE asks for a copy that need not be exact, so the driver may adapt what its format
        // cannot hold. copyProgress is passed by address and has to live through the call.
        output.reset(GDALCreateCopy(driver, nativePath(stagedPath).constData(), windowVrt.get(), FALSE, nullptr,
                                    createCopyProgress, &copyProgress));
    }
    requireOrThrow(output != nullptr, QStringLiteral("Saving clipped grid: %1").arg(lastGdalMessage()));
    QString stampError;
    requireOrThrow(stampGeoTiffSoftwareTag(output.get(), &stampError),
                   QStringLiteral("Writing GeoTIFF software metadata: %1").arg(stampError));
    // Writes may wait in GDAL's cache, so a full disk can show up as late as here. The flush is
    // judged by the last error, which is why older errors are cleared just before it.
    CPLErrorReset();
    GDALFlushCache(output.get());
    requireOrThrow(CPLGetLastErrorType() < CE_Failure,
                   QStringLiteral("Flushing output raster: %1").arg(lastGdalMessage()));
    // Closing finishes the file on disk, and that has to happen before the caller publishes it.
    // The VRT goes next, while the crop it refers to is still open.
    output.reset();
    windowVrt.reset();
}
}  // namespace

// Runs one clip from opening to publishing. A skipped pair returns normally with its reason in
// `status`; errors and cancelling leave by exception. The target path is handed on only after the
// staged output is complete.
RasterClipOutput clipGridByPolygons(const RasterClipSource& source, const RasterClipPair& pair,
                                    const PolygonSet& polygons, const RasterRunHooks& hooks, int pairIndex,
                                    int pairCount, QStringList* writtenFiles)
{
    RasterClipOutput result;
    result.input = source.inputPath;
    result.polygon = pair.polygonPath;
    result.output = pair.outputPath;
    const RasterStageNotifier notifier{hooks, pairIndex, pairCount, source.inputPath, pair.polygonPath};
    const ClipProgress progress{hooks, pairIndex, pairCount};

    notifier.notify(RasterRunStage::OpeningGrid);
    ClipSourceGrid grid = openSourceGrid(source, pair, polygons, result);
    const CellWindow window = polygonWindowOnGrid(polygons, grid.gt, result.sourceColumns, result.sourceRows);
    // Returns before any folder is made, so a pair without overlap leaves nothing on disk.
    if (window.columns < 1 || window.rows < 1) {
        result.status = QStringLiteral("skipped: no overlap");
        return result;
    }

    const QFileInfo outputInfo(pair.outputPath);
    const QString outputFolder = outputInfo.absolutePath();
    requireOrThrow(QDir().mkpath(outputFolder), QStringLiteral("Cannot create output folder."));
    // Working inside the output folder puts the temporary files on the same volume as the target.
    platform::StagingFolder work(outputFolder, QStringLiteral(".polygon-clip-"));
    requireOrThrow(work.isValid() && platform::markStagingFolder(work.path()),
                   QStringLiteral("Cannot create temporary output directory."));
    const QDir workDir(work.path());
    requireOrThrow(platform::makeStagingSubfolder(work.path(), QStringLiteral("publish")),
                   QStringLiteral("Cannot create staging folder."));
    // Only this subfolder is handed to publishStagedOutputs, which keeps crop.tif and window.vrt
    // in its parent apart from the output.
    const QDir staging(workDir.filePath(QStringLiteral("publish")));

    notifier.notify(RasterRunStage::ClippingGrid);
    GDALDriverH gtiff = geoTiffDriver();
    const OutputBands bands = decideOutputBands(grid.handle);
    const std::array<double, 6> cropGt = cropTransform(grid.gt, window);
    OwnedGdalDataset crop = createCropGrid(gtiff, grid, window, bands, cropGt, workDir);
    ClipBuffers buffers(window.columns);
    const KeptWindow kept = maskIntoCrop(grid, crop.get(), polygons, window, bands, cropGt, buffers, progress, result);
    // Polygons can overlap the window and still miss every centre, for instance a sliver running
    // between two columns of centres. The kept window is not usable then, so this test must come
    // before the writers.
    if (result.insideCells == 0) {
        result.status = QStringLiteral("skipped: no cell centres inside polygons");
        return result;
    }

    // The staged file already has its final name, so that side files which a driver names after it
    // match as well.
    const QString stagedPath = staging.filePath(outputInfo.fileName());
    notifier.notify(RasterRunStage::SavingCroppedGrid);
    if (grid.native)
        writeNativeOutput(grid, crop.get(), kept, bands, stagedPath);
    else
        writeSourceFormatOutput(source, grid, crop.get(), kept, bands, stagedPath, workDir, buffers, progress);

    // The last check for cancelling in this function; from here on it goes straight to publishing.
    throwIfCancelled(hooks);
    // Releases the source file first, since Windows generally refuses to replace a file that is
    // still open, which counts if the output path is the input's. grid.handle must not be used
    // after this.
    grid.data.reset();
    notifier.notify(RasterRunStage::PublishingOutput);
    publishStagedOutputs(staging, pair.outputPath, writtenFiles, OutputSides::Grid);
    result.columns = kept.columns;
    result.rows = kept.rows;
    result.status = QStringLiteral("written");
    crop.reset();
    return result;
}

}  // namespace processing::polygonclip
