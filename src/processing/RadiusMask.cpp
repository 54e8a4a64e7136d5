/*
 * Builds a byte mask of the grid cells that belong to the ground covered by a set of survey
 * points. computeFootprint checks the input, sorts the points and drops duplicates, then lets
 * Marker set the cells near the points and near either the line through them or their Delaunay
 * triangles. That marking reaches one cell too far on purpose, so a last pass asks KdTree for the
 * nearest point of each set cell and clears those beyond the radius. The cancel flag is polled
 * between steps and inside the loops, and a stopped run returns an empty mask with an empty error.
 */
#include "processing/RadiusMask.h"
#include "gdalenv/GdalDataPaths.h"

#include "processing/PlanGridRecords.h"

#include <gdal_alg.h>
#include <cpl_error.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace exporting::RadiusMask {
namespace {

struct Pt {
    double x;
    double y;
};

// A null flag means the run cannot be cancelled. Relaxed order is enough because no other data is
// read on the strength of the flag; a late read only delays the stop.
bool cancelled(const std::atomic_bool* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Works in squared distances, which spares a square root per cell. t is the foot of the
// perpendicular as a fraction of the segment, clamped so that past an end the distance is taken to
// that end. A zero-length segment gets t = 0 and so yields the distance to a, which mark relies on
// for single points.
double segmentDistance2(const Pt& q, const Pt& a, const Pt& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - q.x, ey = a.y + t * dy - q.y;
    return ex * ex + ey * ey;
}

// Sets cells to 1 and never clears one, so shapes may overlap and come in any order. It holds a
// raw pointer into the mask and a reference to the region: the list must not be resized or cleared
// between calls to mark, and the region must outlive the marker.
class Marker {
public:
    Marker(QList<unsigned char>& mask, const processing::plangrid::GridRegion& g, const std::atomic_bool* cancel)
        : m_mask(mask.data()), m_g(g), m_cancel(cancel), m_c2(g.cellSize * g.cellSize)
    {
    }

    // A shape of 1 to 3 vertices; false when the cancel flag stopped it.
    bool mark(const Pt* v, int count)
    {
        const double c = m_g.cellSize;
        double minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
        for (int k = 1; k < count; ++k) {
            minX = std::min(minX, v[k].x);
            maxX = std::max(maxX, v[k].x);
            minY = std::min(minY, v[k].y);
            maxY = std::max(maxY, v[k].y);
        }
        minX -= c; maxX += c; minY -= c; maxY += c;
        // Columns whose centre can lie in [minX, maxX]; rows likewise, row 0 at the north.
        const int j0 = std::max(0, int(std::floor((minX - m_g.xmin) / c - 0.5)));
        // With xmin 0, cells of 10 and a single point at x = 25, the widened box runs from 15 to
        // 35 and gives columns 1 to 3, whose centres are 15, 25 and 35.
        const int j1 = std::min(m_g.nx - 1, int(std::ceil((maxX - m_g.xmin) / c - 0.5)));
        const int i0 = std::max(0, int(std::floor((m_g.ymax - maxY) / c - 0.5)));
        const int i1 = std::min(m_g.ny - 1, int(std::ceil((m_g.ymax - minY) / c - 0.5)));
        // A shape wholly off the grid is no failure; false is kept for cancellation.
        if (j0 > j1 || i0 > i1)
            return true;
        // Missing vertices repeat an earlier one, so a single point becomes a segment of no length
        // and the distance test below serves all three kinds of shape.
        const Pt& a = v[0];
        const Pt& b = count > 1 ? v[1] : v[0];
        const Pt& u = count > 2 ? v[2] : b;
        for (int i = i0; i <= i1; ++i) {
            if (cancelled(m_cancel))
                return false;
            const double qy = m_g.ymax - (i + 0.5) * c;
            unsigned char* row = m_mask + qsizetype(i) * m_g.nx;
            for (int j = j0; j <= j1; ++j) {
                // Rows can be very wide, so the flag is read again after every 256 columns as well
                // as at the start of the row.
                if (((j - j0) & 255) == 0 && j != j0 && cancelled(m_cancel))
                    return false;
                if (row[j])
                    continue;
                const Pt q{m_g.xmin + (j + 0.5) * c, qy};
                if (count == 3) {
                    // Each cross product tells on which side of one edge the centre lies. All of
                    // one sign, or zero, means inside; both signs are accepted because the
                    // vertices may run either way round.
                    const double c1 = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
                    const double c2 = (u.x - b.x) * (q.y - b.y) - (u.y - b.y) * (q.x - b.x);
                    const double c3 = (a.x - u.x) * (q.y - u.y) - (a.y - u.y) * (q.x - u.x);
                    if ((c1 >= 0 && c2 >= 0 && c3 >= 0) || (c1 <= 0 && c2 <= 0 && c3 <= 0)) {
                        row[j] = 1;
                        continue;
                    }
                }
                if (segmentDistance2(q, a, b) <= m_c2
                    || (count == 3 && (segmentDistance2(q, b, u) <= m_c2 || segmentDistance2(q, u, a) <= m_c2)))
                    row[j] = 1;
            }
        }
        return true;
    }

private:
    unsigned char* m_mask;
    const processing::plangrid::GridRegion& m_g;
    const std::atomic_bool* m_cancel;
    double m_c2;
};

// Median-split 2-d tree over the points, for nearest-distance queries.
class KdTree {
public:
    // Only indices are reordered. The tree refers to the caller's vector, which must outlive it
    // and stay unchanged.
    explicit KdTree(const std::vector<Pt>& pts) : m_pts(pts)
    {
        m_order.resize(pts.size());
        for (size_t i = 0; i < pts.size(); ++i)
            m_order[i] = int(i);
        build(0, int(m_order.size()), 0);
    }

    double nearest2(const Pt& q) const
    {
        double best = INFINITY;
        search(0, int(m_order.size()), 0, q, best);
        return best;
    }

private:
    // The tree lives implicitly in m_order: the median of each range is its node.
    void build(int lo, int hi, int depth)
    {
        if (hi - lo <= 1)
            return;
        // search works out the same middle and the same axis from lo, hi and depth, so the two
        // methods must change together.
        const int mid = (lo + hi) / 2;
        const bool byX = depth % 2 == 0;
        std::nth_element(m_order.begin() + lo, m_order.begin() + mid, m_order.begin() + hi, [&](int a, int b) {
            return byX ? m_pts[a].x < m_pts[b].x : m_pts[a].y < m_pts[b].y;
        });
        build(lo, mid, depth + 1);
        build(mid + 1, hi, depth + 1);
    }

    void search(int lo, int hi, int depth, const Pt& q, double& best) const
    {
        if (lo >= hi)
            return;
        const int mid = (lo + hi) / 2;
        const Pt& p = m_pts[m_order[mid]];
        const double dx = p.x - q.x, dy = p.y - q.y;
        best = std::min(best, dx * dx + dy * dy);
        const double diff = depth % 2 == 0 ? q.x - p.x : q.y - p.y;
        const bool leftFirst = diff < 0;
        search(leftFirst ? lo : mid + 1, leftFirst ? mid : hi, depth + 1, q, best);
        // The other half can hold a nearer point only if the splitting line itself is nearer than
        // the best so far. The nearer half goes first so that best shrinks early and this test
        // skips more.
        if (diff * diff < best)
            search(leftFirst ? mid + 1 : lo, leftFirst ? hi : mid, depth + 1, q, best);
    }

    const std::vector<Pt>& m_pts;
    std::vector<int> m_order;
};

// The points sorted by x, then y, each once.
std::vector<Pt> distinctPoints(const QList<QPointF>& points)
{
    std::vector<Pt> pts;
    pts.reserve(size_t(points.size()));
    for (const QPointF& p : points)
        pts.push_back({p.x(), p.y()});
    // The order matters beyond finding duplicates: for points on one line, the first and last are
    // its ends and neighbours in the list are neighbours on the ground.
    std::sort(pts.begin(), pts.end(), [](const Pt& a, const Pt& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    pts.erase(std::unique(pts.begin(), pts.end(), [](const Pt& a, const Pt& b) { return a.x == b.x && a.y == b.y; }),
              pts.end());
    return pts;
}

}  // namespace

// The comparisons are false for NaN, and isfinite rejects infinities. Points and cells are each
// held to the int range, because the points are later counted and indexed as int. The message is
// empty when the input is usable.
QString footprintInputError(const QList<QPointF>& points, const processing::plangrid::GridRegion& g, double r)
{
    const bool geometryOk = g.nx > 0 && g.ny > 0 && g.xmax > g.xmin && g.ymax > g.ymin && g.cellSize > 0
                            && std::isfinite(g.cellSize) && std::isfinite(g.xmin) && std::isfinite(g.xmax)
                            && std::isfinite(g.ymin) && std::isfinite(g.ymax) && std::isfinite(r) && r > 0
                            && !points.isEmpty() && points.size() <= 2147483647LL
                            && qint64(g.nx) * qint64(g.ny) <= 2147483647LL;
    if (!geometryOk)
        return QStringLiteral("Invalid survey footprint geometry or search radius.");
    for (const QPointF& p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return QStringLiteral("Survey footprint contains non-finite coordinates.");
    }
    return QString();
}

FootprintResult computeFootprint(const QList<QPointF>& points, const processing::plangrid::GridRegion& g,
                                 double r, const std::atomic_bool* cancel)
{
    FootprintResult result;
    result.error = footprintInputError(points, g, r);
    if (!result.error.isEmpty())
        return result;
    std::vector<Pt> pts = distinctPoints(points);
    if (cancelled(cancel))
        return result;

    result.mask = QList<unsigned char>(qsizetype(g.nx) * g.ny, 0);
    auto stop = [&result] {
        result.mask.clear();
        return result;
    };
    Marker marker(result.mask, g, cancel);
    for (const Pt& p : pts) {
        if (cancelled(cancel) || !marker.mark(&p, 1))
            return stop();
    }

    const Pt f = pts.front();
    const Pt l = pts.back();
    const double lx = l.x - f.x, ly = l.y - f.y;
    // The cross product below is the distance from the line times its length, so the tolerance
    // allows an offset of 1e-12 of the length: for 1000 units, 1e-6 against 1e-9 times 1000. A
    // single point gives 0 against 0 and counts as a line.
    const double tolerance = 1e-12 * (lx * lx + ly * ly);
    bool onLine = true;
    for (const Pt& p : pts) {
        if (cancelled(cancel))
            return stop();
        if (std::abs((p.y - f.y) * lx - (p.x - f.x) * ly) > tolerance) {
            onLine = false;
            break;
        }
    }
    // Square of twice the radius. Along an edge no longer than that, every place is within the
    // radius of one of the two ends.
    const double fourR2 = 4.0 * r * r;
    bool interrupted = false;
    if (onLine) {
        for (size_t k = 1; k < pts.size() && !interrupted; ++k) {
            if (cancelled(cancel)) {
                interrupted = true;
                break;
            }
            const double dx = pts[k].x - pts[k - 1].x, dy = pts[k].y - pts[k - 1].y;
            if (dx * dx + dy * dy <= fourR2) {
                const Pt seg[2] = {pts[k - 1], pts[k]};
                interrupted = !marker.mark(seg, 2);
            }
        }
    } else {
        if (!GDALHasTriangulation()) {
            result.mask.clear();
            result.error = QStringLiteral("GDAL triangulation is required for survey footprint clipping.");
            return result;
        }
        std::vector<double> xs(pts.size()), ys(pts.size());
        for (size_t k = 0; k < pts.size(); ++k) {
            // Offsets from the first point keep large map coordinates from using up the digits of
            // the triangulation's arithmetic.
            xs[k] = pts[k].x - f.x;
            ys[k] = pts[k].y - f.y;
        }
        // The triangulation is the run's largest allocation: the points wait outside it, made
        // again afterwards exactly as before.
        const size_t distinct = pts.size();
        pts = {};
        // Clears any earlier GDAL message, so that the one quoted on failure belongs to this call.
        CPLErrorReset();
        GDALTriangulation* tri = GDALTriangulationCreateDelaunay(int(distinct), xs.data(), ys.data());
        xs = {};
        ys = {};
        // The facets hold positions in the sorted, distinct list, so the points must come back in
        // exactly that order; the tree below needs them too.
        pts = distinctPoints(points);
        if (!tri) {
            result.mask.clear();
            result.error = QStringLiteral("Survey footprint triangulation failed: %1")
                               .arg(gdalMessageText(CPLGetLastErrorMsg()));
            return result;
        }
        // Cancellation only sets interrupted here instead of returning, so the triangulation is
        // still freed after the loop.
        for (int t = 0; t < tri->nFacets && !interrupted; ++t) {
            if (cancelled(cancel)) {
                interrupted = true;
                break;
            }
            const GDALTriFacet& facet = tri->pasFacets[t];
            const Pt v[3] = {pts[size_t(facet.anVertexIdx[0])], pts[size_t(facet.anVertexIdx[1])],
                             pts[size_t(facet.anVertexIdx[2])]};
            const Pt &R = v[0], &S = v[1], &U = v[2];
            const double w = (U.y - R.y) * (S.x - R.x) - (U.x - R.x) * (S.y - R.y);
            auto len2 = [](const Pt& a, const Pt& b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); };
            const double rs = len2(R, S), su = len2(S, U), ur = len2(U, R);
            // w is twice the signed area, so the circumradius is the product of the sides over
            // 2|w|, compared here in squares. Sides 3, 4 and 5 give w = 12 and 4r² · 144 >= 3600,
            // which holds from r = 2.5. A flat triangle has w = 0 and is left to its edges.
            if (w != 0 && fourR2 * w * w >= rs * su * ur) {
                interrupted = !marker.mark(v, 3);
                continue;
            }
            const Pt edges[3][2] = {{R, S}, {S, U}, {U, R}};
            const double lengths[3] = {rs, su, ur};
            for (int e = 0; e < 3 && !interrupted; ++e) {
                if (lengths[e] <= fourR2)
                    interrupted = !marker.mark(edges[e], 2);
            }
        }
        GDALTriangulationFree(tri);
    }
    if (interrupted)
        return stop();

    // Built only now because pts must not change under it. Unmarked cells skip the search, and
    // cells exactly at the radius stay.
    const KdTree tree(pts);
    const double r2 = r * r;
    for (int i = 0; i < g.ny; ++i) {
        if (cancelled(cancel))
            return stop();
        unsigned char* row = result.mask.data() + qsizetype(i) * g.nx;
        const double qy = g.ymax - (i + 0.5) * g.cellSize;
        for (int j = 0; j < g.nx; ++j) {
            if ((j & 255) == 0 && cancelled(cancel))
                return stop();
            if (row[j] && tree.nearest2({g.xmin + (j + 0.5) * g.cellSize, qy}) > r2)
                row[j] = 0;
        }
    }
    if (cancelled(cancel))
        return stop();
    return result;
}

}  // namespace exporting::RadiusMask
