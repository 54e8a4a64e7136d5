/*
 * Checks the path from a GDF2 definition and data file to rows of tokens, and the number cells
 * that can stand in for those tokens. The stream tests run small files through a recording sink
 * and look at how a run ends, what it counted and what it reported. The reader tests generate
 * random definitions and lines, then compare two independent ways of reading each line, so they
 * hold no expected values of their own. The last cell test feeds hand-picked real numbers at the
 * limits of exact conversion.
 */
#include "ImportTestSupport.h"

#include "datareaders/Gdf2Header.h"
#include "import/CellNumbers.h"
#include "import/Gdf2ImportStream.h"
#include "import/RowTokens.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace qirdata;

namespace {

using importtest::fixture;

// What one run delivered. rows and rowNumbers grow together, so the same index in both belongs to
// the same record.
struct Streamed {
    Gdf2StreamResult result;
    QList<QStringList> rows;
    QList<int> rowNumbers;
    // Counts calls, including those answered with a refusal.
    int flushes = 0;
};

// Streams a data file with a sink that takes `accept` rows and a flush that answers `flushOk`.
Streamed stream(const QString& defn, const QString& dat, int accept = -1, bool flushOk = true)
{
    Streamed out;
    gdf2::Definition definition;
    gdf2::readHeader(definition, defn);
    const std::optional<DataRecordLayout> layout = dataRecordType(definition);
    // This function returns a value, so a fatal ASSERT cannot be used in it. The early return
    // below keeps the empty optional from being dereferenced.
    EXPECT_TRUE(layout.has_value());
    if (!layout)
        return out;
    out.result = streamGdf2Rows(
        definition, *layout, dat,
        [&](const QStringList& tokens, int rowNumber) {
            // A negative accept means no limit. The check comes before the append, so a refused
            // row is not recorded: with accept = 1 the second call returns false and one row
            // remains.
            if (accept >= 0 && out.rows.size() >= accept)
                return false;
            out.rows.append(tokens);
            out.rowNumbers.append(rowNumber);
            return true;
        },
        [&] {
            ++out.flushes;
            return flushOk;
        });
    return out;
}

}  // namespace

// A named data type whose lines carry no record-type key: every record is a row.
TEST(Gdf2ImportStream, UnkeyedNamedDataTypeStreamsEveryRecord)
{
    // The five records are split between two lines, yet the row numbers run on from 1 to 5 without
    // restarting.
    const Streamed s = stream(fixture("aseg-unkeyed.dfn"), fixture("aseg-unkeyed.dat"));
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Completed);
    EXPECT_TRUE(s.result.error.isEmpty());
    EXPECT_EQ(s.result.recordsSeen, 5);
    EXPECT_EQ(s.result.recordsMatched, 5);
    EXPECT_EQ(s.rowNumbers, QList<int>({1, 2, 3, 4, 5}));
    ASSERT_EQ(s.rows.size(), 5);
    // Tokens of real fields carry no padding or trailing zeros, while the first field keeps its
    // leading zero and so must not pass through a number.
    EXPECT_EQ(s.rows[0].join(u'|'), QStringLiteral("0954|10010|8085.5|540024.19|6201024|312.4"));
    EXPECT_EQ(s.rows[4].join(u'|'), QStringLiteral("0954|10020|9002|540036.2|6201223.8|305.5"));
    EXPECT_EQ(s.flushes, 1);
}

TEST(Gdf2ImportStream, RowNumbersCountEveryRecordAndTheSinkCanStop)
{
    QTemporaryDir dir;
    // A data line is 18 characters wide: a key of 4, LINE of 6 and V of 8.
    const QString defn = importtest::writeFile(dir, "keyed.dfn",
                                               "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A20\n"
                                               "DEFN 1 ST=RECD,RT=DATA;RT:A4;LINE:I6;V:F8.2\n"
                                               "DEFN 2 ST=RECD,RT=;END DEFN\n");
    // Numbering goes COMM 1, DATA 2, blank line none, DATA 3, COMM 4, DATA 5. Comment records
    // therefore use up a row number without producing a row, which gives five seen and three
    // matched.
    const QString dat = importtest::writeFile(dir, "keyed.dat",
                                              "COMMstart\n"
                                              "DATA  1001    1.50\n"
                                              "\n"
                                              "DATA  1001    2.50\n"
                                              "COMMmiddle\n"
                                              "DATA  1002        \n");
    Streamed s = stream(defn, dat);
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Completed);
    EXPECT_EQ(s.result.recordsSeen, 5);
    EXPECT_EQ(s.result.recordsMatched, 3);
    EXPECT_EQ(s.rowNumbers, QList<int>({2, 3, 5}));  // blank lines are not records
    // The blank V field still yields an empty token, so later columns would keep their places.
    // value() returns an empty list when the row is absent, where indexing would be out of range
    // after a non-fatal failure.
    EXPECT_EQ(s.rows.value(2), QStringList({"DATA", "1002", ""}));

    // A sink that refuses stops the stream at once: no final flush, no message.
    s = stream(defn, dat, 1);
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Stopped);
    EXPECT_TRUE(s.result.error.isEmpty());
    EXPECT_EQ(s.rows.size(), 1);
    // The refused record had already been matched when the sink saw it, so this count is one
    // higher than the number of rows kept.
    EXPECT_EQ(s.result.recordsMatched, 2);
    EXPECT_EQ(s.flushes, 0);

    // A final flush that refuses stops the run after every record was read.
    s = stream(defn, dat, -1, false);
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Stopped);
    // All three rows were handed over before the flush was asked, so the refusal changes how the
    // run ends and not what was delivered.
    EXPECT_EQ(s.rows.size(), 3);
    EXPECT_EQ(s.flushes, 1);
}

TEST(Gdf2ImportStream, UnreadableDataIsTheRunsAbortMessage)
{
    QTemporaryDir dir;
    // There is no unnamed record type here for a line with an unknown key to fall back on.
    const QString defn = importtest::writeFile(dir, "types.dfn",
                                               "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A20\n"
                                               "DEFN 1 ST=RECD,RT=DATA;RT:A4;V:I4\n");
    const QString dat = importtest::writeFile(dir, "types.dat", "DATA   1\nXXXX   2\nDATA   3\n");
    Streamed s = stream(defn, dat);
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Failed);
    // The message names the data file and quotes the offending line.
    EXPECT_EQ(s.result.error.toStdString(),
              QStringLiteral("Failed to parse data file %1: Unable to detect record type for line: XXXX   2")
                  .arg(dat)
                  .toStdString());
    // The row ahead of the bad line has already reached the sink. A caller must not take rows
    // received as proof of a finished run; the missing flush and the Failed end tell it otherwise.
    EXPECT_EQ(s.rows.size(), 1);
    EXPECT_EQ(s.flushes, 0);

    const QString missing = QDir(dir.path()).filePath("missing.dat");
    s = stream(defn, missing);
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Failed);
    // One arg() call fills both %1 places, so the path is expected twice.
    EXPECT_EQ(s.result.error.toStdString(),
              QStringLiteral("Failed to parse data file %1: Failed to open data file: %1").arg(missing).toStdString());
}

namespace {

// True for an empty string as well. The generator uses it to leave out lines that are not records,
// since the checks require every line they get to match.
bool isBlankLine(const std::string& line)
{
    return line.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// A chunk of a data line as files hold them, well formed or not.
std::string randomChunk(std::mt19937_64& random, gdf2::FormatType type)
{
    // Besides ordinary fragments the list holds values at numeric limits: 2^53 + 1, which a double
    // cannot hold, the largest 64-bit integer, the smallest subnormal, and exponents that overflow
    // or underflow. Joined at random, they also give malformed text such as "1.5abc" or "--3".
    static const char* const pieces[] = {"0", "00", "7", "12", "-", "+", ".", "e", "E", "D", "d", "-3", "+05", "1.5",
                                         "99999", "0.000", "123456789", "4.25e-03", "6.02D+23", "1e999", "-0",
                                         "abc", "12x", "T", "F", "y", " ", "N/A", "-99999.000", "0.1", "inf",
                                         "-1e-400", "nan", "5e-324", "9223372036854775807", "9007199254740993",
                                         "0.30000000000000004", "-0.0E+00"};
    // Both bounds of this distribution are inclusive, hence the - 1.
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> parts(0, 4);
    std::string chunk;
    // Two of the six outcomes print a formatted number. The other four, two thirds of the chunks,
    // fall to the default and join pieces.
    switch (random() % 6) {
    case 0: {
        // A plain decimal of any length, with a sign, leading zeros or an exponent.
        char text[64];
        // Despite its name this only sets the scale: the value below is divided by 10 to the power
        // digits % 9, so by 1 up to 10^8.
        const int digits = int(random() % 20) + 1;
        // The value stays below 10^8 and has at most nine decimals, so the text fits the buffer
        // easily. A minimum width of up to 11 with zero fill gives the leading zeros.
        std::snprintf(text, sizeof text, "%s%0*.*f", random() % 3 == 0 ? "-" : (random() % 5 == 0 ? "+" : ""),
                      int(random() % 12), int(random() % 10), double(random() % 100000000) / std::pow(10.0, digits % 9));
        chunk = text;
        if (random() % 4 == 0)
            chunk += (random() % 2 ? "E" : "d") + std::to_string(int(random() % 40) - 20);
        break;
    }
    case 1: {
        char text[64];
        // The mantissa has up to 17 significant digits, as many as a double needs to survive being
        // written and read back.
        std::snprintf(text, sizeof text, "%.*e", int(random() % 17), double(random()) * std::pow(10.0, int(random() % 40) - 30));
        chunk = text;
        break;
    }
    default:
        // Counting down to 0 inclusive joins one to five pieces, so the chunk is not empty, though
        // it may be just a space.
        for (int i = parts(random); i >= 0; --i)
            chunk += pieces[pick(random)];
        break;
    }
    // Logical fields get a single piece half of the time, otherwise a lone T, F or y would be
    // rare.
    if (type == gdf2::FormatType::L && random() % 2)
        chunk = pieces[pick(random)];
    return chunk;
}


// Random definitions of every field type and lines of random chunks for them, well formed or not
// (short lines too): `check` takes each definition's layout and its lines.
void visitRandomLines(std::uint64_t seed,
                      const std::function<void(const gdf2::Definition& definition, const DataRecordLayout& layout,
                                               const gdf2::RecordType& combined, const std::vector<std::string>& lines)>& check)
{
    // The fixed seed makes a failure repeatable with the same standard library. The results of
    // uniform_int_distribution are left to the implementation, so another library may produce
    // other lines.
    std::mt19937_64 random(seed);
    const gdf2::FormatType types[] = {gdf2::FormatType::A, gdf2::FormatType::I, gdf2::FormatType::F,
                                      gdf2::FormatType::E, gdf2::FormatType::D, gdf2::FormatType::L,
                                      gdf2::FormatType::X};
    for (int definitionIndex = 0; definitionIndex < 40; ++definitionIndex) {
        // A named keyed type with the default type's fields behind it, or an unnamed type.
        const bool named = definitionIndex % 2 == 0;
        std::string defn = named ? "DEFN 1 ST=RECD,RT=DATA;RT:A4" : "DEFN 1 ST=RECD,RT=";
        const int fieldCount = int(random() % 6) + 1;
        for (int f = 0; f < fieldCount; ++f) {
            const gdf2::FormatType type = types[random() % std::size(types)];
            const int width = int(random() % 14) + 1;
            const int repeat = int(random() % 3) + 1;
            // Indexes the letters by the enumerator's value, so this string has to follow the
            // order in which FormatType declares its members.
            const char letter = "AIFEDLX"[int(type)];
            std::string format = (repeat > 1 ? std::to_string(repeat) : std::string()) + letter;
            // X is written with its width behind the letter and takes no repeat count or decimals,
            // so the text built so far is discarded.
            if (type == gdf2::FormatType::X)
                format = std::string("X") + std::to_string(width);
            else
                format += std::to_string(width) + (type == gdf2::FormatType::F || type == gdf2::FormatType::E
                                                           || type == gdf2::FormatType::D
                                                       ? "." + std::to_string(random() % 6)
                                                       : "");
            // Names repeat from the fifth field on: with six fields the names are V0, V1, V2, V3,
            // V0, V1. Duplicate names are thus part of what is exercised.
            defn += std::string(";V") + std::to_string(f % 4) + ":" + format;
        }
        // The named form adds an unnamed type whose field W follows the DATA fields on each line.
        // The unnamed form closes its only type.
        defn += named ? "\nDEFN 2 ST=RECD,RT=;W:F8.2;END DEFN\n" : ";END DEFN\n";
        gdf2::Definition definition;
        definition.parseDefnText(defn);
        const std::optional<DataRecordLayout> layout = dataRecordType(definition);
        if (!layout)
            continue;
        const gdf2::RecordType* type = definition.findRecordType(named ? "DATA" : "");
        ASSERT_NE(type, nullptr);
        // A copy, so the definition under test is not altered. The common fields go behind the
        // type's own, which is the order they have on the line.
        gdf2::RecordType combined = *type;
        if (const gdf2::RecordType* common = definition.defaultRecordTypeFor(type))
            combined.fields.insert(combined.fields.end(), common->fields.begin(), common->fields.end());

        std::vector<std::string> lines;
        for (int lineIndex = 0; lineIndex < 500; ++lineIndex) {
            std::string line = named ? "DATA" : "";
            for (const gdf2::Field& field : combined.fields) {
                // The key is already at the start of the line as "DATA"; writing this field too
                // would shift everything behind it.
                if (field.name == "RT")
                    continue;
                for (int r = 0; r < (field.type == gdf2::FormatType::X ? 1 : field.repeat); ++r) {
                    std::string chunk = randomChunk(random, field.type);
                    const std::size_t width = std::size_t(field.width);
                    // A chunk that is too long keeps its end, so "123456789" in a field of four
                    // becomes "6789". A shorter one is padded on the left, which keeps every later
                    // field at its fixed column.
                    if (chunk.size() > width)
                        chunk = chunk.substr(chunk.size() - width);
                    line += std::string(width - chunk.size(), ' ') + chunk;
                }
            }
            // About one line in five is cut to a random length that is at most its present one. A
            // named line keeps at least its first four characters, since without the key it would
            // no longer match its type.
            if (random() % 5 == 0)
                line.resize(std::max<std::size_t>(named ? 4 : 0, random() % (line.size() + 1)));  // a short line
            if (!isBlankLine(line))
                lines.push_back(line);
        }
        check(definition, *layout, combined, lines);
    }
}

// Compares bytes rather than using ==, which would treat 0 and -0 as equal and a NaN as different
// from itself. Two empty optionals count as the same.
bool sameNumber(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b)
        return !a && !b;
    return std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

// The size test comes first because the byte comparison uses the length of a for both lists.
template <typename T>
bool sameValues(const QList<T>& a, const QList<T>& b)
{
    return a.size() == b.size() && std::memcmp(a.constData(), b.constData(), std::size_t(a.size()) * sizeof(T)) == 0;
}

}  // namespace

// The reader's tokens are exactly those of the record decoder's values, whatever the chunks hold.
TEST(Gdf2RowReader, TokensEqualTheDecodedRecordsTokens)
{
    visitRandomLines(77, [](const gdf2::Definition& definition, const DataRecordLayout& layout,
                            const gdf2::RecordType& combined, const std::vector<std::string>& lines) {
        // The reader and the decoder live for all lines of a definition, so anything carried over
        // from one line to the next would show as a difference.
        Gdf2RowReader reader(definition, layout);
        gdf2::RecordDecoder decoder(definition);
        for (const std::string& line : lines) {
            bool matched = false;
            QStringList tokens;
            ASSERT_TRUE(reader.readLine(line, matched, tokens)) << line;
            ASSERT_TRUE(matched) << line;
            // The expected tokens take the longer route, decoding the record into values and then
            // turning those into text.
            const QStringList expected = recordTokens(decoder.decodeLine(combined, line), layout);
            ASSERT_EQ(tokens, expected) << "\n[" << line << "]\n"
                                        << tokens.join(u'|').toStdString() << "\n"
                                        << expected.join(u'|').toStdString();
        }
    });
}

// Rows without number texts give every reader of a cell what the token gives it, bit for bit:
// one number, value lists as floats and doubles with their well-formed flag, the kept tokens,
// the counted trailing characters.
TEST(Gdf2RowReader, NumberCellsReadAsTheirTokens)
{
    visitRandomLines(78, [](const gdf2::Definition& definition, const DataRecordLayout& layout,
                            const gdf2::RecordType&, const std::vector<std::string>& lines) {
        Gdf2RowReader textReader(definition, layout);
        Gdf2RowReader numberReader(definition, layout);
        // Columns 0 and 2 are asked for as text and the rest may become number cells, so both
        // kinds occur in one row.
        const std::vector<int> textColumns{0, 2};
        numberReader.setTextColumns(textColumns);
        // The row is reused for every line, so cells left from the line before would be caught.
        SourceRow row;
        QStringList tokens;
        for (const std::string& line : lines) {
            bool matchedText = false;
            bool matchedNumbers = false;
            ASSERT_TRUE(textReader.readLine(line, matchedText, tokens));
            ASSERT_TRUE(numberReader.readLine(line, matchedNumbers, row));
            ASSERT_EQ(matchedNumbers, matchedText);
            ASSERT_EQ(row.size(), tokens.size()) << line;
            for (qsizetype i = 0; i < tokens.size(); ++i) {
                const QString& token = tokens[i];
                const bool kept = std::count(textColumns.begin(), textColumns.end(), int(i)) > 0;
                if (kept) {
                    ASSERT_EQ(row.kindAt(i), SourceRow::CellKind::Text);
                }
                // A column that was not asked for may still arrive as text; wherever it does, the
                // text must be the token itself.
                if (row.kindAt(i) == SourceRow::CellKind::Text) {
                    ASSERT_EQ(row.value(i), token) << "[" << line << "] column " << i;
                }
                ASSERT_TRUE(sameNumber(cellNumber(row, i), parseNumberToken(token)))
                    << "[" << line << "] column " << i << " token " << token.toStdString();
                QList<float> floats;
                QList<float> tokenFloats;
                // The returned flag is compared as well as the values, since a malformed list may
                // still have given some numbers before its fault.
                ASSERT_EQ(appendCellValues(row, i, floats), appendFloatList(token, tokenFloats)) << token.toStdString();
                ASSERT_TRUE(sameValues(floats, tokenFloats)) << token.toStdString();
                QList<double> doubles;
                QList<double> tokenDoubles;
                ASSERT_EQ(appendCellValues(row, i, doubles), appendDoubleList(token, tokenDoubles)) << token.toStdString();
                ASSERT_TRUE(sameValues(doubles, tokenDoubles)) << token.toStdString();
            }
        }
        // The counts are compared after all lines, which shows that skipping the text does not
        // skip the count of trailing characters.
        EXPECT_EQ(numberReader.trailingTextWarnings(), textReader.trailingTextWarnings());
        EXPECT_EQ(numberReader.recordsMatched(), textReader.recordsMatched());
    });
}

// A real field's bytes read as the decoder reads the trimmed chunk, bit for bit, at the edges of
// what one exact operation gives (digit counts, 2^53, powers of ten) and just past them.
TEST(CellNumbers, FixedRealCellsReadAsTheDecoderReadsThem)
{
    // 10^22 is the largest power of ten a double holds exactly, so 1e22 and 1e23 lie on either
    // side of that edge, as 9007199254740992 and ...993 do for 2^53. The rest covers digit counts
    // beyond 19, D exponents, overflow, lone signs, inner blanks and text that merely begins like
    // a number.
    const char* const chunks[] = {
        "  2.63386e-03", "   527686.02", "-3.49589e-04", "-0.0", "  -0.0E+00", "+5", "5.", ".5", "0", "000.000",
        "1e22", "1e23", "1e-22", "1.5e-22", "1e-23", "0.0000000000000000001", "9007199254740992",
        "9007199254740993", "1234567890123456789", "12345678901234567890", "0.12345678901234567890",
        "1.5D+03", "1.5d3", "2E-3", "4.25E-0003", "1e999", "0e9999", "1.7976931348623157e308", "5e-324",
        "12abc", "1e", "1.5e+", "1.5e+ ", " 7 ", "\t7", "7\t", "1 2", "-", ".", "+-5", "-+5", "++5", "inf",
        "-inf", "nan", "e5", "", "    ", "0x10", "1.5ee3", "3.", "-.5e1",
    };
    for (const char* chunk : chunks) {
        SourceRow row;
        const std::string_view text(chunk);
        row.setText(QByteArrayView(text.data(), qsizetype(text.size())));
        // The cell spans the whole text, blanks included, so the trimming has to happen when the
        // cell is read. The text is set first because the cell's end is taken from it.
        row.addCell(0, row.textSize(), SourceRow::CellKind::FixedReal);
        const std::string_view trimmed = gdf2::detail::trim(text);
        // Stays empty for a blank chunk and for one the decoder reads as NaN; in both cases the
        // cell must hold no number.
        std::optional<double> expected;
        if (!trimmed.empty()) {
            const double value = gdf2::detail::parseRealChunk(trimmed);
            if (!std::isnan(value))
                expected = value == 0.0 ? 0.0 : value;  // the token of -0 is "0"
        }
        EXPECT_TRUE(sameNumber(cellNumber(row, 0), expected)) << "[" << chunk << "]";
        QList<double> values;
        // A cell of this kind reports success even for unreadable text. It then adds no value
        // instead of flagging a malformed list.
        EXPECT_TRUE(appendCellValues(row, 0, values));
        EXPECT_TRUE(sameValues(values, expected ? QList<double>{*expected} : QList<double>{})) << "[" << chunk << "]";
    }
}

// An integer chunk with characters after its number imports as that number, as the format's
// readers take it, and each such field is named once with its count.
TEST(Gdf2ImportStream, IntegersWithTrailingCharactersAreCountedPerField)
{
    QTemporaryDir dir;
    // LINE and FID come from two DEFN lines of the same unnamed type and form one record of 8 + 10
    // characters.
    const QString defn = importtest::writeFile(dir, QStringLiteral("t.dfn"),
                                               "DEFN 1 ST=RECD,RT=;LINE:I8\nDEFN 2 ST=RECD,RT=;FID:I10\n"
                                               "DEFN 3 ST=RECD,RT=;END DEFN\n");
    // Record 2 has "64924XX" and record 4 "64926XXXX" in FID, which makes two. Record 3 has "1X00"
    // in LINE, which makes one and imports as 1.
    const QString dat = importtest::writeFile(dir, QStringLiteral("t.dat"),
                                              "     100     64924\n     100   64924XX\n    1X00   6492500\n"
                                              "     100 64926XXXX\n");
    const Streamed s = stream(defn, dat);
    ASSERT_EQ(s.result.end, Gdf2StreamResult::End::Completed) << s.result.error.toStdString();
    ASSERT_EQ(s.rows.size(), 4);
    EXPECT_EQ(s.rows[1].join(u'|'), QStringLiteral("100|64924"));
    EXPECT_EQ(s.rows[3].join(u'|'), QStringLiteral("100|64926"));
    // The warnings follow the order of the fields and not of the data: FID goes wrong first, in
    // record 2, but LINE is listed first.
    EXPECT_EQ(s.result.warnings,
              QStringList({QStringLiteral("Field LINE: 1 values have characters after their number; the leading number was imported"),
                           QStringLiteral("Field FID: 2 values have characters after their number; the leading number was imported")}));
}
