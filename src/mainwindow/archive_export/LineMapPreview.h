#pragma once

// The plan map of survey lines that the picking dialogs draw on: the tracks, and a hidden cell
// per station (plus four corner cells) that gives the view its padded extent.

#include "core/HeatmapCell.h"

#include <QList>
#include <QPointF>
#include <QRectF>

namespace core {
struct ProjectDataset;
}

namespace mainwindow {

struct LineMapPreview {
    QList<QList<QPointF>> tracks;        // lines with two or more valid stations
    QList<QPointF> points;               // every valid station, line by line
    QList<heatmap::HeatmapCell> cells;   // one per point, then the four corners; empty without points
    QRectF extent;                       // padded; null without points
};

// The listed lines (every line when empty); indices outside the dataset are skipped.
LineMapPreview buildLineMapPreview(const core::ProjectDataset& dataset, const QList<int>& lineIndices);

}  // namespace mainwindow
