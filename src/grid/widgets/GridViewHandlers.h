#pragma once

#include <QPointF>
#include <QRectF>
#include <Qt>

namespace heatmap {
class PlanMapRasterWidget;
}

namespace grid {

// Where the grid window's map views send pointer gestures: the hover readout and the digitising
// edits. The window forwards each view signal here.
class GridViewHandlers {
public:
    virtual ~GridViewHandlers() = default;
    virtual void handleGridHover(heatmap::PlanMapRasterWidget* view, QPointF dataPoint) = 0;
    virtual void handleDigitisingMapClick(heatmap::PlanMapRasterWidget* view, QPointF dataPoint) = 0;
    virtual void selectDigitisingNodesInRect(QRectF dataRect) = 0;
    virtual void eraseDigitisingNodesInRect(QRectF dataRect) = 0;
    virtual void moveDigitisingNode(double originalX, double originalY, double newX, double newY) = 0;
    virtual void previewDigitisingNodeDrag(double originalX, double originalY, double previewX, double previewY) = 0;
    virtual void finishDigitisingEdit() = 0;
    virtual void handleDigitisingNodeClicked(double x, double y, Qt::KeyboardModifiers modifiers) = 0;
    virtual void deleteDigitisingNodes() = 0;
};

// Stand-in until the grid probe and the Digitising panel exist: the gestures have no effect.
class GridViewHandlersStandIn final : public GridViewHandlers {
public:
    void handleGridHover(heatmap::PlanMapRasterWidget*, QPointF) override {}
    void handleDigitisingMapClick(heatmap::PlanMapRasterWidget*, QPointF) override {}
    void selectDigitisingNodesInRect(QRectF) override {}
    void eraseDigitisingNodesInRect(QRectF) override {}
    void moveDigitisingNode(double, double, double, double) override {}
    void previewDigitisingNodeDrag(double, double, double, double) override {}
    void finishDigitisingEdit() override {}
    void handleDigitisingNodeClicked(double, double, Qt::KeyboardModifiers) override {}
    void deleteDigitisingNodes() override {}
};

}  // namespace grid
