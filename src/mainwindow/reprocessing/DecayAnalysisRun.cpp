#include "mainwindow/reprocessing/DecayAnalysisRun.h"

#include "core/ProjectDataset.h"
#include "export/StationSeriesLookups.h"
#include "mainwindow/StationAuxValues.h"
#include "mainwindow/TemComponents.h"
#include "views/profile/DecayAnalysis.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QVariantList>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace mainwindow {

namespace {

QString trDecay(const char* text)
{
    return QCoreApplication::translate("DecayAnalysis", text);
}

// Gate times of the series' "times_msec": the components of one file share one list each, so
// the lists converted last are kept (by identity) and reused while series hold them.
class GateTimesCache {
public:
    const std::vector<double>& timesOf(const core::StationSeries& series)
    {
        const auto it = series.metadata.constFind(QStringLiteral("times_msec"));
        if (it == series.metadata.cend())
            return m_none;
        if (it->typeId() != QMetaType::QVariantList) {
            const QList<double> converted = exporting::variantToDoubleList(*it);
            m_other.assign(converted.cbegin(), converted.cend());
            return m_other;
        }
        const QVariantList list = it->toList();
        for (Entry& entry : m_entries)
            if (entry.list.constData() == list.constData() && entry.list.size() == list.size())
                return entry.times;
        Entry& entry = m_entries[m_next];
        m_next = (m_next + 1) % m_entries.size();
        entry.list = list;  // held, so its identity cannot be taken by another list
        const QList<double> converted = exporting::variantToDoubleList(*it);
        entry.times.assign(converted.cbegin(), converted.cend());
        return entry.times;
    }

private:
    struct Entry {
        QVariantList list;
        std::vector<double> times;
    };
    std::array<Entry, 8> m_entries;
    std::size_t m_next = 0;
    std::vector<double> m_none;
    std::vector<double> m_other;
};

// The component of a series, numbered in the order components are first met; series of one file
// share their "component" text and name, so the key is normalised once per run of them.
class ComponentTable {
public:
    ComponentTable(QList<DecayComponent>& components, const QStringList& selectedKeys)
        : m_components(components), m_selectedKeys(selectedKeys)
    {
    }
    int indexOf(const core::StationSeries& series)
    {
        const QString component = series.metadata.value(QStringLiteral("component")).toString();
        for (const Recent& recent : m_recent)
            if (recent.index >= 0 && recent.component == component && recent.name == series.name)
                return recent.index;
        const QString key = temSeriesComponentKey(series);
        auto found = m_byKey.constFind(key);
        if (found == m_byKey.cend()) {
            found = m_byKey.insert(key, int(m_components.size()));
            m_components.append({key, temSeriesComponentLabel(series)});
            m_selected.push_back(m_selectedKeys.contains(key) ? 1 : 0);
        }
        m_recent[m_next] = {component, series.name, *found};
        m_next = (m_next + 1) % m_recent.size();
        return *found;
    }
    bool selected(int index) const { return m_selected[std::size_t(index)] != 0; }

private:
    QList<DecayComponent>& m_components;
    const QStringList& m_selectedKeys;
    struct Recent {
        QString component;
        QString name;
        int index = -1;
    };
    QHash<QString, int> m_byKey;
    std::vector<char> m_selected;
    std::array<Recent, 8> m_recent;
    std::size_t m_next = 0;
};

QString fixed(const QLocale& locale, double value, int decimals)
{
    return locale.toString(value, 'f', decimals);
}

QString significant(const QLocale& locale, double value)
{
    return locale.toString(value, 'g', 8);
}

}  // namespace

qint64 DecayScan::stationEntries() const
{
    qint64 count = 0;
    for (const std::vector<DecayStationFlags>& line : stations)
        for (const DecayStationFlags& flags : line)
            count += flags.analysed ? 1 : 0;
    return count;
}

DecayAnalysisRow DecayScan::expanded(const DecayScanRow& row) const
{
    DecayAnalysisRow out;
    out.line = lineKeys.value(row.line);
    out.station = row.station;
    out.easting = row.easting;
    out.northing = row.northing;
    const DecayComponent& component = components.at(row.component);
    out.componentKey = component.key;
    out.componentLabel = component.label;
    out.finiteSamplesInWindow = row.finiteSamples;
    out.strongNegativeSamples = row.strongSamples;
    out.maxConsecutiveStrongNegative = row.maxRun;
    out.negativeFraction = row.finiteSamples > 0 ? double(row.strongSamples) / double(row.finiteSamples) : 0.0;
    out.minimumAmplitude = row.minimumAmplitude;
    out.maxStrongMagnitude = row.maxStrongMagnitude;
    out.value = row.matched ? row.maxStrongMagnitude : 0.0;
    out.integratedNegativeMagnitude = row.integrated;
    out.firstStrongNegativeTimeMs = row.firstStrongTimeMs;
    out.lastStrongNegativeTimeMs = row.lastStrongTimeMs;
    return out;
}

bool scanDecaySeries(const core::ProjectDataset& dataset, const ui::DecayAnalysisOptions& options, DecayScan* scan,
                     const std::function<bool(int)>& lineDone)
{
    *scan = DecayScan();
    for (const QString& key : options.selectedComponentKeys)
        if (!scan->selectedKeys.contains(key))
            scan->selectedKeys.append(key);

    const ui::DecayThresholds thresholds = options.thresholds();
    const int lineCount = int(dataset.lines.size());
    scan->lineKeys.reserve(lineCount);
    scan->stations.resize(std::size_t(lineCount));
    GateTimesCache times;
    ComponentTable componentOf(scan->components, scan->selectedKeys);
    std::vector<ui::DecaySample> samples;
    for (int j = 0; j < lineCount; ++j) {
        scan->lineKeys.append(temLineKey(dataset, j));
        const QList<core::Station>& stations = dataset.lines.at(j).stations;
        std::vector<DecayStationFlags>& flagsOfLine = scan->stations[std::size_t(j)];
        for (int s = 0; s < stations.size(); ++s) {
            const core::Station& station = stations.at(s);
            for (const core::StationSeries& series : station.series) {
                if (!temSeriesTakesPart(series))
                    continue;
                const int component = componentOf.indexOf(series);
                if (!componentOf.selected(component))
                    continue;
                if (flagsOfLine.empty())
                    flagsOfLine.resize(std::size_t(stations.size()));
                DecayStationFlags& flags = flagsOfLine[std::size_t(s)];
                flags.analysed = true;
                ++scan->inspected;
                const std::vector<double>& gateTimes = times.timesOf(series);
                if (gateTimes.empty()) {
                    ++scan->skippedNoTimes;
                    continue;
                }
                if (qsizetype(gateTimes.size()) != series.samples.size()) {
                    ++scan->skippedMismatchedTimes;
                    continue;
                }
                samples.resize(gateTimes.size());
                for (std::size_t i = 0; i < gateTimes.size(); ++i)
                    samples[i] = {gateTimes[i], series.samples.at(qsizetype(i)).y()};
                const ui::DecayEvaluation result = ui::evaluateDecay(samples, thresholds);
                if (result.finiteCount == 0) {
                    ++scan->skippedNoSamplesInWindow;
                    continue;
                }
                DecayScanRow row;
                row.line = j;
                row.component = component;
                row.finiteSamples = result.finiteCount;
                row.strongSamples = result.strongCount;
                row.maxRun = result.longestRun;
                row.matched = result.matches;
                row.station = station.station;
                row.easting = station.easting;
                row.northing = station.northing;
                row.minimumAmplitude = result.minimumAmplitude;
                row.maxStrongMagnitude = result.largestStrongMagnitude;
                row.integrated = result.integratedNegativeMagnitude;
                row.firstStrongTimeMs = result.firstStrongTimeMs;
                row.lastStrongTimeMs = result.lastStrongTimeMs;
                scan->rows.push_back(row);
                if (result.matches) {
                    flags.matched = true;
                    flags.value = std::max(flags.value, result.largestStrongMagnitude);
                    flags.integrated = std::max(flags.integrated, result.integratedNegativeMagnitude);
                    ++scan->matched;
                }
            }
        }
        // Room for the rest at this line's rate, so the rows are not copied again and again.
        const std::size_t projected = scan->rows.size() / std::size_t(j + 1) * std::size_t(lineCount) * 21 / 20;
        if (scan->rows.capacity() < projected)
            scan->rows.reserve(projected);
        if (lineDone && !lineDone(j))
            return false;
    }
    return true;
}

void sortDecayRows(DecayScan& scan)
{
    // Collation ranks: equal texts share a rank, so the order is decayMatchLess's.
    const auto ranks = [](int count, const auto& less) {
        std::vector<int> sorted(std::size_t(count), 0);
        std::iota(sorted.begin(), sorted.end(), 0);
        std::stable_sort(sorted.begin(), sorted.end(), less);
        std::vector<int> rank(std::size_t(count), 0);
        for (std::size_t i = 1; i < sorted.size(); ++i)
            rank[std::size_t(sorted[i])] = rank[std::size_t(sorted[i - 1])] + (less(sorted[i - 1], sorted[i]) ? 1 : 0);
        return rank;
    };
    const std::vector<int> lineRank = ranks(int(scan.lineKeys.size()), [&](int a, int b) {
        return QString::localeAwareCompare(scan.lineKeys.at(a), scan.lineKeys.at(b)) < 0;
    });
    const std::vector<int> componentRank = ranks(int(scan.components.size()), [&](int a, int b) {
        const DecayComponent& x = scan.components.at(a);
        const DecayComponent& y = scan.components.at(b);
        if (const int byLabel = QString::localeAwareCompare(x.label, y.label); byLabel != 0)
            return byLabel < 0;
        return QString::localeAwareCompare(x.key, y.key) < 0;
    });
    std::stable_sort(scan.rows.begin(), scan.rows.end(), [&](const DecayScanRow& a, const DecayScanRow& b) {
        if (a.line != b.line) {
            const int ra = lineRank[std::size_t(a.line)];
            const int rb = lineRank[std::size_t(b.line)];
            if (ra != rb)
                return ra < rb;
        }
        if (const int byStation = compareDecayStations(a.station, b.station); byStation != 0)
            return byStation < 0;
        if (a.component != b.component) {
            const int ca = componentRank[std::size_t(a.component)];
            const int cb = componentRank[std::size_t(b.component)];
            if (ca != cb)
                return ca < cb;
        }
        return a.maxStrongMagnitude > b.maxStrongMagnitude;
    });
}

QString decaySummaryLines(const DecayScan& scan, const ui::DecayAnalysisOptions& options, const QLocale& locale)
{
    QStringList lines;
    lines << trDecay("Scan complete for %1 TEM series.").arg(locale.toString(scan.inspected));
    lines << trDecay("Strong-negative matches: %1").arg(locale.toString(scan.matched));
    const QString window = options.maxTimeMs
                               ? trDecay("%1 to %2 ms").arg(fixed(locale, options.minTimeMs, 4),
                                                            fixed(locale, *options.maxTimeMs, 4))
                               : trDecay("from %1 ms onward").arg(fixed(locale, options.minTimeMs, 4));
    lines << trDecay("Time window: %1").arg(window);
    lines << trDecay("Thresholds: |amp| >= %1, consecutive >= %2, strong gates >= %3, fraction >= %4%")
                 .arg(significant(locale, options.minAbsAmplitude), locale.toString(options.minConsecutiveNegative),
                      locale.toString(options.minStrongNegativeSamples),
                      fixed(locale, options.minNegativeFraction * 100.0, 1));
    if (scan.skippedNoTimes > 0 || scan.skippedMismatchedTimes > 0 || scan.skippedNoSamplesInWindow > 0)
        lines << trDecay("Skipped series: no times=%1, mismatched times=%2, no samples in window=%3")
                     .arg(locale.toString(scan.skippedNoTimes), locale.toString(scan.skippedMismatchedTimes),
                          locale.toString(scan.skippedNoSamplesInWindow));
    return lines.join(QLatin1Char('\n'));
}

QString decaySummaryText(const DecayScan& scan, const ui::DecayAnalysisOptions& options, const QLocale& locale)
{
    QString text = decaySummaryLines(scan, options, locale);
    constexpr qint64 kShown = 12;
    QStringList preview;
    for (const DecayScanRow& compact : scan.rows) {
        if (!compact.matched)
            continue;
        if (qint64(preview.size()) == kShown)
            break;
        const DecayAnalysisRow row = scan.expanded(compact);
        preview << trDecay("%1 | station=%2 | value=%3 | comp=%4 | strong=%5/%6 (%7%) | max run=%8 | min=%9 | int=%10")
                       .arg(row.line, fixed(locale, row.station, 3), significant(locale, row.value), row.componentLabel,
                            locale.toString(row.strongNegativeSamples), locale.toString(row.finiteSamplesInWindow),
                            fixed(locale, row.negativeFraction * 100.0, 1),
                            locale.toString(row.maxConsecutiveStrongNegative), significant(locale, row.minimumAmplitude))
                       .arg(significant(locale, row.integratedNegativeMagnitude));
    }
    if (preview.isEmpty())
        return text;
    if (scan.matched > kShown)
        preview << trDecay("... %1 more matches").arg(locale.toString(scan.matched - kShown));
    return text + trDecay("\n\nTop matches:\n%1").arg(preview.join(QLatin1Char('\n')));
}

QString decayIntegratedChannelName(const QString& channel)
{
    return channel + QStringLiteral("_Integrated");
}

bool applyDecayChannels(core::ProjectDataset& dataset, const DecayScan& scan, const QString& channel,
                        DecayChannelTally* tally, const std::function<bool(qint64, qint64)>& stationDone)
{
    *tally = DecayChannelTally();
    const QString source = QStringLiteral("DecayAnalysis");
    const StationAuxWriter flagWriter(channel, source);
    const StationAuxWriter integratedWriter(decayIntegratedChannelName(channel), source);
    const qint64 total = std::max<qint64>(1, scan.stationEntries());
    qint64 done = 0;
    const int lineCount = std::min(int(dataset.lines.size()), int(scan.stations.size()));
    for (int j = 0; j < lineCount; ++j) {
        const std::vector<DecayStationFlags>& flagsOfLine = scan.stations[std::size_t(j)];
        if (flagsOfLine.empty())
            continue;
        QList<core::Station>& stations = dataset.lines[j].stations;
        const int stationCount = std::min(int(stations.size()), int(flagsOfLine.size()));
        for (int s = 0; s < stationCount; ++s) {
            const DecayStationFlags& flags = flagsOfLine[std::size_t(s)];
            if (!flags.analysed)
                continue;
            core::Station& station = stations[s];
            station.series.reserve(station.series.size() + 2);  // both channels, one allocation
            bool changed = false;
            if (!flagWriter.write(station, flags.matched ? flags.value : 0.0, nullptr, &changed)) {
                ++tally->skipped;
            } else {
                tally->changed += changed ? 1 : 0;
                if (integratedWriter.write(station, flags.matched ? flags.integrated : 0.0, nullptr, &changed))
                    tally->integratedChanged += changed ? 1 : 0;
                else
                    ++tally->integratedSkipped;
                tally->matchedStations += flags.matched ? 1 : 0;
            }
            ++done;
            if (stationDone && !stationDone(done, total))
                return false;
        }
    }
    return true;
}

}  // namespace mainwindow
