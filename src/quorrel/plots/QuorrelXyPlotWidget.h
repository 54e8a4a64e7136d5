#pragma once

#include "quorrel/plots/QuorrelMapWidget.h"
#include "ui/common/widgets/QPlotWidget.h"

class QCheckBox;

namespace quorrel {

enum class XyDotShape { Square = 0, Oval = 1, Diamond = 2 };

// Dots of width x height pixels (each clamped to 1..40): the library's own shape when square,
// else a custom path of exactly that size.
QCPScatterStyle makeXyScatterStyle(const QPen& pen, const QBrush& brush, int width, int height, int shape);

// A scatter series that draws one dot per pixel: its dots share colour, size and shape, so a
// second dot on a pixel already drawn changes nothing.
class XyScatterGraph : public QCPGraph {
public:
    XyScatterGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

protected:
    void drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& scatters,
                         const QCPScatterStyle& style) const override;
};

// A new XyScatterGraph on the plot's bottom and left axes.
QCPGraph* addXyScatterGraph(QCustomPlot* plot);

// The dots left when each whole pixel keeps only its first dot, in their order.
QVector<QPointF> onePointPerPixel(const QVector<QPointF>& points);

// Scales the bottom, left (and a visible right) axis about their centres.
void zoomPlotAxes(QCustomPlot* plot, double factor);

// The XY tab's scatter plot: a closed hand while the right button pans; the overlay files drawn
// over the points while the 1:1 box is checked.
class QuorrelXyPlotWidget : public QPlotWidget {
    Q_OBJECT
public:
    QuorrelXyPlotWidget(QCheckBox* aspectLock, QWidget* parent);

    QCheckBox* aspectLockBox() const { return m_aspectLock; }
    void setOverlayGeometry(QList<QuorrelMapWidget::OverlayGeometry> overlays);
    const QList<QuorrelMapWidget::OverlayGeometry>& overlayGeometry() const { return m_overlays; }
    maps::OverlayImage* overlayImage() const { return m_overlayImage; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCheckBox* m_aspectLock = nullptr;
    QList<QuorrelMapWidget::OverlayGeometry> m_overlays;
    maps::OverlayImage* m_overlayImage = nullptr;
};

}  // namespace quorrel
