/*
 * Checks the decay analysis from the single decay up to the stored settings. evaluateDecay()
 * judges one list of time and amplitude samples against thresholds.
 * computeDecayAnalysisIntervals() collects such a decay at each station from the gate series,
 * tests each component on its own and joins flagged neighbours into intervals along the line. The
 * settings tests then show how project values become the thresholds, component filter and label
 * that the scan takes. Most tests are tables whose case name is printed when a check fails.
 */
#include "views/profile/DecayAnalysis.h"

#include "common/ProjectSettingsTest.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// NaN never compares equal, even to itself, so results are checked with std::isnan() instead of
// EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Spaces the samples 1 ms apart from firstTime: decay({-5, 1}) gives {1, -5} and {2, 1}.
std::vector<ui::DecaySample> decay(std::initializer_list<double> amplitudes, double firstTime = 1.0)
{
    std::vector<ui::DecaySample> samples;
    double t = firstTime;
    for (double a : amplitudes)
        samples.push_back({t++, a});
    return samples;
}

TEST(EvaluateDecay, CountsRunsAndMatchesAgainstTheThresholds)
{
    ui::DecayThresholds defaults;
    ui::DecayThresholds strict = defaults;
    strict.minAbsAmplitude = 0.01;
    // A match needs enough strong samples, a long enough run and a large enough fraction, all at
    // once. "positives break every run" has 3 strong samples and 3/5 = 0.6, so its run of 1 fails
    // it; "fraction below 60 %" has a run of 3 but 3/6 = 0.5.
    const struct {
        const char* name;
        std::vector<ui::DecaySample> samples;
        ui::DecayThresholds thresholds;
        int finite, strong, run;
        // Despite its name this is strong samples over finite ones: {-1, -0.0005, -1, -1} is all
        // negative, yet gives 3/4 = 0.75 because -0.0005 is too weak.
        double fraction;
        bool matches;
    } cases[] = {
        {"NaN neither counts nor breaks", decay({-5, -5, NaN, -5, 1}), defaults, 4, 3, 3, 0.75, true},
        {"positives break every run", decay({-5, 1, -5, 1, -5}), defaults, 5, 3, 1, 0.6, false},
        {"exactly -min is strong", decay({-0.001, -0.001, -0.001}), defaults, 3, 3, 3, 1.0, true},
        {"zero resets the run", decay({-1, -1, 0, -1}), defaults, 4, 3, 2, 0.75, true},
        {"weak negative resets", decay({-1, -0.0005, -1, -1}), defaults, 4, 3, 2, 0.75, true},
        {"infinite amplitude is skipped", decay({-1, Inf, -1, -Inf, -1}), defaults, 3, 3, 3, 1.0, true},
        {"fraction below 60 %", decay({-1, -1, -1, 1, 1, 1}), defaults, 6, 3, 3, 0.5, false},
        {"no sample", {}, defaults, 0, 0, 0, 0.0, false},
        {"only NaN", decay({NaN, NaN}), defaults, 0, 0, 0, 0.0, false},
        {"strict: -0.005 is negative, not strong", decay({-0.02, -0.005, -0.02, -0.02}), strict, 4, 3, 2, 0.75, true},
    };
    for (const auto& c : cases) {
        const ui::DecayEvaluation e = ui::evaluateDecay(c.samples, c.thresholds);
        EXPECT_EQ(e.finiteCount, c.finite) << c.name;
        EXPECT_EQ(e.strongCount, c.strong) << c.name;
        EXPECT_EQ(e.longestRun, c.run) << c.name;
        // Without finite samples the fraction is 0, not the NaN that 0/0 would give.
        EXPECT_DOUBLE_EQ(e.negativeFraction, c.fraction) << c.name;
        EXPECT_EQ(e.matches, c.matches) << c.name;
    }
}

TEST(EvaluateDecay, SummariesOfTheWindow)
{
    const ui::DecayEvaluation e = ui::evaluateDecay(decay({-0.002, -0.003, 0.001, -0.004}), {});
    EXPECT_EQ(e.finiteCount, 4);
    EXPECT_EQ(e.strongCount, 3);
    // The first two samples form a run of 2; 0.001 ends it and -0.004 starts a new run of 1.
    EXPECT_EQ(e.longestRun, 2);
    EXPECT_DOUBLE_EQ(e.negativeFraction, 0.75);
    // 0.002 + 0.003 + 0.004 = 0.009, with the positive sample left out; the tolerance allows for
    // rounding in the sum.
    EXPECT_NEAR(e.integratedNegativeMagnitude, 0.009, 1e-15);
    EXPECT_DOUBLE_EQ(e.minimumAmplitude, -0.004);
    EXPECT_DOUBLE_EQ(e.largestStrongMagnitude, 0.004);
    // Samples sit at 1, 2, 3 and 4 ms, and the one at 3 ms is positive, so the strong ones span 1
    // to 4 ms.
    EXPECT_DOUBLE_EQ(e.firstStrongTimeMs, 1.0);
    EXPECT_DOUBLE_EQ(e.lastStrongTimeMs, 4.0);

    ui::DecayThresholds strict;
    strict.minAbsAmplitude = 0.01;
    const ui::DecayEvaluation weak = ui::evaluateDecay(decay({-0.005}), strict);
    // A weak negative sample still adds to the magnitude sum, although it counts neither as strong
    // nor towards largestStrongMagnitude.
    EXPECT_DOUBLE_EQ(weak.integratedNegativeMagnitude, 0.005);
    EXPECT_EQ(weak.strongCount, 0);
    EXPECT_DOUBLE_EQ(weak.largestStrongMagnitude, 0.0);
    // A time of 0 could be mistaken for a real one, so "no strong sample" is reported as NaN; the
    // minimum of an empty decay is NaN as well.
    EXPECT_TRUE(std::isnan(weak.firstStrongTimeMs));
    EXPECT_TRUE(std::isnan(ui::evaluateDecay({}, strict).minimumAmplitude));
}

TEST(EvaluateDecay, TheTimeWindowIsInclusiveAndSkippedSamplesKeepTheRun)
{
    ui::DecayThresholds t;
    t.minTimeMs = 1.0;
    t.maxTimeMs = 3.0;
    // Times 0.5 and 4 fall outside; NaN and infinite times never count; the run spans the gaps.
    const std::vector<ui::DecaySample> samples = {
        {0.5, 7.0}, {1.0, -1.0}, {NaN, 5.0}, {2.0, -1.0}, {Inf, 5.0}, {3.0, -1.0}, {4.0, 9.0}};
    ui::DecayEvaluation e = ui::evaluateDecay(samples, t);
    // The samples at 1 and 3 ms lie exactly on the bounds and count, which with the one at 2 ms
    // makes three.
    EXPECT_EQ(e.finiteCount, 3);
    EXPECT_EQ(e.longestRun, 3);
    EXPECT_TRUE(e.matches);
    EXPECT_DOUBLE_EQ(e.minimumAmplitude, -1.0);

    t.maxTimeMs.reset();  // no end: the 9 at 4 ms counts
    e = ui::evaluateDecay(samples, t);
    EXPECT_EQ(e.finiteCount, 4);
    EXPECT_EQ(e.longestRun, 3);
    // The sample at 4 ms is positive, so 3 of 4 are strong; the one at 0.5 ms stays outside
    // because the lower bound still holds.
    EXPECT_DOUBLE_EQ(e.negativeFraction, 0.75);
}

// One component's gate series along stations; values[station][gate].
QList<ui::ProfileSeries> componentSeries(const QString& component, const std::vector<double>& stations,
                                         const std::vector<std::vector<double>>& values,
                                         const std::vector<double>& gateTimes)
{
    QList<ui::ProfileSeries> series;
    // Turns the table round: each gate becomes one series holding a point for every station, so
    // the scan has to gather a station's decay across the series.
    for (std::size_t g = 0; g < gateTimes.size(); ++g) {
        ui::ProfileSeries s;
        // The scan accepts this kind; a later test sets it to 0 and expects no interval.
        s.kind = 1;
        s.component = component;
        s.gateIndex = int(g);
        s.gateTimeMs = gateTimes[g];
        for (std::size_t i = 0; i < stations.size(); ++i)
            s.points.append(QPointF(stations[i], values[i][g]));
        series.append(s);
    }
    return series;
}

// The first gate lies just above the default start of 0.4 ms, so all five gates take part unless a
// test narrows the window.
const std::vector<double> kTimes = {0.5, 1.0, 2.0, 4.0, 8.0};
const std::vector<double> kClean = {5, 4, 3, 2, 1};
// Three strong gates of five give 3/5 = 0.6, which just meets both the default count of 3 and the
// default fraction. Losing one strong gate is therefore enough to clear the flag.
const std::vector<double> kNegative = {5, -5, -5, -5, 1};

ui::ProfileAnalysisSettings defaultSettings()
{
    ui::ProfileAnalysisSettings s;
    s.analysisLabel = QStringLiteral("DecayNegStrongFlag");
    return s;
}

// An untouched ProfileRowSettings sets no gate bounds and hides no component, so the result
// depends on the series and the analysis settings alone.
QList<ui::DecayInterval> scan(const QList<ui::ProfileSeries>& series,
                              const ui::ProfileAnalysisSettings& settings = defaultSettings())
{
    return ui::computeDecayAnalysisIntervals(series, ProfileRowSettings{}, settings);
}

TEST(DecayAnalysisScan, FlaggedStationsBecomeIntervalsAtTheLineSpacing)
{
    using Intervals = QList<ui::DecayInterval>;
    // A flagged station reaches half the median spacing to each side: at spacing 10, stations 110
    // and 120 give 105 to 125. Half of 0.1 would be 0.05, so 0.25 is used instead. Spacings 1, 2
    // and 10 have median 2, hence a half-width of 1. A lone station has no spacing and gets 0.5.
    const struct {
        const char* name;
        std::vector<double> stations;
        std::vector<std::vector<double>> values;
        Intervals expected;
    } cases[] = {
        {"two neighbours join", {100, 110, 120, 130}, {kClean, kNegative, kNegative, kClean}, Intervals{{105, 125}}},
        {"a gap splits", {100, 110, 120, 130}, {kClean, kNegative, kClean, kNegative}, Intervals{{105, 115}, {125, 135}}},
        {"one station", {42}, {kNegative}, Intervals{{41.5, 42.5}}},
        {"nothing flagged", {100, 110}, {kClean, kClean}, Intervals{}},
        {"stations out of order", {130, 100, 120, 110}, {kNegative, kClean, kNegative, kClean},
         Intervals{{115, 135}}},
        {"small spacing keeps a quarter", {0, 0.1, 0.2}, {kNegative, kClean, kClean}, Intervals{{-0.25, 0.25}}},
        {"upper median spacing", {0, 1, 3, 13}, {kNegative, kClean, kClean, kClean}, Intervals{{-1, 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan(componentSeries(QStringLiteral("Z"), c.stations, c.values, kTimes)), c.expected) << c.name;
}

TEST(DecayAnalysisScan, ComponentsTimeWindowAndSeriesChoice)
{
    const std::vector<double> stations = {100, 110, 120};
    QList<ui::ProfileSeries> series = componentSeries(QStringLiteral("Z"), stations, {kClean, kNegative, kClean}, kTimes);
    series += componentSeries(QStringLiteral("x-comp"), stations, {kClean, kClean, kClean}, kTimes);
    // A station strong in one component and clean in another is flagged.
    EXPECT_EQ(scan(series), (QList<ui::DecayInterval>{{105, 115}}));

    ui::ProfileAnalysisSettings onlyX = defaultSettings();
    // Selected keys are in normalised form: the component "x-comp" is matched by "xcomp", and "Z"
    // by "z".
    onlyX.selectedComponentKeys = {QStringLiteral("xcomp")};
    onlyX.componentFilterActive = true;
    EXPECT_TRUE(scan(series, onlyX).isEmpty());
    onlyX.selectedComponentKeys = {QStringLiteral("z")};
    EXPECT_EQ(scan(series, onlyX).size(), 1);

    // The end of the window at 2 ms leaves two strong gates of three: not enough.
    ui::ProfileAnalysisSettings early = defaultSettings();
    early.useMaxTime = true;
    early.maxTimeMs = 2.0;
    EXPECT_TRUE(scan(series, early).isEmpty());
    // Gates 0.5 to 4 ms give 5, -5, -5, -5: three strong of four, so the station is flagged again.
    early.maxTimeMs = 4.0;  // inclusive: 4 ms is in
    EXPECT_EQ(scan(series, early).size(), 1);
    early.useMaxTime = false;
    early.maxTimeMs = 0.0;  // ignored while not used
    EXPECT_EQ(scan(series, early).size(), 1);
    ui::ProfileAnalysisSettings late = defaultSettings();
    late.minTimeMs = 2.0;  // inclusive: gates 2, 4, 8 ms give -5, -5, 1
    EXPECT_TRUE(scan(series, late).isEmpty());

    // Only TEM gate series count, and only those of components the row shows.
    QList<ui::ProfileSeries> other = series;
    for (ui::ProfileSeries& s : other)
        s.kind = 0;
    EXPECT_TRUE(scan(other).isEmpty());
    ProfileRowSettings noZ;
    // Visibility uses the normalised key as well, so "z" hides the series whose component is "Z".
    noZ.componentVisibility.insert(QStringLiteral("z"), false);
    EXPECT_TRUE(ui::computeDecayAnalysisIntervals(series, noZ, defaultSettings()).isEmpty());

    // Gates listed out of time order are sorted before the test; a series without a time is skipped.
    QList<ui::ProfileSeries> shuffled = componentSeries(QStringLiteral("Z"), stations, {kClean, kNegative, kClean}, kTimes);
    std::swap(shuffled[1], shuffled[4]);
    EXPECT_EQ(scan(shuffled).size(), 1);
    // Entry 2 is the gate at 2 ms, which the swap did not move. Without it two strong gates
    // remain, one short of the three needed.
    shuffled[2].gateTimeMs = NaN;
    EXPECT_TRUE(scan(shuffled).isEmpty());
}

TEST(DecayAnalysisScan, ARowScansItsGatesAndVisibleComponents)
{
    const std::vector<double> stations = {100, 110, 120};
    // Z is strong at 110 only in gates 1-3; X at 120 in every gate.
    QList<ui::ProfileSeries> series = componentSeries(QStringLiteral("Z"), stations, {kClean, kNegative, kClean}, kTimes);
    series += componentSeries(QStringLiteral("X"), stations, {kClean, kClean, {-5, -5, -5, -5, -5}}, kTimes);
    // Built by a lambda called on the spot so that it can be const; the start time of 0 leaves the
    // choice of gates to the row's channel bounds.
    const ui::ProfileAnalysisSettings all = [] {
        ui::ProfileAnalysisSettings s = defaultSettings();
        s.minTimeMs = 0.0;
        return s;
    }();
    const auto intervals = [&](const ProfileRowSettings& row) {
        return ui::computeDecayAnalysisIntervals(series, row, all);
    };
    // Z is flagged at 110 and X at 120; their intervals 105 to 115 and 115 to 125 join, although
    // they come from different components.
    EXPECT_EQ(intervals(ProfileRowSettings{}), (QList<ui::DecayInterval>{{105, 125}}));

    ProfileRowSettings reversed;
    reversed.startChannel = 3;  // bounds in either order: gates 1 to 3
    reversed.endChannel = 1;
    EXPECT_EQ(intervals(reversed), (QList<ui::DecayInterval>{{105, 125}}));
    ProfileRowSettings early;
    early.startChannel = 0;
    early.endChannel = 2;  // Z: 5, -5, -5 — two strong gates are not enough
    // X still has three strong gates out of three at station 120, so its interval remains alone.
    EXPECT_EQ(intervals(early), (QList<ui::DecayInterval>{{115, 125}}));

    ProfileRowSettings noX;
    noX.componentVisibility.insert(QStringLiteral("x"), false);
    EXPECT_EQ(intervals(noX), (QList<ui::DecayInterval>{{105, 115}}));
}

class DecayAnalysisSettingsTest : public testsupport::ProjectSettingsTest {
protected:
    // Adds the key prefix, so tests name the bare setting; the value keeps its QVariant type,
    // which lets them store numbers as text.
    static void put(const QString& key, const QVariant& value)
    {
        setProjectValue(QStringLiteral("decayAnalysis/") + key, value);
    }
};

TEST_F(DecayAnalysisSettingsTest, AbsentKeysTakeTheDefaults)
{
    const ui::ProfileAnalysisSettings s = ui::loadProfileAnalysisSettings();
    EXPECT_DOUBLE_EQ(s.minTimeMs, 0.4);
    EXPECT_FALSE(s.useMaxTime);
    EXPECT_DOUBLE_EQ(s.maxTimeMs, 8.0);
    EXPECT_DOUBLE_EQ(s.minAbsAmplitude, 0.001);
    EXPECT_EQ(s.minConsecutiveNegative, 2);
    EXPECT_EQ(s.minStrongNegativeSamples, 3);
    EXPECT_DOUBLE_EQ(s.minNegativeFraction, 0.6);
    EXPECT_FALSE(s.componentFilterActive);
    EXPECT_EQ(s.analysisLabel, QStringLiteral("DecayNegStrongFlag"));
    // The stored end time of 8 ms has no effect while useMaxTime is off: thresholds() then leaves
    // the limit empty.
    EXPECT_FALSE(s.thresholds().maxTimeMs.has_value());
}

TEST_F(DecayAnalysisSettingsTest, StoredValuesAreReadRawFromTheProject)
{
    put(QStringLiteral("minTimeMs"), 0.05);
    put(QStringLiteral("useMaxTime"), true);
    // Stored as text on purpose: the loader must convert it to the number 12.5.
    put(QStringLiteral("maxTimeMs"), QStringLiteral("12.5"));
    put(QStringLiteral("minAbsAmplitude"), 1e-6);
    put(QStringLiteral("minConsecutiveNegative"), 700);  // no clamping here
    put(QStringLiteral("minStrongNegativeSamples"), 4);
    // Stored as a percentage but used as a fraction: 25 becomes 0.25.
    put(QStringLiteral("minNegativeFractionPercent"), 25);
    put(QStringLiteral("selectedComponentKeys"), QStringList{QStringLiteral("Z comp"), QStringLiteral("dB/dt-X")});
    put(QStringLiteral("auxChannelName"), QStringLiteral("  Flags  "));
    const ui::ProfileAnalysisSettings s = ui::loadProfileAnalysisSettings();
    EXPECT_DOUBLE_EQ(s.minTimeMs, 0.05);
    EXPECT_TRUE(s.useMaxTime);
    EXPECT_DOUBLE_EQ(s.maxTimeMs, 12.5);
    EXPECT_DOUBLE_EQ(s.minAbsAmplitude, 1e-6);
    EXPECT_EQ(s.minConsecutiveNegative, 700);
    EXPECT_EQ(s.minStrongNegativeSamples, 4);
    EXPECT_DOUBLE_EQ(s.minNegativeFraction, 0.25);
    EXPECT_TRUE(s.componentFilterActive);
    // Normalising lowers the case and drops spaces and punctuation: "dB/dt-X" becomes "dbdtx".
    EXPECT_EQ(s.selectedComponentKeys, (QSet<QString>{QStringLiteral("zcomp"), QStringLiteral("dbdtx")}));
    EXPECT_EQ(s.analysisLabel, QStringLiteral("Flags"));
    EXPECT_EQ(*s.thresholds().maxTimeMs, 12.5);

    put(QStringLiteral("auxChannelName"), QStringLiteral("   "));
    put(QStringLiteral("selectedComponentKeys"), QStringList{});
    const ui::ProfileAnalysisSettings blank = ui::loadProfileAnalysisSettings();
    // A blank name and an absent one differ: blank gives "Decay analysis", absent gives
    // "DecayNegStrongFlag".
    EXPECT_EQ(blank.analysisLabel, QStringLiteral("Decay analysis"));
    // No stored flag is involved: the filter is active when the key list has entries, so an empty
    // list switches it off.
    EXPECT_FALSE(blank.componentFilterActive);

    // One text, as a hand-edited file holds it, filters like the list the dialog shows checked.
    put(QStringLiteral("selectedComponentKeys"), QStringLiteral("\"Z\", X"));
    EXPECT_EQ(ui::loadProfileAnalysisSettings().selectedComponentKeys,
              (QSet<QString>{QStringLiteral("z"), QStringLiteral("x")}));
}

TEST(DecayAnalysisKeys, StoredComponentListsParse)
{
    // Each entry is split at commas, stripped of quotes and spaces, and dropped if empty or
    // already seen; first-seen order is kept. Case is kept too: the lower-case keys come from a
    // later step in the loader.
    const struct {
        const char* name;
        QVariant value;
        QStringList expected;
    } cases[] = {
        {"absent", QVariant(), {}},
        {"list", QStringList{QStringLiteral(" Z "), QStringLiteral(""), QStringLiteral("X"), QStringLiteral("Z")},
         {QStringLiteral("Z"), QStringLiteral("X")}},
        {"one text with a comma and quotes", QStringLiteral("\"Z comp\",X"), {QStringLiteral("Z comp"), QStringLiteral("X")}},
        {"entries with commas", QStringList{QStringLiteral("'Y', ,Z"), QStringLiteral("Y")},
         {QStringLiteral("Y"), QStringLiteral("Z")}},
        {"blank text", QStringLiteral("   "), {}},
        {"only quotes", QStringLiteral("\"\""), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::parseDecayAnalysisComponentKeys(c.value), c.expected) << c.name;
}

TEST(DecayAnalysisKeys, DefaultCsvPathFollowsTheLoadedProject)
{
    // The digits depend on the clock, so the test checks the shape, 8 digits and then 6, and not a
    // value.
    const QRegularExpression name(QStringLiteral("^decay-analysis-\\d{8}-\\d{6}\\.csv$"));
    const QString inProject = ui::defaultDecayAnalysisCsvPath(QStringLiteral("/data/survey-a"));
    const QFileInfo info(inProject);
    EXPECT_EQ(info.path(), QStringLiteral("/data/survey-a/artifacts-local"));
    EXPECT_TRUE(name.match(info.fileName()).hasMatch()) << inProject.toStdString();
    const QFileInfo home(ui::defaultDecayAnalysisCsvPath(QStringLiteral("  ")));
    // A blank project folder puts the file straight into the home folder, without the
    // artifacts-local subfolder.
    EXPECT_EQ(home.path(), QDir::homePath());
    EXPECT_TRUE(name.match(home.fileName()).hasMatch());
}

}  // namespace
