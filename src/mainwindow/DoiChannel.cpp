/*
 * Picks the station channel that carries the depth of investigation and turns its values into
 * elevations along a line. sectionDoiChannel takes a configured record first and looks at the
 * loaded stations only when there is none. The settings it returns hold the field, mode, scale,
 * offset and null rule that lineDoiElevations applies to each station.
 */
#include "mainwindow/DoiChannel.h"

#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "export/StationSeriesLookups.h"
#include "mainwindow/AuxiliaryCurves.h"

#include <algorithm>
#include <cmath>

namespace mainwindow {

std::optional<DoiChannelSettings> findDoiChannelSettings(const QList<AuxiliaryRecord>& records)
{
    for (const AuxiliaryRecord& record : records) {
        const QString field = record.field.trimmed();
        if (!record.doi || field.isEmpty())
            continue;
        // Stays -1 for a style that gives no elevation, and the search then goes on to later
        // records.
        int mode = -1;
        switch (record.styleMode) {
        case AuxiliaryStyleMode::Dem: mode = 0; break;
        case AuxiliaryStyleMode::Rl: mode = 1; break;
        case AuxiliaryStyleMode::ScaleOffset: mode = 2; break;
        default: break;
        }
        if (mode < 0)
            continue;
        return DoiChannelSettings{field, mode, record.scale, record.offset, record.nullEnabled, record.nullValue};
    }
    return std::nullopt;
}

namespace {

// The display name of the station's one-value channel named DOI; empty when it has none.
QString doiChannelName(const core::Station& station)
{
    int index = 0;
    for (const core::StationSeries& series : station.series) {
        if (series.kind == core::kTemSeriesKind)
            continue;
        // The index counts the non-TEM series alone, and it advances before the size test so that
        // channels with several samples still take up a position.
        const QString name = exporting::auxChannelDisplayName(series, index++);
        if (series.samples.size() == 1 && name.trimmed().compare(QLatin1String("DOI"), Qt::CaseInsensitive) == 0)
            return name;
    }
    return {};
}

}  // namespace

std::optional<DoiChannelSettings> sectionDoiChannel(const QList<AuxiliaryRecord>& records,
                                                    const core::ProjectDataset& dataset)
{
    if (std::optional<DoiChannelSettings> configured = findDoiChannelSettings(records))
        return configured;
    // A survey's DOI channel holds depths below ground; a line's stations share one channel layout.
    for (const core::Line& line : dataset.lines) {
        const auto first = std::find_if(line.stations.cbegin(), line.stations.cend(),
                                        [](const core::Station& s) { return !s.series.isEmpty(); });
        if (first == line.stations.cend())
            continue;
        // Scale -1 makes a positive depth negative before the top is added: depth 120 under a top
        // of 350 gives -120 + 350 = 230.
        if (const QString name = doiChannelName(*first); !name.isEmpty())
            return DoiChannelSettings{name, 0, -1.0, 0.0, false, -99999.0};
    }
    return std::nullopt;
}

QList<QPointF> lineDoiElevations(const core::Line& line, const DoiChannelSettings& settings)
{
    // A carrier for the null rule only; auxiliaryValueAt is given the field name separately.
    AuxiliaryRecord nulls;
    nulls.nullEnabled = settings.nullEnabled;
    nulls.nullValue = settings.nullValue;
    QList<QPointF> points;
    for (const core::Station& station : line.stations) {
        // Stations without a finite station value are placed by their fid.
        const double x = std::isfinite(station.station) ? station.station : station.fid;
        if (!std::isfinite(x))
            continue;
        const std::optional<double> value = auxiliaryValueAt(station, settings.field, nulls);
        if (!value)
            continue;
        double elevation = *value * settings.scale + settings.offset;
        if (settings.mode == 0) {
            const double top = stationTopElevation(station);
            if (std::isfinite(top))
                elevation += top;
        } else if (settings.mode != 1 && settings.mode != 2) {
            continue;
        }
        if (std::isfinite(elevation))
            points << QPointF(x, elevation);
    }
    if (points.size() < 2)
        return {};
    // Sorting stably keeps points with equal x in the line's station order.
    std::stable_sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    return points;
}

}  // namespace mainwindow
