/*
 * Drives DigitisingEditor without a map: the tests set its public state, send it the clicks, drags
 * and rectangles a view would report, and check polygons, selection, history and overlay. With no
 * active polygon, clicks collect in pendingPolygon, which a later event commits or discards; with
 * one, they edit that polygon. Polygons are referred to by id and not by list position, so a node
 * reference is a polygon id and a node index. Each edit leaves a snapshot on undoStack, and the
 * tests count these to show what is one step.
 */
#include "grid/DigitisingEditor.h"

#include <QtNumeric>

#include <gtest/gtest.h>

#include <functional>

namespace {

using grid::DigitisedPolygon;
using grid::DigitisingEditor;
using grid::DigitisingLineRole;
using grid::DigitisingNodeRef;

using Points = QList<QPointF>;

// An editor in edit mode with one closed triangle (id 1, active) and the next id 2.
DigitisingEditor withTriangle()
{
    // The state is set directly and not through clicks, so the undo stack is empty and its size
    // later counts only the edits of the test.
    DigitisingEditor e;
    e.editMode = true;
    e.polygons = {DigitisedPolygon{1, {{0, 0}, {100, 0}, {100, 100}}, false}};
    e.nextPolygonId = 2;
    e.activePolygonId = 1;
    return e;
}

TEST(DigitisingEditorTest, DrawingAndCommittingPendingPolygons)
{
    struct Case {
        const char* name;
        Points clicks;
        bool open;
        int polygons;
        int nextId;
    };
    // At least three distinct points are needed, for open paths as well. In the last case three
    // clicks give only two distinct points.
    const Case cases[] = {
        {"three clicks make polygon 1", {{0, 0}, {100, 0}, {100, 100}}, false, 1, 2},
        {"an open path also needs three", {{0, 0}, {100, 0}, {100, 100}}, true, 1, 2},
        {"two clicks are discarded", {{0, 0}, {100, 0}}, false, 0, 1},
        {"a third point equal to the first is discarded", {{0, 0}, {100, 0}, {0, 0}}, false, 0, 1},
    };
    for (const Case& c : cases) {
        DigitisingEditor e;
        e.editMode = true;
        e.pendingPolygon.open = c.open;
        for (const QPointF& p : c.clicks)
            e.mapClick(p);
        // The pending polygon already shows the id it would get, but nextPolygonId moves on only
        // when it is committed: after a discard it is still 1.
        EXPECT_EQ(e.pendingPolygon.id, 1) << c.name;
        EXPECT_TRUE(e.polygons.isEmpty()) << c.name;
        // Leaving edit mode settles the pending polygon, either way.
        e.setEditMode(false);
        ASSERT_EQ(e.polygons.size(), c.polygons) << c.name;
        EXPECT_EQ(e.nextPolygonId, c.nextId) << c.name;
        EXPECT_TRUE(e.pendingPolygon.points.isEmpty()) << c.name;
        EXPECT_EQ(e.pendingPolygon.id, 0) << c.name;
        if (c.polygons) {
            EXPECT_EQ(e.activePolygonId, 1) << c.name;
            EXPECT_EQ(e.polygons[0].points, c.clicks) << c.name;
            EXPECT_EQ(e.polygons[0].open, c.open) << c.name;
            // The commit is a single undo step, however many clicks led to it.
            EXPECT_EQ(e.undoStack.size(), 1) << c.name;
        }
    }
    // The next event that commits first also closes the pending polygon.
    DigitisingEditor e;
    e.editMode = true;
    for (const QPointF& p : Points{{0, 0}, {100, 0}, {100, 100}})
        e.mapClick(p);
    // Edit mode is still on, so this click first commits the triangle and makes it active. The
    // point is far from every segment and is therefore added at the end: 3 + 1 = 4.
    e.mapClick(QPointF(500, 500));
    ASSERT_EQ(e.polygons.size(), 1);
    EXPECT_EQ(e.polygons[0].points.size(), 4) << "the fourth click appends to the now active polygon";
}

TEST(DigitisingEditorTest, ClicksInsertAppendOrSelectByTolerance)
{
    struct Case {
        const char* name;
        std::function<void(DigitisingEditor&)> prepare;
        QPointF click;
        Points expected;
        DigitisingNodeRef selected;
    };
    // The cases bracket the tolerance between 11 and 13 units. (50, 11) is 11 from the bottom
    // segment and goes in between its ends, at the clicked position and not moved onto the line.
    // (48, 52) is about 2.8 from the segment that runs back from (100, 100) to (0, 0), so it lands
    // after the last node.
    const Case cases[] = {
        {"11 m from a segment inserts on it", [](DigitisingEditor&) {}, {50, 11},
         {{0, 0}, {50, 11}, {100, 0}, {100, 100}}, {1, 1}},
        {"13 m from everything appends", [](DigitisingEditor&) {}, {50, -13},
         {{0, 0}, {100, 0}, {100, 100}, {50, -13}}, {1, 3}},
        {"13 m away with one selected node inserts after it",
         [](DigitisingEditor& e) { e.nodeClicked(0, 0, false); }, {50, -13},
         {{0, 0}, {50, -13}, {100, 0}, {100, 100}}, {1, 1}},
        {"near a node inserts on its segment", [](DigitisingEditor&) {}, {103, 50 + 47},
         {{0, 0}, {100, 0}, {103, 97}, {100, 100}}, {1, 2}},
        {"closing segment inserts at the end", [](DigitisingEditor&) {}, {48, 52},
         {{0, 0}, {100, 0}, {100, 100}, {48, 52}}, {1, 3}},
    };
    for (const Case& c : cases) {
        DigitisingEditor e = withTriangle();
        c.prepare(e);
        e.mapClick(c.click);
        ASSERT_EQ(e.polygons.size(), 1) << c.name;
        EXPECT_EQ(e.polygons[0].points, c.expected) << c.name;
        // The new node becomes the whole selection, and selectedNodeIndex has to agree with it.
        EXPECT_EQ(e.selectedNodes, QList<DigitisingNodeRef>{c.selected}) << c.name;
        EXPECT_EQ(e.selectedNodeIndex, c.selected.nodeIndex) << c.name;
    }
}

TEST(DigitisingEditorTest, OtherPolygonsAreIgnoredWhileOneIsActive)
{
    DigitisingEditor e = withTriangle();
    e.polygons.append(DigitisedPolygon{2, {{1000, 0}, {1100, 0}, {1100, 100}}, false});
    e.nextPolygonId = 3;
    // Node (1000, 0) of polygon 2 is 5 m away, but polygon 1 is active: appended to it.
    e.mapClick(QPointF(1000, 5));
    // Polygon 1 grows from 3 to 4 points although it is 900 units away; polygon 2 keeps its 3.
    EXPECT_EQ(e.polygons[0].points.size(), 4);
    EXPECT_EQ(e.polygons[1].points.size(), 3);

    // Ctrl-clicking the only selected node clears the active polygon; a click far away then
    // starts a new pending polygon.
    e.nodeClicked(1000, 5, true);
    EXPECT_TRUE(e.selectedNodes.isEmpty());
    EXPECT_EQ(e.activePolygonId, -1);
    EXPECT_EQ(e.selectedPolygonId, -1);
    e.mapClick(QPointF(5000, 5000));
    EXPECT_EQ(e.pendingPolygon.points, (Points{{5000, 5000}}));
    // Ids 1 and 2 are taken, so the pending polygon shows nextPolygonId.
    EXPECT_EQ(e.pendingPolygon.id, 3);
}

TEST(DigitisingEditorTest, UndoKeepsAHundredSnapshotsAndAnEditEmptiesRedo)
{
    DigitisingEditor e = withTriangle();
    // The clicks lie 100 apart and far from the triangle, so each adds one point: 3 + 101 = 104.
    for (int i = 0; i < 101; ++i)
        e.mapClick(QPointF(1000 + 100 * i, 1000));
    EXPECT_EQ(e.undoStack.size(), DigitisingEditor::kMaxUndo);
    int changes = 0;
    for (int i = 0; i < 101; ++i) {
        const qsizetype before = e.polygons[0].points.size();
        e.undo();
        // Counts only the undos that change something. The 101st finds the history empty and must
        // do nothing.
        changes += e.polygons[0].points.size() != before ? 1 : 0;
    }
    EXPECT_EQ(changes, 100);
    // 104 points less 100 undone edits leaves 4: the first click can no longer be taken back.
    EXPECT_EQ(e.polygons[0].points.size(), 4) << "the oldest edit is beyond the history";
    EXPECT_EQ(e.redoStack.size(), 100);
    e.redo();
    EXPECT_EQ(e.polygons[0].points.size(), 5);
    EXPECT_EQ(e.activePolygonId, 1);
    // Puts an entry back on the redo stack, so it is known to be filled before the new edit
    // empties it.
    e.undo();
    e.mapClick(QPointF(-500, -500));
    EXPECT_TRUE(e.redoStack.isEmpty());
}

TEST(DigitisingEditorTest, SnapshotsShareUnchangedPolygons)
{
    DigitisingEditor e = withTriangle();
    e.polygons.append(DigitisedPolygon{2, {{1000, 1000}, {1100, 1000}, {1100, 1100}}, false});
    e.nextPolygonId = 3;
    e.activePolygonId = 2;
    e.mapClick(QPointF(1200, 1200));  // appends to polygon 2
    ASSERT_EQ(e.undoStack.size(), 1);
    // Equal addresses mean that both lists still share one buffer, as Qt containers do until one
    // is changed. constData() is needed for this, since data() could detach the list and make the
    // addresses differ.
    EXPECT_EQ(e.undoStack.last()[0].points.constData(), e.polygons[0].points.constData());
    // The edited polygon got its own buffer, so the snapshot still has the points from before the
    // click.
    EXPECT_NE(e.undoStack.last()[1].points.constData(), e.polygons[1].points.constData());
}

TEST(DigitisingEditorTest, DragsPreviewCommitAndCancel)
{
    // A drag abandoned by leaving the view restores the polygon and leaves no snapshot.
    DigitisingEditor e = withTriangle();
    const Points before = e.polygons[0].points;
    // The first pair is where the node was when the drag began and stays the same in every report.
    // On the second preview no node is there any more, so the editor has to remember which one it
    // is moving.
    e.dragPreview(100, 0, 150, 10);
    e.dragPreview(100, 0, 160, 20);
    EXPECT_EQ(e.polygons[0].points[1], QPointF(160, 20));
    // Only the first preview of a drag takes a snapshot.
    EXPECT_EQ(e.undoStack.size(), 1);
    e.cancelPreview();
    EXPECT_EQ(e.polygons[0].points, before);
    EXPECT_TRUE(e.undoStack.isEmpty());

    // A finished drag keeps one snapshot; the following preview-cleared report changes nothing.
    e.dragPreview(100, 0, 150, 10);
    e.nodeDragged(100, 0, 170, 30);
    e.cancelPreview();
    EXPECT_EQ(e.polygons[0].points[1], QPointF(170, 30));
    EXPECT_EQ(e.undoStack.size(), 1);
    EXPECT_EQ(e.selectedNodes, (QList<DigitisingNodeRef>{DigitisingNodeRef{1, 1}}));

    // Several selected nodes move by one delta.
    DigitisingEditor m = withTriangle();
    // Covers (100, 0) and (100, 100) but not (0, 0).
    m.selectInRect(QRectF(QPointF(50, -10), QPointF(110, 110)));
    ASSERT_EQ(m.selectedNodes.size(), 2);
    m.dragPreview(100, 0, 110, 5);
    m.dragPreview(100, 0, 120, 10);
    m.nodeDragged(100, 0, 130, 15);
    // The delta is measured from the start of the drag, not added up over the previews: 130 - 100
    // = 30 and 15 - 0 = 15, so (100, 100) ends at (130, 115).
    EXPECT_EQ(m.polygons[0].points, (Points{{0, 0}, {130, 15}, {130, 115}}));
    EXPECT_EQ(m.selectedNodes.size(), 2);
    // One undo takes back the whole drag, previews included.
    m.undo();
    EXPECT_EQ(m.polygons[0].points, (Points{{0, 0}, {100, 0}, {100, 100}}));
}

TEST(DigitisingEditorTest, DeleteEraseReverseAndOpen)
{
    // Deleting all nodes removes the polygon; the last polygon of the set becomes active.
    DigitisingEditor e = withTriangle();
    // Moves the triangle to list position 1, while the active id 1 still refers to it.
    e.polygons.prepend(DigitisedPolygon{5, {{-100, -100}, {-50, -100}, {-50, -50}}, false});
    // The arguments are x, y, width and height, so the rectangle runs from -1 to 101 and holds the
    // three triangle nodes but none of polygon 5.
    e.selectInRect(QRectF(-1, -1, 102, 102));
    ASSERT_EQ(e.selectedNodes.size(), 3);
    e.selectedNodes.append(e.selectedNodes.first());  // repeated entries are dropped
    e.deleteNodes();
    ASSERT_EQ(e.polygons.size(), 1);
    EXPECT_EQ(e.polygons[0].id, 5);
    EXPECT_EQ(e.activePolygonId, 5);
    EXPECT_TRUE(e.selectedNodes.isEmpty());

    // The eraser takes a polygon whose node lies on the rectangle's edge.
    DigitisingEditor r = withTriangle();
    r.eraserMode = true;
    // Only a corner of the rectangle touches the node (100, 100), and the whole polygon goes, not
    // just that node.
    r.eraseInRect(QRectF(QPointF(100, 100), QPointF(200, 200)));
    EXPECT_TRUE(r.polygons.isEmpty());
    EXPECT_EQ(r.activePolygonId, -1);
    EXPECT_EQ(r.undoStack.size(), 1);

    // Reverse keeps the same node selected, now at n - 1 - i.
    DigitisingEditor v = withTriangle();
    // Four nodes now, so node 1 at (100, 0) moves to 4 - 1 - 1 = 2 when the order is reversed.
    v.polygons[0].points.append(QPointF(0, 100));
    v.nodeClicked(100, 0, false);
    v.reverseDirection();
    EXPECT_EQ(v.polygons[0].points, (Points{{0, 100}, {100, 100}, {100, 0}, {0, 0}}));
    EXPECT_EQ(v.selectedNodeIndex, 2);
    EXPECT_EQ(v.selectedNodes, (QList<DigitisingNodeRef>{DigitisingNodeRef{1, 2}}));

    // "Open" on the active polygon is an undoable edit; without one it sets the pending flag.
    DigitisingEditor o = withTriangle();
    EXPECT_TRUE(o.setOpen(true));
    // The result tells whether anything changed; repeating the same value takes no second
    // snapshot.
    EXPECT_FALSE(o.setOpen(true));
    EXPECT_TRUE(o.polygons[0].open);
    EXPECT_EQ(o.undoStack.size(), 1);
    o.activePolygonId = -1;
    EXPECT_TRUE(o.setOpen(true));
    EXPECT_TRUE(o.pendingPolygon.open);
    // The flag of the pending polygon is not part of the history.
    EXPECT_EQ(o.undoStack.size(), 1);
}

TEST(DigitisingEditorTest, ExpandToBounds)
{
    using R = DigitisingEditor::ExpandResult;
    struct Case {
        const char* name;
        Points points;
        R result;
        Points expected;
    };
    // The result keeps the drawing direction of the input, so the two triangles with the same
    // bounds, 0 to 20 by 0 to 10, give the corners in opposite order. The vertical line has a box
    // without width, which is TooSmall. Two distinct points are left alone although their box has
    // a size.
    const Case cases[] = {
        {"clockwise triangle", {{0, 0}, {0, 10}, {20, 5}}, R::Expanded, {{0, 0}, {0, 10}, {20, 10}, {20, 0}}},
        {"counter-clockwise triangle", {{0, 0}, {20, 5}, {0, 10}}, R::Expanded,
         {{0, 0}, {20, 0}, {20, 10}, {0, 10}}},
        {"already the corners", {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, R::Unchanged,
         {{0, 0}, {20, 0}, {20, 10}, {0, 10}}},
        {"vertical line", {{5, 0}, {5, 10}, {5, 20}}, R::TooSmall, {{5, 0}, {5, 10}, {5, 20}}},
        {"two distinct points", {{0, 0}, {20, 10}, {0, 0}}, R::Unchanged, {{0, 0}, {20, 10}, {0, 0}}},
    };
    for (const Case& c : cases) {
        DigitisingEditor e = withTriangle();
        e.polygons[0].points = c.points;
        EXPECT_EQ(e.expandToBounds(), c.result) << c.name;
        EXPECT_EQ(e.polygons[0].points, c.expected) << c.name;
        // Only a real change may take a snapshot; otherwise undo would have a step that does
        // nothing.
        EXPECT_EQ(e.undoStack.size(), c.result == R::Expanded ? 1 : 0) << c.name;
    }
    DigitisingEditor off = withTriangle();
    off.editMode = false;
    // The triangle could be expanded, but outside edit mode it is not touched.
    EXPECT_EQ(off.expandToBounds(), R::Unchanged);
}

TEST(DigitisingEditorTest, ActiveRing)
{
    DigitisingEditor e = withTriangle();
    // A closed polygon is returned with its first point repeated at the end; an open one is not.
    EXPECT_EQ(e.activeRing(), (Points{{0, 0}, {100, 0}, {100, 100}, {0, 0}}));
    e.polygons[0].open = true;
    EXPECT_EQ(e.activeRing(), (Points{{0, 0}, {100, 0}, {100, 100}}));
    // The polygon is still open, so no closing copy is added: four points less the non-finite one
    // leaves 3.
    e.polygons[0].points.append(QPointF(qQNaN(), 1));
    EXPECT_EQ(e.activeRing().size(), 3) << "non-finite points are left out";
    e.pendingPolygon.points = {{7, 7}};
    EXPECT_EQ(e.activeRing(), (Points{{7, 7}})) << "the pending polygon comes first";
    e.editMode = false;
    EXPECT_TRUE(e.activeRing().isEmpty());
}

TEST(DigitisingEditorTest, OverlayPolylineClosingRules)
{
    struct Case {
        const char* name;
        Points points;
        bool closed;
        // No value means that no line may be added to the list at all.
        std::optional<Points> expected;
    };
    // In the third case the copies at the end are first removed, leaving (0,0) and (1,0), and then
    // the closing point is added once.
    const Case cases[] = {
        {"closed repeats the first", {{0, 0}, {1, 0}, {1, 1}}, true, Points{{0, 0}, {1, 0}, {1, 1}, {0, 0}}},
        {"open stays", {{0, 0}, {1, 0}, {1, 1}}, false, Points{{0, 0}, {1, 0}, {1, 1}}},
        {"trailing copies of the first go", {{0, 0}, {1, 0}, {0, 0}, {0, 0}}, true, Points{{0, 0}, {1, 0}, {0, 0}}},
        {"a single point adds nothing", {{3, 3}}, true, std::nullopt},
        {"nothing adds nothing", {}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        QList<grid::DigitisingOverlayLine> list;
        grid::appendOverlayPolyline(list, c.points, DigitisingLineRole::Line, c.closed);
        ASSERT_EQ(list.size(), c.expected ? 1 : 0) << c.name;
        if (c.expected) {
            EXPECT_EQ(list[0].points, *c.expected) << c.name;
        }
    }
}

TEST(DigitisingEditorTest, OverlayShowsLinesHighlightsAndNodes)
{
    DigitisingEditor e = withTriangle();
    e.nodeClicked(100, 0, false);
    grid::DigitisingOverlay o = e.buildOverlay(e.activeRing());
    // The order is part of the check: the ring passed in, then the polygon's own line, then the
    // highlight.
    ASSERT_EQ(o.lines.size(), 3);
    EXPECT_EQ(o.lines[0].role, DigitisingLineRole::ActiveRing);
    EXPECT_EQ(o.lines[1].role, DigitisingLineRole::Line);
    EXPECT_EQ(o.lines[2].role, DigitisingLineRole::Highlight);
    // The highlight covers the segment from the selected node to the next one.
    EXPECT_EQ(o.lines[2].points, (Points{{100, 0}, {100, 100}}));
    ASSERT_EQ(o.nodes.size(), 3);
    EXPECT_TRUE(o.nodes[1].highlighted);
    EXPECT_FALSE(o.nodes[0].highlighted);

    // The last node of a closed polygon highlights the closing segment; of an open one, nothing.
    e.nodeClicked(100, 100, false);
    EXPECT_EQ(e.buildOverlay({}).lines.last().points, (Points{{100, 100}, {0, 0}}));
    e.polygons[0].open = true;
    // Without a ring and without a highlight only the polygon's line is left.
    EXPECT_EQ(e.buildOverlay({}).lines.size(), 1);

    // A pending polygon of one point: no line, only its node. Edit off: lines stay, no nodes.
    DigitisingEditor p;
    p.editMode = true;
    p.mapClick(QPointF(5, 5));
    o = p.buildOverlay({});
    EXPECT_TRUE(o.lines.isEmpty());
    ASSERT_EQ(o.nodes.size(), 1);
    DigitisingEditor off = withTriangle();
    off.editMode = false;
    o = off.buildOverlay({});
    EXPECT_EQ(o.lines.size(), 1);
    EXPECT_TRUE(o.nodes.isEmpty());

    // A single-point ring is a cross of two 16-unit segments.
    o = off.buildOverlay({QPointF(10, 10)});
    EXPECT_EQ(o.lines[0].points, (Points{{2, 10}, {18, 10}}));
    EXPECT_EQ(o.lines[1].points, (Points{{10, 2}, {10, 18}}));
}

}  // namespace
