/*
 * Follows mouse moves and presses across the application and turns those inside a registered plot
 * into shared cursor payloads. The event filter finds the registration, has updateOverlays record
 * the source and place the marks, then asks the view for a payload and emits it. The source widget
 * and its kind are set together and reset together by clearCursor. Callbacks and slots may change
 * the list of views, so the loops that place or hide marks run over a copy.
 */
#include "web/widgets/WorkspaceCursorController.h"

#include "web/widgets/LinkedCursorOverlay.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

namespace ui {

namespace {

bool live(const WorkspaceCursorController::Registration& registration)
{
    return !registration.view.view.isNull();
}

LinkedCursorOverlay* overlayOf(QWidget* widget)
{
    for (QObject* child : widget->children()) {
        if (auto* overlay = qobject_cast<LinkedCursorOverlay*>(child);
            overlay && overlay->objectName() == QLatin1String("LinkedCursorOverlay"))
            return overlay;
    }
    return nullptr;
}

}  // namespace

WorkspaceCursorController::WorkspaceCursorController(QObject* parent) : QObject(parent)
{
    // Filtering on the application rather than on each widget also covers widgets that a view
    // creates after it was registered.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

WorkspaceCursorController::~WorkspaceCursorController()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool WorkspaceCursorController::registerView(const WorkspaceCursorView& view,
                                             std::function<void(CursorPayload&)> adjustPayload)
{
    // The event filter calls these without a test.
    if (!view.widgets || !view.plotRect || !view.payloadAt) {
        qWarning("Workspace cursor view refused: it lacks its widgets, plot area or position callback");
        return false;
    }
    // Without tracking, Qt sends moves only while a button is held. Widgets that appear later get
    // it from the Show branch of the event filter.
    for (QWidget* widget : view.widgets()) {
        if (widget)
            widget->setAttribute(Qt::WA_MouseTracking);
    }
    m_views.append({view, std::move(adjustPayload)});
    if (QWidget* widget = view.view)
        connect(widget, &QObject::destroyed, this, &WorkspaceCursorController::viewDestroyed);
    return true;
}

void WorkspaceCursorController::viewDestroyed(QObject* view)
{
    // Qt clears guarded pointers before destroyed() is emitted, so a null source may be the view
    // that just went; comparing addresses alone would miss it.
    if (m_source.isNull() || m_source == view)
        clearCursor();
    m_views.removeIf([view](const Registration& registration) {
        return !live(registration) || registration.view.view.data() == view;
    });
}

// Takes an int because a payload carries its kind as one, and adjustPayload or an outside caller
// may have set it.
bool WorkspaceCursorController::hasKind(int kind) const
{
    for (const Registration& registration : m_views) {
        if (live(registration) && int(registration.view.kind) == kind)
            return true;
    }
    return false;
}

bool WorkspaceCursorController::hasViewOfKind(CursorSource kind) const
{
    return hasKind(int(kind));
}

// The result points into m_views and is valid only until a view is added or removed. If two views
// list the same widget, the first registered wins.
const WorkspaceCursorController::Registration* WorkspaceCursorController::registrationOf(QWidget* widget) const
{
    for (const Registration& registration : m_views) {
        if (live(registration) && registration.view.widgets().contains(widget))
            return &registration;
    }
    return nullptr;
}

bool WorkspaceCursorController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Hide) {
        if (watched == m_source.data() && watched)
            clearCursor();
        return false;
    }
    if (type != QEvent::Show && type != QEvent::MouseMove && type != QEvent::MouseButtonPress)
        return false;
    // These cheap tests come before the search because the filter sees the events of the whole
    // application.
    if (m_views.isEmpty() || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (type == QEvent::Show) {
        if (registrationOf(widget))
            widget->setAttribute(Qt::WA_MouseTracking);
        return false;
    }
    if (!widget->isVisible())
        return false;
    const Registration* registration = registrationOf(widget);
    if (!registration)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF position = mouse->position();
    if (!registration->view.plotRect(widget).contains(position))
        return false;
    // Copies: the handlers below may register or destroy views.
    const CursorSource kind = registration->view.kind;
    const auto payloadAt = registration->view.payloadAt;
    const auto adjust = registration->adjustPayload;
    updateOverlays(widget, mouse->globalPosition().toPoint());
    CursorPayload payload = payloadAt(widget, position);
    // A non-finite number means unknown. Station 1250 with east NaN still goes out; station NaN
    // with east known but north NaN does not, though the marks have already moved.
    const bool stationKnown = std::isfinite(payload.station);
    const bool mapKnown = std::isfinite(payload.east) && std::isfinite(payload.north);
    if (!stationKnown && !mapKnown)
        return false;
    payload.kind = int(kind);
    if (adjust)
        adjust(payload);
    // Tested after adjust, which may have changed the kind. The payload is emitted even when the
    // marks are cleared.
    if (!hasKind(payload.kind))
        clearCursor();
    emit cursorMoved(payload);
    return false;
}

void WorkspaceCursorController::updateOverlays(QWidget* sourceWidget, QPoint globalPosition)
{
    const Registration* sourceRegistration = registrationOf(sourceWidget);
    if (!sourceRegistration)
        return;
    const CursorSource kind = sourceRegistration->view.kind;
    // Read before the signals below, whose slots could change m_views and leave sourceRegistration
    // dangling.
    const bool sourceSuppressed =
        sourceRegistration->view.suppressOverlay && sourceRegistration->view.suppressOverlay();
    if (kind == CursorSource::None)
        return;
    const bool changed = m_source.data() != sourceWidget;
    m_source = sourceWidget;
    m_sourceKind = kind;
    if (changed)
        emit sourceChanged();
    emit pointerMoved(sourceWidget, globalPosition, kind);

    const QList<Registration> views = m_views;
    for (const Registration& registration : views) {
        if (!live(registration))
            continue;
        const WorkspaceCursorView& view = registration.view;
        // A suppressed source hides the marks in every view, a suppressed view only its own.
        const bool show = !sourceSuppressed && !(view.suppressOverlay && view.suppressOverlay());
        if (view.setOverlayActive)
            view.setOverlayActive(show);
        for (QWidget* widget : view.widgets()) {
            if (!widget)
                continue;
            LinkedCursorOverlay* overlay = overlayOf(widget);
            if (!show) {
                if (overlay)
                    overlay->hide();
                continue;
            }
            const bool isSource = widget == sourceWidget;
            const QRectF rect = view.plotRect(widget);
            if (!overlay)
                overlay = new LinkedCursorOverlay(widget);
            overlay->sourceMode = isSource;
            const QPoint local = widget->mapFromGlobal(globalPosition);
            // Only x is tested here, so plots above or below the pointer get a line at the same
            // screen x; the source must contain the pointer in y too.
            if (widget->isVisible() && rect.isValid() && rect.left() <= local.x() && local.x() <= rect.right()) {
                if (isSource && !rect.contains(local)) {
                    overlay->hide();
                    continue;
                }
                overlay->clipRect = rect.toAlignedRect() & widget->rect();
                // The strip is 17 pixels wide, 8 on each side of the pointer, cut to the plot.
                // With x = 100 it starts at 92 and point.x is 8; if the plot starts at 95, so does
                // the strip, and point.x is 5.
                const QRect geometry =
                    QRect(local.x() - 8, overlay->clipRect.top(), 17, overlay->clipRect.height()) & overlay->clipRect;
                overlay->setGeometry(geometry);
                overlay->point = local - geometry.topLeft();
                overlay->show();
                overlay->raise();
                // A vertical move in the source leaves the geometry as it was and changes only
                // point, so the repaint has to be requested.
                overlay->update();
            } else {
                overlay->hide();
            }
        }
    }
}

void WorkspaceCursorController::hideOverlays(const Registration& registration)
{
    for (QWidget* widget : registration.view.widgets()) {
        if (widget) {
            if (LinkedCursorOverlay* overlay = overlayOf(widget))
                overlay->hide();
        }
    }
}

void WorkspaceCursorController::clearCursor()
{
    // Reset before the callbacks and the signal, so that whoever reads source() from them finds
    // none.
    m_source = nullptr;
    m_sourceKind = CursorSource::None;
    const QList<Registration> views = m_views;
    for (const Registration& registration : views) {
        if (!live(registration))
            continue;
        if (registration.view.setOverlayActive)
            registration.view.setOverlayActive(false);
        hideOverlays(registration);
    }
    emit sourceChanged();
}

void WorkspaceCursorController::publishCursor(const CursorPayload& payload)
{
    // Marks are not moved to an outside position: they stay as they are if a live view has this
    // kind, and are cleared otherwise.
    if (!hasKind(payload.kind))
        clearCursor();
    emit cursorMoved(payload);
}

}  // namespace ui
