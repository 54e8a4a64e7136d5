/*
 * Builds the channel names offered for a line and the list of tau products for a dataset, and
 * caches the latter. Tau products rest on one figure per component, its longest decay with gate
 * times, which is gathered line by line on several threads and then merged. The tau settings turn
 * the merged figures into labelled products. The cache keeps both the finished set and the figures
 * of each line, so a changed line is walked alone. A scan runs on the spot or on a worker, and a
 * generation number tells whether the worker's result is still wanted.
 */
#include "mainwindow/ChannelNames.h"

#include "core/ProjectDataset.h"
#include "core/WorkerHandOver.h"
#include "core/WorkerThreads.h"
#include "digitising/DigitisingService.h"
#include "processing/PlanFields.h"
#include "export/StationSeriesLookups.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <atomic>
#include <vector>

namespace mainwindow {
namespace {

void sortLocaleAware(QStringList& names)
{
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
}

// Each component's longest decay with gate times over some of the lines.
struct LongestDecays {
    QStringList names;         // components in the order first met
    std::vector<int> longest;  // per component; 0: no decay with gate times
    QHash<QString, int> index;

    // Adds an unknown component with length 0. The names, the lengths and the index grow together
    // here, so a component's number is valid in both lists.
    int componentIndex(const QString& name)
    {
        const auto found = index.constFind(name);
        if (found != index.cend())
            return found.value();
        const int at = int(names.size());
        index.insert(name, at);
        names.append(name);
        longest.push_back(0);
        return at;
    }
    // Numbers differ between two sets, so components are matched by name and the longer decay
    // wins. Merging X 20 and Z 5 into Z 30 gives Z 30 and X 20.
    void merge(const LongestDecays& other)
    {
        for (qsizetype i = 0; i < other.names.size(); ++i) {
            int& mine = longest[size_t(componentIndex(other.names[i]))];
            mine = std::max(mine, other.longest[size_t(i)]);
        }
    }
};

LongestDecays longestDecays(const core::ProjectDataset& dataset, qsizetype firstLine, qsizetype endLine)
{
    // Reading a decay's times is the costly check, so a decay no longer than one already counted
    // for its component is passed over. Every TEM record is visited, so the walk does no hashing
    // and copies no strings per record: each position remembers its component's number.
    LongestDecays out;
    // Stations of a survey share their series' metadata: a position's component name is looked up
    // again only when the metadata or series name there differ from the last station's.
    struct NameSlot {
        // Holding a copy keeps the shared storage alive, so the sharing test below cannot be
        // misled by storage that was freed and used again.
        QVariantMap metadata;
        QString seriesName;
        int component = -1;
    };
    std::vector<NameSlot> nameSlots;
    for (qsizetype l = firstLine; l < endLine; ++l)
        for (const core::Station& station : dataset.lines[l].stations)
            for (qsizetype k = 0; k < station.series.size(); ++k) {
                const core::StationSeries& series = station.series[k];
                if (series.kind != core::kTemSeriesKind || series.samples.isEmpty())
                    continue;
                const int size = int(series.samples.size());
                // Slots follow the raw series position, whatever the kind. Those of other kinds
                // simply stay unset.
                if (qsizetype(nameSlots.size()) <= k)
                    nameSlots.resize(size_t(k) + 1);
                NameSlot& slot = nameSlots[size_t(k)];
                // Metadata is compared by shared storage alone, which is cheap. Equal metadata
                // stored separately only costs another lookup that ends at the same component
                // number.
                if (slot.component < 0 || !slot.metadata.isSharedWith(series.metadata)
                    || !(slot.seriesName.isSharedWith(series.name) || slot.seriesName == series.name)) {
                    slot.metadata = series.metadata;
                    slot.seriesName = series.name;
                    slot.component = out.componentIndex(exporting::temComponentName(series));
                }
                int& known = out.longest[size_t(slot.component)];
                // The cheap length test comes first. With 20 known, a decay of 20 is skipped, one
                // of 25 without gate times changes nothing, and one of 22 with them raises the
                // figure to 22.
                if (size <= known || !exporting::hasTemGateTimes(series))
                    continue;
                known = size;
            }
    return out;
}

// The row is the position in the list of core field keys and must keep to its order: easting,
// northing, station, then elevation for any other row. One finite value on the line is enough.
bool lineHasCoreValue(const core::Line& line, int row)
{
    return std::any_of(line.stations.cbegin(), line.stations.cend(), [row](const core::Station& s) {
        switch (row) {
        case 0: return std::isfinite(s.easting);
        case 1: return std::isfinite(s.northing);
        case 2: return std::isfinite(s.station);
        default: return s.demElevation && std::isfinite(*s.demElevation);
        }
    });
}

}  // namespace

// Calls back once per sample of each TEM series, and a false from the callback ends the whole
// walk, not just the current series. A series with one sample goes by its base name; one with
// three gets names numbered 1 to 3.
void forEachTemChannelName(const core::Station& station,
                           const std::function<bool(const core::StationSeries&, int, const QString&)>& fn)
{
    int position = 0;
    for (const core::StationSeries& series : station.series) {
        if (series.samples.isEmpty())
            continue;
        // Series of other kinds use up a number too, but empty ones do not. After an empty series
        // and an auxiliary one, a TEM series has index 1.
        const int index = position++;
        if (series.kind != core::kTemSeriesKind)
            continue;
        const QString base = processing::channelDisplayName(series, index);
        const int n = int(series.samples.size());
        for (int k = 0; k < n; ++k)
            if (!fn(series, k, n == 1 ? base : processing::seriesChannelName(base, k + 1)))
                return;
    }
}

// Core fields appear only when some station has a finite value for them. The final sort runs over
// everything, so core and TEM names end up mixed in locale order.
QStringList coreChannelNames(const core::Line& line)
{
    QStringList names;
    QSet<QString> seen;
    auto add = [&](const QString& name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    };
    const QStringList& keys = processing::plangrid::corePlanFieldKeys();
    for (int row = 0; row < keys.size(); ++row)
        if (lineHasCoreValue(line, row))
            add(keys[row]);
    // Channel names depend only on a station's series layout, which a line's stations mostly
    // repeat: a station laid out like the one before adds nothing new.
    const auto sameLayout = [](const core::Station& a, const core::Station& b) {
        if (a.series.size() != b.series.size())
            return false;
        for (qsizetype k = 0; k < a.series.size(); ++k) {
            const core::StationSeries& x = a.series[k];
            const core::StationSeries& y = b.series[k];
            // These are the parts of a series the names are drawn from. The sharing test spares a
            // full comparison of the metadata in the usual case.
            if (x.kind != y.kind || x.samples.size() != y.samples.size() || x.name != y.name
                || !(x.metadata.isSharedWith(y.metadata) || x.metadata == y.metadata))
                return false;
        }
        return true;
    };
    const core::Station* previous = nullptr;
    for (const core::Station& station : line.stations) {
        // Only the station just before is compared. Layouts alternating A, B, A are walked three
        // times, and the set of seen names drops the repeats.
        if (previous && sameLayout(*previous, station))
            continue;
        previous = &station;
        forEachTemChannelName(station, [&](const core::StationSeries&, int, const QString& name) {
            add(name);
            return true;
        });
    }
    sortLocaleAware(names);
    return names;
}

// Names keep the order of the surfaces and are neither sorted nor freed of duplicates. Without a
// service the list is empty.
QStringList digitisedChannelNames(const core::digitising::DigitisingService* digitising)
{
    QStringList names;
    if (!digitising)
        return names;
    const QList<core::digitising::SurfaceDescriptor> surfaces = digitising->surfaceDescriptors();
    for (int i = 0; i < surfaces.size(); ++i)
        names += processing::digitisedSurfaceFieldNames(processing::surfaceDisplayName(surfaces[i], i));
    return names;
}

namespace {

// Threads for a walk over this many lines: the walk reads every TEM record it is given, on the
// GUI thread.
int walkParts(qsizetype lineCount)
{
    return core::workerThreadsFor(lineCount, 16);
}

// Declared ahead because the function below uses it before its definition.
QList<TauProduct> tauProductsOf(const LongestDecays& all, const QList<ui::TauChannelRange>& ranges,
                                const QList<ui::TauComponentSetting>& components, int* maxChannelCount,
                                QStringList* componentNames);

}  // namespace

QList<TauProduct> collectTauProducts(const core::ProjectDataset& dataset, const QList<ui::TauChannelRange>& ranges,
                                     const QList<ui::TauComponentSetting>& components, int* maxChannelCount,
                                     QStringList* componentNames)
{
    const qsizetype lineCount = dataset.lines.size();
    const int parts = walkParts(lineCount);
    // One collector per thread, so no lock is needed while lines are read. Which thread met a
    // component first varies from run to run, but the names are sorted before use.
    std::vector<LongestDecays> found(static_cast<std::size_t>(parts));
    std::atomic<qsizetype> next{0};
    core::runOnWorkerThreads(parts, [&](int part) {
        // The shared counter hands out each line once, and a thread stops when its number reaches
        // the line count. Long and short lines even out this way.
        for (qsizetype l = next++; l < lineCount; l = next++)
            found[std::size_t(part)].merge(longestDecays(dataset, l, l + 1));
    });
    LongestDecays all;
    for (const LongestDecays& one : found)
        all.merge(one);
    return tauProductsOf(all, ranges, components, maxChannelCount, componentNames);
}

namespace {

QList<TauProduct> tauProductsOf(const LongestDecays& all, const QList<ui::TauChannelRange>& ranges,
                                const QList<ui::TauComponentSetting>& components, int* maxChannelCount,
                                QStringList* componentNames)
{
    QStringList names;
    int largest = 0;
    for (size_t i = 0; i < all.longest.size(); ++i) {
        // A length of 0 marks a component that was met but never had a decay with gate times; it
        // is not offered.
        if (all.longest[i] > 0)
            names.append(all.names[qsizetype(i)]);
        largest = std::max(largest, all.longest[i]);
    }
    sortLocaleAware(names);
    // Both outputs are optional and cover disabled components as well, since the settings are
    // applied only afterwards.
    if (maxChannelCount)
        *maxChannelCount = largest;
    if (componentNames)
        *componentNames = names;

    QStringList enabled;
    for (const QString& name : std::as_const(names))
        if (ui::isTauComponentEnabled(components, name))
            enabled.append(name);

    QList<TauProduct> products;
    const QString endText = QCoreApplication::translate("ChannelNames", "end ch ");
    for (const QString& component : std::as_const(enabled)) {
        // The component name goes into the label only when two or more are enabled and the labels
        // would otherwise coincide. Components X and Z with two ranges give eight products: for X
        // both ranges plain, then both with the end channel, then the same for Z.
        const QString prefix = enabled.size() >= 2 ? component + QLatin1Char(' ') : QString();
        for (const bool endChannel : {false, true})
            for (const ui::TauChannelRange& range : ranges) {
                TauProduct product;
                product.label = QStringLiteral("%1Tau %2%3-%4")
                                    .arg(prefix, endChannel ? endText : QString(), ui::channelLabel(range.first),
                                         ui::channelLabel(range.second));
                product.component = component;
                product.fromChannel = range.first;
                product.toChannel = range.second;
                product.endChannel = endChannel;
                products.append(product);
            }
    }
    return products;
}

}  // namespace

namespace {

// Position and path: a line moved or sharing a path with another is scanned afresh.
QString tauLineKey(const core::ProjectDataset& dataset, qsizetype line)
{
    return QString::number(line) + QLatin1Char('|') + dataset.linePathAt(int(line));
}

// Revision 0 never matches, so a line without a usable revision is walked each time.
bool keepsScan(const TauProductCache::Lines& previous, const QString& key, quint64 revision)
{
    const auto found = previous.constFind(key);
    return found != previous.cend() && found->revision == revision && revision != 0;
}

}  // namespace

// Holds this cache's address for the worker's result; the result reaches the cache through this
// handle, not through a captured pointer.
TauProductCache::TauProductCache() : m_self(std::make_shared<TauProductCache*>(this)) {}

TauProductCache::~TauProductCache() = default;

// The order of ranges and components matters, as it does for the products, so a reordered list
// counts as a change. The four-iterator comparison also covers lists of different length.
bool TauProductCache::holds(quint64 dataKey, const QList<ui::TauChannelRange>& ranges,
                            const QList<ui::TauComponentSetting>& components) const
{
    return m_set && m_set->dataKey == dataKey && m_set->ranges == ranges
        && std::equal(components.cbegin(), components.cend(), m_set->components.cbegin(), m_set->components.cend(),
                      [](const ui::TauComponentSetting& a, const ui::TauComponentSetting& b) {
                          return a.name == b.name && a.enabled == b.enabled;
                      });
}

// When the revisions do not match the lines in number they cannot be assigned, and every station
// counts as work, just as scan() then walks everything.
qint64 TauProductCache::rescanStations(const core::ProjectDataset& dataset, const QList<quint64>& lineRevisions,
                                       const Lines& previous)
{
    const bool perLine = lineRevisions.size() == dataset.lines.size();
    qint64 work = 0;
    for (qsizetype i = 0; i < dataset.lines.size(); ++i)
        if (!perLine || !keepsScan(previous, tauLineKey(dataset, i), lineRevisions.at(i)))
            work += dataset.lines.at(i).stations.size();
    return work;
}

// Touches no member, so it can run on any thread. The per-line scans are returned only when
// revisions match the lines; otherwise they are left unset, which tells the caller that nothing
// can be kept per line.
TauProductCache::Scan TauProductCache::scan(const core::ProjectDataset& dataset, const QList<quint64>& lineRevisions,
                                            const Lines& previous, QList<ui::TauChannelRange> ranges,
                                            QList<ui::TauComponentSetting> components, quint64 dataKey)
{
    Scan result;
    TauProductSet& fresh = result.set;
    if (lineRevisions.size() == dataset.lines.size()) {
        // Lines whose revision is unchanged keep their scan; the others are walked side by side.
        const qsizetype lineCount = dataset.lines.size();
        Lines kept;
        kept.reserve(lineCount);
        std::vector<qsizetype> rescans;
        QStringList keys;
        keys.reserve(lineCount);
        for (qsizetype i = 0; i < lineCount; ++i) {
            keys.append(tauLineKey(dataset, i));
            if (keepsScan(previous, keys.back(), lineRevisions.at(i)))
                kept.insert(keys.back(), previous.value(keys.back()));
            else
                rescans.push_back(i);
        }
        // Each rescan writes to its own element. The hash of kept lines is filled after the
        // threads have finished, as it must not be written from several at once.
        std::vector<LongestDecays> scanned(rescans.size());
        std::atomic<std::size_t> next{0};
        core::runOnWorkerThreads(walkParts(qsizetype(rescans.size())), [&](int) {
            for (std::size_t r = next++; r < rescans.size(); r = next++)
                scanned[r] = longestDecays(dataset, rescans[r], rescans[r] + 1);
        });
        for (std::size_t r = 0; r < rescans.size(); ++r)
            kept.insert(keys.at(rescans[r]),
                        LineDecays{lineRevisions.at(rescans[r]), scanned[r].names, std::move(scanned[r].longest)});
        LongestDecays all;
        // The hash gives its lines in arbitrary order, which does no harm: merging takes the
        // maximum and the names are sorted later.
        for (const LineDecays& line : std::as_const(kept)) {
            LongestDecays one;
            one.names = line.components;
            one.longest = line.longest;
            all.merge(one);
        }
        fresh.products = tauProductsOf(all, ranges, components, &fresh.maxGates, &fresh.componentNames);
        result.lines = std::move(kept);
    } else {
        fresh.products = collectTauProducts(dataset, ranges, components, &fresh.maxGates, &fresh.componentNames);
    }
    // Moved only now, since building the products above still reads them.
    fresh.ranges = std::move(ranges);
    fresh.components = std::move(components);
    fresh.dataKey = dataKey;
    return result;
}

// Always answers on the spot. The reference points into the cache and shows other contents, or
// none valid, once a later scan replaces the set.
const TauProductSet& TauProductCache::products(const core::ProjectDataset& dataset, quint64 dataKey,
                                               const QList<quint64>& lineRevisions)
{
    // The settings are loaded on each call, so changed ranges or components are noticed even when
    // the data key is the same.
    QList<ui::TauChannelRange> ranges = ui::loadTauRanges();
    QList<ui::TauComponentSetting> components = ui::loadTauComponents();
    if (holds(dataKey, ranges, components))
        return *m_set;
    // Makes a worker still running stale, so its older result cannot replace what is stored here.
    ++m_generation;
    Scan scanned = scan(dataset, lineRevisions, *m_lines, std::move(ranges), std::move(components), dataKey);
    // Replaces the whole hash, so lines no longer in the dataset drop out.
    if (scanned.lines)
        *m_lines = std::move(*scanned.lines);
    else
        m_lines->clear();
    m_set = std::move(scanned.set);
    return *m_set;
}

void TauProductCache::refresh(std::shared_ptr<const core::ProjectDataset> dataset, quint64 dataKey,
                              QList<quint64> lineRevisions, Done done)
{
    // While a worker runs, only the newest request is remembered, and its callback replaces the
    // waiting one. This test comes before the null check, so an owed request without a dataset
    // ends when it is run later.
    if (m_background) {
        m_owed = Request{std::move(dataset), dataKey, std::move(lineRevisions)};
        m_done = std::move(done);
        return;
    }
    if (!dataset)
        return;
    // Read on this thread and handed over as copies, so the worker does not touch the settings.
    QList<ui::TauChannelRange> ranges = ui::loadTauRanges();
    QList<ui::TauComponentSetting> components = ui::loadTauComponents();
    // Answers before returning when the set is already right, when there is no application object
    // to deliver a worker's result, or when the rescan is small.
    if (holds(dataKey, ranges, components) || !QCoreApplication::instance()
        || rescanStations(*dataset, lineRevisions, *m_lines) < m_backgroundThreshold) {
        const TauProductSet& set = products(*dataset, dataKey, lineRevisions);
        if (done)
            done(set);
        return;
    }
    // The worker scans from a copy of the lines' scans and its result is taken in on this thread:
    // the scans shared with the plan map are written by one thread only.
    m_background = true;
    m_done = std::move(done);
    const quint64 generation = ++m_generation;
    // The snapshot may be the last copy of the dataset: it is freed on the worker.
    core::workThenTake(
        m_self,
        [dataset = std::move(dataset), lineRevisions = std::move(lineRevisions), previous = *m_lines,
         ranges = std::move(ranges), components = std::move(components), dataKey]() mutable {
            return scan(*dataset, lineRevisions, previous, std::move(ranges), std::move(components), dataKey);
        },
        [generation](TauProductCache* owner, Scan scanned) { owner->finishBackground(generation, std::move(scanned)); });
}

void TauProductCache::finishBackground(quint64 generation, Scan scanned)
{
    m_background = false;
    const bool current = generation == m_generation;
    // Lines are added one by one, so entries for other lines stay, unlike in products(), which
    // replaces them all.
    if (current && scanned.lines)
        for (auto it = scanned.lines->cbegin(); it != scanned.lines->cend(); ++it)
            m_lines->insert(it.key(), it.value());
    Done done = std::exchange(m_done, {});
    if (m_owed) {
        // The newest request answers for both, from the lines just scanned.
        Request owed = std::move(*m_owed);
        m_owed.reset();
        refresh(std::move(owed.dataset), owed.dataKey, std::move(owed.lineRevisions), std::move(done));
        return;
    }
    // Overtaken by products(): the stored set is newer, so it stays and no callback is made.
    if (!current)
        return;
    m_set = std::move(scanned.set);
    if (done)
        done(*m_set);
}

}  // namespace mainwindow
