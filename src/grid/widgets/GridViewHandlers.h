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

}  // namespace grid
