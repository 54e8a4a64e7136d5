// Drawing of the line context map into any painter: the screen and report pages share it.
#include "maps/widgets/LineContextMapWidget.h"

#include "core/DataWorkPool.h"
#include "maps/DrillingOverlayPainter.h"
#include "maps/PainterBands.h"
#include "maps/ThinLines.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QSvgRenderer>
#include <QFuture>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <optional>

Q_LOGGING_CATEGORY(lcLineContextLabels, "tessaron.linecontext.labels", QtWarningMsg)

namespace ui {

namespace {

// Liang-Barsky clip of a-b against rect.
std::optional<std::pair<QPointF, QPointF>> clipSegment(const QPointF& a, const QPointF& b, const QRectF& rect)
{
    if (!rect.isValid())
        return std::nullopt;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0.0;
    double t1 = 1.0;
    auto side = [&](double p, double q) {
        if (std::abs(p) < 1e-12)
            return q >= 0.0;
        const double r = q / p;
        if (p < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        return true;
    };
    if (!side(-dx, a.x() - rect.left()) || !side(dx, rect.right() - a.x()) || !side(-dy, a.y() - rect.top())
        || !side(dy, rect.bottom() - a.y()) || t0 > t1)
        return std::nullopt;
    return std::make_pair(QPointF(a.x() + t0 * dx, a.y() + t0 * dy), QPointF(a.x() + t1 * dx, a.y() + t1 * dy));
}

double labelAngle(const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    if (!std::isfinite(dx) || !std::isfinite(dy) || (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9))
        return 0.0;
    double angle = std::atan2(dy, dx) * 180.0 / M_PI;
    while (angle <= -90.0)
        angle += 180.0;
    while (angle > 90.0)
        angle -= 180.0;
    return angle;
}

bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

QPolygonF mappedFinite(const QList<QPointF>& points, const QTransform& t)
{
    QPolygonF out;
    out.reserve(points.size());
    const bool affine = t.type() <= QTransform::TxShear;
    for (const QPointF& p : points) {
        if (!finitePoint(p))
            continue;
        const QPointF m = affine ? QPointF(t.m11() * p.x() + t.m21() * p.y() + t.dx(),
                                           t.m12() * p.x() + t.m22() * p.y() + t.dy())
                                 : t.map(p);
        if (finitePoint(m))
            out.append(m);
    }
    return out;
}

// Drops vertices that lie within tolerance pixels of the chord that replaces them: dense overlays
// put many nearly collinear vertices on each pixel run, and drawing their joins is the cost. Each
// vertex passed over narrows the directions a chord from the anchor may take and pass within
// tolerance of it, so a chord is tested at once however many vertices it would replace.
QPolygonF simplified(const QPolygonF& poly, double tolerance)
{
    constexpr qsizetype kMaxSkipped = 64;
    if (poly.size() < 3)
        return poly;
    QPolygonF out;
    out.reserve(poly.size());
    out.append(poly.front());
    const double tol2 = tolerance * tolerance;
    auto cross = [](const QPointF& u, const QPointF& v) { return u.x() * v.y() - u.y() * v.x(); };
    // Directions from lower round to upper, under half a turn.
    struct Arc {
        QPointF lower, upper;
        bool contains(const QPointF& d) const
        {
            return lower.x() * d.y() - lower.y() * d.x() >= 0.0 && d.x() * upper.y() - d.y() * upper.x() >= 0.0;
        }
    };
    qsizetype anchor = 0;
    QPointF origin = poly.front();
    bool bounded = false;
    bool closed = false;  // no direction is left
    Arc open;
    double farthest = 0.0;  // of the vertices passed over, squared
    auto passOver = [&](const QPointF& v) {
        const double d2 = v.x() * v.x() + v.y() * v.y();
        farthest = std::max(farthest, d2);
        if (d2 <= tol2)
            return;  // within tolerance of every chord from the anchor
        const double d = std::sqrt(d2);
        const double sn = tolerance / d, cs = std::sqrt(1.0 - sn * sn);
        const QPointF u = v / d;
        const Arc mine{QPointF(u.x() * cs + u.y() * sn, -u.x() * sn + u.y() * cs),
                       QPointF(u.x() * cs - u.y() * sn, u.x() * sn + u.y() * cs)};
        if (!bounded) {
            open = mine;
            bounded = true;
            return;
        }
        const bool lowerInside = open.contains(mine.lower), upperInside = open.contains(mine.upper);
        const QPointF lower = lowerInside ? mine.lower : open.lower;
        const QPointF upper = upperInside ? mine.upper : open.upper;
        if ((!lowerInside && !mine.contains(open.lower)) || (!upperInside && !mine.contains(open.upper))
            || cross(lower, upper) < 0.0)
            closed = true;
        open = {lower, upper};
    };
    for (qsizetype i = 1; i < poly.size(); ++i) {
        const QPointF d = poly[i] - origin;
        const double len2 = d.x() * d.x() + d.y() * d.y();
        // A chord no longer than a vertex it passes over could turn back along itself: kept.
        const bool fits = i - anchor <= kMaxSkipped && !closed && len2 >= farthest && len2 > 1e-18
                          && (!bounded || open.contains(d));
        if (!fits && i - anchor > 1) {
            anchor = i - 1;
            origin = poly[anchor];
            out.append(origin);
            bounded = false;
            closed = false;
            farthest = 0.0;
        }
        passOver(poly[i] - origin);
    }
    out.append(poly.back());
    return out;
}

// Inclusive overlap: a straight horizontal or vertical polyline has an empty box. NaN reaches nothing.
bool reaches(const QRectF& box, const QRectF& area)
{
    return box.right() >= area.left() && box.left() <= area.right() && box.bottom() >= area.top()
           && box.top() <= area.bottom();
}

// What a polyline can reach: its box, and for long ones the box of each run of kRunSegments
// segments, grown by a pixel so that a segment whose cut at an area rounds onto its border still
// counts as reaching it.
constexpr qsizetype kRunSegments = 32;
struct PolylineReach {
    QRectF box;
    QList<QRectF> runs;
};

// Hands over the pieces of poly that lie in area, each segment cut at its border: the rasteriser
// spends on the whole length of what it is given, and area reaches far enough past the clip that the
// cut ends and their caps stay out of sight. Runs that do not reach area are passed over whole: each
// of their segments would only have ended the piece.
template <typename Take>
void forEachPieceInside(const QPolygonF& poly, const QList<QRectF>& runs, const QRectF& area, QPolygonF& piece,
                        const Take& take)
{
    piece.clear();
    auto flush = [&] {
        if (piece.size() >= 2)
            take(piece);
        piece.clear();
    };
    for (qsizetype i = 1; i < poly.size(); ++i) {
        if (!runs.isEmpty() && (i - 1) % kRunSegments == 0) {
            const qsizetype run = (i - 1) / kRunSegments;
            if (run < runs.size() && !reaches(runs[run], area)) {
                flush();
                i += kRunSegments - 1;
                continue;
            }
        }
        const auto clipped = clipSegment(poly[i - 1], poly[i], area);
        if (!clipped) {
            flush();
            continue;
        }
        if (piece.isEmpty())
            piece.append(clipped->first);
        piece.append(clipped->second);
        if (!area.contains(poly[i]))
            flush();
    }
    flush();
}

void drawPiecesInside(QPainter& painter, const QPolygonF& poly, const QList<QRectF>& runs, const QRectF& area,
                      QPolygonF& piece)
{
    forEachPieceInside(poly, runs, area, piece, [&painter](const QPolygonF& p) { painter.drawPolyline(p); });
}

// The antialiasing rasteriser keeps each pixel row's cells in a list it walks on every insert, so a
// stroke across the whole map costs the square of its width. Strokes are therefore drawn in narrow
// vertical strips under a clip: each pixel still lies in exactly one strip and gets the same
// coverage from the same outline. 64 px is the fastest width on screen and at report scales alike.
constexpr int kStripWidth = 64;

// Far below what an antialiased stroke shows.
constexpr double kSimplifyTolerance = 0.05;

PolylineReach reachOf(const QPolygonF& poly)
{
    PolylineReach reach{poly.boundingRect(), {}};
    if (poly.size() <= 2 * kRunSegments)
        return reach;
    reach.runs.reserve((poly.size() - 2) / kRunSegments + 1);
    for (qsizetype start = 0; start + 1 < poly.size(); start += kRunSegments) {
        const qsizetype end = std::min(start + kRunSegments, poly.size() - 1);
        double left = poly[start].x(), right = left, top = poly[start].y(), bottom = top;
        for (qsizetype k = start + 1; k <= end; ++k) {
            left = std::min(left, poly[k].x());
            right = std::max(right, poly[k].x());
            top = std::min(top, poly[k].y());
            bottom = std::max(bottom, poly[k].y());
        }
        reach.runs.append(QRectF(QPointF(left - 1.0, top - 1.0), QPointF(right + 1.0, bottom + 1.0)));
    }
    return reach;
}

// Draws the strips that meet band. A strip cut by a band's edge is drawn by both bands, each under
// its own clip, with the same pieces: every pixel still gets its coverage from the same outline.
// Strips start at whole column origin plus multiples of their width.
void drawPolylinesInStrips(QPainter& painter, const QList<QPolygonF>& polys, const QList<PolylineReach>& boxes,
                           const QRectF& rect, double margin, const QRect& band, double origin)
{
    const int width = kStripWidth;
    QPolygonF piece;
    const QRectF bandArea(band);
    const double first = origin + width * std::floor((std::floor(rect.left()) - origin) / width);
    for (double x0 = first; x0 < rect.right(); x0 += width) {
        const QRectF strip = QRectF(x0, rect.top(), width, rect.height()).intersected(rect);
        if (strip.isEmpty() || !strip.intersects(bandArea))
            continue;
        const QRectF area = strip.adjusted(-margin, -margin, margin, margin);
        bool clipped = false;
        for (qsizetype i = 0; i < polys.size(); ++i) {
            if (polys[i].size() < 2 || !reaches(boxes[i].box, area))
                continue;
            if (!clipped) {
                painter.save();
                painter.setClipRect(strip, Qt::IntersectClip);
                clipped = true;
            }
            drawPiecesInside(painter, polys[i], boxes[i].runs, area, piece);
        }
        if (clipped)
            painter.restore();
    }
    for (const QPolygonF& poly : polys) {
        if (poly.size() == 1)
            painter.drawPoint(poly.front());
    }
}

// Waits for work on the workers that reads the caller's locals, however the caller leaves.
struct FinishFirst {
    QFuture<void>& future;
    ~FinishFirst() { future.waitForFinished(); }
};

// Small antialiased shapes drawn again and again, kept as images of device pixels: Qt's antialiased
// fill of a turned or curved shape costs tens of microseconds however small it is, a blit of its
// pixels one. A shape is rendered at its position's fraction of a pixel rounded to an eighth, so
// every place with the same eighths shares one image; the key holds all the shape depends on.
struct SpriteKey {
    int kind = 0;
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
    QRgb colour = 0;
    int phaseX = 0;
    int phaseY = 0;
    auto operator<=>(const SpriteKey&) const = default;
};

struct Sprite {
    QImage image;
    QPoint offset;  // of the image's top left from the pixel holding the shape's origin
};

constexpr int kSpritePhases = 8;

class SpriteCache {
public:
    // The sprite for key, made by render(phase) if none is kept; render draws the shape with its
    // origin at phase into a painter whose origin is the sprite's pixel (0, 0) shifted by offset.
    template <typename Render>
    Sprite find(const SpriteKey& key, const Render& render)
    {
        {
            const std::lock_guard lock(m_mutex);
            const auto it = m_kept.find(key);
            if (it != m_kept.end())
                return it->second;
        }
        Sprite made = render(QPointF(double(key.phaseX) / kSpritePhases, double(key.phaseY) / kSpritePhases));
        const std::lock_guard lock(m_mutex);
        // Shapes of many sizes, colours or scales come and go: past a bound all are let go.
        if (m_kept.size() >= 4096)
            m_kept.clear();
        return m_kept.emplace(key, std::move(made)).first->second;
    }

private:
    std::mutex m_mutex;
    std::map<SpriteKey, Sprite> m_kept;
};

// Renders draw (a shape around the origin within bounds) at phase into a sprite.
template <typename Draw>
Sprite renderSprite(const QRectF& bounds, const QPointF& phase, const Draw& draw)
{
    const QPoint from(int(std::floor(bounds.left())) - 1, int(std::floor(bounds.top())) - 1);
    const QPoint to(int(std::ceil(bounds.right())) + 2, int(std::ceil(bounds.bottom())) + 2);
    Sprite sprite{QImage(std::max(1, to.x() - from.x()), std::max(1, to.y() - from.y()),
                         QImage::Format_ARGB32_Premultiplied),
                  from};
    sprite.image.fill(Qt::transparent);
    QPainter painter(&sprite.image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(phase - QPointF(from));
    draw(painter);
    return sprite;
}

// Draws the sprite of key at at, on a painter mapping to device pixels by a translation only.
template <typename Draw>
void drawSprite(SpriteCache& cache, QPainter& p, const QPointF& at, SpriteKey key, const QRectF& bounds,
                const Draw& draw)
{
    const QTransform device = p.deviceTransform();
    const QPointF on = device.map(at);
    if (!finitePoint(on) || std::abs(on.x()) > 1e9 || std::abs(on.y()) > 1e9)
        return;
    const double whole[] = {std::floor(on.x()), std::floor(on.y())};
    qint64 pixel[2];
    int phase[2];
    for (int k = 0; k < 2; ++k) {
        const int eighths = int(std::lround(((k == 0 ? on.x() : on.y()) - whole[k]) * kSpritePhases));
        pixel[k] = qint64(whole[k]) + eighths / kSpritePhases;
        phase[k] = eighths % kSpritePhases;
    }
    key.phaseX = phase[0];
    key.phaseY = phase[1];
    const Sprite sprite =
        cache.find(key, [&](const QPointF& at) { return renderSprite(bounds, at, draw); });
    p.drawImage(QPointF(double(pixel[0] + sprite.offset.x()) - device.dx(),
                        double(pixel[1] + sprite.offset.y()) - device.dy()),
                sprite.image);
}

// The widths of annotation labels in one font on one kind of device: the same labels are measured
// paint after paint, and each measure lays the text out.
class LabelWidths {
public:
    class Measure {
    public:
        Measure(LabelWidths& kept, const QFont& font, QPaintDevice* device)
            : m_lock(kept.m_mutex), m_kept(kept), m_metrics(font, device)
        {
            const int dpi = device ? device->logicalDpiY() : 0;
            if (!(kept.m_font == font) || kept.m_dpi != dpi || kept.m_widths.size() > 65536) {
                kept.m_widths.clear();
                kept.m_font = font;
                kept.m_dpi = dpi;
            }
        }
        double operator()(const QString& text)
        {
            const auto it = m_kept.m_widths.constFind(text);
            if (it != m_kept.m_widths.constEnd())
                return it.value();
            const double width = m_metrics.horizontalAdvance(text);
            m_kept.m_widths.insert(text, width);
            return width;
        }

    private:
        std::unique_lock<std::mutex> m_lock;
        LabelWidths& m_kept;
        QFontMetricsF m_metrics;
    };

private:
    std::mutex m_mutex;
    QFont m_font;
    int m_dpi = 0;
    QHash<QString, double> m_widths;
};

QImage renderNorthArrow(const QSize& size, const QColor& colour, double f)
{
    QSvgRenderer renderer(QStringLiteral(":/app/icons/north-arrow-2.svg"));
    if (!renderer.isValid())
        return QImage();
    QImage image(std::max(1, int(std::ceil(size.width() * f))), std::max(1, int(std::ceil(size.height() * f))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&p, QRectF(image.rect()));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
    }
    return image;
}

// Rendering the arrow from its drawing costs more than the rest of a repaint's own work: the last
// one is kept, as sizes and colours seldom change.
QPixmap northArrowIcon(const QSize& requested, const QColor& colour, double dpr)
{
    const QSize size = requested.expandedTo(QSize(1, 1));
    const double f = std::max(3.0 * dpr, 2.0);
    static QMutex mutex;
    static QSize keptSize;
    static QRgb keptColour = 0;
    static double keptFactor = 0.0;
    static QImage kept;
    QImage image;
    {
        const QMutexLocker lock(&mutex);
        if (kept.isNull() || keptSize != size || keptColour != colour.rgba() || keptFactor != f) {
            kept = renderNorthArrow(size, colour, f);
            keptSize = size;
            keptColour = colour.rgba();
            keptFactor = f;
        }
        image = kept;
    }
    if (image.isNull())
        return QPixmap();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(f);
    return pixmap;
}

struct LayerDraw {
    QColor colour;
    QList<QPolygonF> polys;
    QList<PolylineReach> boxes;
    QPolygonF points;
};

constexpr double kOverlayPenWidth = 1.6;

// The pieces of poly inside area, each segment cut at its border, with their reach; a lone point
// inside is kept as a dot.
void appendPiecesInside(const QPolygonF& poly, const QRectF& area, QList<QPolygonF>& pieces,
                        QList<PolylineReach>& reach)
{
    if (poly.size() == 1) {
        if (area.contains(poly.front())) {
            pieces.append(poly);
            reach.append(reachOf(poly));
        }
        return;
    }
    QPolygonF piece;
    forEachPieceInside(poly, reachOf(poly).runs, area, piece, [&](const QPolygonF& part) {
        pieces.append(part);
        reach.append(reachOf(part));
    });
}

}  // namespace

// Marks and measures kept from earlier paints, each under a key holding all it depends on, so a
// change of anything else never finds a stale one.
struct LineContextMapWidget::KeptMarks {
    SpriteCache sprites;
    LabelWidths widths;
};

double LineContextMapWidget::niceStep(double x)
{
    if (!std::isfinite(x) || !(x > 0.0))
        return 1.0;
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    const double r = x / p;
    if (r <= 1.0)
        return p;
    if (r <= 2.0)
        return 2.0 * p;
    if (r <= 5.0)
        return 5.0 * p;
    return 10.0 * p;
}

QString LineContextMapWidget::coordinateLabel(double value, QChar letter)
{
    if (!std::isfinite(value))
        return QString();
    const double rounded = std::round(value);
    if (std::abs(value - rounded) <= 0.05)
        return QStringLiteral("%1 %2").arg(static_cast<qint64>(rounded)).arg(letter);
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(letter);
}

void LineContextMapWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF rect = mapRect();
    // Drawn into an image of its own, the map paints in bands side by side; over an opaque base it
    // covers every pixel, so copying it leaves what drawing straight onto the widget would.
    if (rect.isEmpty() || palette().color(QPalette::Base).alpha() != 255) {
        paintMap(painter, rect, true, true, 1.0, nullptr);
        return;
    }
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    if (const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr) {
        if (device->devType() == QInternal::Image
            && static_cast<const QImage*>(device)->format() == QImage::Format_RGB32)
            format = QImage::Format_RGB32;
        else if (device->devType() == QInternal::Pixmap && !static_cast<const QPixmap*>(device)->hasAlphaChannel())
            format = QImage::Format_RGB32;
    }
    const double dpr = devicePixelRatioF();
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (m_frame.size() != pixels || m_frame.format() != format)
        m_frame = QImage(pixels, format);
    m_frame.setDevicePixelRatio(dpr);
    {
        QPainter frame(&m_frame);
        frame.setFont(painter.font());
        paintMap(frame, rect, true, true, 1.0, nullptr);
    }
    painter.drawImage(QPointF(0, 0), m_frame);
}

void LineContextMapWidget::paintMap(QPainter& painter, const QRectF& rect, bool drawNorthArrow, bool drawCursor,
                                    double s, GridLabelDiagnostics* diagnostics) const
{
    if (diagnostics)
        *diagnostics = GridLabelDiagnostics{};
    if (!std::isfinite(s) || !(s > 0.0)) {
        qCWarning(lcLineContextLabels) << "Invalid map rendering scale:" << s;
        return;
    }
    // A font shared between threads has its engines looked up again, under the font database's
    // lock, whenever another thread used it last. One set explicitly is copied into each painter
    // that takes it, so every band (here and the holes') draws text with its own.
    QFont own = font();
    own.setKerning(own.kerning());
    painter.setFont(own);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPalette pal = palette();
    if (!rect.isValid()) {
        painter.fillRect(rect, pal.color(QPalette::Base));
        return;
    }
    auto drawMessage = [&](const QString& text) {
        painter.fillRect(rect, pal.color(QPalette::Base));
        painter.save();
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, text);
        painter.restore();
    };
    if (!m_message.isEmpty()) {
        drawMessage(m_message);
        return;
    }
    const QString unavailable = tr("Line context map unavailable for current line.");
    if (!m_directionValid || m_samples.isEmpty()) {
        drawMessage(unavailable);
        return;
    }
    QString reason;
    const Geometry g = computeGeometry(rect, &reason);
    if (!g.valid) {
        drawMessage(reason.isEmpty() ? unavailable : reason);
        return;
    }
    const double mpp = g.metresPerPixel;
    const double minSpacing = std::min(rect.height() * 0.25, 110.0 * s) * mpp;
    const double eastStep = 2.0 * niceStep(std::max(g.mapBounds.width() / 198.0, minSpacing));
    const double northStep = 2.0 * niceStep(std::max(g.mapBounds.height() / 198.0, minSpacing));

    const QTransform& w2w = g.worldToWidget;

    // Marks drawn from kept device pixels need a translation onto raster pixels.
    const bool sprites = painter.deviceTransform().type() <= QTransform::TxTranslate && painter.paintEngine()
                         && painter.paintEngine()->type() == QPaintEngine::Raster;
    std::shared_ptr<KeptMarks> keptMarks;
    {
        const std::lock_guard lock(m_keptMarksMutex);
        if (!m_keptMarks)
            m_keptMarks = std::make_shared<KeptMarks>();
        keptMarks = m_keptMarks;
    }
    KeptMarks& marks = *keptMarks;
    // Pens are at most 2 px wide at scale 1: segments this far outside draw nothing.
    const double penMargin = 4.0 * std::max(s, 1.0);
    const QRectF visibleArea = rect.adjusted(-penMargin, -penMargin, penMargin, penMargin);

    // Overlay layers, first on top: mapped, thinned and cut to what can show.
    QList<LayerDraw> layerDraws;
    struct OverlayLine {
        const QList<QPointF>* source;
        QList<QPolygonF> pieces;
        QList<PolylineReach> reach;
    };
    std::vector<OverlayLine> overlayLines;
    std::vector<qsizetype> layerLinesEnd;
    for (qsizetype i = m_overlayLayers.size() - 1; i >= 0; --i) {
        const OverlayLayer& layer = m_overlayLayers.at(i);
        LayerDraw draw;
        draw.colour = layer.colour.isValid() ? layer.colour : pal.color(QPalette::Text);
        draw.points = mappedFinite(layer.points, w2w);
        layerDraws.append(std::move(draw));
        for (const QList<QPointF>& polyline : layer.polylines)
            overlayLines.push_back({&polyline, {}, {}});
        layerLinesEnd.push_back(qsizetype(overlayLines.size()));
    }
    // Thinning tens of thousands of overlay vertices is most of the work before drawing: the data
    // workers share it when there is much, while this thread works out the rest.
    const auto thin = [&w2w, visibleArea](OverlayLine& line) {
        appendPiecesInside(simplified(mappedFinite(*line.source, w2w), kSimplifyTolerance), visibleArea, line.pieces,
                           line.reach);
    };
    qsizetype overlayVertices = 0;
    for (const OverlayLine& line : overlayLines)
        overlayVertices += line.source->size();
    QFuture<void> thinning;
    const FinishFirst thinningDone{thinning};
    if (overlayVertices >= 8192 && overlayLines.size() > 1)
        thinning = QtConcurrent::map(core::dataWorkPool(), overlayLines, thin);
    else
        std::for_each(overlayLines.begin(), overlayLines.end(), thin);

    // Other lines are mapped on the workers too, in runs of lines kept in their order.
    struct OtherRun {
        qsizetype from = 0;
        qsizetype to = 0;
        QList<QPolygonF> polys;
        QList<PolylineReach> boxes;
    };
    std::vector<OtherRun> otherRuns;
    if (m_showFlightPath) {
        constexpr qsizetype kLinesPerRun = 32;
        const qsizetype count = std::min(m_otherLines.size(), m_otherLineBounds.size());
        for (qsizetype from = 0; from < count; from += kLinesPerRun)
            otherRuns.push_back({from, std::min(count, from + kLinesPerRun), {}, {}});
    }
    const auto mapOtherLines = [this, &w2w, visibleArea](OtherRun& run) {
        QPolygonF poly;
        auto flush = [&] {
            if (!poly.isEmpty())
                appendPiecesInside(simplified(poly, kSimplifyTolerance), visibleArea, run.polys, run.boxes);
            poly.clear();
        };
        auto appendMapped = [&](const QPointF& p) {
            if (!finitePoint(p))
                return;
            const QPointF m = w2w.map(p);
            if (finitePoint(m))
                poly.append(m);
        };
        for (qsizetype i = run.from; i < run.to; ++i) {
            const QList<QPointF>& path = m_otherLines.at(i).path;
            const QList<QRectF>& chunks = m_otherLineBounds.at(i);
            // Most of most other lines lies off the map: each run's bounds say so without mapping its vertices.
            bool joined = false;
            for (qsizetype c = 0; c < chunks.size(); ++c) {
                if (!reaches(w2w.mapRect(chunks[c]), visibleArea)) {
                    flush();
                    joined = false;
                    continue;
                }
                const qsizetype start = c * kOtherLineChunk;
                const qsizetype end = std::min(start + kOtherLineChunk, path.size() - 1);
                for (qsizetype k = joined ? start + 1 : start; k <= end; ++k)
                    appendMapped(path.at(k));
                joined = true;
            }
            flush();
        }
    };
    QFuture<void> otherMapping;
    const FinishFirst otherMappingDone{otherMapping};
    if (otherRuns.size() > 1)
        otherMapping = QtConcurrent::map(core::dataWorkPool(), otherRuns, mapOtherLines);
    else
        std::for_each(otherRuns.begin(), otherRuns.end(), mapOtherLines);

    // Everything is worked out here, on the calling thread; the bands below only draw it.
    struct TileDraw {
        QTransform transform;
        QPixmap pixmap;
        QImage image;  // the pixmap's pixels, for the bands: pixmaps belong to the GUI thread
        QRectF target;
        QRectF reach;
    };
    QList<TileDraw> tileDraws;
    if (!m_tiles.isEmpty() && m_tileOpacity > 0.0) {
        for (const MapTile& tile : m_tiles) {
            if (tile.image.isNull())
                continue;
            const double w = tile.image.width();
            const double h = tile.image.height();
            if (!(w > 0.0) || !(h > 0.0))
                continue;
            const QPointF p0 = w2w.map(tile.topLeft);
            const QPointF p1 = w2w.map(tile.topRight);
            const QPointF p2 = w2w.map(tile.bottomLeft);
            const QTransform t((p1.x() - p0.x()) / w, (p1.y() - p0.y()) / w, (p2.x() - p0.x()) / h,
                               (p2.y() - p0.y()) / h, p0.x(), p0.y());
            const QRectF target(-0.5, -0.5, w + 1.0, h + 1.0);
            tileDraws.append({t, tile.image, tile.image.toImage(), target, t.mapRect(target).adjusted(-2, -2, 2, 2)});
        }
    }

    // Flight line through the samples in station order.
    QList<Projected> sorted = g.projected;
    std::sort(sorted.begin(), sorted.end(),
              [](const Projected& a, const Projected& b) { return a.station < b.station; });
    QPolygonF flightPolyline;
    flightPolyline.reserve(sorted.size());
    for (const Projected& p : sorted) {
        const QPointF px(rect.left() + (p.along - g.alongAtLeft) / mpp,
                         rect.center().y() - (p.cross - g.crossAtCentre) / mpp);
        if (finitePoint(px))
            flightPolyline.append(px);
    }
    // Labels lie inside the map: the keep-out needs only the runs of the line that come near it, and
    // their joins are the whole line's. A cut end lies further out than its cap reaches.
    QPainterPath flightPath;
    if (flightPolyline.size() < 2) {
        flightPath.addPolygon(flightPolyline);
    } else {
        const double reach = 8.0 * s + 2.0;
        const QRectF nearMap = rect.adjusted(-reach, -reach, reach, reach);
        qsizetype runStart = -1;
        for (qsizetype i = 0; i + 1 < flightPolyline.size(); ++i) {
            if (reaches(QRectF(flightPolyline[i], flightPolyline[i + 1]).normalized(), nearMap)) {
                if (runStart < 0)
                    runStart = i;
                continue;
            }
            if (runStart >= 0)
                flightPath.addPolygon(flightPolyline.mid(runStart, i - runStart + 1));
            runStart = -1;
        }
        if (runStart >= 0)
            flightPath.addPolygon(flightPolyline.mid(runStart));
    }
    // Boxes around runs of the line near the map, grown past the keep-out's half width by a pixel: a
    // label meeting none of them cannot meet the keep-out, which is then neither tested nor waited for.
    QList<QRectF> keepOutBoxes;
    const bool keepOutBoxed = flightPolyline.size() >= 2;
    if (keepOutBoxed) {
        const double reach = 8.0 * s + 2.0;
        const QRectF nearMap = rect.adjusted(-reach, -reach, reach, reach);
        const double by = 2.0 * s + 1.0;
        constexpr int kSegmentsPerBox = 16;
        double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
        int inBox = 0;
        for (qsizetype i = 0; i + 1 < flightPolyline.size(); ++i) {
            const QPointF a = flightPolyline[i], b = flightPolyline[i + 1];
            if (!reaches(QRectF(a, b).normalized(), nearMap))
                continue;
            if (inBox == 0) {
                left = right = a.x();
                top = bottom = a.y();
            }
            left = std::min({left, a.x(), b.x()});
            right = std::max({right, a.x(), b.x()});
            top = std::min({top, a.y(), b.y()});
            bottom = std::max({bottom, a.y(), b.y()});
            if (++inBox == kSegmentsPerBox) {
                keepOutBoxes.append(QRectF(QPointF(left - by, top - by), QPointF(right + by, bottom + by)));
                inBox = 0;
            }
        }
        if (inBox > 0)
            keepOutBoxes.append(QRectF(QPointF(left - by, top - by), QPointF(right + by, bottom + by)));
    }

    // The keep-out is stroked on a worker while this thread prepares what the bands draw.
    QFuture<QPainterPath> keepOutStroke;
    if (!flightPath.isEmpty() && m_showFlightPath) {
        keepOutStroke = QtConcurrent::run(core::dataWorkPool(), [flightPath, s] {
            QPainterPathStroker stroker;
            stroker.setWidth(4.0 * s);
            stroker.setCapStyle(Qt::RoundCap);
            stroker.setJoinStyle(Qt::RoundJoin);
            return stroker.createStroke(flightPath);
        });
    }
    const QFontMetricsF fm(font(), painter.device());
    const double eastSpacing = std::max(fm.horizontalAdvance(QStringLiteral("000000 E")) * 1.2, 115.0 * s);
    const double northSpacing = std::max(fm.horizontalAdvance(QStringLiteral("000000 N")) * 0.62, 50.0 * s);
    const double margin = s;
    const double gap = 2.0 * s;
    QColor gridColour = pal.color(QPalette::Midlight);
    if (!gridColour.isValid())
        gridColour = QColor(120, 120, 120, 140);
    const QPen gridPen(gridColour, s);

    const double arrowW = std::max(1.0, std::round(26.0 * s));
    const double arrowH = std::max(1.0, std::round(36.0 * s));
    const QPointF arrowCentre(rect.right() - 0.75 * arrowW, rect.top() + 0.75 * arrowH);
    const double arrowRotation = std::atan2(-g.alongEasting, g.alongNorthing) * 180.0 / M_PI + 90.0;
    QPainterPath arrowKeepOut;
    if (drawNorthArrow) {
        QPainterPath box;
        box.addRect(QRectF(-arrowW / 2, -arrowH / 2, arrowW, arrowH).adjusted(-8 * s, -8 * s, 8 * s, 8 * s));
        QTransform t;
        t.translate(arrowCentre.x(), arrowCentre.y());
        t.rotate(arrowRotation);
        arrowKeepOut = t.map(box);
    }
    otherMapping.waitForFinished();
    QList<QPolygonF> otherPolys;
    QList<PolylineReach> otherBoxes;
    for (OtherRun& run : otherRuns) {
        otherPolys.append(std::move(run.polys));
        otherBoxes.append(std::move(run.boxes));
    }
    thinning.waitForFinished();
    for (qsizetype li = 0, line = 0; li < layerDraws.size(); ++li) {
        for (; line < layerLinesEnd[size_t(li)]; ++line) {
            layerDraws[li].polys.append(std::move(overlayLines[size_t(line)].pieces));
            layerDraws[li].boxes.append(std::move(overlayLines[size_t(line)].reach));
        }
    }
    // Strokes Qt draws go in strips from here, which the bands follow.
    const double stripOrigin = std::floor(rect.left());
    QList<QPolygonF> flightPolys;
    QList<PolylineReach> flightBoxes;
    appendPiecesInside(simplified(flightPolyline, kSimplifyTolerance), visibleArea, flightPolys, flightBoxes);
    QList<QPolygonF> rangePolys;
    QList<PolylineReach> rangeBoxes;
    if (m_showViewedRanges) {
        for (const QList<QPointF>& range : m_viewedRanges)
            appendPiecesInside(simplified(mappedFinite(range, w2w), kSimplifyTolerance), visibleArea, rangePolys,
                               rangeBoxes);
    }
    struct AnnotationDraw {
        QPointF point;
        QString label;
        double advance = 0.0;
        QRectF reach;  // what its cross and label can touch
    };
    QList<QPolygonF> annotationPolys;
    QList<AnnotationDraw> annotationDraws;
    const double arm = std::max(m_annotationSize * 0.85, 6.0) * s;
    const double annotationWidth = std::max(m_annotationSize * 0.14, 1.5) * s;
    const QFontMetricsF lfm(painter.font(), painter.device());
    // Read once here: each font query in a band takes the font database's lock, which the bands share.
    const double labelHeight = lfm.height();
    const double labelAscent = lfm.ascent();
    if (m_showAnnotations) {
        for (const QList<QPointF>& path : m_annotationPaths) {
            QPolygonF poly = mappedFinite(path, w2w);
            if (poly.size() >= 2)
                annotationPolys.append(std::move(poly));
        }
        LabelWidths::Measure widthOf(marks.widths, painter.font(), painter.device());
        for (qsizetype i = 0; i < m_annotationPoints.size(); ++i) {
            const QPointF p = w2w.map(m_annotationPoints.at(i));
            if (!finitePoint(p) || !rect.contains(p))
                continue;
            AnnotationDraw draw{p, {}, 0.0, {}};
            if (m_showAnnotationLabels && i < m_annotationLabels.size()) {
                draw.label = m_annotationLabels.at(i).trimmed();
                if (!draw.label.isEmpty())
                    draw.advance = widthOf(draw.label);
            }
            draw.reach = QRectF(p.x() - arm, p.y() - arm, 2.0 * arm, 2.0 * arm)
                             .adjusted(-annotationWidth, -annotationWidth, annotationWidth, annotationWidth);
            if (!draw.label.isEmpty()) {
                const QPointF baseline(p.x() - draw.advance / 2.0, p.y() + arm + 6.0 * s);
                draw.reach |= QRectF(baseline.x() - 4.0, baseline.y() - labelAscent, draw.advance + 8.0, labelHeight)
                                  .adjusted(-labelHeight, -labelHeight, labelHeight, labelHeight);
            }
            draw.reach.adjust(-2.0, -2.0, 2.0, 2.0);
            annotationDraws.append(draw);
        }
    }
    const QColor annotationColour = m_annotationColour.isValid() ? m_annotationColour : QColor(249, 115, 22);
    // Each cross is its two arms' outlines, stroked once here and filled where the crosses stand.
    QPainterPath crossArms[2];
    if (m_showAnnotations && !annotationDraws.isEmpty()) {
        QPainterPathStroker stroker;
        stroker.setWidth(annotationWidth);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        QPainterPath across;
        across.moveTo(-arm, 0.0);
        across.lineTo(arm, 0.0);
        QPainterPath down;
        down.moveTo(0.0, -arm);
        down.lineTo(0.0, arm);
        crossArms[0] = stroker.createStroke(across);
        crossArms[1] = stroker.createStroke(down);
    }
    // Read here: a path works out its bounds, and what filling it needs, on first use, unguarded.
    const QRectF crossBounds = crossArms[0].boundingRect() | crossArms[1].boundingRect();
    QColor rangeColour = pal.color(QPalette::Highlight).lighter(120);
    rangeColour.setAlpha(235);
    double cursorX = std::numeric_limits<double>::quiet_NaN();
    std::optional<QPointF> cursorPoint;
    if (drawCursor && !m_showMultipleLines) {
        if (std::isfinite(m_cursorStation) && std::abs(g.stationSlope) > 1e-12) {
            const double x =
                rect.left() + (g.stationSlope * m_cursorStation + g.stationIntercept - g.alongAtLeft) / mpp;
            if (std::isfinite(x) && x >= rect.left() - 1.0 && x <= rect.right() + 1.0)
                cursorX = std::clamp(x, rect.left(), rect.right());
        }
    } else if (drawCursor && m_cursorPointValid) {
        const QPointF p = w2w.map(QPointF(m_cursorEasting, m_cursorNorthing));
        if (rect.contains(p))
            cursorPoint = p;
    }

    std::optional<QPainterPath> flightKeepOut;
    auto keepOutNear = [&](const QRectF& box) -> const QPainterPath* {
        if (keepOutBoxed
            && std::none_of(keepOutBoxes.begin(), keepOutBoxes.end(), [&](const QRectF& b) { return b.intersects(box); }))
            return nullptr;
        if (!flightKeepOut)
            flightKeepOut = keepOutStroke.isValid() ? keepOutStroke.result() : QPainterPath();
        return flightKeepOut->isEmpty() ? nullptr : &*flightKeepOut;
    };

    QList<QPainterPath> occupied;
    occupied.reserve(32);
    QList<GridLabel> labels;
    GridLabelDiagnostics::Counters eastCount;
    GridLabelDiagnostics::Counters northCount;

    auto place = [&](const QString& text, const QPointF& a, const QPointF& b, double angle, bool eastRule,
                     GridLabelDiagnostics::Counters& count) {
        const QRectF textRect(-fm.boundingRect(text).width() / 2.0, -fm.height() / 2.0, fm.boundingRect(text).width(),
                              fm.height());
        const QRectF background = textRect.adjusted(-margin, -margin, margin, margin);
        QTransform rot;
        rot.rotate(angle);
        QPainterPath shapeBox;
        shapeBox.addRect(background);
        const QPainterPath shape = rot.map(shapeBox);
        const QRectF bounds = shape.boundingRect();
        const QRectF inner = rect.adjusted(bounds.width() / 2 + s, bounds.height() / 2 + s,
                                           -(bounds.width() / 2 + s), -(bounds.height() / 2 + s));
        const auto clipped = clipSegment(a, b, inner);
        if (!clipped) {
            ++count.noSpace;
            return false;
        }
        QPointF lower = clipped->first;
        QPointF upper = clipped->second;
        if (upper.y() > lower.y())
            std::swap(lower, upper);
        const QPointF start = eastRule ? lower : upper;
        const QPointF end = eastRule ? upper : lower;
        const double length = std::hypot(end.x() - start.x(), end.y() - start.y());
        const int n = std::max(1, int(std::ceil(length / s)));
        int lastReason = 0;
        QPainterPath grownBox;
        grownBox.addRect(background.adjusted(-gap, -gap, gap, gap));
        const QPainterPath grown = rot.map(grownBox);
        for (int i = 0; i <= n; ++i) {
            const QPointF anchor = start + (end - start) * (double(i) / n);
            const QPainterPath candidate = shape.translated(anchor);
            const QPainterPath* const keepOut = keepOutNear(bounds.translated(anchor));
            if (keepOut && candidate.intersects(*keepOut)) {
                lastReason = 1;
                continue;
            }
            if (!arrowKeepOut.isEmpty() && candidate.intersects(arrowKeepOut)) {
                lastReason = 2;
                continue;
            }
            bool hit = false;
            for (const QPainterPath& o : occupied) {
                if (candidate.intersects(o)) {
                    hit = true;
                    break;
                }
            }
            if (hit) {
                lastReason = 3;
                continue;
            }
            labels.append(GridLabel{text, anchor, angle, textRect, background});
            occupied.append(grown.translated(anchor));
            ++count.placed;
            if (diagnostics)
                diagnostics->labels.append(GridLabelDiagnostics::Entry{text, anchor, angle, candidate});
            qCDebug(lcLineContextLabels) << m_lineLabel << text << "placed" << anchor << "angle" << angle << "bounds"
                                         << candidate.boundingRect();
            return true;
        }
        if (lastReason == 1)
            ++count.flightPath;
        else if (lastReason == 2)
            ++count.northArrow;
        else
            ++count.occupied;
        return false;
    };

    QList<QLineF> gridLines;
    if (m_showGrid) {
        auto axis = [&](bool east) {
            const double step = east ? eastStep : northStep;
            const double spacing = east ? eastSpacing : northSpacing;
            GridLabelDiagnostics::Counters& count = east ? eastCount : northCount;
            const double first = east ? g.mapBounds.left() : g.mapBounds.top();
            const double last = east ? g.mapBounds.right() : g.mapBounds.bottom();
            double lastLabelX = -std::numeric_limits<double>::infinity();
            double v = std::floor(first / step) * step;
            for (int handled = 0; v <= last + step && handled < 200; ++handled, v += step) {
                const QPointF a = w2w.map(east ? QPointF(v, g.mapBounds.top()) : QPointF(g.mapBounds.left(), v));
                const QPointF b =
                    w2w.map(east ? QPointF(v, g.mapBounds.bottom()) : QPointF(g.mapBounds.right(), v));
                gridLines.append(QLineF(a, b));
                const auto clipped = clipSegment(a, b, rect);
                if (!clipped)
                    continue;
                ++count.considered;
                const double mid = (clipped->first.x() + clipped->second.x()) / 2.0;
                if (std::abs(mid - lastLabelX) < spacing) {
                    ++count.spacing;
                    continue;
                }
                const QString text = coordinateLabel(v, east ? QLatin1Char('E') : QLatin1Char('N'));
                if (text.isEmpty())
                    continue;
                if (place(text, clipped->first, clipped->second, labelAngle(clipped->first, clipped->second), east,
                          count))
                    lastLabelX = mid;
            }
        };
        axis(true);
        axis(false);
    }
    if (diagnostics) {
        diagnostics->east = eastCount;
        diagnostics->north = northCount;
    }
    if (lcLineContextLabels().isDebugEnabled()) {
        for (const auto& [letter, c] : {std::pair{"E", eastCount}, std::pair{"N", northCount}})
            qCDebug(lcLineContextLabels) << m_lineLabel << letter << "plot" << rect << "scale" << s << "fontHeight"
                                         << fm.height() << "considered" << c.considered << "placed" << c.placed
                                         << "spacing" << c.spacing << "noSpace" << c.noSpace << "flightPath"
                                         << c.flightPath << "northArrow" << c.northArrow << "occupied" << c.occupied
                                         << "eastStep" << eastStep << "northStep" << northStep;
    }

    // What each grid label can touch, turned: the text may run past its box by part of a line's height.
    QList<QRectF> labelReach;
    labelReach.reserve(labels.size());
    for (const GridLabel& label : labels) {
        const double by = fm.height();
        QTransform t;
        t.translate(label.anchor.x(), label.anchor.y());
        t.rotate(label.angle);
        labelReach.append(t.mapRect(label.backgroundRect.united(label.textRect).adjusted(-by, -by, by, by))
                              .adjusted(-2.0, -2.0, 2.0, 2.0));
    }

    // Axis-aligned antialiased fills are cut to the band: a band's edge through one can round its
    // coverage differently.
    auto fillCut = [&painter](QPainter& p, const QRectF& r, const QColor& colour, const QRect& band) {
        if (&p != &painter && p.transform().type() <= QTransform::TxTranslate) {
            const QPointF shift(p.transform().dx(), p.transform().dy());
            const QRectF cut = r.intersected(QRectF(band).translated(-shift));
            if (!cut.isEmpty())
                p.fillRect(cut, colour);
            return;
        }
        p.fillRect(r, colour);
    };
    auto drawLayers = [&](QPainter& p, const QRect& band) {
        const bool banded = &p != &painter;
        const QRectF bandArea(band);
        auto near = [&](const QRectF& r, double by) {
            return r.adjusted(-by, -by, by, by).intersects(bandArea);
        };
        fillCut(p, rect, pal.color(QPalette::Base), band);
        p.save();
        p.setClipRect(rect, Qt::IntersectClip);
        if (m_whiteBackground)
            fillCut(p, rect, Qt::white, band);
        if (!tileDraws.isEmpty()) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            for (const TileDraw& tile : tileDraws) {
                if (!near(tile.reach, 0.0))
                    continue;
                p.save();
                p.setTransform(tile.transform, true);
                p.setOpacity(m_tileOpacity);
                if (banded)
                    p.drawImage(tile.target, tile.image, QRectF(tile.image.rect()));
                else
                    p.drawPixmap(tile.target, tile.pixmap, QRectF(tile.pixmap.rect()));
                p.restore();
            }
            p.setOpacity(1.0);
            p.setRenderHint(QPainter::Antialiasing, true);
        }
        p.setPen(gridPen);
        for (const QLineF& line : gridLines)
            p.drawLine(line);
        const QColor labelBox(0, 0, 0, 64);
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const GridLabel& label = labels.at(i);
            if (!near(labelReach.at(i), 0.0))
                continue;
            if (sprites) {
                QTransform turn;
                turn.rotate(label.angle);
                drawSprite(marks.sprites, p, label.anchor,
                           {1, label.backgroundRect.width(), label.backgroundRect.height(), label.angle, 0.0,
                            labelBox.rgba()},
                           turn.mapRect(label.backgroundRect), [&](QPainter& q) {
                               q.rotate(label.angle);
                               q.fillRect(label.backgroundRect, labelBox);
                           });
            }
            p.save();
            p.translate(label.anchor);
            p.rotate(label.angle);
            if (!sprites)
                fillCut(p, label.backgroundRect, labelBox, band);
            p.setPen(pal.color(QPalette::Text));
            p.drawText(label.textRect, Qt::AlignCenter, label.text);
            p.restore();
        }
        // On raster pixels the thin lines draw themselves; elsewhere (a recording, a vector file, a
        // turned painter) Qt strokes them, in strips.
        const std::optional<maps::ThinTarget> thin = maps::thinTargetOf(p);
        auto stroke = [&](const QList<QPolygonF>& polys, const QList<PolylineReach>& boxes, const QPen& pen,
                          maps::ThinCap cap) {
            if (thin) {
                const double width = pen.isCosmetic() ? pen.widthF() : thin->deviceWidth(pen.widthF());
                maps::drawThinPolylines(*thin, {polys.constData(), size_t(polys.size())}, pen.color(), width, cap);
                return;
            }
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            drawPolylinesInStrips(p, polys, boxes, rect, penMargin, band, stripOrigin);
        };
        if (m_showFlightPath)
            stroke(otherPolys, otherBoxes, QPen(QColor(150, 170, 195, 180), 1.4 * s), maps::ThinCap::Square);
        for (const LayerDraw& layer : layerDraws) {
            QPen pen(layer.colour, kOverlayPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            pen.setCosmetic(true);
            stroke(layer.polys, layer.boxes, pen, maps::ThinCap::Round);
            p.setPen(Qt::NoPen);
            p.setBrush(layer.colour);
            for (const QPointF& point : layer.points) {
                if (near(QRectF(point, point), 5.0))
                    p.drawEllipse(point, 3.0, 3.0);
            }
        }
        p.setBrush(Qt::NoBrush);
        if (m_showFlightPath) {
            stroke(flightPolys, flightBoxes,
                   QPen(QColor(45, 140, 255), 2.0 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
                   maps::ThinCap::Round);
        }
        if (m_showViewedRanges) {
            stroke(rangePolys, rangeBoxes, QPen(rangeColour, 2.0 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
                   maps::ThinCap::Round);
        }
        if (m_showAnnotations) {
            if (thin) {
                maps::drawThinPolylines(*thin, {annotationPolys.constData(), size_t(annotationPolys.size())},
                                        annotationColour, thin->deviceWidth(annotationWidth), maps::ThinCap::Round);
            } else {
                p.setPen(QPen(annotationColour, annotationWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                for (const QPolygonF& poly : annotationPolys) {
                    if (near(poly.boundingRect(), annotationWidth + 2.0))
                        p.drawPolyline(poly);
                }
            }
            p.setPen(Qt::NoPen);
            p.setBrush(annotationColour);
            const QTransform unmoved = p.transform();
            // Bands draw at once and a path works out what filling it needs on first use, unguarded:
            // each band fills its own copy of the arms, drawn in place or into a kept image.
            QPainterPath arms[2];
            for (int k = 0; k < 2; ++k)
                arms[k].addPath(crossArms[k]);
            for (const AnnotationDraw& a : annotationDraws) {
                if (!near(a.reach, 0.0))
                    continue;
                if (sprites) {
                    drawSprite(marks.sprites, p, a.point, {2, arm, annotationWidth, 0.0, 0.0, annotationColour.rgba()},
                               crossBounds, [&](QPainter& q) {
                                   q.setPen(Qt::NoPen);
                                   q.setBrush(annotationColour);
                                   q.drawPath(arms[0]);
                                   q.drawPath(arms[1]);
                               });
                } else {
                    p.setTransform(QTransform::fromTranslate(a.point.x(), a.point.y()) * unmoved);
                    p.drawPath(arms[0]);
                    p.drawPath(arms[1]);
                    p.setTransform(unmoved);
                }
                if (a.label.isEmpty())
                    continue;
                const QPointF baseline(a.point.x() - a.advance / 2.0, a.point.y() + arm + 6.0 * s);
                const QRectF box(-4.0, -labelAscent, a.advance + 8.0, labelHeight);
                const QColor boxColour(0, 0, 0, 140);
                p.save();
                if (sprites) {
                    drawSprite(marks.sprites, p, baseline,
                               {5, box.width(), box.height(), box.top(), 0.0, boxColour.rgba()}, box,
                               [&](QPainter& q) { q.fillRect(box, boxColour); });
                } else {
                    fillCut(p, box.translated(baseline), boxColour, band);
                }
                p.setPen(Qt::white);
                p.drawText(baseline, a.label);
                p.restore();
            }
        }
        p.restore();
    };
    maps::paintThroughBands(painter, drawLayers, int(std::fmod(stripOrigin, double(kStripWidth))));

    // The holes are placed once and drawn here in one pass, under the map's clip: a few hundred
    // shapes cost less than handing bands to the workers again. The cursor goes over them.
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    paintDrillingOverlay(painter, m_drillingOverlay, [&w2w](const QPointF& point) { return w2w.map(point); }, rect, s);
    // Each mark is a dark line with a white one over it, square-capped: filled as the rectangles those
    // strokes cover, which the rasteriser draws far faster than a stroke.
    auto marker = [&painter](std::initializer_list<QLineF> lines) {
        for (const auto& [colour, width] : {std::pair{QColor(0, 0, 0, 180), 3.0}, std::pair{QColor(Qt::white), 1.0}}) {
            for (const QLineF& line : lines) {
                const double half = width / 2.0;
                painter.fillRect(QRectF(QPointF(std::min(line.x1(), line.x2()) - half, std::min(line.y1(), line.y2()) - half),
                                        QPointF(std::max(line.x1(), line.x2()) + half, std::max(line.y1(), line.y2()) + half)),
                                 colour);
            }
        }
    };
    if (std::isfinite(cursorX) && sprites) {
        // A translucent fill costs the rasteriser per row: the bar is blitted from kept pixels.
        const QPointF top(cursorX, rect.top());
        drawSprite(marks.sprites, painter, top, {4, rect.height(), 0.0, 0.0, 0.0, 0},
                   QRectF(-2.0, -2.0, 4.0, rect.height() + 4.0), [&](QPainter& q) {
                       q.fillRect(QRectF(-1.5, -1.5, 3.0, rect.height() + 3.0), QColor(0, 0, 0, 180));
                       q.fillRect(QRectF(-0.5, -0.5, 1.0, rect.height() + 1.0), Qt::white);
                   });
    } else if (std::isfinite(cursorX)) {
        marker({QLineF(QPointF(cursorX, rect.top()), QPointF(cursorX, rect.bottom()))});
    }
    if (cursorPoint) {
        const QPointF c = *cursorPoint;
        marker({QLineF(c - QPointF(5, 0), c + QPointF(5, 0)), QLineF(c - QPointF(0, 5), c + QPointF(0, 5))});
    }
    painter.restore();

    // The arrow and the attribution sit on top, drawn once: an antialiased turned image's edge would
    // round differently where a band's edge cuts it.
    if (drawNorthArrow && std::hypot(g.alongEasting, g.alongNorthing) > 1e-9 && sprites) {
        // Turned and smoothed once, then only copied while the map's size, turn and colours stay.
        const QRectF box(-arrowW / 2, -arrowH / 2, arrowW, arrowH);
        QTransform turn;
        turn.rotate(arrowRotation);
        const QColor colour = pal.color(QPalette::Text);
        const double dpr = devicePixelRatioF();
        painter.save();
        drawSprite(marks.sprites, painter, arrowCentre, {3, arrowW, arrowH, arrowRotation, dpr, colour.rgba()},
                   turn.mapRect(box), [&](QPainter& q) {
                       const QPixmap icon = northArrowIcon(QSize(int(arrowW), int(arrowH)), colour, dpr);
                       if (icon.isNull())
                           return;
                       q.setRenderHint(QPainter::SmoothPixmapTransform, true);
                       q.rotate(arrowRotation);
                       q.drawPixmap(box, icon, QRectF(icon.rect()));
                   });
        painter.restore();
    } else if (drawNorthArrow && std::hypot(g.alongEasting, g.alongNorthing) > 1e-9) {
        const QPixmap icon = northArrowIcon(QSize(int(arrowW), int(arrowH)), pal.color(QPalette::Text),
                                            devicePixelRatioF());
        if (!icon.isNull()) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.translate(arrowCentre);
            painter.rotate(arrowRotation);
            painter.drawPixmap(QRectF(-arrowW / 2, -arrowH / 2, arrowW, arrowH), icon, QRectF(icon.rect()));
            painter.restore();
        }
    }
    if (!m_tiles.isEmpty()) {
        const TileAttribution attribution{m_attributionText, m_attributionLink};
        const QRectF box = tileAttributionRect(attribution, rect, s);
        if (!box.isEmpty()) {
            painter.save();
            painter.setClipRect(box);
            painter.setFont(tileAttributionFont(attribution, s));
            painter.fillRect(box, QColor(0, 0, 0, 140));
            painter.setPen(Qt::white);
            painter.drawText(box.adjusted(2 * s, s, -2 * s, -s), Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap,
                             m_attributionText);
            painter.restore();
        }
    }
}

}  // namespace ui
