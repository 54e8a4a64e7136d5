/*
 * Checks how GDF2 fixed-width data is decoded into records, on real survey files, on small
 * fixtures and on definitions written inline. A definition is parsed first, a RecordDecoder is
 * built over it, and each decoded record goes to a visitor whose return value says whether to read
 * on. The helpers wrap that path: one set builds definitions, one collects records or the error
 * text, and one picks a single value out of a record. Absent numbers are expected as NaN doubles,
 * even in integer fields, so many tests look at which variant alternative is held as well as at
 * the value. The last test covers the line reader and its length bound.
 */
#include "datareaders/Gdf2Records.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

using gdf2::Definition;
using gdf2::Record;
using gdf2::RecordDecoder;
using gdf2::Value;

namespace {

// Both paths end in a slash because the tests append a bare file name. The macros must expand to
// string literals, since they are joined with the text after them at compile time.
const std::string kSharedGdf2 = TESSARON_TEST_DATA_DIR "/gdf2/";
const std::string kFixtures = TESSARON_SOURCE_DIR "/tests/datareaders/data/";

Definition definitionOf(const std::string& defn)
{
    Definition definition;
    definition.parseDefnText(defn);
    return definition;
}

// The file is read in binary, so its line ends reach the parser unchanged. A path that does not
// open gives empty text and no error here; the test then fails later, on its record expectations.
Definition definitionFromFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return definitionOf(text.str());
}

// The visitor copies each record into the vector and returns true to keep going. A true result
// from readStream means that the visitor did not stop the reading.
std::vector<Record> decodeAll(const Definition& definition, const std::string& data)
{
    RecordDecoder decoder(definition);
    std::istringstream stream(data);
    std::vector<Record> records;
    EXPECT_TRUE(decoder.readStream(stream, [&](const Record& r) {
        records.push_back(r);
        return true;
    }));
    return records;
}

// Returns a reference into the record, so the record must outlive it. An unknown key or an index
// past the end gives the text "<missing>" instead: real() reports that as a failure, and std::get
// for a number throws on it.
const Value& valueAt(const Record& record, const std::string& key, std::size_t i = 0)
{
    // Static, because the function returns a reference to it that must stay valid after the call.
    static const Value missing = std::string("<missing>");
    const auto it = record.values.find(key);
    if (it == record.values.end() || i >= it->second.size())
        return missing;
    return it->second[i];
}

// Accepts both numeric alternatives, so an integer field can be compared as a double. Use std::get
// where the test must also pin the stored type.
double real(const Record& record, const std::string& key, std::size_t i = 0)
{
    const Value& v = valueAt(record, key, i);
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*n);
    ADD_FAILURE() << key << "[" << i << "] is not a number";
    // ADD_FAILURE records the failure but does not leave the function, so some value still has to
    // be returned.
    return -12345.0;
}

// The marker for a missing value is itself text, so a wrong key returns "<missing>" without a
// failure here. It is the caller's comparison that then fails.
std::string text(const Record& record, const std::string& key, std::size_t i = 0)
{
    const Value& v = valueAt(record, key, i);
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    ADD_FAILURE() << key << " is not text";
    return {};
}

std::string decodeError(const Definition& definition, const std::string& data)
{
    // Built outside the try block, so an exception from the constructor would fail the test and
    // not be returned as a decoding error.
    RecordDecoder decoder(definition);
    std::istringstream stream(data);
    try {
        decoder.readStream(stream, [](const Record&) { return true; });
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

TEST(Gdf2Records, RealSkyTemFileWithArrayFields)
{
    const Definition definition = definitionFromFile(kSharedGdf2 + "Mugrave_WB_MGA52.dfn");
    RecordDecoder decoder(definition);
    std::map<std::int64_t, int> recordsPerLine;
    std::vector<Record> firstAndLast;
    int count = 0;
    EXPECT_TRUE(gdf2::openDataFile(decoder, kSharedGdf2 + "Mugrave_WB_MGA52.dat", [&](const Record& r) {
        ++count;
        // std::get throws unless LINE was decoded as an integer, so this also checks the type in
        // every record.
        recordsPerLine[std::get<std::int64_t>(valueAt(r, "LINE"))]++;
        // Keeps record 1 and record 38 only. As the count must come out at 38, the second one kept
        // is the last in the file.
        if (count == 1 || count == 38)
            firstAndLast.push_back(r);
        return true;
    }));
    EXPECT_EQ(count, 38);
    EXPECT_EQ(recordsPerLine, (std::map<std::int64_t, int>{{112601, 16}, {912002, 22}}));
    // Fatal, because the code below indexes both elements.
    ASSERT_EQ(firstAndLast.size(), 2u);

    const Record& first = firstAndLast[0];
    EXPECT_EQ(first.recordType, "");
    EXPECT_EQ(std::get<std::int64_t>(valueAt(first, "GA_Project")), 1288);
    EXPECT_EQ(std::get<std::int64_t>(valueAt(first, "Job_No")), 10013);
    EXPECT_DOUBLE_EQ(real(first, "Fiducial"), 3621109.00);
    EXPECT_DOUBLE_EQ(real(first, "DATETIME"), 42655.9109837963);
    EXPECT_DOUBLE_EQ(real(first, "Easting"), 948001.60);
    EXPECT_DOUBLE_EQ(real(first, "NORTH"), 7035223.10);
    EXPECT_DOUBLE_EQ(real(first, "DOI"), 332.52);
    ASSERT_EQ(first.values.at("Elev").size(), 30u);
    EXPECT_DOUBLE_EQ(real(first, "Elev", 0), 354.10);
    EXPECT_DOUBLE_EQ(real(first, "Elev", 29), -245.70);
    EXPECT_DOUBLE_EQ(real(first, "Con", 0), 28.76870);
    EXPECT_DOUBLE_EQ(real(first, "Con_doi", 24), 178.44397);
    // Null values reach the caller as read; masking is the import's business.
    EXPECT_DOUBLE_EQ(real(first, "Con_doi", 25), -9999999.99999);
    EXPECT_DOUBLE_EQ(real(first, "RUnc", 0), 0.745);
    // An array field counts as one key, so the 30 values of Elev add one to this number.
    EXPECT_EQ(first.values.size(), 16u);

    const Record& last = firstAndLast[1];
    EXPECT_DOUBLE_EQ(real(last, "Fiducial"), 1404721.00);
    EXPECT_DOUBLE_EQ(real(last, "Easting"), 800002.60);
    EXPECT_DOUBLE_EQ(real(last, "RUnc", 29), 0.720);
}

TEST(Gdf2Records, RealWaveformFileToTheLastLineWithoutLineFeed)
{
    const Definition definition = definitionFromFile(kSharedGdf2 + "GA1286_Waveforms.dfn");
    RecordDecoder decoder(definition);
    int count = 0;
    Record first, last;
    EXPECT_TRUE(gdf2::openDataFile(decoder, kSharedGdf2 + "GA1286_Waveforms.dat", [&](const Record& r) {
        // The count is compared before it is incremented, so only the first record is kept in
        // first. The other copy is overwritten on each call and ends up holding the final line,
        // which has no line feed after it.
        if (count++ == 0)
            first = r;
        last = r;
        return true;
    }));
    EXPECT_EQ(count, 23040);
    EXPECT_DOUBLE_EQ(real(first, "FLTNUM"), 1.0);
    EXPECT_EQ(std::get<std::int64_t>(valueAt(first, "Flight")), 1);
    EXPECT_DOUBLE_EQ(real(first, "Time"), 0.0052);
    EXPECT_DOUBLE_EQ(real(first, "Tx_Current"), 0.00176);
    EXPECT_EQ(std::get<std::int64_t>(valueAt(last, "Flight")), 2);
    EXPECT_DOUBLE_EQ(real(last, "Time"), 59.9948);
    EXPECT_DOUBLE_EQ(real(last, "Tx_Current"), -0.00170);
}

TEST(Gdf2Records, NamedDataTypeWithoutKeyColumnDecodesEveryRecord)
{
    const Definition definition = definitionFromFile(kFixtures + "named_data.dfn");
    RecordDecoder decoder(definition);
    std::vector<Record> records;
    EXPECT_TRUE(gdf2::openDataFile(decoder, kFixtures + "named_data.dat", [&](const Record& r) {
        records.push_back(r);
        return true;
    }));
    ASSERT_EQ(records.size(), 6u);  // the blank line is skipped
    EXPECT_EQ(records[0].recordType, "COMM");
    EXPECT_EQ(text(records[0], "RT"), "COMM");
    EXPECT_EQ(text(records[0], "COMMENTS"), "Survey: named data record type without a key column");
    EXPECT_EQ(records[1].recordType, "COMM");  // a bare "COMM" line
    EXPECT_EQ(text(records[1], "COMMENTS"), "");

    const Record& r = records[2];
    EXPECT_EQ(r.recordType, "DATA");
    EXPECT_EQ(text(r, "BGS_JOB"), "0954");
    EXPECT_EQ(text(r, "LINE"), "10010");
    EXPECT_DOUBLE_EQ(real(r, "FIDUCIAL"), 8085.5);
    EXPECT_DOUBLE_EQ(real(r, "EAST_MGA"), 540024.19);
    EXPECT_DOUBLE_EQ(real(r, "NORTH_MGA"), 6201024.00);
    EXPECT_DOUBLE_EQ(real(r, "CON", 0), 0.0123);
    EXPECT_DOUBLE_EQ(real(r, "CON", 1), 1.5);   // "1.5000D+00"
    EXPECT_TRUE(std::isnan(real(r, "CON", 2)));  // blank chunk: absent, not 0

    EXPECT_EQ(text(records[4], "LINE"), "10020");
    // The array still has its three elements: the one before the cut is read, and those past the
    // end of the line are NaN.
    const Record& cut = records[5];  // the line ends inside the array field
    EXPECT_DOUBLE_EQ(real(cut, "CON", 0), 0.004);
    EXPECT_TRUE(std::isnan(real(cut, "CON", 1)));
    EXPECT_TRUE(std::isnan(real(cut, "CON", 2)));
}

// Each case puts one integer, one real and one logical chunk on a 38-character line and decodes it
// with the type given directly, so record type detection plays no part.
TEST(Gdf2Records, ChunkConversion)
{
    const Definition definition = definitionOf("DEFN 1 ST=RECD,RT=;I:I22;F:F12;L:L4\n");
    RecordDecoder decoder(definition);
    const gdf2::RecordType& type = *definition.defaultRecordType();
    struct Case {
        const char* i;
        const char* f;
        const char* l;
        double expectedI;  // NaN: absent
        double expectedF;
        bool expectedL;
    };
    const double nan = std::nan("");
    // The lowest int64 is -2^63. Written as a double, -9223372036854775807.0 already rounds to
    // -2^63, and subtracting 1 rounds back to the same value, so the expectation is exact. 1e999
    // is too large for a double and is expected as infinity.
    const Case cases[] = {
        {"12.7", "1.5D+03", "T", 12, 1500, true},
        {"-3", "1.5d-01", "y", -3, 0.15, true},
        {"+4", "+2.5E1", "Yes", 4, 25, true},
        {"", "1.5e3", "N", nan, 1500, false},  // blank chunks are absent, not 0
        {"abc", "abc", "n", nan, nan, false},
        {"1x", "12.5x", "0", 1, 12.5, false},  // numeric prefixes
        {"+-1", "--2", "1", nan, nan, true},
        {"99999999999999999999", "", "", nan, nan, false},  // beyond int64
        {"-9223372036854775808", "1e999", "F", -9223372036854775807.0 - 1, HUGE_VAL, false},
    };
    // Pads on the left to the field width: "12.7" at width 22 gets 18 blanks. The text must not be
    // longer than the width, because the unsigned subtraction would wrap to a huge count.
    auto right = [](const char* text, int width) {
        std::string s(text);
        return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
    };
    for (const Case& c : cases) {
        const std::string line = right(c.i, 22) + right(c.f, 12) + right(c.l, 4);
        const Record record = decoder.decodeLine(type, line);
        const Value& i = valueAt(record, "I");
        // An int64 has no NaN, so an absent integer is stored as a double. The alternative held is
        // what tells absent from zero.
        if (std::isnan(c.expectedI)) {
            ASSERT_TRUE(std::holds_alternative<double>(i)) << line;
            EXPECT_TRUE(std::isnan(std::get<double>(i))) << line;
        } else {
            ASSERT_TRUE(std::holds_alternative<std::int64_t>(i)) << line;
            EXPECT_EQ(static_cast<double>(std::get<std::int64_t>(i)), c.expectedI) << line;
        }
        const double f = std::get<double>(valueAt(record, "F"));
        if (std::isnan(c.expectedF))
            EXPECT_TRUE(std::isnan(f)) << line;
        else
            EXPECT_DOUBLE_EQ(f, c.expectedF) << line;
        EXPECT_EQ(std::get<bool>(valueAt(record, "L")), c.expectedL) << line;
    }

    // Past the end of a short line: empty text, false, and absent numbers.
    const Definition mixed = definitionOf("DEFN 1 ST=RECD,RT=;A:A3;T:A3;I:I3;L:L1;F:F3\n");
    // "abc" fills the first field exactly, so the four fields after it begin at or past the end of
    // the line.
    const Record shortLine = RecordDecoder(mixed).decodeLine(*mixed.defaultRecordType(), "abc");
    EXPECT_EQ(text(shortLine, "A"), "abc");
    EXPECT_EQ(text(shortLine, "T"), "");
    EXPECT_TRUE(std::isnan(std::get<double>(valueAt(shortLine, "I"))));
    EXPECT_FALSE(std::get<bool>(valueAt(shortLine, "L")));
    EXPECT_TRUE(std::isnan(std::get<double>(valueAt(shortLine, "F"))));
}

// Real fields read as std::from_chars reads them (D exponents as E), bit for bit: the long
// mantissas and large exponents where a shortcut would round differently, and random ones.
TEST(Gdf2Records, RealChunksAreCorrectlyRounded)
{
    // std::from_chars knows only the E exponent, hence the replacement. The value starts as NaN
    // and stays so if nothing can be parsed.
    const auto reference = [](std::string text) {
        for (char& c : text)
            c = c == 'D' || c == 'd' ? 'e' : c;
        double value = std::nan("");
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    };
    // Compares the bytes because == would treat -0 and 0 as equal and would never match two NaNs.
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and must round to the even one,
    // 9007199254740992. Others sit near the largest double, among the subnormals, or have no digit
    // on one side of the point.
    const char* const cases[] = {"9007199254740993", "9007199254740992.5", "18014398509481985", "0.1", "-0",
                                 "1e23", "8.589973e9", "9.999999999999999e22", "1.7976931348623157e308",
                                 "2.2250738585072011e-308", "123456789012345678e-3", "9999999999999999999",
                                 "-.5", "5.", "4.9406564584124654D-324", "0.30000000000000004", "1234567.8901234567d-22"};
    for (const char* text : cases)
        EXPECT_TRUE(same(gdf2::detail::parseRealChunk(text), reference(text))) << text;

    // The fixed seed gives the same stream of random numbers on every run.
    std::mt19937_64 random(5);
    for (int i = 0; i < 200000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int digits = int(random() % 19) + 1;
        // Ranges from 0 to the number of digits. 0 puts the point before the first digit; a value
        // equal to the number of digits is never reached in the loop and leaves the number without
        // a point.
        const int point = int(random() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                text += '.';
            text += char('0' + random() % 10);
        }
        // About half of the numbers get an exponent from -30 to 29, marked E or D.
        if (random() % 2)
            text += std::string(random() % 2 ? "E" : "D") + std::to_string(int(random() % 60) - 30);
        ASSERT_TRUE(same(gdf2::detail::parseRealChunk(text), reference(text))) << text;
    }
}

TEST(Gdf2Records, RecordTypeDetection)
{
    struct Case {
        const char* name;
        const char* defn;
        const char* data;
        std::vector<std::string> types;  // empty: decoding fails
    };
    // In the first case the key is read from the first four characters: "COMM hello" matches,
    // while " COMM x" starts with " COM" and falls to the default type. In the second, the empty
    // line and the lines of blanks and carriage returns give no record, so two remain.
    const Case cases[] = {
        {"keyed comment type and default data",
         "DEFN ST=RECD,RT=COMM;RT:A4;C:A10\nDEFN ST=RECD,RT=;V:I4\n",
         "COMM hello\n  12\n COMM x\n", {"COMM", "", ""}},  // blanks before COMM: not a comment
        {"only a default type", "DEFN 1 ST=RECD,RT=;V:I4\n", "1\n\n  \r\n\r\n2\n", {"", ""}},
        {"two fieldless unkeyed named types", "DEFN ST=RECD,RT=A;\nDEFN ST=RECD,RT=B;\n", "xyz\n", {}},
        {"two unkeyed named types with fields", "DEFN ST=RECD,RT=A;P:I1\nDEFN ST=RECD,RT=B;Q:I1\n", "1\n", {}},
        {"a lone fieldless named type takes the default's fields",
         "DEFN ST=RECD,RT=DATA;\nDEFN ST=RECD,RT=;V:I4\n", "   5\n", {"DATA"}},
        {"unkeyed comment type beside default data",
         "DEFN ST=RECD,RT=COMM;C:A20\nDEFN ST=RECD,RT=;V:I4\n", "   5\n", {""}},
        {"unkeyed data type beats an empty default among several named",
         "DEFN ST=RECD,RT=HEAD;\nDEFN ST=RECD,RT=DATA;V:I4\nDEFN ST=RECD,RT=;END DEFN\n", "   5\n", {"DATA"}},
        {"single keyed named type without default", "DEFN ST=RECD,RT=TYPE;RT:A4;V:I4\n", "OTHR   5\n", {"TYPE"}},
    };
    for (const Case& c : cases) {
        const Definition definition = definitionOf(c.defn);
        if (c.types.empty()) {
            // The error quotes the line without its line feed, so the last character of the data
            // is dropped: "xyz\n" is reported as xyz. This needs failing cases to hold exactly one
            // line that ends in a line feed.
            EXPECT_EQ(decodeError(definition, c.data),
                      std::string("Unable to detect record type for line: ") + std::string(c.data, std::strlen(c.data) - 1))
                << c.name;
            continue;
        }
        const std::vector<Record> records = decodeAll(definition, c.data);
        std::vector<std::string> types;
        for (const Record& r : records)
            types.push_back(r.recordType);
        EXPECT_EQ(types, c.types) << c.name;
    }
}

// A named record is decoded with its own fields first and then the fields of the default type, on
// the same line. A name that comes up again gets a suffix with its running number.
TEST(Gdf2Records, NamedRecordsCarryTheDefaultFieldsWithSuffixedKeys)
{
    const Definition definition = definitionOf(
        "DEFN ST=RECD,RT=COMM;RT:A4;LINE:I6;SKIP:X2\n"
        "DEFN 1 ST=RECD,RT=;LINE:I6;SKIP:X1;LINE:A3;X:2F4.1\n");
    // After COMM, 101 and two skipped characters, the default fields read "   202", skip one, then
    // take "ab ", "1.5 " and "2.5t". The last gives 2.5 from its numeric prefix, and the remaining
    // "ail" is ignored.
    const std::vector<Record> records = decodeAll(definition, "COMM   101     202 ab 1.5 2.5tail\n   303 xyz 3.5\n");
    ASSERT_EQ(records.size(), 2u);
    const Record& named = records[0];
    EXPECT_EQ(named.recordType, "COMM");
    EXPECT_EQ(std::get<std::int64_t>(valueAt(named, "LINE")), 101);
    EXPECT_EQ(std::get<std::int64_t>(valueAt(named, "LINE__2")), 202);
    EXPECT_EQ(text(named, "LINE__3"), "ab");
    EXPECT_DOUBLE_EQ(real(named, "X", 1), 2.5);
    EXPECT_EQ(named.values.count("SKIP"), 0u);
    // RT, LINE, LINE__2, LINE__3 and X: skipped fields leave no key, and the array is one key.
    EXPECT_EQ(named.values.size(), 5u);

    const Record& data = records[1];
    EXPECT_EQ(data.recordType, "");
    EXPECT_EQ(std::get<std::int64_t>(valueAt(data, "LINE")), 303);
    // The same A3 field is LINE__3 in the named record above, since there the named type's own
    // LINE is counted first.
    EXPECT_EQ(text(data, "LINE__2"), "xyz");
    EXPECT_DOUBLE_EQ(real(data, "X", 0), 3.5);
    EXPECT_TRUE(std::isnan(real(data, "X", 1)));
    EXPECT_EQ(data.values.size(), 3u);
}

TEST(Gdf2Records, VisitorStopsTheReading)
{
    const Definition definition = definitionOf("DEFN 1 ST=RECD,RT=;V:I4\n");
    RecordDecoder decoder(definition);
    std::istringstream stream("   1\n   2\n   3\n");
    int calls = 0;
    // readStream passes the visitor's refusal on as false, and the two remaining lines are not
    // visited.
    EXPECT_FALSE(decoder.readStream(stream, [&](const Record&) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

TEST(Gdf2Records, Failures)
{
    Definition fieldList;
    gdf2::RecordType type;
    gdf2::Field line;
    // Only the name is set. The missing format matters once a line with content is decoded, not
    // when the decoder is built.
    line.name = "LINE";
    type.fields.push_back(line);
    fieldList.setSingleRecordType(type);
    EXPECT_EQ(decodeError(fieldList, "1 2\n"), "Fixed-width data requires a format for every header field");
    EXPECT_EQ(decodeError(fieldList, "\n \n"), "<no error>");  // blank lines never reach a field

    RecordDecoder decoder(fieldList);
    try {
        gdf2::openDataFile(decoder, "/nonexistent/data.dat", [](const Record&) { return true; });
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to open data file: /nonexistent/data.dat");
    }
}

// Data without line ends stops at the line bound instead of taking all memory.
TEST(VisitStreamLines, ALineOverTheBoundThrowsWithItsNumber)
{
    // Runs once with the long line ended by the end of the stream and once by a line feed, as the
    // bound must hold either way.
    for (const bool endsInBreak : {false, true}) {
        std::string text = "first\nsecond\n" + std::string(gdf2::kMaxTextLineBytes + 1, 'x');
        if (endsInBreak)
            text += '\n';
        std::istringstream stream(text);
        int lines = 0;
        try {
            // The condition is true on each call, so the visitor only counts and keeps the reading
            // going.
            gdf2::visitStreamLines(stream, [&](std::string_view) { return ++lines > 0; });
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "line 3 is longer than 64 MiB");
        }
        // Only the two short lines reached the visitor; the long one threw before it was handed
        // over.
        EXPECT_EQ(lines, 2);
    }
}
