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

    // Inline: the builder asks these for every vertex.
    double along(double east, double north) const { return (east - originEast) * ux + (north - originNorth) * uy; }
    double rawCross(double east, double north) const
    {
        return (east - originEast) * uy - (north - originNorth) * ux;
    }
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

class SectionOverlayReuse;

// The holes near the line in section coordinates; empty apart from colour and marker size, with
// the reason in error, when the line or configuration cannot be used. With reuse, the records of
// holes unchanged since its last build of the same line and configuration are taken from that
// build instead of being built again; the overlay is the same either way.
DrillingOverlay buildSectionOverlay(const QList<Hole>& holes, const Configuration& configuration,
                                    const core::Line& line, QString* error = nullptr,
                                    SectionOverlayReuse* reuse = nullptr);

// What one line's last section build made of each hole. A view keeps one per line, so that
// dragging a planned hole rebuilds that hole alone.
class SectionOverlayReuse {
public:
    SectionOverlayReuse();
    ~SectionOverlayReuse();
    SectionOverlayReuse(const SectionOverlayReuse&) = delete;
    SectionOverlayReuse& operator=(const SectionOverlayReuse&) = delete;

    void clear();
    // Holes taken over by the last build.
    int reusedHoleCount() const { return m_reused; }

private:
    friend DrillingOverlay buildSectionOverlay(const QList<Hole>&, const Configuration&, const core::Line&,
                                               QString*, SectionOverlayReuse*);
    struct State;
    State* m_state;
    int m_reused = 0;
};

using DisplayRanges = QHash<QString, std::pair<double, double>>;

QString displayRangeKey(const Channel& channel);
double displayValue(const Channel& channel, double value);
double normalisedValue(const Channel& channel, std::pair<double, double> range, double value);
// Low and high display values of every numeric, enabled and visible channel over all holes.
DisplayRanges computeDisplayRanges(const QList<Hole>& holes, const Configuration& configuration);
// Colour of a colour-bar sample: blue to red over the range, or a fixed hue per text code.
QColor logSampleColour(const Channel& channel, std::pair<double, double> range, double value, const QString& text);

}  // namespace core::drilling
