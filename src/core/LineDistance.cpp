/*
 * Replaces station values with metres along a line. convertToLineDistance builds a table of the
 * stations sorted by value with running distances, then sends cell edges, cell centres and point x
 * values through stationToLineDistance, which interpolates in that table. The strict rules of
 * buildLineDistanceTable let the lookup divide by a station difference without meeting zero.
 * Results are built in local copies and handed over at the end, so a failure leaves the caller's
 * data as it was.
 */
#include "core/LineDistance.h"

#include "core/Line.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace core {

namespace {

bool fail(QString* error, const char* text)
{
    if (error)
        *error = QCoreApplication::translate("core::Line", text);
    return false;
}

}  // namespace

double stationValueOrFallback(const Station& station)
{
    return std::isfinite(station.station) ? station.station : station.fid;
}

bool buildLineDistanceTable(const Line& line, QList<LineDistanceRow>* rows, QString* error)
{
    QList<LineDistanceRow> table;
    table.reserve(line.stations.size());
    for (const Station& s : line.stations) {
        const double value = stationValueOrFallback(s);
        if (!std::isfinite(value) || !std::isfinite(s.easting) || !std::isfinite(s.northing))
            return fail(error, "Scaled export requires finite station/map coordinates.");
        table.append({value, s.easting, s.northing, 0.0});
    }
    // Sorting comes before the distance sum because the checks below compare neighbours only,
    // which finds repeated station values only in a sorted table.
    std::stable_sort(table.begin(), table.end(),
                     [](const LineDistanceRow& a, const LineDistanceRow& b) { return a.station < b.station; });
    for (qsizetype i = 1; i < table.size(); ++i) {
        const LineDistanceRow& previous = table.at(i - 1);
        LineDistanceRow& row = table[i];
        const double step = std::hypot(row.easting - previous.easting, row.northing - previous.northing);
        // The negated comparisons also refuse NaN. Stations must strictly rise and each step must
        // be positive.
        if (!(previous.station < row.station) || !std::isfinite(step) || !(step > 0.0))
            return fail(error, "Scaled export requires distinct station values and distinct successive map positions.");
        row.distance = previous.distance + step;
    }
    if (table.size() < 2 || !std::isfinite(table.constLast().distance))
        return fail(error, "Scaled export requires at least two georeferenced stations.");
    *rows = std::move(table);
    return true;
}

double stationToLineDistance(const QList<LineDistanceRow>& rows, double station)
{
    // Finds the first row beyond the station; the clamp then picks the first or last segment for
    // stations outside the table. The table needs at least two rows, or the clamp has no valid
    // range.
    const auto upper = std::upper_bound(rows.cbegin(), rows.cend(), station,
                                        [](double s, const LineDistanceRow& row) { return s < row.station; });
    qsizetype end = upper - rows.cbegin();
    end = std::clamp<qsizetype>(end, 1, rows.size() - 1);
    const LineDistanceRow& a = rows.at(end - 1);
    const LineDistanceRow& b = rows.at(end);
    // t leaves 0..1 outside the table: with stations 0, 10, 20 at distances 0, 12, 30, station 25
    // gives t = 1.5 and 12 + 1.5 * 18 = 39.
    const double t = (station - a.station) / (b.station - a.station);
    return a.distance + t * (b.distance - a.distance);
}

bool convertToLineDistance(const Line& line, QList<heatmap::HeatmapCell>* cells, QList<QList<QPointF>>* pointLists,
                           QString* error)
{
    if (error)
        error->clear();
    if (!cells || !pointLists)
        return fail(error, "Missing section/profile destination.");
    QList<LineDistanceRow> rows;
    if (!buildLineDistanceTable(line, &rows, error))
        return false;

    QList<heatmap::HeatmapCell> convertedCells = *cells;
    for (heatmap::HeatmapCell& cell : convertedCells) {
        if (!std::isfinite(cell.x) || !std::isfinite(cell.width) || !(cell.width > 0.0))
            continue;
        const double left = stationToLineDistance(rows, heatmap::cellLeft(cell));
        const double right = stationToLineDistance(rows, heatmap::cellRight(cell));
        if (!std::isfinite(left) || !std::isfinite(right) || left >= right)
            return fail(error, "Cannot convert section cell bounds to line distance.");
        // The cell stays at its station; its span keeps reaching its neighbours.
        const double at = stationToLineDistance(rows, cell.x);
        cell.x = std::isfinite(at) ? at : (left + right) / 2.0;
        cell.width = right - left;
        // x plus spanOffset is the middle of the converted span, which differs from x when the
        // segments on either side stretch differently.
        cell.spanOffset = float((left + right) / 2.0 - cell.x);
    }
    QList<QList<QPointF>> convertedPoints = *pointLists;
    for (QList<QPointF>& points : convertedPoints) {
        for (QPointF& p : points) {
            if (!std::isfinite(p.x()))
                continue;
            const double x = stationToLineDistance(rows, p.x());
            if (!std::isfinite(x))
                return fail(error, "Cannot convert profile samples to line distance.");
            p.setX(x);
        }
    }
    *cells = std::move(convertedCells);
    *pointLists = std::move(convertedPoints);
    return true;
}

}  // namespace core
