/*
 * Names the fields a plan map can show and gathers their values: station coordinates, measured
 * channels and digitised surfaces. A "point" is a station that passes hasPosition, numbered
 * through the lines in order, and value lists are indexed by that number, so code that counts or
 * fills them must skip the same stations. Some functions collect names only,
 * collectPlanFieldValues fills chosen fields on several threads, and SampleCollector builds names
 * and values in one pass over lines or ready columns. Digitised values are interpolated separately
 * by materializeDigitisedChannelValues; the collector only reserves their names and lists.
 */
#include "processing/PlanFields.h"

#include "core/archive/LineSequence.h"

#include "core/ProjectDataset.h"
#include "core/SharedValue.h"
#include "core/WorkerThreads.h"
#include "digitising/DigitisingService.h"
#include "export/StationSeriesLookups.h"
#include "processing/PlanSliceExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>
#include "core/Nan.h"

namespace processing {
namespace {

const QString kChannelKey = QStringLiteral("channel");
const QString kComponentKey = QStringLiteral("component");

// `row` is the position in corePlanFieldKeys, so the two orders must change together. Any row past
// 2 means the elevation.
double coreFieldValue(const core::Station& station, int row, bool demFromRl)
{
    switch (row) {
    case 0: return station.easting;
    case 1: return station.northing;
    case 2: return station.station;
    default: return demFromRl ? stationDemElevation(station) : station.demElevation.value_or(core::kNaN);
    }
}

// The RL stands in for the DEM only in a survey without any DEM value, as its sections do.
bool demFromRl(const core::ProjectDataset& dataset)
{
    // One station with a DEM anywhere switches the whole survey to DEM values. Only the presence
    // of the optional is tested, not whether its number is finite.
    for (const core::Line& line : dataset.lines)
        for (const core::Station& station : line.stations)
            if (station.demElevation)
                return false;
    return true;
}

// The tolerance is relative for large numbers and a fixed 1e-6 below magnitude 1. Against a null
// of -9999 it is about 0.01, so -9999.005 counts as null and -9998 does not.
bool nearlyEqualDoubles(double value, double null)
{
    return std::abs(value - null) <= std::max({1.0, std::abs(value), std::abs(null)}) * 1e-6;
}

// Decides which stations become points. A change here moves the index of the points that follow,
// in all the lists at once.
bool hasPosition(const core::Station& station)
{
    return std::isfinite(station.easting) && std::isfinite(station.northing);
}

void sortLocaleAware(QStringList& names)
{
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
}

}  // namespace

// The index matters only when the name and both metadata entries are blank: index 0 then gives
// "Channel 1" in the user's language.
QString channelDisplayName(const core::StationSeries& series, int index)
{
    QString name = series.name.trimmed();
    if (name.isEmpty())
        name = series.metadata.value(kChannelKey).toString().trimmed();
    if (name.isEmpty())
        name = series.metadata.value(kComponentKey).toString().trimmed();
    if (name.isEmpty())
        name = QCoreApplication::translate("ChannelNames", "Channel %1").arg(index + 1);
    return name;
}

// Pads to two digits so that text order follows entry order up to 99: entry 3 of "Z" is "Z_CH03",
// entry 12 is "Z_CH12".
QString seriesChannelName(const QString& base, int oneBasedEntry)
{
    return QStringLiteral("%1_CH%2").arg(base).arg(oneBasedEntry, 2, 10, QLatin1Char('0'));
}

// An unnamed surface is numbered by its csvIndex when that is positive, else by its place in the
// list. The surface lookups further down derive their index by the same rule.
QString surfaceDisplayName(const core::digitising::SurfaceDescriptor& surface, int position)
{
    const QString name = surface.name.trimmed();
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Surface_%1").arg(surface.csvIndex > 0 ? surface.csvIndex : position + 1);
}

// The endings must stay the same as in kDigitisedSuffixes, which takes these names apart again to
// find the surface and the node value.
QStringList digitisedSurfaceFieldNames(const QString& surfaceName)
{
    return {surfaceName + QStringLiteral("_RL"), surfaceName + QStringLiteral("_LogRes"),
            surfaceName + QStringLiteral("_Depth"), surfaceName + QStringLiteral("_Conductance")};
}

namespace plangrid {

// The order is fixed: coreFieldValue and the four-element core arrays in this code use the
// position in this list as their row.
const QStringList& corePlanFieldKeys()
{
    static const QStringList keys{QStringLiteral("core:easting"), QStringLiteral("core:northing"),
                                  QStringLiteral("core:station"), QStringLiteral("core:dem")};
    return keys;
}

double corePlanFieldValue(const core::Station& station, int row, bool rlDem)
{
    return coreFieldValue(station, row, rlDem);
}

// Walks the stations until it meets a DEM, so ask once per dataset and pass the answer to
// corePlanFieldValue rather than asking per station.
bool corePlanFieldsTakeDemFromRl(const core::ProjectDataset& dataset) { return demFromRl(dataset); }

PlanMapSampleSet collectPlanMapSamples(const core::ProjectDataset& dataset,
                                       const core::digitising::DigitisingService* digitising)
{
    return collectPlanMapSamples(dataset, digitising ? digitising->surfaceDescriptors()
                                                     : QList<core::digitising::SurfaceDescriptor>());
}

// Collects names and kinds only, no values. The first station of a line that has any series stands
// for the channel layout of the whole line, which avoids looking through the samples of the
// others.
PlanMapSampleSet collectPlanMapSamples(const core::ProjectDataset& dataset,
                                       const QList<core::digitising::SurfaceDescriptor>& surfaces)
{
    PlanMapSampleSet set;
    const QStringList& coreKeys = corePlanFieldKeys();
    const bool rlDem = demFromRl(dataset);
    // The first kind seen for a name is kept. SampleCollector::registerField differs: there the
    // last kind wins.
    auto collect = [&set](const QString& name, int kind) {
        if (name.trimmed().isEmpty() || set.fieldKinds.contains(name))
            return;
        set.fieldKinds.insert(name, kind);
        set.fieldNames.append(name);
    };

    for (const core::Line& line : dataset.lines) {
        for (int row = 0; row < coreKeys.size(); ++row) {
            if (set.fieldKinds.contains(coreKeys[row]))
                continue;
            // One finite value anywhere in the line is enough, and once a core field is listed the
            // later lines are not searched for it.
            const bool any = std::any_of(line.stations.cbegin(), line.stations.cend(),
                                         [row, rlDem](const core::Station& s) { return std::isfinite(coreFieldValue(s, row, rlDem)); });
            if (any)
                collect(coreKeys[row], CoreOrTemField);
        }
        const auto first = std::find_if(line.stations.cbegin(), line.stations.cend(),
                                        [](const core::Station& s) { return !s.series.isEmpty(); });
        if (first == line.stations.cend())
            continue;
        int position = 0;
        for (const core::StationSeries& series : first->series) {
            if (series.samples.isEmpty())
                continue;
            // Only series with samples advance the position, so an unnamed series after an empty
            // one is still "Channel 1". collectPlanFieldValues counts in the same way and so finds
            // the names given out here.
            const QString base = channelDisplayName(series, position++);
            const int kind = series.kind != 0 ? DerivedField : CoreOrTemField;
            const int entries = int(series.samples.size());
            for (int e = 0; e < entries; ++e) {
                const QString name = entries == 1 ? base : seriesChannelName(base, e + 1);
                if (!coreKeys.contains(name))
                    collect(name, kind);
            }
        }
    }

    // Surfaces come after the channels, so a channel that happens to have the same name keeps its
    // own kind.
    for (int i = 0; i < surfaces.size(); ++i)
        for (const QString& name : digitisedSurfaceFieldNames(surfaceDisplayName(surfaces[i], i)))
            collect(name, DigitisedField);
    sortLocaleAware(set.fieldNames);
    return set;
}

// Works in three steps: count the points of each line, turn the counts into start indices, then
// let threads fill separate parts of lists made full length beforehand. Digitised fields are put
// in at the end. The keys of the result are the trimmed names, and a wanted name that nothing
// matches still gets a list of NaN.
QHash<QString, QList<double>> collectPlanFieldValues(const core::ProjectDataset& dataset,
                                                     const core::digitising::DigitisingService* digitising,
                                                     const QStringList& fieldNames,
                                                     const QHash<QString, int>& fieldKinds,
                                                     std::vector<qsizetype>* lineStarts)
{
    QHash<QString, QList<double>> result;
    QSet<QString> wanted;
    for (const QString& name : fieldNames) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            wanted.insert(trimmed);
    }
    // Returns before anything is counted, so `lineStarts` is left as the caller passed it.
    if (wanted.isEmpty())
        return result;
    const bool rlDem = demFromRl(dataset);

    // Each line's first value, so that lines fill their own parts of the lists side by side.
    const qsizetype lineCount = dataset.lines.size();
    std::vector<qsizetype> lineStart(std::size_t(lineCount) + 1, 0);
    qsizetype stationCount = 0;
    for (const core::Line& line : dataset.lines)
        stationCount += line.stations.size();
    const int threads = core::workerThreadsFor(stationCount, 20000);
    std::atomic<qsizetype> countedLine{0};
    core::runOnWorkerThreads(threads, [&](int) {
        // The atomic counter hands each line to exactly one thread, whichever is free, so long and
        // short lines even out.
        for (qsizetype l = countedLine++; l < lineCount; l = countedLine++) {
            const QList<core::Station>& stations = dataset.lines[l].stations;
            // Stored one place further on so that the sum below turns counts into starts. Each
            // thread writes only the elements of its own lines, so no lock is needed.
            lineStart[std::size_t(l) + 1] = std::count_if(stations.cbegin(), stations.cend(), hasPosition);
        }
    });
    for (qsizetype l = 0; l < lineCount; ++l)
        lineStart[std::size_t(l) + 1] += lineStart[std::size_t(l)];
    const qsizetype pointCount = lineStart.back();

    using core::kNaN;
    const QStringList& coreKeys = corePlanFieldKeys();
    // Direct pointers into the result lists keep the station walk free of hash lookups for core
    // fields; channel names still need one lookup each. Plain pointers: threads never reach a
    // list's detach check.
    double* coreTargets[4] = {nullptr, nullptr, nullptr, nullptr};
    // NaN is the mark for "no value", so the walk below only has to write the values it finds.
    for (const QString& name : std::as_const(wanted))
        result.insert(name, QList<double>(pointCount, kNaN));
    QHash<QString, double*> targetOf;
    // data() may detach a list, so it is called here, before the threads start. The result must
    // not be changed again until they have finished.
    for (auto it = result.begin(); it != result.end(); ++it)
        targetOf.insert(it.key(), it.value().data());
    for (int row = 0; row < coreKeys.size(); ++row)
        coreTargets[row] = targetOf.value(coreKeys[row], nullptr);
    // A request for core fields alone skips the walk through the series entirely.
    const bool wantsChannels = std::any_of(wanted.cbegin(), wanted.cend(),
                                           [&](const QString& n) { return !coreKeys.contains(n); });

    // Per series position: the wanted lists of each entry, worked out again only when a station's
    // series differ from the previous station's there, so a survey's stations (which repeat one
    // layout) cost no name building or hash lookups. Each thread keeps its own.
    struct ValueSlot {
        QString name;
        qsizetype entries = -1;
        // Part of the layout because an unnamed series takes its name from this position.
        int displayPosition = -1;
        QVariantMap metadata;
        std::optional<double> null;
        std::vector<double*> targets;  // per entry; null where the entry is not wanted
    };

    std::atomic<qsizetype> nextLine{0};
    core::runOnWorkerThreads(threads, [&](int) {
        std::vector<ValueSlot> valueSlots;
        for (qsizetype l = nextLine++; l < lineCount; l = nextLine++) {
            // Starts at the line's own first index and moves only within its share, so two threads
            // do not write to the same element.
            qsizetype index = lineStart[std::size_t(l)];
            for (const core::Station& station : dataset.lines[l].stations) {
                if (!hasPosition(station))
                    continue;
                for (int row = 0; row < 4; ++row) {
                    if (!coreTargets[row])
                        continue;
                    const double v = coreFieldValue(station, row, rlDem);
                    if (std::isfinite(v))
                        coreTargets[row][index] = v;
                }
                if (wantsChannels) {
                    const qsizetype seriesCount = station.series.size();
                    if (qsizetype(valueSlots.size()) < seriesCount)
                        valueSlots.resize(size_t(seriesCount));
                    int position = 0;
                    for (qsizetype k = 0; k < seriesCount; ++k) {
                        const core::StationSeries& series = station.series[k];
                        const qsizetype entries = series.samples.size();
                        if (entries == 0)
                            continue;
                        const int displayPosition = position++;
                        ValueSlot& slot = valueSlots[size_t(k)];
                        // The metadata is compared as well, since it can supply the name of a
                        // channel that has none of its own.
                        const bool sameLayout = slot.entries == entries && slot.displayPosition == displayPosition
                                                && slot.name == series.name
                                                && core::equalAdopting(slot.metadata, series.metadata);
                        if (!sameLayout) {
                            slot.name = series.name;
                            slot.entries = entries;
                            slot.displayPosition = displayPosition;
                            slot.metadata = series.metadata;
                            slot.null = exporting::auxChannelNullValue(series);
                            slot.targets.assign(std::size_t(entries), nullptr);
                            const QString base = channelDisplayName(series, displayPosition);
                            for (qsizetype e = 0; e < entries; ++e) {
                                const QString name = entries == 1 ? base : seriesChannelName(base, int(e) + 1);
                                // Keeps a channel that bears a core key as its name from
                                // overwriting the station's coordinates.
                                if (coreKeys.contains(name))
                                    continue;
                                slot.targets[std::size_t(e)] = targetOf.value(name, nullptr);
                            }
                        }
                        const core::SampleList& samples = series.samples;
                        for (qsizetype e = 0; e < entries; ++e) {
                            double* target = slot.targets[std::size_t(e)];
                            if (!target)
                                continue;
                            const double v = samples.valueAt(e);
                            // Skipping leaves the element as it is. Where two series share a name,
                            // the later one therefore replaces the earlier only at stations where
                            // it has a value.
                            if (!std::isfinite(v) || (slot.null && nearlyEqualDoubles(v, *slot.null)))
                                continue;
                            target[index] = v;
                        }
                    }
                }
                // Advances for each positioned station, even when it gave no values, to keep in
                // step with the count made before.
                ++index;
            }
        }
    });
    // Runs after the threads because it replaces lists their pointers led to. The new list is
    // empty, not full of NaN, when there is no service or no such surface, so readers must check
    // its length.
    for (const QString& name : std::as_const(wanted)) {
        if (fieldKinds.value(name, -1) == DigitisedField)
            result.insert(name, materializeDigitisedChannelValues(dataset, digitising, name));
    }
    // Holds one element more than there are lines: the points of line l run from element l up to,
    // but not including, element l + 1.
    if (lineStarts)
        *lineStarts = std::move(lineStart);
    return result;
}

namespace {

struct DigitisedSuffix {
    const char* suffix;
    double (*value)(const core::digitising::Node&);
};

// No ending here is the tail of another, so the first match in the search is the only possible
// one. A new entry must keep to that and be added to digitisedSurfaceFieldNames.
const DigitisedSuffix kDigitisedSuffixes[] = {
    {"_RL", [](const core::digitising::Node& n) { return n.rl; }},
    {"_LogRes", [](const core::digitising::Node& n) { return n.resistivity; }},
    {"_Depth", [](const core::digitising::Node& n) { return n.depth; }},
    {"_Conductance", [](const core::digitising::Node& n) { return n.conductance; }},
};

// A surface may be stored under a different spelling of the same path, so the trimmed, cleaned,
// native and forward-slash forms are tried in turn and the first hit is returned. Equal spellings
// are looked up once.
std::optional<core::digitising::DigitisedLine> findDigitisedSurfaceForLine(
    const core::digitising::DigitisingService* digitising, const QString& linePath, int surfaceIndex)
{
    if (!digitising)
        return std::nullopt;
    const QString trimmed = linePath.trimmed();
    QStringList candidates;
    for (const QString& c : {trimmed, QDir::cleanPath(trimmed), QDir::toNativeSeparators(trimmed),
                             QDir::fromNativeSeparators(trimmed)}) {
        if (!c.isEmpty() && !candidates.contains(c))
            candidates.append(c);
    }
    for (const QString& c : std::as_const(candidates)) {
        if (auto found = digitising->surface(c, surfaceIndex))
            return found;
    }
    return std::nullopt;
}

// Stops at the third finite value: most fields have them within their first stations.
bool hasThreeFiniteValues(const QList<double>& values)
{
    int found = 0;
    for (double v : values) {
        if (std::isfinite(v) && ++found == 3)
            return true;
    }
    return false;
}

// One field of a sample set being collected: its list when its values are kept, and how many
// points have a finite value (points arrive in order, so a point stored twice counts once).
struct FieldSlot {
    // Null when the caller does not want the values kept; the points are still counted, so the
    // field can be offered by name.
    QList<double>* list = nullptr;
    qsizetype finitePoints = 0;
    // Starts at -1, which no point has, so point 0 is counted too.
    qsizetype lastPoint = -1;

    void store(qsizetype point, double value)
    {
        if (list)
            list->data()[point] = value;
        if (point != lastPoint) {
            lastPoint = point;
            ++finitePoints;
        }
    }
};

// Per series position: the target lists of the previous station with the same layout, so a
// survey's stations (which repeat one layout) cost no name building or hash lookups.
struct SeriesSlot {
    QString name;
    // Part of the layout here because the kind is handed over when the entry is registered.
    qint32 kind = 0;
    qsizetype entries = -1;
    QVariantMap metadata;
    std::optional<double> null;
    QList<FieldSlot*> targets;  // per entry; null for core keys and empty names
};

}  // namespace

// Takes the value of a node lying at x, else interpolates between the neighbours around x. Nodes
// at 100 and 200 with values 10 and 30 give 20 at x = 150. There is no extrapolation: x outside
// the nodes gives no value.
std::optional<double> interpolateNodeValue(const QList<core::digitising::Node>& nodes, double x,
                                           double (*value)(const core::digitising::Node&))
{
    if (!std::isfinite(x))
        return std::nullopt;
    for (const core::digitising::Node& node : nodes) {
        const double s = node.station;
        // A relative comparison to one part in 1e12. Adding 1 to both sides makes it work near
        // zero: x = 0 and s = 1e-13 count as equal, which a plain relative test would deny.
        if (std::isfinite(s) && std::abs((x + 1) - (s + 1)) * 1e12 <= std::min(std::abs(x + 1), std::abs(s + 1))) {
            const double v = value(node);
            // A node at x without a finite value ends the search, so a gap at that station is not
            // bridged from its neighbours.
            return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
        }
    }
    for (qsizetype i = 1; i < nodes.size(); ++i) {
        const double sa = nodes[i - 1].station, sb = nodes[i].station;
        const double va = value(nodes[i - 1]), vb = value(nodes[i]);
        if (!std::isfinite(sa) || !std::isfinite(sb) || !std::isfinite(va) || !std::isfinite(vb))
            continue;
        // Neighbours less than 1e-12 apart are skipped, since the division by their distance would
        // blow up. Minimum and maximum let the pair run in either direction.
        if (x >= std::min(sa, sb) && x <= std::max(sa, sb) && std::abs(sb - sa) > 1e-12)
            return va + (x - sa) / (sb - sa) * (vb - va);
    }
    return std::nullopt;
}

// Splits the name into surface and ending, finds the surface's index, then interpolates its nodes
// line by line at the station values. The result is empty when there is no service or the name
// fits no surface; otherwise it has one element per point, NaN where the line has no surface or
// the station lies outside the nodes.
QList<double> materializeDigitisedChannelValues(const core::ProjectDataset& dataset,
                                                const core::digitising::DigitisingService* digitising,
                                                const QString& fieldName)
{
    if (!digitising)
        return {};
    const DigitisedSuffix* match = nullptr;
    for (const DigitisedSuffix& s : kDigitisedSuffixes) {
        if (fieldName.endsWith(QLatin1String(s.suffix))) {
            match = &s;
            break;
        }
    }
    if (!match)
        return {};
    // "Surface_2_Depth" leaves "Surface_2", which must equal a display name exactly.
    const QString surfaceName = fieldName.left(fieldName.size() - qsizetype(std::strlen(match->suffix)));
    if (surfaceName.trimmed().isEmpty())
        return {};
    const QList<core::digitising::SurfaceDescriptor> surfaces = digitising->surfaceDescriptors();
    int surfaceIndex = -1;
    for (int i = 0; i < surfaces.size(); ++i) {
        if (surfaceDisplayName(surfaces[i], i) == surfaceName) {
            surfaceIndex = surfaces[i].csvIndex > 0 ? surfaces[i].csvIndex : i + 1;
            break;
        }
    }
    if (surfaceIndex < 0)
        return {};

    // Counted with hasPosition, as in collectPlanFieldValues, so the list can stand in for the one
    // made there.
    qsizetype pointCount = 0;
    for (const core::Line& line : dataset.lines)
        pointCount += std::count_if(line.stations.cbegin(), line.stations.cend(), hasPosition);
    QList<double> result(pointCount, std::numeric_limits<double>::quiet_NaN());
    qsizetype point = 0;
    for (int li = 0; li < dataset.lines.size(); ++li) {
        QString path = dataset.linePathAt(li).trimmed();
        QList<QPair<qsizetype, double>> pairs;
        for (const core::Station& station : dataset.lines[li].stations) {
            if (!hasPosition(station))
                continue;
            // A line without a path of its own borrows the first source path found among its
            // positioned stations.
            if (path.isEmpty())
                path = station.sourcePath.trimmed();
            // The points are numbered before the line can be skipped below. Skipping first would
            // shift the values of the lines after it.
            pairs.append({point++, std::isfinite(station.station) ? station.station : station.fid});
        }
        if (path.isEmpty() || pairs.isEmpty())
            continue;
        const auto surface = findDigitisedSurfaceForLine(digitising, path, surfaceIndex);
        if (!surface)
            continue;
        QList<core::digitising::Node> nodes;
        // Nodes with a NaN station must go before the sort, because NaN breaks the ordering that
        // std::sort relies on.
        for (const core::digitising::Node& n : surface->nodes) {
            if (std::isfinite(n.station))
                nodes.append(n);
        }
        std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.station < b.station; });
        for (const auto& [index, x] : std::as_const(pairs)) {
            if (const auto v = interpolateNodeValue(nodes, x, match->value))
                result[index] = *v;
        }
    }
    return result;
}

// Removes the digitised fields for which no line has a node with both a finite station and a
// finite value. It looks at nodes only and does not interpolate. Without a service there are no
// surfaces, and so all digitised fields go. Channel and core fields are not touched.
void dropDigitisedFieldsWithoutValues(PlanMapSampleSet& set, const core::ProjectDataset& dataset,
                                      const core::digitising::DigitisingService* digitising)
{
    const QList<core::digitising::SurfaceDescriptor> surfaces =
        digitising ? digitising->surfaceDescriptors() : QList<core::digitising::SurfaceDescriptor>();
    QSet<QString> filled;
    for (int i = 0; i < surfaces.size(); ++i) {
        const QString surfaceName = surfaceDisplayName(surfaces[i], i);
        const int surfaceIndex = surfaces[i].csvIndex > 0 ? surfaces[i].csvIndex : i + 1;
        QList<const DigitisedSuffix*> missing;
        for (const DigitisedSuffix& suffix : kDigitisedSuffixes)
            missing.append(&suffix);
        // Stops looking through lines as soon as all the endings of this surface have been found.
        for (int li = 0; li < dataset.lines.size() && !missing.isEmpty(); ++li) {
            QString path = dataset.linePathAt(li).trimmed();
            if (path.isEmpty() && !dataset.lines[li].stations.isEmpty())
                path = dataset.lines[li].stations.constFirst().sourcePath.trimmed();
            const auto surface = path.isEmpty() ? std::nullopt
                                                : findDigitisedSurfaceForLine(digitising, path, surfaceIndex);
            if (!surface)
                continue;
            for (const core::digitising::Node& node : surface->nodes) {
                // The predicate also records what it removes: an ending leaves `missing` at the
                // same moment its full name enters `filled`.
                missing.removeIf([&](const DigitisedSuffix* suffix) {
                    if (!std::isfinite(node.station) || !std::isfinite(suffix->value(node)))
                        return false;
                    filled.insert(surfaceName + QLatin1String(suffix->suffix));
                    return true;
                });
            }
        }
    }
    // Names first, kinds second: this test looks the kind up in fieldKinds, so erasing there first
    // would make the names look undigitised and keep them.
    set.fieldNames.removeIf([&](const QString& name) {
        return set.fieldKinds.value(name, -1) == DigitisedField && !filled.contains(name);
    });
    for (auto it = set.fieldKinds.begin(); it != set.fieldKinds.end();) {
        if (it.value() == DigitisedField && !filled.contains(it.key()))
            it = set.fieldKinds.erase(it);
        else
            ++it;
    }
}

namespace {

// Points, line indices, bounds and the four core fields of every positioned station, and the
// field lists of the set; each list is made full length when its field is first seen, NaN
// marking the points before. A deque keeps the lists in place while fields are added, so
// pointers to them stay valid.
class SampleCollector {
public:
    // With `kept`, only those fields keep their values; every field is still named and offered.
    explicit SampleCollector(const core::ProjectDataset& dataset, const QSet<QString>* kept = nullptr)
        : m_rlDem(demFromRl(dataset)), m_kept(kept)
    {
        // The total is needed up front, because a field first met at a late station still gets a
        // list of full length.
        for (const core::Line& line : dataset.lines)
            m_pointCount += std::count_if(line.stations.cbegin(), line.stations.cend(), hasPosition);
        m_set.points.reserve(m_pointCount);
        m_set.lineIndices.reserve(m_pointCount);
    }

    qsizetype pointCount() const { return m_pointCount; }

    // Returns the same slot for a name each time, and the pointer stays good for the collector's
    // life. The kind is overwritten on each call, so the last one wins.
    FieldSlot* registerField(const QString& name, int kind)
    {
        FieldSlot*& slot = m_lists[name];
        if (!slot) {
            slot = &m_slots.emplace_back();
            if (!m_kept || m_kept->contains(name))
                slot->list = &m_storage.emplace_back(m_pointCount, core::kNaN);
        }
        m_set.fieldKinds.insert(name, kind);
        return slot;
    }

    // Takes `values` (one per point, NaN where there is none) as the field's list when the
    // field is new; the caller has checked that one value is finite.
    QList<double>* adoptField(const QString& name, int kind, QList<double>&& values)
    {
        // `values` is moved from only when the name is new. Otherwise it stays intact with the
        // caller and the older list is returned, which the caller can tell by comparing data
        // pointers.
        FieldSlot*& slot = m_lists[name];
        if (!slot)
            slot = &m_slots.emplace_back(FieldSlot{&m_storage.emplace_back(std::move(values))});
        m_set.fieldKinds.insert(name, kind);
        return slot->list;
    }

    // The station's point and core values; its point index, or -1 when it has no position.
    qsizetype addStation(const core::Station& station, int lineIndex)
    {
        if (!hasPosition(station))
            return -1;
        // The index is the number of points so far, so stations must be added in the order the
        // value lists are meant to have.
        const qsizetype idx = m_set.points.size();
        m_set.points.append(QPointF(station.easting, station.northing));
        m_set.lineIndices.append(lineIndex);
        for (int row = 0; row < 4; ++row) {
            const double v = coreFieldValue(station, row, m_rlDem);
            if (!std::isfinite(v))
                continue;
            // Registered at the first finite value, so a core field that no station has is not
            // offered. The array spares a name lookup per station.
            if (!m_coreLists[row])
                m_coreLists[row] = registerField(corePlanFieldKeys()[row], CoreOrTemField);
            m_coreLists[row]->store(idx, v);
        }
        m_minX = std::min(m_minX, station.easting);
        m_maxX = std::max(m_maxX, station.easting);
        m_minY = std::min(m_minY, station.northing);
        m_maxY = std::max(m_maxY, station.northing);
        return idx;
    }

    // Bounds, values and the offered names: fields with fewer than 3 finite values are left out,
    // digitised fields never.
    PlanMapSampleSet finish(const std::function<void()>& beforeNames)
    {
        // A survey with no points, or with all of them on one north-south or east-west line, has
        // no area and keeps the default bounds.
        if (std::isfinite(m_minX) && std::isfinite(m_maxX) && std::isfinite(m_minY) && std::isfinite(m_maxY)
            && m_maxX > m_minX && m_maxY > m_minY)
            m_set.bounds = QRectF(QPointF(m_minX, m_minY), QPointF(m_maxX, m_maxY)).normalized();
        // After the move slot.list still points to the emptied list. From here on it only tells
        // that the values were kept; the numbers are read from m_set.values.
        for (auto it = m_lists.cbegin(); it != m_lists.cend(); ++it) {
            if (it.value()->list)
                m_set.values.insert(it.key(), std::move(*it.value()->list));
        }
        if (beforeNames)
            beforeNames();
        for (auto it = m_lists.cbegin(); it != m_lists.cend(); ++it) {
            const FieldSlot& slot = *it.value();
            // A kept list is counted itself: columns are adopted whole, without storing.
            const bool enough = slot.list ? hasThreeFiniteValues(m_set.values[it.key()]) : slot.finitePoints >= 3;
            // Digitised fields pass whatever they hold, because their lists are still NaN here and
            // are filled elsewhere.
            if (m_set.fieldKinds.value(it.key()) != DigitisedField && !enough)
                continue;
            m_set.fieldNames.append(it.key());
        }
        sortLocaleAware(m_set.fieldNames);
        // Kinds are cut down to the offered names so that both agree. The values of a field left
        // out stay in m_set.values.
        const QSet<QString> offered(m_set.fieldNames.cbegin(), m_set.fieldNames.cend());
        for (auto it = m_set.fieldKinds.begin(); it != m_set.fieldKinds.end();) {
            if (!offered.contains(it.key()))
                it = m_set.fieldKinds.erase(it);
            else
                ++it;
        }
        // The set is moved out, so the collector is spent and finish can be called only once.
        return std::move(m_set);
    }

private:
    PlanMapSampleSet m_set;
    bool m_rlDem = false;
    qsizetype m_pointCount = 0;
    // Not owned: the set must outlive the collector. Null means that all values are kept.
    const QSet<QString>* m_kept = nullptr;
    std::deque<QList<double>> m_storage;
    std::deque<FieldSlot> m_slots;
    QHash<QString, FieldSlot*> m_lists;
    FieldSlot* m_coreLists[4] = {nullptr, nullptr, nullptr, nullptr};
    // Inverted infinities let the first point set all four limits, and finish recognises an
    // untouched collector by them.
    double m_minX = INFINITY, m_maxX = -INFINITY, m_minY = INFINITY, m_maxY = -INFINITY;
};

}  // namespace

// The dataset serves both as the source of positions and as the sequence of lines, so the two
// agree by construction.
PlanMapSampleSet collectPlanMapSamplesWithProgress(
    const core::ProjectDataset& dataset, const core::digitising::DigitisingService* digitising,
    const std::function<void(int done, int total, const QString& message)>& progress)
{
    return collectPlanMapSamplesWithProgress(dataset, core::archive::DatasetLineSequence(dataset), digitising,
                                             progress);
}

namespace {

PlanMapSampleSet collectSamplesWithSurfaces(const core::ProjectDataset& positions,
                                            const core::archive::LineSequence& lines,
                                            const QList<core::digitising::SurfaceDescriptor>& surfaces,
                                            const std::function<void(int done, int total, const QString& message)>& progress,
                                            QString* error, const QStringList* keptFields = nullptr);

}  // namespace

// Passes no error pointer: a failed read shows only as an empty set.
PlanMapSampleSet collectPlanMapSamplesWithProgress(
    const core::ProjectDataset& dataset, const QList<core::digitising::SurfaceDescriptor>& surfaces,
    const std::function<void(int done, int total, const QString& message)>& progress)
{
    return collectSamplesWithSurfaces(dataset, core::archive::DatasetLineSequence(dataset), surfaces, progress, nullptr);
}

PlanMapSampleSet collectPlanMapSamplesWithProgress(
    const core::ProjectDataset& positions, const core::archive::LineSequence& lines,
    const core::digitising::DigitisingService* digitising,
    const std::function<void(int done, int total, const QString& message)>& progress, QString* error,
    const QStringList* keptFields)
{
    return collectSamplesWithSurfaces(
        positions, lines, digitising ? digitising->surfaceDescriptors() : QList<core::digitising::SurfaceDescriptor>(),
        progress, error, keptFields);
}

namespace {

PlanMapSampleSet collectSamplesWithSurfaces(const core::ProjectDataset& positions,
                                            const core::archive::LineSequence& lines,
                                            const QList<core::digitising::SurfaceDescriptor>& surfaces,
                                            const std::function<void(int done, int total, const QString& message)>& progress,
                                            QString* error, const QStringList* keptFields)
{
    const int total = std::max(0, int(positions.lines.size()));
    auto report = [&](int done, const QString& message) {
        if (progress)
            progress(done, total, message);
    };
    report(0, QCoreApplication::translate("PlanMapSamples", "Collecting plan map points and values..."));
    std::optional<QSet<QString>> kept;
    // A null `keptFields` keeps all values, while an empty list keeps none and still yields names,
    // points and bounds.
    if (keptFields)
        kept.emplace(keptFields->cbegin(), keptFields->cend());
    // `positions` supplies the point count and the elevation rule before any full line is read. It
    // must therefore hold the same stations as `lines`: the lists get their length from one and
    // their indices from the other.
    SampleCollector collector(positions, kept ? &*kept : nullptr);
    const QStringList& coreKeys = corePlanFieldKeys();
    std::vector<SeriesSlot> seriesSlots;

    QString readError;
    // Depends on lines arriving one after another in order, since point indices are given out as
    // stations are added and seriesSlots is carried over from line to line.
    const bool read = lines.visit({}, [&](int li, std::shared_ptr<const core::Line> line) {
        if (li >= total)
            return false;
        for (const core::Station& station : line->stations) {
            const qsizetype idx = collector.addStation(station, li);
            if (idx < 0)
                continue;
            const qsizetype seriesCount = station.series.size();
            if (qsizetype(seriesSlots.size()) < seriesCount)
                seriesSlots.resize(size_t(seriesCount));
            for (qsizetype position = 0; position < seriesCount; ++position) {
                const core::StationSeries& series = station.series[position];
                const qsizetype entries = series.samples.size();
                if (entries == 0)
                    continue;
                SeriesSlot& slot = seriesSlots[size_t(position)];
                // The position itself need not be compared, because the slot is already chosen by
                // it.
                const bool sameLayout = slot.entries == entries && slot.kind == series.kind && slot.name == series.name
                                        && core::equalAdopting(slot.metadata, series.metadata);
                if (!sameLayout) {
                    slot.name = series.name;
                    slot.kind = series.kind;
                    slot.entries = entries;
                    slot.metadata = series.metadata;
                    slot.null = exporting::auxChannelNullValue(series);
                    // Targets start empty after a layout change and are looked up again as values
                    // turn up, so an entry that has only nulls is not registered.
                    slot.targets = QList<FieldSlot*>(entries, nullptr);
                }
                const core::SampleList& samples = series.samples;
                for (qsizetype e = 0; e < entries; ++e) {
                    const double v = samples.valueAt(e);
                    if (!std::isfinite(v) || (slot.null && nearlyEqualDoubles(v, *slot.null)))
                        continue;
                    FieldSlot* target = slot.targets[e];
                    if (!target) {
                        // Registered on the first stored value, so the kind of the last channel
                        // that gave a value wins.
                        const QString base = channelDisplayName(series, int(position));
                        const QString name = entries == 1 ? base : seriesChannelName(base, int(e) + 1);
                        // A core key stays reserved for the station's own value, so a channel of
                        // that name is passed over.
                        if (name.trimmed().isEmpty() || coreKeys.contains(name))
                            continue;
                        target = collector.registerField(name, series.kind != 0 ? DerivedField : CoreOrTemField);
                        slot.targets[e] = target;
                    }
                    target->store(idx, v);
                }
            }
        }
        // Repeated after each line. Registering again creates nothing new but sets the kind, so a
        // channel with the same name ends up as a digitised field.
        for (int i = 0; i < surfaces.size(); ++i)
            for (const QString& name : digitisedSurfaceFieldNames(surfaceDisplayName(surfaces[i], i)))
                collector.registerField(name, DigitisedField);
        report(li + 1, QCoreApplication::translate("PlanMapSamples", "Scanning line %1 of %2...").arg(li + 1).arg(total));
        return true;
    }, &readError);
    if (!read) {
        // The general text serves when the visit stopped without giving a reason of its own.
        if (error)
            *error = readError.isEmpty() ? QStringLiteral("the lines changed while they were read") : readError;
        return {};
    }
    return collector.finish(
        [&] { report(total, QCoreApplication::translate("PlanMapSamples", "Finalising field list...")); });
}

}  // namespace

// Makes the light `positions` dataset for the collector above: the stations stay, their series and
// layers go. Only `lines` is filled, so line paths are absent.
core::ProjectDataset planPositionsDataset(const core::archive::LineSequence& lines, QString* error)
{
    core::ProjectDataset positions;
    positions.lines.reserve(lines.lineCount());
    QString readError;
    const bool read = lines.visit({}, [&](int, std::shared_ptr<const core::Line> line) {
        core::Line thin = *line;
        // Lets go of the full line before its copy is stripped, so that its samples need not stay
        // in memory longer than the sequence itself holds them.
        line.reset();
        // Assigned empty, not cleared: clear() keeps each station's list storage.
        for (core::Station& station : thin.stations) {
            station.series = {};
            station.layers = {};
        }
        positions.lines.append(std::move(thin));
        return true;
    }, &readError);
    if (!read) {
        if (error)
            *error = readError;
        // Lines read before the failure are dropped, so that a part of the survey is not taken for
        // the whole.
        positions.lines.clear();
    }
    return positions;
}

// Each column holds one value per station, including stations without a position, in line and
// station order. When all stations are placed a column can be taken over whole; otherwise its
// values are moved to their points.
PlanMapSampleSet collectPlanMapSamplesFromColumns(const core::ProjectDataset& dataset,
                                                  QList<PlanChannelColumn> columns)
{
    SampleCollector collector(dataset);
    std::vector<qsizetype> pointOfStation;
    qsizetype stationCount = 0;
    for (int li = 0; li < int(dataset.lines.size()); ++li) {
        for (const core::Station& station : dataset.lines[li].stations) {
            // With a second station that has no position, three stations map to {0, -1, 1}, and
            // the column {5, 6, 7} ends up as {5, 7}.
            pointOfStation.push_back(collector.addStation(station, li));
            ++stationCount;
        }
    }
    // Every station placed: a column is already one value per point and becomes its field's list.
    const bool samePoints = stationCount == collector.pointCount();
    const QStringList& coreKeys = corePlanFieldKeys();
    for (qsizetype k = 0; k < columns.size(); ++k) {
        PlanChannelColumn& column = columns[k];
        // A short column is padded with NaN, so the loops below can run over all stations without
        // a length check.
        if (column.values.size() < stationCount)
            column.values.resize(stationCount, core::kNaN);
        // An otherwise empty series is used to get the same naming as real channels, including
        // "Channel 3" for an unnamed third column.
        core::StationSeries series;
        series.name = column.name;
        const QString name = channelDisplayName(series, int(k));
        if (name.trimmed().isEmpty() || coreKeys.contains(name))
            continue;
        double* values = column.values.data();
        bool anyFinite = false;
        // Infinities become NaN as well, because an adopted list is used as it stands and NaN is
        // the only mark for "no value".
        for (qsizetype i = 0; i < stationCount; ++i) {
            if (std::isfinite(values[i]))
                anyFinite = true;
            else
                values[i] = core::kNaN;
        }
        if (!anyFinite)
            continue;
        if (samePoints) {
            QList<double>* list = collector.adoptField(name, CoreOrTemField, std::move(column.values));
            // A moved list keeps its buffer, so equal pointers mean the column was adopted and is
            // done. Different pointers mean the name already existed; the column was not moved,
            // `values` is still valid, and the merge below uses it.
            if (list->constData() == values)
                continue;
        }
        // A repeated name: the later column's values win where it has them, as on a station.
        double* target = collector.registerField(name, CoreOrTemField)->list->data();
        for (qsizetype i = 0; i < stationCount; ++i) {
            if (pointOfStation[size_t(i)] >= 0 && std::isfinite(values[i]))
                target[pointOfStation[size_t(i)]] = values[i];
        }
    }
    return collector.finish({});
}

}  // namespace plangrid
}  // namespace processing
