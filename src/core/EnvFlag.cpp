#include "core/EnvFlag.h"

#include <QByteArray>

namespace {

bool interpret(const QByteArray& raw, bool defaultValue)
{
    const QByteArray value = raw.trimmed().toLower();
    if (value == "1" || value == "true" || value == "yes" || value == "on")
        return true;
    if (value == "0" || value == "false" || value == "no" || value == "off")
        return false;
    return defaultValue;
}

}  // namespace

bool envFlag(const char* name, bool defaultValue)
{
    return interpret(qgetenv(name), defaultValue);
}

bool envFlag(const QString& name, bool defaultValue)
{
    return interpret(qEnvironmentVariable(name.toUtf8().constData()).toUtf8(), defaultValue);
}
