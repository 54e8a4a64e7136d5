/*
 * Reduces names to a key of lower-case letters and digits, so that spelling variants compare
 * equal.
 */
#include "core/TemComponentKey.h"

#include <algorithm>

QString lettersAndDigitsKey(const QString& text)
{
    const QString lower = text.trimmed().toLower();
    QString key;
    key.reserve(lower.size());
    // Plain ASCII needs no conversion to code points; "Z-1 " gives "z1".
    if (std::all_of(lower.cbegin(), lower.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        for (const QChar c : lower) {
            if (c.isLetterOrNumber())
                key.append(c);
        }
        return key;
    }
    for (const char32_t c : lower.toUcs4()) {
        if (QChar::isLetter(c) || QChar::isDigit(c)) {
            // A code point beyond 16 bits takes two QChars, high surrogate first.
            if (QChar::requiresSurrogates(c)) {
                key.append(QChar(QChar::highSurrogate(c)));
                key.append(QChar(QChar::lowSurrogate(c)));
            } else {
                key.append(QChar(char16_t(c)));
            }
        }
    }
    return key;
}

QString normaliseTemComponentKey(const QString& text)
{
    const QString key = lettersAndDigitsKey(text);
    return key.isEmpty() ? QStringLiteral("tem") : key;
}

bool sameTemComponentKey(const QString& a, const QString& b)
{
    // Two names without letters or digits, such as "" and "-", both become "tem" and match.
    return normaliseTemComponentKey(a) == normaliseTemComponentKey(b);
}
