#pragma once

// Readers of the vector files laid over the maps (GeoPackage, shapefile, MapInfo TAB, DXF).
// Only local regular files with one of those suffixes are opened, and only by those drivers.

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QStringList>

#include <functional>

namespace core {

class ReadWatch;

struct VectorOverlayData {
    QStringList columns;      // layer, attribute columns, then X, Y, Z, Part, Vertex
    QList<QStringList> rows;  // one cell per column
    QList<QPolygonF> polylines;
    QList<QPointF> points;
    int partCount = 0;
};

struct VectorPolygon {
    QPolygonF points;         // the outline, a ring stored without its closing point
    QList<QPolygonF> holes;   // inner rings of a polygon, stored like the outline
    bool open = false;        // an open line rather than a ring

    // Inside the ring and outside every hole (odd-even rule); always false for an open line.
    bool contains(const QPointF& point) const;
};

// Both readers read to the end on the calling thread, however long the file takes; a watch, when
// given, is told the features read and stops the read between two features when cancelled, with
// vectorReadCancelled(path) as the reason.

// Reads every layer's lines, rings and points with an attribute table; false with the reason in
// *error. With a target reference known, and the file's own known and different, the coordinates
// are transformed into the target's.
bool readVectorOverlayFile(const QString& path, VectorOverlayData* output, bool withVertexRows, QString* error,
                           const QString& targetReference = {}, ReadWatch* watch = nullptr);

// The same with each row handed to `sink` as it is read instead of kept in output->rows (which
// stays empty), so that a caller keeps the table in its own form; in the file's own reference.
using VectorRowSink = std::function<void(QStringList&& row)>;
bool readVectorOverlayFile(const QString& path, VectorOverlayData* output, bool withVertexRows,
                           const VectorRowSink& sink, QString* error, ReadWatch* watch = nullptr);

// The same without the attribute table (columns and rows stay empty): what a map draws.
bool readVectorOverlayShapes(const QString& path, VectorOverlayData* output, QString* error,
                             const QString& targetReference = {}, ReadWatch* watch = nullptr);

// The outlines of every polygon (with holes) and line in the file; empty with the reason in
// *error when none was found or the file could not be read.
QList<VectorPolygon> readPolygonFile(const QString& path, QString* error, const QString& targetReference = {},
                                     ReadWatch* watch = nullptr);

// "Reading <file> was cancelled."
QString vectorReadCancelled(const QString& path);

}  // namespace core
