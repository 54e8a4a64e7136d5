#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace grid {

// One closed polygon or open path in map coordinates; a closed one does not repeat its first node.
struct DigitisedPolygon {
    int id = 0;
    QList<QPointF> points;
    bool open = false;
};

struct DigitisingNodeRef {
    int polygonId = -1;
    int nodeIndex = -1;
    friend bool operator==(const DigitisingNodeRef& a, const DigitisingNodeRef& b)
    {
        return a.polygonId == b.polygonId && a.nodeIndex == b.nodeIndex;
    }
};

// Qt's fuzzy comparison per coordinate.
bool sameDigitisingPoint(const QPointF& a, const QPointF& b);
// Removes trailing copies of the first point (a single point goes too).
QList<QPointF> dropClosingDuplicates(QList<QPointF> points);

// What a line of the overlay stands for; the views pick the colour.
enum class DigitisingLineRole { Line, Highlight, ActiveRing };

struct DigitisingOverlayLine {
    QList<QPointF> points;
    DigitisingLineRole role = DigitisingLineRole::Line;
};

struct DigitisingOverlayNode {
    QPointF point;
    bool highlighted = false;
};

struct DigitisingOverlay {
    QList<DigitisingOverlayLine> lines;
    QList<DigitisingOverlayNode> nodes;
};

// Adds one line unless nothing is left after dropping closing duplicates; `closed` repeats the
// first point at the end when more than one point is left.
void appendOverlayPolyline(QList<DigitisingOverlayLine>& list, const QList<QPointF>& points, DigitisingLineRole role,
                           bool closed);

// The path being followed, in the active-ring role: a cross of 8 map units around a single point,
// else the line through its points.
void appendRingOverlay(QList<DigitisingOverlayLine>& list, const QList<QPointF>& ring);

// The grid window's polygon set and every edit on it, without widgets. The handlers change the
// state only; the window redraws after each of them.
class DigitisingEditor {
public:
    static constexpr int kMaxUndo = 100;

    enum class ExpandResult { Unchanged, TooSmall, Expanded };

    bool editMode = false;
    bool eraserMode = false;
    int nextPolygonId = 1;
    int activePolygonId = -1;
    int selectedPolygonId = -1;
    int selectedNodeIndex = -1;
    QList<DigitisingNodeRef> selectedNodes;
    bool previewActive = false;
    int previewDragPolygonIndex = -1;
    int previewDragNodeIndex = -1;
    int previewInsertPolygonIndex = -1;
    int previewInsertNodeIndex = -1;
    QPointF previewPoint;
    DigitisedPolygon pendingPolygon;
    QList<DigitisedPolygon> polygons;
    QList<QList<DigitisedPolygon>> undoStack;
    QList<QList<DigitisedPolygon>> redoStack;
    double snapTolerance = 12.0;
    bool fileBacked = false;
    bool editInMemory = false;

    // Searches: (polygon list index, node or insertion index).
    std::optional<std::pair<int, int>> findNearestNode(const QPointF& point) const;
    std::optional<std::pair<int, int>> findNodeByX(double x) const;
    std::optional<std::pair<int, int>> findSegmentHit(const QPointF& point) const;

    const DigitisedPolygon* activePolygon() const;
    int indexOfPolygon(int id) const;
    bool hasContent() const;
    bool hasSelectedNode() const;

    void pushUndoState();
    void commitPendingPolygon();
    // Commits when the pending polygon has at least three points.
    void commitFirst();
    void undo();
    void redo();
    void cancelPreview();
    void mapClick(const QPointF& point);
    void dragPreview(double startX, double startY, double previewX, double previewY);
    void nodeDragged(double startX, double startY, double newX, double newY);
    void nodeClicked(double x, double y, bool ctrl);
    void selectInRect(const QRectF& rect);
    void eraseInRect(const QRectF& rect);
    void deleteNodes();
    void reverseDirection();
    ExpandResult expandToBounds();
    // The "Open" check box; true when something changed.
    bool setOpen(bool open);
    // Switches edit mode (after any question); commits the pending polygon when it goes off.
    void setEditMode(bool on);
    void setEraserMode(bool checked);
    // True when switching edit mode on must first ask what to do with loaded polygons.
    bool needsEditQuestion(bool checked) const;
    // Empties the set, the pending polygon, the selection and both stacks.
    void unload();
    // The set read from a file: numbered 1..n in order, the last active, nothing selected or
    // pending, both stacks empty, file-backed.
    void replaceFromFile(const QList<DigitisedPolygon>& read);

    // The active path as a ring (empty with edit mode off).
    QList<QPointF> activeRing() const;
    // Lines and node markers of the whole set with the preview applied; `ring` is drawn first.
    DigitisingOverlay buildOverlay(const QList<QPointF>& ring) const;

private:
    void clearSelection();
    void selectNode(int id, int index);
    void endPreview();
    void activateLast();
    std::optional<std::pair<int, int>> nearestWithin(const QPointF& point) const;
    template <typename Distance>
    std::optional<std::pair<int, int>> nearestNodeBy(Distance distance, double limit) const;
    std::optional<std::pair<int, int>> dragTarget(double startX, double startY) const;
    void moveNodes(int polygonIndex, int nodeIndex, const QPointF& to);
    // Moves the node under the start (or the dragged one) and selects it; the preview ends.
    std::optional<std::pair<int, int>> dragNode(double startX, double startY, const QPointF& to);
    double tolerance() const;
};

}  // namespace grid
