// Drawing of the line context map into any painter: the screen and report pages share it.
#include "maps/widgets/LineContextMapWidget.h"

#include "maps/DrillingOverlayPainter.h"
#include "maps/OverlayRenderer.h"

#include <QScopeGuard>
#include "maps/PainterBands.h"

#include <QFontMetricsF>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPathStroker>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

// Paints the line context map in layers onto a QPainter, with sizes multiplied by a scale s. A
// screen paint goes through an image held by the widget when the base colour is opaque, and
// straight to the widget otherwise; both routes end in paintMap. That method works out the
// geometry, places the grid labels and cuts the strokes once, then lets two band passes read those
// results, with the overlay layers drawn between them. Later layers cover earlier ones, so the
// order of the steps is part of the result. Long polylines are cut to the visible area first and
// to narrow strips second.
Q_LOGGING_CATEGORY(lcLineContextLabels, "tessaron.linecontext.labels", QtWarningMsg)

namespace ui {

namespace {

// Liang-Barsky clip of a-b against rect.
std::optional<std::pair<QPointF, QPointF>> clipSegment(const QPointF& a, const QPointF& b, const QRectF& rect)
{
    // A rect without positive width and height clips everything away. placeGrid relies on this: a
    // label larger than the map gives it an inverted rect, which then counts as having no space.
    if (!rect.isValid())
        return std::nullopt;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    // The visible part is a + t * (b - a) for t from t0 to t1, starting as the whole segment. For
    // (-10,5) to (10,5) in a rect from (0,0) to (5,10), the left side gives t0 = 10/20 = 0.5 and
    // the right side t1 = 15/20 = 0.75, so (0,5) to (5,5) is left.
    double t0 = 0.0;
    double t1 = 1.0;
    auto side = [&](double p, double q) {
        // A segment parallel to this side has no crossing to divide by; it is kept or dropped by
        // which side it lies on.
        if (std::abs(p) < 1e-12)
            return q >= 0.0;
        const double r = q / p;
        if (p < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        return true;
    };
    // t0 > t1 means the segment enters past one side only after it has left past another, as when
    // it passes outside a corner.
    if (!side(-dx, a.x() - rect.left()) || !side(dx, rect.right() - a.x()) || !side(-dy, a.y() - rect.top())
        || !side(dy, rect.bottom() - a.y()) || t0 > t1)
        return std::nullopt;
    return std::make_pair(QPointF(a.x() + t0 * dx, a.y() + t0 * dy), QPointF(a.x() + t1 * dx, a.y() + t1 * dy));
}

// Gives the segment's direction in degrees, folded into (-90, 90] so that text along it does not
// stand upside down. A segment pointing left has 180 degrees and becomes 0; one pointing straight
// up has -90 and becomes 90, the same as one pointing down.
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

// A dropped point leaves no gap: its neighbours end up next to each other and are joined by a
// straight segment.
QPolygonF mappedFinite(const QList<QPointF>& points, const QTransform& t)
{
    QPolygonF out;
    out.reserve(points.size());
    for (const QPointF& p : points) {
        if (!finitePoint(p))
            continue;
        // Finite input can still overflow in the transform, so the mapped point is tested as well.
        const QPointF m = t.map(p);
        if (finitePoint(m))
            out.append(m);
    }
    return out;
}

// Inclusive overlap: a straight horizontal or vertical polyline has an empty box. NaN reaches nothing.
bool reaches(const QRectF& box, const QRectF& area)
{
    // QRectF::intersects reports false for a box without width or height, so it cannot replace
    // these comparisons.
    return box.right() >= area.left() && box.left() <= area.right() && box.bottom() >= area.top()
           && box.top() <= area.bottom();
}

// The pieces of poly that lie in area, each segment cut at its border. Qt's rasteriser spends on the
// whole length of what it is given, and most of a long line lies off the map; area reaches far enough
// past the clip that the cut ends and their caps stay out of sight. A lone point inside is kept.
void appendPiecesInside(const QPolygonF& poly, const QRectF& area, QList<QPolygonF>& pieces)
{
    // A lone point passes through as a polyline of one, which StripPieces::add later sorts out as
    // a dot. An empty polyline yields nothing.
    if (poly.size() == 1) {
        if (area.contains(poly.front()))
            pieces.append(poly);
        return;
    }
    QPolygonF piece;
    auto flush = [&] {
        if (piece.size() >= 2)
            pieces.append(piece);
        piece.clear();
    };
    for (qsizetype i = 1; i < poly.size(); ++i) {
        const auto clipped = clipSegment(poly[i - 1], poly[i], area);
        if (!clipped) {
            // A segment wholly outside ends the piece; otherwise the next visible segment would be
            // joined to it across the gap.
            flush();
            continue;
        }
        // Only a piece's first segment adds its start. A piece stays open only while the last
        // vertex was inside, so the next start is already its end point.
        if (piece.isEmpty())
            piece.append(clipped->first);
        piece.append(clipped->second);
        // The piece now ends on the border while the line goes on outside, so a return must open a
        // new piece. With x of -50, 20 and 200 in an area from 0 to 100, one piece 0, 20, 100
        // results.
        if (!area.contains(poly[i]))
            flush();
    }
    flush();
}

// The antialiasing rasteriser keeps each pixel row's cells in a list it walks on every insert, so a
// stroke across the whole map costs the square of its width. Strokes are therefore drawn in narrow
// vertical strips under a clip: each pixel lies in exactly one strip and gets the same coverage from
// the same outline.
constexpr int kStripWidth = 64;

}  // namespace

// Named, not anonymous: LineContextMapWidget::MapStrokes holds it.
// Each strip's pieces: the parts of the polylines inside the strip grown by margin, each segment cut
// at its border. One pass over the segments hands each to the few strips its x range reaches.
class StripPieces {
public:
    // Strips start at the whole number at or below rect's left edge. For x from 10.5 to 210.5 the
    // count is ceil(200.5 / 64) = 4, with edges at 10, 74, 138 and 202; the first and last are
    // trimmed to rect. Even an empty rect gets one strip.
    StripPieces(const QRectF& rect, double margin) : m_rect(rect), m_margin(margin)
    {
        const int count = std::max(1, int(std::ceil((rect.right() - std::floor(rect.left())) / kStripWidth)));
        m_strips.resize(count);
        for (int k = 0; k < count; ++k) {
            Strip& strip = m_strips[size_t(k)];
            strip.clip = QRectF(std::floor(rect.left()) + k * kStripWidth, rect.top(), kStripWidth, rect.height())
                             .intersected(rect);
            // The area kept is larger than the area painted, so a line running just outside the
            // clip still lays its half pen width inside it. The margin must therefore exceed half
            // of the widest pen passed to draw.
            strip.area = strip.clip.adjusted(-margin, -margin, margin, margin);
        }
    }

    // Takes one polyline in the coordinates of rect and may be called repeatedly before drawing.
    void add(const QPolygonF& poly)
    {
        if (poly.size() == 1) {
            m_points.append(poly.front());
            return;
        }
        for (qsizetype i = 1; i < poly.size(); ++i) {
            const QPointF& a = poly[i - 1];
            const QPointF& b = poly[i];
            // Growing the x range by the margin finds the neighbours whose area the segment
            // touches. With origin 0 and margin 4, a segment from x 60 to 62 spans 56 to 66 and
            // goes to strips 0 and 1, since the area of strip 1 starts at 60.
            const double left = std::min(a.x(), b.x()) - m_margin;
            const double right = std::max(a.x(), b.x()) + m_margin;
            // Only the horizontal position is judged here; segments above or below are rejected by
            // the clip in addSegment.
            if (!(right >= m_rect.left() - m_margin) || !(left <= m_rect.right() + m_margin))
                continue;
            const double origin = std::floor(m_rect.left());
            const int first = std::max(0, int(std::floor((left - origin) / kStripWidth)));
            const int last = std::min(int(m_strips.size()) - 1, int(std::floor((right - origin) / kStripWidth)));
            for (int k = first; k <= last; ++k)
                addSegment(m_strips[size_t(k)], a, b);
        }
        // Closing every strip here keeps the next polyline from being attached to this one, even
        // if it starts where this one ended. It also matters for draw, which reads finished pieces
        // only.
        for (Strip& strip : m_strips)
            flush(strip);
    }

    // Draws the strips that meet band; a band's clip keeps the rest out.
    void draw(QPainter& painter, const QPen& pen, const QRect& band) const
    {
        // Changes no member, so the bands can share one object, each with its own painter.
        painter.save();
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF bandArea(band);
        for (const Strip& strip : m_strips) {
            if (strip.pieces.isEmpty() || !strip.clip.intersects(bandArea))
                continue;
            painter.save();
            // Intersecting keeps the band's own clip in force. The save and restore around each
            // strip are needed as well: without them the clips of two neighbouring strips would
            // intersect to nothing.
            painter.setClipRect(strip.clip, Qt::IntersectClip);
            for (const QPolygonF& piece : strip.pieces)
                painter.drawPolyline(piece);
            painter.restore();
        }
        // Lone points belong to no strip and are drawn under the caller's clip alone. The grown
        // area admits a dot whose centre is just outside but whose rim shows.
        const QRectF area = m_rect.adjusted(-m_margin, -m_margin, m_margin, m_margin);
        for (const QPointF& point : m_points) {
            if (area.contains(point))
                painter.drawPoint(point);
        }
        painter.restore();
    }

private:
    // clip is the part of the map the strip paints; area is the larger part from which it keeps
    // line pieces.
    struct Strip {
        QRectF clip;
        QRectF area;
        QPolygonF open;  // the piece being built
        QList<QPolygonF> pieces;
    };

    // Moves the open piece to the finished ones and starts afresh; fewer than two points make no
    // line and are dropped.
    static void flush(Strip& strip)
    {
        if (strip.open.size() >= 2)
            strip.pieces.append(strip.open);
        strip.open.clear();
    }

    static void addSegment(Strip& strip, const QPointF& a, const QPointF& b)
    {
        const auto clipped = clipSegment(a, b, strip.area);
        if (!clipped) {
            flush(strip);
            return;
        }
        // A piece goes on only from where the last segment ended inside the area.
        if (strip.open.isEmpty() || strip.open.back() != a) {
            // Segments that do not reach this strip are not reported to it, so its piece can still
            // be open after a gap. The mismatch between its end and the new start reveals that.
            // QPointF compares with a tolerance, so rounding in the clip does not split a
            // continuous line.
            flush(strip);
            strip.open.append(clipped->first);
        }
        strip.open.append(clipped->second);
        // The cut end lies on the border, not at b, so the next segment cannot continue from it.
        if (!strip.area.contains(b))
            flush(strip);
    }

    QRectF m_rect;
    double m_margin;
    // Ordered from left to right, with strip k starting 64 * k after the origin; add computes its
    // indices from this layout.
    std::vector<Strip> m_strips;
    QPolygonF m_points;
};

namespace {

// Does all the cutting before any band draws, so a band only picks from finished pieces.
StripPieces stripPiecesOf(const QList<QPolygonF>& polys, const QRectF& rect, double margin)
{
    StripPieces strips(rect, margin);
    for (const QPolygonF& poly : polys)
        strips.add(poly);
    return strips;
}

// Renders the icon with at least twice, and normally three times the screen's pixel density, which
// leaves detail for the smooth scaling and rotation later. A 26 by 36 icon at a ratio of 1 becomes
// 78 by 108 pixels. If the SVG cannot be loaded the pixmap is null and paintNorthArrow draws
// nothing.
QPixmap northArrowIcon(const QSize& requested, const QColor& colour, double dpr)
{
    const QSize size = requested.expandedTo(QSize(1, 1));
    const double f = std::max(3.0 * dpr, 2.0);
    QSvgRenderer renderer(QStringLiteral(":/app/icons/north-arrow-2.svg"));
    if (!renderer.isValid())
        return QPixmap();
    QImage image(std::max(1, int(std::ceil(size.width() * f))), std::max(1, int(std::ceil(size.height() * f))),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the tinting below depends on its alpha being zero
    // outside the drawing.
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is converted to a pixmap.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&p, QRectF(image.rect()));
        // SourceIn keeps the alpha already in the image and replaces its colour, so the fill tints
        // the arrow and leaves the surroundings transparent.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(f);
    return pixmap;
}

// Two passes, dark then white, square-capped, unscaled.
void drawCursorMarks(QPainter& painter, std::initializer_list<QLineF> lines)
{
    // The passes are the outer loop so that all dark lines lie under all white ones. The other way
    // round, the second arm of a cross would lay its dark edge over the first arm's white.
    for (const auto& [colour, width] : {std::pair{QColor(0, 0, 0, 180), 3.0}, std::pair{QColor(Qt::white), 1.0}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        for (const QLineF& line : lines)
            painter.drawLine(line);
    }
}

}  // namespace

// Rounds up to 1, 2, 5 or 10 times a power of ten. For 230 the power is 100 and the ratio 2.3,
// giving 500; for 0.7 they are 0.1 and 7, giving 1.
double LineContextMapWidget::niceStep(double x)
{
    // Zero, negative and non-finite input has no usable logarithm; falling back to 1 keeps the
    // grid step positive.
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
    m_paintingScreen = true;
    // While the flag is set, paintMap draws the overlay files through m_overlayImage. The guard
    // clears it on both ways out, so a later paint to another target is not taken for a screen
    // paint.
    const auto screenDone = qScopeGuard([this] { m_paintingScreen = false; });
    // The image is reused without being cleared, so a translucent base would let the previous
    // frame show through. In that case the map goes straight to the widget.
    if (rect.isEmpty() || palette().color(QPalette::Base).alpha() != 255) {
        paintMap(painter, rect, true, true, 1.0, nullptr);
        return;
    }
    const double dpr = devicePixelRatioF();
    // Rounding up covers the last partly used pixel: 333 units at a ratio of 1.25 are 416.25
    // pixels, so 417 are allocated.
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (m_frame.size() != pixels)
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set on every paint, because the ratio can change while the pixel size stays equal. It must
    // precede the painter, which then works in widget units.
    m_frame.setDevicePixelRatio(dpr);
    {
        // This painter's scope closes before the image is copied to the widget.
        QPainter frame(&m_frame);
        frame.setFont(painter.font());
        paintMap(frame, rect, true, true, 1.0, nullptr);
    }
    painter.drawImage(QPointF(0, 0), m_frame);
}

// Everything a paint places before it draws: the keep-outs, the grid and its labels.
struct LineContextMapWidget::GridPlacement {
    // In widget coordinates and not cut to the map; the clip in each band does that.
    QList<QLineF> lines;
    QList<GridLabel> labels;
};

// The annotations as the bands draw them, mapped once.
struct LineContextMapWidget::AnnotationMarks {
    struct Point {
        QPointF at;
        QString label;
        double advance = 0.0;
        QRectF reach;  // what its cross and label can touch
    };
    QColor colour;
    // The lengths from here on already include the scale or come from the painter's font, so
    // drawAnnotationMarks needs no scale of its own.
    double width = 0.0;
    double arm = 0.0;
    double labelGap = 0.0;
    double labelAscent = 0.0;
    double labelHeight = 0.0;
    QList<QPolygonF> paths;
    QList<Point> points;
};

// Maps the other lines to widget coordinates run by run and returns their visible pieces. Run c
// covers the vertices from c * kOtherLineChunk to the start of the next run inclusive, so
// neighbours share a vertex. With runs of 4 and 10 vertices they are 0-4, 4-8 and 8-9. The bounds
// must be built with the same run length.
QList<QPolygonF> LineContextMapWidget::otherLinePieces(const QTransform& w2w, const QRectF& area) const
{
    QList<QPolygonF> pieces;
    // A line without an entry in the bounds list is not drawn, and neither list is read past its
    // end.
    const qsizetype count = std::min(m_otherLines.size(), m_otherLineBounds.size());
    QPolygonF poly;
    auto flush = [&] {
        if (!poly.isEmpty())
            appendPiecesInside(poly, area, pieces);
        poly.clear();
    };
    for (qsizetype i = 0; i < count; ++i) {
        const QList<QPointF>& path = m_otherLines.at(i).path;
        const QList<QRectF>& chunks = m_otherLineBounds.at(i);
        // Most of most other lines lies off the map: each run's bounds say so without mapping its vertices.
        bool joined = false;
        for (qsizetype c = 0; c < chunks.size(); ++c) {
            // mapRect returns the upright box around a rotated rectangle, so the test may keep a
            // run that misses the map but does not lose one whose bounds reach it.
            if (!reaches(w2w.mapRect(chunks[c]), area)) {
                // A skipped run breaks the line; without the flush its two sides would be joined
                // by a false straight segment.
                flush();
                joined = false;
                continue;
            }
            const qsizetype start = c * kOtherLineChunk;
            const qsizetype end = std::min(start + kOtherLineChunk, path.size() - 1);
            // When the previous run was kept, its last vertex is this run's first and has already
            // been added.
            for (qsizetype k = joined ? start + 1 : start; k <= end; ++k) {
                const QPointF& p = path.at(k);
                if (!finitePoint(p))
                    continue;
                const QPointF m = w2w.map(p);
                if (finitePoint(m))
                    poly.append(m);
            }
            joined = true;
        }
        flush();
    }
    return pieces;
}

// Everything the bands stroke, cut into strips once.
struct LineContextMapWidget::MapStrokes {
    // A layer that is switched off stays an empty optional, since StripPieces has no default
    // state; the band passes test for this before drawing.
    std::optional<StripPieces> otherLines;
    std::optional<StripPieces> flight;
    std::optional<StripPieces> ranges;
    QColor rangeColour;
    AnnotationMarks annotations;
};

LineContextMapWidget::MapStrokes LineContextMapWidget::mapStrokes(const QPainter& painter, const Geometry& g,
                                                                  const QRectF& rect, double s,
                                                                  const QPolygonF& flightLine) const
{
    const QPalette pal = palette();
    const QTransform& w2w = g.worldToWidget;
    MapStrokes strokes;
    // The widest pen drawn from the strips is 2 * s, so half of it is s and the margin is four
    // times that. For s = 3 it is 12 against 3; below s = 1 it stays at 4.
    const double penMargin = 4.0 * std::max(s, 1.0);
    const QRectF visibleArea = rect.adjusted(-penMargin, -penMargin, penMargin, penMargin);
    // Both cuts use the same margin, so each strip's area lies inside visibleArea and the first
    // cut removes nothing that a strip needs.
    if (m_showFlightPath)
        strokes.otherLines.emplace(stripPiecesOf(otherLinePieces(w2w, visibleArea), rect, penMargin));
    // The overlay files are drawn between the bands, by the overlay renderer.
    if (m_showFlightPath) {
        QList<QPolygonF> pieces;
        // The flight line comes from flightPolyline already in widget coordinates; the viewed
        // ranges below still need mapping.
        appendPiecesInside(flightLine, visibleArea, pieces);
        strokes.flight.emplace(stripPiecesOf(pieces, rect, penMargin));
    }
    strokes.rangeColour = pal.color(QPalette::Highlight).lighter(120);
    strokes.rangeColour.setAlpha(235);
    if (m_showViewedRanges) {
        QList<QPolygonF> pieces;
        for (const QList<QPointF>& range : m_viewedRanges)
            appendPiecesInside(mappedFinite(range, w2w), visibleArea, pieces);
        strokes.ranges.emplace(stripPiecesOf(pieces, rect, penMargin));
    }
    // Default marks hold no paths and no points, so drawing them does nothing.
    strokes.annotations = m_showAnnotations ? annotationMarks(painter, w2w, rect, s) : AnnotationMarks{};
    return strokes;
}

// rect is in the painter's coordinates, and s scales pens, spacings and label gaps but not the
// cursor. An unusable scale paints nothing; without direction, samples or valid geometry, only the
// base and a message appear. drawNorthArrow also reserves the arrow's place among the grid labels.
void LineContextMapWidget::paintMap(QPainter& painter, const QRectF& rect, bool drawNorthArrow, bool drawCursor,
                                    double s, GridLabelDiagnostics* diagnostics) const
{
    // Reset ahead of every early return, so the caller does not read the counts of an earlier
    // paint.
    if (diagnostics)
        *diagnostics = GridLabelDiagnostics{};
    if (!std::isfinite(s) || !(s > 0.0)) {
        qCWarning(lcLineContextLabels) << "Invalid map rendering scale:" << s;
        return;
    }
    painter.setFont(font());
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPalette pal = palette();
    painter.fillRect(rect, pal.color(QPalette::Base));
    if (!rect.isValid())
        return;
    auto drawMessage = [&](const QString& text) {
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
    const QTransform& w2w = g.worldToWidget;

    // The background and the tiles are drawn here: pixmaps belong to this thread.
    painter.save();
    painter.setClipRect(rect);
    if (m_whiteBackground)
        painter.fillRect(rect, Qt::white);
    drawTiles(painter, g);
    painter.restore();

    // Used twice: as a region the grid labels avoid and as the stroke drawn in the second band
    // pass.
    const QPolygonF flightLine = flightPolyline(g, rect);
    const double arrowW = std::max(1.0, std::round(26.0 * s));
    const double arrowH = std::max(1.0, std::round(36.0 * s));
    // At three quarters of its size from the edges, the unrotated arrow keeps a quarter of its
    // size clear: 26 wide puts the centre 19.5 from the right and leaves 6.5.
    const QPointF arrowCentre(rect.right() - 0.75 * arrowW, rect.top() + 0.75 * arrowH);
    // Along the line is to the right on this map. A line heading east gives -90 + 90 = 0 and the
    // icon stays upright; one heading north gives 0 + 90 = 90, so the icon turns clockwise and
    // points right.
    const double arrowRotation = std::atan2(-g.alongEasting, g.alongNorthing) * 180.0 / M_PI + 90.0;
    // Labels depend on the ones placed before them, so they are settled once for the whole map.
    // Placing them per band could give neighbouring bands different results.
    const GridPlacement grid = placeGrid(painter, g, rect, s, flightLine, drawNorthArrow,
                                         QRectF(arrowCentre.x() - arrowW / 2, arrowCentre.y() - arrowH / 2, arrowW, arrowH),
                                         arrowRotation, diagnostics);
    QColor gridColour = pal.color(QPalette::Midlight);
    if (!gridColour.isValid())
        gridColour = QColor(120, 120, 120, 140);

    const MapStrokes strokes = mapStrokes(painter, g, rect, s, flightLine);

    // A font shared between threads has its engines looked up again, under the font database's lock,
    // whenever another thread used it last; one set explicitly is copied into each band's painter.
    QFont own = font();
    // The value stays as it was; the call matters only because it marks the property as set.
    own.setKerning(own.kerning());
    painter.setFont(own);
    // Tells where the strip edges fall in a raster of 64 counted from zero. A left edge of 70.5
    // gives 70 mod 64 = 6, and the edges at 70, 134 and 198 all leave 6.
    const int columnPhase = int(std::fmod(std::floor(rect.left()), double(kStripWidth)));
    // The callback runs per band and must only read what was prepared above. Intersecting the clip
    // keeps the limits that the band's painter already has.
    const auto inBands = [&](const std::function<void(QPainter&, const QRect&)>& draw) {
        maps::paintThroughBands(painter, [&](QPainter& p, const QRect& band) {
            p.setClipRect(rect, Qt::IntersectClip);
            draw(p, band);
        }, columnPhase);
    };
    inBands([&](QPainter& p, const QRect& band) {
        p.setPen(QPen(gridColour, s));
        for (const QLineF& line : grid.lines)
            p.drawLine(line);
        for (const GridLabel& label : grid.labels) {
            p.save();
            // Moving first and rotating second turns the label about its anchor; placeGrid
            // measured both rectangles around that origin.
            p.translate(label.anchor);
            p.rotate(label.angle);
            p.fillRect(label.backgroundRect, QColor(0, 0, 0, 64));
            p.setPen(pal.color(QPalette::Text));
            p.drawText(label.textRect, Qt::AlignCenter, label.text);
            p.restore();
        }
        if (strokes.otherLines)
            strokes.otherLines->draw(p, QPen(QColor(150, 170, 195, 180), 1.4 * s), band);
    });

    // The overlay files lie under the line's own layers: the active line, the viewed ranges and
    // the annotations stay visible over a file that follows the same paths.
    if (!m_overlayLayers.isEmpty()) {
        painter.save();
        painter.setClipRect(rect);
        // Only a screen paint uses m_overlayImage; other targets draw the layers directly at their
        // own scale.
        if (m_paintingScreen)
            m_overlayImage->paint(painter, w2w, rect);
        else
            maps::drawOverlayLayers(painter, overlayLayers(), w2w, rect, s);
        painter.restore();
    }

    inBands([&](QPainter& p, const QRect& band) {
        if (strokes.flight)
            strokes.flight->draw(p, QPen(QColor(45, 140, 255), 2.0 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin), band);
        if (strokes.ranges)
            strokes.ranges->draw(p, QPen(strokes.rangeColour, 2.0 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin), band);
        drawAnnotationMarks(p, strokes.annotations, band);
    });

    painter.save();
    painter.setClipRect(rect);
    paintDrillingOverlay(painter, m_drillingOverlay, [&w2w](const QPointF& point) { return w2w.map(point); }, rect, s);

    if (drawCursor)
        paintCursor(painter, g, rect);
    painter.restore();

    // Without a direction along the line the rotation above has no meaning, so no arrow is drawn.
    if (drawNorthArrow && std::hypot(g.alongEasting, g.alongNorthing) > 1e-9)
        paintNorthArrow(painter, arrowCentre, arrowW, arrowH, arrowRotation);
    // Drawn last, so that no other layer covers the attribution.
    paintAttribution(painter, rect, s);
}

// The cursor: a line across the map at its station, or a cross at its point.
void LineContextMapWidget::paintCursor(QPainter& painter, const Geometry& g, const QRectF& rect) const
{
    const QTransform& w2w = g.worldToWidget;
    if (!m_showMultipleLines) {
        // With a slope of almost zero, every station would land on the same spot, so there is no
        // position to show.
        if (std::isfinite(m_cursorStation) && std::abs(g.stationSlope) > 1e-12) {
            // The linear fit turns the station into metres along the line, then into widget units.
            // With slope 2, intercept 100 and station 50 that is 200 m; for a left edge at 150 m
            // and 0.5 m per unit, the cursor stands 100 units from the left.
            const double x =
                rect.left() + (g.stationSlope * m_cursorStation + g.stationIntercept - g.alongAtLeft) / g.metresPerPixel;
            // One unit of tolerance, followed by the clamp, keeps a cursor on the first or last
            // station visible on the border when rounding puts it slightly outside.
            if (std::isfinite(x) && x >= rect.left() - 1.0 && x <= rect.right() + 1.0) {
                const double cx = std::clamp(x, rect.left(), rect.right());
                drawCursorMarks(painter, {QLineF(QPointF(cx, rect.top()), QPointF(cx, rect.bottom()))});
            }
        }
    } else if (m_cursorPointValid) {
        const QPointF c = w2w.map(QPointF(m_cursorEasting, m_cursorNorthing));
        if (rect.contains(c))
            drawCursorMarks(painter, {QLineF(c - QPointF(5, 0), c + QPointF(5, 0)),
                                      QLineF(c - QPointF(0, 5), c + QPointF(0, 5))});
    }
}

void LineContextMapWidget::paintNorthArrow(QPainter& painter, const QPointF& arrowCentre, double arrowW,
                                           double arrowH, double arrowRotation) const
{
    const QPalette pal = palette();
    const QPixmap icon = northArrowIcon(QSize(int(arrowW), int(arrowH)), pal.color(QPalette::Text),
                                        devicePixelRatioF());
    if (!icon.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.translate(arrowCentre);
        painter.rotate(arrowRotation);
        // The centre and rotation are the ones placeGrid received for its keep-out box; change
        // them together or labels may run under the arrow. The source rectangle counts the
        // pixmap's own pixels, not widget units.
        painter.drawPixmap(QRectF(-arrowW / 2, -arrowH / 2, arrowW, arrowH), icon, QRectF(icon.rect()));
        painter.restore();
    }
}

// The tiles' attribution, in the map's lower right corner.
void LineContextMapWidget::paintAttribution(QPainter& painter, const QRectF& rect, double s) const
{
    if (m_tiles.isEmpty())
        return;
    const TileAttribution attribution{m_attributionText, m_attributionLink};
    // Box and font derive from the same attribution and scale, so the two calls belong together.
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

void LineContextMapWidget::drawTiles(QPainter& painter, const Geometry& g) const
{
    // The negated comparison also stops on a NaN opacity.
    if (m_tiles.isEmpty() || !(m_tileOpacity > 0.0))
        return;
    painter.save();
    // Smoothed tile edges would be partly transparent and leave visible lines where tiles meet.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setOpacity(m_tileOpacity);
    // Each tile's transform is built on this saved one, so the painter's own offset is kept and
    // tiles do not accumulate.
    const QTransform base = painter.transform();
    for (const MapTile& tile : m_tiles) {
        if (tile.image.isNull())
            continue;
        const double w = tile.image.width();
        const double h = tile.image.height();
        if (!(w > 0.0) || !(h > 0.0))
            continue;
        const QPointF p0 = g.worldToWidget.map(tile.topLeft);
        const QPointF p1 = g.worldToWidget.map(tile.topRight);
        const QPointF p2 = g.worldToWidget.map(tile.bottomLeft);
        // Three corners define the mapping from tile pixels to the widget, so rotated tiles work
        // too. For a tile 256 pixels wide with corners at x 10 and 138, the factor is 128 / 256 =
        // 0.5, and pixel 256 lands on 10 + 128 = 138.
        const QTransform t((p1.x() - p0.x()) / w, (p1.y() - p0.y()) / w, (p2.x() - p0.x()) / h,
                           (p2.y() - p0.y()) / h, p0.x(), p0.y());
        painter.setTransform(t * base);
        // Half a pixel of overlap hides the seams between tiles.
        painter.drawPixmap(QRectF(-0.5, -0.5, w + 1.0, h + 1.0), tile.image, QRectF(tile.image.rect()));
    }
    painter.restore();
}

QPolygonF LineContextMapWidget::flightPolyline(const Geometry& g, const QRectF& rect) const
{
    QList<Projected> sorted = g.projected;
    // Sorts a copy by station, so the vertices are joined in order along the line whatever order
    // the geometry holds them in.
    std::sort(sorted.begin(), sorted.end(),
              [](const Projected& a, const Projected& b) { return a.station < b.station; });
    QPolygonF line;
    line.reserve(sorted.size());
    for (const Projected& p : sorted) {
        // The cross offset is subtracted because widget y grows downwards; an offset equal to
        // crossAtCentre lies at mid height.
        const QPointF px(rect.left() + (p.along - g.alongAtLeft) / g.metresPerPixel,
                         rect.center().y() - (p.cross - g.crossAtCentre) / g.metresPerPixel);
        if (finitePoint(px))
            line.append(px);
    }
    return line;
}

// Adds every grid line and tries to give each visible one a single label clear of the flight line,
// the north arrow and earlier labels. East lines are handled first and so have first choice of
// space.
LineContextMapWidget::GridPlacement LineContextMapWidget::placeGrid(
    QPainter& painter, const Geometry& g, const QRectF& rect, double s, const QPolygonF& flightLine,
    bool drawNorthArrow, const QRectF& arrowBox, double arrowRotation, GridLabelDiagnostics* diagnostics) const
{
    GridPlacement out;
    const double mpp = g.metresPerPixel;
    // A distance on the map turned into metres: for a height of 400, s = 1 and 5 m per unit,
    // min(100, 110) * 5 = 500 m. With bounds 5000 m wide, niceStep keeps 500 and the doubled step
    // is 1000 m, or 200 units.
    const double minSpacing = std::min(rect.height() * 0.25, 110.0 * s) * mpp;
    const double eastStep = 2.0 * niceStep(std::max(g.mapBounds.width() / 198.0, minSpacing));
    const double northStep = 2.0 * niceStep(std::max(g.mapBounds.height() / 198.0, minSpacing));
    // Measured for the painter's device, so a page and the screen each get widths at their own
    // resolution.
    const QFontMetricsF fm(font(), painter.device());
    const double eastSpacing = std::max(fm.horizontalAdvance(QStringLiteral("000000 E")) * 1.2, 115.0 * s);
    const double northSpacing = std::max(fm.horizontalAdvance(QStringLiteral("000000 N")) * 0.62, 50.0 * s);
    const double margin = s;
    const double gap = 2.0 * s;

    QPainterPath arrowKeepOut;
    if (drawNorthArrow) {
        const QPointF centre = arrowBox.center();
        QPainterPath box;
        box.addRect(QRectF(-arrowBox.width() / 2, -arrowBox.height() / 2, arrowBox.width(), arrowBox.height())
                        .adjusted(-8 * s, -8 * s, 8 * s, 8 * s));
        QTransform t;
        t.translate(centre.x(), centre.y());
        t.rotate(arrowRotation);
        arrowKeepOut = t.map(box);
    }
    QPainterPath flightKeepOut;
    if (!flightLine.isEmpty() && m_showFlightPath) {
        // Within a quarter pixel of the line: the stroke keeps the same place at a fraction of a
        // long line's vertices, which every label candidate is tested against.
        QPolygonF kept;
        maps::simplifyPixelPolyline(flightLine, kept);
        QPainterPath path;
        path.addPolygon(kept);
        QPainterPathStroker stroker;
        // Twice the width of the drawn stroke, which leaves about s of clear space on each side.
        stroker.setWidth(4.0 * s);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        flightKeepOut = stroker.createStroke(path);
    }

    // The outlines of the labels placed so far, shared by both axes so that north labels also
    // avoid east ones.
    QList<QPainterPath> occupied;
    occupied.reserve(32);
    GridLabelDiagnostics::Counters eastCount;
    GridLabelDiagnostics::Counters northCount;

    // Slides the label along the line and keeps the first free spot. On success it records the
    // label and returns true; on failure exactly one reason is counted.
    auto place = [&](const QString& text, const QPointF& a, const QPointF& b, double angle, bool eastRule,
                     GridLabelDiagnostics::Counters& count) {
        const double textWidth = fm.boundingRect(text).width();
        const QRectF textRect(-textWidth / 2.0, -fm.height() / 2.0, textWidth, fm.height());
        const QRectF background = textRect.adjusted(-margin, -margin, margin, margin);
        QTransform rot;
        rot.rotate(angle);
        QPainterPath shapeBox;
        shapeBox.addRect(background);
        const QPainterPath shape = rot.map(shapeBox);
        const QRectF bounds = shape.boundingRect();
        // An anchor inside this rectangle keeps the whole rotated label on the map. Bounds of 60
        // by 20 with s = 1 give an inset of 31 at the sides and 11 at top and bottom.
        const QRectF inner = rect.adjusted(bounds.width() / 2 + s, bounds.height() / 2 + s,
                                           -(bounds.width() / 2 + s), -(bounds.height() / 2 + s));
        const auto clipped = clipSegment(a, b, inner);
        if (!clipped) {
            ++count.noSpace;
            return false;
        }
        QPointF lower = clipped->first;
        QPointF upper = clipped->second;
        // Widget y grows downwards, so the lower end has the larger y. East labels then search
        // from the bottom up and north labels from the top down.
        if (upper.y() > lower.y())
            std::swap(lower, upper);
        const QPointF start = eastRule ? lower : upper;
        const QPointF end = eastRule ? upper : lower;
        const double length = std::hypot(end.x() - start.x(), end.y() - start.y());
        // Steps are at most s long: a length of 37.2 with s = 1 gives 38 steps and 39 anchors. The
        // minimum of 1 avoids a division by zero when the clipped line is a single point.
        const int n = std::max(1, int(std::ceil(length / s)));
        QPainterPath grownBox;
        grownBox.addRect(background.adjusted(-gap, -gap, gap, gap));
        const QPainterPath grown = rot.map(grownBox);
        // Each failed anchor overwrites this, so the counter shows what blocked the last anchor
        // tried, not the most frequent obstacle.
        int lastReason = 0;
        for (int i = 0; i <= n; ++i) {
            const QPointF anchor = start + (end - start) * (double(i) / n);
            const QPainterPath candidate = shape.translated(anchor);
            if (!flightKeepOut.isEmpty() && candidate.intersects(flightKeepOut)) {
                lastReason = 1;
                continue;
            }
            if (!arrowKeepOut.isEmpty() && candidate.intersects(arrowKeepOut)) {
                lastReason = 2;
                continue;
            }
            if (std::any_of(occupied.cbegin(), occupied.cend(),
                            [&](const QPainterPath& o) { return candidate.intersects(o); })) {
                lastReason = 3;
                continue;
            }
            out.labels.append(GridLabel{text, anchor, angle, textRect, background});
            // Only the stored outline carries the gap; a later candidate is tested without it, so
            // two labels end up one gap apart, not two.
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

    auto axis = [&](bool east) {
        const double step = east ? eastStep : northStep;
        const double spacing = east ? eastSpacing : northSpacing;
        GridLabelDiagnostics::Counters& count = east ? eastCount : northCount;
        const double first = east ? g.mapBounds.left() : g.mapBounds.top();
        const double last = east ? g.mapBounds.right() : g.mapBounds.bottom();
        // Infinity lets the first label pass the spacing test. The value moves on only when a
        // label is placed, so a failed one does not block its neighbour.
        double lastLabelX = -std::numeric_limits<double>::infinity();
        // Starts on a multiple of the step, at or before the bounds: 1230 with a step of 200
        // starts at floor(6.15) * 200 = 1200. The labels therefore show round coordinates.
        double v = std::floor(first / step) * step;
        // A step is at least 2/198 of the extent, so about a hundred lines are expected; the limit
        // of 200 bounds the loop in any case.
        for (int handled = 0; v <= last + step && handled < 200; ++handled, v += step) {
            const QPointF a = g.worldToWidget.map(east ? QPointF(v, g.mapBounds.top()) : QPointF(g.mapBounds.left(), v));
            const QPointF b =
                g.worldToWidget.map(east ? QPointF(v, g.mapBounds.bottom()) : QPointF(g.mapBounds.right(), v));
            // Stored before the label checks, so a line whose label finds no place is still drawn.
            out.lines.append(QLineF(a, b));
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
            if (place(text, clipped->first, clipped->second, labelAngle(clipped->first, clipped->second), east, count))
                lastLabelX = mid;
        }
    };
    if (m_showGrid) {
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
    return out;
}

LineContextMapWidget::AnnotationMarks LineContextMapWidget::annotationMarks(const QPainter& painter,
                                                                          const QTransform& w2w, const QRectF& rect,
                                                                          double s) const
{
    AnnotationMarks marks;
    marks.colour = m_annotationColour.isValid() ? m_annotationColour : QColor(249, 115, 22);
    // The minimums apply before scaling. A size of 20 gives a width of 2.8 and an arm of 17; a
    // size of 5 falls back to 1.5 and 6.
    marks.width = std::max(m_annotationSize * 0.14, 1.5) * s;
    marks.arm = std::max(m_annotationSize * 0.85, 6.0) * s;
    marks.labelGap = 6.0 * s;
    for (const QList<QPointF>& path : m_annotationPaths) {
        QPolygonF poly = mappedFinite(path, w2w);
        // A path left with fewer than two finite points is dropped.
        if (poly.size() >= 2)
            marks.paths.append(std::move(poly));
    }
    const QFontMetricsF fm(painter.font(), painter.device());
    marks.labelAscent = fm.ascent();
    marks.labelHeight = fm.height();
    for (qsizetype i = 0; i < m_annotationPoints.size(); ++i) {
        const QPointF p = w2w.map(m_annotationPoints.at(i));
        // Skipped points do not shift the labels, because i still counts the original list.
        if (!finitePoint(p) || !rect.contains(p))
            continue;
        AnnotationMarks::Point point{p, {}, 0.0, {}};
        // There may be fewer labels than points, and a label of blanks only counts as none; either
        // way just the cross is drawn.
        if (m_showAnnotationLabels && i < m_annotationLabels.size()) {
            point.label = m_annotationLabels.at(i).trimmed();
            if (!point.label.isEmpty())
                point.advance = fm.horizontalAdvance(point.label);
        }
        // The reach must cover all that drawAnnotationMarks paints for this point. If it were too
        // small, a band would skip the point and the mark would break off at the band's edge.
        const double reach = marks.arm + marks.width;
        point.reach = QRectF(p.x() - reach, p.y() - reach, 2.0 * reach, 2.0 * reach);
        // Repeats the padding of 4 and 8 used for the label's background, then grows by a text
        // height because glyphs can extend past their advance.
        if (!point.label.isEmpty())
            point.reach |= QRectF(p.x() - point.advance / 2.0 - 4.0, p.y() + marks.arm + marks.labelGap - marks.labelAscent,
                                  point.advance + 8.0, marks.labelHeight)
                               .adjusted(-marks.labelHeight, -marks.labelHeight, marks.labelHeight, marks.labelHeight);
        point.reach.adjust(-2.0, -2.0, 2.0, 2.0);
        marks.points.append(point);
    }
    return marks;
}

void LineContextMapWidget::drawAnnotationMarks(QPainter& painter, const AnnotationMarks& marks, const QRect& band)
{
    const QRectF bandArea(band);
    painter.save();
    const QPen pen(marks.colour, marks.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    for (const QPolygonF& poly : marks.paths) {
        // Growing the box by the pen width covers the stroke and gives a straight horizontal or
        // vertical path a box with area, without which intersects would be false.
        if (poly.boundingRect().adjusted(-marks.width, -marks.width, marks.width, marks.width).intersects(bandArea))
            painter.drawPolyline(poly);
    }
    for (const AnnotationMarks::Point& point : marks.points) {
        if (!point.reach.intersects(bandArea))
            continue;
        const QPointF& p = point.at;
        // Set again for each point, because the label of the one before leaves a white pen.
        painter.setPen(pen);
        painter.drawLine(QPointF(p.x() - marks.arm, p.y()), QPointF(p.x() + marks.arm, p.y()));
        painter.drawLine(QPointF(p.x(), p.y() - marks.arm), QPointF(p.x(), p.y() + marks.arm));
        if (point.label.isEmpty())
            continue;
        // drawText takes the baseline's left end, so half the advance centres the text under the
        // cross, and the background starts one ascent higher.
        const QPointF baseline(p.x() - point.advance / 2.0, p.y() + marks.arm + marks.labelGap);
        painter.fillRect(QRectF(baseline.x() - 4.0, baseline.y() - marks.labelAscent, point.advance + 8.0,
                                marks.labelHeight),
                         QColor(0, 0, 0, 140));
        painter.setPen(Qt::white);
        painter.drawText(baseline, point.label);
    }
    painter.restore();
}

}  // namespace ui
