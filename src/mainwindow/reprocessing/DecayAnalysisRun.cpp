#include "mainwindow/reprocessing/DecayAnalysisRun.h"

#include "core/ProjectDataset.h"
#include "export/StationSeriesLookups.h"
#include "mainwindow/StationAuxValues.h"
#include "mainwindow/TemComponents.h"
#include "core/WorkerThreads.h"
#include "views/profile/DecayAnalysis.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QVariantList>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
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

namespace {

// Ranks of texts under a collation: equal texts share a rank.
template<typename Less>
std::vector<quint32> collationRanks(int count, const Less& less)
{
    std::vector<int> sorted(std::size_t(count), 0);
    std::iota(sorted.begin(), sorted.end(), 0);
    std::stable_sort(sorted.begin(), sorted.end(), less);
    std::vector<quint32> rank(std::size_t(count), 0);
    for (std::size_t i = 1; i < sorted.size(); ++i)
        rank[std::size_t(sorted[i])] = rank[std::size_t(sorted[i - 1])] + (less(sorted[i - 1], sorted[i]) ? 1 : 0);
    return rank;
}

// Doubles as unsigned integers in the same order; -0 and +0 meet.
quint64 orderedBits(double value)
{
    const quint64 bits = std::bit_cast<quint64>(value == 0.0 ? 0.0 : value);
    return (bits >> 63) != 0 ? ~bits : bits | (quint64(1) << 63);
}

// compareDecayStations' order: finite stations by value, then every non-finite one, all equal.
quint64 stationOrderKey(double station)
{
    return std::isfinite(station) ? orderedBits(station) : ~quint64(0);
}

// The order of one line's rows; the row index last keeps equal rows in scan order, as a stable
// sort would.
struct RowOrderKey {
    quint64 station = 0;
    quint64 magnitude = 0;  // larger magnitudes first; a scan row never holds NaN here
    quint32 component = 0;
    std::size_t row = 0;  // within its line group

    bool operator<(const RowOrderKey& other) const
    {
        if (station != other.station)
            return station < other.station;
        if (component != other.component)
            return component < other.component;
        if (magnitude != other.magnitude)
            return magnitude < other.magnitude;
        return row < other.row;
    }
};

// Moves rows[offset + i] to take rows[offset + source(order[i])], following the permutation's
// cycles: no second copy of the rows. The sources are overwritten.
template<typename Order, typename Source>
void permuteRows(std::vector<DecayScanRow>& rows, std::size_t offset, Order& order, const Source& source)
{
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (source(order[i]) == i)
            continue;
        const DecayScanRow held = rows[offset + i];
        std::size_t j = i;
        for (;;) {
            const std::size_t from = source(order[j]);
            source(order[j]) = j;
            if (from == i) {
                rows[offset + j] = held;
                break;
            }
            rows[offset + j] = rows[offset + from];
            j = from;
        }
    }
}

std::vector<quint32> lineKeyRanks(const QStringList& lineKeys)
{
    return collationRanks(int(lineKeys.size()), [&](int a, int b) {
        return QString::localeAwareCompare(lineKeys.at(a), lineKeys.at(b)) < 0;
    });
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

namespace {

// Threads for a pass over this many stations: none extra for a small survey.
int threadsFor(qint64 stations)
{
    return core::workerThreadsFor(stations, 20000);
}

// The scan of a run of lines in visit order: rows, counts and components numbered in the order
// this run meets them.
struct ScanChunk {
    int first = 0;  // into the visit order
    int end = 0;
    DecayScan part;
};

// Starts fetching the series list of station s + 8 and the sample blocks of station s + 4, so
// that a walk over the stations meets them in cache; `write` 1 when the blocks' headers are
// written to (reference counts).
void prefetchSeriesAhead(const QList<core::Station>& stations, int s, int count, int write)
{
    if (s + 8 < count)
        __builtin_prefetch(stations.at(s + 8).series.constData());
    if (s + 4 < count)
        for (const core::StationSeries& next : stations.at(s + 4).series) {
            const char* samples = static_cast<const char*>(next.samples.storageAddress());
            if (!samples)
                continue;
            if (write)
                __builtin_prefetch(samples - 16, 1);  // the header before the values
            else
                __builtin_prefetch(samples);
        }
}

void scanLine(const core::ProjectDataset& dataset, int j, const ui::DecayThresholds& thresholds, GateTimesCache& times,
              ComponentTable& componentOf, std::vector<ui::DecaySample>& samples, DecayScan& out,
              std::vector<DecayStationFlags>& flagsOfLine)
{
    const QList<core::Station>& stations = dataset.lines.at(j).stations;
    for (int s = 0; s < stations.size(); ++s) {
        prefetchSeriesAhead(stations, s, int(stations.size()), 0);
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
            ++out.inspected;
            const std::vector<double>& gateTimes = times.timesOf(series);
            if (gateTimes.empty()) {
                ++out.skippedNoTimes;
                continue;
            }
            if (qsizetype(gateTimes.size()) != series.samples.size()) {
                ++out.skippedMismatchedTimes;
                continue;
            }
            samples.resize(gateTimes.size());
            for (std::size_t i = 0; i < gateTimes.size(); ++i)
                samples[i] = {gateTimes[i], series.samples.at(qsizetype(i)).y()};
            const ui::DecayEvaluation result = ui::evaluateDecay(samples, thresholds);
            if (result.finiteCount == 0) {
                ++out.skippedNoSamplesInWindow;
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
            out.rows.push_back(row);
            if (result.matches) {
                flags.matched = true;
                flags.value = std::max(flags.value, result.largestStrongMagnitude);
                flags.integrated = std::max(flags.integrated, result.integratedNegativeMagnitude);
                ++out.matched;
            }
        }
    }
}

}  // namespace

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
    for (int j = 0; j < lineCount; ++j)
        scan->lineKeys.append(temLineKey(dataset, j));
    // Lines are visited in the order of their keys (equal keys in line order), so the rows come
    // out grouped as sortDecayRows orders them and its moves stay within one line's rows.
    std::vector<int> visitOrder(std::size_t(lineCount), 0);
    {
        const std::vector<quint32> rank = lineKeyRanks(scan->lineKeys);
        std::iota(visitOrder.begin(), visitOrder.end(), 0);
        std::stable_sort(visitOrder.begin(), visitOrder.end(),
                         [&](int a, int b) { return rank[std::size_t(a)] < rank[std::size_t(b)]; });
    }

    // Runs of lines are scanned side by side and joined in visit order, so rows, counts and the
    // order components are met in are those of one pass. Each line's flags are its own.
    qint64 stationCount = 0;
    for (const core::Line& line : dataset.lines)
        stationCount += line.stations.size();
    const int threads = threadsFor(stationCount);
    const int chunkCount = std::max(1, std::min(lineCount, threads == 1 ? 1 : threads * 4));
    std::vector<ScanChunk> chunks(static_cast<std::size_t>(chunkCount));
    for (int c = 0; c < chunkCount; ++c) {
        chunks[std::size_t(c)].first = int(qint64(lineCount) * c / chunkCount);
        chunks[std::size_t(c)].end = int(qint64(lineCount) * (c + 1) / chunkCount);
    }
    std::atomic_int nextChunk = 0;
    std::atomic_int linesDone = 0;
    std::atomic_bool stop = false;
    int reported = 0;  // calling thread only
    const auto report = [&](int done) {
        if (done > reported && !stop) {
            reported = done;
            if (lineDone && !lineDone(done - 1))
                stop = true;
        }
    };
    core::runOnWorkerThreads(threads, [&](int part) {
        GateTimesCache times;
        std::vector<ui::DecaySample> samples;
        for (int c = nextChunk++; c < chunkCount && !stop; c = nextChunk++) {
            ScanChunk& chunk = chunks[std::size_t(c)];
            DecayScan& out = chunk.part;
            ComponentTable componentOf(out.components, scan->selectedKeys);
            for (int visited = chunk.first; visited < chunk.end && !stop; ++visited) {
                const int j = visitOrder[std::size_t(visited)];
                scanLine(dataset, j, thresholds, times, componentOf, samples, out, scan->stations[std::size_t(j)]);
                const int done = ++linesDone;
                if (part == 0)
                    report(done);
            }
        }
    }, [&] { report(linesDone); });
    report(lineCount);  // the lines other threads finished last
    if (stop)
        return false;

    std::size_t rowCount = 0;
    for (const ScanChunk& chunk : chunks)
        rowCount += chunk.part.rows.size();
    scan->rows.reserve(rowCount);
    QHash<QString, int> globalIndex;
    for (ScanChunk& chunk : chunks) {
        DecayScan& part = chunk.part;
        std::vector<int> toGlobal;
        for (const DecayComponent& component : std::as_const(part.components)) {
            auto found = globalIndex.constFind(component.key);
            if (found == globalIndex.cend()) {
                found = globalIndex.insert(component.key, int(scan->components.size()));
                scan->components.append(component);
            }
            toGlobal.push_back(*found);
        }
        for (DecayScanRow& row : part.rows)
            row.component = toGlobal[std::size_t(row.component)];
        scan->rows.insert(scan->rows.end(), part.rows.cbegin(), part.rows.cend());
        part.rows = {};  // given back as it is copied, so the rows are not held twice
        scan->inspected += part.inspected;
        scan->matched += part.matched;
        scan->skippedNoTimes += part.skippedNoTimes;
        scan->skippedMismatchedTimes += part.skippedMismatchedTimes;
        scan->skippedNoSamplesInWindow += part.skippedNoSamplesInWindow;
    }
    return true;
}

void sortDecayRows(DecayScan& scan)
{
    // Each line and component text is collated once; the rows are then ordered by integers.
    const std::vector<quint32> lineRank = lineKeyRanks(scan.lineKeys);
    const std::vector<quint32> componentRank = collationRanks(int(scan.components.size()), [&](int a, int b) {
        const DecayComponent& x = scan.components.at(a);
        const DecayComponent& y = scan.components.at(b);
        if (const int byLabel = QString::localeAwareCompare(x.label, y.label); byLabel != 0)
            return byLabel < 0;
        return QString::localeAwareCompare(x.key, y.key) < 0;
    });

    // The rows are grouped by line rank (stable; the scan already gives them so), then each
    // group is sorted on its own while its rows are in cache.
    std::vector<DecayScanRow>& rows = scan.rows;
    std::vector<std::size_t> groupStart(lineRank.size() + 1, 0);
    bool grouped = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const quint32 rank = lineRank[std::size_t(rows[i].line)];
        ++groupStart[rank + 1];
        grouped = grouped && (i == 0 || lineRank[std::size_t(rows[i - 1].line)] <= rank);
    }
    std::partial_sum(groupStart.begin(), groupStart.end(), groupStart.begin());
    if (!grouped) {
        std::vector<std::size_t> source(rows.size(), 0);
        std::vector<std::size_t> next(groupStart.begin(), groupStart.end() - 1);
        for (std::size_t i = 0; i < rows.size(); ++i)
            source[next[lineRank[std::size_t(rows[i].line)]]++] = i;
        permuteRows(rows, 0, source, [](std::size_t& from) -> std::size_t& { return from; });
    }
    std::vector<RowOrderKey> keys;
    for (std::size_t g = 0; g + 1 < groupStart.size(); ++g) {
        const std::size_t first = groupStart[g];
        keys.clear();
        for (std::size_t i = first; i < groupStart[g + 1]; ++i) {
            const DecayScanRow& row = rows[i];
            keys.push_back({stationOrderKey(row.station), ~orderedBits(row.maxStrongMagnitude),
                            componentRank[std::size_t(row.component)], i - first});
        }
        std::sort(keys.begin(), keys.end());
        permuteRows(rows, first, keys, [](RowOrderKey& key) -> std::size_t& { return key.row; });
    }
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

namespace {
// The source of the channels a run writes.
const QString kDecaySource = QStringLiteral("DecayAnalysis");
}  // namespace

qint64 countDecayChannelOverwrites(const core::ProjectDataset& dataset, const QString& channel)
{
    if (channel.isEmpty())
        return 0;
    const QString integrated = decayIntegratedChannelName(channel);
    qint64 existing = 0;
    for (const core::Line& line : dataset.lines)
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series)
                if (series.kind != core::kTemSeriesKind && series.samples.size() == 1 && series.source != kDecaySource
                    && (series.name.compare(channel, Qt::CaseInsensitive) == 0
                        || series.name.compare(integrated, Qt::CaseInsensitive) == 0)
                    && std::isfinite(series.samples.constFirst().y()))
                    ++existing;
    return existing;
}

namespace {

// Both channels on the analysed stations of one line; the count of stations written.
qint64 writeLineChannels(QList<core::Station>& stations, const std::vector<DecayStationFlags>& flagsOfLine,
                         const StationAuxWriter& flagWriter, const StationAuxWriter& integratedWriter,
                         DecayChannelTally& tally)
{
    qint64 written = 0;
    const int stationCount = std::min(int(stations.size()), int(flagsOfLine.size()));
    stations.detach();
    for (int s = 0; s < stationCount; ++s) {
        // Copying a station's series touches each one's sample block: the blocks of the stations
        // a few ahead are fetched meanwhile.
        prefetchSeriesAhead(stations, s, stationCount, 1);
        const DecayStationFlags& flags = flagsOfLine[std::size_t(s)];
        if (!flags.analysed)
            continue;
        core::Station& station = stations[s];
        station.series.reserve(station.series.size() + 2);  // both channels, one allocation
        bool changed = false;
        if (!flagWriter.write(station, flags.matched ? flags.value : 0.0, nullptr, &changed)) {
            ++tally.skipped;
        } else {
            tally.changed += changed ? 1 : 0;
            if (integratedWriter.write(station, flags.matched ? flags.integrated : 0.0, nullptr, &changed))
                tally.integratedChanged += changed ? 1 : 0;
            else
                ++tally.integratedSkipped;
            tally.matchedStations += flags.matched ? 1 : 0;
        }
        ++written;
    }
    return written;
}

// A copy with its own text, so threads writing it into stations do not share one reference count.
QString ownCopy(const QString& text)
{
    return QString(text.constData(), text.size());
}

}  // namespace

bool applyDecayChannels(core::ProjectDataset& dataset, const DecayScan& scan, const QString& channel,
                        DecayChannelTally* tally, const std::function<bool(qint64, qint64)>& stationDone)
{
    *tally = DecayChannelTally();
    const qint64 total = std::max<qint64>(1, scan.stationEntries());
    const int lineCount = std::min(int(dataset.lines.size()), int(scan.stations.size()));
    // Each line is a list of its own once the line list is detached here, so lines are written
    // side by side, taken one at a time by whichever thread is free.
    core::Line* lines = dataset.lines.data();
    const int threads = threadsFor(total);
    std::atomic_int nextLine = 0;
    std::atomic<qint64> done = 0;
    std::atomic_bool stop = false;
    std::vector<DecayChannelTally> tallies(static_cast<std::size_t>(threads));
    const QString& source = kDecaySource;
    qint64 reported = 0;  // calling thread only
    const auto report = [&](qint64 now) {
        if (now > reported && !stop) {
            reported = now;
            if (stationDone && !stationDone(now, total))
                stop = true;
        }
    };
    core::runOnWorkerThreads(threads, [&](int part) {
        const StationAuxWriter flagWriter(ownCopy(channel), source);
        const StationAuxWriter integratedWriter(decayIntegratedChannelName(channel), source);
        DecayChannelTally& own = tallies[std::size_t(part)];
        for (int j = nextLine++; j < lineCount && !stop; j = nextLine++) {
            const std::vector<DecayStationFlags>& flagsOfLine = scan.stations[std::size_t(j)];
            if (flagsOfLine.empty())
                continue;
            const qint64 written = writeLineChannels(lines[j].stations, flagsOfLine, flagWriter, integratedWriter, own);
            const qint64 now = done += written;
            if (part == 0)
                report(now);
        }
    }, [&] { report(done); });
    report(done);  // the stations other threads wrote last
    for (const DecayChannelTally& part : tallies) {
        tally->changed += part.changed;
        tally->matchedStations += part.matchedStations;
        tally->skipped += part.skipped;
        tally->integratedChanged += part.integratedChanged;
        tally->integratedSkipped += part.integratedSkipped;
    }
    return !stop;
}

}  // namespace mainwindow
