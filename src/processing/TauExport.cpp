#include "processing/TauExport.h"

#include "core/Line.h"
#include "core/NumberText.h"
#include "core/QuotedText.h"
#include "core/StationDefinition.h"
#include "export/StationSeriesLookups.h"
#include "processing/DecayFit.h"
#include "processing/PlanSliceExport.h"
#include "processing/PlanSlices.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <cmath>

namespace processing {

QString tauChannelLabel(int channel)
{
    return QStringLiteral("CH%1").arg(channel, 2, 10, QLatin1Char('0'));
}

QByteArray tauCsvHeader(const QStringList& components, const QList<std::pair<int, int>>& ranges)
{
    QByteArray header = "Line,Station,East,North,RL,LocalEast,LocalNorth";
    for (const QString& component : components) {
        const QString prefix = components.size() == 1 ? QString() : exporting::sanitiseTemComponentName(component) + u'_';
        for (const auto& [from, to] : ranges) {
            const QString base = prefix + tauChannelLabel(from) + u'_' + tauChannelLabel(to);
            header += ',' + (base + QStringLiteral("_ToCh")).toUtf8() + ',' + (base + QStringLiteral("_TauMs")).toUtf8();
        }
    }
    return header + '\n';
}

QString freeTauCsvPath(const QString& folder, int method, const QStringList& components)
{
    QStringList tokens;
    for (const QString& component : components)
        tokens << exporting::sanitiseTemComponentName(component);
    const QString base = QStringLiteral("%1_tau_%2").arg(tauMethodToken(method), tokens.join(u'_'));
    const QDir dir(folder);
    QString path = dir.filePath(base + QStringLiteral(".csv"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1_%2.csv").arg(base).arg(n));
    return path;
}

TauLineRows tauLineRows(const core::Line& line, const TauExportSettings& tauSettings)
{
    TauLineRows out;
    const QByteArray label = core::quoteCsvField(planSliceLineLabel(line)).toUtf8();
    const int stations = int(line.stations.size());
    out.rows.reserve(stations * (64 + 24 * tauSettings.components.size() * tauSettings.ranges.size()));
    if (tauSettings.keepTaus)
        out.taus.reserve(stations);
    for (int s = 0; s < stations; ++s) {
        const core::Station& station = line.stations[s];
        QByteArray& row = out.rows;
        row.append(label);
        row.append(',');
        row.append(core::quoteCsvField(planSliceStationLabel(station, s)).toUtf8());
        for (double value : {station.easting, station.northing, stationDemElevation(station), station.station,
                             line.localNorthAt(station.easting, station.northing)}) {
            row.append(',');
            core::appendFixed(row, value, 3);
        }
        QList<QList<double>> stationTaus;
        for (const QString& name : tauSettings.components) {
            const core::StationSeries* component = exporting::findTemComponentByName(station, name);
            QList<double> taus;
            if (!component) {
                for (qsizetype r = 0; r < tauSettings.ranges.size(); ++r)
                    row.append(",,-99999.000000");
                stationTaus << taus;
                continue;
            }
            const QList<double> times = exporting::variantToDoubleList(component->metadata.value(QStringLiteral("times_msec")));
            for (const auto& [from, to] : tauSettings.ranges) {
                const DecayFitResult fit = estimateDecayTau(*component, times, from, to, tauSettings.options);
                row.append(',');
                row.append(QByteArray::number(fit.lastGate));
                row.append(',');
                core::appendFixed(row, fit.tau, 6);
                taus << fit.tau;
            }
            stationTaus << taus;
        }
        row.append('\n');
        ++out.count;
        if (tauSettings.keepTaus)
            out.taus << stationTaus;
    }
    return out;
}

}  // namespace processing
