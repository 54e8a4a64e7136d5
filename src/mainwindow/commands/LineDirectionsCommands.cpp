/*
 * Lets the user choose new azimuths for lines in a dialog and stores them in the project's
 * manifest file. The dialog runs on the manifest in memory, but its results are applied to a copy
 * freshly loaded from disk under the archive lock. Once that copy is saved it goes to the context,
 * and the status line and project history then report the change. The constructor keeps
 * references, so the context and the registry must outlive the object.
 */
#include "mainwindow/commands/LineDirectionsCommands.h"

#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/archive/ArchiveLock.h"
#include "core/archive/Manifest.h"
#include "export/ui/LineDirectionsDialog.h"
#include "import/LineDirectionScan.h"
#include "mainwindow/commands/CommandRegistry.h"

#include <QAction>
#include <QDir>
#include <QMessageBox>

#include <cmath>
#include <system_error>

namespace mainwindow {

namespace {

// Twelve significant digits drop binary noise: 272.5 prints as 272.5 and 0.1 + 0.2 as 0.3. An
// unknown azimuth prints as nan.
QString azimuthText(double degrees)
{
    return QString::number(degrees, 'g', 12);
}

}  // namespace

LineDirectionsCommands::LineDirectionsCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void LineDirectionsCommands::addEntry(QMenu* processing)
{
    // A project that is not an archive is told that one must be open.
    m_registry.add(processing, tr("Line Directions..."), {}, Needs::Project | Needs::Idle, [this] { handleLineDirections(); })
        ->setObjectName(QStringLiteral("actionLineDirections"));
}

void LineDirectionsCommands::handleLineDirections()
{
    const QString title = tr("Line Directions");
    // The shared pointer keeps this manifest alive while the dialog runs its own event loop, even
    // if the context moves on to another one.
    const std::shared_ptr<const core::archive::Manifest> inMemory = m_context.archiveManifest();
    // The index of the lines on show: a selected subproject's, not the parent folder's.
    const QString folder = m_context.loadedProjectFolder();
    // A blank folder has to stop here, because a QDir made from an empty path means the working
    // directory.
    if (!m_context.dataModel() || !inMemory || folder.trimmed().isEmpty()) {
        QMessageBox::information(m_context.dialogParent(), title, tr("Open an imported project archive first."));
        return;
    }

    ui::LineDirectionsDialog dialog(*inMemory, folder, {}, m_context.dialogParent());
    if (m_context.runDialog(dialog) != QDialog::Accepted)
        return;
    const QList<qirdata::LineDirectionResult> results = dialog.selectedResults();

    // The index is read and written under one hold of the lock, so an index another writer saved
    // meanwhile is edited, never replaced by the copy the dialog was opened on.
    const QDir dir(folder);
    core::archive::ArchiveLock lock(dir.filePath(QString::fromLatin1(core::archive::kManifestLockFileName)));
    std::error_code ec;
    if (!lock.lock(core::archive::ArchiveLock::kDefaultTimeoutMs, ec)) {
        m_context.warn(title, tr("Cannot read project manifest: %1").arg(QString::fromStdString(ec.message())));
        return;
    }
    const std::filesystem::path file = core::toFsPath(dir.filePath(QString::fromLatin1(core::archive::kManifestFileName)));
    core::archive::Manifest manifest = core::archive::loadManifest(file, ec);
    if (ec) {
        m_context.warn(title, tr("Cannot read project manifest: %1").arg(QString::fromStdString(ec.message())));
        return;
    }
    // Kept so that the history can show the old azimuths beside the new ones after the results are
    // applied.
    const core::archive::Manifest before = manifest;
    const int changed = qirdata::applyLineDirections(manifest, results);
    if (changed == 0) {
        // Released before the modal message, so other writers do not wait until the user closes
        // it.
        lock.unlock();
        QMessageBox::information(m_context.dialogParent(), title, tr("No line directions changed."));
        return;
    }
    if (!core::archive::detail::saveManifestLocked(manifest, file, ec)) {
        lock.unlock();
        m_context.warn(title, tr("Cannot save line directions: %1").arg(QString::fromStdString(ec.message())));
        return;
    }
    lock.unlock();

    // The window takes over the new manifest after the file is written, so a failed save leaves
    // the lines in memory as they were.
    m_context.applyUpdatedManifest(manifest);

    QStringList changes;
    for (const qirdata::LineDirectionResult& result : results) {
        const std::string id = result.lineId.toStdString();
        const core::archive::ManifestLine* old = core::archive::findLine(before, id);
        const core::archive::ManifestLine* now = core::archive::findLine(manifest, id);
        // A result whose line is missing from either copy has no pair of values to show and is
        // left out of the list.
        if (!old || !now)
            continue;
        // NaN compares unequal, so an unknown old azimuth is listed.
        if (!old->acquisitionAzimuthDegrees || !(old->azimuthDegrees == now->azimuthDegrees))
            changes << QStringLiteral("%1: %2 -> %3 deg")
                           .arg(result.lineId, azimuthText(old->azimuthDegrees), azimuthText(now->azimuthDegrees));
    }
    m_context.showStatus(tr("Updated acquisition azimuths for %1 lines.").arg(changed), 6000);
    m_context.appendProjectHistory(
        QStringLiteral("Line Directions"),
        QStringLiteral("%1 lines; %2; %3").arg(QString::number(changed), dialog.scanDescription(), changes.join(QStringLiteral("; "))));
}

}  // namespace mainwindow
