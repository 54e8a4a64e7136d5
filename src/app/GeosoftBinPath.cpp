#include "app/RuntimeDataPaths.h"
#include "settings/AppSettings.h"

void applyGeosoftBinPathFromSettings()
{
    applyGeosoftBinPath(settings::AppSettings::instance().geosoftRuntimeDllDirectory());
}
