/*
 * Cuts a dataset down to chosen stations and data fields and writes the result into a folder.
 * saveDatasetToArchive drives it: it checks the destination, takes a copy of the dataset, cuts
 * that by polygon, drops the unchosen fields, then hands it to the TEM writer or the archive
 * writer. Collecting fields for a picker and filtering them for a write both go through
 * exportDataFieldKey, so a picked key matches the series it stands for. Failures come back as
 * false with a text. The one piece of shared state is the test hook that stepCheck wraps around
 * the cancel check.
 */
#include "mainwindow/archive_export/ArchiveExportWriter.h"

#include "core/Paths.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "core/archive/ArchiveDataset.h"
#include "datareaders/TemWriter.h"
#include "heatmap/SectionCells.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>
#include <system_error>
#include <vector>

namespace mainwindow {

namespace {

// Falls back from name to source to a translated placeholder, so keys and labels have something to
// show for a series whose texts are blank. The placeholder follows the interface language, so a
// key built from it does too.
QString seriesName(const core::StationSeries& series)
{
    QString name = series.name.trimmed();
    if (name.isEmpty())
        name = series.source.trimmed();
    if (name.isEmpty())
        name = QCoreApplication::translate("ArchiveExport", "Unnamed");
    return name;
}

// Clears the summary along with setting the error, so a caller that reuses its strings does not
// show the success text of an earlier export. The constant false lets callers report and leave in
// one return statement.
bool fail(QString* errorText, QString* summaryText, const QString& text)
{
    if (errorText)
        *errorText = text;
    if (summaryText)
        summaryText->clear();
    return false;
}

// The error_code overload keeps a path that cannot be examined from throwing; such a path counts
// as missing.
bool folderExists(const QString& folder)
{
    std::error_code ec;
    const bool exists = std::filesystem::exists(core::toFsPath(folder), ec);
    return exists && !ec;
}

// The filter leaves out QDir::Hidden, so a folder holding just hidden files still counts as empty
// here. A folder that cannot be listed gives an empty list too, which is why existence is checked
// separately beforehand.
bool folderHasVisibleEntries(const QString& folder)
{
    return !QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Drives).isEmpty();
}

// A function-local static returned by reference: the setter and stepCheck work on the same object,
// created on first use.
ArchiveExportStepHook& stepHook()
{
    static ArchiveExportStepHook hook;
    return hook;
}

// The cancel check the writers ask before each line, passing through the test seam when set.
std::function<bool()> stepCheck(const std::function<bool()>& cancelled)
{
    // Without a hook the caller's function goes through unwrapped, and it may be empty.
    if (!stepHook())
        return cancelled;
    // The hook is copied in, so replacing it later affects the next export and not a running one.
    // The counter sits behind a shared_ptr because std::function may be copied: all copies then go
    // on with one numbering, 0, 1, 2 and so on. The hook runs before the cancel check, so a cancel
    // it triggers takes effect at that same step.
    return [hook = stepHook(), cancelled, step = std::make_shared<int>(0)] {
        hook((*step)++, cancelled);
        return cancelled && cancelled();
    };
}

}  // namespace

void setArchiveExportStepHookForTests(ArchiveExportStepHook hook)
{
    stepHook() = std::move(hook);
}

// A kind other than TEM counts as "aux". Case and inner spacing do not distinguish fields: a TEM
// series named " Bz  X" gives "tem:bz x", the same key as "BZ X". A TEM and an auxiliary series of
// the same name stay apart through the prefix.
QString exportDataFieldKey(const core::StationSeries& series)
{
    const QString prefix = series.kind == core::kTemSeriesKind ? QStringLiteral("tem") : QStringLiteral("aux");
    return (prefix + QLatin1Char(':') + seriesName(series).simplified()).toLower();
}

QString exportDataFieldLabel(const core::StationSeries& series)
{
    return series.kind == core::kTemSeriesKind
               ? QCoreApplication::translate("ArchiveExport", "TEM component: %1").arg(seriesName(series))
               : QCoreApplication::translate("ArchiveExport", "Aux field: %1").arg(seriesName(series));
}

namespace {

// Whether two stations carry the same fields in the same order (what decides their keys).
bool sameFields(const core::Station& a, const core::Station& b)
{
    // Differing counts must leave here, since the loop below indexes b by the size of a.
    if (a.series.size() != b.series.size())
        return false;
    for (qsizetype i = 0; i < a.series.size(); ++i) {
        const core::StationSeries& x = a.series.at(i);
        const core::StationSeries& y = b.series.at(i);
        // Kind is compared just as TEM or not, because that is all the key looks at. Name and
        // source are compared untrimmed, which is stricter than the key: a mere spacing difference
        // costs another look at the station but loses no field.
        if ((x.kind == core::kTemSeriesKind) != (y.kind == core::kTemSeriesKind) || x.name != y.name
            || x.source != y.source)
            return false;
    }
    return true;
}

}  // namespace

ExportDataFields collectExportDataFields(const core::ProjectDataset& dataset)
{
    // Stations mostly repeat the fields of the one before: only a change is looked at, one line
    // per thread, and the lines' fields are merged in line order so a key keeps its first label.
    using Fields = QList<std::pair<QString, QString>>;
    // blockingMapped returns its results in the order of dataset.lines, whichever thread finishes
    // first; the merge below depends on that.
    const QList<Fields> perLine = QtConcurrent::blockingMapped(dataset.lines, [](const core::Line& line) {
        Fields found;
        QSet<QString> seen;
        const core::Station* previous = nullptr;
        for (const core::Station& station : line.stations) {
            if (previous && sameFields(*previous, station))
                continue;
            // Moves on only when the fields change. The stations skipped since then equal this
            // one, so comparing with it is as good as comparing with the direct neighbour.
            previous = &station;
            for (const core::StationSeries& series : station.series) {
                QString key = exportDataFieldKey(series);
                if (seen.contains(key))
                    continue;
                // The key must go into the set before the next statement moves it away.
                seen.insert(key);
                found.append({std::move(key), exportDataFieldLabel(series)});
            }
        }
        return found;
    });
    ExportDataFields fields;
    QSet<QString> seen;
    for (const Fields& line : perLine)
        for (const auto& [key, label] : line) {
            if (seen.contains(key))
                continue;
            seen.insert(key);
            fields.labels.append(label);
            fields.keyByLabel.insert(label, key);
        }
    // Sorting comes after the merge, so it changes the display order but not which label a key
    // got.
    std::sort(fields.labels.begin(), fields.labels.end());
    return fields;
}

// Works in two passes: a parallel one that cuts each line into its own slot, and a serial one that
// collects the non-empty slots and counts. The source dataset is not changed.
core::ProjectDataset subsetDatasetByPolygons(const core::ProjectDataset& dataset, const QList<SubsetPolygon>& polygons,
                                             SubsetExportStats* stats, bool sectionCells)
{
    core::ProjectDataset out;
    // Besides the kept lines and their paths, these two values are all that is carried over; the
    // rest of the result keeps its defaults.
    out.timestamp = dataset.timestamp;
    out.mappingHash = dataset.mappingHash;
    const int n = int(dataset.lines.size());
    const SubsetPolygonIndex index(polygons);

    // Lines are independent: cut them (and build their section cells) in parallel.
    QList<int> indices(n);
    std::iota(indices.begin(), indices.end(), 0);
    // Presized, so each parallel call writes just element i of these two lists and needs no lock.
    // A count that stays 0 marks a dropped line.
    QList<core::Line> cut(n);
    QList<qint64> kept(n, 0);
    QtConcurrent::blockingMap(indices, [&](int i) {
        const core::Line& source = dataset.lines.at(i);
        const qsizetype count = source.stations.size();
        // One char per station rather than vector<bool>; the marks let the copy below run in
        // either direction without asking the polygon index again.
        std::vector<char> inside(std::size_t(count), 0);
        qsizetype first = -1;
        qsizetype last = -1;
        qsizetype keptCount = 0;
        for (qsizetype s = 0; s < count; ++s) {
            const core::Station& station = source.stations.at(s);
            if (!index.contains(QPointF(station.easting, station.northing)))
                continue;
            inside[std::size_t(s)] = 1;
            // first and last bound the copy loops to the stretch that holds kept stations.
            // Stations between them may still lie outside, for instance where a line leaves a
            // polygon and enters it again.
            if (first < 0)
                first = s;
            last = s;
            ++keptCount;
        }
        if (keptCount == 0)
            return;
        // Copying the whole line brings along its name, direction and other fields; the cells and
        // stations, which belong to the uncut line, are then replaced.
        core::Line line = source;
        line.cells.clear();
        // Assigning a new list lets go of the station data shared with the source instead of
        // copying it.
        line.stations = QList<core::Station>();
        line.stations.reserve(keptCount);
        // The kept stations all have positions, so the turn the direction rule would make is
        // known now: copy them in that order instead of turning the list afterwards.
        const core::Station& head = source.stations.at(first);
        const core::Station& tail = source.stations.at(last);
        // The dot product of the kept stretch with the source direction is negative when the
        // stations run against it. Kept ends at (100, 0) and (40, 0) with direction (1, 0) give
        // -60, so the order is turned. With a single kept station or a direction that is not
        // finite the order stays.
        const bool turn = first != last && std::isfinite(source.stationDirectionEast)
                          && std::isfinite(source.stationDirectionNorth)
                          && (tail.easting - head.easting) * source.stationDirectionEast
                                     + (tail.northing - head.northing) * source.stationDirectionNorth
                                 < 0.0;
        if (turn) {
            for (qsizetype s = last; s >= first; --s)
                if (inside[std::size_t(s)])
                    line.stations.append(source.stations.at(s));
        } else {
            for (qsizetype s = first; s <= last; ++s)
                if (inside[std::size_t(s)])
                    line.stations.append(source.stations.at(s));
        }
        line.adoptDirectionFrom(source);
        // Has to come after the stations are in their final order, since cells are made from the
        // finished line.
        if (sectionCells) {
            heatmap::storeSectionCells(line);
        } else {
            // The value range copied from the source described cells that are gone now, so it
            // returns to the defaults of a new line.
            line.cellValueMin = core::Line().cellValueMin;
            line.cellValueMax = core::Line().cellValueMax;
        }
        kept[i] = keptCount;
        cut[i] = std::move(line);
    });

    SubsetExportStats counts;
    counts.applied = true;
    counts.totalLines = n;
    for (int i = 0; i < n; ++i) {
        counts.totalStations += dataset.lines.at(i).stations.size();
        if (kept.at(i) == 0)
            continue;
        counts.retainedStations += kept.at(i);
        ++counts.retainedLines;
        out.lines.append(std::move(cut[i]));
        // The path list may be shorter than the line list; a line beyond its end goes across
        // without a path.
        if (i < dataset.linePaths().size())
            out.linePaths().append(dataset.linePaths().at(i));
    }
    if (stats)
        *stats = counts;
    return out;
}

namespace {

// Why the archive cannot go to this destination; empty when it can.
QString archiveDestinationProblem(const ArchiveExportState& state, const core::ProjectDataset& dataset,
                                  const QString& destination, const std::optional<QList<SubsetPolygon>>& polygons)
{
    if (destination.isEmpty())
        return QStringLiteral("Select a destination folder before exporting the archive");
    if (dataset.linePaths().isEmpty())
        return QStringLiteral("No CDI/TEM sources available to export");
    if (dataset.lines.isEmpty())
        return QStringLiteral("No station data loaded; import or load lines before exporting");
    if (!folderExists(destination))
        return QStringLiteral("Project folder does not exist: %1").arg(destination);
    // A blank project folder matches nothing. Exporting the whole dataset into the open project is
    // allowed at this level; just a polygon subset is refused, as it would replace the project
    // with a part of itself.
    const bool intoProject = !state.projectFolder.trimmed().isEmpty()
                             && core::samePath(QDir::cleanPath(destination), QDir::cleanPath(state.projectFolder.trimmed()));
    if (polygons) {
        // Asked before the emptiness check, so the user reads the more specific reason when both
        // apply.
        if (intoProject)
            return QStringLiteral("Subset export destination must be different from the currently opened project folder.");
        if (folderHasVisibleEntries(destination))
            return QStringLiteral("Subset export requires an empty destination folder (no overwrite): %1")
                .arg(QDir::toNativeSeparators(QDir::cleanPath(destination)));
    }
    return QString();
}

// Only the chosen data fields stay; counts all fields and the chosen ones among them.
void keepDataFields(core::ProjectDataset& working, const QSet<QString>& dataFieldKeys, int& fieldsTotal,
                    int& fieldsSelected)
{
    // Counted before anything is removed, and through as_const so the lists are not detached for
    // reading. With fields bz, bx and alt present and bz and an absent field chosen, the total is
    // 3 and the selection 1.
    QSet<QString> keys;
    for (const core::Line& line : std::as_const(working.lines))
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series)
                keys.insert(exportDataFieldKey(series));
    fieldsTotal = int(keys.size());
    // Adds to the caller's counter, which therefore has to start at 0.
    for (const QString& key : std::as_const(keys))
        fieldsSelected += dataFieldKeys.contains(key) ? 1 : 0;
    // Writing through these loops detaches the working copy from the caller's dataset. Stations
    // left without any series stay in their line.
    for (core::Line& line : working.lines)
        for (core::Station& station : line.stations)
            station.series.removeIf(
                [&](const core::StationSeries& series) { return !dataFieldKeys.contains(exportDataFieldKey(series)); });
}

// Builds the header by precedence: the open project's manifest header if there is one, a non-blank
// coordinate reference setting over it, and the folder name and dataset hash for what is still
// blank.
core::archive::ArchiveMetadata archiveMetadataFor(const ArchiveExportState& state, const QString& destination,
                                                  const core::ProjectDataset& working)
{
    core::archive::ArchiveMetadata metadata;
    if (state.manifestHeader) {
        metadata = *state.manifestHeader;
    } else {
        metadata.projectLabel = QFileInfo(destination).fileName().toStdString();
        metadata.mappingHash = working.mappingHash.toStdString();
    }
    if (!state.coordinateReference.trimmed().isEmpty())
        metadata.coordinateReference = state.coordinateReference.trimmed().toStdString();
    // A header may exist with a blank label; a destination of /data/north_export then gives the
    // label "north_export".
    if (QString::fromStdString(metadata.projectLabel).trimmed().isEmpty())
        metadata.projectLabel = QFileInfo(destination).fileName().toStdString();
    if (metadata.mappingHash.empty())
        metadata.mappingHash = working.mappingHash.toStdString();
    return metadata;
}

// Names the source project after its folder, then after the archive label, then with a fixed text.
// A failure is logged and returned but does not undo the archive, which is written by then.
// boundsWarning is dereferenced for the log and must not be null.
bool writeSubsetBounds(const ArchiveExportState& state, const QString& destination, const QString& boundsPath,
                       const QList<SubsetPolygon>& clean, const core::archive::ArchiveMetadata& metadata,
                       QString* boundsWarning)
{
    QString source = QFileInfo(state.projectFolder.trimmed()).fileName().trimmed();
    if (source.isEmpty())
        source = QString::fromStdString(metadata.projectLabel).trimmed();
    if (source.isEmpty())
        source = QStringLiteral("Unknown source project");
    const bool boundsWritten = writeSubsetBoundsJson(boundsPath, clean, source, state.projectFolder, boundsWarning);
    if (!boundsWritten)
        perf::logEvent(QStringLiteral("archive.export.subset_bounds_json_failed"),
                       QStringLiteral("folder=%1 error=%2").arg(destination, *boundsWarning));
    return boundsWritten;
}

}  // namespace

bool saveDatasetToArchive(const ArchiveExportState& state, const core::ProjectDataset& dataset, QString* errorText,
                          QString* summaryText, const QString& destinationArgument,
                          const std::optional<QList<SubsetPolygon>>& polygons,
                          const std::optional<QSet<QString>>& dataFieldKeys,
                          const std::function<void(int, int)>& progress, bool temFiles,
                          const std::function<bool()>& cancelled)
{
    if (!state.dataModelPresent)
        return fail(errorText, summaryText, QStringLiteral("Project data is unavailable."));
    QString destination = destinationArgument.trimmed();
    if (destination.isEmpty())
        destination = state.projectFolder.trimmed();
    const QString problem = archiveDestinationProblem(state, dataset, destination, polygons);
    if (!problem.isEmpty())
        return fail(errorText, summaryText, problem);

    // The cuts below act on this copy, so the caller's dataset stays as it is.
    core::ProjectDataset working = dataset;
    QList<SubsetPolygon> clean;
    SubsetExportStats stats;
    if (polygons) {
        // Polygons that do not survive normalising are gone here, so an empty list means that none
        // was usable and stops the export before any cutting.
        clean = normaliseSubsetPolygons(*polygons);
        if (clean.isEmpty())
            return fail(errorText, summaryText,
                        QStringLiteral("Subset export requires at least one valid polygon with three or more points."));
        // Section cells are a view cache the archive does not hold: building them here would
        // only cost time and memory.
        working = subsetDatasetByPolygons(dataset, clean, &stats, false);
        if (working.lines.isEmpty())
            return fail(errorText, summaryText,
                        QStringLiteral("No stations fall inside the selected subset polygon(s); nothing to export."));
    }
    int fieldsTotal = 0;
    int fieldsSelected = 0;
    // Runs after the polygon cut, so both counts refer to the fields of the stations that remain.
    // Without a key set all fields stay and both counts are 0.
    if (dataFieldKeys)
        keepDataFields(working, *dataFieldKeys, fieldsTotal, fieldsSelected);

    // TEM files need no archive header, so this branch returns before the metadata, and a polygon
    // export in this format writes no bounds.json. An empty result.error means success and also
    // clears the caller's error text.
    if (temFiles) {
        const qirdata::TemExportResult result =
            qirdata::exportTemFiles(working, destination, progress, stepCheck(cancelled));
        if (errorText)
            *errorText = result.error;
        if (summaryText)
            *summaryText = result.error.isEmpty()
                               ? QStringLiteral("Exported %1 TEM files to %2").arg(result.files.size()).arg(destination)
                               : QString();
        return result.error.isEmpty();
    }

    const core::archive::ArchiveMetadata metadata = archiveMetadataFor(state, destination, working);

    std::error_code ec;
    core::archive::DatasetWriteOptions options;
    // Whole or nothing: a failed, killed or cancelled export leaves the folder as it was, and
    // lines of the open project that are not in memory keep their stored blobs.
    options.replace = true;
    options.cancelled = stepCheck(cancelled);
    // The progress function may be empty, and calling an empty std::function throws, hence the
    // wrapper.
    const bool written = core::archive::writeDatasetArchive(
        working, core::toFsPath(destination), metadata, ec,
        [&progress](int done, int total) {
            if (progress)
                progress(done, total);
        },
        options);
    if (!written) {
        const QString message = QString::fromStdString(ec.message());
        perf::logEvent(QStringLiteral("archive.export.failed"),
                       QStringLiteral("folder=%1 error=%2").arg(destination, message));
        return fail(errorText, summaryText,
                    QStringLiteral("Failed to export project archive: %1 (%2)").arg(message).arg(ec.value()));
    }
    // Cleared before the bounds are written: a failure there is a warning in the summary, and the
    // export still counts as done.
    if (errorText)
        errorText->clear();

    QString boundsWarning;
    bool boundsWritten = false;
    const QString boundsPath = QDir(destination).filePath(QStringLiteral("bounds.json"));
    // Comes after the archive has been written, so a failed export leaves no bounds file behind.
    if (polygons)
        boundsWritten = writeSubsetBounds(state, destination, boundsPath, clean, metadata, &boundsWarning);

    if (summaryText) {
        QString summary = QStringLiteral("Exported project archive to %1").arg(destination);
        if (polygons) {
            const QLocale locale;
            summary += QStringLiteral("\nSubset retained %1/%2 lines and %3/%4 stations.")
                           .arg(stats.retainedLines)
                           .arg(stats.totalLines)
                           .arg(locale.toString(stats.retainedStations), locale.toString(stats.totalStations));
            if (boundsWritten)
                summary += QStringLiteral("\nSaved subset bounds to %1.").arg(QDir::toNativeSeparators(boundsPath));
            else if (!boundsWarning.isEmpty())
                summary += QStringLiteral("\nWarning: %1").arg(boundsWarning);
        }
        if (dataFieldKeys)
            summary += QStringLiteral("\nData fields retained: %1/%2.").arg(fieldsSelected).arg(fieldsTotal);
        *summaryText = summary;
    }
    // Without polygons the subset figures are the zeros that stats started with; the subset flag
    // tells that case from a real count.
    perf::logEvent(QStringLiteral("archive.export.success"),
                   QStringLiteral("folder=%1 lines=%2 subset=%3 subset_lines=%4 subset_stations=%5 data_fields_subset=%6 "
                                  "data_fields_selected=%7 data_fields_total=%8")
                       .arg(destination)
                       .arg(working.lines.size())
                       .arg(polygons ? 1 : 0)
                       .arg(stats.retainedLines)
                       .arg(stats.retainedStations)
                       .arg(dataFieldKeys ? 1 : 0)
                       .arg(fieldsSelected)
                       .arg(fieldsTotal));
    return true;
}

}  // namespace mainwindow
