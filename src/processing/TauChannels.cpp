#include "processing/TauChannels.h"

#include "core/Station.h"
#include "processing/AuxChannelStore.h"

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
        core::StationSeries& series = reuseOrAppendAuxChannel(*station, name);
        series.source = QStringLiteral("tau_export");
        series.samples = {QPointF(0.0, taus[i])};
        series.metadata.insert(QStringLiteral("component"), componentName);
        series.metadata.insert(QStringLiteral("from_channel"), from);
        series.metadata.insert(QStringLiteral("to_channel"), to);
        series.metadata.insert(QStringLiteral("null_value"), -99999);
    }
}

}  // namespace processing
