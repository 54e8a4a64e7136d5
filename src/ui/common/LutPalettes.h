#pragma once

#include "heatmap/ColourTable.h"

#include <QString>
#include <QStringList>

namespace settings {
class SettingsIO;
}

// Palette files (".lut" ER Mapper tables; ".csv", ".txt" and other colour lists), the palette
// folder, the stored form of chosen palette paths and the favourite palettes.

// The colours of one palette file. Empty when the path is empty, the file is missing or
// unreadable (one warning), or it holds no colour.
LutColourTable readLutFile(const QString& path);

// The palette of a stored path, at least two colours: the built-in table when the path gives
// fewer. Reversed when invert is set. An empty path is the default palette.
LutColourTable loadLut(const QString& storedPath, bool invert);

// ":/app/lut", or "resources/lut" beside the program when the compiled-in folder is missing.
QString resourceLutDirectory();

// The palette folder in effect (setting "application/lutDirectory"); never empty.
QString lutDirectory();

// The existing palette file a stored path names, absolute or a resource path; empty when none.
QString resolveLutPath(const QString& storedPath);

// The form in which a chosen palette file is stored: relative to the palette folder, the
// start-up project, the project folder or the program folder (the first that holds it), else
// absolute. Resource paths stay as they are.
QString toStoredLutPath(const QString& path);

// Favourite palette paths in order ("application/favouriteLuts", Qt's array form).
QStringList favouriteLutPaths(const settings::SettingsIO& settings);
// Stages the list; entries beyond its end from an earlier, longer list stay but are not read.
void saveFavouriteLutPaths(settings::SettingsIO& settings, const QStringList& paths);
