#pragma once

// Small vector files written with OGR for the reader and overlay tests.

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace testsupport {

struct VectorFeature {
    QString wkt;             // empty: no geometry
    QStringList values;      // one per field, empty = unset
};

struct VectorLayer {
    QString name;
    QStringList fields;      // string fields
    std::vector<VectorFeature> features;
    int epsg = 0;            // 0: no reference
};

// Writes the layers with the named driver ("GPKG", "ESRI Shapefile", "MapInfo File", "DXF").
// False with GDAL's message in *error.
bool writeVectorFile(const QString& path, const char* driver, const std::vector<VectorLayer>& layers,
                     QString* error = nullptr);

}  // namespace testsupport
