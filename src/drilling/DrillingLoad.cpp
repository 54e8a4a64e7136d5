/*
 * Turns a configuration's source files into checked holes. load() validates, reads the files role
 * by role into one shared LoadResult, refuses conflicting channel types, then has checkHole() sort
 * and test each hole before terrain elevations are applied. The order matters: the depth checks
 * rely on sorted data, and collars are read before the rows that refer to them. Once reading has
 * begun, a failure sets the result's error and leaves no holes, while row statistics and
 * diagnostics stay for the report.
 */
#include "drilling/DrillingLoad.h"

#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingSourceRows.h"
#include "drilling/DrillingTrace.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace core::drilling {

namespace {

// Orders by start depth, then by end depth, so 2-2 comes before 2-5. checkHole() tests neighbours
// in this order.
bool sampleBefore(const LogSample& a, const LogSample& b)
{
    return a.from < b.from || (a.from == b.from && a.to < b.to);
}

// A channel key holds the name up to its first line break; only that part suits a message. Without
// a break indexOf() gives -1, and left(-1) returns the whole key.
QString keyName(const QString& key)
{
    return key.left(key.indexOf(QLatin1Char('\n')));
}

// Sorts and checks one hole's surveys and logs; false with the result failed.
bool checkHole(Hole& hole, const Configuration& configuration, LoadResult& result)
{
    std::stable_sort(hole.surveys.begin(), hole.surveys.end(),
                     [](const SurveyStation& a, const SurveyStation& b) { return a.depth < b.depth; });
    // After the sort equal depths are neighbours, so one pass finds every duplicate. Two stations
    // at one depth would leave the direction there ambiguous.
    for (qsizetype i = 1; i < hole.surveys.size(); ++i) {
        if (hole.surveys.at(i).depth == hole.surveys.at(i - 1).depth)
            return result.fail(QStringLiteral("Hole ") + hole.id
                               + QStringLiteral(": duplicate survey depth; remove duplicate/competing survey rows."));
    }

    // Directions within 1e-7 rad of exactly opposite count as opposite, because rounding rarely
    // yields pi itself.
    constexpr double kAntipodal = std::numbers::pi - 1e-7;
    // The collar's own orientation serves as the tangent at depth 0. A station at depth 0 replaces
    // it without the angle test, as there is no arc between them.
    Direction current = directionOf(hole.azimuth, hole.dip);
    double currentDepth = 0.0;
    for (const SurveyStation& station : hole.surveys) {
        const Direction next = directionOf(station.azimuth, station.dip);
        if (station.depth > currentDepth && angleBetween(current, next) > kAntipodal)
            return result.fail(QStringLiteral("Hole ") + hole.id
                               + QStringLiteral(": antipodal survey tangents cannot define a unique "
                                                "minimum-curvature arc."));
        current = next;
        currentDepth = station.depth;
    }

    // The surveys are sorted by now, so the last one is the deepest.
    double deepest = hole.surveys.isEmpty() ? 0.0 : hole.surveys.last().depth;
    // Series grouped by channel key; most keys have one series, checked where it lies.
    QList<std::pair<QString, QList<qsizetype>>> groups;
    for (qsizetype i = 0; i < hole.logs.size(); ++i) {
        LogSeries& series = hole.logs[i];
        // Testing through const iterators first spares sorted series both the sort and the detach
        // that begin() causes on a shared QList.
        if (!std::is_sorted(series.samples.cbegin(), series.samples.cend(), sampleBefore))
            std::stable_sort(series.samples.begin(), series.samples.end(), sampleBefore);
        if (!series.samples.isEmpty())
            deepest = std::max(deepest, series.samples.last().to);
        const QString key =
            channelKey(configuration.sources.at(series.sourceIndex).channels.at(series.channelIndex));
        // A linear search keeps the groups in the order their keys first appear, so the conflict
        // reported first does not depend on hash order.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (group == groups.end())
            groups.append({key, {i}});
        else
            group->second.append(i);
    }
    for (const auto& [key, members] : std::as_const(groups)) {
        QList<LogSample> merged;
        if (members.size() > 1) {
            for (const qsizetype i : members)
                merged.append(hole.logs.at(i).samples);
            // Each series is sorted, but their concatenation is not; the neighbour test below
            // needs one order across all sources.
            std::stable_sort(merged.begin(), merged.end(), sampleBefore);
        }
        const QList<LogSample>& samples = members.size() > 1 ? merged : hole.logs.at(members.first()).samples;
        double largestTo = -1.0;
        double previousFrom = -1.0;
        for (const LogSample& sample : samples) {
            // Touching intervals pass: 0-2 then 2-4 has from 2, not below largestTo 2. 0-2 then
            // 1-3 fails since 1 < 2. Two point samples 5-5 and 5-5 pass the first test, so the
            // equal start catches them.
            if (sample.from < largestTo || sample.from == previousFrom)
                return result.fail(QStringLiteral("Hole ") + hole.id + QStringLiteral(", channel ") + keyName(key)
                                   + QStringLiteral(": duplicate depths or overlapping log intervals across "
                                                    "sources; separate competing runs/channels."));
            // The maximum is kept over all samples so far, so a short interval cannot hide a
            // longer one before it.
            largestTo = std::max(largestTo, sample.to);
            previousFrom = sample.from;
        }
    }

    if (!std::isfinite(hole.depth))
        result.addDiagnostic(QStringLiteral("Hole ") + hole.id
                             + QStringLiteral(": missing collar end depth; collar remains visible on maps only."));
    else if (deepest > hole.depth)
        result.addDiagnostic(QStringLiteral("Hole ") + hole.id
                             + QStringLiteral(": survey/log data extends beyond collar end depth; display clipped "
                                              "to the supplied end depth."));
    // A missing depth is NaN, which makes this comparison false, so such a hole gets no note about
    // its trace.
    if (!hole.surveys.isEmpty() && hole.depth > hole.surveys.last().depth)
        result.addDiagnostic(QStringLiteral("Hole ") + hole.id
                             + QStringLiteral(": trace beyond last survey extends along its last tangent."));
    return true;
}

}  // namespace

// Messages beyond kMaxDiagnostics are dropped, which bounds the list however many rows are bad.
void LoadResult::addDiagnostic(const QString& message)
{
    if (diagnostics.size() < kMaxDiagnostics)
        diagnostics.append(message);
}

// The constant false lets a check end with "return result.fail(...)". With a full diagnostics list
// the message still reaches `error`.
bool LoadResult::fail(const QString& message)
{
    error = message;
    addDiagnostic(message);
    return false;
}

// Only the holes go; the counters stay, so the summary of a failed load reports 0 holes beside the
// rows that were read.
void LoadResult::clearHoles()
{
    holes.clear();
}

QString LoadResult::summary() const
{
    return error.isEmpty() ? countsSummary() : countsSummary() + QStringLiteral(" Load failed: ") + error;
}

QStringList LoadResult::diagnosticsBesideError() const
{
    QStringList others = diagnostics;
    if (!error.isEmpty())
        others.removeAll(error);
    return others;
}

QString LoadResult::countsSummary() const
{
    qint64 rows = 0, accepted = 0, rejected = 0, unmatched = 0, nulls = 0;
    for (const SourceStatistics& s : sourceStatistics) {
        rows += s.rows;
        accepted += s.accepted;
        rejected += s.rejected;
        unmatched += s.unmatched;
        nulls += s.nulls;
    }
    const qsizetype withoutRl =
        std::count_if(holes.cbegin(), holes.cend(), [](const Hole& h) { return !std::isfinite(h.rl); });
    const QString limited = diagnostics.size() == kMaxDiagnostics
                                ? QStringLiteral(" Diagnostics limited to the first 100; statistics are uncapped.")
                                : QString();
    // Chained arg() calls fill the lowest marker left, so their order must match %1 to %9. The
    // inserted values are plain numbers and cannot bring in new markers.
    return QStringLiteral("%1 holes; %2 rows: %3 accepted, %4 rejected, %5 unmatched; %6 null cells; "
                          "%7 numeric and %8 text values; %9 holes without RL.")
               .arg(holes.size())
               .arg(rows)
               .arg(accepted)
               .arg(rejected)
               .arg(unmatched)
               .arg(nulls)
               .arg(numericValues)
               .arg(textValues)
               .arg(withoutRl)
           + limited;
}

LoadResult load(const Configuration& configuration)
{
    LoadResult result;
    if (!configuration.validate(&result.error))
        return result;
    bool hasCollar = false;
    for (const Source& source : configuration.sources) {
        // One entry per source in configuration order, so a source and its statistics share an
        // index.
        result.sourceStatistics.append(SourceStatistics{source.path});
        hasCollar = hasCollar || source.role == SourceRole::Collar;
    }
    // A configuration without sources is no error: it goes through the steps below and gives an
    // empty list of holes.
    if (!configuration.sources.isEmpty() && !hasCollar) {
        result.error = QStringLiteral("Load collars before surveys/logs: configure a collar source.");
        return result;
    }

    // Lives outside the role loop because every reading, whatever its role, works on the same
    // index.
    QHash<QString, int> holeIndex;
    // The role decides the order, not the position in the configuration: sources listed as log,
    // collar, survey are read as 1, 2, 0. The index i handed to the reading remains the
    // configuration's.
    for (const SourceRole role : {SourceRole::Collar, SourceRole::Survey, SourceRole::Log}) {
        for (int i = 0; i < configuration.sources.size(); ++i) {
            const Source& source = configuration.sources.at(i);
            if (source.role != role)
                continue;
            SourceReading reading(source, i, &result, &holeIndex);
            QString readError;
            const bool ok = readSourceFile(
                source, [&reading](const QStringList& fields, qint64 row) { return reading.visit(fields, row); },
                &readError);
            if (!ok || !reading.headerSeen()) {
                // An error already set during the read is the more exact one and is kept.
                // Otherwise the reader's own message is used, or, when it has none, the missing
                // header is reported.
                if (result.error.isEmpty()) {
                    result.error = readError.isEmpty() ? source.path + QStringLiteral(": missing header/data.")
                                                       : readError;
                    result.addDiagnostic(result.error);
                }
                result.clearHoles();
                return result;
            }
        }
    }
    // Without this test, files whose collar rows were all rejected would look like a successful
    // load of nothing.
    if (hasCollar && result.holes.isEmpty()) {
        result.fail(QStringLiteral("No valid collars were accepted; review rejected collar rows and mappings."));
        return result;
    }

    // checkHole() merges series by key alone, so a key must be numeric everywhere or text
    // everywhere. If source 0 has it as numeric and source 2 as text, the load fails here.
    // Disabled channels take no part.
    QHash<QString, bool> numericByKey;
    for (const Source& source : configuration.sources) {
        if (source.role != SourceRole::Log)
            continue;
        for (const Channel& channel : source.channels) {
            if (!channel.enabled)
                continue;
            const QString key = channelKey(channel);
            const auto found = numericByKey.constFind(key);
            if (found == numericByKey.cend()) {
                numericByKey.insert(key, channel.numeric);
            } else if (found.value() != channel.numeric) {
                result.fail(QStringLiteral("Channel ") + keyName(key)
                            + QStringLiteral(": competing numeric/text definitions across sources; use distinct "
                                             "channel names."));
                result.clearHoles();
                return result;
            }
        }
    }

    for (Hole& hole : result.holes) {
        // One bad hole fails the whole load, including the holes that have already passed.
        if (!checkHole(hole, configuration, result)) {
            result.clearHoles();
            return result;
        }
    }
    // Can set the error too, so it is tested again to keep the rule that a failed result carries
    // no holes.
    applyTerrainElevation(configuration, result);
    if (!result.error.isEmpty())
        result.clearHoles();
    return result;
}

// The pointer refers into `configuration` and is valid only while that object and its source and
// channel lists stay unchanged.
const Channel* seriesChannel(const Configuration& configuration, const LogSeries& series)
{
    if (series.sourceIndex < 0 || series.sourceIndex >= configuration.sources.size())
        return nullptr;
    const QList<Channel>& channels = configuration.sources.at(series.sourceIndex).channels;
    if (series.channelIndex < 0 || series.channelIndex >= channels.size())
        return nullptr;
    return &channels.at(series.channelIndex);
}

}  // namespace core::drilling
