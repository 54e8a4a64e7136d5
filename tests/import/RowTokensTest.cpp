/*
 * Pins the readers that turn source cells into numbers, number lists, line keys and channel names.
 * Cells run through tables of expected results, and number tokens are also held against an outside
 * reference, either Qt's own conversion or std::from_chars. Where a reader takes both raw bytes
 * and decoded text, the two forms are run side by side and must agree, so a rule changed in one
 * has to change in the other. Failure messages carry the cell, which leads back to the table row.
 */
#include "import/RowTokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace qirdata;

namespace {

// NaN-aware comparison of a parsed list.
void expectList(const QList<double>& actual, std::initializer_list<double> expected, const QString& cell)
{
    // ASSERT_EQ returns from this helper only. A wrong size therefore skips the loop below, which
    // would index past the end of the list, while the calling test goes on with its next cell.
    ASSERT_EQ(actual.size(), qsizetype(expected.size())) << cell.toStdString();
    qsizetype i = 0;
    for (double e : expected) {
        // NaN is unequal to itself, so a missing item needs a check of its own; EXPECT_DOUBLE_EQ
        // would fail on a correct result.
        if (std::isnan(e))
            EXPECT_TRUE(std::isnan(actual[i])) << cell.toStdString() << " item " << i;
        else
            EXPECT_DOUBLE_EQ(actual[i], e) << cell.toStdString() << " item " << i;
        ++i;
    }
}

}  // namespace

TEST(RowTokens, ValueListTokenizer)
{
    const double nan = std::nan("");
    struct Case {
        const char* cell;
        std::initializer_list<double> values;
        bool wellFormed;
    };
    // An empty slot between separators is a missing value: it becomes NaN and the cell stays well
    // formed, as in "1,,3". A token that is no number also becomes NaN but clears the flag, as in
    // "1 x 3". When such a token is all the cell holds, as in "x", the list stays empty instead of
    // holding one NaN.
    const Case cases[] = {
        {"", {}, true},
        {"   ", {}, true},
        {"7", {7}, true},
        {" -1.5e2 ", {-150}, true},
        {"1;2;3", {1, 2, 3}, true},
        {"1,,3", {1, nan, 3}, true},
        {"10, 20, ,40", {10, 20, nan, 40}, true},
        {"1 x 3", {1, nan, 3}, false},
        {"10 abc", {10, nan}, false},
        {"x", {}, false},
        {"1\t2\t 3", {1, 2, 3}, true},
        {"1;x", {1, nan}, false},
        {"inf", {std::numeric_limits<double>::infinity()}, true},
    };
    for (const Case& c : cases) {
        const QString cell = QString::fromLatin1(c.cell);
        // Starts as the opposite of the expected flag, so a parser that never writes to it fails
        // the case.
        bool ok = !c.wellFormed;
        expectList(parseDoubleList(cell, &ok), c.values, cell);
        EXPECT_EQ(ok, c.wellFormed) << c.cell;
        const QList<float> floats = parseFloatList(cell, &ok);
        EXPECT_EQ(floats.size(), qsizetype(c.values.size())) << c.cell;
        EXPECT_EQ(ok, c.wellFormed) << c.cell;
    }
    bool ok = false;
    EXPECT_EQ(parseFloatList(QStringLiteral("0.1"), &ok).value(0), 0.1f);  // double rounded to float
}

TEST(RowTokens, NumberTokensAgreeWithQtConversion)
{
    const char* tokens[] = {"5.", ".5", "+.5", "+5", "-5", " 7 ", "\t7", "1e5", "1E+05", "1e", "e5",
                            "inf", "-inf", "nan", "Infinity", "1e400", "1e-400", "0x10", "1,5", "007",
                            "-0", "+-1", "1.2.3", "--1", "1e5.5", ".", "-", "+", "", " ", "5.e3",
                            "00.5e-0003", "1d5", "+inf", "-nan", "123456789012345678901234567890",
                            "0.1000000000000000055511151231257827", "1e-320"};
    for (const char* t : tokens) {
        const QString token = QString::fromLatin1(t);
        bool ok = false;
        const double qt = token.toDouble(&ok);
        const std::optional<double> ours = parseNumberToken(token);
        // Accepting a token matters as much as its value: whatever Qt refuses must come back as
        // nullopt. The values are compared only when both sides took the token, and then exactly.
        EXPECT_EQ(ours.has_value(), ok) << t;
        if (ours && ok) {
            if (std::isnan(qt))
                EXPECT_TRUE(std::isnan(*ours)) << t;
            else
                EXPECT_EQ(*ours, qt) << t;
        }
    }
    // A digit outside ASCII has to be refused, not read as 3.
    EXPECT_EQ(parseNumberToken(QString::fromUtf8("\u0663")), std::nullopt);  // Arabic-Indic three
}

// Every digit of a token counts: decimal texts of up to 17 significant digits, in the forms
// survey files use, read back as exactly the double the standard conversion makes of them.
TEST(RowTokens, NumberTokensAreCorrectlyRounded)
{
    // The fixed start value gives the same texts on every run, so a failure can be repeated. It
    // must not be zero: shifts and exclusive ors of zero stay zero, and every draw would then be
    // the same.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    char text[64];
    for (int i = 0; i < 200000; ++i) {
        const int digits = 1 + int(next() % 17);
        // Draws up to 17 digits, then drops the lowest ones until at most the wanted number is
        // left. With digits at 3 the loop divides 14 times, which leaves a value of at most 999.
        std::uint64_t mantissa = next() % 100000000000000000ull;
        for (int d = digits; d < 17; ++d)
            mantissa /= 10;
        const int exponent = int(next() % 60) - 30;
        const int decimals = int(next() % 12);
        const bool negative = next() % 2 == 0;
        // The three forms are a whole number with an exponent ("-123e-4"), a fixed-point number
        // (12345 with two decimals gives "123.45") and scientific notation. The last two are
        // rounded while printing, so the printed text and not the mantissa is what both parsers
        // have to read.
        switch (next() % 3) {
        case 0:
            std::snprintf(text, sizeof text, "%s%llue%d", negative ? "-" : "", (unsigned long long)mantissa, exponent);
            break;
        case 1:
            std::snprintf(text, sizeof text, "%s%.*f", negative ? "-" : "", decimals,
                          double(mantissa) / std::pow(10.0, decimals));
            break;
        default:
            std::snprintf(text, sizeof text, "%.*e", decimals, (negative ? -1.0 : 1.0) * double(mantissa)
                          * std::pow(10.0, exponent));
            break;
        }
        const std::optional<double> ours = parseNumberToken(QString::fromLatin1(text));
        ASSERT_TRUE(ours.has_value()) << text;
        double expected = 0.0;
        // std::from_chars ignores the locale and accepts no leading plus sign; none of the three
        // forms writes one.
        std::from_chars(text, text + std::strlen(text), expected);
        // Comparing the bytes also checks the sign of zero. A mantissa of 0 with the minus sign
        // gives a text such as "-0e5", and the == operator would accept plain 0.0 for it.
        ASSERT_EQ(std::memcmp(&*ours, &expected, sizeof expected), 0) << text << ": " << *ours << " != " << expected;
    }
    // Values of binary and fixed-width sources pass as their shortest exact texts.
    EXPECT_EQ(parseNumberToken(u"40028.168000752303"), 40028.168000752303);
    // The flag pointer may be null when the caller does not need to know whether the cell was well
    // formed.
    EXPECT_EQ(parseDoubleList(QStringLiteral("42655.9109837963;-9999999.99999"), nullptr),
              QList<double>({42655.9109837963, -9999999.99999}));
    EXPECT_EQ(parseFloatList(QStringLiteral("40028.168000752303"), nullptr), QList<float>({float(40028.168000752303)}));
}

// Cells are read from their UTF-8 bytes: the same numbers, bit for bit, and the same
// well-formed flags as reading their decoded text, whatever the bytes.
TEST(RowTokens, CellBytesReadAsTheirText)
{
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // without the break, the 7 after \xA0 would become part of the escape. The later entries mix
    // multi-byte characters with byte runs that are not valid UTF-8.
    const char* cells[] = {"5.", ".5", "+.5", " 7 ", "\t7", "1e5", "1E+05", "1e", "inf", "-inf", "nan", "Infinity",
                           "1e400", "1e-400", "0x10", "007", "-0", "+-1", "1.2.3", "", " ", "1e-320",
                           "123456789012345678901234567890", "0.1000000000000000055511151231257827",
                           "-1.48724e-02", "623352.25", "1;2;3", "1,,3", "10, 20, ,40", "1 x 3", "1\t2\t 3",
                           "\v7\f", "1\v2", "\xC2\xA0" "7\xC2\xA0", "1\xC2\xA0" "2", "1\xE2\x80\x83" "2;3",
                           "\xD9\xA3", "\xFF", "1\xFF", "\xE2\x80", "1,\xC3", "\xEF\xBC\x91"};
    // Two NaNs count as the same whatever their bits. Any other pair must match bit for bit, so -0
    // and 0 differ. Floats can be passed too, since widening to double loses nothing.
    const auto sameDouble = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    for (const char* cell : cells) {
        const QByteArrayView bytes(cell);
        const QString text = QString::fromUtf8(cell);
        const std::optional<double> fromBytes = parseNumberToken(bytes);
        const std::optional<double> fromText = parseNumberToken(QStringView(text));
        ASSERT_EQ(fromBytes.has_value(), fromText.has_value()) << cell;
        if (fromBytes) {
            EXPECT_TRUE(sameDouble(*fromBytes, *fromText)) << cell;
        }

        // Both lists start with one item, so the append functions run on a list that is already in
        // use, and that item is part of the comparison below.
        QList<double> doublesFromBytes{-1.0};
        QList<double> doublesFromText{-1.0};
        EXPECT_EQ(appendDoubleList(bytes, doublesFromBytes), appendDoubleList(QStringView(text), doublesFromText))
            << cell;
        ASSERT_EQ(doublesFromBytes.size(), doublesFromText.size()) << cell;
        for (qsizetype i = 0; i < doublesFromBytes.size(); ++i)
            EXPECT_TRUE(sameDouble(doublesFromBytes[i], doublesFromText[i])) << cell << " item " << i;

        QList<float> floatsFromBytes;
        QList<float> floatsFromText;
        EXPECT_EQ(appendFloatList(bytes, floatsFromBytes), appendFloatList(QStringView(text), floatsFromText)) << cell;
        ASSERT_EQ(floatsFromBytes.size(), floatsFromText.size()) << cell;
        for (qsizetype i = 0; i < floatsFromBytes.size(); ++i)
            EXPECT_TRUE(sameDouble(floatsFromBytes[i], floatsFromText[i])) << cell << " item " << i;
    }
}

TEST(RowTokens, LineKeys)
{
    // With the flag set, a numeric key is rounded to a whole number, halves away from zero: 1001.5
    // gives 1002 and -2.5 gives -3. A result of minus zero is written "0", so it cannot form a
    // second key. Text that is no number is only trimmed, and so is everything when the flag is
    // off.
    EXPECT_EQ(normaliseLineKey(QStringLiteral("1001.0"), true), QStringLiteral("1001"));
    EXPECT_EQ(normaliseLineKey(QStringLiteral("1001.5"), true), QStringLiteral("1002"));
    EXPECT_EQ(normaliseLineKey(QStringLiteral("-2.5"), true), QStringLiteral("-3"));
    EXPECT_EQ(normaliseLineKey(QStringLiteral("-0.4"), true), QStringLiteral("0"));
    EXPECT_EQ(normaliseLineKey(QStringLiteral(" L1001 "), true), QStringLiteral("L1001"));
    EXPECT_EQ(normaliseLineKey(QStringLiteral(" 1001.0 "), false), QStringLiteral("1001.0"));

    // Numeric "::n" endings are removed one after another, so "1234::2::7" loses both, while
    // "A::B::3" stops at the B. An ending is kept when nothing would be left before it, as in
    // "::5". Blanks uncovered by the cut are trimmed as well.
    EXPECT_EQ(stripSampleSuffix(QStringLiteral("1234::2")), QStringLiteral("1234"));
    EXPECT_EQ(stripSampleSuffix(QStringLiteral("1234::2::7")), QStringLiteral("1234"));
    EXPECT_EQ(stripSampleSuffix(QStringLiteral("A::B::3")), QStringLiteral("A::B"));
    EXPECT_EQ(stripSampleSuffix(QStringLiteral("::5")), QStringLiteral("::5"));
    EXPECT_EQ(stripSampleSuffix(QStringLiteral("12:3")), QStringLiteral("12:3"));
    EXPECT_EQ(stripSampleSuffix(QStringLiteral(" 77 ")), QStringLiteral("77"));
    EXPECT_EQ(stripSampleSuffix(QStringLiteral("a ::5")), QStringLiteral("a"));
    EXPECT_EQ(stripSampleSuffix(QStringLiteral(":::5")), QStringLiteral(":"));

    // A cell's bytes give what its decoded text gives, blanks and non-ASCII text included.
    const char* const cells[] = {"1234", "1234::2", "A::B::3", "::5", "12:3", " 77 ", "77\t", "\r77",
                                 "a ::5", ":::5", "", " ", "1 2", "\xC2\xA0" "5", "5\xC2\x85",
                                 "St\xC3\xA4tion", "\xE2\x80\x83" "9::1", "-12.5"};
    for (const char* cell : cells) {
        const QByteArrayView bytes(cell);
        const QString decoded = stripSampleSuffix(QString::fromUtf8(bytes));
        EXPECT_EQ(stripSampleSuffix(bytes), decoded) << cell;
    }

    // Leading letters are dropped and the number is put in its shortest form, so "L0100" and "100"
    // meet in one key. Only zeros after the decimal point are cut, which is why "1230" keeps its
    // last one. An empty key means that no single number could be taken from the text, as with
    // "A1B2".
    const std::pair<const char*, const char*> numeric[] = {
        {"L0100", "100"}, {"100.50", "100.5"}, {"-0.0", "0"}, {"-.5", "-0.5"}, {"+7.", "7"},
        {"Line 1-2", ""}, {"A1B2", ""}, {"1230", "1230"}, {"  L1230  ", "1230"}, {"0007.000", "7"}, {"abc", ""},
    };
    for (const auto& [text, key] : numeric)
        EXPECT_EQ(numericLineKey(QString::fromLatin1(text)), QString::fromLatin1(key)) << text;
}

TEST(RowTokens, ChannelArrayNames)
{
    struct Case {
        const char* name;
        bool parses;
        const char* base;
        qint32 index;
        const char* suffix;
        qint32 style;
    };
    // The style tells how the index was written: 0 after an underscore, 1 in brackets, 2 as
    // closing digits, 3 as digits followed by a suffix. The base needs at least one character, so
    // "12" splits into "1" and 2 while "7" does not parse. An index too large for qint32 still
    // parses, but as 0.
    const Case cases[] = {
        {"cond_3", true, "cond", 3, "", 0},
        {"cond[3]", true, "cond", 3, "", 1},
        {"EM12x", true, "EM", 12, "x", 3},
        {"cond12", true, "cond", 12, "", 2},
        {"12", true, "1", 2, "", 2},
        {"a_1_2", true, "a_1", 2, "", 0},
        {"Z_99999999999", true, "Z", 0, "", 0},
        {" Z3ms ", true, "Z", 3, "ms", 3},
        {"cond", false, "", 0, "", 0},
        {"", false, "", 0, "", 0},
        {"7", false, "", 0, "", 0},
    };
    for (const Case& c : cases) {
        const auto parsed = parseChannelArrayName(QString::fromLatin1(c.name));
        ASSERT_EQ(parsed.has_value(), c.parses) << c.name;
        // A name that does not parse has no fields to compare.
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->base, QString::fromLatin1(c.base)) << c.name;
        EXPECT_EQ(parsed->index, c.index) << c.name;
        EXPECT_EQ(parsed->suffix, QString::fromLatin1(c.suffix)) << c.name;
        EXPECT_EQ(parsed->style, c.style) << c.name;
    }
}
