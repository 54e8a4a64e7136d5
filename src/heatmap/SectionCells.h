#pragma once

#include "core/HeatmapCell.h"

#include <QList>

namespace core {
struct Line;
struct Station;
}  // namespace core

namespace heatmap {

// The cells of a line's section, in station order and within a station in layer order, with
// the range of their finite values (0 to 1 when none is finite).
struct SectionCells {
    QList<HeatmapCell> cells;
    double valueMin = 0.0;
    double valueMax = 1.0;
};

// One cell per CDI layer (x = station, y = layer centre); a station's SCT or CDI section
// product supplies the values. A line without layers gives a thin ribbon at station RL.
SectionCells buildSectionCells(const core::Line& line);

// Builds the line's section cells and stores them with their range in the line's cache.
void storeSectionCells(core::Line& line);

// Every factor-th layered station, each cell widened over the gaps; false (list unchanged) for
// a factor below 2, an SCT line, or nothing to show.
bool buildDecimatedSectionCells(const core::Line& line, int factor, QList<HeatmapCell>& cells);
QList<const core::Station*> decimatedLayerStations(const core::Line& line, int factor);

// Spacing rules shared by the builders, over a list of station pointers or a station list.
double planarStationSpacing(const core::Station& a, const core::Station& b);
double stationSpacing(const QList<const core::Station*>& stations, int i, int j);
double stationSpacing(const QList<core::Station>& stations, int i, int j);
double medianStationSpacing(const QList<const core::Station*>& stations);
double medianStationSpacing(const QList<core::Station>& stations);
double localCellWidth(const QList<const core::Station*>& stations, int index, double medianSpacing);
double localCellWidth(const QList<core::Station>& stations, int index, double medianSpacing);

}  // namespace heatmap
