// Saving grids to a folder, each beside the GDAL command that does the same job, in the same run:
// a 5,000 x 5,000 Float32 ER Mapper grid reprojected from MGA zone 56 to zone 55 (nearest
// neighbour, to ER Mapper), and twenty 2,000 x 2,000 ER Mapper grids saved as netCDF.
//
// Limits: reprojection <= 1.2 x `gdalwarp` with the same transformation options (exact, no
// ballpark) `-r near -of ERS`; the twenty grids <= 1.1 x twenty `gdal_translate -of netCDF`. The
// command-line tools lack the project's ER Mapper names, so gdalwarp is told the source reference;
// a second gdalwarp run with its default approximate transformer is timed for comparison.

#include "grid/GridGdal.h"
#include "grid/GridReproject.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridSaveExport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>

namespace {

QTemporaryDir& saveBenchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// A Float32 ER Mapper grid of `side` cells of 25 m in MGA zone 56, near the zone's western edge.
QString ersGrid(const QString& name, int side)
{
    const QString path = QDir(saveBenchFolder().path()).filePath(name + QStringLiteral(".ers"));
    if (QFileInfo::exists(path))
        return path;
    initialiseGridGdal();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("ERS"), path.toUtf8().constData(), side, side, 1, GDT_Float32, nullptr);
    double gt[6] = {250000.0, 25.0, 0.0, 6300000.0, 0.0, -25.0};
    GDALSetGeoTransform(ds, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 28356);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
    std::vector<float> rowValues(static_cast<size_t>(side));
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c)
            rowValues[size_t(c)] = float(100.0 * std::sin(c / 300.0) * std::cos(r / 400.0));
        if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, r, side, 1, rowValues.data(), side, 1, GDT_Float32, 0, 0)
            != CE_None)
            break;
    }
    GDALClose(ds);
    return path;
}

bool runTool(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        state.SkipWithError((program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()))
                                .toUtf8()
                                .constData());
        return false;
    }
    return true;
}

void BM_ReprojectGridFile(benchmark::State& state)
{
    const QString source = ersGrid(QStringLiteral("reproject"), 5000);
    const QString out = QDir(saveBenchFolder().path()).filePath(QStringLiteral("ours/reproject.ers"));
    QDir().mkpath(QFileInfo(out).absolutePath());
    for (auto _ : state) {
        QString error;
        if (!reprojectGridFile({source, out, QString(), QStringLiteral("EPSG:28355"), "ERS"}, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
}
BENCHMARK(BM_ReprojectGridFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalwarpCommand(benchmark::State& state)
{
    const QString source = ersGrid(QStringLiteral("reproject"), 5000);
    const QString out = QDir(saveBenchFolder().path()).filePath(QStringLiteral("gdal/reproject.ers"));
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (QStandardPaths::findExecutable(QStringLiteral("gdalwarp")).isEmpty()) {
        state.SkipWithError("gdalwarp is not installed");
        return;
    }
    QStringList arguments = {"-q", "-overwrite", "-s_srs", "EPSG:28356", "-t_srs", "EPSG:28355", "-r", "near"};
    if (state.range(0) == 1)
        arguments << QStringList{"-to", "ALLOW_BALLPARK=NO", "-et", "0"};
    arguments << QStringList{"-of", "ERS", source, out};
    for (auto _ : state)
        runTool(state, QStringLiteral("gdalwarp"), arguments);
}
// 1: exact transformation as reprojectGridFile does it; 0: gdalwarp's approximate default.
BENCHMARK(BM_GdalwarpCommand)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

QStringList twentyGrids()
{
    QStringList paths;
    for (int i = 0; i < 20; ++i)
        paths << ersGrid(QStringLiteral("save%1").arg(i), 2000);
    return paths;
}

void BM_SaveTwentyGridsAsNetCdf(benchmark::State& state)
{
    const QStringList paths = twentyGrids();
    const QString out = QDir(saveBenchFolder().path()).filePath(QStringLiteral("ours-nc"));
    QDir().mkpath(out);
    for (auto _ : state) {
        grid::GridSavePlan plan;
        plan.targetFolder = out;
        plan.suffix = QStringLiteral(".nc");
        plan.driver = "netCDF";
        for (const QString& path : paths)
            plan.snapshot << grid::initialiseRecordForPath(path, false);
        grid::runGridSaveExport(plan);
        if (plan.saved != 20)
            state.SkipWithError(plan.failures.value(0).toUtf8().constData());
    }
}
BENCHMARK(BM_SaveTwentyGridsAsNetCdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalTranslateTwentyGrids(benchmark::State& state)
{
    const QStringList paths = twentyGrids();
    const QString out = QDir(saveBenchFolder().path()).filePath(QStringLiteral("gdal-nc"));
    QDir().mkpath(out);
    for (auto _ : state) {
        for (const QString& path : paths) {
            QFile::remove(QDir(out).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".nc")));
            if (!runTool(state, QStringLiteral("gdal_translate"),
                         {"-q", "-of", "netCDF", path,
                          QDir(out).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".nc"))}))
                break;
        }
    }
}
BENCHMARK(BM_GdalTranslateTwentyGrids)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
