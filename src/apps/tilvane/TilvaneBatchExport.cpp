// Tilvane's batch outputs: the displayed grids as GeoTIFFs and the multiband combine.

#include "apps/tilvane/TilvaneBatch.h"
#include "apps/tilvane/TilvaneBatchSupport.h"

#include "apps/tilvane/cli/TilvaneInfo.h"
#include "core/Paths.h"
#include "grid/GdalFileGuard.h"
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/GridFileSets.h"
#include "grid/PublishStagedOutputs.h"
#include "grid/widgets/GeoTiffColourBars.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridBands.h"
#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridRecordRaster.h"
#include "settings/AppSettings.h"
#include "views/SunShadingSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "platform/SafeWrite.h"
#include <QSet>

#include <cpl_error.h>
#include <gdal.h>

#include <cmath>

namespace tilvane {

namespace {

bool hasOtherGridSuffix(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().trimmed().toLower();
    return suffix == QLatin1String("grd") || suffix == QLatin1String("nc") || suffix == QLatin1String("tif")
           || suffix == QLatin1String("tiff");
}

// Whether a grid's default export name can depend on what it holds: only a raster of three or
// more bands loads as an RGB composite (named after its bands); any other is named by its
// stretch without being read.
// An output's path without "." or ".." parts, for every message that names it: its folder as the
// system reaches it (a link among the folders followed, as the write follows it), the name as given.
QString outputPathOf(const QString& path)
{
    const QFileInfo info(path);
    return QDir(core::resolvedAbsolutePath(info.absolutePath())).filePath(info.fileName());
}

bool mayLoadAsComposite(const grid::GridRecord& r)
{
    if (r.loaded || r.generated)
        return r.imageRaster && r.rgbComposite;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = openGdalRasterWithFallbackDrivers(QDir::toNativeSeparators(r.path).toUtf8());
    CPLPopErrorHandler();
    if (!dataset)
        return false;  // a Geosoft grid GDAL does not read has one band
    const bool bands = GDALGetRasterCount(dataset) >= 3;
    GDALClose(dataset);
    return bands;
}

struct PlannedGeoTiff {
    int recordIndex = -1;
    QString path;
};

QJsonObject displayObject(const grid::GridRecord& r)
{
    QJsonObject display;
    display.insert(QStringLiteral("histogram"), r.equalize);
    display.insert(QStringLiteral("invert"), r.invert);
    QString lut = lutDisplayName(r.lutPath.trimmed()).trimmed();
    if (lut.isEmpty())
        lut = lutDisplayName(settings::AppSettings::instance().defaultSectionLut().trimmed()).trimmed();
    if (!lut.isEmpty())
        display.insert(QStringLiteral("lut"), lut);
    if (r.focusRangeEnabled)
        display.insert(QStringLiteral("focusRange"), QJsonArray{r.focusMin, r.focusMax});
    if (r.clipPercent)
        display.insert(QStringLiteral("percent"), *r.clipPercent);
    else if (!r.autoRange && std::isfinite(r.rangeMin) && std::isfinite(r.rangeMax) && r.rangeMin < r.rangeMax)
        display.insert(QStringLiteral("range"), QJsonArray{r.rangeMin, r.rangeMax});
    else
        display.insert(QStringLiteral("percent"), 100);
    return display;
}

QJsonObject sunShadeObject(const ui::SunShadingSettings& sun)
{
    return QJsonObject{{QStringLiteral("enabled"), sun.enabled},      {QStringLiteral("azimuth"), sun.azimuth},
                       {QStringLiteral("elevation"), sun.elevation},  {QStringLiteral("strength"), sun.strength},
                       {QStringLiteral("ambient"), sun.ambient},      {QStringLiteral("relief"), sun.relief},
                       {QStringLiteral("gamma"), sun.gamma},          {QStringLiteral("vibrance"), sun.vibrance},
                       {QStringLiteral("snowCap"), sun.snowCap}};
}

// The sidecar describes the image where it will be once published; size and time are the staged
// image's, which the rename keeps.
bool writeProcessingSidecarFile(const grid::GridRecord& r, const QString& output, const QString& stagedOutput,
                                const QString& stagedSidecar, const ui::SunShadingSettings& sun,
                                std::optional<qint32> epsg, QString* error)
{
    const QFileInfo written(stagedOutput);
    QJsonObject root{{QStringLiteral("format"), QStringLiteral("tessaron-tilvane-geotiff-v1")},
                     {QStringLiteral("source"), QFileInfo(r.path).absoluteFilePath()},
                     {QStringLiteral("output"), QFileInfo(output).absoluteFilePath()},
                     {QStringLiteral("outputSize"), double(written.size())},
                     {QStringLiteral("outputModifiedMs"),
                      double(written.lastModified().toMSecsSinceEpoch())},
                     {QStringLiteral("display"), displayObject(r)},
                     {QStringLiteral("sunShade"), sunShadeObject(sun)}};
    if (epsg)
        root.insert(QStringLiteral("epsg"), *epsg);
    platform::SafeFile file(stagedSidecar);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0
        || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// The projection written with a grid's GeoTIFF: the override, else the grid's own.
QByteArray exportProjectionWkt(const QByteArray& overrideWkt, const grid::GridRecord& r)
{
    if (!overrideWkt.isEmpty())
        return overrideWkt;
    return grid::recordReferenceWkt(r);
}

QList<int> exportList(const TilvaneWindow& window, const QList<int>& requested)
{
    QList<int> named;
    for (int index : requested) {
        if (index >= 0 && index < window.records().size() && !named.contains(index))
            named.append(index);
    }
    // The grid list shows a folder's grids by name; the order typed is the one the user meant.
    if (!named.isEmpty())
        return named;
    QList<int> list = window.selectedRecordIndices();
    std::sort(list.begin(), list.end());
    if (list.isEmpty()) {
        for (int i = 0; i < window.records().size(); ++i) {
            if (window.records()[i].visible)
                list.append(i);
        }
    }
    return list;
}

// One loaded grid's image, processing sidecar and colour bars, published as one set. Empty on
// success, else why it was not written; warnings are added as "<file>: <text>".
QString exportOneGeoTiff(TilvaneWindow& window, const PlannedGeoTiff& plan, const QByteArray& overrideWkt,
                         bool writeProcessingSidecar, std::optional<qint32> epsg, QStringList* warnings)
{
    const QString fileName = QFileInfo(plan.path).fileName();
    const QByteArray wkt = exportProjectionWkt(overrideWkt, window.records()[plan.recordIndex]);
    grid::GridRecord& r = *window.record(plan.recordIndex);
    const QString outputFolder = QFileInfo(plan.path).absolutePath();
    if (const QString refusal = batch::makeOutputFolder(plan.path); !refusal.isEmpty())
        return refusal;
    processing::polygonclip::OutputSetStage stage(plan.path, processing::polygonclip::OutputSides::Grid);
    if (!stage.failure().isEmpty())
        return stage.failure();
    QString writeError;
    QString warning;
    bool ok = false;
    if (r.imageRaster && r.rgbComposite) {
        ok = grid::writeRgbCompositeGeoTiff(r, wkt, stage.stagedOutput(), &warning, &writeError);
    } else if (r.imageRaster) {
        ok = grid::writeGridRecordRaster(r, stage.stagedOutput(), "GTiff", wkt, &writeError, &warning);
    } else {
        ok = window.exportColourMappedGeoTiff(plan.recordIndex, stage.stagedOutput(), wkt, &warning, &writeError);
    }
    if (!ok) {
        const QString reason = stage.targetsNamed(writeError.trimmed());
        if (reason.isEmpty())
            return QStringLiteral("export failed");
        // GDAL's texts (a full disk) name no file: the image is named.
        const QString target = QDir::toNativeSeparators(plan.path);
        return reason.contains(target) ? reason : QStringLiteral("Cannot write %1: %2").arg(target, reason);
    }
    if (!warning.trimmed().isEmpty())
        warnings->append(QStringLiteral("%1: %2").arg(fileName, stage.targetsNamed(warning.trimmed())));
    const grid::GridRecord& written = window.records()[plan.recordIndex];
    if (writeProcessingSidecar) {
        const QString sidecar = stage.stagedCompanion(plan.path + QStringLiteral(".tilvane.json"));
        QString sidecarError;
        if (sidecar.isEmpty())
            return stage.failure();
        if (!writeProcessingSidecarFile(written, plan.path, stage.stagedOutput(), sidecar, window.sunShading(), epsg,
                                        &sidecarError))
            return QStringLiteral("unable to write processing sidecar: %1").arg(sidecarError);
    }
    // The image goes out with its colour bars or not at all.
    const processing::polygonclip::RunCompanionFolder barFolder(
        QDir(outputFolder).filePath(QStringLiteral("ColourBar")));
    if (!barFolder.refusal().isEmpty())
        return barFolder.refusal();
    {
        const QString stem = QDir(barFolder.path()).filePath(QFileInfo(plan.path).completeBaseName());
        const QString colourBar = stage.stagedCompanion(stem + QStringLiteral("_cb.svg"));
        const QString histogram =
            written.imageRaster && written.rgbComposite ? QString() : stage.stagedCompanion(stem + QStringLiteral("_hist.svg"));
        if (colourBar.isEmpty() || !stage.failure().isEmpty())
            return stage.failure();
        QStringList barFailures;
        if (written.imageRaster && written.rgbComposite) {
            grid::writeRgbCompositeColourBar(written, colourBar, &barFailures);
        } else if (!grid::writeScalarColourBars(written, window.colourTableForRecord(written, false),
                                                window.defaultLegendOrientation(), colourBar, histogram,
                                                &barFailures)) {
            warnings->append(
                QStringLiteral("%1: %2").arg(fileName, QStringLiteral("failed to prepare scalar sidecar export inputs")));
        }
        if (!barFailures.isEmpty())
            return stage.targetsNamed(barFailures.join(QStringLiteral("; ")));
    }
    return stage.publish(warnings);
}

}  // namespace

QString clashingGridPath(const TilvaneWindow& window, const QList<int>& recordIndices, const QStringList& outputFiles)
{
    QStringList targets;
    for (const QString& output : outputFiles)
        targets << core::resolvedAbsolutePath(output);
    for (int index : recordIndices) {
        if (index < 0 || index >= window.records().size())
            continue;
        const grid::GridRecord& r = window.records()[index];
        if (r.generated || r.path.trimmed().isEmpty())
            continue;
        for (const QString& file : grid::gridDatasetFiles(r.path)) {
            if (targets.contains(file))
                return r.path;
        }
    }
    return {};
}

bool exportDisplayedGeoTiffs(TilvaneWindow& window, const QString& outputName, std::optional<qint32> epsg,
                             QString* summary, QString* error, bool writeProcessingSidecar,
                             const QList<int>& requested)
{
    if (summary)
        summary->clear();
    if (error)
        error->clear();
    const QList<int> list = exportList(window, requested);
    if (list.isEmpty())
        return batch::fail(error, QStringLiteral("No selected or visible grids are available for GeoTIFF export."));
    QByteArray overrideWkt;
    if (epsg) {
        QString wktError;
        // GDAL's own complaint about the code would come before the message that explains it.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        const std::optional<QByteArray> wkt = grid::exportReferenceWkt(int(*epsg), &wktError);
        CPLPopErrorHandler();
        if (!wkt) {
            if (wktError.startsWith(QLatin1String("Failed")))
                return batch::fail(error, QStringLiteral("Failed to build CRS definition for GeoTIFF export."));
            return batch::fail(error, QStringLiteral("Unable to use EPSG:%1 for GeoTIFF export.").arg(*epsg));
        }
        overrideWkt = wkt->trimmed();
    }
    QString name = outputName.trimmed();
    const QString baseFolder = batch::baseFolder(window);
    if (!name.isEmpty() && QFileInfo(name).isRelative())
        name = QDir(baseFolder).filePath(name);

    // Every grid is named first, so no output that would replace a grid is written. Grids are
    // loaded one at a time (to be named only when the default name depends on what a grid holds)
    // and those the export loads are let go again, so memory stays bounded by the largest grid.
    QSet<int> loadedBefore;
    for (int index : list) {
        if (window.records()[index].loaded)
            loadedBefore.insert(index);
    }
    const auto letGo = [&](int index) {
        if (!loadedBefore.contains(index))
            window.releaseGridCells(index);
    };
    const auto loadFailure = [&](int index, const QString& loadError) {
        const QString reason = loadError.trimmed();
        return QStringLiteral("%1: %2").arg(window.records()[index].name,
                                            reason.isEmpty() ? QStringLiteral("load failed") : reason);
    };
    QStringList failures;
    QStringList warnings;
    QList<PlannedGeoTiff> planned;
    QSet<QString> usedNames;
    for (qsizetype p = 0; p < list.size(); ++p) {
        const int index = list[p];
        QString loadError;
        if (name.isEmpty() && mayLoadAsComposite(window.records()[index])
            && !window.hydrateGridRecord(index, &loadError)) {
            failures.append(loadFailure(index, loadError));
            continue;
        }
        const grid::GridRecord& r = window.records()[index];
        QString path;
        if (name.isEmpty()) {
            QString stem = QFileInfo(r.path).completeBaseName().trimmed();
            if (stem.isEmpty())
                stem = QStringLiteral("grid_%1").arg(index + 1);
            const QString mode = r.imageRaster && r.rgbComposite ? grid::exportBandName(r)
                                 : r.equalize                   ? QStringLiteral("H")
                                                                : QStringLiteral("L");
            // Beside the source grid, as the discovery JSON advertises; grids held in memory have
            // no folder of their own.
            const QString folder = !r.generated && !r.path.trimmed().isEmpty() ? QFileInfo(r.path).absolutePath()
                                                                               : baseFolder;
            path = grid::uniqueExportName(QDir(folder).filePath(stem + QLatin1Char('_') + mode), &usedNames)
                   + QStringLiteral(".tif");
            letGo(index);
        } else if (list.size() == 1) {
            // A name ending in a separator is a folder: its file takes the stem of an empty name, not ".tif"
            // as a hidden file with its colour bars beside the ColourBar folder.
            if (QFileInfo(name).fileName().isEmpty())
                path = QDir(name).filePath(QStringLiteral("grid.tif"));
            else
                path = QFileInfo(name).suffix().trimmed().isEmpty() ? name + QStringLiteral(".tif") : name;
        } else {
            QString folder = QFileInfo(name).absolutePath().trimmed();
            if (folder.isEmpty())
                folder = baseFolder;
            QString stem = QFileInfo(name).completeBaseName().trimmed();
            if (stem.isEmpty())
                stem = QStringLiteral("grid");
            path = QDir(folder).filePath(
                stem + QStringLiteral("_%1.tif").arg(qlonglong(p + 1), 2, 10, QLatin1Char('0')));
        }
        planned.append({index, outputPathOf(path)});
    }
    for (const PlannedGeoTiff& plan : planned) {
        if (!clashingGridPath(window, list, {plan.path}).isEmpty())
            return batch::fail(error, QStringLiteral("Output %1 is one of the input grids.")
                                         .arg(QDir::toNativeSeparators(plan.path)));
        // A FIFO, device or socket is refused as every writer refuses it; only an earlier export is
        // replaced: any other file of that name is the user's.
        const QFileInfo existing(plan.path);
        if (!existing.isSymLink() && !existing.isDir() && !core::nonRegularFileKind(plan.path).isEmpty())
            return batch::fail(error, core::notRegularFileText(QDir::toNativeSeparators(plan.path)));
        if ((existing.exists() || existing.isSymLink()) && !isGeoTiffWithSoftwareTag(plan.path))
            return batch::fail(error, QStringLiteral("%1 already exists and is not an earlier GeoTIFF export of that name.")
                                         .arg(QDir::toNativeSeparators(plan.path)));
    }

    QStringList exported;
    for (const PlannedGeoTiff& plan : planned) {
        const QString fileName = QFileInfo(plan.path).fileName();
        QString loadError;
        if (!window.hydrateGridRecord(plan.recordIndex, &loadError)) {
            failures.append(loadFailure(plan.recordIndex, loadError));
            continue;
        }
        const QString failure = exportOneGeoTiff(window, plan, overrideWkt, writeProcessingSidecar, epsg, &warnings);
        letGo(plan.recordIndex);
        if (!failure.isEmpty()) {
            failures.append(QStringLiteral("%1: %2").arg(fileName, failure));
            continue;
        }
        exported.append(QDir::toNativeSeparators(plan.path));
    }

    if (exported.isEmpty())
        return batch::fail(error, failures.isEmpty() ? QStringLiteral("GeoTIFF export failed.")
                                                    : failures.join(QLatin1Char('\n')));
    if (summary) {
        *summary = QStringLiteral("Exported %1 GeoTIFF file(s):\n%2").arg(exported.size()).arg(exported.join(QLatin1Char('\n')));
        if (!failures.isEmpty())
            *summary += QStringLiteral("\n\nFailures:\n%1").arg(failures.join(QLatin1Char('\n')));
        if (!warnings.isEmpty())
            *summary += QStringLiteral("\n\nWarnings:\n%1").arg(warnings.join(QLatin1Char('\n')));
    }
    return failures.isEmpty();
}

bool combineMultibandErs(TilvaneWindow& window, const QList<int>& chosen, const QString& outputName, bool stripPrefix,
                         std::optional<qint32> epsg, QString* writtenPath, QString* error, bool listResult)
{
    if (error)
        error->clear();
    if (writtenPath)
        writtenPath->clear();
    // The grids the combine reads: the chosen ones, else (the chosen rows being the selection)
    // the visible ones.
    QList<int> grids;
    for (int index : chosen) {
        if (index >= 0 && index < window.records().size() && !grids.contains(index))
            grids.append(index);
    }
    if (grids.size() < 2) {
        grids.clear();
        for (int i = 0; i < window.records().size(); ++i) {
            if (window.records()[i].visible)
                grids.append(i);
        }
    }
    QString path = outputName.trimmed();
    if (!path.isEmpty()) {
        if (QFileInfo(path).suffix().trimmed().isEmpty())
            path += QStringLiteral(".ers");
        if (QFileInfo(path).isRelative())
            path = QDir(batch::baseFolder(window)).filePath(path);
        path = QDir::cleanPath(path);
        // A name taken from the grid arguments must not turn a source grid into an ER Mapper header.
        if (!clashingGridPath(window, grids, grid::ersOutputFiles(path)).isEmpty())
            return batch::fail(error,
                              QStringLiteral("Output %1 is one of the input grids.").arg(QDir::toNativeSeparators(path)));
        if (hasOtherGridSuffix(path))
            return batch::fail(error, QStringLiteral("Output %1 names a grid file of another format; the combined "
                                                    "output is an ER Mapper (.ers) file.")
                                         .arg(QDir::toNativeSeparators(path)));
    }

    // What is wrong with a grid's own file comes before what the run lacks.
    for (int index : grids) {
        const grid::GridRecord& r = window.records()[index];
        if (r.generated || r.loaded || r.path.trimmed().isEmpty() || !isOpenableGdalFile(r.path, nullptr))
            continue;
        if (const QString fault = rasterHeaderFault(r.path); !fault.isEmpty())
            return batch::fail(error, QStringLiteral("%1 is not loaded: %2").arg(r.name, fault));
    }
    // Without a reference on any grid and no code, the combine would ask in a dialog; a batch run
    // has nobody to answer it.
    if (!epsg && grids.size() >= 2) {
        bool referenced = false;
        for (int index : grids) {
            const grid::GridRecord& r = window.records()[index];
            if (!grid::recordReferenceWkt(r).isEmpty()) {
                referenced = true;
                break;
            }
        }
        if (!referenced)
            return batch::fail(error, QStringLiteral("No coordinate reference: pass --epsg CODE."));
    }
    if (!path.isEmpty())
        if (const QString refusal = batch::makeOutputFolder(path); !refusal.isEmpty())
            return batch::fail(error, QStringLiteral("Failed to combine multiband output: %1").arg(refusal));
    std::optional<int> code;
    if (epsg)
        code = int(*epsg);
    return listResult ? window.combineGridsToMultiband(true, error, &chosen, path, stripPrefix, code, writtenPath)
                      : window.writeCombinedMultibandErs(error, &chosen, path, stripPrefix, code, writtenPath);
}

}  // namespace tilvane
