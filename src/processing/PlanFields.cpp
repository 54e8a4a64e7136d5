#include "processing/PlanFields.h"

#include "core/ProjectDataset.h"
#include "core/digitising/DigitisingService.h"
#include "export/StationSeriesLookups.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace processing {
namespace {

const QString kChannelKey = QStringLiteral("channel");
const QString kComponentKey = QStringLiteral("component");

double coreFieldValue(const core::Station& station, int row)
{
    switch (row) {
    case 0: return station.easting;
    case 1: return station.northing;
    case 2: return station.station;
    default: return station.demElevation.value_or(std::numeric_limits<double>::quiet_NaN());
    }
}

bool nearlyEqualDoubles(double value, double null)
{
    return std::abs(value - null) <= std::max({1.0, std::abs(value), std::abs(null)}) * 1e-6;
}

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

QString seriesChannelName(const QString& base, int oneBasedEntry)
{
    return QStringLiteral("%1_CH%2").arg(base).arg(oneBasedEntry, 2, 10, QLatin1Char('0'));
}

QString surfaceDisplayName(const core::digitising::SurfaceDescriptor& surface, int position)
{
    const QString name = surface.name.trimmed();
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Surface_%1").arg(surface.index > 0 ? surface.index : position + 1);
}

QStringList digitisedSurfaceFieldNames(const QString& surfaceName)
{
    return {surfaceName + QStringLiteral("_RL"), surfaceName + QStringLiteral("_LogRes"),
            surfaceName + QStringLiteral("_Depth"), surfaceName + QStringLiteral("_Conductance")};
}

namespace plangrid {

const QStringList& corePlanFieldKeys()
{
    static const QStringList keys{QStringLiteral("core:easting"), QStringLiteral("core:northing"),
                                  QStringLiteral("core:station"), QStringLiteral("core:dem")};
    return keys;
}

PlanMapSampleSet collectPlanMapSamples(const core::ProjectDataset& dataset,
                                       const core::digitising::DigitisingService* digitising)
{
    PlanMapSampleSet set;
    const QStringList& coreKeys = corePlanFieldKeys();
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
            const bool any = std::any_of(line.stations.cbegin(), line.stations.cend(),
                                         [row](const core::Station& s) { return std::isfinite(coreFieldValue(s, row)); });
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

    if (digitising) {
        const QList<core::digitising::SurfaceDescriptor> surfaces = digitising->surfaceDescriptors();
        for (int i = 0; i < surfaces.size(); ++i)
            for (const QString& name : digitisedSurfaceFieldNames(surfaceDisplayName(surfaces[i], i)))
                collect(name, DigitisedField);
    }
    sortLocaleAware(set.fieldNames);
    return set;
}

QHash<QString, QList<double>> collectPlanFieldValues(const core::ProjectDataset& dataset,
                                                     const core::digitising::DigitisingService* digitising,
                                                     const QStringList& fieldNames,
                                                     const QHash<QString, int>& fieldKinds)
{
    (void)digitising;  // digitised fields are materialised by the plan-grid export
    QHash<QString, QList<double>> result;
    QSet<QString> wanted;
    for (const QString& name : fieldNames) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            wanted.insert(trimmed);
    }
    if (wanted.isEmpty())
        return result;

    qsizetype pointCount = 0;
    for (const core::Line& line : dataset.lines)
        pointCount += std::count_if(line.stations.cbegin(), line.stations.cend(), hasPosition);

    using core::kNaN;
    const QStringList& coreKeys = corePlanFieldKeys();
    // Direct pointers into the result lists keep the station walk free of hash lookups for core
    // fields; channel names still need one lookup each.
    QList<double>* coreTargets[4] = {nullptr, nullptr, nullptr, nullptr};
    for (const QString& name : std::as_const(wanted))
        result.insert(name, QList<double>(pointCount, kNaN));
    for (int row = 0; row < coreKeys.size(); ++row) {
        const auto it = result.find(coreKeys[row]);
        if (it != result.end())
            coreTargets[row] = &it.value();
    }
    const bool wantsChannels = std::any_of(wanted.cbegin(), wanted.cend(),
                                           [&](const QString& n) { return !coreKeys.contains(n); });

    qsizetype index = 0;
    for (const core::Line& line : dataset.lines) {
        for (const core::Station& station : line.stations) {
            if (!hasPosition(station))
                continue;
            for (int row = 0; row < 4; ++row) {
                if (!coreTargets[row])
                    continue;
                const double v = coreFieldValue(station, row);
                if (std::isfinite(v))
                    (*coreTargets[row])[index] = v;
            }
            if (wantsChannels) {
                int position = 0;
                for (const core::StationSeries& series : station.series) {
                    if (series.samples.isEmpty())
                        continue;
                    const QString base = channelDisplayName(series, position++);
                    const std::optional<double> null = exporting::auxChannelNullValue(series);
                    const int entries = int(series.samples.size());
                    for (int e = 0; e < entries; ++e) {
                        const double v = series.samples[e].y();
                        if (!std::isfinite(v) || (null && nearlyEqualDoubles(v, *null)))
                            continue;
                        const QString name = entries == 1 ? base : seriesChannelName(base, e + 1);
                        if (coreKeys.contains(name))
                            continue;
                        const auto it = result.find(name);
                        if (it != result.end())
                            it.value()[index] = v;
                    }
                }
            }
            ++index;
        }
    }
    (void)fieldKinds;  // kind 2 lists stay NaN until the digitised values are materialised
    return result;
}

}  // namespace plangrid
}  // namespace processing
