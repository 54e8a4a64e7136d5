/*
 * Tests how auxiliary curve records are stored in the project settings, how incomplete records are
 * filled in, and how the channel names of a dataset are collected. Storage uses a list of ids
 * under one key and a group of keys per id; the fixture writes raw keys, loads or saves records,
 * and looks at the resulting ini file. The name tests put small datasets into a DataModel and ask
 * an AuxChannelNameCache for the sorted names, either directly through collect or through a
 * callback given to refresh. A cache is kept across dataset changes in several of them, because
 * its answer must follow the model's current data.
 */
#include "AuxSeries.h"

#include "core/DataModel.h"
#include "core/DataWorkPool.h"
#include "mainwindow/AuxiliaryRecords.h"
#include "mainwindow/LinePlotData.h"
#include "settings/SettingsIO.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using mainwindow::AuxiliaryRecord;
using mainwindow::AuxiliaryStyleMode;

// Each test gets a new fixture object and with it an empty project folder, so keys set by one test
// are not seen by another.
class AuxiliaryRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no settings are written
        // without a valid folder.
        ASSERT_TRUE(temp.isValid());
        io.setProjectFolder(temp.path());
    }
    // Reads a key from the ini file through a separate QSettings, so the test sees what was saved
    // and not what io holds. The flush has to come first, or values still pending in io would be
    // missing.
    QVariant stored(const QString& key)
    {
        io.flush();
        return QSettings(temp.filePath("tessaron.ini"), QSettings::IniFormat).value(key);
    }
    void set(const QString& key, const QVariant& value) { io.setValue(settings::Scope::Project, key, value); }

    // Declared before io and so destroyed after it: the folder still exists while io is being torn
    // down.
    QTemporaryDir temp;
    settings::SettingsIO io;
};

TEST_F(AuxiliaryRecordsTest, StoredIdsComeAsAListOrAsLinesOfText)
{
    struct Case {
        QVariant value;
        QStringList ids;
    };
    // Empty entries are dropped from a list, and text is split at line ends with each line
    // trimmed. A missing value and one of blanks alone both give no ids.
    const Case cases[] = {
        {QVariant(), {}},
        {QStringList{QStringLiteral("aux1"), QString(), QStringLiteral("aux2")}, {"aux1", "aux2"}},
        {QStringLiteral("aux1\n\n  aux2 \n"), {"aux1", "aux2"}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("aux7"), {"aux7"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mainwindow::parseAuxiliaryRecordIds(c.value), c.ids) << c.value.toString().toStdString();

    // Both forms load the same records.
    set("auxiliary/aux1/field", "Mag");
    set("auxiliary/aux2/field", "Rad");
    set("digitising/auxiliaryRecords", QStringLiteral("aux1\n\naux2"));
    // Has to be read before the next line replaces the text under the same key with a list; the
    // fields of both records stay as they are between the two reads.
    const QList<AuxiliaryRecord> fromText = mainwindow::readAuxiliaryRecords(io);
    set("digitising/auxiliaryRecords", QStringList{"aux1", "aux2"});
    const QList<AuxiliaryRecord> fromList = mainwindow::readAuxiliaryRecords(io);
    ASSERT_EQ(fromText.size(), 2);
    ASSERT_EQ(fromList.size(), 2);
    EXPECT_EQ(fromText.at(1).field, QStringLiteral("Rad"));
    EXPECT_EQ(fromList.at(1).field, QStringLiteral("Rad"));
}

TEST_F(AuxiliaryRecordsTest, LoadingFillsGapsAndRepairsStoredValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    set("digitising/auxiliaryRecords", QStringList{"a", "b", "c"});
    // Only the old elevation flag: the DEM mode.
    set("auxiliary/a/relativeToElevation", true);
    set("auxiliary/a/field", "  Mag ");
    set("auxiliary/a/colour", "not a colour");
    // No DOI key: a DOI channel name sets it; unusable numbers fall back.
    set("auxiliary/b/field", "Depth_DOI");
    set("auxiliary/b/scale", inf);
    set("auxiliary/b/offset", std::nan(""));
    set("auxiliary/b/nullEnabled", true);
    set("auxiliary/b/nullValue", -inf);
    set("auxiliary/b/styleMode", 9);
    // Explicit values win.
    set("auxiliary/c/field", "doi");
    set("auxiliary/c/doi", false);
    set("auxiliary/c/styleMode", 3);
    set("auxiliary/c/relativeToElevation", true);
    set("auxiliary/c/visible", true);
    set("auxiliary/c/colour", "#80ff0000");

    // The ids need not have the form aux1, aux2: the list names the groups to read, and the
    // records come back in its order.
    const QList<AuxiliaryRecord> records = mainwindow::readAuxiliaryRecords(io);
    ASSERT_EQ(records.size(), 3);
    // This record has no style mode key, so the elevation flag decides. The third has mode 3 and
    // the flag together, and there the mode wins.
    EXPECT_EQ(records[0].styleMode, AuxiliaryStyleMode::Dem);
    EXPECT_EQ(records[0].field, QStringLiteral("Mag"));
    EXPECT_FALSE(records[0].colour.isValid());
    EXPECT_FALSE(records[0].visible) << "a missing key reads as hidden";
    EXPECT_EQ(records[0].scale, 1.0);
    EXPECT_TRUE(records[1].doi);
    EXPECT_EQ(records[1].scale, 1.0);
    EXPECT_EQ(records[1].offset, 0.0);
    // The switch was stored as true, but its null value was infinite. The value falls back to
    // -99999 and the switch goes off, so the replacement does not hide any data.
    EXPECT_FALSE(records[1].nullEnabled);
    EXPECT_EQ(records[1].nullValue, -99999.0);
    // The stored mode 9 matches no style, so the record gets scale and offset.
    EXPECT_EQ(records[1].styleMode, AuxiliaryStyleMode::ScaleOffset);
    EXPECT_FALSE(records[2].doi);
    EXPECT_EQ(records[2].styleMode, AuxiliaryStyleMode::ScaleFloat);
    // The text puts alpha first: 80 in hexadecimal is 128, followed by full red.
    EXPECT_EQ(records[2].colour, QColor(255, 0, 0, 128));

    // Saved again: the mode number and the elevation flag, the colour with its alpha.
    mainwindow::writeAuxiliaryRecords(io, records);
    // Saving numbers the records from 1 by position, so what was loaded as a, b and c is now aux1,
    // aux2 and aux3.
    EXPECT_EQ(stored("auxiliary/aux1/styleMode").toInt(), 1);
    EXPECT_TRUE(stored("auxiliary/aux1/relativeToElevation").toBool());
    // An invalid colour is saved as empty text; the unreadable text it was loaded from is not
    // written back.
    EXPECT_EQ(stored("auxiliary/aux1/colour").toString(), QString());
    EXPECT_EQ(stored("auxiliary/aux3/colour").toString(), QStringLiteral("#80ff0000"));
    // The flag was true when loaded. Saving derives it from the mode, which is not DEM here, so
    // the two agree again.
    EXPECT_FALSE(stored("auxiliary/aux3/relativeToElevation").toBool());
    EXPECT_EQ(stored("digitising/auxiliaryRecords").toStringList(), (QStringList{"aux1", "aux2", "aux3"}));
}

TEST_F(AuxiliaryRecordsTest, RemovingARecordRenumbersTheIdsAndLeavesOldKeysUnlisted)
{
    QList<AuxiliaryRecord> records(3);
    records[0].field = QStringLiteral("first");
    records[1].field = QStringLiteral("second");
    records[2].field = QStringLiteral("third");
    mainwindow::writeAuxiliaryRecords(io, records);
    records.removeAt(1);
    // The third record moves up to aux2 and overwrites the keys of the removed one. Nothing is
    // written to aux3, so its old field stays in the file.
    mainwindow::writeAuxiliaryRecords(io, records);
    EXPECT_EQ(stored("digitising/auxiliaryRecords").toStringList(), (QStringList{"aux1", "aux2"}));
    EXPECT_EQ(stored("auxiliary/aux2/field").toString(), QStringLiteral("third"));
    EXPECT_EQ(stored("auxiliary/aux3/field").toString(), QStringLiteral("third")) << "old keys stay in the file";
    // Loading follows the id list and not the groups present in the file, which is why the
    // leftover aux3 group does not come back as a third record.
    const QList<AuxiliaryRecord> loaded = mainwindow::readAuxiliaryRecords(io);
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].field, QStringLiteral("first"));
    EXPECT_EQ(loaded[1].field, QStringLiteral("third"));
}

TEST(AuxiliaryRecordCompletion, EmptyChannelsGetTheFirstNameAndOnlyTheFirstDoiStays)
{
    QList<AuxiliaryRecord> records(3);
    records[0].doi = true;
    records[0].field = QStringLiteral("DOI_a");
    records[1].doi = true;
    records[2].doi = true;
    // The result tells whether anything was changed. The first record keeps its DOI flag and also
    // its field, though that name is not among those offered; the other two lose the flag and get
    // "Mag".
    EXPECT_TRUE(mainwindow::completeAuxiliaryRecords(records, {QStringLiteral("Mag"), QStringLiteral("Rad")}));
    EXPECT_TRUE(records[0].doi);
    EXPECT_FALSE(records[1].doi);
    EXPECT_FALSE(records[2].doi);
    EXPECT_EQ(records[0].field, QStringLiteral("DOI_a"));
    EXPECT_EQ(records[1].field, QStringLiteral("Mag"));
    // A second pass finds every field filled and one DOI record left, so completing is stable when
    // repeated.
    EXPECT_FALSE(mainwindow::completeAuxiliaryRecords(records, {QStringLiteral("Mag")})) << "nothing left to change";
    QList<AuxiliaryRecord> unnamed(1);
    // Without a name to offer, the field stays empty and this does not count as a change.
    EXPECT_FALSE(mainwindow::completeAuxiliaryRecords(unnamed, {}));
    EXPECT_TRUE(unnamed[0].field.isEmpty());
}

core::StationSeries unnamedSeries(double value)
{
    return testsupport::auxSeries(QString(), value);
}

// The outer list holds the stations and each inner list the channels of one station, in the order
// the numbering of unnamed channels depends on.
core::Line lineOf(QList<QList<core::StationSeries>> stations)
{
    core::Line line;
    double position = 0.0;
    for (auto& series : stations) {
        core::Station station;
        // The position is raised before it is used, so the stations lie at 10, 20, 30 and so on.
        station.station = position += 10.0;
        station.series = series;
        line.stations.append(station);
    }
    return line;
}

TEST(AuxChannelNames, NamesFollowTheViewsNumberingAndLocaleOrder)
{
    // The expected lists put alpha2 before "Aux 2". By plain character codes the capital would
    // come first, so the test needs a fixed locale and not that of the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const double nan = std::nan("");
    core::StationSeries tem;
    // This series stands before the two unnamed channels and must not be counted with them;
    // otherwise the value 5 would belong to "Aux 3".
    tem.kind = core::kTemSeriesKind;
    tem.samples = {{0.0, 1.0}};
    core::StationSeries component = unnamedSeries(3.0);
    // A channel without a name is listed under its component text, trimmed to "beta".
    component.metadata.insert(QStringLiteral("component"), QStringLiteral(" beta "));

    core::ProjectDataset dataset;
    // The first unnamed channel holds no value; the second is still the second, as the views count.
    dataset.lines.append(lineOf({{tem, unnamedSeries(nan), unnamedSeries(5.0)}}));
    dataset.lines.append(lineOf({{testsupport::auxSeries("Alpha", 1.0), component, testsupport::auxSeries("alpha2", 2.0)}}));
    dataset.lines.append(lineOf({{testsupport::auxSeries("Alpha", 4.0)}}));
    dataset.linePaths() = {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")};
    core::DataModel model;
    model.setDataset(dataset);

    mainwindow::AuxChannelNameCache cache;
    const QStringList names = cache.collect(model);
    // "Alpha" occurs on two lines and is listed once. "Aux 1" is missing because that channel
    // holds only NaN.
    EXPECT_EQ(names, (QStringList{"Alpha", "alpha2", "Aux 2", "beta"}));

    // The name the table offers finds the curve the line plot draws.
    const mainwindow::LinePlotCurve curve = mainwindow::auxiliaryChannelCurve(dataset.lines.at(0), "Aux 2", {});
    ASSERT_EQ(curve.points.size(), 1);
    EXPECT_EQ(curve.points.at(0).y(), 5.0);

    // One line changed: its names are read again, the others come from the cache.
    core::ProjectDataset changed = model.dataset();
    // Only this line differs from the dataset the cache has seen. "Alpha" stays in the answer
    // because the second line still has it.
    changed.lines[2] = lineOf({{testsupport::auxSeries("Gamma", 1.0)}});
    model.setDataset(changed);
    EXPECT_EQ(cache.collect(model), (QStringList{"Alpha", "alpha2", "Aux 2", "beta", "Gamma"}));
    // The default locale applies to the whole process, so it is set to the C locale for the tests
    // that follow.
    QLocale::setDefault(QLocale::c());
}

// A calculated field changes every line: lines big enough are scanned side by side and give the
// names a line-by-line scan gives; a name with blanks around it is listed trimmed.
TEST(AuxChannelNames, EveryLineChangedGivesTheSameNamesSideBySide)
{
    core::ProjectDataset dataset;
    QList<core::Station> stations(5000);
    for (int l = 0; l < 40; ++l) {
        const QList<core::StationSeries> channels = {testsupport::auxSeries(QStringLiteral("Chan%1").arg(l % 7), 1.0),
                                                     testsupport::auxSeries(QStringLiteral(" Padded "), 2.0)};
        // The previous line shares this list of stations. The loop takes it by non-const
        // reference, so the list detaches first and the earlier line keeps its own channels.
        for (core::Station& station : stations)
            station.series = channels;  // shared, as a loaded line's names are
        core::Line line;
        line.stations = stations;
        dataset.lines.append(line);
        dataset.linePaths().append(QStringLiteral("L%1").arg(l));
    }
    core::DataModel model;
    model.setDataset(dataset);
    mainwindow::AuxChannelNameCache cache;
    // The forty lines cycle through seven names by l % 7, so each name is found on several lines
    // and must still appear once.
    EXPECT_EQ(cache.collect(model),
              (QStringList{"Chan0", "Chan1", "Chan2", "Chan3", "Chan4", "Chan5", "Chan6", "Padded"}));
}

// Stations sharing one name's storage: the name counts from the first station where it holds a
// value, and one that never does is not listed.
TEST(AuxChannelNames, ASharedNameCountsWhereItFirstHoldsAValue)
{
    const double nan = std::nan("");
    const QString late = QStringLiteral("Late");
    const QString never = QStringLiteral("Never");
    // Builds the series without a name and then assigns the given string, which Qt shares by
    // reference count instead of copying its text.
    const auto channel = [](const QString& name, double value) {
        core::StationSeries s = testsupport::auxSeries(QString(), value);
        s.name = name;  // the same storage on every station
        return s;
    };
    core::ProjectDataset dataset;
    // "Late" gets its value on the third station, after two with NaN. "Never" is NaN in second
    // place on three stations and has a value only on the fourth, where it comes first. A scan
    // that dismisses a name after its first NaN, or looks at one position only, would miss them.
    dataset.lines.append(lineOf({{channel(late, nan), channel(never, nan)},
                                 {channel(late, nan), channel(never, nan)},
                                 {channel(late, 4.0), channel(never, nan)},
                                 {channel(never, 1.0)}}));  // a value, but at another position
    // Both names again, in swapped order and without values: this line adds nothing to the list.
    dataset.lines.append(lineOf({{channel(never, nan), channel(late, nan)}}));
    core::DataModel model;
    model.setDataset(dataset);
    mainwindow::AuxChannelNameCache cache;
    EXPECT_EQ(cache.collect(model), (QStringList{"Late", "Never"}));
    // Takes away the one station where "Never" has a value, so the name has to disappear although
    // the same cache listed it before.
    dataset.lines[0].stations.removeLast();
    model.setDataset(dataset);
    EXPECT_EQ(cache.collect(model), (QStringList{"Late"}));
}

// A large rescan runs on a worker: nothing is answered on the spot, the answer equals the scan on
// the spot, and requests made meanwhile are answered once, by the newest, from the newest data.
TEST(AuxChannelNames, ALargeRescanIsAnsweredFromAWorker)
{
    // Waits for the worker, then handles the events that bring its result to this thread. It
    // repeats because one finished scan may be followed by another. After 100 rounds it gives up,
    // so a cache that keeps collecting fails an expectation instead of looping for ever.
    const auto settle = [](const mainwindow::AuxChannelNameCache& cache) {
        for (int i = 0; i < 100 && cache.isCollecting(); ++i) {
            core::dataWorkPool()->waitForDone();
            QCoreApplication::processEvents();
        }
    };
    core::ProjectDataset dataset;
    dataset.lines.append(lineOf({{testsupport::auxSeries("B", 1.0)}, {testsupport::auxSeries("A", 2.0)}}));
    dataset.linePaths() = {QStringLiteral("L1")};
    core::DataModel model;
    model.setDataset(dataset);

    mainwindow::AuxChannelNameCache cache;
    // Set so low that even these two stations count as a large scan and go to the worker.
    cache.setBackgroundThreshold(1);
    QList<QStringList> answers;
    // The callback refers to the local list, so the test must settle the cache before that list
    // goes out of scope.
    cache.refresh(model, [&](const QStringList& names) { answers.append(names); });
    EXPECT_TRUE(cache.isCollecting());
    EXPECT_TRUE(answers.isEmpty()) << "nothing answered on the spot";
    settle(cache);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0), (QStringList{"A", "B"}));

    // Two more requests while the worker scans: only the second is answered, from its data.
    dataset.lines.append(lineOf({{testsupport::auxSeries("C", 1.0)}}));
    dataset.linePaths().append(QStringLiteral("L2"));
    model.setDataset(dataset);
    answers.clear();
    // Answers with a marker text instead of names, so a call of this replaced callback would show
    // up in the list.
    cache.refresh(model, [&](const QStringList&) { answers.append({QStringLiteral("superseded")}); });
    // Added after the request before it was made: "D" in the answer shows that the newest dataset
    // was scanned, not the one current at the earlier request.
    dataset.lines.append(lineOf({{testsupport::auxSeries("D", 1.0)}}));
    dataset.linePaths().append(QStringLiteral("L3"));
    model.setDataset(dataset);
    cache.refresh(model, [&](const QStringList& names) { answers.append(names); });
    settle(cache);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0), (QStringList{"A", "B", "C", "D"}));

    // Below the threshold the answer comes before refresh returns.
    cache.setBackgroundThreshold(1000);
    answers.clear();
    cache.refresh(model, [&](const QStringList& names) { answers.append(names); });
    EXPECT_FALSE(cache.isCollecting());
    ASSERT_EQ(answers.size(), 1);
    // A cache without history has to scan everything itself, so the comparison shows that the
    // reused one has kept nothing stale.
    mainwindow::AuxChannelNameCache fresh;
    EXPECT_EQ(answers.at(0), fresh.collect(model));
}

}  // namespace
