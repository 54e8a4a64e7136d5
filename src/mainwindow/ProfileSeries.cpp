/*
 * Turns the stations of a line into plottable TEM channel series, or an elevation profile when
 * there are none, and turns one station into a readout of layers, decays and DOI channels.
 * ProfileSeriesBuilder::prepare lets ensureTemAttachment load the line's TEM file through the
 * host, then takes a new dataset snapshot and packs it with the line's index into a request.
 * buildRequestedProfileSeries works from that request alone, without the host. The builder's
 * m_checked map records the paths that are settled, and a settled path is not tried again until
 * forgetAttachments clears the map.
 */
#include "mainwindow/ProfileSeries.h"

#include "core/CdiValues.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "export/StationSeriesLookups.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include "core/Nan.h"

namespace mainwindow {
namespace {

using core::kNaN;
using core::kInf;

// The x of every profile point: the station number, or the fid when that is not finite. Both may
// be non-finite, so the result needs a check before it is plotted or sorted.
double stationPosition(const core::Station& s) { return std::isfinite(s.station) ? s.station : s.fid; }

QString metaText(const core::StationSeries& series, const char* key)
{
    return series.metadata.value(QLatin1String(key)).toString().trimmed();
}

// The TEM-specific unit text wins over the general one; the result is empty when the series
// carries neither.
QString unitsOf(const core::StationSeries& series)
{
    const QString units = metaText(series, "tem_magnitude_units");
    return units.isEmpty() ? metaText(series, "units") : units;
}

// Expects finite x values, since NaN would break the ordering that the sort relies on; the callers
// drop such stations beforehand. Points already in order are left untouched.
void sortByStation(QList<QPointF>& points)
{
    const auto byStation = [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); };
    if (std::is_sorted(points.cbegin(), points.cend(), byStation))
        return;
    // Stable, so points sharing one position keep the order in which their records were read.
    std::stable_sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
}

}  // namespace

// For example component "HZ", decay index 0, gate index 4 and 0.5 ms give "HZ #1 CH05 (0.500 ms)".
// A blank component is shown as "TEM".
QString profileSeriesLabel(const QString& component, int decayIndex, int gateIndex, double timeMs)
{
    QString label = component.trimmed();
    if (label.isEmpty())
        label = QStringLiteral("TEM");
    if (decayIndex >= 0)
        label += QStringLiteral(" #%1").arg(decayIndex + 1);
    label += QStringLiteral(" CH%1").arg(gateIndex + 1, 2, 10, QLatin1Char('0'));
    // The C locale keeps a decimal point in the label whatever the user's locale is.
    if (std::isfinite(timeMs))
        label += QStringLiteral(" (%1 ms)").arg(QLocale::c().toString(timeMs, 'f', timeMs < 1.0 ? 3 : 2));
    return label;
}

// For magnitudes 3, 20, 150 and 4000 the index is 4 / 4 = 1, which picks 20, and the scale becomes
// 10. Taking a low quartile instead of the minimum keeps a few near-zero values from setting the
// scale.
double profileSeriesScale(const QList<QPointF>& points)
{
    QList<double> magnitudes;
    magnitudes.reserve(points.size());
    for (const QPointF& p : points) {
        // Zeros are dropped along with non-finite values because log10 has no finite result for
        // them.
        const double m = std::abs(p.y());
        if (std::isfinite(m) && m > 0.0)
            magnitudes.append(m);
    }
    if (magnitudes.isEmpty())
        return 1.0;
    std::sort(magnitudes.begin(), magnitudes.end());
    const qsizetype n = magnitudes.size();
    qsizetype index = std::min(n - 1, n / 4);
    if (index < 1)
        index = 0;
    const double scale = std::pow(10.0, std::floor(std::log10(magnitudes[index])));
    return std::clamp(scale, 1e-6, 1e6);
}

// Collects the TEM samples in one pass over the stations, one series per component, decay index
// and gate, in order of first appearance. Both counters are filled whichever kind of series is
// returned, so elevationPoints can be above zero while the result holds TEM series.
QList<ui::ProfileSeries> buildLineProfileSeries(const core::Line& line, const QString& displayName,
                                                int* elevationPoints, int* temPoints)
{
    ui::ProfileSeries elevation;
    elevation.name = displayName;
    elevation.colour = QColor(32, 96, 196);
    for (const core::Station& s : line.stations) {
        const double x = stationPosition(s);
        if (std::isfinite(x) && std::isfinite(s.rl))
            elevation.points.append({x, s.rl});
    }
    sortByStation(elevation.points);

    QList<ui::ProfileSeries> tem;
    // Series of one (component key, decay index) by gate: one hash lookup per record, not per sample.
    QHash<std::pair<QString, int>, QList<qsizetype>> byComponent;
    int temCount = 0;
    for (const core::Station& s : line.stations) {
        const double x = stationPosition(s);
        if (!std::isfinite(x))
            continue;
        for (const core::StationSeries& series : s.series) {
            if (series.kind != core::kTemSeriesKind || series.samples.isEmpty())
                continue;
            QString component = metaText(series, "component");
            if (component.isEmpty())
                component = QStringLiteral("TEM");
            // Grouping ignores case, so "Hz" and "HZ" share their series; the label keeps the
            // spelling met first.
            const QString key = component.toUpper();
            const QString units = unitsOf(series);
            bool decayOk = false;
            int decayIndex = series.metadata.value(QStringLiteral("decayIndex")).toInt(&decayOk);
            // A missing or non-numeric decay index becomes -1, which forms a group of its own and
            // leaves the "#" part out of the label.
            if (!series.metadata.contains(QStringLiteral("decayIndex")) || !decayOk)
                decayIndex = -1;
            const QList<double> times = exporting::variantToDoubleList(series.metadata.value(QStringLiteral("times_msec")));
            const bool gates = exporting::hasTemGateTimes(series);
            const QString signalType = metaText(series, "tem_signal_type");
            // The slots hold indexes into tem, not pointers, because appending to tem may move its
            // elements. The reference itself stays valid through the sample loop, as nothing is
            // inserted into the hash there.
            QList<qsizetype>& gateSeries = byComponent[{key, decayIndex}];
            // Records may differ in gate count. After one with 20 gates, one with 25 adds slots 20
            // to 24 as -1, meaning that no series exists yet.
            if (gateSeries.size() < series.samples.size())
                gateSeries.resize(series.samples.size(), -1);
            for (qsizetype j = 0; j < series.samples.size(); ++j) {
                const double value = series.samples[j].y();
                if (!std::isfinite(value))
                    continue;
                // A time list shorter than the samples gives NaN for the remaining gates, and
                // their labels then carry no time.
                const double time = j < times.size() ? times[j] : kNaN;
                // A series is created at the first finite value of its gate, so a gate without
                // finite values yields none.
                if (gateSeries[j] < 0) {
                    ui::ProfileSeries created;
                    created.name = profileSeriesLabel(component, decayIndex, int(j), time);
                    created.kind = 1;
                    created.component = key;
                    created.componentLabel = component;
                    created.gateIndex = int(j);
                    created.units = units;
                    created.points.reserve(line.stations.size());
                    tem.append(std::move(created));
                    gateSeries[j] = tem.size() - 1;
                }
                // Taken after the append above, which could have invalidated an earlier reference.
                ui::ProfileSeries& target = tem[gateSeries[j]];
                if (target.units.isEmpty() && !units.isEmpty())
                    target.units = units;
                // Time and flag follow the latest record, whereas units and signal type keep the
                // first non-empty text and the name keeps the time of the record that created it.
                target.gateTimeMs = time;
                target.hasGateTimes = gates;
                if (target.signalType.isEmpty())
                    target.signalType = signalType;
                target.points.append({x, value});
                ++temCount;
            }
        }
    }
    if (elevationPoints)
        *elevationPoints = int(elevation.points.size());
    if (temPoints)
        *temPoints = temCount;

    QList<ui::ProfileSeries> result;
    for (ui::ProfileSeries& series : tem) {
        sortByStation(series.points);
        if (series.points.isEmpty())
            continue;
        series.kind = 1;
        // The scale is computed before the series is moved into the result.
        series.linearLimitHint = profileSeriesScale(series.points);
        result.append(std::move(series));
    }
    // Elevation is a fallback only: it is not mixed with TEM series, so the first element's kind
    // tells a caller which sort it received.
    if (result.isEmpty() && !elevation.points.isEmpty())
        result.append(elevation);
    return result;
}

// Gives one decay per TEM record that has at least one finite sample, in stored order. Samples are
// not sorted by time.
QList<StationTemDecay> buildStationTemDecays(const core::Station& station)
{
    QList<StationTemDecay> decays;
    const QString lineText = station.lineId.trimmed().isEmpty() ? QStringLiteral("line") : station.lineId.trimmed();
    // Without a finite station number the text comes from the rounded fid plus one: fid 12 gives
    // "station_13".
    const QString stationText = std::isfinite(station.station)
                                    ? QString::number(station.station, 'g', 15)
                                    : QStringLiteral("station_%1").arg(qRound64(station.fid) + 1);
    int count = 0;
    for (const core::StationSeries& series : station.series) {
        if (series.kind != core::kTemSeriesKind || series.samples.isEmpty())
            continue;
        // Counts records before their values are checked, so a record dropped later for lack of
        // finite samples still uses up a number.
        ++count;
        StationTemDecay decay;
        QString name = metaText(series, "component");
        if (name.isEmpty())
            name = series.name.trimmed();
        if (name.isEmpty())
            name = QCoreApplication::translate("ProfileWindow", "Component %1").arg(count);
        decay.component = name;
        decay.label = name;
        decay.componentKey = name.toUpper();
        decay.units = unitsOf(series);
        decay.signalType = metaText(series, "tem_signal_type");
        const QString entry = series.name.trimmed().isEmpty() ? QStringLiteral("tem") : series.name.trimmed();
        // The running number keeps two records with the same name apart, as in "L100|250|HZ|1" and
        // "L100|250|HZ|2".
        decay.id = QStringLiteral("%1|%2|%3|%4").arg(lineText, stationText, entry).arg(count);
        const QList<double> times = exporting::variantToDoubleList(series.metadata.value(QStringLiteral("times_msec")));
        for (qsizetype i = 0; i < series.samples.size(); ++i) {
            const QPointF& p = series.samples[i];
            if (!std::isfinite(p.y()))
                continue;
            // The sample's own x is the time, then the entry in times_msec, then its position
            // counted from 1: a third sample with neither gets 3. The stored index i still names
            // the original gate after non-finite samples are skipped.
            double time = p.x();
            if (!std::isfinite(time))
                time = i < times.size() ? times[i] : double(i + 1);
            decay.samples.append({time, p.y(), int(i)});
        }
        if (!decay.samples.isEmpty())
            decays.append(std::move(decay));
    }
    return decays;
}

// Converts layer depths to levels below the reference: with RL 250, a layer from 0 to 10 becomes
// 250 and 240. Without a finite reference the depths are just negated, and a non-finite depth
// stays NaN.
QList<std::tuple<double, double, double>> stationCdiLayers(const core::Station& station, int dataType, double scalar,
                                                           int displayDataType, double* referenceRl)
{
    QList<std::tuple<double, double, double>> layers;
    double reference = station.rl;
    if (!std::isfinite(reference) && !station.layers.isEmpty())
        reference = station.layers.first().top;
    for (const core::CdiLayer& layer : station.layers) {
        auto toRl = [&](double depth) {
            if (!std::isfinite(depth))
                return kNaN;
            return std::isfinite(reference) ? reference - depth : -depth;
        };
        layers.append({toRl(layer.top), toRl(layer.bottom),
                       core::storedCdiDisplayValue(layer.value, dataType, displayDataType, scalar)});
    }
    if (referenceRl)
        *referenceRl = std::isfinite(reference) ? reference : station.rl;
    return layers;
}

// The outer loop runs over the names, so the result follows their order and not the station's. The
// pointers lead into station.series, which must outlive them unchanged.
QList<const core::StationSeries*> stationDoiChannels(const core::Station& station)
{
    static const char* const names[] = {"DOI_CDI", "DOI_CDI_range", "DOI_CDI_slope", "DOI_CDI_r2",
                                        "CDI",     "CDI_range",     "CDI_slope",     "CDI_r2"};
    QList<const core::StationSeries*> channels;
    for (const char* name : names)
        for (const core::StationSeries& series : station.series)
            if (series.kind != core::kTemSeriesKind && series.name == QLatin1String(name)
                && series.metadata.contains(QStringLiteral("doiMethod")))
                channels.append(&series);
    return channels;
}

// Returns null for a non-finite target or when no candidate has a finite position.
const core::Station* nearestStationRecord(const core::Line& line, double station)
{
    if (!std::isfinite(station))
        return nullptr;
    const bool anyLayers = std::any_of(line.stations.cbegin(), line.stations.cend(),
                                       [](const core::Station& s) { return !s.layers.isEmpty(); });
    const core::Station* best = nullptr;
    double bestDistance = kInf;
    for (const core::Station& s : line.stations) {
        if (anyLayers && s.layers.isEmpty())
            continue;
        const double distance = std::abs(stationPosition(s) - station);
        // A NaN distance fails this comparison, which skips stations without a position. Being
        // strict, it keeps the first of two equally near stations.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &s;
        }
    }
    return best;
}

// Each early return hands back the default profile with valid still false, so valid has to be
// tested before the other fields are used.
StationProfile buildStationProfile(const core::ProjectDataset& dataset, const QString& linePath, double station,
                                   const QString& lineName, int dataType, double scalar, int displayDataType)
{
    StationProfile profile;
    if (linePath.isEmpty() || !std::isfinite(station))
        return profile;
    const int index = int(dataset.linePaths().indexOf(linePath));
    // The path list and the line list are checked separately, so a path without a line entry is
    // refused here.
    if (index < 0 || index >= dataset.lines.size())
        return profile;
    const core::Line& line = dataset.lines.at(index);
    const core::Station* record = nearestStationRecord(line, station);
    if (!record)
        return profile;
    // The profile reports the position of the record found, not the one asked for: a request for
    // 103 answered by the station at 100 is labelled "100".
    double s = record->station;
    if (!std::isfinite(s))
        s = std::isfinite(record->fid) ? record->fid : station;
    profile.linePath = linePath;
    profile.lineKey = line.name;
    profile.lineName = lineName;
    profile.stationLabel = QString::number(s, 'g', 15);
    profile.station = s;
    profile.easting = record->easting;
    profile.northing = record->northing;
    profile.layers = stationCdiLayers(*record, dataType, scalar, displayDataType, &profile.referenceRl);
    profile.temDecays = buildStationTemDecays(*record);
    profile.doiChannels = stationDoiChannels(*record);
    profile.valid = true;
    return profile;
}

// True means the path is settled, not that series were attached: it also covers a line without a
// TEM file and a file that yielded nothing. The false returns leave m_checked alone, so a later
// call tries again.
bool ProfileSeriesBuilder::ensureTemAttachment(const QString& linePath)
{
    // Holding the snapshot keeps the dataset and the line reference below alive while
    // replaceDataset installs another.
    const std::shared_ptr<const core::ProjectDataset> dataset = m_host.datasetSnapshot();
    if (!dataset || linePath.isEmpty())
        return false;
    auto skip = [&](const char* reason) {
        perf::logEvent(QStringLiteral("profile.temAttachment.skip"),
                       QStringLiteral("line=%1 reason=%2").arg(linePath, QLatin1String(reason)));
    };
    // Keyed by path alone and tested before the line is looked up, so a marked path returns true
    // whatever the present dataset holds.
    if (m_checked.contains(linePath)) {
        skip("cacheHit");
        return true;
    }
    const int index = int(dataset->linePaths().indexOf(linePath));
    if (index < 0 || index >= dataset->lines.size()) {
        skip("lineMissing");
        return false;
    }
    const core::Line& line = dataset->lines[index];
    // A line not read yet has no stations to attach to: ask again once it is loaded.
    if (line.stations.isEmpty()) {
        skip("notLoaded");
        return false;
    }
    if (line.hasTemSeries()) {
        m_checked.insert(linePath, true);
        skip("alreadyAttached");
        return true;
    }
    const QString temPath = m_host.temPathForLine(index);
    if (temPath.isEmpty()) {
        m_checked.insert(linePath, true);
        skip("noTemPath");
        return true;
    }
    perf::logEvent(QStringLiteral("profile.temAttachment.begin"),
                   QStringLiteral("line=%1 tem=%2").arg(linePath, QDir::toNativeSeparators(temPath)));
    // The snapshot is const and may be shared, so the series go onto a copy of the line.
    core::Line attached = line;
    const int series = m_host.attachTemSeries(temPath, attached);
    // Marked before the dataset changes: the change handlers may ask for the line again.
    m_checked.insert(linePath, true);
    // With nothing attached the dataset stays as it is, which spares the change handlers a run.
    if (series > 0) {
        m_host.replaceDataset(*dataset, index, attached, linePath);
        perf::logEvent(QStringLiteral("profile.temAttachment.end"),
                       QStringLiteral("line=%1 status=attached series=%2").arg(linePath).arg(series));
    } else {
        perf::logEvent(QStringLiteral("profile.temAttachment.end"),
                       QStringLiteral("line=%1 status=noAttachments").arg(linePath));
    }
    return true;
}

// A fallback line is used both for an empty path and for one that the dataset does not list. On
// failure the request's dataset is null, which buildRequestedProfileSeries answers with an empty
// list.
ProfileSeriesRequest ProfileSeriesBuilder::prepare(const QString& linePath)
{
    ProfileSeriesRequest request;
    std::shared_ptr<const core::ProjectDataset> dataset = m_host.datasetSnapshot();
    if (!dataset)
        return request;
    auto indexOf = [&](const QString& path) { return path.isEmpty() ? -1 : int(dataset->linePaths().indexOf(path)); };
    int index = indexOf(linePath);
    if (index < 0)
        index = indexOf(m_host.activeLinePath());
    if (index < 0)
        index = indexOf(m_host.cdiSelectionLinePath());
    if (index < 0)
        return request;
    const QString path = dataset->linePathAt(index);
    if (!path.isEmpty()) {
        ensureTemAttachment(path);
        // The attachment may have installed a new dataset: nothing from before it is used.
        dataset = m_host.datasetSnapshot();
        if (!dataset)
            return request;
        // The new dataset may hold the line at another index, so the path is looked up again; the
        // earlier index stays if the path is not found.
        const int current = int(dataset->linePaths().indexOf(path));
        if (current >= 0)
            index = current;
    }
    // Checked against the current dataset, as the index may come from the one before it.
    if (index >= dataset->lines.size() || dataset->lines[index].stations.isEmpty()) {
        if (!path.isEmpty())
            perf::logEvent(QStringLiteral("profile.series.fail"), QStringLiteral("line=%1 reason=postAttachMissing").arg(path));
        return request;
    }
    // The name is resolved here because the request has no access to the host later; it must come
    // before the dataset is moved away.
    request.displayName = m_host.lineDisplayName(dataset->lines[index], index);
    request.dataset = std::move(dataset);
    request.index = index;
    request.path = path;
    return request;
}

QList<ui::ProfileSeries> buildRequestedProfileSeries(const ProfileSeriesRequest& request)
{
    if (!request.dataset || request.index < 0 || request.index >= request.dataset->lines.size())
        return {};
    const core::Line& line = request.dataset->lines[request.index];
    int elevationPoints = 0;
    int temPoints = 0;
    QList<ui::ProfileSeries> series = buildLineProfileSeries(line, request.displayName, &elevationPoints, &temPoints);
    // An elevation fallback also gives a non-empty list, so the kind decides whether the log
    // reports TEM counts.
    const bool temSeries = !series.isEmpty() && series.first().kind == 1;
    perf::logEvent(QStringLiteral("profile.series.built"),
                   QStringLiteral("line=%1 rlSamples=%2 temSeries=%3 temSamples=%4")
                       .arg(request.path)
                       .arg(temSeries || !series.isEmpty() ? elevationPoints : 0)
                       .arg(temSeries ? series.size() : 0)
                       .arg(temSeries ? temPoints : 0));
    return series;
}

// Does both steps on the calling thread and is therefore bound to the thread that prepare needs.
QList<ui::ProfileSeries> ProfileSeriesBuilder::buildProfileSeries(const QString& linePath)
{
    return buildRequestedProfileSeries(prepare(linePath));
}

}  // namespace mainwindow
