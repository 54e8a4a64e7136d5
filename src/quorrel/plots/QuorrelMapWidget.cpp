/*
 * Draws overlay lines and points as a plan map that can be panned and zoomed, with an east/north
 * grid on top. setOverlayGeometry() passes the shapes to the overlay image and derives the data
 * bounds, and viewTransform() combines those bounds with m_zoom and m_panOffset into the one
 * mapping that painting uses. The mouse and wheel handlers move the view through these two members
 * alone and then ask for a repaint, as does the overlay image when it signals that it is ready.
 * The grid functions keep no state: one lays out lines and labels from a transform, another paints
 * that layout.
 */
#include "quorrel/plots/QuorrelMapWidget.h"

#include "heatmap/GridSteps.h"
#include "maps/widgets/MeasureCursor.h"
#include "maps/OverlayRenderer.h"
#include "settings/AppSettings.h"

#include <qcustomplot.h>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quorrel {

namespace {
constexpr double kInset = 12.0;
// Zoom is relative to the fitted view: at 1.0 the whole data bounds just fit the plot rectangle.
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 1000.0;
// Applies to each axis separately, and also ends the loop if the step is too small to move a large
// coordinate.
constexpr int kMaxGridLines = 180;
}  // namespace

QuorrelMapWidget::QuorrelMapWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(200, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
    // The cursor gets a callback, not a copy of the metrics, because the scale changes with each
    // zoom, resize or new geometry.
    m_measureCursor = new ui::MeasureCursor(this, [this] { return measureMetrics(); }, 300);
    m_overlayImage = new maps::OverlayImage(this);
    connect(m_overlayImage, &maps::OverlayImage::ready, this, qOverload<>(&QWidget::update));
}

// QList is implicitly shared, so building the shapes copies no vertices. The extent is left out,
// as it serves only the view's bounds.
QList<maps::OverlayLayer> overlayLayers(const QList<QuorrelMapWidget::OverlayGeometry>& overlays)
{
    QList<maps::OverlayLayer> layers;
    layers.reserve(overlays.size());
    for (const QuorrelMapWidget::OverlayGeometry& group : overlays)
        layers.append({std::make_shared<const maps::OverlayShapes>(maps::OverlayShapes{group.polylines, group.points}),
                       group.colour});
    return layers;
}

void QuorrelMapWidget::setOverlayGeometry(QList<OverlayGeometry> overlays)
{
    m_overlays = std::move(overlays);
    // Built from the member, because the parameter has been moved from by now.
    m_overlayImage->setLayers(overlayLayers(m_overlays));
    // The extents came with the shapes: the GUI thread never walks their vertices.
    // (QRectF::united would drop the empty extent of a single point.)
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    // Starting from inverted infinities lets the first extent replace all four limits without a
    // special case.
    double maxX = -minX, maxY = -minX;
    bool any = false;
    for (const OverlayGeometry& group : std::as_const(m_overlays)) {
        // A group without an extent does not affect the bounds, though its layer has already gone
        // to the image.
        if (!group.extent)
            continue;
        any = true;
        minX = std::min(minX, group.extent->left());
        maxX = std::max(maxX, group.extent->right());
        minY = std::min(minY, group.extent->top());
        maxY = std::max(maxY, group.extent->bottom());
    }
    QRectF bounds;
    if (any) {
        double w = maxX - minX;
        double h = maxY - minY;
        // A flat extent gets 1% of the larger side, or of 1.0 if that is greater, since scale()
        // returns 0 for a zero width or height. For a single point w and h both become 0.01, and
        // with the 5% margin on each side the bounds measure 0.011 by 0.011.
        const double m = 0.01 * std::max({w, h, 1.0});
        if (!(w > 0.0))
            w = m;
        if (!(h > 0.0))
            h = m;
        const double px = 0.05 * w, py = 0.05 * h;
        bounds = QRectF(minX - px, minY - py, w + 2 * px, h + 2 * py);
    }
    // QPointF compares fuzzily.
    const bool same = any == m_hasGeometry && bounds.topLeft() == m_dataBounds.topLeft()
                      && QPointF(bounds.width(), bounds.height()) == QPointF(m_dataBounds.width(), m_dataBounds.height());
    m_hasGeometry = any;
    m_dataBounds = bounds;
    // The user's pan and zoom survive a reload that leaves the bounds alone, such as a change of
    // colour. Other bounds would make the old offset point elsewhere, so the view returns to the
    // fitted one.
    if (!same) {
        m_zoom = 1.0;
        m_panOffset = QPointF();
    }
    update();
}

void QuorrelMapWidget::setGridVisible(bool visible)
{
    if (m_gridVisible == visible)
        return;
    m_gridVisible = visible;
    update();
}

QRectF QuorrelMapWidget::plotRect() const
{
    return QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
}

// Pixels per coordinate unit, taken from the tighter axis so that everything fits at zoom 1. A 600
// x 400 plot over bounds of 1000 x 500 gives min(0.6, 0.8) = 0.6. Empty bounds give 0, which makes
// viewTransform() non-invertible.
double QuorrelMapWidget::scale() const
{
    const QRectF plot = plotRect();
    if (m_dataBounds.width() <= 0.0 || m_dataBounds.height() <= 0.0)
        return 0.0;
    return std::min(plot.width() / m_dataBounds.width(), plot.height() / m_dataBounds.height()) * m_zoom;
}

QTransform QuorrelMapWidget::viewTransform() const
{
    const QPointF centre = plotRect().center();
    const QPointF middle = m_dataBounds.center();
    const double s = scale();
    QTransform transform;
    // QTransform applies the last call first: a coordinate is taken relative to the middle of the
    // data, scaled with y flipped so that north points up, then moved to the plot centre plus the
    // pan. The pan is therefore in pixels and does not depend on the zoom.
    transform.translate(centre.x() + m_panOffset.x(), centre.y() + m_panOffset.y());
    transform.scale(s, -s);
    transform.translate(-middle.x(), -middle.y());
    return transform;
}

ui::MeasureCursorMetrics QuorrelMapWidget::measureMetrics() const
{
    ui::MeasureCursorMetrics metrics;
    const QRectF plot = plotRect();
    // Without geometry or plot area the metrics go back as constructed, the same condition under
    // which paintEvent() shows its message instead of a map.
    if (!m_hasGeometry || plot.width() <= 0.0 || plot.height() <= 0.0)
        return metrics;
    metrics.pixelsPerUnitX = metrics.pixelsPerUnitY = scale();
    metrics.plotRect = plot;
    metrics.azimuthMode = true;
    return metrics;
}

void QuorrelMapWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QRectF plot = plotRect();
    if (!m_hasGeometry || plot.width() <= 0.0 || plot.height() <= 0.0) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("No vector geometry to display"));
        return;
    }
    const QTransform toPixels = viewTransform();
    painter.save();
    painter.setClipRect(plot);
    // The overlay comes first so that the grid and its labels stay readable above it, both clipped
    // to the plot.
    m_overlayImage->paint(painter, toPixels, plot);
    if (m_gridVisible)
        drawEastNorthGrid(*this, painter, plot, toPixels);
    // Dropping the clip before the frame is drawn keeps the outer half of its line, which
    // straddles the edge of the plot.
    painter.restore();
    painter.setPen(QPen(palette().color(QPalette::Mid), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
}

void QuorrelMapWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_panning = true;
    m_lastDragPos = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void QuorrelMapWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_panning) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint position = event->position().toPoint();
    // Both positions are whole pixels, so the steps add up to exactly the distance dragged, with
    // no rounding drift.
    m_panOffset += QPointF(position - m_lastDragPos);
    m_lastDragPos = position;
    update();
    event->accept();
}

void QuorrelMapWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton || !m_panning) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_panning = false;
    unsetCursor();
    event->accept();
}

void QuorrelMapWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A right double click goes to the base handler, which calls mousePressEvent(), so the second
    // press can start a pan as well.
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    m_zoom = 1.0;
    m_panOffset = QPointF();
    update();
    event->accept();
}

void QuorrelMapWidget::wheelEvent(QWheelEvent* event)
{
    const settings::AppSettings& store = settings::AppSettings::instance();
    const QPointF position = event->position();
    const QRectF plot = plotRect();
    // An ignored wheel event passes on to the parent, so a surrounding scroll area can still
    // scroll.
    if (!m_hasGeometry || !plot.contains(position) || event->angleDelta().y() == 0
        || (store.wheelZoomRequiresCtrl() && !(event->modifiers() & Qt::ControlModifier))) {
        event->ignore();
        return;
    }
    // One notch of a common wheel is 120 units, hence one factor of 1.2; finer devices give
    // fractions of a step.
    double steps = event->angleDelta().y() / 120.0;
    if (store.wheelZoomDirection() == 1)
        steps = -steps;
    const double zoom = std::clamp(m_zoom * std::pow(1.2, steps), kMinZoom, kMaxZoom);
    // Taken from the clamped zoom, so at either limit the ratio is 1 and the pan stays put.
    const double ratio = zoom / m_zoom;
    const QPointF c = position - plot.center();
    // Keeps the coordinate under the pointer in place: c - m_panOffset is its pixel distance from
    // the middle of the data, which grows by the ratio. With the pointer 100 pixels right of
    // centre, no pan and a ratio of 1.2, the new pan is 100 - 120 = -20.
    m_panOffset = c - (c - m_panOffset) * ratio;
    m_zoom = zoom;
    update();
    event->accept();
}

double eastNorthGridStep(double span)
{
    if (!std::isfinite(span) || !(span > 0.0))
        return 0.0;
    QCPAxisTicker ticker;
    ticker.setTickCount(5);
    QVector<double> ticks;
    // Only the tick positions are wanted, so no sub-ticks or labels are requested. A span of 1000
    // gives ticks 200 apart.
    ticker.generate(QCPRange(0.0, span), QLocale::c(), QLatin1Char('f'), 6, ticks, nullptr, nullptr);
    if (ticks.size() < 2)
        return 0.0;
    const double step = ticks.at(1) - ticks.at(0);
    return std::isfinite(step) && step > 0.0 ? step : 0.0;
}

QString eastNorthGridLabel(double value, int decimals, QChar axis)
{
    return heatmap::formatGridValue(value, decimals) + QLatin1Char(' ') + axis;
}

EastNorthGridLayout layoutEastNorthGrid(const QFontMetricsF& metrics, const QRectF& plotRect, const QTransform& toPixels)
{
    EastNorthGridLayout layout;
    bool invertible = false;
    const QTransform toCoordinates = toPixels.inverted(&invertible);
    if (!invertible)
        return layout;
    const QRectF visible = toCoordinates.mapRect(plotRect).normalized();
    // One step from the longer side serves both axes, which keeps the cells square; the shorter
    // side may get few lines or none.
    const double step = eastNorthGridStep(std::max(visible.width(), visible.height()));
    if (!(step > 0.0))
        return layout;
    const int decimals = heatmap::stepDecimals(step);

    // The values of one axis from lo to hi, at most kMaxGridLines of them.
    const auto values = [step](double lo, double hi) {
        QList<double> result;
        // The first multiple of the step at or above lo: lo = 130 with a step of 200 gives 200.
        // Later values are computed from k rather than by repeated addition, so rounding errors do
        // not build up.
        const double first = std::ceil(lo / step) * step;
        for (int k = 0; k < kMaxGridLines; ++k) {
            const double v = first + k * step;
            if (!std::isfinite(v) || v > hi)
                break;
            result.append(v);
        }
        return result;
    };
    // Coordinates grow northwards, so top() of this rectangle is its southern edge and the lower
    // limit.
    const QList<double> eastValues = values(visible.left(), visible.right());
    const QList<double> northValues = values(visible.top(), visible.bottom());
    for (double v : eastValues)
        layout.eastPixels.append(toPixels.map(QPointF(v, visible.top())).x());
    for (double v : northValues)
        layout.northPixels.append(toPixels.map(QPointF(visible.left(), v)).y());

    const double boxHeight = metrics.height() + 4.0;
    const auto place = [&](const QString& text, double advance, double x, double y) {
        const double boxWidth = advance + 8.0;
        // A label too large for the plot is dropped here, which also ensures that the lower limits
        // of the clamps below never exceed the upper ones.
        if (boxWidth + 2.0 > plotRect.width() || boxHeight + 2.0 > plotRect.height())
            return;
        x = std::clamp(x, plotRect.left() + 1.0, plotRect.right() - boxWidth);
        y = std::clamp(y, plotRect.top() + 1.0, plotRect.bottom() - boxHeight);
        const QRectF box(x, y, boxWidth, boxHeight);
        const QRectF grown = box.adjusted(-2.0, -2.0, 2.0, 2.0);
        // Earlier labels win, so the order of the place() calls sets the priority: east before
        // north, and for each line top before bottom or left before right.
        for (const EastNorthGridLayout::Label& other : std::as_const(layout.labels)) {
            if (grown.intersects(other.box))
                return;
        }
        layout.labels.append({box, text});
    };
    for (qsizetype i = 0; i < eastValues.size(); ++i) {
        const QString text = eastNorthGridLabel(eastValues.at(i), decimals, QLatin1Char('E'));
        const double advance = metrics.horizontalAdvance(text);
        const double x = layout.eastPixels.at(i) - (advance + 8.0) / 2.0;
        place(text, advance, x, plotRect.top() + 3.0);
        // Equals bottom - boxHeight - 3, mirroring the 3 pixel gap at the top. The 11 for the
        // right-hand labels is likewise the 8 of box padding plus 3.
        place(text, advance, x, plotRect.bottom() - metrics.height() - 7.0);
    }
    for (qsizetype i = 0; i < northValues.size(); ++i) {
        const QString text = eastNorthGridLabel(northValues.at(i), decimals, QLatin1Char('N'));
        const double advance = metrics.horizontalAdvance(text);
        const double y = layout.northPixels.at(i) - boxHeight / 2.0;
        place(text, advance, plotRect.left() + 3.0, y);
        place(text, advance, plotRect.right() - advance - 11.0, y);
    }
    return layout;
}

void drawEastNorthGrid(const QWidget& widget, QPainter& painter, const QRectF& plotRect, const QTransform& toPixels)
{
    // Measured with the painter's own font, the one drawText() uses below, so the texts fit their
    // boxes.
    const EastNorthGridLayout layout = layoutEastNorthGrid(QFontMetricsF(painter.font()), plotRect, toPixels);
    const QPalette& palette = widget.palette();
    QColor lineColour = palette.color(QPalette::Text);
    lineColour.setAlpha(105);
    QColor labelBackground = palette.color(QPalette::Window);
    labelBackground.setAlpha(150);
    painter.save();
    // Without antialiasing the one-pixel lines stay sharp instead of spreading over two pixel rows
    // or columns.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(lineColour, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (double x : layout.eastPixels)
        painter.drawLine(QPointF(x, plotRect.top()), QPointF(x, plotRect.bottom()));
    for (double y : layout.northPixels)
        painter.drawLine(QPointF(plotRect.left(), y), QPointF(plotRect.right(), y));
    painter.setPen(palette.color(QPalette::Text));
    for (const EastNorthGridLayout::Label& label : layout.labels) {
        painter.fillRect(label.box, labelBackground);
        painter.drawText(label.box, Qt::AlignCenter, label.text);
    }
    painter.restore();
}

}  // namespace quorrel
