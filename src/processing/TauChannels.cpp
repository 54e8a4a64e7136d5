#include "processing/TauChannels.h"

#include "core/Station.h"

#include <QPointF>

#include <algorithm>

namespace processing {

namespace {

QString tauChannelNumber(int channel)
{
    return QStringLiteral("CH%1").arg(channel, 2, 10, QLatin1Char('0'));
}

}  // namespace

void storeTauAuxChannels(core::Station* station, const QString& componentToken, const QString& componentName,
                         const QList<std::pair<int, int>>& channelRanges, const QList<double>& taus)
{
    if (!station)
        return;
    const qsizetype count = std::min(channelRanges.size(), taus.size());
    for (qsizetype i = 0; i < count; ++i) {
        const auto [from, to] = channelRanges[i];
        const QString name = QStringLiteral("Tau_%1_%2_%3_TauMs").arg(componentToken, tauChannelNumber(from), tauChannelNumber(to));
        auto it = std::find_if(station->series.begin(), station->series.end(), [&name](const core::StationSeries& s) {
            return s.kind != core::kTemSeriesKind && s.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it == station->series.end()) {
            station->series.append(core::StationSeries{});
            it = station->series.end() - 1;
        }
        it->kind = core::kDerivedSeriesKind;
        it->name = name;
        it->source = QStringLiteral("tau_export");
        it->samples = {QPointF(0.0, taus[i])};
        it->metadata.insert(QStringLiteral("component"), componentName);
        it->metadata.insert(QStringLiteral("from_channel"), from);
        it->metadata.insert(QStringLiteral("to_channel"), to);
        it->metadata.insert(QStringLiteral("null_value"), -99999);
    }
}

}  // namespace processing
