#pragma once

// Which raster widget each kind of window creates. The windows read their switches from the
// environment and pass them in; each choice is logged as a performance event.

class QWidget;

namespace heatmap {

class CdiRasterWidget;
class PlanMapRasterWidget;

// Section slot `slot`: the unsmoothed variant when either switch is on. Named "CdiRaster_<slot>".
CdiRasterWidget* createSectionRasterWidget(int slot, bool cdiGpu, bool planMapGpu, QWidget* parent = nullptr);

// The plan map: the one-image variant when the plan-map switch is on, else cell by cell.
PlanMapRasterWidget* createPlanMapRasterWidget(bool planMapGpu, QWidget* parent = nullptr);

// The grid window: the one-image variant with tiles when either switch is on, else the
// uniform-grid widget.
PlanMapRasterWidget* createGridWindowRasterWidget(bool gridGpu, bool planMapGpu, QWidget* parent = nullptr);

}  // namespace heatmap
