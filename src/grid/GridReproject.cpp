/*
 * Reprojects a grid file to another coordinate system and writes it in the requested format. The
 * source is opened through GDAL, or read as a Geosoft grid into a memory dataset when GDAL cannot
 * open it. A first virtual warp finds the size and extent GDAL would choose; those are tidied to
 * steady cell sizes and a millimetre corner, and a second virtual warp uses them. Output is then
 * written from that second raster into a staging folder beside the target and published at the
 * end. GDAL failures are reported through its last error message, so that state is reset before
 * the calls it must describe.
 */
#include "grid/GridReproject.h"
#include "gdalenv/GdalDataPaths.h"

#include "core/Paths.h"
#include "grid/ClipPolygons.h"
#include "grid/GdalFileGuard.h"
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/GeosoftGrid.h"
#include "grid/GridGdal.h"
#include "grid/PublishStagedOutputs.h"
#include "grid/RasterWriters.h"
#include "platform/PublishFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "platform/SafeWrite.h"
#include <QTemporaryDir>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

bool failReproject(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool rasterTransformFailure(QString* error)
{
    return failReproject(error, QStringLiteral("Raster transformation failed: %1").arg(gdalMessageText(CPLGetLastErrorMsg())));
}

// Returning FALSE makes GDAL stop. That happens only when a callable is present and answers false;
// a null pointer or an empty function lets the work go on.
int CPL_STDCALL gdalProgressToCallback(double fraction, const char*, void* data)
{
    const auto* progress = static_cast<const std::function<bool(double)>*>(data);
    return progress && *progress && !(*progress)(fraction) ? FALSE : TRUE;
}

struct DatasetClose {
    void operator()(void* dataset) const
    {
        if (dataset)
            GDALClose(dataset);
    }
};
using Dataset = std::unique_ptr<void, DatasetClose>;

// "%.17g": every double written back exactly.
QByteArray exactText(double value)
{
    // The longest text, such as -1.7976931348623157e+308, has 24 characters, so 40 leaves room.
    // 0.1 becomes 0.10000000000000001.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return QByteArray(text);
}

// Owns the argument texts and lends them to GDAL's option parsers as a null-terminated array. The
// pointers hold until the next add() or list(), or until the object goes away.
class Arguments {
public:
    void add(const QByteArray& value) { m_values.push_back(value); }
    char** list()
    {
        // Rebuilt on each call because a copied object would otherwise still hold pointers into
        // the texts of the one it came from. The non-const data() also detaches a shared
        // QByteArray, so each pointer leads to this object's own text.
        m_pointers.clear();
        for (QByteArray& value : m_values)
            m_pointers.push_back(value.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<QByteArray> m_values;
    std::vector<char*> m_pointers;
};

// Warps `source` into a virtual raster; null on failure (GDAL's message is the last error).
Dataset warpToVrt(GDALDatasetH source, const QString& path, Arguments arguments,
                  const std::function<bool(double)>* progress)
{
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(arguments.list(), nullptr);
    if (!options)
        return nullptr;
    GDALWarpAppOptionsSetProgress(options, gdalProgressToCallback, const_cast<std::function<bool(double)>*>(progress));
    GDALDatasetH sources[] = {source};
    int usageError = 0;
    // Drops any older message, so the caller reports the failure of this warp.
    CPLErrorReset();
    // The result computes its pixels from the source when it is read, so the source has to stay
    // usable for as long as the result is.
    Dataset result(GDALWarp(QFile::encodeName(path).constData(), nullptr, 1, sources, options, &usageError));
    GDALWarpAppOptionsFree(options);
    return result;
}

// The source's folder + its complete base name + ".prj", read whole; false with the file's error.
bool readSideProjection(const QString& inputPath, QString* wkt, QString* error)
{
    const QFileInfo input(inputPath);
    QFile prj(input.absolutePath() + QLatin1Char('/') + input.completeBaseName() + QStringLiteral(".prj"));
    // A missing side file is no failure: the text stays empty and the caller turns to the CRS
    // given in the request.
    if (!prj.exists())
        return true;
    if (!prj.open(QIODevice::ReadOnly))
        return failReproject(error, prj.errorString());
    const QByteArray bytes = prj.readAll();
    if (prj.error() != QFileDevice::NoError)
        return failReproject(error, prj.errorString());
    *wkt = QString::fromUtf8(bytes).trimmed();
    return true;
}

// An in-memory copy of a Geosoft grid, the cell centres turned into a north-up lattice.
Dataset memoryDatasetFor(const GeosoftRaster& raster, QString* error, bool* failed)
{
    *failed = true;
    GDALDriverH mem = GDALGetDriverByName("MEM");
    if (!mem) {
        failReproject(error, QStringLiteral("Missing GDAL MEM driver."));
        return nullptr;
    }
    CPLErrorReset();
    Dataset dataset(GDALCreate(mem, "", raster.columns, raster.rows, 1, GDT_Float32, nullptr));
    if (!dataset) {
        rasterTransformFailure(error);
        return nullptr;
    }
    // GDAL wants the outer top-left corner, while the raster holds cell centres. With originX 100,
    // originY 200, 3 rows and 10-unit cells, the left edge is 95 and the top edge is 200 + 2.5 *
    // 10 = 225, half a cell above the top row's centre at 220.
    double gt[6] = {raster.originX - raster.cellSizeX / 2.0, raster.cellSizeX, 0.0,
                    raster.originY + (raster.rows - 0.5) * raster.cellSizeY, 0.0, -raster.cellSizeY};
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
    // Both sides store the top row first, so no flip is needed. The values must hold columns *
    // rows floats, since GDAL reads that many from the pointer.
    if (GDALSetGeoTransform(dataset.get(), gt) != CE_None || GDALSetRasterNoDataValue(band, raster.noDataValue) != CE_None
        || GDALRasterIO(band, GF_Write, 0, 0, raster.columns, raster.rows, const_cast<float*>(raster.values.constData()),
                        raster.columns, raster.rows, GDT_Float32, 0, 0)
               != CE_None) {
        rasterTransformFailure(error);
        return nullptr;
    }
    *failed = false;
    return dataset;
}

// Metres per unit of the reference, for example 0.3048 for the international foot; GDAL answers 1
// when no linear unit is defined.
double linearUnitOf(const OGRSpatialReference& srs)
{
    return srs.GetLinearUnits(nullptr);
}

}  // namespace

// Returns xmin, ymin, xmax, ymax, cell width and cell height in target units, the order in which
// the caller passes them to -te and -tr. `s` and `w` are the geotransforms of the source and of
// GDAL's proposed warp. Sizes and units must be positive, as they are used as divisors.
std::array<double, 6> alignedWarpGeometry(const std::array<double, 6>& s, const std::array<double, 6>& w, int xSize,
                                          int ySize, double sourceUnit, double targetUnit)
{
    // One millimetre in target units: 0.001 for metres, about 0.00328 for feet.
    const double step = 0.001 / targetUnit;
    const double k = sourceUnit / targetUnit;
    // The length of the source's column step, which also holds for a rotated grid, converted to
    // target units.
    double x = k * std::hypot(s[1], s[4]);
    // The source's cell size is kept only if GDAL's proposal is practically the same, which avoids
    // rounding noise. For 1000 columns of 50 m the limit is min(1e-6, 5e-7) = 5e-7: a proposal of
    // 50.0000003 gives 50, while 50.01 is taken as proposed.
    if (std::abs(w[1] - x) > std::min(step / xSize, x * 1e-8))
        x = w[1];
    double y = k * std::hypot(s[2], s[5]);
    // A north-up geotransform has a negative row step, hence the sign change.
    if (std::abs(-w[5] - y) > std::min(step / ySize, y * 1e-8))
        y = -w[5];
    // Only the top-left corner is rounded. The opposite edges follow from the cell counts and
    // sizes, so the extent passed to -te stays a whole number of -tr cells and the grid keeps its
    // xSize by ySize shape.
    const double xmin = std::round(w[0] / step) * step;
    const double ymax = std::round(w[3] / step) * step;
    return {xmin, ymax - ySize * y, xmin + xSize * x, ymax, x, y};
}

// Everything before the publish call is written to the staging folder, so a failure or
// cancellation up to there leaves an existing output as it was. The same progress callback goes to
// both warps and to the translate step, so its fraction can start again from a low value.
bool reprojectGridFile(const GridReprojectRequest& request, QString* error, const std::function<bool(double)>& progress)
{
    if (error)
        error->clear();
    const QFileInfo input(request.inputPath);
    const QFileInfo output(request.outputPath);
    if (request.inputPath.isEmpty() || request.outputPath.isEmpty()
        || core::samePath(input.absoluteFilePath(), output.absoluteFilePath()))
        return failReproject(error, QStringLiteral("The output must be a different file from the input."));
    // Different extensions are not enough: line.grd and line.ers in one folder would share
    // line.prj.
    if (core::samePath(input.absolutePath(), output.absolutePath()) && input.completeBaseName() == output.completeBaseName())
        return failReproject(error, QStringLiteral("Use a different output folder or base name to preserve the source "
                                                   "grid's sidecar files."));
    const QByteArray driverName = request.driverName.isEmpty() ? QByteArray("ERS") : request.driverName;

    initialiseGridGdal();
    // A null source is not yet an error. The CRS is settled first, and the Geosoft reader gets its
    // turn further down.
    Dataset source(openGdalRasterWithFallbackDrivers(QFile::encodeName(QDir::toNativeSeparators(request.inputPath))));
    QString sourceWkt = source ? QString::fromUtf8(GDALGetProjectionRef(source.get())).trimmed() : QString();
    // The order of preference is the reference in the file, then the .prj beside it, then the CRS
    // in the request. This returns early only when a .prj exists but cannot be read.
    if (sourceWkt.isEmpty() && !readSideProjection(request.inputPath, &sourceWkt, error))
        return false;
    if (sourceWkt.isEmpty())
        sourceWkt = request.sourceCrs.trimmed();
    if (sourceWkt.isEmpty())
        return failReproject(error, QStringLiteral("The source grid has no CRS; select its current CRS."));
    {
        // Used just to check the pair before any output work starts; the warp below builds its own
        // transformation from the two CRS texts.
        OgrTransformHolder transformation = emptyOgrTransformHolder();
        QString message;
        if (!checkProjectedCrsPair(&transformation, sourceWkt, request.targetCrs, &message))
            return failReproject(error, message);
    }

    platform::StagingFolder staging(output.absolutePath(), QStringLiteral(".crs-export-"));
    if (!staging.isValid() || !platform::markStagingFolder(staging.path()))
        return failReproject(error, QStringLiteral("Cannot create the export staging folder."));
    // The staged file already bears the final name, so side files named after it match the output
    // too.
    const QString stagedOutput = staging.filePath(output.fileName());

    if (!source) {
        GeosoftRaster raster;
        QString message;
        if (!readGeosoftGrid(request.inputPath, &raster, &message))
            return failReproject(error, message);
        bool failed = false;
        source = memoryDatasetFor(raster, error, &failed);
        if (failed)
            return false;
    }
    // Both names lead to the program's own Geosoft writer instead of a GDAL driver, and that route
    // takes a single band.
    const bool geosoft = driverName == "GSBG" || driverName == "GEOSOFT";
    if (geosoft && GDALGetRasterCount(source.get()) != 1)
        return failReproject(error, QStringLiteral("Geosoft export supports single-band rasters only."));
    std::array<double, 6> s{};
    if (GDALGetGeoTransform(source.get(), s.data()) != CE_None)
        return failReproject(error, QStringLiteral("The source grid has no geotransform."));

    const QByteArray targetCrs = request.targetCrs.toUtf8();
    Arguments warpArguments;
    // Nearest neighbour copies source values unblended, so no-data cells do not bleed into their
    // neighbours. ALLOW_BALLPARK=NO rejects approximate transformations that ignore a datum shift,
    // and an error threshold of 0 has positions transformed exactly instead of interpolated.
    for (const QByteArray& a : {QByteArray("-of"), QByteArray("VRT"), QByteArray("-s_srs"), sourceWkt.toUtf8(),
                                QByteArray("-t_srs"), targetCrs, QByteArray("-r"), QByteArray("near"),
                                QByteArray("-to"), QByteArray("ALLOW_BALLPARK=NO"), QByteArray("-et"), QByteArray("0")})
        warpArguments.add(a);
    QTemporaryDir warpFolder(staging.filePath(QStringLiteral("warp-XXXXXX")));
    if (!warpFolder.isValid())
        return failReproject(error, QStringLiteral("Cannot create warp staging folder."));

    std::array<double, 6> w{};
    int xSize = 0;
    int ySize = 0;
    OGRSpatialReference sourceSrs;
    OGRSpatialReference targetSrs;
    {
        // This probe serves only to learn the geometry and reference GDAL would choose; it is
        // closed at the end of the block.
        Dataset probe = warpToVrt(source.get(), warpFolder.filePath(QStringLiteral("warped.vrt")), warpArguments, &progress);
        if (!probe || GDALGetGeoTransform(probe.get(), w.data()) != CE_None)
            return rasterTransformFailure(error);
        xSize = GDALGetRasterXSize(probe.get());
        ySize = GDALGetRasterYSize(probe.get());
        const OGRSpatialReferenceH probeSrs = GDALGetSpatialRef(probe.get());
        sourceSrs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        // The limitations keep this call from reading files or the network when it interprets the
        // CRS text.
        if (sourceSrs.SetFromUserInput(sourceWkt.toUtf8().constData(),
                                       OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get())
                != OGRERR_NONE
            || !probeSrs)
            return failReproject(error, QStringLiteral("Unable to read raster coordinate units."));
        // Copied because the handle belongs to the probe, which is about to close.
        targetSrs = *OGRSpatialReference::FromHandle(probeSrs);
    }
    const double us = linearUnitOf(sourceSrs);
    const double ut = linearUnitOf(targetSrs);
    // The units are divisors in alignedWarpGeometry, where a zero or NaN would spread into every
    // coordinate.
    if (!std::isfinite(us) || us <= 0.0 || !std::isfinite(ut) || ut <= 0.0)
        return failReproject(error, QStringLiteral("Invalid raster coordinate units."));
    const std::array<double, 6> aligned = alignedWarpGeometry(s, w, xSize, ySize, us, ut);

    Arguments alignedArguments = warpArguments;
    alignedArguments.add("-te");
    for (int i = 0; i < 4; ++i)
        alignedArguments.add(exactText(aligned[i]));
    alignedArguments.add("-tr");
    alignedArguments.add(exactText(aligned[4]));
    alignedArguments.add(exactText(aligned[5]));
    // Still virtual: the pixels are warped while the writer below reads them.
    Dataset alignedVrt = warpToVrt(source.get(), warpFolder.filePath(QStringLiteral("aligned.vrt")), alignedArguments,
                                   &progress);
    if (!alignedVrt)
        return rasterTransformFailure(error);

    if (geosoft) {
        QString message;
        if (!writeDatasetAsGeosoftGrid(alignedVrt.get(), stagedOutput, &message))
            return failReproject(error, message);
        // The reference goes into the base name plus .prj, which is where readSideProjection looks
        // when such a grid is used as input.
        platform::SafeFile prj(staging.filePath(output.completeBaseName() + QStringLiteral(".prj")));
        if (!prj.open(QIODevice::WriteOnly) || prj.write(QByteArray(GDALGetProjectionRef(alignedVrt.get())))
                < qint64(qstrlen(GDALGetProjectionRef(alignedVrt.get())))
            || !prj.commit())
            return failReproject(error, prj.errorString());
    } else {
        Arguments translateArguments;
        translateArguments.add("-of");
        translateArguments.add(driverName);
        GDALTranslateOptions* options = GDALTranslateOptionsNew(translateArguments.list(), nullptr);
        if (!options)
            return rasterTransformFailure(error);
        GDALTranslateOptionsSetProgress(options, gdalProgressToCallback, const_cast<std::function<bool(double)>*>(&progress));
        int usageError = 0;
        CPLErrorReset();
        Dataset written(GDALTranslate(QFile::encodeName(stagedOutput).constData(), alignedVrt.get(), options, &usageError));
        GDALTranslateOptionsFree(options);
        if (!written)
            return rasterTransformFailure(error);
        QString message;
        if (!stampGeoTiffSoftwareTag(written.get(), &message))
            return failReproject(error, message);
        // The flush is judged by GDAL's error state, so that is cleared first; a mere warning
        // ranks below CE_Failure and passes.
        CPLErrorReset();
        GDALFlushCache(written.get());
        if (CPLGetLastErrorType() >= CE_Failure)
            return rasterTransformFailure(error);
        // Closing the dataset finishes the file before it is published.
        written.reset();
    }
    // The virtual raster draws on the source, so it is closed first.
    alignedVrt.reset();
    source.reset();
    // The last point at which the caller can cancel; publishing does not consult the callback.
    if (progress && !progress(1.0))
        return failReproject(error, QStringLiteral("Raster transformation cancelled."));

    // The virtual rasters stay behind; only the written files are published.
    warpFolder.remove();
    if (!QFileInfo(stagedOutput).isFile())
        return failReproject(error, QStringLiteral("The reprojection did not produce the expected output grid."));
    QString message;
    if (!processing::polygonclip::publishStagedOutputs(QDir(staging.path()), output.absoluteFilePath(), nullptr, &message,
                                                       processing::polygonclip::OutputSides::Grid))
        return failReproject(error, QStringLiteral("Cannot publish %1: %2")
                                        .arg(QDir::toNativeSeparators(output.absoluteFilePath()), message));
    return true;
}
