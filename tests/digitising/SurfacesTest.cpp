/*
 * Checks the in-memory side of a surface: how nodes are ordered and compared, and how single
 * edits, list replacement, undo, redo and colour changes act on a DigitisedSurface. Edits look up
 * nodes by station within a tolerance, keep the list sorted, and report false when nothing
 * changed. An edit that asks for history first puts the earlier list on the undo stack, and the
 * dirty flag tells that the nodes need saving.
 */
#include "digitising/Surfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using core::kNaN;
using namespace core::digitising;

// With original set to false the node stands for an interpolated one, which moving and removing
// must pass over.
Node at(double station, double rl, bool original = true)
{
    Node n;
    n.station = station;
    n.rl = rl;
    n.original = original;
    return n;
}

DigitisedSurface emptySurface()
{
    return DigitisedSurface(SurfaceKey{QStringLiteral("/p/L1.cdi"), 1});
}

TEST(DigitisedNodes, ModeNamesOrderAndEquality)
{
    // Names are read without regard to case and outer blanks. An unknown name gives 0, the same as
    // None, and numbers out of range turn back into "None".
    const struct {
        const char* text;
        int mode;
    } names[] = {{"  fixeddepth ", 1}, {"CDITHRESHOLD", 8}, {"DEM", 3}, {"None", 0}, {"", 0}, {"Basement", 0}};
    for (const auto& c : names)
        EXPECT_EQ(autoPickModeFromName(QString::fromLatin1(c.text)), c.mode) << c.text;
    EXPECT_EQ(autoPickModeName(5), "ConductiveTop");
    EXPECT_EQ(autoPickModeName(9), "None");
    EXPECT_EQ(autoPickModeName(-1), "None");

    EXPECT_TRUE(nodeLess(at(10, 1), at(10, 2)));
    EXPECT_FALSE(nodeLess(at(10, 2), at(10, 1)));
    EXPECT_TRUE(nodeLess(at(5, 9), at(10, 1)));
    // A node without a station does not sort before one that has it.
    EXPECT_FALSE(nodeLess(at(kNaN, 0), at(10, 1)));

    // The stations differ by 5e-7, half of the 1e-6 allowed.
    Node a = at(10, 1), b = at(10 + 5e-7, 1);
    b.line = QStringLiteral("other");
    EXPECT_TRUE(nodesEqual(a, b));  // within 1e-6, line ignored
    b.depth = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(nodesEqual(a, b));  // NaN and infinity are both unset
    b.depth = 3;
    EXPECT_FALSE(nodesEqual(a, b));
    b = a;
    b.autoPickRule.interpolate = true;
    EXPECT_FALSE(nodesEqual(a, b));
}

TEST(DigitisedNodes, SingleNodeEditsFindNodesByStationTolerance)
{
    DigitisedSurface s = emptySurface();
    EXPECT_FALSE(s.insertOrUpdateNode(at(kNaN, 1), 1, true));
    ASSERT_TRUE(s.insertOrUpdateNode(at(10, 1), 0.25, true));
    ASSERT_TRUE(s.insertOrUpdateNode(at(30, 1), 0.25, true));
    // 0.2 away with tolerance 0.25 overwrites in place; with 0 it inserts beside.
    EXPECT_TRUE(s.insertOrUpdateNode(at(10.2, 5), 0.25, true));
    ASSERT_EQ(s.nodes.size(), 2);
    EXPECT_DOUBLE_EQ(s.nodes[0].station, 10.2);
    EXPECT_FALSE(s.insertOrUpdateNode(at(10.2, 5), 0.25, true));  // unchanged
    // 10.4 lies 0.2 from the node at 10.2, so with tolerance 0 it is a new node, placed between
    // 10.2 and 30.
    EXPECT_TRUE(s.insertOrUpdateNode(at(10.4, 1), 0, true));
    ASSERT_EQ(s.nodes.size(), 3);
    EXPECT_DOUBLE_EQ(s.nodes[1].station, 10.4);

    // Only an interpolated node near the old station: the move inserts the new node.
    DigitisedSurface t = emptySurface();
    // resetNodes loads a list without recording history, so the one undo entry below comes from
    // the move.
    t.resetNodes({at(20, 1, false)});
    EXPECT_TRUE(t.moveOriginalNode(20, at(25, 2), 0.5));
    ASSERT_EQ(t.nodes.size(), 2);
    EXPECT_EQ(t.undoStack.size(), 1);
    // Now 25 is an original node, so it is moved and not added to: the stations become 15 and 20,
    // sorted again.
    EXPECT_TRUE(t.moveOriginalNode(25, at(15, 2), 0.5));
    EXPECT_DOUBLE_EQ(t.nodes.first().station, 15);
    EXPECT_FALSE(t.moveOriginalNode(kNaN, at(15, 2), 0.5));

    // Removing near an interpolated node only: nothing.
    const QList<Node> before = t.nodes;
    EXPECT_FALSE(t.removeOriginalNodeNear(20, 0.5, true));
    EXPECT_EQ(t.nodes.size(), before.size());
    // 15.00005 is 0.00005 from the node, inside the 0.0001 used when the tolerance is NaN.
    EXPECT_TRUE(t.removeOriginalNodeNear(15.00005, kNaN, true));  // NaN tolerance is 0.0001
    EXPECT_EQ(t.nodes.size(), 1);
}

TEST(DigitisedNodes, ReplacingWithAnEqualListChangesNothing)
{
    DigitisedSurface s = emptySurface();
    s.resetNodes({at(20, 2), at(10, 1)});
    EXPECT_DOUBLE_EQ(s.nodes.first().station, 10);  // sorted
    // Differs in order, by 1e-7 in rl and in a line name. The list is sorted before it is compared
    // and the line is not compared, so this is no change.
    QList<Node> same{at(20, 2 + 1e-7), at(10, 1)};
    same[0].line = QStringLiteral("renamed");
    EXPECT_FALSE(s.replaceNodes(same, true));
    EXPECT_TRUE(s.undoStack.isEmpty());
    EXPECT_FALSE(s.dirty);
    // Without history the replacement cannot be undone, but it still has to be saved.
    EXPECT_TRUE(s.replaceNodes({at(10, 1)}, false));
    EXPECT_TRUE(s.undoStack.isEmpty());
    EXPECT_TRUE(s.dirty);
    DigitisedSurface empty = emptySurface();
    EXPECT_FALSE(empty.replaceNodes({}, true));
}

TEST(DigitisedNodes, HistoryKeepsTheLastHundredListsAndRedoSurvivesRedo)
{
    DigitisedSurface s = emptySurface();
    // The first of the 101 inserts saved the empty list. That entry is the oldest and falls out at
    // 100, so undoing stops at one node.
    for (int i = 0; i < 101; ++i)
        ASSERT_TRUE(s.insertOrUpdateNode(at(i, 0), 0, true));
    EXPECT_EQ(s.undoStack.size(), 100);
    int undone = 0;
    while (s.undo())
        ++undone;
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(s.nodes.size(), 1);  // the first edit cannot be undone any more
    EXPECT_EQ(s.redoStack.size(), 100);

    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.redoStack.size(), 99);  // a redo does not clear the rest
    EXPECT_EQ(s.nodes.size(), 2);
    s.dirty = false;
    ASSERT_TRUE(s.insertOrUpdateNode(at(500, 0), 0, true));
    EXPECT_TRUE(s.redoStack.isEmpty());  // a new edit does
    EXPECT_FALSE(s.redo());
    // Cleared by hand to show that undo marks the surface as changed again.
    s.dirty = false;
    EXPECT_TRUE(s.undo());
    EXPECT_TRUE(s.dirty);
}

TEST(DigitisedNodes, ColourChangesOnlyToAnotherValidColour)
{
    DigitisedSurface s = emptySurface();
    EXPECT_EQ(s.colour, QColor(QStringLiteral("#f97316")));
    EXPECT_FALSE(s.setColour(QColor()));
    EXPECT_FALSE(s.setColour(QColor(QStringLiteral("#f97316"))));
    // A new colour does not mark the surface dirty, unlike an edit of its nodes.
    EXPECT_TRUE(s.setColour(Qt::red));
    EXPECT_FALSE(s.dirty);
}

}  // namespace
