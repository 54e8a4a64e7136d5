#pragma once

#include "gdalenv/GdalDataPaths.h"

#include <QString>

// Sets GX_GEOSOFT_BIN_PATH to the trimmed folder when it names an existing folder and differs from
// the current value; otherwise the environment stays as it was. Returns whether it was set.
// Only for start-up, before any other thread runs.
bool applyGeosoftBinPath(const QString& folder);

// applyGeosoftBinPath with the setting "application/geosoftRuntimeDllDirectory".
void applyGeosoftBinPathFromSettings();
