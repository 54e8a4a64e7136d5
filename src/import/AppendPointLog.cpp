/*
 * Logs how incoming stations were matched when an import adds to existing data, as one CSV row per
 * writeRow() call. A writer either holds a file, checked and given its header in the constructor,
 * or is a collector that gathers rows in memory. absorb() moves a collector's rows and counts into
 * the file's writer, and copyAppendCounters() finally hands the counts to the summary. Nothing
 * here locks, so a collector must have finished before it is absorbed. File trouble while opening
 * disables the writer with an error text rather than stopping the import.
 */
#include "import/AppendPointLog.h"

#include "core/Paths.h"
#include "core/QuotedText.h"
#include "import/ImportLogging.h"
#include "import/LineMerge.h"

#include <QDir>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qirdata {

using core::archive::StationPayload;

namespace {

// An empty field: the value is not finite or there is none.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// True when the file may be replaced: an earlier append-points CSV, or an empty file.
bool isReplaceableLog(const std::filesystem::path& path)
{
    QFile file(core::fromFsPath(path));
    // A file that cannot be read counts as not ours, so it is left alone.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return true;
    // The length limit avoids loading a whole file that has no line breaks. The file is opened
    // without text translation, so a "\r\n" ending arrives intact and both characters are stripped
    // before the comparison.
    QByteArray first = file.readLine(sizeof kAppendPointsCsvHeader + 2);
    while (first.endsWith('\n') || first.endsWith('\r'))
        first.chop(1);
    return first == QByteArray(kAppendPointsCsvHeader);
}

}  // namespace

// A disabled writer returns before touching the disk. Otherwise the order matters: the directory
// must exist before the file is opened, and the existing file must be checked before it can be
// replaced. Each failure goes through disable(), so callers look at isOpen() and errorText()
// instead of catching exceptions.
AppendDiagnosticsWriter::AppendDiagnosticsWriter(const std::filesystem::path& path, bool enabled)
    : m_enabled(enabled), m_path(QDir::toNativeSeparators(core::fromFsPath(path)))
{
    if (!m_enabled)
        return;
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            disable(QStringLiteral("Unable to prepare append diagnostics directory: %1 (%2)")
                        .arg(QDir::toNativeSeparators(core::fromFsPath(parent)), QString::fromStdString(ec.message())));
            return;
        }
    }
    // The path may come from a configuration file: never truncate anything but our own log.
    std::error_code statusError;
    // symlink_status() does not follow links, so a link is not a regular file here and is refused
    // even when it points to an earlier log. A path with nothing there goes on to be created.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, statusError);
    if (!statusError && std::filesystem::exists(status)
        && (!std::filesystem::is_regular_file(status) || !isReplaceableLog(path))) {
        disable(QStringLiteral("Append diagnostics CSV %1 was left unchanged: it exists and is not an earlier "
                               "append-points CSV.")
                    .arg(m_path));
        return;
    }
    m_file.setFileName(core::fromFsPath(path));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        disable(QStringLiteral("Unable to create append diagnostics CSV %1: %2").arg(m_path, m_file.errorString()));
        return;
    }
    const QByteArray header = QByteArray(kAppendPointsCsvHeader) + '\n';
    // Flushing the header at once shows a write failure before any station is merged. Cancelling
    // before commit() keeps the incomplete file from taking the log's name, and leaves nothing
    // open for the destructor to commit.
    if (m_file.write(header) != header.size() || !m_file.flush()) {
        disable(QStringLiteral("Unable to write append diagnostics CSV header to %1").arg(m_path));
        m_file.cancelWriting();
        m_file.commit();
    }
}

AppendDiagnosticsWriter::~AppendDiagnosticsWriter()
{
    if (m_file.isOpen())
        m_file.commit();  // the whole log takes its name
}

void AppendDiagnosticsWriter::appendTimestamp(QByteArray& row)
{
    // Local time conversions look up the zone each time: do it once per second, not per row.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now / 1000;
    // The cached text ends with the dot, so only the three digits change within a second; 45 ms is
    // appended as "045". The empty test covers the first call.
    if (second != m_stampSecond || m_stampText.isEmpty()) {
        m_stampSecond = second;
        m_stampText = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.")).toUtf8();
    }
    const int millis = int(now % 1000);
    row.append(m_stampText);
    row.append(char('0' + millis / 100)).append(char('0' + millis / 10 % 10)).append(char('0' + millis % 10));
}

void AppendDiagnosticsWriter::disable(const QString& error)
{
    m_enabled = false;
    m_error = error;
}

// With keepRows false, writeRow() returns at once and the collector serves only to carry the
// counters.
std::unique_ptr<AppendDiagnosticsWriter> AppendDiagnosticsWriter::collector(bool keepRows)
{
    std::unique_ptr<AppendDiagnosticsWriter> writer(new AppendDiagnosticsWriter());
    writer->m_enabled = keepRows;
    writer->m_collecting = true;
    return writer;
}

// Counts are added even when this writer has no file; the rows are then dropped. Rows land in the
// order of the absorb() calls. The collected counters are not reset, so absorb each collector
// once.
void AppendDiagnosticsWriter::absorb(AppendDiagnosticsWriter& collected)
{
    appendMatched += collected.appendMatched;
    appendSnapped += collected.appendSnapped;
    appendNew += collected.appendNew;
    appendClaimedSkips += collected.appendClaimedSkips;
    if (m_enabled && m_file.isOpen() && !collected.m_collected.isEmpty()) {
        m_file.write(collected.m_collected);
        m_file.flush();
    }
    collected.m_collected.clear();
}

void AppendDiagnosticsWriter::writeRow(const QString& lineKey, const StationPayload& incoming,
                                       const StationPayload* archived, const StationMatch& match, const QString& action)
{
    // A collector has no file, so the open check applies only to the other kind of writer.
    if (!m_enabled || (!m_collecting && !m_file.isOpen()))
        return;
    // The quoted key is reused while rows stay on one line. An empty key equals the initial
    // m_lineKey, so the second test is what gets it quoted the first time. The action below is
    // cached in the same way.
    if (lineKey != m_lineKey || m_quotedLineKey.isEmpty()) {
        m_lineKey = lineKey;
        m_quotedLineKey = core::quoteCsvField(lineKey, core::CsvQuoting::Always).toUtf8();
    }
    // Rows are written for every merged station: built as bytes, numbers without a locale.
    QByteArray& row = m_row;
    row.clear();
    // Each call writes its own leading comma, so a missing or non-finite number still leaves an
    // empty field and later columns do not shift.
    const auto field = [&row](double value) {
        row.append(',');
        if (value == 0.0) {
            row.append('0');  // as Qt writes it, without the sign of a negative zero
        } else if (std::isfinite(value)) {
            char buffer[32];
            // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3. The
            // longest result, such as -1.23456789012345e-308, has 22 characters, so the buffer
            // suffices without an error check.
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
            row.append(buffer, qsizetype(result.ptr - buffer));
        }
    };
    // The kinds' labels need no quoting of their own.
    const auto kind = [&row](const StationPayload& station) {
        const bool cdi = stationHasCdi(station);
        const bool tem = stationHasTem(station);
        row.append(',');
        row.append(cdi && tem ? "\"CDI+TEM\"" : cdi ? "\"CDI\"" : tem ? "\"TEM\"" : "\"AUX\"");
    };
    if (action != m_action || m_quotedAction.isEmpty()) {
        m_action = action;
        m_quotedAction = core::quoteCsvField(action, core::CsvQuoting::Always).toUtf8();
    }
    // From here the 19 fields must follow the column order of kAppendPointsCsvHeader.
    row.append('"');
    appendTimestamp(row);
    row.append('"');
    row.append(',').append(m_quotedLineKey);
    field(incoming.station);
    field(incoming.easting);
    field(incoming.northing);
    kind(incoming);
    field(archived ? archived->station : kNoValue);
    field(archived ? archived->easting : kNoValue);
    field(archived ? archived->northing : kNoValue);
    if (archived)
        kind(*archived);
    else
        row.append(",\"\"");
    // Without a match these four stay empty, so a zero distance means an exact hit.
    for (double value : {match.deltaEast, match.deltaNorth, match.distance, match.azimuthDegrees})
        field(match.found ? value : kNoValue);
    field(incoming.elevation);
    field(archived ? archived->elevation : kNoValue);
    // The difference is incoming minus archived: 105.5 against 103 gives 2.5. It needs both
    // elevations, else the field is empty.
    const bool bothElevations = archived && std::isfinite(incoming.elevation) && std::isfinite(archived->elevation);
    field(bothElevations ? incoming.elevation - archived->elevation : kNoValue);
    field(match.stationDelta);
    row.append(',').append(m_quotedAction);
    row.append('\n');
    if (m_collecting) {
        m_collected.append(row);
        return;
    }
    m_file.write(row);
    m_file.flush();
}

// Uses the same rules as the kind labels in writeRow(), which are kept there as quoted bytes;
// change both together.
QString lineDataKindLabel(const StationPayload& station)
{
    const bool cdi = stationHasCdi(station);
    const bool tem = stationHasTem(station);
    if (cdi && tem)
        return QStringLiteral("CDI+TEM");
    if (cdi)
        return QStringLiteral("CDI");
    if (tem)
        return QStringLiteral("TEM");
    return QStringLiteral("AUX");
}

// Only builds the path; the writer's constructor creates the directory. The time pattern makes
// logs sort by time when listed by name.
QString defaultAppendPointLogPath(const QString& outputDirectory, const QDateTime& localTime)
{
    return QDir(outputDirectory)
        .filePath(localTime.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral("_append-points.csv"));
}

// Returns null when overwriting, so callers must test the pointer. A writer that failed to open is
// still returned: its counters keep working, and the failure becomes a warning in the summary.
std::unique_ptr<AppendDiagnosticsWriter> openAppendDiagnostics(const ArchiveImportRequest& request,
                                                                ImportSummary& summary, const QDateTime& localTime)
{
    if (request.targetMode == ImportTargetMode::Overwrite)
        return nullptr;
    // Trimming only decides whether a path was given; a path that is used keeps its spaces.
    const QString path = request.appendPointLogPath.trimmed().isEmpty()
        ? defaultAppendPointLogPath(request.outputDirectory, localTime)
        : request.appendPointLogPath;
    auto writer = std::make_unique<AppendDiagnosticsWriter>(core::toFsPath(path), true);
    if (writer->isOpen()) {
        summary.appendPointsCsvPath = writer->filePath();
        logImportInfo(QStringLiteral("Append diagnostics CSV: %1").arg(writer->filePath()));
    } else if (!writer->errorText().isEmpty()) {
        addCappedWarning(summary, writer->errorText());
    }
    return writer;
}

// Assigns rather than adds, so call it after the last absorb().
void copyAppendCounters(const AppendDiagnosticsWriter& writer, ImportSummary& summary)
{
    summary.appendMatched = writer.appendMatched;
    summary.appendSnapped = writer.appendSnapped;
    summary.appendNew = writer.appendNew;
    summary.appendClaimedSkips = writer.appendClaimedSkips;
}

}  // namespace qirdata
