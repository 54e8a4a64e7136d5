#pragma once

// Small drilling configurations and files shared by the drilling tests.

#include "drilling/DesignGeoPackage.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingOverlay.h"
#include "drilling/DrillingTrace.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace drilltest {

inline QString writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text);
    return path;
}

inline core::drilling::Source collarSource(const QString& path)
{
    core::drilling::Source s;
    s.role = core::drilling::SourceRole::Collar;
    s.path = path;
    s.fields = {{"holeId", "HoleID"}, {"east", "East"}, {"north", "North"}, {"rl", "RL"}, {"depth", "Depth"},
                {"azimuth", "Azimuth"}, {"dip", "Dip"}};
    return s;
}

inline core::drilling::Source surveySource(const QString& path)
{
    core::drilling::Source s;
    s.role = core::drilling::SourceRole::Survey;
    s.path = path;
    s.fields = {{"holeId", "HoleID"}, {"depth", "Depth"}, {"azimuth", "Azimuth"}, {"dip", "Dip"}};
    return s;
}

inline core::drilling::Channel channel(const QString& field, bool numeric = true)
{
    core::drilling::Channel c;
    c.field = field;
    c.numeric = numeric;
    return c;
}

// A log sample over [from, to]; value NaN for text and null cells.
inline core::drilling::LogSample logSample(double from, double to, double value, const QString& text = {})
{
    core::drilling::LogSample s;
    s.from = from;
    s.to = to;
    s.value = value;
    s.text = text;
    return s;
}

inline core::drilling::Source intervalLogSource(const QString& path, QList<core::drilling::Channel> channels)
{
    core::drilling::Source s;
    s.role = core::drilling::SourceRole::Log;
    s.path = path;
    s.fields = {{"holeId", "HoleID"}, {"from", "From"}, {"to", "To"}};
    s.channels = std::move(channels);
    return s;
}

inline QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline core::drilling::DesignedHole planned(const QString& id, double east = 1000, double north = 2000)
{
    core::drilling::DesignedHole h;
    h.id = id;
    h.east = east;
    h.north = north;
    h.rl = 310.5;
    h.azimuth = 45;
    h.dip = 60;
    h.depth = 250;
    h.line = QStringLiteral("L100");
    h.label = QStringLiteral("Target Ä");
    h.comment = QStringLiteral("first pass");
    return h;
}

// The overlay with its log ribbons written out as the framed lines they stand for, each where
// it is drawn among the lines, one line to each run of one colour: filled polygons, and outlines
// as lines of their flat-capped pen. A vertex's point is its frame moved across the trace along
// the normal, in stations.
inline core::drilling::DrillingOverlay withLogsAsLines(const core::drilling::DrillingOverlay& overlay)
{
    using namespace core::drilling;
    DrillingOverlay out = overlay;
    out.reach = {};
    out.lines.clear();
    out.logTrace.clear();
    out.logVertices.clear();
    out.logRibbons.clear();
    out.logColumns.clear();
    out.logColours.clear();
    const auto ribbonLine = [&](const LogRibbon& ribbon) {
        OverlayLine line;
        line.holeId = overlay.logColumns.at(ribbon.column).holeId;
        line.colour = ribbon.colour;
        line.capStyle = Qt::FlatCap;
        line.filled = !ribbon.outline;
        line.width = ribbon.width;
        if (ribbon.dashed) {
            line.penStyle = Qt::DashLine;
            line.dashPattern = {8.0, 4.0};
        }
        // Down the trace points at inner, back up at outer, an outline back to its first vertex.
        const auto add = [&](qsizetype i, double offset) {
            const LogTracePoint& p = overlay.logTrace.at(overlay.logVertices.at(ribbon.first + i));
            line.frames.append({p.station, p.elevation, p.normalAlong, p.normalElevation, p.stationsPerMetre, offset});
            line.points.append({p.station + offset * p.stationsPerMetre * p.normalAlong,
                                p.elevation + offset * p.normalElevation});
        };
        for (qsizetype i = 0; i < ribbon.count; ++i)
            add(i, ribbon.inner);
        for (qsizetype i = ribbon.count; i-- > 0;)
            add(i, ribbon.outer);
        if (ribbon.outline && ribbon.count > 0)
            add(0, ribbon.inner);
        return line;
    };
    qsizetype r = 0;
    for (qsizetype i = 0; i <= overlay.lines.size(); ++i) {
        for (; r < overlay.logRibbons.size() && (overlay.logRibbons.at(r).beforeLine <= i || i == overlay.lines.size());
             ++r)
            forEachLogRibbonRun(overlay, overlay.logRibbons.at(r),
                                [&](const LogRibbon& run) { out.lines.append(ribbonLine(run)); });
        if (i < overlay.lines.size())
            out.lines.append(overlay.lines.at(i));
    }
    return out;
}

// One hole's log bars down ten trace points 20 m apart, at station 60 from elevation 190 to 10,
// drawn before its trace: bars 4 to 34 m right of it filled in runs of red, green, blue, red and
// a translucent yellow, and an outline 4 to 34 m left of it whose bars' fills change at the
// fourth and sixth points. banded holds each as one ribbon of several colours; separate holds
// the same bars as ribbons of one colour, one to each run.
struct ColouredRuns {
    core::drilling::DrillingOverlay banded;
    core::drilling::DrillingOverlay separate;
};

inline ColouredRuns colouredRuns()
{
    using namespace core::drilling;
    DrillingOverlay base;
    OverlayLine trace;
    trace.holeId = QStringLiteral("DH1");
    trace.points = {{60, 190}, {60, 10}};
    trace.width = 1.0;
    base.lines = {trace};
    for (int i = 0; i < 10; ++i) {
        base.logTrace.append({60.0, 190.0 - 20.0 * i, 1.0, 0.0, 1.0});
        base.logVertices.append(quint32(i));
    }
    LogRibbon fill;
    fill.inner = 4.0;
    fill.outer = 34.0;
    LogRibbon outline;
    outline.inner = -34.0;
    outline.outer = -4.0;
    outline.outline = true;
    outline.width = 2.0;
    outline.colour = QColor(0, 0, 0);
    const QColor red(220, 30, 30), green(30, 200, 60), blue(40, 60, 230), yellow(240, 220, 0, 140);
    const QList<QColor> fills = {red, red, green, blue, blue, blue, red, yellow, yellow};
    const QColor a(10, 10, 10), b(200, 200, 200), c(120, 80, 40);
    const QList<QColor> outlined = {a, a, a, b, b, c, c, c, c};

    ColouredRuns runs{base, base};
    DrillingOverlay& banded = runs.banded;
    fill.count = outline.count = 10;
    fill.colour = red;
    fill.firstColour = 0;
    outline.firstColour = fills.size();
    banded.logColours = fills + outlined;
    banded.logRibbons = {fill, outline};
    banded.logColumns = {{QStringLiteral("DH1"), 0, 2}};

    // First point and point count of each run.
    struct Run {
        qsizetype first;
        qsizetype count;
        QColor colour;
    };
    DrillingOverlay& separate = runs.separate;
    fill.firstColour = outline.firstColour = -1;
    for (const Run& run : {Run{0, 3, red}, Run{2, 2, green}, Run{3, 4, blue}, Run{6, 2, red}, Run{7, 3, yellow}}) {
        fill.first = run.first;
        fill.count = run.count;
        fill.colour = run.colour;
        separate.logRibbons.append(fill);
    }
    for (const Run& run : {Run{0, 4, {}}, Run{3, 3, {}}, Run{5, 5, {}}}) {
        outline.first = run.first;
        outline.count = run.count;
        separate.logRibbons.append(outline);
    }
    separate.logColumns = {{QStringLiteral("DH1"), 0, separate.logRibbons.size()}};
    return runs;
}

// The drawn polylines of open lines: each line split where a vertex cannot be placed.
inline QList<core::drilling::OverlayLine> drawnRuns(const QList<core::drilling::OverlayLine>& lines)
{
    QList<core::drilling::OverlayLine> runs;
    for (const core::drilling::OverlayLine& line : lines) {
        const bool frames = line.frames.size() == line.points.size();
        core::drilling::OverlayLine run = line;
        run.points.clear();
        run.frames.clear();
        for (qsizetype i = 0; i < line.points.size(); ++i) {
            const QPointF& p = line.points.at(i);
            const bool placeable = frames ? std::isfinite(line.frames.at(i).station)
                                          : std::isfinite(p.x()) && std::isfinite(p.y());
            if (placeable) {
                run.points.append(p);
                if (frames)
                    run.frames.append(line.frames.at(i));
                continue;
            }
            if (!run.points.isEmpty())
                runs.append(run);
            run.points.clear();
            run.frames.clear();
        }
        if (!run.points.isEmpty())
            runs.append(run);
    }
    return runs;
}

// A trace value against a reference that forms it in another order, so they may part in the last
// bits: within 1e-12 of the coordinate, or of a metre near zero; NaN only against NaN and an
// infinity only against itself.
inline bool closeTraceValue(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::abs(a - b) <= 1e-12 * std::max({std::abs(a), std::abs(b), 1.0});
}

// Holes whose traces take every way through the walk, at survey-like coordinates. Turns come as
// exact half turns or up to 170 degrees: between those the slerp's plane rests on a tiny sum of
// nearly opposite directions and any maths parts by more than the last bits.
struct TraceCase {
    const char* name;
    core::drilling::Hole hole;
};

inline QList<TraceCase> variedTraceHoles()
{
    using core::drilling::SurveyStation;
    const auto make = [](double azimuth, double dip, QList<SurveyStation> surveys, double depth = 320.0) {
        core::drilling::Hole h;
        h.east = 512345.678;
        h.north = 7012345.678;
        h.rl = 312.5;
        h.azimuth = azimuth;
        h.dip = dip;
        h.depth = depth;
        h.surveys = std::move(surveys);
        return h;
    };
    QList<SurveyStation> curving;
    for (int s = 0; s < 23; ++s)
        curving.append({s * 13.0, std::fmod(40.0 + s * 7.5, 360.0), 55.0 + s * 1.5});
    QList<SurveyStation> nearVertical;
    for (int s = 0; s < 12; ++s)
        nearVertical.append({s * 25.0, s * 37.0, 90.0 - (s % 3) * 1e-5});
    QList<SurveyStation> nearStraight;
    for (int s = 0; s < 12; ++s)
        nearStraight.append({s * 20.0, 123.0 + s * 1e-7, 60.0 + (s % 2) * 3e-7});
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {
        {"curving", make(40.0, 55.0, curving)},
        {"mixed", make(10.0, 60.0, {{0, 10, 60}, {20, 10, 60.0005}, {40, 10.001, 60.0005}, {60, 95, 40},
                                     {60, 100, 45}, {90, 250, 80}, {130, 250, 90}, {150, 10, 89},
                                     {175, 12, 88.999}, {190, 12, 88.999}})},
        {"near vertical", make(0.0, 90.0, nearVertical)},
        {"near straight", make(123.0, 60.0, nearStraight)},
        {"turning back and sideways",
         make(0.0, 0.0, {{0, 0, 0}, {30, 180, 0}, {60, 0, 0}, {90, 150, 0}, {120, 270, -30}, {150, 45, 85},
                         {200, 45.0, -85}})},
        {"past the last station", make(200.0, 70.0, {{0, 200, 70}, {40, 210, 65}}, 500.0)},
        {"NaN azimuth", make(40.0, 55.0, {{0, 40, 55}, {50, nan, 55}, {100, 50, 60}})},
        {"infinite dip", make(40.0, 55.0, {{0, 40, 55}, {50, 45, inf}, {100, 50, 60}})},
        {"NaN depth", make(40.0, 55.0, {{0, 40, 55}, {nan, 45, 58}, {100, 50, 60}})},
        {"no surveys", make(300.0, 45.0, {}, 100.0)},
    };
}

}  // namespace drilltest
