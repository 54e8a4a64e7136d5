#pragma once

// A line's section as the section views show it: the section builder's cells in log10
// conductivity, with the range of their finite values.

#include "core/CdiValues.h"
#include "heatmap/SectionCells.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

inline heatmap::SectionCells logConductivitySection(const core::Line& line)
{
    heatmap::SectionCells section = heatmap::buildSectionCells(line);
    section.valueMin = INFINITY;
    section.valueMax = -INFINITY;
    for (heatmap::HeatmapCell& cell : section.cells) {
        cell.value = core::cdiDisplayValue(cell, core::CdiConductivity, core::CdiLogConductivity, 1.0);
        if (std::isfinite(cell.value)) {
            section.valueMin = std::min(section.valueMin, cell.value);
            section.valueMax = std::max(section.valueMax, cell.value);
        }
    }
    if (!(section.valueMin < section.valueMax)) {
        section.valueMin = 0.0;
        section.valueMax = 1.0;
    }
    return section;
}

}  // namespace testsupport
