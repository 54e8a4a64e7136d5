/*
 * Maps environment text to a boolean through one word table, so both envFlag() overloads and
 * envFlagWord() accept the same spellings.
 */
#include "core/EnvFlag.h"

#include <QByteArray>

namespace {

std::optional<bool> word(const QByteArray& raw)
{
    const QByteArray value = raw.trimmed().toLower();
    if (value == "1" || value == "true" || value == "yes" || value == "on")
        return true;
    if (value == "0" || value == "false" || value == "no" || value == "off")
        return false;
    return std::nullopt;
}

bool interpret(const QByteArray& raw, bool defaultValue)
{
    // An unset variable arrives as empty text, matches no word and yields the default, as does a
    // misspelling such as "ture".
    return word(raw).value_or(defaultValue);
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

std::optional<bool> envFlagWord(const QString& text)
{
    return word(text.toUtf8());
}
