#include "grid/GridGdal.h"

#include "gdalenv/GdalDataPaths.h"
#include "grid/GridWriters.h"

#include <gdal.h>

#include <mutex>

void ensureGridGdalDataPaths()
{
    ensureGdalRuntimeDataPaths();
}

void initialiseGridGdal()
{
    ensureGridGdalDataPaths();
    ensureErMapperDictionary();
    // Grids load on several pool threads at once, and two first registrations racing crash GDAL.
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
}
