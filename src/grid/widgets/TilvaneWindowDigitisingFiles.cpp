// The Digitising panel's polygon files: Save, Load, Reload; the formats are gridrecord/DigitisingFiles.

#include "grid/DigitisingEditor.h"
#include "grid/widgets/TilvaneWindow.h"

#include "core/ReadWatch.h"
#include "maps/overlays/widgets/VectorReadInWindow.h"
#include "gridrecord/DigitisingFiles.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/ExportCrsChooser.h"
#include "ui/common/widgets/FileDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

namespace {

// The same key text appears as a literal in dropEvent in the drops file. The two must stay equal,
// or a dropped polygon file and a saved one would be remembered under different settings.
const QString kPolygonFileSettingKey = QStringLiteral("tilvane/digitisingLastSavedPath");

}  // namespace

// The reference polygons are read into so that they meet the grids: the project's when docked,
// none in Tilvane (files are read as they are).
static QString digitisingReadReference(const TilvaneWindow& window)
{
    return window.options().embedded ? settings::AppSettings::instance().coordinateReference().trimmed() : QString();
}

// Keeps the remembered path, the stored setting and the label in step. It is called after a write
// or read has succeeded, with the member passed in by pointer. The label may be missing, in which
// case only the path and the setting change.
static void showDigitisingFile(TilvaneWindow& window, QString* current, const QString& absolutePath)
{
    *current = absolutePath;
    window.setSettingValue(kPolygonFileSettingKey, absolutePath);
    if (QLabel* label = window.digitisingSavedLabel())
        label->setText(QStringLiteral("Last saved: %1").arg(QFileInfo(absolutePath).fileName()));
}

void TilvaneWindow::handleSaveDigitising()
{
    const QString title = QStringLiteral("Save digitising");
    // Runs before the emptiness test and before the paths are copied, so whatever it adds to the
    // polygons counts in both.
    commitPendingPolygon();
    grid::DigitisingEditor& d = *m_digitising;
    if (d.polygons.isEmpty()) {
        QMessageBox::information(this, title, QStringLiteral("No polygons to save."));
        return;
    }
    QString startFolder = defaultBrowseDirectory().trimmed();
    if (startFolder.isEmpty())
        startFolder = QDir::currentPath();
    const QString current = m_digitisingLastSavedPath.trimmed();
    const bool currentIsPolygonFile = !current.isEmpty() && grid::isDigitisingFilePath(QFileInfo(current).absoluteFilePath());
    QString type;
    QString proposed;
    // Picks the name the dialog starts with. If the remembered file is /data/a.shp and the edit is
    // in memory, the proposal is digitised_polygons in the start folder with that file's type. If
    // it is file backed only, /data/a.shp itself is proposed, and in every other case the default
    // type is used.
    if (currentIsPolygonFile && (d.editInMemory || d.fileBacked)) {
        type = grid::digitisingSaveTypeFromPath(current);
        proposed = d.editInMemory ? QDir(startFolder).filePath(QStringLiteral("digitised_polygons")
                                                               + grid::findDigitisingSaveType(type).extension)
                                  : QFileInfo(current).absoluteFilePath();
    } else {
        type = digitisingDefaultSaveType();
        proposed =
            QDir(startFolder).filePath(QStringLiteral("digitised_polygons") + grid::findDigitisingSaveType(type).extension);
    }
    const QStringList filters = grid::digitisingSaveFilters(type);
    QString selectedFilter = filters.first();
    // The dialog's own overwrite question is switched off because it would come before the
    // extension is settled and would know one file only. The clash check below asks instead.
    // selectedFilter goes in as the preset and comes back as the user's choice.
    QString path = ui::filedialogs::getSaveFileNameNative(this, QStringLiteral("Save digitised polygons"), proposed,
                                                          filters.join(QStringLiteral(";;")), &selectedFilter,
                                                          QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    // The name must be final here, since the clash check, the projection step and the export all
    // work from it. With the extension ".shp", "plot" becomes "plot.shp", while "plot.SHP" is left
    // alone because letter case is ignored.
    const QString extension = grid::digitisingSaveExtension(path, selectedFilter);
    if (!path.endsWith(extension, Qt::CaseInsensitive))
        path += extension;
    // One question naming every existing file the save would replace; files that are not part of
    // an earlier set of this format are named as such and default to No.
    const grid::DigitisingSaveClashes clashes = grid::digitisingSaveClashes(path);
    if (!clashes.existing.isEmpty()) {
        QString question;
        if (clashes.foreign.isEmpty()) {
            question = QStringLiteral("%1 already exists. Overwrite it?").arg(QDir::toNativeSeparators(path));
        } else {
            QStringList names;
            for (const QString& file : clashes.foreign)
                names << QDir::toNativeSeparators(file);
            question = QStringLiteral("Saving %1 would replace these files, which are not part of an earlier %2 "
                                      "set:\n%3\nReplace them?")
                           .arg(QDir::toNativeSeparators(path),
                                grid::findDigitisingSaveType(grid::digitisingSaveTypeFromPath(path)).label,
                                names.join(QLatin1Char('\n')));
        }
        const auto answer = QMessageBox::question(this, title, question, QMessageBox::Yes | QMessageBox::No,
                                                  clashes.foreign.isEmpty() ? QMessageBox::Yes : QMessageBox::No);
        // Anything but Yes ends the save here, before the projection is asked for and with the
        // polygons and undo history as they were.
        if (answer != QMessageBox::Yes)
            return;
    }
    QString crsText;
    bool localMetres = false;
    std::optional<int> epsgCode;
    // DXF skips the projection question, so the export then gets an empty text, no local metres
    // and no code. For the other formats, cancelling the chooser cancels the save.
    if (grid::normalizeDigitisingSaveType(QFileInfo(path).suffix()) != QLatin1String("dxf")) {
        const std::optional<ui::ExportCoordinateReference> choice = ui::chooseExportCoordinateReference(
            this, QStringLiteral("Output projection"), settings::AppSettings::instance().coordinateReference().trimmed());
        if (!choice)
            return;
        localMetres = choice->mode == ui::ExportCrsMode::LocalMetres;
        // The text and the code are set together or not at all: 32633 gives "EPSG:32633" as text
        // and 32633 as number. Local metres leaves both unset and is told apart by its flag.
        if (choice->mode == ui::ExportCrsMode::Epsg && choice->epsgCode) {
            epsgCode = choice->epsgCode;
            crsText = QStringLiteral("EPSG:%1").arg(*choice->epsgCode);
        }
    }
    QList<grid::DigitisingPath> paths;
    paths.reserve(d.polygons.size());
    for (const grid::DigitisedPolygon& polygon : std::as_const(d.polygons))
        paths.append({polygon.points, polygon.open});
    QString error;
    int written = 0;
    // The foreign files are handed on as those the user has agreed to replace; a non-empty list
    // gets this far only after a Yes. A failed export returns before the undo stacks and flags
    // below are touched.
    if (!grid::exportDigitisingPaths(paths, path, crsText, localMetres, epsgCode, &error, &written,
                                     clashes.foreign)) {
        QMessageBox::warning(this, title, error.isEmpty() ? QStringLiteral("Failed to save digitised polygons.") : error);
        return;
    }
    // Reached only once the file is written. The undo history starts afresh from the saved state,
    // and the two flags make the next save propose this same path.
    d.undoStack.clear();
    d.redoStack.clear();
    d.fileBacked = true;
    d.editInMemory = false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    showDigitisingFile(*this, &m_digitisingLastSavedPath, absolute);
    updateDigitisingControls();
    // The paths written, not the window's polygons: too short ones are left out of the file.
    showStatus(QStringLiteral("Saved %1 digitising path(s) to %2").arg(written).arg(QFileInfo(absolute).fileName()),
               4000);
}

void TilvaneWindow::handleLoadDigitising()
{
    QString startFolder = defaultBrowseDirectory().trimmed();
    if (startFolder.isEmpty())
        startFolder = QDir::currentPath();
    const QString path = ui::filedialogs::getOpenFileNameNative(
        this, QStringLiteral("Load digitising polygons"), startFolder,
        QStringLiteral("Polygon files (*.gpkg *.tab *.shp *.dxf *.json);;GeoPackage (*.gpkg);;MapInfo TAB (*.tab);;"
                       "ESRI Shapefile (*.shp);;AutoCAD DXF (*.dxf);;Tessaron bounds JSON (*.json);;All files (*)"));
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!grid::isDigitisingFilePath(absolute)) {
        QMessageBox::warning(this, QStringLiteral("Load digitising"),
                             QStringLiteral("Only .gpkg, .tab, .shp, .dxf, and .json files are supported."));
        return;
    }
    // The path is set before the read because reloadDigitisingData takes it from the member, not
    // as an argument. The choice therefore stays remembered even when the read yields nothing.
    m_digitisingLastSavedPath = absolute;
    setSettingValue(kPolygonFileSettingKey, absolute);
    reloadDigitisingData();
}

void TilvaneWindow::reloadDigitisingData()
{
    loadDigitisingFile(m_digitisingLastSavedPath, true);
}

// Returns true only when the polygons have been replaced; on each false return the editor keeps
// what it had. A blank path is treated like a file that no longer exists. With showMessages off,
// this function's own message boxes are left out and the caller has only the result to go by.
bool TilvaneWindow::loadDigitisingFile(const QString& path, bool showMessages)
{
    const QString title = QStringLiteral("Load digitising");
    const QString absolute = path.trimmed().isEmpty() ? QString() : QFileInfo(path.trimmed()).absoluteFilePath();
    if (absolute.isEmpty() || !QFileInfo::exists(absolute)) {
        if (showMessages)
            QMessageBox::information(this, title, QStringLiteral("No recently saved digitising file was found."));
        return false;
    }
    QString error;
    QList<grid::DigitisingPath> read;
    // A large vector file reads on a worker with progress and Cancel; the window stays drawn.
    const QString reference = digitisingReadReference(*this);
    // The callback fills the list and the error text by reference, and both are used as soon as
    // this call returns, so the read must have ended by then. The reference is worked out
    // beforehand, which keeps the settings lookup out of the worker.
    ui::runVectorReadInWindow(this, absolute, [&](core::ReadWatch& watch) {
        read = grid::readDigitisingFile(absolute, &error, reference, &watch);
        return !read.isEmpty();
    });
    // Success is judged by the list, not by the call's return value. An empty list without an
    // error text gets the general message.
    if (read.isEmpty()) {
        if (showMessages)
            QMessageBox::warning(this, title, error.isEmpty() ? QStringLiteral("No polygons were loaded.") : error);
        return false;
    }
    QList<grid::DigitisedPolygon> polygons;
    polygons.reserve(read.size());
    for (const grid::DigitisingPath& p : read)
        polygons.append({0, p.points, p.open});
    // The old polygons are given up only now that there is something to replace them. The overlay
    // and the controls are refreshed afterwards so that they show the new set.
    m_digitising->replaceFromFile(polygons);
    showDigitisingFile(*this, &m_digitisingLastSavedPath, absolute);
    rebuildDigitisingOverlay();
    updateDigitisingControls();
    return true;
}
