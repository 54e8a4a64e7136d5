/*
 * Keeps digitised polygons, a pending polygon still being placed, a node selection and undo
 * history, and turns mouse input into edits of them. Clicks and drags first commit a pending
 * polygon that has reached three points, then find a node or segment within the snap tolerance and
 * change it. An edit must snapshot the polygon list before touching it, since undo restores whole
 * lists. Previews come in two kinds: a drag moves the real nodes and is taken back from its
 * snapshot, while a placement is only remembered and drawn. The overlay is built from copies, so
 * drawing leaves the edited state alone.
 */
#include "grid/DigitisingEditor.h"

#include <QtNumeric>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace grid {

namespace {

bool finiteDigitisingPoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Squared to save the root, so limits must be squared as well: a tolerance of 5 is compared as 25.
double squaredNodeDistance(const QPointF& a, const QPointF& b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

// Projects p onto the line through a and b and clamps the position to the segment, so a point
// beyond an end is measured to that end. For a = (0,0), b = (10,0) and p = (13,4), t is clamped
// from 1.3 to 1 and the result is 9 + 16 = 25.
double squaredNodeSegmentDistance(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length2 = dx * dx + dy * dy;
    // Coinciding ends would divide by zero below; the negated test also catches NaN.
    if (!(length2 > 0))
        return squaredNodeDistance(p, a);
    const double t = std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / length2, 0.0, 1.0);
    return squaredNodeDistance(p, QPointF(a.x() + t * dx, a.y() + t * dy));
}

// qFuzzyCompare works relative to the size of the numbers, so next to an exact zero it would
// reject even tiny differences. An absolute limit takes over there.
bool fuzzyCoordinateEqual(double a, double b)
{
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    return qFuzzyCompare(a, b);
}

}  // namespace

bool sameDigitisingPoint(const QPointF& a, const QPointF& b)
{
    return fuzzyCoordinateEqual(a.x(), b.x()) && fuzzyCoordinateEqual(a.y(), b.y());
}

// Removes points from the end while they repeat the first, so A, B, C, A becomes A, B, C. A single
// finite point equals itself and is removed too, giving an empty list; callers that must keep a
// lone point need their own loop, as activeRing has.
QList<QPointF> dropClosingDuplicates(QList<QPointF> points)
{
    while (!points.isEmpty() && sameDigitisingPoint(points.constLast(), points.constFirst()))
        points.removeLast();
    return points;
}

// A closed line gets its first point appended again after the duplicates are gone, so it closes
// exactly once however the input ended. A single finite point adds nothing.
void appendOverlayPolyline(QList<DigitisingOverlayLine>& list, const QList<QPointF>& points, DigitisingLineRole role,
                           bool closed)
{
    QList<QPointF> kept = dropClosingDuplicates(points);
    if (kept.isEmpty())
        return;
    if (closed && kept.size() > 1)
        kept.append(kept.first());
    list.append({std::move(kept), role});
}

void appendRingOverlay(QList<DigitisingOverlayLine>& list, const QList<QPointF>& ring)
{
    // One point has no line to draw, so it is marked by a cross whose arms reach 8 units each way
    // in the coordinates of the points.
    if (ring.size() == 1) {
        const QPointF c = ring.first();
        list.append({{c - QPointF(8, 0), c + QPointF(8, 0)}, DigitisingLineRole::ActiveRing});
        list.append({{c - QPointF(0, 8), c + QPointF(0, 8)}, DigitisingLineRole::ActiveRing});
    } else if (ring.size() > 1) {
        list.append({ring, DigitisingLineRole::ActiveRing});
    }
}

// The floor of 0.1 keeps nodes and segments catchable when snapTolerance is zero or negative.
double DigitisingEditor::tolerance() const
{
    return std::max(snapTolerance, 0.1);
}

// Ids stay with a polygon while its list index shifts when an earlier one is removed, so
// selections hold ids and look the index up when needed.
int DigitisingEditor::indexOfPolygon(int id) const
{
    for (int i = 0; i < polygons.size(); ++i) {
        if (polygons[i].id == id)
            return i;
    }
    return -1;
}

// The pointer leads into the polygons list and is good only until that list is changed. Ids of 0
// and below mean no active polygon.
const DigitisedPolygon* DigitisingEditor::activePolygon() const
{
    if (activePolygonId <= 0)
        return nullptr;
    const int i = indexOfPolygon(activePolygonId);
    return i >= 0 ? &polygons[i] : nullptr;
}

// Pending points count only once they would survive a commit, which takes three after closing
// duplicates are dropped.
bool DigitisingEditor::hasContent() const
{
    return !polygons.isEmpty() || dropClosingDuplicates(pendingPolygon.points).size() > 2;
}

bool DigitisingEditor::hasSelectedNode() const
{
    return (selectedPolygonId > 0 && selectedNodeIndex >= 0) || !selectedNodes.isEmpty();
}

// Returns list index and node index of the node with the smallest distance. The limit is in the
// unit of the passed distance, squared or plain. It is applied after the search: if the active
// polygon has points but its nearest is too far away, the result is empty even when another
// polygon has a node within reach. The second pass runs only when the active id is stale or its
// polygon has no points.
template <typename Distance>
std::optional<std::pair<int, int>> DigitisingEditor::nearestNodeBy(Distance distance, double limit) const
{
    // The active polygon first (all when none is active); all polygons when that finds nothing.
    const auto pass = [&](bool activeOnly) {
        std::optional<std::pair<int, int>> best;
        double bestDistance = 0;
        for (int i = 0; i < polygons.size(); ++i) {
            if (activeOnly && polygons[i].id != activePolygonId)
                continue;
            const QList<QPointF>& pts = polygons[i].points;
            for (int k = 0; k < pts.size(); ++k) {
                const double d = distance(pts[k]);
                if (!best || d < bestDistance) {
                    best = std::make_pair(i, k);
                    bestDistance = d;
                }
            }
        }
        return std::make_pair(best, bestDistance);
    };
    auto [best, d] = pass(activePolygonId >= 1);
    if (!best)
        std::tie(best, d) = pass(false);
    if (!best || !std::isfinite(d) || d > limit)
        return std::nullopt;
    return best;
}

std::optional<std::pair<int, int>> DigitisingEditor::findNearestNode(const QPointF& point) const
{
    if (!finiteDigitisingPoint(point) || polygons.isEmpty())
        return std::nullopt;
    const double tol = tolerance();
    return nearestNodeBy([&point](const QPointF& p) { return squaredNodeDistance(p, point); }, tol * tol);
}

// Serves clicks that lack a usable position. A valid current selection wins whatever x is;
// otherwise the horizontal distance alone decides, so the limit is the plain tolerance and not its
// square.
std::optional<std::pair<int, int>> DigitisingEditor::findNodeByX(double x) const
{
    if (selectedPolygonId > 0 && selectedNodeIndex >= 0) {
        const int i = indexOfPolygon(selectedPolygonId);
        if (i >= 0 && polygons[i].points.size() > selectedNodeIndex)
            return std::make_pair(i, selectedNodeIndex);
    }
    if (!std::isfinite(x) || polygons.isEmpty())
        return std::nullopt;
    return nearestNodeBy([x](const QPointF& p) { return std::abs(p.x() - x); }, tolerance());
}

// The second number is where a new node has to be inserted to split the segment, not the index of
// an existing node. On a tie the earlier segment is kept.
std::optional<std::pair<int, int>> DigitisingEditor::findSegmentHit(const QPointF& point) const
{
    if (!finiteDigitisingPoint(point))
        return std::nullopt;
    const double tol2 = tolerance() * tolerance();
    std::optional<std::pair<int, int>> hit;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < polygons.size(); ++i) {
        const DigitisedPolygon& poly = polygons[i];
        const int n = int(poly.points.size());
        if (n < 2 || (activePolygonId >= 1 && poly.id != activePolygonId))
            continue;
        // A closed polygon has one more segment, from its last node to its first. With 4 nodes
        // that is k = 3, ending at node (3 + 1) % 4 = 0, and the returned index 4 appends at the
        // end.
        const int segments = poly.open ? n - 1 : n;
        for (int k = 0; k < segments; ++k) {
            const double d = squaredNodeSegmentDistance(point, poly.points[k], poly.points[(k + 1) % n]);
            if (d <= tol2 && d < best) {
                best = d;
                hit = std::make_pair(i, k + 1);
            }
        }
    }
    return hit;
}

// Stricter than findNearestNode: with an active id set, other polygons are not considered, even if
// that id finds nothing. Nodes with NaN coordinates fail the comparison and are passed over.
std::optional<std::pair<int, int>> DigitisingEditor::nearestWithin(const QPointF& point) const
{
    const double tol2 = tolerance() * tolerance();
    std::optional<std::pair<int, int>> hit;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < polygons.size(); ++i) {
        if (activePolygonId > 0 && polygons[i].id != activePolygonId)
            continue;
        const QList<QPointF>& pts = polygons[i].points;
        for (int k = 0; k < pts.size(); ++k) {
            const double d = squaredNodeDistance(pts[k], point);
            if (d <= tol2 && d < best) {
                best = d;
                hit = std::make_pair(i, k);
            }
        }
    }
    return hit;
}

// Leaves activePolygonId alone, so later clicks still go to the same polygon.
void DigitisingEditor::clearSelection()
{
    selectedPolygonId = -1;
    selectedNodeIndex = -1;
    selectedNodes.clear();
}

// Keeps the single selection and the node list in step: several branches elsewhere require both
// the pair and a list of exactly one entry.
void DigitisingEditor::selectNode(int id, int index)
{
    activePolygonId = id;
    selectedPolygonId = id;
    selectedNodeIndex = index;
    selectedNodes = {DigitisingNodeRef{id, index}};
}

// Forgets the preview without restoring any node it moved. Use cancelPreview to take a drag back;
// this one suits a finished drag or a list that is being replaced.
void DigitisingEditor::endPreview()
{
    previewActive = false;
    previewDragPolygonIndex = previewDragNodeIndex = -1;
    previewInsertPolygonIndex = previewInsertNodeIndex = -1;
    previewPoint = QPointF(0, 0);
}

void DigitisingEditor::activateLast()
{
    activePolygonId = polygons.isEmpty() ? -1 : polygons.last().id;
}

// Call before the change, and take references into polygons only afterwards: QList shares its data
// with the snapshot until the next non-const access, so a write through an older reference would
// alter the snapshot too. A new edit also ends the redo branch.
void DigitisingEditor::pushUndoState()
{
    undoStack.append(polygons);
    while (undoStack.size() > kMaxUndo)
        undoStack.removeFirst();
    redoStack.clear();
}

// Fewer than three points left after dropping closing duplicates are discarded without an undo
// step. The open flag of the pending polygon is kept and so applies to the next one.
void DigitisingEditor::commitPendingPolygon()
{
    const QList<QPointF> distinct = dropClosingDuplicates(pendingPolygon.points);
    if (distinct.size() > 2) {
        pushUndoState();
        const int id = nextPolygonId++;
        polygons.append({id, distinct, pendingPolygon.open});
        activePolygonId = id;
        clearSelection();
    }
    pendingPolygon.id = 0;
    pendingPolygon.points.clear();
}

// The third click leaves its point pending; the next action commits the three. A fourth click on
// empty ground therefore first creates the polygon, which becomes active, and then appends its
// point to it as a separate undo step.
void DigitisingEditor::commitFirst()
{
    if (pendingPolygon.points.size() >= 3)
        commitPendingPolygon();
}

void DigitisingEditor::undo()
{
    if (undoStack.isEmpty())
        return;
    cancelPreview();
    // Cancelling a drag takes its snapshot off the stack, which may have been the last one.
    if (undoStack.isEmpty())
        return;
    redoStack.append(polygons);
    polygons = undoStack.takeLast();
    activateLast();
    clearSelection();
}

void DigitisingEditor::redo()
{
    if (redoStack.isEmpty())
        return;
    cancelPreview();
    // Done by hand because pushUndoState would clear the redo stack that is about to be read.
    undoStack.append(polygons);
    while (undoStack.size() > kMaxUndo)
        undoStack.removeFirst();
    polygons = redoStack.takeLast();
    activateLast();
    clearSelection();
}

void DigitisingEditor::cancelPreview()
{
    if (!previewActive)
        return;
    // Only a drag has changed polygons and left a snapshot; a placement preview has nothing to
    // restore. Taking the snapshot off the stack means a cancelled drag leaves no undo step.
    if (previewDragPolygonIndex >= 0 && previewDragNodeIndex >= 0 && !undoStack.isEmpty())
        polygons = undoStack.takeLast();
    endPreview();
}

// Tries in turn to insert into a segment, insert after a single selected node, select a nearby
// node and append to the active polygon; failing these, the point joins the pending polygon. While
// pending points exist, only selecting a node or extending them is possible.
void DigitisingEditor::mapClick(const QPointF& point)
{
    // The place shown in the preview must be read before cancelPreview resets it. It takes
    // precedence over a new segment search, so the node lands where the preview drew it.
    std::optional<std::pair<int, int>> captured;
    if (previewActive && previewInsertPolygonIndex >= 0 && previewInsertPolygonIndex < polygons.size()
        && previewInsertNodeIndex >= 0)
        captured = std::make_pair(previewInsertPolygonIndex, previewInsertNodeIndex);
    cancelPreview();
    commitFirst();
    if (!editMode || eraserMode || !finiteDigitisingPoint(point))
        return;
    // Searched only after the commit, so the nodes of a polygon completed just now are found as
    // well.
    const std::optional<std::pair<int, int>> nearest = nearestWithin(point);

    if (pendingPolygon.points.isEmpty() && !polygons.isEmpty()) {
        const std::optional<std::pair<int, int>> target = captured ? captured : findSegmentHit(point);
        if (target) {
            pushUndoState();
            DigitisedPolygon& poly = polygons[target->first];
            const int at = std::max(0, std::min(int(poly.points.size()), target->second));
            poly.points.insert(at, point);
            selectNode(poly.id, at);
            return;
        }
        // With one node selected, a click away from nodes continues the outline right behind it,
        // and the new node becomes the selected one, so a run of clicks inserts in order.
        if (selectedNodes.size() == 1 && selectedPolygonId > 0 && selectedNodeIndex >= 0 && !nearest) {
            const int i = indexOfPolygon(selectedPolygonId);
            if (i >= 0 && polygons[i].points.size() > selectedNodeIndex) {
                pushUndoState();
                polygons[i].points.insert(selectedNodeIndex + 1, point);
                selectNode(polygons[i].id, selectedNodeIndex + 1);
                return;
            }
        }
        if (nearest) {
            selectNode(polygons[nearest->first].id, nearest->second);
            return;
        }
        const int active = activePolygon() ? indexOfPolygon(activePolygonId) : -1;
        if (active >= 0) {
            pushUndoState();
            polygons[active].points.append(point);
            selectNode(polygons[active].id, int(polygons[active].points.size()) - 1);
            return;
        }
    }
    if (nearest) {
        selectNode(polygons[nearest->first].id, nearest->second);
        return;
    }
    clearSelection();
    if (pendingPolygon.id <= 0) {
        // Only borrows the next number; the counter advances at commit, so a discarded pending
        // polygon uses up no id.
        pendingPolygon.id = nextPolygonId;
        pendingPolygon.points.clear();
    }
    pendingPolygon.points.append(point);
}

// Once a drag is running its node is fixed. Searching again from the start position could pick
// another node, since the dragged one has already moved away from there.
std::optional<std::pair<int, int>> DigitisingEditor::dragTarget(double startX, double startY) const
{
    if (previewActive && previewDragPolygonIndex >= 0 && previewDragNodeIndex >= 0)
        return std::make_pair(previewDragPolygonIndex, previewDragNodeIndex);
    return findNearestNode(QPointF(startX, startY));
}

// Must run before endPreview, because a group is shifted by the step since the last preview point.
// A node at x = 10 previewed at 12 and then 15 moves its group by 2 and then by 3, not by 2 and 5.
// A node outside a multiple selection is simply set to the target.
void DigitisingEditor::moveNodes(int polygonIndex, int nodeIndex, const QPointF& to)
{
    DigitisedPolygon& dragged = polygons[polygonIndex];
    const DigitisingNodeRef ref{dragged.id, nodeIndex};
    if (selectedNodes.size() > 1 && selectedNodes.contains(ref)) {
        const QPointF from = previewActive && finiteDigitisingPoint(previewPoint) ? previewPoint : dragged.points[nodeIndex];
        const QPointF delta = to - from;
        if (!finiteDigitisingPoint(delta) || delta.isNull())
            return;
        for (const DigitisingNodeRef& node : selectedNodes) {
            const int i = indexOfPolygon(node.polygonId);
            if (i >= 0 && node.nodeIndex >= 0 && node.nodeIndex < polygons[i].points.size())
                polygons[i].points[node.nodeIndex] += delta;
        }
        return;
    }
    dragged.points[nodeIndex] = to;
}

// A startX that is not finite means a node is being placed; a finite start means an existing node
// is dragged.
void DigitisingEditor::dragPreview(double startX, double startY, double previewX, double previewY)
{
    commitFirst();
    const QPointF to(previewX, previewY);
    if (!editMode || eraserMode || !finiteDigitisingPoint(to))
        return;
    if (!std::isfinite(startX)) {
        // The new point belongs to the pending polygon, which the cleared insert indexes tell
        // buildOverlay.
        if (!pendingPolygon.points.isEmpty() || polygons.isEmpty()) {
            endPreview();
            previewActive = true;
            previewPoint = to;
            return;
        }
        // The insert place is chosen once per placement. Later previews only move the point, so it
        // does not jump to another segment on the way.
        if (previewActive && previewInsertPolygonIndex >= 0 && previewInsertPolygonIndex < polygons.size()
            && previewInsertNodeIndex >= 0) {
            previewPoint = to;
            return;
        }
        // The press itself is not reported while a node is placed: the first preview stands for it.
        const std::optional<std::pair<int, int>> nearest = findNearestNode(to);
        // Same order of choice as in mapClick, so that the click which follows inserts at the
        // previewed place. A nearby node without a segment hit is selected and starts no preview.
        std::optional<std::pair<int, int>> target = findSegmentHit(to);
        if (!target) {
            const bool single = selectedNodes.size() == 1 && selectedPolygonId > 0 && selectedNodeIndex >= 0;
            if (nearest) {
                endPreview();
                selectNode(polygons[nearest->first].id, nearest->second);
                return;
            }
            if (single) {
                const int i = indexOfPolygon(selectedPolygonId);
                if (i >= 0 && polygons[i].points.size() > selectedNodeIndex)
                    target = std::make_pair(i, selectedNodeIndex + 1);
            } else if (activePolygon()) {
                const int i = indexOfPolygon(activePolygonId);
                target = std::make_pair(i, int(polygons[i].points.size()));
            }
        }
        endPreview();
        if (target) {
            previewInsertPolygonIndex = target->first;
            previewInsertNodeIndex = target->second;
        }
        previewActive = true;
        previewPoint = to;
        return;
    }
    if (!std::isfinite(startY))
        return;
    // dragNode has ended the preview by now, so the drag state is set again here. This keeps the
    // target fixed and stops the next step from taking another snapshot.
    if (const std::optional<std::pair<int, int>> target = dragNode(startX, startY, to)) {
        previewActive = true;
        previewDragPolygonIndex = target->first;
        previewDragNodeIndex = target->second;
        previewPoint = to;
    }
}

// Shared by drag previews and the final drop. The drop reuses the snapshot of the first preview,
// so the whole drag is one undo step; without previews it takes its own. Returns nothing, and
// changes nothing, when no node is found or its indexes are out of range.
std::optional<std::pair<int, int>> DigitisingEditor::dragNode(double startX, double startY, const QPointF& to)
{
    const std::optional<std::pair<int, int>> target = dragTarget(startX, startY);
    if (!target || target->first >= polygons.size() || target->second >= polygons[target->first].points.size())
        return std::nullopt;
    if (!previewActive)
        pushUndoState();  // one snapshot per drag
    moveNodes(target->first, target->second, to);
    const int id = polygons[target->first].id;
    // Dragging one node of a group keeps the group selected; otherwise the next preview would move
    // that node alone.
    const bool multi = selectedNodes.size() > 1 && selectedNodes.contains(DigitisingNodeRef{id, target->second});
    endPreview();
    activePolygonId = selectedPolygonId = id;
    selectedNodeIndex = target->second;
    if (!multi)
        selectedNodes = {DigitisingNodeRef{id, target->second}};
    return target;
}

void DigitisingEditor::nodeDragged(double startX, double startY, double newX, double newY)
{
    commitFirst();
    if (!editMode || eraserMode || !std::isfinite(startX) || !std::isfinite(startY) || !std::isfinite(newX)
        || !std::isfinite(newY) || polygons.isEmpty())
        return;
    dragNode(startX, startY, QPointF(newX, newY));
}

// A plain click selects one node; with ctrl the node is added to the selection or taken out of it,
// and the list may span several polygons.
void DigitisingEditor::nodeClicked(double x, double y, bool ctrl)
{
    commitFirst();
    if (!editMode || eraserMode)
        return;
    const auto node = (!std::isfinite(x) || !std::isfinite(y)) ? findNodeByX(x) : findNearestNode(QPointF(x, y));
    if (!node)
        return;
    const DigitisingNodeRef ref{polygons[node->first].id, node->second};
    if (!ctrl) {
        selectNode(ref.polygonId, ref.nodeIndex);
        return;
    }
    if (selectedNodes.contains(ref))
        selectedNodes.removeAll(ref);
    else
        selectedNodes.append(ref);
    if (selectedNodes.isEmpty()) {
        activePolygonId = selectedPolygonId = selectedNodeIndex = -1;
    } else {
        activePolygonId = selectedPolygonId = ref.polygonId;
        selectedNodeIndex = ref.nodeIndex;
    }
}

// Replaces the selection with the finite nodes inside, edges included, across the polygons. The
// first one found becomes the current node; when none is found, the active polygon stays as it
// was.
void DigitisingEditor::selectInRect(const QRectF& rect)
{
    if (!editMode || eraserMode || !rect.isValid() || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    const QRectF r = rect.normalized();
    selectedNodes.clear();
    for (const DigitisedPolygon& poly : std::as_const(polygons)) {
        for (int k = 0; k < poly.points.size(); ++k) {
            const QPointF& p = poly.points[k];
            if (finiteDigitisingPoint(p) && p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom())
                selectedNodes.append({poly.id, k});
        }
    }
    if (selectedNodes.isEmpty()) {
        selectedPolygonId = selectedNodeIndex = -1;
    } else {
        selectedPolygonId = activePolygonId = selectedNodes.first().polygonId;
        selectedNodeIndex = selectedNodes.first().nodeIndex;
    }
}

// Removes whole polygons that have at least one node in the rectangle, edges included. One that
// merely crosses it with a segment stays.
void DigitisingEditor::eraseInRect(const QRectF& rect)
{
    if (!editMode || !eraserMode || !rect.isValid() || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    const QRectF r = rect.normalized();
    QList<DigitisedPolygon> kept;
    for (const DigitisedPolygon& poly : std::as_const(polygons)) {
        const bool hit = std::any_of(poly.points.begin(), poly.points.end(), [&r](const QPointF& p) {
            return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
        });
        if (!hit)
            kept.append(poly);
    }
    // Nothing was hit, so no empty undo step is recorded and the redo stack survives.
    if (kept.size() == polygons.size())
        return;
    pushUndoState();
    polygons = kept;
    activateLast();
    clearSelection();
}

void DigitisingEditor::deleteNodes()
{
    commitFirst();
    cancelPreview();
    if (!selectedNodes.isEmpty()) {
        pushUndoState();
        QList<DigitisingNodeRef> order = selectedNodes;
        // Within a polygon the highest index goes first, so a removal does not shift those still
        // to come. With nodes 1 and 3 of five, removing 1 first would make index 3 point at the
        // former node 4. Sorting also puts duplicates side by side for std::unique.
        std::sort(order.begin(), order.end(), [](const DigitisingNodeRef& a, const DigitisingNodeRef& b) {
            return a.polygonId != b.polygonId ? a.polygonId < b.polygonId : a.nodeIndex > b.nodeIndex;
        });
        order.erase(std::unique(order.begin(), order.end()), order.end());
        for (const DigitisingNodeRef& ref : std::as_const(order)) {
            // Looked up anew for every node, because removing an emptied polygon shifts the list
            // indexes behind it.
            const int i = indexOfPolygon(ref.polygonId);
            if (i < 0 || ref.nodeIndex < 0 || ref.nodeIndex >= polygons[i].points.size())
                continue;
            polygons[i].points.removeAt(ref.nodeIndex);
            if (polygons[i].points.isEmpty())
                polygons.removeAt(i);
        }
        activateLast();
        clearSelection();
        return;
    }
    if (selectedPolygonId > 0 && selectedNodeIndex >= 0) {
        const int i = indexOfPolygon(selectedPolygonId);
        if (i < 0 || selectedNodeIndex >= polygons[i].points.size()) {
            selectedPolygonId = selectedNodeIndex = -1;
            return;
        }
        pushUndoState();
        polygons[i].points.removeAt(selectedNodeIndex);
        if (polygons[i].points.isEmpty()) {
            polygons.removeAt(i);
            activateLast();
        } else {
            activePolygonId = polygons[i].id;
        }
        clearSelection();
    }
}

// Reverses whole polygons that hold a selected node, each once however many of its nodes are
// selected. The selection is then renumbered so that it stays on the same points.
void DigitisingEditor::reverseDirection()
{
    commitFirst();
    cancelPreview();
    QList<int> ids;
    for (const DigitisingNodeRef& ref : std::as_const(selectedNodes)) {
        if (!ids.contains(ref.polygonId))
            ids.append(ref.polygonId);
    }
    if (selectedNodes.isEmpty() && selectedPolygonId > 0)
        ids.append(selectedPolygonId);
    if (ids.isEmpty())
        return;
    pushUndoState();
    for (int id : std::as_const(ids)) {
        const int i = indexOfPolygon(id);
        if (i >= 0 && polygons[i].points.size() > 1)
            std::reverse(polygons[i].points.begin(), polygons[i].points.end());
    }
    // Mirrors an index: in a polygon of 5 nodes, node 1 becomes 5 - 1 - 1 = 3.
    const auto flip = [this](int id, int& index) {
        const int i = indexOfPolygon(id);
        if (i >= 0 && index >= 0 && index < polygons[i].points.size())
            index = int(polygons[i].points.size()) - 1 - index;
    };
    for (DigitisingNodeRef& ref : selectedNodes)
        flip(ref.polygonId, ref.nodeIndex);
    if (selectedPolygonId > 0)
        flip(selectedPolygonId, selectedNodeIndex);
}

// Replaces the active polygon by its bounding rectangle and keeps its drawing direction. TooSmall
// is reported when the points have practically no width or no height; nothing is changed then.
DigitisingEditor::ExpandResult DigitisingEditor::expandToBounds()
{
    commitFirst();
    cancelPreview();
    const DigitisedPolygon* active = activePolygon();
    if (!editMode || !active)
        return ExpandResult::Unchanged;
    const QList<QPointF> pts = dropClosingDuplicates(active->points);
    if (pts.size() <= 2)
        return ExpandResult::Unchanged;
    double minX = qInf(), minY = qInf(), maxX = -qInf(), maxY = -qInf();
    for (const QPointF& p : pts) {
        if (!finiteDigitisingPoint(p))
            continue;
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return ExpandResult::Unchanged;
    if (fuzzyCoordinateEqual(minX, maxX) || fuzzyCoordinateEqual(minY, maxY))
        return ExpandResult::TooSmall;
    // Shoelace sum, whose sign gives the direction. The triangle (0,0), (4,0), (4,3) sums to 12,
    // area 6, so the corners run (0,0), (4,0), (4,3), (0,3); the reversed triangle gives -6 and
    // the other order.
    double area = 0;
    for (int i = 0; i < pts.size(); ++i) {
        const QPointF& a = pts[i];
        const QPointF& b = pts[(i + 1) % pts.size()];
        area += a.x() * b.y() - a.y() * b.x();
    }
    area /= 2;
    const QList<QPointF> corners = area < 0
        ? QList<QPointF>{{minX, minY}, {minX, maxY}, {maxX, maxY}, {maxX, minY}}
        : QList<QPointF>{{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
    // A polygon that already consists of these corners in this order needs no undo step.
    if (corners == active->points)
        return ExpandResult::Unchanged;
    pushUndoState();
    polygons[indexOfPolygon(activePolygonId)].points = corners;
    clearSelection();
    return ExpandResult::Expanded;
}

// Returns whether the flag changed. An active polygon takes precedence over the pending one, and
// only its change can be undone.
bool DigitisingEditor::setOpen(bool open)
{
    if (activePolygon()) {
        DigitisedPolygon& poly = polygons[indexOfPolygon(activePolygonId)];
        if (poly.open == open)
            return false;
        pushUndoState();
        // Indexed again on purpose: after the snapshot, poly still refers to data shared with the
        // undo stack, and writing through it would change the saved state as well.
        polygons[indexOfPolygon(activePolygonId)].open = open;
        return true;
    }
    if (pendingPolygon.open == open)
        return false;
    pendingPolygon.open = open;
    return true;
}

bool DigitisingEditor::needsEditQuestion(bool checked) const
{
    return checked && !editMode && fileBacked && !polygons.isEmpty();
}

// Leaving edit mode commits pending points directly rather than through commitFirst, so that one
// or two leftover points are discarded instead of waiting for the next session.
void DigitisingEditor::setEditMode(bool on)
{
    const bool wasOn = editMode;
    editMode = on;
    cancelPreview();
    if (!editMode) {
        eraserMode = false;
        clearSelection();
        if (wasOn)
            commitPendingPolygon();
    }
}

void DigitisingEditor::setEraserMode(bool checked)
{
    // The eraser exists only within edit mode; asking for it outside leaves it off.
    eraserMode = checked && editMode;
    cancelPreview();
}

void DigitisingEditor::unload()
{
    pendingPolygon = DigitisedPolygon{};
    polygons.clear();
    activePolygonId = selectedPolygonId = selectedNodeIndex = -1;
    selectedNodes.clear();
    undoStack.clear();
    redoStack.clear();
    fileBacked = false;
    editInMemory = false;
    // The snapshots are gone, so the preview is just forgotten.
    endPreview();
}

// Renumbers the polygons from 1 in file order, ignoring the ids they came with, and makes the last
// one active. An empty list gives active id 0, which counts as none. The argument must not be the
// editor's own list, which is cleared before the copy.
void DigitisingEditor::replaceFromFile(const QList<DigitisedPolygon>& read)
{
    endPreview();
    pendingPolygon = DigitisedPolygon{};
    polygons.clear();
    polygons.reserve(read.size());
    for (const DigitisedPolygon& polygon : read)
        polygons.append({int(polygons.size()) + 1, polygon.points, polygon.open});
    nextPolygonId = int(polygons.size()) + 1;
    activePolygonId = int(polygons.size());
    clearSelection();
    undoStack.clear();
    redoStack.clear();
    fileBacked = true;
    editInMemory = false;
}

// The outline being worked on: pending points if there are some, otherwise the active polygon. It
// is closed by repeating the first point when it is not open and has at least three.
QList<QPointF> DigitisingEditor::activeRing() const
{
    if (!editMode)
        return {};
    const DigitisedPolygon* source = !pendingPolygon.points.isEmpty() ? &pendingPolygon : activePolygon();
    if (!source)
        return {};
    QList<QPointF> pts = source->points;
    // Stops at one point, so that a lone first click still reaches appendRingOverlay and gets its
    // cross.
    while (pts.size() > 1 && sameDigitisingPoint(pts.last(), pts.first()))
        pts.removeLast();
    if (!source->open && pts.size() > 2 && !sameDigitisingPoint(pts.last(), pts.first()))
        pts.append(pts.first());
    pts.erase(std::remove_if(pts.begin(), pts.end(), [](const QPointF& p) { return !finiteDigitisingPoint(p); }), pts.end());
    return pts;
}

// Applies the preview to copies and draws from those. The pair drawnPolygon and drawnNode says
// which node is lit; -1 as polygon stands for the pending points.
DigitisingOverlay DigitisingEditor::buildOverlay(const QList<QPointF>& ring) const
{
    QList<DigitisedPolygon> set = polygons;
    QList<QPointF> pending = pendingPolygon.points;
    int drawnPolygon = selectedPolygonId;
    int drawnNode = selectedNodeIndex;
    if (previewActive && finiteDigitisingPoint(previewPoint)) {
        if (previewDragPolygonIndex >= 0 && previewDragPolygonIndex < set.size() && previewDragNodeIndex >= 0
            && previewDragNodeIndex < set[previewDragPolygonIndex].points.size()) {
            set[previewDragPolygonIndex].points[previewDragNodeIndex] = previewPoint;
            drawnPolygon = set[previewDragPolygonIndex].id;
            drawnNode = previewDragNodeIndex;
        } else if (previewInsertPolygonIndex < 0 || previewInsertPolygonIndex >= set.size()) {
            pending.append(previewPoint);
            drawnPolygon = -1;
            drawnNode = int(pending.size()) - 1;
        } else {
            DigitisedPolygon& poly = set[previewInsertPolygonIndex];
            const int at = std::max(0, std::min(int(poly.points.size()), previewInsertNodeIndex));
            poly.points.insert(at, previewPoint);
            drawnPolygon = poly.id;
            drawnNode = at;
        }
    }

    DigitisingOverlay out;
    appendRingOverlay(out.lines, ring);

    // Marks the segment that leaves node u. From the last node it leads back to the first, or is
    // left out when the polygon is open.
    const auto highlight = [&out](const QList<QPointF>& pts, int u, bool open) {
        const int last = int(pts.size()) - 1;
        if (u < last)
            out.lines.append({{pts[u], pts[u + 1]}, DigitisingLineRole::Highlight});
        else if (!open)
            out.lines.append({{pts[last], pts[0]}, DigitisingLineRole::Highlight});
    };
    for (const DigitisedPolygon& poly : std::as_const(set)) {
        appendOverlayPolyline(out.lines, poly.points, DigitisingLineRole::Line, !poly.open);
        const int n = int(poly.points.size());
        if (poly.id == activePolygonId && n > 1 && selectedNodes.size() == 1 && selectedPolygonId == poly.id)
            highlight(poly.points, selectedNodeIndex >= 0 && selectedNodeIndex < n ? selectedNodeIndex : n - 1,
                      poly.open);
        if (!editMode)
            continue;
        for (int k = 0; k < n; ++k) {
            if (!finiteDigitisingPoint(poly.points[k]))
                continue;
            const bool lit = (poly.id == drawnPolygon && k == drawnNode)
                             || selectedNodes.contains(DigitisingNodeRef{poly.id, k});
            out.nodes.append({poly.points[k], lit});
        }
    }
    if (!pending.isEmpty()) {
        // Two pending points stay a single line; from the third on, counting the preview point,
        // the outline is drawn closed unless it is open.
        appendOverlayPolyline(out.lines, pending, DigitisingLineRole::Line,
                              !pendingPolygon.open && pending.size() >= 3);
        const int n = int(pending.size());
        if (n >= 2) {
            // The segment after the newest pending point is the one marked unless a drawn node
            // says otherwise.
            int u = n - 1;
            if (drawnPolygon == -1 && drawnNode >= 0 && drawnNode < n)
                u = drawnNode;
            highlight(pending, u, pendingPolygon.open);
        }
        if (editMode) {
            for (int k = 0; k < n; ++k) {
                if (finiteDigitisingPoint(pending[k]))
                    out.nodes.append({pending[k], drawnPolygon == -1 && k == drawnNode});
            }
        }
    }
    return out;
}

}  // namespace grid
