/*
 * Each function turns on/off switches into a concrete widget class, logs the backend it chose and
 * returns the widget through a base-class pointer. A non-null parent owns the new widget; with a
 * null parent the caller has to delete it.
 */
#include "heatmap/widgets/RasterWidgetFactory.h"

#include "core/PerfLog.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"

namespace heatmap {

CdiRasterWidget* createSectionRasterWidget(int slot, bool cdiGpu, bool planMapGpu, QWidget* parent)
{
    // Either switch leads to the same class, whose one override is smoothRasterScaling(), so the
    // section is otherwise drawn as CdiRasterWidget draws it.
    const bool gpu = cdiGpu || planMapGpu;
    CdiRasterWidget* widget = gpu ? new GpuCdiRasterWidget(parent) : new CdiRasterWidget(parent);
    widget->setObjectName(QStringLiteral("CdiRaster_%1").arg(slot));
    perf::logEvent(QStringLiteral("ui.section.renderer"),
                   QStringLiteral("slot=%1 backend=%2").arg(slot).arg(gpu ? QStringLiteral("gpu-raster")
                                                                          : QStringLiteral("cpu")));
    return widget;
}

PlanMapRasterWidget* createPlanMapRasterWidget(bool planMapGpu, QWidget* parent)
{
    PlanMapRasterWidget* widget =
        planMapGpu ? new GpuPlanMapRasterWidget(parent) : new PlanMapRasterWidget(parent);
    perf::logEvent(QStringLiteral("ui.planMap.renderer"),
                   planMapGpu ? QStringLiteral("backend=gpu-raster") : QStringLiteral("backend=cpu"));
    return widget;
}

PlanMapRasterWidget* createGridWindowRasterWidget(bool gridGpu, bool planMapGpu, QWidget* parent)
{
    const bool gpu = gridGpu || planMapGpu;
    // The two variants are siblings, so the conditional needs them cast to their common base; in
    // the plan map's choice above, one branch already has the base type.
    PlanMapRasterWidget* widget =
        gpu ? static_cast<PlanMapRasterWidget*>(new GpuPlanMapRasterWidget(parent))
            : static_cast<PlanMapRasterWidget*>(new UniformGridPlanMapRasterWidget(parent));
    perf::logEvent(QStringLiteral("ui.tilvane.renderer"),
                   gpu ? QStringLiteral("backend=gpu-raster") : QStringLiteral("backend=cpu-raster"));
    return widget;
}

}  // namespace heatmap
