/*
 * Finds the stations along a profile where a decay holds strong, persistent negative amplitudes,
 * and turns them into station intervals for shading. The stored project values are read into one
 * settings struct, which the interval code then takes as an argument instead of reading the store
 * itself. For a row, the gate series are filtered, then regrouped from one gate time over many
 * stations to one component and station over many times. Each regrouped decay goes through
 * evaluateDecay in time order, and the stations that match are merged into intervals. Nothing is
 * cached here between calls.
 */
#include "views/profile/DecayAnalysis.h"

#include "core/QuotedText.h"
#include "settings/AppSettings.h"
#include "views/ProfileComponents.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace ui {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const QString kDefaultLabel = QStringLiteral("DecayNegStrongFlag");

QString settingKey(const QString& key) { return QStringLiteral("decayAnalysis/") + key; }

// Which TEM series a component's scan reads and where its samples go: one slot per station.
struct ComponentScan {
    // The index is the slot number. A station is added here and to slotOfStation together, so each
    // station appears once and both lookups in slotFor give the same slot.
    std::vector<double> slotStation;
    std::unordered_map<double, int> slotOfStation;
    struct Entry {
        int slot;
        DecaySample sample;
    };
    std::vector<Entry> entries;

    // Returns the slot of a station, creating it on first sight. Stations are compared exactly, so
    // two values that differ only by rounding get separate slots. The station must not be NaN,
    // which equals nothing and would open a new slot at each call; scanIntervals drops such points
    // first.
    int slotFor(double station, std::size_t pointIndex)
    {
        // Series of one component nearly always share their stations in one order.
        if (pointIndex < slotStation.size() && slotStation[pointIndex] == station)
            return int(pointIndex);
        // Reached when a series skips, adds or reorders stations. The size read here is the index
        // that push_back fills next, so the two must stay paired.
        const auto [it, inserted] = slotOfStation.try_emplace(station, int(slotStation.size()));
        if (inserted)
            slotStation.push_back(station);
        return it->second;
    }
};

}  // namespace

// One pass gathers the counts and the thresholds are applied at the end. With the default
// thresholds, amplitudes -0.002, -0.003, 0.001, -0.004 inside the window give 3 strong of 4
// counted, a longest run of 2 and a fraction of 0.75, so the decay matches.
DecayEvaluation evaluateDecay(std::span<const DecaySample> samples, const DecayThresholds& thresholds)
{
    const double lo = thresholds.minTimeMs;
    const double hi = thresholds.maxTimeMs ? *thresholds.maxTimeMs : kInf;
    const double minAbs = thresholds.minAbsAmplitude;
    int finite = 0;
    int strong = 0;
    int run = 0;
    int longest = 0;
    double minimum = kInf;
    double largest = 0.0;
    double integrated = 0.0;
    double first = kNaN;
    double last = kNaN;
    for (const DecaySample& s : samples) {
        const double t = s.timeMs;
        const double a = s.amplitude;
        // The negated comparison also rejects a NaN time. The separate finite test is needed
        // because hi is infinity when no upper bound is set, and an infinite time would then pass
        // the window.
        if (!(t >= lo && t <= hi) || !std::isfinite(t) || !std::isfinite(a))
            continue;
        ++finite;
        minimum = std::min(minimum, a);
        if (a < 0.0) {
            const double magnitude = -a;
            // Added before the strength test, so weak negatives count in this sum though not in
            // strong or largest.
            integrated += magnitude;
            if (magnitude >= minAbs) {
                ++strong;
                ++run;
                longest = std::max(longest, run);
                largest = std::max(largest, magnitude);
                if (strong == 1)
                    first = t;
                last = t;
                // Skips the reset below. Positive, zero and weak negative samples all fall through
                // to it and end the run.
                continue;
            }
        }
        run = 0;
    }
    DecayEvaluation result;
    result.finiteCount = finite;
    result.strongCount = strong;
    result.longestRun = longest;
    // The divisor is the number of counted samples, weak and positive ones included, not the
    // number passed in.
    result.negativeFraction = finite > 0 ? double(strong) / double(finite) : 0.0;
    result.minimumAmplitude = finite > 0 ? minimum : kNaN;
    result.largestStrongMagnitude = largest;
    result.integratedNegativeMagnitude = integrated;
    result.firstStrongTimeMs = first;
    result.lastStrongTimeMs = last;
    // The finite count is tested on its own because thresholds of zero would otherwise let an
    // empty decay match.
    result.matches = finite > 0 && strong >= thresholds.minStrongNegativeSamples
        && longest >= thresholds.minConsecutiveNegative
        && result.negativeFraction >= thresholds.minNegativeFraction;
    return result;
}

DecayThresholds ProfileAnalysisSettings::thresholds() const
{
    DecayThresholds t;
    t.minTimeMs = minTimeMs;
    // maxTimeMs keeps its number while the bound is switched off; leaving the optional empty is
    // what makes the window open-ended.
    if (useMaxTime)
        t.maxTimeMs = maxTimeMs;
    t.minAbsAmplitude = minAbsAmplitude;
    t.minConsecutiveNegative = minConsecutiveNegative;
    t.minStrongNegativeSamples = minStrongNegativeSamples;
    t.minNegativeFraction = minNegativeFraction;
    return t;
}

DecayThresholds DecayAnalysisOptions::thresholds() const
{
    DecayThresholds t;
    t.minTimeMs = minTimeMs;
    t.maxTimeMs = maxTimeMs;
    t.minAbsAmplitude = minAbsAmplitude;
    t.minConsecutiveNegative = minConsecutiveNegative;
    t.minStrongNegativeSamples = minStrongNegativeSamples;
    t.minNegativeFraction = minNegativeFraction;
    return t;
}

QVariant readDecayAnalysisSetting(const QString& key)
{
    return settings::AppSettings::instance().io().value(settings::Scope::Project, settingKey(key));
}

// The fallback is used both when the key is absent and when the stored value does not convert to a
// number.
double readDecayAnalysisDouble(const QString& key, double fallback)
{
    const QVariant value = readDecayAnalysisSetting(key);
    bool ok = false;
    const double number = value.isValid() ? value.toDouble(&ok) : 0.0;
    return ok ? number : fallback;
}

int readDecayAnalysisInt(const QString& key, int fallback)
{
    const QVariant value = readDecayAnalysisSetting(key);
    bool ok = false;
    const int number = value.isValid() ? value.toInt(&ok) : 0;
    return ok ? number : fallback;
}

// Unlike the numeric readers, this has no conversion check: the fallback covers only an absent
// key, and any present value goes through QVariant's own rules.
bool readDecayAnalysisBool(const QString& key, bool fallback)
{
    const QVariant value = readDecayAnalysisSetting(key);
    return value.isValid() ? value.toBool() : fallback;
}

QString readDecayAnalysisString(const QString& key, const QString& fallback)
{
    const QVariant value = readDecayAnalysisSetting(key);
    return value.isValid() ? value.toString() : fallback;
}

QString decayAnalysisLabel()
{
    const QVariant value = readDecayAnalysisSetting(QStringLiteral("auxChannelName"));
    if (!value.isValid())
        return kDefaultLabel;
    const QString label = value.toString().trimmed();
    // This fallback is translated, while kDefaultLabel is returned as it stands.
    return label.isEmpty() ? QCoreApplication::translate("ui::DecayAnalysis", "Decay analysis") : label;
}

QStringList parseDecayAnalysisComponentKeys(const QVariant& value)
{
    if (!value.isValid())
        return {};
    QStringList entries = value.toStringList();
    // Covers a value that converts to text but not to a list, such as a number.
    if (entries.isEmpty()) {
        const QString text = value.toString().trimmed();
        if (!text.isEmpty())
            entries.append(text);
    }
    QStringList keys;
    const auto add = [&keys](const QString& part) {
        const QString key = stripEnclosingQuotes(part);
        // Keys keep the order of their first appearance. The comparison is exact, so keys that
        // differ only before normalisation both stay.
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    };
    for (const QString& raw : std::as_const(entries)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        // The split comes before the quotes are removed, so a comma separates entries even inside
        // quotes.
        if (entry.contains(QLatin1Char(','))) {
            for (const QString& part : entry.split(QLatin1Char(','), Qt::SkipEmptyParts))
                add(part);
        } else {
            add(entry);
        }
    }
    return keys;
}

ProfileAnalysisSettings loadProfileAnalysisSettings()
{
    ProfileAnalysisSettings s;
    // The dialog's own reading of the list, so the scan filters exactly the rows it shows checked.
    for (const QString& key : parseDecayAnalysisComponentKeys(readDecayAnalysisSetting(QStringLiteral("selectedComponentKeys"))))
        s.selectedComponentKeys.insert(::normaliseTemComponentKey(key));
    // An empty selection switches the filter off, so every component is scanned rather than none.
    s.componentFilterActive = !s.selectedComponentKeys.isEmpty();
    s.tauRanges = loadTauRanges();
    s.tauFitOptions = loadTauFitOptions();
    s.tauComponents = loadTauComponents();
    s.minTimeMs = readDecayAnalysisDouble(QStringLiteral("minTimeMs"), 0.4);
    s.useMaxTime = readDecayAnalysisBool(QStringLiteral("useMaxTime"), false);
    s.maxTimeMs = readDecayAnalysisDouble(QStringLiteral("maxTimeMs"), 8.0);
    s.minAbsAmplitude = readDecayAnalysisDouble(QStringLiteral("minAbsAmplitude"), 0.001);
    s.minConsecutiveNegative = readDecayAnalysisInt(QStringLiteral("minConsecutiveNegative"), 2);
    s.minStrongNegativeSamples = readDecayAnalysisInt(QStringLiteral("minStrongNegativeSamples"), 3);
    // Stored as a percentage but compared as a fraction: 60 becomes 0.6.
    s.minNegativeFraction = readDecayAnalysisDouble(QStringLiteral("minNegativeFractionPercent"), 60.0) / 100.0;
    s.analysisLabel = decayAnalysisLabel();
    return s;
}

// The name carries local time to the second, so two calls within one second give the same path.
QString defaultDecayAnalysisCsvPath(const QString& projectFolder)
{
    const QString name = QStringLiteral("decay-analysis-%1.csv")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    const QString folder = projectFolder.trimmed();
    if (folder.isEmpty())
        return QDir::home().filePath(name);
    return QDir(folder).filePath(QStringLiteral("artifacts-local/") + name);
}

namespace {

// Keep is a per-series test supplied by the caller; it runs after the cheaper kind, time and
// component checks. The result is in ascending station order, and empty when nothing is flagged.
template <typename Keep>
QList<DecayInterval> scanIntervals(const QList<ProfileSeries>& series, const Keep& keep,
                                   const ProfileAnalysisSettings& settings)
{
    const DecayThresholds thresholds = settings.thresholds();
    const double lo = thresholds.minTimeMs;
    const double hi = thresholds.maxTimeMs ? *thresholds.maxTimeMs : kInf;

    QHash<QString, int> componentIndex;
    std::vector<ComponentScan> components;
    for (const ProfileSeries& s : series) {
        if (s.kind != 1)
            continue;
        const double time = s.gateTimeMs;
        // The same window as in evaluateDecay, applied early so that stations seen only at times
        // outside it neither get a slot nor affect the spacing.
        if (!std::isfinite(time) || !(time >= lo && time <= hi))
            continue;
        // Must be normalised the same way as the selected keys in loadProfileAnalysisSettings, or
        // the lookup would miss.
        const QString key = ::normaliseTemComponentKey(s.component);
        if (settings.componentFilterActive && !settings.selectedComponentKeys.contains(key))
            continue;
        if (!keep(s))
            continue;
        auto found = componentIndex.constFind(key);
        if (found == componentIndex.constEnd()) {
            found = componentIndex.insert(key, int(components.size()));
            components.emplace_back();
        }
        ComponentScan& scan = components[std::size_t(*found)];
        scan.entries.reserve(scan.entries.size() + std::size_t(s.points.size()));
        for (qsizetype i = 0; i < s.points.size(); ++i) {
            const QPointF& p = s.points[i];
            // A skipped point still advances i, which keeps later points aligned with their usual
            // slot positions.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            scan.entries.push_back({scan.slotFor(p.x(), std::size_t(i)), {time, p.y()}});
        }
    }

    std::vector<double> scanned;
    std::vector<double> flagged;
    std::vector<DecaySample> samples;
    std::vector<std::size_t> offsets;
    for (ComponentScan& scan : components) {
        // All scanned stations are collected, flagged or not, so the spacing reflects the line and
        // not the gaps between hits.
        scanned.insert(scanned.end(), scan.slotStation.begin(), scan.slotStation.end());
        // Group the samples by station, keeping their order, then test each station's decay.
        const std::size_t slotCount = scan.slotStation.size();
        // A counting sort by slot. Counts are stored one place ahead, so the running sum turns
        // them into start positions: slots with 2 and 1 samples give 0, 2, 3, and slot i spans
        // offsets[i] to offsets[i + 1].
        offsets.assign(slotCount + 1, 0);
        for (const ComponentScan::Entry& e : scan.entries)
            ++offsets[std::size_t(e.slot) + 1];
        for (std::size_t i = 0; i < slotCount; ++i)
            offsets[i + 1] += offsets[i];
        samples.resize(scan.entries.size());
        // A separate copy serves as write positions, since offsets is still needed to delimit the
        // slots below.
        std::vector<std::size_t> fill(offsets.begin(), offsets.end() - 1);
        for (const ComponentScan::Entry& e : scan.entries)
            samples[fill[std::size_t(e.slot)]++] = e.sample;
        const auto byTime = [](const DecaySample& a, const DecaySample& b) { return a.timeMs < b.timeMs; };
        for (std::size_t slot = 0; slot < slotCount; ++slot) {
            const auto first = samples.begin() + std::ptrdiff_t(offsets[slot]);
            const auto last = samples.begin() + std::ptrdiff_t(offsets[slot + 1]);
            // Samples arrive in series order, which need not be time order, and run lengths depend
            // on it. The stable sort keeps samples of equal time in series order.
            if (!std::is_sorted(first, last, byTime))
                std::stable_sort(first, last, byTime);
            // Taking the address of the first element is valid because a slot is created only
            // together with an entry, so no slot is empty.
            if (evaluateDecay(std::span<const DecaySample>(&*first, std::size_t(last - first)), thresholds).matches)
                flagged.push_back(scan.slotStation[slot]);
        }
    }
    // Also guards flagged.front() below, which needs at least one element.
    if (flagged.empty())
        return {};

    std::sort(scanned.begin(), scanned.end());
    std::vector<double> steps;
    for (std::size_t i = 1; i < scanned.size(); ++i) {
        const double d = scanned[i] - scanned[i - 1];
        // Stations shared by several components give zero steps, which would pull the median down.
        if (std::isfinite(d) && d > 0.0)
            steps.push_back(d);
    }
    double spacing = 1.0;
    if (!steps.empty()) {
        const auto middle = steps.begin() + std::ptrdiff_t(steps.size() / 2);
        // Takes the median step, the upper one for an even count, so a few wide gaps hardly move
        // the spacing.
        std::nth_element(steps.begin(), middle, steps.end());
        spacing = *middle;
    }
    // With a spacing of 10 the half width is 5 and the join gap 15. Flagged stations 100, 110 and
    // 130 then give 95 to 115 and 125 to 135, since the step of 20 exceeds 15. The minimum half
    // width keeps closely spaced stations visible as an interval.
    const double halfWidth = std::max(0.5 * spacing, 0.25);
    const double joinGap = std::max(1.5 * spacing, 1e-6);

    std::sort(flagged.begin(), flagged.end());
    QList<DecayInterval> intervals;
    double start = flagged.front();
    double end = start;
    for (std::size_t i = 1; i < flagged.size(); ++i) {
        // Measured from the last joined station, not from the start, so a chain can grow to any
        // length. A station flagged by several components has a gap of zero and simply joins.
        if (flagged[i] - end > joinGap) {
            intervals.append({start - halfWidth, end + halfWidth});
            start = flagged[i];
        }
        end = flagged[i];
    }
    // The loop closes an interval only when the next one begins, so the last is still open here.
    intervals.append({start - halfWidth, end + halfWidth});
    return intervals;
}

}  // namespace

QList<DecayInterval> computeDecayAnalysisIntervals(const QList<ProfileSeries>& series, const ProfileRowSettings& row,
                                                   const ProfileAnalysisSettings& settings)
{
    // The row's bounds may be stored in either order, and both ends are included.
    const int lo = std::min(row.startChannel, row.endChannel);
    const int hi = std::max(row.startChannel, row.endChannel);
    return scanIntervals(
        series,
        [&](const ProfileSeries& s) {
            return s.gateIndex >= lo && s.gateIndex <= hi && componentVisibleInRow(s.component, row);
        },
        settings);
}

}  // namespace ui
