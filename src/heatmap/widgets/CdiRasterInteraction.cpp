// Pointer and keyboard gestures: pan, zoom, rubber bands, node editing and collar drags.
// The widget reports what the user did; owners change the data and hand it back.

#include "heatmap/widgets/CdiRasterWidget.h"

#include "maps/DrillingOverlayPainter.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include "heatmap/widgets/FinitePoint.h"

namespace heatmap {

namespace {



// Station order, equal stations by RL; a non-finite station compares by plain less-than.
bool previewBefore(const DragPreviewPoint& a, const DragPreviewPoint& b)
{
    const double sa = a.dataPoint.x(), sb = b.dataPoint.x();
    // qFuzzyCompare is relative, so stations that differ by rounding alone count as equal and RL
    // decides.
    if (std::isfinite(sa) && std::isfinite(sb) && qFuzzyCompare(sa, sb))
        return a.dataPoint.y() < b.dataPoint.y();
    return sa < sb;
}

// Built at the first call and then shared. When the icon yields no pixmap a cross cursor takes its
// place; otherwise the hot spot is at the top centre, at (12, 2) for a pixmap 24 wide.
const QCursor& eraserCursor()
{
    static const QCursor cursor = [] {
        const QPixmap pixmap = QIcon(QStringLiteral(":/app/icons/move-up.svg")).pixmap(24, 24, QIcon::Normal, QIcon::Off);
        if (pixmap.isNull())
            return QCursor(Qt::CrossCursor);
        return QCursor(pixmap, pixmap.width() / 2, 2);
    }();
    return cursor;
}

}  // namespace

bool CdiRasterWidget::wheelZoomRequiresCtrl() const
{
    return settings::AppSettings::instance().wheelZoomRequiresCtrl();
}

// The first handler that wants the press gets it, so the order is the rule of precedence:
// Alt-click on a hole, hole drag, node pick, node editing, middle click, right press, then the
// left boxes. The helpers that return false let the press travel on down this list.
void CdiRasterWidget::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QPointF data = mapToData(pos);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const Qt::MouseButton button = event->button();
    const ViewportMetrics metrics = viewportMetrics();
    const bool valid = metrics.isValid();

    // Alt must be the only modifier. The press is consumed even when it hits no hole, and it
    // neither takes the focus nor needs bounds.
    if (button == Qt::LeftButton && modifiers == Qt::AltModifier) {
        if (valid && !m_viewRect.isNull())
            activateHoleAt(event->position(), metrics);
        event->accept();
        return;
    }
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    // Without bounds there are no data coordinates to work with, so the base class gets the press.
    if (!m_hasBounds) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_holeDragEnabled && button == Qt::LeftButton && modifiers == Qt::NoModifier && valid
        && !m_viewRect.isNull() && pressDesignedHole(event, data, metrics))
        return;
    // A press that misses the nodes is not consumed here and can still start a box or a pan.
    if (m_nodePick && button == Qt::LeftButton && modifiers == Qt::NoModifier) {
        QPointF node;
        if (nodeIndexAt(pos, &node) >= 0 && finitePoint(node)) {
            emit digitizeNodeClicked(node.x(), node.y(), modifiers);
            event->accept();
            return;
        }
    }
    if (m_nodeEditing && button == Qt::LeftButton && pressEditedNodes(event, data, metrics))
        return;
    if (button == Qt::MiddleButton && finitePoint(data)) {
        emit middleClickActivated(data, modifiers);
        event->accept();
        return;
    }
    if (button == Qt::RightButton) {
        pressRight(event);
        return;
    }
    pressLeftBox(event);
}

// Hit-tests all holes of the overlay, not just the designed ones, and reports the one found. A
// miss emits nothing.
void CdiRasterWidget::activateHoleAt(const QPointF& position, const ViewportMetrics& metrics)
{
    const auto mapper = [this, metrics](const QPointF& p) { return mapFromData(p, metrics); };
    const QTransform transform = drillingTransform(metrics);
    const QString id = ui::drillingHoleIdAt(m_drilling, mapper, metrics.plotRect, position, &m_drillingPlacement,
                                            drillingViewKey(metrics), &transform);
    if (!id.isEmpty())
        emit drillingHoleActivated(id);
}

// A press on a designed hole's collar starts dragging it; elsewhere in the plot it places a
// point. False when neither happens.
bool CdiRasterWidget::pressDesignedHole(QMouseEvent* event, const QPointF& data, const ViewportMetrics& metrics)
{
    const QPoint pos = event->position().toPoint();
    const auto mapper = [this, metrics](const QPointF& p) { return mapFromData(p, metrics); };
    const QTransform transform = drillingTransform(metrics);
    // The hit test runs on a reduced overlay that holds the designed holes alone, so another hole
    // close by cannot catch the press.
    core::drilling::DrillingOverlay draggable;
    draggable.markerSize = m_drilling.markerSize;
    // Collars and ids are matched by index; the shorter list sets the limit.
    const qsizetype n = std::min(m_drilling.collars.size(), m_drilling.holeIds.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (m_drilling.designedHoleIds.contains(m_drilling.holeIds.at(i))) {
            draggable.collars.append(m_drilling.collars.at(i));
            draggable.holeIds.append(m_drilling.holeIds.at(i));
        }
    }
    const QString id =
        ui::drillingHoleIdAt(draggable, mapper, metrics.plotRect, event->position(), nullptr, {}, &transform);
    if (!id.isEmpty()) {
        // The press alone does not count as a drag. Until m_holeDragMoved turns true the gesture
        // is still a click, and the release then activates the hole.
        m_mode = HoleDrag;
        m_pressPos = m_currentPos = pos;
        m_dragHoleId = id;
        m_holeDragData = data;
        m_holeDragMoved = false;
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return true;
    }
    if (metrics.plotRect.contains(pos) && finitePoint(data)) {
        emit digitizePointActivated(data, event->modifiers());
        event->accept();
        return true;
    }
    return false;
}

// A left press while nodes are edited: with Ctrl it selects a node, alone it starts the eraser
// box, drags a node or places a new one. False when the press is left to the rest.
bool CdiRasterWidget::pressEditedNodes(QMouseEvent* event, const QPointF& data, const ViewportMetrics& metrics)
{
    const QPoint pos = event->position().toPoint();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers & Qt::ControlModifier) {
        QPointF node;
        const int index = nodeIndexAt(pos, &node);
        if (index >= 0 && finitePoint(node)) {
            selectNode(index);
            emit digitizeNodeClicked(node.x(), node.y(), modifiers);
            event->accept();
            return true;
        }
        // A Ctrl press beside the nodes goes on to pressLeftBox, which starts the selection box.
        return false;
    }
    // Other modifiers are left alone too, so Shift still opens the zoom box during editing.
    if (modifiers != Qt::NoModifier)
        return false;
    // Comes before the node test, so with the eraser on a press on a node starts a box instead of
    // dragging that node.
    if (m_eraser) {
        m_mode = EraserBox;
        m_pressPos = m_currentPos = pos;
        update();
        event->accept();
        return true;
    }
    QPointF node;
    const int index = nodeIndexAt(pos, &node);
    if (index >= 0) {
        selectNode(index);
        m_dragIndex = index;
        m_dragMoved = false;
        m_dragPressPos = pos;
        m_dragInserted = false;
        // The original position is kept because the signals name a node by its station and RL, not
        // by its index.
        m_originalStation = m_previewStation = node.x();
        m_originalRl = m_previewRl = node.y();
        rebuildDragPreview();
        update();
        event->accept();
        return true;
    }
    if (metrics.isValid() && metrics.plotRect.contains(pos) && finitePoint(data)) {
        // With external points the click is only reported; no provisional node is made and no drag
        // starts.
        if (m_pointsExternal) {
            emit digitizePointActivated(data, modifiers);
        } else {
            // A new node enters m_nodes at once so that it can be drawn and dragged, and
            // m_dragInserted marks it as provisional. endNodeDrag removes it again unless the
            // release has handed it to the owner first.
            DigitisedNode provisional;
            provisional.dataPoint = data;
            provisional.manual = true;
            provisional.selected = true;
            m_nodes.append(provisional);
            m_dragIndex = int(m_nodes.size() - 1);
            selectNode(m_dragIndex);
            m_dragInserted = true;
            m_dragMoved = false;
            m_dragPressPos = pos;
            // NaN says that the node had no earlier place; m_dragInserted is what lets the move
            // handler accept it all the same.
            m_originalStation = kNaN;
            m_previewStation = data.x();
            m_originalRl = m_previewRl = data.y();
            rebuildDragPreview();
            update();
        }
    }
    // Consumed even outside the plot, so a plain left press never reaches pressLeftBox while nodes
    // are edited.
    event->accept();
    return true;
}

// A right press: a node's context menu while nodes are edited, else panning.
void CdiRasterWidget::pressRight(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_nodeEditing && !m_pointsExternal) {
        QPointF node;
        const int index = nodeIndexAt(pos, &node);
        // Only the station is tested, since it is the one data value the signal carries.
        if (index >= 0 && std::isfinite(node.x())) {
            selectNode(index);
            emit digitizeNodeContextMenuRequested(node.x(), event->globalPosition().toPoint(), event->modifiers());
            event->accept();
            return;
        }
    }
    m_mode = Pan;
    // The pan is measured from this point, which moves along with each step.
    m_panAnchor = pos;
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

// A left press with Shift starts a zoom box, with Ctrl a selection box.
void CdiRasterWidget::pressLeftBox(QMouseEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Shift is tested first and wins when both keys are held.
    if (modifiers & Qt::ShiftModifier) {
        m_mode = ZoomBox;
    } else if (modifiers & Qt::ControlModifier) {
        m_mode = SelectBox;
    } else {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressPos = m_currentPos = event->position().toPoint();
    update();
    event->accept();
}

// A running node drag comes first, then pan, boxes and hole drag. Hover is reported only when none
// of them takes the event.
void CdiRasterWidget::mouseMoveEvent(QMouseEvent* event)
{
    ++m_stats.mouseEvents;
    const QPoint pos = event->position().toPoint();
    const QPointF data = mapToData(pos);

    // A node drag is tracked by m_dragIndex, not by m_mode, so it needs its own test ahead of the
    // modes.
    if (m_nodeEditing && m_dragIndex >= 0 && (event->buttons() & Qt::LeftButton)) {
        ++m_stats.dragEvents;
        // A position that is not finite leaves the preview where it was, but the event still
        // belongs to the drag.
        if (finitePoint(data) && (std::isfinite(m_originalStation) || m_dragInserted)) {
            m_previewStation = data.x();
            m_previewRl = data.y();
            m_dragMoved = true;
            // A provisional node moves in the list itself. An existing one keeps its place there,
            // and only the preview follows the pointer until the owner hands back new nodes.
            if (m_dragInserted && m_dragIndex < m_nodes.size())
                m_nodes[m_dragIndex].dataPoint = data;
            moveDragPreviewPoint(m_previewStation, m_previewRl);
            // NaN in place of the original position tells the listener that the node is new.
            emit digitizeNodeDragPreview(m_dragInserted ? kNaN : m_originalStation,
                                         m_dragInserted ? kNaN : m_originalRl, m_previewStation, m_previewRl);
            update();
        }
        event->accept();
        return;
    }
    if (!m_hasBounds) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const ViewportMetrics metrics = viewportMetrics();
    if (m_mode == Pan && (event->buttons() & Qt::RightButton) && metrics.isValid()) {
        ++m_stats.dragEvents;
        // Pixels become data units by the ratio of view to plot: with a view 1000 wide on 500
        // pixels, moving 10 pixels left shifts the view by +20. The sign of dy is turned round
        // because widget y runs downwards and data y upwards, so the content follows the pointer.
        const double dx = (m_panAnchor.x() - pos.x()) * m_viewRect.width() / metrics.plotRect.width();
        const double dy = (pos.y() - m_panAnchor.y()) * m_viewRect.height() / metrics.plotRect.height();
        setViewRect(m_viewRect.translated(dx, dy), true, 1);
        // The view has already moved by this step, so the next one must be measured from here;
        // keeping the first anchor would add the same distance again.
        m_panAnchor = pos;
        event->accept();
        return;
    }
    if (m_mode == ZoomBox || m_mode == SelectBox || m_mode == EraserBox) {
        ++m_stats.dragEvents;
        m_currentPos = pos;
        update();
        event->accept();
        return;
    }
    if (m_mode == HoleDrag && (event->buttons() & Qt::LeftButton) && !m_dragHoleId.isEmpty()) {
        ++m_stats.dragEvents;
        m_currentPos = pos;
        // Once past the platform's drag distance the flag stays set, so returning to the start
        // does not turn the drag back into a click.
        if ((pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
            m_holeDragMoved = true;
        if (m_holeDragMoved && finitePoint(data)) {
            m_holeDragData = data;
            // False marks a step on the way; the release sends the final position with true.
            emit drillingHoleDragged(m_dragHoleId, data, false);
        }
        event->accept();
        return;
    }
    if (finitePoint(data))
        emit hoverDataChanged(data);
    QWidget::mouseMoveEvent(event);
}

// Commits the running gesture. Releasing a button other than the one that belongs to the mode goes
// to the base class and leaves the gesture running.
void CdiRasterWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if (m_nodeEditing && m_dragIndex >= 0 && button == Qt::LeftButton) {
        // The preview may lack a finite value, in which case the original coordinate stands in.
        const double newStation = std::isfinite(m_previewStation) ? m_previewStation : m_originalStation;
        const double newRl = std::isfinite(m_previewRl) ? m_previewRl : m_originalRl;
        const bool finiteNew = std::isfinite(newStation) && std::isfinite(newRl);
        if (m_dragInserted) {
            if (finiteNew) {
                // A slot may call setDigitizedNodes during this emit. The drag state is still in
                // place then, so relocateDraggedNode can find the node in the new list.
                emit digitizePointActivated(QPointF(newStation, newRl), event->modifiers());
                // The provisional node stays until the owner hands back a new list.
                m_dragInserted = false;
            }
        } else if (std::isfinite(m_originalStation)) {
            // A press without movement is a click on the node, reported at its original position.
            if (m_dragMoved && finiteNew)
                emit digitizeNodeDragged(m_originalStation, m_originalRl, newStation, newRl);
            else
                emit digitizeNodeClicked(m_originalStation, m_originalRl, event->modifiers());
        }
        // Must follow the signals above, because it resets the positions they carry.
        endNodeDrag(true);
        event->accept();
        return;
    }
    switch (m_mode) {
    case Pan:
        if (button != Qt::RightButton)
            break;
        m_mode = Idle;
        updateCursorShape();
        emit interactionFinished();
        event->accept();
        return;
    case ZoomBox:
    case SelectBox:
    case EraserBox: {
        if (button != Qt::LeftButton)
            break;
        const QRect r = selectionRect();
        // The sizes count both corner pixels, so a drag of 4 pixels right and down spans 5 and
        // just passes as a zoom. A smaller box is dropped without any effect, but the mode still
        // ends and interactionFinished is emitted.
        const int minimum = m_mode == ZoomBox ? 5 : 3;
        if (r.width() >= minimum && r.height() >= minimum) {
            const QRectF rect = widgetRectToData(r);
            if (rect.isValid() && rect.width() > 0.0 && rect.height() > 0.0) {
                if (m_mode == ZoomBox)
                    setViewRect(rect, true, 1);
                else if (m_mode == SelectBox)
                    emit digitizeSelectionMade(rect);
                else
                    emit digitizeEraserSelectionMade(rect);
            }
        }
        m_mode = Idle;
        update();
        emit interactionFinished();
        event->accept();
        return;
    }
    case HoleDrag:
        if (button != Qt::LeftButton)
            break;
        // m_holeDragData holds the last finite position, so a release at a point that has no data
        // coordinates still ends the drag at a valid place.
        if (m_holeDragMoved && !m_dragHoleId.isEmpty() && finitePoint(m_holeDragData))
            emit drillingHoleDragged(m_dragHoleId, m_holeDragData, true);
        else if (!m_dragHoleId.isEmpty())
            emit drillingHoleActivated(m_dragHoleId);
        m_mode = Idle;
        m_dragHoleId.clear();
        m_holeDragData = QPointF(0, 0);
        m_holeDragMoved = false;
        updateCursorShape();
        event->accept();
        return;
    case Idle:
        break;
    }
    QWidget::mouseReleaseEvent(event);
}

void CdiRasterWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a quick pair as a double click, so it is passed on to act
    // like any other Alt press.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::AltModifier) {
        mousePressEvent(event);
        return;
    }
    if (m_nodeEditing && !m_pointsExternal && event->button() == Qt::LeftButton) {
        QPointF node;
        const int index = nodeIndexAt(event->position().toPoint(), &node);
        if (index >= 0) {
            // The delete request carries no node, only the modifiers, so the node must be selected
            // and reported first.
            selectNode(index);
            if (finitePoint(node))
                emit digitizeNodeClicked(node.x(), node.y(), event->modifiers());
            emit digitizeDeleteRequested(event->modifiers());
        }
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// Escape cancels a hole drag and nothing else. Delete only asks for the deletion; m_nodes changes
// when the owner sets a new list.
void CdiRasterWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_mode == HoleDrag) {
        // Emitted before the state is reset, so slots still see the drag as running.
        emit drillingHoleDragCancelled();
        m_mode = Idle;
        m_dragHoleId.clear();
        m_holeDragMoved = false;
        updateCursorShape();
        update();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete && m_nodeEditing && !m_pointsExternal) {
        emit digitizeDeleteRequested(event->modifiers());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CdiRasterWidget::keyReleaseEvent(QKeyEvent* event)
{
    QWidget::keyReleaseEvent(event);
}

// Leaving the widget abandons the gesture: a provisional node is removed, a box is dropped and a
// hole drag is reported as cancelled, none of them committed.
void CdiRasterWidget::leaveEvent(QEvent* event)
{
    if (m_dragIndex >= 0)
        endNodeDrag(true);
    // A copy, because m_mode is reset below and the last test still needs the mode that was
    // running.
    const InteractionMode mode = m_mode;
    if (mode == Pan) {
        m_mode = Idle;
        updateCursorShape();
    } else if (mode == ZoomBox || mode == SelectBox || mode == EraserBox || mode == HoleDrag) {
        if (mode == HoleDrag)
            emit drillingHoleDragCancelled();
        m_mode = Idle;
        m_dragHoleId.clear();
        m_holeDragData = QPointF(0, 0);
        m_holeDragMoved = false;
        updateCursorShape();
        update();
    }
    if (mode != Idle)
        emit interactionFinished();
    // A NaN point tells listeners that the pointer is over no data.
    emit hoverDataChanged(QPointF(kNaN, kNaN));
    QWidget::leaveEvent(event);
}

void CdiRasterWidget::wheelEvent(QWheelEvent* event)
{
    ++m_stats.wheelEvents;
    if (wheelZoomRequiresCtrl() && !(event->modifiers() & Qt::ControlModifier)) {
        QWidget::wheelEvent(event);
        return;
    }
    const double a = event->angleDelta().y();
    if (m_hasBounds && !m_viewRect.isNull() && std::abs(a) > 1e-12) {
        const bool upZoomsOut = settings::AppSettings::instance().wheelZoomDirection() == 1;
        // The power makes steps multiply: a wheel notch of 120 gives 1.0015^120, about 1.20, and
        // one of -120 about 0.84, so the two cancel out. Small deltas from a touchpad add up to
        // the same zoom.
        const double factor = std::pow(1.0015, upZoomsOut ? -a : a);
        if (std::isfinite(factor) && factor > 0.0) {
            QPointF centre = mapToData(event->position().toPoint());
            // Where the pointer has no data position, the zoom is centred on the view.
            if (!finitePoint(centre))
                centre = m_viewRect.center();
            const QRectF r = zoomRectAround(m_viewRect, centre, 1.0 / factor, 1e-4);
            if (r.isValid() && r.width() > 0.0 && r.height() > 0.0) {
                setViewRect(r, true, 2);
                emit interactionFinished();
                event->accept();
                return;
            }
        }
    }
    // No zoom took place, so the event is offered to the parent widget.
    event->ignore();
}

// ---- setters ----

void CdiRasterWidget::setDigitizeEditEnabled(bool enabled)
{
    if (enabled == m_nodeEditing)
        return;
    m_nodeEditing = enabled;
    // A drag cannot outlive the mode: its release would no longer be recognised, and the
    // provisional node would stay behind.
    if (!enabled)
        endNodeDrag(true);
    updateCursorShape();
    update();
}

// While set, a press on an empty spot is only reported, a right press pans even on a node, and
// neither a double click nor the Delete key edits. Existing nodes can still be dragged.
void CdiRasterWidget::setDigitizePointsExternal(bool external)
{
    if (external == m_pointsExternal)
        return;
    m_pointsExternal = external;
    if (!external)
        endNodeDrag(true);
    updateCursorShape();
    update();
}

// Makes nodes respond to clicks even when editing is off, as nodeIndexAt accepts either mode.
void CdiRasterWidget::setNodePickEnabled(bool enabled)
{
    if (enabled == m_nodePick)
        return;
    m_nodePick = enabled;
    if (!enabled)
        endNodeDrag(true);
    update();
}

void CdiRasterWidget::setDigitizeEraserEnabled(bool enabled)
{
    if (enabled == m_eraser)
        return;
    m_eraser = enabled;
    // An unfinished eraser box is dropped without a selection signal.
    if (!enabled && m_mode == EraserBox)
        m_mode = Idle;
    updateCursorShape();
    update();
}

void CdiRasterWidget::setDrillingHoleDragEnabled(bool enabled)
{
    if (enabled == m_holeDragEnabled)
        return;
    m_holeDragEnabled = enabled;
    if (!enabled && m_mode == HoleDrag) {
        // Listeners that followed the drag learn that no final position will come.
        emit drillingHoleDragCancelled();
        m_mode = Idle;
        m_dragHoleId.clear();
        m_holeDragData = QPointF(0, 0);
        m_holeDragMoved = false;
    }
    updateCursorShape();
    update();
}

// The list may change in the middle of a drag, and m_dragIndex refers to the old one. The dragged
// node is looked up again, and the drag ends when no manual node is left to carry it.
void CdiRasterWidget::setDigitizedNodes(const QList<DigitisedNode>& nodes)
{
    m_nodes = nodes;
    if (m_dragIndex < 0) {
        m_preview.clear();
        m_previewIndex = -1;
    } else {
        relocateDraggedNode();
        if (m_dragIndex >= 0 && !m_nodes.isEmpty()) {
            rebuildDragPreview();
            // The rebuilt preview has the node at its place in the new list, so it is put back at
            // the pointer's last position.
            if (std::isfinite(m_previewStation) && std::isfinite(m_previewRl))
                moveDragPreviewPoint(m_previewStation, m_previewRl);
        } else {
            endNodeDrag(true);
        }
    }
    update();
}

void CdiRasterWidget::clearDigitizedNodes()
{
    if (m_nodes.isEmpty())
        return;
    m_nodes.clear();
    // m_nodes is already empty, so nothing is removed here; the call resets the drag state and
    // clears the preview.
    endNodeDrag(true);
    update();
}

// ---- private helpers ----

int CdiRasterWidget::nodeIndexAt(QPoint pos, QPointF* dataOut) const
{
    if ((!m_nodeEditing && !m_nodePick) || m_nodes.isEmpty())
        return -1;
    const ViewportMetrics metrics = viewportMetrics();
    if (!metrics.isValid())
        return -1;
    // The hit radius is the node size but at least 4 pixels, so tiny nodes can still be caught.
    // Distances are compared squared.
    const double r = std::max(m_nodeSize, 4.0);
    int best = -1;
    double bestDistance = r * r;
    for (qsizetype i = 0; i < m_nodes.size(); ++i) {
        const DigitisedNode& node = m_nodes.at(i);
        // Nodes that are not manual cannot be hit, and therefore not selected, dragged or deleted
        // by pointer.
        if (!node.manual)
            continue;
        const QPointF px = mapFromData(node.dataPoint, metrics);
        if (!finitePoint(px))
            continue;
        const double dx = px.x() - pos.x(), dy = px.y() - pos.y();
        const double d2 = dx * dx + dy * dy;
        // The first hit may lie exactly on the radius; after that a node must be strictly nearer,
        // so of two at the same distance the earlier in the list wins.
        if (d2 <= bestDistance && (best < 0 || d2 < bestDistance)) {
            best = int(i);
            bestDistance = d2;
        }
    }
    if (best >= 0 && dataOut)
        *dataOut = m_nodes.at(best).dataPoint;
    return best;
}

// Leaves exactly one node selected. An index outside the list changes nothing, and a repaint is
// asked for only when a flag really changed.
void CdiRasterWidget::selectNode(int index)
{
    if (index < 0 || index >= m_nodes.size())
        return;
    bool changed = false;
    for (qsizetype i = 0; i < m_nodes.size(); ++i) {
        const bool selected = i == index;
        if (m_nodes[i].selected != selected) {
            m_nodes[i].selected = selected;
            changed = true;
        }
    }
    if (changed)
        update();
}

// Resets all state of a node drag and can be called when none is running. With removeInserted a
// node that is still provisional is taken out of m_nodes, which must happen before m_dragIndex is
// reset.
void CdiRasterWidget::endNodeDrag(bool removeInserted)
{
    const bool running = m_dragIndex >= 0;
    if (removeInserted && m_dragInserted && m_dragIndex >= 0 && m_dragIndex < m_nodes.size())
        m_nodes.removeAt(m_dragIndex);
    m_dragIndex = -1;
    m_dragPressPos = QPoint(0, 0);
    m_originalStation = m_originalRl = m_previewStation = m_previewRl = kNaN;
    m_dragMoved = false;
    m_dragInserted = false;
    m_preview.clear();
    m_previewIndex = -1;
    // The signal is sent only for a drag that was running, so the setters can call this freely.
    if (running) {
        emit digitizeDragPreviewCleared();
        update();
    }
}

// Collects the manual nodes with finite positions in section order and notes where the dragged one
// ends up, since its index there differs from the one in m_nodes.
void CdiRasterWidget::rebuildDragPreview()
{
    m_preview.clear();
    m_previewIndex = -1;
    if (m_dragIndex < 0 || m_nodes.isEmpty())
        return;
    for (qsizetype i = 0; i < m_nodes.size(); ++i) {
        const DigitisedNode& node = m_nodes.at(i);
        if (node.manual && finitePoint(node.dataPoint))
            m_preview.append({node.dataPoint, i == m_dragIndex});
    }
    std::stable_sort(m_preview.begin(), m_preview.end(), previewBefore);
    for (qsizetype i = 0; i < m_preview.size(); ++i) {
        if (m_preview.at(i).dragged) {
            m_previewIndex = int(i);
            break;
        }
    }
    // For a new node only its direct neighbours are kept. With the node at index 3 of 5, points 2
    // to 4 remain and the index becomes 1.
    if (m_dragInserted && m_previewIndex >= 0 && m_preview.size() >= 2) {
        const qsizetype from = std::max<qsizetype>(m_previewIndex - 1, 0);
        const qsizetype to = std::min<qsizetype>(m_previewIndex + 1, m_preview.size() - 1);
        m_preview = m_preview.mid(from, to - from + 1);
        m_previewIndex -= int(from);
    }
}

// Takes the point out and inserts it before the first one that sorts after it, which keeps the
// order without a new sort. Of stations 0, 10 and 20, moving 10 to 25 leaves 0 and 20, and the
// point goes to the end at index 2.
void CdiRasterWidget::moveDragPreviewPoint(double station, double rl)
{
    if (m_previewIndex < 0 || m_previewIndex >= m_preview.size() || !std::isfinite(station) || !std::isfinite(rl))
        return;
    DragPreviewPoint point = m_preview.takeAt(m_previewIndex);
    point.dataPoint = QPointF(station, rl);
    qsizetype at = m_preview.size();
    for (qsizetype i = 0; i < m_preview.size(); ++i) {
        const double s = m_preview.at(i).dataPoint.x();
        if (!std::isfinite(s) || s > station || (qFuzzyCompare(s, station) && m_preview.at(i).dataPoint.y() > rl)) {
            at = i;
            break;
        }
    }
    m_preview.insert(at, point);
    m_previewIndex = int(at);
}

// Finds the dragged node in a new list by position. The old index is kept when the node there
// still fits; otherwise the nearest manual node takes over, or -1 when there is none.
void CdiRasterWidget::relocateDraggedNode()
{
    const double ts = std::isfinite(m_previewStation) ? m_previewStation : m_originalStation;
    const double tr = std::isfinite(m_previewRl) ? m_previewRl : m_originalRl;
    // The tolerance is a millionth of the target but at least 1e-6: 0.005 at station 5000. A
    // target that is not finite fits any value.
    const auto close = [](double target, double value) {
        return !std::isfinite(target) || std::abs(target - value) <= std::max(std::abs(target) * 1e-6, 1e-6);
    };
    if (m_dragIndex >= 0 && m_dragIndex < m_nodes.size()) {
        const DigitisedNode& node = m_nodes.at(m_dragIndex);
        if (node.manual && close(ts, node.dataPoint.x()) && close(tr, node.dataPoint.y()))
            return;
    }
    int best = -1;
    double bestSum = INFINITY;
    for (qsizetype i = 0; i < m_nodes.size(); ++i) {
        const DigitisedNode& node = m_nodes.at(i);
        if (!node.manual)
            continue;
        double sum = 0.0;
        if (std::isfinite(ts))
            sum += std::abs(node.dataPoint.x() - ts);
        if (std::isfinite(tr))
            sum += std::abs(node.dataPoint.y() - tr);
        // Strictly smaller, so the first of equals wins and a node with a NaN coordinate in the
        // sum is passed over.
        if (sum < bestSum) {
            bestSum = sum;
            best = int(i);
        }
    }
    m_dragIndex = best;
}

// Empty outside the box modes. The corners may come in any order, and the part outside the widget
// is cut off.
QRect CdiRasterWidget::selectionRect() const
{
    if (m_mode != ZoomBox && m_mode != SelectBox && m_mode != EraserBox)
        return QRect();
    return QRect(m_pressPos, m_currentPos).normalized().intersected(rect());
}

QRectF CdiRasterWidget::widgetRectToData(const QRect& r) const
{
    if (!m_hasBounds || m_viewRect.isNull())
        return QRectF();
    const QPointF a = mapToData(r.topLeft());
    const QPointF b = mapToData(r.bottomRight());
    if (!std::isfinite(a.x()) || !std::isfinite(b.x()))
        return QRectF();
    // Widget and data y run in opposite directions, so the corners are sorted again to give a
    // rectangle with positive sides.
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

void CdiRasterWidget::updateCursorShape()
{
    // A pan keeps its closed hand, so code that ends one must set m_mode to Idle before calling
    // this.
    if (m_mode == Pan)
        return;
    if (m_nodeEditing && m_eraser)
        setCursor(eraserCursor());
    else
        unsetCursor();
}

}  // namespace heatmap
