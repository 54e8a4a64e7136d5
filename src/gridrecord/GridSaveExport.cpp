/*
 * Saves a snapshot of grid records as files of one format, in phases that share one GridSavePlan.
 * The preflight compares paths only, the check opens each source to count what can be read and
 * whether a reference is missing, the export writes the files, and the summary words the resulting
 * counts. The export does not repeat the path comparison, so the preflight has to come first. Both
 * loops pass through beginGrid, which is where a cancel between two grids takes effect. The
 * counters in the plan are added to and not reset here, so a plan serves one run.
 */
#include "gridrecord/GridSaveExport.h"

#include "core/Paths.h"
#include "gdalenv/GdalDataPaths.h"
#include "grid/GdalFileGuard.h"
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/GeosoftGrid.h"
#include "grid/GridGdal.h"
#include "grid/GridReproject.h"
#include "grid/PublishStagedOutputs.h"
#include "grid/RasterWriters.h"
#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridRecordRaster.h"
#include "import/EpsgCode.h"
#include "platform/PublishFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <memory>

namespace grid {

namespace {

// Returned by reference so that the setter can replace it. No lock guards it: set it only while no
// phase is running.
std::function<void(int)>& phaseHook()
{
    static std::function<void(int)> hook;
    return hook;
}

// Publishes the index and says whether the grid's work may start.
bool beginGrid(GridSavePlan& plan, int index)
{
    // Tested before the index is stored, so after a cancel currentIndex still names the last grid
    // that was started.
    if (plan.cancelled.load())
        return false;
    plan.currentIndex.store(index);
    if (phaseHook())
        phaseHook()(index);
    return true;
}

// GDAL takes file names as UTF-8 bytes. The result is a temporary: constData() of it is valid only
// within the calling expression.
QByteArray nativeUtf8(const QString& path)
{
    return QDir::toNativeSeparators(path).toUtf8();
}

// With an error of "disk full" this gives "a.grd: Export failed (disk full)", with a blank one
// just "a.grd: Export failed". The three-argument arg() fills all places in one pass, so a "%1"
// inside a file name is not expanded again.
QString failedText(const QString& name, const QString& what, const QString& error)
{
    const QString detail = error.trimmed();
    return QStringLiteral("%1: %2%3").arg(name, what, detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
}

// GDAL progress callback: FALSE makes GDAL abandon the copy. `data` must be the GridSavePlan, as
// the cast is unchecked.
int CPL_STDCALL continueUnlessCancelled(double, const char*, void* data)
{
    return static_cast<GridSavePlan*>(data)->cancelled.load() ? FALSE : TRUE;
}

bool recordHoldsItsRaster(const GridRecord& r)
{
    // The product is taken in qsizetype because 50000 x 50000 cells would already overflow an int.
    return r.rasterColumns > 0 && r.rasterRows > 0
           && r.rasterCells.size() == qsizetype(r.rasterColumns) * qsizetype(r.rasterRows);
}

// The WKT of an "EPSG:n" text; empty when it names none.
QByteArray wktOfCrsText(const QString& text)
{
    const std::optional<int> code = qirdata::parseEpsgCode(text);
    if (!code)
        return {};
    QString ignored;
    return exportReferenceWkt(*code, &ignored).value_or(QByteArray());
}

// Cancelled is kept apart from Failed so that a copy the user stopped adds no entry to the
// failures.
enum class CopyResult { Saved, Failed, Cancelled };

// A GDAL copy of an open source, staged beside the output and published whole; a source without
// a reference takes the plan's.
CopyResult copyThroughGdal(GridSavePlan& plan, GDALDatasetH source, const QString& outputPath, QString* error)
{
    GDALDriverH driver = GDALGetDriverByName(plan.driver.constData());
    if (!driver) {
        *error = QStringLiteral("Missing GDAL driver for the selected output format.");
        return CopyResult::Failed;
    }
    GDALDatasetH from = source;
    std::unique_ptr<void, void (*)(void*)> referenced(nullptr, [](void* ds) {
        if (ds)
            GDALClose(ds);
    });
    // An existing reference in the source wins. The plan's is set on a virtual copy, which leaves
    // the source dataset untouched; if that copy cannot be made, the source is used as it is.
    if (QByteArray(GDALGetProjectionRef(source)).trimmed().isEmpty() && !plan.outputWkt.isEmpty()) {
        referenced.reset(GDALCreateCopy(GDALGetDriverByName("VRT"), "", source, FALSE, nullptr, nullptr, nullptr));
        if (referenced) {
            GDALSetProjection(referenced.get(), plan.outputWkt.constData());
            from = referenced.get();
        }
    }
    const QFileInfo target(outputPath);
    // Staging inside the target's own folder keeps the finished files on the same volume as their
    // destination.
    platform::StagingFolder staging(target.absolutePath(), QStringLiteral(".tessaron-stage-"));
    QString markError;
    if (!staging.mark(&markError)) {
        *error = QStringLiteral("Unable to create output raster: %1").arg(markError);
        return CopyResult::Failed;
    }
    // Clears errors left by earlier calls, so that the message read after a failure belongs to
    // this copy.
    CPLErrorReset();
    // The staged file already has its final name, since side files a driver writes take their
    // names from it. FALSE turns strict mode off: the driver may approximate what its format
    // cannot hold.
    GDALDatasetH copy = GDALCreateCopy(driver, nativeUtf8(staging.filePath(target.fileName())).constData(), from, FALSE,
                                       nullptr, continueUnlessCancelled, &plan);
    if (!copy) {
        // A null copy means either a GDAL error or a stop by the callback; only the flag tells
        // them apart.
        if (plan.cancelled.load())
            return CopyResult::Cancelled;
        *error = lastGdalErrorMessage();
        return CopyResult::Failed;
    }
    if (!stampGeoTiffSoftwareTag(copy, error)) {
        GDALClose(copy);
        return CopyResult::Failed;
    }
    // Drivers may hold back writes until the dataset is closed, so a full disk can first show
    // here. The error state is reset before the close and read after it, and nothing is published
    // if the close failed.
    CPLErrorReset();
    GDALClose(copy);
    if (CPLGetLastErrorType() >= CE_Failure) {
        *error = lastGdalErrorMessage();
        return CopyResult::Failed;
    }
    if (!processing::polygonclip::publishStagedOutputs(QDir(staging.path()), target.absoluteFilePath(), nullptr, error,
                                                       processing::polygonclip::OutputSides::Grid))
        return CopyResult::Failed;
    return CopyResult::Saved;
}

// Saves one grid through reprojectGridFile, which reads from a path. A generated record is
// therefore first written to a temporary GeoTIFF that carries the source reference.
void exportReprojected(GridSavePlan& plan, const GridRecord& record, const QString& name, const QString& outputPath)
{
    GridReprojectRequest request{record.path, outputPath, plan.sourceCrs, plan.targetCrs, plan.driver};
    // Declared at function level because the temporary file has to exist until the reprojection
    // has read it; the destructor removes the folder.
    QTemporaryDir memoryCopy;
    if (record.generated) {
        QString error;
        request.inputPath = memoryCopy.filePath(QStringLiteral("source.tif"));
        if (!memoryCopy.isValid()
            || !writeGridRecordRaster(record, request.inputPath, "GTiff", wktOfCrsText(plan.sourceCrs), &error)) {
            plan.failures << QStringLiteral("%1: %2").arg(name, error);
            return;
        }
    }
    QString error;
    // A cancelled reprojection counts neither as saved nor as failed. The summary later reports it
    // among the grids not saved.
    if (reprojectGridFile(request, &error, [&plan](double) { return !plan.cancelled.load(); }))
        ++plan.saved;
    else if (!plan.cancelled.load())
        plan.failures << QStringLiteral("%1: %2").arg(name, error);
}

// False when a cancelled copy ends the phase.
bool exportAsIs(GridSavePlan& plan, const GridRecord& record, const QString& name, const QString& outputPath)
{
    QString error;
    if (record.generated) {
        // The record's own reference comes first; the plan's only fills a blank one.
        const QByteArray wkt = record.referenceWkt.trimmed().isEmpty() ? plan.outputWkt : record.referenceWkt;
        if (writeGridRecordRaster(record, outputPath, plan.driver, wkt, &error))
            ++plan.saved;
        else
            plan.failures << failedText(name, QStringLiteral("Export failed"), error);
        return true;
    }
    const bool geosoft = plan.driver == "GEOSOFT";
    // GDAL is tried first, and the project's Geosoft reader below only handles what GDAL cannot
    // open.
    if (GDALDatasetH source = openGdalRasterWithFallbackDrivers(nativeUtf8(record.path))) {
        if (geosoft) {
            const bool ok = writeDatasetAsGeosoftGrid(source, outputPath, &error);
            GDALClose(source);
            if (ok)
                ++plan.saved;
            else
                plan.failures << failedText(name, QStringLiteral("Export failed"), error);
            return true;
        }
        // Of the ways to write here, only this one watches the cancel flag while it works; after
        // the others a cancel waits for the next grid. The virtual copy made inside refers to
        // `source` and is gone on return, so closing the source afterwards is in the right order.
        const CopyResult result = copyThroughGdal(plan, source, outputPath, &error);
        GDALClose(source);
        if (result == CopyResult::Cancelled)
            return false;
        if (result == CopyResult::Saved)
            ++plan.saved;
        else
            plan.failures << failedText(name, QStringLiteral("Export failed"), error);
        return true;
    }
    GeosoftRaster raster;
    if (!readGeosoftGrid(record.path, &raster, &error)) {
        plan.failures << failedText(name, QStringLiteral("Unable to open source grid"), error);
        return true;
    }
    // `raster` is held in memory without a GDAL dataset, so both writers take it directly, and the
    // plan's reference goes to the non-Geosoft one.
    const bool ok = geosoft ? writeGeosoftGrid(outputPath, raster, &error)
                            : writeLegacyGeosoftRaster(raster, outputPath, plan.driver, plan.outputWkt, &error);
    if (ok)
        ++plan.saved;
    else
        plan.failures << failedText(name, QStringLiteral("Export failed"), error);
    return true;
}

}  // namespace

QList<GridSaveFormat> gridSaveFormats(bool withGeoTiff)
{
    QList<GridSaveFormat> formats = {{QStringLiteral("ERMapper (*.ers)"), QStringLiteral(".ers"), "ERS"},
                                     {QStringLiteral("netCDF (*.nc)"), QStringLiteral(".nc"), "netCDF"},
                                     {QStringLiteral("Geosoft (*.grd)"), QStringLiteral(".grd"), "GEOSOFT"}};
    if (withGeoTiff)
        formats.append({QStringLiteral("GeoTIFF (*.tif)"), QStringLiteral(".tif"), "GTiff"});
    return formats;
}

GridSaveFormat gridSaveFormatForLabel(const QString& label)
{
    // Searches with GeoTIFF included, so its label is recognised even where the list shown did not
    // offer it.
    const QList<GridSaveFormat> formats = gridSaveFormats(true);
    for (const GridSaveFormat& format : formats) {
        if (format.label == label)
            return format;
    }
    return formats.first();
}

QString GridSavePlan::outputPathFor(const GridRecord& record) const
{
    // Only the last extension is replaced: "north.v2.grd" with suffix ".tif" becomes
    // "north.v2.tif".
    return targetFolder + QLatin1Char('/') + QFileInfo(record.path).completeBaseName() + suffix;
}

// Stops at the first conflict, so `existing` is complete only when the returned text is empty.
// `existing` must not be null.
QString gridSavePreflight(const GridSavePlan& plan, QStringList* existing)
{
    QHash<QString, QString> sourceOfOutput;
    for (const GridRecord& record : plan.snapshot) {
        const QString source = QFileInfo(record.path).absoluteFilePath();
        const QString output = QFileInfo(plan.outputPathFor(record)).absoluteFilePath();
        if (core::samePath(source, output))
            return QStringLiteral("Choose a different target folder to preserve the source grid:\n%1")
                .arg(QDir::toNativeSeparators(source));
        // Two grids of one base name would write one file, the later over the earlier.
        const QString outputKey = core::resolvedAbsolutePath(output);
        // Keyed by the resolved path, so that two spellings of one file meet in the same entry;
        // the value keeps the source for the message.
        const auto earlier = sourceOfOutput.constFind(outputKey);
        if (earlier != sourceOfOutput.constEnd())
            return QStringLiteral("Grids %1 and %2 would both be saved as %3.")
                .arg(QDir::toNativeSeparators(*earlier), QDir::toNativeSeparators(source),
                     QDir::toNativeSeparators(output));
        sourceOfOutput.insert(outputKey, source);

        const auto note = [existing](const QString& path) {
            const QString native = QDir::toNativeSeparators(path);
            if (QFileInfo::exists(path) && !existing->contains(native))
                existing->append(native);
        };
        note(output);
        if (plan.reproject) {
            const QString base = plan.targetFolder + QLatin1Char('/') + QFileInfo(record.path).completeBaseName();
            note(base + QStringLiteral(".prj"));
            // The name without an extension is where an ERMapper header's data goes; it is looked
            // for whatever the format.
            note(base);
            note(base + plan.suffix + QStringLiteral(".aux.xml"));
        }
    }
    return {};
}

void runGridSaveCheck(GridSavePlan& plan)
{
    initialiseGridGdal();
    for (int j = 0; j < plan.total(); ++j) {
        if (!beginGrid(plan, j))
            return;
        const GridRecord& record = plan.snapshot[j];
        if (record.generated) {
            if (recordHoldsItsRaster(record))
                ++plan.openable;
            // Sticky: one record without a reference is enough, and later grids cannot clear it.
            plan.needsCrs = plan.needsCrs || record.referenceWkt.trimmed().isEmpty();
            continue;
        }
        if (GDALDatasetH ds = openGdalRasterWithFallbackDrivers(nativeUtf8(record.path))) {
            ++plan.openable;
            if (QByteArray(GDALGetProjectionRef(ds)).trimmed().isEmpty())
                plan.needsCrs = true;
            GDALClose(ds);
            continue;
        }
        // The raster is read only to see whether it can be. It brings no reference into the
        // export, so one has to be asked for. A file neither reader opens changes no counter.
        GeosoftRaster raster;
        QString ignored;
        if (readGeosoftGrid(record.path, &raster, &ignored)) {
            ++plan.openable;
            plan.needsCrs = true;
        }
    }
}

void runGridSaveExport(GridSavePlan& plan)
{
    initialiseGridGdal();
    for (int i = 0; i < plan.total(); ++i) {
        if (!beginGrid(plan, i))
            return;
        const GridRecord& record = plan.snapshot[i];
        const QString name = QFileInfo(record.path).fileName();
        const QString outputPath = plan.outputPathFor(record);
        if (plan.reproject) {
            exportReprojected(plan, record, name, outputPath);
            // The helper returns nothing, so the flag is read here to end the phase.
            if (plan.cancelled.load())
                return;
        } else if (!exportAsIs(plan, record, name, outputPath)) {
            return;
        }
    }
}

QString gridSaveSummary(const GridSavePlan& plan, bool* offerFolder)
{
    const int failed = int(plan.failures.size());
    const bool cancelled = plan.cancelled.load();
    *offerFolder = true;
    if (failed == 0 && !cancelled)
        return QStringLiteral("Saved %1 grid(s) to %2").arg(plan.saved).arg(QDir::toNativeSeparators(plan.targetFolder));
    QString text = QStringLiteral("Saved %1 grid(s). %2 failed.").arg(plan.saved).arg(failed);
    // The rest were never finished: of 10 grids with 4 saved and 1 failed, 5 are reported as not
    // saved.
    if (cancelled)
        text += QStringLiteral("\nExport cancelled. %1 grid(s) not saved.").arg(plan.total() - plan.saved - failed);
    // Lists at most eight failures to keep the message short; with 11, the next line adds "... and
    // 3 more".
    if (failed > 0)
        text += QStringLiteral("\n\n") + plan.failures.mid(0, 8).join(QLatin1Char('\n'));
    if (failed > 8)
        text += QStringLiteral("\n... and %1 more").arg(failed - 8);
    *offerFolder = plan.saved > 0;
    return text;
}

void setGridSavePhaseHookForTests(std::function<void(int)> hook)
{
    phaseHook() = std::move(hook);
}

}  // namespace grid
