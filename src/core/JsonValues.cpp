/*
 * Reads settings leniently: a value of the wrong type becomes an empty result or the caller's
 * default, not an error. Callers that reject a value can build their text with the message helper.
 */
#include "core/JsonValues.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <cmath>

QString readJsonTrimmedString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString().trimmed() : QString();
}

QStringList readJsonStringList(const QJsonValue& value)
{
    QStringList raw;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // A non-string element converts to empty text and is dropped below as a blank: [" a", 3,
        // "a"] gives just "a".
        for (const QJsonValue& element : array)
            raw.append(element.toString().trimmed());
    } else if (value.isString()) {
        const QStringList parts = value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& part : parts)
            raw.append(part.trimmed());
    }
    QStringList result;
    QSet<QString> seen;
    for (const QString& entry : std::as_const(raw)) {
        if (entry.isEmpty() || seen.contains(entry))
            continue;
        seen.insert(entry);
        result.append(entry);
    }
    return result;
}

bool readJsonFlag(const QJsonValue& value, bool defaultValue)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return std::abs(value.toDouble()) > 0.5;
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        // Any other string, even an empty one, is false and not the default; only null, missing,
        // array and object values reach the default.
        return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes")
               || text == QLatin1String("on");
    }
    return defaultValue;
}

QString formatInvalidValueMessage(const QString& key, const QString& value, const QStringList& supported)
{
    // One arg() call fills all three places in a single pass, so a "%1" inside the value stays
    // literal.
    return QStringLiteral("Invalid value for '%1': '%2'. Supported values: %3.")
        .arg(key, value, supported.join(QStringLiteral(", ")));
}
