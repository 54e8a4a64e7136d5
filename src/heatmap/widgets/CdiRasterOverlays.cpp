// The coordinate grid with its value labels, the digitised nodes and polylines, and the
// preview of a node drag.

#include "heatmap/widgets/CdiRasterWidget.h"

#include "heatmap/GridSteps.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include "heatmap/widgets/FinitePoint.h"

namespace heatmap {

namespace {


// Accepts label boxes that keep 2 pixels clear of every box accepted before (and of the caption).
class GridLabelPlacer {
public:
    // A null rectangle means no caption room is kept, because offer() tests the reserve only while
    // it is valid.
    explicit GridLabelPlacer(const QRect& captionReserve) : m_reserve(captionReserve) {}

    // Labels are taken first come, first served: an accepted box is never moved or dropped, so the
    // order of the calls decides which label wins a crowded spot. A refused label leaves the
    // placer unchanged.
    bool offer(const QRect& box, const QString& text, bool checkCaption)
    {
        if (!box.isValid() || box.width() < 1 || box.height() < 1)
            return false;
        if (checkCaption && m_reserve.isValid() && box.intersects(m_reserve))
            return false;
        // Both boxes grow by 2 pixels, so the margins add up. QRect edges are inclusive: after an
        // accepted box whose last column is 100, a box beside it must start at column 105 or
        // later.
        const QRect grown = box.adjusted(-2, -2, 2, 2);
        for (const Label& accepted : std::as_const(m_labels)) {
            if (grown.intersects(accepted.box.adjusted(-2, -2, 2, 2)))
                return false;
        }
        m_labels.append({box, text});
        return true;
    }

    // The box is the padded background, not the bare text; it serves both for cutting the grid
    // lines and for painting the label.
    struct Label {
        QRect box;
        QString text;
    };
    const QList<Label>& labels() const { return m_labels; }

private:
    QRect m_reserve;
    QList<Label> m_labels;
};

QFont gridFont(const QFont& base)
{
    QFont font = base;
    if (font.pointSizeF() < 7.5)
        font.setPointSizeF(7.5);
    return font;
}

// Where a grid pass draws: the plot's pixel edges, the label rows and the values of the lines.
struct GridPass {
    // Pixel edges of the plot, with pR and pB taken as left plus width and top plus height, one
    // past what QRect::right() and bottom() would give.
    int pL = 0, pT = 0, pR = 0, pB = 0;
    int topY = 0, bottomY = 0;
    // Data values, not pixels; small is never above large because they come from a normalised
    // rectangle.
    double smallX = 0.0, largeX = 0.0, smallY = 0.0, largeY = 0.0;
    QList<double> xs, ys;
};

// Lists the multiples of a positive step that lie within [small, large]. For 12 to 31 with step 5,
// ceil(2.4) is 3, so the values are 15, 20, 25 and 30.
QList<double> gridValues(double small, double large, double step)
{
    QList<double> values;
    // Repeated addition gathers rounding error, so a millionth of a step is allowed at the top;
    // without it a line exactly on the upper edge could be lost. The cap of 1000 values bounds the
    // loop when the step is tiny against the range.
    for (double v = std::ceil(small / step) * step; v <= large + step * 1e-6 && values.size() < 1000; v += step)
        values.append(v);
    return values;
}

QString gridLabelText(double value, int decimals, const QString& axis)
{
    const QString number = formatGridValue(value, decimals);
    const QString label = axis.trimmed();
    // Passing both strings to one arg() call fills the places in a single pass, so a percent
    // sequence inside the axis name is not taken for a placeholder.
    return label.isEmpty() ? number : QStringLiteral("%1 %2").arg(number, label);
}

// The room kept free for the caption at the top of the plot.
QRect captionReserve(const QString& caption, const QRectF& plot, const QFontMetricsF& fm, const GridPass& pass)
{
    // Room for at least two lines of text plus 2 pixels.
    const int reserveHeight = int(std::round(std::max(2.0 * fm.lineSpacing(), fm.leading() + fm.height()) + 2));
    // The caption's width plus 8, but no more than the plot's width less 24. In a plot 300 wide, a
    // caption of 400 reserves 276. A plot of 24 pixels or less gives width 0, an invalid rectangle
    // that the placer ignores.
    const int reserveWidth = int(std::min<double>(std::max<double>(std::round(plot.width()) - 24, 0.0),
                                                  fm.horizontalAdvance(caption) + 8));
    return QRect((pass.pL + pass.pR) / 2 - reserveWidth / 2, pass.pT + 2, reserveWidth, reserveHeight);
}

// Lines stop short of the labels instead of running through them.
QList<QRectF> labelGaps(const QList<GridLabelPlacer::Label>& labels, const GridPass& pass)
{
    QList<QRectF> gaps;
    for (const GridLabelPlacer::Label& label : labels) {
        // A box within 4 pixels of a plot edge is stretched to that edge, or a short stub of line
        // would show between label and edge. A left label starts at pL + 3, grows to pL + 2 and so
        // snaps to pL.
        QRect g = label.box.adjusted(-1, -1, 1, 1);
        if (g.left() - pass.pL <= 4)
            g.setLeft(pass.pL);
        if (pass.pR - g.right() <= 4)
            g.setRight(pass.pR);
        if (g.top() - pass.pT <= 4)
            g.setTop(pass.pT);
        if (pass.pB - g.bottom() <= 4)
            g.setBottom(pass.pB);
        // QRect counts its last pixel as inside, while the QRectF built from its width ends one
        // past it: columns 10 to 19 become 10.0 to 20.0. This fits the half-open test in
        // addUncutSegments().
        gaps.append(QRectF(g.left(), g.top(), g.width(), g.height()));
    }
    return gaps;
}

// Adds the parts of [from, to] along one axis (at `across` on the other) that no gap covers.
void addUncutSegments(QVector<QLineF>& segments, const QList<QRectF>& gaps, bool vertical, double across,
                      double from, double to)
{
    // The mapped ends may come in descending order, since a data axis can run against the pixel
    // axis; the sweep below needs them ascending.
    if (from > to)
        std::swap(from, to);
    QList<QPair<double, double>> cuts;
    for (const QRectF& g : std::as_const(gaps)) {
        // The far edge is excluded, so a line exactly there is not cut.
        const bool hits = vertical ? (across >= g.left() && across < g.right())
                                   : (across >= g.top() && across < g.bottom());
        if (hits)
            cuts.append(vertical ? qMakePair(g.top(), g.bottom()) : qMakePair(g.left(), g.right()));
    }
    // The sweep goes through the cuts once from low to high, so they must be in order of their
    // start.
    std::sort(cuts.begin(), cuts.end());
    // Everything before start is already drawn or covered. For 0 to 100 with cuts 0-20 and 80-101,
    // the first cut moves start to 20, the second yields the segment 20-80 and moves start to 101,
    // which ends the sweep.
    double start = from;
    for (const auto& cut : std::as_const(cuts)) {
        if (cut.first > start) {
            // A cut may begin beyond the end of the line, so the segment is limited to it.
            const double end = std::min(cut.first, to);
            if (end > start)
                segments.append(vertical ? QLineF(across, start, across, end) : QLineF(start, across, end, across));
        }
        // Taking the larger value keeps start from moving back when a cut lies inside or overlaps
        // the one before it.
        start = std::max(start, cut.second);
        if (start >= to)
            return;
    }
    if (to > start)
        segments.append(vertical ? QLineF(across, start, across, to) : QLineF(start, across, to, across));
}

// Which sides of the plot show labels, and the axes' names they carry.
struct GridLabelSides {
    // The names are held by reference, so the strings must outlive this object; it is meant to be
    // built for a single call.
    const QString& xAxis;
    const QString& yAxis;
    bool top, bottom, left, right;
};

// The labels of the grid's values, offered at the sides that show labels.
template <typename Map>
void offerGridLabels(GridLabelPlacer& placer, const GridPass& pass, const GridLabelSides& sides,
                     const QFontMetricsF& fm, const Map& map, int dx, int dy)
{
    // The x values are offered before the y values, so where a row and a column of labels meet in
    // a corner, the x label wins.
    for (const double v : std::as_const(pass.xs)) {
        const QPointF px = map(QPointF(v, pass.smallY));
        if (!std::isfinite(px.x()))
            continue;
        const QString t = gridLabelText(v, dx, sides.xAxis);
        const QSizeF size = fm.size(Qt::TextSingleLine, t);
        // The 8 and 4 extra pixels are the padding that drawGridOverlay() takes off again, 4 at
        // each side and 2 above and below, when it draws the text.
        const int bw = int(std::ceil(size.width())) + 8;
        const int bh = int(std::ceil(size.height())) + 4;
        int left = int(std::round(px.x() - size.width() / 2.0));
        // Keeps the box 1 pixel inside the plot: with pL 50, pR 450 and a box 40 wide, left stays
        // within 51 to 409. The lower limit is applied last, so a box too wide for the plot keeps
        // its left edge inside.
        left = std::max(pass.pL + 1, std::min(left, pass.pR - 1 - bw));
        // Only the top row gives way to the caption; the other sides are checked against accepted
        // labels alone.
        if (sides.top)
            placer.offer(QRect(left, pass.topY, bw, bh), t, true);
        if (sides.bottom)
            placer.offer(QRect(left, pass.bottomY, bw, bh), t, false);
    }
    for (const double v : std::as_const(pass.ys)) {
        const QPointF py = map(QPointF(pass.smallX, v));
        if (!std::isfinite(py.y()))
            continue;
        const QString t = gridLabelText(v, dy, sides.yAxis);
        const QSizeF size = fm.size(Qt::TextSingleLine, t);
        const int bw = int(std::ceil(size.width())) + 8;
        const int bh = int(std::ceil(size.height())) + 4;
        // The 2 is half of the vertical padding, which centres the box on the line.
        int top = int(std::round(py.y() - size.height() / 2.0)) - 2;
        top = std::max(pass.pT + 1, std::min(top, pass.pB - 1 - bh));
        if (sides.left)
            placer.offer(QRect(pass.pL + 3, top, bw, bh), t, false);
        if (sides.right)
            placer.offer(QRect(pass.pR - 3 - bw, top, bw, bh), t, false);
    }
}

// The grid's lines, cut by the label gaps. The gaps are cut out of the lines directly: a clip
// region with a hole per label makes every line slow to draw.
template <typename Map>
QVector<QLineF> gridSegments(const GridPass& pass, const QList<QRectF>& gaps, const Map& map)
{
    // Each line is mapped by its two ends only and treated as parallel to a pixel axis: the
    // position across it comes from the first end. A line with an end that does not map to a
    // finite pixel is left out.
    QVector<QLineF> segments;
    for (const double v : std::as_const(pass.xs)) {
        const QPointF a = map(QPointF(v, pass.smallY));
        const QPointF b = map(QPointF(v, pass.largeY));
        if (finitePoint(a) && finitePoint(b))
            addUncutSegments(segments, gaps, true, a.x(), a.y(), b.y());
    }
    for (const double v : std::as_const(pass.ys)) {
        const QPointF a = map(QPointF(pass.smallX, v));
        const QPointF b = map(QPointF(pass.largeX, v));
        if (finitePoint(a) && finitePoint(b))
            addUncutSegments(segments, gaps, false, a.y(), a.x(), b.x());
    }
    return segments;
}

}  // namespace

// Works in a fixed order: steps, values, labels, gaps, lines, label boxes. The labels have to be
// placed before any line is drawn, because the gaps in the lines come from the accepted boxes.
void CdiRasterWidget::drawGridOverlay(QPainter& painter, const ViewportMetrics& metrics)
{
    if (!m_gridVisible || !metrics.isValid())
        return;
    const QRectF span = m_viewRect.normalized();
    const double w = span.width();
    const double h = span.height();
    // Written as a negated comparison so that NaN is refused along with zero.
    if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h))
        return;
    GridStepPair steps;
    if (!chooseGridSteps(w, h, m_gridTargetX, m_gridTargetY, m_gridMinimumX, m_gridMinimumY, m_gridEqualSpacing,
                         &steps))
        return;
    const double stepX = steps.x;
    const double stepY = steps.y;

    QColor text = palette().color(QPalette::Text);
    if (!text.isValid())
        text = QColor(240, 240, 240);
    QColor line = text;
    line.setAlpha(105);
    QColor labelBackground = palette().color(QPalette::Window);
    if (!labelBackground.isValid())
        labelBackground = Qt::black;
    // The label background is translucent and would not hide a line behind it, which is why the
    // lines are cut at the labels.
    labelBackground.setAlpha(150);

    const QRectF plot = metrics.plotRect.normalized();
    painter.save();
    painter.setClipRect(plot);
    const QFont font = gridFont(painter.font());
    painter.setFont(font);
    const QFontMetricsF fm(font);
    const int dx = stepDecimals(stepX);
    const int dy = stepDecimals(stepY);
    GridPass pass;
    const QRect pr = plot.toRect();
    pass.pT = pr.top();
    pass.pL = pr.left();
    // Taken from the floating-point rectangle, since QRect::right() is one less than left plus
    // width: for left 50 and width 400 it gives 449, while pR is 450.
    pass.pR = int(std::round(plot.right()));
    pass.pB = int(std::round(plot.bottom()));
    pass.topY = pass.pT + 3;
    // Mirrors the 3 pixel margin of the top row. With a text height of 14 and pB at 500, the box
    // starts at 479, is 18 high and so ends 3 pixels short of pB.
    pass.bottomY = int(std::round(pass.pB - fm.height() - 7));

    // Stays null without a caption or without top labels, as no other row is checked against it.
    QRect reserve;
    const QString caption = m_caption.trimmed();
    if (!caption.isEmpty() && m_gridLabelTop)
        reserve = captionReserve(caption, plot, fm, pass);
    GridLabelPlacer placer(reserve);

    // In a normalised QRectF top() is the smaller y. These are data values, so it is the lowest
    // value, whichever way the mapping turns it on screen.
    pass.smallY = span.top();
    pass.largeY = span.bottom();
    pass.smallX = span.left();
    pass.largeX = span.right();
    pass.xs = gridValues(pass.smallX, pass.largeX, stepX);
    pass.ys = gridValues(pass.smallY, pass.largeY, stepY);
    const auto map = [this, &metrics](const QPointF& p) { return mapFromData(p, metrics); };
    offerGridLabels(placer, pass,
                    GridLabelSides{m_xAxisLabel, m_yAxisLabel, m_gridLabelTop, m_gridLabelBottom, m_gridLabelLeft,
                                   m_gridLabelRight},
                    fm, map, dx, dy);

    const QList<QRectF> gaps = labelGaps(placer.labels(), pass);
    // Lines of 1 pixel along the axes stay sharp without smoothing; it is turned on again below
    // for the labels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(line, 1);
    // A cosmetic pen keeps its width of 1 pixel whatever transform the painter has.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLines(gridSegments(pass, gaps, map));

    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const GridLabelPlacer::Label& label : placer.labels()) {
        painter.fillRect(label.box, labelBackground);
        painter.setPen(text);
        painter.drawText(QRectF(label.box).adjusted(4, 2, -4, -2), Qt::AlignCenter, label.text);
    }
    painter.restore();
}

// Paints in layers, later ones on top: polylines, joining line, node markers, then node labels.
void CdiRasterWidget::drawDigitisedOverlay(QPainter& painter, const ViewportMetrics& metrics)
{
    if (!metrics.isValid() || (m_nodes.isEmpty() && m_overlayPolylines.isEmpty()))
        return;
    // Counts the stored vertices, including those skipped below because they are hidden or cannot
    // be mapped.
    qint64 vertices = m_nodes.size();
    for (const OverlayPolyline& polyline : std::as_const(m_overlayPolylines))
        vertices += polyline.points.size();
    m_stats.overlayVertexCount = vertices;

    painter.save();
    painter.setClipRect(metrics.plotRect);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const double lw = m_lineWidth;

    for (const OverlayPolyline& polyline : std::as_const(m_overlayPolylines)) {
        if (polyline.points.size() < 2)
            continue;
        const QColor colour = polyline.colour.isValid() ? polyline.colour : m_nodeColour;
        painter.setPen(QPen(colour, std::max(0.75 * lw, 1.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF run;
        // Draws the points gathered so far and starts afresh. A point that does not map to a
        // finite pixel thus breaks the line, and its neighbours are not joined across it.
        const auto flush = [&]() {
            if (run.size() >= 2)
                painter.drawPolyline(run);
            run.clear();
        };
        for (const QPointF& p : polyline.points) {
            const QPointF px = mapFromData(p, metrics);
            if (!finitePoint(px)) {
                flush();
                continue;
            }
            run.append(px);
        }
        flush();
    }

    // Keeps the position in m_nodes, so that after unusable nodes are filtered out it can still be
    // told which ones were neighbours.
    struct Visible {
        int index;
        QPointF pixel;
    };
    QList<Visible> visible;
    for (qsizetype i = 0; i < m_nodes.size(); ++i) {
        const DigitisedNode& node = m_nodes.at(i);
        if (!finitePoint(node.dataPoint))
            continue;
        const QPointF px = mapFromData(node.dataPoint, metrics);
        if (finitePoint(px))
            visible.append({int(i), px});
    }

    if (m_showJoiningLine && visible.size() >= 2) {
        painter.setPen(QPen(m_nodeColour, lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (m_nodeColour.alpha() == 255) {
            // Opaque segments with round caps join exactly as a round-joined polyline does, and
            // each is rasterised over its own small box instead of the whole line's.
            for (qsizetype i = 1; i < visible.size(); ++i) {
                // Only direct neighbours are joined: with nodes 0, 1 and 3 visible, 0-1 is drawn
                // and 1-3 is not.
                if (visible[i].index == visible[i - 1].index + 1)
                    painter.drawLine(visible[i - 1].pixel, visible[i].pixel);
            }
        } else {
            // With a translucent colour, separate segments would overlap at their caps and show
            // darker joints, so each unbroken run is stroked as one polyline.
            QPolygonF run;
            // With -2 the first visible node starts a new run even when its index is 0.
            int previous = -2;
            for (const Visible& v : std::as_const(visible)) {
                if (v.index != previous + 1 && run.size() >= 2)
                    painter.drawPolyline(run);
                if (v.index != previous + 1)
                    run.clear();
                run.append(v.pixel);
                previous = v.index;
            }
            if (run.size() >= 2)
                painter.drawPolyline(run);
        }
    }

    const double m = m_nodeSize;
    const bool dragging = m_dragIndex >= 0;
    // The ring is dark on light node colours and light on dark ones. Pure yellow has a qGray of
    // 215 and gets the dark ring; pure blue has 39 and gets the light one.
    const QColor outline = qGray(m_nodeColour.rgb()) > 140 ? QColor(20, 20, 20) : QColor(250, 250, 250);
    struct Label {
        QPointF pixel;
        QString text;
    };
    QList<Label> labels;
    for (const Visible& v : std::as_const(visible)) {
        const DigitisedNode& node = m_nodes.at(v.index);
        // During a drag only the dragged node is highlighted, and selected nodes fall back to
        // their plain look. A highlighted node is drawn even when manual nodes are hidden, as this
        // branch is tested first.
        const bool highlighted = node.manual && (dragging ? v.index == m_dragIndex : node.selected);
        bool drawn = false;
        if (highlighted) {
            painter.setPen(QPen(m_highlightColour, std::max(lw, 1.25), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.setBrush(m_nodeColour);
            const double side = m + 4.0;
            painter.drawRect(QRectF(v.pixel.x() - side / 2.0, v.pixel.y() - side / 2.0, side, side));
            drawn = true;
        } else if (!node.manual) {
            if (m_showInterpolatedNodes) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(m_nodeColour);
                // The scale is relative to the manual node size, and the dot never gets thinner
                // than 1 pixel across.
                const double d = std::max(m * m_interpolatedNodeScale, 1.0);
                painter.drawEllipse(v.pixel, d / 2.0, d / 2.0);
                drawn = true;
            }
        } else if (m_showManualNodes) {
            // A contrasting ring just outside the square keeps a point seen where the section has
            // its own colour.
            painter.setPen(QPen(outline, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.setBrush(m_nodeColour);
            // The 2 pixel pen is centred on the rectangle's edge, so the ring covers m/2 to m/2 +
            // 2 from the centre and leaves the full m by m square in the node colour.
            painter.drawRect(QRectF(v.pixel.x() - m / 2.0 - 1.0, v.pixel.y() - m / 2.0 - 1.0, m + 2.0, m + 2.0));
            drawn = true;
        }
        // A node that was not drawn gets no label. Labels are collected here and painted after the
        // loop, so that no later marker covers them.
        if (drawn && !node.label.trimmed().isEmpty())
            labels.append({v.pixel, node.label.trimmed()});
    }

    if (!labels.isEmpty()) {
        painter.save();
        const QFont font = gridFont(painter.font());
        painter.setFont(font);
        const QFontMetricsF fm(font);
        for (const Label& label : std::as_const(labels)) {
            const double tw = fm.horizontalAdvance(label.text);
            // Centred under the node, 8 pixels below the edge of its square: for a node size of 10
            // the box starts 13 pixels below the centre.
            const QRectF box(label.pixel.x() - tw / 2.0 - 4.0, label.pixel.y() + m / 2.0 + 8.0, tw + 8.0,
                             fm.height() + 4.0);
            painter.fillRect(box, QColor(0, 0, 0, 130));
            painter.setPen(m_highlightColour);
            painter.drawText(box, Qt::AlignCenter, label.text);
        }
        painter.restore();
    }
    painter.restore();
}

void CdiRasterWidget::drawDragPreview(QPainter& painter, const ViewportMetrics& metrics)
{
    if (!metrics.isValid() || m_dragIndex < 0)
        return;
    // For an inserted node the preview also needs a finite station and RL; a drag of an existing
    // node does not depend on them.
    if (m_dragInserted && (!std::isfinite(m_previewStation) || !std::isfinite(m_previewRl)))
        return;
    if (m_preview.size() < 2)
        return;
    QPainterPath path;
    bool started = false;
    for (const DragPreviewPoint& p : std::as_const(m_preview)) {
        const QPointF px = mapFromData(p.dataPoint, metrics);
        if (!started) {
            path.moveTo(px);
            started = true;
        } else {
            path.lineTo(px);
        }
    }
    // Twice the line width but at least 3 pixels: a line width of 1 gives 3, a width of 4 gives 8.
    const double w = std::max(2.0 * m_lineWidth, 3.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // The same path is stroked twice, and the dark one must come first: being 2 pixels wider, it
    // shows as a 1 pixel border on both sides of the green line.
    painter.setPen(QPen(QColor(0, 0, 0, 180), w + 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(QColor(46, 207, 135), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.restore();
}

// ---- setters of the grid and digitised layers ----

void CdiRasterWidget::setAxisLabels(const QString& xLabel, const QString& yLabel)
{
    // Like the other setters that compare first, this asks for a repaint only on a real change.
    if (xLabel == m_xAxisLabel && yLabel == m_yAxisLabel)
        return;
    m_xAxisLabel = xLabel;
    m_yAxisLabel = yLabel;
    update();
}

void CdiRasterWidget::setGridLabelEdges(bool top, bool bottom, bool left, bool right)
{
    if (top == m_gridLabelTop && bottom == m_gridLabelBottom && left == m_gridLabelLeft && right == m_gridLabelRight)
        return;
    m_gridLabelTop = top;
    m_gridLabelBottom = bottom;
    m_gridLabelLeft = left;
    m_gridLabelRight = right;
    update();
}

void CdiRasterWidget::setGridTargetLineCounts(int x, int y)
{
    // Clamping comes before the comparison, so asking for 100 when 40 is stored counts as no
    // change.
    x = std::clamp(x, 2, 40);
    y = std::clamp(y, 2, 40);
    if (x == m_gridTargetX && y == m_gridTargetY)
        return;
    m_gridTargetX = x;
    m_gridTargetY = y;
    update();
}

void CdiRasterWidget::setGridMinimumLineCounts(int x, int y)
{
    x = std::clamp(x, 1, 40);
    y = std::clamp(y, 1, 40);
    if (x == m_gridMinimumX && y == m_gridMinimumY)
        return;
    m_gridMinimumX = x;
    m_gridMinimumY = y;
    update();
}

void CdiRasterWidget::setGridEqualSpacing(bool equal)
{
    if (equal == m_gridEqualSpacing)
        return;
    m_gridEqualSpacing = equal;
    update();
}

void CdiRasterWidget::setGridOverlayVisible(bool visible)
{
    if (visible == m_gridVisible)
        return;
    m_gridVisible = visible;
    update();
}

// Replaces the whole set. Each input is split at its non-finite points, and pieces of fewer than
// two points are dropped: A, B, NaN, C is stored as A-B alone.
void CdiRasterWidget::setOverlayPolylines(const QList<OverlayPolyline>& polylines)
{
    QList<OverlayPolyline> stored;
    for (const OverlayPolyline& input : polylines) {
        // An invalid colour is replaced by the node colour of this moment, so a later change of
        // the node colour does not recolour polylines already stored.
        const QColor colour = input.colour.isValid() ? input.colour : m_nodeColour;
        OverlayPolyline run;
        run.colour = colour;
        const auto flush = [&]() {
            if (run.points.size() >= 2)
                stored.append(run);
            run.points.clear();
        };
        for (const QPointF& p : input.points) {
            if (finitePoint(p))
                run.points.append(p);
            else
                flush();
        }
        flush();
    }
    m_overlayPolylines = stored;
    update();
}

void CdiRasterWidget::clearOverlayPolylines()
{
    if (m_overlayPolylines.isEmpty())
        return;
    m_overlayPolylines.clear();
    update();
}

void CdiRasterWidget::setDigitizeStyle(double nodeSize, double lineWidth, const QColor& nodeColour,
                                       const QColor& highlightColour)
{
    // NaN needs its own test because std::clamp would pass it through; infinities are clamped to
    // the limits as usual.
    const double size = std::isnan(nodeSize) ? 4.0 : std::clamp(nodeSize, 4.0, 64.0);
    const double width = std::isnan(lineWidth) ? 0.1 : std::clamp(lineWidth, 0.1, 12.0);
    // An invalid colour means keep the current one.
    const QColor node = nodeColour.isValid() ? nodeColour : m_nodeColour;
    const QColor highlight = highlightColour.isValid() ? highlightColour : m_highlightColour;
    // qFuzzyCompare is a relative test and unsuitable near zero; the clamps keep both values at
    // 0.1 or above.
    if (qFuzzyCompare(size, m_nodeSize) && qFuzzyCompare(width, m_lineWidth) && node == m_nodeColour
        && highlight == m_highlightColour)
        return;
    m_nodeSize = size;
    m_lineWidth = width;
    m_nodeColour = node;
    m_highlightColour = highlight;
    update();
}

// Affects only manual nodes that are not highlighted; a selected or dragged one is still drawn.
void CdiRasterWidget::setDigitizeNodesVisible(bool visible)
{
    if (visible == m_showManualNodes)
        return;
    m_showManualNodes = visible;
    update();
}

// Switches the line between the nodes only; the overlay polylines are drawn regardless.
void CdiRasterWidget::setDigitizeLineVisible(bool visible)
{
    if (visible == m_showJoiningLine)
        return;
    m_showJoiningLine = visible;
    update();
}

// Hides the dots and their labels, but interpolated nodes still shape the joining line.
void CdiRasterWidget::setInterpolatedNodesVisible(bool visible)
{
    if (visible == m_showInterpolatedNodes)
        return;
    m_showInterpolatedNodes = visible;
    update();
}

}  // namespace heatmap
