#pragma once

// Small drilling configurations and files shared by the drilling tests.

#include "drilling/DesignGeoPackage.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingOverlay.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>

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

}  // namespace drilltest
