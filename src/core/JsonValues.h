#pragma once

#include <QString>
#include <QStringList>

class QJsonObject;
class QJsonValue;

// Readers for the loosely typed configuration files the command line accepts.

// The key's value trimmed when it is a JSON string; empty text for any other type.
QString readJsonTrimmedString(const QJsonObject& object, const QString& key);

// An array of strings or one comma-separated string; entries trimmed, blanks and repeats
// (case-sensitive) dropped, first occurrence kept. Any other value gives an empty list.
QStringList readJsonStringList(const QJsonValue& value);

// A boolean as it is; a number is true above 0.5 in magnitude; a string is true for
// "1", "true", "yes" or "on"; anything else gives the default.
bool readJsonFlag(const QJsonValue& value, bool defaultValue);

// "Invalid value for '<key>': '<value>'. Supported values: a, b, c."
QString formatInvalidValueMessage(const QString& key, const QString& value, const QStringList& supported);
