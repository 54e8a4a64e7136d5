#pragma once

// Grid clipping: a grid file copied to a new file in which cells outside the central percentile
// range of band 1, or inside (outside) a set of polygons, become no-data. The source is never
// written, an output that names the source is refused, and an earlier output is replaced only by
// a complete new one. Synchronous and stateless; failures come back as false with a message.

#include <QList>
#include <QPointF>
#include <QString>

namespace grid {

// Polygons in the grid's coordinates (pixel units when it has no geotransform), each closed
// implicitly; polygons of fewer than three vertices hold no cell.
using ClipPolygons = QList<QList<QPointF>>;

// 99 -> "99", 99.5 -> "99_5", 0.001 -> "0_001".
QString percentToken(double percentage);
// <complete base name>_clip<token>[.<suffix>], no folder.
QString clipOutputFileName(const QString& sourcePath, double percentage);

bool clipGridToCentralPercentile(const QString& sourcePath, const QString& outputPath, double percentage,
                                 QString* error = nullptr);
// Keeps the cells inside the polygons (nullInside false) or outside them (true) and crops the
// output to the kept valid cells when the grid is at least 4 x 4.
bool clipGridFileByPolygons(const QString& sourcePath, const QString& outputPath, const ClipPolygons& polygons,
                            bool nullInside, QString* error = nullptr);
bool clipGridToPolygons(const QString& sourcePath, const QString& outputPath, const ClipPolygons& polygons,
                        QString* error = nullptr);
bool setGridNullInsidePolygons(const QString& sourcePath, const QString& outputPath, const ClipPolygons& polygons,
                               QString* error = nullptr);

// The same operations on Geosoft native grids read with the project's own reader.
bool clipGeosoftGridToCentralPercentile(const QString& sourcePath, const QString& outputPath, double percentage,
                                        QString* error = nullptr);
bool clipGeosoftGridToPolygons(const QString& sourcePath, const QString& outputPath, const ClipPolygons& polygons,
                               QString* error = nullptr);
bool clipGeosoftGridNullInside(const QString& sourcePath, const QString& outputPath, const ClipPolygons& polygons,
                               QString* error = nullptr);

}  // namespace grid
