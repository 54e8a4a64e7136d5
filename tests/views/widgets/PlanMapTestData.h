#pragma once

// Plan-map samples for tests, benchmarks and pictures: small hand-made ones and ones built from a
// generated survey the way the main window builds core and auxiliary samples.

#include "common/SurveyProject.h"
#include "core/Line.h"
#include "views/PlanMapData.h"

#include <QString>

#include <cmath>

namespace planmaptest {

inline planmap::Sample sample(double e, double n, double rl, const QString& path = QStringLiteral("/p/L1"),
                              double station = planmap::kNaN)
{
    planmap::Sample s;
    s.easting = e;
    s.northing = n;
    s.rl = rl;
    s.linePath = path;
    s.lineKey = path.section(QLatin1Char('/'), -1);
    s.station = station;
    return s;
}

// One sample per station: "core:dem" and "core:station" as core fields; every scalar channel, and
// the tenth gate of each decay series as "<name>_CH10", as auxiliary channels.
inline QList<planmap::Sample> surveySamples(const core::ProjectDataset& dataset)
{
    QList<planmap::Sample> out;
    const QString demKey = QStringLiteral("core:dem");
    const QString stationKey = QStringLiteral("core:station");
    QHash<QString, QString> channelKeys;
    for (qsizetype li = 0; li < dataset.lines.size(); ++li) {
        const core::Line& line = dataset.lines[li];
        const QString path = li < dataset.linePaths().size() ? dataset.linePaths()[li] : line.id;
        const QString key = line.name.isEmpty() ? line.id : line.name;
        for (const core::Station& st : line.stations) {
            planmap::Sample s;
            s.linePath = path;
            s.lineKey = key;
            s.station = st.station;
            s.easting = st.easting;
            s.northing = st.northing;
            s.rl = st.rl;
            s.coreValues.insert(demKey, st.demElevation.value_or(st.rl));
            s.coreValues.insert(stationKey, st.station);
            for (const core::StationSeries& series : st.series) {
                if (series.samples.isEmpty())
                    continue;
                const bool scalar = series.samples.size() == 1;
                if (!scalar && series.samples.size() <= 10)
                    continue;
                auto it = channelKeys.find(series.name);
                if (it == channelKeys.end())
                    it = channelKeys.insert(series.name, scalar ? series.name : series.name + QStringLiteral("_CH10"));
                s.auxValues.insert(*it, series.samples[scalar ? 0 : 10].y());
            }
            out.append(s);
        }
    }
    return out;
}

}  // namespace planmaptest
