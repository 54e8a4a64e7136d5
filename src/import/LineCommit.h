#pragma once

// The line being collected, the choice of its archive id, and its commit.

#include "core/StationDefinition.h"
#include "core/ArchiveRecords.h"
#include "import/ImportRequest.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace core::archive {
struct LineSummary;
}

namespace qirdata {

class AppendDiagnosticsWriter;
class LegacyOutputWriter;
class ArchiveSink;
class RunNotes;

// The run's cancel check. Row polls ask the callback only every 256th time; forced polls
// always ask; every call of the callback restarts the count.
class CancelPoll {
public:
    explicit CancelPoll(std::function<bool()> callback) : m_callback(std::move(callback)) {}
    bool poll(bool force);

private:
    std::function<bool()> m_callback;
    int m_count = 0;
};

struct LineAccumulation {
    QString currentLineKey;
    QList<core::archive::StationPayload> stations;
    QHash<QString, int> stationIndexByText;
    std::vector<core::archive::TemTimesEntry> temTimes;
    std::unordered_map<std::string, std::size_t> temTimesIndex;
};

using LineStationDefinitions = QHash<QString, std::optional<core::StationDefinition>>;

// Decides under which archive id a source line is stored (Exact: its key; Numeric: the archived
// line with the same numeric key when there is exactly one).
class TargetLineResolver {
public:
    TargetLineResolver(const ArchiveImportRequest& request, const core::archive::Manifest& manifest,
                       const QHash<QString, QStringList>& numericIndex, QSet<QString>& skippedLines,
                       ImportSummary& summary, const ImportExecutionOptions& options);

    // A line skipped for an ambiguous match is noticed once, into `notes` when given (else
    // straight into the summary, the log and the progress messages).
    std::optional<QString> resolve(const QString& lineKey, RunNotes* notes = nullptr);

private:
    const ArchiveImportRequest& m_request;
    const core::archive::Manifest& m_manifest;
    const QHash<QString, QStringList>& m_numericIndex;
    QSet<QString>& m_skippedLines;
    ImportSummary& m_summary;
    const ImportExecutionOptions& m_options;
    QHash<QString, std::optional<QString>> m_cache;
};

// Numeric key of every archived line id -> the ids with that key, in manifest order.
QHash<QString, QStringList> buildNumericLineIndex(const core::archive::Manifest& manifest);

struct LineCommitContext {
    LineAccumulation& accumulation;
    LineStationDefinitions& lineStationDefinitions;
    ImportSummary& summary;
    const ArchiveImportRequest& request;
    ArchiveSink& archive;
    TargetLineResolver& resolver;
    bool mergingEnabled = true;
    bool& archiveHasLines;
    QString* error = nullptr;
    const ImportExecutionOptions& options;
    qint64& flushNanoseconds;
    AppendDiagnosticsWriter* diagnostics = nullptr;  // none in Overwrite
    LegacyOutputWriter* legacy = nullptr;            // only when asked for
};

// The archived line a line merges with, as read for its merge.
struct ArchivedLine {
    std::optional<core::archive::LinePayload> payload;
    std::error_code ec;
    std::filesystem::path file;  // names the line in a failure to load it
    bool earlierWriteFailed = false;  // a line written before could not be read back: the run ends
};

// How a line is made ready for writing.
struct LineBuild {
    ImportTargetMode mode = ImportTargetMode::Overwrite;
    AppendSnapMode snapMode = AppendSnapMode::None;
    bool merge = false;     // merges with the archived line, when there is one
    bool repeated = false;  // Overwrite: the line's id was written before in this run
    // Reads the archived line, once the merge needs it.
    std::function<ArchivedLine()> readArchived;
    AppendDiagnosticsWriter* diagnostics = nullptr;  // the merge's decisions
};

// A line made ready for writing: its payload merged with the archived line (when asked),
// with statistics, and its serialised blob; what its commit reports besides. Made on any
// thread; committed in source order by LineCommitter::commitPrepared.
struct PreparedLine {
    PreparedLine();
    ~PreparedLine();
    PreparedLine(PreparedLine&&) noexcept;
    PreparedLine& operator=(PreparedLine&&) noexcept;

    QString lineKey;
    QString targetId;  // the archive id it is written under
    core::archive::LinePayload payload;  // its stations stay for the plain outputs
    QByteArray blob;
    std::unique_ptr<core::archive::LineSummary> summary;
    std::error_code serializeError;
    qint32 stationCount = 0;  // the stations that came in
    qint32 stationDelta = 0;  // what the merge changed in the run's station count
    bool hasCdi = false;
    bool repeated = false;
    bool earlierWriteFailed = false;
    QStringList warnings;  // the merge's, added to the summary and logged at the commit
    // The merge's decisions when made apart from the run's writer, added to it at the commit.
    std::unique_ptr<AppendDiagnosticsWriter> diagnostics;
    QString failure;  // not empty: the run ends with it
};

// Runs on any thread; `payload` holds the line's id, stations, times and definition. Touches
// nothing of the run but what `how` names.
PreparedLine buildLine(core::archive::LinePayload payload, const QString& lineKey, const LineBuild& how);

// An Overwrite line met for the first time in the run. Runs on any thread; `accumulation` is
// left empty.
PreparedLine prepareNewLine(LineAccumulation& accumulation, const QString& lineKey,
                            const std::optional<core::StationDefinition>& definition);

// The payload of a line's collected stations (`accumulation` is left empty).
core::archive::LinePayload takeLinePayload(LineAccumulation& accumulation, const std::string& lineId,
                                           const std::optional<core::StationDefinition>& definition);

class LineCommitter {
public:
    explicit LineCommitter(LineCommitContext context) : m_context(context) {}

    // Writes a line made ready by buildLine, as commitLine would have written it.
    bool commitPrepared(PreparedLine& line);

    // Writes the current line (when it has stations) and makes `nextLineKey` current.
    // False ends the import; the error text is set and the abort logged.
    bool commitLine(const QString& nextLineKey);

private:
    bool fail(const QString& message);
    bool commitReady(PreparedLine& line);

    LineCommitContext m_context;
    QSet<QString> m_idsWritten;  // Overwrite: a line that comes back is joined, not replaced
};

// Statistics of a payload's stations (extents, frame, azimuth, spacing), as the commit
// computes them; a custom definition also orders the stations by value.
void computeLineStatistics(core::archive::LinePayload& payload);

// Station values as the distance walked along the stations from the definition's start.
// False when a station lacks a position.
bool assignAlongLineStations(core::archive::LinePayload& payload, double startStation);

// The run's abort report: the error text and the info line "Import aborted: %1".
void reportImportAbort(QString* error, const QString& message);

void sendProgress(const ImportExecutionOptions& options, ImportProgressKind kind, const QString& message,
                  const QString& lineId = QString(), qint32 stationCount = 0);

}  // namespace qirdata
