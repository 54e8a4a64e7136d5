/*
 * Runs gdf2::Definition over DEFN text, from whole sample files down to single malformed lines.
 * parseDefnText fills the object with record types, which the tests then fetch by name, as the
 * default type with the empty name, or as the default that accompanies a given type. Pointers and
 * sizes are asserted before they are used, since a failed ASSERT ends the test instead of letting
 * it read through a null pointer or past the end. Some tests parse several texts into one
 * Definition, which works because a new parse replaces the earlier record types.
 */
#include "datareaders/Gdf2Definition.h"

#include <QFile>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using gdf2::Definition;
using gdf2::Field;
using gdf2::FormatType;
using gdf2::RecordType;

namespace {

// A file that cannot be opened gives an empty string, just like an empty file. Callers notice it
// through their own assertions on the text or on the record types parsed from it.
std::string readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// The directory macro must expand to a plain string literal, because it is joined to the next
// literal at compile time.
std::string sharedFile(const char* name)
{
    return readBytes(QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/") + QLatin1String(name));
}

// Catches std::exception, so an error of any standard type is turned into text and compared,
// rather than ending the test.
std::string parseError(const std::string& text)
{
    Definition definition;
    try {
        definition.parseDefnText(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// Suits only fields without a "*n" suffix on the name, because it expects a count of 1. The repeat
// is a separate number that comes from the format, as the 30 in 30F12.2.
void expectField(const Field& field, const char* name, FormatType type, int repeat, int width,
                 int decimals)
{
    EXPECT_EQ(field.name, name);
    EXPECT_EQ(field.type, type) << name;
    EXPECT_EQ(field.repeat, repeat) << name;
    EXPECT_EQ(field.width, width) << name;
    EXPECT_EQ(field.decimals, decimals) << name;
    EXPECT_EQ(field.count, 1) << name;
}

}  // namespace

TEST(Gdf2Definition, RealSkyTemDefinitionFieldByField)
{
    const std::string text = sharedFile("Mugrave_WB_MGA52.dfn");
    ASSERT_FALSE(text.empty());
    Definition definition;
    definition.parseDefnText(text);

    ASSERT_EQ(definition.recordTypeCount(), 2u);
    // Order of first definition.
    EXPECT_EQ(definition.recordTypes()[0].name, "COMM");
    EXPECT_EQ(definition.recordTypes()[1].name, "");

    // The key width is that of the leading RT column: RT:A4 gives 4. The default type has no such
    // column and gets 0.
    const RecordType* comm = definition.findRecordType("COMM");
    ASSERT_NE(comm, nullptr);
    EXPECT_EQ(comm->keyWidth, 4);
    ASSERT_EQ(comm->fields.size(), 2u);
    expectField(comm->fields[0], "RT", FormatType::A, 1, 4, 0);
    expectField(comm->fields[1], "COMMENTS", FormatType::A, 1, 76, 0);

    const RecordType* data = definition.defaultRecordType();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->keyWidth, 0);
    // The companion lookup gives the default type for a named type. It gives null for the default
    // type itself, which cannot accompany itself, and for a null argument, so callers need no
    // check of their own beforehand.
    EXPECT_EQ(definition.defaultRecordTypeFor(comm), data);
    EXPECT_EQ(definition.defaultRecordTypeFor(data), nullptr);
    EXPECT_EQ(definition.defaultRecordTypeFor(nullptr), nullptr);

    const auto& f = data->fields;
    ASSERT_EQ(f.size(), 16u);  // the trailing "END DEFN" piece adds nothing
    expectField(f[0], "GA_Project", FormatType::I, 1, 10, 0);
    EXPECT_EQ(f[0].attributes, "Geoscience Australia airborne survey project number");
    // Unit, null value and the other texts are optionals: an entry absent from the line has no
    // value, which differs from an empty string.
    EXPECT_FALSE(f[0].unit.has_value());
    EXPECT_FALSE(f[0].nullValue.has_value());
    expectField(f[2], "Fiducial", FormatType::F, 1, 15, 2);
    expectField(f[3], "DATETIME", FormatType::F, 1, 18, 10);
    EXPECT_EQ(f[3].unit, "days");
    EXPECT_EQ(f[3].attributes, "Decimal days since midnight December 31st 1899");
    expectField(f[4], "LINE", FormatType::I, 1, 10, 0);
    expectField(f[5], "Easting", FormatType::F, 1, 12, 2);
    // Null values stay text, so the digits are compared exactly as written, with no rounding
    // through a floating-point number.
    EXPECT_EQ(f[5].nullValue, "-9999999.99");
    EXPECT_EQ(f[5].unit, "m");
    EXPECT_EQ(f[5].attributes, "Easting (GDA94 MGA Zone 52)");
    EXPECT_EQ(f[7].nullValue, "-99999.99");
    EXPECT_FALSE(f[7].unit.has_value());
    expectField(f[8], "RESI1", FormatType::F, 1, 10, 3);  // "DEFN 9  ST=" with two blanks
    // The format's repeat stays on one field: 30 layers make a single entry in the list, not 30
    // entries, which is why the list has 16 in total.
    expectField(f[12], "Elev", FormatType::F, 30, 12, 2);
    EXPECT_EQ(f[12].nullValue, "-9999999.99");
    expectField(f[13], "Con", FormatType::F, 30, 15, 5);
    EXPECT_EQ(f[13].unit, "mS/m");
    EXPECT_EQ(f[13].nullValue, "-9999999.99999");
    EXPECT_EQ(f[14].attributes,
              "Inverted conductivity for each layer, masked to the depth of investigation");
    expectField(f[15], "RUnc", FormatType::F, 30, 12, 3);
    EXPECT_EQ(f[15].nullValue, "-999999.999");
    EXPECT_EQ(f[15].attributes, "Relative uncertainty of conductivity layer");
    EXPECT_FALSE(f[15].description.has_value());
}

TEST(Gdf2Definition, NameAttributeGivesDescription)
{
    Definition definition;
    definition.parseDefnText(sharedFile("GA1286_Waveforms.dfn"));
    const RecordType* data = definition.defaultRecordType();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->fields.size(), 5u);
    // A NAME= entry ends up in the description, while the field's own name remains the text before
    // the first colon.
    EXPECT_EQ(data->fields[0].description, "FlightNumber");
    EXPECT_EQ(data->fields[1].unit, "Volt");
    EXPECT_EQ(data->fields[1].nullValue, "-99.99999");
    EXPECT_EQ(data->fields[1].description, "Rx_Voltage");
    expectField(data->fields[2], "Flight", FormatType::I, 1, 6, 0);
    EXPECT_FALSE(data->fields[2].attributes.has_value());
}

TEST(Gdf2Definition, NamedDataTypeWithoutKeyColumnGetsNoKeyWidth)
{
    Definition definition;
    definition.parseDefnText(readBytes(QStringLiteral(TESSARON_SOURCE_DIR "/tests/datareaders/data/named_data.dfn")));
    ASSERT_EQ(definition.recordTypeCount(), 3u);
    const RecordType* comm = definition.findRecordType("COMM");
    const RecordType* data = definition.findRecordType("DATA");
    ASSERT_NE(comm, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(comm->keyWidth, 4);
    EXPECT_EQ(data->keyWidth, 0);  // its first field is BGS_JOB, not the record-type column
    ASSERT_EQ(data->fields.size(), 6u);  // three DEFN lines append in order
    EXPECT_EQ(data->fields[3].unit, "m");  // UNITS= is read as the unit
    EXPECT_EQ(data->fields[5].description, "Conductivity");
    // "END DEFN" on its own DEFN line creates the default type without fields.
    ASSERT_NE(definition.defaultRecordType(), nullptr);
    EXPECT_TRUE(definition.defaultRecordType()->fields.empty());
    EXPECT_EQ(definition.defaultRecordTypeFor(data), nullptr);
}

TEST(Gdf2Definition, LineLevelEdgeCases)
{
    Definition definition;
    // Empty text is no error; it leaves a definition without record types.
    definition.parseDefnText("");
    EXPECT_EQ(definition.recordTypeCount(), 0u);

    definition.parseDefnText("COMM nothing here\n\ndefn 1 ST=RECD,RT=;A:I5\nEND DEFN");
    EXPECT_EQ(definition.recordTypeCount(), 0u);  // lower-case "defn" lines are ignored

    // Missing, repeated and unordered line numbers; CR LF; a last line without line feed;
    // a lower-case end marker inside a line; RT keys in any case.
    definition.parseDefnText(
        "DEFN ST=RECD,RT=\"HEAD\";rt:A4;TITLE:A20\r\n"
        "DEFN 7 ST=RECD,RT=;LINE:I8;end defn\r\n"
        "DEFN 7 ST=RECD,RT=;X:F10.2\r\n"
        "  DEFN 2 ST=RECD,RT=EMPTY;\r\n"
        "DEFN 3 ST=RECD,RT='ONE;A:A1");
    ASSERT_EQ(definition.recordTypeCount(), 4u);
    const RecordType* head = definition.findRecordType("HEAD");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->keyWidth, 4);
    const RecordType* data = definition.defaultRecordType();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->fields.size(), 2u);
    EXPECT_EQ(data->fields[0].name, "LINE");
    EXPECT_EQ(data->fields[1].name, "X");
    const RecordType* empty = definition.findRecordType("EMPTY");
    ASSERT_NE(empty, nullptr);
    // A type needs no fields to exist. With no first field there is no key column either, so its
    // key width is 0.
    EXPECT_TRUE(empty->fields.empty());
    EXPECT_EQ(empty->keyWidth, 0);
    EXPECT_NE(definition.findRecordType("'ONE"), nullptr);  // only an opening quote stays
    EXPECT_EQ(definition.findRecordType("one"), nullptr);   // names are case-sensitive

    // An empty default type is still returned, but does not accompany named types.
    definition.parseDefnText("DEFN ST=RECD,RT=;\nDEFN ST=RECD,RT=A;RT:A1");
    ASSERT_NE(definition.defaultRecordType(), nullptr);
    EXPECT_EQ(definition.defaultRecordTypeFor(definition.findRecordType("A")), nullptr);
}

TEST(Gdf2Definition, FieldPieces)
{
    Definition definition;
    // The first field has blanks around every separator, and they are trimmed. Its name suffix *3
    // and its format repeat 3 are stored apart as count and repeat, not multiplied into one
    // number.
    definition.parseDefnText(
        "DEFN 1 ST=RECD,RT=; EM_X*3 : 3F16.6 : EM X , UNITS = pV , NULL=\"-99999\", IntrepidX ;"
        " T:F10.2,UNIT=ms,NAME='Time gate';"
        " U:A10:UNIT=a:b,c;"
        " N*12abc:I5\n");
    const RecordType* data = definition.defaultRecordType();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->fields.size(), 4u);
    const Field& em = data->fields[0];
    EXPECT_EQ(em.name, "EM_X");
    EXPECT_EQ(em.count, 3);
    EXPECT_EQ(em.repeat, 3);
    EXPECT_EQ(em.unit, "pV");
    EXPECT_EQ(em.nullValue, "-99999");
    // Once UNITS and NULL are taken out, the pieces left over keep their order and are joined with
    // a comma and one blank.
    EXPECT_EQ(em.attributes, "EM X, IntrepidX");
    const Field& t = data->fields[1];  // a comma instead of a colon before the attributes
    EXPECT_EQ(t.width, 10);
    EXPECT_EQ(t.unit, "ms");
    EXPECT_EQ(t.description, "Time gate");
    EXPECT_EQ(data->fields[2].unit, "a:b");  // further colons belong to the attributes
    EXPECT_EQ(data->fields[2].attributes, "c");
    // Leading digits are enough for a count: *12abc gives 12. With no digit at all, as in N*abc,
    // the parser throws; see ErrorMessages.
    EXPECT_EQ(data->fields[3].count, 12);
    // Q's later UNIT replaces the earlier one; other keys stay as written.
    definition.parseDefnText("DEFN 1 ST=RECD,RT=;Q:F8.1:unit=mV,Unit=V,format=g, =x");
    // Index 0 is now Q, not EM_X, because this parse discarded the fields of the previous one.
    // Keys match in any letter case, so Unit overrides unit.
    EXPECT_EQ(definition.defaultRecordType()->fields[0].unit, "V");
    EXPECT_EQ(definition.defaultRecordType()->fields[0].attributes, "format=g, =x");
}

TEST(Gdf2Definition, QuotedTextKeepsSeparators)
{
    Definition definition;
    // The semicolon and commas inside the quotes must not split the text; otherwise " MGA" would
    // start a field of its own. The second field holds a doubled quote and an unbalanced one, and
    // neither makes the parser throw or lose the field.
    definition.parseDefnText(
        "DEFN 1 ST=RECD,RT=;E:F12.2 : \"Easting; MGA, zone=55\",UNIT=\"m s\",NULL=-1;"
        "H:F5.1:NAME=\"Height (5\"\") , x\", stray \" quote\n");
    const RecordType* data = definition.defaultRecordType();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->fields.size(), 2u);
    EXPECT_EQ(data->fields[0].attributes, "Easting; MGA, zone=55");
    EXPECT_EQ(data->fields[0].unit, "m s");
    EXPECT_EQ(data->fields[0].nullValue, "-1");
    EXPECT_EQ(data->fields[1].name, "H");
}

TEST(Gdf2Definition, ErrorMessages)
{
    // The message about a missing RT= also covers a line where RT=X stands before ST=RECD, so the
    // order of the two matters. In the last row the count exceeds a 32-bit integer and is reported
    // like a count without digits, not cut down to a smaller number.
    const std::pair<std::string, std::string> cases[] = {
        {"DEFN 1 ST=RECD,RT=;LINE", "Malformed field definition (no ':'): LINE"},
        {"DEFN 1 RT=X ST=RECD;A:I5", "DEFN line without RT= : DEFN 1 RT=X ST=RECD;A:I5"},
        {"DEFN 1 ST=RECD", "DEFN line without RT= : DEFN 1 ST=RECD"},
        {"DEFN", "DEFN line without RT= : DEFN"},
        {"DEFN 1 ST=RECD,RT=A,A:I5", "DEFN line without ';' field separator: DEFN 1 ST=RECD,RT=A,A:I5"},
        {"DEFN 1 ST=RECD,RT=; :I5", "Empty field name in DEFN: :I5"},
        {"DEFN 1 ST=RECD,RT=;*2:I5", "Empty field name in DEFN: *2:I5"},
        {"DEFN 1 ST=RECD,RT=;A: :UNIT=m", "Empty format in field DEFN: A: :UNIT=m"},
        {"DEFN 1 ST=RECD,RT=;A:Q5", "Unknown Fortran format type: Q"},
        {"DEFN 1 ST=RECD,RT=;A:99999F5", "Fortran format repeat above 10000: 99999F5"},
        {"DEFN 1 ST=RECD,RT=;N*:I5", "Invalid field count in DEFN: N*:I5"},
        {"DEFN 1 ST=RECD,RT=;N*abc:I5", "Invalid field count in DEFN: N*abc:I5"},
        {"DEFN 1 ST=RECD,RT=;N*99999999999:I5", "Invalid field count in DEFN: N*99999999999:I5"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(parseError(text), message) << text;

    // Record types and fields before the failing line remain; no key width is set.
    Definition definition;
    // COMM has a leading RT:A4 but still shows key width 0 afterwards, so key widths are set only
    // once every line has been read. After an exception the definition is partly filled, and a
    // caller must not rely on its key widths.
    EXPECT_THROW(definition.parseDefnText("DEFN ST=RECD,RT=COMM;RT:A4\nDEFN 2 ST=RECD,RT=;BAD\n"),
                 std::runtime_error);
    ASSERT_NE(definition.findRecordType("COMM"), nullptr);
    EXPECT_EQ(definition.findRecordType("COMM")->keyWidth, 0);
}
