/*
 * Lays out gdf2 record types as flat table columns and turns decoded records into rows of text
 * tokens in that column order. Layouts come either from hand-made record types through
 * buildDataRecordLayout or from parsed DEFN text through dataRecordType. For the row tests a
 * RecordDecoder reads fixed-width lines, and recordTokens or a RecordTokenizer then fills one
 * token per layout column. A value that is missing or blank must still give an empty token,
 * because a row is matched to its labels by position alone.
 */
#include "datareaders/Gdf2Records.h"
#include "import/DataRecordLayout.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

using gdf2::Field;
using gdf2::FormatType;
using gdf2::RecordType;
using namespace qirdata;

namespace {

// The tests using this helper only lay out columns and decode no lines, so none of their
// expectations rest on the fixed width and decimals.
Field field(const std::string& name, int repeat = 1, FormatType type = FormatType::F, int count = 1)
{
    Field f;
    f.name = name;
    f.repeat = repeat;
    f.count = count;
    f.type = type;
    f.width = 10;
    f.decimals = 2;
    return f;
}

RecordType recordType(const std::string& name, std::vector<Field> fields, int keyWidth = 0)
{
    RecordType type;
    type.name = name;
    type.fields = std::move(fields);
    type.keyWidth = keyWidth;
    return type;
}

QStringList labels(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts)
        out.append(QString::fromUtf8(t));
    return out;
}

}  // namespace

// arrayEnds holds, for a column of an array, the index of the array's last column: 2 for the three
// CON elements, 11 for both of G. A repeated raw name counts as an array of one and points at
// itself, as the second X does at 5. "CON_2_2" and "Field_2" had only their labels made unique, so
// they keep -1.
TEST(DataRecordLayout, LabelsOfArraysRepeatsAndDuplicates)
{
    Field described = field("");
    described.description = "\"Laser height\"";
    const RecordType type = recordType("", {field("CON", 3), field("CON_2"), field("X"), field("X"),
                                            field("SKIP", 1, FormatType::X), field(""), field("Field"),
                                            described, field("'Line'"), field("G", 2, FormatType::F, 5)});
    const std::optional<DataRecordLayout> layout = buildDataRecordLayout(type);
    ASSERT_TRUE(layout.has_value());

    // Labels must be unique, so a suffix is added on a clash: the plain field "CON_2" meets the
    // second element of CON and becomes "CON_2_2". The field of type X takes no column, an empty
    // name falls back to "Field", and surrounding quotes are dropped. G has count 5 and repeat 2,
    // so its numbering starts at 5.
    EXPECT_EQ(layout->labels, labels({"CON_1", "CON_2", "CON_3", "CON_2_2", "X", "X_2", "Field", "Field_2",
                                      "Laser height_2", "Line", "G_5", "G_6"}));
    // These names keep the array numbering but not the suffixes that make labels unique, so
    // duplicates are expected here.
    EXPECT_EQ(layout->fieldNames, labels({"CON_1", "CON_2", "CON_3", "CON_2", "X", "X", "Field", "Field",
                                          "Laser height", "Line", "G_5", "G_6"}));
    // The described field is the second with an empty raw name.
    EXPECT_EQ(layout->arrayEnds, QList<qint32>({2, 2, 2, -1, -1, 5, -1, -1, 8, -1, 11, 11}));

    const QList<RecordColumn>& columns = layout->columns;
    ASSERT_EQ(columns.size(), 12);
    // All elements of an array share one value key and differ by a zero-based element. The element
    // ignores the label's numbering: "G_6" is element 1.
    EXPECT_EQ(columns[1].valueKey, "CON");
    EXPECT_EQ(columns[1].element, 1u);
    EXPECT_EQ(columns[4].valueKey, "X");
    // The second X needs a key of its own, or both columns would show the same value.
    EXPECT_EQ(columns[5].valueKey, "X__2");
    EXPECT_EQ(columns[5].element, 0u);
    EXPECT_EQ(columns[11].valueKey, "G");
    EXPECT_EQ(columns[11].element, 1u);
    for (const RecordColumn& column : columns) {
        EXPECT_EQ(column.kind, 1);
        EXPECT_NE(column.field, nullptr);
    }
    EXPECT_EQ(layout->recordType, QString());
}

TEST(DataRecordLayout, ColumnsAreCappedPerLayout)
{
    struct Case {
        int fields;
        int repeat;
        bool fits;
    };
    // The limit is inclusive: 10 fields of 10000 make exactly 100000 columns and fit, while 100001
    // in a single field is already refused.
    for (const Case& c : {Case{10, 10000, true}, Case{11, 10000, false}, Case{1, 100001, false}}) {
        std::vector<Field> fields;
        for (int f = 0; f < c.fields; ++f)
            fields.push_back(field("W" + std::to_string(f), c.repeat));
        const RecordType type = recordType("DATA", fields);
        if (c.fits) {
            const std::optional<DataRecordLayout> layout = buildDataRecordLayout(type);
            ASSERT_TRUE(layout.has_value());
            EXPECT_EQ(layout->columns.size(), kMaxLayoutColumns);
        } else {
            // Too many columns is an exception, unlike a type with no columns at all, which gives
            // an empty optional.
            EXPECT_THROW(buildDataRecordLayout(type), std::length_error) << c.fields << "x" << c.repeat;
        }
    }
    // The cap counts the following record type's columns too.
    const RecordType half = recordType("DATA", {field("A", 60000)});
    // Each type would fit alone; 60000 and 40001 together exceed the limit by one.
    const RecordType rest = recordType("", {field("B", 40001)});
    EXPECT_THROW(buildDataRecordLayout(half, &rest), std::length_error);
}

TEST(DataRecordLayout, RecordTypeColumnAndFollowingFields)
{
    // A keyed named type without an RT field shows its key as the first column; the default
    // type's fields follow, counted with the same occurrences.
    const RecordType data = recordType("DATA", {field("LINE"), field("X")}, 4);
    const RecordType common = recordType("", {field("X"), field("DEM")});
    std::optional<DataRecordLayout> layout = buildDataRecordLayout(data, &common);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->recordType, QStringLiteral("DATA"));
    EXPECT_EQ(layout->labels, labels({"Record type", "LINE", "X", "X_2", "DEM"}));
    // Kind 0 marks the record type column, which has no field behind it. Code that walks the
    // columns must check for this before using the pointer.
    EXPECT_EQ(layout->columns[0].kind, 0);
    EXPECT_EQ(layout->columns[0].field, nullptr);
    EXPECT_EQ(layout->columns[3].valueKey, "X__2");
    EXPECT_EQ(layout->arrayEnds, QList<qint32>({-1, -1, -1, 3, -1}));

    // With an RT field the key is a field of its own; a type whose fields are all skipped
    // gives no layout.
    layout = buildDataRecordLayout(recordType("DATA", {field(" rt ", 1, FormatType::A), field("LINE")}, 4));
    ASSERT_TRUE(layout.has_value());
    // " rt " counts as the RT field despite its spaces and lower case, so no extra "Record type"
    // column appears in front of it.
    EXPECT_EQ(layout->labels, labels({"rt", "LINE"}));
    EXPECT_FALSE(buildDataRecordLayout(recordType("", {field("GAP", 1, FormatType::X)})).has_value());
}

TEST(DataRecordLayout, DataRecordTypeChoice)
{
    gdf2::Definition definition;
    definition.parseDefnText("DEFN ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\n"
                             "DEFN 1 ST=RECD,RT=HDR;NAME:A10\n"
                             "DEFN 2 ST=RECD,RT=data;LINE:I10;EAST:F10.1\n"
                             "DEFN 3 ST=RECD,RT=;FID:F10.1;END DEFN\n");
    std::optional<DataRecordLayout> layout = dataRecordType(definition);
    ASSERT_TRUE(layout.has_value());
    // COMM and HDR come earlier in the definition and are passed over. The name keeps the spelling
    // of the DEFN line.
    EXPECT_EQ(layout->recordType, QStringLiteral("data"));
    EXPECT_EQ(layout->labels.last(), QStringLiteral("FID"));  // the default type's fields follow

    // Parsing again on the same object has to replace the earlier types, otherwise "data" could
    // still be chosen.
    definition.parseDefnText("DEFN 1 ST=RECD,RT=;LINE:I10;EAST:F10.1;END DEFN\n");
    layout = dataRecordType(definition);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->labels, labels({"LINE", "EAST"}));
}

TEST(RecordTokens, ValuesKeepTheirPrecisionAndAbsentNumbersAreEmpty)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        gdf2::Value value;
        const char* text;
    };
    const Case cases[] = {
        {0.1, "0.1"},
        {42655.9109837963, "42655.9109837963"},
        {40028.168000752303, "40028.1680007523"},  // every digit the double holds
        {-9999999.99999, "-9999999.99999"},
        {3621109.0, "3621109"},
        {1.5e-7, "0.00000015"},
        {-2.5e-300, "-2.5e-300"},
        {1.0e300, "1e+300"},
        {-0.0, "0"},
        {nan, ""},
        {std::int64_t(112601), "112601"},
        {std::int64_t(-7), "-7"},
        {true, "1"},
        {false, "0"},
        {std::string("L100 a"), "L100 a"},
        {std::string("Zürich"), "Zürich"},
    };
    for (const Case& c : cases) {
        const QString text = fieldValueText(c.value);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        // NaN is left out because its token is empty and would read back as 0. Negative zero
        // passes although its sign is dropped, since 0 and -0 compare equal.
        if (const double* number = std::get_if<double>(&c.value); number && std::isfinite(*number)) {
            EXPECT_EQ(text.toDouble(), *number) << c.text;
        }
    }
}

// Whatever the value, its token reads back as the same double.
TEST(RecordTokens, EveryFiniteValueRoundTrips)
{
    // A fixed seed makes a failure repeatable on the same standard library; the distributions may
    // yield other numbers on another one.
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<int> digits(1, 17);
    std::uniform_int_distribution<int> exponent(-12, 15);
    for (int i = 0; i < 200000; ++i) {
        double value;
        if (i % 4 == 0) {
            // Any bit pattern.
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            // Infinities and NaN turn up in about 1 of 2048 random bit patterns and have no number
            // token to read back.
            if (!std::isfinite(value))
                continue;
        } else {
            // Decimal texts as files hold them: a number of significant digits at some scale.
            char text[64];
            // The precision counts digits after the point, hence one less than the significant
            // digits wanted. The scaled number stays below 10 to the drawn exponent: 500000000
            // with exponent 3 gives 500.
            std::snprintf(text, sizeof text, "%.*e", digits(random) - 1,
                          double(random() % 1000000000) * std::pow(10.0, exponent(random) - 9));
            value = std::strtod(text, nullptr);
            if (i % 3 == 0)
                value = -value;
        }
        const QString text = fieldValueText(value);
        const QByteArray latin = text.toLatin1();
        double back = std::nan("");
        // from_chars ignores the locale and stops at the first character it can't use, so the end
        // pointer is compared too; a token with trailing text would pass otherwise.
        const auto result = std::from_chars(latin.constData(), latin.constData() + latin.size(), back);
        ASSERT_TRUE(result.ec == std::errc() && result.ptr == latin.constData() + latin.size()) << latin.constData();
        ASSERT_EQ(back, value) << latin.constData();
    }
}

TEST(RecordTokens, DecodedRecordsBecomeRowsInLayoutOrder)
{
    gdf2::Definition definition;
    // The widths are 6, 18, three times 8, and 6, and the data lines below are put together from
    // pieces of exactly those sizes. A piece of another length would shift every field after it.
    definition.parseDefnText("DEFN 1 ST=RECD,RT=;LINE:I6;TIME:F18.10;CON:3F8.2;NOTE:A6;END DEFN\n");
    const std::optional<DataRecordLayout> layout = dataRecordType(definition);
    ASSERT_TRUE(layout.has_value());
    gdf2::RecordDecoder decoder(definition);
    const gdf2::RecordType* type = definition.findRecordType("");
    ASSERT_NE(type, nullptr);

    // A blank element, and a short line whose last fields are missing.
    const std::string full = std::string("  1001") + "  42655.9109837963" + "    1.25" + "        " + "   -3.50" + "   abc";
    gdf2::Record record = decoder.decodeLine(*type, full);
    // The blank second CON element stays an empty token between its neighbours and does not become
    // 0.
    EXPECT_EQ(recordTokens(record, *layout), labels({"1001", "42655.9109837963", "1.25", "", "-3.5", "abc"}));
    const std::string shortLine = std::string("  1002") + "      1.0000000000" + "    2.00";
    record = decoder.decodeLine(*type, shortLine);
    EXPECT_EQ(recordTokens(record, *layout), labels({"1002", "1", "2", "", "", ""}));

    // Values the record lacks, or lists shorter than the layout expects, give empty tokens.
    record.values.erase("NOTE");
    // The layout still expects three CON elements, so a lookup has to check the list's length as
    // well as whether the key exists.
    record.values["CON"].resize(1);
    EXPECT_EQ(recordTokens(record, *layout), labels({"1002", "1", "2", "", "", ""}));

    // The streaming form agrees, record after record, with one reused token list.
    RecordTokenizer tokenizer(*layout);
    QStringList tokens;
    std::vector<QStringList> rows;
    std::istringstream data(std::string("  1001") + "  42655.9109837963" + "    1.25" + "    7.00" + "   -3.50"
                            + "   abc\n" + "  1002" + std::string(18, ' ') + std::string(8, ' ') + "    2.00\n");
    decoder.readStream(data, [&](const gdf2::Record& r) {
        tokenizer.fill(r, tokens);
        // The copy keeps this row as it is when the next record refills the shared list.
        rows.push_back(tokens);
        return true;
    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], labels({"1001", "42655.9109837963", "1.25", "7", "-3.5", "abc"}));
    // TIME is blank and NOTE is missing here, so any token not rewritten by fill would still show
    // "42655.9109837963" or "abc" from the record before.
    EXPECT_EQ(rows[1], labels({"1002", "", "", "2", "", ""}));

    // The byte form holds each token's UTF-8, bytes that are no UTF-8 included, with its own
    // decimals carried from record to record as the string form does.
    RecordTokenizer strings(*layout);
    // Each form gets its own tokenizer because a tokenizer carries state between records, and
    // sharing one would mix the two sequences.
    RecordTokenizer bytes(*layout);
    std::vector<std::string> byteTokens;
    int compared = 0;
    // The literal is split after \xFF because the letters a and b are hex digits and would be read
    // as part of the escape. This NOTE fills its width of 6 in bytes, not characters: a space, two
    // bytes for ü, the stray byte, then "ab".
    std::istringstream mixed(std::string("  1001") + "  42655.9109837963" + "    1.25" + "    7.00" + "   -3.50"
                             + " \xC3\xBC\xFF" "ab\n" + "  1002" + "      0.5000000000" + std::string(16, ' ')
                             + "   12.00" + "\xE2\x88\x92x   \n" + "  1003" + "  42655.9100000000\n");
    decoder.readStream(mixed, [&](const gdf2::Record& r) {
        strings.fill(r, tokens);
        bytes.fill(r, byteTokens);
        EXPECT_EQ(qsizetype(byteTokens.size()), tokens.size());
        // Both sizes bound the loop, so a mismatch is reported above without indexing past the
        // shorter list. toStdString never yields a raw \xFF, so the byte form has to convert that
        // byte just as the string form does.
        for (qsizetype i = 0; i < tokens.size() && i < qsizetype(byteTokens.size()); ++i)
            EXPECT_EQ(byteTokens[std::size_t(i)], tokens.at(i).toStdString()) << "column " << i;
        ++compared;
        return true;
    });
    // The comparisons run inside the callback; without this count the test would pass even if no
    // record were read.
    EXPECT_EQ(compared, 3);
}

TEST(RecordTokens, SourceNullValuesOfTheColumns)
{
    gdf2::Definition definition;
    definition.parseDefnText("DEFN 1 ST=RECD,RT=;LINE:I6;EAST:F10.2:NULL=-99999;CON:2F8.2:NULL=-9.99e3;"
                             "NOTE:A6:NULL=n/a;END DEFN\n");
    const std::optional<DataRecordLayout> layout = dataRecordType(definition);
    ASSERT_TRUE(layout.has_value());
    // The keys are column indices. The null of CON applies to both of its elements, columns 2 and
    // 3, and -9.99e3 is read as -9990. NOTE has a text null, which can't be a number, so column 4
    // has no entry.
    const QHash<int, double> nulls = sourceNullValues(*layout);
    EXPECT_EQ(nulls.size(), 3);
    EXPECT_EQ(nulls.value(1), -99999.0);
    EXPECT_EQ(nulls.value(2), -9990.0);
    EXPECT_EQ(nulls.value(3), -9990.0);
    EXPECT_FALSE(nulls.contains(4));
}
