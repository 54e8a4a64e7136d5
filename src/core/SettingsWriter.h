#pragma once

#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

namespace core {

// Keeps the values for the application's default settings and writes them on a data worker: a
// write locks the file and syncs it to disk, which takes tens of milliseconds while the disk is
// busy. Later values of a key replace earlier ones still waiting.
void storeSettingsInBackground(const std::vector<std::pair<QString, QVariant>>& values);

// The value last stored for the key, written or still waiting; else what the settings hold.
QVariant storedSetting(const QString& key, const QVariant& fallback = {});

// Writes on this thread whatever still waits and returns once every stored value is in the file.
void flushBackgroundSettings();

}  // namespace core
