/*
 * Gates the import's trace messages by a Qt logging category and passes row warnings to one
 * registered sink. A capture object puts the sink into globals guarded by a mutex;
 * logImportRowWarning reads them from any thread and falls back to the trace when no sink is set.
 */
#include "import/ImportLogging.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace qirdata {

const QLoggingCategory& importLoggingCategory()
{
    // The trace is off unless asked for: a run's own rules, or the user's QT_LOGGING_RULES.
    static const QLoggingCategory category("tessaron.import", QtWarningMsg);
    return category;
}

QString importLoggingRules(bool enable)
{
    QString rules = QString::fromLocal8Bit(qgetenv("QT_LOGGING_RULES"));
    if (!rules.isEmpty())
        rules += QLatin1Char('\n');
    rules += QStringLiteral("tessaron.import.info=%1")
                 .arg(enable ? QStringLiteral("true") : QStringLiteral("false"));
    return rules;
}

void configureImportLogging(bool enable)
{
    // setFilterRules acts on the whole process and replaces the rules of an earlier call.
    QLoggingCategory::setFilterRules(importLoggingRules(enable));
}

bool importInfoEnabled()
{
    return importLoggingCategory().isInfoEnabled();
}

namespace {

std::mutex g_captureMutex;
std::function<void(const QString&)> g_capture;
std::atomic<bool> g_capturing{false};

}  // namespace

ImportLogCapture::ImportLogCapture(std::function<void(const QString&)> sink)
{
    const std::lock_guard lock(g_captureMutex);
    g_capture = std::move(sink);
    g_capturing = true;
}

ImportLogCapture::~ImportLogCapture()
{
    const std::lock_guard lock(g_captureMutex);
    g_capturing = false;
    g_capture = {};
}

void logImportInfo(const QString& text)
{
    if (importLoggingCategory().isInfoEnabled())
        qCInfo(importLoggingCategory).noquote() << text;
}

void logImportRowWarning(const QString& text)
{
    // The atomic flag spares the lock when nothing is captured. The sink is tested again under the
    // lock, since the capture may have ended in between. It runs with the mutex held, so it must
    // not log a row warning itself.
    if (g_capturing.load()) {
        const std::lock_guard lock(g_captureMutex);
        if (g_capture) {
            g_capture(text);
            return;
        }
    }
    logImportInfo(text);
}

bool importPerfFromEnvironment()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("TESSARON_IMPORT_PERF", &ok);
    return ok && value != 0;
}

bool importPerfEnabled()
{
    static const bool enabled = importPerfFromEnvironment();
    return enabled;
}

}  // namespace qirdata
