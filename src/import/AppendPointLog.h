#pragma once

// The append diagnostics CSV: one row per station decision of the merging target modes, and
// the four counters the run copies into its summary.

#include "platform/SafeWrite.h"

#include "core/ArchiveRecords.h"
#include "import/ImportRequest.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <filesystem>
#include <memory>

namespace qirdata {

struct StationMatch;

inline constexpr char kAppendPointsCsvHeader[] =
    "timestamp,line,station,east,north,source,matched_station,matched_east,matched_north,matched_source,"
    "delta_e_m,delta_n_m,distance_m,azimuth_deg,dtm,matched_dtm,dtm_delta_m,station_delta,action";

class AppendDiagnosticsWriter {
public:
    // Creates the folder and the file (with its header) when enabled. An existing file is
    // replaced only when it is an earlier append-points CSV (or empty); anything else is left
    // untouched and the writer disabled with the reason in errorText().
    AppendDiagnosticsWriter(const std::filesystem::path& path, bool enabled);
    ~AppendDiagnosticsWriter();
    AppendDiagnosticsWriter(const AppendDiagnosticsWriter&) = delete;
    AppendDiagnosticsWriter& operator=(const AppendDiagnosticsWriter&) = delete;

    bool isEnabled() const { return m_enabled; }
    bool isOpen() const { return m_file.isOpen(); }
    // The file's path in native separators.
    const QString& filePath() const { return m_path; }
    const QString& errorText() const { return m_error; }

    // A writer that keeps the decisions of one line merged on another thread: their rows (when
    // `keepRows`) and counters, until absorb() adds them to the run's writer in commit order.
    static std::unique_ptr<AppendDiagnosticsWriter> collector(bool keepRows);
    // Adds the collected counters, and writes the collected rows when enabled and open.
    void absorb(AppendDiagnosticsWriter& collected);

    // One decision line, flushed at once (a collector keeps it); nothing unless enabled and open.
    void writeRow(const QString& lineKey, const core::archive::StationPayload& incoming,
                  const core::archive::StationPayload* archived, const StationMatch& match, const QString& action);

    qint32 appendMatched = 0;
    qint32 appendSnapped = 0;
    qint32 appendNew = 0;
    qint32 appendClaimedSkips = 0;

private:
    AppendDiagnosticsWriter() = default;
    void disable(const QString& error);
    // Appends "yyyy-MM-dd hh:mm:ss.zzz" in local time.
    void appendTimestamp(QByteArray& row);

    bool m_enabled = false;
    platform::SafeFile m_file;
    QString m_path;
    QString m_error;
    qint64 m_stampSecond = 0;
    QByteArray m_stampText;
    QString m_lineKey;
    QByteArray m_quotedLineKey;
    QString m_action;
    QByteArray m_quotedAction;
    QByteArray m_row;
    bool m_collecting = false;
    QByteArray m_collected;
};

// "AUX", "TEM", "CDI" or "CDI+TEM".
QString lineDataKindLabel(const core::archive::StationPayload& station);

// The CSV a run opens when no path is configured: "yyyyMMdd_HHmmss_append-points.csv" in the
// output folder, at the given local time.
QString defaultAppendPointLogPath(const QString& outputDirectory, const QDateTime& localTime);

// The run's diagnostics writer: none for Overwrite; otherwise opened at the request's path (or
// the default name) and recorded in the summary, or its error added to the warnings.
std::unique_ptr<AppendDiagnosticsWriter> openAppendDiagnostics(const ArchiveImportRequest& request,
                                                                ImportSummary& summary,
                                                                const QDateTime& localTime = QDateTime::currentDateTime());

// Copies the writer's counters into the summary (after the last line).
void copyAppendCounters(const AppendDiagnosticsWriter& writer, ImportSummary& summary);

}  // namespace qirdata
