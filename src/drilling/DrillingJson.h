#pragma once

// A drilling configuration as one JSON object (format version 1). Paths are relative to a base
// folder in the object and absolute in memory.

#include <QJsonObject>
#include <QString>

namespace core::drilling {

struct Configuration;

QJsonObject writeConfigurationJson(const Configuration& configuration, const QString& baseFolder);
// On success `destination` is replaced and `error` cleared; on failure both stay as they were
// except for the message.
bool readConfigurationJson(const QJsonObject& object, const QString& baseFolder, Configuration* destination,
                           QString* error = nullptr);

QString toRelativeConfigPath(const QString& path, const QString& baseFolder);
QString toAbsoluteConfigPath(const QString& path, const QString& baseFolder);

}  // namespace core::drilling
