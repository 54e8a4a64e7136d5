/*
 * Puts the real map widget behind the abstract view that the window works with. The constructor
 * creates the inner widget, lets it fill the view and chains its signals to the view's own. After
 * that each call goes straight to the inner widget, which holds all map state, so nothing here can
 * get out of step with it. Only the tile request size and the global rectangle are converted on
 * the way out.
 */
#include "mainwindow/widgets/LineContextMapWidgetView.h"

#include "mainwindow/commands/ViewWindows.h"
#include "maps/widgets/LineContextMapWidget.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QVBoxLayout>

namespace mainwindow {

// Callers get the abstract type only. The parent owns the view; with a null parent the caller
// does.
LineContextMapView* ViewWindowFactory::createLineContextMap(QWidget* parent)
{
    return new LineContextMapWidgetView(parent);
}

LineContextMapWidgetView::LineContextMapWidgetView(QWidget* parent) : LineContextMapView(parent)
{
    auto* layout = new QVBoxLayout(this);
    // Without margins the map covers the whole view, so wrapping it adds no border.
    layout->setContentsMargins(0, 0, 0, 0);
    // Made here as a child of the view and never replaced, which is why the methods below use it
    // without a null check.
    m_map = new ui::LineContextMapWidget(this);
    m_map->setObjectName(QStringLiteral("LineContextMapWidget"));
    layout->addWidget(m_map);
    // Lets an outer layout size the view as it would the map itself. The policy is copied once; a
    // later change on the inner widget would not carry over.
    setSizePolicy(m_map->sizePolicy());
    // Signal to signal: whoever listens to the view hears the inner widget's events without
    // knowing its type.
    connect(m_map, &ui::LineContextMapWidget::drillingHoleActivated, this, &LineContextMapView::drillingHoleActivated);
    connect(m_map, &ui::LineContextMapWidget::mapPointActivated, this, &LineContextMapView::mapPointActivated);
    connect(m_map, &ui::LineContextMapWidget::stationRangeChanged, this, &LineContextMapView::stationRangeChanged);
}

// Both coordinate pairs run easting, then northing. All four are plain doubles, so a swapped pair
// would compile unnoticed.
void LineContextMapWidgetView::setLine(const QString& label, const QList<LineSample>& samples, double originEasting,
                                       double originNorthing, double directionEasting, double directionNorthing)
{
    m_map->setLine(label, samples, originEasting, originNorthing, directionEasting,
                   directionNorthing);
}

void LineContextMapWidgetView::clearLine(const QString& message) { m_map->clearLine(message); }
void LineContextMapWidgetView::setOtherLines(const QList<OtherLine>& lines)
{
    m_map->setOtherLines(lines);
}
void LineContextMapWidgetView::setViewedRanges(const QList<QList<QPointF>>& ranges) { m_map->setViewedRanges(ranges); }
void LineContextMapWidgetView::setSpatialOverlays(const QList<OverlayLayer>& layers)
{
    m_map->setSpatialOverlays(layers);
}
void LineContextMapWidgetView::clearSpatialOverlays() { m_map->clearSpatialOverlays(); }
void LineContextMapWidgetView::setTiles(const QList<ui::MapTile>& tiles, double opacity)
{
    m_map->setTiles(tiles, opacity);
}
void LineContextMapWidgetView::clearTiles() { m_map->clearTiles(); }
void LineContextMapWidgetView::setTileAttribution(const QString& text, const QString& link)
{
    m_map->setTileAttribution(text, link);
}
void LineContextMapWidgetView::setTileOpacity(double opacity) { m_map->setTileOpacity(opacity); }
void LineContextMapWidgetView::setWhiteBackground(bool on) { m_map->setWhiteBackground(on); }
void LineContextMapWidgetView::setShowFlightPath(bool on) { m_map->setShowFlightPath(on); }
void LineContextMapWidgetView::setShowGrid(bool on) { m_map->setShowGrid(on); }
void LineContextMapWidgetView::setShowViewedRanges(bool on) { m_map->setShowViewedRanges(on); }
void LineContextMapWidgetView::setShowAnnotations(bool on) { m_map->setShowAnnotations(on); }
void LineContextMapWidgetView::setShowAnnotationLabels(bool on) { m_map->setShowAnnotationLabels(on); }
void LineContextMapWidgetView::setShowMultipleLines(bool on) { m_map->setShowMultipleLines(on); }
void LineContextMapWidgetView::setStationRange(double stationMin, double stationMax)
{
    m_map->setStationRange(stationMin, stationMax);
}
void LineContextMapWidgetView::setCursorStation(double station) { m_map->setCursorStation(station); }
void LineContextMapWidgetView::setCursorMapPoint(double easting, double northing)
{
    m_map->setCursorMapPoint(easting, northing);
}
void LineContextMapWidgetView::setAnnotationPoints(const QList<QPointF>& points, const QList<QString>& labels,
                                                   double size, const QColor& colour)
{
    m_map->setAnnotationPoints(points, labels, size, colour);
}
void LineContextMapWidgetView::setAnnotationPaths(const QList<QList<QPointF>>& paths)
{
    m_map->setAnnotationPaths(paths);
}
void LineContextMapWidgetView::setDrillingOverlay(const core::drilling::DrillingOverlay& overlay)
{
    m_map->setDrillingOverlay(overlay);
}
// An empty result is passed through as it is; the tile update takes it as "still waiting for
// geometry".
std::optional<QRectF> LineContextMapWidgetView::mapBounds() const { return m_map->mapBounds(); }
// A missing size becomes a default QSize, which is invalid (-1 by -1) and not zero by zero.
// Callers can test it with isEmpty().
QSize LineContextMapWidgetView::tileRequestSize() const { return m_map->tileRequestSize().value_or(QSize()); }
// The inner rectangle has fractional coordinates and toRect() rounds to whole pixels, so a left
// edge of 10.6 becomes 11.
QRect LineContextMapWidgetView::globalMapRect() const { return m_map->globalMapRect().toRect(); }
ui::WorkspaceCursorView LineContextMapWidgetView::cursorView() { return m_map->cursorView(); }

}  // namespace mainwindow
