// The plan polygon controller on a plan-map raster widget: clicks add, select and insert nodes,
// the rubber band and Ctrl-click select, drags preview and move, Delete removes; each change is
// announced with polygonChanged then selectionChanged, and selection-only changes with the latter.
#include "common/Screenshot.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/common/widgets/PlanDigitisingController.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ui::PlanDigitisingController;

// Records the order in which the two signals arrive.
struct SignalLog {
    explicit SignalLog(PlanDigitisingController& c)
    {
        QObject::connect(&c, &PlanDigitisingController::polygonChanged, [this] { order.append(QStringLiteral("polygon")); });
        QObject::connect(&c, &PlanDigitisingController::selectionChanged, [this] { order.append(QStringLiteral("selection")); });
    }
    QStringList take()
    {
        const QStringList out = order;
        order.clear();
        return out;
    }
    QStringList order;
};

const QList<QPointF> kPentagon = {{0, 0}, {100, 0}, {150, 80}, {50, 140}, {-50, 80}};

class PlanDigitisingControllerTest : public ::testing::Test {
protected:
    heatmap::PlanMapRasterWidget widget;
    PlanDigitisingController controller{&widget};
    SignalLog log{controller};

    void withPentagon(PlanDigitisingController::Options options = {})
    {
        controller.setOptions(options);
        controller.setEditEnabled(true);
        controller.setPolygon(kPentagon);
        log.take();
    }
};

TEST_F(PlanDigitisingControllerTest, ClicksSelectAppendAndInsert)
{
    // A new controller: the default style, editing off and the widget's clicks ignored.
    EXPECT_EQ(controller.style().nodeSize, 8.0);
    EXPECT_EQ(controller.style().hitTolerance, 12.0);
    emit widget.digitizePointActivated(QPointF(5, 5), Qt::NoModifier);
    EXPECT_TRUE(controller.polygon().isEmpty());

    controller.setEditEnabled(true);
    emit widget.digitizePointActivated(QPointF(0, 0), Qt::NoModifier);
    EXPECT_EQ(log.take(), (QStringList{"polygon", "selection"}));
    emit widget.digitizePointActivated(QPointF(100, 0), Qt::NoModifier);
    // Two nodes: no outline yet; clicks away from a node append even with insertion on edges.
    EXPECT_TRUE(widget.overlayPolylines().isEmpty());
    controller.setOptions({false, false, true});
    emit widget.digitizePointActivated(QPointF(50, 1), Qt::NoModifier);
    ASSERT_EQ(controller.polygon().size(), 3);
    ASSERT_EQ(widget.overlayPolylines().size(), 1);
    EXPECT_EQ(widget.overlayPolylines().first().points.size(), 4);  // closed
    log.take();

    // 11 units from node 0 selects it; 13 units from everything appends.
    emit widget.digitizePointActivated(QPointF(11, 0), Qt::NoModifier);
    EXPECT_EQ(controller.selection(), QList<int>{0});
    EXPECT_EQ(log.take(), QStringList{"selection"});
    EXPECT_EQ(controller.polygon().size(), 3);

    // Near the closing edge (last node back to the first): inserted at the end of the list.
    controller.setPolygon(kPentagon);
    controller.selectNode(3);
    emit widget.digitizePointActivated(QPointF(-25, 40), Qt::NoModifier);
    ASSERT_EQ(controller.polygon().size(), 6);
    EXPECT_EQ(controller.polygon().last(), QPointF(-25, 40));
    // Inserting before a selected node keeps it selected under its new index.
    emit widget.digitizePointActivated(QPointF(50, -3), Qt::NoModifier);
    EXPECT_EQ(controller.polygon().at(1), QPointF(50, -3));
    EXPECT_EQ(controller.selection(), (QList<int>{1, 4, 6}));

    // Equal distance from two nodes: the lower index.
    controller.setPolygon({{0, 0}, {100, 0}, {20, 0}, {100, 100}, {0, 100}, {40, 0}});
    EXPECT_EQ(controller.nodeAt(QPointF(30, 0)), 2);
}

TEST_F(PlanDigitisingControllerTest, SelectionRules)
{
    struct Case {
        const char* name;
        bool multi;
        std::function<void(PlanDigitisingController&)> act;
        QList<int> selection;
    };
    const QList<Case> cases = {
        {"an index past the end picks the last", false, [](auto& c) { c.selectNode(100); }, {4}},
        {"a negative index clears", false, [](auto& c) { c.selectNode(-1); }, {}},
        {"several with multi-select", true, [](auto& c) { c.setSelection({3, 1, 3, 7}); }, {1, 3}},
        {"only the lowest without", false, [](auto& c) { c.setSelection({3, 1, 3, 7}); }, {1}},
        {"Ctrl-click deselects with multi-select", true,
         [](auto& c) { c.setSelection({0, 2}); c.clickNode(2, Qt::ControlModifier); }, {0}},
        {"Ctrl-click selects alone without", false,
         [](auto& c) { c.setSelection({0}); c.clickNode(2, Qt::ControlModifier); }, {2}},
        {"rubber band, every node inside", true, [](auto& c) { c.selectNodesInRect(QRectF(QPointF(-60, 70), QPointF(160, 150))); }, {2, 3, 4}},
        {"rubber band, the first without multi-select", false,
         [](auto& c) { c.selectNodesInRect(QRectF(QPointF(-60, 70), QPointF(160, 150))); }, {2}},
        {"an empty band clears", true, [](auto& c) { c.selectNodesInRect(QRectF(500, 500, 10, 10)); }, {}},
        {"a flat band does nothing", true, [](auto& c) { c.selectNodesInRect(QRectF(-60, 70, 300, 0)); }, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withPentagon({c.multi, false, false});
        c.act(controller);
        EXPECT_EQ(controller.selection(), c.selection);
        for (const QString& signal : log.take())
            EXPECT_EQ(signal, QStringLiteral("selection"));
    }
    // Selected nodes are drawn selected.
    withPentagon({true, false, false});
    controller.setSelection({1, 3});
    const QList<heatmap::DigitisedNode> nodes = widget.digitizedNodes();
    ASSERT_EQ(nodes.size(), 5);
    EXPECT_EQ((QList<bool>{nodes[0].selected, nodes[1].selected, nodes[2].selected, nodes[3].selected, nodes[4].selected}),
              (QList<bool>{false, true, false, true, false}));
}

TEST_F(PlanDigitisingControllerTest, ReplaceClearAndDelete)
{
    const double nan = std::nan("");
    controller.setPolygon({{0, 0}, {10, 0}, {10, 0}, {nan, 3}, {10, 10}, {0, 0}});
    EXPECT_EQ(controller.polygon(), (QList<QPointF>{{0, 0}, {10, 0}, {10, 10}}));
    EXPECT_EQ(controller.selection(), QList<int>{0});
    EXPECT_EQ(log.take(), (QStringList{"polygon", "selection"}));

    // Three nodes cannot lose one.
    controller.deleteSelectedNodes();
    EXPECT_EQ(controller.polygon().size(), 3);
    EXPECT_TRUE(log.take().isEmpty());

    // Five nodes, node 2 selected: the node that was 3 takes its place and the selection.
    withPentagon();
    controller.setEditEnabled(true);
    controller.selectNode(2);
    log.take();
    emit widget.digitizeDeleteRequested(Qt::NoModifier);
    EXPECT_EQ(controller.polygon().size(), 4);
    EXPECT_EQ(controller.polygon().at(2), kPentagon.at(3));
    EXPECT_EQ(controller.selection(), QList<int>{2});
    EXPECT_EQ(log.take(), (QStringList{"polygon", "selection"}));

    controller.setPolygon({{1, 1}});
    log.take();
    controller.clear();
    EXPECT_EQ(log.take(), (QStringList{"polygon", "selection"}));
    controller.clear();
    EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(PlanDigitisingControllerTest, DragsPreviewThenMove)
{
    withPentagon({true, true, false});
    controller.setSelection({1, 2});
    log.take();
    // The preview moves the selection with the dragged node and leaves the polygon alone.
    emit widget.digitizeNodeDragPreview(100, 0, 110, 5);
    EXPECT_EQ(widget.digitizedNodes().at(1).dataPoint, QPointF(110, 5));
    EXPECT_EQ(widget.digitizedNodes().at(2).dataPoint, QPointF(160, 85));
    EXPECT_EQ(controller.polygon(), kPentagon);
    EXPECT_TRUE(log.take().isEmpty());
    emit widget.digitizeDragPreviewCleared();
    EXPECT_EQ(widget.digitizedNodes().at(1).dataPoint, QPointF(100, 0));

    emit widget.digitizeNodeDragged(100, 0, 90, -10);
    EXPECT_EQ(controller.polygon().at(1), QPointF(90, -10));
    EXPECT_EQ(controller.polygon().at(2), QPointF(140, 70));
    EXPECT_EQ(controller.polygon().at(0), QPointF(0, 0));
    EXPECT_EQ(log.take(), (QStringList{"polygon", "selection"}));

    // A drag of an unselected node moves it alone.
    emit widget.digitizeNodeDragged(0, 0, -5, -5);
    EXPECT_EQ(controller.polygon().at(0), QPointF(-5, -5));
    EXPECT_EQ(controller.polygon().at(1), QPointF(90, -10));
}

TEST_F(PlanDigitisingControllerTest, PictureOfAPolygonWithOneSelectedNode)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only";
    widget.resize(520, 420);
    // A gridded channel under the flight paths, as the plan preview shows.
    QList<heatmap::HeatmapCell> cells;
    for (int x = -100; x < 200; x += 10)
        for (int y = -50; y < 170; y += 10)
            cells.append({x + 5.0, y + 5.0, 10.0, 10.0, std::sin(x / 60.0) + std::cos(y / 45.0), false});
    widget.setCells(cells, -2.0, 2.0, 0.0);
    controller.setFlightPaths({{{-80, -30}, {180, -30}}, {{-80, 40}, {180, 40}}, {{-80, 110}, {180, 110}}});
    withPentagon();
    controller.selectNode(2);
    widget.setViewRect(QRectF(-100, -50, 300, 220), true, 0);
    widget.show();
    QTest::qWait(100);
    testsupport::saveScreenshot(&widget, QStringLiteral("ui-plan-polygon-digitising"));
}

}  // namespace
