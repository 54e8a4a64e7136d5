#pragma once

// Subset polygons: outlines in map coordinates (x easting, y northing) that choose the stations
// a subset archive export keeps, their clean-up, and the subset files they come from and go to.

#include <QList>
#include <QPointF>
#include <QString>

#include <vector>

class QJsonValue;

namespace core {
class ReadWatch;
}

namespace mainwindow {

using SubsetPolygon = QList<QPointF>;

// Drops non-finite points, repeats of the previous point and one closing repeat of the first.
SubsetPolygon normaliseSubsetPolygon(const SubsetPolygon& points);
// Each polygon normalised; those left with fewer than 3 vertices are dropped.
QList<SubsetPolygon> normaliseSubsetPolygons(const QList<SubsetPolygon>& polygons);

// {"east": x, "north": y} or [x, y, ...] with finite numbers.
bool parseSubsetPoint(const QJsonValue& value, QPointF* point);
// The valid points of an array, normalised; empty for anything else.
SubsetPolygon parseSubsetPolygon(const QJsonValue& value);

// The subset JSON: every polygon of 3 or more points under "polygons", else the "points" ring.
bool readSubsetJson(const QString& path, QList<SubsetPolygon>* polygons, QString* sourceProjectName,
                    QString* sourcePath, QString* error);
// Subset JSON or a GPKG, TAB, SHP or DXF polygon layer.
bool loadSubsetPolygonFile(const QString& path, QList<SubsetPolygon>* polygons, QString* sourceProjectName,
                           QString* sourcePath, QString* error, core::ReadWatch* watch = nullptr);
// Writes the polygons as given (empty ones left out) as a complete document or not at all.
bool writeSubsetBoundsJson(const QString& path, const QList<SubsetPolygon>& polygons, const QString& sourceProjectName,
                           const QString& sourcePath, QString* error);

// Inside (even-odd) or on an edge; the tolerances are absolute.
bool pointInSubsetPolygon(const QPointF& point, const SubsetPolygon& polygon);
// Clean polygons made ready for many point tests: the same answer as `pointInSubsetPolygon` over
// the polygons in turn, but each point meets only the edges whose horizontal band (widened by the
// edge tolerance) holds it.
class SubsetPolygonIndex {
public:
    explicit SubsetPolygonIndex(const QList<SubsetPolygon>& polygons);
    bool contains(const QPointF& point) const;

private:
    struct Edge {
        double ax, ay, bx, by;
    };
    struct Polygon {
        std::vector<Edge> edges;
        std::vector<int> always;       // edges whose band is unbounded
        std::vector<int> binStart;     // per band bin, its range in binEdges
        std::vector<int> binEdges;
        double y0 = 0.0;
        double binHeight = 1.0;
    };
    static bool containsIn(const Polygon& polygon, double x, double y);
    std::vector<Polygon> m_polygons;
};

// The four corners of the finite points' bounding box; empty when none is finite.
SubsetPolygon boundingRectanglePolygon(const SubsetPolygon& polygon);

}  // namespace mainwindow
