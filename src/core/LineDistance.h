#pragma once

#include "core/HeatmapCell.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace core {

struct Line;
struct Station;

// A station's value along the line, its sequence index where the value is unknown.
double stationValueOrFallback(const Station& station);

// One station of a line with its cumulative straight-line distance from the first station.
struct LineDistanceRow {
    double station = 0.0;
    double easting = 0.0;
    double northing = 0.0;
    double distance = 0.0;
};

// Every station of the line sorted by station value with cumulative distances. Fails (table
// untouched) on a non-finite value or position, repeated station values or positions, or fewer
// than two stations.
bool buildLineDistanceTable(const Line& line, QList<LineDistanceRow>* rows, QString* error = nullptr);

// Station value to metres along the line, extrapolated along the end segments.
double stationToLineDistance(const QList<LineDistanceRow>& rows, double station);

// Moves cells (edges) and points from station values to metres along the line. Cells without a
// finite centre and positive width, and points without a finite x, stay as they are. Both lists
// change only when everything converted. The error is cleared on entry.
bool convertToLineDistance(const Line& line, QList<heatmap::HeatmapCell>* cells, QList<QList<QPointF>>* pointLists,
                           QString* error = nullptr);

}  // namespace core
