#include "quorrel/plots/QuorrelXyPlotWidget.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainterPath>

#include <algorithm>

namespace quorrel {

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
    plot->replot();
}

QuorrelXyPlotWidget::QuorrelXyPlotWidget(QCheckBox* aspectLock, QWidget* parent)
    : QPlotWidget(parent), m_aspectLock(aspectLock)
{
    setObjectName(QStringLiteral("quorrelMainPlot"));
    setAccessibleName(QStringLiteral("Quorrel XY plot"));
    setMouseTracking(true);
}

void QuorrelXyPlotWidget::mousePressEvent(QMouseEvent* event)
{
    QPlotWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton && interactions().testFlag(QCP::iRangeDrag) && axisRect()
        && axisRect()->rect().contains(event->position().toPoint()))
        setCursor(Qt::ClosedHandCursor);
}

void QuorrelXyPlotWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QPlotWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        unsetCursor();
}

}  // namespace quorrel
