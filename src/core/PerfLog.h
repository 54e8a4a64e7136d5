#pragma once

#include <QElapsedTimer>
#include <QString>

namespace perf {

// Logging is on while the overlay is on or a CSV path is set. Every function here may be
// called from any thread, also before the QCoreApplication exists, and never fails.
void setPerfOverlayEnabled(bool enabled);
// Stored trimmed; "" turns the CSV off and closes the file.
void setPerfCsvPath(const QString& path);

// The overlay switch: records also go to the "tessaron.perf" category and to
// "tessaron_perf.log" in the temporary folder.
bool consoleEnabled();
bool enabled();
// The CSV path; "" while the CSV is off.
QString logFilePath();

void logEvent(const QString& tag, const QString& detail);
// With a duration for the CSV's duration_ms column.
void logEvent(const QString& tag, const QString& detail, double durationMs);
// "uptime_ms=...|rss_mb=...|peak_rss_mb=..." plus "|" and the trimmed detail.
void logProcessSnapshot(const QString& tag, const QString& detail);

// The tag of the innermost scope open on the GUI thread while logging; "" when none.
QString innermostGuiScope();

// Logs "detail | N ms" (or "N ms") when it ends, if logging was on when it started.
class ScopedTimer {
public:
    ScopedTimer(QString tag, QString detail);
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    QString m_tag;
    QString m_detail;
    QElapsedTimer m_timer;
    bool m_active = false;
    bool m_onGuiStack = false;
};

// Exposed for tests: the CSV row fields derived from a detail.
QString csvField(const QString& text);
QString fieldsJson(const QString& detail);
inline constexpr const char* kCsvHeader =
    "schema_version,timestamp,tag,thread,duration_ms,message,fields_json,raw_detail";
inline constexpr qint64 kTextLogRotateBytes = 16 * 1024 * 1024;
QString textLogPath();

}  // namespace perf

using perf::setPerfCsvPath;
using perf::setPerfOverlayEnabled;
using PerfScope = perf::ScopedTimer;
