/*
 * Checks how GDF2 definition and data files are written, down to the exact bytes. Field
 * descriptions are built by hand, turned into DEFN lines, and used by a writer or formatter to
 * render values at fixed widths. A DatWriter puts its file in place only when finish() succeeds,
 * so the tests write records, finish, and only then read the file back. Other tests cover values
 * too wide for their field, errors that persist, and a full round trip through the header reader
 * and the record decoder.
 */
#include "core/NumberText.h"
#include "datareaders/Gdf2Header.h"
#include "datareaders/Gdf2Writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

using gdf2::DatWriter;
using gdf2::Field;
using gdf2::FormatType;
using gdf2::RecordType;
using gdf2::Value;
using gdf2::ValueMap;

namespace {

Field makeField(const std::string& name, FormatType type, int width, int decimals = 0, int repeat = 1)
{
    Field field;
    field.name = name;
    field.type = type;
    field.width = width;
    field.decimals = decimals;
    field.repeat = repeat;
    return field;
}

// Opened without text translation, so \r\n stays visible to the tests. The marker text keeps a
// file that cannot be read apart from an empty one.
std::string readAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll().toStdString();
}

// Writes one record of a single-field type and returns the line without its line end.
std::string renderOne(const QTemporaryDir& dir, const Field& field, const std::vector<Value>& values,
                      std::vector<std::string>* warnings = nullptr)
{
    RecordType type;
    type.fields.push_back(field);
    // Each call with the same folder reuses this name, and finish() replaces the file of the call
    // before.
    const std::string path = dir.filePath("one.dat").toStdString();
    DatWriter writer(path, &type);
    ValueMap map;
    // With no values the key is left out of the map altogether, which makes the writer use the
    // field's default.
    if (!values.empty())
        map[field.name] = values;
    EXPECT_TRUE(writer.writeRecord(map));
    EXPECT_TRUE(writer.finish());
    if (warnings != nullptr)
        *warnings = writer.warnings();
    const std::string bytes = readAll(path);
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    // Strips the two bytes of the line end, so the expected texts in the tests show only the
    // field, padding included.
    return bytes.substr(0, bytes.size() - 2);
}

}  // namespace

TEST(Gdf2Writer, FieldDefinitionTexts)
{
    // The two threes are set apart in the text: count gives the "*3" after the name, and repeat
    // gives the 3 in front of F16.6.
    Field em = makeField("EM_X", FormatType::F, 16, 6, 3);
    em.count = 3;
    em.description = "EM X";
    em.unit = "pV";
    em.nullValue = "-99999";
    EXPECT_EQ(gdf2::fieldDefinitionText(em), "EM_X*3:3F16.6 : EM X,UNIT=pV,NULL=-99999");

    Field line = makeField("LINE", FormatType::I, 10);
    line.unit = "m";
    EXPECT_EQ(gdf2::fieldDefinitionText(line), "LINE:I10:UNIT=m");
    // A unit or null value holding a blank or a comma is put in quotes, while the attributes are
    // appended as they stand. Without a description, the unit follows the colon directly.
    line.unit = "m s";
    line.nullValue = "-9, -8";
    line.attributes = "IntrepidX, other=1";
    EXPECT_EQ(gdf2::fieldDefinitionText(line), "LINE:I10:UNIT=\"m s\",NULL=\"-9, -8\",IntrepidX, other=1");

    Field skip = makeField("GAP", FormatType::X, 4);
    skip.description = "";
    EXPECT_EQ(gdf2::fieldDefinitionText(skip), "GAP:X4");
    // Decimals are left out for a text field even when set, and a D field with 0 decimals is
    // written without ".0".
    EXPECT_EQ(gdf2::formatText(makeField("T", FormatType::A, 12, 3)), "A12");
    EXPECT_EQ(gdf2::formatText(makeField("T", FormatType::D, 15, 0, 30)), "30D15");

    // This description holds a semicolon, a comma and "NULL=", which could be taken for syntax on
    // reading, so it is expected in quotes.
    Field awkward = makeField("D", FormatType::F, 10, 2);
    awkward.description = "Depth; top, NULL=0";
    EXPECT_EQ(gdf2::fieldDefinitionText(awkward), "D:F10.2 : \"Depth; top, NULL=0\"");
}

TEST(Gdf2Writer, DefinitionFile)
{
    QTemporaryDir dir;
    RecordType type;
    type.name = "DATA";  // the record-type name is never written
    Field line = makeField("LINE", FormatType::I, 10);
    line.unit = "m";
    type.fields.push_back(line);
    type.fields.push_back(makeField("CON", FormatType::E, 15, 6, 30));
    const std::string path = dir.filePath("out.dfn").toStdString();
    std::string error;
    ASSERT_TRUE(gdf2::writeDefinitionFile(path, type, &error)) << error;
    // One DEFN line is written per field, numbered from 1, with the record type left empty even
    // though the type is named DATA.
    EXPECT_EQ(readAll(path),
              "DEFN 1 ST=RECD,RT=; LINE:I10:UNIT=m\r\n"
              "DEFN 2 ST=RECD,RT=; CON:30E15.6\r\n");

    // A type without fields still gives a file, an empty one. The error pointer may be null.
    ASSERT_TRUE(gdf2::writeDefinitionFile(path, RecordType{}, nullptr));
    EXPECT_EQ(readAll(path), "");

    // Missing folders are not created: the call fails and the message ends with the system's
    // reason.
    const std::string bad = dir.filePath("no/such/folder/out.dfn").toStdString();
    EXPECT_FALSE(gdf2::writeDefinitionFile(bad, type, &error));
    EXPECT_EQ(error, "Failed to open DFN file for writing: " + bad + ": No such file or directory");
}

TEST(Gdf2Writer, RenderedFields)
{
    QTemporaryDir dir;
    // The null value is not copied as text but rendered in the field's own format: "-99999"
    // becomes -99999.00, padded to 10 characters.
    Field withNull = makeField("V", FormatType::F, 10, 2);
    withNull.nullValue = "-99999";
    EXPECT_EQ(renderOne(dir, withNull, {}), " -99999.00");
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::F, 10, 2), {}), "      0.00");
    // A value that rounds to zero keeps its sign.
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::F, 10, 2), {-0.004}), "     -0.00");
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::F, 6, 0), {2.5}), "     2");  // printf rounding
    // Exponent fields write one digit more after the point than their decimals say: 3 gives
    // 1.2346, and 0 gives -2.0 two lines below.
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::E, 14, 3), {1234.5678}), "    1.2346e+03");
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::D, 14, 3), {1234.5678}), "    1.2346D+03");
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::E, 12, 0), {-2.0e-100}), "   -2.0e-100");
    // A float widened to double is written as the decimal it stands for; a double keeps its digits.
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::E, 16, 8), {double(1.18835e-2f)}), " 1.188350000e-02");
    // This double is not the widened form of a float, so its own digits are kept and the ninth
    // decimal is 3, not 0.
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::E, 16, 8), {0.0118835000321}), " 1.188350003e-02");
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::D, 16, 8), {double(-7.1e-6f)}), "-7.100000000D-06");
    // Text is aligned to the left and cut at the width, while numbers are aligned to the right. A
    // width of 0 neither cuts nor pads.
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::A, 8), {std::string("abcdefghijk")}), "abcdefgh");
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::A, 8), {std::string("ab")}), "ab      ");
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::A, 0), {std::string("free")}), "free");
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::I, 6), {std::int64_t{-42}}), "   -42");
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::I, 6), {12.7}), "    13");  // a real in an I field
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::L, 3), {true}), "  T");
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::L, 3), {false}), "  F");
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::I, 3), {true}), "  1");
    // A skipped field is blank over its whole length, 2 times 3 characters, whatever value is
    // given.
    EXPECT_EQ(renderOne(dir, makeField("V", FormatType::X, 3, 0, 2), {std::int64_t{5}}), "      ");
    // Repeats: missing positions take the default value.
    Field array = makeField("V", FormatType::F, 6, 1, 3);
    array.nullValue = "-9";
    // 2.25 is exact in binary and so a true tie, which goes to the even digit and gives 2.2. The
    // third position has no value and takes the null value.
    EXPECT_EQ(renderOne(dir, array, {1.0, 2.25}), "   1.0   2.2  -9.0");
}

// Exponent fields write a single-precision value as the decimal it stands for: the text must be
// the one std::to_chars gives for that decimal at the field's precision, whatever the value's form
// (plain or exponent shortest text, integers past 2^24, ties, zero, subnormal, largest).
TEST(Gdf2Writer, ExponentFieldsWriteTheFloatsOwnDecimal)
{
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 10.0, 100.0, 0.1, 1e-45, -1.17549435e-38, 3.40282347e38,
                                  16777216.0, 16777217.0, 443407616.0, -233805472.0, 1.48724e-02, -6.53080e+03,
                                  1e10, 123456792.0, 5e-324, 0.0118835000321, 1e300, -2.5e-200};
    // Turns values within float range into what a float would hold: 16777217 becomes 16777216 and
    // -2.5e-200 becomes -0. Two values are left out by name so that they stay true doubles, and
    // 1e300 is left alone because no float can hold it.
    for (double& value : values)
        if (std::abs(value) <= 3.40282347e38 && value != 5e-324 && value != 0.0118835000321)
            value = double(float(value));
    // Survey-like values: decays and conductivities over many decades, both signs.
    std::uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 4000; ++i) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        const double decade = double(int(state % 9000) - 4500) / 100.0;
        const double magnitude = std::pow(10.0, decade) * (1.0 + double(state % 1000) / 1000.0);
        values.push_back(double(float((state & 1) ? -magnitude : magnitude)));
    }
    // All 34 combinations of E or D with 0 to 16 decimals go into one record. With width 0 nothing
    // is padded, so the line is just the numbers one after another.
    RecordType type;
    for (FormatType kind : {FormatType::E, FormatType::D})
        for (int decimals = 0; decimals <= 16; ++decimals)
            type.fields.push_back(makeField("V", kind, 0, decimals));
    gdf2::RecordFormatter formatter(&type);
    for (const double value : values) {
        const std::vector<Value> one = {value};
        // The formatter takes values by field position, so the shared name V does no harm. Each
        // slot points at the same vector, which must stay alive during the append.
        const std::vector<const std::vector<Value>*> fields(type.fields.size(), &one);
        std::string line;
        ASSERT_TRUE(formatter.append(fields, line));
        std::string expected;
        for (const Field& field : type.fields) {
            // Ample room: a sign, a digit, the point, 17 decimals and an exponent such as e-324
            // take 25 characters.
            char text[64];
            const auto written = std::to_chars(text, text + sizeof text, core::singlePrecisionDecimal(value),
                                               std::chars_format::scientific, std::max(1, field.decimals + 1));
            std::string number(text, written.ptr);
            // std::to_chars writes a small e, so a D field's expected text needs it replaced.
            if (field.type == FormatType::D)
                std::replace(number.begin(), number.end(), 'e', 'D');
            expected += number;
        }
        EXPECT_EQ(line, expected + "\r\n") << value;
    }
}

// A number too wide for its field is replaced as a whole, by the null value if there is one that
// fits and by asterisks otherwise. Cutting it would leave a wrong number that looks valid.
TEST(Gdf2Writer, NumbersThatDoNotFitAreNeverCut)
{
    QTemporaryDir dir;
    std::vector<std::string> warnings;
    Field line = makeField("LINE", FormatType::I, 5);
    // Exactly as wide as the field, so it can stand in for the value.
    line.nullValue = "-9999";
    EXPECT_EQ(renderOne(dir, line, {std::int64_t{1234567}}, &warnings), "-9999");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Value 1234567 does not fit field LINE (I5); values that do not fit are written as the null value -9999.");

    EXPECT_EQ(renderOne(dir, makeField("LINE", FormatType::I, 5), {std::int64_t{1234567}}, &warnings), "*****");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Value 1234567 does not fit field LINE (I5); values that do not fit are written as asterisks.");

    EXPECT_EQ(renderOne(dir, makeField("X", FormatType::F, 10, 2), {-1.5e20}, &warnings), "**********");
    // A null value that does not fit its own field is no way out either.
    Field tight = makeField("E", FormatType::F, 8, 2);
    tight.nullValue = "-9999999999.99";
    EXPECT_EQ(renderOne(dir, tight, {}, &warnings), "********");
    EXPECT_EQ(warnings.size(), 1u);
    // Text in a numeric field follows the same rule and is not cut as it would be in an A field.
    EXPECT_EQ(renderOne(dir, makeField("T", FormatType::I, 3), {std::string("long")}, &warnings), "***");

    // One warning per field however many values overflow.
    RecordType type;
    type.fields.push_back(makeField("A", FormatType::I, 2, 0, 3));
    type.fields.push_back(makeField("B", FormatType::I, 2));
    const std::string path = dir.filePath("many.dat").toStdString();
    DatWriter writer(path, &type);
    ASSERT_TRUE(writer.writeRecord({{"A", {std::int64_t{100}, std::int64_t{1}, std::int64_t{200}}}, {"B", {std::int64_t{300}}}}));
    ASSERT_TRUE(writer.writeRecord({{"A", {std::int64_t{999}}}}));
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(writer.warnings().size(), 2u);
    // In the first record 100, 200 and 300 overflow and only 1 fits, which gives "** 1****". In
    // the second, 999 overflows and the three positions without a value become " 0". Four
    // overflows in two fields make two warnings.
    EXPECT_EQ(readAll(path), "** 1****\r\n** 0 0 0\r\n");
}

TEST(Gdf2Writer, FailuresAreStickyAndLeaveNoPartialFile)
{
    QTemporaryDir dir;
    RecordType type;
    type.fields.push_back(makeField("V", FormatType::I, 4));

    const std::string bad = dir.filePath("missing/out.dat").toStdString();
    // The constructor does not throw when the file cannot be opened. The error is kept, and the
    // later calls return false without changing its text.
    DatWriter broken(bad, &type);
    EXPECT_FALSE(broken.isOpen());
    EXPECT_EQ(broken.errorText(), "Failed to open DAT file for writing: " + bad + ": No such file or directory");
    EXPECT_FALSE(broken.writeRecord({}));
    EXPECT_FALSE(broken.finish());
    EXPECT_EQ(broken.errorText(), "Failed to open DAT file for writing: " + bad + ": No such file or directory");

    // An unfinished writer never replaces the earlier file.
    const std::string path = dir.filePath("kept.dat").toStdString();
    {
        // The inner block closes this file, so its bytes are on disk before the writer opens the
        // same path.
        QFile earlier(QString::fromStdString(path));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier\r\n");
    }
    {
        // Leaves its block without finish(), so the record it accepted is dropped and the earlier
        // content must still be there.
        DatWriter writer(path, &type);
        ASSERT_TRUE(writer.isOpen());
        EXPECT_TRUE(writer.writeRecord({{"V", {std::int64_t{1}}}}));
    }
    EXPECT_EQ(readAll(path), "earlier\r\n");

    DatWriter writer(path, &type);
    EXPECT_TRUE(writer.writeRecord({{"V", {std::int64_t{1}}}}));
    EXPECT_TRUE(writer.finish());
    // A finished writer takes no more records, and the refused call leaves the file as finish()
    // wrote it.
    EXPECT_FALSE(writer.writeRecord({}));
    EXPECT_EQ(writer.errorText(), "DAT file stream is not writable.");
    EXPECT_EQ(readAll(path), "   1\r\n");

    // The new object takes over the state. The old one must still answer calls, with an empty
    // error text and false, and not crash.
    DatWriter moved(std::move(writer));
    // A moved-from writer has no state.
    EXPECT_EQ(writer.errorText(), "");
    EXPECT_FALSE(writer.writeRecord({}));
    EXPECT_FALSE(writer.finish());
}

// Writes a definition and its data, reads both back, and compares fields and values exactly. The
// decoder works from the definition read from disk, so a mistake in the written header shows up in
// the data as well.
TEST(Gdf2Writer, RoundTripThroughOurOwnReaders)
{
    QTemporaryDir dir;
    RecordType type;
    Field name = makeField("NAME", FormatType::A, 8);
    // Holds a semicolon, a comma, quotes and an equals sign, all of which must survive the quoting
    // in the definition line.
    name.description = "Station name; as surveyed, \"raw\"=yes";
    type.fields.push_back(name);
    Field line = makeField("LINE", FormatType::I, 10);
    line.unit = "line number";
    line.nullValue = "-99999";
    type.fields.push_back(line);
    type.fields.push_back(makeField("GAP", FormatType::X, 3));
    Field east = makeField("EAST", FormatType::F, 12, 3);
    // Takes 12 characters, the full width of the field, so it can be written as a default without
    // overflow.
    east.nullValue = "-9999999.999";
    east.unit = "m";
    type.fields.push_back(east);
    Field con = makeField("CON", FormatType::E, 15, 6, 4);
    con.count = 1;
    con.unit = "S/m";
    type.fields.push_back(con);
    type.fields.push_back(makeField("RES", FormatType::D, 16, 7, 2));
    type.fields.push_back(makeField("FLAG", FormatType::L, 2));

    const std::string dfn = dir.filePath("round.dfn").toStdString();
    const std::string dat = dir.filePath("round.dat").toStdString();
    std::string error;
    ASSERT_TRUE(gdf2::writeDefinitionFile(dfn, type, &error)) << error;

    // Each value must have no more digits than its field writes, because the comparison below is
    // exact. 123456.7 is 1.234567e5, which fits the eight decimals of D16.7, and 1e-300 checks a
    // three-digit exponent.
    std::vector<ValueMap> written = {
        {{"NAME", {std::string("ST 1")}}, {"LINE", {std::int64_t{10010}}}, {"EAST", {540024.187}},
         {"CON", {1.234567e-5, 0.5, -3.25e12, 7.0}}, {"RES", {1.5e3, -2.125e-7}}, {"FLAG", {true}}},
        {{"NAME", {std::string("ST-2")}}, {"LINE", {std::int64_t{-10020}}}, {"EAST", {-0.001}},
         {"CON", {0.0, 1e-300, 9.999999e99, -1.0}}, {"RES", {0.0, 123456.7}}, {"FLAG", {false}}},
    };
    {
        DatWriter writer(dat, &type);
        ASSERT_TRUE(writer.isOpen()) << writer.errorText();
        for (const ValueMap& values : written)
            ASSERT_TRUE(writer.writeRecord(values)) << writer.errorText();
        ASSERT_TRUE(writer.writeRecord({}));  // every field at its default
        ASSERT_TRUE(writer.finish()) << writer.errorText();
        EXPECT_TRUE(writer.warnings().empty());
    }

    gdf2::Definition definition;
    ASSERT_TRUE(gdf2::readHeader(definition, QString::fromStdString(dfn)));
    ASSERT_EQ(definition.recordTypeCount(), 1u);
    // The written lines leave the record type empty, so the type comes back as the default one.
    const RecordType& read = *definition.defaultRecordType();
    ASSERT_EQ(read.fields.size(), type.fields.size());
    for (std::size_t i = 0; i < read.fields.size(); ++i) {
        EXPECT_EQ(read.fields[i].name, type.fields[i].name);
        // Comparing the format texts checks type, width, decimals and repeat at once.
        EXPECT_EQ(gdf2::formatText(read.fields[i]), gdf2::formatText(type.fields[i]));
        EXPECT_EQ(read.fields[i].unit, type.fields[i].unit);
        EXPECT_EQ(read.fields[i].nullValue, type.fields[i].nullValue);
    }
    // The description comes back among the attributes, whole.
    EXPECT_EQ(read.fields[0].attributes, name.description);

    gdf2::RecordDecoder decoder(definition);
    std::vector<gdf2::Record> records;
    ASSERT_TRUE(gdf2::openDataFile(decoder, dat, [&](const gdf2::Record& r) {
        records.push_back(r);
        return true;
    }));
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t r = 0; r < written.size(); ++r) {
        for (const auto& [key, values] : written[r]) {
            const auto& decoded = records[r].values.at(key);
            ASSERT_EQ(decoded.size(), values.size()) << key;
            // Values are variants, so equality also needs the same alternative: a LINE that came
            // back as a double would fail even with the right number.
            for (std::size_t i = 0; i < values.size(); ++i)
                EXPECT_EQ(decoded[i], values[i]) << key << "[" << i << "] of record " << r;
        }
        // Skipped fields take up their width in the line but give no key in the record.
        EXPECT_EQ(records[r].values.count("GAP"), 0u);
    }
    // The record written from an empty map. Fields with a null value come back holding it; the
    // others come back as zero, false, or empty text once the padding blanks are trimmed.
    const gdf2::Record& defaults = records[2];
    EXPECT_EQ(defaults.values.at("NAME")[0], Value(std::string()));
    EXPECT_EQ(defaults.values.at("LINE")[0], Value(std::int64_t{-99999}));
    EXPECT_EQ(defaults.values.at("EAST")[0], Value(-9999999.999));
    EXPECT_EQ(defaults.values.at("RES")[1], Value(0.0));
    EXPECT_EQ(defaults.values.at("FLAG")[0], Value(false));
}
