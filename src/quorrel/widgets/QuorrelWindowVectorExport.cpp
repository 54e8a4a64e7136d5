// Points and flight paths of the table as GeoPackage or MapInfo files, and the wiring of the
// table tools into the Processing and Export menus.

#include "quorrel/widgets/QuorrelWindow.h"

#include "core/ProjectDataset.h"
#include "export/FlightPathExport.h"
#include "quorrel/VectorExport.h"
#include "quorrel/widgets/TextFileJob.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/ExportCrsChooser.h"
#include "ui/common/widgets/InformationBox.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>

namespace quorrel {

// Exports the loaded table's points and flight paths to GeoPackage or MapInfo TAB, and enables and
// connects the menu entries that start these and related tools. Both exports check the table
// first; askVectorOutput then settles path, format and projection in turn, and a cancel at either
// question ends the export before anything is written. Points are written by a TextFileJob worker,
// flight paths directly in the calling thread. Questions and messages pass through hooks where
// these are set, so the flows can also run without dialogs.
void QuorrelWindow::connectToolActions(QMenu* processing, QMenu* exporting)
{
    const std::pair<const char*, void (QuorrelWindow::*)()> tools[] = {
        {"Sample grid...", &QuorrelWindow::sampleGrid},
        {"Add line field from X/Y separation...", &QuorrelWindow::addLineFieldFromXySeparation},
        {"IP Tools...", &QuorrelWindow::openIpToolsDialog},
    };
    // Entries are found by their exact text, so a caption changed where the menu is built must
    // change here too; an entry without a match keeps its state. Each call connects anew, so a
    // second call on the same menu would start a tool twice per click.
    for (QAction* action : processing->actions()) {
        for (const auto& [text, slot] : tools) {
            if (action->text() == QLatin1String(text)) {
                action->setEnabled(true);
                connect(action, &QAction::triggered, this, slot);
            }
        }
    }
    const std::pair<const char*, void (QuorrelWindow::*)()> exports[] = {
        {"Points...", &QuorrelWindow::exportPoints},
        {"Flight path...", &QuorrelWindow::exportFlightPath},
        {"Grids...", &QuorrelWindow::exportPlanGrids},
    };
    for (QAction* action : exporting->actions()) {
        for (const auto& [text, slot] : exports) {
            if (action->text() == QLatin1String(text)) {
                action->setEnabled(true);
                connect(action, &QAction::triggered, this, slot);
            }
        }
    }
}

std::optional<QString> QuorrelWindow::askOutputCoordinateReference(const QString& title)
{
    const QString current = settings::AppSettings::instance().coordinateReference().trimmed();
    // The hook answers even in headless mode; without it a headless window has nobody to ask and
    // reports a cancel. An empty optional means cancelled, which is not the same as a reference
    // whose text is empty.
    if (m_crsHook)
        return m_crsHook(title, current);
    if (m_headless)
        return std::nullopt;
    const auto choice = ui::chooseExportCoordinateReference(this, title, current);
    if (!choice)
        return std::nullopt;
    return choice->crsText;
}

void QuorrelWindow::informWithFolder(const QString& title, const QString& text, const QString& path)
{
    if (m_messageHook)
        m_messageHook(title, text);
    else if (!m_headless)
        ui::showInformationWithExplorerButton(this, title, text, path);
}

// The three results are written together at the very end, so on false the caller's variables keep
// their old values.
bool QuorrelWindow::askVectorOutput(const QString& title, const QString& baseSuffix, QString* path, bool* geoPackage,
                                    QString* crs)
{
    QString suggested = QDir::current().absoluteFilePath(baseSuffix + QStringLiteral(".gpkg"));
    if (!m_currentFile.trimmed().isEmpty()) {
        const QFileInfo info(m_currentFile);
        // completeBaseName drops just the last suffix: for block.v2.csv and the base "points" the
        // suggestion is block.v2_points.gpkg, in the folder of the loaded file.
        suggested = info.dir().filePath(info.completeBaseName() + QLatin1Char('_') + baseSuffix + QStringLiteral(".gpkg"));
    }
    QString filter;
    QString chosen = askSaveFileName(title, suggested,
                                     QStringLiteral("GeoPackage (*.gpkg);;MapInfo TAB (*.tab);;All Files (*)"), &filter);
    if (chosen.isEmpty())
        return false;
    // A typed .gpkg or .tab decides the format; the dialog's filter counts just for other names.
    // With the MapInfo filter "lines" becomes lines.tab, and with the GeoPackage filter lines.shp
    // becomes lines.shp.gpkg, as the suffix is appended and not swapped.
    bool gpkg = true;
    if (chosen.endsWith(QLatin1String(".tab"), Qt::CaseInsensitive))
        gpkg = false;
    else if (!chosen.endsWith(QLatin1String(".gpkg"), Qt::CaseInsensitive))
        gpkg = !filter.contains(QLatin1String("MapInfo"), Qt::CaseInsensitive);
    const QString suffix = gpkg ? QStringLiteral(".gpkg") : QStringLiteral(".tab");
    if (!chosen.endsWith(suffix, Qt::CaseInsensitive))
        chosen += suffix;
    const std::optional<QString> reference = askOutputCoordinateReference(QStringLiteral("Output projection"));
    if (!reference)
        return false;
    *path = chosen;
    *geoPackage = gpkg;
    *crs = *reference;
    return true;
}

namespace {
QString withWarnings(const QString& text, const QStringList& warnings)
{
    return warnings.isEmpty() ? text : text + QStringLiteral("\n\nWarnings:\n%1").arg(warnings.join(QLatin1Char('\n')));
}
}  // namespace

void QuorrelWindow::exportPoints()
{
    const QString title = QStringLiteral("Export Points");
    if (m_rows.isEmpty() || m_headers.isEmpty()) {
        inform(title, QStringLiteral("Load data before exporting points."));
        return;
    }
    if (m_roleColumns[XRole] < 0 || m_roleColumns[YRole] < 0) {
        warn(title, QStringLiteral("Set X and Y columns before exporting points."));
        return;
    }
    if (!startTextFileCommand())
        return;
    // Set up after the start was granted, so a refused start leaves the running flag as it found
    // it.
    const auto finished = qScopeGuard([this] { m_textFileJobRunning = false; });
    QString path;
    bool gpkg = true;
    QString crs;
    // The dialogs and the job turn the event loop, during which the window may be destroyed; self
    // then reads null, which the tests after each wait look for.
    QPointer<QuorrelWindow> self(this);
    if (!askVectorOutput(title, QStringLiteral("points"), &path, &gpkg, &crs) || !self)
        return;
    // Written on a data worker from copies of the table (they share its storage), behind a
    // progress dialog whose Cancel publishes nothing and leaves an earlier file as it was.
    struct Outcome {
        bool ok = false;
        QString error;
        QStringList warnings;
    };
    TextFileJob<Outcome> job(this, title, QStringLiteral("Writing points..."));
    m_cancelTextFileJob = [&job] { emit job.dialog()->canceled(); };
    // The worker holds its own copies of the lists, while progress and cancel point into job,
    // which therefore has to outlive the run. The gate, if set, runs on the worker before the
    // export begins.
    const Outcome outcome = job.run(
        [headers = m_headers, rows = m_rows, x = m_roleColumns[XRole], y = m_roleColumns[YRole], crs, path, gpkg,
         progress = &job.progress, cancel = &job.cancel, gate = m_textFileTaskGate] {
            if (gate)
                gate();
            PointExportRequest request{&headers, &rows, x, y};
            request.progress = progress;
            request.cancel = cancel;
            Outcome result;
            result.ok = exportPointsToVector(request, crs, path, gpkg, &result.error, &result.warnings);
            return result;
        },
        [&job] {
            // A QProgressDialog hides itself when cancelled, so it is shown again while the staged
            // file is discarded, now without a button to press twice.
            job.dialog()->setLabelText(QStringLiteral("Cancelling; discarding the staged file..."));
            job.dialog()->setCancelButton(nullptr);
            job.dialog()->show();
        },
        [&job] {
            const int done = job.progress.load();
            job.dialog()->setValue(done);
            if (done >= 1000)
                job.dialog()->setLabelText(QStringLiteral("Saving the point file..."));
        });
    if (!self || !textFileJobMayReport())
        return;
    const QString& error = outcome.error;
    const QStringList& warnings = outcome.warnings;
    // The cancel flag is looked at only after a failure: a cancel that came too late to stop the
    // export still ends in the success message, because the file was written.
    if (!outcome.ok && job.cancel.load() != 0) {
        showStatus(pointExportCancelledText(), 5000);
        return;
    }
    if (!outcome.ok) {
        critical(title, error.isEmpty() ? QStringLiteral("Point export failed.") : error);
        return;
    }
    const QString native = QDir::toNativeSeparators(path);
    informWithFolder(title, withWarnings(QStringLiteral("Points exported to %1").arg(native), warnings), path);
    showStatus(QStringLiteral("Points exported to %1").arg(native), 5000);
}

void QuorrelWindow::exportFlightPath()
{
    const QString title = QStringLiteral("Export Flight Paths");
    if (m_rows.isEmpty() || m_headers.isEmpty()) {
        inform(title, QStringLiteral("Load data before exporting flight paths."));
        return;
    }
    // Built before any question is asked, so unusable Line, X or Y columns are reported without
    // first sending the user through the file dialog.
    core::ProjectDataset dataset;
    QString error;
    int skipped = 0;
    if (!buildFlightPathDataset(m_rows, m_roleColumns[LineRole], m_roleColumns[XRole], m_roleColumns[YRole], dataset,
                                &error, &skipped)) {
        warn(title, error);
        return;
    }
    QString path;
    bool gpkg = true;
    QString crs;
    if (!askVectorOutput(title, QStringLiteral("flightpath"), &path, &gpkg, &crs))
        return;
    QStringList warnings;
    const auto format = gpkg ? exporting::FlightPathFormat::GeoPackage : exporting::FlightPathFormat::MapInfoTab;
    if (!exporting::exportFlightPaths(dataset, crs, path, format, &error, &warnings)) {
        critical(title, error.isEmpty() ? QStringLiteral("Flight path export failed.") : error);
        return;
    }
    // Put ahead of the exporter's own warnings, so the count of dropped rows is read first.
    if (skipped > 0)
        warnings.prepend(QStringLiteral("Skipped %1 row(s) with missing or invalid Line/X/Y values.").arg(skipped));
    informWithFolder(title,
                     withWarnings(QStringLiteral("Flight paths exported to %1").arg(QDir::toNativeSeparators(path)),
                                  warnings),
                     path);
    showStatus(QStringLiteral("Flight paths exported to %1").arg(path), 5000);
}

}  // namespace quorrel
