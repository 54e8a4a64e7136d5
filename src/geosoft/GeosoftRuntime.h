#pragma once

#include <QString>

namespace datareaders {

// Runs before every use of the Geosoft GX runtime (database reader, grid reader's GX path).
// There is no GX runtime on this platform: the check always fails with the unavailable text,
// after logging its start lines when diagnostics are on. Changes no environment variable.
bool prepareGeosoftRuntime(QString* error);

// Stores the message in *error (when given), logs it while diagnostics are on; returns false.
bool failGeosoftRuntimeCheck(QString* error, const QString& message);

// Why Geosoft databases and compressed grids cannot be read here, and what to do instead.
QString geosoftRuntimeUnavailableText();

}  // namespace datareaders
