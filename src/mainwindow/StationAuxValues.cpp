#include "mainwindow/StationAuxValues.h"

#include "core/Station.h"
#include "mainwindow/KeyMatching.h"

namespace mainwindow {

namespace {

void describe(core::StationSeries& entry, const QString& channel, const QString& source)
{
    entry.kind = core::kDerivedSeriesKind;
    entry.name = channel;
    entry.source = source;
    entry.metadata.insert(QStringLiteral("channel"), channel);
    entry.metadata.insert(QStringLiteral("sampled_from_grid"), true);
}

}  // namespace

bool writeStationAuxValue(core::Station& station, const QString& channel, double value,
                          const QString& source, bool* created, bool* changed)
{
    if (created)
        *created = false;
    if (changed)
        *changed = false;

    for (core::StationSeries& entry : station.series) {
        if (entry.kind == core::kTemSeriesKind || entry.name.compare(channel, Qt::CaseInsensitive) != 0)
            continue;
        if (entry.samples.size() != 1)
            return false;
        if (!approximatelyEqual(entry.samples.first().y(), value)) {
            entry.samples.first().setY(value);
            if (changed)
                *changed = true;
        }
        describe(entry, channel, source);
        return true;
    }

    core::StationSeries entry;
    entry.samples.append(QPointF(0.0, value));
    describe(entry, channel, source);
    station.series.append(entry);
    if (created)
        *created = true;
    if (changed)
        *changed = true;
    return true;
}

}  // namespace mainwindow
