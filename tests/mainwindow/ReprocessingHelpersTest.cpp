/*
 * Pins down the helpers that match names, compare numbers, key TEM data, write one-value channels
 * into stations and order decay rows. The small builders make in-memory series, stations and rows,
 * so the tests need no data files, and most tests run a table of cases under one loop. The rules
 * build on each other: component keys use the same folding as name matching, and summaries group
 * series by those keys and count stations by station key. The channel writer takes a station by
 * reference and reports through its return value and two optional flags. The last tests treat the
 * row comparison as a sort predicate, so they check both directions as well as one sorted list.
 */
#include "core/ProjectDataset.h"
#include "mainwindow/DecayAnalysisRow.h"
#include "mainwindow/KeyMatching.h"
#include "mainwindow/StationAuxValues.h"
#include "mainwindow/TemComponents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include "core/Nan.h"

using namespace mainwindow;

namespace {

using core::kNaN;

// Sample i sits at time 0.1 * (i + 1) with a negative value, so 3 samples give times 0.1, 0.2 and
// 0.3. A count of 0 gives a TEM series without data, which the summary has to skip.
core::StationSeries temSeries(const QString& name, const QString& component, int samples)
{
    core::StationSeries series;
    series.kind = core::kTemSeriesKind;
    series.name = name;
    // Only a null QString leaves the entry out. A blank string such as "  " is still stored, so a
    // missing component and a blank one can be tested apart.
    if (!component.isNull())
        series.metadata.insert(QStringLiteral("component"), component);
    for (int i = 0; i < samples; ++i)
        series.samples.append(QPointF(0.1 * (i + 1), -1e-3 * (i + 1)));
    return series;
}

// Every value becomes one sample at x = 0, so the length of the list decides the shape: one value
// is a scalar entry that can be overwritten, none or two make an entry that the writer refuses.
core::StationSeries auxSeries(const QString& name, QList<double> values)
{
    core::StationSeries series;
    series.kind = core::kDerivedSeriesKind;
    series.name = name;
    for (double v : values)
        series.samples.append(QPointF(0.0, v));
    return series;
}

// The station value and the fid are separate on purpose: a NaN value forces the key and label
// helpers onto their fallbacks, which use the index or the fid.
core::Station stationAt(double value, double fid, QList<core::StationSeries> series = {})
{
    core::Station station;
    station.station = value;
    station.fid = fid;
    station.series = series;
    return station;
}

}  // namespace

TEST(KeyMatchingTest, NormalizeKeyKeepsLettersAndDigitsOfAnyScript)
{
    // Case is folded and anything that is not a letter or digit is dropped, inside the text as
    // well as at its ends. The letter beyond the basic plane takes two UTF-16 units, so a check of
    // one QChar at a time would lose it. Text made of punctuation alone gives an empty key, which
    // callers have to expect.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  Line_ID-2 ", "lineid2"},
        {"dB/dt Z", "dbdtz"},
        {"Zürich Ähre", "zürichähre"},
        {"Ωmega 3", "ωmega3"},
        {"\xF0\x9D\x90\x80x", "\xF0\x9D\x90\x80x"},  // a letter outside the basic plane
        {"---", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Both sides are decoded as UTF-8 because the literals hold non-ASCII letters.
        EXPECT_EQ(normalizeKey(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(KeyMatchingTest, ApproximatelyEqualIsRelativeAndRejectsNonFiniteValues)
{
    // The tolerance grows with the size of the values: a gap of 1000 passes at 5e9 (2e-7 of the
    // value), while 0.01 fails at 1000 (1e-5 of it). Near zero an absolute floor takes over, since
    // 1e-7 passes against 0 and 2e-6 does not. Two equal infinities and two NaNs count as
    // different, although == would accept the infinities.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double a;
        double b;
        bool equal;
    } cases[] = {
        {1000.0005, 1000.0, true}, {1000.01, 1000.0, false}, {0.0, 1e-7, true},  {0.0, 2e-6, false},
        {-5e9, -5e9 - 1000, true}, {kNaN, 1.0, false},       {1.0, kNaN, false}, {kNaN, kNaN, false},
        {inf, inf, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(approximatelyEqual(c.a, c.b), c.equal);
    }
}

TEST(TemComponentsTest, ComponentKeysAndLabels)
{
    // The label is the trimmed text and the key its folded form, so "Z", " z " and "Z-" share the
    // key "z" but keep their own labels. A blank or missing component falls back to the series
    // name, and a blank name to "tem" and "TEM". With "---" just the key falls back, because
    // folding leaves nothing while the label still has text.
    const struct {
        const char* name;
        const char* component;  // null: no metadata entry
        const char* key;
        const char* label;
    } cases[] = {
        {"ignored", "Z", "z", "Z"},
        {"ignored", " z ", "z", "z"},
        {"ignored", "Z-", "z", "Z-"},
        {"ignored", "dB/dt Z", "dbdtz", "dB/dt Z"},
        {"ignored", "---", "tem", "---"},
        {" X ", nullptr, "x", "X"},
        {"Y", "  ", "y", "Y"},
        {"", nullptr, "tem", "TEM"},
        {"   ", nullptr, "tem", "TEM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " / " << (c.component ? c.component : "(none)"));
        // The null pointer is turned into a null QString so that temSeries leaves the metadata
        // entry out.
        const core::StationSeries series =
            temSeries(QString::fromUtf8(c.name), c.component ? QString::fromUtf8(c.component) : QString(), 3);
        EXPECT_EQ(temSeriesComponentKey(series), QString::fromUtf8(c.key));
        EXPECT_EQ(temSeriesComponentLabel(series), QString::fromUtf8(c.label));
    }
}

TEST(TemComponentsTest, LineAndStationKeys)
{
    core::ProjectDataset dataset;
    dataset.lines.resize(4);
    dataset.lines[0].id = QStringLiteral("ID0");
    dataset.lines[1].id = QStringLiteral("  ");
    dataset.lines[1].name = QStringLiteral(" Name1 ");
    dataset.linePaths() = {QStringLiteral(" /data/L10.cdi "), QString()};
    EXPECT_EQ(temLineKey(dataset, 0), QStringLiteral("/data/L10.cdi"));
    EXPECT_EQ(temLineKey(dataset, 1), QStringLiteral("Name1"));
    EXPECT_EQ(temLineKey(dataset, 2), QStringLiteral("line_3"));
    // An index past the four lines still yields a key instead of failing.
    EXPECT_EQ(temLineKey(dataset, 7), QStringLiteral("line_8"));

    const QString line = QStringLiteral("L1");
    EXPECT_EQ(temStationKey(line, stationAt(1250, 0), 0), QStringLiteral("L1|1250"));
    EXPECT_EQ(temStationKey(line, stationAt(12.5, 0), 0), QStringLiteral("L1|12.5"));
    // Numbers are written with 15 significant digits, so values that differ only beyond that share
    // a key.
    EXPECT_EQ(temStationKey(line, stationAt(123456.789012345678, 0), 0), QStringLiteral("L1|123456.789012346"));
    // Without a finite station value the index decides and the fid of 9 is ignored.
    EXPECT_EQ(temStationKey(line, stationAt(kNaN, 9), 0), QStringLiteral("L1|station_1"));
    EXPECT_EQ(temStationKey(line, stationAt(kNaN, 9), 1), QStringLiteral("L1|station_2"));
    // A negative index means none is known, so the fid is used: 4.6 rounds to 5 and counting from
    // 1 gives 6.
    EXPECT_EQ(temStationKey(line, stationAt(kNaN, 4.6), -1), QStringLiteral("L1|station_6"));

    EXPECT_EQ(temStationLabel(stationAt(1250, 3)), QStringLiteral("Station 1250"));
    EXPECT_EQ(temStationLabel(stationAt(kNaN, 0)), QStringLiteral("Station 1"));
    // The label has no index to use, so it goes straight to the fid: 6.7 rounds to 7 and becomes
    // 8.
    EXPECT_EQ(temStationLabel(stationAt(kNaN, 6.7)), QStringLiteral("Station 8"));
}

TEST(TemComponentsTest, CollectGroupsByKeyInTheOrderFirstMet)
{
    core::ProjectDataset dataset;
    EXPECT_TRUE(collectTemComponents(dataset).isEmpty());

    core::Line first;
    first.id = QStringLiteral("L1");
    // Two stations with one station value count once.
    first.stations = {
        stationAt(100, 0, {temSeries(QStringLiteral("a"), QStringLiteral("X"), 20),
                           temSeries(QStringLiteral("b"), QStringLiteral("z"), 20),
                           auxSeries(QStringLiteral("Z"), {1.0})}),
        stationAt(100, 1, {temSeries(QStringLiteral("Z"), QString(), 18),
                           temSeries(QStringLiteral("Z"), QStringLiteral("Z"), 0)}),
    };
    core::Line second;  // no path, id or name; stations without values
    second.stations = {
        stationAt(kNaN, 0, {temSeries(QStringLiteral("c"), QStringLiteral("Z"), 20)}),
        stationAt(kNaN, 1, {auxSeries(QStringLiteral("DOI"), {5.0})}),
    };
    dataset.lines = {first, second};
    // The path equals the id of the first line, and the second line gets no path, so its key is
    // "line_2".
    dataset.linePaths() = {QStringLiteral("L1")};

    // Component z collects "b" (20 samples), the unnamed-component "Z" (18) and "c" (20). The
    // auxiliary "Z" and the TEM "Z" without samples are left out, even though their names would
    // match.
    const QList<TemComponentSummary> summaries = collectTemComponents(dataset);
    ASSERT_EQ(summaries.size(), 2);
    EXPECT_EQ(summaries[0].key, QStringLiteral("x"));
    EXPECT_EQ(summaries[0].label, QStringLiteral("X"));
    EXPECT_EQ(summaries[0].seriesCount, 1);

    const TemComponentSummary& z = summaries[1];
    EXPECT_EQ(z.key, QStringLiteral("z"));
    EXPECT_EQ(z.label, QStringLiteral("z"));  // the first met, in line, station and series order
    EXPECT_EQ(z.lineCount, 2);
    // The station that holds only DOI adds nothing, otherwise line_2|station_2 would make this 3.
    EXPECT_EQ(z.stationCount, 2);  // L1|100 and line_2|station_1
    EXPECT_EQ(z.seriesCount, 3);
    // Distinct counts in rising order: 20 occurs twice but is listed once, and 18 comes first
    // although it was met later.
    EXPECT_EQ(z.sampleCounts, QList<int>({18, 20}));

    // Only auxiliary series and empty TEM series: nothing.
    dataset.lines = {core::Line{}};
    dataset.lines[0].stations = {stationAt(1, 0, {auxSeries(QStringLiteral("Z"), {1.0}),
                                                  temSeries(QStringLiteral("Z"), QString(), 0)})};
    EXPECT_TRUE(collectTemComponents(dataset).isEmpty());
}

TEST(StationAuxValuesTest, WritesFollowTheFirstScalarEntryOfThatName)
{
    const QString source = QStringLiteral("grid.tif");
    struct Case {
        const char* what;
        QList<core::StationSeries> before;
        const char* channel;
        double value;
        bool result;
        bool created;
        bool changed;
        int entry;        // index of the entry written; -1 when nothing is written
        double stored;    // the value that entry then holds
    };
    // Its name equals the channel exactly, so only its kind keeps it from being overwritten.
    core::StationSeries temFlag = temSeries(QStringLiteral("Flag"), QString(), 1);
    // Names match without regard to case and the first scalar-kind match decides alone: if it
    // holds no sample or two, the write fails even when a later entry would fit. A value within
    // the tolerance leaves the old number in place, so 1000.0005 over 1000.0 still reads 1000.0.
    // NaN never equals NaN, so writing it again counts as a change.
    const Case cases[] = {
        {"a TEM series of that name is never matched", {temFlag}, "Flag", 3.0, true, true, true, 1, 3.0},
        {"another case renames the entry", {auxSeries(QStringLiteral("flag"), {1.0})}, "Flag", 2.0, true, false, true, 0, 2.0},
        {"the same value is no change", {auxSeries(QStringLiteral("Flag"), {2.0})}, "Flag", 2.0, true, false, false, 0, 2.0},
        {"within the tolerance is no change", {auxSeries(QStringLiteral("G"), {1000.0})}, "G", 1000.0005, true, false, false, 0, 1000.0},
        {"beyond the tolerance", {auxSeries(QStringLiteral("G"), {1000.0})}, "G", 1000.01, true, false, true, 0, 1000.01},
        {"NaN over NaN is a change", {auxSeries(QStringLiteral("G"), {kNaN})}, "G", kNaN, true, false, true, 0, kNaN},
        {"two samples conflict", {auxSeries(QStringLiteral("G"), {1.0, 2.0})}, "G", 5.0, false, false, false, -1, 0},
        {"no sample conflicts", {auxSeries(QStringLiteral("G"), {})}, "G", 5.0, false, false, false, -1, 0},
        {"only the first match counts", {auxSeries(QStringLiteral("G"), {1.0, 2.0}), auxSeries(QStringLiteral("G"), {1.0})}, "G", 5.0, false, false, false, -1, 0},
        {"the first match is written", {auxSeries(QStringLiteral("G"), {1.0}), auxSeries(QStringLiteral("G"), {1.0})}, "G", 5.0, true, false, true, 0, 5.0},
        {"an empty station gets the channel", {}, "New", 7.5, true, true, true, 0, 7.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::Station station = stationAt(100, 0, c.before);
        // The copy shares its list with c.before until now. The checks below use c.before as the
        // state before the write, so the two must be separate.
        station.series.detach();
        // Both flags start as true, so a false afterwards proves that the call set them, also when
        // it refuses to write.
        bool created = true;
        bool changed = true;
        const QString channel = QString::fromUtf8(c.channel);
        EXPECT_EQ(writeStationAuxValue(station, channel, c.value, source, &created, &changed), c.result);
        EXPECT_EQ(created, c.created);
        EXPECT_EQ(changed, c.changed);
        // A refused write must leave names, samples and metadata of all entries as they were.
        if (c.entry < 0) {
            ASSERT_EQ(station.series.size(), c.before.size());
            for (qsizetype i = 0; i < c.before.size(); ++i) {
                EXPECT_EQ(station.series[i].name, c.before[i].name);
                EXPECT_EQ(station.series[i].samples, c.before[i].samples);
                EXPECT_EQ(station.series[i].metadata, c.before[i].metadata);
            }
            continue;
        }
        ASSERT_LT(c.entry, station.series.size());
        EXPECT_EQ(station.series.size(), c.before.size() + (c.created ? 1 : 0));
        const core::StationSeries& written = station.series[c.entry];
        EXPECT_EQ(written.kind, core::kDerivedSeriesKind);
        EXPECT_EQ(written.name, channel);
        EXPECT_EQ(written.source, source);
        EXPECT_EQ(written.metadata.value(QStringLiteral("channel")).toString(), channel);
        EXPECT_EQ(written.metadata.value(QStringLiteral("sampled_from_grid")), QVariant(true));
        ASSERT_EQ(written.samples.size(), 1);
        EXPECT_EQ(written.samples[0].x(), 0.0);
        // NaN is unequal to itself, so EXPECT_EQ would fail on a correct result.
        if (std::isnan(c.stored))
            EXPECT_TRUE(std::isnan(written.samples[0].y()));
        else
            EXPECT_EQ(written.samples[0].y(), c.stored);
    }

    // An unchanged value still rewrites kind, source and metadata, and flags may be null.
    core::Station station = stationAt(1, 0, {auxSeries(QStringLiteral("flag"), {2.0})});
    // A foreign kind does not stop the match; the entry is found by name and its kind is set back
    // to the derived one.
    station.series[0].kind = 7;
    station.series[0].source = QStringLiteral("old");
    station.series[0].metadata.insert(QStringLiteral("keep"), 1);
    EXPECT_TRUE(writeStationAuxValue(station, QStringLiteral("FLAG"), 2.0, QStringLiteral("DecayAnalysis")));
    EXPECT_EQ(station.series[0].kind, core::kDerivedSeriesKind);
    EXPECT_EQ(station.series[0].name, QStringLiteral("FLAG"));
    EXPECT_EQ(station.series[0].source, QStringLiteral("DecayAnalysis"));
    // Metadata keys that the writer does not own survive the rewrite.
    EXPECT_EQ(station.series[0].metadata.value(QStringLiteral("keep")), QVariant(1));
}

namespace {


DecayAnalysisRow decayRow(const char* line, double station, const char* label, const char* key, double magnitude)
{
    DecayAnalysisRow row;
    row.line = QString::fromUtf8(line);
    row.station = station;
    row.componentLabel = QString::fromUtf8(label);
    row.componentKey = QString::fromUtf8(key);
    row.maxStrongMagnitude = magnitude;
    return row;
}

TEST(DecayMatchOrder, EachRuleDecidesInTurn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In the cases up to "key", at least one later field favours the second row, so a comparison
    // that skipped or reordered a rule would give the wrong answer. Rows with a NaN or infinite
    // station tie with each other and go on to label, key and magnitude.
    const struct {
        const char* what;
        DecayAnalysisRow first;
        DecayAnalysisRow second;
    } cases[] = {
        {"line before station", decayRow("L1", 900, "Z", "z", 1), decayRow("L2", 100, "Z", "z", 1)},
        {"lower station", decayRow("L1", 100, "Z", "z", 1), decayRow("L1", 200, "A", "a", 9)},
        {"finite before NaN", decayRow("L1", 1e9, "Z", "z", 1), decayRow("L1", nan, "A", "a", 9)},
        {"finite before infinite", decayRow("L1", -5, "Z", "z", 1), decayRow("L1", -inf, "A", "a", 9)},
        {"NaN and infinite tie on station", decayRow("L1", nan, "A", "z", 1), decayRow("L1", inf, "B", "a", 9)},
        {"label before key", decayRow("L1", 100, "A", "z", 1), decayRow("L1", 100, "B", "a", 9)},
        {"key", decayRow("L1", 100, "A", "a", 1), decayRow("L1", 100, "A", "b", 9)},
        {"larger magnitude first", decayRow("L1", 100, "A", "a", 9), decayRow("L1", 100, "A", "a", 1)},
        {"NaN stations, larger magnitude first", decayRow("L1", nan, "A", "a", 3), decayRow("L1", nan, "A", "a", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(mainwindow::decayMatchLess(c.first, c.second)) << c.what;
        // The reverse must be false as well; std::sort needs a strict weak ordering, and a pair
        // that is less in both directions breaks it.
        EXPECT_FALSE(mainwindow::decayMatchLess(c.second, c.first)) << c.what;
    }
    // A row is never less than itself, even with a NaN station. A plain < on stations would make
    // NaN tie with 5 and with 20 while 5 is less than 20, which is no valid order.
    const DecayAnalysisRow same = decayRow("L1", nan, "A", "a", 2);
    EXPECT_FALSE(mainwindow::decayMatchLess(same, same));
}

TEST(DecayMatchOrder, SortsMixedRowsIntoOneOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QList<DecayAnalysisRow> rows{decayRow("L2", 10, "X", "x", 1), decayRow("L1", nan, "Z", "z", 1),
                                 decayRow("L1", 20, "Z", "z", 2), decayRow("L1", 20, "X", "x", 5),
                                 decayRow("L1", 20, "X", "x", 7), decayRow("L1", 5, "Z", "z", 1)};
    std::sort(rows.begin(), rows.end(), mainwindow::decayMatchLess);
    QStringList order;
    for (const DecayAnalysisRow& row : rows)
        order << QStringLiteral("%1/%2/%3/%4").arg(row.line).arg(row.station).arg(row.componentLabel).arg(row.maxStrongMagnitude);
    // Within L1 the stations run 5, 20, 20, 20 and then NaN; at station 20, X comes before Z, and
    // magnitude 7 before 5. The NaN row still precedes L2, because the line decides first.
    EXPECT_EQ(order, (QStringList{"L1/5/Z/1", "L1/20/X/7", "L1/20/X/5", "L1/20/Z/2", "L1/nan/Z/1", "L2/10/X/1"}));
}

}  // namespace
