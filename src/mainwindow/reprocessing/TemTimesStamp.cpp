/*
 * Writes one set of gate times into the metadata of the chosen TEM components, one line per call.
 * A series is stamped only if its sample count equals the number of gate centres.
 * findGateCountMismatches lists the chosen series that fail this test and gateCountWarning words
 * them, so that check belongs before the first stampTemTimesOnLine, which passes over such series
 * without a word. Stamping changes metadata and the tally, not the samples.
 */
#include "mainwindow/reprocessing/TemTimesStamp.h"

#include "core/ProjectDataset.h"
#include "mainwindow/TemComponents.h"

#include <QLocale>
#include <QVariantList>

namespace mainwindow {

namespace {

constexpr int kListedMismatches = 6;

QVariantList toVariants(const QList<double>& values)
{
    QVariantList list;
    list.reserve(values.size());
    for (double value : values)
        list.append(value);
    return list;
}

}  // namespace

QString temSignalTypeText(int signalType)
{
    switch (signalType) {
    case 1:
        return QStringLiteral("dbdt");
    case 2:
        return QStringLiteral("b_field");
    default:
        return QStringLiteral("unknown");
    }
}

QList<GateCountMismatch> findGateCountMismatches(const core::ProjectDataset& dataset, const TemTimesStamp& stamp)
{
    QList<GateCountMismatch> mismatches;
    const int gates = int(stamp.centresMs.size());
    for (int i = 0; i < int(dataset.lines.size()); ++i) {
        QString lineKey;
        for (const core::Station& station : dataset.lines.at(i).stations) {
            for (const core::StationSeries& series : station.series) {
                // Series of the right length are passed over before their key is worked out, so
                // only those of another length cost a key.
                if (!temSeriesTakesPart(series) || int(series.samples.size()) == gates)
                    continue;
                const QString key = temSeriesComponentKey(series);
                if (!stamp.keys.contains(key))
                    continue;
                if (lineKey.isEmpty())
                    lineKey = temLineKey(dataset, i);
                mismatches.append({stamp.labels.value(key, key), lineKey, temStationLabel(station),
                                   int(series.samples.size())});
            }
        }
    }
    return mismatches;
}

QString gateCountWarning(const QList<GateCountMismatch>& mismatches, int gateCount)
{
    const QLocale locale;
    QStringList lines;
    // With 9 mismatches six are listed and the last line reads "…3 additional series mismatched.";
    // a station without a label is named by its line.
    for (int i = 0; i < std::min(kListedMismatches, int(mismatches.size())); ++i) {
        const GateCountMismatch& m = mismatches.at(i);
        lines.append(QStringLiteral("%1 — %2 (%3 samples)")
                         .arg(m.component, m.station.isEmpty() ? m.lineKey : m.station, locale.toString(m.samples)));
    }
    if (mismatches.size() > kListedMismatches)
        lines.append(QStringLiteral("…%1 additional series mismatched.")
                         .arg(locale.toString(qlonglong(mismatches.size() - kListedMismatches))));
    return QStringLiteral("Gate time count (%1) does not match the existing sample counts:\n\n%2")
        .arg(locale.toString(gateCount), lines.join(QLatin1Char('\n')));
}

void stampTemTimesOnLine(core::ProjectDataset& dataset, int lineIndex, const TemTimesStamp& stamp, TemTimesTally& tally)
{
    const int gates = int(stamp.centresMs.size());
    const bool windows = !stamp.startsMs.isEmpty();
    // Built once per call; Qt's implicit sharing lets the stamped maps hold the same list storage
    // instead of a full copy each.
    const QVariantList times = toVariants(stamp.centresMs);
    // A width is end minus start, gate by gate: 0.10 to 0.25 ms gives 0.15. The loop ends with the
    // shorter list, so lists of unequal length are not read past their end.
    QVariantList widths;
    if (windows)
        for (int g = 0; g < stamp.startsMs.size() && g < stamp.endsMs.size(); ++g)
            widths.append(stamp.endsMs.at(g) - stamp.startsMs.at(g));
    const QVariantList starts = toVariants(stamp.startsMs);
    const QVariantList ends = toVariants(stamp.endsMs);
    // Type 0 writes nothing, so a series keeps the signal type it had; a number other than 0, 1 or
    // 2 does write "unknown".
    const QString signal = stamp.signalType == 0 ? QString() : temSignalTypeText(stamp.signalType);

    const QString lineKey = temLineKey(dataset, lineIndex);
    core::Line& line = dataset.lines[lineIndex];
    bool lineTouched = false;
    for (qsizetype s = 0; s < line.stations.size(); ++s) {
        // Read first: a station without chosen series is never detached from the shared copy.
        const core::Station& view = std::as_const(line.stations).at(s);
        bool wanted = false;
        for (const core::StationSeries& series : view.series)
            wanted = wanted
                     || (temSeriesTakesPart(series) && int(series.samples.size()) == gates
                         && stamp.keys.contains(temSeriesComponentKey(series)));
        if (!wanted)
            continue;
        core::Station& station = line.stations[s];
        for (core::StationSeries& series : station.series) {
            // The test is repeated because a wanted station may also hold series of other
            // components or lengths, which have to stay as they are.
            if (!temSeriesTakesPart(series) || int(series.samples.size()) != gates)
                continue;
            const QString key = temSeriesComponentKey(series);
            if (!stamp.keys.contains(key))
                continue;
            QVariantMap& meta = series.metadata;
            meta.insert(QStringLiteral("times_msec"), times);
            meta.insert(QStringLiteral("times_msec_override"), true);
            if (windows) {
                meta.insert(QStringLiteral("starts_msec"), starts);
                meta.insert(QStringLiteral("ends_msec"), ends);
                meta.insert(QStringLiteral("widths_msec"), widths);
            } else {
                // Windows left from earlier times would not belong to the new centres, so they are
                // removed when the stamp brings none.
                meta.remove(QStringLiteral("starts_msec"));
                meta.remove(QStringLiteral("ends_msec"));
                meta.remove(QStringLiteral("widths_msec"));
            }
            if (!signal.isEmpty()) {
                meta.insert(QStringLiteral("tem_signal_type"), signal);
                meta.insert(QStringLiteral("tem_signal_type_override"), true);
            }
            ++tally.series;
            tally.components.insert(stamp.labels.value(key, key));
        }
        // The line key in front keeps stations with the same label on different lines apart.
        tally.stations.insert(lineKey + QLatin1Char('|') + temStationLabel(station));
        lineTouched = true;
    }
    if (lineTouched)
        tally.lines.insert(lineKey);
}

}  // namespace mainwindow
