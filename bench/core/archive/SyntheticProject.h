/*
 * Builds survey lines in memory from index formulas alone, with no random input, so equal
 * arguments give equal data on the same platform. makeDataset calls makeLine once per line index
 * and passes the same Shape each time. makeLine first prepares the gate times, names and metadata
 * maps, then fills the stations with copies of them, which Qt's implicit sharing keeps as
 * references to one block.
 */
#pragma once

// A synthetic survey shaped like a real TEM project: per station a few TEM components on one
// shared gate-time table, a CDI model and scalar auxiliary channels. Names and metadata maps
// are shared between stations, as a reader that shares them would produce.

#include "core/Line.h"
#include "core/ProjectDataset.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QVariantList>

#include <cmath>

namespace synthetic {

// Sizes are per line or per station. The defaults give each station 3 + 5 = 8 series holding 3 *
// 40 + 5 = 125 samples.
struct Shape {
    int stations = 2000;
    int components = 3;
    int gates = 40;
    int layers = 30;
    int auxChannels = 5;
};

inline core::Line makeLine(int lineIndex, const Shape& shape = {})
{
    // The modulo in the lookups below must match these table lengths, 6 and 8. Larger counts wrap
    // round, so a seventh component is named "X" again.
    static const char* const kComponents[] = {"X", "Y", "Z", "H1", "H2", "H3"};
    static const char* const kAux[] = {"DEM", "TMI", "Height", "Powerline", "Speed",
                                       "Tx_Current", "Pitch", "Roll"};
    core::Line line;
    line.id = QStringLiteral("L%1").arg(1000 + lineIndex * 10);
    line.name = line.id;

    QList<double> times;
    QVariantList timesVariant;
    for (int g = 0; g < shape.gates; ++g) {
        // Gates are spaced geometrically: 0.01, 0.0118, 0.0139 and so on, each 1.18 times the one
        // before.
        const double t = 0.01 * std::pow(1.18, g);
        times.append(t);
        timesVariant.append(t);
    }
    QList<QString> temNames;
    QList<QVariantMap> temMetadata;
    for (int c = 0; c < shape.components; ++c) {
        const QString name = QString::fromLatin1(kComponents[c % 6]);
        temNames.append(name);
        temMetadata.append(QVariantMap{{QStringLiteral("component"), name},
                                       {QStringLiteral("times_msec"), timesVariant},
                                       {QStringLiteral("units"), QStringLiteral("pV/A/m^4")},
                                       {QStringLiteral("tem_signal_type"), QStringLiteral("dBdt")}});
    }
    QList<QString> auxNames;
    QList<QVariantMap> auxMetadata;
    for (int a = 0; a < shape.auxChannels; ++a) {
        auxNames.append(QString::fromLatin1(kAux[a % 8]));
        auxMetadata.append(QVariantMap{{QStringLiteral("units"), QStringLiteral("m")},
                                       {QStringLiteral("null_value"), -9999.0}});
    }

    line.stations.reserve(shape.stations);
    const double northBase = 7'000'000.0 + lineIndex * 200.0;
    for (int i = 0; i < shape.stations; ++i) {
        core::Station& s = line.stations.emplace_back();
        s.station = 1000.0 + i * 10.0;
        s.lineId = line.id;
        s.easting = 500'000.0 + i * 10.0;
        s.northing = northBase + std::sin(i * 0.01) * 5.0;
        s.rl = 300.0 + 20.0 * std::sin(i * 0.003 + lineIndex);
        s.layers.resize(shape.layers);
        double top = s.rl;
        for (int k = 0; k < shape.layers; ++k) {
            // Layers thicken downwards by 0.5 each (2.0, 2.5, 3.0). The unrounded double becomes
            // the next top, so float rounding does not build up with depth.
            const double bottom = top - (2.0 + k * 0.5);
            s.layers[k] = core::CdiLayer{top, float(bottom), float(-2.0 + 0.05 * k + 0.001 * i)};
            top = bottom;
        }
        s.series.reserve(shape.components + shape.auxChannels);
        for (int c = 0; c < shape.components; ++c) {
            core::StationSeries& t = s.series.emplace_back();
            t.kind = core::kTemSeriesKind;
            t.name = temNames[c];
            t.metadata = temMetadata[c];
            t.samples.resize(shape.gates);
            // The decay falls with the gate, and the factor sets components and stations apart: at
            // gate 0 of station 0, component 0 starts at 1000 and component 1 at 2000.
            for (int g = 0; g < shape.gates; ++g)
                t.samples.replace(g, QPointF(times[g], 1e3 * std::exp(-g * 0.2) * (1.0 + 0.001 * i + c)));
        }
        for (int a = 0; a < shape.auxChannels; ++a) {
            core::StationSeries& x = s.series.emplace_back();
            x.kind = core::kDerivedSeriesKind;
            x.name = auxNames[a];
            x.metadata = auxMetadata[a];
            // A scalar channel is a single point at x = 0 with the value in y.
            x.samples = {QPointF(0.0, a * 100.0 + i * 0.25)};
        }
    }
    line.updateGeometry();
    return line;
}

inline core::ProjectDataset makeDataset(int lines, const Shape& shape = {})
{
    core::ProjectDataset ds;
    ds.lines.reserve(lines);
    for (int i = 0; i < lines; ++i) {
        ds.lines.append(makeLine(i, shape));
        ds.cdiFiles.append(ds.lines.back().id);
    }
    // A fixed UTC time, not the current one, keeps repeated runs identical.
    ds.timestamp = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    ds.mappingHash = QStringLiteral("native-tem-v1");
    return ds;
}

}  // namespace synthetic
