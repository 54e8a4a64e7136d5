#pragma once

// The ".con" contour sidecar beside a grid, and the correction of ER Mapper contours written in
// pixel coordinates.

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace grid {

struct GridRecord;

struct ContourSidecar {
    QList<QList<QPointF>> lines;  // each with at least 2 points
    QString message;              // empty, or why reading stopped early
};

// Reads <folder>/<complete base name>.con of the grid. Never fails a load: problems become the
// message, with the lines read before them kept.
ContourSidecar readContourSidecar(const QString& gridPath);

// Little-endian reads; false (value untouched) unless 4 bytes lie at the offset.
bool readInt32LE(const QByteArray& bytes, qsizetype offset, qint32* value);
bool readFloat32LE(const QByteArray& bytes, qsizetype offset, float* value);

// The bounding rectangle of all finite points; none when there is none.
std::optional<QRectF> contourPathsBounds(const QList<QList<QPointF>>& lines);
// Area of the intersection over the area of b (at least 1e-12); 0 when they do not meet.
double rectOverlapFraction(const QRectF& a, const QRectF& b);
// Pixel (column, row) lines plus the offset, through the record's geotransform; points that end
// up not finite and lines left with fewer than 2 points are dropped.
QList<QList<QPointF>> pixelPathsToMap(const GridRecord& record, const QList<QList<QPointF>>& lines, double offset);
// Lines of an ER Mapper grid that lie in its pixel frame instead of on its map extent are moved
// onto the map; note says so (cleared otherwise, may be null).
QList<QList<QPointF>> adjustErsContourCoordinates(const GridRecord& record, const QList<QList<QPointF>>& lines,
                                                  QString* note);

}  // namespace grid
