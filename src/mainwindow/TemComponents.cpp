#include "mainwindow/TemComponents.h"

#include "core/ProjectDataset.h"
#include "mainwindow/KeyMatching.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

const QString kComponentKey = QStringLiteral("component");

// Station values as %g with 15 significant digits, independent of the user's locale.
QString stationNumber(double value) { return QString::number(value, 'g', 15); }

qint64 roundedSequence(double fid) { return std::llround(fid); }

bool takesPart(const core::StationSeries& series)
{
    return series.kind == core::kTemSeriesKind && !series.samples.isEmpty();
}

}  // namespace

QString temLineKey(const core::ProjectDataset& dataset, int lineIndex)
{
    if (lineIndex >= 0 && lineIndex < dataset.linePaths().size()) {
        const QString path = dataset.linePaths().at(lineIndex).trimmed();
        if (!path.isEmpty())
            return path;
    }
    if (lineIndex >= 0 && lineIndex < dataset.lines.size()) {
        const core::Line& line = dataset.lines.at(lineIndex);
        const QString id = line.id.trimmed();
        if (!id.isEmpty())
            return id;
        const QString name = line.name.trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("line_%1").arg(qint64(lineIndex) + 1);
}

QString temStationKey(const QString& lineKey, const core::Station& station, int position)
{
    if (std::isfinite(station.station))
        return lineKey + QLatin1Char('|') + stationNumber(station.station);
    const qint64 n = position >= 0 ? qint64(position) : roundedSequence(station.fid);
    return lineKey + QStringLiteral("|station_") + QString::number(n + 1);
}

QString temStationLabel(const core::Station& station)
{
    if (std::isfinite(station.station))
        return QStringLiteral("Station %1").arg(stationNumber(station.station));
    return QStringLiteral("Station %1").arg(roundedSequence(station.fid) + 1);
}

QString temSeriesComponentKey(const core::StationSeries& series)
{
    QString text = series.metadata.value(kComponentKey).toString();
    if (text.trimmed().isEmpty())
        text = series.name;
    if (text.trimmed().isEmpty())
        text = QStringLiteral("TEM");
    const QString key = normalizeKey(text);
    return key.isEmpty() ? QStringLiteral("tem") : key;
}

QString temSeriesComponentLabel(const core::StationSeries& series)
{
    QString label = series.metadata.value(kComponentKey).toString().trimmed();
    if (label.isEmpty())
        label = series.name.trimmed();
    if (label.isEmpty())
        label = QStringLiteral("TEM");
    return label;
}

QList<TemComponentSummary> collectTemComponents(const core::ProjectDataset& dataset)
{
    struct Accumulator {
        QString key;
        QString label;
        QSet<QString> lineKeys;
        QSet<QString> stationKeys;
        qint64 seriesCount = 0;
        QSet<int> sampleCounts;
    };
    QList<Accumulator> accumulators;  // in the order first met
    QHash<QString, qsizetype> byKey;

    for (int i = 0; i < int(dataset.lines.size()); ++i) {
        const core::Line& line = dataset.lines.at(i);
        QString lineKey;
        for (int j = 0; j < int(line.stations.size()); ++j) {
            const core::Station& station = line.stations.at(j);
            QString stationKey;
            for (const core::StationSeries& series : station.series) {
                if (!takesPart(series))
                    continue;
                // Keys only for lines and stations that hold TEM data.
                if (lineKey.isEmpty())
                    lineKey = temLineKey(dataset, i);
                if (stationKey.isEmpty())
                    stationKey = temStationKey(lineKey, station, j);
                const QString key = temSeriesComponentKey(series);
                auto found = byKey.constFind(key);
                if (found == byKey.constEnd()) {
                    found = byKey.insert(key, accumulators.size());
                    accumulators.append(Accumulator{key, temSeriesComponentLabel(series), {}, {}, 0, {}});
                }
                Accumulator& acc = accumulators[*found];
                acc.lineKeys.insert(lineKey);
                acc.stationKeys.insert(stationKey);
                acc.sampleCounts.insert(int(series.samples.size()));
                ++acc.seriesCount;
            }
        }
    }

    QList<TemComponentSummary> summaries;
    summaries.reserve(accumulators.size());
    for (const Accumulator& acc : std::as_const(accumulators)) {
        TemComponentSummary summary;
        summary.key = acc.key;
        summary.label = acc.label;
        summary.lineCount = acc.lineKeys.size();
        summary.stationCount = acc.stationKeys.size();
        summary.seriesCount = acc.seriesCount;
        summary.sampleCounts = QList<int>(acc.sampleCounts.cbegin(), acc.sampleCounts.cend());
        std::sort(summary.sampleCounts.begin(), summary.sampleCounts.end());
        summaries.append(summary);
    }
    return summaries;
}

}  // namespace mainwindow
