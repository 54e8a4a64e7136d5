#include "import/AppendPointLog.h"

#include "core/Paths.h"
#include "import/ImportLogging.h"
#include "import/LineMerge.h"

#include <QDir>
#include <QLocale>

#include <cmath>
#include <system_error>

namespace qirdata {

using core::archive::StationPayload;

namespace {

QString number(double value)
{
    return std::isfinite(value) ? QString::number(value, 'g', 15) : QString();
}

// True when the file may be replaced: an earlier append-points CSV, or an empty file.
bool isReplaceableLog(const std::filesystem::path& path)
{
    QFile file(core::fromFsPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return true;
    QByteArray first = file.readLine(sizeof kAppendPointsCsvHeader + 2);
    while (first.endsWith('\n') || first.endsWith('\r'))
        first.chop(1);
    return first == QByteArray(kAppendPointsCsvHeader);
}

}  // namespace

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
    m_stream.setDevice(&m_file);
    m_stream.setLocale(QLocale::c());
    m_stream.setRealNumberNotation(QTextStream::SmartNotation);
    m_stream.setRealNumberPrecision(15);
    m_stream << kAppendPointsCsvHeader << '\n';
    m_stream.flush();
    if (m_stream.status() != QTextStream::Ok) {
        disable(QStringLiteral("Unable to write append diagnostics CSV header to %1").arg(m_path));
        m_stream.setDevice(nullptr);
        m_file.close();
    }
}

AppendDiagnosticsWriter::~AppendDiagnosticsWriter()
{
    if (m_file.isOpen()) {
        m_stream.flush();
        m_stream.setDevice(nullptr);
        m_file.close();
    }
}

void AppendDiagnosticsWriter::disable(const QString& error)
{
    m_enabled = false;
    m_error = error;
}

void AppendDiagnosticsWriter::writeRow(const QString& lineKey, const StationPayload& incoming,
                                       const StationPayload* archived, const StationMatch& match, const QString& action)
{
    if (!m_enabled || !m_file.isOpen())
        return;
    const QChar comma = u',';
    QString row;
    row.reserve(256);
    row += quoteCsvField(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    row += comma + quoteCsvField(lineKey);
    row += comma + number(incoming.station);
    row += comma + number(incoming.easting);
    row += comma + number(incoming.northing);
    row += comma + quoteCsvField(lineDataKindLabel(incoming));
    row += comma + (archived ? number(archived->station) : QString());
    row += comma + (archived ? number(archived->easting) : QString());
    row += comma + (archived ? number(archived->northing) : QString());
    row += comma + quoteCsvField(archived ? lineDataKindLabel(*archived) : QString());
    for (double value : {match.deltaEast, match.deltaNorth, match.distance, match.azimuthDegrees})
        row += comma + (match.found ? number(value) : QString());
    row += comma + number(incoming.elevation);
    row += comma + (archived ? number(archived->elevation) : QString());
    const bool bothElevations = archived && std::isfinite(incoming.elevation) && std::isfinite(archived->elevation);
    row += comma + (bothElevations ? number(incoming.elevation - archived->elevation) : QString());
    row += comma + number(match.stationDelta);
    row += comma + quoteCsvField(action);
    m_stream << row << '\n';
    m_stream.flush();
}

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

QString quoteCsvField(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString defaultAppendPointLogPath(const QString& outputDirectory, const QDateTime& localTime)
{
    return QDir(outputDirectory)
        .filePath(localTime.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral("_append-points.csv"));
}

std::unique_ptr<AppendDiagnosticsWriter> openAppendDiagnostics(const ArchiveImportRequest& request,
                                                                ImportSummary& summary, const QDateTime& localTime)
{
    if (request.targetMode == ImportTargetMode::Overwrite)
        return nullptr;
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

void copyAppendCounters(const AppendDiagnosticsWriter& writer, ImportSummary& summary)
{
    summary.appendMatched = writer.appendMatched;
    summary.appendSnapped = writer.appendSnapped;
    summary.appendNew = writer.appendNew;
    summary.appendClaimedSkips = writer.appendClaimedSkips;
}

}  // namespace qirdata
