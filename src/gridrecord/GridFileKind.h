#pragma once

// Which reader a ".grd" file needs, from its first bytes.

#include "gridrecord/GridRecord.h"

#include <QByteArray>
#include <QString>

namespace grid {

// The first bytes look like a Geosoft grid header (element size, values per row, rows and two
// small words, little-endian).
bool looksLikeGeosoftGridHeader(const QByteArray& bytes);
// NetCdf for netCDF classic or HDF5 signatures, Geosoft for a Geosoft header, else Undetermined;
// Undetermined too when the file cannot be read.
GrdFlavor detectGrdFlavor(const QString& path);

}  // namespace grid
