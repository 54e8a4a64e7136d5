#include "grid/GridGdal.h"

#include "gdalenv/GdalDataPaths.h"
#include "grid/GridWriters.h"

#include <gdal.h>

void ensureGridGdalDataPaths()
{
    ensureGdalRuntimeDataPaths();
}

void initialiseGridGdal()
{
    ensureGridGdalDataPaths();
    ensureErMapperDictionary();
    GDALAllRegister();
}
