#pragma once

// The small map of the active line beside the sections, as the window reaches it: the line, the
// other lines, spatial overlays and tiles go in; a picked hole, a picked map point and a dragged
// station range come out. The map itself draws; the window only feeds it.

#include "maps/MapTiles.h"
#include "maps/widgets/LineContextMapWidget.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

namespace ui {
struct WorkspaceCursorView;
}

namespace mainwindow {

class LineContextMapView : public QWidget {
    Q_OBJECT
public:
    // The map's own records: the window fills them and the map keeps them as they are.
    using LineSample = ui::LineContextMapWidget::LineSample;
    using OtherLine = ui::LineContextMapWidget::OtherLine;
    using OverlayLayer = ui::LineContextMapWidget::OverlayLayer;

    explicit LineContextMapView(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual void setLine(const QString& label, const QList<LineSample>& samples, double originEasting,
                         double originNorthing, double directionEasting, double directionNorthing) = 0;
    // Shows the message instead of the map and forgets the line, the other lines and the ranges.
    virtual void clearLine(const QString& message) = 0;
    virtual void setOtherLines(const QList<OtherLine>& lines) = 0;
    // Map polylines of the station ranges the sections show, one per visible line.
    virtual void setViewedRanges(const QList<QList<QPointF>>& ranges) = 0;
    virtual void setSpatialOverlays(const QList<OverlayLayer>& layers) = 0;
    virtual void clearSpatialOverlays() = 0;
    virtual void setTiles(const QList<ui::MapTile>& tiles, double opacity) = 0;
    virtual void clearTiles() = 0;
    virtual void setTileAttribution(const QString& text, const QString& link) = 0;
    virtual void setTileOpacity(double opacity) = 0;
    virtual void setWhiteBackground(bool on) = 0;
    virtual void setShowFlightPath(bool on) = 0;
    virtual void setShowGrid(bool on) = 0;
    virtual void setShowViewedRanges(bool on) = 0;
    virtual void setShowAnnotations(bool on) = 0;
    virtual void setShowAnnotationLabels(bool on) = 0;
    virtual void setShowMultipleLines(bool on) = 0;
    // The stations the sections show across the map's width.
    virtual void setStationRange(double stationMin, double stationMax) = 0;
    virtual void setCursorStation(double station) = 0;
    // Used only while the map shows multiple lines.
    virtual void setCursorMapPoint(double easting, double northing) = 0;
    virtual void setAnnotationPoints(const QList<QPointF>& points, const QList<QString>& labels, double size,
                                     const QColor& colour) = 0;
    virtual void setAnnotationPaths(const QList<QList<QPointF>>& paths) = 0;
    virtual void setDrillingOverlay(const core::drilling::DrillingOverlay& overlay) = 0;
    // The area shown, in project coordinates; none before the line and station range are known.
    virtual std::optional<QRectF> mapBounds() const = 0;
    // The pixel size tiles are fetched for: the map extent at the map's scale, rounded up.
    virtual QSize tileRequestSize() const = 0;
    // The plot rectangle in global coordinates (null when none).
    virtual QRect globalMapRect() const = 0;
    virtual ui::WorkspaceCursorView cursorView() = 0;

signals:
    void drillingHoleActivated(const QString& id);
    void mapPointActivated(const QPointF& projectPoint);
    void stationRangeChanged(double stationMin, double stationMax);
};

}  // namespace mainwindow
