/*
 * Checks the decay analysis from the scan to its outputs: scanDecaySeries turns the chosen TEM
 * series into compact rows and station flags, and sortDecayRows orders the rows. From the same
 * scan come the auxiliary channels, the summary text and the CSV files with their JSON sidecars.
 * Small cases use a hand-made survey of six stations whose expected numbers can be worked out by
 * eye. Large cases compare the results with a plain one-pass calculation or walk through every
 * expected row.
 */
#include "core/ProjectDataset.h"
#include "mainwindow/StationAuxValues.h"
#include "mainwindow/TemComponents.h"
#include "mainwindow/reprocessing/DecayAnalysisCsv.h"
#include "mainwindow/reprocessing/DecayAnalysisRun.h"
#include "views/profile/DecayAnalysis.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Marks a missing sample, station or channel value. It is not equal to itself, so checks for it go
// through std::isnan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Builds a TEM series with one sample for each value. The length of times is deliberately not
// checked, because the tests need lists that do not fit the values.
core::StationSeries temSeries(const QString& component, const QList<double>& values, const QVariant& times)
{
    core::StationSeries series;
    series.kind = core::kTemSeriesKind;
    series.name = component;
    series.metadata.insert(QStringLiteral("component"), component);
    // An invalid QVariant leaves the key out altogether, which is how a series without times is
    // made.
    if (times.isValid())
        series.metadata.insert(QStringLiteral("times_msec"), times);
    for (int i = 0; i < values.size(); ++i)
        series.samples.append(QPointF(i, values.at(i)));
    return series;
}

// The number of samples is what matters here: a series with one sample can serve as a scalar
// station channel, one with more cannot. The value 7.0 differs from what the scan would write in
// these tests.
core::StationSeries auxSeries(const QString& name, int samples)
{
    core::StationSeries series;
    series.kind = core::kDerivedSeriesKind;
    series.name = name;
    for (int i = 0; i < samples; ++i)
        series.samples.append(QPointF(i, 7.0));
    return series;
}

// Coordinates follow from the station value, so 10 gives an easting of 1010. A NaN station gets
// easting 0, which keeps its coordinates finite and recognisable in the CSV.
core::Station stationAt(double value, const QList<core::StationSeries>& series)
{
    core::Station station;
    station.station = value;
    station.easting = std::isfinite(value) ? 1000.0 + value : 0.0;
    station.northing = 2000.0;
    station.series = series;
    return station;
}

// Six stations on two lines: components "Z (nT/s)", X and Y; mismatched and missing times, a
// window without finite samples, a non-TEM series only, and a two-value channel named like the
// flag channel.
core::ProjectDataset sixStations()
{
    // The first time lies before the 0.2 ms start of the window, so the first value of each series
    // must be ignored. The list of four, used with five values, makes the mismatched case.
    const QVariantList times{0.1, 0.2, 0.3, 0.4, 0.5};
    const QVariantList fourTimes{0.1, 0.2, 0.3, 0.4};
    const QString z = QStringLiteral("Z (nT/s)");
    core::Line first;
    first.id = QStringLiteral("L100");
    first.stations = {
        stationAt(10, {temSeries(z, {9, -0.002, -0.003, 0.001, -0.004}, times),
                       temSeries("X", {0, -0.01, -0.02, -0.03, -0.04}, times)}),
        stationAt(20, {temSeries(z, {1, 0.5, 0.4, 0.3, 0.2}, times), temSeries("X", {0, -1, -1, -1, -1}, fourTimes)}),
        stationAt(30, {temSeries(z, {1, nan, nan, nan, nan}, times), temSeries("Y", {-1, -1, -1, -1, -1}, QVariant()),
                       auxSeries("decayflag", 2)}),
    };
    core::Line second;
    // The quotes and the comma in the name force quoting in the CSV.
    second.id = QStringLiteral("M \"200\",B");
    second.stations = {
        stationAt(10, {temSeries(z, {0, -0.005, -0.006, -0.007, 0.001}, times)}),
        stationAt(20, {auxSeries("Other", 1)}),
        stationAt(nan, {temSeries("X", {0, -0.01, -0.01, -0.01, -0.01}, times)}),
    };
    core::ProjectDataset dataset;
    dataset.lines = {first, second};
    dataset.linePaths() = {QString(), QString()};
    return dataset;
}

QString keyOf(const core::ProjectDataset& dataset, const QString& label)
{
    // The key is looked up by label, so the tests do not depend on how keys are spelled. An
    // unknown label marks the test as failed and gives an empty key.
    for (const mainwindow::TemComponentSummary& summary : mainwindow::collectTemComponents(dataset))
        if (summary.label == label)
            return summary.key;
    ADD_FAILURE() << "no component " << label.toStdString();
    return {};
}

// Gives each test a fresh survey, a set of options and a temporary folder. Tests change the
// options before they call scanned or write files.
class DecayAnalysisRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataset = sixStations();
        // X is chosen twice on purpose, to show that a repeated key is scanned once.
        options.selectedComponentKeys = {keyOf(dataset, "Z (nT/s)"), keyOf(dataset, "X"), keyOf(dataset, "Y"),
                                         keyOf(dataset, "X")};
        // A match needs at least two samples of -0.001 or lower within 0.2 to 0.5 ms, two of them
        // in a row, and they must make up at least 60 % of the finite samples in the window.
        options.minTimeMs = 0.2;
        options.maxTimeMs = 0.5;
        options.minAbsAmplitude = 0.001;
        options.minConsecutiveNegative = 2;
        options.minStrongNegativeSamples = 2;
        options.minNegativeFraction = 0.6;
        options.exportCsv = true;
    }
    // Scans with the options as they stand at the call and then sorts, so tests can address rows
    // by index. A change to the options afterwards does not alter the scan returned.
    mainwindow::DecayScan scanned()
    {
        mainwindow::DecayScan scan;
        EXPECT_TRUE(mainwindow::scanDecaySeries(dataset, options, &scan));
        mainwindow::sortDecayRows(scan);
        return scan;
    }
    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened gives a marker text, so it is not mistaken for an empty
        // file in a failed comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    core::ProjectDataset dataset;
    ui::DecayAnalysisOptions options;
    QTemporaryDir temp;
};

TEST_F(DecayAnalysisRunTest, ScansEverySeriesOfTheChosenComponentsIntoRowsCountsAndStationFlags)
{
    const mainwindow::DecayScan scan = scanned();
    EXPECT_EQ(scan.selectedKeys.size(), 3);  // the repeated X counts once
    // Line L100 has two chosen series on each of its three stations and the second line has two
    // more, which makes 8. Three are skipped: X at 20 for its four times, Y at 30 for having none,
    // and Z at 30 for having no finite sample in the window. That leaves 5 rows, of which Z at 20
    // is all positive and so not a match.
    EXPECT_EQ(scan.inspected, 8);
    EXPECT_EQ(scan.matched, 4);
    EXPECT_EQ(scan.skippedNoTimes, 1);
    EXPECT_EQ(scan.skippedMismatchedTimes, 1);
    EXPECT_EQ(scan.skippedNoSamplesInWindow, 1);
    ASSERT_EQ(scan.rows.size(), 5u);

    QStringList order;
    for (const mainwindow::DecayScanRow& compact : scan.rows) {
        const mainwindow::DecayAnalysisRow row = scan.expanded(compact);
        order << QStringLiteral("%1@%2 %3").arg(row.line).arg(row.station).arg(row.componentLabel);
    }
    // Rows go by line, then by station, with the NaN station after the numbered ones.
    EXPECT_EQ(order.join(" ; "), "L100@10 X ; L100@10 Z (nT/s) ; L100@20 Z (nT/s) ; M \"200\",B@10 Z (nT/s) ; "
                                 "M \"200\",B@nan X");

    // The example decay: four in the window, three strong, a run of two, both ends inclusive.
    const mainwindow::DecayAnalysisRow example = scan.expanded(scan.rows.at(1));
    // In the window lie -0.002, -0.003, 0.001 and -0.004. The positive one breaks the run after
    // two, and three strong samples out of four give 0.75. The integrated magnitude is their plain
    // sum, 0.002 + 0.003 + 0.004 = 0.009, not weighted by the time steps.
    EXPECT_EQ(example.finiteSamplesInWindow, 4);
    EXPECT_EQ(example.strongNegativeSamples, 3);
    EXPECT_EQ(example.maxConsecutiveStrongNegative, 2);
    EXPECT_DOUBLE_EQ(example.negativeFraction, 0.75);
    EXPECT_NEAR(example.integratedNegativeMagnitude, 0.009, 1e-12);
    EXPECT_DOUBLE_EQ(example.minimumAmplitude, -0.004);
    EXPECT_DOUBLE_EQ(example.value, 0.004);
    EXPECT_DOUBLE_EQ(example.firstStrongNegativeTimeMs, 0.2);
    EXPECT_DOUBLE_EQ(example.lastStrongNegativeTimeMs, 0.5);
    // This is Z at station 20. A series that was scanned but does not match keeps its row, with
    // value 0 and no time for a first strong sample.
    const mainwindow::DecayAnalysisRow positive = scan.expanded(scan.rows.at(2));
    EXPECT_EQ(positive.value, 0.0);
    EXPECT_TRUE(std::isnan(positive.firstStrongNegativeTimeMs));

    // Analysed: every station with a chosen series, skipped ones included; the larger of two
    // matching components.
    const auto& first = scan.stations.at(0);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(first[0].matched);
    // Z gives 0.004 here and X gives 0.04, so X supplies the station's value and also its sum,
    // 0.01 + 0.02 + 0.03 + 0.04 = 0.1.
    EXPECT_DOUBLE_EQ(first[0].value, 0.04);
    EXPECT_NEAR(first[0].integrated, 0.1, 1e-12);
    EXPECT_TRUE(first[1].analysed && !first[1].matched);
    EXPECT_TRUE(first[2].analysed && !first[2].matched);
    // This station has nothing but a derived series, so it was not analysed and must not get a
    // channel value later. The other five stations make up the count below.
    EXPECT_FALSE(scan.stations.at(1).at(1).analysed);
    EXPECT_EQ(scan.stationEntries(), 5);
}

// The difference between analysed and not analysed decides what is written: an analysed station
// without a match gets 0, a station that was not analysed gets nothing.
TEST_F(DecayAnalysisRunTest, ChannelsTakeTheStationValuesZeroForAnalysedNonMatchesAndSkipANonScalarChannel)
{
    const mainwindow::DecayScan scan = scanned();
    core::ProjectDataset copy = dataset;
    mainwindow::DecayChannelTally tally;
    ASSERT_TRUE(mainwindow::applyDecayChannels(copy, scan, "DecayFlag", &tally));
    // Of the five analysed stations, station 30 of L100 already has a two-sample "decayflag",
    // which is taken for the same channel despite its case and cannot hold a single value. It is
    // skipped, and the other four change. Three of those are matches; station 20 gets a zero.
    EXPECT_EQ(tally.changed, 4);
    EXPECT_EQ(tally.matchedStations, 3);
    EXPECT_EQ(tally.skipped, 1);
    EXPECT_EQ(tally.integratedChanged, 4);
    // The integrated channel is not even tried on the station with the conflict, so it adds
    // nothing to this count.
    EXPECT_EQ(tally.integratedSkipped, 0);

    // Finds a one-sample series by its exact name and gives NaN when there is none, so a missing
    // channel and the two-sample "decayflag" both read as not written.
    const auto value = [&](int line, int station, const QString& name) {
        for (const core::StationSeries& series : copy.lines.at(line).stations.at(station).series)
            if (series.name == name && series.samples.size() == 1)
                return series.samples.first().y();
        return nan;
    };
    EXPECT_DOUBLE_EQ(value(0, 0, "DecayFlag"), 0.04);
    EXPECT_NEAR(value(0, 0, "DecayFlag_Integrated"), 0.1, 1e-12);
    EXPECT_EQ(value(0, 1, "DecayFlag"), 0.0);
    EXPECT_EQ(value(0, 1, "DecayFlag_Integrated"), 0.0);
    EXPECT_TRUE(std::isnan(value(0, 2, "DecayFlag_Integrated")));  // not written after the conflict
    EXPECT_EQ(copy.lines.at(0).stations.at(2).series.last().samples.size(), 2);
    EXPECT_TRUE(std::isnan(value(1, 1, "DecayFlag")));  // not analysed
    // A station whose own value is NaN still gets its channel: it is addressed by its place in the
    // line, not by its station number.
    EXPECT_DOUBLE_EQ(value(1, 2, "DecayFlag"), 0.01);
    // The scanned dataset itself is untouched.
    EXPECT_EQ(dataset.lines.at(0).stations.at(0).series.size(), 2);

    // Stopping part way leaves the caller's copy to be dropped.
    core::ProjectDataset stopped = dataset;
    // The progress callback answers false once two are done, and the call must then return false.
    EXPECT_FALSE(mainwindow::applyDecayChannels(stopped, scan, "DecayFlag", &tally,
                                                [](qint64 done, qint64) { return done < 2; }));
}

// A survey large enough to be scanned and written on several threads gives what one pass and
// writing each station on its own give: rows in line-key then station order, components in the
// order first met, existing channels changed or kept, conflicts skipped, lines without TEM left.
TEST_F(DecayAnalysisRunTest, ALargeSurveyEqualsOnePassAndTheStationByStationWrite)
{
    const QVariantList times{0.1, 0.2, 0.3, 0.4, 0.5};
    core::ProjectDataset large;
    for (int l = 0; l < 40; ++l) {
        core::Line line;
        line.id = QStringLiteral("L%1").arg(l);  // the line keys
        for (int s = 0; s < 1500; ++s) {
            QList<core::StationSeries> series;
            if (l % 13 != 5) {
                // Every third station is negative on all late gates, by -0.01 to -0.07, and
                // matches; the others stay at 0.5 and do not.
                const double late = s % 3 == 0 ? -0.01 * (1 + s % 7) : 0.5;
                // From line 20 on an X component, listed first up to line 29, so a run of those
                // lines alone meets X before Z; a Y on a few later stations.
                if (l >= 30 && s == 700)
                    series << temSeries("Y", {1, 0.5, 0.5, 0.5, 0.5}, times);
                // The signs alternate, so there are never two negative samples in a row and no X
                // series matches, whichever sign late has.
                if (l >= 20 && l < 30)
                    series << temSeries("X", {1, -late, late, -late, late}, times);
                series << temSeries("Z", {1, late, late, late, late}, times);
                if (l >= 30)
                    series << temSeries("X", {1, -late, late, -late, late}, times);
            }
            if (s % 11 == 0)
                series << auxSeries("decayflag", s % 2 == 0 ? 1 : 3);  // kept or a conflict
            if (s % 17 == 0) {
                core::StationSeries integrated = auxSeries("DecayFlag_Integrated", 1);
                // An analysed station without a match writes 0.0 here too, so the value already
                // stored can stay as it is. This brings writes that change nothing into the tally.
                integrated.samples.setValue(0, 0.0);
                series << integrated;
            }
            line.stations << stationAt(s * 10.0, series);
        }
        large.lines << line;
        large.linePaths() << QString();
    }
    options.selectedComponentKeys = {keyOf(large, "Z"), keyOf(large, "X"), keyOf(large, "Y")};
    // With the window open at both ends the leading 1 at 0.1 ms counts as well. A matching Z then
    // has four negatives out of five, 0.8, which is still above 0.6, while X reaches two out of
    // five.
    options.minTimeMs = 0.0;
    options.maxTimeMs.reset();
    mainwindow::DecayScan scan;
    // The rows are compared just as the scan leaves them; sortDecayRows is not called in this
    // test.
    ASSERT_TRUE(mainwindow::scanDecaySeries(large, options, &scan));
    // Guards the purpose of the test: were the survey made smaller, the scan might no longer be
    // split between threads.
    ASSERT_GT(scan.stationEntries(), 50000);

    // One pass over the lines in key order ("L0", "L1", "L10", ...).
    std::vector<int> lineOrder(40, 0);
    std::iota(lineOrder.begin(), lineOrder.end(), 0);
    // Keys compare as text, so "L10" comes before "L2". Stations need no sorting, as they already
    // rise by 10 along each line.
    std::stable_sort(lineOrder.begin(), lineOrder.end(), [](int a, int b) {
        return QString::localeAwareCompare(QStringLiteral("L%1").arg(a), QStringLiteral("L%1").arg(b)) < 0;
    });
    QStringList firstMet;
    QStringList expectedRows;
    qint64 expectedMatched = 0;
    for (const int l : lineOrder)
        for (const core::Station& station : large.lines.at(l).stations)
            for (const core::StationSeries& series : station.series) {
                if (series.kind != core::kTemSeriesKind)
                    continue;
                if (!firstMet.contains(series.name))
                    firstMet << series.name;
                expectedRows << QStringLiteral("L%1@%2 %3").arg(l).arg(station.station).arg(series.name);
                // Only a decay negative on every late gate matches (two in a row, 60 %).
                expectedMatched += std::all_of(series.samples.cbegin() + 1, series.samples.cend(),
                                               [](const QPointF& p) { return p.y() < 0; });
            }
    ASSERT_EQ(firstMet, QStringList({"Z", "X", "Y"}));
    QStringList components;
    for (const mainwindow::DecayComponent& component : std::as_const(scan.components))
        components << component.label;
    EXPECT_EQ(components, firstMet);
    QStringList rows;
    for (const mainwindow::DecayScanRow& row : scan.rows)
        rows << QStringLiteral("%1@%2 %3").arg(scan.lineKeys.at(row.line)).arg(row.station).arg(
                    scan.components.at(row.component).label);
    ASSERT_EQ(rows.size(), expectedRows.size());
    EXPECT_EQ(rows, expectedRows);
    EXPECT_EQ(scan.inspected, expectedRows.size());
    EXPECT_EQ(scan.matched, expectedMatched);

    core::ProjectDataset written = large;
    mainwindow::DecayChannelTally tally;
    ASSERT_TRUE(mainwindow::applyDecayChannels(written, scan, "DecayFlag", &tally));

    // The reference result: the same flags are written one station at a time with
    // writeStationAuxValue, in the order the channels need, the flag first and its integrated
    // value after it.
    core::ProjectDataset plain = large;
    mainwindow::DecayChannelTally expected;
    for (int l = 0; l < plain.lines.size(); ++l)
        for (int s = 0; s < plain.lines.at(l).stations.size(); ++s) {
            // A line without TEM series has an empty list of station flags, so emptiness has to be
            // tested before a station is looked up.
            if (scan.stations.at(l).empty() || !scan.stations.at(l).at(s).analysed)
                continue;
            const mainwindow::DecayStationFlags& flags = scan.stations.at(l).at(s);
            core::Station& station = plain.lines[l].stations[s];
            bool changed = false;
            if (!mainwindow::writeStationAuxValue(station, "DecayFlag", flags.matched ? flags.value : 0.0,
                                                  "DecayAnalysis", nullptr, &changed)) {
                // After a conflict on the flag channel the integrated channel is left alone, and
                // integratedSkipped does not count the station.
                ++expected.skipped;
                continue;
            }
            expected.changed += changed;
            expected.matchedStations += flags.matched;
            if (mainwindow::writeStationAuxValue(station, "DecayFlag_Integrated", flags.matched ? flags.integrated : 0.0,
                                                 "DecayAnalysis", nullptr, &changed))
                expected.integratedChanged += changed;
            else
                ++expected.integratedSkipped;
        }
    EXPECT_EQ(tally.changed, expected.changed);
    EXPECT_EQ(tally.matchedStations, expected.matchedStations);
    EXPECT_EQ(tally.skipped, expected.skipped);
    EXPECT_EQ(tally.integratedChanged, expected.integratedChanged);
    EXPECT_EQ(tally.integratedSkipped, expected.integratedSkipped);
    // Makes sure the survey really contains conflicts; otherwise equal tallies would say nothing
    // about how they are handled.
    EXPECT_GT(expected.skipped, 0);
    EXPECT_LT(expected.integratedChanged, expected.matchedStations + expected.changed);

    for (int l = 0; l < plain.lines.size(); ++l)
        for (int s = 0; s < plain.lines.at(l).stations.size(); ++s) {
            const QList<core::StationSeries>& got = written.lines.at(l).stations.at(s).series;
            const QList<core::StationSeries>& want = plain.lines.at(l).stations.at(s).series;
            // The sizes must agree before the series are compared by index. The comparison
            // includes their order, so a channel added at another place would fail as well.
            ASSERT_EQ(got.size(), want.size()) << "line " << l << " station " << s;
            for (int i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got.at(i).kind, want.at(i).kind);
                ASSERT_EQ(got.at(i).name, want.at(i).name);
                ASSERT_EQ(got.at(i).source, want.at(i).source);
                ASSERT_EQ(got.at(i).samples, want.at(i).samples) << "line " << l << " station " << s;
                ASSERT_EQ(got.at(i).metadata, want.at(i).metadata);
            }
        }
    // The scanned survey is untouched, and a stop part way reports it.
    EXPECT_EQ(large.lines.at(0).stations.at(1).series.size(), 1);
    core::ProjectDataset stopped = large;
    EXPECT_FALSE(mainwindow::applyDecayChannels(stopped, scan, "DecayFlag", &tally,
                                                [](qint64 done, qint64) { return done < 3000; }));
}

TEST_F(DecayAnalysisRunTest, SummaryCountsAndPreviewTakeOnlyTheMatchedSeries)
{
    const mainwindow::DecayScan scan = scanned();
    // The C locale fixes the decimal point, so the texts do not depend on the machine's settings.
    const QString text = mainwindow::decaySummaryText(scan, options, QLocale::c());
    EXPECT_TRUE(text.startsWith("Scan complete for 8 TEM series.\n"
                                "Strong-negative matches: 4\n"
                                "Time window: 0.2000 to 0.5000 ms\n"
                                "Thresholds: |amp| >= 0.001, consecutive >= 2, strong gates >= 2, fraction >= 60.0%\n"
                                "Skipped series: no times=1, mismatched times=1, no samples in window=1\n\n"
                                "Top matches:\n"))
        << text.toStdString();
    const QStringList preview = text.section("Top matches:\n", 1).split('\n');
    ASSERT_EQ(preview.size(), 4);
    EXPECT_EQ(preview.at(1), "L100 | station=10.000 | value=0.004 | comp=Z (nT/s) | strong=3/4 (75.0%) | max run=2 | "
                             "min=-0.004 | int=0.009");
    // Station 20 was scanned and has a row, but it does not match, so it must not appear among the
    // top matches.
    EXPECT_FALSE(text.contains("station=20.000"));

    // Without an upper limit the window is worded as open instead of showing a number for its end.
    options.maxTimeMs.reset();
    EXPECT_TRUE(mainwindow::decaySummaryLines(scan, options, QLocale::c()).contains("Time window: from 0.2000 ms onward"));

    // More than twelve matches: twelve lines and the rest counted.
    mainwindow::DecayScan many = scan;
    // The first row is a match, X at station 10, so copies of it serve as matches too. Twelve of
    // the twenty are listed and the last line counts the other 8, which makes 13 lines.
    many.rows.assign(20, scan.rows.front());
    many.matched = 20;
    const QStringList lines = mainwindow::decaySummaryText(many, options, QLocale::c()).section("Top matches:\n", 1).split('\n');
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines.last(), "... 8 more matches");
}

// sortDecayRows must give the same order as a stable sort of the expanded rows with
// decayMatchLess. That also covers ties, where rows have to keep the order they came in.
TEST_F(DecayAnalysisRunTest, SortingByCollationRanksGivesDecayMatchLessOrder)
{
    // Keys differing in case, punctuation and digits; NaN stations; equal stations.
    const QStringList keys{"L10", "l10", "L2", "L-2", "Ä1", "A1", "L10 "};
    mainwindow::DecayScan scan;
    scan.lineKeys = keys;
    // Two components share the label "Z" under different keys and another differs in case alone,
    // so the order of labels is tested apart from that of keys.
    scan.components = {{"z", "Z"}, {"x", "z"}, {"y", "Z"}, {"a", "B (nT)"}};
    // The fixed seed gives the same 600 rows on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int i = 0; i < 600; ++i) {
        mainwindow::DecayScanRow row;
        row.line = int(random.bounded(keys.size()));
        row.component = int(random.bounded(scan.components.size()));
        // About one station in five is NaN and the rest take one of four values, which makes equal
        // stations frequent.
        row.station = random.bounded(5) == 0 ? nan : double(random.bounded(4)) * 10.0;
        // Negative zero equals 0.0 when compared but has other bits, so a sort that went by the
        // bits would separate the two.
        row.maxStrongMagnitude = random.bounded(4) == 0 ? -0.0 : double(random.bounded(3));
        row.integrated = i;  // tells the rows apart
        scan.rows.push_back(row);
    }
    // Rows in any order, and rows already grouped by line key as the scan gives them.
    mainwindow::DecayScan grouped = scan;
    std::stable_sort(grouped.rows.begin(), grouped.rows.end(), [&](const auto& a, const auto& b) {
        return QString::localeAwareCompare(keys.at(a.line), keys.at(b.line)) < 0;
    });
    for (mainwindow::DecayScan* input : {&scan, &grouped}) {
        QList<mainwindow::DecayAnalysisRow> expected;
        // The expected list is built and sorted before sortDecayRows runs, because that call
        // reorders the input in place.
        for (const mainwindow::DecayScanRow& row : input->rows) {
            expected << input->expanded(row);
            // Carries the row's tag into the expanded copy, so that both results can be compared
            // row by row after sorting.
            expected.last().integratedNegativeMagnitude = row.integrated;
        }
        std::stable_sort(expected.begin(), expected.end(), mainwindow::decayMatchLess);
        mainwindow::sortDecayRows(*input);
        ASSERT_EQ(input->rows.size(), std::size_t(expected.size()));
        for (int i = 0; i < expected.size(); ++i)
            ASSERT_EQ(input->rows[std::size_t(i)].integrated, expected.at(i).integratedNegativeMagnitude)
                << (input == &scan ? "any order" : "grouped") << ", row " << i;
    }
}

// Characters that do not suit a file name become underscores and a run of them shrinks to one: in
// "Z (nT/s)" the blank and the bracket give a single underscore. Hyphens are kept as they are, and
// a blank label becomes "component".
TEST_F(DecayAnalysisRunTest, ComponentFileNames)
{
    const struct {
        const char* label;
        const char* expected;
    } cases[] = {{"Z (nT/s)", "Z_nT_s_"}, {"X", "X"}, {"   ", "component"}, {"_ _", "_"}, {"a__b--c", "a_b--c"},
                 {"dB/dt  Z", "dB_dt_Z"}};
    for (const auto& c : cases)
        EXPECT_EQ(mainwindow::sanitizeComponentFileName(c.label), c.expected) << c.label;

    const QString folder = QDir::cleanPath(temp.path());
    // With two components the label is added before the suffix, and an empty base name is replaced
    // by "decay-analysis". With one component the path is used as typed. The sidecar replaces a
    // .csv suffix, or is simply appended when there is none.
    EXPECT_EQ(mainwindow::decayCsvPathFor(folder + "/run.csv", 2, "Z (nT/s)"), folder + "/run-Z_nT_s_.csv");
    EXPECT_EQ(mainwindow::decayCsvPathFor(folder + "/.csv", 2, "X"), folder + "/decay-analysis-X.csv");
    EXPECT_EQ(mainwindow::decayCsvPathFor(folder + "/out", 1, "X"), folder + "/out");
    EXPECT_EQ(mainwindow::decaySidecarPathFor(folder + "/run-X.csv"), folder + "/run-X.params.json");
    EXPECT_EQ(mainwindow::decaySidecarPathFor(folder + "/out"), folder + "/out.params.json");
}

TEST_F(DecayAnalysisRunTest, WritesOneFileAndSidecarPerComponentWithRows)
{
    const mainwindow::DecayScan scan = scanned();
    options.csvOutputPath = temp.filePath("run.csv");
    options.writeToAuxChannel = true;
    options.auxChannelName = "DecayFlag";
    std::atomic_bool cancel = false;
    const mainwindow::DecayCsvOutcome outcome =
        mainwindow::writeDecayCsvFiles(scan, options, "DecayFlag_Integrated", cancel);
    ASSERT_EQ(outcome.failure, mainwindow::DecayCsvOutcome::None);
    // Files are saved in the order the components were chosen, Z before X, whereas the folder
    // listing below goes by name. Y was chosen too, but its one series was skipped, so it has no
    // rows and gets no file.
    EXPECT_EQ(outcome.saved, QStringList({temp.filePath("run-Z_nT_s_.csv"), temp.filePath("run-X.csv")}));
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files),
              QStringList({"run-X.csv", "run-X.params.json", "run-Z_nT_s_.csv", "run-Z_nT_s_.params.json"}));

    // The row that does not match is written as well, with its first and last strong times left
    // empty. In the line name the inner quotes are doubled and the whole field is quoted.
    EXPECT_EQ(bytesOf(temp.filePath("run-Z_nT_s_.csv")),
              QByteArray("Line,Station,East,North,Value,IntegratedNegativeMagnitude,FiniteSamplesInWindow,"
                         "StrongNegativeSamples,NegativeFractionPercent,MaxConsecutiveStrongNegative,MinAmplitude,"
                         "MaxAbsNegativeAmplitude,FirstStrongNegativeTimeMs,LastStrongNegativeTimeMs\n"
                         "L100,10.000,1010.000,2000.000,0.004000,0.009000,4,3,75.00,2,-0.004000,0.004000,0.2000,0.5000\n"
                         "L100,20.000,1020.000,2000.000,0.000000,0.000000,4,0,0.00,0,0.200000,0.000000,,\n"
                         "\"M \"\"200\"\",B\",10.000,1010.000,2000.000,0.007000,0.018000,4,3,75.00,3,-0.007000,0.007000,"
                         "0.2000,0.4000\n"));
    // The NaN station is written as an empty field, not as a word, and its row comes last in the
    // file.
    EXPECT_TRUE(bytesOf(temp.filePath("run-X.csv")).endsWith(",,0.000,2000.000,0.010000,0.040000,4,4,100.00,4,"
                                                               "-0.010000,0.010000,0.2000,0.5000\n"));

    const QJsonObject sidecar = QJsonDocument::fromJson(bytesOf(temp.filePath("run-X.params.json"))).object();
    EXPECT_EQ(sidecar.value("action").toString(), "DecayAnalysis");
    EXPECT_EQ(sidecar.value("componentKey").toString(), keyOf(dataset, "X"));
    EXPECT_EQ(sidecar.value("componentLabel").toString(), "X");
    EXPECT_EQ(sidecar.value("maxTimeMs").toDouble(), 0.5);
    // X has rows at station 10 and at the NaN station; the series with mismatched times gave none.
    EXPECT_EQ(sidecar.value("rowCount").toInt(), 2);
    EXPECT_EQ(sidecar.value("csvPath").toString(), temp.filePath("run-X.csv"));
    EXPECT_EQ(sidecar.value("integratedAuxChannelName").toString(), "DecayFlag_Integrated");
    EXPECT_EQ(sidecar.value("selectedComponents").toVariant().toStringList(), scan.selectedKeys);
    EXPECT_EQ(sidecar.value("minConsecutiveNegative").toInt(), 2);
}

// Many rows are formatted on several threads: each file still holds its component's rows, every
// one once, in the scan's order.
TEST_F(DecayAnalysisRunTest, AFileOfManyRowsKeepsItsComponentsRowsInOrder)
{
    // The scan is filled in by hand, as the writer needs just its keys, components and rows.
    mainwindow::DecayScan scan;
    scan.lineKeys = {"L1", "L2"};
    scan.components = {{"z", "Z"}, {"x", "X"}};
    scan.selectedKeys = {"z", "x"};
    for (int i = 0; i < 150000; ++i) {
        mainwindow::DecayScanRow row;
        row.line = i < 90000 ? 0 : 1;
        // Every third row belongs to X, so its 50000 rows lie between the 100000 of Z and both
        // files have to be picked out of the same list.
        row.component = i % 3 == 0 ? 1 : 0;
        // The row's index serves as its station, so each line in a file shows which row it came
        // from.
        row.station = i;
        row.finiteSamples = 1;
        scan.rows.push_back(row);
    }
    options.csvOutputPath = temp.filePath("many.csv");
    std::atomic_bool cancel = false;
    const mainwindow::DecayCsvOutcome outcome = mainwindow::writeDecayCsvFiles(scan, options, QString(), cancel);
    ASSERT_EQ(outcome.failure, mainwindow::DecayCsvOutcome::None);
    ASSERT_EQ(outcome.saved.size(), 2);
    for (int c = 0; c < 2; ++c) {
        const QList<QByteArray> lines = bytesOf(outcome.saved.at(c)).split('\n');
        // Moves through the file while the loop goes over all the rows and passes by those of the
        // other component. A lost, repeated or misplaced row makes the next comparison fail.
        int at = 1;  // after the header
        for (int i = 0; i < 150000; ++i) {
            if ((i % 3 == 0 ? 1 : 0) != c)
                continue;
            ASSERT_LT(at, lines.size());
            ASSERT_TRUE(lines.at(at).startsWith(QByteArray(i < 90000 ? "L1," : "L2,") + QByteArray::number(i) + ".000,"))
                << "file " << c << " line " << at << ": " << lines.at(at).toStdString();
            ++at;
        }
        // Splitting after the final line end leaves one empty piece, which is why the last index
        // is one below the size.
        EXPECT_EQ(at, lines.size() - 1);  // then only the final line end
    }
}

// A single component needs no label in the name, so "results" is used without a suffix and its
// sidecar becomes "results.params.json".
TEST_F(DecayAnalysisRunTest, OneComponentGoesToThePathAsTypedAndAnOpenEndHasNoMaxTimeKey)
{
    // The options have to be changed before scanned is called, since the scan reads them.
    options.selectedComponentKeys = {keyOf(dataset, "X")};
    options.maxTimeMs.reset();
    const mainwindow::DecayScan scan = scanned();
    options.csvOutputPath = temp.filePath("results");
    std::atomic_bool cancel = false;
    const mainwindow::DecayCsvOutcome outcome = mainwindow::writeDecayCsvFiles(scan, options, QString(), cancel);
    ASSERT_EQ(outcome.failure, mainwindow::DecayCsvOutcome::None);
    EXPECT_EQ(outcome.saved, QStringList{temp.filePath("results")});
    const QJsonObject sidecar = QJsonDocument::fromJson(bytesOf(temp.filePath("results.params.json"))).object();
    // An open end is shown by the missing key, so a reader must test for the key and not for a
    // zero.
    EXPECT_FALSE(sidecar.contains("maxTimeMs"));
    EXPECT_EQ(sidecar.value("integratedAuxChannelName").toString(), "");
}

TEST_F(DecayAnalysisRunTest, AFolderThatIsAFileOrACancelLeavesNoFile)
{
    // One scan serves both parts: first a path whose folder cannot exist, then a cancel part way
    // through.
    const mainwindow::DecayScan scan = scanned();
    const QString blocker = temp.filePath("blocker");
    {
        // The inner block closes the file before the writer tries to use its path as a folder.
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    options.csvOutputPath = blocker + "/run.csv";
    std::atomic_bool cancel = false;
    mainwindow::DecayCsvOutcome outcome = mainwindow::writeDecayCsvFiles(scan, options, QString(), cancel);
    EXPECT_EQ(outcome.failure, mainwindow::DecayCsvOutcome::OpenFailed);
    // The failure names the path of the first component's file, label included, and not the path
    // set in the options.
    EXPECT_EQ(outcome.failedPath, blocker + "/run-Z_nT_s_.csv");
    EXPECT_TRUE(outcome.saved.isEmpty());

    // Cancelled after the first row of the second file: the first file stays, the second is dropped.
    options.csvOutputPath = temp.filePath("run.csv");
    int rows = 0;
    // Component 1 is X, which has two rows. The callback raises the same flag that was passed to
    // the writer, so the stop comes while the second file is being written.
    outcome = mainwindow::writeDecayCsvFiles(scan, options, QString(), cancel, [&](qint64, int component) {
        if (component == 1 && ++rows == 2)
            cancel = true;
    });
    EXPECT_EQ(outcome.failure, mainwindow::DecayCsvOutcome::Cancelled);
    EXPECT_EQ(outcome.saved, QStringList{temp.filePath("run-Z_nT_s_.csv")});
    // Neither run-X.csv nor its sidecar is there, while the finished pair for Z stays. The blocker
    // is left from the first part.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files),
              QStringList({"blocker", "run-Z_nT_s_.csv", "run-Z_nT_s_.params.json"}));
}

}  // namespace
