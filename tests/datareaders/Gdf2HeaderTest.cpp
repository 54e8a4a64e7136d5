/*
 * Feeds header text of three kinds to gdf2::parseHeaderText: DEFN lines, an HDR table with a title
 * row, and a plain list of field names. All three fill the same Definition, and lists and tables
 * put their fields into the default record type. The result is true when the fields come with
 * formats and false when at least one has only a name; malformed text throws. The last test goes
 * through gdf2::readHeader, which does the same for a file on disk.
 */
#include "datareaders/Gdf2Header.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

using gdf2::Definition;
using gdf2::Field;
using gdf2::FormatType;

namespace {

std::string headerError(const QString& text)
{
    Definition definition;
    try {
        gdf2::parseHeaderText(definition, text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

// Returns a reference, so the empty case needs a vector that outlives the call; hence the static.
// Otherwise the reference points into the definition and must not be used after that object is
// gone or parsed again.
const std::vector<Field>& fieldsOf(const Definition& definition)
{
    static const std::vector<Field> none;
    const gdf2::RecordType* type = definition.defaultRecordType();
    return type != nullptr ? type->fields : none;
}

std::vector<std::string> namesOf(const Definition& definition)
{
    std::vector<std::string> names;
    for (const Field& field : fieldsOf(definition))
        names.push_back(field.name);
    return names;
}

}  // namespace

TEST(Gdf2Header, DefnKind)
{
    Definition definition;
    // Text before the first DEFN line is skipped, and the DEFN line may be indented.
    EXPECT_TRUE(gdf2::parseHeaderText(definition, "Survey notes\n   DEFN 1 ST=RECD,RT=;LINE:I10\n"));
    EXPECT_EQ(namesOf(definition), std::vector<std::string>{"LINE"});

    // Record types without fields are still a definition.
    EXPECT_TRUE(gdf2::parseHeaderText(definition, QStringLiteral("\uFEFFDEFN ST=RECD,RT=COMM;\n")));
    // Just one type is left: the default type with LINE from the previous parse is gone.
    EXPECT_EQ(definition.recordTypeCount(), 1u);

    // A longer word starting with DEFN is not a DEFN line: the text is a field list.
    EXPECT_FALSE(gdf2::parseHeaderText(definition, "DEFNITION LIST\n"));
    EXPECT_EQ(namesOf(definition), (std::vector<std::string>{"DEFNITION", "LIST"}));

    EXPECT_EQ(headerError("DEFN 1 ST=RECD,RT=;LINE\n"), "Malformed field definition (no ':'): LINE");
}

TEST(Gdf2Header, HdrTable)
{
    // The rows vary on purpose: the COMM prefix may be missing or in lower case, a blank line may
    // stand between rows, and a line may end in CR LF. The announced count of 5 must equal the
    // number of rows.
    const QString table = QStringLiteral(
        "\uFEFFGA survey located data\n"
        "Number of fields : 5\n"
        "COMM Field Channel Description Units Undefined Format\n"
        "COMM ----- ------- ----------- ----- --------- ------\n"
        "COMM 1 LINE Line number -99999 I10\n"
        "COMM 2 EAST Easting (m) -99999.99 (F12.2)\n"
        "\n"
        "  3 DATE Survey date ddmmyyyy -9999 I8\r\n"
        "comm 4 GATE Gate level 5 * 3F10.3\n"
        "COMM 5 X Channel level (nT) F10.2\n");
    Definition definition;
    EXPECT_TRUE(gdf2::parseHeaderText(definition, table));
    ASSERT_EQ(definition.recordTypeCount(), 1u);
    const auto& f = fieldsOf(definition);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].name, "LINE");
    EXPECT_EQ(f[0].description, "Line number");
    // Only some words count as a unit. "number" stays in the description here, while "(m)" and
    // "ddmmyyyy" in the next two rows are taken as units.
    EXPECT_FALSE(f[0].unit.has_value());
    EXPECT_EQ(f[0].nullValue, "-99999");
    EXPECT_EQ(f[0].type, FormatType::I);
    EXPECT_EQ(f[0].width, 10);
    EXPECT_EQ(f[1].description, "Easting");
    EXPECT_EQ(f[1].unit, "(m)");
    EXPECT_EQ(f[1].nullValue, "-99999.99");
    EXPECT_EQ(f[1].width, 12);
    EXPECT_EQ(f[1].decimals, 2);
    EXPECT_EQ(f[2].unit, "ddmmyyyy");
    EXPECT_EQ(f[2].description, "Survey date");
    // A word in the Undefined column is no null value.
    EXPECT_EQ(f[3].description, "Gate level 5");
    EXPECT_FALSE(f[3].nullValue.has_value());
    EXPECT_EQ(f[3].repeat, 3);
    // A blank Undefined column: the last description word would be taken, but it is no number.
    EXPECT_EQ(f[4].description, "Channel level");
    EXPECT_FALSE(f[4].nullValue.has_value());
    EXPECT_FALSE(f[4].unit.has_value());
    for (const Field& field : f)
        EXPECT_FALSE(field.attributes.has_value());
}

TEST(Gdf2Header, HdrTableErrors)
{
    const QString title = "Field Channel Description Units Undefined Format\n";
    EXPECT_EQ(headerError(title + "1 LINE Line number -9 I10\nEnd of table\n"),
              "Invalid HDR field definition on line 3.");
    // One word between name and format is too few for a row. "Easting -9" in the next case has two
    // and gets as far as the check of the field numbers.
    EXPECT_EQ(headerError(title + "1 LINE Line I10\n"), "Invalid HDR field definition on line 2.");
    EXPECT_EQ(headerError(title + "1 LINE Line number -9 I10\n3 X Easting -9 F10.2\n"),
              "HDR field numbers must be consecutive, starting at 1.");
    EXPECT_EQ(headerError("Number of fields: 3\n" + title + "1 LINE Line number -9 I10\n"),
              "HDR field count does not match its field table.");
    // The header parser is stricter than parseFortranFormat, which accepts a zero width such as F0
    // on its own.
    EXPECT_EQ(headerError(title + "1 LINE Line number -9 0F10.2\n"),
              "Header field formats require positive widths and repeats.");
    EXPECT_EQ(headerError(title + "1 LINE Line number -9 Q10\n"), "Unknown Fortran format type: Q");
    EXPECT_EQ(headerError(title + "-------\n"), "Header contains no field definitions.");
}

TEST(Gdf2Header, FieldLists)
{
    struct Case {
        QString text;
        bool complete;
        std::vector<std::string> names;
    };
    // A second word that reads as a format belongs to the name before it, so "LINE I10" is one
    // field while "LINE X Y" is three. One bare name is enough to make the whole list incomplete,
    // as the last row shows. The leading 3 in "3 RL F8.1" is not part of the name.
    const Case cases[] = {
        {"LINE, X, Y\n", false, {"LINE", "X", "Y"}},
        {"LINE X Y\n\n# comment\n// another\nZ\n", false, {"LINE", "X", "Y", "Z"}},
        {"LINE,I10\n", true, {"LINE"}},
        {"LINE\tI10\nEAST:F12.2\nNORTH = (F12.2)\n3 RL F8.1\n", true, {"LINE", "EAST", "NORTH", "RL"}},
        {"\"LINE\",\"X\"\r\n", false, {"LINE", "X"}},
        {"LINE I10\nNAME\n", false, {"LINE", "NAME"}},
    };
    for (const Case& c : cases) {
        Definition definition;
        EXPECT_EQ(gdf2::parseHeaderText(definition, c.text), c.complete) << c.text.toStdString();
        EXPECT_EQ(namesOf(definition), c.names) << c.text.toStdString();
        EXPECT_EQ(definition.defaultRecordType()->keyWidth, 0);
    }

    Definition definition;
    ASSERT_TRUE(gdf2::parseHeaderText(definition, "LINE\tI10\nEAST:3F12.2\n"));
    const auto& f = fieldsOf(definition);
    EXPECT_EQ(f[0].type, FormatType::I);
    EXPECT_EQ(f[1].repeat, 3);
    EXPECT_EQ(f[1].decimals, 2);

    EXPECT_EQ(headerError("33-50\tLMZ\n"), "Unrecognised header field: 33-50");
    // The second blank in the expected text comes from the input: the message quotes the piece
    // after the comma untrimmed.
    EXPECT_EQ(headerError("LINE, 9X\n"), "Unrecognised header field:  9X");
    EXPECT_EQ(headerError("LINE,F0\n"), "Header field formats require positive widths and repeats.");
    EXPECT_EQ(headerError(""), "Header contains no field definitions.");
    EXPECT_EQ(headerError("\n# only a comment\n"), "Header contains no field definitions.");
}

TEST(Gdf2Header, ReadingFiles)
{
    Definition definition;
    EXPECT_TRUE(gdf2::readHeader(definition, QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/Mugrave_WB_MGA52.dfn")));
    EXPECT_EQ(definition.recordTypeCount(), 2u);

    QTemporaryDir dir;
    const QString path = dir.filePath("list.hdr");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file starts with a UTF-8 byte order mark, which must not become part of the first name.
    // A hex escape runs on over any hex digits that follow it; these end where intended because L
    // and R are not hex digits.
    file.write("\xEF\xBB\xBFLINE,I10\r\n\xC3\x84RT,F5.1\r\n");
    // Closing flushes the buffered bytes, so readHeader sees the complete file.
    file.close();
    try {
        gdf2::readHeader(definition, path);
        // Reached only if nothing was thrown; without it, a header accepted by mistake would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // Non-ASCII names are not field names of a list; the message keeps the text as UTF-8.
        EXPECT_EQ(std::string(e.what()), "Unrecognised header field: \xC3\x84RT");
    }

    const QString missing = dir.filePath("missing.hdr");
    try {
        gdf2::readHeader(definition, missing);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  ("Cannot read header " + missing + ": No such file or directory").toStdString());
    }
}
