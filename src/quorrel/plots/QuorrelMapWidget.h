#pragma once

#include "maps/MeasureCursorMetrics.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QWidget>

#include <optional>

class QFontMetricsF;
class QPainter;
class QTransform;

namespace maps {
class OverlayImage;
struct OverlayLayer;
}

namespace ui {
class MeasureCursor;
}

namespace quorrel {

// A plan map of the overlay files' geometry: east right, north up, one scale for both axes, its
// own pan and zoom and an optional east/north grid.
class QuorrelMapWidget : public QWidget {
    Q_OBJECT
public:
    struct OverlayGeometry {
        QList<QPolygonF> polylines;
        QList<QPointF> points;
        QColor colour;
        std::optional<QRectF> extent;  // maps::overlayExtent of the lines and points
    };

    explicit QuorrelMapWidget(QWidget* parent = nullptr);

    void setOverlayGeometry(QList<OverlayGeometry> overlays);
    const QList<OverlayGeometry>& overlayGeometry() const { return m_overlays; }
    void setGridVisible(bool visible);
    bool gridVisible() const { return m_gridVisible; }

    bool hasGeometry() const { return m_hasGeometry; }
    QRectF dataBounds() const { return m_dataBounds; }
    double zoom() const { return m_zoom; }
    QPointF panOffset() const { return m_panOffset; }
    QRectF plotRect() const;
    // Coordinates to pixels for the current view.
    QTransform viewTransform() const;
    ui::MeasureCursorMetrics measureMetrics() const;
    ui::MeasureCursor* measureCursor() const { return m_measureCursor; }
    // The overlays' image, drawn on a worker.
    maps::OverlayImage* overlayImage() const { return m_overlayImage; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double scale() const;

    QList<OverlayGeometry> m_overlays;
    QRectF m_dataBounds;
    QPointF m_panOffset;
    QPoint m_lastDragPos;
    double m_zoom = 1.0;
    bool m_hasGeometry = false;
    bool m_panning = false;
    bool m_gridVisible = true;
    ui::MeasureCursor* m_measureCursor = nullptr;
    maps::OverlayImage* m_overlayImage = nullptr;
};

// The groups as the overlay renderer's layers, sharing their geometry.
QList<maps::OverlayLayer> overlayLayers(const QList<QuorrelMapWidget::OverlayGeometry>& overlays);

// Where the east/north grid goes: the pixel x of each east line, the pixel y of each north line,
// and the label boxes kept (none overlapping another grown by 2 pixels), in drawing order.
struct EastNorthGridLayout {
    struct Label {
        QRectF box;
        QString text;
    };
    QList<double> eastPixels;
    QList<double> northPixels;
    QList<Label> labels;
};
EastNorthGridLayout layoutEastNorthGrid(const QFontMetricsF& metrics, const QRectF& plotRect, const QTransform& toPixels);

// Square east/north grid lines over plotRect with labels that never overlap.
void drawEastNorthGrid(const QWidget& widget, QPainter& painter, const QRectF& plotRect, const QTransform& toPixels);

// The grid's label text for a value: d decimals, trailing zeros dropped, "-0" as "0", then the axis letter.
QString eastNorthGridLabel(double value, int decimals, QChar axis);
// The tick step for a visible span, as the plots' default ticker chooses it for five ticks.
double eastNorthGridStep(double span);

}  // namespace quorrel
