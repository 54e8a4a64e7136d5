#pragma once

#include "mainwindow/commands/ShellNeighbours.h"

namespace heatmap {
class CdiRasterWidget;
}

namespace mainwindow {

// What the shell measures of a section raster: its plot size (the plot area, or the widget itself
// when that has no area), its own size and vertical exaggeration.
SectionRasterMetrics sectionRasterMetrics(const heatmap::CdiRasterWidget& raster);
SectionSlotView sectionSlotView(const heatmap::CdiRasterWidget& raster);

// The alignment report as the raster's performance label; with resetMargins its axis margins go to 0.
void publishAlignmentReport(heatmap::CdiRasterWidget& raster, const QString& report, bool resetMargins);

}  // namespace mainwindow
