/*
 * Turns line samples, a station range and the extra layers a caller passes in into one coordinate
 * frame for the map. The setters store their input and ask for a paint, several of them only when
 * something has changed. computeGeometry derives scale, axes and transforms afresh from that
 * state, and the bounds, tile size and measuring scale are read from its result. It yields an
 * invalid geometry until both setLine and setStationRange have supplied usable values, in either
 * order.
 */
#include "maps/widgets/LineContextMapWidget.h"

#include "maps/OverlayRenderer.h"

#include "maps/DrillingOverlayPainter.h"
#include "maps/widgets/MeasureCursor.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The tolerance is relative, one part in 10^12 of the smaller magnitude, so it shrinks to nothing
// at zero: 0 and 1e-20 count as different. A caller that needs some tolerance near zero has to
// shift both sides first, as setCursorStation does.
bool fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool finite(double v)
{
    return std::isfinite(v);
}

}  // namespace

LineContextMapWidget::LineContextMapWidget(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(140);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAutoFillBackground(true);
    m_overlayImage = new maps::OverlayImage(this);
    // The image can become ready later than the call that changed its layers, so its signal asks
    // for a fresh paint. qOverload<> picks the update() without arguments from QWidget's
    // overloads.
    connect(m_overlayImage, &maps::OverlayImage::ready, this, qOverload<>(&QWidget::update));
    // The scale is fetched through a callback when a measurement starts, so it fits the widget's
    // size and station range at that moment. Without a valid geometry the metrics go back as
    // constructed, with no scale filled in here.
    m_measure = new MeasureCursor(
        this,
        [this] {
            MeasureCursorMetrics metrics;
            const Geometry g = computeGeometry(mapRect());
            if (!g.valid || !(g.metresPerPixel > 0.0))
                return metrics;
            metrics.pixelsPerUnitX = 1.0 / g.metresPerPixel;
            metrics.pixelsPerUnitY = 1.0 / g.metresPerPixel;
            metrics.unitSuffix = QStringLiteral(" m");
            metrics.azimuthMode = true;
            // Azimuth of the direction that points up on screen. For a line running due east the
            // cross axis is (0, 1) and the result 0; for one running due north it is (-1, 0) and
            // the result -90, since west is then up.
            metrics.rotationDegrees = std::atan2(g.crossEasting, g.crossNorthing) * 180.0 / M_PI;
            return metrics;
        },
        300);
}

LineContextMapWidget::~LineContextMapWidget() = default;

// Hides QWidget::repaint, which would paint at once. update() only queues a paint, so a run of
// setter calls can end in a single redraw.
void LineContextMapWidget::repaint()
{
    update();
}

// The direction may have any length above 1e-9 and is stored as a unit vector: (3, 4) becomes
// (0.6, 0.8). If a value is not finite or the vector is too short, the raw numbers stay in the
// members and m_directionValid keeps computeGeometry from using them. Samples are stored as they
// come; bad ones are skipped later, during projection.
void LineContextMapWidget::setLine(const QString& label, const QList<LineSample>& samples, double originEasting,
                                   double originNorthing, double directionEasting, double directionNorthing)
{
    m_lineLabel = label;
    m_samples = samples;
    m_originEasting = originEasting;
    m_originNorthing = originNorthing;
    m_directionEasting = directionEasting;
    m_directionNorthing = directionNorthing;
    const double length = std::hypot(directionEasting, directionNorthing);
    m_directionValid = finite(originEasting) && finite(originNorthing) && finite(directionEasting)
                       && finite(directionNorthing) && length > 1e-9;
    if (m_directionValid) {
        m_directionEasting /= length;
        m_directionNorthing /= length;
    }
    m_message.clear();
    repaint();
}

// Drops the line's samples together with the other lines, viewed ranges and cursor point. The
// station range, tiles, overlays and annotations stay, so a following setLine finds them in place.
void LineContextMapWidget::clearLine(const QString& message)
{
    m_samples.clear();
    // These two lists are matched by index and have to be emptied together.
    m_otherLines.clear();
    m_otherLineBounds.clear();
    m_viewedRanges.clear();
    m_cursorPointValid = false;
    m_directionValid = false;
    m_message = message.trimmed();
    repaint();
}

// An unusable range is stored as well, with the valid flag off, and computeGeometry then answers
// with its waiting message. The early return needs both the old and the new range to be valid, so
// passing a bad range twice repaints twice.
void LineContextMapWidget::setStationRange(double stationMin, double stationMax)
{
    const bool valid = finite(stationMin) && finite(stationMax) && stationMin < stationMax;
    if (valid && m_stationRangeValid && fuzzyEqual(stationMin, m_stationMin) && fuzzyEqual(stationMax, m_stationMax))
        return;
    m_stationMin = stationMin;
    m_stationMax = stationMax;
    m_stationRangeValid = valid;
    repaint();
}

void LineContextMapWidget::setViewedRanges(const QList<QList<QPointF>>& ranges)
{
    if (ranges == m_viewedRanges)
        return;
    m_viewedRanges = ranges;
    repaint();
}

void LineContextMapWidget::setOtherLines(const QList<OtherLine>& lines)
{
    m_otherLines = lines;
    m_otherLineBounds.clear();
    m_otherLineBounds.reserve(lines.size());
    for (const OtherLine& line : lines) {
        QList<QRectF> chunks;
        // Neighbouring runs share their end point, so no segment between them is lost. A path of
        // 130 points gives the runs 0 to 64, 64 to 128 and 128 to 129; one of 65 points gives a
        // single run, and one of fewer than two points gives none.
        for (qsizetype start = 0; start + 1 < line.path.size(); start += kOtherLineChunk) {
            const qsizetype end = std::min(start + kOtherLineChunk, line.path.size() - 1);
            // With the limits starting at opposite infinities, left <= right holds only once a
            // finite point has been seen. The choice between a real and a NaN rectangle below
            // rests on that.
            double left = std::numeric_limits<double>::infinity(), right = -left, top = left, bottom = -left;
            for (qsizetype k = start; k <= end; ++k) {
                const QPointF& p = line.path.at(k);
                if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                    continue;
                left = std::min(left, p.x());
                right = std::max(right, p.x());
                top = std::min(top, p.y());
                bottom = std::max(bottom, p.y());
            }
            chunks.append(left <= right ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF(qQNaN(), qQNaN(), qQNaN(), qQNaN()));
        }
        // Appended even when empty, to keep the list in step with m_otherLines.
        m_otherLineBounds.append(chunks);
    }
    repaint();
}

void LineContextMapWidget::setSpatialOverlays(const QList<OverlayLayer>& layers)
{
    if (layers == m_overlayLayers)
        return;
    m_overlayLayers = layers;
    // overlayLayers() reads m_overlayLayers, so the member has to be assigned first; the other way
    // round the image would get the previous layers.
    m_overlayImage->setLayers(overlayLayers());
    repaint();
}

void LineContextMapWidget::clearSpatialOverlays()
{
    m_overlayLayers.clear();
    m_overlayImage->setLayers({});
    repaint();
}

// Converts the stored layers to the renderer's form. The fallback colour is read from the palette
// at this moment, so a later palette change does not reach layers already handed over.
QList<maps::OverlayLayer> LineContextMapWidget::overlayLayers() const
{
    QList<maps::OverlayLayer> layers;
    for (const OverlayLayer& layer : m_overlayLayers) {
        auto shapes = std::make_shared<maps::OverlayShapes>();
        for (const QList<QPointF>& line : layer.polylines)
            shapes->lines.append(QPolygonF(line));  // shares the line's points
        shapes->points = layer.points;
        layers.append({std::move(shapes), layer.colour.isValid() ? layer.colour : palette().color(QPalette::Text)});
    }
    return layers;
}

void LineContextMapWidget::setDrillingOverlay(const core::drilling::DrillingOverlay& overlay)
{
    m_drillingOverlay = overlay;
    repaint();
}

void LineContextMapWidget::setAnnotationPoints(const QList<QPointF>& points, const QList<QString>& labels,
                                               double size, const QColor& colour)
{
    m_annotationPoints = points;
    m_annotationLabels = labels;
    m_annotationSize = size;
    m_annotationColour = colour;
    repaint();
}

void LineContextMapWidget::setAnnotationPaths(const QList<QList<QPointF>>& paths)
{
    if (paths == m_annotationPaths)
        return;
    m_annotationPaths = paths;
    repaint();
}

void LineContextMapWidget::setTiles(const QList<MapTile>& tiles, double opacity)
{
    m_tiles = tiles;
    // std::clamp hands NaN straight through, so a non-finite opacity is replaced by 1.0
    // beforehand. That holds for negative infinity too, which becomes 1.0 and not 0; a finite 1.7
    // is cut to 1.0.
    m_tileOpacity = std::clamp(finite(opacity) ? opacity : 1.0, 0.0, 1.0);
    repaint();
}

void LineContextMapWidget::clearTiles()
{
    m_tiles.clear();
    repaint();
}

void LineContextMapWidget::setTileOpacity(double opacity)
{
    const double clamped = std::clamp(finite(opacity) ? opacity : 1.0, 0.0, 1.0);
    // An exact comparison is enough, as both sides are clamped: asking for 3.0 at full opacity is
    // no change.
    if (clamped == m_tileOpacity)
        return;
    m_tileOpacity = clamped;
    repaint();
}

void LineContextMapWidget::setTileAttribution(const QString& text, const QString& link)
{
    m_attributionText = text;
    m_attributionLink = link;
    repaint();
}

// Generates the setters for flags whose change needs nothing but a repaint; setting the value
// already held does nothing. setShowMultipleLines is written out because it has to drop the cursor
// point as well.
#define LCM_FLAG_SETTER(name, member)                                                                              \
    void LineContextMapWidget::name(bool on)                                                                      \
    {                                                                                                              \
        if (on == member)                                                                                          \
            return;                                                                                                \
        member = on;                                                                                               \
        repaint();                                                                                                 \
    }
LCM_FLAG_SETTER(setWhiteBackground, m_whiteBackground)
LCM_FLAG_SETTER(setShowGrid, m_showGrid)
LCM_FLAG_SETTER(setShowFlightPath, m_showFlightPath)
LCM_FLAG_SETTER(setShowViewedRanges, m_showViewedRanges)
LCM_FLAG_SETTER(setShowAnnotations, m_showAnnotations)
LCM_FLAG_SETTER(setShowAnnotationLabels, m_showAnnotationLabels)
#undef LCM_FLAG_SETTER

void LineContextMapWidget::setShowMultipleLines(bool on)
{
    if (on == m_showMultipleLines)
        return;
    m_showMultipleLines = on;
    m_cursorPointValid = false;
    repaint();
}

// While the cursor view is active, stations from outside are ignored. A non-finite value is stored
// too, but causes a repaint only if a finite station was there before.
void LineContextMapWidget::setCursorStation(double station)
{
    if (m_cursorViewActive)
        return;
    if (finite(station)) {
        // Adding 1.0 to both sides gives the relative test a tolerance near station zero.
        // Comparing 0 with 1e-13 directly asks whether 0.1 <= 0 and finds a difference; shifted,
        // it asks whether about 0.1 <= 1, and the repaint is spared.
        if (finite(m_cursorStation) && fuzzyEqual(station + 1.0, m_cursorStation + 1.0))
            return;
        m_cursorStation = station;
        repaint();
        return;
    }
    const bool wasFinite = finite(m_cursorStation);
    m_cursorStation = station;
    if (wasFinite)
        repaint();
}

// Accepted only while several lines are shown. Together with the reset in setShowMultipleLines
// this keeps a point set in one mode out of the other.
void LineContextMapWidget::setCursorMapPoint(double easting, double northing)
{
    if (!m_showMultipleLines)
        return;
    const bool valid = finite(easting) && finite(northing);
    // Two invalid points count as equal whatever their coordinates, so repeated invalid input
    // costs no repaint.
    if (valid == m_cursorPointValid
        && (!valid || QPointF(easting, northing) == QPointF(m_cursorEasting, m_cursorNorthing)))
        return;
    m_cursorEasting = easting;
    m_cursorNorthing = northing;
    m_cursorPointValid = valid;
    repaint();
}

QRectF LineContextMapWidget::mapRect() const
{
    if (width() < 1 || height() < 1)
        return QRectF();
    return QRectF(rect());
}

// Projects the samples onto the line, fits station to distance, turns the axes so that stations
// rise to the right, sets the scale, centres the map across the line and last derives bounds and
// transforms. Each failure returns a default Geometry, so no half-filled result gets out, and
// writes its reason to error if one was passed. An unusable rectangle gives an empty reason.
LineContextMapWidget::Geometry LineContextMapWidget::computeGeometry(const QRectF& rect, QString* error) const
{
    Geometry g;
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return Geometry{};
    };
    if (!rect.isValid())
        return fail(QString());
    if (!m_directionValid || m_samples.isEmpty())
        return fail(tr("Line context map unavailable for current line."));
    if (!m_stationRangeValid)
        return fail(tr("Waiting for section station range."));
    g.alongEasting = m_directionEasting;
    g.alongNorthing = m_directionNorthing;
    g.projected.reserve(m_samples.size());
    double sumStation = 0.0;
    double sumAlong = 0.0;
    for (const LineSample& s : m_samples) {
        if (!finite(s.station) || !finite(s.easting) || !finite(s.northing))
            continue;
        // Two dot products split the offset from the origin into a part along the direction and a
        // part to its left. With direction (1, 0), an offset of 30 east and 4 north gives along 30
        // and cross 4.
        const double dE = s.easting - m_originEasting;
        const double dN = s.northing - m_originNorthing;
        const Projected p{s.station, dE * g.alongEasting + dN * g.alongNorthing,
                          dE * -g.alongNorthing + dN * g.alongEasting};
        sumStation += p.station;
        sumAlong += p.along;
        g.projected.append(p);
    }
    const qsizetype n = g.projected.size();
    if (n < 2)
        return fail(tr("Insufficient station geometry for context map."));
    // Least squares fit of along against station. Stations 100, 200 and 300 at along 0, 50 and 100
    // give sxx 20000 and sxy 10000, hence a slope of 0.5 metres per station unit and an intercept
    // of 50 - 200 * 0.5 = -50.
    const double meanStation = sumStation / double(n);
    const double meanAlong = sumAlong / double(n);
    double sxx = 0.0;
    double sxy = 0.0;
    for (const Projected& p : g.projected) {
        const double ds = p.station - meanStation;
        sxx += ds * ds;
        sxy += (p.along - meanAlong) * ds;
    }
    // If all stations are equal, sxx is zero and no slope exists. Written as a negated test, the
    // check turns away NaN too.
    if (!(sxx > 0.0) || !finite(sxx) || !finite(sxy))
        return fail(tr("Line context map requires varying station values."));
    g.stationSlope = sxy / sxx;
    g.stationIntercept = meanAlong - meanStation * g.stationSlope;
    if (!finite(g.stationSlope) || !finite(g.stationIntercept) || std::abs(g.stationSlope) <= 1e-12)
        return fail(tr("Unable to align section station scale to map coordinates."));
    // A negative slope would make stations run from right to left. Turning both axes by 180
    // degrees flips along, cross, slope and intercept together, so a station still belongs to the
    // same ground point.
    if (g.stationSlope < 0.0) {
        g.alongEasting = -g.alongEasting;
        g.alongNorthing = -g.alongNorthing;
        for (Projected& p : g.projected) {
            p.along = -p.along;
            p.cross = -p.cross;
        }
        g.stationSlope = -g.stationSlope;
        g.stationIntercept = -g.stationIntercept;
    }
    // Set after the possible turn, so the cross axis lies a quarter turn to the left of the final
    // along axis and agrees with the cross values negated above.
    g.crossEasting = -g.alongNorthing;
    g.crossNorthing = g.alongEasting;
    if (!(m_stationMax - m_stationMin > 0.0))
        return fail(tr("Invalid linked station range."));
    const QString noScale = tr("Unable to resolve 1:1 map scale.");
    // The left edge takes the lowest station and the right edge the highest. With slope 0.5 and
    // intercept -50, stations 100 to 300 cover along 0 to 100, which on 400 pixels is 0.25 metres
    // per pixel.
    g.alongAtLeft = m_stationMin * g.stationSlope + g.stationIntercept;
    g.metresPerPixel = (m_stationMax * g.stationSlope + g.stationIntercept - g.alongAtLeft) / rect.width();
    if (!(g.metresPerPixel > 0.0) || !finite(g.metresPerPixel))
        return fail(noScale);

    // Samples inside the station range decide the vertical centre. If none falls inside, as with
    // samples at 100 and 200 and a range of 120 to 180, all projected samples are used instead.
    double crossMin = std::numeric_limits<double>::infinity();
    double crossMax = -crossMin;
    for (const Projected& p : g.projected) {
        if (p.station >= m_stationMin && p.station <= m_stationMax) {
            crossMin = std::min(crossMin, p.cross);
            crossMax = std::max(crossMax, p.cross);
        }
    }
    if (!(crossMin <= crossMax)) {
        for (const Projected& p : g.projected) {
            crossMin = std::min(crossMin, p.cross);
            crossMax = std::max(crossMax, p.cross);
        }
    }
    // With several lines shown, the viewed ranges take over the framing if they hold a finite
    // point. The station scale is then only a lower limit, and the lowest station need no longer
    // sit at the left edge.
    if (m_showMultipleLines && !m_viewedRanges.isEmpty()) {
        double aMin = std::numeric_limits<double>::infinity();
        double aMax = -aMin;
        double cMin = aMin;
        double cMax = -aMin;
        for (const QList<QPointF>& range : m_viewedRanges) {
            for (const QPointF& pt : range) {
                if (!finite(pt.x()) || !finite(pt.y()))
                    continue;
                const double dE = pt.x() - m_originEasting;
                const double dN = pt.y() - m_originNorthing;
                const double along = dE * g.alongEasting + dN * g.alongNorthing;
                const double cross = dE * g.crossEasting + dN * g.crossNorthing;
                aMin = std::min(aMin, along);
                aMax = std::max(aMax, along);
                cMin = std::min(cMin, cross);
                cMax = std::max(cMax, cross);
            }
        }
        if (finite(aMin) && finite(aMax) && finite(cMin) && finite(cMax)) {
            crossMin = cMin;
            crossMax = cMax;
            // The factor 1.1 leaves a margin around the ranges. For along 0 to 1000 on 500 pixels
            // it gives 2.2 metres per pixel, unless another term is larger, and the left edge
            // moves to 500 - 250 * 2.2 = -50.
            g.metresPerPixel = std::max({g.metresPerPixel, 1.1 * (aMax - aMin) / rect.width(),
                                         1.1 * (cMax - cMin) / rect.height()});
            g.alongAtLeft = (aMin + aMax) / 2.0 - rect.width() / 2.0 * g.metresPerPixel;
        }
    }
    // One scale serves both axes. Without viewed ranges the height plays no part in choosing it,
    // so parts of the line far from this centre can fall outside the rectangle.
    g.crossAtCentre = (crossMin + crossMax) / 2.0;
    g.mapWidth = rect.width() * g.metresPerPixel;
    g.mapHeight = rect.height() * g.metresPerPixel;
    if (!(g.mapWidth > 0.0) || !finite(g.mapWidth) || !(g.mapHeight > 0.0) || !finite(g.mapHeight))
        return fail(noScale);

    // Widget y grows downward while cross grows upward, hence the subtraction from the centre.
    auto toMap = [&](const QPointF& px) {
        const double along = (px.x() - rect.left()) * g.metresPerPixel + g.alongAtLeft;
        const double cross = g.crossAtCentre - (px.y() - rect.center().y()) * g.metresPerPixel;
        return QPointF(m_originEasting + along * g.alongEasting + cross * g.crossEasting,
                       m_originNorthing + along * g.alongNorthing + cross * g.crossNorthing);
    };
    // The map lies turned in world coordinates, so its upright bounds need all four corners. A map
    // of 400 by 300 metres turned by 45 degrees needs bounds of about 495 by 495.
    const QPointF corners[] = {toMap(rect.topLeft()), toMap(rect.topRight()), toMap(rect.bottomRight()),
                               toMap(rect.bottomLeft())};
    double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
    for (const QPointF& c : corners) {
        left = std::min(left, c.x());
        right = std::max(right, c.x());
        top = std::min(top, c.y());
        bottom = std::max(bottom, c.y());
    }
    g.mapBounds = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
    if (!g.mapBounds.isValid() || !(g.mapBounds.width() > 0.0) || !(g.mapBounds.height() > 0.0))
        return fail(noScale);

    const double t = g.metresPerPixel;
    // QTransform takes the two easting factors first, then the two northing factors, then the
    // shift. x becomes the left edge plus (along - alongAtLeft) / t, and y the centre minus (cross
    // - crossAtCentre) / t. The origin's own along and cross go into the shift because the input
    // is absolute coordinates, not offsets.
    g.worldToWidget = QTransform(
        g.alongEasting / t, g.alongNorthing / t, g.alongNorthing / t, -g.alongEasting / t,
        rect.left() - (m_originEasting * g.alongEasting + m_originNorthing * g.alongNorthing + g.alongAtLeft) / t,
        rect.center().y()
            + (m_originEasting * g.crossEasting + m_originNorthing * g.crossNorthing + g.crossAtCentre) / t);
    g.widgetToWorld = g.worldToWidget.inverted();
    g.valid = true;
    if (error)
        error->clear();
    return g;
}

std::optional<QRectF> LineContextMapWidget::mapBoundsFor(const QRectF& rect) const
{
    const Geometry g = computeGeometry(rect);
    if (!g.valid)
        return std::nullopt;
    return g.mapBounds;
}

std::optional<QRectF> LineContextMapWidget::mapBounds() const
{
    return mapBoundsFor(mapRect());
}

// QRectF's bottomRight is the true edge, without the one pixel offset QRect has, so mapping the
// two corners keeps the full size.
QRectF LineContextMapWidget::globalMapRect() const
{
    const QRectF own = mapRect();
    if (own.isEmpty())
        return QRectF();
    const QPoint tl = mapToGlobal(own.topLeft().toPoint());
    const QPoint br = mapToGlobal(own.bottomRight().toPoint());
    return QRectF(QPointF(tl), QPointF(br)).normalized();
}

// Size in pixels of the upright bounds at the map's own resolution, rounded up. On a slanting line
// it exceeds the widget: at 1 metre per pixel, a 400 by 300 widget turned by 45 degrees asks for
// 495 by 495.
std::optional<QSize> LineContextMapWidget::tileRequestSize() const
{
    const Geometry g = computeGeometry(mapRect());
    if (!g.valid)
        return std::nullopt;
    return QSize(int(std::ceil(g.mapBounds.width() / g.metresPerPixel)),
                 int(std::ceil(g.mapBounds.height() / g.metresPerPixel)));
}

// Undoes the scale, then the station fit. With 0.25 metres per pixel, along 0 at the left edge,
// slope 0.5 and intercept -50, x = 200 gives (50 + 50) / 0.5 = station 200. g has to be valid,
// since a default Geometry has a slope of zero, and rect has to be the one it was computed for.
double LineContextMapWidget::stationAtX(const Geometry& g, double x, const QRectF& rect) const
{
    return ((x - rect.left()) * g.metresPerPixel + g.alongAtLeft - g.stationIntercept) / g.stationSlope;
}

}  // namespace ui
