/*
 * Builds the plan and section inputs in memory from fixed formulas, with no files and no random
 * numbers, so repeated calls in one program give equal data and record hashes can be compared.
 * Both cases take their bending holes from one survey helper. The section case ties its logs to
 * the configuration by position, so sources, channels and log series must keep matching orders.
 * Results are returned by value, and a caller may change its own copy.
 */
#pragma once

// The drilling overlay cases the benchmarks build, shared with the record hash tool that checks
// a change of the builders leaves their records as they were.

#include "core/Line.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"

#include <QList>
#include <QStringList>

#include <cmath>
#include <limits>

namespace drilling_bench {

using namespace core::drilling;

inline QList<SurveyStation> curvingStations(int count, double spacing, double azimuth)
{
    QList<SurveyStation> stations;
    // The azimuth wraps at 360: a start of 350 reads 5 at the tenth step. The last station lies
    // one spacing short of count * spacing, so 20 stations at 15 m end at 285 m.
    for (int s = 0; s < count; ++s)
        stations.append({s * spacing, std::fmod(azimuth + s * 1.5, 360.0), 60.0 + s * 0.5});
    return stations;
}

// 10,000 holes on a 50 m grid with projected traces of 20 survey stations each.
inline QList<Hole> planHoles()
{
    QList<Hole> holes;
    for (int i = 0; i < 10000; ++i) {
        Hole h;
        h.id = QStringLiteral("DH%1").arg(i, 5, 10, QLatin1Char('0'));
        // Remainder and whole-number quotient give column and row: hole 1234 sits in column 34,
        // row 12, at east 501700 and north 7000600.
        h.east = 500000.0 + (i % 100) * 50.0;
        h.north = 7000000.0 + (i / 100) * 50.0;
        h.rl = 300.0;
        h.depth = 300.0;
        h.surveys = curvingStations(20, 15.0, (i * 7) % 360);
        holes.append(h);
    }
    return holes;
}

inline Channel channel(const QString& field, ChannelStyle style, bool numeric)
{
    Channel c;
    c.field = field;
    c.style = style;
    c.numeric = numeric;
    return c;
}

// A 2,000-station line and 500 logged holes near it.
struct SectionCase {
    core::Line line;
    Configuration configuration;
    QList<Hole> holes;
};

inline SectionCase sectionCase()
{
    SectionCase sc;
    core::Line& line = sc.line;
    Configuration& configuration = sc.configuration;
    QList<Hole>& holes = sc.holes;
    line.hasStationFrame = true;
    line.stationOriginEast = 500000.0;
    line.stationOriginNorth = 7000000.0;
    line.stationDirectionEast = 1.0;
    line.stationDirectionNorth = 0.0;
    for (int i = 0; i < 2000; ++i) {
        core::Station s;
        // Station values equal eastings, in keeping with the due-east frame above; only the
        // northing sways, by up to 3 m.
        s.station = 500000.0 + i * 10.0;
        s.easting = 500000.0 + i * 10.0;
        s.northing = 7000000.0 + 3.0 * std::sin(i * 0.01);
        line.stations.append(s);
    }

    configuration.showSection = true;
    Source collars;
    collars.path = QStringLiteral("collars.csv");
    collars.fields = {{"holeId", "HoleID"}, {"east", "East"}, {"north", "North"}};
    Source logs;
    logs.role = SourceRole::Log;
    logs.path = QStringLiteral("logs.csv");
    logs.fields = {{"holeId", "HoleID"}, {"from", "From"}, {"to", "To"}};
    logs.channels = {channel("Au", ChannelStyle::RightColour, true), channel("Lith", ChannelStyle::Colour, false),
                     channel("Cond", ChannelStyle::LeftCurve, true)};
    // The logs must stay second: the series below refer to source 1, and callers reach the
    // channels through sources[1].
    configuration.sources = {collars, logs};

    const QStringList codes = {"SAP", "BIF", "SHL", "DOL", "BAS"};
    for (int i = 0; i < 500; ++i) {
        Hole h;
        h.id = QStringLiteral("DH%1").arg(i);
        // Collars run from 500000 to 519960, within the line's 519990, and up to 60 m either side
        // of north 7000000.
        h.east = 500000.0 + i * 40.0;
        h.north = 7000000.0 - 60.0 + (i % 7) * 20.0;
        h.rl = 300.0;
        h.depth = 300.0;
        h.surveys = curvingStations(10, 30.0, (i * 37) % 360);
        LogSeries grade{1, 0, {}};
        LogSeries lith{1, 1, {}};
        LogSeries cond{1, 2, {}};
        for (int k = 0; k < 300; ++k) {
            LogSample sample;
            sample.from = k;
            sample.to = k + 1.0;
            sample.value = 1.0 + std::abs(std::sin(k * 0.05 + i));
            grade.samples.append(sample);
            cond.samples.append(sample);
            // The two numeric series have already taken their copies, so only the lithology
            // samples carry NaN and a code.
            sample.value = std::numeric_limits<double>::quiet_NaN();
            // The code changes every 20 m and shifts by one per hole: k = 45 in hole 3 gives (2 +
            // 3) % 5 = 0, SAP.
            sample.text = codes.at((k / 20 + i) % codes.size());
            lith.samples.append(sample);
        }
        // Same order as the channels, so an index picks the same log in both.
        h.logs = {grade, lith, cond};
        holes.append(h);
    }
    return sc;
}

}  // namespace drilling_bench
