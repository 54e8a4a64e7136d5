#include "maps/OverlayRenderer.h"

#include "core/DataWorkPool.h"

#include <QCoreApplication>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace maps {

namespace {

std::atomic<int> g_guiThreadDraws{0};

std::mutex g_holdMutex;
std::shared_ptr<const std::function<void()>> g_renderHold;

void holdRender()
{
    std::shared_ptr<const std::function<void()>> hold;
    {
        std::lock_guard<std::mutex> lock(g_holdMutex);
        hold = g_renderHold;
    }
    if (hold && *hold)
        (*hold)();
}

}  // namespace

std::optional<QRectF> overlayExtent(const QList<QPolygonF>& lines, const QList<QPointF>& points)
{
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    bool any = false;
    const auto take = [&](const QPointF& p) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return;
        any = true;
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    };
    for (const QPolygonF& line : lines) {
        for (const QPointF& p : line)
            take(p);
    }
    for (const QPointF& p : points)
        take(p);
    if (!any)
        return std::nullopt;
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

void setOverlayRenderHoldForTests(std::function<void()> hold)
{
    std::lock_guard<std::mutex> lock(g_holdMutex);
    g_renderHold = hold ? std::make_shared<const std::function<void()>>(std::move(hold)) : nullptr;
}

void simplifyPixelPolyline(const QPolygonF& line, QPolygonF& kept, double tolerance)
{
    kept.clear();
    const qsizetype n = line.size();
    if (n < 3) {
        kept = line;
        return;
    }
    // Douglas-Peucker over pixel positions: a vertex stays when dropping it would move the stroke
    // by more than the tolerance.
    thread_local std::vector<unsigned char> keep;
    thread_local std::vector<std::pair<qsizetype, qsizetype>> spans;
    keep.assign(size_t(n), 0);
    keep.front() = keep.back() = 1;
    spans.assign(1, {0, n - 1});
    const QPointF* points = line.constData();
    const double limit = tolerance * tolerance;
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        if (last - first < 2)
            continue;
        const double ax = points[first].x(), ay = points[first].y();
        const double abx = points[last].x() - ax, aby = points[last].y() - ay;
        const double length2 = abx * abx + aby * aby;
        const double inverse = length2 > 0.0 ? 1.0 / length2 : 0.0;
        double worst = -1.0;
        qsizetype at = -1;
        for (qsizetype i = first + 1; i < last; ++i) {
            const double apx = points[i].x() - ax, apy = points[i].y() - ay;
            const double t = std::clamp((apx * abx + apy * aby) * inverse, 0.0, 1.0);
            const double ox = apx - t * abx, oy = apy - t * aby;
            const double d2 = ox * ox + oy * oy;
            if (d2 > worst) {
                worst = d2;
                at = i;
            }
        }
        if (worst > limit) {
            keep[size_t(at)] = 1;
            spans.push_back({first, at});
            spans.push_back({at, last});
        }
    }
    for (qsizetype i = 0; i < n; ++i) {
        if (keep[size_t(i)])
            kept.append(points[i]);
    }
}

namespace {

// The part of a segment inside `box` (Liang-Barsky); false when none of it is.
bool clipSegment(QLineF& segment, const QRectF& box)
{
    const double x0 = segment.x1(), y0 = segment.y1();
    const double dx = segment.dx(), dy = segment.dy();
    double t0 = 0.0, t1 = 1.0;
    const auto edge = [&](double p, double q) {
        if (p == 0.0)
            return q >= 0.0;
        const double r = q / p;
        if (p < 0.0) {
            if (r > t1)
                return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0)
                return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!edge(-dx, x0 - box.left()) || !edge(dx, box.right() - x0) || !edge(-dy, y0 - box.top())
        || !edge(dy, box.bottom() - y0))
        return false;
    if (t0 > 0.0 || t1 < 1.0)
        segment = QLineF(x0 + t0 * dx, y0 + t0 * dy, x0 + t1 * dx, y0 + t1 * dy);
    return true;
}

// A visible run of a polyline in pixels, split for Qt's raster engine. Its general path filler,
// which a wide antialiased polyline goes through, slows down sharply with the height of what it
// fills (about a millisecond for a line across the map), while its line rasteriser draws straight
// segments quickly. So long straight segments become lines, each joint a short polyline reaching
// `margin` pixels into its two segments (which keeps the pen's joins), and runs of short segments
// polylines of at most `longest` pixels. Pieces meet end to end along one direction, where the
// square caps only overlap the neighbouring piece.
void splitStrokeRun(const QPolygonF& run, QList<QLineF>& lines, QList<QPolygonF>& joints)
{
    constexpr double margin = 3.0;
    constexpr double straight = 32.0;
    constexpr double longest = 64.0;
    const qsizetype n = run.size();
    if (n < 2)
        return;
    QPolygonF joint;
    double jointLength = 0.0;
    const auto flushJoint = [&] {
        if (joint.size() == 2)
            lines.append(QLineF(joint.at(0), joint.at(1)));
        else if (joint.size() > 2)
            joints.append(joint);
        joint.clear();
        jointLength = 0.0;
    };
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF a = run.at(i), b = run.at(i + 1);
        const QLineF segment(a, b);
        const double length = segment.length();
        const bool first = i == 0, last = i + 2 == n;
        // The parts of the segment a joint at either end takes.
        const double head = first ? 0.0 : margin, tail = last ? 0.0 : margin;
        if (length >= straight) {
            const QPointF u = (b - a) / length;
            const QPointF from = a + u * head, to = b - u * tail;
            if (!first) {
                joint.append(from);
                flushJoint();
            }
            lines.append(QLineF(from, to));
            if (!last)
                joint = {to, b};
            continue;
        }
        if (joint.isEmpty())
            joint.append(a);
        if (jointLength + length > longest && joint.size() > 1) {
            // Break a long run of short segments in the middle of one, along its direction.
            const QPointF middle = (a + b) / 2.0;
            joint.append(middle);
            flushJoint();
            joint.append(middle);
        }
        joint.append(b);
        jointLength += length;
    }
    flushJoint();
}

// Qt's fast line rasteriser takes only flat or square caps, while the lines end round: the run's
// two ends are pulled in by half the pen, where its square caps then end, and a dot of that radius
// at each end, added to `caps`, rounds them. A run shorter than the pen is its two dots alone.
void roundRunEnds(QPolygonF& run, double half, QPainterPath& caps)
{
    if (run.size() < 2)
        return;
    caps.addEllipse(run.first(), half, half);
    caps.addEllipse(run.last(), half, half);
    const auto pull = [&run, half](qsizetype end, qsizetype inner) {
        const QPointF along = run.at(inner) - run.at(end);
        const double length = std::hypot(along.x(), along.y());
        if (length > half) {
            run[end] += along * (half / length);
            return;
        }
        run.removeAt(end);
    };
    pull(0, 1);
    if (run.size() >= 2)
        pull(run.size() - 1, run.size() - 2);
    if (run.size() < 2)
        run.clear();
}

}  // namespace
namespace {

// Points are checked for a stop request in runs of this many.
constexpr qsizetype kStopCheck = 8192;

// An antialiased dot of the colour, drawn once per layer and stamped at each point's pixel.
QImage dotStamp(const QColor& colour, double radius, int* half)
{
    *half = int(std::ceil(radius)) + 1;
    QImage stamp(2 * *half + 1, 2 * *half + 1, QImage::Format_ARGB32_Premultiplied);
    stamp.fill(Qt::transparent);
    QPainter p(&stamp);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(*half + 0.5, *half + 0.5), radius, radius);
    return stamp;
}

}  // namespace

int overlayDrawsOnGuiThread()
{
    return g_guiThreadDraws.load();
}

bool drawOverlayLayers(QPainter& painter, const QList<OverlayLayer>& layers, const QTransform& dataToPixels,
                       const QRectF& pixelArea, double scale, const std::function<bool()>& stop)
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        g_guiThreadDraws.fetch_add(1);
    const auto stopped = [&stop] { return stop && stop(); };
    if (!(scale > 0.0) || !std::isfinite(scale))
        scale = 1.0;
    const double penWidth = kOverlayPenWidth * scale;
    const double radius = kOverlayDotRadius * scale;
    // Only what shows (grown past the pen and the dots) is drawn, which also keeps far-off
    // vertices at high zoom out of the rasterisers' fixed-point range. A non-finite vertex breaks
    // the line.
    const double reach = radius + penWidth + 2.0;
    const QRectF visible = pixelArea.adjusted(-reach, -reach, reach, reach);
    // The view is a scale and a shift (at most a rotation): mapping inline saves QTransform's
    // dispatch per vertex.
    const bool affine = dataToPixels.type() <= QTransform::TxShear;
    const double m11 = dataToPixels.m11(), m12 = dataToPixels.m12(), m21 = dataToPixels.m21(),
                 m22 = dataToPixels.m22();
    const double dx = dataToPixels.dx(), dy = dataToPixels.dy();
    const auto map = [&](const QPointF& v) {
        return affine ? QPointF(m11 * v.x() + m21 * v.y() + dx, m12 * v.x() + m22 * v.y() + dy) : dataToPixels.map(v);
    };

    // One cell per pixel of the grown area: a second point on a taken pixel draws nothing new.
    const int cellsLeft = int(std::floor(visible.left())), cellsTop = int(std::floor(visible.top()));
    const int cellsWide = std::max(0, int(std::ceil(visible.right())) - cellsLeft + 1);
    const int cellsHigh = std::max(0, int(std::ceil(visible.bottom())) - cellsTop + 1);
    std::vector<unsigned char> taken;

    painter.save();
    QPolygonF mapped;
    QPolygonF kept;
    QPolygonF run;
    QList<QLineF> lines;
    QList<QPolygonF> joints;
    QPainterPath caps;
    caps.setFillRule(Qt::WindingFill);
    const auto takeRun = [&] {
        roundRunEnds(run, penWidth / 2.0, caps);
        splitStrokeRun(run, lines, joints);
        run.clear();
    };
    const auto takeMapped = [&] {
        if (mapped.size() >= 2) {
            simplifyPixelPolyline(mapped, kept);
            for (qsizetype i = 1; i < kept.size(); ++i) {
                QLineF segment(kept.at(i - 1), kept.at(i));
                if (!clipSegment(segment, visible)) {
                    takeRun();
                    continue;
                }
                if (segment.p1() != kept.at(i - 1))
                    takeRun();
                if (run.isEmpty())
                    run.append(segment.p1());
                run.append(segment.p2());
                if (segment.p2() != kept.at(i))
                    takeRun();
            }
            takeRun();
        } else if (mapped.size() == 1 && visible.contains(mapped.first())) {
            caps.addEllipse(mapped.first(), penWidth / 2.0, penWidth / 2.0);
        }
        mapped.clear();
    };
    bool complete = true;
    for (qsizetype g = layers.size() - 1; g >= 0 && complete; --g) {
        const OverlayLayer& layer = layers.at(g);
        if (!layer.shapes)
            continue;
        // Each layer starts only for a frame still wanted, however few points the one before had.
        if (stopped()) {
            complete = false;
            break;
        }
        const QColor colour = layer.colour;
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Square caps keep the fast line rasteriser; roundRunEnds makes the ends round. Bevel joins
        // look as round ones at this width and cost far less in the path filler.
        QPen pen(colour, penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        lines.clear();
        joints.clear();
        caps.clear();
        caps.setFillRule(Qt::WindingFill);
        qsizetype sinceCheck = 0;
        for (const QPolygonF& line : layer.shapes->lines) {
            sinceCheck += line.size();
            if (sinceCheck >= kStopCheck) {
                sinceCheck = 0;
                if (stopped()) {
                    complete = false;
                    break;
                }
            }
            mapped.reserve(line.size());
            for (const QPointF& vertex : line) {
                const QPointF p = map(vertex);
                if (std::isfinite(p.x()) && std::isfinite(p.y()))
                    mapped.append(p);
                else
                    takeMapped();
            }
            takeMapped();
        }
        if (!complete)
            break;
        painter.drawLines(lines);
        for (const QPolygonF& joint : std::as_const(joints))
            painter.drawPolyline(joint);
        if (!caps.isEmpty())
            painter.fillPath(caps, colour);

        const QList<QPointF>& points = layer.shapes->points;
        if (points.isEmpty() || cellsWide == 0 || cellsHigh == 0)
            continue;
        taken.assign(size_t(cellsWide) * size_t(cellsHigh), 0);
        int half = 0;
        const QImage stamp = dotStamp(colour, radius, &half);
        for (qsizetype i = 0; i < points.size(); ++i) {
            if (i % kStopCheck == 0 && i > 0 && stopped()) {
                complete = false;
                break;
            }
            const QPointF p = map(points.at(i));
            if (!(p.x() >= visible.left() && p.x() <= visible.right() && p.y() >= visible.top()
                  && p.y() <= visible.bottom()))
                continue;  // also drops non-finite points
            const int cx = int(std::floor(p.x())), cy = int(std::floor(p.y()));
            unsigned char& cell = taken[size_t(cy - cellsTop) * size_t(cellsWide) + size_t(cx - cellsLeft)];
            if (cell)
                continue;
            cell = 1;
            painter.drawImage(QPoint(cx - half, cy - half), stamp);
        }
    }
    painter.restore();
    return complete;
}

// What a render and the view share: the view's newest ticket (an older render stops early) and
// the view itself while it lives.
struct OverlayImage::Shared {
    std::mutex mutex;
    OverlayImage* owner = nullptr;
    std::atomic<quint64> latest{0};
};

namespace {

QThreadPool& renderPool()
{
    // Renders of several views run side by side, never taking the data workers' threads.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
        return p;
    }();
    return *pool;
}

}  // namespace

bool OverlayImage::Frame::operator==(const Frame& other) const
{
    return transform == other.transform && area == other.area && scale == other.scale
        && generation == other.generation;
}

OverlayImage::OverlayImage(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

OverlayImage::~OverlayImage()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->latest.fetch_add(1);
}

void OverlayImage::setLayers(QList<OverlayLayer> layers)
{
    if (layers == m_layers)
        return;
    // The last hold on a large file's shapes is let go off the GUI thread.
    core::releaseOnDataWorker(std::exchange(m_layers, std::move(layers)));
    ++m_generation;
    m_image = QImage();
    m_hasImage = false;
    m_requested.reset();
    m_pending.reset();
    m_shared->latest.fetch_add(1);  // a render under way is for the old list
}

bool OverlayImage::isCurrent() const
{
    return m_layers.isEmpty() || (m_hasImage && m_requested && m_imageFrame == *m_requested);
}

void OverlayImage::paint(QPainter& painter, const QTransform& dataToWidget, const QRectF& area)
{
    if (m_layers.isEmpty() || !area.isValid())
        return;
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const Frame frame{dataToWidget, area, scale, m_generation};
    if (m_hasImage && m_imageFrame == frame) {
        painter.drawImage(area, m_image);
        return;
    }
    if (m_hasImage) {
        // The nearest image, moved and scaled to where its data lies now.
        bool invertible = false;
        const QTransform back = m_imageFrame.transform.inverted(&invertible);
        if (invertible) {
            painter.save();
            painter.setClipRect(area, Qt::IntersectClip);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.setTransform(back * dataToWidget, true);
            painter.drawImage(m_imageFrame.area, m_image);
            painter.restore();
        }
    }
    if (!m_requested || !(*m_requested == frame))
        request(frame);
}

void OverlayImage::request(const Frame& frame)
{
    m_requested = frame;
    if (m_inFlight) {
        // The render under way stops early; this frame is drawn next.
        m_pending = frame;
        m_shared->latest.fetch_add(1);
        return;
    }
    start(frame);
}

void OverlayImage::start(const Frame& frame)
{
    m_inFlight = true;
    const quint64 ticket = m_shared->latest.fetch_add(1) + 1;
    const QSize size(std::max(1, int(std::ceil(frame.area.width() * frame.scale))),
                     std::max(1, int(std::ceil(frame.area.height() * frame.scale))));
    renderPool().start([shared = m_shared, layers = m_layers, frame, size, ticket] {
        const auto stop = [&shared, ticket] { return shared->latest.load() != ticket; };
        QImage image;
        if (!stop()) {
            image = QImage(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            bool complete = false;
            {
                // The painter ends here, before the image is dropped or handed over: an image
                // destroyed under an active painter leaves ~QPainter ending a freed engine.
                QPainter painter(&image);
                holdRender();
                // Data to the image's device pixels.
                const QTransform toImage = frame.transform
                                           * QTransform::fromTranslate(-frame.area.left(), -frame.area.top())
                                           * QTransform::fromScale(frame.scale, frame.scale);
                complete = drawOverlayLayers(painter, layers, toImage, QRectF(QPointF(0, 0), QSizeF(size)),
                                             frame.scale, stop);
            }
            if (!complete)
                image = QImage();
        }
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (OverlayImage* owner = shared->owner)
            QMetaObject::invokeMethod(owner, [owner, frame, image] { owner->finished(frame, image); },
                                      Qt::QueuedConnection);
    });
}

void OverlayImage::finished(const Frame& frame, const QImage& image)
{
    m_inFlight = false;
    if (!image.isNull() && frame.generation == m_generation) {
        // Kept even when the view moved on meanwhile: it is nearer than the one before.
        m_image = image;
        m_imageFrame = frame;
        m_hasImage = true;
        ++m_renders;
        emit ready();
    }
    if (m_pending) {
        const Frame next = *m_pending;
        m_pending.reset();
        if (next.generation == m_generation)
            start(next);
    } else if (m_requested && m_requested->generation == m_generation && !(m_hasImage && m_imageFrame == *m_requested)
               && image.isNull()) {
        // Stopped for a list that changed back, or cancelled: draw the frame asked for.
        start(*m_requested);
    }
}

}  // namespace maps
