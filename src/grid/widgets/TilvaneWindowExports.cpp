// The grid window's exports and reports of its shown grids.

#include "grid/widgets/TilvaneWindow.h"

#include "export/ColourBarTicks.h"
#include "grid/PublishStagedOutputs.h"
#include "grid/RasterWriters.h"
#include "gridrecord/GridBands.h"
#include "gridrecord/GridColourBar.h"
#include "gridrecord/GridDetailsReport.h"
#include "gridrecord/GridExportGeometry.h"
#include "gridrecord/GridGeoTiffExport.h"
#include "grid/widgets/GeoTiffColourBars.h"
#include "grid/widgets/SectionSpecExport.h"
#include "gridrecord/GridWindowRules.h"
#include "core/Line.h"
#include "processing/SectionFiles.h"
#include "processing/SectionGeometry.h"
#include "processing/SectionRaster.h"
#include "heatmap/ColourTable.h"
#include "processing/LegendFiles.h"
#include "processing/RgbCompositeLegend.h"
#include "settings/AppSettings.h"
#include "ui/common/ColourRangeMath.h"
#include "ui/common/widgets/ExportCrsChooser.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/InformationBox.h"
#include "views/SunShadingSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QStatusBar>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

// Walks the records in list order and collects one block per visible grid, which gridDetailsText
// turns into the final text. A grid that fails to load is not dropped: its load error goes to
// appendGridDetails with the record, so the report still has an entry for it.
QString TilvaneWindow::gridDetailsReport()
{
    QString blocks;
    QTextStream out(&blocks);
    for (int i = 0; i < m_records.size(); ++i) {
        if (!m_records[i].visible)
            continue;
        // Declared inside the loop so that one grid's error text cannot be reported against the
        // next one.
        QString error;
        // Stays empty for a grid that loaded. A set value, even an empty string, tells
        // appendGridDetails that loading failed.
        std::optional<QString> loadError;
        if (!hydrateGridRecord(i, &error))
            loadError = error;
        // Loading may rebuild the list; the record is looked up again.
        if (grid::GridRecord* r = record(i))
            grid::appendGridDetails(out, r, loadError);
    }
    // QTextStream buffers its output, so blocks may lack its last part until the stream is
    // flushed.
    out.flush();
    return grid::gridDetailsText(blocks);
}

// Builds the report before the dialog exists, so visible grids are loaded first and the window
// opens with its text complete. The dialog lives on the stack and exec() blocks until it is
// closed; the layout, view and buttons are its children and go with it.
void TilvaneWindow::showGridDetails()
{
    const QString text = gridDetailsReport();
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Grid Details"));
    dialog.resize(920, 680);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* view = new QPlainTextEdit(&dialog);
    view->setReadOnly(true);
    // Without wrapping, and with the fixed-width font set below, columns lined up with spaces stay
    // aligned; long lines scroll sideways instead.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setPlainText(text);
    layout->addWidget(view, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // A Close button has the reject role in Qt, so pressing it arrives here as rejected.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

namespace {

// The plan for one grid, made in a first pass and carried out in a second. It holds paths and an
// index rather than the record itself, because cells are released and loaded again between the two
// passes.
struct GeoTiffJob {
    int recordIndex = 0;
    QString tiffPath;
    QString colourBarPath;
    QString histogramPath;
    // Picks the writer: true sends the grid to the RGB composite image and colour bar writers,
    // false to the colour-mapped export and the scalar bars.
    bool isRgb = false;
    // Filled after planning from the record's own reference. Empty at that point marks a grid that
    // needs the reference chosen by the user.
    QByteArray wkt;
};

// Each section begins with a blank line, so the result can be appended straight to a sentence.
// With no failures and one warning it is just the warnings section, and with neither it is empty
// and the sentence stands unchanged.
QString joinedSections(const QStringList& failures, const QStringList& warnings)
{
    QString text;
    if (!failures.isEmpty())
        text += QStringLiteral("\n\nFailures:\n%1").arg(failures.join(QLatin1Char('\n')));
    if (!warnings.isEmpty())
        text += QStringLiteral("\n\nWarnings:\n%1").arg(warnings.join(QLatin1Char('\n')));
    return text;
}

// The export of one loaded grid: its file names in the folder, or none (with a detail line)
// when the grid cannot be exported this way.
std::optional<GeoTiffJob> geoTiffJobFor(const grid::GridRecord& r, int index, const ui::SunShadingSettings& sun,
                                        const QDir& outputDir, const QString& barFolder, QSet<QString>& usedNames,
                                        QString& error, QStringList& details)
{
    GeoTiffJob job;
    job.recordIndex = index;
    QString mode;
    // The composite test has to come first: an RGB composite is an image raster too, and would
    // otherwise be turned away by the next branch.
    if (r.imageRaster && r.rgbComposite) {
        job.isRgb = true;
        mode = grid::exportBandName(r);
    } else if (r.imageRaster) {
        details.append(QStringLiteral("%1: image rasters are not eligible for stretch export").arg(r.name));
        return std::nullopt;
    } else {
        // The geometry is computed here only to find out whether the grid can be exported. It is
        // thrown away, and exportColourMappedGeoTiff computes it again when it writes.
        grid::GridExportGeometry geometry;
        if (!grid::computeExportGeometry(r, &geometry, &error)) {
            const QString e = error.trimmed();
            details.append(QStringLiteral("%1: %2").arg(r.name, e.isEmpty() ? QStringLiteral("invalid raster geometry") : e));
            return std::nullopt;
        }
        // The display state goes into the file name, so an equalized and a linear export of the
        // same grid get different names. A grid mag.grd with equalize set starts as mag_H,
        // followed by whatever the shading suffix adds.
        mode = (r.equalize ? QStringLiteral("H") : QStringLiteral("L"))
               + grid::geoTiffShadingSuffix(sun.enabled, sun.azimuth, sun.elevation);
    }
    // completeBaseName drops only the last suffix, so survey.v2.grd keeps survey.v2. If nothing is
    // left, the one-based list position names the file: index 0 gives grid_1.
    QString base = QFileInfo(r.path).completeBaseName().trimmed();
    if (base.isEmpty())
        base = QStringLiteral("grid_%1").arg(index + 1);
    // One name serves all three files, so the image and its bars can be matched by eye: name.tif
    // in the chosen folder, name_cb.svg and name_hist.svg in the bar folder. usedNames is shared
    // by the whole run, which keeps two grids of the same base name from different folders apart.
    const QString name = grid::uniqueExportName(base + QLatin1Char('_') + mode, &usedNames);
    job.tiffPath = outputDir.filePath(name + QStringLiteral(".tif"));
    job.colourBarPath = QDir(barFolder).filePath(name + QStringLiteral("_cb.svg"));
    job.histogramPath = QDir(barFolder).filePath(name + QStringLiteral("_hist.svg"));
    return job;
}

// Counts files, not grids: a job whose image, colour bar and histogram are all present adds 3. The
// overwrite question shows this number.
int existingExportFiles(const QList<GeoTiffJob>& jobs)
{
    int existing = 0;
    for (const GeoTiffJob& job : jobs) {
        for (const QString& p : {job.tiffPath, job.colourBarPath, job.histogramPath})
            existing += QFileInfo::exists(p) ? 1 : 0;
    }
    return existing;
}

// Grids without a reference get the one the user chooses; false when the export stops here.
bool chooseMissingReferences(QWidget* parent, const QString& title, QList<GeoTiffJob>& jobs)
{
    // The chooser opens with the reference from the settings. Cancelling it ends the export with
    // no message, since the user asked for that.
    const auto choice = ui::chooseExportCoordinateReference(
        parent, QStringLiteral("Output projection"), settings::AppSettings::instance().coordinateReference().trimmed());
    if (!choice)
        return false;
    QString error;
    // An EPSG choice without a code is passed on as 0, while any other mode is passed as an empty
    // optional. The two must stay distinct, because the empty optional means that no EPSG choice
    // was made.
    const std::optional<QByteArray> wkt = grid::exportReferenceWkt(
        choice->mode == ui::ExportCrsMode::Epsg ? choice->epsgCode.value_or(0) : std::optional<int>(), &error);
    if (!wkt) {
        QMessageBox::warning(parent, title, error);
        return false;
    }
    // Only the gaps are filled. A grid that carries its own reference keeps it, so one run can
    // write images in different references.
    for (GeoTiffJob& job : jobs) {
        if (job.wkt.isEmpty())
            job.wkt = *wkt;
    }
    return true;
}

// One image written is enough for the success box, and the failures and warnings of the other
// grids are listed in that same box. With none written, the same sections follow a warning and the
// status bar is left alone.
void reportGeoTiffExport(QWidget* parent, QStatusBar* status, const QString& title, const QString& folder,
                         int exported, const QStringList& failures, const QStringList& warnings)
{
    const QString sections = joinedSections(failures, warnings);
    if (exported > 0) {
        ui::showInformationWithExplorerButton(
            parent, title,
            QStringLiteral("Exported %1 GeoTIFF image(s) to %2").arg(exported).arg(QDir::toNativeSeparators(folder)) + sections,
            folder);
        status->showMessage(QStringLiteral("GeoTIFF export complete: %1 image(s)").arg(exported), 5000);
    } else {
        QMessageBox::warning(parent, title, QStringLiteral("No GeoTIFF images were exported.") + sections);
    }
}

// One loaded grid's image and colour bars; empty on success, else why it was not written.
QString exportGeoTiffJob(TilvaneWindow& window, const GeoTiffJob& job, bool horizontal, QStringList* warnings)
{
    // The image and its colour bars go in as one set, staged beside the image.
    processing::polygonclip::OutputSetStage stage(job.tiffPath, processing::polygonclip::OutputSides::Grid);
    // Both companions are registered with the stage before anything is written, and the writers
    // below are given the returned staged paths rather than the final ones. A stage that failed to
    // set up ends the job here, ahead of any writing.
    const QString colourBar = stage.stagedCompanion(job.colourBarPath);
    const QString histogram = stage.stagedCompanion(job.histogramPath);
    if (!stage.failure().isEmpty())
        return stage.failure();
    QString error;
    QString warning;
    bool ok = false;
    // The caller must have loaded this record just before: the pointer is dereferenced without a
    // test, and the writers need its cells.
    grid::GridRecord& r = *window.record(job.recordIndex);
    if (job.isRgb) {
        ok = grid::writeRgbCompositeGeoTiff(r, job.wkt, stage.stagedOutput(), &warning, &error);
    } else {
        ok = window.exportColourMappedGeoTiff(job.recordIndex, stage.stagedOutput(), job.wkt, &warning, &error);
    }
    if (!ok) {
        // A writer may fail without giving a reason. An empty return means success to the caller,
        // so a blank error has to be replaced by some text or the failed grid would be counted as
        // exported.
        const QString e = error.trimmed();
        return e.isEmpty() ? QStringLiteral("export failed") : e;
    }
    const QString tiffName = QFileInfo(job.tiffPath).fileName();
    // The writers were given staged paths, so their messages pass through targetsNamed before the
    // user sees them.
    if (!warning.isEmpty())
        warnings->append(QStringLiteral("%1: %2").arg(tiffName, stage.targetsNamed(warning)));
    // The image goes out with its colour bars or not at all.
    QStringList barFailures;
    if (job.isRgb)
        grid::writeRgbCompositeColourBar(r, colourBar, &barFailures);
    else if (!grid::writeScalarColourBars(r, window.colourTableForRecord(r, false), horizontal, colourBar, histogram,
                                          &barFailures))
        return QStringLiteral("failed to prepare scalar export inputs");
    // Returning ahead of publish is what holds the finished image back when a bar could not be
    // written.
    if (!barFailures.isEmpty())
        return stage.targetsNamed(barFailures.join(QStringLiteral("; ")));
    // publish follows the same convention as this method, with empty text for success, so its
    // result is passed on as it is.
    return stage.publish(warnings);
}

}  // namespace

// Takes the remembered start folder first, then the folder of the current grid, then the working
// directory. The index test matters because m_currentIndex is -1 when no grid is current.
QString TilvaneWindow::exportStartFolder() const
{
    QString start = m_startFolder.trimmed();
    if (start.isEmpty() && m_currentIndex >= 0 && m_currentIndex < m_records.size())
        start = QFileInfo(m_records[m_currentIndex].path).absolutePath();
    return start.isEmpty() ? QDir::currentPath() : start;
}

// Runs in two passes over the visible grids. The first loads each one to decide whether it can be
// exported and under what names; then the overwrite and projection questions are asked; the second
// loads each grid again and writes it. Every question therefore comes before the first image is
// written, and answering no or cancelling leaves existing exports untouched.
void TilvaneWindow::handleExportGeoTiff()
{
    const QString title = QStringLiteral("Export GeoTIFF");
    QList<int> visible;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].visible)
            visible.append(i);
    }
    if (visible.isEmpty()) {
        QMessageBox::information(this, title, QStringLiteral("No visible grids are currently enabled in the list."));
        return;
    }
    const QString folder = ui::filedialogs::getExistingDirectoryNative(this, QStringLiteral("Export displayed GeoTIFF images"), exportStartFolder(),
                                                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;
    const QDir outputDir(folder);
    // Made for this run only: gone again when nothing of the run went into it.
    const processing::polygonclip::RunCompanionFolder companions(outputDir.filePath(QStringLiteral("ColourBar")));
    // Tested before any grid is loaded, as loading is the slow part and the colour bars would have
    // nowhere to go.
    if (!companions.refusal().isEmpty()) {
        QMessageBox::warning(this, title, companions.refusal());
        return;
    }
    const QString barFolder = companions.path();

    // Grids are named first and written one at a time; those the export loads are let go again,
    // so memory stays bounded by the largest grid.
    QSet<int> loadedBefore;
    // Has to be recorded before the first pass. After it, a grid the window already held could not
    // be told from one loaded for this export, and letGo would release cells that are still in use
    // on screen.
    for (int index : visible) {
        if (m_records[index].loaded)
            loadedBefore.insert(index);
    }
    const auto letGo = [&](int index) {
        if (!loadedBefore.contains(index))
            releaseGridCells(index);
    };
    // Shared by both passes, which hand it different lists: a load that fails while planning goes
    // into details, one that fails while writing goes into failures.
    const auto load = [&](int index, QStringList& lines) {
        QString error;
        if (hydrateGridRecord(index, &error))
            return true;
        const QString e = error.trimmed();
        lines.append(QStringLiteral("%1: unable to load grid (%2)")
                         .arg(m_records[index].name, e.isEmpty() ? QStringLiteral("unknown load error") : e));
        return false;
    };
    // Read once, so all names of the run describe the same shading.
    const ui::SunShadingSettings sun = sunShading();
    QStringList details;
    QList<GeoTiffJob> jobs;
    QSet<QString> usedNames;
    for (int index : visible) {
        if (!load(index, details))
            continue;
        QString error;
        if (const std::optional<GeoTiffJob> job =
                geoTiffJobFor(m_records[index], index, sun, outputDir, barFolder, usedNames, error, details))
            jobs.append(*job);
        // Also reached when geoTiffJobFor returned no job, so a loaded grid that turns out not to
        // be exportable is released as well.
        letGo(index);
    }
    if (jobs.isEmpty()) {
        QString text = QStringLiteral("No displayed grids were eligible for GeoTIFF export.");
        if (!details.isEmpty())
            text += QStringLiteral("\n\nDetails:\n%1").arg(details.join(QLatin1Char('\n')));
        QMessageBox::warning(this, title, text);
        return;
    }

    // The default button is No, and closing the box also counts as no, because only an explicit
    // Yes continues.
    const int existing = existingExportFiles(jobs);
    if (existing > 0
        && QMessageBox::question(this, QStringLiteral("Overwrite files"),
                                 QStringLiteral("%1 export file(s) already exist in the destination folder. Overwrite them?")
                                     .arg(existing),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;

    bool needsReference = false;
    // Reads the references after the cells have been let go, so recordReferenceWkt may only depend
    // on what a record keeps after releaseGridCells.
    for (GeoTiffJob& job : jobs) {
        const GridRecord& r = m_records[job.recordIndex];
        job.wkt = grid::recordReferenceWkt(r);
        needsReference = needsReference || job.wkt.isEmpty();
    }
    // The user is asked at most once per run, and only when at least one job has no reference of
    // its own.
    if (needsReference && !chooseMissingReferences(this, title, jobs))
        return;

    // Only the word horizontal, in any letter case and with spaces around it ignored, selects
    // horizontal bars. A missing setting reads as an empty string and gives false.
    const bool horizontal = settingValue(QStringLiteral("tilvane/defaultLegendOrientation"))
                                .toString()
                                .trimmed()
                                .compare(QLatin1String("horizontal"), Qt::CaseInsensitive)
                            == 0;
    QStringList failures;
    // Starts with the lines from planning, so grids skipped there still show up in the final
    // report beside the warnings from writing.
    QStringList warnings = details;
    int exported = 0;
    for (const GeoTiffJob& job : jobs) {
        const QString tiffName = QFileInfo(job.tiffPath).fileName();
        if (!load(job.recordIndex, failures))
            continue;
        const QString failure = exportGeoTiffJob(*this, job, horizontal, &warnings);
        // Released before the result is looked at, so a failed grid does not stay in memory
        // either.
        letGo(job.recordIndex);
        if (!failure.isEmpty()) {
            failures.append(QStringLiteral("%1: %2").arg(tiffName, failure));
            continue;
        }
        ++exported;
    }

    reportGeoTiffExport(this, statusBar(), title, folder, exported, failures, warnings);
}

// Turns a loaded scalar grid into a coloured image and writes it with the grid's georeference. On
// false, error holds the reason if the failing step gave one; exportGeoTiffJob covers the blank
// case.
bool TilvaneWindow::exportColourMappedGeoTiff(int recordIndex, const QString& path, const QByteArray& wkt,
                                              QString* warning, QString* error)
{
    GridRecord& r = m_records[recordIndex];
    grid::GridExportGeometry geometry;
    if (!grid::computeExportGeometry(r, &geometry, error))
        return false;
    // A record without a usable table falls back to the default one. The export gives up only when
    // that is empty too, as there would be no colours to map to.
    QList<QRgb> colours = colourTableForRecord(r, true);
    if (colours.isEmpty())
        colours = heatmap::buildDefaultColourTable();
    if (colours.isEmpty()) {
        *error = QStringLiteral("Unable to build a colour lookup table for export.");
        return false;
    }
    QImage image;
    if (sunShading().enabled) {
        // The longer side is passed as the render size so that the picture can come out at one
        // pixel per cell: a grid of 400 columns and 300 rows asks for 400.
        const QImage shaded = renderRecordImage(recordIndex, std::max(geometry.columns, geometry.rows));
        // A shaded picture of another size would leave an empty image that looks exported.
        if (!grid::orientShadedExportImage(shaded, geometry, &image)) {
            *error = QStringLiteral("Shaded image does not match the grid size.");
            return false;
        }
    } else {
        // Automatic range uses the limits of the data, otherwise the limits set on the record.
        // Both go through makeIncreasingRange, so the colour mapping receives its two ends in
        // rising order even if the stored ones are swapped.
        const ui::ValueRange range = r.autoRange ? ui::makeIncreasingRange(r.dataMin, r.dataMax)
                                             : ui::makeIncreasingRange(r.rangeMin, r.rangeMax);
        image = grid::colourMappedExportImage(r, geometry, colours, range.first, range.second);
    }
    return grid::writeRgbaGeoTiff(image, &geometry.geoTransform, wkt, path, warning, error);
}

namespace {

// Sections go to the start folder if one is set, otherwise beside the first shown grid, otherwise
// to the working directory. Unlike the GeoTIFF export, no folder is asked for.
QString sectionExportFolder(const QString& startFolder, const QString& firstGridPath)
{
    QString folder = startFolder.trimmed();
    if (folder.isEmpty())
        folder = QFileInfo(firstGridPath).absolutePath();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    return QDir::cleanPath(folder);
}

// The station file to place the section by: the grid's own, an earlier output, or a new one.
struct SectionStations {
    // The table sectionEnds reads positions from. It stays empty when write is true, as there is
    // no file to read yet.
    QString file;
    // The text that goes into the .sct. A file from the grid's folder is named by its full path;
    // one in the output folder by its bare name, since it lies beside the .sct.
    QString reference;
    bool write = false;
};

// Looks for a station file in a fixed order: one belonging to the grid, then one already at the
// output path, and only then plans a new one. Existing files are used and never rewritten, and
// each reuse leaves a warning so that the user knows where the positions came from.
SectionStations sectionStations(const grid::GridRecord& r, const QString& stnPath, QStringList& warnings)
{
    SectionStations stations;
    stations.file = grid::findGridStationFile(r.path);
    if (!stations.file.isEmpty()) {
        stations.reference = QDir::toNativeSeparators(stations.file);
        warnings.append(QStringLiteral("%1: using existing .stn from grid folder (%2)")
                            .arg(r.name, QFileInfo(stations.file).fileName()));
    } else if (QFileInfo::exists(stnPath)) {
        stations.file = stnPath;
        stations.reference = QFileInfo(stnPath).fileName();
        warnings.append(QStringLiteral("%1: existing output .stn preserved (%2)").arg(r.name, QFileInfo(stnPath).fileName()));
    } else {
        stations.write = true;
        stations.reference = QFileInfo(stnPath).fileName();
    }
    return stations;
}

// Both ends are resolved before anything is written, so no section is left at easting 0.
std::optional<processing::SectionEndpoints> sectionEnds(const grid::GridRecord& r,
                                                        const processing::SectionRaster& raster,
                                                        const SectionStations& stations, QString& error,
                                                        QStringList& warnings)
{
    processing::SectionEndpoints ends;
    // Stations run along the raster's x axis, and the end is the far edge of the last column, not
    // its centre. With originX 100, 50 columns and a cell width of 10, the section runs from
    // station 100 to 600.
    const double startStation = raster.originX;
    const double endStation = raster.originX + raster.columns * raster.cellWidth;
    // Without a station file there are no real coordinates, so the section is laid along a local
    // east axis starting at 0. For stations 100 to 600 that gives easts 0 to 500, with north 0 at
    // both ends.
    if (stations.write) {
        ends.startEast = 0.0;
        ends.startNorth = 0.0;
        ends.endEast = endStation - startStation;
        ends.endNorth = 0.0;
    } else {
        QList<grid::SectionStationRow> table;
        if (!grid::readStationTable(stations.file, &table, &error)) {
            warnings.append(QStringLiteral("%1: unable to map station->east/north from %2 (%3)")
                                .arg(r.name, QFileInfo(stations.file).fileName(),
                                     error.isEmpty() ? QStringLiteral("parse error") : error));
            return std::nullopt;
        }
        // Both ends must resolve. With only one known the section would have no direction, so the
        // grid is skipped with a warning instead.
        const auto start = grid::interpolateStationPosition(table, startStation);
        const auto end = grid::interpolateStationPosition(table, endStation);
        if (!start || !end) {
            warnings.append(QStringLiteral("%1: could not resolve east/north for line 8 in .sct").arg(r.name));
            return std::nullopt;
        }
        ends.startEast = start->first;
        ends.startNorth = start->second;
        ends.endEast = end->first;
        ends.endNorth = end->second;
    }
    ends.startStation = startStation;
    ends.endStation = endStation;
    ends.valid = true;
    return ends;
}

// One grid's .sct (and .stn where it needs one); a grid that cannot be exported leaves a warning.
void exportGridSection(const grid::GridRecord& r, int index, const QDir& out,
                       const QList<grid::DescriptionRule>& rules, QSet<QString>& usedNames,
                       QString& error, grid::SectionSpecExportResult& res)
{
    // Built first because the station line and the section ends below are both derived from it. A
    // grid that is unsuitable stops here, before it takes a name.
    processing::SectionRaster raster;
    if (!grid::buildSectionGrid(r, &raster, &error)) {
        res.warnings.append(QStringLiteral("%1: %2").arg(
            r.name, error.isEmpty() ? QStringLiteral("grid is not suitable for export") : error));
        return;
    }
    QString base = QFileInfo(r.path).completeBaseName().trimmed();
    if (base.isEmpty())
        base = QStringLiteral("grid_%1").arg(index + 1);
    // Numbering starts at 2 and goes on until the name is free: three grids called line1 become
    // line1, line1_2 and line1_3. The check covers only names of this run, not files already in
    // the folder.
    QString name = base;
    for (int counter = 2; usedNames.contains(name); ++counter)
        name = base + QLatin1Char('_') + QString::number(counter);
    usedNames.insert(name);
    const QString stnPath = out.filePath(name + QStringLiteral(".stn"));
    const QString sctPath = out.filePath(name + QStringLiteral(".sct"));
    const core::Line line = grid::buildSectionStationLine(raster, name);

    // The station source is settled before the stage is opened, since it decides whether a .stn
    // belongs to the set at all.
    const SectionStations stations = sectionStations(r, stnPath, res.warnings);
    const std::optional<processing::SectionEndpoints> ends = sectionEnds(r, raster, stations, error, res.warnings);
    if (!ends)
        return;

    // The .sct and the .stn it names go in as one set.
    processing::polygonclip::OutputSetStage stage(sctPath, processing::polygonclip::OutputSides::None);
    const QString stagedStations = stations.write ? stage.stagedCompanion(stnPath) : QString();
    if (!stage.failure().isEmpty()) {
        res.warnings.append(QStringLiteral("%1: %2").arg(r.name, stage.failure()));
        return;
    }
    if (stations.write && !processing::writeSectionStationFile(stagedStations, line, &error)) {
        res.warnings.append(QStringLiteral("%1: failed to write .stn (%2)")
                                .arg(r.name, error.isEmpty() ? QStringLiteral("unknown file write error") : error));
        return;
    }
    // The first choice is a description that the user's rules give for the grid's file name. If
    // they give none, the unique export name is used, for example line1_2 section.
    QString description = grid::describeByRules(QFileInfo(r.path).fileName(), rules);
    if (description.isEmpty())
        description = QStringLiteral("%1 section").arg(name);
    if (!processing::writeSectionGridSpecifications(stage.stagedOutput(), description, QDir::toNativeSeparators(r.path),
                                                    stations.reference, raster, line, *ends, r.equalize ? 2 : 1,
                                                    r.invert, &error)) {
        res.warnings.append(QStringLiteral("%1: failed to write .sct (%2)")
                                .arg(r.name, error.isEmpty() ? QStringLiteral("unknown file write error") : error));
        return;
    }
    // Nothing counts as exported until publish succeeds, so the section list and the final count
    // name only sets that are in place.
    if (const QString failure = stage.publish(&res.warnings); !failure.isEmpty()) {
        res.warnings.append(QStringLiteral("%1: %2").arg(r.name, failure));
        return;
    }
    res.exportedFiles.append(QFileInfo(sctPath).absoluteFilePath());
}

void writeSectionList(const QDir& out, grid::SectionSpecExportResult& res)
{
    // With nothing exported, no list is written, and a list from an earlier run is left as it was.
    if (res.exportedFiles.isEmpty())
        return;
    const QString listPath = out.filePath(QStringLiteral("section_grids.lst"));
    QString error;
    // The path is recorded only on success; the log uses it to decide whether to mention a section
    // list.
    if (processing::writeSectionBaselineList(listPath, res.exportedFiles, &error))
        res.sectionListPath = listPath;
    else
        res.warnings.append(QStringLiteral("Failed to write section list file: %1")
                                .arg(error.isEmpty() ? QStringLiteral("unknown file write error") : error));
}

// Writes the export's log beside the sections; the error text when it cannot be written.
QString writeSectionExportLog(const QDir& out, const QString& folder, grid::SectionSpecExportResult& res)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The time in the name keeps logs of separate runs apart, down to the second: a run at
    // 14:07:09 ends in _140709.log.
    res.logPath = out.filePath(QStringLiteral("export_sct_%1.log").arg(now.toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    QString log;
    QTextStream text(&log);
    text << "Export Sections\n"
         << "Timestamp: " << now.toString(Qt::ISODate) << '\n'
         << "Output folder: " << QDir::toNativeSeparators(folder) << '\n'
         << "Exported section specification files: " << res.exportedFiles.size() << '\n';
    if (!res.sectionListPath.isEmpty())
        text << "Section list: " << QDir::toNativeSeparators(res.sectionListPath) << '\n';
    if (!res.exportedFiles.isEmpty()) {
        text << "\nExported .sct files:\n";
        for (const QString& f : res.exportedFiles)
            text << QDir::toNativeSeparators(f) << '\n';
    }
    // Only warnings gathered so far can be listed, so the log has to be written after all grids
    // and the section list are done.
    if (!res.warnings.isEmpty()) {
        text << "\nWarnings:\n";
        for (const QString& w : res.warnings)
            text << w << '\n';
    }
    text.flush();
    return processing::polygonclip::publishFileBytes(res.logPath, log.toUtf8());
}

}  // namespace

// Exports every visible grid that can be exported and goes on past those that cannot. True means
// at least one set was written, so a caller that needs to know about skipped grids has to read the
// warnings in result. result may be null.
bool TilvaneWindow::exportSectionSpecs(grid::SectionSpecExportResult* result, bool showMessages)
{
    const QString title = QStringLiteral("Export Sections");
    grid::SectionSpecExportResult local;
    grid::SectionSpecExportResult& res = result ? *result : local;
    // The caller's object is cleared first, so counts and warnings from an earlier run cannot mix
    // with this one.
    res = grid::SectionSpecExportResult();
    QList<int> shown;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].visible)
            shown.append(i);
    }
    res.displayedGridCount = int(shown.size());
    auto failEarly = [&](const QString& message) {
        res.message = message;
        if (showMessages)
            QMessageBox::information(this, title, message);
        return false;
    };
    if (shown.isEmpty())
        return failEarly(QStringLiteral("No displayed grids are available for section export."));
    const QString folder = sectionExportFolder(m_startFolder, m_records[shown.first()].path);
    res.outputFolder = folder;
    // mkpath reporting success is not enough: the path is looked at again, and the export stops
    // unless a folder is really there.
    if (!QFileInfo(folder).isDir() && (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()))
        return failEarly(QStringLiteral("Failed to create output folder %1").arg(QDir::toNativeSeparators(folder)));
    const QDir out(folder);

    auto* rulesEdit = findChild<QPlainTextEdit*>(QStringLiteral("TilvaneSectionExportRulesEdit"));
    // While the rules editor exists its current text is used, so edits that have not been stored
    // yet take effect. Otherwise the stored rules apply.
    const QString rulesText = rulesEdit ? rulesEdit->toPlainText()
                                        : settingValue(QStringLiteral("tilvane/sectionExport/descriptionRules")).toString();
    const QList<grid::DescriptionRule> rules = grid::parseDescriptionRules(rulesText);

    QSet<QString> usedNames;
    for (int index : shown) {
        // The indexes were collected before any loading. Should loading shorten the list, one of
        // them could point past its end.
        if (index >= m_records.size())
            continue;
        QString error;
        if (!hydrateGridRecord(index, &error)) {
            res.warnings.append(QStringLiteral("%1: %2").arg(
                m_records[index].name, error.trimmed().isEmpty() ? QStringLiteral("grid could not be loaded") : error));
            continue;
        }
        exportGridSection(m_records[index], index, out, rules, usedNames, error, res);
    }
    writeSectionList(out, res);
    const QString logError = writeSectionExportLog(out, folder, res);

    res.exportedCount = int(res.exportedFiles.size());
    QString status = res.exportedCount > 0
                         ? QStringLiteral("Export sections complete: %1 set(s) exported").arg(res.exportedCount)
                         : QStringLiteral("Export sections complete: no files exported");
    // A log that could not be written is only mentioned in the status line. It does not turn a
    // successful export into a failure.
    status += logError.isEmpty() ? QStringLiteral(" (log: %1)").arg(QDir::toNativeSeparators(res.logPath))
                                 : QStringLiteral(" (log write failed: %1)").arg(logError);
    statusBar()->showMessage(status, 7000);
    if (res.exportedCount > 0)
        return true;
    res.message = QStringLiteral("No section specification files were exported");
    return false;
}

void TilvaneWindow::handleExportSectionSpecs()
{
    grid::SectionSpecExportResult result;
    if (!exportSectionSpecs(&result, true) && !result.message.trimmed().isEmpty())
        QMessageBox::warning(this, QStringLiteral("Export Sections"), result.message);
}
