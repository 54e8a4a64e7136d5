#pragma once

// What a section shows of the digitised surfaces: node markers of the surface being edited,
// polylines of the others, and the elevation profile of a line without CDI data.

#include "heatmap/DigitisedOverlay.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace core {
struct Line;
}
namespace core::digitising {
struct Node;
}

namespace mainwindow {

// The single selected node or the rubber-band selection a node is marked by.
struct NodeSelectionView {
    QString linePath;
    int surfaceIndex = 0;
    QList<double> stations;
};

// A node is drawn when its station is finite and its RL is finite or it is a CDI-threshold pick.
bool isDrawableNode(const core::digitising::Node& node);

// One raster node per drawable node, in list order; only original nodes are marked selected, by
// the single node or by the selection, within 0.001 along the station.
QList<heatmap::DigitisedNode> buildRasterNodes(const QList<core::digitising::Node>& nodes, const QString& path,
                                               int surfaceIndex, const std::optional<NodeSelectionView>& single,
                                               const std::optional<NodeSelectionView>& selection);

// The drawable nodes by station, equal stations (relative 1e-12) by RL ascending.
QList<QPointF> surfacePolylinePoints(const QList<core::digitising::Node>& nodes);

// The visible surface numbers (settings texts) and the active one, numbers > 0, ascending.
QList<int> surfacesToDraw(const QStringList& visible, int active);

// The line has stations with CDI layers.
bool lineHasCdi(const core::Line& line);

// (station or index, ground RL or 0) per station, sorted by station.
QList<QPointF> elevationProfile(const core::Line& line);

// Fixed-point with the given decimals, "NaN" when not finite.
QString formatReadoutValue(double value, int decimals);

}  // namespace mainwindow
