#pragma once

// Drill holes projected into a CDI section (station, elevation): traces styled by the slice,
// crossing marks, labels, depth ticks and down-hole logs as colour bars or curves.

#include "drilling/DrillingOverlay.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>

#include <utility>

namespace core {
struct Line;
}

namespace core::drilling {

struct Channel;
struct Configuration;
struct Hole;

// Maps world positions to a line's stations through its station frame.
struct SectionFrame {
    double originEast = 0.0;
    double originNorth = 0.0;
    double ux = 1.0;
    double uy = 0.0;
    double startAlong = 0.0;
    double endAlong = 0.0;
    QList<QPointF> stationTable;  // (along, station), sorted by along
    QList<QPointF> offsetTable;   // (along, raw cross distance), sorted by along

    double along(double east, double north) const;
    double rawCross(double east, double north) const;
    double stationAt(double along) const;
    // Station change per metre along, of the table segment at along (clamped to the ends).
    double slopeAt(double along) const;
    // Positive towards the viewer, negative behind the line; point is (east, north).
    double crossOffset(const QPointF& point) const;
    bool inWindow(const QPointF& point, const Configuration& configuration) const;
};

bool buildSectionFrame(const core::Line& line, SectionFrame* frame, QString* error = nullptr);

// 2 (dashed) outside the slice, else 1 (solid).
int sliceLineStyle(double crossOffset, const Configuration& configuration);
// Long dashes in front of the line, short dashes behind it.
QList<double> sliceDashPattern(double crossOffset);
// " (25 m NE)": distance and compass point from the line; empty within a metre of it.
QString offsetSuffix(const SectionFrame& frame, const QPointF& point);
// Unit normal (along, elevation) of the trace at depth in the section plane.
QPointF sectionNormalAtDepth(const Hole& hole, double depth, const SectionFrame& frame);

// The holes near the line in section coordinates; empty apart from colour and marker size, with
// the reason in error, when the line or configuration cannot be used.
DrillingOverlay buildSectionOverlay(const QList<Hole>& holes, const Configuration& configuration,
                                    const core::Line& line, QString* error = nullptr);

using DisplayRanges = QHash<QString, std::pair<double, double>>;

QString displayRangeKey(const Channel& channel);
double displayValue(const Channel& channel, double value);
double normalisedValue(const Channel& channel, std::pair<double, double> range, double value);
// Low and high display values of every numeric, enabled and visible channel over all holes.
DisplayRanges computeDisplayRanges(const QList<Hole>& holes, const Configuration& configuration);
// Colour of a colour-bar sample: blue to red over the range, or a fixed hue per text code.
QColor logSampleColour(const Channel& channel, std::pair<double, double> range, double value, const QString& text);

}  // namespace core::drilling
