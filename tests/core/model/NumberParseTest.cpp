#include "core/NumberParse.h"

#include <QString>

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using core::parseDouble;
using core::TextBytes;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kAnyNaN = std::numeric_limits<double>::quiet_NaN();

// An empty value means that the reader must reject the text.
struct Case {
    std::string text;
    std::optional<double> value;
};

// Same bits, or both NaN (the NaN's sign is not part of the rules).
::testing::AssertionResult sameNumber(const std::optional<double>& actual, const std::optional<double>& expected)
{
    if (actual.has_value() != expected.has_value())
        return ::testing::AssertionFailure() << (actual ? "a number" : "no number") << " where "
                                             << (expected ? "a number" : "no number") << " was expected";
    if (!actual || (std::isnan(*actual) && std::isnan(*expected))
        || std::bit_cast<std::uint64_t>(*actual) == std::bit_cast<std::uint64_t>(*expected))
        return ::testing::AssertionSuccess();
    char text[96];
    // Seventeen significant digits tell any two different doubles apart, so a one-bit mismatch
    // shows in the message.
    std::snprintf(text, sizeof text, "%.17g where %.17g was expected", *actual, *expected);
    return ::testing::AssertionFailure() << text;
}

// The reader is a plain function pointer taking a string_view, so the length travels with the text
// and a row may contain a zero byte.
void expectTable(const std::vector<Case>& cases, std::optional<double> (*parse)(std::string_view))
{
    for (const Case& c : cases) {
        SCOPED_TRACE("text [" + c.text + "]");
        EXPECT_TRUE(sameNumber(parse(c.text), c.value));
    }
}

std::optional<double> qtNumber(const QString& text)
{
    // Acceptance has to come from the flag: a rejected text also returns a number, such as 0.
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Both forms of the UTF-8 reader: the one the cell loops call (a value only on success) and
// the optional one, which must agree with it.
std::optional<double> parseUtf8(std::string_view text)
{
    // An unlikely start value reveals a write to the output on failure. Starting at 0 would hide a
    // reader that stores 0 before it gives up.
    const double untouched = -12345.678;
    double value = untouched;
    if (!parseDouble(text, &value)) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(untouched))
            << "a text without a number changed the value";
        EXPECT_FALSE(parseDouble(text).has_value());
        return std::nullopt;
    }
    EXPECT_TRUE(sameNumber(parseDouble(text), value));
    return value;
}

}  // namespace

TEST(NumberParse, WholeTextRules)
{
    // At 104 characters this exceeds what a short fixed buffer holds, though its value is plain
    // -1.5.
    const std::string longDigits = "-" + std::string(100, '0') + "1.5";
    // Underflow to zero is rejected like overflow, while a true zero such as 0e999999 is accepted.
    // 2.4703282292062327e-324 lies just under half the smallest double and would round to 0, so it
    // is no number; the text ending in 328 lies just above and rounds up. A sign is allowed before
    // inf but not before nan.
    const std::vector<Case> cases = {
        {"12.5", 12.5},
        {" \t12.5\r\n", 12.5},
        {"\xC2\xA0" "7\xE3\x80\x80", 7},  // U+00A0 before, U+3000 after
        {"1 2", std::nullopt},
        {"+1", 1},
        {"-0", -0.0},
        {"\xE2\x88\x92" "2", -2},  // U+2212
        {"1e\xE2\x88\x92" "2", 0.01},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1.", 1},
        {".5", 0.5},
        {"-.5", -0.5},
        {".", std::nullopt},
        {"1E+05", 1e5},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.5D3", std::nullopt},
        {"0x10", std::nullopt},
        {"1,000", std::nullopt},
        {"12abc", std::nullopt},
        {"inf", kInf},
        {"-INF", -kInf},
        {"+Inf", kInf},
        {"NaN", kAnyNaN},
        {"-nan", std::nullopt},
        {"infinity", std::nullopt},
        {"nan(1)", std::nullopt},
        {"1e400", std::nullopt},
        {"1e-400", std::nullopt},
        {"2.4703282292062327e-324", std::nullopt},
        {"2.4703282292062328e-324", 4.9406564584124654e-324},
        {"1.7976931348623158e308", 1.7976931348623157e308},
        {"0e999999", 0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {longDigits, -1.5},
        {"\xE2\x88\x92" + longDigits.substr(1), -1.5},
        {"\xE2\x88", std::nullopt},
        {"\xC2", std::nullopt},
    };
    expectTable(cases, parseUtf8);
    // The same table must hold for UTF-16 input. The cut-off byte sequences at its end arrive
    // there as replacement characters and are rejected too.
    for (const Case& c : cases) {
        SCOPED_TRACE("QStringView [" + c.text + "]");
        EXPECT_TRUE(sameNumber(parseDouble(QString::fromUtf8(c.text.data(), qsizetype(c.text.size()))), c.value));
    }
    EXPECT_TRUE(std::signbit(*parseDouble("-0")));
}

TEST(NumberParse, Latin1BytesKnowOnlyTheirOwnSpaces)
{
    // Bytes A0 and 85 are blanks in Latin-1 but stray continuation bytes in UTF-8. The literals
    // are split because a hex escape would swallow the digit 5 after it.
    EXPECT_EQ(parseDouble("\xA0" "5\x85", TextBytes::Latin1), 5.0);
    EXPECT_EQ(parseDouble("\xA0" "5\x85", TextBytes::Utf8), std::nullopt);
    // Read as Latin-1, the UTF-8 forms of the no-break space and the minus sign begin with
    // accented letters, so neither text is a number.
    EXPECT_EQ(parseDouble("\xC2\xA0" "5", TextBytes::Latin1), std::nullopt);
    EXPECT_EQ(parseDouble("\xE2\x88\x92" "5", TextBytes::Latin1), std::nullopt);
    EXPECT_EQ(parseDouble(" -5e1 ", TextBytes::Latin1), -50.0);
}

// Random texts built from the pieces numbers are made of (and the ones they are mistaken
// for) must be read exactly as QString::toDouble reads them: the same acceptance, the same bits.
TEST(NumberParse, WholeTextReadsAsQtReadsIt)
{
    // The point is listed twice to make it more likely. Large integers such as 308 and 324 land
    // behind an "e" now and then and reach both ends of the range.
    const std::vector<std::string> pieces = {
        "0", "1", "7", "9", "12", "000", "5", ".", ".", "e", "E", "+", "-", "\xE2\x88\x92", " ", "\t", "\n",
        "\xC2\xA0", "\xC2\x85", "\xE3\x80\x80", "\xE2\x80\x89", "\xA0", "\x85", "inf", "INF", "nan", "NaN",
        "infinity", "x", "d", "D", ",", "308", "309", "324", "400", "17976931348623157", "\xE2\x88", "\xC2",
        "\xFF", "\x1c", "(", ")", "_", "\xEF\xBC\x91" /* U+FF11 */};
    // A fixed seed repeats the same texts on each run with a given standard library, so a failure
    // can be reproduced.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 7);
    int accepted = 0;
    for (int n = 0; n < 40000; ++n) {
        std::string text;
        for (int k = count(random); k > 0; --k)
            text += pieces[pick(random)];
        SCOPED_TRACE("text [" + text + "]");
        const QString utf8 = QString::fromUtf8(text.data(), qsizetype(text.size()));
        const std::optional<double> expected = qtNumber(utf8);
        accepted += expected.has_value();
        ASSERT_TRUE(sameNumber(parseDouble(text), expected));
        ASSERT_TRUE(sameNumber(parseDouble(QStringView(utf8)), expected));
        // The same bytes decoded as Latin-1 are a different text, so this reader needs its own
        // reference and cannot reuse expected.
        const QString latin1 = QString::fromLatin1(text.data(), qsizetype(text.size()));
        ASSERT_TRUE(sameNumber(parseDouble(text, TextBytes::Latin1), qtNumber(latin1)));
    }
    // The pieces make numbers often enough for the comparison to mean something.
    EXPECT_GT(accepted, 2000);
}

// Every parser gives the correctly rounded double, the same as strtod, whatever form a value
// is written in.
TEST(NumberParse, EveryFormYieldsTheSameBits)
{
    std::mt19937_64 random(43);
    std::uniform_int_distribution<std::uint64_t> bits;
    const char* formats[] = {"%.17g", "%.6e", "%.3f", "%g", "%.25e", "%.12E"};
    for (int n = 0; n < 5000; ++n) {
        // Random bit patterns spread over all exponents, subnormal numbers included; infinities
        // and NaNs are skipped.
        double value = std::bit_cast<double>(bits(random));
        if (!std::isfinite(value))
            continue;
        // Subtracting ilogb brings the magnitude into [1, 2), and the rest scales it by a power of
        // two from -30 to 28. For n = 40 the power is 40 - 30 = 10, giving a magnitude from 1024
        // up to 2048.
        if (n % 2 == 0)
            value = std::ldexp(value, -std::ilogb(value) + int(n % 60) - 30);  // survey-sized magnitudes
        for (const char* format : formats) {
            // The longest text comes from %.3f near 1.8e308: 309 digits, a sign, a point and three
            // decimals, well inside 512.
            char text[512];
            std::snprintf(text, sizeof text, format, value);
            // The reference is the printed text read back, not value, because the shorter formats
            // drop digits.
            const double expected = std::strtod(text, nullptr);
            // Rounding in print can push a text past the largest double, where the readers differ
            // by rule: parseDouble rejects it and parseDoubleLikeStrtod gives infinity. A tiny
            // value printed as 0.000 is skipped as well.
            if (!std::isfinite(expected) || (expected == 0 && value != 0))
                continue;
            SCOPED_TRACE(text);
            ASSERT_TRUE(sameNumber(parseDouble(text), expected));
            ASSERT_TRUE(sameNumber(parseDouble(QString::fromLatin1(text)), expected));
            ASSERT_TRUE(sameNumber(core::parseDoubleGeneral(text), expected));
            ASSERT_TRUE(sameNumber(core::parseDoubleLikeStrtod(text), expected));
            ASSERT_TRUE(sameNumber(core::parseLeadingDouble(text), expected));
        }
    }
}

TEST(NumberParse, GeneralFormRules)
{
    // Stricter than parseDouble on plus signs and blanks, but wider on names: "infinity" and
    // "nan(abc)" are read here and rejected there.
    expectTable({{"12.5", 12.5},
                 {"-1e3", -1000},
                 {"+3", std::nullopt},
                 {" 3", std::nullopt},
                 {"3 ", std::nullopt},
                 {"infinity", kInf},
                 {"-Inf", -kInf},
                 {"-nan", kAnyNaN},
                 {"nan(abc)", kAnyNaN},
                 {"1e400", std::nullopt},
                 {"0x10", std::nullopt},
                 {"12abc", std::nullopt},
                 {"", std::nullopt}},
                core::parseDoubleGeneral);
}

TEST(NumberParse, StrtodFormRules)
{
    // Out-of-range texts become infinity or 0 instead of being rejected. Hexadecimal is read, so
    // -0x1.8p3 is -(1.5 * 8) = -12. The whole text must still be used up, and the explicit length
    // 2 keeps the zero byte as trailing text.
    expectTable({{" +12.5\t", 12.5},
                 {"0x10", 16},
                 {"-0x1.8p3", -12},
                 {"INFINITY", kInf},
                 {"+nan", kAnyNaN},
                 {"1e400", kInf},
                 {"-1e400", -kInf},
                 {"1e-400", 0},
                 {"3e-324", 4.9406564584124654e-324},
                 {"12abc", std::nullopt},
                 {"1.5D3", std::nullopt},
                 {"0x", std::nullopt},
                 {"1 2", std::nullopt},
                 {"", std::nullopt},
                 {std::string("1\0", 2), std::nullopt}},
                core::parseDoubleLikeStrtod);
}

TEST(NumberParse, LeadingNumberRules)
{
    const std::string longFortran = std::string(80, '0') + "2.5D+02";
    // Reading stops at the first character that cannot continue the number, so "0x10" gives 0 and
    // "1e" gives 1 with the unfinished exponent left over. D works as an exponent mark: 2.5D+02 is
    // 250. A leading blank is not skipped.
    expectTable({{"12.5", 12.5},
                 {"12abc", 12},
                 {"1.5D+03", 1500},
                 {"-1.5d-3", -0.0015},
                 {longFortran, 250},
                 {"+2", 2},
                 {"+-2", std::nullopt},
                 {"++2", std::nullopt},
                 {"+", std::nullopt},
                 {"-", std::nullopt},
                 {"", std::nullopt},
                 {" 1", std::nullopt},
                 {"1e", 1},
                 {"1.5e+", 1.5},
                 {"1e400", kInf},
                 {"-1e400xyz", -kInf},
                 {"1e-400", 0},
                 {"-inf", -kInf},
                 {"nan", kAnyNaN},
                 {"0x10", 0},
                 {"abc", std::nullopt}},
                core::parseLeadingDouble);
}

namespace {

// What std::from_chars reads from a plain decimal ('+' dropped, 'D' read as 'e'), and whether
// it is in range; the reference every reader must agree with bit for bit.
struct Reference {
    double value = 0.0;
    bool inRange = false;
};

// The text must be one complete number, since the end position of the conversion is not checked.
// It is taken by value because it is edited in place.
Reference fromCharsReading(std::string text)
{
    // std::from_chars accepts a minus sign but no plus.
    if (!text.empty() && text.front() == '+')
        text.erase(0, 1);
    for (char& c : text)
        if (c == 'D' || c == 'd')
            c = 'e';
    Reference r;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), r.value, std::chars_format::general);
    r.inRange = result.ec == std::errc();
    // from_chars leaves the value unchanged when out of range, so strtod supplies the infinity or
    // zero. For "1e400" the value is infinity with inRange false: whole-text readers must reject
    // it, while the leading reader must return infinity.
    if (result.ec == std::errc::result_out_of_range)
        r.value = std::strtod(text.c_str(), nullptr);
    return r;
}

void expectReadAsFromChars(const std::string& number, const std::string& blanks, const std::string& tail)
{
    SCOPED_TRACE("number [" + number + "] blanks [" + blanks + "] tail [" + tail + "]");
    const Reference reference = fromCharsReading(number);
    const std::optional<double> whole = reference.inRange ? std::optional<double>(reference.value) : std::nullopt;
    // The whole-text readers reject a D exponent, so such numbers go to the leading reader alone.
    const bool fortran = number.find_first_of("dD") != std::string::npos;
    if (!fortran) {
        const std::string padded = blanks + number + blanks;
        ASSERT_TRUE(sameNumber(parseUtf8(padded), whole));
        ASSERT_TRUE(sameNumber(parseDouble(padded, TextBytes::Latin1), whole));
        ASSERT_TRUE(sameNumber(parseDouble(QStringView(QString::fromLatin1(padded))), whole));
    }
    ASSERT_TRUE(sameNumber(core::parseLeadingDouble(number + tail), reference.value));
}

}  // namespace

// The edges of exact decimal arithmetic: the mantissa around 2^53 and 2^64, scales around 22,
// digits beyond 19, zeros that carry no value, the ends of the double range.
TEST(NumberParse, PlainDecimalEdgesRoundAsFromChars)
{
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even one,
    // 9007199254740992. 18446744073709551616 is 2^64, the first integer that no longer fits in 64
    // bits, and 1e22 is the largest power of ten a double holds exactly.
    const char* texts[] = {"9007199254740992", "9007199254740993", "-9007199254740993", "9007199254740995",
                           "9007199254740992e22", "9007199254740993e-22", "1e22", "1e23", "1e-22", "1e-23",
                           "4.5e22", "123456789012345678e-5", "18446744073709551615", "18446744073709551616",
                           "1844674407370955161.5", "0.1", "0.000123", "-1234.5678", "1.5e-07", "-0", "-0.0e5",
                           "0e999999", "00000000000000000000000001.5", "1.0000000000000000000000001",
                           "0.00000000000000000000000000000000000001", "4.9406564584124654e-324",
                           "2.4703282292062327e-324", "2.4703282292062328e-324", "1.7976931348623157e308",
                           "1.7976931348623159e308", "1e-400", "+7.25", "3.", ".5", "1.5D+03", "-2.5d-2",
                           "1e0000000000000000000005", "1e-0000000000000000000005", "1e00022", "1e-00022",
                           "1e000022", "2.5e+0", "1234567890123456789", "1234567890123456789e-3",
                           "0000000000000000001", "00000000000000000001", "0000000000000000001.5e1", "1.e2",
                           ".5e-1", "-.0", "+0.0e-0", "9.99999e+22", "1e-99999", "1e99999"};
    for (const char* text : texts)
        expectReadAsFromChars(text, " ", "");
}

// Generated plain decimals, the forms survey files hold and their rarer relatives, read by
// every reader exactly as std::from_chars reads them.
TEST(NumberParse, GeneratedPlainDecimalsRoundAsFromChars)
{
    std::mt19937 random(1217);
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const std::vector<std::string> blankChoices = {"", " ", "\t", "  \r\n", " \v\f"};
    // No tail starts with a digit or a point, and "e", "d+" and "e-" are unfinished exponents, so
    // none changes the value in front of it.
    const std::vector<std::string> tails = {"", "", "x", "e", "d+", ",", " 12", "/5", "e-"};
    for (int n = 0; n < 200000; ++n) {
        std::string number;
        if (const int sign = uniform(0, 3); sign == 1)
            number += '-';
        else if (sign == 2)
            number += '+';
        number.append(std::size_t(uniform(0, 4) == 0 ? uniform(1, 4) : 0), '0');
        const int digits = uniform(1, 25);
        const int dot = uniform(-1, digits);  // -1: no point; digits: trailing point
        for (int k = 0; k < digits; ++k) {
            if (k == dot)
                number += '.';
            // Runs of zeros and nines find the rounding edges more often than even digits.
            const int kind = uniform(0, 9);
            // Zero and nine each come up with chance 0.1 + 0.8 * 0.1 = 0.18, the other digits with
            // 0.08.
            number += char(kind == 0 ? '0' : kind == 1 ? '9' : '0' + uniform(0, 9));
        }
        if (dot == digits)
            number += '.';
        if (uniform(0, 2) != 0) {
            const char marks[] = {'e', 'E', 'D', 'd'};
            // The inner draw opens the D marks one time in five, so about a tenth of the exponents
            // use them.
            number += marks[uniform(0, uniform(0, 4) == 0 ? 3 : 1)];
            if (const int sign = uniform(0, 2); sign != 0)
                number += sign == 1 ? '-' : '+';
            // One exponent in ten may run to 400, past both ends of the double range; the others
            // stay at 30 or less, around the edge at 22.
            const int exponent = uniform(0, 9) == 0 ? uniform(0, 400) : uniform(0, 30);
            number += std::to_string(exponent);
        }
        expectReadAsFromChars(number, blankChoices[std::size_t(uniform(0, int(blankChoices.size()) - 1))],
                              tails[std::size_t(uniform(0, int(tails.size()) - 1))]);
        // An ASSERT inside the helper returns from the helper alone, so the loop has to stop
        // itself after the first failure.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}
