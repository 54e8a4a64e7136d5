/*
 * Takes a cursor position reported by one view, completes it and passes it on to the other views
 * through the port. handle() finds the line in the geometry cache, or the nearest line for a map
 * point, then fills in whichever of station, RL and map position is missing by interpolating along
 * the line. Only then does it update the 3D viewer, maps, sections, bridge, plots and station
 * selection, in that order. NaN means unknown throughout. The last linked station and RL are
 * remembered for grid positions that match no line. The segment grid speeds up the map search and
 * is rebuilt when the index's build serial changes.
 */
#include "mainwindow/SharedCursor.h"

#include "mainwindow/CursorBridge.h"
#include "import/EpsgCode.h"

#include <algorithm>
#include <cmath>
#include "core/Nan.h"

namespace mainwindow {

namespace {

using core::kNaN;

bool finite(double v)
{
    return std::isfinite(v);
}

// The neighbours of a station inside the line: p0 below, p1 at or above, and the blend.
struct Bracket {
    // Both pointers refer into the line's own point list and hold no copy.
    const LineGeometryPoint* p0;
    const LineGeometryPoint* p1;
    // 0 at p0 and 1 at p1.
    double t;
};

std::optional<Bracket> bracket(const LineGeometry& line, double station)
{
    const auto& points = line.points;
    // Both end stations are excluded, so the search below finds neither the first point nor the
    // end of the list, and it - 1 is valid. This relies on points sorted by station.
    if (points.size() < 2 || station <= points.front().station || station >= points.back().station)
        return std::nullopt;
    const auto it = std::lower_bound(points.cbegin(), points.cend(), station,
                                     [](const LineGeometryPoint& p, double s) { return p.station < s; });
    const LineGeometryPoint& p1 = *it;
    const LineGeometryPoint& p0 = *(it - 1);
    const double span = p1.station - p0.station;
    // Station 125 between points at 100 and 200 gives 0.25.
    const double t = span == 0.0 ? 0.0 : std::clamp((station - p0.station) / span, 0.0, 1.0);
    return Bracket{&p0, &p1, t};
}

bool grownContains(const QRectF& box, double tolerance, double x, double y)
{
    // For map boxes top() is the smallest north and bottom() the largest.
    return x >= box.left() - tolerance && x <= box.right() + tolerance && y >= box.top() - tolerance
        && y <= box.bottom() + tolerance;
}

// Squared distance from the point to its foot on the segment, and the station there.
double projectOntoSegment(const LineGeometrySegment& segment, double px, double py, double& station)
{
    const double x0 = segment.start.east;
    const double y0 = segment.start.north;
    const double dx = segment.end.east - x0;
    const double dy = segment.end.north - y0;
    // Callers must skip segments of zero length, as this divides by the squared length. For a
    // segment from (0, 0) to (10, 0) with stations 100 to 120, the point (4, 3) gives t = 0.4,
    // station 108 and squared distance 9. The clamp keeps the foot between the segment's ends.
    const double t = std::clamp(((py - y0) * dy + (px - x0) * dx) / segment.lengthSquared, 0.0, 1.0);
    const double ex = x0 + t * dx - px;
    const double ey = y0 + t * dy - py;
    station = segment.start.station + t * (segment.end.station - segment.start.station);
    return ex * ex + ey * ey;
}

QString fixed3(double v)
{
    return QString::number(v, 'f', 3);
}

}  // namespace

double elevationAtStation(const LineGeometry& line, double station)
{
    if (line.points.isEmpty() || !finite(station))
        return kNaN;
    // Stations beyond an end take that end's elevation; there is no extrapolation.
    if (line.points.size() == 1 || station <= line.points.front().station)
        return line.points.front().elevation;
    if (station >= line.points.back().station)
        return line.points.back().elevation;
    // The end tests above leave at least two points and a station strictly between them, so the
    // bracket has a value and may be dereferenced.
    const auto b = bracket(line, station);
    const double e0 = b->p0->elevation;
    const double e1 = b->p1->elevation;
    // When one neighbour has no elevation, the other's is used unblended; with neither, the result
    // is NaN. Elevations 50 and 70 at t = 0.25 give 55.
    if (!finite(e0) || !finite(e1))
        return finite(e0) ? e0 : (finite(e1) ? e1 : kNaN);
    return e0 + b->t * (e1 - e0);
}

std::optional<QPointF> positionAtStation(const LineGeometry& line, double station)
{
    if (line.points.isEmpty() || !finite(station))
        return std::nullopt;
    const LineGeometryPoint& first = line.points.front();
    const LineGeometryPoint& last = line.points.back();
    // Beyond an end the position is the end point itself, so distances measured from it are to the
    // line's end.
    if (line.points.size() == 1 || station <= first.station)
        return QPointF(first.east, first.north);
    if (station >= last.station)
        return QPointF(last.east, last.north);
    const auto b = bracket(line, station);
    return QPointF(b->p0->east + b->t * (b->p1->east - b->p0->east),
                   b->p0->north + b->t * (b->p1->north - b->p0->north));
}

namespace {

constexpr double kGridCell = 500.0;
// Stands in the segment half of an entry id for a line that has one point and no segments.
constexpr quint32 kSinglePoint = ~quint32(0);
// Largest number of cells a query visits before the full scan is used instead.
constexpr qint64 kMaxQueryCells = 64;

std::optional<qint64> cellOf(double v)
{
    // floor, not truncation, so that -1 falls in cell -1 and not in cell 0. The limit of 1e9 keeps
    // the number within 32 bits, which cellKey relies on.
    const double c = std::floor(v / kGridCell);
    if (!std::isfinite(c) || std::abs(c) > 1e9)
        return std::nullopt;
    return qint64(c);
}

quint64 cellKey(qint64 ix, qint64 iy)
{
    // The step through quint32 stops a negative iy from extending its sign bits over the half that
    // holds ix.
    return (quint64(quint32(qint32(ix))) << 32) | quint32(qint32(iy));
}

}  // namespace

void SegmentGrid::build(const LineGeometryIndex& index)
{
    m_entries.clear();
    m_buildSerial = index.buildSerial();
    // Enters a box under every cell it touches, so a long segment appears several times with the
    // same id. Boxes without a valid cell number get no entry.
    auto add = [this](const QRectF& box, quint64 id) {
        const auto x0 = cellOf(box.left()), x1 = cellOf(box.right()), y0 = cellOf(box.top()), y1 = cellOf(box.bottom());
        if (!x0 || !x1 || !y0 || !y1)
            return;
        for (qint64 ix = *x0; ix <= *x1; ++ix) {
            for (qint64 iy = *y0; iy <= *y1; ++iy)
                m_entries.emplace_back(cellKey(ix, iy), id);
        }
    };
    const QList<LineGeometry>& lines = index.lines();
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const LineGeometry& line = lines[l];
        if (line.points.isEmpty())
            continue;
        if (line.segments.isEmpty()) {
            const LineGeometryPoint& p = line.points.front();
            add(QRectF(p.east, p.north, 0.0, 0.0), (quint64(l) << 32) | kSinglePoint);
            continue;
        }
        for (qsizetype s = 0; s < line.segments.size(); ++s)
            add(line.segments[s].box, (quint64(l) << 32) | quint32(s));
    }
    // Sorted by cell key, then id, which lets nearest() find a cell's entries by binary search.
    std::sort(m_entries.begin(), m_entries.end());
}

LineStationMatch SegmentGrid::nearest(const LineGeometryIndex& index, QPointF mapPoint, double tolerance)
{
    const double px = mapPoint.x();
    const double py = mapPoint.y();
    // Written as a negation so that a NaN tolerance is replaced as well.
    if (!(tolerance > 0.0))
        tolerance = kDefaultMapPointTolerance;
    const auto x0 = cellOf(px - tolerance), x1 = cellOf(px + tolerance);
    const auto y0 = cellOf(py - tolerance), y1 = cellOf(py + tolerance);
    // Falls back to the full scan for points or tolerances the grid cannot handle, or where it
    // would visit too many cells. A tolerance of 2000 reaches across 9 x 9 = 81 cells, more than
    // 64. This comes before the build, so such queries leave the grid as it is.
    if (index.isEmpty() || !x0 || !x1 || !y0 || !y1 || (*x1 - *x0 + 1) * (*y1 - *y0 + 1) > kMaxQueryCells)
        return nearestLineStation(index, mapPoint, tolerance);
    // Built on first need after the geometry changed; stale ids could point past the end of the
    // new lists.
    if (m_buildSerial != index.buildSerial())
        build(index);

    std::vector<quint64> ids;
    for (qint64 ix = *x0; ix <= *x1; ++ix) {
        for (qint64 iy = *y0; iy <= *y1; ++iy) {
            const quint64 key = cellKey(ix, iy);
            // Id 0 is the smallest possible, so this lands on the cell's first entry.
            auto it = std::lower_bound(m_entries.cbegin(), m_entries.cend(), std::make_pair(key, quint64(0)));
            for (; it != m_entries.cend() && it->first == key; ++it)
                ids.push_back(it->second);
        }
    }
    // Cache order, then segment order: the same candidates in the same order as a full scan.
    std::sort(ids.begin(), ids.end());
    // Drops the repeats of segments found through several cells; unique needs the sorted order.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    LineStationMatch best;
    const double limit = tolerance * tolerance;
    const QList<LineGeometry>& lines = index.lines();
    for (const quint64 id : ids) {
        const LineGeometry& line = lines[qsizetype(id >> 32)];
        const quint32 s = quint32(id);
        if (!grownContains(line.bounds, tolerance, px, py))
            continue;
        double d2 = 0.0;
        double station = 0.0;
        if (s == kSinglePoint) {
            const LineGeometryPoint& p = line.points.front();
            d2 = (p.east - px) * (p.east - px) + (p.north - py) * (p.north - py);
            station = p.station;
        } else {
            const LineGeometrySegment& segment = line.segments[s];
            // The length test guards the division in projectOntoSegment.
            if (!(segment.lengthSquared > 0.0) || !grownContains(segment.box, tolerance, px, py))
                continue;
            d2 = projectOntoSegment(segment, px, py, station);
        }
        // A point exactly at the tolerance counts. The strict comparison keeps the earlier
        // candidate on equal distances, as the full scan does.
        if (d2 <= limit && (!best.found || d2 < best.distanceSquared)) {
            // The match points at the geometry and does not copy it, so it must not be kept beyond
            // the geometry's lifetime.
            best.line = &line;
            best.station = station;
            best.distanceSquared = d2;
            best.found = true;
        }
    }
    return best;
}

// Tests every line and segment without the grid. Its tolerance, skipping and tie rules must stay
// the same as in SegmentGrid::nearest, or the result would depend on which of the two ran.
LineStationMatch nearestLineStation(const LineGeometryIndex& index, QPointF mapPoint, double tolerance)
{
    LineStationMatch best;
    const double px = mapPoint.x();
    const double py = mapPoint.y();
    if (index.isEmpty() || !finite(px) || !finite(py))
        return best;
    if (!(tolerance > 0.0))
        tolerance = kDefaultMapPointTolerance;
    const double limit = tolerance * tolerance;
    auto consider = [&](const LineGeometry& line, double d2, double station) {
        if (d2 <= limit && (!best.found || d2 < best.distanceSquared)) {
            best.line = &line;
            best.station = station;
            best.distanceSquared = d2;
            best.found = true;
        }
    };
    for (const LineGeometry& line : index.lines()) {
        if (line.points.isEmpty() || !grownContains(line.bounds, tolerance, px, py))
            continue;
        if (line.segments.isEmpty()) {
            const LineGeometryPoint& p = line.points.front();
            consider(line, (p.east - px) * (p.east - px) + (p.north - py) * (p.north - py), p.station);
            continue;
        }
        for (const LineGeometrySegment& segment : line.segments) {
            if (!(segment.lengthSquared > 0.0) || !grownContains(segment.box, tolerance, px, py))
                continue;
            double station = 0.0;
            const double d2 = projectOntoSegment(segment, px, py, station);
            consider(line, d2, station);
        }
    }
    return best;
}

void SharedCursor::setLinkedCursorOnPlots(double station, double east, double north, double rl)
{
    // Remembered before forwarding, so that handle() can later repeat the station and RL when a
    // grid position matches no line.
    m_station = station;
    m_east = east;
    m_north = north;
    m_rl = rl;
    m_port.moveLinkedPlotCursors(station, east, north, rl);
}

void SharedCursor::reset()
{
    m_lastSource = 0;
    // After this, a grid position without a line sends NaN as station and RL to the plots.
    m_station = m_east = m_north = m_rl = std::numeric_limits<double>::quiet_NaN();
}

namespace {

// Stays at null and NaN when no section line qualifies.
struct SectionLineMatch {
    const LineGeometry* line = nullptr;
    double station = kNaN;
};

// The line shown in the sections that passes nearest to a map point, and its station there.
SectionLineMatch nearestSectionLine(const LineGeometryIndex& index, const QStringList& sectionLinePaths, double east,
                                    double north)
{
    QStringList seen;
    const LineGeometry* bestLine = nullptr;
    double bestStation = kNaN;
    double bestD2 = std::numeric_limits<double>::infinity();
    for (const QString& linePath : sectionLinePaths) {
        // Several sections may show one line, which needs measuring once.
        if (linePath.isEmpty() || seen.contains(linePath))
            continue;
        seen.append(linePath);
        const LineGeometry* line = index.findByKey(linePath);
        if (!line)
            continue;
        // No tolerance limit here: a section line is a candidate however far away it lies.
        const auto s = stationForMapPoint(*line, QPointF(east, north), kUnlimitedMapPointTolerance);
        if (!s)
            continue;
        const auto point = positionAtStation(*line, *s);
        if (!point)
            continue;
        // Measured to the interpolated position at that station, so the distances of different
        // lines compare alike. The first line listed wins a tie.
        const double d2 = (point->x() - east) * (point->x() - east) + (point->y() - north) * (point->y() - north);
        if (finite(d2) && d2 < bestD2) {
            bestD2 = d2;
            bestLine = line;
            bestStation = *s;
        }
    }
    return {bestLine, bestStation};
}

// Points on the map or grid sit on the surface; the others keep their own depth.
void sendToViewer3D(SharedCursorPort& port, const CursorPayload& payload, double station, double rl, double east,
                    double north)
{
    const int k = payload.kind;
    // Tests the RL as reported, not the completed one, so a cursor whose RL was filled in from the
    // line's elevation still counts as on the surface.
    const bool onSurface = k == int(CursorSource::GridWindow) || k == int(CursorSource::PlanMap)
        || k == int(CursorSource::LineContextMap) || !finite(payload.rl);
    CursorPayload viewer;
    viewer.kind = k;
    viewer.sourcePath = payload.sourcePath;
    viewer.lineName = payload.lineName;
    viewer.station = station;
    viewer.rl = rl;
    viewer.east = east;
    viewer.north = north;
    // For surface cursors the reported map point takes precedence over a position derived from the
    // line.
    if (onSurface && finite(payload.east) && finite(payload.north)) {
        viewer.east = payload.east;
        viewer.north = payload.north;
    }
    port.setViewer3DCursor(viewer, onSurface);
}

}  // namespace

void SharedCursor::handle(const CursorPayload& payload)
{
    const int k = payload.kind;
    if (k == int(CursorSource::SectionViewer3D)) {
        // The 3D viewer's payload is passed on unchanged. One without a map position passes only
        // if the viewer was also the last source, so it cannot disturb a cursor that another view
        // has set since.
        if ((finite(payload.east) && finite(payload.north)) || m_lastSource == k) {
            m_lastSource = k;
            m_port.applyLinkedCursor(payload);
        }
        return;
    }
    m_lastSource = k;
    double station = payload.station;
    double rl = payload.rl;
    double east = payload.east;
    double north = payload.north;

    // The plan map and the grid window can have profile following switched off; other sources keep
    // it on. It governs the plots and the station selection at the end, not the maps or sections.
    bool followStation = true;
    if (k == int(CursorSource::PlanMap))
        followStation = m_port.planMapExists() && m_port.planMapUpdatesProfileOnHover();
    else if (k == int(CursorSource::GridWindow))
        followStation = m_port.gridWindowExists() && m_port.gridUpdatesProfileOnHover();
    // A context map with several lines does not identify one line, so it is treated like a map and
    // matched to the nearest section line.
    const bool mapLike = k == int(CursorSource::LineContextMap) && m_port.lineContextShowsMultipleLines();

    const bool registered = m_port.hasViewOfKind(k);
    if (registered && k != int(CursorSource::Section) && !mapLike)
        east = north = kNaN;  // such views know the line; the map position follows from it
    else
        m_port.showViewHoverStatus(QString());

    if (k == int(CursorSource::GridWindow) && finite(east) && finite(north) && !m_port.hasProjectDataset())
        return;

    QString path = payload.sourcePath.trimmed();
    QString name = payload.lineName.trimmed();
    const LineGeometryIndex* index = &m_cache.index();
    const LineGeometry* geometry = index->resolve(path, name);
    // A miss while the cache is being rebuilt is handled against the last complete index: a
    // nested rebuild from inside the rebuild's own event processing must not start.
    if (!geometry && (!path.isEmpty() || !name.isEmpty()) && !m_cache.isRebuilding()) {
        m_port.rebuildLineGeometry();
        // Index and geometry are both fetched again, as the earlier results predate the rebuild.
        index = &m_cache.index();
        geometry = index->resolve(path, name);
    }

    // Snaps a plan map position to a line when the payload lacks a station or a path. If none lies
    // within the tolerance, the values stay as reported.
    if (k == int(CursorSource::PlanMap) && finite(east) && finite(north) && (!finite(station) || path.isEmpty())) {
        const LineStationMatch match = m_grid.nearest(*index, QPointF(east, north), kDefaultMapPointTolerance);
        if (match.found) {
            geometry = match.line;
            path = geometry->key;
            name = geometry->name;
            station = match.station;
            // A reported RL is kept; the line's elevation just fills a gap.
            if (!finite(rl))
                rl = elevationAtStation(*geometry, station);
        }
    }

    bool resolved = true;
    if ((k == int(CursorSource::GridWindow) || mapLike) && finite(east) && finite(north)) {
        // Stays false when no section shows a usable line. For the grid this then holds back the
        // section cursor and the station selection.
        resolved = false;
        const SectionLineMatch best = nearestSectionLine(*index, m_port.sectionLinePaths(), east, north);
        const LineGeometry* bestLine = best.line;
        const double bestStation = best.station;
        if (bestLine && finite(bestStation)) {
            geometry = bestLine;
            path = bestLine->key;
            name = bestLine->name;
            station = bestStation;
            if (!finite(rl))
                rl = elevationAtStation(*bestLine, station);
            resolved = true;
        }
    }

    // The reverse direction: a known station gives the map position. The line's geometry is asked
    // first and the plan map second.
    if ((!finite(east) || !finite(north)) && finite(station)) {
        std::optional<QPointF> position;
        if (geometry)
            position = positionAtStation(*geometry, station);
        if (!position && m_port.planMapExists())
            position = m_port.planMapPositionForStation(path, name, station);
        if (position) {
            east = position->x();
            north = position->y();
        }
    }
    if (!finite(rl) && geometry && finite(station))
        rl = elevationAtStation(*geometry, station);
    const bool mapValid = finite(east) && finite(north);

    if (m_port.viewer3DRunning())
        sendToViewer3D(m_port, payload, station, rl, east, north);

    // The maps are also called when there is no position, with an empty optional. The map that
    // reported the cursor is left out.
    const std::optional<QPointF> mapPoint = mapValid ? std::optional<QPointF>(QPointF(east, north)) : std::nullopt;
    if (m_port.planMapExists() && k != int(CursorSource::PlanMap))
        m_port.setPlanMapLinkedCursor(mapPoint);
    if (m_port.gridWindowExists() && m_port.gridWindowVisible() && k != int(CursorSource::GridWindow))
        m_port.showGridLinkedCursor(mapPoint);

    // With a section as the source the section markers are cleared and no cursor is sent back to
    // the sections.
    if (k == int(CursorSource::Section)) {
        m_port.clearSectionCursorMarkers();
    } else if (finite(station) && !path.isEmpty()) {
        // An active source view blocks the section cursor unless the source is map-like; a grid
        // position also needs a matched line.
        if (!(m_port.hasActiveSourceView() && !mapLike) && (k != int(CursorSource::GridWindow) || resolved))
            m_port.showCursorOnSections(path, station, rl);
    }

    if (!finite(station))
        station = kNaN;
    // East and north become NaN together. publishToBridge tests just for NaN, so an infinite value
    // has to be replaced before that call.
    if (!finite(east) || !finite(north))
        east = north = kNaN;
    if (!finite(rl))
        rl = kNaN;

    if (m_port.cursorBridge() && m_port.bridgePublishAllowed())
        publishToBridge(k, east, north);

    if (registered && k != int(CursorSource::Section))
        m_port.clearDigitisingCursorLabels();

    if (followStation) {
        // Away from every section line the map position still moves, while the plots keep the last
        // station and RL. Passing the remembered values also stores them again, so they survive
        // further misses.
        if (k == int(CursorSource::GridWindow) && !resolved)
            setLinkedCursorOnPlots(m_station, east, north, m_rl);
        else
            setLinkedCursorOnPlots(station, east, north, rl);
    }

    // A grid position without a match leaves the current selection alone, whereas other sources
    // that have no station or path clear it.
    if (finite(station) && !path.isEmpty() && followStation && (k != int(CursorSource::GridWindow) || resolved))
        m_port.selectStationOnLine(path, station);
    else if (k != int(CursorSource::GridWindow) && followStation)
        m_port.clearSelectedStation();
}

// Needs a bridge, which handle() checks before calling. Each call ends in one published position
// or one recorded skip with its reason.
void SharedCursor::publishToBridge(int kind, double east, double north)
{
    ui::CursorBridgeServer* bridge = m_port.cursorBridge();
    const QString sourceId = cursorBridgeSourceId(kind);
    if (std::isnan(east) || std::isnan(north)) {
        bridge->recordPublishSkip(QStringLiteral("non_finite_xy"), sourceId,
                                  {{QStringLiteral("east"), fixed3(east)}, {QStringLiteral("north"), fixed3(north)}});
        return;
    }
    const QString sessionId = m_port.cursorBridgeSessionId();
    const QString crs = m_port.projectCoordinateReference().trimmed();
    // The reference is published as EPSG: plus the parsed code, not as the project's own text.
    if (const auto code = qirdata::parseEpsgCode(crs)) {
        bridge->publish(sessionId, sourceId, QStringLiteral("EPSG:%1").arg(*code), east, north);
        return;
    }
    // An empty reference and one that does not parse as an EPSG code are recorded under different
    // reasons.
    bridge->recordPublishSkip(crs.isEmpty() ? QStringLiteral("no_crs") : QStringLiteral("invalid_crs"), sourceId,
                              {{QStringLiteral("session_id"), sessionId},
                               {QStringLiteral("coordinate_reference"), crs}});
}

}  // namespace mainwindow
