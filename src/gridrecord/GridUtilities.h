#pragma once

// Small helpers of grid processing: transform output names, the point-in-polygons test of
// clipping and the PATH of child processes.

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

class QProcessEnvironment;

namespace grid {

// <folder>/<base>_<tag>.nc for an existing file, the tag lower-cased with other characters
// turned into "_"; a time stamp, then "_2", "_3", ... are added until the name is free. Empty when
// the input is not an existing file.
QString timestampedNetcdfPath(const QString& inputPath, const QString& tag);

// Even-odd test against every polygon of more than 2 points.
bool pointInPolygons(double x, double y, const QList<QList<QPointF>>& polygons);
// pointInPolygons for the n points (x0 + (i + 0.5) * dx, y), written as 0 or 1 into inside: the
// same answers, from each polygon's crossings with the row.
void pointInPolygonsRow(double y, double x0, double dx, int n, const QList<QList<QPointF>>& polygons,
                        unsigned char* inside);

// Puts the directories first on the environment's PATH, each entry once, in order.
void prependPathEntries(QProcessEnvironment* environment, const QStringList& directories);

}  // namespace grid
