#pragma once

#include <QString>

namespace core {
// True for the vector formats the overlay and clip tools read: .gpkg, .tab, .dxf and .shp.
bool isSupportedSpatialFile(const QString& path);
// The same test with the suffix case-folded; the overlay list's checks and drops use it.
bool hasSpatialFileSuffix(const QString& path);
}  // namespace core
