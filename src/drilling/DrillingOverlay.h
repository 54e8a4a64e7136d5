#pragma once

// Drill holes as one view draws them, already placed in the view's data coordinates (east and
// north in plan, station and elevation in a section). Plain copyable values.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace core::drilling {

// Placement of one vertex of a metre-wide ribbon in a section: the trace point it belongs to,
// the trace's unit normal there (metres along the line and up), the stations per metre along
// the line there, and how far across the trace the vertex lies. In stations and elevation the
// trace runs along (stationsPerMetre * normalElevation, -normalAlong) and its normal points to
// (stationsPerMetre * normalAlong, normalElevation).
struct OverlayVertexFrame {
    double station = 0.0;
    double elevation = 0.0;
    double normalAlong = 0.0;
    double normalElevation = 0.0;
    double stationsPerMetre = 0.0;
    double offset = 0.0;  // metres across the trace
};

struct OverlayLine {
    QList<QPointF> points;
    QColor colour = QColor(0, 128, 128);   // Qt::darkCyan, built inline; invalid: the overlay's colour
    double width = 2.0;                    // pen width in pixels
    double pixelOffset = 0.0;
    QList<double> pixelOffsets;            // used when it has one entry per point
    int penStyle = 1;                      // Qt::PenStyle
    QString holeId;
    int capStyle = 32;                     // Qt::PenCapStyle
    bool filled = false;                   // a closed polygon to fill
    QList<OverlayVertexFrame> frames;      // used when it has one entry per point
    QList<double> dashPattern;
};

// A point of a hole's trace that its log bars are placed from: a ribbon vertex without its
// offset across the trace. Every bar and outline of the hole ending at that point shares it.
struct LogTracePoint {
    double station = 0.0;
    double elevation = 0.0;
    double normalAlong = 0.0;
    double normalElevation = 0.0;
    double stationsPerMetre = 0.0;
};

// Touching log bars of one shape, filled, or their outline: count trace points listed from first
// in the overlay's logVertices. A ribbon's polygon runs down them inner metres across the trace
// and back up at outer; an outline goes the same way and closes at its first vertex, a line of
// its pen. Bars of several colours share a ribbon: its stretches between neighbouring vertices
// then take their bars' colours from the overlay's logColours, and each run of stretches of one
// colour is drawn and hit on its own (see forEachLogRibbonRun), so that an outline goes around
// touching bars of one colour only.
struct LogRibbon {
    qsizetype first = 0;
    qsizetype count = 0;
    qsizetype beforeLine = 0;  // drawn just before that overlay line, after them all at their end
    int column = 0;            // its hole's entry in logColumns
    double inner = 0.0;
    double outer = 0.0;
    QColor colour;             // the fill's, or the outline pen's
    double width = 1.0;        // an outline's pen width in pixels
    bool outline = false;
    bool dashed = false;       // outside the slice: filled at 45 % of the colour's alpha
    // Its count - 1 stretch colours from here in logColours; -1: every stretch is the ribbon's
    // colour. An outline's stretch colours are its bars' fills; it is drawn in its pen's.
    qsizetype firstColour = -1;
};

struct OverlayLabel {
    double x = 0.0;
    double y = 0.0;
    QString text;
    double angle = 0.0;
    bool compassAngle = false;  // angle is an azimuth in data space
    int anchor = 0;             // 0 beside a collar, 1 beside a depth tick, 2 below an end mark
};

struct OverlayCrossing {
    QPointF position;
    QString holeId;
};

// Pen width in pixels a line or outline of this width is drawn with.
inline double overlayPenWidth(double width)
{
    return std::isfinite(width) ? std::max(width, 0.5) : 2.0;
}

inline double overlayPenWidth(const OverlayLine& line)
{
    return overlayPenWidth(line.width);
}

// Where one line's drawing can lie: the data bounds of its vertices (a ribbon's trace points),
// and how far its pixels may stray from them: in pixels (offsets and half the pen of a line not
// filled) and, for a ribbon, across its trace in stations. Views test it before placing any
// vertex.
struct OverlayLineReach {
    double x0 = INFINITY;
    double y0 = INFINITY;
    double x1 = -INFINITY;
    double y1 = -INFINITY;
    double pixels = 0.0;
    double stations = 0.0;
    bool any = false;  // the bounds hold at least one vertex
};

// Whether measureOverlayLine bounds the line by its frames rather than its points.
inline bool measuredByFrames(const OverlayLine& line)
{
    return !line.frames.isEmpty() && line.frames.size() == line.points.size();
}

// measureOverlayLine's pixels and whether it holds a vertex, for a line not measured by its
// frames whose points' bounds reach has already.
inline OverlayLineReach measuredAroundPoints(const OverlayLine& line, OverlayLineReach reach)
{
    const auto high = [](double value, double& found) { found = value > found ? value : found; };
    if (!line.filled) {
        if (line.pixelOffsets.size() == line.points.size())
            for (const double offset : line.pixelOffsets)
                high(std::abs(offset), reach.pixels);
        else
            high(std::abs(line.pixelOffset), reach.pixels);
        reach.pixels += overlayPenWidth(line) / 2.0;
    }
    reach.any = reach.x0 <= reach.x1 && reach.y0 <= reach.y1;
    return reach;
}

inline OverlayLineReach measureOverlayLine(const OverlayLine& line)
{
    // Branch-free minima and maxima: a NaN never replaces what was found, and a vertex with one
    // finite coordinate only widens the bounds, which keeps them safe to test against.
    const auto low = [](double value, double& found) { found = value < found ? value : found; };
    const auto high = [](double value, double& found) { found = value > found ? value : found; };
    OverlayLineReach reach;
    if (measuredByFrames(line)) {
        // A ribbon vertex lies its offset times the pixels of its stations per metre from its
        // trace point.
        for (const OverlayVertexFrame& f : line.frames) {
            low(f.station, reach.x0);
            high(f.station, reach.x1);
            low(f.elevation, reach.y0);
            high(f.elevation, reach.y1);
            high(std::abs(f.offset * f.stationsPerMetre), reach.stations);
        }
        if (!line.filled)
            reach.pixels += overlayPenWidth(line) / 2.0;
        reach.any = reach.x0 <= reach.x1 && reach.y0 <= reach.y1;
        return reach;
    }
    for (const QPointF& p : line.points) {
        low(p.x(), reach.x0);
        high(p.x(), reach.x1);
        low(p.y(), reach.y0);
        high(p.y(), reach.y1);
    }
    return measuredAroundPoints(line, reach);
}

// One hole's log ribbons, which follow each other in logRibbons.
struct LogColumn {
    QString holeId;
    qsizetype firstRibbon = 0;
    qsizetype ribbonCount = 0;
};

// The reach of an overlay's lines and where its labels lie, with the lists measured: holding
// them keeps their data shared with the overlay's, and any change to those lists detaches them,
// so the reach holds exactly while the lists share their data. Runs of kReachRun lines or
// labels have bounds of their own, so that a view rules out a run at once.
struct OverlayReach {
    static constexpr qsizetype kReachRun = 32;
    QList<OverlayLine> lines;
    QList<OverlayLabel> labels;
    QList<OverlayLineReach> lineReach;  // one per line
    QList<OverlayLineReach> lineRuns;   // one per run of lines
    QList<OverlayLineReach> labelRuns;  // label points, one per run of labels
    // The log columns' reach, one per column, with the log lists measured.
    QList<LogTracePoint> logTrace;
    QList<quint32> logVertices;
    QList<LogRibbon> logRibbons;
    QList<LogColumn> logColumns;
    QList<OverlayLineReach> columnReach;

    bool holdsFor(const QList<OverlayLine>& otherLines, const QList<OverlayLabel>& otherLabels) const
    {
        const auto same = [](const auto& a, const auto& b) {
            return a.size() == b.size() && (b.isEmpty() || a.constData() == b.constData());
        };
        return lineReach.size() == otherLines.size() && same(lines, otherLines) && same(labels, otherLabels)
            && lineRuns.size() == (otherLines.size() + kReachRun - 1) / kReachRun
            && labelRuns.size() == (otherLabels.size() + kReachRun - 1) / kReachRun;
    }
    bool holdsForLogs(const QList<LogTracePoint>& trace, const QList<quint32>& vertices,
                      const QList<LogRibbon>& ribbons, const QList<LogColumn>& columns) const
    {
        const auto same = [](const auto& a, const auto& b) {
            return a.size() == b.size() && (b.isEmpty() || a.constData() == b.constData());
        };
        return columnReach.size() == columns.size() && same(logTrace, trace) && same(logVertices, vertices)
            && same(logRibbons, ribbons) && same(logColumns, columns);
    }
};

// The overlay reach of these lines, whose own reach is given, and labels.
inline OverlayReach overlayReach(const QList<OverlayLine>& lines, const QList<OverlayLabel>& labels,
                                 QList<OverlayLineReach> lineReach)
{
    const auto low = [](double value, double& found) { found = value < found ? value : found; };
    const auto high = [](double value, double& found) { found = value > found ? value : found; };
    OverlayReach reach;
    reach.lines = lines;
    reach.labels = labels;
    reach.lineReach = std::move(lineReach);
    const qsizetype run = OverlayReach::kReachRun;
    reach.lineRuns.reserve((lines.size() + run - 1) / run);
    for (qsizetype first = 0; first < reach.lineReach.size(); first += run) {
        OverlayLineReach all;
        for (qsizetype i = first; i < std::min(first + run, reach.lineReach.size()); ++i) {
            const OverlayLineReach& one = reach.lineReach.at(i);
            if (!one.any)
                continue;
            low(one.x0, all.x0);
            low(one.y0, all.y0);
            high(one.x1, all.x1);
            high(one.y1, all.y1);
            high(one.pixels, all.pixels);
            high(one.stations, all.stations);
            all.any = true;
        }
        reach.lineRuns.append(all);
    }
    reach.labelRuns.reserve((labels.size() + run - 1) / run);
    for (qsizetype first = 0; first < labels.size(); first += run) {
        OverlayLineReach all;
        for (qsizetype i = first; i < std::min(first + run, labels.size()); ++i) {
            low(labels.at(i).x, all.x0);
            low(labels.at(i).y, all.y0);
            high(labels.at(i).x, all.x1);
            high(labels.at(i).y, all.y1);
        }
        all.any = all.x0 <= all.x1 && all.y0 <= all.y1;
        reach.labelRuns.append(all);
    }
    return reach;
}

inline OverlayReach measureOverlayReach(const QList<OverlayLine>& lines, const QList<OverlayLabel>& labels)
{
    QList<OverlayLineReach> lineReach;
    lineReach.reserve(lines.size());
    for (const OverlayLine& line : lines)
        lineReach.append(measureOverlayLine(line));
    return overlayReach(lines, labels, std::move(lineReach));
}

struct DrillingOverlay {
    QList<OverlayLine> lines;
    QList<OverlayLabel> labels;
    QList<QPointF> collars;
    QColor colour = QColor(Qt::darkCyan);
    double markerSize = 7.0;  // collar marker diameter in pixels
    QStringList holeIds;      // one per collar
    QStringList designedHoleIds;
    QString highlightedHoleId;
    QList<OverlayCrossing> crossings;
    // Down-hole log bars and their outlines, drawn among the lines where beforeLine says.
    QList<LogTracePoint> logTrace;
    QList<quint32> logVertices;  // indices into logTrace
    QList<LogRibbon> logRibbons;
    QList<LogColumn> logColumns;
    QList<QColor> logColours;  // stretch colours of ribbons of several colours
    // The reach as the builder measured it; empty or stale (see reachHolds) when the lines came
    // another way or they, the labels or the log lists changed since. Clear it before changing
    // any of them: it holds their data.
    OverlayReach reach;
};

inline OverlayVertexFrame logVertexFrame(const LogTracePoint& p, double offset)
{
    return {p.station, p.elevation, p.normalAlong, p.normalElevation, p.stationsPerMetre, offset};
}

// Vertices a ribbon draws: a polygon of both sides, or an outline closed at its first vertex.
inline qsizetype logRibbonVertexCount(const LogRibbon& ribbon)
{
    return ribbon.count < 1 ? 0 : 2 * ribbon.count + (ribbon.outline ? 1 : 0);
}

// Frame of the ribbon's drawn vertex i (below logRibbonVertexCount): down its trace points at
// inner, back up at outer, and for an outline its first vertex once more.
inline OverlayVertexFrame logRibbonFrame(const DrillingOverlay& overlay, const LogRibbon& ribbon, qsizetype i)
{
    const qsizetype n = ribbon.count;
    const quint32* indices = overlay.logVertices.constData() + ribbon.first;
    if (i < n)
        return logVertexFrame(overlay.logTrace.at(indices[i]), ribbon.inner);
    if (i < 2 * n)
        return logVertexFrame(overlay.logTrace.at(indices[2 * n - 1 - i]), ribbon.outer);
    return logVertexFrame(overlay.logTrace.at(indices[0]), ribbon.inner);
}

// Calls draw(run) for each run of the ribbon's stretches of one colour, in order: a ribbon of one
// colour (firstColour -1) whose vertices are the run's, which neighbouring runs share. A
// ribbon whose colours are missing is drawn whole in its own colour.
template<typename Draw>
void forEachLogRibbonRun(const DrillingOverlay& overlay, const LogRibbon& ribbon, Draw&& draw)
{
    const qsizetype stretches = ribbon.count - 1;
    if (ribbon.firstColour < 0 || stretches < 1 || ribbon.firstColour + stretches > overlay.logColours.size()) {
        if (ribbon.firstColour < 0) {
            draw(ribbon);
        } else {
            LogRibbon whole = ribbon;
            whole.firstColour = -1;
            draw(std::as_const(whole));
        }
        return;
    }
    const QColor* colours = overlay.logColours.constData() + ribbon.firstColour;
    LogRibbon run = ribbon;
    run.firstColour = -1;
    for (qsizetype s = 0; s < stretches;) {
        qsizetype e = s + 1;
        while (e < stretches && colours[e] == colours[s])
            ++e;
        run.first = ribbon.first + s;
        run.count = e - s + 1;
        if (!ribbon.outline)
            run.colour = colours[s];
        draw(std::as_const(run));
        s = e;
    }
}

// The reach of a column's ribbons, measured as measureOverlayLine measures a framed line.
inline OverlayLineReach measureLogColumn(const DrillingOverlay& overlay, const LogColumn& column)
{
    const auto low = [](double value, double& found) { found = value < found ? value : found; };
    const auto high = [](double value, double& found) { found = value > found ? value : found; };
    OverlayLineReach reach;
    const LogTracePoint* trace = overlay.logTrace.constData();
    for (qsizetype r = column.firstRibbon; r < column.firstRibbon + column.ribbonCount; ++r) {
        const LogRibbon& ribbon = overlay.logRibbons.at(r);
        const double offset = std::max(std::abs(ribbon.inner), std::abs(ribbon.outer));
        const quint32* indices = overlay.logVertices.constData() + ribbon.first;
        for (qsizetype i = 0; i < ribbon.count; ++i) {
            const LogTracePoint& p = trace[indices[i]];
            low(p.station, reach.x0);
            high(p.station, reach.x1);
            low(p.elevation, reach.y0);
            high(p.elevation, reach.y1);
            high(std::abs(offset * p.stationsPerMetre), reach.stations);
        }
        if (ribbon.outline)
            high(overlayPenWidth(ribbon.width) / 2.0, reach.pixels);
    }
    reach.any = reach.x0 <= reach.x1 && reach.y0 <= reach.y1;
    return reach;
}

// Whether the reach held holds for every list of the overlay.
inline bool reachHolds(const OverlayReach& reach, const DrillingOverlay& overlay)
{
    return reach.holdsFor(overlay.lines, overlay.labels)
        && reach.holdsForLogs(overlay.logTrace, overlay.logVertices, overlay.logRibbons, overlay.logColumns);
}

// The reach of the overlay's lines, labels and log columns, measured afresh.
inline OverlayReach measureOverlayReach(const DrillingOverlay& overlay)
{
    OverlayReach reach = measureOverlayReach(overlay.lines, overlay.labels);
    reach.logTrace = overlay.logTrace;
    reach.logVertices = overlay.logVertices;
    reach.logRibbons = overlay.logRibbons;
    reach.logColumns = overlay.logColumns;
    reach.columnReach.reserve(overlay.logColumns.size());
    for (const LogColumn& column : overlay.logColumns)
        reach.columnReach.append(measureLogColumn(overlay, column));
    return reach;
}

// The rectangle a view without its own view fits to show the holes: every finite collar and
// trace point, widened on each side by 5 % of the larger side and at least 50 so that short
// traces stay off the frame. Null when there is no such point.
inline QRectF overlayViewExtent(const DrillingOverlay& overlay)
{
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto take = [&](const QPointF& p) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return;
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    };
    for (const QPointF& p : overlay.collars)
        take(p);
    for (const OverlayLine& line : overlay.lines) {
        for (const QPointF& p : line.points)
            take(p);
    }
    if (!(x0 <= x1))
        return QRectF();
    const double margin = std::max(0.05 * std::max(x1 - x0, y1 - y0), 50.0);
    return QRectF(QPointF(x0 - margin, y0 - margin), QPointF(x1 + margin, y1 + margin));
}

}  // namespace core::drilling

// Lists of these move their records by memory copy when they grow.
Q_DECLARE_TYPEINFO(core::drilling::OverlayVertexFrame, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::LogTracePoint, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::LogRibbon, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::LogColumn, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::OverlayLine, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::OverlayLabel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::OverlayCrossing, Q_RELOCATABLE_TYPE);
