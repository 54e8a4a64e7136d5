#include "heatmap/widgets/CdiRasterWidget.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"

using heatmap::CdiRasterWidget;
using heatmap::DigitisedNode;

namespace {

using core::kNaN;

class Overlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        w.resize(400, 200);
        QResizeEvent event(QSize(400, 200), QSize(400, 200));
        QCoreApplication::sendEvent(&w, &event);
        w.setBackgroundColours(Qt::black, Qt::black);
        // One black cell fills the view, one pixel per unit.
        w.setColourTable({qRgb(0, 0, 0), qRgb(0, 0, 0)});
        w.setCells({{200.0, 100.0, 400.0, 200.0, 1.0, false}}, 0.0, 2.0, 0.0);
    }
    QImage render()
    {
        QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
        w.render(&image);
        return image;
    }
    int countPixels(const QImage& image, QRgb colour, const QRect& area)
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += image.pixel(x, y) == colour;
        return n;
    }
    CdiRasterWidget w;
};

DigitisedNode overlayNode(double x, double y, bool selected = false)
{
    DigitisedNode n;
    n.dataPoint = QPointF(x, y);
    n.selected = selected;
    return n;
}

TEST_F(Overlays, PolylinesSplitAtNonFinitePoints)
{
    w.setOverlayPolylines({{{{0, 0}, {10, 10}, {kNaN, 5}, {20, 20}, {30, 20}, {40, 20}}, QColor()},
                           {{{1, 1}, {kNaN, kNaN}, {2, 2}}, Qt::red}});
    const QList<heatmap::OverlayPolyline>& stored = w.overlayPolylines();
    ASSERT_EQ(stored.size(), 2);  // runs of one point are dropped
    EXPECT_EQ(stored.at(0).points.size(), 2);
    EXPECT_EQ(stored.at(1).points.size(), 3);
    EXPECT_EQ(stored.at(0).colour, w.digitizeNodeColour());
}

TEST_F(Overlays, DigitizeStyleIsClampedAndKeepsColours)
{
    const QColor overlayNode = w.digitizeNodeColour();
    const QColor highlight = w.digitizeHighlightColour();
    w.setDigitizeStyle(100.0, 0.0, QColor(), QColor());
    EXPECT_DOUBLE_EQ(w.digitizeNodeSize(), 64.0);
    EXPECT_DOUBLE_EQ(w.digitizeLineWidth(), 0.1);
    EXPECT_EQ(w.digitizeNodeColour(), overlayNode);
    EXPECT_EQ(w.digitizeHighlightColour(), highlight);
    w.setDigitizeStyle(kNaN, kNaN, Qt::red, Qt::blue);
    EXPECT_DOUBLE_EQ(w.digitizeNodeSize(), 4.0);
    EXPECT_DOUBLE_EQ(w.digitizeLineWidth(), 0.1);
    EXPECT_EQ(w.digitizeNodeColour(), QColor(Qt::red));
}

TEST_F(Overlays, SelectedNodeIsHighlightedOnlyWhileNoDragRuns)
{
    w.setDigitizeStyle(10.0, 1.5, QColor(255, 0, 0), QColor(0, 255, 0));
    w.setDigitizeLineVisible(false);
    w.setDigitizedNodes({overlayNode(100, 100, true), overlayNode(300, 100)});
    // Highlighted: a square of side m + 4 outlined in the highlight colour.
    const QRect around100(90, 90, 21, 21);
    const QRect around300(290, 90, 21, 21);
    QImage image = render();
    EXPECT_GT(countPixels(image, qRgb(0, 255, 0), around100), 0);
    EXPECT_EQ(countPixels(image, qRgb(0, 255, 0), around300), 0);

    // Dragging the other overlayNode moves the highlight to it.
    w.setDigitizeEditEnabled(true);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 100), QPointF(w.mapToGlobal(QPoint(300, 100))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    // The press itself selects the dragged overlayNode; select the first again as an owner might.
    QList<DigitisedNode> nodes = {overlayNode(100, 100, true), overlayNode(300, 100)};
    w.setDigitizedNodes(nodes);
    image = render();
    EXPECT_EQ(countPixels(image, qRgb(0, 255, 0), around100), 0);
    EXPECT_GT(countPixels(image, qRgb(0, 255, 0), around300), 0);
}

// A point in a colour close to the section's own keeps a contrasting edge: orange on red gets a
// dark one, a dark blue on black a light one.
TEST_F(Overlays, PlacedPointsHaveAContrastingEdge)
{
    struct Case {
        QRgb section;
        QColor node;
        bool darkEdge;
    };
    for (const Case& c : {Case{qRgb(220, 30, 20), QColor(255, 140, 0), true}, Case{qRgb(0, 0, 0), QColor(20, 40, 160), false}}) {
        SCOPED_TRACE(c.node.name().toStdString());
        w.setColourTable({c.section, c.section});
        w.setDigitizeStyle(10.0, 1.5, c.node, QColor(0, 255, 0));
        w.setDigitizeLineVisible(false);
        DigitisedNode node = overlayNode(200, 100);
        node.manual = true;
        w.setDigitizedNodes({node});
        const QImage image = render();
        EXPECT_EQ(image.pixel(200, 100), c.node.rgb()) << "the point keeps its colour";
        // Just outside the square (side 10 about the centre), a ring in the contrasting colour.
        int edge = 0;
        for (int x = 195; x <= 205; ++x) {
            for (const int y : {94, 106}) {
                const int grey = qGray(image.pixel(x, y));
                edge += c.darkEdge ? grey < 60 : grey > 200;
            }
        }
        EXPECT_GE(edge, 18) << "a ring in the contrasting colour";
    }
}

TEST_F(Overlays, InterpolatedNodesOnlyWhenSwitchedOn)
{
    w.setDigitizeStyle(10.0, 1.5, QColor(255, 0, 0), QColor(0, 255, 0));
    DigitisedNode interpolated = overlayNode(200, 100);
    interpolated.manual = false;
    w.setDigitizedNodes({interpolated});
    const QRect around(190, 90, 21, 21);
    EXPECT_EQ(countPixels(render(), qRgb(255, 0, 0), around), 0);
    w.setInterpolatedNodesVisible(true);
    const int circle = countPixels(render(), qRgb(255, 0, 0), around);
    EXPECT_GT(circle, 0);
    EXPECT_LE(circle, 30);  // a circle of half the overlayNode size
}

TEST_F(Overlays, GridLabelsAvoidEachOther)
{
    w.setPalette(QPalette(Qt::white, Qt::black));
    w.setGridOverlayVisible(true);
    QImage image = render();
    // Labels on the bottom and left edges read "<value> Stn" and "<value> RL"; lines cross the plot.
    int gridPixels = 0;
    for (int x = 0; x < 400; ++x)
        gridPixels += qRed(image.pixel(x, 60)) > 0;
    EXPECT_GT(gridPixels, 0);

    // With labels on both side edges of a narrow widget, a right label that would touch the left
    // one is dropped: the right edge shows fewer label boxes than the left.
    w.resize(60, 200);
    QResizeEvent event(QSize(60, 200), QSize(400, 200));
    QCoreApplication::sendEvent(&w, &event);
    w.setCells({{30.0, 100.0, 60.0, 200.0, 1.0, false}}, 0.0, 2.0, 0.0);
    w.setGridLabelEdges(false, false, true, true);
    image = render();
    // Label text is drawn in full white; grid lines are dimmer.
    int leftBoxes = 0, rightBoxes = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 4; x <= 11; ++x)
            leftBoxes += qRed(image.pixel(x, y)) > 200;
        for (int x = 53; x <= 56; ++x)
            rightBoxes += qRed(image.pixel(x, y)) > 200;
    }
    EXPECT_GT(leftBoxes, 0);
    EXPECT_EQ(rightBoxes, 0);
}

}  // namespace
