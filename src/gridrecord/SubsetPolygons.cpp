/*
 * Reads, cleans, tests and writes polygon outlines in map coordinates. Both loaders reduce their
 * input to cleaned rings of three or more vertices, and fill the caller's polygons and source
 * details only once such a ring exists. Rings are kept open: the edge from the last vertex back to
 * the first is implied, and the point tests add it themselves. The single test and the index share
 * testEdge, so that they agree on what counts as inside; the index only skips edges that cannot
 * matter.
 */
#include "gridrecord/SubsetPolygons.h"

#include "core/Paths.h"
#include "core/SpatialFiles.h"
#include "maps/overlays/VectorFileReaders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include "platform/SafeWrite.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool finiteNumber(const QJsonValue& value, double* out)
{
    if (!value.isDouble())
        return false;
    *out = value.toDouble();
    return std::isfinite(*out);
}

// Result pointers may be null when the caller does not want them. Clearing comes before the first
// check, so a failed read leaves no values from an earlier call.
template <typename T>
void clearOut(T* out)
{
    if (out)
        *out = T();
}

bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString nativeClean(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

}  // namespace

SubsetPolygon normaliseSubsetPolygon(const SubsetPolygon& points)
{
    SubsetPolygon kept;
    kept.reserve(points.size());
    for (const QPointF& p : points) {
        if (!finitePoint(p))
            continue;
        // The comparison is with the last point kept, so a repeat is found even across a dropped
        // non-finite point.
        if (!kept.isEmpty() && kept.last() == p)  // QPointF compares fuzzily
            continue;
        kept.append(p);
    }
    // (0, 0), (0, 0), (4, 0), (4, 3), (0, 0) ends as three vertices. Without the size check a lone
    // point would equal itself and be removed.
    if (kept.size() > 1 && kept.first() == kept.last())
        kept.removeLast();
    return kept;
}

QList<SubsetPolygon> normaliseSubsetPolygons(const QList<SubsetPolygon>& polygons)
{
    QList<SubsetPolygon> clean;
    for (const SubsetPolygon& polygon : polygons) {
        SubsetPolygon normal = normaliseSubsetPolygon(polygon);
        if (normal.size() >= 3)
            clean.append(std::move(normal));
    }
    return clean;
}

bool parseSubsetPoint(const QJsonValue& value, QPointF* point)
{
    if (!point)
        return false;
    double x = 0.0;
    double y = 0.0;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (!finiteNumber(object.value(QStringLiteral("east")), &x) || !finiteNumber(object.value(QStringLiteral("north")), &y))
            return false;
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.size() < 2 || !finiteNumber(array.at(0), &x) || !finiteNumber(array.at(1), &y))
            return false;
    } else {
        return false;
    }
    *point = QPointF(x, y);
    return true;
}

SubsetPolygon parseSubsetPolygon(const QJsonValue& value)
{
    if (!value.isArray())
        return {};
    SubsetPolygon points;
    // A bad element is skipped rather than failing the ring, so the points on either side of it
    // become neighbours.
    for (const QJsonValue& element : value.toArray()) {
        QPointF p;
        if (parseSubsetPoint(element, &p))
            points.append(p);
    }
    return normaliseSubsetPolygon(points);
}

bool readSubsetJson(const QString& path, QList<SubsetPolygon>* polygons, QString* sourceProjectName,
                    QString* sourcePath, QString* error)
{
    clearOut(polygons);
    clearOut(sourceProjectName);
    clearOut(sourcePath);
    clearOut(error);
    if (path.trimmed().isEmpty())
        return failWith(error, QStringLiteral("Subset JSON path is empty."));
    QString notRegular;
    if (!core::checkRegularFile(path, &notRegular))
        return failWith(error, notRegular);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return failWith(error, QStringLiteral("Failed to open subset JSON: %1").arg(QDir::toNativeSeparators(path)));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return failWith(error, QStringLiteral("Invalid subset JSON in %1: %2")
                                   .arg(QDir::toNativeSeparators(path), parseError.errorString()));
    const QJsonObject root = document.object();
    QList<SubsetPolygon> kept;
    const QJsonValue listed = root.value(QStringLiteral("polygons"));
    if (listed.isArray()) {
        for (const QJsonValue& element : listed.toArray()) {
            SubsetPolygon polygon = parseSubsetPolygon(element);
            if (polygon.size() > 2)
                kept.append(std::move(polygon));
        }
    }
    // The single "points" ring counts only when "polygons" gave no usable ring; a file with both
    // uses "polygons" alone.
    if (kept.isEmpty()) {
        SubsetPolygon ring = parseSubsetPolygon(root.value(QStringLiteral("points")));
        if (ring.size() <= 2)
            return failWith(error, QStringLiteral("Subset JSON must contain at least one polygon with three or more valid points."));
        kept.append(std::move(ring));
    }
    if (polygons)
        *polygons = std::move(kept);
    if (sourceProjectName)
        *sourceProjectName = root.value(QStringLiteral("sourceProjectName")).toString().trimmed();
    if (sourcePath)
        *sourcePath = root.value(QStringLiteral("sourcePath")).toString().trimmed();
    return true;
}

bool loadSubsetPolygonFile(const QString& path, QList<SubsetPolygon>* polygons, QString* sourceProjectName,
                           QString* sourcePath, QString* error, core::ReadWatch* watch)
{
    // The suffix alone chooses the reader, in lower case, so "AREA.JSON" is read as JSON. The
    // watch goes only to the vector reader.
    const QString suffix = QFileInfo(path).suffix().trimmed().toLower();
    if (suffix == QLatin1String("json"))
        return readSubsetJson(path, polygons, sourceProjectName, sourcePath, error);
    clearOut(polygons);
    clearOut(sourceProjectName);
    clearOut(sourcePath);
    clearOut(error);
    const bool vector = suffix == QLatin1String("gpkg") || suffix == QLatin1String("tab") || suffix == QLatin1String("shp")
                        || suffix == QLatin1String("dxf");
    if (!vector || !core::isSupportedSpatialFile(path))
        return failWith(error, QStringLiteral("Unsupported subset file format. Use JSON, GPKG, TAB, SHP, or DXF."));
    QString readError;
    const QList<core::VectorPolygon> shapes = core::readPolygonFile(path, &readError, {}, watch);
    if (shapes.isEmpty())
        return failWith(error, readError.isEmpty() ? QStringLiteral("No polygon geometries were loaded from vector file.")
                                                   : readError);
    QList<SubsetPolygon> kept;
    for (const core::VectorPolygon& shape : shapes) {
        // A closed ring A, B, C, A becomes A, B, C here, as the point tests need.
        SubsetPolygon polygon = normaliseSubsetPolygon(SubsetPolygon(shape.points.cbegin(), shape.points.cend()));
        if (polygon.size() > 2)
            kept.append(std::move(polygon));
    }
    if (kept.isEmpty())
        return failWith(error, QStringLiteral("Vector subset file does not contain any valid polygon with three or more points."));
    if (polygons)
        *polygons = std::move(kept);
    if (sourcePath)
        *sourcePath = QDir::cleanPath(path);
    return true;
}

bool writeSubsetBoundsJson(const QString& path, const QList<SubsetPolygon>& polygons, const QString& sourceProjectName,
                           const QString& sourcePath, QString* error)
{
    clearOut(error);
    if (path.trimmed().isEmpty())
        return failWith(error, QStringLiteral("Cannot write subset bounds JSON: output path is empty."));
    QJsonArray list;
    // Rings are not cleaned here; on reading back, readSubsetJson cleans them and drops those with
    // fewer than three vertices.
    for (const SubsetPolygon& polygon : polygons) {
        if (polygon.isEmpty())
            continue;
        QJsonArray points;
        for (const QPointF& p : polygon)
            points.append(QJsonObject{{QStringLiteral("east"), p.x()}, {QStringLiteral("north"), p.y()}});
        list.append(points);
    }
    if (list.isEmpty())
        return failWith(error, QStringLiteral("Cannot write subset bounds JSON: no polygon points are available."));
    QJsonObject root;
    // readSubsetJson looks up polygons, sourceProjectName and sourcePath, so those key names must
    // stay the same on both sides; it does not read schema or createdAtUtc.
    root.insert(QStringLiteral("schema"), QStringLiteral("tessaron.project-subset.polygon.v1"));
    root.insert(QStringLiteral("sourceProjectName"), sourceProjectName.trimmed());
    if (!sourcePath.trimmed().isEmpty())
        root.insert(QStringLiteral("sourcePath"), QDir::cleanPath(sourcePath.trimmed()));
    root.insert(QStringLiteral("createdAtUtc"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    root.insert(QStringLiteral("polygons"), list);

    const QString target = QDir::cleanPath(path);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    platform::SafeFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return failWith(error, QStringLiteral("Failed to open %1 for writing: %2").arg(nativeClean(target), file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return failWith(error, QStringLiteral("Failed to write subset bounds JSON to %1: %2")
                                   .arg(nativeClean(target), file.errorString()));
    }
    if (!file.commit())
        return failWith(error, QStringLiteral("Failed to finalise subset bounds JSON at %1: %2")
                                   .arg(nativeClean(target), file.errorString()));
    return true;
}

namespace {

enum class EdgeTest { Outside, Crosses, OnEdge };

// One edge a→b against the point: on it (within the absolute tolerances), or whether the
// rightward ray from the point crosses it.
EdgeTest testEdge(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = px - ax;
    const double dy = py - ay;
    const double ex = bx - ax;
    const double ey = by - ay;
    const double dot = dx * ex + dy * ey;
    // The cross product is the distance from the line times the edge length, and dot runs from 0
    // at a to the squared length at b. For a = (0, 0) and b = (10, 0), the point (4, 0) gives 0
    // and 40, so it is on the edge; (12, 0) gives 120, past 100, and is not. A zero-length edge
    // gives 0 for both and counts as touched by any finite point, so repeated vertices must be
    // removed beforehand.
    if (std::abs(dx * ey - dy * ex) <= 1e-6 && dot >= -1e-6 && dot - (ex * ex + ey * ey) <= 1e-6)
        return EdgeTest::OnEdge;
    // An end level with the point counts as not above it, so a ray through a vertex where the
    // outline carries on up or down counts one crossing, not two. Horizontal edges never pass this
    // test, so ay and by differ in the division.
    if ((by > py) != (ay > py)) {
        // In the square from (0, 0) to (10, 10), the point (4, 5) meets the right side at x = 10,
        // which counts, and the left side at 0, which does not: one crossing, so inside.
        const double x = bx + (py - by) * (ax - bx) / (ay - by + 1e-18);
        if (x > px)
            return EdgeTest::Crosses;
    }
    return EdgeTest::Outside;
}

}  // namespace

bool pointInSubsetPolygon(const QPointF& point, const SubsetPolygon& polygon)
{
    const int n = int(polygon.size());
    if (n < 3 || !finitePoint(point))
        return false;
    bool inside = false;
    // Starting from the last vertex makes the closing edge the first one tested; a ring that
    // repeated its first vertex would have a zero-length edge here.
    QPointF a = polygon.last();
    for (int i = 0; i < n; ++i) {
        const QPointF b = polygon.at(i);
        const EdgeTest test = testEdge(point.x(), point.y(), a.x(), a.y(), b.x(), b.y());
        if (test == EdgeTest::OnEdge)
            return true;
        if (test == EdgeTest::Crosses)
            inside = !inside;
        a = b;
    }
    return inside;
}

// Works out a y band for each edge, divides the ring's y range into equal bins, then lists in each
// bin the edges whose bands touch it. A band may be too wide but not too narrow: an edge missing
// from a bin would lose a crossing or a touch and change the answer.
SubsetPolygonIndex::SubsetPolygonIndex(const QList<SubsetPolygon>& polygons)
{
    m_polygons.reserve(std::size_t(polygons.size()));
    for (const SubsetPolygon& ring : polygons) {
        Polygon& polygon = m_polygons.emplace_back();
        const int n = int(ring.size());
        if (n < 3)
            continue;  // holds nothing
        // Each edge's band: a crossing needs y within the edge's own span; an on-edge point lies
        // within 2e-6/|e| of it (the tolerances are absolute), widened again for rounding.
        std::vector<std::pair<double, double>> bands;
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        QPointF a = ring.last();
        for (int i = 0; i < n; ++i) {
            const QPointF b = ring.at(i);
            polygon.edges.push_back({a.x(), a.y(), b.x(), b.y()});
            const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
            // For an edge of length 2 the first term is 2e-6; with both ends near northing
            // 7,000,000 the last adds about 1.4e-5. Zero length makes the margin infinite, which
            // sends the edge to the always list.
            const double margin = 4e-6 / length + 1e-6 + 1e-12 * (std::abs(a.y()) + std::abs(b.y()));
            const double bandLo = std::min(a.y(), b.y()) - margin;
            const double bandHi = std::max(a.y(), b.y()) + margin;
            if (!std::isfinite(bandLo) || !std::isfinite(bandHi)) {
                polygon.always.push_back(i);
                // The upside-down band fails the bandHi >= bandLo test in the sort, so the edge
                // enters no bin; the entry is still needed to keep bands numbered like edges.
                bands.emplace_back(1.0, 0.0);
            } else {
                bands.emplace_back(bandLo, bandHi);
                lo = std::min(lo, bandLo);
                hi = std::max(hi, bandHi);
            }
            a = b;
        }
        const int bins = std::max(1, 2 * n);
        polygon.binStart.assign(std::size_t(bins) + 1, 0);
        if (!(hi > lo))
            continue;
        polygon.y0 = lo;
        polygon.binHeight = (hi - lo) / bins;
        // The clamp puts a band that ends exactly at hi in the last bin: with 6 bins its quotient
        // is about 6, one past the last index.
        const auto binOf = [&](double y) {
            return int(std::clamp((y - polygon.y0) / polygon.binHeight, 0.0, double(bins - 1)));
        };
        // Counting sort of the edges into the bins their bands touch.
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass counts the edges of bin b in binStart[b + 1]. The second turns counts
            // into starts, so 0, 2, 0, 1 becomes 0, 2, 2, 3, and fill holds each bin's next free
            // slot.
            std::vector<int> fill;
            if (pass == 1) {
                for (int b = 0; b < bins; ++b)
                    polygon.binStart[b + 1] += polygon.binStart[b];
                polygon.binEdges.resize(std::size_t(polygon.binStart[bins]));
                fill.assign(polygon.binStart.begin(), polygon.binStart.end() - 1);
            }
            for (int i = 0; i < n; ++i) {
                const auto [bandLo, bandHi] = bands[std::size_t(i)];
                if (!(bandHi >= bandLo))
                    continue;
                // An edge may be listed in several bins, but a point looks in one bin only, so the
                // edge flips inside at most once.
                for (int b = binOf(bandLo), last = binOf(bandHi); b <= last; ++b) {
                    if (pass == 0)
                        ++polygon.binStart[b + 1];
                    else
                        polygon.binEdges[std::size_t(fill[b]++)] = i;
                }
            }
        }
    }
}

bool SubsetPolygonIndex::containsIn(const Polygon& polygon, double x, double y)
{
    if (polygon.edges.empty())
        return false;
    bool inside = false;
    const auto visit = [&](int i) {
        const Edge& e = polygon.edges[std::size_t(i)];
        const EdgeTest test = testEdge(x, y, e.ax, e.ay, e.bx, e.by);
        if (test == EdgeTest::Crosses)
            inside = !inside;
        return test == EdgeTest::OnEdge;
    };
    for (int i : polygon.always)
        if (visit(i))
            return true;
    const int bins = int(polygon.binStart.size()) - 1;
    if (polygon.binEdges.empty())
        return inside;
    // Bands outside the covered range hold no edge: a point there meets none.
    const double at = (y - polygon.y0) / polygon.binHeight;
    // The upper limit leaves one bin of slack for rounding at hi; a point let in by it still goes
    // through testEdge.
    if (!(at >= 0.0) || !(at < double(bins) + 1.0))
        return inside;
    // Same quotient as binOf, so a y within an edge's band lands in a bin that lists the edge;
    // change the two together.
    const int bin = std::min(int(at), bins - 1);
    for (int k = polygon.binStart[bin]; k < polygon.binStart[bin + 1]; ++k)
        if (visit(polygon.binEdges[std::size_t(k)]))
            return true;
    return inside;
}

bool SubsetPolygonIndex::contains(const QPointF& point) const
{
    if (!finitePoint(point))
        return false;
    // Each polygon has its own even-odd count, so a point where two polygons overlap is still
    // held.
    for (const Polygon& polygon : m_polygons)
        if (containsIn(polygon, point.x(), point.y()))
            return true;
    return false;
}

SubsetPolygon boundingRectanglePolygon(const SubsetPolygon& polygon)
{
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    bool any = false;
    for (const QPointF& p : polygon) {
        if (!finitePoint(p))
            continue;
        any = true;
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    if (!any)
        return {};
    // Corners start at the minimum x and y, with no closing repeat. A single finite point gives
    // four equal corners, which normaliseSubsetPolygon reduces to one.
    return {QPointF(minX, minY), QPointF(maxX, minY), QPointF(maxX, maxY), QPointF(minX, maxY)};
}

}  // namespace mainwindow
