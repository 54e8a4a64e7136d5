/*
 * Reads the text of cells into numbers, value lists, line keys and channel names. The list
 * functions share appendList(), one template for UTF-16 and UTF-8 views and for float and double
 * lists, with parseNumberToken() deciding what counts as a number. UTF-8 cells are tried as one
 * number first, then read as bytes when ASCII and decoded otherwise. Bad text shows in the
 * well-formed flag, an unchanged key or an empty result. Apart from the compiled patterns, nothing
 * is kept between calls.
 */
#include "import/RowTokens.h"

#include "core/AsciiText.h"
#include "core/NumberParse.h"
#include "import/TextUnits.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace qirdata {

namespace {

using core::kNaN;

// A cell is read as UTF-16 text or as UTF-8 bytes; the byte form only reaches the templates
// below for ASCII cells.
using textunits::isBlankAt;
using textunits::unitAt;

// Narrows the view without copying, so the result is valid only as long as the text behind it.
// Text of blanks alone gives an empty view.
template <typename View>
View trimmedBlanks(View text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankAt(text, begin))
        ++begin;
    while (end > begin && isBlankAt(text, end - 1))
        --end;
    return text.sliced(begin, end - begin);
}

bool isAscii(QByteArrayView bytes)
{
    // Collects the bits of all bytes and tests the top one once at the end; each byte of a
    // multi-byte UTF-8 character has it set.
    unsigned char high = 0;
    for (const char c : bytes)
        high |= static_cast<unsigned char>(c);
    return (high & 0x80) == 0;
}

template <typename View>
bool isSeparatorFree(View cell)
{
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const char16_t u = unitAt(cell, i);
        if (u == u',' || u == u';' || u == u' ' || u == u'\t' || u == u'\r' || u == u'\n')
            return false;
    }
    return true;
}

template <typename View>
bool containsUnit(View text, char16_t unit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (unitAt(text, i) == unit)
            return true;
    }
    return false;
}

// `List` is a QList or a std::vector of float or double.
template <typename List, typename View>
void appendValue(List& out, View part, bool* wellFormed)
{
    using T = typename List::value_type;
    if (const std::optional<double> v = parseNumberToken(part)) {
        out.push_back(static_cast<T>(*v));
    } else {
        // The NaN holds the place of the bad item, so the values after it keep their index in the
        // list.
        out.push_back(static_cast<T>(kNaN));
        *wellFormed = false;
    }
}

// Appends the values of one cell after those already in `out`. A comma or semicolon takes
// precedence over blanks, which then only pad the items: "1, 2" is two values. A blank cell adds
// nothing and counts as well formed, so the caller has to allow for an unchanged list.
template <typename List, typename View>
bool appendList(View cell, List& out)
{
    using T = typename List::value_type;
    bool wellFormed = true;
    const View text = trimmedBlanks(cell);
    if (text.isEmpty())
        return true;
    // A lone token that is no number adds nothing, unlike a bad item in a list: "abc" leaves `out`
    // as it was, while "1,abc" adds 1 and NaN. Both return false.
    if (isSeparatorFree(text)) {
        if (const std::optional<double> v = parseNumberToken(text))
            out.push_back(static_cast<T>(*v));
        else
            wellFormed = false;
        return wellFormed;
    }
    if (containsUnit(text, u',') || containsUnit(text, u';')) {
        qsizetype start = 0;
        // Running on to i == size() closes the last item as if a separator followed it. "1,,x"
        // adds 1, NaN, NaN and returns false because of the x; "1," adds 1 and NaN and is well
        // formed.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && unitAt(text, i) != u',' && unitAt(text, i) != u';')
                continue;
            const View part = trimmedBlanks(text.sliced(start, i - start));
            if (part.isEmpty())
                out.push_back(static_cast<T>(kNaN));
            else
                appendValue(out, part, &wellFormed);
            start = i + 1;
        }
        return wellFormed;
    }
    qsizetype i = 0;
    // A run of blanks is one separator here, so "1   2" adds two values with no NaN between them.
    while (i < text.size()) {
        while (i < text.size() && isBlankAt(text, i))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !isBlankAt(text, i))
            ++i;
        if (i > start)
            appendValue(out, text.sliced(start, i - start), &wellFormed);
    }
    return wellFormed;
}

// UTF-8 cells with other than ASCII are decoded and read by the text rules, which know every
// Unicode blank.
template <typename List>
bool appendUtf8List(QByteArrayView cell, List& out)
{
    // Most cells are one number: a cell the number parser takes whole (blanks around it, none
    // inside, no separator) is what the rules below would make of it.
    if (const std::optional<double> value = parseNumberToken(cell)) {
        out.push_back(static_cast<typename List::value_type>(*value));
        return true;
    }
    if (isAscii(cell))
        return appendList(cell, out);
    // The decoded string lives until the call returns, and appendList() keeps no view of it.
    return appendList(QStringView(QString::fromUtf8(cell)), out);
}

template <typename T>
QList<T> parseList(const QString& cell, bool* wellFormed)
{
    QList<T> out;
    const bool ok = appendList(QStringView(cell), out);
    if (wellFormed)
        *wellFormed = ok;
    return out;
}

}  // namespace

std::optional<double> parseNumberToken(QStringView token)
{
    return core::parseDouble(token);
}

std::optional<double> parseNumberToken(QByteArrayView utf8)
{
    return core::parseDouble(std::string_view(utf8.data(), std::size_t(utf8.size())));
}

QList<float> parseFloatList(const QString& cell, bool* wellFormed)
{
    return parseList<float>(cell, wellFormed);
}

QList<double> parseDoubleList(const QString& cell, bool* wellFormed)
{
    return parseList<double>(cell, wellFormed);
}

bool appendFloatList(QStringView cell, QList<float>& out)
{
    return appendList(cell, out);
}

bool appendDoubleList(QStringView cell, QList<double>& out)
{
    return appendList(cell, out);
}

bool appendFloatList(QByteArrayView utf8, QList<float>& out)
{
    return appendUtf8List(utf8, out);
}

bool appendDoubleList(QByteArrayView utf8, QList<double>& out)
{
    return appendUtf8List(utf8, out);
}

bool appendFloatList(QByteArrayView utf8, std::vector<float>& out)
{
    return appendUtf8List(utf8, out);
}

bool appendDoubleList(QByteArrayView utf8, std::vector<double>& out)
{
    return appendUtf8List(utf8, out);
}

// With lineIdAsInteger, spellings of one line number share a key: "0100", "100.0" and " 100 " all
// become "100". Text that is not a finite number comes back trimmed but otherwise unchanged, so
// "L100" stays "L100".
QString normaliseLineKey(const QString& token, bool lineIdAsInteger)
{
    QString key = token.trimmed();
    if (!lineIdAsInteger || key.isEmpty())
        return key;
    const std::optional<double> value = parseNumberToken(key);
    if (!value || !std::isfinite(*value))
        return key;
    double rounded = std::round(*value);  // halves away from zero
    // -0.4 rounds to -0.0, which compares equal to 0.0 but would keep its sign in the key.
    if (rounded == 0.0)
        rounded = 0.0;  // no "-0"
    // Format 'f' writes large numbers out in full, without an exponent.
    return QString::number(rounded, 'f', 0);
}

QString stripSampleSuffix(const QString& token)
{
    const QString trimmed = token.trimmed();
    if (!trimmed.contains(QLatin1String("::")))
        return trimmed;
    // Remove trailing "::digits" groups while something remains before them.
    qsizetype end = trimmed.size();
    bool stripped = false;
    // Each pass moves `end` back over one group. For "1234::2::7" it goes from 10 to 7 to 4, then
    // the digits run back to the start and the loop stops, leaving "1234".
    for (;;) {
        qsizetype i = end;
        while (i > 0 && trimmed[i - 1] >= u'0' && trimmed[i - 1] <= u'9')
            --i;
        // i < 3 means nothing stands before the "::", so "::5" is kept whole. i == end means no
        // digits follow, so "12::" is kept too.
        if (i == end || i < 3 || trimmed[i - 1] != u':' || trimmed[i - 2] != u':')
            break;
        end = i - 2;
        stripped = true;
    }
    if (!stripped)
        return trimmed;
    const QString base = trimmed.left(end).trimmed();
    return base.isEmpty() ? trimmed : base;
}

QString stripSampleSuffix(QByteArrayView utf8)
{
    // No blank to trim and no ':' of a suffix: the text is the token.
    if (!utf8.isEmpty() && !core::isAsciiSpace(utf8.front()) && !core::isAsciiSpace(utf8.back())) {
        bool plain = true;
        // Bytes from 0x80 up need real decoding and may belong to a Unicode blank, so they take
        // the general path below.
        for (const char c : utf8) {
            if (static_cast<unsigned char>(c) >= 0x80 || c == ':') {
                plain = false;
                break;
            }
        }
        if (plain)
            return QString::fromLatin1(utf8);
    }
    return stripSampleSuffix(QString::fromUtf8(utf8));
}

QString numericLineKey(const QString& lineId)
{
    // The text around the number may hold no digit, dot or sign, which rejects a second number:
    // "L10-2" and "1e5" give an empty key. A sign directly before the number belongs to it, so
    // "L-100" is negative.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^[^0-9.+-]*([+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+))[^0-9.+-]*$)"));
    const QRegularExpressionMatch match = pattern.match(lineId.trimmed());
    if (!match.hasMatch())
        return {};
    QString number = match.captured(1);
    bool negative = false;
    if (number.startsWith(u'-')) {
        negative = true;
        number.remove(0, 1);
    } else if (number.startsWith(u'+')) {
        number.remove(0, 1);
    }
    const qsizetype dot = number.indexOf(u'.');
    QString integerPart = dot < 0 ? number : number.left(dot);
    QString fractionPart = dot < 0 ? QString() : number.mid(dot + 1);
    // The key is built from the characters, not through a double, so long numbers lose no digits.
    // "L-007.50" gives integer part "7" and fraction "5", hence "-7.5".
    qsizetype lead = 0;
    while (lead < integerPart.size() && integerPart[lead] == u'0')
        ++lead;
    integerPart.remove(0, lead);
    while (!fractionPart.isEmpty() && fractionPart.back() == u'0')
        fractionPart.chop(1);
    if (integerPart.isEmpty())
        integerPart = QStringLiteral("0");
    QString key = integerPart;
    if (!fractionPart.isEmpty())
        key += QLatin1Char('.') + fractionPart;
    // "-0.00" has been reduced to "0" by now and takes no sign, so it shares its key with "0".
    if (negative && key != QLatin1String("0"))
        key.prepend(QLatin1Char('-'));
    return key;
}

// The patterns are tried from the most specific to the loosest, and the order matters: the
// trailing form would read "CH_3" with base "CH_", and the inner form would read "CH[3]" as base
// "CH[" and suffix "]". Returns nullopt when no form fits, as for "CH" or "12Z".
std::optional<ChannelArrayName> parseChannelArrayName(const QString& name)
{
    static const QRegularExpression underscore(QStringLiteral(R"(^(.+)_([0-9]+)$)"));
    static const QRegularExpression bracket(QStringLiteral(R"(^(.+)\[([0-9]+)\]$)"));
    static const QRegularExpression inner(QStringLiteral(R"(^([^0-9]+)([0-9]+)([^0-9]+)$)"));
    static const QRegularExpression trailing(QStringLiteral(R"(^(.+?)([0-9]+)$)"));

    const QString text = name.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const auto indexOf = [](const QString& digits) {
        bool ok = false;
        const qint32 value = digits.toInt(&ok);
        // Digits too large for qint32 give index 0 rather than rejecting the name.
        return ok ? value : 0;
    };
    QRegularExpressionMatch m = underscore.match(text);
    if (m.hasMatch())
        return ChannelArrayName{m.captured(1).trimmed(), QString(), indexOf(m.captured(2)), 0};
    m = bracket.match(text);
    if (m.hasMatch())
        return ChannelArrayName{m.captured(1).trimmed(), QString(), indexOf(m.captured(2)), 1};
    // Takes names with a single run of digits between text: "dB12Z" is base "dB", index 12, suffix
    // "Z". "A1B2" has two runs and falls through to the trailing form, as base "A1B" and index 2.
    m = inner.match(text);
    if (m.hasMatch()) {
        const QString base = m.captured(1).trimmed();
        const QString suffix = m.captured(3).trimmed();
        if (!base.isEmpty() && !suffix.isEmpty())
            return ChannelArrayName{base, suffix, indexOf(m.captured(2)), 3};
    }
    // The base matches as little as it can, so the index gets the whole run of digits: "CH012" is
    // base "CH" and index 12, not "CH01" and 2.
    m = trailing.match(text);
    if (m.hasMatch()) {
        const QString base = m.captured(1).trimmed();
        if (!base.isEmpty())
            return ChannelArrayName{base, QString(), indexOf(m.captured(2)), 2};
    }
    return std::nullopt;
}

}  // namespace qirdata
