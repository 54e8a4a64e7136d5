/*
 * Turns the raster widget's mouse and delete signals into edits of one polygon and sends the
 * result back to the widget for drawing. A signal handler checks the edit flag, looks for the node
 * or edge under the pointer and calls one of the public edit methods, which do not check that flag
 * themselves. Points, selection and drag preview are held here, and refreshDisplay rebuilds the
 * widget's display from them. Selection entries are indices into m_points, so an edit that changes
 * the node count has to renumber them before it redraws and signals.
 */
#include "ui/common/widgets/PlanDigitisingController.h"

#include "heatmap/widgets/PlanMapRasterWidget.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

const QColor kLineColour(0, 229, 255, 235);
const QColor kHighlightColour(255, 255, 255, 235);

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

double squaredDistance(const QPointF& a, const QPointF& b)
{
    const double dx = a.x() - b.x(), dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

bool sameValue(double a, double b)
{
    const double x = a + 1.0, y = b + 1.0;
    return std::abs(x - y) * 1e12 <= std::min(std::abs(x), std::abs(y));
}

}  // namespace

PlanDigitisingController::PlanDigitisingController(heatmap::PlanMapRasterWidget* widget, QObject* parent)
    : QObject(parent), m_widget(widget)
{
    if (!widget)
        return;
    widget->setDigitizeLineVisible(true);
    // Sends the initial style to the widget; assigning m_style to itself on the way changes
    // nothing.
    setStyle(m_style);
    using W = heatmap::CdiRasterWidget;
    // The modifiers are dropped here, so Ctrl has no effect on a click that arrives as an
    // activated point.
    connect(widget, &W::digitizePointActivated, this, [this](QPointF p, Qt::KeyboardModifiers) { onPointActivated(p); });
    connect(widget, &W::digitizeNodeClicked, this, &PlanDigitisingController::onNodeClicked);
    connect(widget, &W::digitizeSelectionMade, this, &PlanDigitisingController::onSelectionMade);
    connect(widget, &W::digitizeNodeDragged, this, &PlanDigitisingController::onDragged);
    connect(widget, &W::digitizeNodeDragPreview, this, &PlanDigitisingController::onDragPreview);
    connect(widget, &W::digitizeDragPreviewCleared, this, &PlanDigitisingController::onPreviewCleared);
    connect(widget, &W::digitizeDeleteRequested, this, [this](Qt::KeyboardModifiers) {
        if (m_editEnabled)
            deleteSelectedNodes();
    });
}

bool PlanDigitisingController::samePoint(const QPointF& a, const QPointF& b)
{
    return sameValue(a.x(), b.x()) && sameValue(a.y(), b.y());
}

QList<QPointF> PlanDigitisingController::cleanPolygon(const QList<QPointF>& points)
{
    QList<QPointF> kept;
    // Compares with the last point kept, not the last one read, so A, NaN, A gives a single A.
    for (const QPointF& p : points)
        if (finite(p) && (kept.isEmpty() || !samePoint(p, kept.last())))
            kept.append(p);
    // The size test protects a single point, which is both first and last. A, B, C, A becomes A,
    // B, C; the ring is closed only for drawing.
    if (kept.size() > 1 && samePoint(kept.last(), kept.first()))
        kept.removeLast();
    return kept;
}

// Gives m_selection its form: in range, ascending and without duplicates. deleteSelectedNodes
// relies on the order, and setSelection on being able to compare two lists directly. With four
// nodes, {3, 1, 7, 1} becomes {1, 3}.
QList<int> PlanDigitisingController::normalisedSelection(QList<int> indices) const
{
    const int count = int(m_points.size());
    indices.removeIf([count](int i) { return i < 0 || i >= count; });
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

double PlanDigitisingController::tolerance() const
{
    return std::max(m_style.hitTolerance, 0.1);
}

void PlanDigitisingController::setFlightPaths(const QList<QList<QPointF>>& paths)
{
    m_flightPaths = paths;
    refreshDisplay();
}

// The widget learns the new flag through refreshDisplay.
void PlanDigitisingController::setEditEnabled(bool enabled)
{
    if (enabled == m_editEnabled)
        return;
    m_editEnabled = enabled;
    refreshDisplay();
}

void PlanDigitisingController::setStyle(const Style& style)
{
    m_style = style;
    // m_widget is a QPointer and turns null when the widget is destroyed; the style is stored
    // either way.
    if (!m_widget)
        return;
    m_widget->setDigitizeLineVisible(true);
    m_widget->setDigitizeNodesVisible(m_style.showNodes);
    m_widget->setDigitizeStyle(m_style.nodeSize, m_style.lineWidth, kLineColour, kHighlightColour);
}

void PlanDigitisingController::refreshDisplay()
{
    if (!m_widget)
        return;
    m_widget->setLinePaths(m_flightPaths);
    // While a preview is active it replaces the committed points on screen only; polygon() still
    // returns m_points.
    const QList<QPointF>& shown = m_previewActive && !m_previewPoints.isEmpty() ? m_previewPoints : m_points;
    // A ring needs three nodes. The first is repeated at the end of a copy, so the stored polygon
    // stays open; with fewer nodes an earlier ring is removed.
    if (shown.size() > 2) {
        QList<QPointF> ring = shown;
        ring.append(shown.first());
        m_widget->setOverlayPolylines({heatmap::OverlayPolyline{ring, kLineColour}});
    } else {
        m_widget->clearOverlayPolylines();
    }
    QList<heatmap::DigitisedNode> nodes;
    nodes.reserve(shown.size());
    for (int i = 0; i < int(shown.size()); ++i)
        nodes.append(heatmap::DigitisedNode{shown.at(i), true, m_style.showNodes && m_selection.contains(i), QString()});
    m_widget->setDigitizedNodes(nodes);
    m_widget->setDigitizeEditEnabled(m_editEnabled);
}

void PlanDigitisingController::stopPreview()
{
    m_previewActive = false;
    m_previewPoints.clear();
}

// Shared ending of the edits that change the node list. The preview has to stop first, or
// refreshDisplay would draw its old points. The signals come last, so a listener that reads the
// polygon or selection gets the new state. selectionChanged is sent even when the indices are
// unchanged.
void PlanDigitisingController::finishPolygonEdit()
{
    stopPreview();
    refreshDisplay();
    emit polygonChanged();
    emit selectionChanged();
}

void PlanDigitisingController::appendNode(const QPointF& point)
{
    if (!finite(point))
        return;
    m_points.append(point);
    m_selection = {int(m_points.size()) - 1};
    finishPolygonEdit();
}

void PlanDigitisingController::insertNode(int index, const QPointF& point)
{
    if (!finite(point))
        return;
    // An index past the end appends and a negative one inserts at the front.
    index = std::clamp(index, 0, int(m_points.size()));
    m_points.insert(index, point);
    // Nodes at or after the new one have moved up by one, and their indices follow. With {1, 3}
    // selected, inserting at 2 gives {1, 4}, and adding the new node makes it {1, 2, 4}. The point
    // is already inserted, so the range check uses the new count.
    for (int& selected : m_selection)
        if (selected >= index)
            ++selected;
    m_selection = normalisedSelection(m_selection);
    m_selection.append(index);
    m_selection = normalisedSelection(m_selection);
    finishPolygonEdit();
}

void PlanDigitisingController::setPolygon(const QList<QPointF>& points)
{
    m_points = cleanPolygon(points);
    // Selected indices carry over by number, wherever the new nodes lie; node 0 is selected when
    // none of them remains valid.
    m_selection = normalisedSelection(m_selection);
    if (m_selection.isEmpty() && !m_points.isEmpty())
        m_selection = {0};
    finishPolygonEdit();
}

void PlanDigitisingController::clear()
{
    if (m_points.isEmpty() && m_selection.isEmpty())
        return;
    m_points.clear();
    m_selection.clear();
    finishPolygonEdit();
}

void PlanDigitisingController::deleteSelectedNodes()
{
    if (m_points.size() <= 3 || m_selection.isEmpty())
        return;
    const QList<int> removed = m_selection;
    // Removes from the highest index down, so the lower indices still to be removed stay correct.
    // This needs m_selection in ascending order.
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        m_points.removeAt(*it);
    QList<int> next;
    if (!m_points.isEmpty())
        for (const int index : removed) {
            // Each removed index drops by the number of removed nodes below it, which selects the
            // node that closed the gap. Removing {1, 3} from six nodes gives {1, 2}; an index now
            // past the end is discarded afterwards.
            const int below = int(std::count_if(removed.cbegin(), removed.cend(), [index](int r) { return r < index; }));
            next.append(index - below);
        }
    m_selection = normalisedSelection(next);
    finishPolygonEdit();
}

// Moves nodes either in m_points or in the preview copy, and redraws without emitting a signal;
// onDragged sends the signals for a finished drag. Filling the preview copy does not make it
// visible, which takes the flag set in onDragPreview.
void PlanDigitisingController::moveNodes(const QPointF& position, const QPointF& original, bool preview)
{
    if (m_points.isEmpty())
        return;
    // The dragged node is the one under the drag's start; the selection moves with it when it
    // is part of the selection.
    if (!finite(original))
        return;
    int anchor = 0;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < int(m_points.size()); ++i) {
        const double d = squaredDistance(m_points.at(i), original);
        if (d < best) {
            best = d;
            anchor = i;
        }
    }
    // Measured from the node and not from the drag's start, so the node lands exactly on the new
    // position. A node at (10, 10) grabbed at (11, 10) and dropped at (15, 12) moves by (5, 2).
    const QPointF offset = position - m_points.at(anchor);
    if (!finite(offset))
        return;
    QList<QPointF>& target = preview ? m_previewPoints : m_points;
    if (target.isEmpty())
        target = m_points;
    QList<int> moved{anchor};
    if (m_options.dragMovesSelection && m_selection.contains(anchor))
        moved = m_selection;
    // Offsets are added to the committed positions for a preview too, so repeated previews do not
    // add up.
    const QList<QPointF> from = m_points;
    for (const int i : std::as_const(moved))
        if (i >= 0 && i < int(target.size()))
            target[i] = from.at(i) + offset;
    if (!preview)
        stopPreview();
    refreshDisplay();
}

// A negative index clears the selection and one past the end selects the last node, whereas
// clickNode ignores both.
void PlanDigitisingController::selectNode(int index)
{
    if (index < 0) {
        if (m_selection.isEmpty())
            return;
        m_selection.clear();
    } else {
        if (m_points.isEmpty())
            return;
        index = std::min(index, int(m_points.size()) - 1);
        if (m_selection == QList<int>{index})
            return;
        m_selection = {index};
    }
    refreshDisplay();
    emit selectionChanged();
}

void PlanDigitisingController::setSelection(const QList<int>& indices)
{
    QList<int> next = normalisedSelection(indices);
    // Without multi-selection the lowest index wins, as the list is sorted.
    if (!m_options.allowMultiSelect && next.size() > 1)
        next = {next.first()};
    if (next == m_selection)
        return;
    m_selection = next;
    refreshDisplay();
    emit selectionChanged();
}

void PlanDigitisingController::clickNode(int index, Qt::KeyboardModifiers modifiers)
{
    if (index < 0 || index >= int(m_points.size()))
        return;
    if ((modifiers & Qt::ControlModifier) && m_options.allowMultiSelect) {
        QList<int> copy = m_selection;
        if (copy.contains(index))
            copy.removeAll(index);
        else
            copy.append(index);
        setSelection(copy);
        return;
    }
    selectNode(index);
}

// A rectangle without width or height leaves the selection alone, but a proper one that holds no
// node clears it. Nodes on the border count as inside.
void PlanDigitisingController::selectNodesInRect(const QRectF& rect)
{
    if (!rect.isValid() || !(rect.width() > 0.0) || !(rect.height() > 0.0))
        return;
    const QRectF r = rect.normalized();
    QList<int> inside;
    for (int i = 0; i < int(m_points.size()); ++i) {
        const QPointF& p = m_points.at(i);
        if (p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom()) {
            inside.append(i);
            if (!m_options.allowMultiSelect)
                break;
        }
    }
    setSelection(inside);
}

int PlanDigitisingController::nodeAt(const QPointF& point) const
{
    if (!finite(point) || m_points.isEmpty())
        return -1;
    // Squared distances are compared with the squared tolerance: 12 becomes 144. Of two equally
    // near nodes the lower index wins.
    const double limit = tolerance() * tolerance();
    int best = -1;
    double bestDistance = 0.0;
    for (int i = 0; i < int(m_points.size()); ++i) {
        const double d = squaredDistance(m_points.at(i), point);
        if (d <= limit && (best < 0 || d < bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Returns the index at which a new node would split the nearest edge within the tolerance, or -1.
// Below three nodes there is no closed outline to split.
int PlanDigitisingController::edgeInsertIndexAt(const QPointF& point) const
{
    const int count = int(m_points.size());
    if (!finite(point) || count < 3)
        return -1;
    const double limit = tolerance() * tolerance();
    int best = -1;
    double bestDistance = 0.0;
    for (int i = 0; i < count; ++i) {
        const QPointF a = m_points.at(i), b = m_points.at((i + 1) % count);
        const QPointF ab = b - a;
        const double length = QPointF::dotProduct(ab, ab);
        // The foot of the point on the edge, limited to its two ends. For an edge from (0, 0) to
        // (10, 0) and the point (4, 3), t is 40 / 100 = 0.4, the foot (4, 0) and the squared
        // distance 9. An edge of zero length is treated as its start point.
        const double t = length > 0.0 ? std::clamp(QPointF::dotProduct(point - a, ab) / length, 0.0, 1.0) : 0.0;
        const double d = squaredDistance(a + ab * t, point);
        if (d <= limit && (best < 0 || d < bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    // The edge from node i to the next takes a new node at i + 1. For the closing edge that equals
    // the count, so the node goes to the end of the list.
    return best < 0 ? -1 : best + 1;
}

void PlanDigitisingController::onPointActivated(const QPointF& point)
{
    if (!m_editEnabled || !finite(point))
        return;
    if (!m_points.isEmpty()) {
        // Nodes are tested before edges, because a point on a node also lies on its two edges and
        // would otherwise insert a second node there.
        const int node = nodeAt(point);
        if (node >= 0) {
            clickNode(node, Qt::NoModifier);
            return;
        }
        if (m_options.insertOnEdge) {
            const int edge = edgeInsertIndexAt(point);
            if (edge >= 0) {
                insertNode(edge, point);
                return;
            }
        }
    }
    appendNode(point);
}

void PlanDigitisingController::onNodeClicked(double x, double y, Qt::KeyboardModifiers modifiers)
{
    if (!m_editEnabled || m_points.isEmpty())
        return;
    const int node = nodeAt(QPointF(x, y));
    if (node >= 0)
        clickNode(node, m_options.allowMultiSelect ? modifiers : Qt::NoModifier);
}

void PlanDigitisingController::onSelectionMade(const QRectF& rect)
{
    if (m_editEnabled && !m_points.isEmpty())
        selectNodesInRect(rect);
}

void PlanDigitisingController::onDragPreview(double originalX, double originalY, double previewX, double previewY)
{
    const QPointF to(previewX, previewY);
    if (!m_editEnabled || m_points.isEmpty() || !finite(to))
        return;
    m_previewActive = true;
    // Every preview step starts again from the committed points, so only the latest offset shows.
    m_previewPoints = m_points;
    moveNodes(to, QPointF(originalX, originalY), true);
    refreshDisplay();
}

void PlanDigitisingController::onDragged(double originalX, double originalY, double newX, double newY)
{
    const QPointF to(newX, newY);
    if (!m_editEnabled || m_points.isEmpty() || !finite(to))
        return;
    moveNodes(to, QPointF(originalX, originalY), false);
    emit polygonChanged();
    emit selectionChanged();
}

void PlanDigitisingController::onPreviewCleared()
{
    if (!m_previewActive)
        return;
    stopPreview();
    refreshDisplay();
}

}  // namespace ui
