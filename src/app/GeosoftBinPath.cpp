/*
 * Puts a configured folder into the GX_GEOSOFT_BIN_PATH environment variable of this process,
 * returning true only when the stored value was changed.
 */
#include "app/RuntimeDataPaths.h"
#include "settings/AppSettings.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

void applyGeosoftBinPathFromSettings()
{
    applyGeosoftBinPath(settings::AppSettings::instance().geosoftRuntimeDllDirectory());
}

bool applyGeosoftBinPath(const QString& folder)
{
    const QString trimmed = folder.trimmed();
    // A blank or missing folder leaves the variable as it was.
    if (trimmed.isEmpty() || !QFileInfo(trimmed).isDir())
        return false;
    const QByteArray value = QFile::encodeName(QDir::toNativeSeparators(trimmed));
    if (qgetenv("GX_GEOSOFT_BIN_PATH") == value)
        return false;
    return qputenv("GX_GEOSOFT_BIN_PATH", value);
}
