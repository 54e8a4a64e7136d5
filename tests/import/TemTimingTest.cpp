/*
 * Checks where the channel times of TEM components come from and how they are stored. Each line
 * has one table of time lists, and a component refers to its list by key, so stations with equal
 * times share an entry. assembleTemComponents turns the samples, times and mappings gathered for a
 * row into payloads, taking keys from the table and metadata text from a memo, while
 * rebuildTemTimesTable makes the table anew from finished stations. Table, index and memo live on
 * from row to row, so many cases repeat calls or change their input in between.
 */
#include "import/TemTiming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using core::archive::ColumnMapping;
using core::archive::LinePayload;
using core::archive::StationPayload;
using core::archive::TemComponentPayload;
using qirdata::TemMetadataMemo;
using qirdata::TemTimesIndex;
using qirdata::TemTimesTable;

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// Text that is not valid JSON gives an empty object, so the field checks that follow fail without
// a crash.
QJsonObject parse(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A missing field turns into an empty list, and an entry that is no number turns into 0, so a
// wrong type shows up in the comparison.
std::vector<double> numbers(const QJsonValue& value)
{
    std::vector<double> result;
    for (const QJsonValue& v : value.toArray())
        result.push_back(v.toDouble());
    return result;
}

// Only the role and the windows are set. Configured times stay empty and cannot compete with the
// window centres.
ColumnMapping windows(QList<double> starts, QList<double> ends)
{
    ColumnMapping m;
    m.role = core::archive::ImportRole::TemComponent;
    m.temStartTimesMs = std::move(starts);
    m.temEndTimesMs = std::move(ends);
    return m;
}

// The sample values are all the same because only their number matters: a time list counts only
// when it has one entry per sample.
TemComponentPayload component(const std::string& id, std::size_t samples, const std::string& metadata,
                              const std::string& timesKey = {})
{
    TemComponentPayload c;
    c.id = id;
    c.samples.assign(samples, 1.0f);
    c.metadata = metadata;
    c.timesKey = timesKey;
    return c;
}

}  // namespace

TEST(TemTimesKey, KeysFollowTheTimesOfEachComponent)
{
    // The table keeps the lists in the order they were first used, and the index maps a key to its
    // position there. The two belong together and go into every call as a pair.
    TemTimesTable table;
    TemTimesIndex index;
    EXPECT_EQ(qirdata::temTimesKey(table, index, "Z", {1, 2, 3}), "Z");
    EXPECT_EQ(qirdata::temTimesKey(table, index, " Z ", {1, 2, 3}), "Z");
    // The first list of an id takes the plain id as its key. A different list of the same id gets
    // the next number, and a list seen before gets its old key back, which the next two calls
    // check.
    EXPECT_EQ(qirdata::temTimesKey(table, index, "Z", {1, 2, 4}), "Z#2");
    EXPECT_EQ(qirdata::temTimesKey(table, index, "Z", {1, 2, 3}), "Z");
    EXPECT_EQ(qirdata::temTimesKey(table, index, "Z", {1, 2, 4}), "Z#2");
    EXPECT_EQ(qirdata::temTimesKey(table, index, "Z", {1, 2}), "Z#3");
    EXPECT_EQ(qirdata::temTimesKey(table, index, "X", {1, 2, 3}), "X");  // equal times, own key
    // A blank id still needs a key, so it uses a fixed name and is then numbered like any other.
    EXPECT_EQ(qirdata::temTimesKey(table, index, "  ", {1}), "tem_component");
    EXPECT_EQ(qirdata::temTimesKey(table, index, "", {2}), "tem_component#2");
    // Nine calls leave six entries, because three of them met a list already stored. The last
    // entry is therefore at position 5.
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table[0].key, "Z");
    EXPECT_EQ(table[0].times, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(table[1].key, "Z#2");
    EXPECT_EQ(table[2].key, "Z#3");
    EXPECT_EQ(table[3].key, "X");
    EXPECT_EQ(index.at("tem_component#2"), 5u);
}

TEST(TemTimesKey, MissingTimesShareOneEntry)
{
    // An empty time cell gives NaN; every station of the line must not open a new entry.
    TemTimesTable table;
    TemTimesIndex index;
    // NaN is unequal to itself, so a plain comparison of the lists would never find the stored
    // entry, and 500 rows would end at key Z#500.
    for (int row = 0; row < 500; ++row)
        EXPECT_EQ(qirdata::temTimesKey(table, index, "Z", {0.1f, kNaNf}), "Z");
    EXPECT_EQ(qirdata::temTimesKey(table, index, "Z", {0.1f, 0.2f}), "Z#2");
    EXPECT_EQ(table.size(), 2u);
}

TEST(TemComponentMetadata, WindowTimesTakePrecedence)
{
    TemMetadataMemo memo;
    const ColumnMapping m = windows({0.1, 0.2}, {0.2, 0.4});
    // With windows the metadata holds the times whether or not row times were asked for, and the
    // row's own 7 and 8 are ignored in both cases.
    for (bool includeTimes : {false, true}) {
        const QJsonObject o = parse(qirdata::temComponentMetadata(memo, "Z", {7, 8}, &m, includeTimes));
        EXPECT_EQ(o.value("component").toString(), "Z");
        EXPECT_EQ(numbers(o.value("starts_msec")), (std::vector<double>{0.1, 0.2}));
        EXPECT_EQ(numbers(o.value("ends_msec")), (std::vector<double>{0.2, 0.4}));
        const std::vector<double> widths = numbers(o.value("widths_msec"));
        const std::vector<double> centres = numbers(o.value("times_msec"));
        ASSERT_EQ(widths.size(), 2u);
        ASSERT_EQ(centres.size(), 2u);
        // Widths are end minus start and centres are half their sum: 0.2 and 0.4 give width 0.2
        // and centre 0.3. Being computed, they are compared with a tolerance, while starts and
        // ends are copies and must match exactly.
        EXPECT_DOUBLE_EQ(widths[0], 0.1);
        EXPECT_DOUBLE_EQ(widths[1], 0.2);
        EXPECT_DOUBLE_EQ(centres[0], 0.15);
        EXPECT_DOUBLE_EQ(centres[1], 0.3);
    }
}

TEST(TemComponentMetadata, TextsOfSignalTypeUnitsAndTimes)
{
    TemMetadataMemo memo;
    ColumnMapping m;
    // The units are trimmed and written under two keys. A signal type of blanks counts as not set,
    // so its key is left out instead of holding an empty text.
    m.temUnits = "  pV/A ";
    m.temSignalType = "   ";
    const QJsonObject withUnits = parse(qirdata::temComponentMetadata(memo, "X", {}, &m, false));
    EXPECT_EQ(withUnits.value("units").toString(), "pV/A");
    EXPECT_EQ(withUnits.value("tem_magnitude_units").toString(), "pV/A");
    EXPECT_FALSE(withUnits.contains("tem_signal_type"));

    // Overwrite without windows: the times live only in the line's table.
    EXPECT_EQ(qirdata::temComponentMetadata(memo, "Z", {1, 2}, nullptr, false), R"({"component":"Z"})");
    // The merging modes keep each component's own times with it.
    const QJsonObject withTimes = parse(qirdata::temComponentMetadata(memo, "Z", {0.5f, 2}, nullptr, true));
    // Both times have exact float values, so they come back from the text as the same doubles.
    EXPECT_EQ(numbers(withTimes.value("times_msec")), (std::vector<double>{0.5, 2}));
}

TEST(TemComponentMetadata, IdenticalCallsAreServedFromTheMemo)
{
    TemMetadataMemo memo;
    const ColumnMapping m = windows({0.1}, {0.2});
    const std::string first = qirdata::temComponentMetadata(memo, "Z", {1}, &m, true);
    // builtCount counts the texts really made, so an unchanged count shows that the second call
    // was answered from the memo.
    EXPECT_EQ(memo.builtCount(), 1);
    EXPECT_EQ(qirdata::temComponentMetadata(memo, "Z", {1}, &m, true), first);
    EXPECT_EQ(memo.builtCount(), 1);
    // Row times are part of the text only when it carries them.
    qirdata::temComponentMetadata(memo, "Z", {2}, &m, true);
    EXPECT_EQ(memo.builtCount(), 2);
    // Here the times are left out of the text, so the lists {1} and {2} lead to the same entry and
    // the two calls build only one text.
    qirdata::temComponentMetadata(memo, "Z", {1}, nullptr, false);
    qirdata::temComponentMetadata(memo, "Z", {2}, nullptr, false);
    EXPECT_EQ(memo.builtCount(), 3);
    // Only an end time differs from the first mapping. The memo has to tell mappings apart by what
    // they contain, not just by the component's name.
    const ColumnMapping other = windows({0.1}, {0.3});
    EXPECT_NE(qirdata::temComponentMetadata(memo, "Z", {1}, &other, true), first);
}

TEST(TemComponentTimes, OnlyACompleteFiniteListCounts)
{
    EXPECT_EQ(qirdata::temComponentTimes(component("Z", 2, R"({"times_msec":[0.5,1.5]})")),
              (std::vector<float>{0.5f, 1.5f}));
    // Two times for three samples are refused whole; using them would leave the last sample
    // without a time.
    EXPECT_TRUE(qirdata::temComponentTimes(component("Z", 3, R"({"times_msec":[0.5,1.5]})")).empty());
    EXPECT_TRUE(qirdata::temComponentTimes(component("Z", 2, R"({"times_msec":[0.5,"x"]})")).empty());
    // 1e300 is a finite double but too large for a float, and the stored times are floats, so the
    // list does not count as finite.
    EXPECT_TRUE(qirdata::temComponentTimes(component("Z", 2, R"({"times_msec":[0.5,1e300]})")).empty());
    EXPECT_TRUE(qirdata::temComponentTimes(component("Z", 2, R"({"times_msec":[0.5,)")).empty());
    EXPECT_TRUE(qirdata::temComponentTimes(component("Z", 2, "")).empty());
}

TEST(RebuildTemTimesTable, OwnTimesThenOldTableThenSampleIndexes)
{
    LinePayload payload;
    // The old table holds the key Z twice, and a list under Q that no component below asks for by
    // that exact key. The rebuilt table has only lists in use, so Q's list is not carried over.
    payload.temTimes = {{"Z", {1, 2, 3}}, {"Q", {9, 9}}, {"Z", {7, 7, 7}}};
    StationPayload a;
    a.temComponents = {component("Z", 3, R"({"times_msec":[1,2]})", "Z"),  // one time short: old table
                       component("Y", 2, R"({"times_msec":[4,5]})")};
    StationPayload b;
    b.temComponents = {component("Z", 3, R"({"times_msec":[1,2,4]})", "Z"),  // own times differ: Z#2
                       component("W", 2, "{}", "Q#9"),                       // nothing known: indexes
                       component("", 1, "{}")};
    payload.stations = {a, b};
    // Stations and their components are visited in order, so the new table follows first use: Z
    // and Y from the first station, then Z#2, Q#9 and tem_component from the second.
    qirdata::rebuildTemTimesTable(payload);

    ASSERT_EQ(payload.temTimes.size(), 5u);
    EXPECT_EQ(payload.temTimes[0].key, "Z");
    EXPECT_EQ(payload.temTimes[0].times, (std::vector<float>{1, 2, 3}));  // the first entry of a key wins
    EXPECT_EQ(payload.temTimes[1].key, "Y");
    EXPECT_EQ(payload.temTimes[1].times, (std::vector<float>{4, 5}));
    EXPECT_EQ(payload.temTimes[2].key, "Z#2");
    EXPECT_EQ(payload.temTimes[2].times, (std::vector<float>{1, 2, 4}));
    EXPECT_EQ(payload.temTimes[3].key, "Q#9");
    // With no times to be found, the sample positions stand in, here 0 and 1 for two samples. They
    // are stored under the key the component already had.
    EXPECT_EQ(payload.temTimes[3].times, (std::vector<float>{0, 1}));
    EXPECT_EQ(payload.temTimes[4].key, "tem_component");
    EXPECT_EQ(payload.stations[0].temComponents[0].timesKey, "Z");
    EXPECT_EQ(payload.stations[0].temComponents[1].timesKey, "Y");
    // Key Z is already taken by the list {1, 2, 3} of the first station, so this component's key
    // has to be rewritten to lead to its own times.
    EXPECT_EQ(payload.stations[1].temComponents[0].timesKey, "Z#2");
    EXPECT_EQ(payload.stations[1].temComponents[1].timesKey, "Q#9");
    EXPECT_EQ(payload.stations[1].temComponents[2].timesKey, "tem_component");
}

TEST(RebuildTemTimesTable, FallsBackToTheEntryOfTheId)
{
    LinePayload payload;
    payload.temTimes = {{"Z", {5, 6}}};
    StationPayload s;
    // The key "gone" has no entry in the old table, so the times are looked up by the component's
    // id. The result is stored under "gone" all the same, which keeps the component's reference
    // valid.
    s.temComponents = {component("Z", 2, "{}", "gone")};
    payload.stations = {s};
    qirdata::rebuildTemTimesTable(payload);
    ASSERT_EQ(payload.temTimes.size(), 1u);
    EXPECT_EQ(payload.temTimes[0].key, "gone");
    EXPECT_EQ(payload.temTimes[0].times, (std::vector<float>{5, 6}));
}

namespace {

// Holds all that rows of one line share. The assembly works on the table, index, memo and summary
// above it, which must therefore be declared first, and a copied fixture would not be independent.
// The true turns on the times in each component's metadata.
struct AssemblyFixture {
    TemTimesTable table;
    TemTimesIndex index;
    TemMetadataMemo memo;
    qirdata::ImportSummary summary;
    qirdata::TemAssembly assembly{table, index, memo, true, summary};
    std::vector<TemComponentPayload> out;
    QString failure;

    // The output is not emptied between calls. A test that runs several rows and looks at
    // positions in out has to clear it first.
    bool run(const qirdata::TemRowComponents& row, int rowNumber = 4)
    {
        return qirdata::assembleTemComponents(row, rowNumber, assembly, out, &failure);
    }
};

}  // namespace

TEST(TemAssembly, WindowPairsGiveTheTimes)
{
    AssemblyFixture f;
    const ColumnMapping m = windows({0.1, 0.2}, {0.2, 0.4});
    qirdata::TemRowComponents row;
    // The row keeps the pointer to the mapping, not a copy, so the mapping has to live until the
    // row has been assembled.
    row.addSamples("Z", {5, 6}, &m);
    row.addTimes("Z", {9, 9});
    ASSERT_TRUE(f.run(row));
    ASSERT_EQ(f.out.size(), 1u);
    EXPECT_EQ(f.out[0].id, "Z");
    EXPECT_EQ(f.out[0].samples, (std::vector<float>{5, 6}));
    EXPECT_EQ(f.out[0].timesKey, "Z");
    ASSERT_EQ(f.table.size(), 1u);
    // The centres of the two windows went into the table, and the row times of 9 are gone without
    // a warning, since windows come first.
    EXPECT_EQ(f.table[0].times, (std::vector<float>{0.15f, 0.3f}));
    EXPECT_TRUE(f.summary.warnings.isEmpty());
}

TEST(TemAssembly, UnusableWindowsStopTheImport)
{
    const QString expected = "Row 7 TEM component Z needs one valid start/end pair per channel "
                             "(0 <= start < end, increasing centres).";
    // Each mapping is paired with two samples and breaks one part of the rule. In the last one
    // every window is valid by itself, but the centres run backwards.
    const ColumnMapping cases[] = {
        windows({0.1, 0.2}, {0.2, 0.15}),  // second end before its start
        windows({0.1, 0.2}, {0.2}),        // fewer ends than starts
        windows({0.1}, {0.2}),             // fewer windows than samples
        windows({}, {0.2, 0.4}),           // ends without starts
        windows({-0.1, 0.2}, {0.2, 0.4}),  // negative start
        windows({0.1, 0.12}, {0.5, 0.3}),  // centres 0.3 then 0.21
    };
    for (const ColumnMapping& m : cases) {
        // A new fixture for each case makes sure that the empty output belongs to this failure.
        AssemblyFixture f;
        qirdata::TemRowComponents row;
        row.addSamples("Z", {5, 6}, &m);
        EXPECT_FALSE(f.run(row, 7));
        EXPECT_EQ(f.failure, expected);
        EXPECT_TRUE(f.out.empty());
    }
}

TEST(TemAssembly, CountWarningsAndFallbacks)
{
    AssemblyFixture f;
    ColumnMapping configured;
    configured.temTimesMs = {0.1, 0.2, 0.3};
    qirdata::TemRowComponents row;
    row.addSamples("Z", {1, 2}, &configured);   // 3 configured times for 2 samples: default times
    row.addSamples("X", {1, 2, 3, 4, 5}, nullptr);
    row.addTimes("X", {0.1f, 0.2f, 0.3f});      // 5 samples, 3 times: both cut to 3
    row.addSamples("", {4, 4}, nullptr);       // no id, no times
    row.addTimes("T", {1, 2});                  // times without samples: no component
    ASSERT_TRUE(f.run(row));
    // Only a mismatch of counts gives a warning. The component without an id and the times without
    // samples pass silently.
    EXPECT_EQ(f.summary.warnings,
              QStringList({"Row 4 TEM component Z has 3 configured times but 2 samples; falling back to "
                           "imported/default times",
                           "Row 4 TEM component X had mismatched sample/time counts; truncating to 3"}));
    ASSERT_EQ(f.out.size(), 3u);
    EXPECT_EQ(f.out[0].id, "Z");
    // Three configured times cannot be matched to two samples and the row brought none for Z, so
    // the sample positions 0 and 1 are used.
    EXPECT_EQ(f.table[f.index.at("Z")].times, (std::vector<float>{0, 1}));
    EXPECT_EQ(f.out[1].samples, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(f.table[f.index.at("X")].times, (std::vector<float>{0.1f, 0.2f, 0.3f}));
    // The number is the component's place among those of the row, counted from one. It is the
    // third, so it becomes TEM_3 although no TEM_1 or TEM_2 exists.
    EXPECT_EQ(f.out[2].id, "TEM_3");
    EXPECT_EQ(f.out[2].timesKey, "TEM_3");
    EXPECT_EQ(f.table[f.index.at("TEM_3")].times, (std::vector<float>{0, 1}));
    // The merging modes carry the times in the metadata.
    EXPECT_EQ(numbers(parse(f.out[1].metadata).value("times_msec")).size(), 3u);
}

TEST(TemAssembly, ConfiguredTimesOfTheRightCountAreUsed)
{
    AssemblyFixture f;
    ColumnMapping configured;
    configured.temTimesMs = {0.1, 0.2};
    qirdata::TemRowComponents row;
    row.addSamples("Z", {1, 2}, &configured);
    ASSERT_TRUE(f.run(row));
    EXPECT_EQ(f.table[0].times, (std::vector<float>{0.1f, 0.2f}));
    EXPECT_TRUE(f.summary.warnings.isEmpty());
}

TEST(TemAssembly, BlankIdComponentIsNumberedFromOne)
{
    AssemblyFixture f;
    qirdata::TemRowComponents row;
    row.addSamples("", {4, 4, 4}, nullptr);
    ASSERT_TRUE(f.run(row));
    ASSERT_EQ(f.out.size(), 1u);
    EXPECT_EQ(f.out[0].id, "TEM_1");
    EXPECT_EQ(f.table[0].times, (std::vector<float>{0, 1, 2}));
}

TEST(TemAssembly, CountWarningsStopAtAHundred)
{
    AssemblyFixture f;
    // Fills the list to its limit, so the mismatch of three samples and one time below must add
    // nothing. The row is still assembled: the limit silences the message, not the import.
    for (int i = 0; i < 100; ++i)
        f.summary.warnings.append("earlier");
    qirdata::TemRowComponents row;
    row.addSamples("X", {1, 2, 3}, nullptr);
    row.addTimes("X", {1});
    ASSERT_TRUE(f.run(row));
    EXPECT_EQ(f.summary.warnings.size(), 100);
}

TEST(TemAssembly, ComponentsKeepTheOrderTheyWereFirstSeen)
{
    // A hash table would give a different order per process; the blob, exports and TEM_n
    // numbering must not depend on it.
    QStringList ids;
    // The ids run from Z down to A, so a container that sorts them would fail as well as one that
    // hashes them.
    for (char c = 'Z'; c >= 'A'; --c)
        ids.append(QString(QChar(c)) + "comp");
    AssemblyFixture f;
    qirdata::TemRowComponents row;
    for (const QString& id : ids)
        row.addSamples(id, {1}, nullptr);
    row.addSamples(ids.front(), {2}, nullptr);  // a second group of the first id joins it
    ASSERT_TRUE(f.run(row));
    ASSERT_EQ(f.out.size(), std::size_t(ids.size()));
    for (qsizetype i = 0; i < ids.size(); ++i)
        EXPECT_EQ(QString::fromStdString(f.out[std::size_t(i)].id), ids[i]);
    // The second group was appended to the samples already there, and the component kept its first
    // place.
    EXPECT_EQ(f.out[0].samples, (std::vector<float>{1, 2}));
    EXPECT_EQ(f.table.front().key, "Zcomp");
}

TEST(TemComponentMetadata, MemoStaysBoundedWhenTimesChangeEveryRow)
{
    TemMetadataMemo memo;
    // Every row has a time of its own and so needs a new text, which takes the memo ten entries
    // past its capacity.
    const qint64 rows = TemMetadataMemo::kCapacity + 10;
    for (qint64 row = 0; row < rows; ++row) {
        const std::string text = qirdata::temComponentMetadata(memo, "Z", {float(row)}, nullptr, true);
        ASSERT_EQ(numbers(parse(text).value("times_msec")), std::vector<double>{double(row)});
    }
    // The count is of texts built, not of texts held, so it goes on rising after the memo was
    // emptied.
    EXPECT_EQ(memo.builtCount(), rows);
    // Still answered correctly after the memo was emptied.
    EXPECT_EQ(numbers(parse(qirdata::temComponentMetadata(memo, "Z", {3.0f}, nullptr, true)).value("times_msec")),
              std::vector<double>{3.0});
}

TEST(TemRowComponents, ARowKeepsNothingOfTheRowBefore)
{
    const ColumnMapping first = windows({0.1}, {0.2});
    // Past 16 ids the row looks its components up another way; both ways are covered.
    for (int count : {2, 20}) {
        SCOPED_TRACE(count);
        qirdata::TemRowComponents row;
        for (int i = 0; i < count; ++i) {
            row.addSamples(QString("c%1").arg(i), {float(i)}, &first);
            row.addTimes(QString("c%1").arg(i), {0.5f});
        }
        // Joining must neither add a component nor replace the samples: c1 ends with its own 1
        // followed by 100.
        row.addSamples("c1", {100}, nullptr);  // joins c1
        ASSERT_EQ(row.components().size(), std::size_t(count));
        EXPECT_EQ(row.components()[1].samples, (std::vector<float>{1, 100}));

        row.clear();
        EXPECT_TRUE(row.components().empty());
        // The next row meets the ids in the other order, some without times or a mapping.
        for (int i = count - 1; i >= 0; --i)
            row.addSamples(QString("c%1").arg(i), {float(10 * i)}, i % 2 ? nullptr : &first);
        row.addTimes("new", {1});
        ASSERT_EQ(row.components().size(), std::size_t(count + 1));
        for (int i = 0; i < count; ++i) {
            // The ids were added from last to first, so c0 is now at the end. With 20 ids c19 is
            // at position 0 and c0 at 19, followed by "new".
            const qirdata::TemRowComponents::Component& c = row.components()[std::size_t(count - 1 - i)];
            EXPECT_EQ(c.id, QString("c%1").arg(i));
            EXPECT_EQ(c.samples, std::vector<float>{float(10 * i)});
            // Each component had a time and a mapping before the clear. Anything left over would
            // show here as times, or as a mapping on an odd id.
            EXPECT_TRUE(c.times.isEmpty());
            EXPECT_EQ(c.mapping, i % 2 ? nullptr : &first);
        }
        EXPECT_EQ(row.components().back().id, "new");
        EXPECT_TRUE(row.components().back().samples.empty());
    }
}

TEST(TemAssembly, ChangedMappingsGiveTheirOwnTimesAndTexts)
{
    // Rows repeat their components' mappings, and what was made for one row is kept for the
    // next; a mapping changed in place, or another mapping, must not be served the old result.
    AssemblyFixture f;
    ColumnMapping m = windows({0.1, 0.2}, {0.2, 0.4});
    ColumnMapping configured;
    configured.temTimesMs = {1, 2};
    configured.temUnits = "nT/s";
    // Only the output is emptied between calls. The table, index and memo are kept, as they are
    // between rows, so an old result served by mistake would be seen.
    const auto assemble = [&](const ColumnMapping& z, const ColumnMapping& x) {
        f.out.clear();
        qirdata::TemRowComponents row;
        row.addSamples("Z", {5, 6}, &z);
        row.addSamples("X", {7, 8}, &x);
        EXPECT_TRUE(f.run(row));
        EXPECT_EQ(f.out.size(), 2u);
    };
    // Looks the times up by the component's key, because the table grows with each change and
    // positions in it do not match those in the output.
    const auto timesOf = [&](std::size_t i) { return f.table[f.index.at(f.out[i].timesKey)].times; };

    assemble(m, configured);
    // The second call repeats the first, so the checks below look at a result that may come from
    // what was kept.
    assemble(m, configured);
    EXPECT_EQ(timesOf(0), (std::vector<float>{0.15f, 0.3f}));
    EXPECT_EQ(timesOf(1), (std::vector<float>{1, 2}));
    EXPECT_EQ(parse(f.out[1].metadata).value("units").toString(), "nT/s");
    EXPECT_EQ(f.out[0].timesKey, "Z");

    // The mapping keeps its address, so a pointer comparison would miss the change. The second
    // centre moves from 0.3 to (0.2 + 0.6) / 2 = 0.4. The old list stays in the table for earlier
    // rows, so the new one gets key Z#2.
    m.temEndTimesMs[1] = 0.6;  // changed in place
    configured.temTimesMs[0] = 0.5;
    configured.temUnits = "pV";
    assemble(m, configured);
    EXPECT_EQ(timesOf(0), (std::vector<float>{0.15f, 0.4f}));
    EXPECT_EQ(f.out[0].timesKey, "Z#2");
    EXPECT_EQ(numbers(parse(f.out[0].metadata).value("ends_msec")), (std::vector<double>{0.2, 0.6}));
    EXPECT_EQ(timesOf(1), (std::vector<float>{0.5f, 2}));
    EXPECT_EQ(parse(f.out[1].metadata).value("units").toString(), "pV");
    EXPECT_EQ(numbers(parse(f.out[1].metadata).value("times_msec")), (std::vector<double>{0.5, 2}));

    // The two mappings swap components; then windows that became unusable stop the import.
    assemble(configured, m);
    EXPECT_EQ(timesOf(0), (std::vector<float>{0.5f, 2}));
    EXPECT_EQ(timesOf(1), (std::vector<float>{0.15f, 0.4f}));
    // A start of 0.7 lies after the end of 0.6. These windows were accepted before, so the check
    // has to run again and not rest on the earlier success.
    m.temStartTimesMs[1] = 0.7;
    qirdata::TemRowComponents row;
    row.addSamples("Z", {5, 6}, &m);
    EXPECT_FALSE(f.run(row, 9));
    EXPECT_TRUE(f.failure.startsWith("Row 9 TEM component Z needs"));
}
