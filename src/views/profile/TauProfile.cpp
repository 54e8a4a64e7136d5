#include "views/profile/TauProfile.h"

#include "core/StationSeries.h"
#include "processing/DecayFit.h"
#include "ui/common/TauSettings.h"
#include "views/ProfileComponents.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"
#include "views/profile/DecayAnalysis.h"

#include <QCoreApplication>

#include <cmath>
#include <map>
#include <vector>
#include "core/Nan.h"

namespace ui {

namespace {

using core::kNaN;

}  // namespace

QColor decayAnalysisShadeColour()
{
    return QColor(220, 60, 60, 45);
}

ProfileLegendEntry decayAnalysisLegendEntry(const ProfileAnalysisSettings& settings)
{
    return {settings.analysisLabel, QPen(), QBrush(decayAnalysisShadeColour())};
}

QList<QPointF> computeTauProfile(const QMap<int, const ProfileSeries*>& gates, int first, int last,
                                 const ProfileAnalysisSettings& settings)
{
    if (gates.isEmpty() || first < 0 || last <= first)
        return {};
    const int highest = gates.lastKey();
    QList<double> times(highest + 1, kNaN);
    for (auto it = gates.cbegin(); it != gates.cend(); ++it)
        times[it.key()] = it.value()->gateTimeMs;

    std::map<double, std::vector<double>> stations;
    for (auto it = gates.cbegin(); it != gates.cend(); ++it) {
        for (const QPointF& p : it.value()->points) {
            if (!std::isfinite(p.x()))
                continue;
            std::vector<double>& values = stations[p.x()];
            if (values.empty())
                values.assign(std::size_t(highest) + 1, kNaN);
            if (std::isfinite(p.y()))
                values[std::size_t(it.key())] = p.y();
        }
    }

    const ProfileSeries* lowest = gates.first();
    core::StationSeries component;
    component.kind = core::kTemSeriesKind;
    component.metadata.insert(QStringLiteral("tem_signal_type"), lowest->signalType);
    component.metadata.insert(QStringLiteral("tem_magnitude_units"), lowest->units);
    QList<QPointF> out;
    out.reserve(qsizetype(stations.size()));
    for (const auto& [station, values] : stations) {
        component.samples.fill(QPointF(kNaN, kNaN), highest + 1);
        for (int g = 0; g <= highest; ++g) {
            if (std::isfinite(values[std::size_t(g)]))
                component.samples.replace(g, QPointF(times[g], values[std::size_t(g)]));
        }
        const processing::DecayFitResult fit =
            processing::estimateDecayTau(component, times, first + 1, last + 1, settings.tauFitOptions);
        out.append({station, fit.tau == processing::kNoTau ? kNaN : fit.tau});
    }
    return out;
}

QList<TauSeries> buildTauSeries(const QList<ProfileSeries>& series, const ProfileRowSettings& row,
                                const ProfileAnalysisSettings& settings)
{
    QStringList keys;
    for (const ProfileSeries& s : series) {
        if (s.kind != 1 || !s.hasGateTimes || !componentVisibleInRow(s.component, row))
            continue;
        const auto entry = std::find_if(settings.tauComponents.cbegin(), settings.tauComponents.cend(),
                                        [&s](const TauComponentSetting& c) { return sameTemComponentKey(c.name, s.component); });
        if (entry != settings.tauComponents.cend() && !entry->enabled)
            continue;
        const QString key = normaliseTemComponentKey(s.component);
        if (!keys.contains(key))
            keys.append(key);
    }

    QList<TauSeries> out;
    const bool ranged = !settings.tauRanges.isEmpty();
    for (const QString& key : std::as_const(keys)) {
        QMap<int, const ProfileSeries*> gates;
        for (const ProfileSeries& s : series) {
            if (s.kind != 1 || s.gateIndex < 0 || !s.hasGateTimes || !std::isfinite(s.gateTimeMs)
                || !sameTemComponentKey(s.component, key))
                continue;
            if (!ranged && (s.gateIndex < row.startChannel || s.gateIndex > row.endChannel))
                continue;
            gates.insert(s.gateIndex, &s);
        }
        if (gates.size() < 2)
            continue;
        QList<std::pair<int, int>> windows = settings.tauRanges;
        if (!ranged)
            windows = {{gates.firstKey() + 1, gates.lastKey() + 1}};
        for (qsizetype i = 0; i < windows.size(); ++i) {
            const auto [from, to] = windows[i];
            const int start = from - 1;
            const int end = std::min(to - 1, gates.lastKey());
            if (!gates.contains(start) || end <= start)
                continue;
            QList<QPointF> points = computeTauProfile(gates, start, end, settings);
            if (std::none_of(points.cbegin(), points.cend(), [](const QPointF& p) { return std::isfinite(p.y()); }))
                continue;
            const ProfileSeries* lowest = gates.first();
            const QString name = lowest->componentLabel.isEmpty() ? key : lowest->componentLabel;
            TauSeries tau;
            if (ranged) {
                tau.label = QCoreApplication::translate("ProfileWindow", "Tau %1-%2%3")
                                .arg(channelLabel(from), channelLabel(to),
                                     keys.size() > 1 ? QStringLiteral(" ") + name : QString());
                tau.colour = seriesPaletteColour(int(i));
            } else {
                tau.label = QCoreApplication::translate("ProfileWindow", "Tau %1").arg(name);
                tau.colour = Qt::black;
            }
            tau.points = std::move(points);
            tau.startTimeMs = gates.value(start)->gateTimeMs;
            auto last = gates.upperBound(end);
            --last;
            tau.endTimeMs = last.value()->gateTimeMs;
            out.append(std::move(tau));
        }
    }
    return out;
}

}  // namespace ui
