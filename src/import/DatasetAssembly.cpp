/*
 * Fits lines into a project dataset and turns a folder of CDI files into a load result. For a
 * single line, a key is chosen, the line's blank id, name and station ids are filled from it, and
 * the line then overwrites its slot. The key has to be read before that overwrite, because the
 * line already in the slot is its first source. Datasets are taken by value and handed back, so a
 * caller keeps the result rather than expecting a change in place.
 */
#include "import/DatasetAssembly.h"

#include "datareaders/CdiProject.h"

#include <QFileInfo>

#include <algorithm>

namespace qirdata {

QString fileBaseName(const QString& path)
{
    if (path.isEmpty()) {
        return {};
    }
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    // "a.b.cdi" gives "a.b", while ".cdi" has nothing before its last dot and stays ".cdi".
    return base.isEmpty() ? info.fileName() : base;
}

QString lineKeyInDataset(const core::ProjectDataset& dataset, int index, const QString& sourcePath)
{
    // The id already in the slot wins, so a line that is read again without an id of its own keeps
    // the one it had.
    QString key = index >= 0 && index < dataset.lines.size() ? dataset.lines.at(index).id : QString();
    if (key.isEmpty()) {
        key = fileBaseName(dataset.linePathAt(index));
    }
    if (key.isEmpty()) {
        key = fileBaseName(sourcePath);
    }
    if (key.isEmpty()) {
        // Counts from one: index 0 gives "line_1".
        key = QStringLiteral("line_%1").arg(index + 1);
    }
    return key;
}

// The id is settled first, since both the name and the stations may fall back on it.
void prepareLineForDataset(core::Line& line, const QString& key, const QString& sourcePath)
{
    if (line.id.isEmpty()) {
        line.id = key;
    }
    if (line.name.isEmpty()) {
        const QString base = fileBaseName(sourcePath);
        line.name = base.isEmpty() ? line.id : base;
    }
    // Read-only first: a line shared with its reader is copied only when a station needs the id.
    const auto missing = [](const core::Station& station) { return station.lineId.isEmpty(); };
    if (std::none_of(line.stations.cbegin(), line.stations.cend(), missing)) {
        return;
    }
    // Stations that already carry a line id keep it, even where it differs from the line's.
    for (core::Station& station : line.stations) {
        if (missing(station)) {
            station.lineId = line.id;
        }
    }
}

core::ProjectDataset placePreparedLine(core::ProjectDataset dataset, int index, core::Line line)
{
    if (index < 0) {
        return dataset;
    }
    // The list gets a slot for each listed file at once: with 5 files and no lines yet, index 2
    // gives 5 lines and index 7 gives 8. It is never shortened.
    const qsizetype wanted = std::max<qsizetype>(dataset.cdiFiles.size(), qsizetype(index) + 1);
    while (dataset.lines.size() < wanted) {
        dataset.lines.append(core::Line{});
    }
    dataset.lines[index] = std::move(line);
    return dataset;
}

core::ProjectDataset placeLineInDataset(core::ProjectDataset dataset, int index, core::Line line,
                                        const QString& sourcePath)
{
    if (index < 0) {
        return dataset;
    }
    prepareLineForDataset(line, lineKeyInDataset(dataset, index, sourcePath), sourcePath);
    return placePreparedLine(std::move(dataset), index, std::move(line));
}

CdiFolderLoadResult loadCdiFolderProject(const QString& folder, const CdiFolderLoadOptions& options)
{
    CdiFolderLoadResult result;
    if (!QFileInfo(folder).isDir()) {
        result.ok = false;
        result.error = QStringLiteral("Project folder does not exist: %1").arg(folder);
        return result;
    }
    ImportIssues issues;
    core::ProjectDataset dataset = importCdiProjectDataset(folder, options.maxFiles, options.eager, &issues);
    result.lines = std::move(dataset.lines);
    result.timestamp = dataset.timestamp;
    result.sourcePaths = std::move(dataset.cdiFiles);
    if (!options.eager) {
        // One line per listed file, named by it, so that the views can ask for each.
        for (const QString& path : std::as_const(result.sourcePaths)) {
            core::Line line;
            line.name = QFileInfo(path).fileName();
            // "L10.cdi" is named "L10.cdi" with the id "L10"; the name is set first because it
            // stands in for an empty id.
            line.id = QFileInfo(path).completeBaseName().isEmpty() ? line.name : QFileInfo(path).completeBaseName();
            result.lines.append(line);
        }
    }
    result.name = dataset.name;
    result.failures = issues;
    for (const auto& [file, message] : std::as_const(issues))
        result.messages.append(file.isEmpty() ? message : QStringLiteral("%1: %2").arg(file, message));
    return result;
}

} // namespace qirdata
