#pragma once

#include <QString>

namespace core {
// True for the vector formats the overlay and clip tools read: .gpkg, .tab, .dxf and .shp.
bool isSupportedSpatialFile(const QString& path);
}  // namespace core
