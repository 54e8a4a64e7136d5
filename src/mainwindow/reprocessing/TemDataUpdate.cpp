#include "mainwindow/reprocessing/TemDataUpdate.h"

#include "core/ProjectDataset.h"
#include "mainwindow/TemComponents.h"
#include "mainwindow/project/ComponentOrder.h"

#include <algorithm>

namespace mainwindow {

namespace {

constexpr int kListedUpdates = 8;

}  // namespace

QString temDataComponentKey(const core::StationSeries& series)
{
    QString key = series.metadata.value(QStringLiteral("component")).toString().simplified().toLower();
    if (key.isEmpty())
        key = temSeriesComponentLabel(series).simplified().toLower();
    if (key.isEmpty())
        key = QStringLiteral("tem");
    return key;
}

QList<TemDataRow> collectTemDataRows(const core::ProjectDataset& dataset)
{
    QList<TemDataRow> rows;
    QHash<QString, qsizetype> byKey;
    for (int i = 0; i < int(dataset.lines.size()); ++i) {
        QString lineKey;
        for (const core::Station& station : dataset.lines.at(i).stations)
            for (const core::StationSeries& series : station.series) {
                if (!temSeriesTakesPart(series))
                    continue;
                if (lineKey.isEmpty())
                    lineKey = temLineKey(dataset, i);
                const QString key = temDataComponentKey(series);
                auto found = byKey.constFind(key);
                if (found == byKey.constEnd()) {
                    found = byKey.insert(key, rows.size());
                    rows.append({key, temSeriesComponentLabel(series), {}, 0, 0});
                }
                TemDataRow& row = rows[*found];
                row.lineKeys.insert(lineKey);
                ++row.seriesCount;
                row.sampleCount += series.samples.size();
            }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const TemDataRow& a, const TemDataRow& b) {
        TemComponentSummary left;
        left.key = a.key;
        left.label = a.label;
        TemComponentSummary right;
        right.key = b.key;
        right.label = b.label;
        return project::componentSummaryLess(left, right);
    });
    return rows;
}

bool applyTemDataToLine(core::ProjectDataset& dataset, int lineIndex, const QHash<QString, TemDataChange>& changes,
                        TemDataTally& tally)
{
    core::Line& line = dataset.lines[lineIndex];
    bool lineUpdated = false;
    for (qsizetype s = 0; s < line.stations.size(); ++s) {
        // Stations without a matching series stay shared with the installed dataset.
        bool wanted = false;
        for (const core::StationSeries& series : std::as_const(line.stations).at(s).series)
            wanted = wanted || (temSeriesTakesPart(series) && changes.contains(temDataComponentKey(series)));
        if (!wanted)
            continue;
        for (core::StationSeries& series : line.stations[s].series) {
            if (!temSeriesTakesPart(series))
                continue;
            const auto change = changes.constFind(temDataComponentKey(series));
            if (change == changes.constEnd())
                continue;
            bool applied = false;
            if (change->flipSign) {
                series.samples.negateValues();
                tally.flippedSamples += series.samples.size();
                applied = true;
            }
            if (!change->signalType.isEmpty()) {
                series.metadata.insert(QStringLiteral("tem_signal_type"), change->signalType);
                series.metadata.insert(QStringLiteral("tem_signal_type_override"), true);
                ++tally.signalSeries;
                applied = true;
            }
            if (!change->units.isEmpty()) {
                series.metadata.insert(QStringLiteral("units"), change->units);
                series.metadata.insert(QStringLiteral("tem_magnitude_units"), change->units);
                series.metadata.insert(QStringLiteral("tem_units_override"), true);
                ++tally.unitsSeries;
                applied = true;
            }
            if (applied) {
                ++tally.series;
                lineUpdated = true;
            }
        }
    }
    if (lineUpdated)
        ++tally.lines;
    return lineUpdated;
}

QString temDataUpdateDetails(const QStringList& descriptions)
{
    if (descriptions.size() <= kListedUpdates)
        return descriptions.join(QLatin1Char('\n'));
    return descriptions.mid(0, kListedUpdates).join(QLatin1Char('\n'))
           + QStringLiteral("\n... and %1 more component updates").arg(descriptions.size() - kListedUpdates);
}

}  // namespace mainwindow
