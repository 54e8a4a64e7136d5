/*
 * Groups the TEM series of a dataset by component and counts the distinct lines, stations and
 * sample sizes of each. collectTemComponents walks lines, stations and series once and builds line
 * and station keys only after a series has passed temSeriesTakesPart. The component key and label
 * both start from componentText, so they describe the same source text. Equal line or station keys
 * count as one, even when they come from different entries of the dataset.
 */
#include "mainwindow/TemComponents.h"

#include "core/ProjectDataset.h"
#include "core/TemComponentKey.h"
#include "mainwindow/KeyMatching.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mainwindow {

namespace {

const QString kComponentKey = QStringLiteral("component");

// Station values as %g with 15 significant digits, independent of the user's locale.
QString stationNumber(double value) { return QString::number(value, 'g', 15); }

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
qint64 roundedSequence(double fid) { return std::llround(fid); }

// The text a series' component key and label come from, untrimmed; empty means "TEM".
QString componentText(const core::StationSeries& series)
{
    const auto found = series.metadata.constFind(kComponentKey);
    if (found != series.metadata.constEnd()) {
        QString text = found->toString();
        // Blank metadata counts as missing and falls through to the series name; the text itself
        // goes back untrimmed, so callers trim or normalise it.
        if (!text.trimmed().isEmpty())
            return text;
    }
    if (!series.name.trimmed().isEmpty())
        return series.name;
    return QString();
}

QString keyOfText(const QString& text)
{
    return normaliseTemComponentKey(text);
}

}  // namespace

bool temSeriesTakesPart(const core::StationSeries& series)
{
    return series.kind == core::kTemSeriesKind && !series.samples.isEmpty();
}

QString temLineKey(const core::ProjectDataset& dataset, int lineIndex)
{
    // Paths and lines are bounds-checked separately, so an index past the path list can still
    // reach the line's id or name.
    if (lineIndex >= 0 && lineIndex < dataset.linePaths().size()) {
        const QString path = dataset.linePaths().at(lineIndex).trimmed();
        if (!path.isEmpty())
            return path;
    }
    if (lineIndex >= 0 && lineIndex < dataset.lines.size()) {
        const core::Line& line = dataset.lines.at(lineIndex);
        const QString id = line.id.trimmed();
        if (!id.isEmpty())
            return id;
        const QString name = line.name.trimmed();
        if (!name.isEmpty())
            return name;
    }
    // Widened before the addition so the largest int cannot overflow. Index 0 gives "line_1".
    return QStringLiteral("line_%1").arg(qint64(lineIndex) + 1);
}

QString temStationKey(const QString& lineKey, const core::Station& station, int position)
{
    // Two stations of a line whose values agree to 15 digits get the same key and are counted
    // once.
    if (std::isfinite(station.station))
        return lineKey + QLatin1Char('|') + stationNumber(station.station);
    // Position 4 gives "station_5"; with a negative position, a fid of 6.6 rounds to 7 and gives
    // "station_8".
    const qint64 n = position >= 0 ? qint64(position) : roundedSequence(station.fid);
    return lineKey + QStringLiteral("|station_") + QString::number(n + 1);
}

QString temStationLabel(const core::Station& station)
{
    if (std::isfinite(station.station))
        return QStringLiteral("Station %1").arg(stationNumber(station.station));
    return QStringLiteral("Station %1").arg(roundedSequence(station.fid) + 1);
}

QString temSeriesComponentKey(const core::StationSeries& series)
{
    return keyOfText(componentText(series));
}

QString temSeriesComponentLabel(const core::StationSeries& series)
{
    const QString label = componentText(series).trimmed();
    return label.isEmpty() ? QStringLiteral("TEM") : label;
}

QList<TemComponentSummary> collectTemComponents(const core::ProjectDataset& dataset)
{
    // Line and station keys are numbered once each; a component then marks the numbers it
    // touches, so a series costs no string hashing.
    struct Marks {
        std::vector<bool> seen;
        qint64 count = 0;
        void mark(int id)
        {
            // Grows to at least double, so rising ids don't resize each time: id 5 on a size of 4
            // gives max(6, 8) = 8.
            if (id >= int(seen.size()))
                seen.resize(std::max<size_t>(size_t(id) + 1, seen.size() * 2));
            // Only the first mark of an id raises the count, so count stays the number of distinct
            // ids.
            if (!seen[id]) {
                seen[id] = true;
                ++count;
            }
        }
    };
    struct Accumulator {
        QString key;
        QString label;
        Marks lines;
        Marks stations;
        qint64 seriesCount = 0;
        QSet<int> sampleCounts;
    };
    QList<Accumulator> accumulators;  // in the order first met
    // Component key to its index in accumulators.
    QHash<QString, qsizetype> byKey;
    // A project repeats a handful of component texts; normalise each once.
    QHash<QString, QString> keysOfTexts;
    QHash<QString, int> lineIds;
    QHash<QString, int> stationIds;
    const auto idOf = [](QHash<QString, int>& ids, const QString& key) {
        auto found = ids.constFind(key);
        if (found == ids.constEnd())
            found = ids.insert(key, int(ids.size()));
        return *found;
    };

    for (int i = 0; i < int(dataset.lines.size()); ++i) {
        const core::Line& line = dataset.lines.at(i);
        QString lineKey;
        // -1 means no TEM series met yet on this line. lineKey is filled together with the id, and
        // the station key below depends on it.
        int lineId = -1;
        for (int j = 0; j < int(line.stations.size()); ++j) {
            const core::Station& station = line.stations.at(j);
            int stationId = -1;
            for (const core::StationSeries& series : station.series) {
                if (!temSeriesTakesPart(series))
                    continue;
                // Keys only for lines and stations that hold TEM data.
                if (lineId < 0) {
                    lineKey = temLineKey(dataset, i);
                    lineId = idOf(lineIds, lineKey);
                }
                if (stationId < 0)
                    stationId = idOf(stationIds, temStationKey(lineKey, station, j));

                const QString text = componentText(series);
                // The cache is keyed by the raw text; different texts that normalise to the same
                // key still meet in byKey.
                auto knownText = keysOfTexts.constFind(text);
                if (knownText == keysOfTexts.constEnd())
                    knownText = keysOfTexts.insert(text, keyOfText(text));
                auto found = byKey.constFind(*knownText);
                if (found == byKey.constEnd()) {
                    // The size before the append is the index the new entry will get. An index
                    // stays valid when the list reallocates, where a pointer would not.
                    found = byKey.insert(*knownText, accumulators.size());
                    Accumulator fresh;
                    fresh.key = *knownText;
                    fresh.label = temSeriesComponentLabel(series);
                    accumulators.append(fresh);
                }
                // Taken only after a possible append, which could otherwise leave the reference
                // dangling.
                Accumulator& acc = accumulators[*found];
                acc.lines.mark(lineId);
                acc.stations.mark(stationId);
                acc.sampleCounts.insert(int(series.samples.size()));
                ++acc.seriesCount;
            }
        }
    }

    QList<TemComponentSummary> summaries;
    summaries.reserve(accumulators.size());
    for (const Accumulator& acc : std::as_const(accumulators)) {
        TemComponentSummary summary;
        summary.key = acc.key;
        summary.label = acc.label;
        summary.lineCount = acc.lines.count;
        summary.stationCount = acc.stations.count;
        summary.seriesCount = acc.seriesCount;
        summary.sampleCounts = QList<int>(acc.sampleCounts.cbegin(), acc.sampleCounts.cend());
        // QSet has no defined order, so the ascending order promised for sampleCounts comes from
        // this sort.
        std::sort(summary.sampleCounts.begin(), summary.sampleCounts.end());
        summaries.append(summary);
    }
    return summaries;
}

}  // namespace mainwindow
