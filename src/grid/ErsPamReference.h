#pragma once

#include <QString>

#include <optional>

namespace grid {

// The EPSG code an ER Mapper header names with the coordinate names we write: "EPSG:n", or a datum
// and projection of our dictionary (GDA94 with MGA55 or SUTM55 is 28355, AGD84 with SUTM55 is
// 20355, WGS84 with NUTM/SUTM zones, GEODETIC for the datum itself). None for anything else.
std::optional<int> ersHeaderEpsgCode(const QByteArray& headerText);

// Writes the reference of the ER Mapper header at `headerPath` (staged, not yet published) into
// its PAM side file "<header>.aux.xml" as GDAL's <SRS> with the EPSG authority, so that a GDAL
// without our dictionary reads the code; whatever else that file holds (band names) is kept.
// Nothing is written when the header names no code we know. Empty on success, else what failed;
// *created says whether the side file is new.
QString writeErsPamReference(const QString& headerPath, bool* created);

}  // namespace grid
