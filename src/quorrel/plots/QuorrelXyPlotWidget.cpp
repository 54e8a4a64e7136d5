/*
 * Provides the XY scatter plot widget and its helpers for dot styles, thinning of dots and axis
 * zoom. XyScatterGraph steps in just before the dots are drawn and passes on one per pixel,
 * leaving the graph's data untouched. The widget lets its base class paint the plot and then,
 * while the aspect box is checked, paints the overlay image over it with a transform rebuilt from
 * the current axis ranges. New overlays therefore need only a repaint, not a replot.
 */
#include "quorrel/plots/QuorrelXyPlotWidget.h"

#include "maps/OverlayRenderer.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorrel {

// Any shape value other than Square or Diamond gives a disc or an ellipse.
QCPScatterStyle makeXyScatterStyle(const QPen& pen, const QBrush& brush, int width, int height, int shape)
{
    width = std::clamp(width, 1, 40);
    height = std::clamp(height, 1, 40);
    QCPScatterStyle style;
    if (width == height) {
        const auto builtIn = shape == int(XyDotShape::Square)    ? QCPScatterStyle::ssSquare
                             : shape == int(XyDotShape::Diamond) ? QCPScatterStyle::ssDiamond
                                                                 : QCPScatterStyle::ssDisc;
        style = QCPScatterStyle(builtIn, pen, brush, double(width));
    } else {
        // The paths are centred on the origin, which is placed on the data point when the dot is
        // drawn.
        const double w = width, h = height;
        QPainterPath path;
        if (shape == int(XyDotShape::Square)) {
            path.addRect(QRectF(-w / 2, -h / 2, w, h));
        } else if (shape == int(XyDotShape::Diamond)) {
            path.moveTo(0, -h / 2);
            path.lineTo(w / 2, 0);
            path.lineTo(0, h / 2);
            path.lineTo(-w / 2, 0);
            path.closeSubpath();
        } else {
            path.addEllipse(QRectF(-w / 2, -h / 2, w, h));
        }
        // Custom paths are scaled by size / 6: size 6 draws them in pixels.
        style = QCPScatterStyle(path, pen, brush, 6.0);
    }
    return style;
}

QVector<QPointF> onePointPerPixel(const QVector<QPointF>& points)
{
    if (points.size() < 2)
        return points;
    double minX = points.first().x(), maxX = minX, minY = points.first().y(), maxY = minY;
    for (const QPointF& p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // Counts the whole pixels touched: x from 10.2 to 12.9 spans 12 - 10 + 1 = 3 columns.
    const double spanX = std::floor(maxX) - std::floor(minX) + 1.0;
    const double spanY = std::floor(maxY) - std::floor(minY) + 1.0;
    // Only over a bounded pixel area; points far outside (huge zoom) are drawn as they are.
    if (!(spanX * spanY <= 64.0 * 1024 * 1024))
        return points;
    // Column by column: the graphs hand their points over by X.
    const qint64 height = qint64(spanY);
    const double x0 = std::floor(minX), y0 = std::floor(minY);
    // One bit per pixel, so the area limit above keeps this table within 8 MiB.
    std::vector<bool> taken(size_t(height * qint64(spanX)), false);
    QVector<QPointF> kept;
    kept.reserve(std::min<qsizetype>(points.size(), qsizetype(taken.size())));
    // floor without the library call, exact within the bounded span.
    const auto whole = [](double v) {
        // The cast truncates towards zero, so a negative fraction needs one less: -2.5 becomes -2,
        // which is greater than -2.5, and yields -3. For 2.5 nothing is subtracted.
        const qint64 i = qint64(v);
        return i - qint64(double(i) > v);
    };
    const qint64 left = qint64(x0), top = qint64(y0);
    for (const QPointF& p : points) {
        // Column times height plus row. With left 10, top 5 and height 4, the point (12.9, 6.3)
        // falls in cell 2 * 4 + 1 = 9.
        const size_t cell = size_t((whole(p.x()) - left) * height + (whole(p.y()) - top));
        if (!taken[cell]) {
            taken[cell] = true;
            kept.append(p);
        }
    }
    return kept;
}

void XyScatterGraph::drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& scatters,
                                     const QCPScatterStyle& style) const
{
    // The scatters arrive in pixel coordinates, so the thinning follows the current zoom and is
    // done afresh at each draw.
    QCPGraph::drawScatterPlot(painter, onePointPerPixel(scatters), style);
}

QCPGraph* addXyScatterGraph(QCustomPlot* plot)
{
    // The plot takes ownership as the graph registers itself.
    return new XyScatterGraph(plot->xAxis, plot->yAxis);
}

// A factor below 1 zooms in: on a linear axis, 0..10 with 0.5 becomes 2.5..7.5. A null plot, or a
// factor that is zero, negative or NaN, changes nothing.
void zoomPlotAxes(QCustomPlot* plot, double factor)
{
    if (!plot || !(factor > 0.0))
        return;
    QList<QCPAxis*> axes{plot->xAxis, plot->yAxis};
    if (plot->yAxis2 && plot->yAxis2->visible())
        axes.append(plot->yAxis2);
    for (QCPAxis* axis : axes) {
        if (axis)
            axis->scaleRange(factor, axis->range().center());
    }
    // One replot after all axes have changed, so no half-zoomed state is drawn.
    plot->replot();
}

// The check box is only read, at each paint, and must outlive this widget's painting. With a null
// box the overlays are not drawn.
QuorrelXyPlotWidget::QuorrelXyPlotWidget(QCheckBox* aspectLock, QWidget* parent)
    : QPlotWidget(parent), m_aspectLock(aspectLock)
{
    setObjectName(QStringLiteral("quorrelMainPlot"));
    setAccessibleName(QStringLiteral("Quorrel XY plot"));
    setMouseTracking(true);
    m_overlayImage = new maps::OverlayImage(this);
    connect(m_overlayImage, &maps::OverlayImage::ready, this, qOverload<>(&QWidget::update));
}

void QuorrelXyPlotWidget::mousePressEvent(QMouseEvent* event)
{
    QPlotWidget::mousePressEvent(event);
    // The closed hand appears only where a drag can pan: inside the axis rectangle and with range
    // dragging enabled.
    if (event->button() == Qt::RightButton && interactions().testFlag(QCP::iRangeDrag) && axisRect()
        && axisRect()->rect().contains(event->position().toPoint()))
        setCursor(Qt::ClosedHandCursor);
}

void QuorrelXyPlotWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QPlotWidget::mouseReleaseEvent(event);
    // Not tied to the position, so letting go outside the axis rectangle restores the cursor too.
    if (event->button() == Qt::RightButton)
        unsetCursor();
}

void QuorrelXyPlotWidget::setOverlayGeometry(QList<QuorrelMapWidget::OverlayGeometry> overlays)
{
    m_overlays = std::move(overlays);
    m_overlayImage->setLayers(overlayLayers(m_overlays));
    update();
}

void QuorrelXyPlotWidget::paintEvent(QPaintEvent* event)
{
    // The base class must paint first, or the plot would cover the overlays.
    QPlotWidget::paintEvent(event);
    if (!m_aspectLock || !m_aspectLock->isChecked() || m_overlays.isEmpty() || !axisRect())
        return;
    const QCPRange xr = xAxis->range();
    const QCPRange yr = yAxis->range();
    // Both sizes are divisors below.
    if (!(xr.size() > 0.0) || !(yr.size() > 0.0))
        return;
    // Through the axes' own pixel mapping, so reversed axes are honoured.
    const double px = xAxis->coordToPixel(xr.lower), py = yAxis->coordToPixel(yr.lower);
    // Two points per axis fix the mapping, which is exact for linear axes. If x from 0 to 100
    // covers pixels 50 to 450, the scale is 4 and x = 25 lands on 50 + 25 * 4 = 150. For y the
    // upper end normally has the smaller pixel value, so its scale is negative and north points
    // up.
    QTransform toPixels;
    toPixels.translate(px, py);
    toPixels.scale((xAxis->coordToPixel(xr.upper) - px) / xr.size(), (yAxis->coordToPixel(yr.upper) - py) / yr.size());
    toPixels.translate(-xr.lower, -yr.lower);
    QPainter painter(this);
    // The overlays may reach beyond the visible range and would otherwise run over the axis
    // labels.
    painter.setClipRect(axisRect()->rect());
    m_overlayImage->paint(painter, toPixels, axisRect()->rect());
}

}  // namespace quorrel
