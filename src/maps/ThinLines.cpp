#include "maps/ThinLines.h"

#include <QColor>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace maps {

namespace {

// How much of a pixel lies on the near side of an edge, by the edge's offset s from the pixel's
// centre: the unit square seen along the edge's normal (|nx|, |ny|) spreads as a trapezoid, whose
// integral this is. An axis-aligned edge gives the plain linear ramp, a diagonal one a softer one.
struct Profile {
    double outer = 0.5;  // beyond this the pixel is wholly on one side
    double inner = 0.5;  // within this the ramp is linear
    double slope = 1.0;
    double curve = 0.0;

    static Profile along(double nx, double ny)
    {
        nx = std::abs(nx);
        ny = std::abs(ny);
        const double p = std::max(nx, ny);
        const double q = std::min(nx, ny);
        Profile f;
        f.outer = (p + q) / 2.0;
        f.inner = (p - q) / 2.0;
        f.slope = 1.0 / p;
        f.curve = q > 1e-9 ? 1.0 / (2.0 * p * q) : 0.0;
        return f;
    }

    double below(double s) const
    {
        if (s >= outer)
            return 1.0;
        if (s <= -outer)
            return 0.0;
        if (s > inner) {
            const double d = outer - s;
            return 1.0 - d * d * curve;
        }
        if (s < -inner) {
            const double d = outer + s;
            return d * d * curve;
        }
        return 0.5 + s * slope;
    }

    // A band of half-width h about the pixel's centre offset by s.
    double band(double h, double s) const { return below(h - s) - below(-h - s); }
};

// A pixel reaches no further than this from its centre in any direction.
constexpr double kPixelReach = 0.70711;

// A segment's body: the band along it, cut square at both ends where caps or the neighbours take
// over. Bodies of one polyline meet edge to edge along a straight run and overlap on the inner side
// of a turn, where an outline's winding is two.
struct Body {
    double ax, ay;
    double ux, uy;
    double from, to;  // along the segment
    Profile profile;
    double length = 0.0;

    // How much of a pixel centred t along lies between the ends.
    double along(double t) const { return profile.below(to - t) - profile.below(from - t); }
};

struct Span {
    int y, x0, x1;
};

struct Scratch {
    // The polyline's coverage so far, summed; kept all zero between polylines.
    std::vector<std::uint16_t> cover;
    std::vector<Span> spans;
    std::vector<QPointF> points;
    std::vector<Body> bodies;
    std::vector<bool> reached;
};

thread_local Scratch scratch;

// Qt's source-over arithmetic on premultiplied pixels: x * a / 255 for each channel, rounded.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

inline int level(double coverage)
{
    return std::min(255, int(coverage * 255.0 + 0.5));
}

// A polyline's coverage of a pixel is the area of its segments' bodies in it, summed and capped at
// full, with the round join or cap about each vertex added where it lies beyond both bodies and the
// overlap of two bodies on the inner side of a turn taken off once; the pixel is then blended once.
class Renderer {
public:
    Renderer(const ThinTarget& target, QRgb premultiplied, double width, ThinCap cap)
        : m_clip(target.clip),
          m_left(target.clip.left()),
          m_half(width / 2.0),
          m_cap(cap),
          m_colour(premultiplied),
          m_opaque(target.image->format() == QImage::Format_RGB32)
    {
        m_bits = const_cast<uchar*>(target.image->constBits());
        m_stride = target.image->bytesPerLine();
        const QTransform& t = target.toDevice;
        m_sx = t.m11();
        m_sy = t.m22();
        m_tx = t.dx();
        m_ty = t.dy();
        m_discReach = m_half + kPixelReach;
        // The arc's mean shortfall from its tangent over a pixel's width.
        m_sagitta = m_half < 0.5 ? m_half - M_PI * m_half * m_half / 2.0
                                 : m_half - (0.5 * std::sqrt(m_half * m_half - 0.25) + m_half * m_half * std::asin(0.5 / m_half));
        const size_t area = size_t(m_clip.width()) * size_t(m_clip.height());
        if (scratch.cover.size() < area)
            scratch.cover.assign(area, 0);
    }

    ~Renderer()
    {
        // A report-sized clip is not kept on every worker.
        if (scratch.cover.size() > (size_t(1) << 21))
            std::vector<std::uint16_t>().swap(scratch.cover);
    }

    void draw(const QPolygonF& polyline)
    {
        std::vector<QPointF>& pts = scratch.points;
        pts.clear();
        for (const QPointF& p : polyline) {
            const QPointF d(p.x() * m_sx + m_tx, p.y() * m_sy + m_ty);
            if (!std::isfinite(d.x()) || !std::isfinite(d.y()))
                continue;
            if (!pts.empty() && std::abs(d.x() - pts.back().x()) < 1e-9 && std::abs(d.y() - pts.back().y()) < 1e-9)
                continue;
            pts.push_back(d);
        }
        if (pts.empty())
            return;
        scratch.spans.clear();
        const bool round = m_cap == ThinCap::Round;
        if (pts.size() == 1) {
            // A dot: round, or a square with a flat cap too, which would leave nothing.
            if (round)
                coverRound(pts[0], nullptr, nullptr);
            else
                coverBody({pts[0].x(), pts[0].y(), 1.0, 0.0, -m_half, m_half, Profile::along(1.0, 0.0), 0.0});
        } else {
            // A polyline back at its start is closed: it joins there instead of ending twice.
            const bool closed = pts.size() > 2 && std::abs(pts.front().x() - pts.back().x()) < 1e-6
                                && std::abs(pts.front().y() - pts.back().y()) < 1e-6;
            if (closed)
                pts.back() = pts.front();
            const double extend = m_cap == ThinCap::Square && !closed ? m_half : 0.0;
            std::vector<Body>& bodies = scratch.bodies;
            bodies.clear();
            // Segments and vertices this far from the clip leave it untouched.
            const double reach = 5.0 * m_half + 2.0;
            const QRectF near = QRectF(m_clip).adjusted(-reach, -reach, reach + 1.0, reach + 1.0);
            auto away = [&near](const QPointF& a, const QPointF& b) {
                return std::max(a.x(), b.x()) < near.left() || std::min(a.x(), b.x()) > near.right()
                       || std::max(a.y(), b.y()) < near.top() || std::min(a.y(), b.y()) > near.bottom();
            };
            std::vector<bool>& reached = scratch.reached;
            reached.assign(pts.size(), false);
            for (size_t i = 0; i + 1 < pts.size(); ++i) {
                const QPointF& a = pts[i];
                const QPointF& b = pts[i + 1];
                // A join is drawn only beside segments that come near; others need no body.
                if (away(a, b)) {
                    bodies.push_back({});
                    continue;
                }
                reached[i] = true;
                const double length = std::sqrt((b.x() - a.x()) * (b.x() - a.x()) + (b.y() - a.y()) * (b.y() - a.y()));
                const double ux = (b.x() - a.x()) / length, uy = (b.y() - a.y()) / length;
                bodies.push_back({a.x(), a.y(), ux, uy, i == 0 ? -extend : 0.0,
                                  i + 2 == pts.size() ? length + extend : length, Profile::along(ux, uy), length});
                coverBody(bodies.back());
            }
            for (size_t i = 1; i + 1 < pts.size(); ++i) {
                // Where a line runs on within a hundredth of a radian, its join neither adds nor
                // overlaps a level's worth.
                const Body& in = bodies[i - 1];
                const Body& out = bodies[i];
                if (!reached[i - 1] || !reached[i] || away(pts[i], pts[i]))
                    continue;
                const bool straight = std::abs(in.ux * out.uy - in.uy * out.ux) < 0.01 && in.ux * out.ux + in.uy * out.uy > 0.0;
                if (!straight)
                    coverRound(pts[i], &in, &out);
            }
            if (closed) {
                if (reached.front() && reached[pts.size() - 2])
                    coverRound(pts.front(), &bodies.back(), &bodies.front());
            } else if (round) {
                if (reached.front())
                    coverRound(pts.front(), nullptr, &bodies.front());
                if (reached[pts.size() - 2])
                    coverRound(pts.back(), &bodies.back(), nullptr);
            }
        }
        blend();
    }

private:
    // The rows and columns of pixels whose centres lie within the box, inside the clip.
    bool rows(double top, double bottom, int& y0, int& y1) const
    {
        y0 = std::max(m_clip.top(), int(std::ceil(std::max(top - 0.5, -1e9))));
        y1 = std::min(m_clip.bottom(), int(std::floor(std::min(bottom - 0.5, 1e9))));
        return y0 <= y1;
    }
    bool columns(double left, double right, int& x0, int& x1) const
    {
        x0 = std::max(m_clip.left(), int(std::ceil(std::max(left - 0.5, -1e9))));
        x1 = std::min(m_clip.right(), int(std::floor(std::min(right - 0.5, 1e9))));
        return x0 <= x1;
    }

    // Where row y's pixel at x = m_left lies in the buffers.
    size_t rowStart(int y) const { return size_t(y - m_clip.top()) * size_t(m_clip.width()); }

    void coverBody(const Body& s)
    {
        const Profile& f = s.profile;
        const double across = m_half + f.outer;
        const double low = s.from - f.outer, high = s.to + f.outer;
        const double nx = -s.uy, ny = s.ux;
        double top = std::numeric_limits<double>::infinity(), bottom = -top, left = top, right = -top;
        for (double t : {low, high}) {
            for (double side : {-across, across}) {
                const double x = s.ax + s.ux * t + nx * side, y = s.ay + s.uy * t + ny * side;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        int y0, y1, clipLeft, clipRight;
        if (!rows(top, bottom, y0, y1) || !columns(left, right, clipLeft, clipRight))
            return;
        std::uint16_t* cover = scratch.cover.data();
        // Within this far of its ends a pixel is cut by them.
        const double solidFrom = s.from + f.outer, solidTo = s.to - f.outer;
        const double alongX = std::abs(s.ux) < 1e-12 ? 0.0 : 1.0 / s.ux;
        const double acrossX = std::abs(s.uy) < 1e-12 ? 0.0 : 1.0 / s.uy;
        for (int y = y0; y <= y1; ++y) {
            const double ry = y + 0.5 - s.ay;
            // Where along the row t = ux X + uy ry and c = uy X - ux ry lie in the body, X = x - ax.
            double from = -std::numeric_limits<double>::infinity(), to = -from;
            bool empty = false;
            auto limit = [&](double inverse, double offset, double lo, double hi) {
                if (inverse == 0.0) {
                    empty = empty || offset < lo || offset > hi;
                    return;
                }
                double a = (lo - offset) * inverse, b = (hi - offset) * inverse;
                if (a > b)
                    std::swap(a, b);
                from = std::max(from, a);
                to = std::min(to, b);
            };
            limit(alongX, s.uy * ry, low, high);
            limit(acrossX, -s.ux * ry, -across, across);
            int x0, x1;
            if (empty || !(from <= to) || !columns(s.ax + from, s.ax + to, x0, x1))
                continue;
            x0 = std::max(x0, clipLeft);
            x1 = std::min(x1, clipRight);
            if (x0 > x1)
                continue;
            std::uint16_t* row = cover + rowStart(y);
            const double rx = x0 + 0.5 - s.ax;
            double t = rx * s.ux + ry * s.uy;
            double c = rx * s.uy - ry * s.ux;
            for (int x = x0; x <= x1; ++x, t += s.ux, c += s.uy) {
                double v = f.band(m_half, c);
                if (v <= 0.0)
                    continue;
                if (t < solidFrom || t > solidTo)
                    v *= s.along(t);
                row[x - m_left] = std::uint16_t(row[x - m_left] + level(v));
            }
            scratch.spans.push_back({y, x0, x1});
        }
    }

    // A circle of radius half the pen's about a pixel at distance r from its centre: near the pixel its
    // edge is a line across the radius, moved in by how far the arc falls short of that line across
    // the pixel on average.
    double circle(double rx, double ry) const
    {
        const double r = std::sqrt(rx * rx + ry * ry);
        if (r < 1e-9)
            return Profile::along(1.0, 0.0).band(m_half, m_sagitta);
        return Profile::along(rx / r, ry / r).band(m_half, r + m_sagitta);
    }

    // What the vertex adds where the bodies before (coming in) and after (going out) meet, or
    // where one of them ends in a round cap. Out beyond the end of the one and ahead of the start
    // of the other lies the round join: the circle there is added. On the inner side of a turn the
    // bodies overlap, counted twice by their sum: the overlap is taken off once.
    void coverRound(const QPointF& at, const Body* before, const Body* after)
    {
        double reach = m_discReach;
        double square = 0.0;
        bool alike = true;
        if (before && after) {
            square = std::abs(before->ux * after->uy - before->uy * after->ux);
            alike = before->ux * after->ux + before->uy * after->uy >= 0.0;
            // The bodies' inner edges cross this far from the vertex; where the line turns back
            // they overlap all along the shorter.
            const double turnCos = std::sqrt(std::max(0.0, (1.0 + before->ux * after->ux + before->uy * after->uy) / 2.0));
            const double crossing = m_half / std::max(turnCos, 1e-3);
            reach = std::max(reach, std::min(crossing, std::min(before->length, after->length) + m_half) + kPixelReach);
        }
        int y0, y1, clipLeft, clipRight;
        if (!rows(at.y() - reach, at.y() + reach, y0, y1)
            || !columns(at.x() - reach, at.x() + reach, clipLeft, clipRight))
            return;
        std::uint16_t* cover = scratch.cover.data();
        for (int y = y0; y <= y1; ++y) {
            const double ry = y + 0.5 - at.y();
            const double spread = reach * reach - ry * ry;
            int x0, x1;
            if (spread <= 0.0 || !columns(at.x() - std::sqrt(spread), at.x() + std::sqrt(spread), x0, x1))
                continue;
            std::uint16_t* row = cover + rowStart(y);
            bool touched = false;
            for (int x = x0; x <= x1; ++x) {
                const double rx = x + 0.5 - at.x();
                // How much of the pixel lies past the end of the body before and ahead of the one after.
                const double past = before ? before->profile.below(rx * before->ux + ry * before->uy) : 1.0;
                const double ahead = after ? after->profile.below(-(rx * after->ux + ry * after->uy)) : 1.0;
                const double outside = past + ahead - 1.0;
                std::uint16_t& at = row[x - m_left];
                if (outside > 0.0) {
                    if (rx * rx + ry * ry >= m_discReach * m_discReach)
                        continue;
                    const int add = level(circle(rx, ry) * std::min(outside, 1.0));
                    if (add > 0) {
                        at = std::uint16_t(at + add);
                        touched = true;
                    }
                } else if (outside < 0.0 && at > 0) {
                    // The overlap: where the bodies run alike (or back along each other) what their
                    // spans across the pixel share, the product where they cross square, never more
                    // than either gave.
                    const double cBefore = rx * before->uy - ry * before->ux;
                    const double cAfter = rx * after->uy - ry * after->ux;
                    const double bandBefore = before->profile.band(m_half, cBefore);
                    const double bandAfter = after->profile.band(m_half, cAfter);
                    // Bands alike in direction overlap where their spans across the pixel do.
                    const double cAlike = cAfter * (alike ? 1.0 : -1.0);
                    const double alongside = std::max(
                        0.0, before->profile.below(m_half - std::max(cBefore, cAlike))
                                 - before->profile.below(-m_half - std::min(cBefore, cAlike)));
                    const double tBefore = before->length + rx * before->ux + ry * before->uy;
                    const double tAfter = rx * after->ux + ry * after->uy;
                    const double gaveBefore = bandBefore * before->along(tBefore);
                    const double gaveAfter = bandAfter * after->along(tAfter);
                    const double overlap = std::min(-outside, 1.0)
                                           * ((1.0 - square) * alongside + square * bandBefore * bandAfter);
                    const int take = level(std::min({overlap, gaveBefore, gaveAfter}));
                    at = std::uint16_t(std::max(0, int(at) - take));
                }
            }
            if (touched)
                scratch.spans.push_back({y, x0, x1});
        }
    }

    // Each pixel the polyline reached is blended once and cleared.
    void blend()
    {
        std::uint16_t* covers = scratch.cover.data();
        const quint32 colour = m_colour;
        const quint32 alpha = qAlpha(colour);
        const quint32 forceOpaque = m_opaque ? 0xff000000u : 0u;
        for (const Span& span : scratch.spans) {
            const size_t start = rowStart(span.y);
            std::uint16_t* covered = covers + start;
            auto* dst = reinterpret_cast<quint32*>(m_bits + qsizetype(span.y) * m_stride);
            for (int x = span.x0; x <= span.x1; ++x) {
                const int at = x - m_left;
                const quint32 cover = std::min<quint32>(255, covered[at]);
                if (!cover)
                    continue;
                covered[at] = 0;
                if (cover == 255 && alpha == 255) {
                    dst[x] = colour | forceOpaque;
                    continue;
                }
                const quint32 src = cover == 255 ? colour : byteMul(colour, cover);
                dst[x] = (src + byteMul(dst[x], 255 - qAlpha(src))) | forceOpaque;
            }
        }
    }

    QRect m_clip;
    int m_left = 0;
    double m_half;
    ThinCap m_cap;
    quint32 m_colour;
    bool m_opaque;
    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    double m_sx = 1.0, m_sy = 1.0, m_tx = 0.0, m_ty = 0.0;
    double m_discReach = 0.0;
    double m_sagitta = 0.0;
};

}  // namespace

double ThinTarget::deviceWidth(double width) const
{
    return width * std::abs(toDevice.m11());
}

namespace {

// The device pixels that a clip to rect (in the painter's coordinates) leaves, rounded as Qt rounds
// a rectangular clip.
QRect deviceClipOf(const QRectF& rect, const QTransform& toDevice)
{
    const QRectF mapped = toDevice.mapRect(rect);
    const int left = qRound(mapped.left());
    const int top = qRound(mapped.top());
    const int right = qRound(mapped.right());
    const int bottom = qRound(mapped.bottom());
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace

std::optional<ThinTarget> thinTargetOf(const QPainter& painter)
{
    if (!painter.isActive() || !painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster)
        return std::nullopt;
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image)
        return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        return std::nullopt;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || !painter.testRenderHint(QPainter::Antialiasing))
        return std::nullopt;
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || !std::isfinite(toDevice.m11()) || !std::isfinite(toDevice.dx())
        || !std::isfinite(toDevice.dy()) || std::abs(toDevice.m11()) < 1e-9
        || std::abs(std::abs(toDevice.m11()) - std::abs(toDevice.m22())) > 1e-9 * std::abs(toDevice.m11()))
        return std::nullopt;
    ThinTarget target;
    target.image = image;
    target.toDevice = toDevice;
    target.opacity = painter.opacity();
    target.clip = image->rect();
    if (painter.hasClipping()) {
        const QRegion region = painter.clipRegion();
        if (region.rectCount() > 1)
            return std::nullopt;
        target.clip &= region.isEmpty() ? QRect() : deviceClipOf(QRectF(region.boundingRect()), toDevice);
    }
    return target;
}

void drawThinPolylines(const ThinTarget& target, std::span<const QPolygonF> polylines, const QColor& colour,
                       double width, ThinCap cap)
{
    if (!target.image || target.clip.isEmpty() || polylines.empty() || !(width > 0.0) || !std::isfinite(width))
        return;
    const QRect clip = target.clip & target.image->rect();
    if (clip.isEmpty())
        return;
    QColor drawn = colour;
    drawn.setAlphaF(float(std::clamp(colour.alphaF() * target.opacity, 0.0, 1.0)));
    const QRgb premultiplied = qPremultiply(drawn.rgba());
    if (qAlpha(premultiplied) == 0)
        return;
    ThinTarget within = target;
    within.clip = clip;
    Renderer renderer(within, premultiplied, width, cap);
    for (const QPolygonF& polyline : polylines)
        renderer.draw(polyline);
}

}  // namespace maps
