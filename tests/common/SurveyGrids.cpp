/*
 * Builds one set of survey grids per process and hands the same result to each caller. A generated
 * survey is sampled, gridded by the export runner with the given worker, and the two resulting
 * grids are then copied into other formats. Simple copies go through GDAL's translate; the Geosoft
 * and three-band files are written from cells read back into memory. Each step depends on the
 * files of the one before, so the first failure ends the run with its reason in `error` and `ok`
 * still false.
 */
#include "common/SurveyGrids.h"

#include "common/SurveyProject.h"

#include "grid/GeosoftGrid.h"
#include "grid/GridGdal.h"
#include "processing/GmtGridding.h"
#include "processing/PlanFields.h"
#include "processing/PlanGridExportRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>

namespace testsupport {

namespace {

// Copies a raster into another format and closes both datasets on every path. `error` must not be
// null, as it is written without a check.
bool translate(const QString& from, const QString& to, const char* driver, QString* error)
{
    GDALDatasetH source = GDALOpen(from.toUtf8().constData(), GA_ReadOnly);
    if (!source) {
        *error = QStringLiteral("cannot open %1").arg(from);
        return false;
    }
    // The option list is a null-terminated argument vector like that of the gdal_translate
    // program; the casts only satisfy its non-const type.
    char* argv[] = {const_cast<char*>("-of"), const_cast<char*>(driver), nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(argv, nullptr);
    GDALDatasetH out = GDALTranslate(to.toUtf8().constData(), source, options, nullptr);
    GDALTranslateOptionsFree(options);
    GDALClose(source);
    if (!out) {
        *error = QStringLiteral("cannot write %1").arg(to);
        return false;
    }
    // Closing is what flushes the copy to disk.
    GDALClose(out);
    return true;
}

// One raster band in memory, stored row by row, with `gt` as GDAL's six-number geotransform:
// top-left corner at 0 and 3, cell width at 1, row step at 5.
struct Band {
    int columns = 0, rows = 0;
    double gt[6] = {};
    // Stays in force when the file declares no no-data value.
    double nodata = -99999.0;
    QList<float> values;
};

bool readBand(const QString& path, Band* band)
{
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return false;
    band->columns = GDALGetRasterXSize(ds);
    band->rows = GDALGetRasterYSize(ds);
    GDALGetGeoTransform(ds, band->gt);
    GDALRasterBandH b = GDALGetRasterBand(ds, 1);
    int has = 0;
    const double nodata = GDALGetRasterNoDataValue(b, &has);
    if (has)
        band->nodata = nodata;
    band->values.resize(qsizetype(band->columns) * band->rows);
    const bool ok = GDALRasterIO(b, GF_Read, 0, 0, band->columns, band->rows, band->values.data(), band->columns,
                                 band->rows, GDT_Float32, 0, 0) == CE_None;
    GDALClose(ds);
    return ok;
}

bool writeGeosoft(const Band& band, const QString& path, QString* error)
{
    GeosoftRaster raster;
    raster.columns = band.columns;
    raster.rows = band.rows;
    raster.cellSizeX = band.gt[1];
    raster.cellSizeY = std::abs(band.gt[5]);
    // The geotransform gives the outer corner, while this origin is a cell centre, hence the half
    // cell: a left edge of 1000 with 20 m cells gives 1010.
    raster.originX = band.gt[0] + 0.5 * band.gt[1];
    // Centre of the last row. With a top of 5000, a row step of -20 and 10 rows, this is 5000 - 20
    // * 9.5 = 4810.
    raster.originY = band.gt[3] + band.gt[5] * (band.rows - 0.5);
    raster.noDataValue = float(band.nodata);
    raster.values = band.values;
    return writeGeosoftGrid(path, raster, error);
}

// Size, geotransform and no-data value all come from `red`, so `green` must be on the same grid
// with the same number of cells.
bool writeRgb(const Band& red, const Band& green, const QString& path, QString* error)
{
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), red.columns, red.rows, 3,
                                 GDT_Float32, nullptr);
    if (!ds) {
        *error = QStringLiteral("cannot create %1").arg(path);
        return false;
    }
    GDALSetGeoTransform(ds, const_cast<double*>(red.gt));
    // Blue: the magnetic field less its plane through the elevation, so the bands differ.
    QList<float> blue(red.values.size());
    for (qsizetype i = 0; i < blue.size(); ++i) {
        // The cells are floats, so the no-data value is narrowed to float before comparing; a
        // double that float cannot hold exactly would otherwise never match.
        const bool valid = red.values[i] != float(red.nodata) && green.values[i] != float(green.nodata);
        // A red value of 50000 over a green value of 200 gives 49900. A cell missing in either
        // input becomes no-data.
        blue[i] = valid ? red.values[i] - 0.5f * green.values[i] : float(red.nodata);
    }
    const QList<float>* bands[] = {&red.values, &green.values, &blue};
    const GDALColorInterp colours[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
    bool ok = true;
    for (int b = 0; b < 3; ++b) {
        // GDAL counts bands from 1.
        GDALRasterBandH band = GDALGetRasterBand(ds, b + 1);
        GDALSetRasterColorInterpretation(band, colours[b]);
        GDALSetRasterNoDataValue(band, red.nodata);
        // GDALRasterIO takes a non-const buffer even for writing, so it is given a copy.
        QList<float> v = *bands[b];
        // Once a write fails, `ok` short-circuits the remaining ones, yet the loop still ends at
        // the close below.
        ok = ok && GDALRasterIO(band, GF_Write, 0, 0, red.columns, red.rows, v.data(), red.columns, red.rows,
                                GDT_Float32, 0, 0) == CE_None;
    }
    GDALClose(ds);
    if (!ok)
        *error = QStringLiteral("cannot write %1").arg(path);
    return ok;
}

SurveyGrids build(const QString& folder, const QString& workerProgram)
{
    SurveyGrids grids;
    const SurveyDataset survey = makeSurveyDataset(QDir(folder).filePath(QStringLiteral("survey")));
    if (!survey.ok) {
        grids.error = survey.error;
        return grids;
    }
    const processing::plangrid::PlanMapSampleSet samples =
        processing::plangrid::collectPlanMapSamplesWithProgress(survey.dataset, nullptr, {});
    const QRectF bounds = samples.bounds.normalized();
    // Aims at about 160 cells along the longer side, in whole units and never below 1: an extent
    // of 8000 gives 50, while 100 gives 0.625, which rounds to 1.
    const double cell = std::max(1.0, std::round(std::max(bounds.width(), bounds.height()) / 160.0));

    using namespace processing::plangrid;
    PlanGridExportRunnerInput input;
    // The input keeps pointers to the local survey and samples, so both must outlive the run.
    input.dataset = &survey.dataset;
    input.samples = &samples;
    input.region = computeGridRegion(bounds, cell);
    input.request.baseOutput = QDir(folder).filePath(QStringLiteral("plan.ers"));
    input.request.cellSize = cell;
    // A quarter of the longer side, for example 2000 for an extent of 8000.
    input.request.searchRadius = std::max(bounds.width(), bounds.height()) / 4.0;
    input.request.workerThreads = 2;
    input.channels = {QStringLiteral("MagTMI"), QStringLiteral("core:dem")};
    input.epsg = 28352;
    // Every sample takes part; indices and positions are appended together so that entry i of both
    // lists means the same sample.
    for (qsizetype i = 0; i < samples.points.size(); ++i) {
        input.sampleIndices.append(int(i));
        input.samplePositions.append(samples.points[i]);
    }
    setGmtWorkerProgramForTesting(workerProgram);
    const PlanGridExportRunnerResult result = PlanGridExportRunner::run(input, {});
    // The worker override is process-wide, so it is set back to empty as soon as the run returns.
    setGmtWorkerProgramForTesting(QString());
    QString mag, dem;
    // The runner chooses the output names, so the headers are recognised by suffix and channel
    // text. If several match, the last one wins.
    for (const QString& file : result.producedFiles) {
        if (file.endsWith(QLatin1String(".ers")) && file.contains(QLatin1String("MagTMI")))
            mag = file;
        else if (file.endsWith(QLatin1String(".ers")) && file.contains(QLatin1String("dem")))
            dem = file;
    }
    if (mag.isEmpty() || dem.isEmpty()) {
        grids.error = QStringLiteral("the plan-grid export made %1 grid(s)").arg(result.producedFiles.size());
        return grids;
    }

    const QDir out(folder);
    // Paths are filled in before anything is written, so a non-empty path does not prove that its
    // file exists; check `ok`.
    grids.magErs = out.filePath(QStringLiteral("survey_MagTMI.ers"));
    grids.elevationErs = out.filePath(QStringLiteral("survey_Elevation.ers"));
    grids.magTif = out.filePath(QStringLiteral("survey_MagTMI.tif"));
    grids.elevationNc = out.filePath(QStringLiteral("survey_Elevation.nc"));
    grids.magGeosoft = out.filePath(QStringLiteral("survey_MagTMI_geosoft.grd"));
    grids.rgbTif = out.filePath(QStringLiteral("survey_MagTMI_Elevation_rgb.tif"));
    // ER Mapper keeps the data in a companion file named after the header, so copy through GDAL.
    Band magBand, demBand;
    // The chain stops at the first failed copy, so `error` names that one.
    if (!translate(mag, grids.magErs, "ERS", &grids.error) || !translate(dem, grids.elevationErs, "ERS", &grids.error)
        || !translate(mag, grids.magTif, "GTiff", &grids.error)
        || !translate(dem, grids.elevationNc, "netCDF", &grids.error))
        return grids;
    if (!readBand(mag, &magBand) || !readBand(dem, &demBand)) {
        grids.error = QStringLiteral("cannot read the exported grids back");
        return grids;
    }
    if (!writeGeosoft(magBand, grids.magGeosoft, &grids.error)
        || !writeRgb(magBand, demBand, grids.rgbTif, &grids.error))
        return grids;
    grids.ok = true;
    return grids;
}

}  // namespace

const SurveyGrids& surveyGrids(const QString& workerProgram)
{
    // Static, so the folder and its grids last until the process exits, when QTemporaryDir removes
    // them.
    static QTemporaryDir folder;
    // Initialised on the first call only. That call's `workerProgram` decides the grids, later
    // arguments are ignored, and a failed result is kept and not retried.
    static const SurveyGrids grids = [&] {
        // Must come before build, which opens rasters and looks up drivers through GDAL.
        initialiseGridGdal();
        if (!folder.isValid()) {
            SurveyGrids failed;
            failed.error = QStringLiteral("no temporary folder");
            return failed;
        }
        return build(folder.path(), workerProgram);
    }();
    return grids;
}

}  // namespace testsupport
