// Mouse handling of the line context map: drags and the wheel move the sections' station range.
#include "maps/widgets/LineContextMapWidget.h"

#include "maps/DrillingOverlayPainter.h"
#include "settings/AppSettings.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace ui {

namespace {

// Distance from p to the polyline through the mapped points; a non-finite point breaks it.
double distanceToRun(const QPointF& p, const QList<QPointF>& points, const QTransform& t)
{
    // Stays infinite for an empty run or one without a finite point, so such a run never wins a
    // nearest-line comparison.
    double best = std::numeric_limits<double>::infinity();
    bool haveA = false;
    QPointF a;
    for (const QPointF& raw : points) {
        if (!std::isfinite(raw.x()) || !std::isfinite(raw.y())) {
            haveA = false;
            continue;
        }
        const QPointF b = t.map(raw);
        if (!haveA) {
            // The first point after a start or a gap counts as a lone point, so a run of a single
            // point still has a distance.
            best = std::min(best, std::hypot(p.x() - b.x(), p.y() - b.y()));
        } else {
            const QPointF d = b - a;
            const double len2 = QPointF::dotProduct(d, d);
            QPointF q = a;
            // Projects p on the segment and clamps to its ends. From (0,0) to (10,0), p = (4,3)
            // gives 0.4, q = (4,0) and distance 3; p = (13,4) gives 1.3, clamped to 1, and
            // distance 5. Coinciding points would divide by zero, so q stays at a.
            if (len2 > 0.0)
                q = a + d * std::clamp(QPointF::dotProduct(p - a, d) / len2, 0.0, 1.0);
            best = std::min(best, std::hypot(p.x() - q.x(), p.y() - q.y()));
        }
        a = b;
        haveA = true;
    }
    return best;
}

}  // namespace

bool LineContextMapWidget::attributionHit(const QPointF& point) const
{
    // Without tiles or without a link there is nothing to click, and the press falls through to
    // normal handling.
    if (m_tiles.isEmpty() || m_attributionLink.isEmpty())
        return false;
    return tileAttributionRect(TileAttribution{m_attributionText, m_attributionLink}, mapRect(), 1.0)
        .contains(point);
}

void LineContextMapWidget::openTileAttributionLink() const
{
    ui::openTileAttributionLink(TileAttribution{m_attributionText, m_attributionLink});
}

QString LineContextMapWidget::drillingHoleAt(const QPointF& point) const
{
    const QRectF rect = mapRect();
    const Geometry g = computeGeometry(rect);
    if (!g.valid)
        return QString();
    // Taken by value, so the mapping function passed on does not depend on g.
    const QTransform t = g.worldToWidget;
    return drillingHoleIdAt(m_drillingOverlay, [t](const QPointF& p) { return t.map(p); }, rect, point, nullptr, {}, &t);
}

QString LineContextMapWidget::lineLabelAt(const QPointF& point) const
{
    const QRectF rect = mapRect();
    const Geometry g = computeGeometry(rect);
    if (!g.valid || !rect.contains(point))
        return QString();
    // Reach of the hit test in widget pixels. The variable then holds the nearest distance so far,
    // so each later candidate has to beat it.
    double best = 6.0;
    QString result;
    QList<QPointF> active;
    active.reserve(m_samples.size());
    for (const LineSample& s : m_samples)
        active.append(QPointF(s.easting, s.northing));
    const double d = distanceToRun(point, active, g.worldToWidget);
    // Accepts a tie where the later tests do not, so the current line wins over others equally
    // close: both at 4 pixels name the current line, but another line at 3 replaces it.
    if (d <= best) {
        result = tr("Line %1 (current)").arg(m_lineLabel);
        best = d;
    }
    for (const OtherLine& line : m_otherLines) {
        const double dl = distanceToRun(point, line.path, g.worldToWidget);
        if (dl < best) {
            result = tr("Line %1").arg(line.label);
            best = dl;
        }
    }
    for (const OverlayLayer& layer : m_overlayLayers) {
        // A layer without a name has no label to show, so it must not displace a nearer result.
        if (layer.name.isEmpty())
            continue;
        double dl = std::numeric_limits<double>::infinity();
        for (const QList<QPointF>& polyline : layer.polylines)
            dl = std::min(dl, distanceToRun(point, polyline, g.worldToWidget));
        for (const QPointF& p : layer.points)
            if (std::isfinite(p.x()) && std::isfinite(p.y()))
                dl = std::min(dl, distanceToRun(point, {p}, g.worldToWidget));
        if (dl < best) {
            result = tr("Overlay %1").arg(layer.name);
            best = dl;
        }
    }
    return result;
}

void LineContextMapWidget::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const Qt::MouseButton button = event->button();
    // Tested first, so a plain click on the attribution opens the link and does not start a drag.
    if (button == Qt::LeftButton && mods == Qt::NoModifier && attributionHit(point)) {
        openTileAttributionLink();
        event->accept();
        return;
    }
    // Alt+click is a query: a drilling hole under the pointer takes precedence over a line label.
    // The event is consumed even without a hit, so it never begins a drag.
    if (button == Qt::LeftButton && mods == Qt::AltModifier) {
        const QString id = drillingHoleAt(point);
        if (!id.isEmpty()) {
            emit drillingHoleActivated(id);
        } else {
            const QString text = lineLabelAt(point);
            if (!text.isEmpty())
                QToolTip::showText(event->globalPosition().toPoint(), text, this);
        }
        event->accept();
        return;
    }
    // Drags start with the plain left button, or with the right button whatever the modifiers.
    if (!((button == Qt::LeftButton && mods == Qt::NoModifier) || button == Qt::RightButton)) {
        event->ignore();
        return;
    }
    if (!computeGeometry(mapRect()).valid) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_pressButton = int(button);
    // A press alone is not a pan yet; mouseMoveEvent decides that once the pointer has travelled
    // far enough.
    m_panning = false;
    m_lastPosition = point;
    event->accept();
}

void LineContextMapWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    const QPointF point = event->position();
    const double dx = point.x() - m_lastPosition.x();
    if (!m_panning) {
        // Horizontal and vertical travel are added: 2 and 1 pixels still count as a click, 2 and 2
        // start the pan. m_lastPosition is left alone until then, so the first step covers the
        // whole way from the press.
        if (std::abs(dx) + std::abs(point.y() - m_lastPosition.y()) > 3.0) {
            m_panning = true;
            setCursor(Qt::ClosedHandCursor);
        } else {
            event->accept();
            return;
        }
    }
    const Geometry g = computeGeometry(mapRect());
    // A slope near zero means that station hardly changes along the widget's x axis, and the
    // division below would blow up.
    if (g.valid && std::abs(g.stationSlope) > 1e-12 && m_stationRangeValid) {
        // Turns horizontal pixels into metres and then into stations. With dx = 10, 2 metres per
        // pixel and a slope of 0.5, the shift is -40; a slope of -0.5 gives +40. Vertical movement
        // has no effect.
        const double shift = -dx * g.metresPerPixel / g.stationSlope;
        if (std::isfinite(shift) && shift != 0.0) {
            // Both ends move by the same amount, so the length of the range is kept.
            const double newMin = m_stationMin + shift;
            const double newMax = m_stationMax + shift;
            if (std::isfinite(newMin) && std::isfinite(newMax) && newMin < newMax) {
                setStationRange(newMin, newMax);
                emit stationRangeChanged(newMin, newMax);
            }
        }
    }
    m_lastPosition = point;
    event->accept();
}

void LineContextMapWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the button that began the press ends it; releasing another one leaves the drag running.
    if (m_pressed && int(event->button()) == m_pressButton) {
        m_pressed = false;
        if (m_panning)
            unsetCursor();
        event->accept();
        return;
    }
    event->ignore();
}

void LineContextMapWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click has already opened the link, so the second is swallowed and does not
    // activate a map point beneath it.
    if (attributionHit(event->position())) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        const Geometry g = computeGeometry(mapRect());
        if (g.valid) {
            emit mapPointActivated(g.widgetToWorld.map(event->position()));
            event->accept();
            return;
        }
    }
    event->ignore();
}

void LineContextMapWidget::wheelEvent(QWheelEvent* event)
{
    const settings::AppSettings& settings = settings::AppSettings::instance();
    const int delta = event->angleDelta().y();
    // Ignored events go on to the parent, so a surrounding scroll area can still scroll when Ctrl
    // is required but not held. A purely horizontal wheel movement has a y delta of 0.
    if (delta == 0 || (settings.wheelZoomRequiresCtrl() && !(event->modifiers() & Qt::ControlModifier))) {
        event->ignore();
        return;
    }
    const QRectF rect = mapRect();
    const Geometry g = computeGeometry(rect);
    if (!g.valid || std::abs(g.stationSlope) <= 1e-12) {
        event->ignore();
        return;
    }
    // A usual wheel notch reports 120, so this is 1 per notch and a fraction on finer devices.
    const double steps = delta / 120.0;
    const double factor = std::pow(1.25, settings.wheelZoomDirection() == 1 ? -steps : steps);
    const double anchor = stationAtX(g, event->position().x(), rect);
    // Scales both sides about the station under the pointer, which keeps its place. For a range of
    // 0 to 100, anchor 40 and factor 1.25, the result is 8 to 88, with 40 still at two fifths; the
    // reversed direction gives factor 0.8 and -10 to 115.
    const double newMin = anchor - (anchor - m_stationMin) / factor;
    const double newMax = anchor + (m_stationMax - anchor) / factor;
    if (std::isfinite(newMin) && std::isfinite(newMax) && newMin < newMax) {
        setStationRange(newMin, newMax);
        emit stationRangeChanged(newMin, newMax);
    }
    event->accept();
}

void LineContextMapWidget::leaveEvent(QEvent* event)
{
    // The stored cursor point is dropped when the pointer leaves, but only in multi-line mode;
    // update() repaints without it.
    if (m_showMultipleLines) {
        m_cursorPointValid = false;
        update();
    }
    QWidget::leaveEvent(event);
}

void LineContextMapWidget::keyPressEvent(QKeyEvent* event)
{
    // Keys are passed on to the parent widget.
    event->ignore();
}

WorkspaceCursorView LineContextMapWidget::cursorView()
{
    WorkspaceCursorView view;
    view.view = this;
    view.kind = CursorSource::LineContextMap;
    // These callbacks capture this, so the view must not be used after the widget is destroyed.
    view.widgets = [this] { return QList<QWidget*>{this}; };
    view.plotRect = [this](QWidget*) { return mapRect(); };
    view.payloadAt = [this](QWidget*, const QPointF& point) {
        CursorPayload payload;
        const QRectF rect = mapRect();
        const Geometry g = computeGeometry(rect);
        // Without a valid geometry the payload keeps its defaults, since the point cannot be
        // mapped to the world.
        if (!g.valid)
            return payload;
        const QPointF world = g.widgetToWorld.map(point);
        payload.east = world.x();
        payload.north = world.y();
        // Station is filled in for a single line whose station varies along x; otherwise just east
        // and north are given.
        if (!m_showMultipleLines && std::abs(g.stationSlope) > 1e-12)
            payload.station = stationAtX(g, point.x(), rect);
        return payload;
    };
    view.setOverlayActive = [this](bool active) {
        if (active) {
            // On the change to active, a finite cursor station is reset to NaN and repainted away.
            // Repeated active calls skip this because the flag is already set, and deactivation
            // clears the flag without restoring the old station.
            if (!m_cursorViewActive && std::isfinite(m_cursorStation)) {
                m_cursorStation = std::numeric_limits<double>::quiet_NaN();
                update();
            }
            m_cursorViewActive = true;
        } else {
            m_cursorViewActive = false;
        }
    };
    view.suppressOverlay = [this] { return m_showMultipleLines; };
    return view;
}

}  // namespace ui
