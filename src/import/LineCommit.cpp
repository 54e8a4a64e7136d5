/*
 * Turns the stations collected for one source line into a written archive line. commitLine picks
 * the archive id, empties the accumulation into a payload and hands it to buildLine, which merges,
 * recalculates and serialises; commitReady then writes the blob and updates the run.
 * prepareNewLine and commitPrepared are the same path in two halves, so that building can happen
 * on another thread. buildLine keeps its failures and warnings in the PreparedLine, and the commit
 * half reports them, which keeps summary, log and written ids in source order. The set of written
 * ids links the commits: it decides whether a returning line is joined and whether a read must
 * wait for background writes.
 */
#include "import/LineCommit.h"

#include "core/archive/ArchiveError.h"

#include "core/Line.h"
#include "core/StationReassign.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/Manifest.h"
#include "import/AppendPointLog.h"
#include "import/ArchiveSink.h"
#include "import/ImportLogging.h"
#include "import/LegacyOutput.h"
#include "import/LineMerge.h"
#include "import/RunNotes.h"
#include "import/RowTokens.h"
#include "import/TemTiming.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace qirdata {

using core::archive::LinePayload;
using core::archive::StationPayload;

bool CancelPoll::poll(bool force)
{
    if (!m_callback)
        return false;
    if (!force && ++m_count < 256)
        return false;
    m_count = 0;
    return m_callback();
}

// The log line is written even when the caller passes no error string.
void reportImportAbort(QString* error, const QString& message)
{
    if (error)
        *error = message;
    logImportInfo(QStringLiteral("Import aborted: %1").arg(message));
}

void sendProgress(const ImportExecutionOptions& options, ImportProgressKind kind, const QString& message,
                  const QString& lineId, qint32 stationCount)
{
    if (!options.progress)
        return;
    // Blank text is dropped for Message events only; other kinds may come without text, as
    // LineCommitted does.
    if (kind == ImportProgressKind::Message && message.trimmed().isEmpty())
        return;
    ImportProgressEvent event;
    event.kind = static_cast<qint32>(kind);
    event.message = message;
    event.lineId = lineId;
    event.stationCount = stationCount;
    options.progress(event);
}

QHash<QString, QStringList> buildNumericLineIndex(const core::archive::Manifest& manifest)
{
    QHash<QString, QStringList> index;
    for (const core::archive::ManifestLine& line : manifest.lines) {
        const QString id = QString::fromStdString(line.lineId);
        const QString key = numericLineKey(id);
        // Ids without a numeric key stay out of the index, otherwise they would all be candidates
        // for one another under the empty key.
        if (!key.isEmpty())
            index[key].append(id);
    }
    return index;
}

TargetLineResolver::TargetLineResolver(const ArchiveImportRequest& request, const core::archive::Manifest& manifest,
                                       const QHash<QString, QStringList>& numericIndex, QSet<QString>& skippedLines,
                                       ImportSummary& summary, const ImportExecutionOptions& options)
    : m_request(request),
      m_manifest(manifest),
      m_numericIndex(numericIndex),
      m_skippedLines(skippedLines),
      m_summary(summary),
      m_options(options)
{
}

// The answer is cached per source key, the empty answer for an ambiguous match included, so a
// second call for that key neither searches nor warns again.
std::optional<QString> TargetLineResolver::resolve(const QString& lineKey, RunNotes* notes)
{
    const auto cached = m_cache.constFind(lineKey);
    if (cached != m_cache.cend())
        return *cached;
    std::optional<QString> result = lineKey;
    // An archived line with exactly this id wins over any numeric match. With no exact and no
    // numeric match the result stays the source key itself.
    if (m_request.lineMatchMode == LineMatchMode::Numeric
        && !core::archive::findLine(m_manifest, lineKey.toStdString())) {
        const auto candidates = m_numericIndex.constFind(numericLineKey(lineKey));
        if (candidates != m_numericIndex.cend() && !numericLineKey(lineKey).isEmpty()) {
            if (candidates->size() == 1) {
                result = candidates->first();
            } else if (candidates->size() > 1) {
                // Two or more archived ids share the numeric key, so none of them is chosen and
                // the result is empty.
                result.reset();
                m_skippedLines.insert(lineKey);
                const QString message = QStringLiteral("Line %1 skipped: ambiguous numeric line match (%2).")
                                            .arg(lineKey, candidates->join(QStringLiteral(", ")));
                if (notes) {
                    notes->notice(message);
                } else {
                    m_summary.warnings.append(message);
                    qWarning().noquote() << message;
                    sendProgress(m_options, ImportProgressKind::Message, message);
                }
            }
        }
    }
    m_cache.insert(lineKey, result);
    return result;
}

namespace {

// Sorting 5, NaN, 3 gives 3, 5, NaN; two NaN values count as equal, so a stable sort keeps their
// order.
template <class S>
bool lessByStation(const S& a, const S& b)
{
    // NaN sorts last, so the order is a strict weak one.
    return !std::isnan(a.station) && (std::isnan(b.station) || a.station < b.station);
}

core::Line temporaryLine(const std::vector<StationPayload>& stations)
{
    core::Line line;
    line.stations.reserve(qsizetype(stations.size()));
    for (const StationPayload& s : stations) {
        core::Station station;
        station.station = s.station;
        station.easting = s.easting;
        station.northing = s.northing;
        station.rl = s.elevation;
        line.stations.append(station);
    }
    return line;
}

// Takes the smallest and largest finite value of one field: NaN, 7, 3 gives 3 and 7. When no value
// is finite, low and high keep what the caller had in them.
void extent(const std::vector<StationPayload>& stations, double StationPayload::*field, double& low, double& high)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const StationPayload& s : stations) {
        const double v = s.*field;
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    if (std::isfinite(lo) && std::isfinite(hi)) {
        low = lo;
        high = hi;
    }
}

// Looks at the first layer set of each station only; either conductivities or depth breaks in it
// are enough.
bool lineHasCdi(const LinePayload& payload)
{
    for (const StationPayload& s : payload.stations) {
        if (!s.cdiLayers.empty() && (!s.cdiLayers.front().conductivity.empty() || !s.cdiLayers.front().depthBreaks.empty()))
            return true;
    }
    return false;
}

}  // namespace

// Works on two copies of the positions: `first` keeps the order of arrival and gives origin,
// direction and azimuth, while `second` is ordered by station value and gives the spacing. The
// payload's own stations are reordered only under a custom definition.
void computeLineStatistics(LinePayload& payload)
{
    extent(payload.stations, &StationPayload::easting, payload.minEasting, payload.maxEasting);
    extent(payload.stations, &StationPayload::northing, payload.minNorthing, payload.maxNorthing);
    extent(payload.stations, &StationPayload::elevation, payload.minRl, payload.maxRl);

    // Geometry needs positions only: sort light copies, never the stations with their arrays.
    core::Line first = temporaryLine(payload.stations);
    // The copy shares its station list with `first` until it is changed. The order check below
    // therefore reads through std::as_const, because a plain begin() would already detach and copy
    // the list.
    core::Line second = first;
    // Lines mostly arrive in station order; sorting those would only copy them.
    if (!std::is_sorted(std::as_const(second.stations).begin(), std::as_const(second.stations).end(),
                        lessByStation<core::Station>))
        std::stable_sort(second.stations.begin(), second.stations.end(), lessByStation<core::Station>);

    first.updateGeometry();
    const std::optional<core::StationDefinition>& definition = payload.stationDefinition;
    if (definition && definition->mode == core::StationDefinition::ModeCustom) {
        // Degrees to radians, with acos(-1) as pi. Sine is the east part and cosine the north
        // part: 90 degrees gives east 1 and north 0.
        const double a = definition->azimuthDegrees * std::acos(-1.0) / 180.0;
        // Read before the custom definition is applied, so that the azimuth found from the
        // positions can be put back afterwards together with its direction.
        const double ownAzimuth = first.azimuthDegrees;
        core::Line::applyCustomStationDefinition(first, definition->originEast, definition->originNorth, std::sin(a),
                                                 std::cos(a), definition->localEast);
        if (std::isfinite(ownAzimuth)) {
            const double r = ownAzimuth * std::acos(-1.0) / 180.0;
            first.azimuthDegrees = ownAzimuth;
            first.stationDirectionEast = std::sin(r);
            first.stationDirectionNorth = std::cos(r);
        }
        // Happens after both copies were taken, so the frame still follows the order of arrival.
        // The blob is serialised later and therefore holds the sorted order; stations with equal
        // values keep their sequence.
        std::stable_sort(payload.stations.begin(), payload.stations.end(), lessByStation<StationPayload>);
    }
    if (first.hasStationFrame) {
        payload.stationOriginEast = first.stationOriginEast;
        payload.stationOriginNorth = first.stationOriginNorth;
        payload.stationDirectionEast = first.stationDirectionEast;
        payload.stationDirectionNorth = first.stationDirectionNorth;
        payload.azimuthDegrees = first.azimuthDegrees;
    }
    second.updateGeometry();
    if (second.hasStationFrame) {
        payload.minStationSpacing = second.minStationSpacing;
        payload.maxStationSpacing = second.maxStationSpacing;
        // The azimuth from the sorted copy is a fallback, used when the payload has no finite one
        // yet.
        if (!std::isfinite(payload.azimuthDegrees))
            payload.azimuthDegrees = second.azimuthDegrees;
    }
}

// Walks the stations in their present order and overwrites each value as it goes. After a false
// return the stations before the bad one already carry new values, so the payload must not be used
// further; buildLine gives the line up.
bool assignAlongLineStations(LinePayload& payload, double startStation)
{
    core::AlongLineDistance along(startStation);
    for (StationPayload& s : payload.stations) {
        if (!std::isfinite(s.easting) || !std::isfinite(s.northing))
            return false;
        const std::optional<double> d = along.advance(s.easting, s.northing);
        if (!d || !std::isfinite(*d))
            return false;
        s.station = *d;
    }
    return true;
}

namespace {

QString alongLineFailure(const QString& lineKey)
{
    return QStringLiteral("Cannot calculate along line distance for line %1: invalid XY distance.").arg(lineKey);
}

}  // namespace

// Defaulted here and not in the header, because the unique_ptr members point to types that the
// header only declares, and destroying them needs the full types.
PreparedLine::PreparedLine() = default;
PreparedLine::~PreparedLine() = default;
PreparedLine::PreparedLine(PreparedLine&&) noexcept = default;
PreparedLine& PreparedLine::operator=(PreparedLine&&) noexcept = default;

// Moves the stations out one by one and empties both index maps along with the lists they belong
// to, so the next line starts without entries of this one. The current line key is cleared too;
// the caller has to set the next one afterwards.
LinePayload takeLinePayload(LineAccumulation& acc, const std::string& lineId,
                            const std::optional<core::StationDefinition>& definition)
{
    LinePayload payload;
    payload.lineId = lineId;
    payload.temTimes = std::move(acc.temTimes);
    payload.stations.assign(std::make_move_iterator(acc.stations.begin()), std::make_move_iterator(acc.stations.end()));
    payload.stationDefinition = definition;
    // Cleared, not replaced: the next line reuses the storage.
    acc.currentLineKey.clear();
    acc.stations.clear();
    acc.stationIndexByText.clear();
    acc.temTimes.clear();
    acc.temTimesIndex.clear();
    return payload;
}

// Order matters here: station values, merge, values again, statistics, serialising. A failure is
// stored in the result, not reported, so a line built ahead of its turn still fails in its turn.
PreparedLine buildLine(LinePayload payload, const QString& lineKey, const LineBuild& how)
{
    PreparedLine line;
    line.lineKey = lineKey;
    line.targetId = QString::fromStdString(payload.lineId);
    line.repeated = how.repeated;
    // Counts the stations before any merge; the Update correction below is measured against it.
    // With zero the commit writes nothing and succeeds.
    line.stationCount = qint32(payload.stations.size());
    if (payload.stations.empty())
        return line;
    const bool update = how.mode == ImportTargetMode::Update;
    line.hasCdi = lineHasCdi(payload);
    if (payload.temTimes.empty())
        rebuildTemTimesTable(payload);

    const bool along = payload.stationDefinition
        && payload.stationDefinition->mode == core::StationDefinition::ModeAlongLineDistance;
    if (along && !assignAlongLineStations(payload, payload.stationDefinition->startStation)) {
        line.failure = alongLineFailure(lineKey);
        return line;
    }

    bool merged = false;
    if (how.merge) {
        ArchivedLine archived = how.readArchived();
        if (archived.earlierWriteFailed) {
            line.earlierWriteFailed = true;
            return line;
        }
        // A missing file means there is nothing to merge with, and the line goes on as a new one.
        // Any other error ends the run, since writing on would replace stations that could not be
        // read.
        if (archived.ec && archived.ec != std::errc::no_such_file_or_directory) {
            line.failure = QStringLiteral("Unable to load existing archive line %1: %2")
                               .arg(lineKey, core::archive::archiveErrorText(archived.file, archived.ec));
            return line;
        }
        if (!archived.ec && archived.payload) {
            // Copied now, because the merge below moves the payload away and the definitions are
            // compared after it.
            const std::optional<core::StationDefinition> incoming = payload.stationDefinition;
            const std::size_t separate = archived.payload->stations.size() + payload.stations.size();
            if (how.repeated) {
                // Stations along the line are all new (their values are recomputed below); other
                // stations meet the earlier part as an Append would meet them.
                payload = mergeIntoArchivedLine(std::move(*archived.payload), std::move(payload), lineKey,
                                                along ? ImportTargetMode::Overwrite : ImportTargetMode::Append,
                                                AppendSnapMode::None, nullptr);
                // The earlier part was counted when it was committed, so only stations that fell
                // together are taken off: 10 archived and 4 incoming that merge to 12 give 12 - 14
                // = -2.
                line.stationDelta -= qint32(separate - payload.stations.size());
            } else {
                payload = mergeIntoArchivedLine(std::move(*archived.payload), std::move(payload), lineKey, how.mode,
                                                how.snapMode, how.diagnostics);
            }
            // A definition survives the merge only when both sides have one and they are equal.
            // Resetting it also switches off the second along-line pass below, which needs a
            // definition.
            if (!payload.stationDefinition || !incoming || !(*payload.stationDefinition == *incoming)) {
                payload.stationDefinition.reset();
                line.warnings.append(QStringLiteral(
                    "Line %1 combines different or unknown station definitions. Reassign its stations before "
                    "inheriting its definition in Zeziri.").arg(lineKey));
            }
            rebuildTemTimesTable(payload);
            merged = true;
        }
    }
    // Merging with an empty line lets the incoming rows combine among themselves. Id, definition
    // and times are set aside first and put back after, because the empty line has none of them to
    // offer.
    if (update && !merged) {
        // Rows at exactly the same position become one station.
        std::string lineId = std::move(payload.lineId);
        std::optional<core::StationDefinition> definition = std::move(payload.stationDefinition);
        std::vector<core::archive::TemTimesEntry> temTimes = std::move(payload.temTimes);
        payload = mergeIntoArchivedLine(LinePayload{}, std::move(payload), lineKey, how.mode, how.snapMode, nullptr);
        payload.lineId = std::move(lineId);
        payload.stationDefinition = std::move(definition);
        payload.temTimes = std::move(temTimes);
        rebuildTemTimesTable(payload);
    }
    // Brings the run's count from the incoming stations to the size of the finished line: 10
    // incoming stations that leave a line of 55 add 45, and 10 that shrink to 8 take off 2.
    if (update)
        line.stationDelta += qint32(payload.stations.size()) - line.stationCount;
    // Distances depend on every station before them, so a merge that adds or joins stations makes
    // the first pass out of date and the whole line is walked again.
    if (along && payload.stationDefinition && (merged || update)
        && !assignAlongLineStations(payload, payload.stationDefinition->startStation)) {
        line.failure = alongLineFailure(lineKey);
        return line;
    }
    // Needs the final station values, and must come before serialising because it fills the fields
    // that are written and may reorder the stations.
    if (!payload.stations.empty())
        computeLineStatistics(payload);
    line.summary = std::make_unique<core::archive::LineSummary>();
    // Running out of memory becomes an error code, so no such exception leaves a worker thread;
    // the commit reports it like a failed write. A half-made blob is dropped.
    try {
        if (!core::archive::serializeLinePayload(payload, line.blob, line.serializeError, line.summary.get()))
            line.blob.clear();
    } catch (const std::bad_alloc&) {
        line.serializeError = std::make_error_code(std::errc::not_enough_memory);
    }
    // Moved in last: a line that returned early with a failure carries no payload.
    line.payload = std::move(payload);
    return line;
}

// The default LineBuild asks for no merge, so its empty readArchived is never called. The line is
// stored under its own key, without asking the resolver.
PreparedLine prepareNewLine(LineAccumulation& acc, const QString& lineKey,
                            const std::optional<core::StationDefinition>& definition)
{
    LinePayload payload = takeLinePayload(acc, lineKey.toStdString(), definition);
    acc = LineAccumulation();
    return buildLine(std::move(payload), lineKey, LineBuild{});
}

// The time is added for failed commits as well.
bool LineCommitter::commitPrepared(PreparedLine& line)
{
    QElapsedTimer timer;
    timer.start();
    const bool ok = commitReady(line);
    m_context.flushNanoseconds += timer.nsecsElapsed();
    return ok;
}

bool LineCommitter::commitReady(PreparedLine& line)
{
    LineCommitContext& c = m_context;
    if (line.stationCount == 0)
        return true;
    // A line file written in the background failed: the run ends there, as it would have.
    if (c.archive.writeFailed() || line.earlierWriteFailed)
        return fail(QString());
    // Decisions, warnings and the station correction are recorded before the failure is looked at,
    // so they are kept even when this line ends the run.
    if (line.diagnostics && c.diagnostics)
        c.diagnostics->absorb(*line.diagnostics);
    for (const QString& warning : std::as_const(line.warnings)) {
        addCappedWarning(c.summary, warning);
        qCWarning(importLoggingCategory).noquote() << warning;
    }
    c.summary.stations += line.stationDelta;
    if (!line.failure.isEmpty())
        return fail(line.failure);
    std::error_code ec = line.serializeError;
    // A serialising error skips the write and is reported in its place. The summary pointer is set
    // by now: buildLine returns without one only for an empty line, a failed earlier write or a
    // failure text, and all three have left this method above.
    if (ec || !c.archive.writeSerialized(line.blob, *line.summary, line.lineKey, ec))
        return fail(lineWriteFailure(line.lineKey, core::toFsPath(c.archive.folder()), ec));
    line.blob.clear();
    // Reached only after the archive has accepted the line; the plain files are named by the
    // source key, not by the archive id.
    if (c.legacy)
        c.legacy->writeLine(line.lineKey, line.payload.stations, line.payload.temTimes);
    if (line.hasCdi)
        c.summary.hasCdi = true;
    logImportInfo(QStringLiteral("Committed line %1 with %2 stations").arg(line.lineKey).arg(line.stationCount));
    sendProgress(c.options, ImportProgressKind::LineCommitted, QString(), line.lineKey, line.stationCount);
    // A line that came back was counted at its first commit, so three parts of one line still
    // count as one.
    if (!line.repeated)
        ++c.summary.linesWritten;
    // Records the archive id, not the source key, so two source keys that resolve to one id are
    // joined as well. Failed lines are not entered.
    m_idsWritten.insert(line.targetId);
    c.archiveHasLines = true;
    return true;
}

// Waits for the background writes first, and their error takes the place of the given message.
// Callers that only know that an earlier write failed therefore pass an empty text.
bool LineCommitter::fail(const QString& message)
{
    // A line file still being written in the background came before this line.
    const QString earlier = m_context.archive.waitForWrites();
    reportImportAbort(m_context.error, earlier.isEmpty() ? message : earlier);
    return false;
}

bool LineCommitter::commitLine(const QString& nextLineKey)
{
    QElapsedTimer timer;
    timer.start();
    LineCommitContext& c = m_context;
    LineAccumulation& acc = c.accumulation;
    const auto finishWith = [&](bool ok) {
        c.flushNanoseconds += timer.nsecsElapsed();
        return ok;
    };

    // Nothing to write, but times or index entries may have been collected, so the accumulation is
    // emptied all the same.
    if (acc.stations.isEmpty()) {
        takeLinePayload(acc, std::string(), std::nullopt);
        acc.currentLineKey = nextLineKey;
        return finishWith(true);
    }
    if (c.archive.writeFailed())
        return finishWith(fail(QString()));
    // Copied before takeLinePayload clears the key in the accumulation.
    const QString lineKey = acc.currentLineKey;
    const QString resolved = c.resolver.resolve(lineKey).value_or(lineKey);
    const ImportTargetMode mode = c.request.targetMode;
    const auto definition = c.lineStationDefinitions.constFind(lineKey);
    LinePayload payload = takeLinePayload(
        acc, resolved.toStdString(),
        definition != c.lineStationDefinitions.cend() ? *definition : std::optional<core::StationDefinition>());
    acc.currentLineKey = nextLineKey;

    LineBuild how;
    how.mode = mode;
    how.snapMode = c.request.appendSnapMode;
    // A line key that comes back later in an Overwrite source joins the part written before;
    // replacing that part would silently drop its stations.
    how.repeated = mode == ImportTargetMode::Overwrite && m_idsWritten.contains(resolved);
    // A returning Overwrite line is merged even when merging is off for the run. While the archive
    // has no lines, nothing is read.
    how.merge = (c.mergingEnabled || how.repeated) && c.archiveHasLines;
    // The decisions reach the file together at the commit, not station by station.
    std::unique_ptr<AppendDiagnosticsWriter> diagnostics;
    if (c.diagnostics && !how.repeated) {
        // The collector records only when the run's own writer is enabled and open; otherwise its
        // decisions would have nowhere to go.
        diagnostics = AppendDiagnosticsWriter::collector(c.diagnostics->isEnabled() && c.diagnostics->isOpen());
        how.diagnostics = diagnostics.get();
    }
    // Captures local variables by reference, so it must not outlive this call; buildLine runs it
    // at once, on this thread.
    how.readArchived = [&]() {
        ArchivedLine archived;
        // A line written before in this run is read back only once it is on disk.
        if (m_idsWritten.contains(resolved) && !c.archive.waitForWrites().isEmpty()) {
            archived.earlierWriteFailed = true;
            return archived;
        }
        // The writer's current entry: a line rewritten earlier in this run is read as it is now.
        const std::string lineId = resolved.toStdString();
        core::archive::Manifest current;
        // The reader gets a manifest with just this one entry. Without an entry the manifest stays
        // empty, and a load failure names the folder instead of a file.
        if (const core::archive::ManifestLine* entry = core::archive::findLine(c.archive.manifest(), lineId))
            current.lines.push_back(*entry);
        const std::filesystem::path folder = c.archive.blobFolderOf(lineId);
        const core::archive::ArchiveReader reader(folder, std::move(current));
        archived.file = reader.manifest().lines.empty() ? folder : folder / reader.manifest().lines.front().blobFilename;
        archived.payload = reader.readLineBlob(lineId, archived.ec);
        return archived;
    };
    PreparedLine line = buildLine(std::move(payload), lineKey, how);
    line.targetId = resolved;
    // Handed over only now, because buildLine used the raw pointer in `how`; from here the line
    // owns the decisions until commitReady absorbs them.
    line.diagnostics = std::move(diagnostics);
    return finishWith(commitReady(line));
}

}  // namespace qirdata
