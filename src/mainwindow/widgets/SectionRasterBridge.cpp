/*
 * Copies a section raster's geometry into the shell's plain records and passes the alignment
 * report back to the raster, so the shell works with values instead of the widget.
 */
#include "mainwindow/widgets/SectionRasterBridge.h"

#include "heatmap/widgets/CdiRasterWidget.h"

namespace mainwindow {

SectionRasterMetrics sectionRasterMetrics(const heatmap::CdiRasterWidget& raster)
{
    QSizeF plot = raster.plotAreaGlobalRect().size();
    if (!(plot.width() > 0.0) || !(plot.height() > 0.0))
        plot = QSizeF(raster.size());
    return SectionRasterMetrics{plot, raster.size(), raster.verticalExaggeration()};
}

SectionSlotView sectionSlotView(const heatmap::CdiRasterWidget& raster)
{
    SectionSlotView view;
    view.viewRect = raster.viewRect();
    // toAlignedRect rounds outwards: a plot from 10.4 to 20.2 becomes 10 to 21, so its edge pixels
    // stay inside.
    view.plotAreaGlobal = raster.plotAreaGlobalRect().toAlignedRect();
    view.metrics = sectionRasterMetrics(raster);
    view.insetLeft = raster.axisMargins().first;
    view.insetRight = raster.axisMargins().second;
    return view;
}

void publishAlignmentReport(heatmap::CdiRasterWidget& raster, const QString& report, bool resetMargins)
{
    raster.setPerfLabel(report);
    if (resetMargins)
        raster.setAxisMargins(0, 0);
}

}  // namespace mainwindow
