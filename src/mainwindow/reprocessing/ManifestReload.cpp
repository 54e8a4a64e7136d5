/*
 * Loads a folder's archive manifest and folds an error code, a standard exception or any other
 * thrown object into the same kind of failure pair, so a caller needs to test only the optional
 * and show the text when it is empty.
 */
#include "mainwindow/reprocessing/ManifestReload.h"

#include "core/Paths.h"
#include "core/archive/Manifest.h"

#include <QFileInfo>

#include <exception>

namespace mainwindow {

QPair<std::optional<core::archive::Manifest>, QString> reloadArchiveManifest(const QString& folder)
{
    const auto failed = [](const QString& message) {
        return QPair<std::optional<core::archive::Manifest>, QString>(
            std::nullopt, QStringLiteral("Archive exported, but failed to reload manifest: %1").arg(message));
    };
    try {
        std::error_code ec;
        core::archive::Manifest manifest = core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
        if (ec)
            return failed(QString::fromStdString(ec.message()));
        // A label made only of blanks counts as missing too: in a folder "/data/north" it becomes
        // "north".
        if (QString::fromStdString(manifest.projectLabel).trimmed().isEmpty())
            manifest.projectLabel = QFileInfo(folder).fileName().toStdString();
        return {std::move(manifest), QString()};
    } catch (const std::exception& e) {
        return failed(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return failed(QStringLiteral("unexpected error"));
    }
}

}  // namespace mainwindow
