/*
 * Declares the concrete view that ViewWindowFactory hands out as a LineContextMapView. It
 * implements the whole interface by delegating to one inner widget and keeps no map data itself,
 * so a new operation needs a pure virtual in the base, an override here and a forwarding call in
 * the source file.
 */
#pragma once

// The window's line context map: the map widget behind the window's seam.

#include "mainwindow/widgets/LineContextMapView.h"

namespace ui {
class LineContextMapWidget;
}

namespace mainwindow {

class LineContextMapWidgetView : public LineContextMapView {
    Q_OBJECT
public:
    explicit LineContextMapWidgetView(QWidget* parent = nullptr);

    // Gives access to the inner widget for what the interface does not offer. The pointer is
    // borrowed: it is valid as long as this view lives and must not be deleted.
    ui::LineContextMapWidget* map() const { return m_map; }

    void setLine(const QString& label, const QList<LineSample>& samples, double originEasting, double originNorthing,
                 double directionEasting, double directionNorthing) override;
    void clearLine(const QString& message) override;
    void setOtherLines(const QList<OtherLine>& lines) override;
    void setViewedRanges(const QList<QList<QPointF>>& ranges) override;
    void setSpatialOverlays(const QList<OverlayLayer>& layers) override;
    void clearSpatialOverlays() override;
    void setTiles(const QList<ui::MapTile>& tiles, double opacity) override;
    void clearTiles() override;
    void setTileAttribution(const QString& text, const QString& link) override;
    void setTileOpacity(double opacity) override;
    void setWhiteBackground(bool on) override;
    void setShowFlightPath(bool on) override;
    void setShowGrid(bool on) override;
    void setShowViewedRanges(bool on) override;
    void setShowAnnotations(bool on) override;
    void setShowAnnotationLabels(bool on) override;
    void setShowMultipleLines(bool on) override;
    void setStationRange(double stationMin, double stationMax) override;
    void setCursorStation(double station) override;
    void setCursorMapPoint(double easting, double northing) override;
    void setAnnotationPoints(const QList<QPointF>& points, const QList<QString>& labels, double size,
                             const QColor& colour) override;
    void setAnnotationPaths(const QList<QList<QPointF>>& paths) override;
    void setDrillingOverlay(const core::drilling::DrillingOverlay& overlay) override;
    std::optional<QRectF> mapBounds() const override;
    // Invalid when the inner widget has no size to request.
    QSize tileRequestSize() const override;
    QRect globalMapRect() const override;
    ui::WorkspaceCursorView cursorView() override;

private:
    // Set once in the constructor and owned through Qt's parent link, so no destructor is needed
    // here.
    ui::LineContextMapWidget* m_map = nullptr;
};

}  // namespace mainwindow
