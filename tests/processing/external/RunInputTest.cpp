// The exported survey data of a Run Package: station walk, value texts, layout and definition.

#include "processing/external/RunInput.h"

#include "RunFolderFixture.h"

#include "core/ProjectDataset.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace processing::external;

namespace {

// Exports small hand-built datasets and checks which stations are taken, what text each value
// becomes, and how records, columns and the definition file are laid out. The helpers build
// stations, lines and field mappings, and one of them boils a whole export down to its station
// numbers. Two tests call the conversion of a single field directly and compare texts, the null
// flag and messages. The table test works in stages that depend on each other: the exported table
// gives the column widths, and the data text and the definition are both written from those same
// widths.
const double kNaN = std::nan("");

// The elevation is a fixed finite number, so a station counts as complete until a test spoils one
// of its members. With northing left at 0, the distance between two stations is simply the
// difference of their eastings.
core::Station station(double value, double easting, double northing = 0)
{
    core::Station s;
    s.station = value;
    s.easting = easting;
    s.northing = northing;
    s.rl = 100;
    return s;
}

core::Line line(const QString& name, QList<core::Station> stations)
{
    core::Line l;
    l.name = name;
    // Name and id start out equal. Tests that need to tell which of the two is used overwrite the
    // id, or clear the name, afterwards.
    l.id = name;
    l.stations = std::move(stations);
    return l;
}

// The defaults describe a single unscaled value. Channels count from 1, so a first of 5 with a
// count of 1 takes the fifth sample alone.
QJsonObject field(const char* label, const char* source, int count = 1, int first = 1, double scale = 1)
{
    return QJsonObject{{"label", label}, {"source", source}, {"count", count}, {"first", first}, {"scale", scale}};
}

// Returns the station numbers an export would write. A refusal also gives an empty list, so a test
// that expects one has to look at the error text as well.
QList<double> exportedStations(const core::ProjectDataset& dataset, const Selection& selection, QString* error = nullptr)
{
    SourceArchive archive("/nonexistent");
    InputTable table;
    QString message;
    QList<double> stations;
    if (!exportRunInput(dataset, selection, QJsonArray{field("S", "@station")}, archive, &table, &message)) {
        if (error)
            *error = message;
        return stations;
    }
    // Reads the numbers back from the records rather than from the formatted text, so padding and
    // column widths play no part in the station tests.
    for (const QJsonValue& record : table.records)
        stations.append(record.toObject().value("station").toDouble());
    return stations;
}

// Selects the first line with a range wide enough for every finite station used here. Tests then
// narrow one member at a time, which keeps the effect of each limit separate.
Selection everything()
{
    Selection selection;
    selection.lineIndices = {0};
    selection.firstStation = -1e9;
    selection.lastStation = 1e9;
    return selection;
}

TEST(RunInputTest, StationWalk)
{
    core::ProjectDataset dataset;
    dataset.lines = {line("L1", {station(1, 0), station(2, 400), station(3, 800), station(4, 1200), station(5, 1600)})};
    Selection selection = everything();
    selection.firstKilometres = 1;
    // The stations lie 400 m apart, so 1 km reaches those at 0, 400 and 800 m. The one at 1200 m
    // is past the limit and ends the list at station 3.
    EXPECT_EQ(exportedStations(dataset, selection), (QList<double>{1, 2, 3}));

    // Outside the range but without coordinates: still refused under a distance limit.
    dataset.lines[0].stations.insert(1, station(99, kNaN));
    selection.lastStation = 10;
    QString error;
    EXPECT_TRUE(exportedStations(dataset, selection, &error).isEmpty());
    EXPECT_EQ(error, "First X km requires valid projected coordinates on line L1.");
    // Zero switches the distance limit off. Coordinates are then no longer needed, and station 99
    // merely drops out because it lies above the last station, 10.
    selection.firstKilometres = 0;
    EXPECT_EQ(exportedStations(dataset, selection), (QList<double>{1, 2, 3, 4, 5}));

    // Every 3rd in-range station; out-of-range and non-finite stations do not shift the pattern.
    dataset.lines = {line("L1", {station(1, 0), station(50, 0), station(2, 0), station(kNaN, 0), station(3, 0),
                                 station(4, 0), station(5, 0), station(6, 0), station(7, 0)})};
    selection.everyNth = 3;
    // Stations 50 and NaN are dropped before counting, which leaves 1 to 7, and the first, fourth
    // and seventh are taken. Had the dropped ones been counted, the picks would have fallen on 1,
    // NaN and 5.
    EXPECT_EQ(exportedStations(dataset, selection), (QList<double>{1, 4, 7}));
}

// A numeric line identifier is the one number found in the name: surrounding letters and blanks
// go, a leading sign stays. A name such as "1001-2" holds two numbers and "North" none, so neither
// yields a single identifier and both are refused.
TEST(RunInputTest, LineIdentifiers)
{
    const struct {
        const char* name;
        const char* expected;  // nullptr: refused
        const char* id = "";   // the archive id, which stands in for a missing name
    } cases[] = {{"L1001", "1001"}, {" Line 20.5A ", "20.5"}, {"+7", "+7"}, {"1001-2", nullptr},
                 {"1.2.3", nullptr}, {"North", nullptr}, {"", "112601", "112601"}, {"L5", "5", "900"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::Line l = line(c.name, {});
        // Replaces the id that the helper copied from the name. The last two cases fix the
        // precedence: an empty name falls back to the id 112601, while "L5" gives 5 although its
        // id is 900.
        l.id = c.id;
        QStringList values;
        bool null = false;
        QString error;
        const bool ok = exportFieldValues(l, core::Station(), "@line", 1, 1, 1, 1, true, values, null, error);
        if (c.expected) {
            EXPECT_TRUE(ok) << error.toStdString();
            EXPECT_EQ(values, QStringList{c.expected});
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, QString("Line '%1' must contain one numeric identifier with at most one decimal point; "
                                     "map the line field to a numeric auxiliary field instead.")
                                 .arg(c.name));
        }
        EXPECT_FALSE(null);
    }
}

// Each case asks for count values from channel first on. A null channel becomes -99999 and sets
// the null flag, and a count of 0 succeeds with no values. Asking for channels 5 and 6 of a
// five-channel series is refused as a whole instead of returning the one that exists.
TEST(RunInputTest, FieldValues)
{
    core::Station s = station(12.5, 1);
    core::StationSeries series;
    series.name = "EM";
    // Channel 5 as a float-stored series holds it; 0.1 is a double of its own.
    series.samples = {{1, 1.0}, {2, 0.1}, {3, kNaN}, {4, 4.0}, {5, double(0.01155f)}};
    s.series = {series};
    const core::Line l = line("L1", {});
    // The scale applies to real values but not to the null marker: channels 3 and 4 with scale 2
    // give -99999 and 8. A product beyond the double range, 4 times 1e308, is an error and is not
    // turned into a null. Core sources, those starting with @, accept only a scale of 1.
    const struct {
        const char* source;
        int count;
        int first;
        double scale;
        QStringList expected;
        bool null;
        const char* error;
    } cases[] = {
        // The shortest text that reads back to the stored value: no widening or 17-digit noise.
        {"EM", 2, 1, 1, {"1", "0.1"}, false, nullptr},
        {"EM", 1, 5, 1, {"0.01155"}, false, nullptr},
        {"EM", 1, 3, 1e10, {"-99999"}, true, nullptr},
        {"EM", 0, 1, 1, {}, false, nullptr},
        {"@record", 1, 1, 1, {"7"}, false, nullptr},
        {"@station", 1, 1, 1, {"12.5"}, false, nullptr},
        {"EM", 2, 3, 2, {"-99999", "8"}, true, nullptr},
        {"EM", 2, 5, 1, {}, false, "Field 'EM' requires 2 values starting at channel 5; only 5 available."},
        {"EM", 1, 4, 1e308, {}, false, "Export scaling overflow for field 'EM' on line L1, station 12.5."},
        {"DEM", 1, 1, 1, {}, false, "Missing field 'DEM' on line L1, station 12.5."},
        {"@station", 1, 1, 2, {}, false, "Export scale for '@station' must be finite; core fields require 1."},
        {"EM", 1, 1, kNaN, {}, false, "Export scale for 'EM' must be finite; core fields require 1."},
        {"@easting", 2, 1, 1, {}, false, "Field '@easting' has 1 values; the profile requires 2."},
        {"@line", 2, 1, 1, {}, false, "Field '@line' has 1 value; the profile requires 2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.first));
        QStringList values;
        bool null = false;
        QString error;
        // The literal 7 is the record number, which is what the "@record" case gets back.
        const bool ok = exportFieldValues(l, s, c.source, c.count, c.first, 7, c.scale, false, values, null, error);
        if (!c.error) {
            EXPECT_TRUE(ok) << error.toStdString();
            EXPECT_EQ(values, c.expected);
            EXPECT_EQ(null, c.null);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(RunInputTest, TableDefinitionAndNullRecords)
{
    core::Station a = station(10, 0);
    core::Station b = station(20, 0);
    core::Station c = station(30, 0);
    // Only the middle station loses its elevation, so it is the one with a null in a mapped field
    // and the one that skipping must remove.
    b.rl = kNaN;
    core::StationSeries tem;
    tem.name = "TEM";
    tem.samples = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    a.series = b.series = c.series = {tem};
    core::ProjectDataset dataset;
    dataset.lines = {line("Lïne-1", {a, b, c})};
    // Nine mappings produce ten columns: the first TEM field spreads over three, the last field
    // has a count of 0 and takes none, and the others take one each.
    const QJsonArray fields{field("RECORD", "@record"), field("line", "@line"), field("TEM", "TEM", 3),
                            field("TEM", "TEM", 1, 5), field("AB", "@elevation"), field("a-b", "TEM", 1, 2),
                            field("A_B", "TEM"), field("1st", "@station"), field("none", "TEM", 0)};
    Selection selection = everything();
    selection.skipNullRecords = true;
    SourceArchive archive("/nonexistent");
    InputTable table;
    QString error;
    ASSERT_TRUE(exportRunInput(dataset, selection, fields, archive, &table, &error)) << error.toStdString();
    EXPECT_EQ(table.skippedNullRecords, 1);
    // The skipped station does not use up a record number.
    EXPECT_EQ(table.records, (QJsonArray{QJsonObject{{"id", 1}, {"line", "Lïne-1"}, {"station", 10}},
                                         QJsonObject{{"id", 2}, {"line", "Lïne-1"}, {"station", 30}}}));
    ASSERT_EQ(table.warnings.size(), 2);
    // The count covers the station that was skipped too, so the warning still tells that an
    // elevation was missing although no exported row shows it.
    EXPECT_EQ(table.warnings[0], "Mapped fields containing null/non-finite values (station counts): AB (@elevation): 1.");
    EXPECT_TRUE(table.warnings[1].startsWith("@elevation reads the source project's core ground elevation"));

    // A long value widens its column; widths count UTF-8 bytes.
    dataset.lines[0].name = QString("Ü").repeated(13);
    // With skipping off, station 20 comes back as record 2 and carries -99999 in its elevation
    // column.
    selection.skipNullRecords = false;
    ASSERT_TRUE(exportRunInput(dataset, selection, fields, archive, &table, &error)) << error.toStdString();
    EXPECT_EQ(table.records.size(), 3);
    const std::vector<int> widths = inputColumnWidths(table);
    ASSERT_EQ(widths.size(), 10u);
    // Thirteen letters of two bytes each need 26 bytes, more than the 24 that the record column
    // keeps for its short numbers.
    EXPECT_EQ(widths[1], 26);
    EXPECT_EQ(widths[0], 24);
    EXPECT_EQ(table.records[0].toObject().value("line"), QString("Ü").repeated(13));
    const QByteArray text = inputDataText(table, widths);
    const QList<QByteArray> rows = text.split('\n');
    // Three rows, each ended by a line feed, split into four pieces, the last of them empty.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[3].isEmpty());
    // Values are right-aligned in their column and parted by one tab. The record number gets 23
    // blanks in front to fill 24, -99999 gets 18, and the long line name fills its 26 bytes
    // exactly.
    EXPECT_EQ(rows[1], QByteArray(23, ' ') + "2\t" + QString("Ü").repeated(13).toUtf8() + "\t" + QByteArray(23, ' ') +
                           "1\t" + QByteArray(23, ' ') + "2\t" + QByteArray(23, ' ') + "3\t" + QByteArray(23, ' ') +
                           "5\t" + QByteArray(18, ' ') + "-99999\t" + QByteArray(23, ' ') + "2\t" + QByteArray(23, ' ') +
                           "1\t" + QByteArray(22, ' ') + "20");

    // A line known only by its archive id is recorded under that id, as its rows name it.
    core::ProjectDataset unnamed = dataset;
    unnamed.lines[0].name.clear();
    unnamed.lines[0].id = "112601";
    InputTable unnamedTable;
    ASSERT_TRUE(exportRunInput(unnamed, selection, fields, archive, &unnamedTable, &error)) << error.toStdString();
    EXPECT_EQ(unnamedTable.records[0].toObject().value("line"), QString("112601"));
    // The leading blank in the search text is padding, as the six-digit id is shorter than its
    // column.
    EXPECT_TRUE(inputDataText(unnamedTable, inputColumnWidths(unnamedTable)).contains(" 112601\t"));

    QTemporaryDir dir;
    // Uses the widths taken while the line name was 26 bytes long; the dataset with the short id
    // has no influence on the definition.
    ASSERT_TRUE(writeInputDefinition(dir.filePath("input.dfn"), fields, widths, false, &error)) << error.toStdString();
    const QList<QByteArray> lines = runfixture::readBytes(dir.filePath("input.dfn")).split('\n');
    // Ten column lines and whatever follows the tenth line feed make eleven pieces.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "DEFN 1 ST=RECD,RT=; RECORD:E24.17 : @record channel 1 export scale 1,NULL=-99999\r");
    // Each column after the first is declared one wider than its text, matching the tab in front
    // of it: 24 becomes 25 and 26 becomes 27. A channel suffix is added when a field spans several
    // channels or starts past the first, which is why "a-b" at channel 2 turns into a_b_2. A name
    // starting with a digit gets F_ in front.
    const QStringList names{"RECORD:E24.17", "line:A27", "TEM_1:E25.17", "TEM_2:E25.17", "TEM_3:E25.17", "TEM_5:E25.17",
                            "AB:E25.17", "a_b_2:E25.17", "A_B:E25.17", "F_1st:E25.17"};
    EXPECT_TRUE(lines[9].startsWith("DEFN 10 ST=RECD,RT=; F_1st:E25.17 : @station channel 1"));
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(lines[i].endsWith('\r'));
        EXPECT_TRUE(lines[i].contains(("; " + names[i]).toUtf8())) << lines[i].toStdString();
    }
}

// Column names must stay distinct even when case is ignored. Channel 2 of "AB" takes AB_2, so the
// field really named "AB_2" becomes AB_2_2, and "A_B" becomes A_B_2 because "a-b" has already
// turned into a_b. An empty name is reduced to the bare prefix F_.
TEST(RunInputTest, DefinitionNameClashes)
{
    QTemporaryDir dir;
    QString error;
    const QJsonArray fields{field("AB", "X", 1, 2), field("AB_2", "Y"), field("a-b", "Z"), field("A_B", "Z"),
                            field("", "Z"), field("x;y", "P,Q:R", 1, 1, 0.5)};
    // One width per column: six fields of one channel each. Separators of the definition syntax
    // are replaced in names and in source texts alike, as the last field shows.
    ASSERT_TRUE(writeInputDefinition(dir.filePath("input.dfn"), fields, std::vector<int>(6, 24), true, &error));
    const QList<QByteArray> lines = runfixture::readBytes(dir.filePath("input.dfn")).split('\n');
    const char* expected[] = {"; AB_2:", "; AB_2_2:", "; a_b:", "; A_B_2:", "; F_:",
                              "; x_y:E25.17 : P Q R channel 1 export scale 0.5,NULL=-99999\r"};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(lines[i].contains(expected[i])) << lines[i].toStdString();
}

}  // namespace
