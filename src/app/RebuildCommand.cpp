/*
 * Rebuilds project.archive, the index of a project folder, from the line files lying in that
 * folder. The work runs as a chain of checks, each ending the command with exit code 1 and a text
 * on stderr: path, line files, settings, lock, scan, save. The index is written only in the last
 * of these steps, so a failure before it leaves the old one as it was. Metadata of a readable old
 * index is handed to the scan, and the same writer holds both the lock and the new manifest.
 */
#include "app/CliArchiveContext.h"
#include "app/CliCommands.h"
#include "app/CliConsole.h"
#include "app/CommandLineOptions.h"
#include "app/RuntimeDataPaths.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTextStream>

#include <gdal.h>

#include <cstdio>
#include <optional>
#include <system_error>

namespace {

// Stops at the first match, so a large folder costs little. Subfolders are not entered, hidden
// files count, and the suffix must be in lower case: "L10.qirline" matches, "L10.QIRLINE" does
// not.
bool holdsLineFiles(const QString& folder)
{
    QDirIterator it(folder, {QStringLiteral("*.qirline")}, QDir::Files | QDir::CaseSensitive | QDir::Hidden);
    return it.hasNext();
}

QString errorText(const std::error_code& ec)
{
    return QString::fromStdString(ec.message());
}

}  // namespace

int runRebuildCli(const CommandLineOptions& options, bool full)
{
    attachCliConsole();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString projectPath = options.projectPath.trimmed();
    const QString shownPath = QDir::toNativeSeparators(projectPath);
    CliRunLog log(&out, full ? QStringLiteral("rebuild-full") : QStringLiteral("rebuild"),
                  QStringLiteral("project=%1").arg(QDir::toNativeSeparators(options.projectPath)));

    if (projectPath.isEmpty()) {
        err << QStringLiteral("Rebuild requires a positional project folder path.") << Qt::endl;
        return 1;
    }
    // A mistyped path must not become an empty project with an empty index.
    if (!QFileInfo(projectPath).isDir()) {
        err << QStringLiteral("Rebuild failed: project folder not found: %1").arg(shownPath) << Qt::endl;
        return 1;
    }
    // Shared by two exits: this cheap look at the file names, taken before the folder is locked,
    // and the later case where the scan ran but indexed nothing.
    const QString noLinesText = QStringLiteral("Rebuild failed: no line files found in %1").arg(shownPath);
    if (!holdsLineFiles(projectPath)) {
        err << noLinesText << Qt::endl;
        return 1;
    }

    // The project folder has to be set before the refusal is asked for, as the refusal concerns
    // that project's settings file.
    settings::AppSettings::instance().setProjectFolder(projectPath);
    if (const QString refusal = settings::AppSettings::instance().io().projectFileRefusal(); !refusal.isEmpty()) {
        err << refusal << Qt::endl;
        return 1;
    }
    applyGeosoftBinPathFromSettings();
    configureGdalRuntimeDataPaths();
    GDALAllRegister();

    const std::filesystem::path folder = core::toFsPath(projectPath);
    const std::filesystem::path indexPath = folder / "project.archive";

    // Held for the whole rebuild, so no writer changes the folder between scan and save; taking
    // it also clears what a writer that died half-way left behind.
    core::archive::ArchiveWriter writer(folder);
    std::error_code lockError;
    if (!writer.lock(lockError)) {
        err << QStringLiteral("Rebuild failed: unable to lock %1 (%2)").arg(shownPath, errorText(lockError)) << Qt::endl;
        return 1;
    }

    // A missing or damaged index only means there is no metadata to carry over.
    std::error_code ec;
    const core::archive::Manifest previous = core::archive::loadManifest(indexPath, ec);
    std::optional<core::archive::ArchiveMetadata> metadata;
    if (!ec) {
        metadata = core::archive::ArchiveMetadata{previous.projectLabel, previous.coordinateReference,
                                                  previous.mappingHash, previous.importedAt};
    }

    core::archive::Manifest rebuilt;
    // The code may still hold the failure from loading the old index, which is no failure of the
    // rebuild; cleared so that a text printed below belongs to the scan.
    ec.clear();
    std::vector<core::archive::UnreadableLine> unreadable;
    const bool scanned = core::archive::rebuildManifestFromBlobs(folder, rebuilt, ec, metadata ? &*metadata : nullptr,
                                                                 full, unreadable);
    // An index without a line whose file is there would lose that line from the project: each
    // one is named, and without --skip-missing-lines the old index stays.
    core::archive::ArchiveOpenReport scan;
    scan.unreadableLines = std::move(unreadable);
    const QStringList unreadableTexts = describeUnusableLineFiles(projectPath, scan);
    // Applies only to a scan that ran to its end; a failed scan is reported by the next check with
    // its error code. The join repeats the prefix, so two unreadable files give two lines that
    // both start with "Rebuild failed: ".
    if (scanned && !unreadableTexts.isEmpty() && !options.skipMissingLines) {
        err << QStringLiteral("Rebuild failed: ") << unreadableTexts.join(QStringLiteral("\nRebuild failed: "))
            << Qt::endl;
        err << QStringLiteral("Use --skip-missing-lines to index the other lines.") << Qt::endl;
        return 1;
    }
    if (!scanned) {
        err << QStringLiteral("Rebuild failed: %1 in %2").arg(errorText(ec), shownPath) << Qt::endl;
        return 1;
    }
    // Also reached with --skip-missing-lines when every line file was unreadable: an empty index
    // never replaces the old one.
    if (rebuilt.lines.empty()) {
        err << noLinesText << Qt::endl;
        return 1;
    }

    ec.clear();
    // The manifest is moved away here, so the line count printed below comes from the writer and
    // no longer from `rebuilt`.
    writer.setManifest(std::move(rebuilt));
    if (!writer.saveManifest(ec)) {
        err << QStringLiteral("Rebuild failed: unable to save project.archive (%1) in %2").arg(errorText(ec), shownPath)
            << Qt::endl;
        return 1;
    }
    // The list can be non-empty here only with --skip-missing-lines, and the warnings wait until
    // the new index is saved.
    for (const QString& text : std::as_const(unreadableTexts))
        err << QStringLiteral("Warning: skipped ") << text << Qt::endl;

    out << QStringLiteral("Refreshed project index at ") << shownPath << Qt::endl;
    out << QStringLiteral("Lines indexed: ") << writer.manifest().lines.size() << Qt::endl;
    out << QStringLiteral("Mode: ") << (full ? QStringLiteral("full") : QStringLiteral("fast")) << Qt::endl;
    if (!full)
        out << QStringLiteral("Line bodies were not checked; --rebuild-full reads and checks every line file.") << Qt::endl;
    // Set on this path alone; every earlier return leaves the status the log was created with.
    log.status = QStringLiteral("ok");
    return 0;
}
