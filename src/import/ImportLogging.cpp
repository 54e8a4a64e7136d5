#include "import/ImportLogging.h"

#include <QByteArray>
#include <QtGlobal>

namespace qirdata {

const QLoggingCategory& importLoggingCategory()
{
    static const QLoggingCategory category("tessaron.import");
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
    QLoggingCategory::setFilterRules(importLoggingRules(enable));
}

bool importInfoEnabled()
{
    return importLoggingCategory().isInfoEnabled();
}

void logImportInfo(const QString& text)
{
    if (importLoggingCategory().isInfoEnabled())
        qCInfo(importLoggingCategory).noquote() << text;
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
