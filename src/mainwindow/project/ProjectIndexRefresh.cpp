/*
 * Rebuilds a project's index from its line files in stages, each of which can end the call with an
 * error text. The header fields are secured first, then the line files are scanned, and only a
 * complete result is saved, read back as a dataset and handed out. The outputs are optional
 * pointers, and the dataset and manifest are filled only after the stages before them succeed.
 */
#include "mainwindow/project/ProjectIndexRefresh.h"

#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/Manifest.h"

#include <QDir>
#include <QStringList>

#include <vector>

namespace mainwindow::project {

bool rebuildProjectIndex(const QString& folderText, const core::archive::Manifest* current, bool fullDetails,
                         bool save, QString* error, core::ProjectDataset* dataset,
                         std::optional<core::archive::Manifest>* manifest)
{
    namespace archive = core::archive;
    if (error)
        error->clear();
    if (dataset)
        *dataset = core::ProjectDataset();
    // This runs before `current` is read, so `current` must not point into *manifest.
    if (manifest)
        manifest->reset();
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QString folder = folderText.trimmed();
    if (folder.isEmpty())
        return fail(QStringLiteral("Project folder is not configured."));
    const std::filesystem::path fsFolder = core::toFsPath(folder);

    std::optional<archive::ArchiveMetadata> header;
    auto headerOf = [](const archive::Manifest& m) {
        return archive::ArchiveMetadata{m.projectLabel, m.coordinateReference, m.mappingHash, m.importedAt};
    };
    if (current) {
        header = headerOf(*current);
    } else {
        // This error code is separate from the one below because a saved index that cannot be
        // loaded is no failure: the rebuild then runs without a header.
        std::error_code ec;
        const archive::Manifest saved =
            archive::loadManifest(fsFolder / archive::kManifestFileName, ec);
        if (!ec)
            header = headerOf(saved);
    }

    archive::Manifest rebuilt;
    std::error_code ec;
    std::vector<archive::UnreadableLine> unreadable;
    if (!archive::rebuildManifestFromBlobs(fsFolder, rebuilt, ec, header ? &*header : nullptr, fullDetails, unreadable))
        return fail(QStringLiteral("Unable to refresh the project index: %1").arg(QString::fromStdString(ec.message())));
    // An index without a line whose file is there would drop that line from the project unseen.
    if (!unreadable.empty()) {
        QStringList files;
        for (const archive::UnreadableLine& line : unreadable)
            files << QStringLiteral("line file %1 cannot be read (%2)")
                         .arg(QDir::toNativeSeparators(QDir(folder).filePath(QString::fromStdString(line.blobFilename))),
                              QString::fromStdString(line.error.message()));
        return fail(QStringLiteral("Unable to refresh the project index: %1").arg(files.join(QStringLiteral("; "))));
    }
    // Saving comes after the unreadable check, so a partial index never replaces the saved one.
    if (save && !archive::saveManifest(rebuilt, fsFolder / archive::kManifestFileName, ec))
        return fail(QStringLiteral("Unable to save the refreshed project index: %1")
                        .arg(QString::fromStdString(ec.message())));
    // A failure here leaves *dataset and *manifest empty, although with `save` the new index is
    // already on disk.
    if (dataset) {
        core::ProjectDataset read;
        const archive::ArchiveReader reader(fsFolder, rebuilt);
        if (!archive::readProjectDataset(reader, read, ec))
            return fail(QStringLiteral("Refreshed the project index, but could not reopen the project: %1")
                            .arg(QString::fromStdString(ec.message())));
        *dataset = std::move(read);
    }
    // The move must come last, since the save and the reader above use `rebuilt`.
    if (manifest)
        *manifest = std::move(rebuilt);
    return true;
}

}  // namespace mainwindow::project
