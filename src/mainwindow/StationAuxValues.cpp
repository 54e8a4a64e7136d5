/*
 * Writes single values into a station's named auxiliary series, updating the first match or
 * appending a new entry. The writer's constructor prepares one fully described template; write()
 * copies it for stations that lack the channel and takes name, source and metadata from it for
 * those that have it. The free function builds a writer for a single call.
 */
#include "mainwindow/StationAuxValues.h"

#include "core/Station.h"
#include "mainwindow/KeyMatching.h"

#include <cmath>

namespace mainwindow {

namespace {

const QString& auxChannelMetaKey()
{
    static const QString key = QStringLiteral("channel");
    return key;
}

const QString& auxSampledMetaKey()
{
    static const QString key = QStringLiteral("sampled_from_grid");
    return key;
}

// Only what differs is set, so an entry already described keeps sharing its metadata.
void describe(core::StationSeries& entry, const core::StationSeries& described)
{
    entry.kind = core::kDerivedSeriesKind;
    entry.name = described.name;
    entry.source = described.source;
    // Inserting an equal value would still detach the shared metadata, hence the comparison first.
    if (entry.metadata.value(auxChannelMetaKey()) != described.name)
        entry.metadata.insert(auxChannelMetaKey(), described.name);
    if (entry.metadata.value(auxSampledMetaKey()) != QVariant(true))
        entry.metadata.insert(auxSampledMetaKey(), true);
}

}  // namespace

StationAuxWriter::StationAuxWriter(const QString& channel, const QString& source)
{
    // The placeholder sample gives write() an index 0 to replace and a held value, 0, to compare
    // with.
    m_entry.samples.append(QPointF(0.0, 0.0));
    m_entry.name = channel;
    m_entry.source = source;
    describe(m_entry, m_entry);
}

bool StationAuxWriter::write(core::Station& station, double value, bool* created, bool* changed) const
{
    if (created)
        *created = false;
    if (changed)
        *changed = false;

    for (core::StationSeries& entry : station.series) {
        if (entry.kind == core::kTemSeriesKind || entry.name.compare(m_entry.name, Qt::CaseInsensitive) != 0)
            continue;
        // The first entry that matches decides: the loop does not go on to a later one of the same
        // name.
        if (entry.samples.size() != 1)
            return false;
        if (!approximatelyEqual(entry.samples.first().y(), value)) {
            entry.samples.setValue(0, value);
            if (changed)
                *changed = true;
        }
        // A new name or source alone is not reported through `changed`.
        describe(entry, m_entry);
        return true;
    }

    core::StationSeries entry = m_entry;
    const double held = m_entry.samples.constFirst().y();
    // 0.0 and -0.0 compare equal, so the sign bit is tested as well: 0.0 keeps the template's
    // samples, while -0.0 and NaN are written.
    if (value != held || std::signbit(value) != std::signbit(held))  // equal values share the samples
        entry.samples.setValue(0, value);
    station.series.append(std::move(entry));
    if (created)
        *created = true;
    if (changed)
        *changed = true;
    return true;
}

bool writeStationAuxValue(core::Station& station, const QString& channel, double value,
                          const QString& source, bool* created, bool* changed)
{
    return StationAuxWriter(channel, source).write(station, value, created, changed);
}

}  // namespace mainwindow
