#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace web {

// Appends the value as compact JSON (UTF-8), as QJsonDocument writes it but several times faster
// for large arrays of numbers: the scene message of a big survey is written on every new page and
// scene. Numbers that are not finite are written as null.
void appendCompactJson(QByteArray& out, const QJsonValue& value);
QByteArray compactJson(const QJsonValue& value);
// One number as appendCompactJson writes it, for callers that write their JSON by hand.
void appendJsonNumber(QByteArray& out, double value);

}  // namespace web
