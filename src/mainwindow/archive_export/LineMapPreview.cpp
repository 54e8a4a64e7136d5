/*
 * Turns station positions into what a plan map needs: one track per line, a flat list of points
 * and square cells that span a padded extent. A first pass counts stations for the reservation, a
 * second gathers positions and their bounds, and the sizes of margin and cells follow from the
 * diagonal of those bounds.
 */
#include "mainwindow/archive_export/LineMapPreview.h"

#include "core/ProjectDataset.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

heatmap::HeatmapCell squareCell(const QPointF& centre, double size)
{
    heatmap::HeatmapCell cell;
    cell.x = centre.x();
    cell.y = centre.y();
    cell.width = size;
    cell.height = size;
    cell.value = 1.0;
    return cell;
}

}  // namespace

LineMapPreview buildLineMapPreview(const core::ProjectDataset& dataset, const QList<int>& lineIndices)
{
    LineMapPreview preview;
    QList<int> indices = lineIndices;
    if (indices.isEmpty()) {
        for (int i = 0; i < dataset.lines.size(); ++i)
            indices.append(i);
    }
    qsizetype stations = 0;
    for (int index : std::as_const(indices))
        if (index >= 0 && index < dataset.lines.size())
            stations += dataset.lines.at(index).stations.size();
    preview.points.reserve(stations);
    // Starting at plus and minus infinity lets the first valid station set all four bounds.
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (int index : std::as_const(indices)) {
        if (index < 0 || index >= dataset.lines.size())
            continue;
        QList<QPointF> track;
        track.reserve(dataset.lines.at(index).stations.size());
        for (const core::Station& station : dataset.lines.at(index).stations) {
            if (!std::isfinite(station.easting) || !std::isfinite(station.northing))
                continue;
            const QPointF p(station.easting, station.northing);
            track.append(p);
            preview.points.append(p);
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        // A lone station draws no track, but its point still counts towards the extent.
        if (track.size() > 1)
            preview.tracks.append(std::move(track));
    }
    if (preview.points.isEmpty() || !std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY)
        || !std::isfinite(maxY))
        return preview;

    QRectF extent = QRectF(QPointF(minX, minY), QPointF(maxX, maxY)).normalized();
    const double diagonal = std::hypot(extent.width(), extent.height());
    // A box of 6000 by 8000 has a diagonal of 10000, so the margin is 2000, the cell size 25 and
    // the corner size 5. A single station has diagonal 0 and gets the minimums: 1000, 5 and 1.
    const double margin = std::max(0.2 * diagonal, 1000.0);
    extent.adjust(-margin, -margin, margin, margin);
    preview.extent = extent;

    const double size = std::max(0.0025 * diagonal, 5.0);
    preview.cells.reserve(preview.points.size() + 4);
    for (const QPointF& p : std::as_const(preview.points))
        preview.cells.append(squareCell(p, size));
    const double corner = std::max(0.2 * size, 1.0);
    // The corner cells stretch the cells' bounds out to the padded extent.
    for (const QPointF& p : {extent.topLeft(), extent.topRight(), extent.bottomLeft(), extent.bottomRight()})
        preview.cells.append(squareCell(p, corner));
    return preview;
}

}  // namespace mainwindow
