/*
 * Turns each line's stations into a sorted plan polyline with padded boxes, and finds from it the
 * station under a map point. LineGeometryIndex::build runs buildLine for a line, or copies the
 * previous index's entry when that is still current, and files the result under key and name.
 * LineGeometryCache owns the index in use and picks between building on the calling thread and in
 * the global thread pool. Its flags and generation counter have no lock, so its methods belong on
 * the application object's thread, where a worker's result is delivered.
 */
#include "mainwindow/LineGeometry.h"

#include "core/PerfLog.h"
#include "core/ProjectDataset.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace mainwindow {

namespace {

constexpr double kSegmentPadding = 25.0;
constexpr double kBoundsPadding = 50.0;
constexpr int kYieldEveryLines = 16;

// Qt's relative comparison, written out so that 0 == 0 holds.
inline bool fuzzyEqual(double a, double b)
{
    // Relative to the smaller magnitude: 1000000 and 1000000.0000001 match, since 1e5 <= 1e6. Zero
    // matches only zero, however small the other value.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

inline bool samePosition(const LineGeometryPoint& a, const LineGeometryPoint& b)
{
    return fuzzyEqual(a.east, b.east) && fuzzyEqual(a.north, b.north);
}

// A strict order (exact comparisons): fuzzy ties only arise between values a few ulps apart,
// whose order does not matter, and a fuzzy comparator would not be a valid sort order.
inline bool pointLess(const LineGeometryPoint& a, const LineGeometryPoint& b)
{
    if (a.station != b.station)
        return a.station < b.station;
    if (a.east != b.east)
        return a.east < b.east;
    return a.north < b.north;
}

// Builds one line's geometry, or nullopt when no station has a finite position. points is scratch
// space from the caller, so its allocation is reused from line to line.
std::optional<LineGeometry> buildLine(const core::Line& line, const QString& key,
                                      std::vector<LineGeometryPoint>& points)
{
    points.clear();
    const qsizetype stationCount = line.stations.size();
    for (qsizetype i = 0; i < stationCount; ++i) {
        const core::Station& s = line.stations[i];
        if (!std::isfinite(s.easting) || !std::isfinite(s.northing))
            continue;
        double station = s.station;
        // The last resort is the position in the full station list, with skipped stations counted:
        // entry 7 gets 7.0. Every point thus has a finite station, which the ordering in pointLess
        // relies on. Elevation is passed on unchecked.
        if (!std::isfinite(station))
            station = std::isfinite(s.fid) ? s.fid : double(i);
        points.push_back({station, s.easting, s.northing, s.rl});
    }
    if (points.empty())
        return std::nullopt;
    const auto less = [](const LineGeometryPoint& a, const LineGeometryPoint& b) { return pointLess(a, b); };
    if (!std::is_sorted(points.begin(), points.end(), less)) {
        // Lines recorded against the station direction arrive reversed.
        std::reverse(points.begin(), points.end());
        if (!std::is_sorted(points.begin(), points.end(), less))
            std::sort(points.begin(), points.end(), less);
    }

    LineGeometry geometry;
    geometry.key = key;
    geometry.name = line.name;

    // Filled through raw pointers: appending element by element costs more than the geometry.
    geometry.points.resize(qsizetype(points.size()));
    LineGeometryPoint* kept = geometry.points.data();
    qsizetype keptCount = 0;
    double minE = points.front().east, maxE = minE;
    double minN = points.front().north, maxN = minN;
    for (const LineGeometryPoint& p : points) {
        // Sorting has put duplicates side by side, so comparing with the last kept point is
        // enough. The first of them stays, along with its elevation. A repeated station at another
        // position is kept as a point.
        if (keptCount > 0) {
            const LineGeometryPoint& last = kept[keptCount - 1];
            if (fuzzyEqual(p.station, last.station) && samePosition(p, last))
                continue;
        }
        kept[keptCount++] = p;
        minE = std::min(minE, p.east);
        maxE = std::max(maxE, p.east);
        minN = std::min(minN, p.north);
        maxN = std::max(maxN, p.north);
    }
    geometry.points.resize(keptCount);

    // A straight north-south or east-west line keeps its extent; only coincident points
    // collapse to a unit square.
    QRectF bounds(QPointF(minE, minN), QPointF(maxE, maxN));
    if (!(bounds.width() > 0.0) && !(bounds.height() > 0.0)) {
        const LineGeometryPoint& first = geometry.points.constFirst();
        bounds = QRectF(first.east, first.north, 1.0, 1.0);
    }
    // A single point at (500, 900) ends up with bounds from (450, 850) to (551, 951).
    geometry.bounds = bounds.adjusted(-kBoundsPadding, -kBoundsPadding, kBoundsPadding, kBoundsPadding);

    const LineGeometryPoint* pts = geometry.points.constData();
    // Sized for the largest possible count, then cut to the number actually written.
    geometry.segments.resize(keptCount > 1 ? keptCount - 1 : 0);
    LineGeometrySegment* segments = geometry.segments.data();
    qsizetype segmentCount = 0;
    for (qsizetype i = 1; i < keptCount; ++i) {
        const LineGeometryPoint& a = pts[i - 1];
        const LineGeometryPoint& b = pts[i];
        // Each segment needs both a station span and a length, since projection divides by the
        // squared length and interpolates the station. Stations 10, 10 and 20 at three places give
        // three points but only one segment, from the second to the third.
        if (fuzzyEqual(a.station, b.station) || samePosition(a, b))
            continue;
        LineGeometrySegment& segment = segments[segmentCount++];
        segment.start = a;
        segment.end = b;
        const double left = std::min(a.east, b.east);
        // The box's top is the lower northing, as QRectF counts y upwards from top to bottom;
        // stationForMapPoint tests it the same way.
        const double top = std::min(a.north, b.north);
        segment.box = QRectF(left - kSegmentPadding, top - kSegmentPadding,
                             std::max(a.east, b.east) - left + 2 * kSegmentPadding,
                             std::max(a.north, b.north) - top + 2 * kSegmentPadding);
        const double de = b.east - a.east;
        const double dn = b.north - a.north;
        segment.lengthSquared = de * de + dn * dn;
    }
    geometry.segments.resize(segmentCount);
    geometry.firstStation = geometry.points.constFirst().station;
    geometry.lastStation = geometry.points.constLast().station;
    return geometry;
}

}  // namespace

const LineGeometry* LineGeometryIndex::findByKey(const QString& key) const
{
    if (key.isEmpty())
        return nullptr;
    // The returned pointer leads into m_lines, so it must not be held past a change or swap of the
    // index.
    const auto it = m_byKey.constFind(key);
    return it == m_byKey.constEnd() ? nullptr : &m_lines[*it];
}

const LineGeometry* LineGeometryIndex::findByName(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    const auto it = m_byName.constFind(name);
    return it == m_byName.constEnd() ? nullptr : &m_lines[*it];
}

const LineGeometry* LineGeometryIndex::resolve(QString& key, QString& name) const
{
    // A key hit leaves the passed name alone even if it differs from the entry's. When neither is
    // known, both stay as they were and the result is null.
    if (const LineGeometry* byKey = findByKey(key))
        return byKey;
    const LineGeometry* byName = findByName(name);
    if (byName) {
        key = byName->key;
        name = byName->name;
    }
    return byName;
}

LineGeometryIndex LineGeometryIndex::build(const core::ProjectDataset& dataset,
                                           const std::function<void()>& yield, const LineGeometryIndex* previous,
                                           const QList<quint64>& revisions)
{
    // Atomic because builds run on pool threads as well as on the caller's. The first build gets
    // 1, so a default-constructed index, at 0, differs from every built one.
    static std::atomic<quint64> builds{0};
    LineGeometryIndex index;
    index.m_buildSerial = ++builds;
    const QList<core::Line>& lines = dataset.lines;
    const QStringList& keys = dataset.linePaths();
    index.m_lines.reserve(lines.size());
    std::vector<LineGeometryPoint> points;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (yield && i > 0 && i % kYieldEveryLines == 0)
            yield();
        const QString key = i < keys.size() ? keys[i] : QString();
        const quint64 revision = i < revisions.size() ? revisions[i] : 0;
        std::optional<LineGeometry> geometry;
        if (const LineGeometry* same = kept(previous, key, revision, lines[i].name))
            geometry = *same;
        if (!geometry)
            geometry = buildLine(lines[i], key, points);
        // Lines without a usable position get no entry, so positions in m_lines are not dataset
        // line indices. m_revisions must be appended in step with m_lines, after this check. If
        // two lines share a key or name, the later one is found.
        if (!geometry)
            continue;
        const int position = int(index.m_lines.size());
        index.m_revisions.append(revision);
        if (!geometry->key.isEmpty())
            index.m_byKey.insert(geometry->key, position);
        if (!geometry->name.isEmpty())
            index.m_byName.insert(geometry->name, position);
        index.m_lines.append(std::move(*geometry));
    }
    return index;
}

const LineGeometry* LineGeometryIndex::kept(const LineGeometryIndex* previous, const QString& key, quint64 revision,
                                             const QString& name)
{
    // Revision 0 means unknown and an empty key cannot be looked up, so neither can show that a
    // line is unchanged.
    if (!previous || revision == 0 || key.isEmpty())
        return nullptr;
    const int at = previous->m_byKey.value(key, -1);
    // The name is compared too because it is stored in the geometry that would be reused.
    if (at < 0 || previous->m_revisions.value(at) != revision || previous->m_lines.at(at).name != name)
        return nullptr;
    return &previous->m_lines.at(at);
}

// Counts raw stations, including those without a position. A line that yielded no geometry has no
// previous entry, so its stations count again each time.
qsizetype LineGeometryIndex::stationsToBuild(const core::ProjectDataset& dataset, const LineGeometryIndex* previous,
                                             const QList<quint64>& revisions)
{
    const QStringList& keys = dataset.linePaths();
    qsizetype stations = 0;
    for (qsizetype i = 0; i < dataset.lines.size(); ++i) {
        const QString key = i < keys.size() ? keys[i] : QString();
        if (!kept(previous, key, i < revisions.size() ? revisions[i] : 0, dataset.lines[i].name))
            stations += dataset.lines[i].stations.size();
    }
    return stations;
}

// Needs a segment with lengthSquared above 0. For a segment from (0, 0) at station 100 to (100, 0)
// at station 200, the point (30, 40) gives t = 0.3, a squared distance of 1600 and station 130.
SegmentProjection projectOntoSegment(const LineGeometrySegment& s, double x, double y)
{
    const double de = s.end.east - s.start.east;
    const double dn = s.end.north - s.start.north;
    double t = ((x - s.start.east) * de + (y - s.start.north) * dn) / s.lengthSquared;
    // Beyond either end the nearest point is that end, so the station never leaves the segment's
    // range.
    t = std::clamp(t, 0.0, 1.0);
    const double cx = s.start.east + t * de - x;
    const double cy = s.start.north + t * dn - y;
    return {cx * cx + cy * cy, s.start.station + t * (s.end.station - s.start.station)};
}

std::optional<double> stationForMapPoint(const LineGeometry& line, QPointF mapPoint, double tolerance)
{
    const double x = mapPoint.x();
    const double y = mapPoint.y();
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    // Written as a negation so that a NaN tolerance takes the default as well.
    if (!(tolerance > 0.0))
        tolerance = kDefaultMapPointTolerance;
    // kUnlimitedMapPointTolerance overflows to infinity here, which lets every distance pass the
    // comparison below.
    const double toleranceSquared = tolerance * tolerance;

    std::optional<double> candidate;
    if (!line.segments.isEmpty()) {
        double best = 0.0;
        for (const LineGeometrySegment& s : line.segments) {
            const QRectF& box = s.box;
            // A cheap rejection before the projection. The box already encloses the segment, so
            // growing it by the tolerance cannot exclude a real hit.
            if (x < box.left() - tolerance || x > box.right() + tolerance || y < box.top() - tolerance
                || y > box.bottom() + tolerance || !(s.lengthSquared > 0.0))
                continue;
            const SegmentProjection hit = projectOntoSegment(s, x, y);
            // The strict comparison keeps the earlier segment on a tie, as at a vertex shared by
            // two segments.
            if (hit.distanceSquared <= toleranceSquared && (!candidate || hit.distanceSquared < best)) {
                best = hit.distanceSquared;
                candidate = hit.station;
            }
        }
    } else if (!line.points.isEmpty()) {
        // A line has points but no segments when neighbours share a station or a position; only
        // the first point is then tested.
        const LineGeometryPoint& p = line.points.constFirst();
        const double dx = p.east - x;
        const double dy = p.north - y;
        if (dx * dx + dy * dy <= toleranceSquared)
            candidate = p.station;
    }
    if (candidate && std::isfinite(*candidate))
        return candidate;
    return std::nullopt;
}

LineGeometryCache::LineGeometryCache() : m_self(std::make_shared<LineGeometryCache*>(this)) {}

LineGeometryCache::~LineGeometryCache() = default;

void LineGeometryCache::clear()
{
    m_index = LineGeometryIndex();
    // Makes the result of a running worker outdated. m_background stays set until that result
    // arrives, so a rebuild requested meanwhile is still deferred.
    ++m_generation;
}

void LineGeometryCache::rebuild(const SnapshotProvider& snapshot, const std::function<void()>& yield,
                                const RevisionProvider& revisions)
{
    // Stored before the early return, so that a request made while a worker builds leaves its
    // providers for finishBackground.
    m_snapshot = snapshot;
    m_yield = yield;
    m_revisions = revisions;
    if (m_rebuilding || m_background) {
        // Asked for from an event the running rebuild let through, or while a worker builds:
        // run once more after it.
        m_rebuildOwed = true;
        return;
    }
    // Clears the flag on every way out, including the return after handing over to a worker and an
    // exception from a provider.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_rebuilding);
    do {
        // Cleared before the snapshot is taken, so a request arriving from here on causes another
        // run with newer data.
        m_rebuildOwed = false;
        std::optional<core::ProjectDataset> dataset = snapshot ? snapshot() : std::nullopt;
        const QList<quint64> lineRevisions = dataset && revisions ? revisions() : QList<quint64>();
        ++m_generation;
        // Only stations that cannot be kept count towards the threshold. At 100000, adding a line
        // of 2000 stations to a large project whose other lines are unchanged still builds on the
        // calling thread.
        if (dataset && QCoreApplication::instance()
            && LineGeometryIndex::stationsToBuild(*dataset, &m_index, lineRevisions) >= m_backgroundThreshold) {
            // The worker builds from its own copies; the index in use stays until it arrives.
            m_background = true;
            const quint64 generation = m_generation;
            const std::weak_ptr<LineGeometryCache*> self = m_self;
            // The captured copy of the index keeps the geometry alive for the build even if the
            // cache replaces its own. No yield is passed, since the caller's event handling must
            // not run on a pool thread.
            QThreadPool::globalInstance()->start(
                [self, generation, dataset = std::move(*dataset), previous = m_index, lineRevisions] {
                    const perf::ScopedTimer timer(QStringLiteral("ui.lineGeometry.build"),
                                                  QStringLiteral("lines=%1").arg(dataset.lines.size()));
                    // Held through a shared pointer so the const lambda below can still move the
                    // index out.
                    auto built = std::make_shared<LineGeometryIndex>(
                        LineGeometryIndex::build(dataset, {}, &previous, lineRevisions));
                    // Queued to the application object's thread, so the weak pointer is locked and
                    // the index swapped there, not on the worker.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [self, generation, built] {
                            if (const std::shared_ptr<LineGeometryCache*> owner = self.lock())
                                (*owner)->finishBackground(generation, std::move(*built));
                        },
                        Qt::QueuedConnection);
                });
            // isRebuilding stays true through m_background. If the snapshot call itself let a new
            // request in, finishBackground picks it up.
            return;
        }
        // The index in use stays whole while this one is built: events the yield lets through
        // may look lines up.
        LineGeometryIndex next =
            dataset ? LineGeometryIndex::build(*dataset, yield, &m_index, lineRevisions) : LineGeometryIndex();
        m_index = std::move(next);
    } while (m_rebuildOwed);
}

void LineGeometryCache::finishBackground(quint64 generation, LineGeometryIndex built)
{
    // Must come before the owed rebuild, which would otherwise see a worker still running and
    // merely mark itself owed again.
    m_background = false;
    // A result from before a clear is dropped, and the index in use stays.
    if (generation == m_generation)
        m_index = std::move(built);
    if (m_rebuildOwed) {
        m_rebuildOwed = false;
        // rebuild takes references and assigns these members, and a nested call from an event may
        // assign them again. Local copies keep the functions being run intact.
        const SnapshotProvider snapshot = m_snapshot;
        const std::function<void()> yield = m_yield;
        const RevisionProvider revisions = m_revisions;
        rebuild(snapshot, yield, revisions);
    }
}

}  // namespace mainwindow
