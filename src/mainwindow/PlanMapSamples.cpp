#include "mainwindow/PlanMapSamples.h"

#include "core/CdiValues.h"
#include "core/ProjectDataset.h"
#include "core/StationDefinition.h"
#include "digitising/DigitisingService.h"
#include "export/StationSeriesLookups.h"
#include "mainwindow/AuxiliaryRecord.h"
#include "platform/Allocator.h"
#include "processing/DecayFit.h"
#include "processing/PlanFields.h"

#include <QCoreApplication>
#include <QMutex>
#include <QLocale>
#include <QThread>

#ifdef __linux__
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace mainwindow {
namespace {

bool positioned(const core::Station& s) { return std::isfinite(s.easting) && std::isfinite(s.northing); }

bool loaded(const core::Line& line) { return !line.stations.isEmpty(); }

// Room for every record at once: a survey has millions of them.
qsizetype positionedStationCount(const core::ProjectDataset& dataset)
{
    qsizetype count = 0;
    for (const core::Line& line : dataset.lines)
        count += std::count_if(line.stations.cbegin(), line.stations.cend(), positioned);
    return count;
}

bool reportsProgress(int i, int n) { return i == 0 || i == n - 1 || i % 8 == 0; }

// Room for at most a known number of records that the builders write in place, from several
// threads. A survey's list runs to tens of megabytes: value-initialising it first would write
// every byte twice, and touching fresh pages one 4 KiB fault at a time costs more than filling them.
class RecordStorage {
public:
    explicit RecordStorage(qsizetype count) : m_count(count)
    {
        if (count <= 0)
            return;
        auto [header, data] = QTypedArrayData<planmap::SampleRecord>::allocate(count);
        m_data = QArrayDataPointer<planmap::SampleRecord>(header, data, 0);
        platform::adviseHugePages(data, std::size_t(count) * sizeof(planmap::SampleRecord));
    }
    planmap::SampleRecord* data() { return m_data.data(); }
    // The first `used` slots, which must have been written. Room much larger than that is given
    // back: a list is kept for long.
    QList<planmap::SampleRecord> finish(qsizetype used)
    {
        if (m_count <= 0 || used <= 0)
            return {};
        m_data.size = used;
        QList<planmap::SampleRecord> list(std::exchange(m_data, {}));
        if (used < m_count - m_count / 8)
            list.squeeze();
        return list;
    }

private:
    QArrayDataPointer<planmap::SampleRecord> m_data;
    qsizetype m_count = 0;
};

// The dataset's lines as the list's lines, in the dataset's order, so that a record's line is
// the dataset index. With identities, each line carries its path and plan-map key.
void addDatasetLines(PlanMapSampleList& list, const core::ProjectDataset& dataset, bool identities)
{
    for (int i = 0; i < dataset.lines.size(); ++i) {
        const core::Line& line = dataset.lines[i];
        planmap::SampleLine entry;
        if (identities) {
            entry.path = dataset.linePathAt(i);
            entry.key = planMapLineKey(dataset, i);
        }
        if (line.stationDefinition)
            entry.stationDefinition = std::make_shared<const core::StationDefinition>(*line.stationDefinition);
        list.addLine(std::move(entry));
    }
}

planmap::SampleRecord stationRecord(const core::Station& station, double rl, qint32 line)
{
    return planmap::SampleRecord::at(station.station, station.easting, station.northing, rl, line);
}

// Channel names met by builders on several threads, each given an index once.
class NameRegistry {
public:
    qint32 indexOf(const QString& name)
    {
        QMutexLocker lock(&m_mutex);
        const auto known = m_index.constFind(name);
        if (known != m_index.cend())
            return known.value();
        const qint32 index = qint32(m_names.size());
        m_names.append(QString(name.constData(), name.size()));
        m_index.insert(m_names.last(), index);
        return index;
    }
    // Into a list without names, so that the indices hold there.
    void addTo(PlanMapSampleList& list) const
    {
        for (const QString& name : m_names)
            list.addName(name);
    }

private:
    QMutex m_mutex;
    QStringList m_names;
    QHash<QString, qint32> m_index;
};

// Runs fn(firstLine, endLine) over consecutive line ranges of about equal sample counts, on
// several threads when the survey is large enough to pay for them. sampleStart holds each line's
// first sample and, last, the total.
template<typename Fn>
void forLineRangesInParallel(const QList<qsizetype>& sampleStart, Fn fn)
{
    const int lineCount = int(sampleStart.size()) - 1;
    const qsizetype total = sampleStart.isEmpty() ? 0 : sampleStart.last();
    constexpr qsizetype kSamplesPerThread = 50000;
    // One core stays with the GUI thread: the builds run while the window is in use.
    const int cores = std::max(1, QThread::idealThreadCount() - 1);
    const int threads = int(std::clamp<qsizetype>(std::min<qsizetype>(total / kSamplesPerThread, cores), 1, 16));
    if (threads <= 1 || lineCount <= 1) {
        if (lineCount > 0)
            fn(0, lineCount);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(threads);
    int first = 0;
    for (int t = 0; t < threads && first < lineCount; ++t) {
        const qsizetype target = total * (t + 1) / threads;
        int end = first + 1;
        while (end < lineCount && sampleStart[end] < target)
            ++end;
        if (t == threads - 1)
            end = lineCount;
        workers.emplace_back([&fn, first, end] { fn(first, end); });
        first = end;
    }
    for (std::thread& worker : workers)
        worker.join();
}

// Each line's station count turned into where its stations start: counts[i + 1] holds line i's
// count, counts[0] zero.
void toStarts(QList<qsizetype>& counts)
{
    for (qsizetype i = 1; i < counts.size(); ++i)
        counts[i] += counts[i - 1];
}

// Where each line's stations start, and last the total: weights to share lines among threads.
QList<qsizetype> stationStarts(const core::ProjectDataset& dataset)
{
    QList<qsizetype> starts(dataset.lines.size() + 1, 0);
    for (qsizetype i = 0; i < dataset.lines.size(); ++i)
        starts[i + 1] = dataset.lines[i].stations.size();
    toStarts(starts);
    return starts;
}

// Lines that wrote their records from their first station's slot (counts[i + 1] records for line
// i) moved down, in order, to follow one another: counts become where each line's records start.
// The total.
qsizetype closeLineGaps(planmap::SampleRecord* records, const QList<qsizetype>& stationStart,
                        QList<qsizetype>& counts)
{
    toStarts(counts);
    for (qsizetype i = 0; i + 1 < counts.size(); ++i)
        if (counts[i] != stationStart[i] && counts[i + 1] > counts[i])
            std::memmove(records + counts[i], records + stationStart[i],
                         std::size_t(counts[i + 1] - counts[i]) * sizeof(planmap::SampleRecord));
    return counts.last();
}

// Calls fn(lineIndex, station) for every positioned station of the loaded lines, reporting
// progress per line.
template<typename Fn>
void forEachPositionedStation(const core::ProjectDataset& dataset, const PlanMapProgress& progress, Fn fn)
{
    const int n = int(dataset.lines.size());
    for (int i = 0; i < n; ++i) {
        if (progress && reportsProgress(i, n))
            progress(i + 1, n);
        const core::Line& line = dataset.lines[i];
        if (!loaded(line))
            continue;
        for (const core::Station& station : line.stations)
            if (positioned(station))
                fn(i, station);
    }
    if (progress)
        progress(n, n);
}

bool equalsNull(double value, double null)
{
    return std::abs(value - null) <= 1e-6 * std::max(1.0, std::abs(null));
}

QString folded(const QString& text) { return text.trimmed().toCaseFolded(); }

}  // namespace

QString planMapLineKey(const core::ProjectDataset& dataset, int index)
{
    if (index >= 0 && index < dataset.lines.size()) {
        const core::Line& line = dataset.lines[index];
        if (loaded(line) && !line.name.trimmed().isEmpty())
            return line.name.trimmed();
        if (!line.name.isEmpty())
            return line.name;
    }
    return core::digitising::lineNameFromPath(dataset.linePathAt(index));
}

AuxNullValueTable auxNullValueTable(const QList<AuxiliaryRecord>& rows)
{
    AuxNullValueTable table;
    for (const AuxiliaryRecord& row : rows) {
        const QString name = row.field.trimmed();
        if (!name.isEmpty() && row.nullEnabled && std::isfinite(row.nullValue))
            table.insert(name, row.nullValue);
    }
    return table;
}

QString corePlanMapCacheKey(const QString& coreField) { return QStringLiteral("core|%1").arg(folded(coreField)); }

QString auxPlanMapCacheKey(const QString& auxChannel) { return QStringLiteral("aux|%1").arg(folded(auxChannel)); }

QString digitisedPlanMapCacheKey(int surface, bool includeAux, const QString& auxChannel, int dataType, double scalar)
{
    return QStringLiteral("digitised|surface=%1|include_aux=%2|aux=%3|dtype=%4|scalar=%5")
        .arg(surface)
        .arg(includeAux ? 1 : 0)
        .arg(includeAux ? folded(auxChannel) : QString())
        .arg(dataType)
        .arg(QLocale::c().toString(scalar, 'g', 17));
}

QString tauPlanMapCacheKey(const TauProduct& product, const ui::TauFitOptions& options)
{
    return QStringLiteral("tau|%1|%2|%3-%4|end=%5|method=%6|pos=%7|noise=%8|rise=%9|min=%10|tol=%11")
        .arg(product.label.toCaseFolded(), product.component.toCaseFolded())
        .arg(product.fromChannel)
        .arg(product.toChannel)
        .arg(product.endChannel ? 1 : 0)
        .arg(options.method)
        .arg(options.positiveOnly ? 1 : 0)
        .arg(options.adaptiveNoise ? 1 : 0)
        .arg(options.stopAtRise ? 1 : 0)
        .arg(options.minPoints)
        .arg(QLocale::c().toString(options.v37TolerancePercent, 'g', QLocale::FloatingPointShortest));
}

namespace {


// What one auxiliary entry of a station resolves to. Stations of a line usually share their
// entries' names and metadata with each other, so a walk over a line resolves each layout once
// instead of trimming names and converting null values at every station.
struct AuxiliaryEntryInfo {
    QString seriesName;
    QVariantMap metadata;
    QString displayName;
    qint32 nameIndex = -1;  // in the builder's names, once asked for
    bool matches = false;
    std::optional<double> ownNull;
    std::optional<double> recordNull;
};
using AuxiliaryMemo = std::vector<AuxiliaryEntryInfo>;

// A value found and the entry it came from; valid until the memo is used again.
struct AuxiliaryHit {
    AuxiliaryEntryInfo* entry = nullptr;
    double value = planmap::kNaN;
};

// The same characters, not merely equal ones: a cheap test that also holds for literal and null
// names, which have no shared header to compare.
bool sameCharacters(const QString& a, const QString& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

AuxiliaryEntryInfo& auxiliaryEntryInfo(AuxiliaryMemo& memo, const core::StationSeries& series, int index,
                                       const AuxNullValueTable& nulls, const QString& wanted)
{
    if (size_t(index) < memo.size()) {
        AuxiliaryEntryInfo& known = memo[size_t(index)];
        if (sameCharacters(known.seriesName, series.name) && known.metadata.isSharedWith(series.metadata))
            return known;
    } else {
        memo.resize(size_t(index) + 1);
    }
    AuxiliaryEntryInfo& info = memo[size_t(index)];
    info.seriesName = series.name;
    info.metadata = series.metadata;
    info.nameIndex = -1;
    const QString name = exporting::auxChannelDisplayName(series, index);
    info.displayName = QString(name.constData(), name.size());
    info.matches = name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
    info.ownNull = exporting::auxChannelNullValue(series);
    const auto recordNull = nulls.constFind(name);
    info.recordNull = recordNull != nulls.cend() ? std::optional<double>(*recordNull) : std::nullopt;
    return info;
}

// The station's first usable value of the channel and the entry's display name, as
// appendAuxiliaryValue stores them.
std::optional<AuxiliaryHit> auxiliaryValue(const core::Station& station, const AuxNullValueTable& nulls,
                                           const QString& wanted, AuxiliaryMemo& memo)
{
    int index = 0;
    for (const core::StationSeries& series : station.series) {
        if (series.kind == core::kTemSeriesKind)
            continue;
        AuxiliaryEntryInfo& info = auxiliaryEntryInfo(memo, series, index++, nulls, wanted);
        if (!info.matches)
            continue;
        for (const QPointF& point : series.samples) {
            const double v = point.y();
            if (!std::isfinite(v) || (info.ownNull && equalsNull(v, *info.ownNull))
                || (info.recordNull && equalsNull(v, *info.recordNull)))
                continue;
            return AuxiliaryHit{&info, v};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

void appendAuxiliaryValue(const core::Station& station, PlanMapSample& sample, const AuxNullValueTable& nulls,
                          const QString& channel)
{
    const QString wanted = channel.trimmed();
    if (wanted.isEmpty())
        return;
    AuxiliaryMemo memo;
    if (std::optional<AuxiliaryHit> hit = auxiliaryValue(station, nulls, wanted, memo))
        sample.auxValues.insert(hit->entry->displayName, hit->value);
}

PlanMapSampleList buildCorePlanMapSamples(const core::ProjectDataset& dataset,
                                          const core::digitising::DigitisingService* digitising,
                                          const QString& coreField)
{
    return buildCorePlanMapSamples(
        dataset, digitising ? digitising->surfaceDescriptors() : QList<core::digitising::SurfaceDescriptor>(), coreField);
}

PlanMapSampleList buildCorePlanMapSamples(const core::ProjectDataset& dataset,
                                          const QList<core::digitising::SurfaceDescriptor>& surfaces,
                                          const QString& coreField)
{
    using namespace processing::plangrid;
    const PlanMapSampleSet catalogue = collectPlanMapSamples(dataset, surfaces);
    QStringList coreNames;
    for (const QString& name : catalogue.fieldNames)
        if (catalogue.fieldKinds.value(name, 0) == 0)
            coreNames.append(name);
    if (coreNames.isEmpty())
        return {};
    const QString requested = coreField.trimmed();
    QString field = coreNames.first();
    for (const QString& name : std::as_const(coreNames))
        if (name.compare(requested, Qt::CaseInsensitive) == 0) {
            field = name;
            break;
        }

    // A core key's values are read in the walk that writes the samples; other fields' values are
    // collected first, one per positioned station.
    const int coreRow = int(corePlanFieldKeys().indexOf(field.trimmed()));
    const bool rlDem = coreRow >= 0 && corePlanFieldsTakeDemFromRl(dataset);
    std::vector<qsizetype> valueStart;
    QList<double> values;
    if (coreRow < 0) {
        values = collectPlanFieldValues(dataset, nullptr, {field}, catalogue.fieldKinds, &valueStart)
                     .value(field.trimmed());
        if (values.isEmpty())
            return {};
    }
    // The k-th positioned station of line i.
    const auto valueAt = [&](int i, qsizetype k, const core::Station& station) {
        if (coreRow >= 0) {
            const double v = corePlanFieldValue(station, coreRow, rlDem);
            return std::isfinite(v) ? v : planmap::kNaN;
        }
        const qsizetype at = valueStart[size_t(i)] + k;
        return at < values.size() ? values[at] : planmap::kNaN;
    };

    // The first sample stays whatever its value, and lists every core field for the controls
    // that name them.
    const int lineCount = int(dataset.lines.size());
    const core::Station* firstStation = nullptr;
    int firstLineIndex = 0;
    for (; firstLineIndex < lineCount && !firstStation; ++firstLineIndex) {
        const QList<core::Station>& stations = dataset.lines[firstLineIndex].stations;
        const auto station = std::find_if(stations.cbegin(), stations.cend(), positioned);
        if (station != stations.cend())
            firstStation = &*station;
    }
    if (!firstStation)
        return {};
    const core::Line& firstLine = dataset.lines[--firstLineIndex];
    PlanMapSampleList list;
    addDatasetLines(list, dataset, false);
    PlanMapSample first;
    first.easting = firstStation->easting;
    first.northing = firstStation->northing;
    first.customStation = core::stationAt(firstLine.stationDefinition, first.easting, first.northing);
    for (const QString& name : std::as_const(coreNames))
        first.coreValues.insert(name, planmap::kNaN);
    const double firstValue = valueAt(firstLineIndex, 0, *firstStation);
    if (std::isfinite(firstValue))
        first.coreValues.insert(field, firstValue);
    const planmap::SampleRecord firstRecord = list.recordOf(first);
    const qint32 fieldName = list.addName(field);

    // Each line writes its samples from its first station's slot, several lines at a time.
    const QList<qsizetype> stationStart = stationStarts(dataset);
    QList<qsizetype> sampleStart(lineCount + 1, 0);
    RecordStorage storage(stationStart[lineCount]);
    forLineRangesInParallel(stationStart, [&](int firstLine, int endLine) {
        for (int i = firstLine; i < endLine; ++i) {
            planmap::SampleRecord* const begin = storage.data() + stationStart[i];
            planmap::SampleRecord* out = begin;
            qsizetype k = 0;
            for (const core::Station& station : dataset.lines[i].stations) {
                if (!positioned(station))
                    continue;
                const double value = valueAt(i, k++, station);
                const bool isFirst = &station == firstStation;
                if (!isFirst && !std::isfinite(value))
                    continue;
                planmap::SampleRecord record = stationRecord(station, planmap::kNaN, i);
                if (isFirst) {
                    record.values = firstRecord.values;
                    record.value = firstRecord.value;
                } else {
                    record.setCoreValue(fieldName, value);
                }
                *out++ = record;
            }
            sampleStart[i + 1] = out - begin;
        }
    });
    list.setRecords(storage.finish(closeLineGaps(storage.data(), stationStart, sampleStart)));
    return list;
}

PlanMapSampleList buildAuxPlanMapSamples(const core::ProjectDataset& dataset, const AuxNullValueTable& nulls,
                                         const QString& channel, const PlanMapProgress& progress)
{
    const QString wanted = channel.trimmed();
    if (wanted.isEmpty())
        return {};
    // One walk: each line writes its samples from where its stations start in room for every
    // station (several lines at a time, or on the calling thread when it reports progress); the
    // lines' runs then move down to close the gaps of stations without a value.
    const int n = int(dataset.lines.size());
    const QList<qsizetype> stationStart = stationStarts(dataset);
    QList<qsizetype> sampleStart(n + 1, 0);
    PlanMapSampleList list;
    addDatasetLines(list, dataset, true);
    NameRegistry names;
    RecordStorage storage(stationStart[n]);
    const auto fillLines = [&](int firstLine, int endLine, AuxiliaryMemo& memo) {
        for (int i = firstLine; i < endLine; ++i) {
            planmap::SampleRecord* out = storage.data() + stationStart[i];
            for (const core::Station& station : dataset.lines[i].stations) {
                if (!positioned(station))
                    continue;
                std::optional<AuxiliaryHit> hit = auxiliaryValue(station, nulls, wanted, memo);
                if (!hit)
                    continue;
                // The memo is the thread's own; only a name it has not met takes the lock.
                if (hit->entry->nameIndex < 0)
                    hit->entry->nameIndex = names.indexOf(hit->entry->displayName);
                planmap::SampleRecord record = stationRecord(station, station.rl, i);
                record.setAuxValue(hit->entry->nameIndex, hit->value);
                *out++ = record;
            }
            sampleStart[i + 1] = out - (storage.data() + stationStart[i]);
        }
    };
    if (progress) {
        AuxiliaryMemo memo;
        for (int i = 0; i < n; ++i) {
            if (reportsProgress(i, n))
                progress(i + 1, n);
            fillLines(i, i + 1, memo);
        }
        progress(n, n);
    } else {
        forLineRangesInParallel(stationStart, [&](int firstLine, int endLine) {
            AuxiliaryMemo memo;
            fillLines(firstLine, endLine, memo);
        });
    }
    names.addTo(list);
    list.setRecords(storage.finish(closeLineGaps(storage.data(), stationStart, sampleStart)));
    return list;
}

bool nodeNeedsSectionFill(const core::digitising::Node& node)
{
    return !std::isfinite(node.east) || !std::isfinite(node.north) || !std::isfinite(node.depth)
        || !std::isfinite(node.resistivity);
}

void fillNodesFromSection(const core::Line& line, QList<core::digitising::Node>& nodes, int dataType, double scalar)
{
    for (core::digitising::Node& node : nodes) {
        if (!nodeNeedsSectionFill(node))
            continue;
        const core::SectionSample s = core::sampleSectionValueAt(line, node.station, node.rl, dataType, scalar);
        auto fill = [](double& target, double value) {
            if (!std::isfinite(target) && std::isfinite(value))
                target = value;
        };
        fill(node.east, s.east);
        fill(node.north, s.north);
        fill(node.depth, s.depth);
        fill(node.resistivity, s.value);
    }
}

PlanMapSample digitisedNodeSample(const core::digitising::Node& node, const QString& linePath, const QString& lineKey,
                                  const core::Line* line)
{
    PlanMapSample sample;
    sample.linePath = linePath;
    sample.lineKey = lineKey;
    sample.station = node.station;
    sample.rl = node.rl;
    sample.easting = node.east;
    sample.northing = node.north;
    sample.depth = node.depth;
    sample.resistivity = node.resistivity;
    if (std::isfinite(node.resistivity) && node.resistivity > 0.0)
        sample.logResistivity = std::log10(node.resistivity);
    sample.conductance = node.conductance;
    sample.layer = node.layer;
    sample.endPoint = node.endPoint;
    sample.original = node.original;
    sample.autoPickMode = node.autoPickRule.mode;
    sample.autoPickPrimary = node.autoPickRule.primary;
    sample.autoPickSecondary = node.autoPickRule.secondary;
    sample.autoPickTertiary = node.autoPickRule.tertiary;
    sample.autoPickStop = node.autoPickStop;
    sample.autoPickInterpolate = node.autoPickRule.interpolate;
    if (line)
        sample.customStation = core::stationAt(line->stationDefinition, node.east, node.north);
    return sample;
}

PlanMapSampleList buildDigitisedPlanMapSamples(QList<DigitisedLineInput> inputs, int dataType, double scalar,
                                               const AuxNullValueTable& nulls, const QString& auxChannel,
                                               bool includeAux, const PlanMapProgress& progress)
{
    PlanMapSampleList samples;
    qsizetype nodeCount = 0;
    for (const DigitisedLineInput& input : std::as_const(inputs))
        nodeCount += input.nodes.size();
    samples.reserve(nodeCount);
    const int n = int(inputs.size());
    for (int i = 0; i < n; ++i) {
        if (progress && reportsProgress(i, n))
            progress(i + 1, n);
        DigitisedLineInput& input = inputs[i];
        const core::Line* line = input.line ? &*input.line : nullptr;
        if (input.needsSectionFill && line)
            fillNodesFromSection(*line, input.nodes, dataType, scalar);
        for (const core::digitising::Node& node : std::as_const(input.nodes)) {
            if (!std::isfinite(node.rl))
                continue;
            PlanMapSample sample = digitisedNodeSample(node, input.linePath, input.lineKey, line);
            if (!std::isfinite(sample.easting) || !std::isfinite(sample.northing))
                continue;
            if (includeAux && line) {
                if (const core::Station* nearest = line->nearestStation(node.station))
                    appendAuxiliaryValue(*nearest, sample, nulls, auxChannel);
            }
            samples.append(sample);
        }
    }
    if (progress)
        progress(n, n);
    return samples;
}

PlanMapSampleList buildTauPlanMapSamples(const core::ProjectDataset& dataset, const TauProduct& product,
                                         const ui::TauFitOptions& options, const PlanMapProgress& progress)
{
    PlanMapSampleList list;
    addDatasetLines(list, dataset, true);
    const qint32 label = list.addName(product.label);
    QList<planmap::SampleRecord> records;
    records.reserve(positionedStationCount(dataset));
    forEachPositionedStation(dataset, progress, [&](int line, const core::Station& station) {
        const core::StationSeries* component = exporting::findTemComponentByName(station, product.component);
        if (!component)
            return;
        const QList<double> times =
            exporting::variantToDoubleList(component->metadata.value(QStringLiteral("times_msec")));
        const processing::DecayFitResult fit =
            processing::estimateDecayTau(*component, times, product.fromChannel, product.toChannel, options);
        if (!std::isfinite(fit.tau) || fit.tau == processing::kNoTau)
            return;
        planmap::SampleRecord record = stationRecord(station, station.rl, line);
        record.setAuxValue(label, product.endChannel ? double(fit.lastGate) : fit.tau);
        records.append(record);
    });
    list.setRecords(std::move(records));
    return list;
}

}  // namespace mainwindow
