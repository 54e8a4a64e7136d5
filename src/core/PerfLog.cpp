/*
 * Turns performance events into text lines and CSV rows. emitEvent reads two atomic switches
 * first, so an event costs little while both are off; otherwise it formats the record and hands
 * finished bytes to the text writer, the CSV writer or both. Each writer has its own state and
 * holds that state's mutex while it opens, rotates and writes. ScopedTimer measures a scope, lists
 * its tag for other threads to read while it runs on the main thread, and ends by logging an
 * event.
 */
#include "core/PerfLog.h"
#include "platform/SafeWrite.h"

#include "platform/ProcessMemory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <charconv>
#include <cmath>
#include <optional>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPerf, "tessaron.perf")

namespace perf {

namespace {

// constinit gives both switches their value before any dynamic initialiser runs, so an event
// logged that early reads a valid state.
constinit std::atomic<bool> g_overlay{false};
// Mirrors "the CSV path is not empty", so that emitEvent can skip CSV work without taking the
// mutex.
constinit std::atomic<bool> g_csvOn{false};

// The mutex guards all other members. The file stays closed until the first row arrives for the
// current path.
struct CsvState {
    QMutex mutex;
    QString path;
    QFile file;
    bool openFailed = false;  // do not retry on every event; a new path retries
};

struct TextState {
    QMutex mutex;
    QFile file;
    // Once set, this lasts for the life of the process: no function clears it, and later lines are
    // dropped at once.
    bool refused = false;
};

// Function-local statics: safe to use from other translation units' static initialisers.
CsvState& csvState()
{
    static CsvState state;
    return state;
}

TextState& textState()
{
    static TextState state;
    return state;
}

// Open scopes of the GUI thread, innermost last; the stall monitor reads it from its own thread.
struct GuiScopes {
    QMutex mutex;
    QList<QString> tags;
};

GuiScopes& guiScopes()
{
    static GuiScopes scopes;
    return scopes;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Before the application exists, the main thread is the one whose id is the pid.
    return app ? QThread::currentThread() == app->thread() : ::gettid() == ::getpid();
}

QString threadLabel()
{
    if (onMainThread())
        return QStringLiteral("main");
    return QStringLiteral("0x") + QString::number(quintptr(QThread::currentThreadId()), 16);
}

// The whole text must be one finite number: "1e3" gives 1000, while "12 ms", "+5" and "nan" give
// none and stay text in the JSON.
std::optional<double> parseNumber(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    double value = 0.0;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool ownedRegularFileOrAbsent(const QString& path)
{
    const QFileInfo info(path);
    // The link test comes first because exists() follows links: a link to a missing target would
    // otherwise pass as an absent file.
    if (info.isSymLink())
        return false;
    if (!info.exists())
        return true;
    return info.isFile() && info.ownerId() == uint(::geteuid());
}

bool openTextLog(TextState& s)
{
    const QString path = textLogPath();
    // The temporary folder may be shared: never write through someone else's file or link.
    if (!ownedRegularFileOrAbsent(path))
        return false;
    // A new file is created with owner-only permissions at once (no window in which another
    // user could open it); an existing one is appended to.
    return platform::openAppendFile(s.file, path, nullptr, QIODevice::NotOpen, 0600);
}

void writeTextLog(const QByteArray& line)
{
    TextState& s = textState();
    QMutexLocker lock(&s.mutex);
    if (s.refused)
        return;
    if (!s.file.isOpen() && !openTextLog(s)) {
        s.refused = true;
        return;
    }
    // The size is tested before writing, so a line is never split between two files. The full log
    // becomes ".1" in place of the previous one, which leaves at most two files.
    if (s.file.size() + line.size() > kTextLogRotateBytes) {
        const QString path = textLogPath();
        s.file.close();
        // QFile::rename does not overwrite an existing file, so the old ".1" has to go first.
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
        if (!openTextLog(s)) {
            s.refused = true;
            return;
        }
    }
    s.file.write(line);
    // Flushing each line passes it to the system at once, so it outlives a crash of the process.
    s.file.flush();
}

void writeCsvRow(const QByteArray& row)
{
    CsvState& s = csvState();
    QMutexLocker lock(&s.mutex);
    if (s.path.isEmpty() || s.openFailed)
        return;
    if (!s.file.isOpen()) {
        const QFileInfo info(s.path);
        QDir().mkpath(info.absolutePath());
        if (!platform::openAppendFile(s.file, s.path)) {
            s.openFailed = true;
            return;
        }
        // Only an empty file gets the header; rows appended to a CSV from an earlier run follow
        // the header already there.
        if (s.file.size() == 0) {
            s.file.write(kCsvHeader);
            s.file.write("\r\n");
        }
    }
    s.file.write(row);
    s.file.flush();
}

void emitEvent(const QString& tag, const QString& detail, std::optional<double> durationMs)
{
    // Relaxed order is enough: the switches publish no other data, and writeCsvRow reads the path
    // again under its mutex.
    const bool console = g_overlay.load(std::memory_order_relaxed);
    const bool csv = g_csvOn.load(std::memory_order_relaxed);
    if (!console && !csv)
        return;
    try {
        const QString timestamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        const QString thread = threadLabel();
        // A missing or non-finite duration leaves the column empty; others get three decimals.
        const QString duration = durationMs && std::isfinite(*durationMs)
                                     ? QString::number(*durationMs, 'f', 3)
                                     : QString();
        if (console) {
            QString text = tag + QLatin1Char(' ') + detail;
            if (!duration.isEmpty())
                text += QStringLiteral(" (duration_ms=%1)").arg(duration);
            qCInfo(lcPerf).noquote() << text;
            writeTextLog((timestamp + QStringLiteral(" [") + thread + QStringLiteral("] ") + text
                          + QLatin1Char('\n'))
                             .toUtf8());
        }
        if (csv) {
            const QString detailField = csvField(detail);
            // The fields must follow the column order of kCsvHeader, starting with the schema
            // version 1. The detail fills both message and raw_detail, with its JSON form between
            // them, which is why the reserve counts it three times.
            QString row;
            row.reserve(64 + tag.size() + 3 * detail.size());
            row += QLatin1String("1,");
            row += timestamp;
            row += QLatin1Char(',');
            row += csvField(tag);
            row += QLatin1Char(',');
            row += thread;
            row += QLatin1Char(',');
            row += duration;
            row += QLatin1Char(',');
            row += detailField;
            row += QLatin1Char(',');
            row += csvField(fieldsJson(detail));
            row += QLatin1Char(',');
            row += detailField;
            row += QLatin1String("\r\n");
            writeCsvRow(row.toUtf8());
        }
    } catch (...) {
        // Logging never fails towards the caller.
    }
}

}  // namespace

void setPerfOverlayEnabled(bool enabled)
{
    g_overlay.store(enabled);
}

void setPerfCsvPath(const QString& path)
{
    const QString trimmed = path.trimmed();
    CsvState& s = csvState();
    QMutexLocker lock(&s.mutex);
    // Setting the same path again leaves an open file alone. When the file is not open, the code
    // goes on and clears openFailed, so repeating a path gives it another try.
    if (trimmed == s.path && (s.file.isOpen() || s.path.isEmpty()))
        return;
    s.file.close();
    s.path = trimmed;
    s.openFailed = false;
    // A thread that still saw the old switch does no harm after the path is cleared: writeCsvRow
    // finds the empty path and returns.
    g_csvOn.store(!trimmed.isEmpty());
}

bool consoleEnabled()
{
    return g_overlay.load(std::memory_order_relaxed);
}

bool enabled()
{
    return g_overlay.load(std::memory_order_relaxed) || g_csvOn.load(std::memory_order_relaxed);
}

QString logFilePath()
{
    CsvState& s = csvState();
    QMutexLocker lock(&s.mutex);
    return s.path;
}

QString textLogPath()
{
    return QDir::tempPath() + QStringLiteral("/tessaron_perf.log");
}

void logEvent(const QString& tag, const QString& detail)
{
    emitEvent(tag, detail, std::nullopt);
}

void logEvent(const QString& tag, const QString& detail, double durationMs)
{
    emitEvent(tag, detail, durationMs);
}

void logProcessSnapshot(const QString& tag, const QString& detail)
{
    if (!enabled())
        return;
    // Counts from the first snapshot taken while logging is on, not from process start, because
    // the static is initialised on first arrival here.
    static const QElapsedTimer uptime = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    const platform::ProcessMemoryCounters memory = platform::readProcessMemoryCounters();
    constexpr double kMiB = 1024.0 * 1024.0;
    const QString counters =
        memory.valid ? QStringLiteral("rss_mb=%1|peak_rss_mb=%2|vm_mb=%3")
                           .arg(QString::number(double(memory.residentBytes) / kMiB, 'f', 1),
                                QString::number(double(memory.peakResidentBytes) / kMiB, 'f', 1),
                                QString::number(double(memory.virtualBytes) / kMiB, 'f', 1))
                     : QStringLiteral("memory=unavailable");
    QString text = QStringLiteral("uptime_ms=%1|%2").arg(uptime.elapsed()).arg(counters);
    const QString extra = detail.trimmed();
    if (!extra.isEmpty())
        text += QLatin1Char('|') + extra;
    logEvent(tag, text);
}

QString innermostGuiScope()
{
    GuiScopes& scopes = guiScopes();
    QMutexLocker lock(&scopes.mutex);
    return scopes.tags.isEmpty() ? QString() : scopes.tags.constLast();
}

ScopedTimer::ScopedTimer(QString tag, QString detail)
    : m_tag(std::move(tag)), m_detail(std::move(detail)), m_active(enabled())
{
    // The decision is made once, at construction: a scope begun while logging was off stays silent
    // even if logging is turned on before it ends.
    if (!m_active)
        return;
    m_timer.start();
    if (onMainThread()) {
        GuiScopes& scopes = guiScopes();
        QMutexLocker lock(&scopes.mutex);
        scopes.tags.append(m_tag);
        // Remembered so that the destructor removes a tag only if this object added one.
        m_onGuiStack = true;
    }
}

ScopedTimer::~ScopedTimer()
{
    if (!m_active)
        return;
    // Runs even if logging was turned off meanwhile, so no stale tag remains; emitEvent then drops
    // the event itself.
    if (m_onGuiStack) {
        GuiScopes& scopes = guiScopes();
        QMutexLocker lock(&scopes.mutex);
        // Scopes end in reverse order of their start; search from the end all the same.
        const qsizetype at = scopes.tags.lastIndexOf(m_tag);
        if (at >= 0)
            scopes.tags.removeAt(at);
    }
    // Read before logging, so the cost of writing the record is not part of the result. 1234567 ns
    // gives "1 ms" in the text and 1.235 in the duration column.
    const qint64 nsecs = m_timer.nsecsElapsed();
    const QString elapsed = QStringLiteral("%1 ms").arg(nsecs / 1000000);
    logEvent(m_tag, m_detail.isEmpty() ? elapsed : m_detail + QStringLiteral(" | ") + elapsed,
             double(nsecs) / 1e6);
}

QString csvField(const QString& text)
{
    bool needsQuotes = false;
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r')) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes)
        return text;
    QString quoted;
    quoted.reserve(text.size() + 8);
    quoted += QLatin1Char('"');
    // Inner quotes are doubled: a"b becomes "a""b".
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted += QLatin1Char('"');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString fieldsJson(const QString& detail)
{
    QJsonObject fields;
    // "rss_mb=12.5|note=a=b|x" gives {"note":"a=b","rss_mb":12.5}: the first '=' separates key
    // from value, and a token without one is skipped. A repeated key keeps its last value.
    for (const QStringView token : QStringView(detail).split(QLatin1Char('|'))) {
        const qsizetype eq = token.indexOf(QLatin1Char('='));
        // Covers both a missing '=' (-1) and one with nothing before it (0).
        if (eq <= 0)
            continue;
        const QString key = token.left(eq).trimmed().toString();
        if (key.isEmpty())
            continue;
        const QString value = token.mid(eq + 1).trimmed().toString();
        if (const std::optional<double> number = parseNumber(value))
            fields.insert(key, *number);
        else
            fields.insert(key, value);
    }
    return QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

}  // namespace perf
